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

TEST(ViewerEndToEnd, ShowsTheSceneAndIdlesUnderXvfb) {
  const std::string viewer = std::string(TAV_BINARY_DIR) + "/bin/tav-viewer";
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::filesystem::exists(viewer)) GTEST_SKIP() << "the viewer was not built";

  testing::ViewTempFolder dir;
  auto scene = testing::SaveFlatQP(dir / "red.tavqp", 1024, 3.0f, 0xFF0000);
  auto snapshot = dir / "window.png";
  auto pidFile = dir / "pid";
  std::string command = "QT_QPA_PLATFORM=xcb TAV_VIEWER_SNAPSHOT='" + snapshot.string() +
                        "' xvfb-run -a -s '-screen 0 640x480x24' sh -c 'echo $$ > \"" +
                        pidFile.string() + "\"; exec \"" + viewer + "\" \"" + scene.string() +
                        "\"' >'" + (dir / "log").string() + "' 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);

  pid_t pid = 0;
  ASSERT_TRUE(
      WaitFor([&] { return std::ifstream(pidFile) >> pid && pid > 0; }, std::chrono::seconds(20)));
  bool shown = WaitFor([&] { return std::filesystem::exists(snapshot); }, std::chrono::seconds(30));

  // Idle: the viewer renders only on demand, so two quiet seconds cost next to nothing.
  long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long after = CpuTicks(pid);
  ::kill(pid, SIGTERM);
  WaitFor([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10));

  ASSERT_TRUE(shown) << "no snapshot; viewer log:\n" << std::ifstream(dir / "log").rdbuf();
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, sysconf(_SC_CLK_TCK) / 10) << "more than 5% of a processor while idle";

  QImage window(QString::fromStdString(snapshot.string()));
  ASSERT_FALSE(window.isNull());
  ASSERT_GE(window.width(), 350);
  ASSERT_GE(window.height(), 350);
  EXPECT_EQ(window.pixel(175, 175) & 0xFFFFFF, 0xFF0000u) << "the scene is not in the window";
  EXPECT_EQ(window.pixel(3, 3) & 0xFFFFFF, 0xB2B2B2u) << "the background is not around it";
}

}  // namespace
}  // namespace tav
