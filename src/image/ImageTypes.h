// The two type codes stored in every depth-image header, with their canonical names.
#pragma once

#include <cstdint>
#include <string_view>

namespace tav {

// How an image is stored; the last code is the error code.
enum class ContainerType : std::int32_t {
  FAT = 0,        // not loadable
  RT = 1,         // stream layout, buffered reads
  RTFF = 2,       // 64 KiB block layout, unbuffered reads
  RTPyramid = 3,  // pyramids are text files, not loadable here
  RTSet = 4,      // sets are text files, not loadable here
  RTQuad = 5,     // top/bottom pair
  MOVIE = 6,      // not loadable
  tavtError = 7,
};

// What one sample holds; the last code is the error code.
enum class PixelType : std::int32_t {
  FP = 0,
  HP = 1,
  QP = 2,  // 8-byte samples
  CP = 3,  // 4-byte samples
  MRFP = 4,
  MRHP = 5,
  MRQP = 6,  // multi-list kind with 8-byte geometry records
  MRHPHeader = 7,
  MRQPHeader = 8,
  Voxel = 9,
  dptError = 10,
};

// Stored code to enumeration; codes outside the table map to the error code.
ContainerType ContainerTypeFromCode(std::int32_t code);
PixelType PixelTypeFromCode(std::int32_t code);

// Canonical names ("RT", "QP", ...); an out-of-range value gives the error code's name.
std::string_view ContainerTypeName(ContainerType type);
std::string_view PixelTypeName(PixelType type);

// Name to enumeration (exact, case-sensitive); unknown names give the error code.
ContainerType ContainerTypeFromName(std::string_view name);
PixelType PixelTypeFromName(std::string_view name);

}  // namespace tav
