#include "render/CPWarp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/TempFolder.h"
#include "render/CPMRQPTestImages.h"
#include "render/CPSampleLoop.h"
#include "render/QPTestImage.h"
#include "render/WarpState.h"

namespace tav {
namespace {

using test::CPTestSample;

constexpr uint32_t kBackground = 0x00102030;

// Four depth bins; bin 0 has normalised depth 0 (CP midpoints are the plain
// midpoints minus 1), bins 1..3 lie at 0.55, 0.65 and 0.75.
const std::vector<float> kBins = {0.5f, 1.5f, 1.6f, 1.7f, 1.8f};

// The reference camera's FullMatrix is the identity, so the sample of
// reference pixel (x, y) sits at (x, y); a translation by (0.75, 0.75) puts it
// at X/W = x + 0.75 with W = 1 and n = z, i.e. target pixel (x + 1, y + 1).
FrameBuffer Draw(RTCPImage& image, const RenderOptions& options, int frameSide,
                 const Matrix4& view = Matrix4::Translation(0.75f, 0.75f, 0.0f),
                 float targetNear = 1.0f) {
  FrameBuffer fb(frameSide, frameSide, kBackground);
  image.options = options;
  ViewCamera target = test::IdentityReference();
  target.near = targetNear;
  WarpCP(image, view, Matrix4::Identity(), target, fb, nullptr,
         ClipRect{0, image.Width(), 0, image.Height()});
  return fb;
}

// With splatting off a sample writes exactly one pixel, and the value is the
// whole sample word: its top byte is the bin index, not 0xFF.
TEST(CPWarp, SplatOffWritesTheSampleWordToOnePixel) {
  auto image = test::MakeCPImage(16, 16, {{6, 6, 0x123456, 3}}, test::IdentityReference(), kBins);
  ASSERT_NE(image, nullptr);
  FrameBuffer fb = Draw(*image, RenderOptions{}, 16);
  test::Written w = test::FindWritten(fb, kBackground);
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(fb.At(7, 7), 0x03123456u);
  EXPECT_EQ(image->stats.flowed, 1);
  EXPECT_EQ(image->stats.splatted, 1);
}

// The epipole of this warp is reference pixel (8, 8) with s = 0, so the left
// sheets walk their rows rightwards and the right sheets leftwards. Pixels hold
// 0 to 3 samples at one depth; each pixel's last sample must come out at the
// pixel's own place, which fails if a run is located wrongly in either walk.
TEST(CPWarp, EachPixelDrawsItsOwnRunWalkingEitherWay) {
  std::vector<CPTestSample> samples;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int count = (x * 7 + y * 3) % 4;
      for (int k = 0; k < count; ++k) {
        samples.push_back({x, y, static_cast<uint32_t>(x << 16 | y << 8 | k), 0});
      }
    }
  }
  auto image = test::MakeCPImage(16, 16, samples, test::IdentityReference(), kBins);
  ASSERT_NE(image, nullptr);
  // Rows: (1, 0, 16, 8.5), (0, 1, 16, 8.5), (0, 0, 1, 0), (0, 0, 1, 1). It maps
  // the target centre back to (7.5, 7.5, -1, 1), the walk position (8, 8), and
  // at depth 0 it is a shift by 8.5.
  Matrix4 view = Matrix4::Identity();
  view(0, 2) = 16.0f;
  view(0, 3) = 8.5f;
  view(1, 2) = 16.0f;
  view(1, 3) = 8.5f;
  view(3, 2) = 1.0f;
  FrameBuffer fb = Draw(*image, RenderOptions{}, 48, view);
  const Epipole epipole = WarpStateOf(*image).frame.geometry.epipole;
  EXPECT_EQ(epipole, (Epipole{8, 8, 0}));

  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const int rx = x - 9;
      const int ry = y - 9;
      uint32_t expected = kBackground;
      if (rx >= 0 && rx < 16 && ry >= 0 && ry < 16) {
        const int count = (rx * 7 + ry * 3) % 4;
        if (count > 0) expected = static_cast<uint32_t>(rx << 16 | ry << 8 | (count - 1));
      }
      ASSERT_EQ(fb.At(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(image->stats.flowed, static_cast<int64_t>(samples.size()));
}

// Size is the bin's eye depth x n x K: a bin at z = -0.5 has eye depth
// -1.3329 (near 1, far 1000), n = -0.5 and, with an 80-pixel frame for a
// 16-pixel image, K = 5, so S = 3.33: blue in the CP bands (yellow in the QP
// ones), drawn with the 5x5 kernel whose core is the plain colour.
TEST(CPWarp, SizeBandsOfTheFalseColourPath) {
  auto image =
      test::MakeCPImage(16, 16, {{6, 6, 0x123456, 0}}, test::IdentityReference(), {0.0f, 1.0f});
  ASSERT_NE(image, nullptr);
  RenderOptions o;
  o.useSplat = true;
  o.falseColour = true;
  o.falseColourMode = 5;
  FrameBuffer fb = Draw(*image, o, 80);
  EXPECT_EQ(fb.At(7, 7), 0x000000FFu);
  EXPECT_EQ(test::FindWritten(fb, kBackground).Width(), 5);

  struct Band {
    float size;
    uint32_t colour;
  };
  const Band bands[] = {{1.49f, 0xFFFFFF}, {1.5f, 0xFFFF00}, {3.0f, 0x0000FF},
                        {3.2f, 0x0000FF},  {5.0f, 0xFF0000}, {7.0f, 0x00FF00}};
  for (const Band& b : bands) EXPECT_EQ(CPSizeBandColour(b.size), b.colour) << b.size;
}

// The depth-correction table of the CP kind scales its off-axis term by the
// square of the target's near value. The sample of size 3.33 lands 33 pixels
// from the centre of the 80-pixel frame on both axes: corrected with near 1 it
// shrinks to 2.15 (3x3 kernel); with near 0 the correction vanishes (5x5).
TEST(CPWarp, DepthCorrectionScalesWithTheTargetNearValue) {
  auto image =
      test::MakeCPImage(16, 16, {{6, 6, 0x123456, 0}}, test::IdentityReference(), {0.0f, 1.0f});
  ASSERT_NE(image, nullptr);
  struct Case {
    bool correction;
    float near;
    int side;
  };
  const Case cases[] = {{false, 1.0f, 5}, {true, 1.0f, 3}, {true, 0.0f, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.correction << " " << c.near);
    RenderOptions o;
    o.useSplat = true;
    o.depthCorrection = c.correction;
    FrameBuffer fb = Draw(*image, o, 80, Matrix4::Translation(0.75f, 0.75f, 0.0f), c.near);
    EXPECT_EQ(test::FindWritten(fb, kBackground).Width(), c.side);
  }
}

// The false-colour modes of the CP kind, for a sample of depth 0 drawn with
// splatting off (S = 0.9): all written with the top byte 0.
TEST(CPWarp, FalseColourModes) {
  struct Case {
    int mode;
    uint32_t colour;
  };
  const Case cases[] = {
      {1, 0x808080},  // grey ramp of the bin's depth: 0 is mid grey
      {2, 0x000000},  // depth seen from the target: n = 0 lies beyond its far value
      {3, kCPNotAvailableColour},
      {4, kCPNotAvailableColour},
      {5, 0xFFFFFF},
      {7, 0xFFFFFF},  // the size bands, as mode 5
  };
  auto image = test::MakeCPImage(16, 16, {{6, 6, 0x123456, 0}}, test::IdentityReference(), kBins);
  ASSERT_NE(image, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    RenderOptions o;
    o.falseColour = true;
    o.falseColourMode = c.mode;
    FrameBuffer fb = Draw(*image, o, 16);
    EXPECT_EQ(fb.At(7, 7), c.colour);
    EXPECT_EQ(test::FindWritten(fb, kBackground).count, 1);
  }
  EXPECT_EQ(CPDepthGrey(-1.0f), 0xFFFFFFu);
  EXPECT_EQ(CPDepthGrey(1.0f), 0u);
}

// The renderer reads its bin tables without a bounds test: the loader must
// refuse a file with a sample whose bin lies beyond the image's bin count.
TEST(CPWarp, BinBeyondTheTableIsRefusedAtLoad) {
  testing::ScenesTempFolder folder;
  auto bad = test::MakeCPImage(4, 4, {{1, 1, 0x123456, 0}, {2, 2, 0x654321, 6}},
                               test::IdentityReference(), kBins);
  ASSERT_NE(bad, nullptr);
  const auto path = folder / "bad_bin.tavcp";
  ASSERT_TRUE(bad->Save(path));
  RTCPImage loaded;
  EXPECT_FALSE(loaded.Load(path));
  EXPECT_EQ(loaded.Width(), 0);
}

}  // namespace
}  // namespace tav
