// The frame plan's rows per segment: every band walks the segments whose samples can write its
// rows, so a band that misses one draws a different frame on one thread than on several.
#include <gtest/gtest.h>

#include <limits>

#include "math/Matrix4.h"
#include "math/ScanlineCuller.h"
#include "render/Footprints.h"
#include "render/FramePlan.h"

namespace tav {
namespace {

// Under the depth-aware splat a segment's rows widen by the reach of the largest window its
// samples can take at the row's nearest depth, where that passes the kernel's reach.
TEST(FramePlan, SegmentRowsReachTheLargestWindowOfTheirSamples) {
  // A warp that keeps the reference row (Y = y, W = 1) and puts n = -z, so that the row's
  // samples at depth 0.5 have -n = 0.5.
  Matrix4 warp;
  warp.m[10] = -1.0f;
  ScanlineCuller culler;
  culler.AllocateRows(64);
  for (std::uint32_t row = 0; row < 64; ++row) culler.SetRow(row, 0.5f, 0.5f);
  const RowSegment seg{20, 20, 0, 1, 30};
  int first0 = 0, last0 = 0;
  ASSERT_TRUE(SegmentTargetRows(warp, seg, culler, 0, 0.0f, first0, last0));
  struct Case {
    const char* name;
    float sizePerN;
    int reach;  // beyond the rows of reach 0
  } cases[] = {
      {"no depth-aware splat", 0.0f, kLargestFootprintRadius},
      {"windows inside the kernel's reach", 2.0f, kLargestFootprintRadius},  // size 1
      {"magnified samples", 20.0f, WindowReach(10.0f)},                      // size 10
      {"sizes without a bound", kUnboundedSize, kLargestWindowRadius},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int first = 0, last = 0;
    ASSERT_TRUE(
        SegmentTargetRows(warp, seg, culler, kLargestFootprintRadius, c.sizePerN, first, last));
    EXPECT_EQ(first, first0 - c.reach);
    EXPECT_EQ(last, last0 + c.reach);
  }
  EXPECT_GT(WindowReach(10.0f), kLargestFootprintRadius);
}

// The frame's reach, which its margin follows, is the largest of its segments': the
// kernel's, or the largest window's at the nearest depth the clipped rows hold.
TEST(FramePlan, TheFrameReachesAsFarAsItsLargestWindow) {
  Matrix4 warp;  // n = -z, W = 1 as above
  warp.m[10] = -1.0f;
  Matrix4 behind = warp;  // W = 1 - 3 z: the rows' far samples lie behind the eye plane
  behind.m[14] = -3.0f;
  ScanlineCuller culler;
  culler.AllocateRows(64);
  for (std::uint32_t row = 0; row < 64; ++row) culler.SetRow(row, 0.5f, 0.5f);
  culler.SetRow(40, 0.5f, 0.75f);  // nearer samples (-n = z) in one row only
  const ClipRect all{0, 64, 0, 64}, upper{0, 64, 48, 64};
  struct Case {
    const char* name;
    const Matrix4& warp;
    ClipRect rect;
    float sizePerN;
    int reach;
  } cases[] = {
      {"no depth-aware splat", warp, all, 0.0f, kLargestFootprintRadius},
      {"windows inside the kernel's reach", warp, all, 2.0f, kLargestFootprintRadius},
      {"magnified samples", warp, upper, 20.0f, WindowReach(10.0f)},
      {"magnified samples, a nearer row", warp, all, 20.0f, WindowReach(15.0f)},
      {"sizes without a bound", warp, all, kUnboundedSize, kLargestWindowRadius},
      {"samples behind the eye plane", behind, all, 2.0f, kLargestWindowRadius},
      {"nothing to draw", warp, ClipRect{}, 20.0f, kLargestFootprintRadius},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameReach(c.warp, culler, c.rect, kLargestFootprintRadius, c.sizePerN), c.reach);
  }
}

// WindowReach bounds the windows the depth-aware splat places, wherever the sample lies about
// its pixel, so the plan's rows hold every cell a window writes.
TEST(FramePlan, WindowReachBoundsEveryWindow) {
  for (const float size : {0.9f, 1.5f, 3.0f, 5.2f, 7.9f, 12.0f, 20.0f, 28.5f, 1e9f,
                           std::numeric_limits<float>::quiet_NaN()}) {
    for (const float lean : {-0.5f, -0.2f, 0.0f, 0.3f, 0.49f}) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " lean " << lean);
      const SamplePlace at{0, 40, 40, 40.0f + lean, 40.0f - lean, -0.5f};
      const DepthWindow w = SampleWindow(at, size);
      const int reach = WindowReach(size);
      EXPECT_GE(w.x0, -reach);
      EXPECT_LE(w.x1, reach);
      EXPECT_GE(w.y0, -reach);
      EXPECT_LE(w.y1, reach);
    }
  }
}

}  // namespace
}  // namespace tav
