#include "render/MRQPWarp.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/CPMRQPTestImages.h"
#include "render/MRQPSampleLoop.h"
#include "render/QPTestImage.h"

namespace tav {
namespace {

using test::MRQPTestRecord;

constexpr uint32_t kBackground = 0x00102030;

// The reference camera's FullMatrix is the identity, so the sample of
// reference pixel (x, y) sits at (x, y): a translation by (tx, ty) puts it at
// X/W = x + tx with W = 1 and n = z. Stored depth 0 gives z = -1 exactly, so in
// approximate mode (K = 1, same view direction) S = midpoint of the size class.
struct Scene {
  int width = 16;
  int height = 16;
  float tx = 0.75f;
  float ty = 0.75f;
  // Size classes 0..4 have midpoints 0.5, 1.5, 3.0, 4.0 and 5.0.
  std::vector<float> bins = {0.0f, 1.0f, 2.0f, 4.0f, 4.0f, 6.0f};
};

enum SizeClass : uint32_t { kSize05, kSize15, kSize30, kSize40, kSize50 };

FrameBuffer Draw(const Scene& scene, const std::vector<MRQPTestRecord>& records,
                 const RenderOptions& options, RenderStats* stats = nullptr,
                 float targetNear = 1.0f) {
  const ViewCamera camera = test::IdentityReference();
  ViewCamera target = camera;
  target.near = targetNear;
  auto image = test::MakeMRQPImage(scene.width, scene.height, records, camera, scene.bins);
  EXPECT_NE(image, nullptr);
  FrameBuffer fb(scene.width, scene.height, kBackground);
  if (!image) return fb;
  image->options = options;
  const Matrix4 view = Matrix4::Translation(scene.tx, scene.ty, 0.0f);
  RenderStats s = WarpMRQP(*image, view, Matrix4::Identity(), target, fb, nullptr,
                           ClipRect{0, scene.width, 0, scene.height});
  if (stats) *stats = s;
  return fb;
}

RenderOptions Approximate() {
  RenderOptions o;
  o.useSplat = true;
  o.accurateSize = 0;
  return o;
}

MRQPTestRecord At(int x, int y, uint32_t sizeClass, uint32_t texelBase) {
  MRQPTestRecord r;
  r.x = x;
  r.y = y;
  r.sizeClass = sizeClass;
  r.texelBase = texelBase;
  return r;
}

// The block written, row by row from the smallest row, as values minus base.
std::vector<std::vector<int>> Block(const FrameBuffer& fb, const test::Written& w, uint32_t base) {
  std::vector<std::vector<int>> rows;
  for (int y = w.y0; y <= w.y1; ++y) {
    rows.emplace_back();
    for (int x = w.x0; x <= w.x1; ++x) {
      uint32_t v = fb.At(x, y);
      rows.back().push_back(v == kBackground ? -1 : static_cast<int>(v - base));
    }
  }
  return rows;
}

// Sample at (6, 6) lands at X/W = 6.75, so px = round(7.25) = 7.
TEST(MRQPWarp, SizeChoosesTheTexelFootprint) {
  struct Case {
    uint32_t sizeClass;
    int side;
    int x0;  // first column of the block
    std::vector<std::vector<int>> block;
  };
  const std::vector<Case> cases = {
      {kSize05, 1, 7, {{0x200}}},
      {kSize15, 2, 6, {{0x100, 0x101}, {0x102, 0x103}}},
      {kSize30, 4, 5, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}}},
      // 6.75 leans to pixel 7 = px: last column and row doubled, corner px - 2.
      {kSize40,
       5,
       5,
       {{0, 1, 2, 3, 3},
        {4, 5, 6, 7, 7},
        {8, 9, 10, 11, 11},
        {12, 13, 14, 15, 15},
        {12, 13, 14, 15, 15}}},
      {kSize50,
       6,
       4,
       {{0, 0, 1, 2, 3, 3},
        {0, 0, 1, 2, 3, 3},
        {4, 4, 5, 6, 7, 7},
        {8, 8, 9, 10, 11, 11},
        {12, 12, 13, 14, 15, 15},
        {12, 12, 13, 14, 15, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeClass);
    const uint32_t base = 0x1000;
    FrameBuffer fb = Draw(Scene{}, {At(6, 6, c.sizeClass, base)}, Approximate());
    test::Written w = test::FindWritten(fb, kBackground);
    EXPECT_EQ(w.Width(), c.side);
    EXPECT_EQ(w.Height(), c.side);
    EXPECT_EQ(w.x0, c.x0);
    EXPECT_EQ(w.y0, c.x0);
    EXPECT_EQ(Block(fb, w, base), c.block);
  }
}

// The even blocks are centred on the pixel corner nearest the sample's unrounded position, in
// either rounding mode: under truncation (the viewer's default) they used to sit half a
// pixel low and left of it on average.
TEST(MRQPWarp, EvenBlocksAreCentredOnTheSample) {
  const struct {
    uint32_t sizeClass;
    int side;
  } sizes[] = {{kSize15, 2}, {kSize30, 4}, {kSize50, 6}};
  for (int mode : {FE_TONEAREST, FE_TOWARDZERO}) {
    const test::ScopedRounding rounding(mode);
    for (float offset : {0.1f, 0.4f, 0.6f, 0.9f}) {
      for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(offset) + " " +
                     std::to_string(size.side));
        Scene scene;
        scene.tx = offset;
        scene.ty = 1.0f - offset;
        FrameBuffer fb = Draw(scene, {At(6, 6, size.sizeClass, 0x1000)}, Approximate());
        test::Written w = test::FindWritten(fb, kBackground);
        ASSERT_EQ(w.Width(), size.side);
        // Sample at 6 + tx, 6 + ty; the block's centre is its first pixel + (side - 1) / 2.
        EXPECT_LE(std::abs(w.x0 + 0.5f * float(size.side - 1) - (6.0f + scene.tx)), 0.5f);
        EXPECT_LE(std::abs(w.y0 + 0.5f * float(size.side - 1) - (6.0f + scene.ty)), 0.5f);
      }
    }
  }
}

