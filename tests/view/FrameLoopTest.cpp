// The frame loop: idle step, paint, timer, background, stereo, presentation and status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "view/MenuTable.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

using testing::SaveFlatQP;
using testing::ShownView;
using testing::ViewTempFolder;

constexpr std::uint32_t kWhite = 0xFFFFFF;

// A shown view with a white square at distance 3 open, its first frame rendered.
struct FlatScene : ShownView {
  ViewTempFolder dir;
  FlatScene() {
    EXPECT_TRUE(view.OpenFile(SaveFlatQP(dir / "flat.tavqp", 1024, 3.0f, kWhite).string()));
    view.IdleStep();
  }
  [[nodiscard]] std::uint32_t Centre() const { return host.presented.At(175, 175) & 0xFFFFFF; }
  [[nodiscard]] std::uint32_t Corner() const { return host.presented.At(2, 347) & 0xFFFFFF; }
};

TEST(FrameLoop, StartUpRendersOnceAndThenStaysIdle) {
  ShownView shown;
  EXPECT_TRUE(shown.view.RedrawRequested());
  shown.view.IdleStep();
  EXPECT_EQ(shown.host.presentCount, 1);
  shown.view.IdleStep();
  shown.view.IdleStep();
  EXPECT_EQ(shown.host.presentCount, 1);
}

TEST(FrameLoop, PaintRendersAndLeavesExactlyOneMoreFrame) {
  ShownView shown;
  shown.view.IdleStep();
  shown.view.Paint();
  EXPECT_EQ(shown.host.presentCount, 2);
  EXPECT_TRUE(shown.view.RedrawRequested());
  shown.view.IdleStep();
  shown.view.IdleStep();
  EXPECT_EQ(shown.host.presentCount, 3);
}

TEST(FrameLoop, TickAndRedrawInOneIdleStepRenderTwoFrames) {
  ShownView shown;
  shown.view.IdleStep();
  shown.view.Command(cmd::kSplat);
  shown.view.Timer(AppView::kTimerId);
  EXPECT_FALSE(shown.view.IdleStep());
  EXPECT_EQ(shown.host.presentCount, 3);
  EXPECT_FALSE(shown.view.RedrawRequested() || shown.view.AnimationTickPending());
}

TEST(FrameLoop, PhaseWrapsToJustAboveZero) {
  ShownView shown;
  AppView& view = shown.view;
  view.MutableNavigation().phase = 6.275f;
  view.Timer(AppView::kTimerId);
  EXPECT_NEAR(view.Navigation().phase, 6.285f - 6.283185308f, 1e-5f);
  EXPECT_GT(view.Navigation().phase, 0.0f);
  view.MutableNavigation().phase = 6.27f;
  view.Timer(AppView::kTimerId);
  EXPECT_NEAR(view.Navigation().phase, 6.28f, 1e-5f);  // not yet past the wrap
  EXPECT_TRUE(view.AnimationTickPending());
}

TEST(FrameLoop, StatusLineHasTheRateAndEyeFormat) {
  ShownView shown;
  shown.view.KeyDown(keys::kLeft);
  shown.view.IdleStep();
  const std::string& status = shown.host.status;
  double rate = 0.0;
  ASSERT_EQ(std::sscanf(status.c_str(), "hz: %lf", &rate), 1) << status;
  const Vec3& eye = shown.view.Navigation().eye;
  char expected[128];
  std::snprintf(expected, sizeof expected, "hz: %6.2f\t<%6.2f %6.2f %6.2f>", rate, eye.x, eye.y,
                eye.z);
  EXPECT_EQ(status, expected);
  EXPECT_NE(status.find("\t< -0.01   0.00   0.00>"), std::string::npos) << status;
}

// Coordinates of any size keep the line short enough for the window; the panes beside it show
// the frame's time and the samples it drew.
TEST(FrameLoop, StatusLineFitsAnyEyeAndShowsFrameTimeAndSamples) {
  FlatScene scene;
  EXPECT_EQ(scene.host.samplesText, std::to_string(scene.view.LastStats().splatted) + " samples");
  EXPECT_GT(scene.view.FrameSamples(), 0);
  double ms = -1.0;
  char unit[8] = {};
  ASSERT_EQ(std::sscanf(scene.host.frameTimeText.c_str(), "%lf %7s", &ms, unit), 2);
  EXPECT_GE(ms, 0.0);
  EXPECT_STREQ(unit, "ms");

  ASSERT_TRUE(
      scene.view.PlaceCamera(Vec3{1.5e9f, -2.5e7f, 12345.678f}, std::nullopt, std::nullopt));
  scene.view.IdleStep();
  const std::string& status = scene.host.status;
  EXPECT_NE(status.find("\t<1.50e+09 -2.50e+07 12345.68>"), std::string::npos) << status;
  EXPECT_EQ(scene.host.samplesText, "0 samples");
}

TEST(FrameLoop, NothingLoadedStillPresentsTheClearedSurface) {
  ShownView shown;
  shown.view.Command(cmd::kBackgroundWhite);
  shown.view.IdleStep();
  EXPECT_EQ(shown.host.presented.width, 350);
  EXPECT_EQ(shown.host.presented.height, 350);
  EXPECT_EQ(shown.host.presented.At(175, 175), 0u);
  EXPECT_FALSE(shown.host.status.empty());
}

TEST(FrameLoop, MonoFrameDrawsTheImageOverTheBackground) {
  FlatScene scene;
  EXPECT_EQ(scene.Centre(), kWhite);
  EXPECT_EQ(scene.Corner(), 0xB2B2B2u);
  EXPECT_GT(scene.view.LastStats().splatted, 0);
}

