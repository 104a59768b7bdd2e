// Diagnostic colours that replace a sample's stored colour while false colour
// is on. All are written with the top byte 0; every computed channel is
// clamped to 0..255 and "rounded" in the processor's current rounding mode.
#pragma once

#include <cstdint>

#include "math/Vec.h"
#include "render/Convert.h"

namespace tav {

inline uint32_t Grey(uint32_t g) {
  return g * 0x010101u;
}

// Rounds in the current mode and clamps to a byte. The clamp comes first so
// the conversion stays in range; NaN gives 0.
inline uint32_t RoundToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<uint32_t>(ConvertToInt(v));
}

// Mode 1, depth as stored for the reference camera, near bright.
inline uint32_t DepthFromReferenceColour(uint32_t q) {
  return Grey(255u - ((q & 0xFFFFFu) >> 12));
}

// Mode 2, depth seen from the target camera: n = -1 / distance, so near is
// bright and far dark.
inline uint32_t DepthFromTargetColour(float n, float near, float far) {
  const float scale = 255.0f / (1.0f / near - 1.0f / far);
  return Grey(RoundToByte(scale * (-n - 1.0f / far)));
}

// Mode 3: white where back-face culling would drop the sample.
inline uint32_t FacingColour(float facing) {
  return facing > 0.1f ? 0xFFFFFFu : 0u;
}

// Mode 4: the normal's components as red, green and blue.
inline uint32_t NormalColour(const Vec3& n) {
  return (RoundToByte(255.0f * n.x) << 16) | (RoundToByte(255.0f * n.y) << 8) |
         RoundToByte(255.0f * n.z);
}

// Modes 5 and 6: bands of the projected size.
inline uint32_t SizeColour(float size) {
  if (size < 1.5f) return 0xFFFFFFu;
  if (size < 3.5f) return 0xFFFF00u;
  if (size < 5.5f) return 0x0000FFu;
  if (size < 7.5f) return 0xFF0000u;
  return 0x00FF00u;
}

// Mode 7: how much more (or less) the surface is foreshortened in the target
// than in the reference view: ratio = cos(target angle) / cos(reference angle)
// between the sample's normal and each view's ray. Red (0) through white (1,
// no change) to blue (2 or more): red shows surfaces turned away from the
// target, stretched sizes; blue surfaces seen more squarely than captured.
inline uint32_t AnisotropyColour(float ratio) {
  if (!(ratio >= 0.0f)) ratio = 0.0f;
  if (ratio > 2.0f) ratio = 2.0f;
  if (ratio <= 1.0f) {
    const uint32_t gb = RoundToByte(255.0f * ratio);
    return 0xFF0000u | (gb << 8) | gb;
  }
  const uint32_t rg = RoundToByte(255.0f * (2.0f - ratio));
  return (rg << 16) | (rg << 8) | 0xFFu;
}

}  // namespace tav
