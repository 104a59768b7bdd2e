// The depth maps of a dense multi-view stereo workspace (stereo/depth_maps/NAME.geometric.bin or
// NAME.photometric.bin): an ASCII header "WIDTH&HEIGHT&CHANNELS&", then WIDTH x HEIGHT x CHANNELS
// little-endian 32-bit floats, a channel's whole picture at a time, each row by row from the top
// and each row from the left. A depth map has one channel, depths along the camera's view
// direction in the sparse model's units; 0 or below where nothing was measured.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ViewPng.h"

namespace tav::make {

// Reads a one-channel map held in bytes into out, values as stored (not-a-number and infinite
// ones too). The header's numbers and the raster's length are checked against the bytes before
// anything is allocated. False with a one-line reason naming the file as `name`.
bool ReadDenseDepthMap(std::string_view bytes, const std::string& name, DepthPicture& out,
                       std::string& error);

// The same for a regular file.
bool ReadDenseDepthMapFile(const std::filesystem::path& path, DepthPicture& out,
                           std::string& error);

}  // namespace tav::make
