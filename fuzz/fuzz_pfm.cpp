// Float maps (PFM) as the depth images of depth views, as tav import reads them: the map, then
// a view made of it with a colour picture of its size. The last word of the input, past the
// raster's end in a file of the right length, picks the kind of depth and the lens.
//
// A refused map says why in one line naming the file, starting with where it is at fault. An
// accepted one holds a value for each of its width x height pixels, no more than its bytes can
// hold. A view made of it is refused in one line naming a file, or gives a point for every
// measured pixel, at a finite place with a finite patch; its depths are 0 or positive and
// finite.
#include <cmath>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "image/Png.h"
#include "make/DepthViews.h"
#include "make/ViewPfm.h"

namespace {

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

// Maps beyond this make no view, so that runs go to the reading rather than to making large
// pictures and points (the reader's own limit is far larger).
constexpr std::size_t kMostPixels = std::size_t{1} << 16;

void RequireOneLine(const std::string& error, const std::filesystem::path& file) {
  Require(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line", error);
  Require(error.find(file.string()) != std::string::npos, "a refusal names the file", error);
}

void CheckView(const DepthPicture& map, std::uint32_t options) {
  const std::filesystem::path colour = WorkPath("colour.png");
  Require(WritePng(colour.string(), FrameBuffer(map.width, map.height, 0x808080)),
          "a colour picture writes");
  const char* kinds[] = {"axial\n", "radial\n", "disparity\nbaseline 0.5\n",
                         "disparity\nbaseline 2\ndisparity-offset -1.5\n"};
  const std::string text = "colour colour.png\ndepth input.pfm\n" +
                           std::string(options & 16 ? "depth-scale 0.01\n" : "") +
                           (options & 4 ? "intrinsics 3 2.5 1.5 -0.5\n" : "fov 1.2\n") +
                           "eye 0 0 5\nlook-at 0 0 0\nup 0 1 0\ndepth-kind " + kinds[options & 3];
  const std::filesystem::path path =
      WriteInput("input.view", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  DepthView view;
  std::string error;
  if (!LoadDepthView(path, view, error)) {
    // Disparities with a depth scale are refused by the view file; depths out of reach by it.
    Require(error.find('\n') == std::string::npos && error.find(path.string()) != std::string::npos,
            "a refused view says why in one line naming it", error);
    return;
  }
  for (float depth : view.depth.values)
    Require(depth == 0.0f || (depth > 0.0f && std::isfinite(depth)),
            "a view's depths are 0 (unmeasured) or positive and finite");
  RequireViewPoints(view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = WriteInput("input.pfm", data, size);
  DepthPicture map;
  std::string error;
  if (!ReadPfmFile(input, map, error)) {
    RequireOneLine(error, input);
    Require(size == 0 || error.starts_with("PFM header of ") || error.starts_with("PFM raster of "),
            "a refused map says where it is at fault", error);
    return 0;
  }
  const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
  Require(map.width > 0 && map.height > 0 && map.values.size() == count && 4 * count < size,
          "an accepted map has a value for each pixel, within its bytes");
  if (count <= kMostPixels) CheckView(map, WordAt(data, size, size - 4));
  return 0;
}
