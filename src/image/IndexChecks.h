// Checks of the per-row and per-pixel index arrays shared by the image kinds. Each answers
// false with a reason naming the first fault; none reads outside the arrays it is given.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Debug.h"

namespace tav {

// rowStart (height + 1 entries) starts at 0, never decreases and ends at `total`.
inline bool CheckRowStarts(const std::int32_t* rowStart, int height, std::int64_t total,
                           const char* list, std::string& reason) {
  if (rowStart[0] != 0) {
    reason = FormatString("%srow starts begin at %d, not 0", list, rowStart[0]);
    return false;
  }
  for (int row = 0; row < height; ++row) {
    if (rowStart[row + 1] < rowStart[row]) {
      reason = FormatString("%srow starts decrease at row %d (%d after %d)", list, row + 1,
                            rowStart[row + 1], rowStart[row]);
      return false;
    }
  }
  if (rowStart[height] != total) {
    reason = FormatString("%srow starts total %d samples but the header says %lld", list,
                          rowStart[height], static_cast<long long>(total));
    return false;
  }
  return true;
}

// Cumulative per-pixel offsets (width + 1 per row) are non-negative, never decrease and stay
// within their row's total, so every pixel's samples lie inside its row.
template <class Offset>
bool CheckPixelOffsets(const std::int32_t* rowStart, const Offset* pixelIndex, int width,
                       int height, const char* list, std::string& reason) {
  for (int row = 0; row < height; ++row) {
    const Offset* offsets = pixelIndex + static_cast<std::int64_t>(row) * (width + 1);
    const std::int64_t rowTotal = std::int64_t{rowStart[row + 1]} - rowStart[row];
    if (offsets[0] < 0) {
      reason = FormatString("%spixel offsets of row %d are negative", list, row);
      return false;
    }
    // Over the whole row without an early exit, so that the compiler can vectorise it; the
    // column is looked for only in a row that fails.
    unsigned decreases = 0;
    for (int column = 0; column < width; ++column)
      decreases |= static_cast<unsigned>(offsets[column + 1] < offsets[column]);
    for (int column = 0; decreases != 0 && column < width; ++column) {
      if (offsets[column + 1] < offsets[column]) {
        reason =
            FormatString("%spixel offsets decrease in row %d at column %d", list, row, column + 1);
        return false;
      }
    }
    if (offsets[width] > rowTotal) {
      reason =
          FormatString("%spixel offsets of row %d reach %d, past the row's %lld samples", list, row,
                       static_cast<int>(offsets[width]), static_cast<long long>(rowTotal));
      return false;
    }
  }
  return true;
}

}  // namespace tav
