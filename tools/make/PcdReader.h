// PCD point cloud files: a text header (FIELDS with their SIZE, TYPE and COUNT, WIDTH and
// HEIGHT, POINTS, DATA ascii, binary or binary_compressed) and the points after it. Fields x,
// y and z give the position, rgb or rgba a packed 0x??RRGGBB colour (stored as a float's bits
// or an unsigned), normal_x, normal_y and normal_z the normal, and where there is no colour,
// intensity a grey (as a text cloud's intensity, IntensityGreyFor over the whole cloud); every
// other field is passed over. Points whose
// position is not a number (the empty places of organised clouds) are dropped. Every count
// and size is checked against the file before anything is allocated. An organised cloud
// (HEIGHT above 1: a depth camera's pixels) or a VIEWPOINT other than the identity gives the
// sensor's pose (LoadedPoints::sensor): at VIEWPOINT's tx ty tz, turned by its unit quaternion
// qw qx qy qz (all zeros count as no turn), looking along its +z with +y down; an organised
// cloud with a WIDTH keeps its grid (LoadedPoints::grids), its rays starting at the sensor.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "LoadedPoints.h"

namespace tav::make {

// Whether the file's name ends in ".pcd" (in any case).
[[nodiscard]] bool IsPcdFile(const std::filesystem::path& path);

// Reads the points of a PCD file held in bytes into loaded. False with a one-line reason
// saying where the file is damaged ("PCD header: POINTS 1000000 needs 12000000 bytes of binary
// data; the file holds 400").
bool ReadPcd(std::string_view bytes, LoadedPoints& loaded, std::string& reason);

// The same for a regular file.
bool ReadPcdFile(const std::filesystem::path& path, LoadedPoints& loaded, std::string& reason);

}  // namespace tav::make
