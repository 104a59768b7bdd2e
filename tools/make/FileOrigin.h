// Where a file's coordinates are taken from. Survey, map and scanner data place their points
// in large coordinates (a map grid's 512345.678, 4123456.789), where a float keeps only a
// quarter of a unit: a cloud read straight into floats comes out in stripes. The project's own
// readers take every position through one FileOrigin, which subtracts an origin in double
// before the conversion: none for files whose first point lies within kFarFromOrigin of zero
// (their coordinates stay exactly as before), else the first point rounded to whole units, so
// that the shifted coordinates span only the model's own extent.
#pragma once

#include <algorithm>
#include <cmath>

#include "ReaderText.h"
#include "SurfacePoint.h"
#include "math/Vec.h"

namespace tav::make {

// Beyond this a float's step (a thousandth of a unit here) starts to show in fine scans.
inline constexpr double kFarFromOrigin = 1e4;

class FileOrigin {
 public:
  // The position (x, y, z) relative to the origin, which the first finite position chooses.
  Vec3 Place(double x, double y, double z) {
    if (!chosen_) Choose(x, y, z);
    return Relative(x, y, z);
  }
  // A position relative to the origin as it stands (an eye given in the file's coordinates).
  [[nodiscard]] Vec3 Relative(double x, double y, double z) const {
    return {ToFloat(x - at_[0]), ToFloat(y - at_[1]), ToFloat(z - at_[2])};
  }

  // Whether an origin other than zero was subtracted, and which.
  [[nodiscard]] bool Shifted() const { return at_[0] != 0.0 || at_[1] != 0.0 || at_[2] != 0.0; }
  [[nodiscard]] double operator[](int axis) const { return at_[axis]; }

 private:
  void Choose(double x, double y, double z) {
    // A point that is not a number or lies too far to be kept is dropped by its reader; it
    // chooses nothing.
    const auto kept = [](double v) { return std::fabs(v) <= double(kFarthestPoint); };
    if (!(kept(x) && kept(y) && kept(z))) return;
    chosen_ = true;
    if (std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) <= kFarFromOrigin) return;
    // Plus zero: a coordinate just below zero rounds to -0, which would print as "-0".
    at_[0] = std::round(x) + 0.0;
    at_[1] = std::round(y) + 0.0;
    at_[2] = std::round(z) + 0.0;
  }

  double at_[3] = {0.0, 0.0, 0.0};
  bool chosen_ = false;
};

}  // namespace tav::make
