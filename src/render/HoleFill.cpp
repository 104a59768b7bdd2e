#include "render/HoleFill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/Footprints.h"

namespace tav {
namespace {

// Sizes are a little under the spacing they stand for (the maker sizes a sample seen from its
// capture camera just under one pixel).
constexpr float kSpacingPerSize = 1.06f;
// However large the samples, a fill never bridges more than this.
constexpr int kLongestFill = 24;

// Drawn pixels hold n < 0; the vertical pass marks what it filled with -n > 0; empty ones
// hold kEmptyDepth.
inline bool Drawn(float d) {
  return d < 0.0f;
}
inline bool FilledVertically(float d) {
  return d > 0.0f && d != kEmptyDepth;
}

inline bool SameSurface(float a, float b) {
  return b >= a * (1.0f + kDepthTolerance) && b <= a * (1.0f / (1.0f + kDepthTolerance));
}

// Per channel (all four bytes): (a * wa + b * wb) / (wa + wb), rounded.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb) {
  const int total = wa + wb;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFFu);
    const int cb = static_cast<int>((b >> shift) & 0xFFu);
    out |= static_cast<uint32_t>((ca * wa + cb * wb + total / 2) / total) << shift;
  }
  return out;
}

// The fill of the k-th of `gap` pixels between drawn ends a and b (k from 1): colour and
// depth, the nearer end alone when the two lie on different surfaces.
struct GapFill {
  uint32_t colourA, colourB;
  float depthA, depthB;
  int gap;
  bool blend;

  GapFill(uint32_t ca, uint32_t cb, float da, float db, int length)
      : colourA(ca), colourB(cb), depthA(da), depthB(db), gap(length) {
    blend = SameSurface(da, db);
    if (!blend && db < da) {
      colourA = cb;
      depthA = db;
    }
  }
  [[nodiscard]] uint32_t Colour(int k) const {
    return blend ? Mix(colourA, colourB, gap + 1 - k, k) : colourA;
  }
  [[nodiscard]] float Depth(int k) const {
    if (!blend) return depthA;
    const float t = static_cast<float>(k) / static_cast<float>(gap + 1);
    return depthA + (depthB - depthA) * t;
  }
};

}  // namespace

int HoleFiller::WidestGap(float a, float b) {
  const float size = std::min(a, b);
  const float spacing = size * kSpacingPerSize;
  const float footprint = static_cast<float>(2 * FootprintClass(size) + 1);
  const float gap = std::ceil(spacing - footprint);
  return gap > 0.0f ? std::min(static_cast<int>(gap), kLongestFill) : 0;
}

void HoleFiller::Fill(FrameBuffer& frame, float* depth) {
  const int width = frame.width, height = frame.height;
  if (width <= 0 || height <= 0 || depth == nullptr) return;
  uint32_t* pixels = frame.pixels.data();
  auto at = [width](int x, int y) { return static_cast<std::ptrdiff_t>(y) * width + x; };

  // Below and above: rows in order, each column remembering its last drawn row. The filled
  // pixels keep -n so that the horizontal pass can tell them from drawn ones.
  lastDrawnRow_.assign(static_cast<std::size_t>(width), -1);
  for (int y = 0; y < height; ++y) {
    const float* row = depth + at(0, y);
    for (int x = 0; x < width; ++x) {
      if (!Drawn(row[x])) continue;
      const int last = lastDrawnRow_[static_cast<std::size_t>(x)];
      lastDrawnRow_[static_cast<std::size_t>(x)] = y;
      const int gap = y - last - 1;
      if (last < 0 || gap < 1) continue;
      const float below = depth[at(x, last)], above = row[x];
      if (gap > WidestGap(SizeOfDepth(below), SizeOfDepth(above))) continue;
      const GapFill fill(pixels[at(x, last)], pixels[at(x, y)], below, above, gap);
      for (int k = 1; k <= gap; ++k) {
        pixels[at(x, last + k)] = fill.Colour(k);
        depth[at(x, last + k)] = -fill.Depth(k);
      }
    }
  }

  // Left and right: where both directions enclose a hole, the two fills count alike.
  for (int y = 0; y < height; ++y) {
    uint32_t* colours = pixels + at(0, y);
    float* row = depth + at(0, y);
    int last = -1;
    for (int x = 0; x < width; ++x) {
      if (!Drawn(row[x])) continue;
      const int gap = x - last - 1;
      if (last >= 0 && gap >= 1 && gap <= WidestGap(SizeOfDepth(row[last]), SizeOfDepth(row[x]))) {
        const GapFill fill(colours[last], colours[x], row[last], row[x], gap);
        for (int k = 1; k <= gap; ++k) {
          float& d = row[last + k];
          const uint32_t colour = fill.Colour(k);
          const float n = fill.Depth(k);
          if (FilledVertically(d)) {
            colours[last + k] = Mix(colours[last + k], colour, 1, 1);
            d = std::max(d, -n);  // the nearer of the two fills' depths
          } else {
            colours[last + k] = colour;
            d = -n;
          }
        }
      }
      last = x;
    }
  }

  // Filled pixels hold depths like drawn ones, with a size tag of 0.
  for (std::ptrdiff_t i = 0, count = at(0, height); i < count; ++i) {
    if (FilledVertically(depth[i])) depth[i] = TagDepth(-depth[i], 0.0f);
  }
}

}  // namespace tav
