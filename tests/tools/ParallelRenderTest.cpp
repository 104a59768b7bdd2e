// A real `tav make` capture (the duck of assimp-testmodels) of every kind, drawn from views
// around its capture pose, must come out of the vector warp and of the frame cut into bands
// exactly as out of the scalar loops on one thread, splatting on and off, with the depth
// buffer recorded and with the depth-aware splat.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "make/Capture.h"
#include "make/Encode.h"
#include "make/Model.h"
#include "make/RayScene.h"
#include "make/Sampler.h"
#include "render/Footprints.h"
#include "render/MonoRenderMatrix.h"
#include "render/WarpPaths.h"

namespace tav::make {
namespace {

const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

using test::DrawnFrame;
using test::ExpectSameFrame;
using test::WarpPath;
using test::WarpPathScope;

DrawnFrame Draw(LayeredDepthImage& image, const ViewCamera& view, bool withDepth) {
  constexpr int kWidth = 160, kHeight = 120;
  FrameBuffer fb(kWidth, kHeight, 0x00B2B2B2);
  DrawnFrame frame;
  frame.depth.assign(withDepth ? fb.pixels.size() : 0, kEmptyDepth);
  frame.stats = RenderClipped(image, MonoRenderMatrix(view, kWidth, kHeight), Matrix4::Identity(),
                              view, fb, withDepth ? frame.depth.data() : nullptr);
  frame.pixels = fb.pixels;
  return frame;
}

struct Case {
  bool splat;
  bool withDepth;  // the depth-aware splat when splatting
};

TEST(ParallelRender, RealCaptureDrawsTheSameOnEveryPath) {
  if (!std::filesystem::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
  Model duck;
  std::string error;
  ASSERT_TRUE(LoadModel(kDuck, duck, error)) << error;
  CaptureOptions capture;
  // Large enough that a frame holds several bands' worth of samples.
  capture.width = 384;
  capture.height = 288;
  ViewCamera camera;
  ASSERT_TRUE(FitCapture(duck, capture, camera, error)) << error;
  RayScene scene(duck);
  const float reach = Length(camera.pos) + 1.0f;  // the model's scale, near enough
  // The capture pose, and eyes beside, above, in front of and behind it: the epipole inside
  // the image and outside it, walked toward and away from.
  const Vec3 right = Normalized(Cross(camera.dir, camera.up));
  const Vec3 moves[] = {{0, 0, 0},
                        0.15f * reach * right,
                        -0.1f * reach * camera.up,
                        0.25f * reach * camera.dir,
                        -0.3f * reach * camera.dir + 0.1f * reach * right};
  const std::vector<WarpPath> paths = test::PathsToCompare();
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    SampleSettings settings;
    settings.lighting.light = camera.dir;
    settings.subPixel = kind == PixelType::MRQP;
    EncodeOptions encode;
    encode.kind = kind;
    auto image = EncodeImage(
        SampleModel(duck, scene, camera, capture.width, capture.height, settings), encode, error);
    ASSERT_TRUE(image) << error;
    image->constantReferenceRay = true;
    image->options.accurateSize = 0;
    image->options.depthCorrection = true;
    for (const Vec3& move : moves) {
      ViewCamera view = camera;
      view.pos = camera.pos + move;
      view.far = camera.far + reach;  // the capture's far plane fits the model tightly
      for (const Case& c :
           {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << PixelTypeName(kind) << " move " << move.x << "," << move.y << "," << move.z
                     << " splat " << c.splat << " depth " << c.withDepth);
        image->options.useSplat = c.splat;
        image->options.depthAwareSplat = c.withDepth;
        DrawnFrame expected;
        {
          WarpPathScope scope(test::kScalarOnOneThread);
          expected = Draw(*image, view, c.withDepth);
        }
        EXPECT_GT(expected.stats.splatted, 20000);  // several bands' worth
        for (const WarpPath& path : paths) {
          SCOPED_TRACE(::testing::Message()
                       << "lanes " << path.lanes << " threads " << path.threads);
          WarpPathScope scope(path);
          ExpectSameFrame(expected, Draw(*image, view, c.withDepth));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tav::make
