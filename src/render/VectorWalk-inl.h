// Per-instruction-set pieces shared by the vector warp (render/VectorWarpRows-inl.h) and the
// vector splat (render/VectorSplatRows-inl.h): the walk's accumulators repeated beside each
// sample of a chunk, the chunk expansion, compression of kept lanes and the kept samples'
// writes. Included once per target through Highway's foreach_target.

#if defined(TAV_RENDER_VECTOR_WALK_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAV_RENDER_VECTOR_WALK_INL_H_
#undef TAV_RENDER_VECTOR_WALK_INL_H_
#else
#define TAV_RENDER_VECTOR_WALK_INL_H_
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "hwy/highway.h"
#include "render/VectorWarp.h"

HWY_BEFORE_NAMESPACE();
namespace tav {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#undef TAV_VECTOR_WARP
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
#define TAV_VECTOR_WARP 1
#else
#define TAV_VECTOR_WARP 0
#endif

#if TAV_VECTOR_WARP

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;
using MI = hn::Mask<DI>;

// Pixels and samples per chunk: the working arrays of a chunk (about 40 bytes a sample)
// stay in the first-level cache.
constexpr int kChunkPixels = 256;
constexpr int kChunkSamples = 512;

// The accumulator columns: the warp's X, Y, Z and W, then the reference pixel ray's three
// components (which the depth-aware splat's stretched sizes read). A walk keeps the columns
// of a mask.
enum Column { kX, kY, kZ, kW, kRayX, kRayY, kRayZ, kColumnCount };
static_assert(kColumnCount == kAccumulatorColumns);
constexpr unsigned kWarpXYW = (1u << kX) | (1u << kY) | (1u << kW);
constexpr unsigned kWarpXYZW = kWarpXYW | (1u << kZ);
constexpr unsigned kWarpAndRay = kWarpXYZW | (1u << kRayX) | (1u << kRayY) | (1u << kRayZ);

// The row accumulators of the walk's current pixel, carried from chunk to chunk.
struct WalkAccumulators {
  float a[kColumnCount];
  float step[kColumnCount];
};

// The X, Y, Z and W accumulators at a row segment's first pixel (the ray columns stay unset).
HWY_INLINE WalkAccumulators StartOfRow(const VectorRow& walk) {
  WalkAccumulators a;
  for (int c = 0; c < 4; ++c) {
    a.a[c] = walk.start[c];
    a.step[c] = walk.step[c];
  }
  return a;
}

// The accumulators repeated across vectors of kCopies lanes while a chunk is expanded.
// Stepping the repeated value adds exactly what the scalar walk adds, so every lane keeps
// the scalar walk's value, and one store writes it beside kCopies samples at once. The
// chunk's copies live in one array per column (structure of arrays), so the warp loads them
// without shuffles. Only the columns of kColumns are kept.
template <int kCopies, unsigned kColumns>
class RepeatedAccumulators {
 public:
  explicit RepeatedAccumulators(const WalkAccumulators& walk) {
    for (int c : kUsed) {
      a_[c] = hn::Set(D(), walk.a[c]);
      step_[c] = hn::Set(D(), walk.step[c]);
    }
  }
  // Hands the current values back for the next chunk.
  void Store(WalkAccumulators& walk) const {
    for (int c : kUsed) walk.a[c] = hn::GetLane(a_[c]);
  }

  // Writes the current values beside each of a pixel's `count` samples from walk position
  // `w` on: kCopies at a time, at least once, so that no branch depends on the count of a
  // pixel holding at most kCopies; copies past the pixel's samples are overwritten by the
  // next pixel's.
  template <class Cols>
  HWY_INLINE void CopyTo(const Cols& columns, int w, int count) const {
    const D d;
    constexpr int kStep = static_cast<int>(hn::MaxLanes(D()));
    int j = 0;
    do {
      for (int k = 0; k < kCopies; k += kStep) {
        for (int c : kUsed) hn::StoreU(a_[c], d, columns[c] + w + j + k);
      }
      j += kCopies;
    } while (j < count);
  }
  // The same for a pixel known to hold at most kCopies samples: one store per column.
  template <class Cols>
  HWY_INLINE void CopyOnceTo(const Cols& columns, int w) const {
    const D d;
    constexpr int kStep = static_cast<int>(hn::MaxLanes(D()));
    for (int k = 0; k < kCopies; k += kStep) {
      for (int c : kUsed) hn::StoreU(a_[c], d, columns[c] + w + k);
    }
  }
  HWY_INLINE void Step() {
    for (int c : kUsed) a_[c] = hn::Add(a_[c], step_[c]);
  }

