#include "tav/NavigationOptions.h"

#include "tav/NumberOptions.h"
#include "view/AppView.h"

namespace tav::cli {

namespace {

// Far beyond any scene the viewer shows, and small enough that every camera computed from them
// stays finite (and the ray tracer accepts its rays).
constexpr NumberRange kMoveRange{-1e6, 1e6};
constexpr NumberRange kOrbitRange{-1e6, 1e6};  // window pixels, made whole for the drag
// Up to, not including, a half turn either way: tan of half the angle must be finite.
constexpr NumberRange kFovRange{1e-6, 3.14};

}  // namespace

bool IsNavigationOption(const std::string& arg) {
  return arg == "--move" || arg == "--orbit" || arg == "--fov";
}

std::optional<std::string> ParseNavigationOption(const std::string& arg, const std::string& value,
                                                 NavigationOptions& options) {
  if (arg == "--move") {
    std::vector<float> move(3);
    if (auto error = ParseNumbers(arg, "DX,DY,DZ", value, kMoveRange, move)) return error;
    options.move = move;
  } else if (arg == "--orbit") {
    std::vector<float> orbit(2);
    if (auto error = ParseNumbers(arg, "DX,DY", value, kOrbitRange, orbit)) return error;
    options.orbit = orbit;
  } else if (arg == "--fov") {
    float fov = 0.0f;
    if (auto error = ParseNumbers(arg, "RAD", value, kFovRange, {&fov, 1})) return error;
    options.fov = fov;
  } else {
    return "unknown option " + arg;
  }
  return std::nullopt;
}

void ApplyNavigationOptions(const NavigationOptions& options, AppView& view) {
  if (options.fov) view.SetFieldOfView(*options.fov);
  if (options.move) {
    view.MutableNavigation().movement = {(*options.move)[0], (*options.move)[1],
                                         (*options.move)[2]};
    view.ApplyTranslation();
  }
  if (options.orbit) {
    int centre = AppView::kSurfaceSize / 2;
    view.ButtonDown(MouseButton::kLeft, centre, centre, {true, false});
    view.Motion(centre + static_cast<int>((*options.orbit)[0]),
                centre + static_cast<int>((*options.orbit)[1]));
    view.ButtonUp(MouseButton::kLeft, centre, centre);
  }
}

}  // namespace tav::cli
