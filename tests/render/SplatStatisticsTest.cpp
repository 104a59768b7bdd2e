// The splat statistics: every written sample counted once in the class of its footprint (one
// pixel, then the kernels from the smallest up), for every kind.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>

#include "EveryKind.h"
#include "image/SyntheticImages.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav {
namespace {

TEST(SplatStatistics, EveryWrittenSampleIsCountedInItsFootprintClass) {
  for (const testing::KindCase& c : testing::EveryKind()) {
    // The one footprint of every sample with splatting off: MRQP draws 5x5 even then.
    const int unsplattedClass = c.kind == "MRQP" ? 3 : 0;
    // From the capture camera, and magnified four times (a quarter of the field of view).
    for (float fov : {1.5707964f, 0.5f}) {
      for (bool splat : {false, true}) {
        SCOPED_TRACE(c.kind + " fov " + std::to_string(fov) + (splat ? " splat" : ""));
        std::unique_ptr<LayeredDepthImage> image = c.make();
        image->options.useSplat = splat;
        ViewCamera camera = TestCaptureCamera(128, 128);
        camera.fov = fov;
        const Matrix4 view = MonoRenderMatrix(camera, 128, 128);
        FrameBuffer frame(128, 128);
        const RenderStats stats = Render(*image, view, view, camera, frame);
        ASSERT_GT(stats.splatted, 0);
        EXPECT_EQ(
            std::accumulate(stats.footprints.begin(), stats.footprints.end(), std::int64_t{0}),
            stats.splatted);
        if (!splat) {
          EXPECT_EQ(stats.footprints[unsplattedClass], stats.splatted);
        } else if (fov < 1.0f) {
          // Magnified and splatted, samples take kernels larger than a pixel.
          EXPECT_LT(stats.footprints[0], stats.splatted);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tav
