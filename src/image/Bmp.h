// Writing 32-bit uncompressed BMP files from frame buffers. Pixels are written as they stand
// (blue, green, red, then the top byte, which is not cleared), the first row in memory as
// the first row of the file: a positive height, so viewers show it at the bottom, matching
// the frame buffer's row 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "image/FrameBuffer.h"

namespace tav {

inline constexpr int kBmpFileHeaderSize = 14;
inline constexpr int kBmpInfoHeaderSize = 40;
inline constexpr int kBmpHeadersSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;

// The two headers, little-endian, for a width by height 32-bit image.
std::array<std::uint8_t, kBmpFileHeaderSize> BmpFileHeader(std::int32_t width, std::int32_t height);
std::array<std::uint8_t, kBmpInfoHeaderSize> BmpInfoHeader(std::int32_t width, std::int32_t height);

// Writes width * height pixels to path. Failures are reported only as one line on the debug
// output channel; the file is written beside the target and renamed over it when complete,
// so a failed write never leaves a truncated or half-replaced file.
void ImageUtilWriteBMP(const std::string& path, std::int32_t width, std::int32_t height,
                       const std::uint32_t* pixels);
void ImageUtilWriteBMP(const std::string& path, const FrameBuffer& frame);

}  // namespace tav
