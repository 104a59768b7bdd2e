// A band of target rows: a frame cut into bands (render/FramePlan.h) lets each thread write
// the rows of its own band only.
#pragma once

#include <limits>

namespace tav {

// Target rows [first, end).
struct Band {
  int first = 0;
  int end = std::numeric_limits<int>::max();

  // Whether rows [lo, hi] all lie in the band.
  [[nodiscard]] bool Holds(int lo, int hi) const { return lo >= first && hi < end; }
  [[nodiscard]] bool HoldsRow(int row) const { return row >= first && row < end; }
};

}  // namespace tav
