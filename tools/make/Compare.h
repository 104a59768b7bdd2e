// Comparing two pictures: peak signal-to-noise ratio and the share of pixels that differ.
#pragma once

#include <cstdint>
#include <optional>

#include "image/FrameBuffer.h"

namespace tav::make {

struct Difference {
  double psnr = 0.0;          // dB over the three 8-bit channels; infinite when identical
  double differingShare = 0;  // pixels whose largest channel difference exceeds the threshold
  FrameBuffer picture;        // differing pixels in red over a dimmed grey copy of the first
};

// Nothing when the sizes differ or the pictures are empty.
std::optional<Difference> ComparePictures(const FrameBuffer& a, const FrameBuffer& b,
                                          int threshold);

}  // namespace tav::make
