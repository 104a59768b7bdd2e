#include "render/CPRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tav {
namespace {

// From every starting column, walking right to the row's end and left to
// column 0 must find each pixel's first sample where the sum of the counts
// before it puts it, including across empty pixels and a full 255 pixel.
TEST(CPRunCursor, FindsEachRunWalkingLeftAndRight) {
  const std::vector<uint8_t> counts = {2, 0, 3, 255, 0, 0, 1, 4, 0};
  const uint32_t rowStart = 1000;
  std::vector<uint32_t> first(counts.size());
  uint32_t sum = rowStart;
  for (size_t x = 0; x < counts.size(); ++x) {
    first[x] = sum;
    sum += counts[x];
  }
  const int width = static_cast<int>(counts.size());

  for (int start = 0; start < width; ++start) {
    for (int dir : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "start " << start << " dir " << dir);
      CPRunCursor cursor;
      cursor.Begin(rowStart, counts.data(), start);
      const int pixels = dir > 0 ? width - start : start + 1;
      for (int i = 0; i < pixels; ++i) {
        if (i > 0) cursor.Step(dir);
        const int x = start + dir * i;
        ASSERT_EQ(cursor.Column(), x);
        EXPECT_EQ(cursor.First(), first[x]);
        EXPECT_EQ(cursor.Count(), counts[x]);
      }
    }
  }
}

}  // namespace
}  // namespace tav
