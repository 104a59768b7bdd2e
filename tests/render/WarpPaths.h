// The warp paths a frame can take (the scalar loops or the vector warp at each width, on one
// or more threads), for tests that draw the same frame on each and compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/FrameBuffer.h"
#include "render/Render.h"
#include "render/VectorWarp.h"

namespace tav::test {

// Lanes (0 the scalar loops, 8 AVX2, 16 AVX-512) and threads.
struct WarpPath {
  int lanes;
  int threads;
};

// Chooses a path for its lifetime; every frame after it takes the default path again.
class WarpPathScope {
 public:
  explicit WarpPathScope(const WarpPath& path) {
    LimitVectorWarp(path.lanes);
    SetRenderThreads(path.threads);
  }
  ~WarpPathScope() {
    LimitVectorWarp(16);
    SetRenderThreads(0);
  }
  WarpPathScope(const WarpPathScope&) = delete;
  WarpPathScope& operator=(const WarpPathScope&) = delete;
};

// The reference path, the scalar loops on one thread.
inline constexpr WarpPath kScalarOnOneThread{0, 1};

// Every other path this processor can take: the scalar loops and each vector width it has,
// on one, two and three threads.
inline std::vector<WarpPath> PathsToCompare() {
  std::vector<WarpPath> paths;
  for (int threads : {2, 3}) paths.push_back({0, threads});
  for (int lanes : {8, 16}) {
    LimitVectorWarp(lanes);
    const int available = VectorWarpLanes();
    LimitVectorWarp(16);
    if (available != lanes) continue;  // the processor lacks it
    for (int threads : {1, 2, 3}) paths.push_back({lanes, threads});
  }
  return paths;
}

// What a frame drew: its pixels, its depth buffer (when it had one) and its counts.
struct DrawnFrame {
  std::vector<std::uint32_t> pixels;
  std::vector<float> depth;
  RenderStats stats;
};

inline void ExpectSameFrame(const DrawnFrame& expected, const DrawnFrame& actual) {
  ASSERT_EQ(expected.pixels.size(), actual.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    differing += expected.pixels[i] != actual.pixels[i];
  }
  EXPECT_EQ(differing, 0u) << "pixels differ";
  EXPECT_EQ(expected.depth, actual.depth);
  EXPECT_EQ(expected.stats.flowed, actual.stats.flowed);
  EXPECT_EQ(expected.stats.splatted, actual.stats.splatted);
  EXPECT_EQ(expected.stats.guardPassed, actual.stats.guardPassed);
  EXPECT_EQ(expected.stats.footprints, actual.stats.footprints) << "splat statistics differ";
  EXPECT_EQ(expected.stats.culledRows, actual.stats.culledRows);
}

}  // namespace tav::test
