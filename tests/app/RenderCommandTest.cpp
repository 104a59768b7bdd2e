// `tav render`: the viewer's frame for a scene, written as PNG or BMP, with the options a user
// could set in the window.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <string>

#include "AppTestSupport.h"
#include "app/AppMainFrame.h"
#include "image/Png.h"
#include "view/MenuTable.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

using testing::SaveFlatQP;
using testing::ViewTempFolder;

struct Result {
  int status = -1;
  std::string output;  // standard output and error together
};

Result RunTav(const std::string& arguments) {
  std::string command = std::string(TAV_BINARY_DIR) + "/bin/tav render " + arguments + " 2>&1";
  Result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// What the viewer shows after opening the scene, with the changes a user made before the frame.
FrameBuffer ViewerFrame(const std::string& scene, const std::function<void(AppView&)>& change) {
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  view.IdleStep();
  EXPECT_TRUE(view.OpenFile(scene));
  change(view);
  view.RequestRedraw();
  view.IdleStep();
  return host.presented;
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(TAV_BINARY_DIR) + "/bin/tav"))
      GTEST_SKIP() << "tav was not built";
    scene_ = SaveFlatQP(dir_ / "flat.tavqp", 1024, 3.0f, 0xFFFFFF).string();
  }

  ViewTempFolder dir_;
  std::string scene_;
};

