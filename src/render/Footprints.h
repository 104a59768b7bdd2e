// Square splat footprints on packed 32-bit pixels. Pixels other than the core
// are blended with what the frame buffer held before the footprint: Half is
// the average of old and new, Quarter three quarters old and one quarter new,
// each computed on all four bytes at once with shifts and masks (no carries
// between bytes). Every footprint pixel is read once and then written once, so
// a footprint never reads its own writes.
//
// `centre` addresses the sample's pixel and `stride` is the row stride in
// pixels; the caller's guard band keeps the whole footprint inside the buffer.
#pragma once

#include <cstdint>

namespace tav {

inline uint32_t BlendHalf(uint32_t oldValue, uint32_t newValue) {
  return ((oldValue >> 1) & 0x7F7F7F7Fu) + ((newValue >> 1) & 0x7F7F7F7Fu);
}

inline uint32_t BlendQuarter(uint32_t oldValue, uint32_t newValue) {
  return ((oldValue >> 1) & 0x7F7F7F7Fu) + ((oldValue >> 2) & 0x3F3F3F3Fu) +
         ((newValue >> 2) & 0x3F3F3F3Fu);
}

namespace footprint_detail {

// Kernel cells: N new, H half, Q quarter.
enum Cell : uint8_t { N, H, Q };

template <int kSize>
inline void Apply(const Cell (&kernel)[kSize][kSize], uint32_t value, uint32_t* centre,
                  int stride) {
  constexpr int kRadius = kSize / 2;
  for (int r = 0; r < kSize; ++r) {
    uint32_t* row = centre + (r - kRadius) * stride - kRadius;
    for (int c = 0; c < kSize; ++c) {
      switch (kernel[r][c]) {
        case N:
          row[c] = value;
          break;
        case H:
          row[c] = BlendHalf(row[c], value);
          break;
        case Q:
          row[c] = BlendQuarter(row[c], value);
          break;
      }
    }
  }
}

inline constexpr Cell k3x3[3][3] = {{Q, H, Q}, {H, N, H}, {Q, H, Q}};
inline constexpr Cell k5x5[5][5] = {
    {Q, H, H, H, Q}, {H, H, N, H, H}, {H, N, N, N, H}, {H, H, N, H, H}, {Q, H, H, H, Q}};
inline constexpr Cell k7x7[7][7] = {
    {Q, H, H, H, H, H, Q}, {H, H, H, N, H, H, H}, {H, H, N, N, N, H, H}, {H, N, N, N, N, N, H},
    {H, H, N, N, N, H, H}, {H, H, H, N, H, H, H}, {Q, H, H, H, H, H, Q}};

template <int kSize>
inline void Fill(float value, float* centre, int stride) {
  constexpr int kRadius = kSize / 2;
  for (int r = -kRadius; r <= kRadius; ++r) {
    float* row = centre + r * stride;
    for (int c = -kRadius; c <= kRadius; ++c) row[c] = value;
  }
}

}  // namespace footprint_detail

inline void Splat3x3(uint32_t value, uint32_t* centre, int stride) {
  footprint_detail::Apply(footprint_detail::k3x3, value, centre, stride);
}
inline void Splat5x5(uint32_t value, uint32_t* centre, int stride) {
  footprint_detail::Apply(footprint_detail::k5x5, value, centre, stride);
}
inline void Splat7x7(uint32_t value, uint32_t* centre, int stride) {
  footprint_detail::Apply(footprint_detail::k7x7, value, centre, stride);
}

// Depth footprints: every pixel of the square takes the value, no blending.
inline void FillDepth3x3(float value, float* centre, int stride) {
  footprint_detail::Fill<3>(value, centre, stride);
}
inline void FillDepth5x5(float value, float* centre, int stride) {
  footprint_detail::Fill<5>(value, centre, stride);
}
inline void FillDepth7x7(float value, float* centre, int stride) {
  footprint_detail::Fill<7>(value, centre, stride);
}

// The footprint class a size selects: 0 one pixel, 1 3x3, 2 5x5, 3 7x7. A size
// that is not a number fails every comparison and is drawn as one pixel.
inline int FootprintClass(float size) {
  if (size >= 5.0f) return 3;
  if (size >= 3.0f) return 2;
  if (size >= 1.0f) return 1;
  return 0;
}

}  // namespace tav
