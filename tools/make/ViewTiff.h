// TIFF files as the depth images (and colour pictures) of depth views, as photogrammetry, GIS and
// sensor tools export them: one sample a pixel, 32- or 64-bit floats (read as a float map's are:
// depths or disparities in scene units, 0, not-a-number and backgrounds unmeasured) or 8- or 16-bit
// unsigned whole numbers (read as a PNG's are: depth units, 0 unmeasured), in strips or tiles,
// uncompressed or compressed with LZW, Deflate or PackBits (with or without a predictor). The
// first image of the file is read; rows stored from the bottom or columns from the right are
// turned to top-left, transposed orientations refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ViewPng.h"

namespace tav::make {

// Whether the file's name ends in ".tif" or ".tiff" (in any case).
[[nodiscard]] bool IsTiffFile(const std::filesystem::path& path);

// Reads a TIFF depth map held in bytes into out, rows top first, values as stored (floats kept
// as they are, not-a-number and infinite ones too); `wholeNumbers` says whether they are
// unsigned whole numbers. The library reads only these bytes and prints nothing; every size is
// checked against the bytes before the picture is allocated. False with a one-line reason
// naming the file as `name`.
bool ReadTiff(std::string_view bytes, const std::string& name, DepthPicture& out,
              bool& wholeNumbers, std::string& error);

// The same for a regular file.
bool ReadTiffFile(const std::filesystem::path& path, DepthPicture& out, bool& wholeNumbers,
                  std::string& error);

// Reads a TIFF colour picture held in bytes into out, rows top first: grey or RGB samples of 8
// or 16 bits (16 keep their high byte), interleaved, with or without alpha (a last extra sample;
// colours stored multiplied by it are divided back), in strips or tiles, under the compressions
// and orientations a depth map may have. Checked as a depth map is; false with a one-line reason
// naming the file as `name`.
bool ReadColourTiff(std::string_view bytes, const std::string& name, ColourPicture& out,
                    std::string& error);

// The same for a regular file.
bool ReadColourTiffFile(const std::filesystem::path& path, ColourPicture& out, std::string& error);

}  // namespace tav::make
