#include "render/VoxelRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "QPTestImage.h"
#include "image/TempFolder.h"
#include "image/VoxelFileBytes.h"
#include "render/MonoRenderMatrix.h"

namespace tav {
namespace {

using test::ScopedRounding;
using testing::DebugCapture;
using testing::ScenesTempFolder;
using testing::VoxelBytes;

constexpr std::uint32_t kColour = 0x00FFFFFF;

// One sample drawn into a black 32 x 32 buffer with w = 1 and an identity depth step of zero,
// so that x, y and the size are given directly.
struct OneSample {
  FrameBuffer fb{32, 32, 0};
  int written = 0;

  OneSample(float x, float y, float size, bool splat = true, float w = 1.0f)
      : OneSample(Vec4{x * w, y * w, -size * w, w}, splat) {}
  // The homogeneous position as given: size = -(z / w) * K with K = 1.
  OneSample(const Vec4& at, bool splat) {
    VoxelSampleContext context;
    context.depthStep = {0, 0, 0, 0};
    context.sizeFactor = 1.0f;
    context.splat = splat;
    context.frameBuffer = &fb;
    written = DrawVoxelSample(context, at, 0.0f, kColour).footprint;
  }
  [[nodiscard]] int Touched() const {
    return static_cast<int>(
        std::count_if(fb.pixels.begin(), fb.pixels.end(), [](std::uint32_t p) { return p != 0; }));
  }
  // The footprint's centre: the cells written with the colour itself form a diamond (or the
  // single pixel) around it. {-1, -1} when nothing was written.
  [[nodiscard]] std::pair<int, int> Centre() const {
    int count = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < fb.height; ++y) {
      for (int x = 0; x < fb.width; ++x) {
        if (fb.At(x, y) != kColour) continue;
        ++count;
        sumX += x;
        sumY += y;
      }
    }
    if (count == 0) return {-1, -1};
    return {sumX / count, sumY / count};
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

// The sample goes to pixel x / w + 0.5 converted in the current rounding mode, and the band
// alone must keep the largest footprint inside the buffer: the first position past the
// low band may not round to pixel 2, nor the last before the high band past Wt - 4.
TEST(VoxelRender, TheGuardBandKeepsTheLargestFootprintInsideTheBufferInAnyRoundingMode) {
  const struct {
    const char* what;
    int mode;
  } modes[] = {{"to nearest", FE_TONEAREST},
               {"truncating", FE_TOWARDZERO},
               {"downward", FE_DOWNWARD},
               {"upward", FE_UPWARD}};
  for (const auto& m : modes) {
    for (const float givenW : {1.0f, 0.3f, 7.77f, 0.001f}) {
      SCOPED_TRACE(::testing::Message() << m.what << ", w " << givenW);
      const ScopedRounding rounding(m.mode);
      // Read after the mode is set so the products below are not folded at compile time.
      const volatile float wStore = givenW;
      const float w = wStore;
      // The bounds as the sample test computes them in this mode.
      const float low = std::nextafter(2.5f * w, 1e30f);
      const float high = std::nextafter(26.0f * w, 0.0f);
      OneSample first(Vec4{low, low, -9.0f * w, w}, true);
      OneSample last(Vec4{high, high, -9.0f * w, w}, true);
      ASSERT_EQ(first.written, 7);
      ASSERT_EQ(last.written, 7);
      EXPECT_EQ(first.Touched(), 49);
      EXPECT_EQ(last.Touched(), 49);
      const auto [fx, fy] = first.Centre();
      const auto [lx, ly] = last.Centre();
      EXPECT_GE(std::min(fx, fy), 3);
      EXPECT_LE(std::max(lx, ly), 32 - 4);
      if (m.mode == FE_TONEAREST || m.mode == FE_TOWARDZERO) {
        // The view's two modes: 2.5 + 0.5 and just under 26.5 both round to the pixel below.
        EXPECT_EQ(fx, 3);
        EXPECT_EQ(fy, 3);
        EXPECT_EQ(lx, 26);
        EXPECT_EQ(ly, 26);
      }
    }
  }
}

// Pixel centres lie on whole numbers, so truncating x / w + 0.5 (the view's default) picks the
// nearest pixel; round-to-nearest takes the pixel above from every fraction past zero.
TEST(VoxelRender, ThePixelIsXOverWPlusAHalfInTheCurrentRoundingMode) {
  const struct {
    const char* what;
    int mode;
    float x, y;
    int px, py;
  } cases[] = {
      {"truncating: the nearest pixel", FE_TOWARDZERO, 10.2f, 14.6f, 10, 15},
      {"truncating, either side of half way", FE_TOWARDZERO, 10.49f, 14.51f, 10, 15},
      {"truncating, on a centre", FE_TOWARDZERO, 11.0f, 14.0f, 11, 14},
      {"to nearest", FE_TONEAREST, 10.2f, 14.6f, 11, 15},
      // 11.5 and 14.5 are ties: the even neighbour.
      {"to nearest, on a centre", FE_TONEAREST, 11.0f, 14.0f, 12, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedRounding rounding(c.mode);
    OneSample s(c.x, c.y, 0.0f, /*splat=*/false, 0.5f);
    ASSERT_EQ(s.written, 1);
    EXPECT_EQ(s.fb.At(c.px, c.py), kColour);
  }
}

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
  RenderStats stats;
  {
    const ScopedRounding nearest(FE_TONEAREST);
    stats = Render(*scene, MonoRenderMatrix(target, 64, 64), Matrix4::Identity(), target, fb,
                   /*splat=*/false);
  }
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
  // A sample lies on its pixel's centre ray: reference column c of the 9-pixel grid is seen
  // in the 64-pixel window at x / w + 0.5 = (c + 0.5) * 64 / 9, so the centre pixel's samples
  // on the axis at 32, the window's centre, and the red and blue ones at 3.56 and 53.33.
  EXPECT_EQ(green.x, 32);
  EXPECT_EQ(green.y, 32);
  EXPECT_EQ(red.x, 4);
  EXPECT_EQ(blue.x, 53);
}

// Seen from its capture camera in a window of any size, the sample of reference pixel (c, r) of
// an n-pixel grid lands at x / w + 0.5 = (c + 0.5) * Wt / n, and the same for the row: a 51-pixel
// grid with a sample on the axis (pixel 25) and one off it (column 19, row 17). Round-to-nearest
// puts the axis, at a whole number give or take float noise, on the window's centre pixel;
// truncation pins it only at the grid's own size, where every sample lands on its own pixel.
TEST(VoxelRender, ACaptureViewPlacesSamplesWhereTheGeometrySaysAtAnyWindowSize) {
  ScenesTempFolder dir;
  constexpr std::uint32_t kAxis = 0x00AA00, kOff = 0xFF0000;
  auto file = dir.Write("grid.vox", VoxelBytes()
                                        .Header(2, 0.04f)          // 51 pixels a side, centre 25
                                        .Run(17 - 25, 19 - 25, 1)  // row 17, column 19
                                        .Record(5.0f, 0xFF, 0, 0)
                                        .Run(0, 0, 1)
                                        .Record(1.0f, 0, 0xAA, 0)
                                        .Bytes());
  std::unique_ptr<VoxelScene> scene;
  {
    DebugCapture quiet;
    scene = OpenVoxelScene(file);
  }
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->CurrentView().width, 51);