TEST(FrameLoop, HorizonSplitsGroundAndSkyAtRow168WhenLookingLevel) {
  FlatScene scene;
  EXPECT_EQ(scene.view.HorizonRow(350), 168);
  scene.view.Command(cmd::kBackgroundHorizon);
  scene.view.IdleStep();
  EXPECT_EQ(scene.host.presented.At(1, 167), 0x0A3C0Au);
  EXPECT_EQ(scene.host.presented.At(1, 168), 0x7F9FEFu);
}

TEST(FrameLoop, LookingUpLowersTheHorizon) {
  FlatScene scene;
  int level = scene.view.HorizonRow(350);
  scene.view.ButtonDown(MouseButton::kLeft, 175, 175, {});
  scene.view.Motion(175, 100);  // drag up: pan the view upward
  EXPECT_GT(scene.view.Camera().dir.y, 0.0f);
  EXPECT_LT(scene.view.HorizonRow(350), level);
}

TEST(Stereo, WhiteStaysWhiteInColourAndTurnsMagentaInMonochrome) {
  FlatScene scene;
  scene.view.Command(cmd::kStereoColour);
  scene.view.IdleStep();
  EXPECT_EQ(scene.Centre(), kWhite);
  scene.view.Command(cmd::kStereoMono);
  scene.view.IdleStep();
  EXPECT_EQ(scene.Centre(), 0xFF00FFu);
}

TEST(Stereo, TheEyeComesBackExactlyAndTheEnvironmentMapSurvives) {
  FlatScene scene;
  AppView& view = scene.view;
  view.Command(cmd::kEnvironmentMap);
  view.KeyDown(keys::kUp);
  Vec3 eye = view.Navigation().eye;
  Matrix4 camera = view.Navigation().cameraMatrix;
  view.Command(cmd::kStereoColour);
  view.IdleStep();
  EXPECT_EQ(view.Navigation().eye, eye);
  EXPECT_EQ(view.Navigation().cameraMatrix, camera);
  EXPECT_TRUE(view.Options().environmentMap);
  // With movement restricted and the eye outside the box, the side step is refused; the eye
  // must still end where it was.
  view.Command(cmd::kRestrictMovement);
  view.IdleStep();
  view.IdleStep();
  EXPECT_EQ(view.Navigation().eye, eye);
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// The frame follows the window: a new size keeps the pose, the field of view spans the shorter
// side with square pixels, and the frame, the horizon and stereo work at that size.
TEST(FrameSizes, TheFrameFollowsTheWindowAndKeepsThePose) {
  struct Size {
    int width, height;
  } sizes[] = {{640, 360}, {200, 500}, {350, 350}, {1, 1}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    testing::ShownView shown;
    AppView& view = shown.view;
    view.KeyDown(keys::kLeft);
    view.SetFieldOfView(0.6f);
    const Vec3 eye = view.Navigation().eye;
    const Vec3 dir = view.Camera().dir;
    view.IdleStep();

    view.SetFrameSize(size.width, size.height);
    EXPECT_EQ(view.RedrawRequested(), size.width != 350 || size.height != 350);
    EXPECT_EQ(view.Navigation().eye, eye);
    EXPECT_EQ(view.Camera().dir, dir);
    EXPECT_FLOAT_EQ(view.FieldOfView(), 0.6f);
    view.IdleStep();
    EXPECT_EQ(shown.host.presented.width, size.width);
    EXPECT_EQ(shown.host.presented.height, size.height);

    // A point at half the field of view from the axis, above it and beside it, lands half the
    // shorter side from the centre: on the frame's edge along the shorter side.
    const float shorter = static_cast<float>(std::min(size.width, size.height));
    const Matrix4& inverse = view.Navigation().cameraInverse;
    const float t = std::tan(0.3f);
    for (Vec3 offset : {Vec3{0.0f, t, -1.0f}, Vec3{t, 0.0f, -1.0f}}) {
      const Vec3 p = TransformPoint(inverse, 10.0f * offset);
      const Vec4 q = Apply(view.Navigation().monoMatrix, {p.x, p.y, p.z, 1.0f});
      const float dx = q.x / q.w - 0.5f * (size.width - 1);
      const float dy = q.y / q.w - 0.5f * (size.height - 1);
      EXPECT_NEAR(std::hypot(dx, dy), 0.5f * shorter, 1e-2f * shorter);
    }

    view.Command(cmd::kBackgroundHorizon);
    view.Command(cmd::kStereoColour);
    view.IdleStep();
    EXPECT_EQ(shown.host.presented.width, size.width);
    EXPECT_EQ(view.HorizonRow(size.height), size.height - size.height / 2 - 7);
  }
}

TEST(FrameSizes, FullscreenTogglesAndEscapeLeavesIt) {
  testing::ShownView shown;
  AppView& view = shown.view;
  view.KeyDown(keys::kEscape);  // not full screen: nothing happens
  EXPECT_FALSE(shown.host.fullscreen);
  view.Command(cmd::kFullscreen);
  EXPECT_TRUE(shown.host.fullscreen);
  EXPECT_EQ(view.IsChecked(cmd::kFullscreen), true);
  view.KeyDown(keys::kEscape);
  EXPECT_FALSE(shown.host.fullscreen);
  EXPECT_EQ(view.IsChecked(cmd::kFullscreen), false);
}

}  // namespace
}  // namespace tav
