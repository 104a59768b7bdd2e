// The renderer against ray-traced truth: the demo model sampled by `tav make`, drawn by the
// viewer's own core (as `tav render` does) and compared with the picture `tav raytrace` makes
// from the same camera. The floors are the measured figures less about a decibel.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "image/TempFolder.h"
#include "make/Compare.h"
#include "make/Reference.h"
#include "make/Scenes.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

struct Navigation {
  const char* name;
  std::optional<Vec3> move;                  // camera-space translation
  std::optional<std::pair<int, int>> orbit;  // Shift-left drag in window pixels
};

// The frame the viewer shows for the scene after the navigation, and its ray-traced truth.
double RenderedPsnr(const fs::path& scene, const Navigation& navigation) {
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  EXPECT_TRUE(view.OpenFile(scene.string()));
  if (navigation.move) {
    view.MutableNavigation().movement = *navigation.move;
    view.ApplyTranslation();
  }
  if (navigation.orbit) {
    int centre = AppView::kSurfaceSize / 2;
    view.ButtonDown(MouseButton::kLeft, centre, centre, {true, false});
    view.Motion(centre + navigation.orbit->first, centre + navigation.orbit->second);
    view.ButtonUp(MouseButton::kLeft, centre, centre);
  }
  view.RequestRedraw();
  view.IdleStep();

  SceneReference reference;
  std::string error;
  EXPECT_TRUE(ReadSceneReference(scene, reference, error)) << error;
  const int size = AppView::kSurfaceSize;
  FrameBuffer truth(size, size);
  EXPECT_TRUE(RayTraceScene(kDuck, reference, view.Camera(), size, size,
                            view.Options().backgroundColour, truth.pixels, error))
      << error;
  FrameBuffer rendered = host.presented;
  for (uint32_t& p : rendered.pixels) p &= 0xFFFFFFu;  // the renderer's flag byte is no colour
  auto difference = ComparePictures(rendered, truth, 16);
  EXPECT_TRUE(difference);
  return difference ? difference->psnr : 0.0;
}

struct Case {
  Navigation navigation;
  double floor;  // dB
};

void ExpectFloors(const fs::path& scene, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    double psnr = RenderedPsnr(scene, c.navigation);
    EXPECT_GE(psnr, c.floor) << scene.filename() << ", " << c.navigation.name;
  }
}

// A single image as `tav make` captures it by default, with the viewer's field of view and
// picture size: seen from its own capture camera, one sample per picture pixel, drawn exactly
// where the ray tracer looks.
TEST(Truth, SingleImageMatchesRayTracingAndDegradesGentlyWhenMoved) {
  if (!fs::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
  ScenesTempFolder folder;
  MakeOptions options;
  MakeReport report;
  std::string error;
  fs::path scene = folder / "duck.tavqp";
  ASSERT_TRUE(MakeScene(kDuck, scene, options, report, error)) << error;
  ExpectFloors(scene, {
                          {{"capture camera", {}, {}}, 45.0},                 // measured: identical
                          {{"orbit 1 degree", {}, {{50, 0}}}, 31.3},          // 32.3
                          {{"orbit 2 degrees up", {}, {{0, 100}}}, 30.8},     // 31.8
                          {{"orbit 3 degrees", {}, {{150, 0}}}, 29.8},        // 30.8
                          {{"step back", Vec3{0.0f, 0.0f, 0.2f}, {}}, 32.7},  // 33.7
                      });
}

// The demo pyramid as scripts/make-demo.sh makes it (`tav make`'s defaults), seen as the viewer
// opens it: from its capture eye, one sample per picture pixel.
TEST(Truth, DemoPyramidOpensCloseToRayTracing) {
  if (!fs::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
  ScenesTempFolder folder;
  MakeOptions options;
  options.scene = SceneKind::Pyramid;
  options.levels = 3;
  MakeReport report;
  std::string error;
  fs::path scene = folder / "duck.tavpyr";
  ASSERT_TRUE(MakeScene(kDuck, scene, options, report, error)) << error;
  ExpectFloors(scene, {
                          {{"opening view", {}, {}}, 37.8},                    // 38.8
                          {{"orbit 1 degree", {}, {{50, 0}}}, 30.3},           // 31.3
                          {{"orbit 3 degrees", {}, {{150, 0}}}, 28.4},         // 29.4
                          {{"step aside", Vec3{0.1f, 0.0f, 0.0f}, {}}, 31.2},  // 32.2
                      });
}

TEST(Truth, CompareMeasuresPsnrAndDifferingShare) {
  FrameBuffer a(4, 1, 0x000000u), b(4, 1, 0x000000u);
  auto same = ComparePictures(a, b, 16);
  ASSERT_TRUE(same);
  EXPECT_TRUE(std::isinf(same->psnr));
  b.pixels[0] = 0xFF0000u;  // one channel of one pixel fully off: mse = 255^2 / 12
  auto one = ComparePictures(a, b, 16);
  ASSERT_TRUE(one);
  EXPECT_NEAR(one->psnr, 10.0 * std::log10(12.0), 1e-9);
  EXPECT_DOUBLE_EQ(one->differingShare, 0.25);
  EXPECT_EQ(one->picture.pixels[0], 0xFF0000u);
  b.pixels[0] = 0x000010u;  // at the threshold: not counted
  EXPECT_DOUBLE_EQ(ComparePictures(a, b, 16)->differingShare, 0.0);
  EXPECT_FALSE(ComparePictures(a, FrameBuffer(2, 2), 16));
}

}  // namespace
}  // namespace tav::make
