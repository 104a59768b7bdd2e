// The pictures of depth views, as tav import reads them: one PNG as a depth image, as a
// disparity map (8 bits allowed) and as a colour picture, and the view they make (the picture
// as both, or the colour picture with a depth image of its size) turned into points. The last
// word of the input, past the end of any PNG, picks the kind of depth (axial, radial or
// disparities, with or without an offset) and the lens. The chunks' checksums are put right before
// reading, so that a changed byte reaches the decoder rather than the checksum test.
//
// A refused picture says why in one line naming it. An accepted one has a pixel (and an alpha,
// where it has alpha) for each of its width x height; a view made of it gives a point for every
// measured pixel, at a finite place with a finite patch.

#include <zlib.h>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/DepthViews.h"
#include "platform/SafeFile.h"

namespace {

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

// Pictures beyond this are skipped before reading, so that runs go to the reading rather than
// to allocating and filling large pictures (the readers' own limit is far larger).
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 16;

std::uint32_t BigEndianWordAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  if (offset + 4 > size) return 0;
  return std::uint32_t{data[offset]} << 24 | std::uint32_t{data[offset + 1]} << 16 |
         std::uint32_t{data[offset + 2]} << 8 | data[offset + 3];
}

// The input with the CRC of every whole chunk (after the 8-byte signature: length, type,
// data, CRC over type and data) made to fit.
std::vector<std::uint8_t> WithChunkChecksums(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::size_t length = BigEndianWordAt(data, size, at);
    if (length > size - at - 12) break;
    const uLong crc = crc32(0, bytes.data() + at + 4, uInt(length + 4));
    for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return bytes;
}

void RequireOneLine(const std::string& error, const std::filesystem::path& file) {
  Require(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line", error);
  Require(error.find(file.string()) != std::string::npos, "a refusal names the file", error);
}

void CheckViewPoints(const std::string& colour, const std::string& depth, std::uint32_t options) {
  const std::string kind =
      options & 4 ? std::string("depth-kind disparity\nbaseline 0.5\ndisparity-scale 4\n") +
                        (options & 8 ? "disparity-offset 0.5\n" : "")
                  : std::string("depth-scale 0.01\ndepth-kind ") +
                        (options & 1 ? "radial" : "axial") + "\n";
  const std::string text = "colour " + colour + "\ndepth " + depth + "\n" + kind +
                           (options & 2 ? "intrinsics 3 2.5 1.5 -0.5\n" : "fov 1.2\n") +
                           "eye 0 0 5\nlook-at 0 0 0\nup 0 1 0\n";
  const std::filesystem::path path =
      WriteInput("input.view", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  DepthView view;
  std::string error;
  Require(LoadDepthView(path, view, error), "pictures that read make a view", error);
  RequireViewPoints(view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* fuzzed, std::size_t size) {
  const std::vector<std::uint8_t> bytes = WithChunkChecksums(fuzzed, size);
  const std::uint8_t* data = bytes.data();
  // The header's width and height follow the signature and the IHDR chunk's length and type.
  if (std::uint64_t{BigEndianWordAt(data, size, 16)} * BigEndianWordAt(data, size, 20) >
      kMostPixels)
    return 0;
  const std::uint32_t options = size >= 4 ? WordAt(data, size, size - 4) : 0;
  const std::filesystem::path input = WriteInput("input.png", data, size);
  DepthPicture depth;
  std::string error;
  const bool isDepth = ReadDepthPng(input, depth, error);
  if (isDepth) {
    Require(depth.width > 0 && depth.height > 0 &&
                depth.values.size() == std::size_t(depth.width) * std::size_t(depth.height),
            "an accepted depth image has its values");
  } else {
    RequireOneLine(error, input);
  }
  // A disparity map may have 8 bits as well; one of 16 reads as the depth image does.
  DepthPicture disparities;
  const bool isDisparity = ReadDepthPng(input, disparities, error, DepthBits::EightOrSixteen);
  if (isDisparity) {
    Require(disparities.values.size() == std::size_t(disparities.width) * disparities.height &&
                (!isDepth || disparities.values == depth.values),
            "an accepted disparity map has its values, those of the depth image");
    for (float v : disparities.values)
      Require(v >= 0.0f && v <= 65535.0f && v == float(int(v)), "stored values are whole");
  } else {
    RequireOneLine(error, input);
    Require(!isDepth, "a depth image reads as a disparity map");
  }
  ColourPicture colour;
  if (!ReadColourPng(input, colour, error)) {
    RequireOneLine(error, input);
    Require(!isDisparity, "a depth image reads as a colour picture too");
    return 0;
  }
  const std::size_t count = std::size_t(colour.width) * std::size_t(colour.height);
  Require(colour.width > 0 && colour.height > 0 && colour.pixels.size() == count &&
              (colour.alpha.empty() || colour.alpha.size() == count),
          "an accepted colour picture has its pixels");
  for (std::uint32_t pixel : colour.pixels)
    Require(pixel <= 0xFFFFFFu, "a colour picture's pixels are 0x00RRGGBB");
  if (isDisparity) {
    Require(disparities.width == colour.width && disparities.height == colour.height,
            "a picture has one size as depth and as colour");
    // An 8-bit grey picture makes a view only as disparities.
    if (isDepth || options & 4) {
      CheckViewPoints("input.png", "input.png", options);
      return 0;
    }
  }
  // A depth image of the colour picture's size, from its pixels, so that its alpha counts.
  DepthPicture made;
  made.width = colour.width;
  made.height = colour.height;
  made.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) made.values[i] = std::uint16_t(colour.pixels[i]);
  ReplacementFile file(WorkPath("made-depth.png"));
  Require(WriteDepthPng(file, made, error) && file.Commit(), "a depth image writes", error);
  CheckViewPoints("input.png", "made-depth.png", options);
  return 0;
}
