#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/Footprints.h"

namespace tav {
namespace {

TEST(Blend, HalfAndQuarterPerByte) {
  struct Case {
    uint32_t oldValue, newValue, half, quarter;
  } cases[] = {
      {0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu, 0x3F3F3F3Fu},
      {0xFFFFFFFFu, 0x00000000u, 0x7F7F7F7Fu, 0xBEBEBEBEu},
      // Bytes never carry into their neighbours.
      {0x01FF01FFu, 0x01FF01FFu, 0x00FE00FEu, 0x00FD00FDu},
      {0x00804020u, 0x00000000u, 0x00402010u, 0x00603018u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendHalf(c.oldValue, c.newValue), c.half) << std::hex << c.oldValue;
    EXPECT_EQ(BlendQuarter(c.oldValue, c.newValue), c.quarter) << std::hex << c.oldValue;
  }
}

TEST(Footprint, ClassThresholds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float size;
    int expected;
  } cases[] = {{0.9f, 0}, {0.9999999f, 0}, {1.0f, 1}, {2.9999998f, 1}, {3.0f, 2}, {4.999999f, 2},
               {5.0f, 3}, {1e20f, 3},      {inf, 3},  {nan, 0},        {-2.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(FootprintClass(c.size), c.expected) << c.size;
}

// The kernels as the rows of letters N, H, Q; '.' outside.
void ExpectKernel(void (*splat)(uint32_t, uint32_t*, int), const std::vector<std::string>& rows) {
  const int size = static_cast<int>(rows.size());
  const int stride = size + 4;
  const uint32_t background = 0x10203040u;
  const uint32_t value = 0x00F0E0D0u;
  std::vector<uint32_t> buffer(static_cast<size_t>(stride * stride), background);
  const int c = stride / 2;
  splat(value, buffer.data() + c * stride + c, stride);
  const int r = size / 2;
  for (int y = 0; y < stride; ++y) {
    for (int x = 0; x < stride; ++x) {
      const int ky = y - (c - r), kx = x - (c - r);
      char cell = '.';
      if (ky >= 0 && ky < size && kx >= 0 && kx < size) cell = rows[ky][kx];
      const uint32_t expected = cell == 'N'   ? value
                                : cell == 'H' ? BlendHalf(background, value)
                                : cell == 'Q' ? BlendQuarter(background, value)
                                              : background;
      EXPECT_EQ(buffer[y * stride + x], expected) << "kernel " << size << " at " << kx << "," << ky;
    }
  }
}

TEST(Footprint, KernelLayouts) {
  ExpectKernel(Splat3x3, {"QHQ", "HNH", "QHQ"});
  ExpectKernel(Splat5x5, {"QHHHQ", "HHNHH", "HNNNH", "HHNHH", "QHHHQ"});
  ExpectKernel(Splat7x7,
               {"QHHHHHQ", "HHHNHHH", "HHNNNHH", "HNNNNNH", "HHNNNHH", "HHHNHHH", "QHHHHHQ"});
}

TEST(Footprint, DepthSquaresReplaceWithoutBlending) {
  const int stride = 11;
  for (int size : {3, 5, 7}) {
    std::vector<float> depth(stride * stride, 9.0f);
    float* centre = depth.data() + 5 * stride + 5;
    if (size == 3) FillDepth3x3(-0.5f, centre, stride);
    if (size == 5) FillDepth5x5(-0.5f, centre, stride);
    if (size == 7) FillDepth7x7(-0.5f, centre, stride);
    int written = 0;
    for (int y = 0; y < stride; ++y) {
      for (int x = 0; x < stride; ++x) {
        const bool inside = std::abs(x - 5) <= size / 2 && std::abs(y - 5) <= size / 2;
        EXPECT_EQ(depth[y * stride + x], inside ? -0.5f : 9.0f);
        written += inside;
      }
    }
    EXPECT_EQ(written, size * size);
  }
}

}  // namespace
}  // namespace tav
