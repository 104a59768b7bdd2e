// The view's measured and scripted frames: "Run test", the instrumented frame loop, the
// animation step and the snapshot flight, driven through AppView.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ScriptedPose.h"
#include "image/ImageSet.h"
#include "image/LayeredDepthImage.h"
#include "platform/Debug.h"
#include "view/MenuTable.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

using testing::SaveFlatQP;
using testing::ShownView;
using testing::ViewTempFolder;

// Counts the strings sent to the platform's debug output while alive.
class DebugLines {
 public:
  DebugLines() {
    previous_ = SetDebugSink([this](std::string_view text) { lines.emplace_back(text); });
  }
  ~DebugLines() { SetDebugSink(std::move(previous_)); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;
  std::vector<std::string> lines;

 private:
  DebugSink previous_;
};

const std::string kRule = "-------------------------------------\n";

struct FlatScene : ShownView {
  ViewTempFolder dir;
  FlatScene() {
    EXPECT_TRUE(view.OpenFile(SaveFlatQP(dir / "flat.tavqp", 256, 3.0f, 0xFFFFFF).string()));
    view.IdleStep();
  }
};

TEST(BenchHooks, RunTestAlternatesTheRowRepeatFlagAndReportsOnce) {
  FlatScene scene;
  const int presentsBefore = scene.host.presentCount;
  for (bool expected : {true, false, true}) {
    DebugLines debug;
    scene.view.Command(cmd::kRunTest);
    EXPECT_EQ(scene.view.Options().rowRepeat, expected);
    EXPECT_EQ(scene.view.CurrentImage()->options.repeatMiddleRow, expected);
    ASSERT_EQ(debug.lines.size(), 8u);
    EXPECT_EQ(debug.lines.front(), kRule);
    EXPECT_EQ(debug.lines.back(), kRule);
    EXPECT_EQ(debug.lines[1].substr(0, 9), "P6_CLOCK:");
    EXPECT_FALSE(scene.view.RedrawRequested());
    // The flag it flips shows as the entry's check mark.
    EXPECT_EQ(scene.view.IsChecked(cmd::kRunTest), expected);
  }
  EXPECT_EQ(scene.host.presentCount, presentsBefore + 3);
  // The report also opens in a dialog, once per run, in the debug channel's words.
  ASSERT_EQ(scene.host.messages.size(), 3u);
  const HostMessage& report = scene.host.messages.back();
  EXPECT_EQ(report.kind, HostMessage::Kind::kReport);
  EXPECT_EQ(report.text.substr(0, kRule.size()), kRule);
  EXPECT_NE(report.text.find("\tClockticks\n"), std::string::npos);
}

TEST(BenchHooks, InstrumentedFrameLoopReportsAndPresentsOncePerFrame) {
  FlatScene scene;
  scene.view.Command(cmd::kInstrument);
  const std::uint32_t centreBefore = scene.host.presented.At(128, 128);
  const int presentsBefore = scene.host.presentCount;
  DebugLines debug;
  scene.view.Paint();
  EXPECT_EQ(debug.lines.size(), 8u);
  EXPECT_EQ(scene.host.presentCount, presentsBefore + 1);
  EXPECT_EQ(scene.host.presented.At(128, 128), centreBefore);
  EXPECT_EQ(scene.host.status.substr(0, 4), "hz: ");
}

TEST(BenchHooks, AnimationStepAtPhaseZeroKeepsTheCameraPose) {
  FlatScene scene;
  // Away from the origin, so that every component of the eye counts.
  for (int key : {keys::kUp, keys::kUp, keys::kLeft, keys::Letter('A')}) scene.view.KeyDown(key);
  scene.view.IdleStep();
  const ViewCamera before = scene.view.Camera();
  const Matrix4 monoBefore = scene.view.Navigation().monoMatrix;
  const std::uint32_t centre = scene.host.presented.At(175, 175);
  scene.view.AnimationStep();
  const ViewCamera& after = scene.view.Camera();
  for (auto [a, b] :
       {std::pair{after.pos, before.pos}, {after.dir, before.dir}, {after.up, before.up}}) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
  }
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(scene.view.Navigation().monoMatrix.m[i], monoBefore.m[i], 1e-3f) << i;
  EXPECT_EQ(scene.host.presented.At(175, 175), centre);
  EXPECT_EQ(scene.host.status.substr(0, 4), "hz: ");
}

