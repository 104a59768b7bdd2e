// The real viewer under a virtual X server: it shows the scene named on its command line, and
// it uses no processor while nothing happens.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "view/ViewFixture.h"

namespace tav {
namespace {

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// User plus system time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

template <typename Predicate>
bool WaitFor(Predicate ready, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

struct ViewerRun {
  bool shown = false;   // the window's picture was written
  long idleTicks = -1;  // processor ticks used over two quiet seconds
  QImage window;        // the picture of the view area
  std::string log;
};

// Starts the viewer on the scene under xvfb-run, waits for it to show the scene, measures two
// idle seconds and ends it.
ViewerRun RunViewer(const std::string& viewer, const std::filesystem::path& scene,
                    const testing::ViewTempFolder& dir) {
  ViewerRun run;
  auto snapshot = dir / "window.png";
  auto pidFile = dir / "pid";
  std::filesystem::remove(snapshot);
  std::filesystem::remove(pidFile);
  // Settings (the recent files) go to the test's folder, not the user's.
  std::string command = "QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME='" + (dir / "config").string() +
                        "' TAV_VIEWER_SNAPSHOT='" + snapshot.string() +
                        "' xvfb-run -a -s '-screen 0 640x480x24' sh -c 'echo $$ > \"" +
                        pidFile.string() + "\"; exec \"" + viewer + "\" \"" + scene.string() +
                        "\"' >'" + (dir / "log").string() + "' 2>&1 &";
  if (std::system(command.c_str()) != 0) return run;

  pid_t pid = 0;
  if (!WaitFor([&] { return std::ifstream(pidFile) >> pid && pid > 0; }, std::chrono::seconds(20)))
    return run;
  run.shown = WaitFor([&] { return std::filesystem::exists(snapshot); }, std::chrono::seconds(30));

  // Idle: the viewer renders only on demand, so two quiet seconds cost next to nothing.
  long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long after = CpuTicks(pid);
  if (before >= 0 && after >= 0) run.idleTicks = after - before;
  ::kill(pid, SIGTERM);
  WaitFor([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10));

  std::ostringstream log;
  log << std::ifstream(dir / "log").rdbuf();
  run.log = log.str();
  if (run.shown) run.window.load(QString::fromStdString(snapshot.string()));
  return run;
}

class ViewerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (!std::filesystem::exists(viewer_)) GTEST_SKIP() << "the viewer was not built";
  }
  const std::string viewer_ = std::string(TAV_BINARY_DIR) + "/bin/tav-viewer";
  testing::ViewTempFolder dir_;
};

TEST_F(ViewerEndToEnd, ShowsTheSceneAndIdles) {
  auto scene = testing::SaveFlatQP(dir_ / "red.tavqp", 1024, 3.0f, 0xFF0000);
  ViewerRun run = RunViewer(viewer_, scene, dir_);
  ASSERT_TRUE(run.shown) << "no picture; viewer log:\n" << run.log;
  ASSERT_GE(run.idleTicks, 0);
  EXPECT_LE(run.idleTicks, sysconf(_SC_CLK_TCK) / 10) << "more than 5% of a processor while idle";
  ASSERT_FALSE(run.window.isNull());
  ASSERT_GE(run.window.width(), 350);
  ASSERT_GE(run.window.height(), 350);
  EXPECT_EQ(run.window.pixel(175, 175) & 0xFFFFFF, 0xFF0000u) << "the scene is not in the window";
  EXPECT_EQ(run.window.pixel(3, 3) & 0xFFFFFF, 0xB2B2B2u) << "the background is not around it";
}

// The demo scene, made as run.sh makes it but into the test's folder: more than background
// on screen.
TEST_F(ViewerEndToEnd, ShowsTheDemoScene) {
  if (!std::filesystem::exists("/usr/share/assimp/models/Collada/duck.dae"))
    GTEST_SKIP() << "assimp-testmodels is not installed";
  std::filesystem::path demo = dir_ / "demo" / "duck.tavpyr";
  std::string make = std::string("'") + TAV_SOURCE_DIR + "/scripts/make-demo.sh' '" +
                     TAV_BINARY_DIR + "' '" + (dir_ / "demo").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  ASSERT_TRUE(std::filesystem::exists(demo));
  ViewerRun run = RunViewer(viewer_, demo, dir_);
  ASSERT_TRUE(run.shown) << "no picture; viewer log:\n" << run.log;
  EXPECT_LE(run.idleTicks, sysconf(_SC_CLK_TCK) / 10);
  int scenePixels = 0;
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 350; ++x) scenePixels += (run.window.pixel(x, y) & 0xFFFFFF) != 0xB2B2B2u;
  EXPECT_GT(scenePixels, 350 * 350 / 10);
}

}  // namespace
}  // namespace tav
