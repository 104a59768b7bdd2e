#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "QPTestImage.h"
#include "image/NormalTable.h"
#include "image/QuadImage.h"
#include "math/Scalar.h"
#include "render/FalseColour.h"
#include "render/FrustumClipper.h"
#include "render/MonoRenderMatrix.h"
#include "render/QPWarp.h"
#include "render/Render.h"
#include "render/WarpState.h"

namespace tav {
namespace {

using test::IdentityReference;
using test::MakeQPImage;
using test::QuantiseDepth;
using test::ScopedRounding;
using test::TestSample;

constexpr uint32_t kBackground = 0x00123456u;

Matrix4 FromRows(std::initializer_list<float> values) {
  Matrix4 m;
  int i = 0;
  for (float v : values) m.m[i++] = v;
  return m;
}

// X = x + tx, Y = y + ty, Z = z, W = 1 for a sample of reference pixel (x, y)
// at depth z, with the identity reference.
Matrix4 Shift(float tx, float ty) {
  return FromRows({1, 0, 0, tx, 0, 1, 0, ty, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Pixels of the frame that differ from the background.
std::vector<std::pair<int, int>> Written(const FrameBuffer& fb) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < fb.height; ++y)
    for (int x = 0; x < fb.width; ++x)
      if (fb.At(x, y) != kBackground) out.emplace_back(x, y);
  return out;
}

RenderStats Warp(RTQPImage& image, const Matrix4& view, const ViewCamera& target, FrameBuffer& fb,
                 float* depth = nullptr) {
  return WarpToView(image, view, Matrix4::Identity(), target, fb, depth,
                    {0, image.Width(), 0, image.Height()});
}

float DepthAtDistance(float d) {
  return PerspectiveDepthToNdc(-d, 1.0f, 1000.0f);
}

TEST(MonoRenderMatrix, PutsTheAxisAtTheCentreWithDepthMinusOneOverDistance) {
  ViewCamera c = ViewCamera::Reference(64, 48);
  c.fov = 0.9f;
  const Matrix4 m = MonoRenderMatrix(c, 64, 48);
  const float t = std::tan(0.45f);
  for (float d : {0.5f, 1.0f, 7.0f, 300.0f}) {
    const Vec4 axis = Apply(m, {0, 0, -d, 1});
    EXPECT_FLOAT_EQ(axis.w, d);
    EXPECT_FLOAT_EQ(axis.z / axis.w, -1.0f / d);
    EXPECT_FLOAT_EQ(axis.x / axis.w, 31.5f);
    EXPECT_FLOAT_EQ(axis.y / axis.w, 23.5f);
    // The edge of the field of view lands on the edge of the window.
    const Vec4 edge = Apply(m, {d * t, -d * t, -d, 1});
    EXPECT_NEAR(edge.x / edge.w, 63.5f, 1e-3f);
    EXPECT_NEAR(edge.y / edge.w, -0.5f, 1e-3f);
  }
}

// A sample on the axis at distance d, seen from its own reference camera:
// n = -1 / d and K = 1, so both size rules give mid / d target pixels.
TEST(QPWarp, SizeRulesGiveTargetPixelsThroughTheMonoMatrix) {
  struct Case {
    float distance;
    int column;  // reference column: 31 is on the axis
    bool depthCorrection;
    int footprint;
  } cases[] = {
      {2.0f, 31, false, 7},   // 12 / 2 = 6
      {3.0f, 31, false, 5},   // 4
      {6.0f, 31, false, 3},   // 2
      {24.0f, 31, false, 1},  // 0.5
      {2.2f, 55, false, 7},   // 5.45
      {2.2f, 55, true, 5},    // 5.45 / 1.26 off the axis
  };
  const ViewCamera camera = ViewCamera::Reference(64, 64);
  const Matrix4 view = MonoRenderMatrix(camera, 64, 64);
  for (int accurate = 0; accurate < 2; ++accurate) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "accurate " << accurate << " d " << c.distance << " column " << c.column);
      // Normal 34 faces the camera almost squarely.
      auto image = MakeQPImage(
          64, 64, {{c.column, 31, 0xFF00FF, QuantiseDepth(DepthAtDistance(c.distance)), 0, 34}},
          camera, {8.0f, 16.0f});
      image->options.useSplat = true;
      image->options.accurateSize = accurate;
      image->options.depthCorrection = c.depthCorrection;
      FrameBuffer fb(64, 64, kBackground);
      std::vector<float> depth(64 * 64, 5.0f);
      const ScopedRounding truncate(FE_TOWARDZERO);
      const RenderStats stats = Warp(*image, view, camera, fb, depth.data());
      EXPECT_EQ(stats.flowed, 1);
      EXPECT_EQ(stats.splatted, 1);
      const auto written = Written(fb);
      ASSERT_EQ(static_cast<int>(written.size()), c.footprint * c.footprint);
      // The footprint is centred on the sample's own pixel.
      EXPECT_EQ(fb.At(c.column, 31), 0xFFFF00FFu);
      int depthWritten = 0;
      for (float v : depth) {
        if (v == 5.0f) continue;
        ++depthWritten;
        EXPECT_NEAR(v, -1.0f / c.distance, 1e-4f);
      }
      EXPECT_EQ(depthWritten, c.footprint * c.footprint);
    }
  }
}

