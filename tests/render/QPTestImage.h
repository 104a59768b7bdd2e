// Small hand-made QP images for the renderer tests.
#pragma once

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/QPImage.h"
#include "math/Matrix4.h"
#include "math/Scalar.h"
#include "math/ViewCamera.h"

namespace tav::test {

struct TestSample {
  int x = 0;
  int y = 0;
  std::uint32_t colour = 0;
  std::uint32_t q = 0;
  std::uint32_t sizeClass = 0;
  std::uint32_t normal = 0;
};

// Nearest 20-bit stored depth of a normalised depth.
inline std::uint32_t QuantiseDepth(float z) {
  const double q = std::round((double(z) + 1.0) * 0.5 * kMaxQuantisedDepth);
  return static_cast<std::uint32_t>(std::clamp(q, 0.0, double(kMaxQuantisedDepth)));
}

// Sets the processor's rounding mode (FE_TONEAREST or FE_TOWARDZERO, the
// viewer's "Use Trunc") for a scope. A sample seen from its own capture camera
// warps to X/W = x give or take float noise, so X/W + 0.5 is a tie under
// round-to-nearest; truncation puts it on pixel x whichever way the noise goes.
class ScopedRounding {
 public:
  explicit ScopedRounding(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~ScopedRounding() { std::fesetround(saved_); }
  ScopedRounding(const ScopedRounding&) = delete;
  ScopedRounding& operator=(const ScopedRounding&) = delete;

 private:
  int saved_;
};

// A reference camera whose FullMatrix is exactly the identity: the sample of
// reference pixel (x, y) sits at (x, y), and the view matrix passed to the
// renderer maps it straight to target pixels (the warp is the view matrix
// after the walk's half-pixel shift, Translation(-0.5, -0.5, 0)).
inline ViewCamera IdentityReference() {
  ViewCamera c;
  c.pos = {0, 0, 0};
  c.dir = {0, 0, -1};
  c.up = {0, 1, 0};
  c.near = 1.0f;
  c.far = 1000.0f;
  c.fov = 1.5707964f;
  return c;
}

// Samples keep their given order within a pixel. bins are the size-class
// boundaries (binCount = bins.size() - 1).
inline std::unique_ptr<RTQPImage> MakeQPImage(int width, int height,
                                              std::vector<TestSample> samples,
                                              const ViewCamera& camera,
                                              const std::vector<float>& bins = {0.0f, 2.0f}) {
  std::stable_sort(samples.begin(), samples.end(), [](const TestSample& a, const TestSample& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  auto image = std::make_unique<RTQPImage>();
  image->header.pixelType = static_cast<std::int32_t>(PixelType::QP);
  image->header.captureCamera = camera;
  image->header.binCount = static_cast<std::int32_t>(bins.size()) - 1;
  std::copy(bins.begin(), bins.end(), image->header.binBounds.begin());
  const std::int32_t count = static_cast<std::int32_t>(samples.size());
  if (!image->Create(width, height, 1, &count)) return nullptr;
  std::int32_t* rowStart = image->RowStart();
  std::uint16_t* index = image->PixelIndex();
  QPSample* out = image->Samples();
  std::size_t next = 0;
  for (int y = 0; y < height; ++y) {
    rowStart[y] = static_cast<std::int32_t>(next);
    for (int x = 0; x <= width; ++x) {
      index[y * (width + 1) + x] = static_cast<std::uint16_t>(next - rowStart[y]);
      while (x < width && next < samples.size() && samples[next].y == y && samples[next].x == x) {
        const TestSample& s = samples[next];
        out[next].colour = s.colour;
        out[next].bits = QPSample::Pack(s.q, s.sizeClass, s.normal);
        ++next;
      }
    }
  }
  rowStart[height] = static_cast<std::int32_t>(next);
  image->Prepare();
  return image;
}

}  // namespace tav::test
