// `tav render SCENE --out FILE`: the frame the viewer shows after opening SCENE, rendered
// through the viewer's own core with a headless host, written as BMP or PNG.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/MeasuredFrame.h"
#include "perf/FloatModes.h"
#include "render/Render.h"
#include "tav/Command.h"
#include "tav/OutputFiles.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"
#include "view/MenuTable.h"
#include "view/NavigationOptions.h"
#include "view/NumberOptions.h"

namespace tav::cli {

namespace {

// The command's name, used to register it and to prefix failure lines.
const char kName[] = "render";

// The head of the help text; the navigation options and the filled-in kUsageTail follow it.
const char kUsageHead[] =
    "usage: tav render SCENE --out FILE [options]\n\n"
    "Opens SCENE as the viewer does and writes the frame it shows with the default options,\n"
    "as a BMP or PNG file chosen by FILE's extension. The options change what a user could\n"
    "change in the window before that frame:\n";
// Follows the navigation options; %s is the list of toggles.
const char kUsageTail[] =
    "  --splat on|off        splatting\n"
    "  --false-colour N      false colour on, mode N (1 to 7)\n"
    "  --background black|grey|white|blue|horizon\n"
    "  --stereo none|colour|mono\n"
    "  --set OPTION=on|off   any toggle of the TAVs and Options menus, by its entry text in\n"
    "                        lower case with dashes (a leading \"use-\" may be left out):\n"
    "                        %s\n"
    "  --stats               print the frame's render statistics, with the splat statistics:\n"
    "                        samples written by footprint class (Splat 1 one pixel, then the\n"
    "                        kernels from the smallest up)\n"
    "  --threads N           threads that draw the frame (default: every processor thread;\n"
    "                        the frame is the same whatever the count)\n"
    "  --frames N            render the frame N times; the last line is the median time of\n"
    "                        one frame's render in milliseconds\n";

// Turns a menu entry's text into an option name: a space becomes '-', '&' is dropped and letters
// are lowered. For example, "&Show Grid" gives "show-grid". The unsigned char cast keeps tolower
// defined for bytes above 127.
std::string OptionName(const char* text) {
  std::string name;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') {
      name += '-';
    } else if (*p != '&') {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
  }
  return name;
}

// The on/off entries of the Options and TAVs menus by name, with and without "use-".
std::map<std::string, int> ToggleNames() {
  // The names are read from a freshly built view and the menu bar. Parse and the help text each
  // call this, so each builds its own view.
  HeadlessHost host;
  AppView view(host);
  std::map<std::string, int> names;
  for (const Menu& menu : MenuBar()) {
    if (std::strcmp(menu.title, "Options") != 0 && std::strcmp(menu.title, "TAVs") != 0) continue;
    for (const MenuEntry& entry : menu.entries) {
      if (entry.IsSeparator() || entry.IsSubmenu() || !view.IsChecked(entry.id)) continue;
      std::string name = OptionName(entry.text);
      names[name] = entry.id;
      // An entry starting with "use-" is also listed without that prefix, and both names map to
      // the same id.
      if (name.rfind("use-", 0) == 0) names[name.substr(4)] = entry.id;
    }
  }
  return names;
}

// A comma-separated list in the map's sorted order, with the short names included, for the help
// text.
std::string ToggleList() {
  std::string list;
  for (const auto& [name, id] : ToggleNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// Only the exact words "on" and "off" are accepted; anything else answers nothing, and the caller
// reports the error.
std::optional<bool> ParseOnOff(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

// A command flips a toggle, so it is sent only when the state differs. Asking for "on" twice
// leaves the toggle on.
void SetToggle(AppView& view, int id, bool on) {
  if (view.IsChecked(id) != on) view.Command(id);
}

// Toggles and commands are kept in the order given and applied only after the scene opens.
struct Settings {
  std::string scene;
  std::string out;
  std::vector<std::pair<int, bool>> toggles;
  std::vector<int> commands;
  NavigationOptions navigation;
  bool stats = false;
  // Zero means no timing run.
  int frames = 0;
  int threads = 0;  // 0: every processor thread
};

// Answers an error message, or nothing when the arguments are good.
std::optional<std::string> Parse(int argc, char** argv, Settings& s) {
  const std::map<std::string, int> toggles = ToggleNames();
  const std::map<std::string, int> backgrounds = {{"black", cmd::kBackgroundBlack},
                                                  {"grey", cmd::kBackgroundGrey},
                                                  {"white", cmd::kBackgroundWhite},
                                                  {"blue", cmd::kBackgroundBlue},
                                                  {"horizon", cmd::kBackgroundHorizon}};
  const std::map<std::string, int> stereo = {
      {"none", cmd::kStereoNone}, {"colour", cmd::kStereoColour}, {"mono", cmd::kStereoMono}};

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument only when one exists, moving i past it.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg.empty() || arg[0] != '-') {
      if (!s.scene.empty()) return "more than one scene given";
      s.scene = arg;
      continue;
    }
    // --stats is the only option without a value; it is handled before value() so that it does not
    // swallow the next argument.
    if (arg == "--stats") {
      s.stats = true;
      continue;
    }
    std::optional<std::string> v = value();
    if (!v) return arg + " needs a value";
    if (arg == "--out") {
      s.out = *v;
    } else if (IsNavigationOption(arg)) {
      if (auto error = ParseNavigationOption(arg, *v, s.navigation)) return error;
    } else if (arg == "--splat") {
      auto on = ParseOnOff(*v);
      if (!on) return "--splat takes on or off";
      s.toggles.emplace_back(cmd::kSplat, *on);
    } else if (arg == "--false-colour") {
      int mode = 0;
      // Mode N selects the command kFalseColourMode1 + N - 1, so the mode commands are taken as
      // consecutive ids; for example, 3 gives kFalseColourMode1 + 2. Turning false colour on goes
      // in toggles, and toggles are applied before commands.
      if (auto error = ParseWholeNumber(arg, *v, 1, 7, mode)) return error;
      s.toggles.emplace_back(cmd::kFalseColour, true);
      s.commands.push_back(cmd::kFalseColourMode1 + mode - 1);
    } else if (arg == "--background") {
      auto it = backgrounds.find(*v);
      if (it == backgrounds.end()) return "--background takes black, grey, white, blue or horizon";
      s.commands.push_back(it->second);
    } else if (arg == "--stereo") {
      auto it = stereo.find(*v);
      if (it == stereo.end()) return "--stereo takes none, colour or mono";
      s.commands.push_back(it->second);
    } else if (arg == "--set") {
      // The text splits at the first '='. With no '=', or with a value other than on or off, it is
      // refused before the name is looked up. For example, "NAME=off" looks up "NAME".
      std::size_t eq = v->find('=');
      std::optional<bool> on =
          eq == std::string::npos ? std::nullopt : ParseOnOff(v->substr(eq + 1));
      if (!on) return "--set takes OPTION=on or OPTION=off";
      auto it = toggles.find(v->substr(0, eq));
      if (it == toggles.end()) return "unknown option '" + v->substr(0, eq) + "'";
      s.toggles.emplace_back(it->second, *on);
    } else if (arg == "--threads") {
      // The count must be 1 to kMaxThreads; the default 0 remains only when the option is absent.
      if (auto error = ParseWholeNumber(arg, *v, 1, kMaxThreads, s.threads)) return error;
    } else if (arg == "--frames") {
      if (auto error = ParseWholeNumber(arg, *v, 1, kMaxFrames, s.frames)) return error;
    } else {
      return "unknown option " + arg;
    }
  }
  if (s.scene.empty()) return "no scene given";
  if (s.out.empty()) return "no output file given (--out FILE)";
  if (auto error = CheckPictureName("--out", s.out)) return error;
  // The picture may not replace the scene it was rendered from.
  if (auto error = OverwritesAnInput("--out", s.out, {{"scene", s.scene}})) return error;
  return CheckNavigationOptions(s.navigation);
}

// Prints one "label: count" line each, the footprint counts indexed in kSplatLabels' order.
void PrintStats(const RenderStats& stats) {
  std::printf("flowed: %lld\nsplatted: %lld\nguard-passed: %lld\nculled-rows: %u\n",
              static_cast<long long>(stats.flowed), static_cast<long long>(stats.splatted),
              static_cast<long long>(stats.guardPassed), stats.culledRows);
  for (std::size_t i = 0; i < kSplatLabels.size(); ++i)
    std::printf("%s: %lld\n", kSplatLabels[i], static_cast<long long>(stats.footprints[i]));
}

// Renders frames times, each timed on the steady clock with the view's float modes set for that
// render. It answers the median: 4, 5 and 9 ms give 5, and 4, 5, 7 and 9 give 6. It is called only
// with frames > 0, so times is never empty.
double MedianRenderMs(AppView& view, int frames) {
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    auto start = std::chrono::steady_clock::now();
    {
      ScopedFloatModes modes(view.Options().truncate, view.Options().singlePrecision);
      view.RenderScene();
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  std::size_t n = times.size();
  return n % 2 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
}

// The order matters: the thread count is set before the view, the scene opens before the toggles,
// commands and navigation apply, and a redraw with an idle step presents the frame that is
// written.
int Run(int argc, char** argv) {
  Settings settings;
  if (std::optional<std::string> error = Parse(argc, argv, settings)) return Fail(kName, *error);

  SetRenderThreads(settings.threads);
  HeadlessHost host;
  AppView view(host);
  view.FirstShow(settings.navigation.width, settings.navigation.height);
  view.IdleStep();

  // The loaders give their reason on the debug channel; keep it for the failure message.
  std::string reason;
  // The loaders' debug text is caught and trimmed by WithReason to its last line for the message.
  if (!WithReason(reason, [&] { return view.OpenFile(settings.scene); })) {
    return Fail(kName,
                "cannot open " + settings.scene + (reason.empty() ? "" : " (" + reason + ")"));
  }

  // Toggles go before commands, so false colour is on before its mode is chosen; each group keeps
  // its command-line order.
  for (auto [id, on] : settings.toggles) SetToggle(view, id, on);
  for (int id : settings.commands) view.Command(id);
  ApplyNavigationOptions(settings.navigation, view);
  // The redraw is requested and run after every setting is applied, so host.presented holds the
  // frame with all of them.
  view.RequestRedraw();
  view.IdleStep();

  if (std::string reason; !WritePicture(settings.out, host.presented, reason)) {
    return Fail(kName,
                "cannot write " + settings.out + (reason.empty() ? "" : " (" + reason + ")"));
  }
  // The statistics come from the frame just written; the timing runs come after, so they do not
  // change the picture.
  if (settings.stats) PrintStats(view.LastStats());
  if (settings.frames > 0) std::printf("%.3f\n", MedianRenderMs(view, settings.frames));
  return 0;
}

}  // namespace

// Fills the %s in kUsageTail with the toggle list. The buffer is the tail's size, counting "%s"
// and its terminator, plus the list and one, which is room enough. It is built once, at the
// registrar's static initialisation, which also builds a view for ToggleList.
static const std::string& Usage() {
  static const std::string usage = [] {
    std::string list = ToggleList();
    std::vector<char> tail(sizeof kUsageTail + list.size() + 1);
    std::snprintf(tail.data(), tail.size(), kUsageTail, list.c_str());
    return std::string(kUsageHead) + kNavigationOptionsUsage + tail.data();
  }();
  return usage;
}

// Registers `render` at static initialisation.
static Registrar registrar({kName, "render a scene as the viewer shows it, to BMP or PNG",
                            Usage().c_str(), Run});

}  // namespace tav::cli
