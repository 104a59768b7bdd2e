#include "tav/NavigationOptions.h"

#include <cstdio>

#include "tav/NumberOptions.h"
#include "view/AppView.h"

namespace tav::cli {

namespace {

// Far beyond any scene the viewer shows, and small enough that every camera computed from them
// stays finite (and the ray tracer accepts its rays).
constexpr NumberRange kMoveRange{-1e6, 1e6};
constexpr NumberRange kOrbitRange{-1e6, 1e6};     // window pixels, made whole for the drag
constexpr NumberRange kPositionRange{-1e6, 1e6};  // world coordinates of --eye, --look-at, --up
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

}  // namespace tav::cli
