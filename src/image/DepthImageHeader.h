// The header every depth image carries: in memory, and as the first 12,988 bytes of every
// image file. Stored little-endian, field by field, in the order declared here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/ImageTypes.h"
#include "math/Camera.h"
#include "math/Vec.h"
#include "math/ViewCamera.h"

namespace tav {

// Statistics of the run that produced an image; carried, never interpreted.
struct GenerationStats {
  static constexpr std::size_t kStoredSize = 88;

  std::int32_t rays = 0;
  std::int32_t hits = 0;
  std::int32_t hitsOutsideFrustum = 0;
  std::int32_t samples = 0;
  std::int32_t samplesBlended = 0;
  std::int32_t samplesWithUniqueDepth = 0;
  std::int32_t samplesWithUniqueNormal = 0;
  std::int32_t depthPixels = 0;
  std::int32_t loadMinutes = 0;
  std::int32_t loadSeconds = 0;
  std::int32_t sampleMinutes = 0;
  std::int32_t sampleSeconds = 0;
  std::int32_t writeMinutes = 0;
  std::int32_t writeSeconds = 0;
  float depthComplexityMinimum = 0.0f;
  float depthComplexityMaximum = 0.0f;
  float depthComplexityAverage = 0.0f;
  float depthComplexityDeviation = 0.0f;
  float minimumDistance = 10000000.0f;
  float maximumDistance = 0.0f;
  float minimumZ = 10000000.0f;
  float maximumZ = 0.0f;

  friend bool operator==(const GenerationStats&, const GenerationStats&) = default;
};

struct DepthImageHeader {
  static constexpr std::size_t kStoredSize = 12988;
  static constexpr std::int32_t kMagic = 255;  // what this program writes
  static constexpr int kMaxBins = 1024;        // size of the per-bin tables
  static constexpr int kBoundCount = 2049;
  static constexpr int kKindParamCount = 1024;

  std::int32_t magic = 0;
  std::int32_t containerType = static_cast<std::int32_t>(ContainerType::RT);
  std::int32_t pixelType = static_cast<std::int32_t>(PixelType::CP);
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t sampleCount = 0;  // QP and CP; MRQP keeps its list lengths in kindParams
  // Header words 6..9, carried unchanged. Word 6 holds kOpensWhole in an image that opens
  // with its whole capture window in view (OpensWhole); 0 in any other this program writes.
  std::array<std::int32_t, 4> reservedWords{};
  std::int32_t unitTableLog2 = 0;
  GenerationStats stats;
  float reservedFloat = 100000000.0f;
  std::int32_t reservedWord34 = 0;
  Vec3 vectorA;
  Vec3 vectorB;
  ViewCamera captureCamera;
  Camera viewRecord;
  std::int32_t binCount = 0;
  std::array<float, kBoundCount> binBounds{};  // bin i spans binBounds[i]..binBounds[i+1]
  std::array<std::int32_t, kKindParamCount> kindParams{};

  // "WHOL": tav make widened the capture past the viewer's start lens to hold all that a
  // sensor saw, and the viewer opens the image with a lens that holds all of it. Any other
  // image opens with the start lens, its middle one sample per picture pixel.
  static constexpr std::int32_t kOpensWhole = 0x4C4F4857;
  [[nodiscard]] bool OpensWhole() const { return reservedWords[0] == kOpensWhole; }

  [[nodiscard]] ContainerType Container() const { return ContainerTypeFromCode(containerType); }
  [[nodiscard]] PixelType Pixel() const { return PixelTypeFromCode(pixelType); }
};

// Byte offsets of the stored fields that other code needs to name.
namespace header_offset {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kContainerType = 4;
inline constexpr std::size_t kPixelType = 8;
inline constexpr std::size_t kWidth = 12;
inline constexpr std::size_t kHeight = 16;
inline constexpr std::size_t kSampleCount = 20;
inline constexpr std::size_t kStats = 44;
inline constexpr std::size_t kCaptureCamera = 164;
inline constexpr std::size_t kViewRecord = 340;
inline constexpr std::size_t kBinCount = 692;
inline constexpr std::size_t kBinBounds = 696;
inline constexpr std::size_t kKindParams = 8892;
}  // namespace header_offset

// Writes every field, magic as it stands, into exactly kStoredSize bytes.
void EncodeHeader(const DepthImageHeader& header,
                  std::span<std::byte, DepthImageHeader::kStoredSize> out);
// Reads every field from exactly kStoredSize bytes. Nothing is checked here.
DepthImageHeader DecodeHeader(std::span<const std::byte, DepthImageHeader::kStoredSize> in);

}  // namespace tav
