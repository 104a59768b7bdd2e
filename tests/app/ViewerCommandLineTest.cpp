// `tav-viewer` started from a shell: help, version, and the failures that end it before a
// window opens, each one line on standard error and exit status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tav {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the viewer with `environment` (assignments for env(1)) and `arguments`, its streams
// caught apart.
Outcome RunViewer(const std::string& environment, const std::string& arguments) {
  const std::string viewer = std::string(TAV_BINARY_DIR) + "/bin/tav-viewer";
  const std::filesystem::path err =
      std::filesystem::temp_directory_path() / ("tav_viewer_err_" + std::to_string(getpid()));
  std::string command = "env " + environment + " '" + viewer + "' " + arguments + " 2>'" +
                        err.string() + "' </dev/null";
  Outcome run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (FILE* file = std::fopen(err.c_str(), "rb")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) run.err.append(buffer, n);
    std::fclose(file);
  }
  std::filesystem::remove(err);
  return run;
}

int Lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

class ViewerCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(TAV_BINARY_DIR) + "/bin/tav-viewer"))
      GTEST_SKIP() << "the viewer was not built";
  }
};

TEST_F(ViewerCommandLine, HelpAndVersionAnswerWithoutAWindow) {
  // No display is needed to answer them.
  Outcome help = RunViewer("-u DISPLAY -u WAYLAND_DISPLAY", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tav-viewer [SCENE]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Keys and Mouse"), std::string::npos);
  Outcome version = RunViewer("-u DISPLAY -u WAYLAND_DISPLAY", "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tav-viewer 1.0\n");
  EXPECT_TRUE(version.err.empty()) << version.err;
}

TEST_F(ViewerCommandLine, FailuresBeforeTheWindowGiveOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::string environment;
    std::string arguments;
    std::string message;
  } cases[] = {
      {"missing scene", "QT_QPA_PLATFORM=offscreen", "/no/such/scene.tavpyr",
       "tav-viewer: no such file: /no/such/scene.tavpyr"},
      {"two scenes", "QT_QPA_PLATFORM=offscreen", "/a.tavqp /b.tavqp",
       "tav-viewer: more than one scene"},
      {"no display", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "",
       "tav-viewer: no display"},
      {"unreachable display", "-u WAYLAND_DISPLAY DISPLAY=:987 QT_QPA_PLATFORM=xcb", "",
       "tav-viewer: cannot start the window system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = RunViewer(c.environment, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace tav
