// Counts heap allocations while a frame renders: once an image has rendered,
// later frames must allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "image/SyntheticImages.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace {
// Set only around the measured frame, so neither the test framework nor the first frame adds to
// the count.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// AddressSanitizer brings its own allocator; the count is taken in ordinary
// builds only.
#if defined(__SANITIZE_ADDRESS__)
#define TAV_COUNT_ALLOCATIONS 0
#else
#define TAV_COUNT_ALLOCATIONS 1
// Replaces the global operator new for the whole test binary. It counts only while the flag is
// set. A zero-byte request asks malloc for one byte so that success never looks like failure.
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both delete forms free, to pair with the malloc in operator new above.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#endif

namespace tav {
namespace {

TEST(Allocation, FramesAfterTheFirstAllocateNothing) {
  if (!TAV_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under the sanitizer";
  auto image = MakeTestQPImage(64, 64, 2);
  ASSERT_NE(image, nullptr);
  ViewCamera viewer = TestCaptureCamera(64, 64);
  viewer.pos = {0.05f, 0.02f, 0.1f};
  viewer.near = 0.1f;
  viewer.far = 10000.0f;
  const Matrix4 view = MonoRenderMatrix(viewer, 64, 64);
  FrameBuffer fb(64, 64, 0);
  // Only the accurate-size splat mode writes this depth buffer.
  std::vector<float> depth(64 * 64);
  struct Mode {
    bool splat, accurate, falseColour, clip;
    float* depth;
  } modes[] = {{false, false, false, false, nullptr},
               {true, false, false, false, nullptr},
               {true, true, false, false, depth.data()},
               {false, false, true, false, nullptr},
               {true, false, false, true, nullptr}};
  // Each mode changes the image options, so each one gets its own unmeasured first frame before
  // the measured one.
  for (const Mode& m : modes) {
    image->options.useSplat = m.splat;
    image->options.accurateSize = m.accurate ? 1 : 0;
    image->options.falseColour = m.falseColour;
    image->options.frustumClip = m.clip;
    image->options.depthCorrection = true;
    // This first frame may allocate, for example to set up for these options; only the next frame
    // is measured.
    RenderClipped(*image, view, Matrix4::Identity(), viewer, fb, m.depth);  // first frame
    allocations = 0;
    counting = true;
    const RenderStats stats = RenderClipped(*image, view, Matrix4::Identity(), viewer, fb, m.depth);
    counting = false;
    // Requiring splatted samples shows the measured frame really drew, so a zero count is not the
    // result of drawing nothing.
    EXPECT_GT(stats.splatted, 0);
    EXPECT_EQ(allocations, 0) << "splat " << m.splat << " accurate " << m.accurate << " clip "
                              << m.clip;
  }
}

}  // namespace
}  // namespace tav
