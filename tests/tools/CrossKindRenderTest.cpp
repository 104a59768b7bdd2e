// The three pixel kinds made from the same capture of a model and drawn from
// the same nearby view must put surfaces where the ray-traced picture of that
// view has them: they differ only in footprints and colour details at edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ModelFixtures.h"
#include "image/FrameBuffer.h"
#include "image/TempFolder.h"
#include "make/Capture.h"
#include "make/Encode.h"
#include "make/Model.h"
#include "make/RayScene.h"
#include "make/Sampler.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav::make {
namespace {

constexpr int kCaptureSide = 96;
constexpr int kViewSide = 128;
constexpr uint32_t kBackground = 0;

enum Class { kEmpty, kRed, kGreen };

// Splat kernels blend colours at edges, so a pixel is classed by its dominant channel.
Class Classify(uint32_t pixel) {
  const int r = (pixel >> 16) & 0xFF;
  const int g = (pixel >> 8) & 0xFF;
  if (r < 0x40 && g < 0x40) return kEmpty;
  return r >= g ? kRed : kGreen;
}

std::vector<Class> Classes(const std::vector<uint32_t>& pixels) {
  std::vector<Class> out;
  for (uint32_t p : pixels) out.push_back(Classify(p));
  return out;
}

// Pixels of class c in `drawn` with no pixel of class c in `truth` within
// `radius` pixels.
int Strays(const std::vector<Class>& drawn, const std::vector<Class>& truth, Class c, int radius) {
  int strays = 0;
  for (int y = 0; y < kViewSide; ++y) {
    for (int x = 0; x < kViewSide; ++x) {
      if (drawn[y * kViewSide + x] != c) continue;
      bool near = false;
      for (int dy = -radius; dy <= radius && !near; ++dy) {
        for (int dx = -radius; dx <= radius && !near; ++dx) {
          const int u = x + dx;
          const int v = y + dy;
          near =
              u >= 0 && u < kViewSide && v >= 0 && v < kViewSide && truth[v * kViewSide + u] == c;
        }
      }
      if (!near) ++strays;
    }
  }
  return strays;
}

int Count(const std::vector<Class>& classes, Class c) {
  int n = 0;
  for (Class k : classes) n += k == c;
  return n;
}

TEST(CrossKindRender, KindsPutSurfacesWhereTheRayTracerDoes) {
  testing::ScenesTempFolder folder;
  // A red card in front of a larger green one, both facing the camera.
  const auto path = testing::WriteQuadsObj(
      folder.Path(), "cards",
      {{-3.0f, 3.0f, -3.0f, 3.0f, -9.0f, "green"}, {-1.0f, 1.5f, -1.2f, 0.8f, -6.0f, "red"}});
  Model model;
  std::string error;
  ASSERT_TRUE(LoadModel(path.string(), model, error)) << error;
  RayScene scene(model);

  CaptureOptions capture;
  capture.eye = Vec3{0.0f, 0.0f, 0.0f};
  capture.dir = Vec3{0.0f, 0.0f, -1.0f};
  capture.up = Vec3{0.0f, 1.0f, 0.0f};
  capture.fov = 1.0f;
  capture.near = 1.0f;  // room for the target view to come closer
  capture.far = 20.0f;
  capture.width = capture.height = kCaptureSide;
  ViewCamera camera;
  ASSERT_TRUE(FitCapture(model, capture, camera, error)) << error;
  SampleSettings settings;
  settings.lighting.unlit = true;
  settings.subPixel = true;  // the MRQP kind's masks and texels
  const SampledImage sampled =
      SampleModel(model, scene, camera, kCaptureSide, kCaptureSide, settings);

  // A step aside and forward, turned slightly: the red card now hides other
  // parts of the green one, and parts hidden at capture time show as holes.
  ViewCamera target = camera;
  target.pos = {0.4f, 0.3f, -0.8f};
  target.dir = Normalized(Vec3{-0.05f, -0.03f, -1.0f});
  target.up = Normalized(Cross(Cross(target.dir, camera.up), target.dir));
  target.fov = 1.0f;
  const Matrix4 view = MonoRenderMatrix(target, kViewSide, kViewSide);
  const std::vector<Class> truth =
      Classes(RayTrace(model, scene, target, kViewSide, kViewSide, settings.lighting, kBackground));
  const int truthCovered = Count(truth, kRed) + Count(truth, kGreen);
  ASSERT_GT(Count(truth, kRed), 500);
  ASSERT_GT(Count(truth, kGreen), 500);

  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EncodeOptions encode;
    encode.kind = kind;
    auto image = EncodeImage(sampled, encode, error);
    ASSERT_TRUE(image) << error;
    image->options.useSplat = true;
    FrameBuffer fb(kViewSide, kViewSide, kBackground);
    Render(*image, view, Matrix4::Identity(), target, fb);
    const std::vector<Class> drawn = Classes(fb.pixels);

    // Every surface pixel drawn lies within two pixels of the same surface in
    // the ray-traced view, and nearly every true one has a drawn one as near
    // (holes where the capture saw nothing may open); coverage is close.
    for (Class c : {kRed, kGreen}) {
      EXPECT_EQ(Strays(drawn, truth, c, 2), 0) << "class " << c;
      EXPECT_LE(Strays(truth, drawn, c, 2), Count(truth, c) / 100) << "class " << c;
    }
    const int covered = Count(drawn, kRed) + Count(drawn, kGreen);
    EXPECT_NEAR(covered, truthCovered, truthCovered * 0.03);
  }
}

}  // namespace
}  // namespace tav::make
