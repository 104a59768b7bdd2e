// Fixed-seed random views of synthetic CP and MRQP images with random options
// and frame sizes (down to frames smaller than the guard band): the footprints
// must stay inside the frame buffer (the sanitizer build catches a stray write)
// and the counters must stay consistent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "image/SyntheticImages.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav {
namespace {

constexpr uint32_t kBackground = 0x00123456;

struct RandomView {
  ViewCamera camera;
  int width = 0;
  int height = 0;
  RenderOptions options;
};

RandomView MakeView(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const int sides[] = {1, 5, 9, 10, 17, 64, 129, 350};
  RandomView v;
  v.width = sides[rng() % 8];
  v.height = sides[rng() % 8];
  v.camera = TestCaptureCamera(v.width, v.height);
  v.camera.pos = {unit(rng), unit(rng), 2.0f * unit(rng)};
  Vec3 dir = {0.4f * unit(rng), 0.4f * unit(rng), -1.0f};
  // Now and then look back toward the camera's own side.
  if (rng() % 8 == 0) dir.z = 0.3f;
  v.camera.dir = Normalized(dir);
  v.camera.up = Normalized(Cross(Cross(v.camera.dir, Vec3{0, 1, 0}), v.camera.dir));
  v.camera.fov = 0.3f + 1.5f * std::fabs(unit(rng));
  v.camera.near = rng() % 2 ? 1.0f : 0.5f;
  RenderOptions& o = v.options;
  o.useSplat = rng() % 4 != 0;
  o.accurateSize = static_cast<int32_t>(rng() % 2);
  o.depthCorrection = rng() % 2;
  o.backfaceCull = rng() % 3 == 0;
  o.scanlineCull = rng() % 2;
  o.frustumClip = rng() % 2;
  o.falseColour = rng() % 3 == 0;
  o.falseColourMode = static_cast<int32_t>(1 + rng() % 7);
  return v;
}

template <class Image>
void RenderRandomViews(Image& image, uint32_t seed, bool checkBinBytes) {
  std::mt19937 rng(seed);
  int drawnViews = 0;
  for (int i = 0; i < 60; ++i) {
    const RandomView v = MakeView(rng);
    SCOPED_TRACE(::testing::Message() << "view " << i << " " << v.width << "x" << v.height);
    image.options = v.options;
    FrameBuffer fb(v.width, v.height, kBackground);
    const Matrix4 matrix = MonoRenderMatrix(v.camera, v.width, v.height);
    const RenderStats stats = Render(image, matrix, Matrix4::Identity(), v.camera, fb);
    EXPECT_LE(stats.splatted, stats.flowed);
    if (v.width < 9 || v.height < 9) {
      EXPECT_EQ(stats.splatted, 0);  // no room inside the guard band
    }
    if (stats.splatted > 0) ++drawnViews;
    if (checkBinBytes && !v.options.falseColour && !v.options.useSplat) {
      // A CP pixel written with splatting off holds a whole sample word.
      for (uint32_t p : fb.pixels) {
        if (p != kBackground) {
          ASSERT_LT(p >> 24, static_cast<uint32_t>(image.header.binCount));
        }
      }
    }
  }
  EXPECT_GT(drawnViews, 15);  // the views do reach the image
}

TEST(CPMRQPRandomViews, FootprintsStayInsideTheFrame) {
  for (ContainerType layout : {ContainerType::RT, ContainerType::RTFF}) {
    SCOPED_TRACE(static_cast<int>(layout));
    auto cp = MakeTestCPImage(48, 40, 3, 64, layout);
    ASSERT_NE(cp, nullptr);
    RenderRandomViews(*cp, 7, true);

    auto mrqp = MakeTestMRQPImage(48, 40, 3, layout);
    ASSERT_NE(mrqp, nullptr);
    RenderRandomViews(*mrqp, 11, false);
    EXPECT_LE(mrqp->stats.splatted, mrqp->stats.guardPassed);
    EXPECT_LE(mrqp->stats.guardPassed, mrqp->stats.flowed);
  }
}

}  // namespace
}  // namespace tav
