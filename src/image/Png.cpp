/*
 * Converts between frame buffers of 0x00RRGGBB words, with row 0 at the bottom, and PNG files,
 * using libpng's simplified API. Writing packs the pixels into a top-first RGB byte buffer and
 * writes it to a ReplacementFile's stream; the path overload then commits that file. Reading
 * checks the header's size against kMaxPngPixels and against the file's length, decodes to RGB
 * over black, and flips the rows into a new buffer. Only after all of that is the result moved
 * into the caller's frame. The PngImage wrapper frees libpng's state on every return.
 */
#include "image/Png.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Debug.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

namespace tav {

namespace {

// Releases the simplified-API state on every path.
struct PngImage {
  png_image image;
  PngImage() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
};

}  // namespace

// Worked example: 8192 x 8192 gives rowBytes 1 + 1024 = 1025 and rawBytes 8,396,800, so the file
// needs at least 8133 bytes; a negative fileBytes is always refused.
bool PngCanHold(std::int64_t width, std::int64_t height, std::int64_t fileBytes) {
  // The least a row can take is one filter byte and one bit per pixel, and deflate expands at
  // most 1032 times (a 258-byte match coded in two bits); a little slack covers the stream's
  // first bytes.
  const std::int64_t rowBytes = 1 + (width + 7) / 8;
  const std::int64_t rawBytes = height * rowBytes;
  return fileBytes >= 0 && rawBytes <= 1032 * fileBytes + 4096;
}

bool WritePng(ReplacementFile& file, std::int32_t width, std::int32_t height,
              const std::uint32_t* pixels) {
  const std::string path = file.Target().string();
  // The product is taken in 64 bits so that it cannot overflow int32. The cap bounds the RGB
  // buffer below at 3 << 26 bytes.
  if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMaxPngPixels ||
      pixels == nullptr) {
    DebugPrintf("WritePng(): bad image size %d x %d for file %s\n", width, height, path.c_str());
    return false;
  }
  // Top row first, three bytes a pixel.
  std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
  for (std::int32_t y = 0; y < height; ++y) {
    // Rows are flipped: with height 4, PNG row 0 is taken from frame row 3, the top of the
    // picture.
    const std::uint32_t* row = pixels + std::size_t(height - 1 - y) * width;
    std::uint8_t* out = rgb.data() + std::size_t(y) * width * 3;
    for (std::int32_t x = 0; x < width; ++x) {
      // Red comes from bits 16 to 23; the top byte is dropped.
      out[3 * x] = std::uint8_t(row[x] >> 16);
      out[3 * x + 1] = std::uint8_t(row[x] >> 8);
      out[3 * x + 2] = std::uint8_t(row[x]);
    }
  }
  if (file.Stream() == nullptr) {
    DebugPrintf("WritePng(): can't write file %s: %s\n", path.c_str(), file.Error().c_str());
    return false;
  }
  PngImage png;
  png.image.width = png_uint_32(width);
  png.image.height = png_uint_32(height);
  png.image.format = PNG_FORMAT_RGB;
  // The zeros ask for no 8-bit conversion and for a row stride that libpng works out from the
  // width and format; no colour map is passed.
  if (!png_image_write_to_stdio(&png.image, file.Stream(), 0, rgb.data(), 0, nullptr)) {
    DebugPrintf("WritePng(): can't write file %s: %s\n", path.c_str(), png.image.message);
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::uint32_t* pixels) {
  ReplacementFile file(path);
  // Commit is reached only after a complete write.
  if (!WritePng(file, width, height, pixels)) return false;
  if (!file.Commit()) {
    DebugPrintf("WritePng(): can't write file %s: %s\n", path.c_str(), file.Error().c_str());
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const FrameBuffer& frame) {
  // Negative sizes count as 0 here, so they still reach the size check in the overload below.
  if (frame.pixels.size() != std::size_t(std::max(frame.width, 0)) * std::max(frame.height, 0)) {
    DebugPrintf("WritePng(): bad image size %d x %d for file %s\n", frame.width, frame.height,
                path.c_str());
    return false;
  }
  return WritePng(path, frame.width, frame.height, frame.pixels.data());
}

bool ReadPng(const std::string& path, FrameBuffer& frame) {
  std::string reason;
  StdioFile file = OpenRegularFileStream(path, reason);
  if (!file) {
    DebugPrintf("ReadPng(): can't read file %s: %s\n", path.c_str(), reason.c_str());
    return false;
  }
  PngImage png;
  // Only the header is read at this point, so the size checks below run before any pixel data is
  // decoded.
  if (!png_image_begin_read_from_stdio(&png.image, file.get())) {
    DebugPrintf("ReadPng(): can't read file %s: %s\n", path.c_str(), png.image.message);
    return false;
  }
  const std::int64_t width = png.image.width, height = png.image.height;
  if (width <= 0 || height <= 0 || width * height > kMaxPngPixels) {
    DebugPrintf("ReadPng(): file %s is too large (%lld x %lld)\n", path.c_str(),
                static_cast<long long>(width), static_cast<long long>(height));
    return false;
  }
  // The decoded picture is sized by the header, so a few bytes could claim a huge one: check
  // first that the file is long enough to hold that many pixels at all.
  const std::int64_t fileBytes = DescriptorLength(fileno(file.get()));
  if (!PngCanHold(width, height, fileBytes)) {
    DebugPrintf("ReadPng(): file %s claims %lld x %lld pixels, more than its %lld bytes can hold\n",
                path.c_str(), static_cast<long long>(width), static_cast<long long>(height),
                static_cast<long long>(fileBytes));
    return false;
  }
  // Setting the format after the header is read makes libpng convert grey, palette and 16-bit
  // images to 8-bit RGB. The black background is used when alpha is composited.
  png.image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png.image));
  const png_color black = {0, 0, 0};
  if (!png_image_finish_read(&png.image, &black, rgb.data(), 0, nullptr)) {
    DebugPrintf("ReadPng(): can't read file %s: %s\n", path.c_str(), png.image.message);
    return false;
  }
  // The picture is built apart from frame, so frame stays unchanged on every failure above.
  FrameBuffer result(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rgb.data() + std::size_t((height - 1 - y) * width * 3);
    std::uint32_t* row = result.pixels.data() + std::size_t(y * width);
    for (std::int64_t x = 0; x < width; ++x)
      row[x] = std::uint32_t(in[3 * x]) << 16 | std::uint32_t(in[3 * x + 1]) << 8 | in[3 * x + 2];
  }
  frame = std::move(result);
  return true;
}

}  // namespace tav
