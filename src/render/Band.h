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
  // One unsigned comparison: a row below `first` wraps past the band's height.
  [[nodiscard]] bool HoldsRow(int row) const {
    return static_cast<unsigned>(row) - static_cast<unsigned>(first) <
           static_cast<unsigned>(end) - static_cast<unsigned>(first);
  }
};

}  // namespace tav
