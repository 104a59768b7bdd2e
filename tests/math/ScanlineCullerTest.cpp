#include <gtest/gtest.h>

#include "math/ScanlineCuller.h"

namespace tav {
namespace {

constexpr uint32_t kWidth = 50;
constexpr uint32_t kHeight = 40;

ScanlineCuller MakeCuller(uint32_t rows, float near, float far) {
  ScanlineCuller culler;
  culler.AllocateRows(rows);
  for (uint32_t r = 0; r < rows; ++r) culler.SetRow(r, near, far);
  return culler;
}

uint32_t CountCulled(ScanlineCuller& culler) {
  uint32_t n = 0;
  for (uint32_t r = 0; r < culler.Rows(); ++r) n += culler.IsRowCulled(r) ? 1 : 0;
  return n;
}

TEST(ScanlineCuller, IdentityWarpKeepsEveryRow) {
  ScanlineCuller culler = MakeCuller(kHeight, -0.5f, 0.5f);
  culler.SetWarp(Matrix4::Identity(), kWidth, kHeight, 0, kWidth - 1);
  EXPECT_EQ(CountCulled(culler), 0u);
  EXPECT_EQ(culler.Culled(), 0u);
}

TEST(ScanlineCuller, WarpFarLeftCullsEveryRowAndCounts) {
  ScanlineCuller culler = MakeCuller(kHeight, -0.5f, 0.5f);
  culler.SetWarp(Matrix4::Translation(-2.0f * kWidth, 0, 0), kWidth, kHeight, 0, kWidth - 1);
  EXPECT_EQ(CountCulled(culler), kHeight);
  EXPECT_EQ(culler.Culled(), kHeight);
  EXPECT_TRUE(culler.IsRowCulled(0));
  EXPECT_EQ(culler.Culled(), kHeight + 1);
  culler.ResetCount();
  EXPECT_EQ(culler.Culled(), 0u);
}

TEST(ScanlineCuller, BoundariesAreInclusive) {
  // Columns 0..10 of row 5 warped by a translation; the row is kept while the
  // box touches [0, W] x [0, H], edges included.
  struct Case {
    float tx, ty;
    bool culled;
  };
  const Case cases[] = {
      {kWidth, 0, false},          // minX = W exactly
      {kWidth + 0.01f, 0, true},   // just beyond the right edge
      {-10, 0, false},             // maxX = 0
      {-10.01f, 0, true},          // just left of the image
      {0, kHeight - 5.0f, false},  // minY = H
      {0, kHeight - 4.99f, true},
      {0, -5, false},  // maxY = 0
      {0, -5.01f, true},
  };
  for (const Case& c : cases) {
    ScanlineCuller culler = MakeCuller(10, 0.0f, 0.0f);
    culler.SetWarp(Matrix4::Translation(c.tx, c.ty, 0), kWidth, kHeight, 0, 10);
    EXPECT_EQ(culler.IsRowCulled(5), c.culled) << "tx = " << c.tx << ", ty = " << c.ty;
    EXPECT_EQ(culler.Culled(), c.culled ? 1u : 0u);
  }
}

TEST(ScanlineCuller, DepthRangeWidensTheBox) {
  // x' = x + 100 depth - 100: only depths near +1 reach the image.
  Matrix4 warp;
  warp(0, 2) = 100.0f;
  warp(0, 3) = -100.0f;
  struct Case {
    float near, far;
    bool culled;
  };
  const Case cases[] = {
      {-1.0f, -1.0f, true},  // x' in [-200, -190]
      {1.0f, 1.0f, false},   // x' in [0, 10]
      {1.0f, -1.0f, false},  // a row without samples spans every depth
      {-1.0f, 0.5f, true},   // x' at most -40
  };
  for (const Case& c : cases) {
    ScanlineCuller culler = MakeCuller(3, c.near, c.far);
    culler.SetWarp(warp, kWidth, kHeight, 0, 10);
    EXPECT_EQ(culler.IsRowCulled(1), c.culled) << c.near << " .. " << c.far;
  }
}

TEST(ScanlineCuller, KeepsRowsThatCrossTheTargetEyePlane) {
  // w = depth changes sign across the row's depth range. The four corners land
  // at x = 99 and x = 101, right of the image, yet depths around 0.015 land
  // inside it: the row must not be culled.
  Matrix4 warp = Matrix4::Zero();
  warp(0, 2) = 100.0f;
  warp(0, 3) = -1.0f;
  warp(3, 2) = 1.0f;
  ScanlineCuller culler = MakeCuller(3, -1.0f, 1.0f);
  culler.SetWarp(warp, kWidth, kHeight, 0, 10);
  EXPECT_FALSE(culler.IsRowCulled(1));
  EXPECT_EQ(culler.Culled(), 0u);
}

TEST(ScanlineCuller, ConstructionCopiesRangesAndUnknownRowsAreKept) {
  const float near[] = {0.0f, 1.0f};
  const float far[] = {0.5f, -1.0f};
  ScanlineCuller culler(near, far, 2);
  EXPECT_EQ(culler.Rows(), 2u);
  EXPECT_EQ(culler.Near(0), 0.0f);
  EXPECT_EQ(culler.Far(0), 0.5f);
  EXPECT_EQ(culler.Near(1), 1.0f);

  // AllocateRows starts every row empty.
  ScanlineCuller fresh;
  fresh.AllocateRows(4);
  EXPECT_EQ(fresh.Near(3), 1.0f);
  EXPECT_EQ(fresh.Far(3), -1.0f);

  // A row past the stored ranges cannot be judged and is kept.
  culler.SetWarp(Matrix4::Translation(-1000, 0, 0), kWidth, kHeight, 0, 10);
  EXPECT_FALSE(culler.IsRowCulled(2));
  EXPECT_EQ(culler.Culled(), 0u);
}

}  // namespace
}  // namespace tav
