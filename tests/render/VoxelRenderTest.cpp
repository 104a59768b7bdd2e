#include "render/VoxelRender.h"

#include <gtest/gtest.h>

#include <algorithm>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "image/TempFolder.h"
#include "image/VoxelFileBytes.h"
#include "render/MonoRenderMatrix.h"

namespace tav {
namespace {

using testing::DebugCapture;
using testing::ScenesTempFolder;
using testing::VoxelBytes;

constexpr std::uint32_t kColour = 0x00FFFFFF;

// One sample drawn into a black 32 x 32 buffer with w = 1 and an identity depth step of zero,
// so that x, y and the size are given directly.
struct OneSample {
  FrameBuffer fb{32, 32, 0};
  int written = 0;

  OneSample(float x, float y, float size, bool splat = true, float w = 1.0f) {
    VoxelSampleContext context;
    context.depthStep = {0, 0, 0, 0};
    context.sizeFactor = 1.0f;
    context.splat = splat;
    context.frameBuffer = &fb;
    // size = -(z / w) * K with K = 1.
    written = DrawVoxelSample(context, {x * w, y * w, -size * w, w}, 0.0f, kColour);
  }
  [[nodiscard]] int Touched() const {
    return static_cast<int>(
        std::count_if(fb.pixels.begin(), fb.pixels.end(), [](std::uint32_t p) { return p != 0; }));
  }
};

TEST(VoxelRender, SizeThresholdsChooseTheFootprint) {
  const struct {
    float size;
    int footprint;
  } cases[] = {{0.0f, 1},      {0.8899999f, 1}, {0.89f, 3}, {1.1999999f, 3}, {1.2f, 5},
               {1.999999f, 5}, {2.0f, 7},       {40.0f, 7}, {-3.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    OneSample s(12.0f, 12.0f, c.size);
    EXPECT_EQ(s.written, c.footprint);
    EXPECT_EQ(s.Touched(), c.footprint * c.footprint);
    // The core keeps the colour word exactly as stored: no marker bits are added.
    EXPECT_EQ(s.fb.At(12, 12), kColour);
  }
}

TEST(VoxelRender, WithoutSplattingEverySampleIsOnePixel) {
  OneSample s(12.0f, 12.0f, 5.0f, /*splat=*/false);
  EXPECT_EQ(s.written, 1);
  EXPECT_EQ(s.Touched(), 1);
}

TEST(VoxelRender, GuardBandAndBehindTheCameraDropTheSample) {
  // The buffer is 32 wide, so the band is 2.5 < x/w < 26 and the same for y.
  const struct {
    const char* what;
    float x, y, w;
    bool drawn;
  } cases[] = {
      {"x at 2.5 exactly", 2.5f, 12.0f, 1.0f, false},
      {"y at 2.5 exactly", 12.0f, 2.5f, 1.0f, false},
      {"just inside the low band", 2.5001f, 2.5001f, 1.0f, true},
      {"x at the high band", 26.0f, 12.0f, 1.0f, false},
      {"y at the high band", 12.0f, 26.0f, 1.0f, false},
      {"just inside the high band", 25.99f, 25.99f, 1.0f, true},
      {"w zero", 12.0f, 12.0f, 0.0f, false},
      {"behind the camera", 12.0f, 12.0f, -1.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OneSample s(c.x, c.y, 9.0f, true, c.w);
    EXPECT_EQ(s.written != 0, c.drawn);
    EXPECT_EQ(s.Touched(), c.drawn ? 49 : 0);
  }
}

#if defined(__SSE__) || defined(__x86_64__)
TEST(VoxelRender, TruncationNeverPutsAFootprintOutsideTheBuffer) {
  const unsigned mode = _MM_GET_ROUNDING_MODE();
  _MM_SET_ROUNDING_MODE(_MM_ROUND_TOWARD_ZERO);
  OneSample low(2.7f, 2.7f, 9.0f);
  OneSample inside(3.7f, 3.7f, 9.0f);
  _MM_SET_ROUNDING_MODE(mode);
  EXPECT_EQ(low.written, 0);
  EXPECT_EQ(inside.written, 7);
  EXPECT_EQ(inside.fb.At(3, 3), kColour);
}
#endif

// A 9 x 9 voxel grid (pixel width 0.25, centre 4) with samples on its middle row: red at the
// left edge, blue next to the right edge (the edge itself warps beyond the guard band of a
// 64-pixel target), and two samples in the centre pixel.
std::unique_ptr<VoxelScene> MiddleRowScene(const ScenesTempFolder& dir, float depth) {
  auto file = dir.Write("row.vox", VoxelBytes()
                                       .Header(3, 0.25f)
                                       .Run(0, -4, 1)
                                       .Record(depth, 0xFF, 0, 0)
                                       .Run(0, 0, 2)
                                       .Record(depth, 0, 0xAA, 0)  // stored last: drawn last
                                       .Record(depth, 0, 0x55, 0)
                                       .Run(0, 3, 1)
                                       .Record(depth, 0, 0, 0xFF)
                                       .Bytes());
  DebugCapture quiet;
  return OpenVoxelScene(file);
}

struct Found {
  int count = 0;
  int x = -1;
  int y = -1;
};

Found Find(const FrameBuffer& fb, std::uint32_t colour) {
  Found f;
  for (int y = 0; y < fb.height; ++y) {
    for (int x = 0; x < fb.width; ++x) {
      if (fb.At(x, y) == colour) {
        ++f.count;
        f.x = x;
        f.y = y;
      }
    }
  }
  return f;
}

TEST(VoxelRender, DrawsTheViewFromItsCaptureCameraInPaintersOrder) {
  ScenesTempFolder dir;
  auto scene = MiddleRowScene(dir, 1.0f);
  ASSERT_TRUE(scene);
  ViewCamera target = ViewCamera::Reference(64, 64);
  FrameBuffer fb(64, 64, 0);
  RenderStats stats = Render(*scene, MonoRenderMatrix(target, 64, 64), Matrix4::Identity(), target,
                             fb, /*splat=*/false);
  EXPECT_EQ(stats.flowed, 4);
  EXPECT_EQ(stats.splatted, 4);
  EXPECT_EQ(scene->stats.flowed, 4);

  Found red = Find(fb, 0xFF0000), green = Find(fb, 0x00AA00), blue = Find(fb, 0x0000FF);
  ASSERT_EQ(red.count, 1);
  ASSERT_EQ(green.count, 1);
  ASSERT_EQ(blue.count, 1);
  // The file's first record of the centre run is stored last and overwrites the other.
  EXPECT_EQ(Find(fb, 0x005500).count, 0);
  EXPECT_LT(red.x, green.x);
  EXPECT_LT(green.x, blue.x);
  EXPECT_EQ(red.y, green.y);
  EXPECT_EQ(blue.y, green.y);
  // The voxel warp takes reference pixel 4 at coordinate 4.5 of the capture camera's matrix
  // (the QP, CP and MRQP warps put a pixel's samples at its centre, 4), which the 64-pixel
  // target sees at 31.5 + 32 * (4.5 - 4) / 4.5 = 35.06.
  EXPECT_EQ(green.x, 35);
  EXPECT_EQ(green.y, 35);
}

TEST(VoxelRender, NearSamplesSplatWhenSplattingIsOn) {
  ScenesTempFolder dir;
  // File depth 1 converts to normalised depth 0, about two units from the camera: K = 64 / 9,
  // so the size is about 3.6 target pixels and every sample gets the 7 x 7 footprint.
  auto scene = MiddleRowScene(dir, 1.0f);
  ASSERT_TRUE(scene);
  ViewCamera target = ViewCamera::Reference(64, 64);
  FrameBuffer fb(64, 64, 0);
  Render(*scene, MonoRenderMatrix(target, 64, 64), Matrix4::Identity(), target, fb, true);
  auto touched =
      std::count_if(fb.pixels.begin(), fb.pixels.end(), [](std::uint32_t p) { return p != 0; });
  EXPECT_EQ(touched, 3 * 49);
}

TEST(VoxelRender, ATargetLookingAwayDrawsNothing) {
  ScenesTempFolder dir;
  auto scene = MiddleRowScene(dir, 1.0f);
  ASSERT_TRUE(scene);
  ViewCamera target = ViewCamera::Reference(64, 64);
  target.dir = {0, 0, 1};
  FrameBuffer fb(64, 64, 0);
  RenderStats stats =
      Render(*scene, MonoRenderMatrix(target, 64, 64), Matrix4::Identity(), target, fb, true);
  EXPECT_EQ(stats.flowed, 0);
  EXPECT_TRUE(
      std::all_of(fb.pixels.begin(), fb.pixels.end(), [](std::uint32_t p) { return p == 0; }));
}

TEST(VoxelRender, AnEmptySceneDrawsNothing) {
  VoxelScene scene;
  ViewCamera target = ViewCamera::Reference(64, 64);
  FrameBuffer fb(64, 64, 0);
  RenderStats stats =
      Render(scene, MonoRenderMatrix(target, 64, 64), Matrix4::Identity(), target, fb, true);
  EXPECT_EQ(stats.flowed, 0);
}

}  // namespace
}  // namespace tav
