// JPEG files as the colour pictures of depth views, as tav import reads them: the headers, the
// decoding (baseline or progressive, any subsampling, grey or YCbCr), then a view made of the
// picture with a depth image of its size. The last word of the input picks the kind of depth
// and the lens.
//
// A refused picture says why in one line naming it. An accepted one has a pixel (0x00RRGGBB,
// no alpha) for each of its width x height, no more than its bytes can hold; a view made of it
// is refused in one line naming it, or gives a point for every measured pixel, at a finite place
// with a finite patch.
#include "DepthMapChecks.h"
#include "make/ViewJpeg.h"

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

namespace {

// The size in the first frame header (SOFn), 0 when there is none: pictures beyond a view's
// size are not decoded, so that runs go to the headers and the decoder rather than to
// allocating large pictures (the reader's own limit is far larger).
std::uint64_t FramePixels(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 2; at + 9 <= size; ++at) {
    const std::uint8_t marker = data[at + 1];
    if (data[at] != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 ||
        marker == 0xCC)
      continue;
    const std::uint64_t height = data[at + 5] << 8 | data[at + 6];
    const std::uint64_t width = data[at + 7] << 8 | data[at + 8];
    return width * height;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (FramePixels(data, size) > kMostViewPixels) return 0;
  const std::filesystem::path input = WriteInput("input.jpg", data, size);
  ColourPicture colour;
  std::string error;
  if (!ReadJpegFile(input, colour, error)) {
    RequireOneLine(error, input);
    return 0;
  }
  const std::size_t count = std::size_t(colour.width) * std::size_t(colour.height);
  Require(colour.width > 0 && colour.height > 0 && colour.pixels.size() == count &&
              colour.alpha.empty() && count <= 4096 * size,
          "an accepted picture has its pixels, no alpha, within what its bytes can hold");
  CheckColourPictureView(colour, "input.jpg", WordAt(data, size, size - 4));
  return 0;
}
