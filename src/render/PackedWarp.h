// The incremental per-sample warp of one row: the accumulators A = (X, Y, Z, W)
// of the current pixel advance by a constant step per pixel, and a sample
// whose stored depth decodes to z = q * depthScale + depthOffset warps to
// A + c z. Per sample that is four multiply-adds, one (packed) division
// giving X/W, Y/W and n = Z/W, and one (packed) conversion of both pixel
// coordinates in the current rounding mode.
#pragma once

#include <cstdint>
#include <limits>

#include "math/Vec.h"
#include "render/Convert.h"
#include "render/WarpState.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tav {

// Largest target width and height the packed warp handles.
inline constexpr int kMaxTargetSide = 32767;

struct WarpedSample {
  float x = 0.0f;  // X / W, unrounded target column
  float y = 0.0f;  // Y / W
  float n = 0.0f;  // Z / W, the warped depth
  int px = 0;      // conversion of x + 0.5
  int py = 0;
  int offset = 0;  // py * target width + px
};

class PackedWarp {
 public:
  // The guard band keeps samples with 2.5 < X/W < Wt - 6 and 2.5 < Y/W < Ht - 6,
  // so that every pixel of the largest (7x7) footprint lies in the frame. It
  // is tested on the projected position, so it holds in any rounding mode.
  // Both target sides must be at most kMaxTargetSide.
  PackedWarp(const RowStart& start, const Vec4& depthStep, float depthScale, float depthOffset,
             int targetWidth, int targetHeight) {
    // A + c (q s + o) = (A + c o) + (c s) q: the decode folds into A and c.
    const float xLimit = static_cast<float>(targetWidth - 6);
    const float yLimit = static_cast<float>(targetHeight - 6);
#if defined(__SSE2__)
    const __m128 c = _mm_setr_ps(depthStep.x, depthStep.y, depthStep.z, depthStep.w);
    a_ = _mm_add_ps(_mm_setr_ps(start.a.x, start.a.y, start.a.z, start.a.w),
                    _mm_mul_ps(c, _mm_set1_ps(depthOffset)));
    step_ = _mm_setr_ps(start.d.x, start.d.y, start.d.z, start.d.w);
    cq_ = _mm_mul_ps(c, _mm_set1_ps(depthScale));
    const float inf = std::numeric_limits<float>::infinity();
    // Tested lanes: X/W, Y/W, W, W (the last two for W > 0).
    low_ = _mm_setr_ps(2.5f, 2.5f, 0.0f, 0.0f);
    high_ = _mm_setr_ps(xLimit, yLimit, inf, inf);
    offsetWeights_ = _mm_setr_epi16(1, static_cast<short>(targetWidth), 0, 0, 0, 0, 0, 0);
    pairLow_ = _mm_set1_ps(2.5f);
    pairHigh_ = _mm_setr_ps(xLimit, yLimit, xLimit, yLimit);
    pairWeights_ = _mm_setr_epi16(1, static_cast<short>(targetWidth), 1,
                                  static_cast<short>(targetWidth), 0, 0, 0, 0);
    // The pair path keeps the accumulators lane-split as (X, Y, X, Y) and (W, W, W, W), so
    // two samples warp with two multiply-adds each and no shuffles.
    pairA_ = _mm_shuffle_ps(a_, a_, _MM_SHUFFLE(1, 0, 1, 0));
    pairW_ = _mm_shuffle_ps(a_, a_, _MM_SHUFFLE(3, 3, 3, 3));
    pairStep_ = _mm_shuffle_ps(step_, step_, _MM_SHUFFLE(1, 0, 1, 0));
    pairStepW_ = _mm_shuffle_ps(step_, step_, _MM_SHUFFLE(3, 3, 3, 3));
    pairC_ = _mm_shuffle_ps(cq_, cq_, _MM_SHUFFLE(1, 0, 1, 0));
    pairCW_ = _mm_shuffle_ps(cq_, cq_, _MM_SHUFFLE(3, 3, 3, 3));
#else
    a_ = {start.a.x + depthStep.x * depthOffset, start.a.y + depthStep.y * depthOffset,
          start.a.z + depthStep.z * depthOffset, start.a.w + depthStep.w * depthOffset};
    step_ = start.d;
    cq_ = {depthStep.x * depthScale, depthStep.y * depthScale, depthStep.z * depthScale,
           depthStep.w * depthScale};
    xLimit_ = xLimit;
    yLimit_ = yLimit;
    width_ = targetWidth;
#endif
  }

