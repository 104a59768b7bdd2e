#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "math/Matrix4.h"

namespace tav {

// Decides per source row whether any sample of the row can land inside the
// target image: the box (column range x row x the row's depth range) is carried
// through the source-to-target warp and the row is rejected when the projected
// rectangle lies wholly outside the target.
class ScanlineCuller {
 public:
  ScanlineCuller() = default;
  ScanlineCuller(const float* near, const float* far, uint32_t rows);

  // Sizes the per-row ranges; each row starts empty (near 1, far -1).
  void AllocateRows(uint32_t rows);
  void SetRow(uint32_t row, float near, float far) {
    if (row >= rows_) return;
    near_[row] = near;
    far_[row] = far;
  }
  // warp maps source (x, y, depth, 1) to homogeneous target pixels.
  void SetWarp(const Matrix4& warp, uint32_t targetWidth, uint32_t targetHeight,
               uint32_t firstColumn, uint32_t lastColumn) {
    warp_ = warp;
    targetWidth_ = targetWidth;
    targetHeight_ = targetHeight;
    firstColumn_ = firstColumn;
    lastColumn_ = lastColumn;
  }

  // True when the row can be skipped; counts the rows it rejects.
  [[nodiscard]] bool IsRowCulled(uint32_t row);
  void ResetCount() { culled_ = 0; }

  [[nodiscard]] uint32_t Culled() const { return culled_; }
  [[nodiscard]] uint32_t Rows() const { return rows_; }
  [[nodiscard]] float Near(uint32_t row) const { return near_[row]; }
  [[nodiscard]] float Far(uint32_t row) const { return far_[row]; }
  [[nodiscard]] const Matrix4& Warp() const { return warp_; }

 private:
  uint32_t firstColumn_ = 0;
  uint32_t lastColumn_ = 0;
  uint32_t targetWidth_ = 0;
  uint32_t targetHeight_ = 0;
  uint32_t rows_ = 0;
  Matrix4 warp_;
  std::vector<float> near_;
  std::vector<float> far_;
  uint32_t culled_ = 0;
};

inline bool ScanlineCuller::IsRowCulled(uint32_t row) {
  // Rows without ranges cannot be judged: keep them.
  if (row >= rows_) return false;
  const float y = static_cast<float>(row);
  const float x0 = static_cast<float>(firstColumn_);
  const float x1 = static_cast<float>(lastColumn_);
  const Vec4 corners[4] = {{x0, y, near_[row], 1.0f},
                           {x0, y, far_[row], 1.0f},
                           {x1, y, near_[row], 1.0f},
                           {x1, y, far_[row], 1.0f}};
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    Vec4 h = Apply(warp_, corners[i]);
    // w changes sign where the box crosses the target's eye plane; there the
    // projected rectangle wraps around and says nothing, so keep the row.
    if (h.w > 0.0f) {
      ++positive;
    } else if (h.w < 0.0f) {
      ++negative;
    } else {
      return false;
    }
    if (positive != 0 && negative != 0) return false;
    const float px = h.x / h.w;
    const float py = h.y / h.w;
    if (i == 0) {
      minX = maxX = px;
      minY = maxY = py;
    } else {
      minX = std::min(minX, px);
      maxX = std::max(maxX, px);
      minY = std::min(minY, py);
      maxY = std::max(maxY, py);
    }
  }
  const bool visible = maxX >= 0.0f && maxY >= 0.0f && minX <= static_cast<float>(targetWidth_) &&
                       minY <= static_cast<float>(targetHeight_);
  if (visible) return false;
  ++culled_;
  return true;
}

}  // namespace tav
