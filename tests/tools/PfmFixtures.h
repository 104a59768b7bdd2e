// Float maps (PFM) written by the tests: the header, one whitespace byte, then the floats in
// the byte order the scale's sign gives, the bottom row first.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "make/ViewPng.h"

namespace tav::testing {

// A one-channel map of width x height values given top row first (as pictures are), stored
// divided by the scale's magnitude, so that a reader that applies it gets the values back.
inline std::string PfmBytes(int width, int height, const std::vector<float>& topFirst,
                            bool littleEndian = true, float scale = 1.0f) {
  std::ostringstream header;
  header << "Pf\n" << width << ' ' << height << '\n' << (littleEndian ? -scale : scale) << '\n';
  std::string bytes = header.str();
  for (int row = height - 1; row >= 0; --row) {
    for (int column = 0; column < width; ++column) {
      uint32_t word = std::bit_cast<uint32_t>(topFirst[size_t(row) * width + column] / scale);
      for (int i = 0; i < 4; ++i) {
        const int shift = littleEndian ? 8 * i : 24 - 8 * i;
        bytes += char(uint8_t(word >> shift));
      }
    }
  }
  return bytes;
}

// The depths of a 16-bit depth PNG (its values times scale, as a view reads them) as a float
// map; empty when the PNG does not read.
inline std::string PngDepthAsPfm(const std::filesystem::path& png, float scale,
                                 bool littleEndian = true) {
  make::DepthPicture depth;
  std::string error;
  if (!make::ReadDepthPng(png, depth, error)) return {};
  for (float& value : depth.values) value *= scale;
  return PfmBytes(depth.width, depth.height, depth.values, littleEndian);
}

}  // namespace tav::testing
