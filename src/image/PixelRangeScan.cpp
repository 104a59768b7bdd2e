#include "image/PixelRangeScan.h"

#include <algorithm>
#include <cstring>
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

// One thread's working arrays, kept between rows.
struct RowScratch {
  std::vector<std::uint8_t> endsPixel;  // per record of the row: 0xFF where the next starts a pixel
  std::vector<std::int32_t> nearQ;      // the last record's depth of each filled pixel, in order
  std::vector<std::int32_t> farQ;       // the first record's depth of each filled pixel
};

// The near and far ends of every filled pixel from its last and first record (1 and -1 for an
// empty one), when the records of every pixel run far to near (stored depth never rising);
// false, having written nothing, when they do not or the row is too short to be worth it.
template <int kWord, typename Index>
bool FarToNearRanges(const Index* index, const std::int32_t* words, int width, float* near,
                     float* far) {
  const DI d;
  const auto lanes = static_cast<std::int64_t>(hn::Lanes(d));
  const std::int64_t first = index[0], end = index[width];
  if (end - first <= lanes) return false;
  thread_local RowScratch scratch;
  const auto records = static_cast<std::size_t>(end - first);
  if (scratch.endsPixel.size() < records) scratch.endsPixel.resize(records);
  const std::size_t slack = static_cast<std::size_t>(width) + hn::Lanes(d) + 1;
  if (scratch.nearQ.size() < slack) {
    scratch.nearQ.resize(slack);
    scratch.farQ.resize(slack);
  }
  std::uint8_t* endsPixel = scratch.endsPixel.data();  // record k at k - first
  std::memset(endsPixel, 0, records);
  for (int c = 1; c < width; ++c) {
    const std::int64_t at = index[c];
    if (at > first && at < end) endsPixel[at - 1 - first] = 0xFF;
  }
  std::int32_t* nearQ = scratch.nearQ.data();
  std::int32_t* farQ = scratch.farQ.data();
  farQ[0] = words[2 * first + kWord] & kDepthBits;
  std::int64_t filled = 0;  // pixels whose last record has been seen
  // Record pairs (k, k + 1): a rise within a pixel ends the fast path; at a pixel's end the
  // pair gives that pixel's near end and the next one's far end.
  const hn::Rebind<std::uint8_t, DI> d8;
  std::int64_t k = first;
  for (; k + lanes < end; k += lanes) {
    const VI q = DepthsAt<kWord>(d, words, k);
    const VI next = DepthsAt<kWord>(d, words, k + 1);
    const auto ends = hn::Ne(
        hn::BitCast(d, hn::PromoteTo(DI(), hn::LoadU(d8, endsPixel + (k - first)))), hn::Zero(d));
    if (!hn::AllFalse(d, hn::AndNot(ends, hn::Gt(next, q)))) return false;
    hn::StoreU(hn::Compress(q, ends), d, nearQ + filled);
    hn::StoreU(hn::Compress(next, ends), d, farQ + filled + 1);
    filled += static_cast<std::int64_t>(hn::CountTrue(d, ends));
  }
  for (; k + 1 < end; ++k) {
    const std::int32_t q = words[2 * k + kWord] & kDepthBits;
    const std::int32_t next = words[2 * k + 2 + kWord] & kDepthBits;
    if (endsPixel[k - first] != 0) {
      nearQ[filled] = q;
      farQ[++filled] = next;
    } else if (next > q) {
      return false;
    }
  }
  nearQ[filled++] = words[2 * (end - 1) + kWord] & kDepthBits;
  // Decoded as DecodeDepth does, clamped as PixelDepthRanges clamps.
  const hn::Rebind<float, DI> df;
  const auto quantum = hn::Set(df, kDepthQuantum);
  const auto one = hn::Set(df, 1.0f);
  const auto minusOne = hn::Set(df, -1.0f);
  if (filled == width) {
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
    return true;
  }
  std::int64_t j = 0;
  for (int c = 0; c < width; ++c) {
    if (index[c] >= index[c + 1]) {
      near[c] = 1.0f;
      far[c] = -1.0f;
      continue;
    }
    near[c] = std::min(1.0f, DecodeDepth(static_cast<std::uint32_t>(nearQ[j])));
    far[c] = std::max(-1.0f, DecodeDepth(static_cast<std::uint32_t>(farQ[j])));
    ++j;
  }
  return true;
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

void ScanPixelDepthRanges(const std::uint16_t* index, const QPSample* samples, int width,
                          float* near, float* far) {
  if (HWY_DYNAMIC_DISPATCH(QPRanges)(index, samples, width, near, far)) return;
  std::fill(near, near + width, 1.0f);
  std::fill(far, far + width, -1.0f);
  PixelDepthRanges(index, samples, width, near, far);
}

void ScanPixelDepthRanges(const std::int16_t* index, const MRQPGeometry* records, int width,
                          float* near, float* far) {
  if (HWY_DYNAMIC_DISPATCH(MRQPRanges)(index, records, width, near, far)) return;
  std::fill(near, near + width, 1.0f);
  std::fill(far, far + width, -1.0f);
  PixelDepthRanges(index, records, width, near, far);
}

}  // namespace tav
#endif  // HWY_ONCE