  // True when the sample lies in front of the target camera (W > 0) and inside
  // the guard band; then `out` holds its position and depth.
  bool Warp(float q, WarpedSample& out) const {
#if defined(__SSE2__)
    const __m128 h = _mm_add_ps(a_, _mm_mul_ps(cq_, _mm_set1_ps(q)));
    const __m128 p = _mm_div_ps(h, _mm_shuffle_ps(h, h, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 tested = _mm_shuffle_ps(p, h, _MM_SHUFFLE(3, 3, 1, 0));
    const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(tested, low_), _mm_cmplt_ps(tested, high_));
    if (_mm_movemask_ps(inside) != 15) return false;
    const __m128i pixel = _mm_cvtps_epi32(_mm_add_ps(p, _mm_set1_ps(0.5f)));
    out.px = _mm_cvtsi128_si32(pixel);
    out.py = _mm_cvtsi128_si32(_mm_shuffle_epi32(pixel, _MM_SHUFFLE(1, 1, 1, 1)));
    // The guard band puts both coordinates in 0..32767, so they pack into
    // 16-bit lanes and one multiply-add gives py * stride + px.
    out.offset = _mm_cvtsi128_si32(_mm_madd_epi16(_mm_packs_epi32(pixel, pixel), offsetWeights_));
    out.x = _mm_cvtss_f32(p);
    out.y = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    out.n = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
    return true;
#else
    const float w = a_.w + cq_.w * q;
    if (!(w > 0.0f)) return false;
    out.x = (a_.x + cq_.x * q) / w;
    out.y = (a_.y + cq_.y * q) / w;
    if (!(out.x > 2.5f && out.y > 2.5f && out.x < xLimit_ && out.y < yLimit_)) return false;
    out.n = (a_.z + cq_.z * q) / w;
    out.px = ConvertToInt(out.x + 0.5f);
    out.py = ConvertToInt(out.y + 0.5f);
    out.offset = out.py * width_ + out.px;
    return true;
#endif
  }

  // Two samples of the same pixel at once (one division and one conversion
  // for both). Bit 0 of the result is set when the first is drawable, bit 1
  // when the second is; their offsets (and depths, when asked) are filled.
  template <bool kDepth>
  int WarpPair(float q0, float q1, int& offset0, int& offset1, float& n0, float& n1) const {
#if defined(__SSE2__)
    const __m128 qq = _mm_setr_ps(q0, q0, q1, q1);
    return FinishPair<kDepth>(qq, offset0, offset1, n0, n1);
#else
    WarpedSample w0, w1;
    const int drawable = (Warp(q0, w0) ? 1 : 0) | (Warp(q1, w1) ? 2 : 0);
    offset0 = w0.offset;
    offset1 = w1.offset;
    n0 = w0.n;
    n1 = w1.n;
    return drawable;
#endif
  }

#if defined(__SSE2__)
  // WarpPair on two consecutive 8-byte samples read straight from memory: one load and one
  // conversion give both depth parameters. `pair` points at (colour, bits, colour, bits).
  template <bool kDepth>
  int WarpSamplePair(const void* pair, int& offset0, int& offset1, float& n0, float& n1) const {
    const __m128i words = _mm_loadu_si128(static_cast<const __m128i*>(pair));
    const __m128 q = _mm_cvtepi32_ps(_mm_and_si128(words, _mm_setr_epi32(0, 0xFFFFF, 0, 0xFFFFF)));
    const __m128 qq = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 1, 1));
    return FinishPair<kDepth>(qq, offset0, offset1, n0, n1);
  }
#endif

  // On to the next pixel of the row.
  void Advance() {
#if defined(__SSE2__)
    a_ = _mm_add_ps(a_, step_);
    pairA_ = _mm_add_ps(pairA_, pairStep_);
    pairW_ = _mm_add_ps(pairW_, pairStepW_);
#else
    a_.x += step_.x;
    a_.y += step_.y;
    a_.z += step_.z;
    a_.w += step_.w;
#endif
  }

 private:
#if defined(__SSE2__)
  // The rest of a pair's warp once its depth parameters sit as (q0, q0, q1, q1).
  template <bool kDepth>
  int FinishPair(__m128 qq, int& offset0, int& offset1, float& n0, float& n1) const {
    const __m128 xy = _mm_add_ps(pairA_, _mm_mul_ps(pairC_, qq));  // X0 Y0 X1 Y1
    const __m128 w = _mm_add_ps(pairW_, _mm_mul_ps(pairCW_, qq));  // W0 W0 W1 W1
    const __m128 p = _mm_div_ps(xy, w);
    const __m128 inside =
        _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(p, pairLow_), _mm_cmplt_ps(p, pairHigh_)),
                   _mm_cmpgt_ps(w, _mm_setzero_ps()));
    const int bits = _mm_movemask_ps(inside);
    const int drawable = ((bits & 3) == 3 ? 1 : 0) | ((bits & 12) == 12 ? 2 : 0);
    if (drawable == 0) return 0;
    const __m128i pixel = _mm_cvtps_epi32(_mm_add_ps(p, _mm_set1_ps(0.5f)));
    const __m128i offsets = _mm_madd_epi16(_mm_packs_epi32(pixel, pixel), pairWeights_);
    offset0 = _mm_cvtsi128_si32(offsets);
    offset1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(offsets, _MM_SHUFFLE(1, 1, 1, 1)));
    if constexpr (kDepth) {
      const __m128 z =
          _mm_add_ps(_mm_shuffle_ps(a_, a_, _MM_SHUFFLE(2, 2, 2, 2)),
                     _mm_mul_ps(_mm_shuffle_ps(cq_, cq_, _MM_SHUFFLE(2, 2, 2, 2)), qq));
      const __m128 n = _mm_div_ps(z, w);
      n0 = _mm_cvtss_f32(n);
      n1 = _mm_cvtss_f32(_mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2)));
    }
    return drawable;
  }

  __m128 pairA_, pairW_, pairStep_, pairStepW_, pairC_, pairCW_;
  __m128 a_, step_, cq_, low_, high_;
  __m128i offsetWeights_;
  __m128 pairLow_, pairHigh_;  // X0 Y0 X1 Y1 limits
  __m128i pairWeights_;
#else
  Vec4 a_, step_, cq_;
  float xLimit_, yLimit_;
  int width_;
#endif
};

// The stored depth of a QP sample as the warp's depth parameter q.
inline float QPDepthParameter(std::uint32_t bits) {
  return static_cast<float>(static_cast<int>(bits & 0xFFFFFu));
}

}  // namespace tav