TEST(QPWarp, SplatOffWritesOnePixelWithTheTopByteSet) {
  const ViewCamera camera = ViewCamera::Reference(64, 64);
  auto image =
      MakeQPImage(64, 64, {{20, 40, 0x00ABCDEF, QuantiseDepth(DepthAtDistance(1.5f)), 0, 34}},
                  camera, {8.0f, 16.0f});
  image->options.useSplat = false;
  FrameBuffer fb(64, 64, kBackground);
  const ScopedRounding truncate(FE_TOWARDZERO);
  Warp(*image, MonoRenderMatrix(camera, 64, 64), camera, fb);
  ASSERT_EQ(Written(fb).size(), 1u);
  EXPECT_EQ(fb.At(20, 40), 0xFFABCDEFu);
}

TEST(QPWarp, GuardBandAndCameraSide) {
  struct Case {
    Matrix4 view;
    bool drawn;
    int px, py;
  } cases[] = {
      {Shift(2.5f, 5.5f), false, 0, 0},  // X/W = 2.5
      {Shift(2.5f + 1.0f / 64, 5.5f), true, 3, 6},
      {Shift(26.0f, 5.5f), false, 0, 0},  // X/W = Wt - 6
      {Shift(26.0f - 1.0f / 64, 5.5f), true, 26, 6},
      {Shift(5.5f, 2.5f), false, 0, 0},
      {Shift(5.5f, 2.5f + 1.0f / 64), true, 6, 3},
      {Shift(5.5f, 26.0f), false, 0, 0},
      {Shift(5.5f, 26.0f - 1.0f / 64), true, 6, 26},
      // W <= 0 is never drawn, even where X/W and Y/W fall inside.
      {FromRows({-1, 0, 0, -10, 0, -1, 0, -10, 0, 0, 1, 0, 0, 0, 0, -1}), false, 0, 0},
      {FromRows({1, 0, 0, 10, 0, 1, 0, 10, 0, 0, 1, 0, 0, 0, 0, 0}), false, 0, 0},
      // W just above 0: far outside, dropped by the guard band.
      {FromRows({1, 0, 0, 10, 0, 1, 0, 10, 0, 0, 1, 0, 0, 0, 0, 1e-30f}), false, 0, 0},
  };
  ViewCamera target = IdentityReference();
  for (const Case& c : cases) {
    auto image = MakeQPImage(4, 4, {{0, 0, 0x00FF0000, 0}}, IdentityReference());
    FrameBuffer fb(32, 32, kBackground);
    const RenderStats stats = Warp(*image, c.view, target, fb);
    EXPECT_EQ(stats.flowed, 1);
    EXPECT_EQ(stats.splatted, c.drawn ? 1 : 0);
    const auto written = Written(fb);
    if (c.drawn) {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0], std::make_pair(c.px, c.py));
    } else {
      EXPECT_TRUE(written.empty());
    }
  }
}