TEST_F(RenderCommand, WritesExactlyTheFrameTheViewerShows) {
  struct Case {
    const char* arguments;
    std::function<void(AppView&)> change;
  } cases[] = {
      {"", [](AppView&) {}},
      {"--background white --splat off",
       [](AppView& v) { v.Command(cmd::kBackgroundWhite), v.Command(cmd::kSplat); }},
      {"--orbit 30,-20 --set orbit-behind=on", nullptr},  // refused below: not a TAVs toggle
      {"--false-colour 2 --set depth-correction=off --set use-trunc=off",
       [](AppView& v) {
         v.Command(cmd::kDepthCorrection), v.Command(cmd::kTrunc);
         v.Command(cmd::kFalseColour), v.Command(37002);
       }},
      {"--move 0.1,0,-0.5 --fov 0.5",
       [](AppView& v) {
         v.SetFieldOfView(0.5f);
         v.MutableNavigation().movement = {0.1f, 0.0f, -0.5f};
         v.ApplyTranslation();
       }},
      {"--orbit 30,-20",
       [](AppView& v) {
         v.ButtonDown(MouseButton::kLeft, 175, 175, {true, false});
         v.Motion(205, 155);
         v.ButtonUp(MouseButton::kLeft, 175, 175);
       }},
      {"--stereo mono", [](AppView& v) { v.Command(cmd::kStereoMono); }},
      // The explicit camera comes first, then the moves; the field of view stays below 3.0.
      {"--orbit 20,0 --eye 0.3,-0.2,0.5 --look-at 0,0,-3 --up 0.2,1,0 --fov 5",
       [](AppView& v) {
         v.PlaceCamera(Vec3{0.3f, -0.2f, 0.5f}, Vec3{0.0f, 0.0f, -3.0f}, Vec3{0.2f, 1.0f, 0.0f});
         v.SetFieldOfView(3.0f);
         v.ButtonDown(MouseButton::kLeft, 175, 175, {true, false});
         v.Motion(195, 175);
         v.ButtonUp(MouseButton::kLeft, 175, 175);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out = (dir_ / "frame.png").string();
    Result result = RunTav(scene_ + " --out " + out + " " + c.arguments);
    if (!c.change) {
      EXPECT_NE(result.status, 0);
      continue;
    }
    ASSERT_EQ(result.status, 0) << result.output;
    FrameBuffer written;
    ASSERT_TRUE(ReadPng(out, written));
    FrameBuffer expected = ViewerFrame(scene_, c.change);
    ASSERT_EQ(written.width, 350);
    ASSERT_EQ(written.height, 350);
    int differing = 0;
    for (std::size_t i = 0; i < written.pixels.size(); ++i)
      differing += (written.pixels[i] & 0xFFFFFF) != (expected.pixels[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
  }
}

// A non-square frame: `tav render --size 640x360` writes what a window whose frame is 640 x 360
// shows, before and after a drag.
TEST_F(RenderCommand, SizeGivesTheFrameOfAWindowOfThatSize) {
  testing::TestApplication();
  AppMainFrame window;
  window.show();
  testing::ProcessEventsFor(100);
  window.resize(window.size() + QSize(640, 360) - window.ViewArea().size());
  testing::ProcessEventsFor(200);
  ASSERT_EQ(window.ViewArea().size(), QSize(640, 360));
  ASSERT_TRUE(window.OpenScene(scene_));
  testing::ProcessEventsFor(100);

  struct Case {
    const char* arguments;
    bool drag;
  } cases[] = {{"", false}, {"--orbit 30,-20", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.drag) {
      AppView& view = window.View();
      view.ButtonDown(MouseButton::kLeft, 320, 180, {true, false});
      view.Motion(350, 160);
      view.ButtonUp(MouseButton::kLeft, 350, 160);
      testing::ProcessEventsFor(100);
    }
    const QImage shown = window.ViewArea().grab().toImage();
    const std::string out = (dir_ / "frame.png").string();
    Result result = RunTav(scene_ + " --out " + out + " --size 640x360 " + c.arguments);
    ASSERT_EQ(result.status, 0) << result.output;
    FrameBuffer written;
    ASSERT_TRUE(ReadPng(out, written));
    ASSERT_EQ(written.width, 640);
    ASSERT_EQ(written.height, 360);
    int differing = 0;
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x)
        differing += (shown.pixel(x, y) & 0xFFFFFF) != (written.At(x, 359 - y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(RenderCommand, WritesBmpByExtension) {
  std::string out = (dir_ / "frame.bmp").string();
  Result result = RunTav(scene_ + " --out " + out);
  ASSERT_EQ(result.status, 0) << result.output;
  // 54 bytes of headers and 350 x 350 32-bit pixels.
  EXPECT_EQ(std::filesystem::file_size(out), 54u + 350u * 350u * 4u);
}

TEST_F(RenderCommand, StatsAndFramesPrintTheirFigures) {
  Result result = RunTav(scene_ + " --out " + (dir_ / "f.png").string() + " --stats --frames 3");
  ASSERT_EQ(result.status, 0) << result.output;
  long long flowed = 0, splatted = 0;
  ASSERT_EQ(std::sscanf(result.output.c_str(), "flowed: %lld\nsplatted: %lld", &flowed, &splatted),
            2)
      << result.output;
  EXPECT_GT(flowed, 0);
  EXPECT_GT(splatted, 0);
  std::string last = result.output.substr(result.output.rfind('\n', result.output.size() - 2) + 1);
  EXPECT_GT(std::stod(last), 0.0) << last;
}

TEST_F(RenderCommand, RefusesBadInputWithAReason) {
  std::string out = (dir_ / "f.png").string();
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {(dir_ / "missing.tavqp").string() + " --out " + out, "cannot open"},
      {scene_, "no output file"},
      {scene_ + " --out " + (dir_ / "f.jpg").string(), ".png or .bmp"},
      {scene_ + " --out " + out + " --false-colour 9", "1 to 7"},
      {scene_ + " --out " + out + " --set warp-speed=on", "unknown option 'warp-speed'"},
      {scene_ + " --out " + out + " --set splat=maybe", "OPTION=on"},
      {scene_ + " --out " + out + " --move 1,2", "DX,DY,DZ"},
      {scene_ + " --out " + out + " --stereo left", "none, colour or mono"},
      {scene_ + " --out " + out + " --size 640", "--size takes WxH"},
      {scene_ + " --out " + out + " --size 0x360", "--size takes WxH"},
      {scene_ + " --out " + out + " --size 640x-3", "--size takes WxH"},
      {scene_ + " --out " + out + " --size 640x360x2", "--size takes WxH"},
      {scene_ + " --out " + out + " --size 20000x20", "--size takes WxH"},
  };
  for (const Case& c : cases) {
    Result result = RunTav(c.arguments);
    EXPECT_NE(result.status, 0) << c.arguments;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tav
