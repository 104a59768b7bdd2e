// An image seen from its own capture camera, at its own size, reproduces
// itself: the sample of reference pixel (x, y) lies on that pixel's centre ray,
// so it must come back on target pixel (x, y), for every pixel kind.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "image/SyntheticImages.h"
#include "math/Scalar.h"
#include "render/CPMRQPTestImages.h"
#include "render/MonoRenderMatrix.h"
#include "render/QPTestImage.h"
#include "render/Render.h"

namespace tav {
namespace {

constexpr std::uint32_t kBackground = 0x00123456;

enum class Capture {
  kExact,   // identity FullMatrix and identity view matrix: X/W = x exactly
  kCamera,  // a perspective capture camera and the viewer's matrix for it
};

// A distinct colour per pixel, never the background.
std::uint32_t ColourOf(int x, int y) {
  return 0x00800000u | static_cast<std::uint32_t>(x) << 8 | static_cast<std::uint32_t>(y);
}

// One sample, record or CP sample per listed pixel, each drawn as one pixel
// with ColourOf in its low 24 bits.
std::unique_ptr<LayeredDepthImage> MakeImage(PixelType kind, int width, int height,
                                             const std::vector<std::pair<int, int>>& pixels,
                                             const ViewCamera& camera) {
  // Normalised depth 0.6: about five units in front of the capture camera.
  const std::uint32_t q = test::QuantiseDepth(0.6f);
  switch (kind) {
    case PixelType::QP: {
      std::vector<test::TestSample> samples;
      for (auto [x, y] : pixels) samples.push_back({x, y, ColourOf(x, y), q, 0, 34});
      return test::MakeQPImage(width, height, samples, camera);
    }
    case PixelType::CP: {
      std::vector<test::CPTestSample> samples;
      for (auto [x, y] : pixels) samples.push_back({x, y, ColourOf(x, y), 0});
      return test::MakeCPImage(width, height, samples, camera, {1.5f, 1.7f});  // z = 0.6
    }
    default: {
      // Size class 0 has midpoint 0.5: below one target pixel, the record's
      // own colour.
      std::vector<test::MRQPTestRecord> records;
      for (auto [x, y] : pixels) {
        test::MRQPTestRecord r;
        r.x = x;
        r.y = y;
        r.q = q;
        r.texelBase = ColourOf(x, y) - 0x200;
        records.push_back(r);
      }
      return test::MakeMRQPImage(width, height, records, camera, {0.0f, 1.0f});
    }
  }
}

RenderOptions OnePixelOptions(PixelType kind) {
  RenderOptions o;
  // QP and CP draw one pixel with splatting off; MRQP draws its 5x5 block
  // then, and one pixel for a splat size below 1.
  o.useSplat = kind == PixelType::MRQP;
  o.accurateSize = 0;
  return o;
}

TEST(CaptureView, EverySampleComesBackOnItsOwnPixel) {
  struct Case {
    int width, height;
    Capture capture;
    int mode;
  } cases[] = {
      {16, 16, Capture::kExact, FE_TOWARDZERO},  {16, 16, Capture::kExact, FE_TONEAREST},
      {23, 14, Capture::kExact, FE_TOWARDZERO},  {23, 14, Capture::kExact, FE_TONEAREST},
      {16, 16, Capture::kCamera, FE_TOWARDZERO}, {23, 14, Capture::kCamera, FE_TOWARDZERO},
      {40, 29, Capture::kCamera, FE_TOWARDZERO}, {128, 96, Capture::kCamera, FE_TOWARDZERO},
  };
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << static_cast<int>(kind) << ", " << c.width << "x" << c.height
                   << (c.capture == Capture::kExact ? " exact" : " camera")
                   << (c.mode == FE_TOWARDZERO ? ", truncating" : ", to nearest"));
      const ViewCamera camera = c.capture == Capture::kExact ? test::IdentityReference()
                                                             : TestCaptureCamera(c.width, c.height);
      const Matrix4 view = c.capture == Capture::kExact
                               ? Matrix4::Identity()
                               : MonoRenderMatrix(camera, c.width, c.height);
      // Where the sample of column x must land. Truncation turns X/W + 0.5
      // = x + 0.5 into x, whatever float noise the capture camera's matrices
      // add; round-to-nearest meets an exact tie and takes the even neighbour,
      // which only the exact capture pins down.
      auto expected = [&](int x) { return c.mode == FE_TOWARDZERO ? x : x + (x & 1); };
      // Inside the guard band: 2.5 < X/W < size - 6.
      const int x0 = 3, x1 = c.width - 7, y0 = 3, y1 = c.height - 7;

      // Round-to-nearest sends columns 2k - 1 and 2k to one pixel, so each
      // parity of column and row is drawn on its own.
      for (int parity = 0; parity < 4; ++parity) {
        std::vector<std::pair<int, int>> pixels;
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x)
            if ((x & 1) == (parity & 1) && (y & 1) == (parity >> 1)) pixels.emplace_back(x, y);
        auto image = MakeImage(kind, c.width, c.height, pixels, camera);
        ASSERT_NE(image, nullptr);
        image->options = OnePixelOptions(kind);
        FrameBuffer fb(c.width, c.height, kBackground);
        RenderStats stats;
        {
          const test::ScopedRounding rounding(c.mode);
          stats = c.capture == Capture::kExact
                      ? WarpToView(*image, view, Matrix4::Identity(), camera, fb, nullptr,
                                   {0, c.width, 0, c.height})
                      : Render(*image, view, Matrix4::Identity(), camera, fb);
        }
        EXPECT_EQ(stats.splatted, static_cast<std::int64_t>(pixels.size()));
        std::vector<std::uint32_t> want(fb.pixels.size(), kBackground);
        for (auto [x, y] : pixels) {
          want[static_cast<std::size_t>(expected(y)) * c.width + expected(x)] = ColourOf(x, y);
        }
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
          for (int x = 0; x < c.width; ++x) {
            const std::uint32_t got = fb.At(x, y) & 0xFFFFFFu;  // QP sets the top byte
            const std::uint32_t w = want[static_cast<std::size_t>(y) * c.width + x];
            if (got != w && ++wrong <= 3) {
              ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << got
                            << ", expected " << w << " (parity " << parity << ")";
            }
          }
        }
        EXPECT_EQ(wrong, 0) << "parity " << parity;
      }
    }
  }
}

}  // namespace
}  // namespace tav
