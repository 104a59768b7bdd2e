// Packing sampled layers into the depth-image kinds: quantised depth, size and normal
// classes, bins, and the per-pixel index arrays.
#pragma once

#include <memory>
#include <string>

#include "Sampler.h"
#include "image/ImageTypes.h"
#include "image/LayeredDepthImage.h"

namespace tav::make {

// A sample's size class stands for its eye-space depth times this factor: the renderer scales
// a class by the target's pixel ratio and divides by the target depth (and corrects for
// foreshortening itself), so a surface seen from its capture camera at the capture
// resolution gets a size just under one pixel and draws each sample as one pixel; any
// magnification past that switches to the larger footprints before holes can open.
inline constexpr float kDefaultSizeScale = 0.95f;

// Size classes of the QP and MRQP kinds, and depth bins of the CP kind.
inline constexpr int kSizeBins = 32;
inline constexpr int kDepthBins = 256;
inline constexpr int kMaxCPSamplesPerPixel = 255;

struct EncodeOptions {
  PixelType kind = PixelType::QP;
  ContainerType layout = ContainerType::RT;
  float sizeScale = kDefaultSizeScale;
};

// The 20-bit quantised normalised depth of an eye-space depth for the camera's near and far.
[[nodiscard]] uint32_t QuantiseDepth(float depth, float near, float far);
// The index of the table normal nearest to a unit normal turned toward the capture camera,
// among those facing the camera (against captureDir) by at least kMinFacing: surfaces seen
// more obliquely keep a bounded splat size.
inline constexpr float kMinFacing = 0.25f;
[[nodiscard]] uint32_t NearestNormalClass(const Vec3& normal, const Vec3& captureDir);

// The most samples a row of the kind can index, which for MRQP also bounds the texels of each
// sub-pixel grid (QP 65,535, MRQP 32,767); 0 for CP, whose rows have no such limit.
[[nodiscard]] int64_t RowLimit(PixelType kind);
// The reason given for a row beyond it.
[[nodiscard]] std::string RowTooFull(PixelType kind);

// A ready-to-render image of the chosen kind and layout; nothing (with the reason in error)
// when the samples do not fit the kind's index arrays.
std::unique_ptr<LayeredDepthImage> EncodeImage(const SampledImage& sampled,
                                               const EncodeOptions& options, std::string& error);

}  // namespace tav::make
