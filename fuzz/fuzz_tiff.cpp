// TIFF files as the depth images and colour pictures of depth views, as tav import reads them:
// the directory, the strips or tiles (uncompressed, LZW, Deflate, PackBits), then a view made of
// the map with a colour picture of its size, and one made of the picture with a depth image of
// its size. The last word of the input picks the kind of depth and the lens.
//
// A refused file says why in one line naming it, and the library prints nothing. An accepted
// map holds a value for each of its width x height pixels, no more than its bytes can expand
// to; whole numbers are whole and within 16 bits. An accepted picture has a pixel (0x00RRGGBB)
// and, where it has alpha, an alpha for each. A view made of either is refused in one line
// naming a file, or gives a point for every measured pixel, at a finite place with a finite
// patch; its depths are 0 or positive and finite.
#include "DepthMapChecks.h"
#include "make/ViewTiff.h"

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

namespace {

// Deflate's 1032 to 1 and LZW's 1400 to 1 are the most a byte expands to.
constexpr std::size_t kMostExpansion = 1400;

void CheckDepthMap(const std::filesystem::path& input, const std::uint8_t* data, std::size_t size) {
  DepthPicture map;
  bool wholeNumbers = false;
  std::string error;
  if (!ReadTiffFile(input, map, wholeNumbers, error)) {
    RequireOneLine(error, input);
    Require(size == 0 || error.starts_with("TIFF depth image "), "a refusal says what it read",
            error);
    return;
  }
  const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
  Require(map.width > 0 && map.height > 0 && map.values.size() == count &&
              count <= kMostExpansion * size,
          "an accepted map has a value for each pixel, within what its bytes expand to");
  if (wholeNumbers) {
    for (float v : map.values)
      Require(v >= 0.0f && v <= 65535.0f && v == float(int(v)), "whole numbers are whole");
  }
  if (count <= kMostViewPixels) CheckDepthMapView(map, "input.tif", WordAt(data, size, size - 4));
}

void CheckColourPicture(const std::filesystem::path& input, const std::uint8_t* data,
                        std::size_t size) {
  ColourPicture colour;
  std::string error;
  if (!ReadColourTiffFile(input, colour, error)) {
    RequireOneLine(error, input);
    Require(size == 0 || error.starts_with("TIFF colour picture "), "a refusal says what it read",
            error);
    return;
  }
  const std::size_t count = std::size_t(colour.width) * std::size_t(colour.height);
  Require(colour.width > 0 && colour.height > 0 && colour.pixels.size() == count &&
              (colour.alpha.empty() || colour.alpha.size() == count) &&
              count <= kMostExpansion * size,
          "an accepted picture has its pixels, within what its bytes expand to");
  CheckColourPictureView(colour, "input.tif", WordAt(data, size, size - 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = WriteInput("input.tif", data, size);
  CheckDepthMap(input, data, size);
  CheckColourPicture(input, data, size);
  return 0;
}
