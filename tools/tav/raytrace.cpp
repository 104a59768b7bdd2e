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

#include "image/Png.h"
#include "make/Reference.h"
#include "platform/Debug.h"
#include "tav/Command.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"
#include "view/MenuTable.h"

namespace tav::cli {

namespace {

const char kName[] = "raytrace";

const char kUsage[] =
    "usage: tav raytrace MODEL --scene SCENE --out FILE.png [options]\n\n"
    "Ray traces MODEL as `tav make` placed and lit it for SCENE, from the camera that\n"
    "`tav render SCENE` uses with the same options (nearest surface, same baked lighting,\n"
    "the viewer's background). Navigation options, as for tav render:\n"
    "  --move DX,DY,DZ       translate the camera by this vector in camera coordinates\n"
    "  --orbit DX,DY         a Shift-left drag of DX, DY window pixels (y down) from the centre\n"
    "  --fov RAD             field of view in radians (not below 0.017)\n"
    "  --background black|grey|white|blue\n";

std::optional<std::vector<float>> ParseFloats(const std::string& text, std::size_t count) {
  std::vector<float> values;
  const char* p = text.c_str();
  while (true) {
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p) return std::nullopt;
    values.push_back(v);
    p = end;
    if (*p == '\0') break;
    if (*p != ',') return std::nullopt;
    ++p;
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

struct Settings {
  std::string model, scene, out;
  std::optional<std::vector<float>> move, orbit;
  std::optional<float> fov;
  std::optional<int> background;
};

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
    if (i + 1 >= argc) return arg + " needs a value";
    std::string v = argv[++i];
    if (arg == "--scene") {
      s.scene = v;
    } else if (arg == "--out") {
      s.out = v;
    } else if (arg == "--move") {
      if (!(s.move = ParseFloats(v, 3))) return "--move takes DX,DY,DZ";
    } else if (arg == "--orbit") {
      if (!(s.orbit = ParseFloats(v, 2))) return "--orbit takes DX,DY";
    } else if (arg == "--fov") {
      auto f = ParseFloats(v, 1);
      if (!f || !((*f)[0] > 0.0f)) return "--fov takes a positive angle in radians";
      s.fov = (*f)[0];
    } else if (arg == "--background") {
      auto it = backgrounds.find(v);
      if (it == backgrounds.end()) return "--background takes black, grey, white or blue";
      s.background = it->second;
    } else {
      return "unknown option " + arg;
    }
  }
  if (s.model.empty()) return "no model given";
  if (s.scene.empty()) return "no scene given (--scene SCENE)";
  if (s.out.empty()) return "no output file given (--out FILE.png)";
  return std::nullopt;
}

int Run(int argc, char** argv) {
  Settings settings;
  if (std::optional<std::string> error = Parse(argc, argv, settings)) return Fail(kName, *error);

  // The camera: the viewer's own core opens the scene and navigates as tav render does.
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  DebugSink previous = SetDebugSink([](std::string_view) {});
  bool opened = view.OpenFile(settings.scene);
  SetDebugSink(std::move(previous));
  if (!opened) return Fail(kName, "cannot open " + settings.scene);
  if (settings.background) view.Command(*settings.background);
  if (settings.fov) view.SetFieldOfView(*settings.fov);
  if (settings.move) {
    view.MutableNavigation().movement = {(*settings.move)[0], (*settings.move)[1],
                                         (*settings.move)[2]};
    view.ApplyTranslation();
  }
  if (settings.orbit) {
    int centre = AppView::kSurfaceSize / 2;
    view.ButtonDown(MouseButton::kLeft, centre, centre, {true, false});
    view.Motion(centre + static_cast<int>((*settings.orbit)[0]),
                centre + static_cast<int>((*settings.orbit)[1]));
    view.ButtonUp(MouseButton::kLeft, centre, centre);
  }

  make::SceneReference reference;
  std::string error;
  if (!make::ReadSceneReference(settings.scene, reference, error)) return Fail(kName, error);
  const int size = AppView::kSurfaceSize;
  std::vector<uint32_t> pixels;
  if (!make::RayTraceScene(settings.model, reference, view.Camera(), size, size,
                           view.Options().backgroundColour, pixels, error))
    return Fail(kName, error);
  if (!WritePng(settings.out, size, size, pixels.data()))
    return Fail(kName, "cannot write " + settings.out);
  return 0;
}

const Registrar registrar({kName, "ray-traced reference picture of a model for a scene", kUsage,
                           Run});

}  // namespace

}  // namespace tav::cli
