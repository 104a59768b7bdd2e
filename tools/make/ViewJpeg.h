// JPEG colour pictures of depth views, as RGB-D datasets and photogrammetry projects keep their
// frames: greyscale or YCbCr (any subsampling, baseline or progressive), decoded to 8-bit RGB.
// The pixels are taken in the order they are stored, top row first; an EXIF orientation tag is
// not applied, since a depth map is stored in the same sensor order as the colour frame beside
// it and turning one would part it from the other. CMYK and YCCK pictures are refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ViewPng.h"

namespace tav::make {

// Whether the file's name ends in ".jpg" or ".jpeg" (in any case).
[[nodiscard]] bool IsJpegFile(const std::filesystem::path& path);

// Reads a JPEG picture held in bytes into out (no alpha: every pixel present). Its size is
// checked against kMaxPngPixels and against what its bytes can hold before anything is
// allocated; the decoder's errors and warnings (a truncated or damaged stream) refuse it. False
// with a one-line reason naming the file as `name`.
bool ReadJpeg(std::string_view bytes, const std::string& name, ColourPicture& out,
              std::string& error);

// The same for a regular file.
bool ReadJpegFile(const std::filesystem::path& path, ColourPicture& out, std::string& error);

}  // namespace tav::make