TEST(QPWarp, LargestFootprintAtTheGuardBandStaysInside) {
  // K = 32 / 4 = 8 and -n = 1: S = 8 x mid = 8, the 7x7 footprint.
  for (float tx : {2.5f + 1.0f / 64, 26.0f - 1.0f / 64}) {
    auto image =
        MakeQPImage(4, 4, {{0, 0, 0x00FF0000, 0, 0, 34}}, IdentityReference(), {0.5f, 1.5f});
    image->options.useSplat = true;
    image->options.accurateSize = 0;
    FrameBuffer fb(32, 32, kBackground);
    Warp(*image, Shift(tx, tx), IdentityReference(), fb);
    const auto written = Written(fb);
    ASSERT_EQ(written.size(), 49u);
    int lo = 99, hi = -1;
    for (auto [x, y] : written) {
      lo = std::min({lo, x, y});
      hi = std::max({hi, x, y});
    }
    EXPECT_TRUE(lo == 0 || hi == 29) << lo << " " << hi;
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, 31);
  }
}

TEST(QPWarp, PixelPositionsFollowTheRoundingMode) {
  struct Case {
    float position;  // X/W
    int mode;
    int expected;
  } cases[] = {
      {10.2f, FE_TONEAREST, 11},  {10.2f, FE_TOWARDZERO, 10},  // X/W + 0.5 = 10.7
      {10.0f, FE_TONEAREST, 10},                               // 10.5 to even
      {11.0f, FE_TONEAREST, 12},                               // 11.5 to even
      {10.0f, FE_TOWARDZERO, 10}, {10.9f, FE_TOWARDZERO, 11},
  };
  const int saved = std::fegetround();
  for (const Case& c : cases) {
    auto image = MakeQPImage(4, 4, {{0, 0, 0x00FF0000, 0}}, IdentityReference());
    FrameBuffer fb(32, 32, kBackground);
    std::fesetround(c.mode);
    Warp(*image, Shift(c.position, 10.0f), IdentityReference(), fb);
    std::fesetround(saved);
    const auto written = Written(fb);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, c.expected) << c.position << " mode " << c.mode;
  }
}

TEST(QPWarp, EmptyPixelsStillAdvanceTheAccumulators) {
  // a = 1 puts the epipole far to the right: the row is walked left to right;
  // a = 0 leaves it at the origin: right to left.
  const uint32_t q = 524288;  // z ~ 0
  for (float a : {0.0f, 1.0f}) {
    auto image =
        MakeQPImage(8, 1, {{0, 0, 0xFF, q}, {3, 0, 0xFF, q}, {7, 0, 0xFF, q}}, IdentityReference());
    FrameBuffer fb(32, 32, kBackground);
    const Matrix4 view = FromRows({1, 0, a, 5.5f, 0, 1, 0, 5.5f, 0, 0, 1, 0, 0, 0, 0, 1});
    Warp(*image, view, IdentityReference(), fb);
    const auto written = Written(fb);
    EXPECT_EQ(written, (std::vector<std::pair<int, int>>{{6, 6}, {9, 6}, {13, 6}})) << a;
  }
}

TEST(QPWarp, MiddleRowTraversalDrawsTheMiddleRowEverywhere) {
  std::vector<TestSample> samples;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) samples.push_back({x, y, y == 3 ? 0xFF0000u : 0x0000FFu, 0});
  auto image = MakeQPImage(6, 6, samples, IdentityReference());
  image->options.repeatMiddleRow = true;
  FrameBuffer fb(32, 32, kBackground);
  const RenderStats stats = Warp(*image, Shift(5.5f, 5.5f), IdentityReference(), fb);
  EXPECT_EQ(stats.flowed, 36);
  const auto written = Written(fb);
  EXPECT_EQ(written.size(), 36u);
  for (auto [x, y] : written) EXPECT_EQ(fb.At(x, y), 0xFFFF0000u);
}

// An odd side puts a pixel on the axis: the sample of reference pixel
// (kAxis, kAxis) of a kAxisSide-pixel image lies on its capture camera's axis,
// and with the reference's own matrix as the view matrix it stays on the
// frame's centre pixel.
constexpr int kAxisSide = 63;
constexpr int kAxis = 31;

// A target camera looking along `dir` whose rays through the frame centre
// run exactly along dir; the sample is placed at the centre by the view matrix.
ViewCamera LookingAlong(const Vec3& dir) {
  ViewCamera c = ViewCamera::Reference(kAxisSide, kAxisSide);
  c.dir = Normalized(dir);
  Vec3 side = Cross(c.dir, Vec3{0, 1, 0});
  if (LengthSquared(side) < 1e-6f) side = Cross(c.dir, Vec3{1, 0, 0});
  c.up = Normalized(Cross(Normalized(side), c.dir));
  return c;
}

