// LAS files, as lidar surveys deliver their points (versions 1.0 to 1.4, little-endian): a
// public header block, variable-length records passed over, then a record a point of the
// header's length (which may exceed the point format's own with extra bytes). A point's place
// is its integer X, Y, Z times the header's scale factors plus its offsets, in double and
// through the cloud's FileOrigin (map coordinates run to millions); formats 2, 3, 5, 7, 8 and
// 10 give 16-bit colours (taken as bytes where no value of the file exceeds 255), the others
// a grey from the intensity (IntensityGreyFor over the whole cloud; all zero, the sensor
// recorded none, leaves the points white). Normals are fitted. Compressed files (LAZ) are
// refused, as is a header whose counts and offsets the file's size does not hold, before
// anything is allocated.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "LoadedPoints.h"

namespace tav::make {

// Whether the file's name ends in ".las" or ".laz" (in any case): those tav make reads with
// ReadLasFile (which refuses the compressed ones in one line).
[[nodiscard]] bool IsLasFile(const std::filesystem::path& path);

// Reads the points of a LAS file held in bytes into loaded. False with a one-line reason
// saying where the file is damaged ("LAS header: 1000000 points of 34 bytes need 34000000
// bytes after byte 375; the file holds 1200").
bool ReadLas(std::string_view bytes, LoadedPoints& loaded, std::string& reason);

// The same for a regular file; one named ".laz" is refused as compressed without being read.
bool ReadLasFile(const std::filesystem::path& path, LoadedPoints& loaded, std::string& reason);

}  // namespace tav::make
