/*
 * Builds the two little-endian BMP headers of a 32-bit image and writes them, with the pixels,
 * through a replacement file. The sized overload checks that the file size fits the 32-bit size
 * field before opening anything. The frame overload checks the pixel count against width × height
 * and then calls the sized one. Each write stops at its first failure, reports it on the debug
 * channel and returns without committing.
 */
#include "image/Bmp.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "platform/Debug.h"
#include "platform/SafeFile.h"

namespace tav {

namespace {

// Stores the value low byte first, at `at` and `at + 1`.
template <std::size_t N>
void Put16(std::array<std::uint8_t, N>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = std::uint8_t(value);
  bytes[at + 1] = std::uint8_t(value >> 8);
}

// Stores four bytes, low byte first: kBmpHeadersSize, 54, at offset 10 becomes the bytes 0x36, 0,
// 0, 0.
template <std::size_t N>
void Put32(std::array<std::uint8_t, N>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, kBmpFileHeaderSize> BmpFileHeader(std::int32_t width,
                                                           std::int32_t height) {
  std::array<std::uint8_t, kBmpFileHeaderSize> header{};
  Put16(header, 0, 0x4D42);  // "BM"
  // The file size is 4 bytes per pixel plus the 54 header bytes: a 2 x 3 image gives 24 + 54 = 78.
  Put32(header, 2, std::uint32_t(width) * std::uint32_t(height) * 4 + kBmpHeadersSize);
  Put32(header, 10, kBmpHeadersSize);  // pixel data offset; both reserved words stay 0
  return header;
}

std::array<std::uint8_t, kBmpInfoHeaderSize> BmpInfoHeader(std::int32_t width,
                                                           std::int32_t height) {
  std::array<std::uint8_t, kBmpInfoHeaderSize> header{};
  Put32(header, 0, kBmpInfoHeaderSize);
  Put32(header, 4, std::uint32_t(width));
  Put32(header, 8, std::uint32_t(height));  // positive: bottom-up rows
  Put16(header, 12, 1);                     // planes
  Put16(header, 14, 32);                    // bits per pixel
  // Compression, image size, resolutions and colour counts are all 0.
  return header;
}

void ImageUtilWriteBMP(const std::string& path, std::int32_t width, std::int32_t height,
                       const std::uint32_t* pixels) {
  // The size field holds 32 bits; anything larger, or a negative size, cannot be written.
  const std::int64_t pixelBytes = std::int64_t(width) * height * 4;
  // pixelBytes is computed in 64 bits, so it cannot overflow before this check. The limit keeps
  // pixels plus headers within 0xFFFFFFFF, and a null pixel pointer passes only for an image with
  // no pixels.
  if (width < 0 || height < 0 || pixelBytes > 0xFFFFFFFFll - kBmpHeadersSize ||
      (pixelBytes > 0 && pixels == nullptr)) {
    DebugPrintf("ImageUtilWriteBMP(): bad image size %d x %d for file %s\n", width, height,
                path.c_str());
    return;
  }
  // Until Commit, the target keeps its old contents, so each early return below leaves it
  // unchanged.
  ReplacementFile file(path);
  if (!file.IsOpen()) {
    DebugPrintf("ImageUtilWriteBMP(): can't open file %s to write!\n", path.c_str());
    return;
  }
  const auto fileHeader = BmpFileHeader(width, height);
  if (!file.Write(fileHeader.data(), fileHeader.size())) {
    DebugOutput("ImageUtilWriteBMP() bitmapFILEheader write error!\n");
    return;
  }
  const auto infoHeader = BmpInfoHeader(width, height);
  if (!file.Write(infoHeader.data(), infoHeader.size())) {
    DebugOutput("ImageUtilWriteBMP() bitmapINFOheader write error!\n");
    return;
  }
  // The pixel words go out in memory order: blue, green, red, top byte on this
  // little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  // All width × height × 4 bytes go out in one write. Commit follows only if that write succeeds.
  const std::size_t size = std::size_t(pixelBytes);
  if (!file.Write(pixels, size) || !file.Commit()) {
    DebugPrintf("ImageUtilWriteBMP(): pixel data write error for file %s!\n", path.c_str());
    return;
  }
}

void ImageUtilWriteBMP(const std::string& path, const FrameBuffer& frame) {
  // Negative sides count as 0, so a -1 x 5 frame passes here only with no pixels, and the sized
  // overload then rejects the negative width.
  if (frame.pixels.size() != std::size_t(std::max(frame.width, 0)) * std::max(frame.height, 0)) {
    DebugPrintf("ImageUtilWriteBMP(): bad image size %d x %d for file %s\n", frame.width,
                frame.height, path.c_str());
    return;
  }
  ImageUtilWriteBMP(path, frame.width, frame.height, frame.pixels.data());
}

}  // namespace tav
