// OpenEXR files as the depth images of depth views, as tav import reads them: the header walked
// and checked, the depth channel chosen and read through the library, then a view made of the
// map with a colour picture of its size. The last word of the input picks the kind of depth,
// the lens, and whether the view names the channel R.
//
// A refused file says why in one line naming the file, starting with where it is at fault. An
// accepted one holds a value for each pixel of its display window, no more than the limits of
// a depth map and of its bytes allow (ViewExr.cpp). A view made of it is refused in one line
// naming a file, or gives a point for every measured pixel, at a finite place with a finite
// patch; its depths are 0 or positive and finite.
#include "DepthMapChecks.h"
#include "make/ViewExr.h"

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = WriteInput("input.exr", data, size);
  const std::uint32_t options = WordAt(data, size, size - 4);
  const std::string channel = options & 32 ? "R" : "";
  DepthPicture map;
  std::string error;
  if (!ReadExrFile(input, channel, map, error)) {
    RequireOneLine(error, input);
    Require(size == 0 || error.starts_with("EXR header of ") || error.starts_with("EXR pixels of "),
            "a refused file says where it is at fault", error);
    return 0;
  }
  const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
  Require(map.width > 0 && map.height > 0 && map.values.size() == count &&
              count <= std::size_t(kMaxPngPixels) && count <= 1024 * size,
          "an accepted map has a value for each pixel, within the limits");
  if (count <= kMostViewPixels)
    CheckDepthMapView(map, "input.exr", options, channel.empty() ? "" : "depth-channel R\n");
  return 0;
}
