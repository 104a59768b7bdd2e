#pragma once

#include <cstdint>

#include "image/DepthSample.h"
#include "image/FrameBuffer.h"
#include "math/Vec.h"
#include "render/SampleLoopFrame.h"
#include "render/WarpState.h"

// The per-pixel sample loop of the CP kind: every 4-byte sample takes its depth
// and its size from its depth bin alone (no normal, no size class), and is
// written with the whole sample word, so the top byte of every pixel it covers
// is its bin index.

namespace tav {

// The size of every sample with splatting off: one pixel, its depth so tagged.
inline constexpr float kCPPointSize = 0.9f;

// Everything the loop reads that stays fixed for a frame.
struct CPFrame : SampleLoopFrame {
  bool depthCorrection = false;
  // Off-axis factors scaled by the target near value (radial scale near^2).
  const DepthCorrectionTable* correction = nullptr;
  float targetNear = 0.0f;
  float targetFar = 0.0f;
  const float* binDepth = nullptr;     // normalised depth of each bin (-1..1)
  const float* binEyeDepth = nullptr;  // eye depth of each bin, negative in front
  uint32_t* pixels = nullptr;
  int stride = 0;
  // The target rows this loop writes; a sample is counted by the band of its centre.
  Band band;
};

// acc is the row accumulator at this pixel; samples/count its sample run. Answers the
// samples drawn (those of the band), which it adds to `footprints` by class.
int DrawCPPixel(const CPFrame& frame, const Vec4& acc, const CPSample* samples, int count,
                FootprintCounts& footprints);

// False-colour size bands of the CP kind: 1.5, 3.0, 5.0 and 7.0 (the QP kind's
// bands sit half a pixel higher).
[[nodiscard]] uint32_t CPSizeBandColour(float size);

// Mode 1 of the CP kind: a grey ramp of the bin's normalised depth, near
// bright (-1 gives 255, +1 gives 0).
[[nodiscard]] uint32_t CPDepthGrey(float binDepth);

// Colour of the false-colour modes that need a normal or a facing value (3 and
// 4): the CP kind stores neither, and says so plainly.
inline constexpr uint32_t kCPNotAvailableColour = 0x00FF00FF;

}  // namespace tav
