// The navigation options `tav render` and `tav raytrace` share: they move the camera as a
// user could in the window before the frame, so that both commands see the same view. The
// window's View > Copy View writes the options of the view on show, and Paste View reads them
// back, so a view found in the window can be drawn again by the commands, or shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav {
class AppView;
}

namespace tav {

struct NavigationOptions {
  std::optional<std::vector<float>> move;   // DX, DY, DZ in camera coordinates
  std::optional<std::vector<float>> orbit;  // DX, DY window pixels of a Shift-left drag
  std::optional<float> fov;                 // radians
  // An explicit camera, placed before the moves above: eye, the point looked at, scene's up.
  std::optional<std::vector<float>> eye;     // X, Y, Z in world coordinates
  std::optional<std::vector<float>> lookAt;  // X, Y, Z
  std::optional<std::vector<float>> up;      // X, Y, Z
  // The frame's width and height in pixels, as the window's frame would be.
  int width = 350;
  int height = 350;
};

// The usage lines of the options, as both commands print them.
inline constexpr char kNavigationOptionsUsage[] =
    "  --size WxH            the frame's size in pixels (default 350x350); the field of view\n"
    "                        spans the shorter side, as in a window of that size\n"
    "  --move DX,DY,DZ       translate the camera by this vector in camera coordinates\n"
    "                        (each at most 1e6 in size)\n"
    "  --orbit DX,DY         a Shift-left drag of DX, DY window pixels (y down) from the centre\n"
    "                        (each at most 1e6 in size)\n"
    "  --fov RAD             field of view in radians, above 0 and at most 6.2832 (kept\n"
    "                        within 0.017 to 3.0)\n"
    "  --eye X,Y,Z           put the eye at this world position (before the options above)\n"
    "  --look-at X,Y,Z       turn the camera to look at this world point (orbiting turns\n"
    "                        about it)\n"
    "  --up X,Y,Z            the scene's up for --eye and --look-at (default: the up of the\n"
    "                        pose the scene opens with)\n"
    "                        (--eye, --look-at, --up: each coordinate at most 1e17 in size)\n";

// True for --size, --move, --orbit, --fov, --eye, --look-at and --up.
bool IsNavigationOption(const std::string& arg);
// Takes the value of one of them into `options`; answers an error message when it is bad.
std::optional<std::string> ParseNavigationOption(const std::string& arg, const std::string& value,
                                                 NavigationOptions& options);
// The options together: an error message when they cannot make a camera (an eye on the point
// it looks at, a zero up).
std::optional<std::string> CheckNavigationOptions(const NavigationOptions& options);
// Places the explicit camera, then sets the field of view, translates and orbits, as the
// options say. The view shows its frame at the options' size already (FirstShow).
void ApplyNavigationOptions(const NavigationOptions& options, AppView& view);

// The options that draw the view on show again from a scene's opening pose: its frame's size,
// eye, the point ahead it turns about, up and field of view ("--size 700x500 --eye X,Y,Z
// --look-at X,Y,Z --up X,Y,Z --fov RAD"), each number written to come back as the same float.
// Whatever the view, ParseNavigationText takes them back: an eye beyond the options' range is
// brought within it, and the point looked at lies far enough ahead to keep the direction where
// the eye's coordinates are coarse.
std::string NavigationText(const AppView& view);
// The navigation options among the words of a text (a copied view, or a whole command line:
// other words are passed over), each followed by its value or joined to it by '='. An error
// message when one is bad, when they cannot make a camera, or when the text holds none.
std::optional<std::string> ParseNavigationText(std::string_view text, NavigationOptions& options);

}  // namespace tav