// A unit direction whose dot product with normal i is f.
Vec3 WithFacing(int i, float f) {
  const Vec3 n = kNormalTable[i];
  Vec3 perp = Normalized(Cross(n, Vec3{1, 0, 0}));
  return f * n + std::sqrt(1.0f - f * f) * perp;
}

TEST(QPWarp, BackFaceCullingAtPointOne) {
  const ViewCamera reference = ViewCamera::Reference(kAxisSide, kAxisSide);
  const Matrix4 view = MonoRenderMatrix(reference, kAxisSide, kAxisSide);
  struct Case {
    float facing;
    bool drawn;
  } cases[] = {{0.105f, false}, {0.095f, true}, {0.6f, false}, {-0.6f, true}};
  // Splat off, approximate and accurate: the facing value is the sample's own
  // in every mode.
  for (int mode = 0; mode < 3; ++mode) {
    for (const Case& c : cases) {
      auto image = MakeQPImage(kAxisSide, kAxisSide,
                               {{kAxis, kAxis, 0xFF, QuantiseDepth(DepthAtDistance(40.0f)), 0, 34}},
                               reference, {0.5f, 1.0f});
      image->options.backfaceCull = true;
      image->options.useSplat = mode != 0;
      image->options.accurateSize = mode == 2 ? 1 : 0;
      FrameBuffer fb(kAxisSide, kAxisSide, kBackground);
      const RenderStats stats = Warp(*image, view, LookingAlong(WithFacing(34, c.facing)), fb);
      EXPECT_EQ(stats.flowed, 1);
      EXPECT_EQ(stats.splatted, c.drawn ? 1 : 0) << "mode " << mode << " F " << c.facing;
      EXPECT_EQ(Written(fb).empty(), !c.drawn);
    }
  }
}

TEST(QPWarp, BackFaceCullingJudgesEachSampleOfAPixel) {
  // Seen along -z, normal 43 (z = -0.99) faces away and normal 34 (z = 0.99)
  // toward the camera, whichever is stored first.
  const ViewCamera reference = ViewCamera::Reference(64, 64);
  const uint32_t q = QuantiseDepth(DepthAtDistance(40.0f));
  for (int mode = 0; mode < 3; ++mode) {
    for (bool awayFirst : {true, false}) {
      TestSample away{31, 31, 0xFF0000, q, 0, 43};
      TestSample toward{31, 31, 0x0000FF, q, 0, 34};
      auto image =
          MakeQPImage(64, 64, awayFirst ? std::vector{away, toward} : std::vector{toward, away},
                      reference, {0.5f, 1.0f});
      image->options.backfaceCull = true;
      image->options.useSplat = mode != 0;
      image->options.accurateSize = mode == 2 ? 1 : 0;
      FrameBuffer fb(64, 64, kBackground);
      const ScopedRounding truncate(FE_TOWARDZERO);
      const RenderStats stats = Warp(*image, MonoRenderMatrix(reference, 64, 64), reference, fb);
      EXPECT_EQ(stats.flowed, 2);
      EXPECT_EQ(stats.splatted, 1);
      EXPECT_EQ(fb.At(31, 31), 0xFF0000FFu) << "mode " << mode << " away first " << awayFirst;
    }
  }
}

