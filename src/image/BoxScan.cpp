/*
 * Computes two reductions over a row's per-pixel depth ranges, compiled by Highway once per
 * instruction set: the world-space box of each pixel's range ends, and the row's overall depth
 * span. Through foreach_target the file includes itself for each target. The HWY_ONCE part exports
 * both kernels, and its wrappers pick one at run time with HWY_DYNAMIC_DISPATCH. IncludeRowEnds
 * grows the caller's box only when the row yields at least one finite point.
 */
#include "image/BoxScan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#undef HWY_TARGET_INCLUDE
// foreach_target re-includes the file under this name for each target, so the name must match this
// file's include path.
#define HWY_TARGET_INCLUDE "image/BoxScan.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace tav {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The box of the row's ends as six values: min x, y, z, max x, y, z.
void RowEnds(const Matrix4& toWorld, int row, const float* near, const float* far, int width,
             float* extremes) {
  using D = hn::ScalableTag<float>;
  using V = hn::Vec<D>;
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const float* m = toWorld.m;
  const V y = hn::Set(d, static_cast<float>(row));
  const V one = hn::Set(d, 1.0f);
  const V zero = hn::Zero(d);
  // Row terms of each output: m[4k] x + m[4k+1] y, then + m[4k+2] z + m[4k+3] (w = 1), in
  // TransformPoint's order.
  V mx[4], my[4], mz[4], mw[4];
  for (int k = 0; k < 4; ++k) {
    mx[k] = hn::Set(d, m[4 * k]);
    my[k] = hn::Mul(hn::Set(d, m[4 * k + 1]), y);
    mz[k] = hn::Set(d, m[4 * k + 2]);
    mw[k] = hn::Mul(hn::Set(d, m[4 * k + 3]), one);
  }
  const V inf = hn::Set(d, std::numeric_limits<float>::infinity());
  V lo[3] = {inf, inf, inf};
  V hi[3] = {hn::Neg(inf), hn::Neg(inf), hn::Neg(inf)};
  // Lane offsets 0, 1, 2 and so on, added to each chunk's first column, give every lane its x.
  alignas(64) float columns[64];
  for (int i = 0; i < lanes; ++i) columns[i] = static_cast<float>(i);
  const V iota = hn::Load(d, columns);
  // The last pixels of the row, padded with empty ones.
  alignas(64) float tailNear[64];
  alignas(64) float tailFar[64];
  for (int c = 0; c < width; c += lanes) {
    const int live = std::min(lanes, width - c);
    const float* nearAt = near + c;
    const float* farAt = far + c;
    // A short last chunk is copied into padded buffers, so full vectors load without reading past
    // the row. Padding lanes get near 1 > far -1, so `filled` drops them. With width 10 and 8
    // lanes, the second chunk has 2 live lanes and 6 padded ones.
    if (live < lanes) {
      for (int i = 0; i < lanes; ++i) {
        tailNear[i] = i < live ? nearAt[i] : 1.0f;
        tailFar[i] = i < live ? farAt[i] : -1.0f;
      }
      nearAt = tailNear;
      farAt = tailFar;
    }
    const V x = hn::Add(iota, hn::Set(d, static_cast<float>(c)));
    const V n = hn::LoadU(d, nearAt);
    const V f = hn::LoadU(d, farAt);
    const auto filled = hn::Le(n, f);
    // Both ends of each pixel's range pass through the matrix, giving two points at the pixel's
    // column x and row y.
    for (const V z : {n, f}) {
      V p[4];
      for (int k = 0; k < 4; ++k) {
        p[k] = hn::Add(hn::Add(hn::Add(hn::Mul(mx[k], x), my[k]), hn::Mul(mz[k], z)), mw[k]);
      }
      // Dividing by w turns a point with w = 0 into infinite or not-a-number coordinates, and
      // those points are dropped just below.
      const V inv = hn::Div(one, p[3]);
      // keep starts as the filled lanes. q - q is 0 only for finite q, since infinity minus
      // infinity and NaN both give NaN, so any lane with a non-finite coordinate is dropped.
      auto keep = filled;
      V q[3];
      for (int k = 0; k < 3; ++k) {
        q[k] = hn::Mul(p[k], inv);
        keep = hn::And(keep, hn::Eq(hn::Sub(q[k], q[k]), zero));  // finite
      }
      for (int k = 0; k < 3; ++k) {
        // Dropped lanes feed +inf into the minimum and -inf into the maximum, so they never move
        // the box.
        lo[k] = hn::Min(lo[k], hn::IfThenElse(keep, q[k], inf));
        hi[k] = hn::Max(hi[k], hn::IfThenElse(keep, q[k], hn::Neg(inf)));
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    // A row with no kept lane leaves min x at +inf and max x at -inf.
    extremes[k] = hn::GetLane(hn::MinOfLanes(d, lo[k]));
    extremes[3 + k] = hn::GetLane(hn::MaxOfLanes(d, hi[k]));
  }
}

void RowSpan(const float* near, const float* far, int width, float* span) {
  using D = hn::ScalableTag<float>;
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  // Min(value, kept) keeps `kept` when `value` is not a number, as std::min(kept, value) does.
  auto lo = hn::Set(d, 1.0f);
  auto hi = hn::Set(d, -1.0f);
  int c = 0;
  // The row is first reduced over whole vectors, with the lanes folded together once. Leftover
  // columns then go through std::min and std::max, as the scalar walk does.
  for (; c + lanes <= width; c += lanes) {
    lo = hn::Min(hn::LoadU(d, near + c), lo);
    hi = hn::Max(hn::LoadU(d, far + c), hi);
  }
  float rowNear = hn::GetLane(hn::MinOfLanes(d, lo));
  float rowFar = hn::GetLane(hn::MaxOfLanes(d, hi));
  // These are the columns past the last whole vector: with width 10 and 8 lanes, columns 8 and 9.
  for (; c < width; ++c) {
    rowNear = std::min(rowNear, near[c]);
    rowFar = std::max(rowFar, far[c]);
  }
  span[0] = rowNear;
  span[1] = rowFar;
}

}  // namespace HWY_NAMESPACE
}  // namespace tav
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav {

HWY_EXPORT(RowEnds);
HWY_EXPORT(RowSpan);

void RowDepthSpan(const float* near, const float* far, int width, float& rowNear, float& rowFar) {
  float span[2];
  HWY_DYNAMIC_DISPATCH(RowSpan)(near, far, width, span);
  rowNear = span[0];
  rowFar = span[1];
}

void IncludeRowEnds(const Matrix4& toWorld, int row, const float* near, const float* far, int width,
                    Box& box) {
  float extremes[6];
  HWY_DYNAMIC_DISPATCH(RowEnds)(toWorld, row, near, far, width, extremes);
  // With no kept lane, extremes[0] is +inf and extremes[3] is -inf, so the test fails and the box
  // is left as it was.
  if (!(extremes[0] <= extremes[3])) return;  // nothing finite in the row
  // The two corner points stand for every kept end point of the row.
  Include(box, {extremes[0], extremes[1], extremes[2]});
  Include(box, {extremes[3], extremes[4], extremes[5]});
}

}  // namespace tav
#endif  // HWY_ONCE