// With the turntable running, a set scene draws the member the animation step chose for the
// turned camera: the frame does not choose again, so the member changes once, not every tick.
TEST(BenchHooks, TurntableOnASetDrawsTheMemberTheStepChose) {
  ViewTempFolder dir;
  SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF);
  std::ofstream(dir / "model.tavpyr") << "1 flat.tavqp 1.0\n";
  // Looking along +y from the start pose, the frame's rule takes member 0 and the step's
  // rule member 1.
  std::ofstream(dir / "model.tavset") << "2 model.tavpyr 0 1 0\nmodel.tavpyr 0 -1 0\n";
  ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile((dir / "model.tavset").string()));
  view.IdleStep();
  ASSERT_EQ(view.ImageSet()->CurrentMember(), 0);

  DebugLines debug;
  view.KeyDown(keys::Letter('R'));
  for (int tick = 0; tick < 5; ++tick) {
    view.Timer(AppView::kTimerId);
    view.IdleStep();
    EXPECT_EQ(view.ImageSet()->CurrentMember(), 1) << tick;
    EXPECT_EQ(view.ActiveImage(), view.ImageSet()->Pyramid(1).CurrentImage()) << tick;
  }
  int switches = 0;
  for (const std::string& line : debug.lines) switches += line.rfind("switched from", 0) == 0;
  EXPECT_EQ(switches, 1);
  view.KeyDown(keys::Letter('R'));
}

TEST(BenchHooks, SnapshotFlightWritesNineFilesAndLeavesTheNinthView) {
  FlatScene scene;
  ViewTempFolder shots;
  std::filesystem::create_directories(shots / "out");
  const char* saved = std::getenv("TAV_SNAPSHOT_DIR");
  const std::string previous = saved ? saved : "";
  ::setenv("TAV_SNAPSHOT_DIR", (shots / "out").c_str(), 1);

  const Vec3 eyeBefore = scene.view.Navigation().eye;
  const int presentsBefore = scene.host.presentCount;
  scene.view.KeyDown(keys::Letter('H'));

  if (saved) {
    ::setenv("TAV_SNAPSHOT_DIR", previous.c_str(), 1);
  } else {
    ::unsetenv("TAV_SNAPSHOT_DIR");
  }

  EXPECT_EQ(scene.host.presentCount, presentsBefore + 9);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shots / "out")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 9);
  // The last file is the frame left on screen.
  std::ifstream last(shots / "out" / "tav_dump8.bmp", std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(last), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 54u + 350u * 350u * 4u);
  EXPECT_EQ(std::memcmp(bytes.data() + 54, scene.host.presented.pixels.data(), 350 * 350 * 4), 0);

  // The ninth pose stays in the camera record; the navigation eye does not move.
  const NavigationState& nav = scene.view.Navigation();
  PoseSource source;
  source.frameMatrix = nav.frameMatrix;
  source.frameOrigin = nav.frame.origin;
  source.frameUp = nav.frame.up;
  source.boxMinimum = nav.sceneBox.min;
  source.boxMaximum = nav.sceneBox.max;
  EXPECT_EQ(scene.view.Camera().pos, SnapshotPose(source, 8).pos);
  EXPECT_EQ(nav.eye, eyeBefore);
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// The measured frame, the turntable and the snapshot flight draw frames of the window's size.
TEST(BenchHooks, MeasuredAndScriptedFramesTakeTheFramesSize) {
  FlatScene scene;
  scene.view.SetFrameSize(240, 160);
  scene.view.IdleStep();
  {
    DebugLines quiet;
    scene.view.Command(cmd::kRunTest);
  }
  EXPECT_EQ(scene.host.presented.width, 240);
  EXPECT_EQ(scene.host.presented.height, 160);
  scene.view.AnimationStep();
  EXPECT_EQ(scene.host.presented.height, 160);

  ViewTempFolder shots;
  std::filesystem::create_directories(shots / "out");
  const char* saved = std::getenv("TAV_SNAPSHOT_DIR");
  const std::string previous = saved ? saved : "";
  ::setenv("TAV_SNAPSHOT_DIR", (shots / "out").c_str(), 1);
  scene.view.KeyDown(keys::Letter('H'));
  if (saved) {
    ::setenv("TAV_SNAPSHOT_DIR", previous.c_str(), 1);
  } else {
    ::unsetenv("TAV_SNAPSHOT_DIR");
  }
  for (int k = 0; k < 9; ++k) {
    const auto file = shots / "out" / ("tav_dump" + std::to_string(k) + ".bmp");
    EXPECT_EQ(std::filesystem::file_size(file), 54u + 240u * 160u * 4u) << k;
  }
}

}  // namespace
}  // namespace tav
