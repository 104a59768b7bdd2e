#include "view/NavigationOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "view/AppView.h"
#include "view/NumberOptions.h"

namespace tav {

namespace {

// Far beyond any scene the viewer shows, and small enough that every camera computed from them
// stays finite (and the ray tracer accepts its rays).
constexpr NumberRange kMoveRange{-1e6, 1e6};
constexpr NumberRange kOrbitRange{-1e6, 1e6};  // window pixels, made whole for the drag
// World coordinates of --eye, --look-at, --up. Scenes reach 1e15 from the origin and a view
// may stand well outside its scene; squared lengths of differences stay finite up to here.
// A double, as the range compares the numbers read: the float nearest 1e17 lies below it, and
// would refuse the "1e17" that the usage names.
constexpr double kFarthestPosition = 1e17;
constexpr NumberRange kPositionRange{-kFarthestPosition, kFarthestPosition};
// Any angle up to a full turn; the view keeps it within the angles it can draw, as it does
// for the wheel.
constexpr NumberRange kFovRange{1e-6, 6.2832};

// "WxH" with both sides whole numbers from 1 to the view's largest.
bool ParseSize(const std::string& text, int& width, int& height) {
  int w = 0, h = 0;
  char x = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%n", &w, &x, &h, &used) != 3 || x != 'x' ||
      used != static_cast<int>(text.size()) || text.find_first_of("+- ") != std::string::npos)
    return false;
  if (w < 1 || h < 1 || w > AppView::kMaxFrameSide || h > AppView::kMaxFrameSide) return false;
  width = w;
  height = h;
  return true;
}

std::optional<Vec3> AsVec3(const std::optional<std::vector<float>>& values) {
  if (!values) return std::nullopt;
  return Vec3{(*values)[0], (*values)[1], (*values)[2]};
}

// `count` numbers in range into `values`, which keeps what it held when they are not.
std::optional<std::string> TakeNumbers(const std::string& arg, std::string_view form,
                                       const std::string& text, NumberRange range,
                                       std::size_t count,
                                       std::optional<std::vector<float>>& values) {
  std::vector<float> read(count);
  if (auto error = ParseNumbers(arg, form, text, range, read)) return error;
  values = std::move(read);
  return std::nullopt;
}

// A copied eye farther out is brought in to here, and its point looked at no farther from it
// than kFarthestLook, so that both lie within kPositionRange.
constexpr float kFarthestCopiedEye = float(0.5 * kFarthestPosition);
constexpr float kFarthestLook = float(0.4 * kFarthestPosition);

Vec3 ClampedEye(Vec3 eye) {
  auto clamp = [](float v) { return std::clamp(v, -kFarthestCopiedEye, kFarthestCopiedEye); };
  return {clamp(eye.x), clamp(eye.y), clamp(eye.z)};
}

// How far ahead of `eye` the copied point looked at lies: the pivot's distance where the point
// written as floats still gives the view's direction (to about 1e-4 radians: its coordinates
// round to the floats about the eye's, so it lies at least 4096 of their steps away) and stays
// clear of the least distance the reader takes.
float LookDistance(Vec3 eye, float pivot) {
  const float reach = std::max({std::fabs(eye.x), std::fabs(eye.y), std::fabs(eye.z)});
  const float step = std::nextafter(reach, INFINITY) - reach;
  return std::min(std::max({pivot, 4096.0f * step, 4e-6f}), kFarthestLook);
}

std::string Triple(Vec3 v) {
  char text[96];
  std::snprintf(text, sizeof text, "%.9g,%.9g,%.9g", double(v.x), double(v.y), double(v.z));
  return text;
}

}  // namespace

bool IsNavigationOption(const std::string& arg) {
  return arg == "--size" || arg == "--move" || arg == "--orbit" || arg == "--fov" ||
         arg == "--eye" || arg == "--look-at" || arg == "--up";
}

