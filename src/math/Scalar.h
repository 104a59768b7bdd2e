#pragma once

#include <cstdint>

namespace tav {

// a d - c b for the 2x2 matrix with rows (a, b), (c, d).
inline float Det2(float a, float b, float c, float d) {
  return static_cast<float>(double(a) * d - double(c) * b);
}

// Determinant of the 3x3 matrix whose columns are (a, b, c), (d, e, f), (g, h, i).
inline float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  double r = double(a) * (double(e) * i - double(h) * f) -
             double(d) * (double(b) * i - double(h) * c) +
             double(g) * (double(b) * f - double(e) * c);
  return static_cast<float>(r);
}

// Truncates toward zero, then clamps to 0..255. NaN gives 0; values far out of
// the int range are clamped before the conversion so it stays defined.
inline int ClampToByte(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 255.0f) return 255;
  return static_cast<int>(x);
}

inline void SetBit(uint32_t& mask, int n) {
  mask |= uint32_t{1} << (static_cast<unsigned>(n) & 31u);
}

// table holds count + 1 ascending boundaries. Returns the bin of x: the first
// i - 1 (i = 1..count) with x < table[i]; values below table[1] fall in bin 0
// and values at or above table[count] in the last bin. An empty table
// (count < 1) gives bin 0.
inline unsigned FindBin(float x, const float* table, int count) {
  if (count < 1) return 0;
  for (int i = 1; i <= count; ++i) {
    if (x < table[i]) return static_cast<unsigned>(i - 1);
  }
  return static_cast<unsigned>(count - 1);
}

// Eye-space z (negative in front of the camera) to normalised depth:
// z = -n gives -1, z = -f gives +1.
inline float PerspectiveDepthToNdc(float z, float n, float f) {
  return 2.0f * n * f / ((f - n) * z) + (f + n) / (f - n);
}

// Normalised depth back to eye-space z: d = -1 gives -n.
inline float NdcToPerspectiveDepth(float d, float n, float f) {
  return 2.0f * n * f / ((f - n) * d - (n + f));
}

inline float OrthoDepthToNdc(float z, float n, float f) {
  return -2.0f * z / (f - n) - (f + n) / (f - n);
}

// Largest 20-bit quantised depth.
inline constexpr uint32_t kMaxQuantisedDepth = 1048575u;

// Step of one quantum of stored depth in normalised depth: 2 / (2^20 - 1).
inline constexpr float kDepthQuantum = 2.0f / 1048575.0f;

// Stored 20-bit depth q to normalised depth, q * 2 / 1048575 - 1: 0 is the near
// plane (-1) and 1048575 the far plane (+1, within a float rounding). Kept in
// float because every sample of every frame goes through it.
inline float DecodeDepth(uint32_t q) {
  return static_cast<float>(q) * kDepthQuantum - 1.0f;
}

}  // namespace tav
