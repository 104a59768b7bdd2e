// A strict reading of a PLY file's header: its elements, their properties and types, checked
// against the size of the file before any of the body is read (PlyReader.h reads the body).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tav::make {

// The scalar types of PLY, under either of their names ("uchar" or "uint8", ...).
enum class PlyType : std::uint8_t {
  kNone,
  kInt8,
  kUint8,
  kInt16,
  kUint16,
  kInt32,
  kUint32,
  kFloat32,
  kFloat64
};

// Bytes of a value of the type in the binary formats.
[[nodiscard]] int PlyTypeBytes(PlyType type);

struct PlyProperty {
  std::string name;
  PlyType type = PlyType::kNone;       // of the value, or of a list's items
  PlyType countType = PlyType::kNone;  // of a list's length; kNone for a single value
  [[nodiscard]] bool IsList() const { return countType != PlyType::kNone; }
};

struct PlyElement {
  std::string name;
  std::int64_t count = 0;
  std::int64_t fixedBytes = 0;  // binary bytes of the scalar properties and list counts
  std::vector<PlyProperty> properties;
};

struct PlyHeader {
  enum class Format { kAscii, kBinaryLittleEndian, kBinaryBigEndian };
  Format format = Format::kAscii;
  std::vector<PlyElement> elements;
  std::int64_t headerBytes = 0;  // up to and including the end_header line
  std::string textureFile;       // named by a "comment TextureFile <name>" line
};

// Whether the file starts like a PLY file: "ply" in any case, after any empty lines (model
// readers take such files for PLY files whatever their name).
[[nodiscard]] bool LooksLikePly(std::string_view start);

// Parses the header at the start of bytes (the whole file, or at least its header); false with
// a one-line reason when it is malformed, cut off, or describes more than fileBytes can hold.
bool ParsePlyHeader(std::string_view bytes, std::int64_t fileBytes, PlyHeader& header,
                    std::string& error);

}  // namespace tav::make
