// What the fuzz targets of depth images (float maps, EXR files, NumPy arrays) check of a map
// that reads: a view made of it, with a colour picture of its size, the kind of depth and the
// lens picked by `options`, is refused in one line naming a file, or gives a point for every
// measured pixel, at a finite place with a finite patch; its depths are 0 or positive and
// finite.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "image/Png.h"
#include "make/DepthViews.h"

namespace tav::fuzz {

// Maps beyond this make no view, so that runs go to the reading rather than to making large
// pictures and points (the readers' own limits are far larger).
inline constexpr std::size_t kMostViewPixels = std::size_t{1} << 16;

inline void RequireOneLine(const std::string& error, const std::filesystem::path& file) {
  Require(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line", error);
  Require(error.find(file.string()) != std::string::npos, "a refusal names the file", error);
}

// `depth` is the map's file name in the work folder; `lines` more lines of the view; `colour`
// the colour picture's file there, when not a grey PNG of the map's size written for it.
inline void CheckDepthMapView(const make::DepthPicture& map, const std::string& depth,
                              std::uint32_t options, const std::string& lines = {},
                              const std::string& colour = {}) {
  if (colour.empty())
    Require(WritePng(WorkPath("colour.png").string(), FrameBuffer(map.width, map.height, 0x808080)),
            "a colour picture writes");
  const char* kinds[] = {"axial\n", "radial\n", "disparity\nbaseline 0.5\n",
                         "disparity\nbaseline 2\ndisparity-offset -1.5\n"};
  const std::string text = "colour " + (colour.empty() ? "colour.png" : colour) + "\ndepth " +
                           depth + "\n" + lines +
                           std::string(options & 16 ? "depth-scale 0.01\n" : "") +
                           (options & 4 ? "intrinsics 3 2.5 1.5 -0.5\n" : "fov 1.2\n") +
                           "eye 0 0 5\nlook-at 0 0 0\nup 0 1 0\ndepth-kind " + kinds[options & 3];
  const std::filesystem::path path =
      WriteInput("input.view", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  make::DepthView view;
  std::string error;
  if (!make::LoadDepthView(path, view, error)) {
    // Disparities with a depth scale are refused by the view file; depths out of reach by it.
    Require(error.find('\n') == std::string::npos && error.find(path.string()) != std::string::npos,
            "a refused view says why in one line naming it", error);
    return;
  }
  for (float value : view.depth.values)
    Require(value == 0.0f || (value > 0.0f && std::isfinite(value)),
            "a view's depths are 0 (unmeasured) or positive and finite");
  RequireViewPoints(view);
}

}  // namespace tav::fuzz
