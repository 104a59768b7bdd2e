// Packing sampled layers into the depth-image kinds: quantised depth, size and normal
// classes, bins, and the per-pixel index arrays.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sampler.h"
#include "image/ImageTypes.h"
#include "image/LayeredDepthImage.h"

namespace tav::make {

// A sample's size class stands for its distance from the capture camera (along its ray) times
// this factor. The viewer scales a class by the target's pixel ratio, divides by the target
// depth along the axis and, with depth correction on (its default), by the secant of the
// target pixel's angle off the axis, and corrects for foreshortening itself; a distance along
// the ray is the axial depth times the capture pixel's secant, so the two secants cancel
// where the target looks as the capture did. A surface seen from its capture camera at the
// capture resolution then gets a size just under one pixel and draws each sample as one
// pixel; any magnification past that switches to the larger footprints before holes open.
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
// Distance along its ray from the capture camera of every sample, in sample order: the axial
// depth times the secant of its pixel's angle off the axis (any frustum, centred or not).
[[nodiscard]] std::vector<float> RayDistances(const SampledImage& sampled);

// Whether a sample covering these cells of the 4x4 sub-pixel grid is smaller than a pixel:
// its cells span at most half the pixel across and half up. Only such samples carry the MRQP
// unit-size flag; a partly covered one that spans the pixel keeps its size class, and its
// coverage mask draws its part of the footprint.
[[nodiscard]] bool SmallerThanAPixel(uint16_t mask4x4);

// The index of the table normal nearest to a unit normal turned toward the capture camera,
// among those facing the camera (against captureDir) by at least kMinFacing: surfaces seen
// more obliquely keep a bounded splat size.
inline constexpr float kMinFacing = 0.25f;
[[nodiscard]] uint32_t NearestNormalClass(const Vec3& normal, const Vec3& captureDir);

// The index arrays of the QP and MRQP kinds count at most 65,535 and 32,767 entries per row
// and list: a copy of the samples in which every pixel of a row that holds more keeps only
// its nearest samples, as many as the row can hold (deep layers of a complex model are the
// least likely to be seen); nothing when every row fits.
[[nodiscard]] std::optional<SampledImage> KeepNearestInFullRows(const SampledImage& sampled,
                                                                PixelType kind);

// A ready-to-render image of the chosen kind and layout, rows too full for the kind's index
// arrays keeping their nearest samples; nothing (with the reason in error) when it cannot be
// made.
std::unique_ptr<LayeredDepthImage> EncodeImage(const SampledImage& sampled,
                                               const EncodeOptions& options, std::string& error);

}  // namespace tav::make
