#pragma once

#include <cstdint>

namespace tav {

// Finds the sample run of each pixel of a CP row. The row stores a sample
// count per pixel, not offsets, so the first sample of pixel x is the row's
// first sample plus the counts of pixels 0..x-1. Only the first pixel of a row
// segment pays for that sum; every later pixel moves by one count: stepping
// right adds the count of the pixel being left, stepping left subtracts the
// count of the pixel being entered.
class CPRunCursor {
 public:
  void Begin(uint32_t rowStart, const uint8_t* counts, int column) {
    counts_ = counts;
    column_ = column;
    first_ = rowStart;
    for (int x = 0; x < column; ++x) first_ += counts[x];
  }

  // Steps only when another pixel is drawn, so a segment that ends at column 0
  // never reads the count before the row.
  void StepRight() {
    first_ += counts_[column_];
    ++column_;
  }
  void StepLeft() {
    --column_;
    first_ -= counts_[column_];
  }
  void Step(int dir) {
    if (dir > 0) {
      StepRight();
    } else {
      StepLeft();
    }
  }

  [[nodiscard]] uint32_t First() const { return first_; }
  [[nodiscard]] int Count() const { return counts_[column_]; }
  [[nodiscard]] int Column() const { return column_; }

 private:
  const uint8_t* counts_ = nullptr;
  int column_ = 0;
  uint32_t first_ = 0;
};

}  // namespace tav
