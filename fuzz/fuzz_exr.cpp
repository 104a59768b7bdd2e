// OpenEXR files as the depth images and colour pictures of depth views, as tav import reads
// them: the header walked and checked, the chunks checked against the file, the depth channel
// and the colour channels chosen and read through the library, alone and together, then a
// view made of the map with a colour picture of its size (the file itself where it has
// colour). The last word of the input picks the kind of depth, the lens, whether the view
// names the depth channel R, and whether it names the colour layer ViewLayer.Combined.
//
// A refused file says why in one line naming the file, starting with where it is at fault. An
// accepted one holds a value (and a colour) for each pixel of its display window, no more than
// the limits of a map and of its bytes allow (ExrFile.cpp); its depth and colour read together
// are the size of those read alone. A view made of it is refused in one line naming a file, or
// gives a point for every measured pixel, at a finite place with a finite patch; its depths are 0
// or positive and finite.
#include <cstring>

#include "DepthMapChecks.h"
#include "make/ExrColour.h"
#include "make/ViewExr.h"

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

namespace {

void RequireWhere(const std::string& error, const std::filesystem::path& input, std::size_t size) {
  RequireOneLine(error, input);
  Require(size == 0 || error.starts_with("EXR header of ") || error.starts_with("EXR pixels of "),
          "a refused file says where it is at fault", error);
}

// Whether the file says it is compressed by DWA, whose lossy channels pack a flat picture
// tighter than the pixels-a-byte bound of the others.
bool SaysDwa(const std::uint8_t* data, std::size_t size) {
  static const std::string kKey = std::string("compression") + '\0' + "compression" + '\0';
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t at = bytes.find(kKey);
  return at != std::string_view::npos && at + kKey.size() + 4 < size &&
         (bytes[at + kKey.size() + 4] == 8 || bytes[at + kKey.size() + 4] == 9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = WriteInput("input.exr", data, size);
  const std::uint32_t options = WordAt(data, size, size - 4);
  const std::string channel = options & 32 ? "R" : "";
  const std::string layer = options & 64 ? "ViewLayer.Combined" : "";
  DepthPicture map;
  std::string error;
  const bool isDepth = ReadExrFile(input, channel, map, error);
  if (!isDepth) RequireWhere(error, input, size);
  const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
  if (isDepth)
    Require(map.width > 0 && map.height > 0 && map.values.size() == count &&
                count <= std::size_t(kMaxPngPixels) &&
                (count <= 1024 * size || SaysDwa(data, size)),
            "an accepted map has a value for each pixel, within the limits");
  ColourPicture colour;
  const bool isColour = ReadExrColourFile(input, layer, colour, error);
  if (!isColour) {
    RequireWhere(error, input, size);
  } else {
    const std::size_t pixels = std::size_t(colour.width) * std::size_t(colour.height);
    Require(colour.width > 0 && colour.height > 0 && colour.pixels.size() == pixels &&
                (colour.alpha.empty() || colour.alpha.size() == pixels) &&
                pixels <= std::size_t(kMaxPngPixels),
            "an accepted colour picture has a colour for each pixel, within the limits");
    for (std::uint32_t pixel : colour.pixels)
      Require(pixel <= 0xFFFFFFu, "a colour picture's pixels are 0x00RRGGBB");
  }
  if (isDepth && isColour) {
    DepthPicture both;
    ColourPicture coloured;
    Require(ReadExrDepthAndColourFile(input, channel, layer, both, coloured, error),
            "a file whose depth and colour read alone reads with both", error);
    // Not their values: where a damaged chunk inflates to fewer bytes than its pixels take, the
    // library copies the rest from its buffer as it finds it, which differs from read to read.
    Require(both.width == map.width && both.height == map.height &&
                both.values.size() == map.values.size() &&
                coloured.pixels.size() == colour.pixels.size() &&
                coloured.alpha.size() == colour.alpha.size(),
            "the depth and colour read together are the size of those read alone");
  }
  if (isDepth && count <= kMostViewPixels) {
    std::string lines = channel.empty() ? "" : "depth-channel R\n";
    if (isColour && !layer.empty()) lines += "colour-layer " + layer + "\n";
    CheckDepthMapView(map, "input.exr", options, lines, isColour ? "input.exr" : "");
  }
  return 0;
}
