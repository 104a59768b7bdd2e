// "Use False Color" with a mode outside 1..7 (mode 0 is the view's start value) draws the
// stored colours in every kind; it drew QP samples black and CP and MRQP samples in the size
// bands' white.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EveryKind.h"
#include "image/SyntheticImages.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav {
namespace {

TEST(FalseColourMode, ModesOutsideOneToSevenDrawTheStoredColours) {
  const ViewCamera camera = TestCaptureCamera(48, 48);
  const Matrix4 view = MonoRenderMatrix(camera, 48, 48);
  for (const testing::KindCase& c : testing::EveryKind()) {
    for (bool splat : {false, true}) {
      SCOPED_TRACE(c.kind + (splat ? " splat" : ""));
      std::unique_ptr<LayeredDepthImage> image = c.make();
      image->options.useSplat = splat;
      FrameBuffer stored(48, 48, 0x123456);
      const std::int64_t drawn = Render(*image, view, view, camera, stored).splatted;
      ASSERT_GT(drawn, 0);
      for (int mode : {0, 8, -1}) {
        image->options.falseColour = true;
        image->options.falseColourMode = mode;
        FrameBuffer frame(48, 48, 0x123456);
        EXPECT_EQ(Render(*image, view, view, camera, frame).splatted, drawn);
        EXPECT_EQ(frame.pixels, stored.pixels) << "mode " << mode;
      }
    }
  }
}

}  // namespace
}  // namespace tav
