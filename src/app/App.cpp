/*
 * Starts the viewer from the command line. Parse handles help and version, or refuses the
 * arguments, all with an exit status before any window exists. CheckDisplay then refuses early
 * when an X11 or Wayland platform has no display set. Only after both is the QApplication built,
 * with StartupMessageHandler installed so that Qt's start-up messages collect in HeldMessages and
 * a fatal one becomes a single line with status 1. The main frame then takes an optional snapshot
 * path, restores its size, shows, opens the named scene if any, and the event loop runs.
 */
#include "app/App.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/AppMainFrame.h"
#include "app/Dialogs.h"

namespace tav {
namespace {

const char kUsage[] =
    "usage: tav-viewer [SCENE]\n"
    "       tav-viewer --help | --version\n\n"
    "Opens SCENE (a depth image, .tavpyr, .tavset, .tavquad or .vox; or a model, a point cloud,\n"
    "a .view depth view or a photogrammetry workspace folder, which tav makes into a depth image\n"
    "first) in the viewer; without it the window opens empty (File > Open, or drop a file or\n"
    "folder on it). Help > Keys and Mouse (F1) lists every key and drag. Qt's own options\n"
    "(-platform NAME, -display DISPLAY, ...) are passed on to Qt.\n\n"
    "With TAV_VIEWER_SNAPSHOT=FILE set, the picture the window shows is written to FILE\n"
    "as PNG once the first scene is on screen and the viewer is idle.\n";

// Qt's command-line options that take a value, with one dash or two.
bool IsQtOptionWithValue(std::string arg) {
  // Only a two-dash form loses a dash, so "--platform" compares as "-platform"; a one-dash
  // argument is compared unchanged.
  if (arg.rfind("--", 0) == 0) arg.erase(0, 1);
  for (const char* option :
       {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-display", "-geometry",
        "-qwindowgeometry", "-title", "-qwindowtitle", "-qwindowicon", "-style", "-stylesheet",
        "-session", "-name", "-qmljsdebugger"})
    if (arg == option) return true;
  return false;
}

// What Parse collects: at most one scene path, and the -platform value, which CheckDisplay needs
// to tell whether a display is required.
struct Arguments {
  std::string scene;
  std::string platform;  // -platform NAME, if given
};

// Answers the exit status when the command line is answered (help, version) or refused.
std::optional<int> Parse(int argc, char** argv, Arguments& args) {
  // Arguments are taken in order, so help or version answers with status 0 even when a later
  // argument would have been refused.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version" || arg == "-v") {
      std::printf("tav-viewer %s\n", kViewerVersion);
      return 0;
    }
    // A Qt option with a value also consumes the next argument, so "-display :1" never takes ":1"
    // as the scene; only the -platform value is kept. When the option is last, ++i just ends the
    // loop.
    if (IsQtOptionWithValue(arg)) {
      if (i + 1 < argc && (arg == "-platform" || arg == "--platform")) args.platform = argv[i + 1];
      ++i;
      continue;
    }
    // An empty argument falls through and leaves the scene empty, so it counts as no scene and
    // does not block a later one.
    if (!arg.empty() && arg[0] == '-') continue;  // Qt's own switches
    if (!args.scene.empty()) {
      std::fprintf(stderr, "tav-viewer: more than one scene given (%s)\n", arg.c_str());
      return 1;
    }
    args.scene = arg;
  }
  // The overload with an error_code answers false on a filesystem error, so a path that cannot be
  // checked is refused like a missing one.
  if (!args.scene.empty()) {
    std::error_code failed;
    if (!std::filesystem::exists(args.scene, failed)) {
      std::fprintf(stderr, "tav-viewer: no such file: %s\n", args.scene.c_str());
      return 1;
    }
  }
  return std::nullopt;
}

// True only for a variable that is set and not empty.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The X11 and Wayland platforms need a display to talk to; without one Qt aborts.
std::optional<int> CheckDisplay(const Arguments& args) {
  // -platform on the command line wins over QT_QPA_PLATFORM. With neither, the default platform is
  // taken to need a display. Prefix matching means "wayland-egl" needs one too, while "offscreen"
  // does not.
  std::string platform = args.platform;
  if (platform.empty() && IsSet("QT_QPA_PLATFORM")) platform = std::getenv("QT_QPA_PLATFORM");
  const bool needsDisplay =
      platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
  if (needsDisplay && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    std::fputs(
        "tav-viewer: no display to open the window on (DISPLAY is not set); run it in a desktop "
        "session, or under xvfb-run, or render headless with `tav render`\n",
        stderr);
    return 1;
  }
  return std::nullopt;
}

// While the window system starts, Qt's messages are held back: a display that cannot be
// reached gives one line and exit status 1 instead of Qt's abort.
std::string& HeldMessages() {
  static std::string held;
  return held;
}

// Non-fatal messages are appended one per line. On a fatal one, the cause is the first held line,
// or else the fatal message's own first line. _Exit ends the process at once, so Qt's abort is
// never reached.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::string text = message.toStdString();
  if (type != QtFatalMsg) {
    HeldMessages() += text + "\n";
    return;
  }
  // The first line held back names the cause ("could not connect to display :9").
  const std::string& held = HeldMessages();
  std::string cause = held.substr(0, held.find('\n'));
  if (cause.empty()) cause = text.substr(0, text.find('\n'));
  std::fprintf(stderr, "tav-viewer: cannot start the window system: %s\n", cause.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int App::Run(int argc, char** argv) {
  Arguments args;
  if (std::optional<int> status = Parse(argc, argv, args)) return *status;
  if (std::optional<int> status = CheckDisplay(args)) return *status;

  // The handler covers only the QApplication constructor. Afterwards Qt's default handler is
  // restored and anything held is printed, so warnings from a start-up that succeeds still appear.
  qInstallMessageHandler(StartupMessageHandler);
  QApplication application(argc, argv);
  qInstallMessageHandler(nullptr);
  if (!HeldMessages().empty()) std::fputs(HeldMessages().c_str(), stderr);

  QApplication::setOrganizationName("Tav");
  QApplication::setApplicationName("Tav Viewer");
  AppMainFrame frame;
  if (const char* snapshot = std::getenv("TAV_VIEWER_SNAPSHOT")) frame.SetSnapshotPath(snapshot);
  frame.RestoreSize();
  frame.show();
  // A scene that cannot be opened leaves the window running empty; the failure goes to stderr and
  // does not change the exit status.
  if (!args.scene.empty() && !frame.OpenScene(args.scene)) {
    std::fprintf(stderr, "tav-viewer: cannot open %s\n", args.scene.c_str());
  }
  return QApplication::exec();
}

}  // namespace tav
