/*
 * Maps stored type codes and names to the two enumerations through name tables indexed by code.
 * Each table must therefore list its names in enumeration order, with the error name last. Every
 * lookup that could go out of range passes through the FromCode range check, so no table is read
 * past its end.
 */
#include "image/ImageTypes.h"

#include <array>

namespace tav {

static constexpr std::array<std::string_view, 8> kContainerNames = {
    "FAT", "RT", "RTFF", "RTPyramid", "RTSet", "RTQuad", "MOVIE", "tavtError"};

static constexpr std::array<std::string_view, 11> kPixelNames = {
    "FP",   "HP",         "QP",         "CP",    "MRFP",    "MRHP",
    "MRQP", "MRHPHeader", "MRQPHeader", "Voxel", "dptError"};

// The bound is the table size. For example, code 7 maps to tavtError itself, while code 8 or -1
// maps to it by the range check.
ContainerType ContainerTypeFromCode(std::int32_t code) {
  if (code < 0 || code >= static_cast<std::int32_t>(kContainerNames.size()))
    return ContainerType::tavtError;
  return static_cast<ContainerType>(code);
}

PixelType PixelTypeFromCode(std::int32_t code) {
  if (code < 0 || code >= static_cast<std::int32_t>(kPixelNames.size())) return PixelType::dptError;
  return static_cast<PixelType>(code);
}

// Going through ContainerTypeFromCode turns an enumerator outside the table into the error code
// before it is used as an index.
std::string_view ContainerTypeName(ContainerType type) {
  return kContainerNames[static_cast<std::size_t>(
      ContainerTypeFromCode(static_cast<std::int32_t>(type)))];
}

std::string_view PixelTypeName(PixelType type) {
  return kPixelNames[static_cast<std::size_t>(PixelTypeFromCode(static_cast<std::int32_t>(type)))];
}

// A linear search for the first exact match; the name "tavtError" also gives the error code.
ContainerType ContainerTypeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kContainerNames.size(); ++i)
    if (kContainerNames[i] == name) return static_cast<ContainerType>(i);
  return ContainerType::tavtError;
}

PixelType PixelTypeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kPixelNames.size(); ++i)
    if (kPixelNames[i] == name) return static_cast<PixelType>(i);
  return PixelType::dptError;
}

}  // namespace tav
