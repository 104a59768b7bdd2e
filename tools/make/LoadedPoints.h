// The points of a cloud as its reader reads them, before their patches are fitted
// (FitPointPatches): every reader of a cloud format (PLY, text clouds, PCD, assimp's) fills
// one, so what follows is the same whatever the file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "FileOrigin.h"
#include "SensorPose.h"
#include "SurfacePoint.h"

namespace tav::make {

// Where the points of an organised cloud (a scanner's sweep, a depth camera's frame) sit in
// its grid: `cells` holds, row by row of `width` places, the index of each place's point in
// LoadedPoints::points, or kNoPoint where the sensor had no return there (or the point was
// dropped). Neighbours on the grid are neighbours on the sensor's rays, which the patches are
// fitted to (FitGridPatches) in place of neighbour searches.
struct PointGrid {
  static constexpr uint32_t kNoPoint = std::numeric_limits<uint32_t>::max();
  std::size_t width = 0, height = 0;
  std::vector<uint32_t> cells;
  Vec3 sensor;  // where the rays start, placed as the points are
  // A scan of a file whose other scans have grids, but which has none itself: its points in the
  // file's order as one row, for the neighbour searches (GridRefusal::kLoose).
  bool loose = false;
};

// Whether a point's place is one the projection handles: finite and within kFarthestPoint of
// the origin on every axis. Readers drop the others (organised clouds mark empty places so).
inline bool KeptPlace(const Vec3& p) {
  return std::fabs(p.x) <= kFarthestPoint && std::fabs(p.y) <= kFarthestPoint &&
         std::fabs(p.z) <= kFarthestPoint;
}

struct LoadedPoints {
  std::vector<SurfacePoint> points;
  std::vector<Vec3> normals;  // zero where the file has none
  FileOrigin origin;          // what the points' places are relative to
  // The sensor's pose, where the file gives one (placed relative to the origin as the points
  // are); set by a reader once the whole file is read.
  std::optional<SensorPose> sensor;
  // The grids of an organised cloud's points (a PTX file's scans, an organised PCD file's
  // rows and columns), each point in one of them.
  std::vector<PointGrid> grids;
  // Whether every point's patch is the file's own (Gaussian splats): none is fitted.
  bool patched = false;
  // The threads a text reader parses its lines on (0: every core), as `tav make --threads`
  // gives them; set before reading.
  unsigned threads = 0;

  // A point without a finite place within kFarthestPoint of the origin is dropped (organised
  // clouds mark their empty places so, with NaN); a normal that is zero or not finite counts
  // as none.
  void Add(const Vec3& p, uint32_t colour, const Vec3* n);
  // A point with its patch, dropped as Add drops it.
  void AddPatched(const SurfacePoint& point);
  void Reserve(std::size_t count) {
    points.reserve(count);
    normals.reserve(count);
  }

  // What a reader found, to put back when it refuses a file part way: a refused file adds no
  // point and moves no origin.
  struct Mark {
    std::size_t points, grids;
    FileOrigin origin;
  };
  [[nodiscard]] Mark Marked() const { return {points.size(), grids.size(), origin}; }
  void Restore(const Mark& mark) {
    points.resize(mark.points);
    normals.resize(mark.points);
    grids.resize(mark.grids);
    origin = mark.origin;
  }

  // Starts the grid of a scan of width x height places, its points to be added in the grid's
  // order, each through AddToGrid.
  PointGrid& StartGrid(std::size_t width, std::size_t height) {
    PointGrid& grid = grids.emplace_back();
    grid.width = width;
    grid.height = height;
    grid.cells.reserve(width * height);
    return grid;
  }
  // The next place of the last grid: the point just added (if Add kept it) or an empty place.
  void AddToGrid(std::size_t pointsBefore) {
    grids.back().cells.push_back(points.size() != pointsBefore ? uint32_t(pointsBefore)
                                                               : PointGrid::kNoPoint);
  }
};

// How intensities turn into a grey 0..1, from their least and largest value over the cloud.
// Where they all lie in 0..1 they are the grey, and in 0..255 bytes of it. Other ranges are
// the sensor's own (16-bit returns, the signed -2048..2047 of scans, calibrated floats): they
// are stretched over the cloud's range, from 0 where none is negative (so that no return
// stays black) and from the least otherwise. Not a number, or a cloud of one negative value,
// gives no grey (the points stay white).
struct IntensityGrey {
  double offset = 0.0;
  double scale = 0.0;  // zero: no grey
  [[nodiscard]] bool Applies() const { return scale > 0.0; }
  [[nodiscard]] float operator()(double intensity) const {
    return static_cast<float>((intensity - offset) * scale);
  }
};

inline IntensityGrey IntensityGreyFor(double least, double most) {
  if (!(least <= most) || !std::isfinite(least) || !std::isfinite(most)) return {};
  if (least >= 0.0) {
    if (most <= 1.0) return {0.0, 1.0};
    if (most <= 255.0) return {0.0, 1.0 / 255.0};
    return {0.0, 1.0 / most};
  }
  if (!(most > least)) return {};
  return {least, 1.0 / (most - least)};
}

// A colour of channels 0..1 as 0x00RRGGBB; one with a channel that is not a number is damaged,
// and the point is taken as uncoloured (white).
uint32_t PackColour(float r, float g, float b);

// The intensities of the points a reader keeps, set aside until the range of them all tells how
// they turn into greys (IntensityGreyFor). Made before the reader adds its first point.
class IntensityGreys {
 public:
  explicit IntensityGreys(const LoadedPoints& loaded) : first_(loaded.points.size()) {}

  // For the next point the reader kept: its intensity, or none (a point with its own colour).
  void Take(double intensity) {
    values_.push_back(ToFloat(intensity));
    least_ = std::min(least_, intensity);
    most_ = std::max(most_, intensity);
  }
  void Skip() { values_.push_back(std::numeric_limits<float>::quiet_NaN()); }

  // Greys the points that took an intensity. With zeroIsNone, intensities that are all zero
  // (what a sensor that records none writes) leave the points as they are.
  void Apply(LoadedPoints& loaded, bool zeroIsNone = false) const {
    if (zeroIsNone && most_ == 0.0) return;
    const IntensityGrey toGrey = IntensityGreyFor(least_, most_);
    if (!toGrey.Applies()) return;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (std::isnan(values_[i])) continue;
      const float grey = toGrey(values_[i]);
      loaded.points[first_ + i].colour = PackColour(grey, grey, grey);
    }
  }

 private:
  std::size_t first_;
  std::vector<float> values_;
  double least_ = std::numeric_limits<double>::infinity();
  double most_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tav::make
