// Frames of any size: every kind's renderer, driven through the viewer's core, draws a
// non-square frame as the matching part of a square frame with the same pixels. The field of
// view spans the frame's shorter side and pixels stay square, so a 400 x 200 frame whose lens
// is half as wide shows the middle 200 rows of the 400 x 400 frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ModelFixtures.h"
#include "image/TempFolder.h"
#include "make/Scenes.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::make {
namespace {

constexpr int kSide = 400;
constexpr float kLens = 0.9f;  // radians across the square frame

// The frame the viewer shows of the scene from a fixed camera, at width x height with the
// given field of view across the shorter side.
FrameBuffer ViewerFrame(const std::filesystem::path& scene, int width, int height, float lens) {
  HeadlessHost host;
  AppView view(host);
  view.FirstShow(width, height);
  EXPECT_TRUE(view.OpenFile(scene.string()));
  view.SetFieldOfView(lens);
  // Aside and above the capture camera, looking back at the cards.
  view.PlaceCamera(Vec3{0.6f, 0.4f, 0.5f}, Vec3{0.0f, 0.0f, -7.0f}, Vec3{0.0f, 1.0f, 0.0f});
  view.RequestRedraw();
  view.IdleStep();
  EXPECT_EQ(host.presented.width, width);
  EXPECT_EQ(host.presented.height, height);
  return host.presented;
}

// The share of pixels of `part` that differ from the square frame's pixels at the offset.
double Differing(const FrameBuffer& part, const FrameBuffer& square, int dx, int dy) {
  int differing = 0;
  for (int y = 0; y < part.height; ++y)
    for (int x = 0; x < part.width; ++x)
      differing += (part.At(x, y) & 0xFFFFFF) != (square.At(x + dx, y + dy) & 0xFFFFFF);
  return static_cast<double>(differing) / static_cast<double>(part.pixels.size());
}

TEST(FrameSize, EveryKindDrawsANonSquareFrameAsPartOfTheSquareOne) {
  testing::ScenesTempFolder folder;
  const auto model = testing::WriteQuadsObj(
      folder.Path(), "cards",
      {{-3.0f, 3.0f, -3.0f, 3.0f, -9.0f, "green"}, {-1.0f, 1.5f, -1.2f, 0.8f, -6.0f, "red"}});
  struct Kind {
    const char* file;
    PixelType pixel;
    SceneKind scene;
    double share;  // the most that may differ: rounding on other pixel coordinates
  } kinds[] = {
      {"cards.tavqp", PixelType::QP, SceneKind::Image, 0.0005},
      {"cards.tavcp", PixelType::CP, SceneKind::Image, 0.0005},
      {"cards.tavmrqp", PixelType::MRQP, SceneKind::Image, 0.0005},
      {"cards.vox", PixelType::QP, SceneKind::Voxel, 0.0005},
  };
  const float half = std::tan(0.5f * kLens) * 0.5f;  // half the square's extent
  const float narrow = 2.0f * std::atan(half);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.file);
    MakeOptions options;
    options.capture.eye = Vec3{0.0f, 0.0f, 0.0f};
    options.capture.dir = Vec3{0.0f, 0.0f, -1.0f};
    options.capture.up = Vec3{0.0f, 1.0f, 0.0f};
    // Voxel files are square, with a 90-degree view.
    const bool voxel = kind.scene == SceneKind::Voxel;
    options.capture.fov = voxel ? 1.5707964f : 1.2f;
    options.capture.width = voxel ? 240 : 320;
    options.capture.height = 240;
    options.encode.kind = kind.pixel;
    options.scene = kind.scene;
    options.threads = 1;
    MakeReport report;
    std::string error;
    const auto scene = folder / kind.file;
    ASSERT_TRUE(MakeScene(model.string(), scene, options, report, error)) << error;

    const FrameBuffer square = ViewerFrame(scene, kSide, kSide, kLens);
    const FrameBuffer wide = ViewerFrame(scene, kSide, kSide / 2, narrow);
    const FrameBuffer tall = ViewerFrame(scene, kSide / 2, kSide, narrow);
    EXPECT_LE(Differing(wide, square, 0, kSide / 4), kind.share);
    EXPECT_LE(Differing(tall, square, kSide / 4, 0), kind.share);
  }
}

}  // namespace
}  // namespace tav::make