  constexpr int kDropped = -1;
  const struct {
    int window;
    int mode;
    std::uint32_t colour;
    int px, py;
  } cases[] = {
      // A 9-pixel window's band keeps only 2.5 < x / w < 3: the axis, at 4, is dropped; the
      // off-axis sample comes to 3.44, 3.09.
      {9, FE_TONEAREST, kAxis, kDropped, kDropped},
      {9, FE_TOWARDZERO, kAxis, kDropped, kDropped},
      {9, FE_TONEAREST, kOff, 3, 3},
      {9, FE_TOWARDZERO, kOff, 3, 3},
      {51, FE_TOWARDZERO, kAxis, 25, 25},
      {51, FE_TOWARDZERO, kOff, 19, 17},
      {64, FE_TONEAREST, kAxis, 32, 32},  // 32, 32
      {64, FE_TONEAREST, kOff, 24, 22},   // 24.47, 21.96
      {64, FE_TOWARDZERO, kOff, 24, 21},  //
      {350, FE_TONEAREST, kAxis, 175, 175},
      {350, FE_TONEAREST, kOff, 134, 120},   // 133.82, 120.10
      {350, FE_TOWARDZERO, kOff, 133, 120},  //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "window " << c.window << (c.colour == kAxis ? " axis" : " off")
                 << (c.mode == FE_TOWARDZERO ? ", truncating" : ", to nearest"));
    const ViewCamera target = ViewCamera::Reference(c.window, c.window);
    FrameBuffer fb(c.window, c.window, 0);
    {
      const ScopedRounding rounding(c.mode);
      Render(*scene, MonoRenderMatrix(target, c.window, c.window), Matrix4::Identity(), target, fb,
             /*splat=*/false);
    }
    const Found found = Find(fb, c.colour);
    EXPECT_EQ(found.count, c.px == kDropped ? 0 : 1);
    EXPECT_EQ(found.x, c.px);
    EXPECT_EQ(found.y, c.py);
  }
}

TEST(VoxelRender, NearSamplesSplatWhenSplattingIsOn) {
  ScenesTempFolder dir;
  // File depth 1 converts to normalised depth 0, about two units from the camera: K = 64 / 9,
  // so the size is about 3.6 target pixels and every sample gets the 7 x 7 footprint.
  auto scene = MiddleRowScene(dir, 1.0f);
  ASSERT_TRUE(scene);
  ViewCamera target = ViewCamera::Reference(64, 64);
  FrameBuffer fb(64, 64, 0);
  const RenderStats stats =
      Render(*scene, MonoRenderMatrix(target, 64, 64), Matrix4::Identity(), target, fb, true);
  auto touched =
      std::count_if(fb.pixels.begin(), fb.pixels.end(), [](std::uint32_t p) { return p != 0; });
  EXPECT_EQ(touched, 3 * 49);
  // The splat statistics count all four samples (two share the centre) in the largest class.
  EXPECT_EQ(stats.footprints, (std::array<std::int64_t, 4>{0, 0, 0, 4}));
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