std::optional<std::string> ParseNavigationOption(const std::string& arg, const std::string& value,
                                                 NavigationOptions& options) {
  if (arg == "--size") {
    if (!ParseSize(value, options.width, options.height))
      return "--size takes WxH, each from 1 to " + std::to_string(AppView::kMaxFrameSide) +
             " (not '" + value + "')";
  } else if (arg == "--move") {
    return TakeNumbers(arg, "DX,DY,DZ", value, kMoveRange, 3, options.move);
  } else if (arg == "--orbit") {
    return TakeNumbers(arg, "DX,DY", value, kOrbitRange, 2, options.orbit);
  } else if (arg == "--eye") {
    return TakeNumbers(arg, "X,Y,Z", value, kPositionRange, 3, options.eye);
  } else if (arg == "--look-at") {
    return TakeNumbers(arg, "X,Y,Z", value, kPositionRange, 3, options.lookAt);
  } else if (arg == "--up") {
    return TakeNumbers(arg, "X,Y,Z", value, kPositionRange, 3, options.up);
  } else if (arg == "--fov") {
    float fov = 0.0f;
    if (auto error = ParseNumbers(arg, "RAD", value, kFovRange, {&fov, 1})) return error;
    options.fov = fov;
  } else {
    return "unknown option " + arg;
  }
  return std::nullopt;
}

std::optional<std::string> CheckNavigationOptions(const NavigationOptions& options) {
  std::optional<Vec3> eye = AsVec3(options.eye), target = AsVec3(options.lookAt),
                      up = AsVec3(options.up);
  if (eye && target && Length(*target - *eye) <= 1e-6f) return "--look-at must differ from --eye";
  if (up && Length(*up) <= 1e-6f) return "--up must not be zero";
  return std::nullopt;
}

void ApplyNavigationOptions(const NavigationOptions& options, AppView& view) {
  if (options.eye || options.lookAt || options.up)
    view.PlaceCamera(AsVec3(options.eye), AsVec3(options.lookAt), AsVec3(options.up));
  if (options.fov) view.SetFieldOfView(*options.fov);
  if (options.move) {
    view.MutableNavigation().movement = {(*options.move)[0], (*options.move)[1],
                                         (*options.move)[2]};
    view.ApplyTranslation();
  }
  if (options.orbit) {
    const int cx = view.FrameWidth() / 2, cy = view.FrameHeight() / 2;
    view.ButtonDown(MouseButton::kLeft, cx, cy, {true, false});
    view.Motion(cx + static_cast<int>((*options.orbit)[0]),
                cy + static_cast<int>((*options.orbit)[1]));
    view.ButtonUp(MouseButton::kLeft, cx, cy);
  }
}

std::string NavigationText(const AppView& view) {
  const NavigationState& nav = view.Navigation();
  const ViewCamera& camera = view.Camera();
  // The scene's up keeps the pasted view's orbits upright (the trackball never rolls the
  // camera about its axis, so the scene's up and the direction give back its up); looking
  // straight along the scene's up, only the camera's own up tells which way is up.
  const Vec3 sceneUp = nav.frame.up;
  const Vec3 up = Length(Cross(camera.dir, sceneUp)) < 1e-3f ? camera.up : sceneUp;
  char fov[32];
  std::snprintf(fov, sizeof fov, "%.9g", double(view.FieldOfView()));
  const Vec3 eye = ClampedEye(nav.eye);
  const Vec3 lookAt = eye + camera.dir * LookDistance(eye, nav.pivotDistance);
  return "--size " + std::to_string(view.FrameWidth()) + "x" + std::to_string(view.FrameHeight()) +
         " --eye " + Triple(eye) + " --look-at " + Triple(lookAt) + " --up " + Triple(up) +
         " --fov " + fov;
}

std::optional<std::string> ParseNavigationText(std::string_view text, NavigationOptions& options) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  bool any = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string option = words[i], value;
    const std::size_t equals = option.find('=');
    if (equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    if (!IsNavigationOption(option)) continue;
    if (equals == std::string::npos) {
      if (i + 1 == words.size()) return option + " needs a value";
      value = words[++i];
    }
    if (auto error = ParseNavigationOption(option, value, options)) return error;
    any = true;
  }
  if (!any) return "no view options (--eye, --look-at, --up, --fov, --move, --orbit) in the text";
  return CheckNavigationOptions(options);
}

}  // namespace tav
