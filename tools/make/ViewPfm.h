// Portable float maps (PFM) as the depth images of depth views: a text header of four
// whitespace-separated words ("Pf" for one channel, the width, the height, and a scale whose
// sign gives the byte order, negative for little-endian, and whose magnitude multiplies the
// values), one whitespace byte (or "\r\n" where the raster's length shows it), then 32-bit
// floats, the bottom row first. Depth networks and
// stereo benchmarks write them, as depths or as disparities.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ViewPng.h"

namespace tav::make {

// Whether the file's name ends in ".pfm" (in any case).
[[nodiscard]] bool IsPfmFile(const std::filesystem::path& path);

// Reads a one-channel PFM held in bytes into out: the values as stored times the magnitude of
// the header's scale, rows top first; not-a-number and infinite values are kept as they are
// (what they mean depends on what the map holds). Every count is checked against the bytes
// before anything is allocated. False with a one-line reason naming the file as `name` and
// saying where it is damaged ("PFM header of F: ...", "PFM raster of F: ...").
bool ReadPfm(std::string_view bytes, const std::string& name, DepthPicture& out,
             std::string& error);

// The same for a regular file.
bool ReadPfmFile(const std::filesystem::path& path, DepthPicture& out, std::string& error);

}  // namespace tav::make
