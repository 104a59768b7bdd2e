// A frame buffer whose pixel array does not hold width x height pixels is never written:
// every kind draws nothing instead of writing past the array.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EveryKind.h"
#include "image/SyntheticImages.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav {
namespace {

TEST(FrameBufferCheck, EveryKindDrawsNothingIntoAShortFrameBuffer) {
  const ViewCamera camera = TestCaptureCamera(32, 32);
  for (const testing::KindCase& c : testing::EveryKind()) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<LayeredDepthImage> image = c.make();
    ASSERT_NE(image, nullptr);
    const Matrix4 view = MonoRenderMatrix(camera, 64, 64);

    FrameBuffer whole(64, 64);
    EXPECT_GT(Render(*image, view, view, camera, whole).splatted, 0);

    // The same frame with its pixels one row short.
    FrameBuffer shortRow(64, 64);
    shortRow.pixels.resize(64 * 63);
    EXPECT_EQ(Render(*image, view, view, camera, shortRow).splatted, 0);
    for (std::uint32_t p : shortRow.pixels) ASSERT_EQ(p, 0u);
  }
}

}  // namespace
}  // namespace tav
