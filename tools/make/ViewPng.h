// The PNG files of depth views: colour pictures and 16-bit grey depth images, read and written
// as stored (no gamma or colour conversion, which would change depths), top row first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tav::make {

struct ColourPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  std::vector<uint8_t> alpha;    // one a pixel when the file has alpha, else empty
};

struct DepthPicture {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> values;  // top row first; 0 = no measurement
};

// Any PNG as 8-bit colour: grey and palette pictures are expanded, 16-bit channels keep their
// high byte. False with a one-line reason naming the file.
bool ReadColourPng(const std::filesystem::path& path, ColourPicture& out, std::string& error);

// A 16-bit grey PNG; any other kind is refused with a one-line reason naming the file.
bool ReadDepthPng(const std::filesystem::path& path, DepthPicture& out, std::string& error);

// Writes a 16-bit grey PNG at path (directly: callers stage it).
bool WriteDepthPng(const std::filesystem::path& path, const DepthPicture& picture,
                   std::string& error);

}  // namespace tav::make