 private:
  using D = hn::CappedTag<float, kCopies>;
  static constexpr auto kUsed = [] {
    std::array<int, std::popcount(kColumns)> used{};
    int n = 0;
    for (int c = 0; c < kColumnCount; ++c) {
      if (kColumns & (1u << c)) used[static_cast<std::size_t>(n++)] = c;
    }
    return used;
  }();
  hn::Vec<D> a_[kColumnCount];
  hn::Vec<D> step_[kColumnCount];
};

// Copies `count` elements (of 4 or 8 bytes) of a pixel into walk order, kCopies at a time
// (the spare ones are overwritten by the next pixel). With `roomy` the kCopies past the run
// may be read; otherwise only the run itself is.
template <int kCopies, class T>
HWY_INLINE void CopyRun(const T* from, T* to, int count, bool roomy) {
  if (roomy) {
    int j = 0;
    do {
      std::memcpy(to + j, from + j, kCopies * sizeof(T));
      j += kCopies;
    } while (j < count);
  } else {
    for (int j = 0; j < count; ++j) to[j] = from[j];
  }
}

// How many copies a store writes for a chunk whose non-empty pixels hold `mean` samples on
// average: enough that most pixels take one store, few enough not to waste the stores.
HWY_INLINE int CopiesFor(int samples, int nonEmpty) {
  if (samples <= 3 * nonEmpty) return 4;
  if (samples <= 6 * nonEmpty) return 8;
  return 16;
}

// The chunk's accumulator columns in the scratch arrays.
struct Columns {
  float* at[kColumnCount];
  explicit Columns(VectorScratch& scratch) {
    for (int c = 0; c < kColumnCount; ++c) at[c] = scratch.accumulators.data() + c * scratch.stride;
  }
};

// The chunk's accumulator columns at the steady stride (kSteadyStride): each a fixed distance
// from the first.
struct SteadyColumns {
  float* first;
  explicit SteadyColumns(VectorScratch& scratch) : first(scratch.accumulators.data()) {}
  HWY_INLINE float* operator[](int c) const { return first + c * kSteadyStride; }
};

// The accumulators of the next `pixels` pixels in walk order from column x, one copy beside
// each sample, and walking left the samples copied into walk order (walking right they are
// in walk order already). A pixel's samples are elements [index[x], index[x + 1]). With
// kBounded every pixel holds at most kCopies samples, so each pixel takes exactly one store
// per column and no branch (an empty pixel's copies are overwritten by the next pixel's);
// otherwise empty pixels only step the accumulators: writing their copies costs more than
// the test, even where empty and filled pixels mix. `roomy`: the kCopies elements past each
// run may be read. Answers the chunk's samples.
template <int kCopies, bool kBounded, unsigned kColumns, bool kLeft, class Offset, class Element,
          class Cols>
HWY_INLINE int ExpandOffsets(WalkAccumulators& walk, const Offset* index, int x, int pixels,
                             const Element* elements, bool roomy, VectorScratch& scratch,
                             const Cols& columns) {
  RepeatedAccumulators<kCopies, kColumns> a(walk);
  auto* copies = reinterpret_cast<Element*>(scratch.samples.data());
  // The edge shared with the previous pixel of the walk, then each pixel's other edge.
  const Offset* far = kLeft ? index + x : index + x + 1;
  int edge = kLeft ? far[1] : far[-1];
  int w = 0;
  for (int i = 0; i < pixels; ++i) {
    const int next = *far;
    far += kLeft ? -1 : 1;
    const int count = kLeft ? edge - next : next - edge;
    if constexpr (kBounded) {
      a.CopyOnceTo(columns, w);
      if constexpr (kLeft) {
        if (roomy) {
          std::memcpy(copies + w, elements + next, kCopies * sizeof(Element));
        } else {
          for (int j = 0; j < count; ++j) copies[w + j] = elements[next + j];
        }
      }
      w += count;
    } else if (count != 0) {
      a.CopyTo(columns, w, count);
      if constexpr (kLeft) CopyRun<kCopies>(elements + next, copies + w, count, roomy);
      w += count;
    }
    edge = next;
    a.Step();
  }
  a.Store(walk);
  return w;
}

// ExpandOffsets with the copies per store chosen for the chunk (pixels [lo, lo + pixels)):
// one store per pixel when the chunk's largest run allows it, else by the runs' mean. The
// expansion's stores bound its speed; narrower ones (kFewest 2: two copies where every pixel
// holds one or two) split fewer cache lines.
template <unsigned kColumns, bool kLeft, int kFewest = 4, class Offset, class Element>
HWY_INLINE int ExpandOffsets(WalkAccumulators& a, const Offset* index, int x, int lo, int pixels,
                             const Element* elements, bool roomy, VectorScratch& scratch) {
  int nonEmpty = 0;
  int largest = 0;
  for (int c = lo; c < lo + pixels; ++c) {
    const int run = index[c + 1] - index[c];
    nonEmpty += run != 0;
    largest = std::max(largest, run);
  }
  auto expand = [&](const auto& columns) HWY_ATTR {
    if (kFewest <= 2 && largest <= 2 && nonEmpty == pixels) {
      return ExpandOffsets<2, true, kColumns, kLeft>(a, index, x, pixels, elements, roomy, scratch,
                                                     columns);
    }
    if (largest <= 4) {
      return ExpandOffsets<4, true, kColumns, kLeft>(a, index, x, pixels, elements, roomy, scratch,
                                                     columns);
    }
    if (largest <= 8) {
      return ExpandOffsets<8, true, kColumns, kLeft>(a, index, x, pixels, elements, roomy, scratch,
                                                     columns);
    }
    switch (CopiesFor(index[lo + pixels] - index[lo], nonEmpty)) {
      case 4:
        return ExpandOffsets<4, false, kColumns, kLeft>(a, index, x, pixels, elements, roomy,
                                                        scratch, columns);
      case 8:
        return ExpandOffsets<8, false, kColumns, kLeft>(a, index, x, pixels, elements, roomy,
                                                        scratch, columns);
      default:
        return ExpandOffsets<16, false, kColumns, kLeft>(a, index, x, pixels, elements, roomy,
                                                         scratch, columns);
    }
  };
  if (scratch.stride == kSteadyStride) return expand(SteadyColumns(scratch));
  return expand(Columns(scratch).at);
}

// As ExpandOffsets for per-pixel counts (the CP kind): `run` is where the walk's current
// pixel's samples start (walking right) or end (walking left) in `elements`, carried from
// chunk to chunk.
template <int kCopies, unsigned kColumns, bool kLeft, class Element, class Cols>
HWY_INLINE int ExpandCounts(WalkAccumulators& walk, const std::uint8_t* counts, int x, int pixels,
                            int& run, const Element* elements, bool roomy, VectorScratch& scratch,
                            const Cols& columns) {
  RepeatedAccumulators<kCopies, kColumns> a(walk);
  auto* copies = reinterpret_cast<Element*>(scratch.samples.data());
  int w = 0;
  for (int i = 0; i < pixels; ++i, x += kLeft ? -1 : 1) {
    const int count = counts[x];
    if (count != 0) {
      a.CopyTo(columns, w, count);
      if constexpr (kLeft) {
        run -= count;
        CopyRun<kCopies>(elements + run, copies + w, count, roomy);
      } else {
        run += count;
      }
      w += count;
    }
    a.Step();
  }
  a.Store(walk);
  return w;
}

template <unsigned kColumns, bool kLeft, class Element>
HWY_INLINE int ExpandCounts(WalkAccumulators& a, const std::uint8_t* counts, int x, int lo,
                            int pixels, int samples, int& run, const Element* elements, bool roomy,
                            VectorScratch& scratch) {
  int nonEmpty = 0;
  for (int c = lo; c < lo + pixels; ++c) nonEmpty += counts[c] != 0;
  const int copies = CopiesFor(samples, nonEmpty);
  auto expand = [&](const auto& columns) HWY_ATTR {
    switch (copies) {
      case 4:
        return ExpandCounts<4, kColumns, kLeft>(a, counts, x, pixels, run, elements, roomy, scratch,
                                                columns);
      case 8:
        return ExpandCounts<8, kColumns, kLeft>(a, counts, x, pixels, run, elements, roomy, scratch,
                                                columns);
      default:
        return ExpandCounts<16, kColumns, kLeft>(a, counts, x, pixels, run, elements, roomy,
                                                 scratch, columns);
    }
  };
  if (scratch.stride == kSteadyStride) return expand(SteadyColumns(scratch));
  return expand(Columns(scratch).at);
}

// Moves the lanes of a mask to the front of vectors, in lane order. AVX-512 has an
// instruction for it; with AVX2 a table gives each mask's lane order as eight 4-bit indices
// (1 KiB, kept once rather than built on the stack per call).
#if HWY_TARGET == HWY_AVX2
constexpr std::array<std::uint32_t, 256> CompressTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t mask = 0; mask < 256; ++mask) {
    std::uint32_t packed = 0;
    int next = 0;
    for (std::uint32_t lane = 0; lane < 8; ++lane) {
      if (mask & (1u << lane)) packed |= lane << (4 * next++);
    }
    table[mask] = packed;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCompressTable = CompressTable();
#endif

class Compressor {
 public:
  explicit Compressor(MI mask) : mask_(mask) {
#if HWY_TARGET == HWY_AVX2
    const DU du;
    std::uint8_t bits = 0;
    hn::StoreMaskBits(DI(), mask, &bits);
    const VU shifts = hn::ShiftLeft<2>(hn::Iota(du, 0));
    indices_ = hn::And(hn::Shr(hn::Set(du, kCompressTable[bits]), shifts), hn::Set(du, 7));
#endif
  }
  template <class V>
  V operator()(V v) const {
    const hn::DFromV<V> d;
#if HWY_TARGET == HWY_AVX2
    return hn::TableLookupLanes(v, hn::IndicesFromVec(d, indices_));
#else
    return hn::Compress(v, hn::RebindMask(d, mask_));
#endif
  }

 private:
  MI mask_;
#if HWY_TARGET == HWY_AVX2
  VU indices_;
#endif
};

// Each lane's place among the lanes of a mask: how many of them lie before it. AVX-512
// expands the lane numbers into the mask's lanes; with AVX2 a table holds each mask's places
// as eight 4-bit counts.
#if HWY_TARGET == HWY_AVX2
constexpr std::array<std::uint32_t, 256> RankTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t mask = 0; mask < 256; ++mask) {
    std::uint32_t packed = 0;
    std::uint32_t before = 0;
    for (std::uint32_t lane = 0; lane < 8; ++lane) {
      packed |= before << (4 * lane);
      before += (mask >> lane) & 1u;
    }
    table[mask] = packed;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kRankTable = RankTable();
#endif

HWY_INLINE VI Ranks(MI mask) {
  const DI di;
#if HWY_TARGET == HWY_AVX2
  std::uint8_t bits = 0;
  hn::StoreMaskBits(di, mask, &bits);
  const VI shifts = hn::ShiftLeft<2>(hn::Iota(di, 0));
  return hn::And(hn::Shr(hn::Set(di, static_cast<std::int32_t>(kRankTable[bits])), shifts),
                 hn::Set(di, 15));
#else
  return VI{_mm512_maskz_expand_epi32(mask.raw, hn::Iota(di, 0).raw)};
#endif
}

// Lanes [0, live) of a vector.
HWY_INLINE MI Live(DI di, int live) {
  return hn::FirstN(di, static_cast<std::size_t>(live));
}

// The target's band and stride as vectors, set once per chunk (the stores of a chunk could
// alias the target's fields, so the compiler would read them again per vector).
struct BandLanes {
  VI before, end, stride;
  explicit BandLanes(const VectorTarget& target)
      : before(hn::Set(DI(), target.bandFirst - 1)),
        end(hn::Set(DI(), target.bandEnd)),
        stride(hn::Set(DI(), target.stride)) {}
  // Pixel offsets py * stride + px, and whether py lies in the band's rows.
  HWY_INLINE VI Offsets(VI px, VI py, MI& inBand) const {
    inBand = hn::And(hn::Gt(py, before), hn::Lt(py, end));
    return hn::Add(hn::Mul(py, stride), px);
  }
};

// The nearest integers in the current rounding mode, as the scalar loops' conversions take
// them. A lane beyond the int range gives the conversion's out-of-range value instead of
// Highway's saturated one: every caller masks such lanes, which lie outside the guard band.
HWY_INLINE VI RoundToInt(VF v) {
#if HWY_TARGET == HWY_AVX2
  return VI{_mm256_cvtps_epi32(v.raw)};
#else
  return VI{_mm512_cvtps_epi32(v.raw)};
#endif
}

// Writes the kept samples in walk order (a later one overwrites an earlier one).
template <class T>
HWY_INLINE void WriteKept(T* HWY_RESTRICT to, const std::int32_t* HWY_RESTRICT offsets,
                          const T* HWY_RESTRICT values, int kept) {
  int j = 0;
  for (; j + 4 <= kept; j += 4) {
    to[offsets[j]] = values[j];
    to[offsets[j + 1]] = values[j + 1];
    to[offsets[j + 2]] = values[j + 2];
    to[offsets[j + 3]] = values[j + 3];
  }
  for (; j < kept; ++j) to[offsets[j]] = values[j];
}

// The runs of pixels [lo, lo + pixels) of the row the walk draws next, asked for into the
// second-level cache a little at a time while a chunk is warped: the rows' samples come from
// memory, and the processor's own prefetch stops at each page's end, which a half row
// crosses several times. Asking for a whole chunk at once would stall on the misses in
// flight.
struct Ahead {
  const char* from = nullptr;
  std::ptrdiff_t bytes = 0;

  template <class Offset, class Element>
  static Ahead Of(const Element* elements, const Offset* index, int lo, int pixels) {
    Ahead a;
    a.from = reinterpret_cast<const char*>(elements + index[lo]);
    a.bytes = static_cast<std::ptrdiff_t>(index[lo + pixels] - index[lo]) *
              static_cast<std::ptrdiff_t>(sizeof(Element));
    return a;
  }
  // The lines of bytes [at, at + kSize) of the runs (kSize a multiple of the 64-byte line).
  template <int kSize>
  HWY_INLINE void Fetch(std::ptrdiff_t at) const {
    for (int line = 0; line < kSize; line += 64) {
      if (at + line < bytes) __builtin_prefetch(from + at + line, 0, 2);
    }
  }
  // The lines from byte `at` to the end of the runs.
  HWY_INLINE void FetchRest(std::ptrdiff_t at) const {
    for (std::ptrdiff_t line = at; line < bytes; line += 64) __builtin_prefetch(from + line, 0, 2);
  }
};

// Asks for a row's offsets of pixels [lo, lo + pixels] into the second-level cache, a row
// before Ahead reads them.
template <class Offset>
HWY_INLINE void PrefetchOffsets(const Offset* index, int lo, int pixels) {
  const char* from = reinterpret_cast<const char*>(index + lo);
  const char* to = reinterpret_cast<const char*>(index + lo + pixels + 1);
  for (const char* line = from; line < to; line += 64) __builtin_prefetch(line, 0, 2);
  __builtin_prefetch(to - 1, 0, 2);
}

// The next chunk of a walk from column x with `remaining` pixels left, over pixels whose runs
// `index` delimits: its pixels [lo, lo + pixels), at most kChunkPixels and fewer when they hold
// many samples, so that the chunk's working arrays stay in the first-level cache, and the
// samples they hold.
struct ChunkSpan {
  int lo, pixels, samples;
};
template <bool kLeft, class Offset>
HWY_INLINE ChunkSpan NextChunk(const Offset* index, int x, int remaining) {
  const auto samplesOf = [&](int n) {
    return kLeft ? index[x + 1] - index[x + 1 - n] : index[x + n] - index[x];
  };
  int pixels = std::min(kChunkPixels, remaining);
  while (pixels > 16 && samplesOf(pixels) > kChunkSamples) pixels /= 2;
  const int lo = kLeft ? x - pixels + 1 : x;
  return {lo, pixels, index[lo + pixels] - index[lo]};
}

#endif  // TAV_VECTOR_WARP

}  // namespace HWY_NAMESPACE
}  // namespace tav
HWY_AFTER_NAMESPACE();

#endif  // include guard
