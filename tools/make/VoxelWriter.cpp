/*
 * Serialises a sampled square image as the big-endian voxel file: a run count, a pixel width, then
 * one run per non-empty pixel with its row and column offsets from the centre, its record count
 * and its depth-and-colour records. The file is built in memory, and the run count is patched in
 * before one write to the replacement file.
 */
#include "VoxelWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "math/Scalar.h"
#include "platform/SafeFile.h"

namespace tav::make {

namespace {

constexpr float kVoxelNear = 1.0f;
constexpr float kVoxelFar = 1000.0f;

void PutWord(std::vector<char>& out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((word >> shift) & 0xFFu));
}
void PutInt(std::vector<char>& out, int32_t value) {
  PutWord(out, uint32_t(value));
}
void PutFloat(std::vector<char>& out, float value) {
  PutWord(out, std::bit_cast<uint32_t>(value));
}

}  // namespace

float VoxelFileDepth(float distance) {
  float z = PerspectiveDepthToNdc(-distance, kVoxelNear, kVoxelFar);
  // Inverts the reader's 2 - 6 / (d + 2): a normalised depth of -1 gives d = 0, 0 gives d = 1 and
  // 1 gives d = 4.
  return 6.0f / (2.0f - z) - 2.0f;
}

bool WriteVoxelFile(const SampledImage& sampled, ReplacementFile& file, std::string& error) {
  const int resolution = sampled.width;
  // For resolution 101 the centre is 50, so offsets run from -50 to 50 and the pixel width written
  // is 0.02.
  const int centre = (resolution - 1) / 2;
  float nearest = std::numeric_limits<float>::max();
  for (const SurfaceSample& s : sampled.samples) nearest = std::min(nearest, s.depth);
  // A nearest depth of 5.5 gives scale 0.2, so that sample is written at 1.1 and one at 11 at 2.2;
  // with no samples, no run is written and the scale is unused.
  const float scale = sampled.samples.empty() ? 1.0f : kVoxelNearest / nearest;

  std::vector<char> bytes;
  int32_t runs = 0;
  PutInt(bytes, 0);  // run count, filled in below
  // The reader takes resolution = floor(2 / pixelWidth + 1.5).
  PutFloat(bytes, 2.0f / float(resolution - 1));
  // Runs in raster order of the grid: grid row centre + x is image row, column centre + y.
  for (int row = 0; row < resolution; ++row) {
    for (int column = 0; column < resolution; ++column) {
      size_t p = size_t(row) * resolution + column;
      // Pixel p's samples run from samples[pixelStart[p]] up to but not including pixelStart[p +
      // 1]; equal offsets mean an empty pixel, which gets no run.
      uint32_t begin = sampled.pixelStart[p], end = sampled.pixelStart[p + 1];
      if (begin == end) continue;
      PutInt(bytes, row - centre);
      PutInt(bytes, column - centre);
      PutInt(bytes, int32_t(end - begin));
      for (uint32_t i = end; i-- > begin;) {  // samples are far to near; the file near to far
        const SurfaceSample& s = sampled.samples[i];
        PutFloat(bytes, VoxelFileDepth(s.depth * scale));
        bytes.push_back(char((s.colour >> 16) & 0xFFu));
        bytes.push_back(char((s.colour >> 8) & 0xFFu));
        bytes.push_back(char(s.colour & 0xFFu));
      }
      ++runs;
    }
  }
  for (int k = 0; k < 4; ++k) bytes[size_t(k)] = char((uint32_t(runs) >> (24 - 8 * k)) & 0xFFu);

  if (!file.Write(bytes.data(), bytes.size())) {
    error = "cannot write " + file.Target().string() + ": " + file.Error();
    return false;
  }
  return true;
}

}  // namespace tav::make
