// The normal class of a sample from a cube-map table: the sphere of directions is cut into
// the cells of a cube's six faces, and each cell keeps the few classes that can be the nearest
// for some direction inside it. A lookup tests those few instead of all 64, and answers
// exactly what testing all 64 answers (the same dot products, the same tie rule).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "math/Vec.h"

namespace tav::make {

// The rule the table answers for, testing all 64 classes: among the eligible classes the one
// with the largest dot product (the first of equals); when no eligible class compares above
// -2, the same over every class; 0 when nothing compares at all.
[[nodiscard]] std::uint32_t NearestOfAll(const Vec3& normal, const std::array<bool, 64>& eligible);

class NormalLookup {
 public:
  // Classes facing the capture camera (against captureDir) by at least minFacing are the
  // ones used; when none does, all are.
  NormalLookup(const Vec3& captureDir, float minFacing);

  // The eligible class whose table normal has the largest dot product with `normal` (the
  // first of equals), as a test of every eligible class gives it.
  [[nodiscard]] std::uint32_t Nearest(const Vec3& normal) const;

 private:
  static constexpr int kCells = 16;  // per face side

  // The best of the given candidates, or false when none compares above -2.
  [[nodiscard]] bool Search(const Vec3& normal, const std::uint8_t* classes, int count,
                            std::uint32_t& best) const;

  std::array<bool, 64> eligible_{};
  std::vector<std::uint8_t> eligibleList_;
  // Per cell (face * kCells * kCells + row * kCells + column): its candidates, ascending.
  std::vector<std::uint32_t> cellStart_;
  std::vector<std::uint8_t> candidates_;
};

}  // namespace tav::make