// The 5x5 block doubles the edge the sample leans to: a sample at 6.25 (nearer
// pixel 6 = px - 1) gets the first column and row doubled, corner px - 3.
TEST(MRQPWarp, FiveByFiveLeansTowardTheSample) {
  Scene scene;
  scene.tx = 0.25f;
  scene.ty = 0.75f;
  FrameBuffer fb = Draw(scene, {At(6, 6, kSize40, 0x1000)}, Approximate());
  test::Written w = test::FindWritten(fb, kBackground);
  EXPECT_EQ(w.x0, 4);  // px = round(6.75) = 7
  EXPECT_EQ(w.y0, 5);
  EXPECT_EQ(Block(fb, w, 0x1000), (std::vector<std::vector<int>>{{0, 0, 1, 2, 3},
                                                                 {4, 4, 5, 6, 7},
                                                                 {8, 8, 9, 10, 11},
                                                                 {12, 12, 13, 14, 15},
                                                                 {12, 12, 13, 14, 15}}));
}

// A record with an empty 4x4 mask drawn at S = 3.0 writes nothing and owns no
// texels: the next record of the pixel still finds its own first texel.
TEST(MRQPWarp, EmptyMaskWritesNothingAndConsumesNoTexels) {
  MRQPTestRecord empty = At(6, 6, kSize30, 0x1000);
  empty.mask4x4 = 0;
  empty.mask2x2 = 0;
  MRQPTestRecord next = At(6, 6, kSize30, 0x2000);
  next.mask4x4 = 0x0001;
  RenderStats stats;
  FrameBuffer fb = Draw(Scene{}, {empty, next}, Approximate(), &stats);
  test::Written w = test::FindWritten(fb, kBackground);
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(fb.At(5, 5), test::Texel4x4(next, 0));
  EXPECT_EQ(stats.flowed, 2);
  EXPECT_EQ(stats.guardPassed, 2);
}

// The unit-size flag sizes a record 1.0 (the 2x2 footprint) in approximate
// mode whatever its size class; in the false-colour path it is one pixel.
TEST(MRQPWarp, UnitSizeFlagGivesTheTwoByTwoFootprint) {
  MRQPTestRecord r = At(6, 6, kSize50, 0x1000);
  r.unitSize = true;
  FrameBuffer fb = Draw(Scene{}, {r}, Approximate());
  test::Written w = test::FindWritten(fb, kBackground);
  EXPECT_EQ(w.x0, 6);
  EXPECT_EQ(w.y0, 6);
  EXPECT_EQ(Block(fb, w, 0x1000), (std::vector<std::vector<int>>{{0x100, 0x101}, {0x102, 0x103}}));

  RenderOptions falseColour = Approximate();
  falseColour.falseColour = true;
  falseColour.falseColourMode = 5;
  fb = Draw(Scene{}, {r}, falseColour);
  w = test::FindWritten(fb, kBackground);
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(fb.At(7, 7), 0x00FFFFFFu);  // S = 0: the first band
}

// With splatting off every record is sized 3.9 and covers at most the 5x5
// block, in either size mode, with its own texels only where its mask is set.
TEST(MRQPWarp, SplatOffCoversAtMostFiveByFive) {
  for (int accurate : {0, 1}) {
    SCOPED_TRACE(accurate);
    RenderOptions o;
    o.useSplat = false;
    o.accurateSize = accurate;
    MRQPTestRecord full = At(6, 6, kSize50, 0x1000);
    FrameBuffer fb = Draw(Scene{}, {full}, o);
    test::Written w = test::FindWritten(fb, kBackground);
    EXPECT_EQ(w.Width(), 5);
    EXPECT_EQ(w.Height(), 5);
    EXPECT_EQ(w.count, 25);

    MRQPTestRecord sparse = full;
    sparse.mask4x4 = 0x0421;  // bits 0, 5, 10: the diagonal but its last cell
    fb = Draw(Scene{}, {sparse}, o);
    w = test::FindWritten(fb, kBackground);
    EXPECT_EQ(w.count, 3);
    EXPECT_EQ(fb.At(5, 5), test::Texel4x4(sparse, 0));
    EXPECT_EQ(fb.At(6, 6), test::Texel4x4(sparse, 5));
    EXPECT_EQ(fb.At(7, 7), test::Texel4x4(sparse, 10));
  }
}

