// Gaussian-splat scenes: the anisotropic Gaussians that training from photographs gives, as the
// PLY files of that training write them (a vertex element of float properties x y z, f_dc_0..2,
// opacity, scale_0..2 and rot_0..3, among others) and as the compact .splat files of 32 bytes a
// Gaussian. Each Gaussian becomes a surface point whose patch the file gives: an ellipse in the
// plane of its two largest axes, reaching where its own weight falls to half its peak, its
// normal the smallest axis and its colour the view-independent part of its colour. No
// neighbour search is needed for them (LoadedPoints::patched).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "LoadedPoints.h"
#include "PlyHeader.h"

namespace tav::make {

// Gaussians fainter than this are left out: drawn as opaque ellipses, the faint ones training
// leaves floating about a scene would cover it (README, "Gaussian splats", measures the floor).
inline constexpr float kSplatMinOpacity = 0.1f;

// The ellipse's half-axes in standard deviations: where exp(-r^2 / 2) falls to 1/2.
inline constexpr float kSplatReach = 1.1774100f;  // sqrt(2 ln 2)

// One Gaussian as its file stores it.
struct SplatRecord {
  double x = 0.0, y = 0.0, z = 0.0;
  float colour[3] = {};    // 0..1, the photographs' sRGB (before clamping)
  float opacity = 0.0f;    // 0..1
  float sigma[3] = {};     // standard deviations along the Gaussian's own axes
  float rotation[4] = {};  // a quaternion, w first, of any length
};

// The colour and opacity the PLY layout stores: spherical-harmonic coefficients of degree 0
// and a logit.
[[nodiscard]] float SplatColourFromDc(float dc);
[[nodiscard]] float SplatOpacityFromLogit(float logit);

// What became of a Gaussian read.
enum class SplatFate : std::uint8_t {
  kKept,
  kFaint,    // opacity below the least asked for
  kDamaged,  // a place, opacity, rotation or size that is not finite, a rotation of length 0,
             // or an ellipse wider than kLargestPatch (narrower ones are widened to
             // kSmallestPatch)
};

// The Gaussian's point and patch; its place relative to the file's origin. Sets point only for
// kKept.
SplatFate SplatPoint(const SplatRecord& record, float minOpacity, FileOrigin& origin,
                     SurfacePoint& point);

// What a splat reader read: every Gaussian of the file, and the faint and damaged ones left out.
struct SplatCounts {
  float minOpacity = kSplatMinOpacity;  // asked for before reading
  std::int64_t read = 0, faint = 0, damaged = 0;
  [[nodiscard]] std::int64_t Kept() const { return read - faint - damaged; }
};

// Whether a PLY vertex element has the layout: every property named above, each a scalar of
// float32 or float64 (doubles are no part of the layout, but carry it as well).
[[nodiscard]] bool IsSplatLayout(const PlyElement& vertex);

// Whether the file holds Gaussian splats: named .splat, or a PLY file (by its name or its start)
// whose header has the layout. Reads the header only.
[[nodiscard]] bool IsSplatFile(const std::filesystem::path& path);

// Reads the Gaussians of a file IsSplatFile takes into loaded (patched), counting them into
// counts (whose minOpacity the caller sets). False with a one-line reason for a damaged file, a
// .splat file whose size is no multiple of 32 bytes, or one whose every Gaussian is left out;
// then loaded is as it was.
bool ReadSplatFile(const std::filesystem::path& path, LoadedPoints& loaded, SplatCounts& counts,
                   std::string& reason);

// The same for files held in bytes.
bool ReadPlySplats(std::string_view bytes, LoadedPoints& loaded, SplatCounts& counts,
                   std::string& reason);
bool ReadDotSplats(std::string_view bytes, LoadedPoints& loaded, SplatCounts& counts,
                   std::string& reason);

}  // namespace tav::make
