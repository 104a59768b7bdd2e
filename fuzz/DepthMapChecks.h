// What the fuzz targets of depth images (float maps, EXR files, NumPy arrays, TIFF files) check
// of a map that reads: a view made of it, with a colour picture of its size, the kind of depth
// and the lens picked by `options`, is refused in one line naming a file, or gives a point for
// every measured pixel, at a finite place with a finite patch; its depths are 0 or positive and
// finite. The targets of colour pictures (JPEG, TIFF) check a view made of a picture that reads
// the same way.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "image/Png.h"
#include "make/DepthViews.h"
#include "platform/SafeFile.h"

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

// A view made of an accepted colour picture (`colour`, its file name in the work folder) with a
// 16-bit depth image of its size from its pixels: the kind of depth and the lens picked by
// `options`; refused in one line naming it (depths the lens would make too fine or too coarse),
// or its points as a map's view's are.
inline void CheckColourPictureView(const make::ColourPicture& colour, const std::string& file,
                                   std::uint32_t options) {
  const std::size_t count = std::size_t(colour.width) * std::size_t(colour.height);
  for (std::uint32_t pixel : colour.pixels)
    Require(pixel <= 0xFFFFFFu, "a colour picture's pixels are 0x00RRGGBB");
  if (count > kMostViewPixels) return;
  make::DepthPicture made;
  made.width = colour.width;
  made.height = colour.height;
  made.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) made.values[i] = float(colour.pixels[i] & 0xFFF);
  std::string error;
  ReplacementFile depth(WorkPath("made-depth.png"));
  Require(make::WriteDepthPng(depth, made, error) && depth.Commit(), "a depth image writes", error);
  const std::string text = "colour " + file + "\ndepth made-depth.png\ndepth-scale 0.001\n" +
                           (options & 2 ? "intrinsics 3 2.5 1.5 -0.5\n" : "fov 1.2\n") +
                           "depth-kind " + (options & 1 ? "radial" : "axial") +
                           "\neye 0 0 5\nlook-at 0 0 0\nup 0 1 0\n";
  const std::filesystem::path path =
      WriteInput("input.view", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  make::DepthView view;
  if (!make::LoadDepthView(path, view, error)) {
    Require(error.find('\n') == std::string::npos && error.find(path.string()) != std::string::npos,
            "a refused view says why in one line naming it", error);
    return;
  }
  RequireViewPoints(view);
}

}  // namespace tav::fuzz