// A record dropped by back-face culling still moves the texel cursors past
// its texels, so the drawn record after it in the same pixel uses its own.
TEST(MRQPWarp, CulledRecordLeavesItsTexelsBehind) {
  RenderOptions o;
  o.useSplat = false;
  o.backfaceCull = true;
  MRQPTestRecord away = At(6, 6, kSize30, 0x1000);
  away.normal = 43;  // z = -0.989: faces away from a camera looking down -z
  MRQPTestRecord toward = At(6, 6, kSize30, 0x2000);
  toward.mask4x4 = 0x8001;  // bits 0 and 15: its texels are 0x2000 and 0x200F
  RenderStats stats;
  FrameBuffer fb = Draw(Scene{}, {away, toward}, o, &stats);
  test::Written w = test::FindWritten(fb, kBackground);
  EXPECT_EQ(w.count, 1 + 4);  // bit 0 once, bit 15 in the doubled corner
  EXPECT_EQ(fb.At(5, 5), test::Texel4x4(toward, 0));
  EXPECT_EQ(fb.At(9, 9), test::Texel4x4(toward, 15));
  EXPECT_EQ(stats.flowed, 2);
  EXPECT_EQ(stats.splatted, 1);
}

// In the false-colour path every record of reference row 150 is white;
// others take their mode's colour. Splat off gives S = 3.9: a solid 4x4
// square under the false-colour thresholds, magenta in the size bands.
TEST(MRQPWarp, FalseColourMarksReferenceRow150White) {
  Scene scene;
  scene.height = 160;
  RenderOptions o;
  o.falseColour = true;
  o.falseColourMode = 5;
  FrameBuffer fb = Draw(scene, {At(6, 140, kSize05, 0x1000), At(6, 150, kSize05, 0x2000)}, o);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      const bool marked = x >= 5 && x <= 8 && y >= 149 && y <= 152;
      const bool other = x >= 5 && x <= 8 && y >= 139 && y <= 142;
      const uint32_t expected = marked ? 0x00FFFFFFu : other ? 0x00FF00FFu : kBackground;
      ASSERT_EQ(fb.At(x, y), expected) << x << "," << y;
    }
  }
}

// Accurate sizes are divided per record by the off-axis factor at the
// unrounded position, sqrt(1 + near^2 ((dx tanT / (Wt/2))^2 + (dy tanT /
// (Ht/2))^2)): at (3.75, 3.75) in a 16-pixel, 90-degree view the factor is
// 1.25 for near 1 and 1.80 for near 2, so a record of size 5 drops from the
// 6x6 footprint to 5x5 and 4x4. Approximate sizes are never corrected.
TEST(MRQPWarp, DepthCorrectionScalesWithTheTargetNearValue) {
  struct Case {
    int accurate;
    bool correction;
    float near;
    int side;
  };
  const Case cases[] = {
      {1, false, 1.0f, 6}, {1, true, 1.0f, 5}, {1, true, 2.0f, 4}, {0, true, 2.0f, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.accurate << c.correction << c.near);
    RenderOptions o;
    o.useSplat = true;
    o.accurateSize = c.accurate;
    o.depthCorrection = c.correction;
    FrameBuffer fb = Draw(Scene{}, {At(3, 3, kSize50, 0x1000)}, o, nullptr, c.near);
    EXPECT_EQ(test::FindWritten(fb, kBackground).Width(), c.side);
  }
}

TEST(MRQPWarp, SizeBandsAndAnisotropy) {
  struct Band {
    float size;
    uint32_t colour;
  };
  const Band bands[] = {{0.99f, 0xFFFFFF}, {1.0f, 0xFFFF00}, {2.0f, 0x0000FF},
                        {3.0f, 0xD8811A},  {3.5f, 0xFF00FF}, {4.0f, 0xFF0000},
                        {5.0f, 0x00FF00},  {6.0f, 0xD8811A}, {7.0f, 0x7F9FEF}};
  for (const Band& b : bands) EXPECT_EQ(MRQPSizeBandColour(b.size), b.colour) << b.size;
  EXPECT_EQ(AnisotropyRed(1.0f), 128u << 16);
  EXPECT_EQ(AnisotropyRed(0.0f), 0u);
  EXPECT_EQ(AnisotropyRed(3.0f), 255u << 16);
}

}  // namespace
}  // namespace tav
