/*
 * Sets up ScanlineCuller's per-row depth ranges. Every row starts empty; when both arrays are
 * given, their first rows values replace those ranges.
 */
#include "math/ScanlineCuller.h"

#include <algorithm>

namespace tav {

ScanlineCuller::ScanlineCuller(const float* near, const float* far, uint32_t rows) {
  AllocateRows(rows);
  if (near != nullptr && far != nullptr) {
    std::copy(near, near + rows, near_.begin());
    std::copy(far, far + rows, far_.begin());
  }
}

void ScanlineCuller::AllocateRows(uint32_t rows) {
  rows_ = rows;
  near_.assign(rows, 1.0f);
  far_.assign(rows, -1.0f);
}

}  // namespace tav
