// A strict reading of a PLY file's header, made before the file reaches assimp: its PLY reader
// loops forever on a header that is cut off and trusts element counts far beyond the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tav::make {

struct PlyElement {
  std::string name;
  std::int64_t count = 0;
  std::int64_t fixedBytes = 0;  // binary bytes of the scalar properties and list counts
  int properties = 0;
};

struct PlyHeader {
  enum class Format { kAscii, kBinaryLittleEndian, kBinaryBigEndian };
  Format format = Format::kAscii;
  std::vector<PlyElement> elements;
  std::int64_t headerBytes = 0;  // up to and including the end_header line
};

// Whether the file starts like a PLY file, as assimp tells them: "ply" in any case.
[[nodiscard]] bool LooksLikePly(std::string_view start);

// Parses the header at the start of bytes (the whole file, or at least its header); false with
// a one-line reason when it is malformed, cut off, or describes more than fileBytes can hold.
bool ParsePlyHeader(std::string_view bytes, std::int64_t fileBytes, PlyHeader& header,
                    std::string& error);

// The same for a file: true for a file that is no PLY file at all (nothing to check).
bool CheckPlyFile(const std::filesystem::path& path, std::string& error);

}  // namespace tav::make
