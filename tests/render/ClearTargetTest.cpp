// Clearing a frame and its depth buffer: the split between the two colours lands on the
// named row wherever that lies, and a frame cleared in parts on the worker pool comes out
// as one cleared on one thread.
#include "render/ClearTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/Footprints.h"
#include "render/Render.h"

namespace tav {
namespace {

constexpr std::uint32_t kGround = 0x00203040u;
constexpr std::uint32_t kSky = 0x00B2B2B2u;

TEST(ClearTarget, SplitsAtTheRowAndEmptiesTheDepth) {
  struct Case {
    int width, height, splitRow, threads;
  };
  // Small frames on one thread; large ones (odd sides) cut into parts on two and three.
  const Case cases[] = {{7, 5, 2, 1},       {7, 5, -3, 1},      {7, 5, 5, 1},
                        {7, 5, 99, 1},      {401, 263, 100, 2}, {401, 263, 0, 3},
                        {401, 263, 263, 2}, {263, 401, 400, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " split " << c.splitRow
                                      << " threads " << c.threads);
    SetRenderThreads(c.threads);
    FrameBuffer frame(c.width, c.height, 0x00FF00FFu);
    std::vector<float> depth(frame.pixels.size(), -0.5f);
    ClearTarget(frame, c.splitRow, kGround, kSky, depth.data());
    for (int y = 0; y < c.height; ++y) {
      const std::uint32_t expected = y < c.splitRow ? kGround : kSky;
      for (int x = 0; x < c.width; ++x) {
        ASSERT_EQ(frame.At(x, y), expected) << x << "," << y;
        ASSERT_EQ(depth[static_cast<std::size_t>(y) * c.width + x], kEmptyDepth);
      }
    }
    ClearTarget(frame, kSky, nullptr);  // no depth buffer: the colour alone
    EXPECT_EQ(frame.pixels, std::vector<std::uint32_t>(frame.pixels.size(), kSky));
  }
  SetRenderThreads(0);
}

}  // namespace
}  // namespace tav
