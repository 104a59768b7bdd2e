// PNG files of frame buffers, for snapshots, test baselines and image comparison. Frame
// buffer row 0 is the bottom of the picture; PNG stores the top row first, so rows are
// flipped both ways. Colours are 8-bit RGB; the pixels' top byte is not stored and reads
// back as 0.
#pragma once

#include <cstdint>
#include <string>

#include "image/FrameBuffer.h"

namespace tav {

class ReplacementFile;

// Writes an RGB PNG beside path and renames it over path when complete. False, with one line
// on the debug output channel, when the file cannot be written.
bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::uint32_t* pixels);
bool WritePng(const std::string& path, const FrameBuffer& frame);
// The same into a replacement file that the caller commits (with others, say).
bool WritePng(ReplacementFile& file, std::int32_t width, std::int32_t height,
              const std::uint32_t* pixels);

// Reads any PNG (grey, palette, alpha composited over black, 16-bit reduced to 8) into frame
// as 0x00RRGGBB pixels with row 0 at the bottom. False, with one line naming the file and the
// reason, and frame untouched, when the file cannot be read or is larger than the viewer
// handles (kMaxPngPixels).
bool ReadPng(const std::string& path, FrameBuffer& frame);

inline constexpr std::int64_t kMaxPngPixels = std::int64_t{1} << 26;

// Whether a PNG file of fileBytes bytes can hold width x height pixels at all: the fewest
// bytes any such file needs is its smallest raw rows at deflate's largest expansion. ReadPng
// refuses files that claim more, before it decodes anything.
[[nodiscard]] bool PngCanHold(std::int64_t width, std::int64_t height, std::int64_t fileBytes);

}  // namespace tav