TEST(QPWarp, FalseColourRules) {
  struct Case {
    int mode;
    float distance;
    uint32_t normal;
    float facing;  // of the target view with the normal
    uint32_t expected;
  } cases[] = {
      {1, 1.0f, 34, -1, 0xFFFFFF},      // q = 0: white
      {1, 1000.0f, 34, -1, 0x000000},   // q = 2^20 - 1: black
      {4, 40.0f, 0, -0.5f, 0x0015E6},   // normal 0: 0, 21, 230
      {4, 40.0f, 43, -0.5f, 0x000000},  // all components negative
      {2, 1.0f, 34, -1, 0xFFFFFF},      // nearest: white
      {2, 2.0f, 34, -1, 0x7F7F7F},      // 255 / 0.999 x (0.5 - 0.001) = 127.4
      {3, 40.0f, 34, 0.2f, 0xFFFFFF},  {3, 40.0f, 34, 0.0f, 0x000000},
      {5, 40.0f, 34, -1, 0xFFFFFF},  // splat off: size 0.9
  };
  // The colours are rounded to nearest; on the axis X/W + 0.5 is then a tie,
  // so the one pixel written is looked up rather than assumed.
  const ViewCamera reference = ViewCamera::Reference(kAxisSide, kAxisSide);
  for (const Case& c : cases) {
    const uint32_t q = c.distance == 1.0f      ? 0u
                       : c.distance == 1000.0f ? kMaxQuantisedDepth
                                               : QuantiseDepth(DepthAtDistance(c.distance));
    auto image =
        MakeQPImage(kAxisSide, kAxisSide, {{kAxis, kAxis, 0xABCDEF, q, 0, c.normal}}, reference);
    image->options.falseColour = true;
    image->options.falseColourMode = c.mode;
    ViewCamera target = LookingAlong(WithFacing(c.normal, c.facing));
    target.near = 1.0f;
    target.far = 1000.0f;
    FrameBuffer fb(kAxisSide, kAxisSide, kBackground);
    Warp(*image, MonoRenderMatrix(reference, kAxisSide, kAxisSide), target, fb);
    const auto written = Written(fb);
    ASSERT_EQ(written.size(), 1u) << "mode " << c.mode << " distance " << c.distance;
    EXPECT_EQ(fb.At(written[0].first, written[0].second), c.expected)
        << "mode " << c.mode << " distance " << c.distance;
  }
}

TEST(QPWarp, TargetRaysPassThroughWhatTheMatrixPutsThere) {
  auto image = MakeQPImage(8, 8, {}, ViewCamera::Reference(8, 8));
  ViewCamera target = LookingAlong({0.3f, -0.2f, -1.0f});
  target.pos = {0.5f, 0.25f, 2.0f};
  target.fov = 1.1f;
  const Matrix4 view = MonoRenderMatrix(target, 40, 30);
  FrameBuffer fb(40, 30, kBackground);
  Warp(*image, view, target, fb);
  const RayCamera& rays = WarpStateOf(*image).frame.targetRays;
  for (Vec3 p : {Vec3{-1.0f, 0.5f, -6.0f}, Vec3{3.0f, -1.0f, -4.0f}, Vec3{1.0f, 1.0f, -9.0f}}) {
    const Vec4 h = Apply(view, {p.x, p.y, p.z, 1});
    const float sx = h.x / h.w, sy = h.y / h.w;
    const Vec3 ray = rays.corner + sy * rays.delup + sx * rays.delbi;
    const Vec3 toPoint = Normalized(p - target.pos);
    const Vec3 along = Normalized(ray);
    EXPECT_NEAR(Dot(along, toPoint), 1.0f, 1e-5f) << sx << " " << sy;
  }
}

// A 64 x 64 image of one sample per pixel at distance 10 in front of the
// default reference camera.
std::unique_ptr<RTQPImage> Wall() {
  std::vector<TestSample> samples;
  const uint32_t q = QuantiseDepth(DepthAtDistance(10.0f));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) samples.push_back({x, y, 0x00FF00, q});
  return MakeQPImage(64, 64, samples, ViewCamera::Reference(64, 64));
}

ViewCamera Viewer(const Vec3& dir) {
  ViewCamera c = LookingAlong(dir);
  c.fov = 0.7853982f;
  c.near = 0.1f;
  c.far = 10000.0f;
  return c;
}

