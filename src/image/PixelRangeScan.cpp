#include "image/PixelRangeScan.h"

#include <algorithm>
#include <vector>

#include "math/Scalar.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/PixelRangeScan.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace tav {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

using DI = hn::ScalableTag<std::int32_t>;
using VI = hn::Vec<DI>;

constexpr std::int32_t kDepthBits = 0xFFFFF;

// The stored depths of records [i, i + lanes): the low 20 bits of word `kWord` of each 8-byte
// record.
template <int kWord>
HWY_INLINE VI DepthsAt(DI d, const std::int32_t* words, std::int64_t i) {
  const VI lo = hn::LoadU(d, words + 2 * i);
  const VI hi = hn::LoadU(d, words + 2 * i + hn::Lanes(d));
  const VI both = kWord == 1 ? hn::ConcatOdd(d, hi, lo) : hn::ConcatEven(d, hi, lo);
  return hn::And(both, hn::Set(d, kDepthBits));
}

template <int kWord>
HWY_INLINE std::int32_t DepthOf(const std::int32_t* words, std::int64_t k) {
  return words[2 * k + kWord] & kDepthBits;
}

// The near and far ends of every filled pixel from its last and first record (1 and -1 for an
// empty one), decoded on vectors; true when that is each pixel's range, because the records of
// every pixel run far to near (stored depth never rising), false when they do not or the row is too
// short to be worth it (the entries are then to be written again). A rise between two neighbouring
// records is either inside a pixel or between one pixel's last record and the next filled one's
// first: the row's rises are counted on vectors in one streaming pass, then those between pixels
// while the ends are read (the row is in the cache by then), and the two counts agree exactly
// when no pixel holds a rise.
template <int kWord, typename Index>
bool FarToNearRanges(const Index* index, const std::int32_t* words, int width, float* near,
                     float* far) {
  const DI d;
  const auto lanes = static_cast<std::int64_t>(hn::Lanes(d));
  const std::int64_t first = index[0], end = index[width];
  if (end - first <= lanes) return false;
  VI risesInLanes = hn::Zero(d);
  std::int64_t k = first;
  for (; k + lanes < end; k += lanes) {
    const VI q = DepthsAt<kWord>(d, words, k);
    const VI next = DepthsAt<kWord>(d, words, k + 1);
    risesInLanes = hn::Sub(risesInLanes, hn::VecFromMask(d, hn::Gt(next, q)));
  }
  std::int64_t rises = hn::GetLane(hn::SumOfLanes(d, risesInLanes));
  for (; k + 1 < end; ++k) rises += DepthOf<kWord>(words, k + 1) > DepthOf<kWord>(words, k);

  // The ends' stored depths first, decoded on vectors after: an empty pixel takes depths that
  // decode to at least 1 and to -1, so that the clamps give it near 1 and far -1.
  constexpr std::int32_t kEmptyNear = kDepthBits + 1, kEmptyFar = 0;
  thread_local std::vector<std::int32_t> ends;
  if (ends.size() < 2 * static_cast<std::size_t>(width))
    ends.resize(2 * static_cast<std::size_t>(width));
  std::int32_t* nearQ = ends.data();
  std::int32_t* farQ = ends.data() + width;
  std::int64_t risesBetween = 0;
  std::int32_t previousNear = kDepthBits + 1;  // no filled pixel yet: nothing rises above it
  for (int c = 0; c < width; ++c) {
    const std::int64_t a = index[c], b = index[c + 1];
    if (a >= b) {
      nearQ[c] = kEmptyNear;
      farQ[c] = kEmptyFar;
      continue;
    }
    const std::int32_t qFar = DepthOf<kWord>(words, a);
    const std::int32_t qNear = DepthOf<kWord>(words, b - 1);
    risesBetween += qFar > previousNear;
    previousNear = qNear;
    nearQ[c] = qNear;
    farQ[c] = qFar;
  }
  // Decoded as DecodeDepth does (a product, then a difference), clamped as PixelDepthRanges
  // clamps.
  const hn::Rebind<float, DI> df;
  const auto quantum = hn::Set(df, kDepthQuantum);
  const auto one = hn::Set(df, 1.0f);
  const auto minusOne = hn::Set(df, -1.0f);
  std::int64_t c = 0;
  for (; c + lanes <= width; c += lanes) {
    const auto n = hn::Sub(hn::Mul(hn::ConvertTo(df, hn::LoadU(d, nearQ + c)), quantum), one);
    const auto f = hn::Sub(hn::Mul(hn::ConvertTo(df, hn::LoadU(d, farQ + c)), quantum), one);
    hn::StoreU(hn::Min(one, n), df, near + c);
    hn::StoreU(hn::Max(minusOne, f), df, far + c);
  }
  for (; c < width; ++c) {
    near[c] = std::min(1.0f, DecodeDepth(static_cast<std::uint32_t>(nearQ[c])));
    far[c] = std::max(-1.0f, DecodeDepth(static_cast<std::uint32_t>(farQ[c])));
  }
  return rises == risesBetween;
}

#else

// One lane at a time gains nothing over the plain walk.
template <int kWord, typename Index>
bool FarToNearRanges(const Index*, const std::int32_t*, int, float*, float*) {
  return false;
}

#endif  // HWY_TARGET != HWY_SCALAR

bool QPRanges(const std::uint16_t* index, const QPSample* samples, int width, float* near,
              float* far) {
  return FarToNearRanges<1>(index, reinterpret_cast<const std::int32_t*>(samples), width, near,
                            far);
}

bool MRQPRanges(const std::int16_t* index, const MRQPGeometry* records, int width, float* near,
                float* far) {
  return FarToNearRanges<0>(index, reinterpret_cast<const std::int32_t*>(records), width, near,
                            far);
}

}  // namespace HWY_NAMESPACE
}  // namespace tav
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav {

HWY_EXPORT(QPRanges);
HWY_EXPORT(MRQPRanges);

namespace {

// A row out of order somewhere: record by record.
template <typename Index, typename Record>
void WalkRecords(const Index* index, const Record* records, int width, float* near, float* far) {
  std::fill(near, near + width, 1.0f);
  std::fill(far, far + width, -1.0f);
  PixelDepthRanges(index, records, width, near, far);
}

}  // namespace

void ScanPixelDepthRanges(const std::uint16_t* index, const QPSample* samples, int width,
                          float* near, float* far) {
  if (!HWY_DYNAMIC_DISPATCH(QPRanges)(index, samples, width, near, far))
    WalkRecords(index, samples, width, near, far);
}

void ScanPixelDepthRanges(const std::int16_t* index, const MRQPGeometry* records, int width,
                          float* near, float* far) {
  if (!HWY_DYNAMIC_DISPATCH(MRQPRanges)(index, records, width, near, far))
    WalkRecords(index, records, width, near, far);
}

}  // namespace tav
#endif  // HWY_ONCE
