// Float maps (PFM) as the depth images of depth views, as tav import reads them: the map, then
// a view made of it with a colour picture of its size. The last word of the input, past the
// raster's end in a file of the right length, picks the kind of depth and the lens.
//
// A refused map says why in one line naming the file, starting with where it is at fault. An
// accepted one holds a value for each of its width x height pixels, no more than its bytes can
// hold. A view made of it is refused in one line naming a file, or gives a point for every
// measured pixel, at a finite place with a finite patch; its depths are 0 or positive and
// finite.
#include "DepthMapChecks.h"
#include "make/ViewPfm.h"

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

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
  if (count <= kMostViewPixels) CheckDepthMapView(map, "input.pfm", WordAt(data, size, size - 4));
  return 0;
}