TEST(FrustumClip, RectangleFollowsWhatTheTargetSees) {
  struct Case {
    Vec3 dir;
    float fov;
    float back;  // distance of the target behind the reference camera
    bool overlap;
    ClipRect expected;  // x1 < 0: only check that the rectangle is partial
  } cases[] = {
      {{0, 0, 1}, 0.7853982f, 0.0f, false, {}},                // looking away
      {{0, 0, -1}, 2.2f, 2.0f, true, {0, 64, 0, 64}},          // sees the whole frustum
      {{0, 0, -1}, 0.7853982f, 0.0f, true, {18, 45, 18, 45}},  // the middle: 31.5 +- 32 tan(pi / 8)
      {{0.6f, 0, -1}, 0.7853982f, 0.0f, true, {0, -1, 0, 0}},  // the right-hand part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir.x << " " << c.dir.z << " fov " << c.fov);
    auto image = Wall();
    ViewCamera target = Viewer(c.dir);
    target.fov = c.fov;
    target.pos = {0, 0, c.back};
    ClipRect rect;
    ASSERT_EQ(ClipToFrustum(*image, target, rect), c.overlap);
    FrameBuffer fb(64, 64, kBackground);
    const Matrix4 view = MonoRenderMatrix(target, 64, 64);
    const RenderStats stats = Render(*image, view, Matrix4::Identity(), target, fb);
    if (!c.overlap) {
      EXPECT_EQ(stats.flowed, 0);
      EXPECT_TRUE(Written(fb).empty());
      continue;
    }
    if (c.expected.x1 >= 0) {
      EXPECT_EQ(rect, c.expected);
    } else {
      EXPECT_GT(rect.x0, 32);
      EXPECT_EQ(rect.x1, 64);
    }
    EXPECT_EQ(stats.flowed, (rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    // Clipping drops only what cannot be seen: the same frame without it.
    FrameBuffer unclipped(64, 64, kBackground);
    image->options.frustumClip = false;
    Render(*image, view, Matrix4::Identity(), target, unclipped);
    EXPECT_EQ(unclipped.pixels, fb.pixels);
  }
}

// The samples of pixel x lie at x of the reference matrix, so every column
// whose centre lies within the projected extent must be walked.
TEST(FrustumClip, RectangleHoldsEveryPixelCentreOfTheProjection) {
  struct Case {
    float lo, hi;  // projected extent, the same on both axes
    int first, end;
  } cases[] = {
      {2.3f, 5.2f, 2, 6},     // centres 3, 4, 5
      {2.7f, 5.8f, 2, 6},     // the same centres
      {5.0f, 5.0f, 5, 6},     // one point on a centre
      {-3.0f, 70.0f, 0, 64},  // clamped to the image
      {-0.4f, 0.4f, 0, 1},
  };
  for (const Case& c : cases) {
    PolyVertex vertices[2];
    vertices[0].x = vertices[0].y = c.lo;
    vertices[1].x = vertices[1].y = c.hi;
    const ClipRect rect = BoundsOfProjection(Matrix4::Identity(), vertices, 2, 64, 64);
    EXPECT_EQ(rect, (ClipRect{c.first, c.end, c.first, c.end})) << c.lo << " " << c.hi;
  }
}

TEST(ScanlineCull, SkipsRowsWithoutChangingTheFrame) {
  auto image = Wall();
  const ViewCamera target = Viewer({0, 0.6f, -1});  // sees the upper rows only
  const Matrix4 view = MonoRenderMatrix(target, 64, 64);
  image->options.frustumClip = false;
  FrameBuffer plain(64, 64, kBackground);
  const RenderStats all = Render(*image, view, Matrix4::Identity(), target, plain);
  image->options.scanlineCull = true;
  FrameBuffer culled(64, 64, kBackground);
  const RenderStats some = Render(*image, view, Matrix4::Identity(), target, culled);
  EXPECT_GT(some.culledRows, 0u);
  EXPECT_LT(some.flowed, all.flowed);
  EXPECT_EQ(some.splatted, all.splatted);
  EXPECT_EQ(culled.pixels, plain.pixels);
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// Two samples in different reference pixels that lie on one ray of the target
// camera: from every target position along that ray, on either side of the
// reference camera (so the epipole is walked toward or away from), the nearer
// sample must be drawn last, without any depth buffer.
TEST(Occlusion, NearSampleAlwaysWinsWithoutDepthBuffer) {
  const ViewCamera reference = ViewCamera::Reference(32, 32);
  const Matrix4 unproject = Inverse(reference.FullMatrix());
  struct Pair {
    int nx, ny, fx, fy;
  } pairs[] = {{14, 15, 18, 17}, {18, 17, 14, 15}, {16, 10, 16, 22}, {16, 22, 16, 10},
               {9, 20, 22, 20},  {22, 20, 9, 20},  {10, 10, 21, 21}, {21, 12, 11, 19}};
  bool sawToward = false, sawAway = false;
  for (const Pair& p : pairs) {
    const uint32_t qn = QuantiseDepth(DepthAtDistance(3.0f));
    const uint32_t qf = QuantiseDepth(DepthAtDistance(6.0f));
    // A sample of pixel (x, y) lies on the pixel's centre ray, at (x, y) of
    // the FullMatrix.
    auto world = [&](int x, int y, uint32_t q) {
      return TransformPoint(unproject,
                            {static_cast<float>(x), static_cast<float>(y), DecodeDepth(q)});
    };
    const Vec3 pn = world(p.nx, p.ny, qn);
    const Vec3 pf = world(p.fx, p.fy, qf);
    for (float t : {0.3f, 0.8f, 1.5f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << "pair " << p.nx << "," << p.ny << " t " << t);
      ViewCamera target = LookingAlong(pf - pn);
      target.fov = 0.7853982f;
      target.pos = pn + t * (pn - pf);
      const Matrix4 view = MonoRenderMatrix(target, 64, 64);
      const Matrix4 walk = Matrix4::Translation(0.5f, 0.5f, 0.0f) * reference.FullMatrix();
      const int s = ComputeWarpGeometry(walk, view, {0, 32, 0, 32}).epipole.s;
      (s == 0 ? sawToward : sawAway) = true;
      for (bool nearStoredFirst : {true, false}) {
        TestSample nearSample{p.nx, p.ny, 0xFF0000, qn};
        TestSample farSample{p.fx, p.fy, 0x0000FF, qf};
        auto image = MakeQPImage(32, 32,
                                 nearStoredFirst ? std::vector{nearSample, farSample}
                                                 : std::vector{farSample, nearSample},
                                 reference);
        image->options.frustumClip = false;
        FrameBuffer fb(64, 64, kBackground);
        const RenderStats stats = Render(*image, view, Matrix4::Identity(), target, fb);
        ASSERT_EQ(stats.splatted, 2);
        // Both land on the centre pixel; the near one shows.
        EXPECT_EQ(Written(fb), (std::vector<std::pair<int, int>>{{32, 32}}));
        EXPECT_EQ(fb.At(32, 32), 0xFFFF0000u);
      }
    }
  }
  EXPECT_TRUE(sawToward);
  EXPECT_TRUE(sawAway);
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

TEST(FalseColour, AnisotropyRamp) {
  struct Case {
    float ratio;
    uint32_t expected;
  } cases[] = {{0.0f, 0xFF0000}, {0.5f, 0xFF8080}, {1.0f, 0xFFFFFF}, {1.5f, 0x8080FF},
               {2.0f, 0x0000FF}, {9.0f, 0x0000FF}, {-1.0f, 0xFF0000}};
  for (const Case& c : cases) EXPECT_EQ(AnisotropyColour(c.ratio), c.expected) << c.ratio;
  EXPECT_EQ(AnisotropyColour(std::numeric_limits<float>::quiet_NaN()), 0xFF0000u);
}

// Mode 7 compares how squarely the target and the reference see the sample.
TEST(FalseColour, AnisotropyFromBothViews) {
  const ViewCamera reference = ViewCamera::Reference(kAxisSide, kAxisSide);
  const ScopedRounding truncate(FE_TOWARDZERO);
  for (int mode = 0; mode < 3; ++mode) {
    auto image = MakeQPImage(
        kAxisSide, kAxisSide,
        {{kAxis, kAxis, 0xABCDEF, QuantiseDepth(DepthAtDistance(20.0f)), 0, 34}}, reference);
    image->options.falseColour = true;
    image->options.falseColourMode = 7;
    image->options.useSplat = mode != 0;
    image->options.accurateSize = mode == 2 ? 1 : 0;
    struct View {
      ViewCamera camera;
      uint32_t expected;
    } views[] = {
        {reference, 0xFFFFFF},                               // the same view: ratio 1
        {LookingAlong(WithFacing(34, -0.4971f)), 0xFF8080},  // half as square: 0.5
    };
    for (const View& v : views) {
      FrameBuffer fb(kAxisSide, kAxisSide, kBackground);
      Warp(*image, MonoRenderMatrix(reference, kAxisSide, kAxisSide), v.camera, fb);
      const uint32_t got = fb.At(kAxis, kAxis);
      for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                    static_cast<int>((v.expected >> shift) & 0xFF), 2)
            << std::hex << got << " mode " << mode;
      }
    }
  }
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// In the false-colour path the footprint still follows the size, but only the
// centre of the depth buffer is written.
TEST(QPWarp, FalseColourMarksOnlyTheCentreDepth) {
  const ViewCamera camera = ViewCamera::Reference(64, 64);
  auto image =
      MakeQPImage(64, 64, {{31, 31, 0xFF00FF, QuantiseDepth(DepthAtDistance(3.0f)), 0, 34}}, camera,
                  {8.0f, 16.0f});
  image->options.useSplat = true;
  image->options.falseColour = true;
  image->options.falseColourMode = 5;
  FrameBuffer fb(64, 64, kBackground);
  std::vector<float> depth(64 * 64, 5.0f);
  const ScopedRounding truncate(FE_TOWARDZERO);
  Warp(*image, MonoRenderMatrix(camera, 64, 64), camera, fb, depth.data());
  EXPECT_EQ(Written(fb).size(), 25u);   // size 4: 5x5
  EXPECT_EQ(fb.At(31, 31), 0x0000FFu);  // mode 5: 3.5 <= 4 < 5.5 is blue, top byte 0
  int depthWritten = 0;
  for (float v : depth) depthWritten += v != 5.0f;
  EXPECT_EQ(depthWritten, 1);
  EXPECT_NEAR(depth[31 * 64 + 31], -1.0f / 3.0f, 1e-4f);
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// The samples of one pixel are drawn in stored order, each judged on its own,
// however many the pixel holds (the plain path takes them two at a time).
TEST(QPWarp, SamplesOfAPixelInStoredOrder) {
  // W = 1 + z: q = 0 (z = -1) lies on the eye plane and is dropped.
  const Matrix4 view = FromRows({1, 0, 0, 10, 0, 1, 0, 10, 0, 0, 1, 0, 0, 0, 1, 1});
  const uint32_t far = kMaxQuantisedDepth;
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> samples;  // (q, colour)
    int splatted;
    uint32_t shown;
  } cases[] = {
      {{{far, 0xA}, {far, 0xB}, {far, 0xC}}, 3, 0xC},
      {{{far, 0xA}, {0, 0xB}, {far, 0xC}}, 2, 0xC},
      {{{far, 0xA}, {far, 0xB}, {far, 0xC}, {0, 0xD}}, 3, 0xC},
      {{{0, 0xA}, {far, 0xB}}, 1, 0xB},
      {{{far, 0xA}, {0, 0xB}}, 1, 0xA},
      {{{far, 0xA}}, 1, 0xA},
  };
  for (const Case& c : cases) {
    std::vector<TestSample> samples;
    for (auto [q, colour] : c.samples) samples.push_back({0, 0, colour, q});
    for (bool withDepth : {false, true}) {
      auto image = MakeQPImage(2, 1, samples, IdentityReference());
      FrameBuffer fb(32, 32, kBackground);
      std::vector<float> depthBuffer(32 * 32, 9.0f);
      const RenderStats stats =
          Warp(*image, view, IdentityReference(), fb, withDepth ? depthBuffer.data() : nullptr);
      EXPECT_EQ(stats.flowed, static_cast<int64_t>(c.samples.size()));
      EXPECT_EQ(stats.splatted, c.splatted);
      const auto written = Written(fb);
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(fb.At(written[0].first, written[0].second), 0xFF000000u | c.shown);
      if (withDepth) {
        EXPECT_EQ(depthBuffer[written[0].second * 32 + written[0].first], 0.5f);
      }
    }
  }
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// A quad pair's own QP arrays are empty: rendering it draws nothing.
TEST(QPWarp, QuadImageWithoutArraysDrawsNothing) {
  RTQuadImage quad;
  const ViewCamera camera = ViewCamera::Reference(64, 64);
  FrameBuffer fb(64, 64, kBackground);
  const RenderStats stats =
      Render(quad, MonoRenderMatrix(camera, 64, 64), Matrix4::Identity(), camera, fb);
  EXPECT_EQ(stats.flowed, 0);
  EXPECT_TRUE(Written(fb).empty());
}

}  // namespace
}  // namespace tav
