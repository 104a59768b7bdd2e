/*
 * Parses the camera options of the render commands into NavigationOptions, checks them against
 * each other and replays them on an AppView. ParseNavigationOption is called once per option and
 * value, and CheckNavigationOptions after all of them are read. ApplyNavigationOptions runs before
 * the frame: it places the camera first, then sets the field of view, translates and finally
 * orbits.
 */
#include "tav/NavigationOptions.h"

#include <cstdio>
#include <cstdlib>

#include "view/AppView.h"

namespace tav::cli {

namespace {

// Exactly `count` comma-separated numbers, or nothing.
std::optional<std::vector<float>> ParseFloats(const std::string& text, std::size_t count) {
  std::vector<float> values;
  const char* p = text.c_str();
  // strtof skips leading blanks and reads a sign; an empty field, as in "1,,2" or a trailing
  // comma, consumes nothing and fails. Example: "1,2.5,-3" with count 3 gives {1, 2.5, -3}.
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

// "WxH" with both sides whole numbers from 1 to the view's largest.
bool ParseSize(const std::string& text, int& width, int& height) {
  int w = 0, h = 0;
  char x = 0;
  int used = 0;
  // %d would accept a sign or a leading blank, so find_first_of rejects them; %n checks that
  // nothing follows, so "640x480" passes with used 7 and "640x480p" fails.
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

}  // namespace

bool IsNavigationOption(const std::string& arg) {
  return arg == "--size" || arg == "--move" || arg == "--orbit" || arg == "--fov" ||
         arg == "--eye" || arg == "--look-at" || arg == "--up";
}

std::optional<std::string> ParseNavigationOption(const std::string& arg, const std::string& value,
                                                 NavigationOptions& options) {
  if (arg == "--size") {
    if (!ParseSize(value, options.width, options.height))
      return "--size takes WxH, each from 1 to " + std::to_string(AppView::kMaxFrameSide);
  } else if (arg == "--move") {
    // The assignment stores the parse result even when it fails, so a bad value leaves the option
    // empty.
    if (!(options.move = ParseFloats(value, 3))) return "--move takes DX,DY,DZ";
  } else if (arg == "--orbit") {
    if (!(options.orbit = ParseFloats(value, 2))) return "--orbit takes DX,DY";
  } else if (arg == "--eye") {
    if (!(options.eye = ParseFloats(value, 3))) return "--eye takes X,Y,Z";
  } else if (arg == "--look-at") {
    if (!(options.lookAt = ParseFloats(value, 3))) return "--look-at takes X,Y,Z";
  } else if (arg == "--up") {
    if (!(options.up = ParseFloats(value, 3))) return "--up takes X,Y,Z";
  } else if (arg == "--fov") {
    auto f = ParseFloats(value, 1);
    // Written as !(x > 0) so that a NaN, which strtof reads from "nan", is refused too.
    if (!f || !((*f)[0] > 0.0f)) return "--fov takes a positive angle in radians";
    options.fov = (*f)[0];
  } else {
    return "unknown option " + arg;
  }
  return std::nullopt;
}

std::optional<std::string> CheckNavigationOptions(const NavigationOptions& options) {
  std::optional<Vec3> eye = AsVec3(options.eye), target = AsVec3(options.lookAt),
                      up = AsVec3(options.up);
  // The comparison is against 1e-6 rather than zero, so nearly equal points are refused as well.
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
    // The drag starts at the frame centre and moves by the offset truncated to whole pixels: in a
    // 640x480 frame, --orbit 10.7,-5 moves from 320,240 to 330,235.
    const int cx = view.FrameWidth() / 2, cy = view.FrameHeight() / 2;
    view.ButtonDown(MouseButton::kLeft, cx, cy, {true, false});
    view.Motion(cx + static_cast<int>((*options.orbit)[0]),
                cy + static_cast<int>((*options.orbit)[1]));
    view.ButtonUp(MouseButton::kLeft, cx, cy);
  }
}

}  // namespace tav::cli
