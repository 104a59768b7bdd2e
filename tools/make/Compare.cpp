/*
 * Compares two pictures of one size channel by channel: squared differences feed a peak
 * signal-to-noise ratio, and each pixel whose largest channel difference exceeds the threshold is
 * counted and painted red in the difference picture.
 */
#include "Compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tav::make {

std::optional<Difference> ComparePictures(const FrameBuffer& a, const FrameBuffer& b,
                                          int threshold) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty() ||
      a.pixels.size() != b.pixels.size())
    return std::nullopt;
  Difference result;
  result.picture = FrameBuffer(a.width, a.height);
  double squares = 0.0;
  size_t differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    int largest = 0, grey = 0;
    // Shifts 0, 8 and 16 read the three low bytes; the top byte is ignored.
    for (int shift = 0; shift <= 16; shift += 8) {
      int ca = int((a.pixels[i] >> shift) & 0xFFu), cb = int((b.pixels[i] >> shift) & 0xFFu);
      int d = std::abs(ca - cb);
      squares += double(d) * d;
      largest = std::max(largest, d);
      grey += ca;
    }
    bool differs = largest > threshold;
    differing += differs;
    // A white pixel gives 765 / 3 / 3 + 32 = 117, so the copy stays dim.
    uint32_t dim = uint32_t(grey / 3 / 3 + 32);
    result.picture.pixels[i] = differs ? 0xFF0000u : dim * 0x010101u;
  }
  // Averaged over all three channels of every pixel.
  double mse = squares / (3.0 * double(a.pixels.size()));
  result.psnr =
      mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : std::numeric_limits<double>::infinity();
  result.differingShare = double(differing) / double(a.pixels.size());
  return result;
}

}  // namespace tav::make
