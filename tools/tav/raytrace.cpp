// `tav raytrace MODEL --scene SCENE --out FILE`: the ground truth for a rendered frame, ray
// traced from the camera `tav render` uses for the same scene and navigation options.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "make/DepthViews.h"
#include "make/Reference.h"
#include "tav/Command.h"
#include "tav/OutputFiles.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"
#include "view/MenuTable.h"
#include "view/NavigationOptions.h"

namespace tav::cli {

namespace {

// The command's name, used both to register it and to prefix each failure line.
const char kName[] = "raytrace";

// The head of the help text; the navigation options' text goes between it and kUsageTail.
const char kUsageHead[] =
    "usage: tav raytrace MODEL --scene SCENE --out FILE [--view-out NAME] [options]\n\n"
    "Ray traces MODEL as `tav make` placed and lit it for SCENE, from the camera that\n"
    "`tav render SCENE` uses with the same options (nearest surface, same baked lighting,\n"
    "the viewer's background), written as a BMP or PNG file chosen by FILE's extension.\n"
    "Navigation options, as for tav render:\n";
const char kUsageTail[] =
    "  --background black|grey|white|blue\n"
    "  --view-out NAME       also (or, without --out, only) write the frame as a depth view:\n"
    "                        NAME.png, NAME-depth.png and NAME.view, for tav import\n";

// Built once and kept, so the c_str() pointer given to the registrar stays valid.
const std::string& Usage() {
  static const std::string usage = std::string(kUsageHead) + kNavigationOptionsUsage + kUsageTail;
  return usage;
}

// The parsed command line. An empty out or viewOut means that output is not written, and an unset
// background leaves the view's own background.
struct Settings {
  std::string model, scene, out, viewOut;
  NavigationOptions navigation;
  std::optional<int> background;
};

// Answers an error message, or nothing when the arguments are good. The one word not starting with
// '-' is the model, and every option takes exactly one value.
std::optional<std::string> Parse(int argc, char** argv, Settings& s) {
  const std::map<std::string, int> backgrounds = {{"black", cmd::kBackgroundBlack},
                                                  {"grey", cmd::kBackgroundGrey},
                                                  {"white", cmd::kBackgroundWhite},
                                                  {"blue", cmd::kBackgroundBlue}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      if (!s.model.empty()) return "more than one model given";
      s.model = arg;
      continue;
    }
    // The value is checked for before it is consumed, so i never runs past argv.
    if (i + 1 >= argc) return arg + " needs a value";
    std::string v = argv[++i];
    if (arg == "--scene") {
      s.scene = v;
    } else if (arg == "--out") {
      s.out = v;
    } else if (arg == "--view-out") {
      s.viewOut = v;
    } else if (IsNavigationOption(arg)) {
      if (auto error = ParseNavigationOption(arg, v, s.navigation)) return error;
    } else if (arg == "--background") {
      auto it = backgrounds.find(v);
      if (it == backgrounds.end()) return "--background takes black, grey, white or blue";
      s.background = it->second;
    } else {
      return "unknown option " + arg;
    }
  }
  // The required inputs are checked only after the loop, so options may come in any order.
  if (s.model.empty()) return "no model given";
  if (s.scene.empty()) return "no scene given (--scene SCENE)";
  if (s.out.empty() && s.viewOut.empty())
    return "no output file given (--out FILE or --view-out NAME)";
  // The outputs are checked against these inputs by name, so that no output replaces the model or
  // the scene.
  const std::vector<std::pair<std::string, std::string>> inputs = {{"model", s.model},
                                                                   {"scene", s.scene}};
  if (!s.out.empty()) {
    if (auto error = CheckPictureName("--out", s.out)) return error;
    if (auto error = OverwritesAnInput("--out", s.out, inputs)) return error;
  }
  // A depth view writes three files, and each is checked. For example, NAME "shot" gives shot.png,
  // shot-depth.png and shot.view.
  if (!s.viewOut.empty()) {
    for (const char* suffix : {".png", "-depth.png", ".view"})
      if (auto error = OverwritesAnInput("--view-out", s.viewOut + suffix, inputs)) return error;
  }
  // Last, the navigation options are checked as a whole; their answer is this function's answer.
  return CheckNavigationOptions(s.navigation);
}

// Sets up a headless view as tav render does, so the camera matches. It then ray traces the model
// with the scene's reference and writes the picture, the depth view, or both.
int RunHere(int argc, char** argv) {
  Settings settings;
  if (std::optional<std::string> error = Parse(argc, argv, settings)) return Fail(kName, *error);

  // The camera: the viewer's own core opens the scene and navigates as tav render does.
  HeadlessHost host;
  // FirstShow with the navigation size fixes the frame size the view reports later.
  AppView view(host);
  view.FirstShow(settings.navigation.width, settings.navigation.height);
  std::string ignored;
  // WithReason serves here only to keep the loaders' debug text off the channel; the reason is
  // dropped, and the failure names the scene only.
  if (!WithReason(ignored, [&] { return view.OpenFile(settings.scene); }))
    return Fail(kName, "cannot open " + settings.scene);
  // The background is sent only when given, so an unset one keeps the view's default colour, which
  // is passed to the tracer.
  if (settings.background) view.Command(*settings.background);
  ApplyNavigationOptions(settings.navigation, view);

  // The scene's reference ties the trace to the placement and lighting that tav make used for it.
  make::SceneReference reference;
  std::string error;
  if (!make::ReadSceneReference(settings.scene, reference, error)) return Fail(kName, error);
  // The frame takes the view's frame size, so it matches what tav render would produce.
  FrameBuffer frame(view.FrameWidth(), view.FrameHeight());
  const int width = frame.width, height = frame.height;
  std::vector<uint32_t>& pixels = frame.pixels;
  std::vector<float> depths;
  // Depths are gathered only for a depth view; otherwise RayTraceScene gets a null pointer.
  const bool views = !settings.viewOut.empty();
  if (!make::RayTraceScene(settings.model, reference, view.Camera(), width, height,
                           view.Options().backgroundColour, pixels, error,
                           views ? &depths : nullptr))
    return Fail(kName, error);
  // The picture is written only when --out was given; a reason, when there is one, is added in
  // brackets.
  if (std::string reason; !settings.out.empty() && !WritePicture(settings.out, frame, reason))
    return Fail(kName,
                "cannot write " + settings.out + (reason.empty() ? "" : " (" + reason + ")"));
  // The picture writer also gives its reason on the debug channel; the error says it all.
  std::string ignoredReason;
  // The depth view is made and then written; with && the write is skipped if making fails, and
  // error holds the message of the step that failed.
  make::DepthView depthView;
  if (views && !WithReason(ignoredReason, [&] {
        return make::MakeDepthView(view.Camera(), width, height, pixels, depths, depthView,
                                   error) &&
               make::WriteDepthView(settings.viewOut, depthView, error);
      }))
    return Fail(kName, error);
  return 0;
}

// Wrapped like tav make, so a reader's crash or an out-of-memory kill ends in one line.
int Run(int argc, char** argv) {
  return RunReadingModels(kName, [&] { return RunHere(argc, argv); });
}

// Registers `raytrace` at static initialisation.
const Registrar registrar({kName, "ray-traced reference picture of a model for a scene",
                           Usage().c_str(), Run});

}  // namespace

}  // namespace tav::cli
