// The navigation options `tav render` and `tav raytrace` share: they move the camera as a
// user could in the window before the frame, so that both commands see the same view.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tav {
class AppView;
}

namespace tav::cli {

struct NavigationOptions {
  std::optional<std::vector<float>> move;   // DX, DY, DZ in camera coordinates
  std::optional<std::vector<float>> orbit;  // DX, DY window pixels of a Shift-left drag
  std::optional<float> fov;                 // radians
};

// The usage lines of the options, as both commands print them.
inline constexpr char kNavigationOptionsUsage[] =
    "  --move DX,DY,DZ       translate the camera by this vector in camera coordinates\n"
    "                        (each at most 1e6 in size)\n"
    "  --orbit DX,DY         a Shift-left drag of DX, DY window pixels (y down) from the centre\n"
    "                        (each at most 1e6 in size)\n"
    "  --fov RAD             field of view in radians, below 3.14 (not below 0.017)\n";

// True for --move, --orbit and --fov.
bool IsNavigationOption(const std::string& arg);
// Takes the value of one of them into `options`; answers an error message when it is bad.
std::optional<std::string> ParseNavigationOption(const std::string& arg, const std::string& value,
                                                 NavigationOptions& options);
// Sets the field of view, then translates, then orbits, as the options say.
void ApplyNavigationOptions(const NavigationOptions& options, AppView& view);

}  // namespace tav::cli
