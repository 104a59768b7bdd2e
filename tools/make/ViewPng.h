// The PNG files of depth views: colour pictures and grey depth images, read and written
// as stored (no gamma or colour conversion, which would change depths), top row first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tav {
class ReplacementFile;
}

namespace tav::make {

struct ColourPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  std::vector<uint8_t> alpha;    // one a pixel when the file has alpha, else empty
};

// A depth image's values in its own units (whole numbers from a 16-bit PNG, floats from a float
// map), top row first; 0 = no measurement.
struct DepthPicture {
  int width = 0;
  int height = 0;
  std::vector<float> values;
};

// Any PNG as 8-bit colour: grey and palette pictures are expanded, 16-bit channels keep their
// high byte. False with a one-line reason naming the file.
bool ReadColourPng(const std::filesystem::path& path, ColourPicture& out, std::string& error);

// The grey PNGs a depth image may be: depths need 16 bits; disparity maps come in 8 as well.
enum class DepthBits { Sixteen, EightOrSixteen };

// A grey PNG of the bits allowed; any other kind is refused with a one-line reason naming the
// file.
bool ReadDepthPng(const std::filesystem::path& path, DepthPicture& out, std::string& error,
                  DepthBits bits = DepthBits::Sixteen);

// Writes a 16-bit grey PNG into a replacement file that the caller commits: each value rounded
// to the nearest whole number in 0..65535.
bool WriteDepthPng(ReplacementFile& file, const DepthPicture& picture, std::string& error);

}  // namespace tav::make
