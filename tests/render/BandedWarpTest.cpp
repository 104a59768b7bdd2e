// The vector warp (AVX-512, AVX2) and the frame cut into bands of target rows on several
// threads must draw exactly the frame of the scalar loop on one thread: same pixels, same
// depths, same counts. Synthetic images of every kind, views on both sides of the reference
// camera (so the sheets are walked toward and away from the epipole), square and odd-sized
// frames, both rounding modes, footprints with no depth buffer, recording depth and testing
// it (the depth-aware splat, whose footprints reach furthest across a band's edge). The counts
// include the splat statistics (samples written by footprint class).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "image/SyntheticImages.h"
#include "render/Footprints.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"
#include "render/WarpPaths.h"

namespace tav {
namespace {

using test::DrawnFrame;
using test::ExpectSameFrame;
using test::kScalarOnOneThread;
using test::WarpPath;
using test::WarpPathScope;

// Views from in front of, beside and behind the capture camera: the epipole falls inside
// and outside the image, with either walk direction.
std::vector<ViewCamera> Views(int width, int height) {
  const Vec3 positions[] = {{0.05f, 0.03f, 0.1f},
                            {0.3f, -0.2f, -0.4f},
                            {-0.6f, 0.4f, 0.8f},
                            {0.0f, 0.0f, -0.9f},
                            {0.9f, 0.1f, 0.2f}};
  const Vec3 directions[] = {{0.05f, 0.02f, -1.0f},
                             {-0.1f, 0.2f, -1.0f},
                             {0.3f, -0.2f, -1.0f},
                             {0.0f, 0.0f, -1.0f},
                             {-0.6f, 0.0f, -1.0f}};
  std::vector<ViewCamera> views;
  for (int i = 0; i < 5; ++i) {
    ViewCamera v = TestCaptureCamera(width, height);
    v.pos = positions[i];
    v.dir = Normalized(directions[i]);
    v.up = Normalized(Cross(Cross(v.dir, Vec3{0, 1, 0}), v.dir));
    v.near = 0.1f;
    v.far = 10000.0f;
    views.push_back(v);
  }
  return views;
}

DrawnFrame Draw(LayeredDepthImage& image, const ViewCamera& view, int width, int height,
                bool withDepth) {
  DrawnFrame frame;
  FrameBuffer fb(width, height, 0x00102030);
  std::vector<float> depth(withDepth ? static_cast<std::size_t>(width) * height : 0, kEmptyDepth);
  const Matrix4 matrix = MonoRenderMatrix(view, width, height);
  frame.stats = RenderClipped(image, matrix, Matrix4::Identity(), view, fb,
                              withDepth ? depth.data() : nullptr);
  frame.pixels = fb.pixels;
  frame.depth = depth;
  return frame;
}

struct Options {
  bool splat;
  bool cull;
  bool withDepth;
  bool depthAware;
};

// Splatting off and on, each without a depth buffer and with one, and the depth-aware splat.
const std::vector<Options> kCases = {{false, false, false, false},
                                     {false, true, true, false},
                                     {true, false, false, false},
                                     {true, true, true, false},
                                     {true, false, true, true}};

void CompareEveryPath(LayeredDepthImage& image, const std::vector<Options>& cases) {
  const std::vector<WarpPath> paths = test::PathsToCompare();
  int drawnFrames = 0;
  int kernelFrames = 0;  // frames with samples drawn larger than a pixel
  for (const int rounding : {FE_TONEAREST, FE_TOWARDZERO}) {
    for (const auto& [width, height] : {std::pair{350, 350}, std::pair{201, 97}}) {
      for (const ViewCamera& view : Views(width, height)) {
        for (const Options& o : cases) {
          SCOPED_TRACE(::testing::Message()
                       << "frame " << width << "x" << height << " eye " << view.pos.x << ","
                       << view.pos.y << "," << view.pos.z << " splat " << o.splat << " cull "
                       << o.cull << " depth " << o.withDepth << " aware " << o.depthAware
                       << " rounding " << rounding);
          image.options.useSplat = o.splat;
          image.options.scanlineCull = o.cull;
          image.options.depthAwareSplat = o.depthAware;
          const int saved = std::fegetround();
          std::fesetround(rounding);
          DrawnFrame expected;
          {
            WarpPathScope scope(kScalarOnOneThread);
            expected = Draw(image, view, width, height, o.withDepth);
          }
          for (const WarpPath& path : paths) {
            SCOPED_TRACE(::testing::Message()
                         << "lanes " << path.lanes << " threads " << path.threads);
            WarpPathScope scope(path);
            ExpectSameFrame(expected, Draw(image, view, width, height, o.withDepth));
          }
          std::fesetround(saved);
          drawnFrames += expected.stats.splatted > 1000;
          kernelFrames += expected.stats.footprints[0] < expected.stats.splatted;
          EXPECT_EQ(std::accumulate(expected.stats.footprints.begin(),
                                    expected.stats.footprints.end(), std::int64_t{0}),
                    expected.stats.splatted);
        }
      }
    }
  }
  EXPECT_GT(drawnFrames, 20);  // the views do see the image
  EXPECT_GT(kernelFrames, 0);  // and some magnify it
}

TEST(BandedWarp, QPFramesMatchTheScalarLoopOnOneThread) {
  // Two samples a pixel take the expansion's narrow stores, three fit one store of four
  // copies; ten take several.
  for (const auto& [side, samplesPerPixel] :
       {std::pair{160, 2}, std::pair{300, 3}, std::pair{110, 10}}) {
    SCOPED_TRACE(::testing::Message() << samplesPerPixel << " samples per pixel");
    auto image = MakeTestQPImage(side, side * 13 / 15, samplesPerPixel);
    ASSERT_NE(image, nullptr);
    image->options.frustumClip = false;
    image->options.accurateSize = 0;
    image->options.depthCorrection = true;
    CompareEveryPath(*image, kCases);
  }
}

TEST(BandedWarp, CPFramesMatchTheScalarLoopOnOneThread) {
  auto image = MakeTestCPImage(300, 260, 3, 64);
  ASSERT_NE(image, nullptr);
  image->options.frustumClip = false;
  CompareEveryPath(*image, kCases);
  // The depth correction divides the splats' sizes by the table's entry for their pixel, which
  // the vector loops work out from its squared tangents: only splatting reads it.
  SCOPED_TRACE("depth correction");
  image->options.depthCorrection = true;
  std::vector<Options> splatting;
  std::copy_if(kCases.begin(), kCases.end(), std::back_inserter(splatting),
               [](const Options& o) { return o.splat; });
  CompareEveryPath(*image, splatting);
}

TEST(BandedWarp, MRQPFramesMatchTheScalarLoopOnOneThread) {
  auto image = MakeTestMRQPImage(200, 180, 2);
  ASSERT_NE(image, nullptr);
  image->options.frustumClip = false;
  image->options.accurateSize = 0;
  CompareEveryPath(*image, kCases);
}

// Views dollied far toward the image, in a frame larger than it: its samples lie many pixels
// apart and the depth-aware splat's windows reach well past the kernel's rows, across the bands'
// edges. Each warp must plan its segments' rows with the windows' reach (a warp that plans them
// with the kernel's alone leaves the cells a window writes past its band to no band). One sample
// a pixel keeps each row's depths close, so a segment's rows are few beyond its windows' reach.
void CompareCloseUps(LayeredDepthImage& image) {
  image.options.useSplat = true;
  image.options.scanlineCull = false;
  image.options.depthAwareSplat = true;
  constexpr int kSide = 480;
  std::vector<ViewCamera> views;
  for (const Vec3& pos : {Vec3{0.0f, 0.0f, -1.4f}, Vec3{0.1f, -0.05f, -1.6f}}) {
    ViewCamera v = TestCaptureCamera(kSide, kSide);
    v.pos = pos;
    v.near = 0.01f;
    v.far = 10000.0f;
    views.push_back(v);
  }
  for (const ViewCamera& view : views) {
    SCOPED_TRACE(::testing::Message()
                 << "eye " << view.pos.x << "," << view.pos.y << "," << view.pos.z);
    DrawnFrame expected;
    {
      WarpPathScope scope(kScalarOnOneThread);
      expected = Draw(image, view, kSide, kSide, true);
    }
    EXPECT_GT(expected.stats.splatted, 1000);
    for (const WarpPath& path : test::PathsToCompare()) {
      SCOPED_TRACE(::testing::Message() << "lanes " << path.lanes << " threads " << path.threads);
      WarpPathScope scope(path);
      ExpectSameFrame(expected, Draw(image, view, kSide, kSide, true));
    }
  }
}

TEST(BandedWarp, CloseUpFramesMatchTheScalarLoopOnOneThread) {
  for (const int accurate : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "accurate size " << accurate);
    auto qp = MakeTestQPImage(192, 160, 1);
    ASSERT_NE(qp, nullptr);
    qp->options.frustumClip = false;
    qp->options.accurateSize = accurate;
    CompareCloseUps(*qp);
    auto mrqp = MakeTestMRQPImage(192, 160, 1);
    ASSERT_NE(mrqp, nullptr);
    mrqp->options.frustumClip = false;
    mrqp->options.accurateSize = accurate;
    CompareCloseUps(*mrqp);
  }
  SCOPED_TRACE("CP");
  auto cp = MakeTestCPImage(192, 160, 1, 64);
  ASSERT_NE(cp, nullptr);
  cp->options.frustumClip = false;
  CompareCloseUps(*cp);
}

}  // namespace
}  // namespace tav
