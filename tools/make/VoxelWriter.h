// The big-endian voxel file: per-pixel runs of (depth, red, green, blue) records seen from the
// voxel scene's fixed capture camera (90-degree square frustum, near 1, far 1000, at the
// origin looking down -z).
#pragma once

#include <filesystem>
#include <string>

#include "Sampler.h"
#include "platform/SafeFile.h"

namespace tav::make {

inline constexpr float kVoxelFov = 1.5707964f;

// Writes a square image captured with a 90-degree field of view. Depths are rescaled so that
// the nearest sample lies at distance kVoxelNearest from the voxel camera (a uniform scale
// about the eye changes nothing in the picture): the voxel renderer sizes a sample as one
// reference pixel at unit distance, so samples just beyond the near plane (1) get about their
// true size. Records run near to far in the file, so that the reader, which reverses each
// run, draws the nearest last.
inline constexpr float kVoxelNearest = 1.1f;
// Writes into an open replacement file, which the caller commits.
bool WriteVoxelFile(const SampledImage& sampled, ReplacementFile& file, std::string& error);

// The file's depth d for an eye distance in voxel units: the reader turns d into the
// normalised depth 2 - 6 / (d + 2) of the voxel camera.
[[nodiscard]] float VoxelFileDepth(float distance);

}  // namespace tav::make
