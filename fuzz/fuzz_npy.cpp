// NumPy arrays as the depth images of depth views, as tav import reads them: the strict header,
// the elements, then a view made of the map with a colour picture of its size. The last word of
// the input, past the data's end in a file of the right length, picks the kind of depth and the
// lens.
//
// A refused array says why in one line naming the file, starting with where it is at fault. An
// accepted one holds a value for each of its height x width pixels, no more than its bytes can
// hold. A view made of it is refused in one line naming a file, or gives a point for every
// measured pixel, at a finite place with a finite patch; its depths are 0 or positive and
// finite.
#include "DepthMapChecks.h"
#include "make/ViewNpy.h"

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = WriteInput("input.npy", data, size);
  DepthPicture map;
  NpyElements elements = NpyElements::Floats;
  std::string error;
  if (!ReadNpyFile(input, map, elements, error)) {
    RequireOneLine(error, input);
    Require(size == 0 || error.starts_with("NPY header of ") || error.starts_with("NPY data of "),
            "a refused array says where it is at fault", error);
    return 0;
  }
  const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
  Require(map.width > 0 && map.height > 0 && map.values.size() == count && count < size,
          "an accepted array has a value for each pixel, within its bytes");
  if (count <= kMostViewPixels) CheckDepthMapView(map, "input.npy", WordAt(data, size, size - 4));
  return 0;
}
