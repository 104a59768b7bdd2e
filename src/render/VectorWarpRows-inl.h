// Per-instruction-set bodies of the vector warp (see render/VectorWarp.h), included once per
// target by render/VectorWarp.cpp through Highway's foreach_target.
//
// Arithmetic follows the scalar loops operation for operation (separate multiplications and
// additions, never fused; true divisions; conversions in the current rounding mode), so each
// sample lands exactly where the scalar loop puts it.

#if defined(TAV_RENDER_VECTOR_WARP_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAV_RENDER_VECTOR_WARP_ROWS_INL_H_
#undef TAV_RENDER_VECTOR_WARP_ROWS_INL_H_
#else
#define TAV_RENDER_VECTOR_WARP_ROWS_INL_H_
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "hwy/highway.h"
#include "math/Scalar.h"
#include "render/MRQPFootprints.h"
#include "render/VectorWalk-inl.h"
#include "render/VectorWarp.h"

HWY_BEFORE_NAMESPACE();
namespace tav {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

int LanesOfTarget() {
#if TAV_VECTOR_WARP
  return static_cast<int>(hn::Lanes(hn::ScalableTag<float>()));
#else
  return 0;
#endif
}

#if TAV_VECTOR_WARP

// ---------------------------------------------------------------- QP

// Warps `count` samples (colour, bits pairs in walk order) with their accumulators and keeps
// the drawn ones' offsets, opaque colours and (kDepth) depths. Answers how many.
template <bool kDepth>
int WarpQPChunk(const std::uint32_t* words, int count, const QPVectorRow& row,
                const VectorTarget& target, const Ahead ahead, VectorScratch& scratch) {
  const Columns columns(scratch);
  const DF df;
  const DI di;
  const DU du;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VF cx = hn::Set(df, row.depthStep[0]);
  const VF cy = hn::Set(df, row.depthStep[1]);
  const VF cz = hn::Set(df, row.depthStep[2]);
  const VF cw = hn::Set(df, row.depthStep[3]);
  const VF half = hn::Set(df, 0.5f);
  const VF low = hn::Set(df, 2.5f);
  const VF right = hn::Set(df, target.guardRight);
  const VF top = hn::Set(df, target.guardTop);
  const VF zero = hn::Zero(df);
  const VU depthBits = hn::Set(du, 0xFFFFFu);
  const VU opaque = hn::Set(du, 0xFF000000u);
  const VU tag = hn::Set(du, target.depthTag);
  const BandLanes band(target);
  const float* HWY_RESTRICT ax0 = columns.at[kX];
  const float* HWY_RESTRICT ay0 = columns.at[kY];
  const float* HWY_RESTRICT az0 = columns.at[kZ];
  const float* HWY_RESTRICT aw0 = columns.at[kW];
  std::int32_t* HWY_RESTRICT offsets = scratch.offsets.data();
  std::uint32_t* HWY_RESTRICT values = scratch.values.data();
  float* HWY_RESTRICT depths = scratch.depths.data();
  int kept = 0;
  // Whole vectors, then the last one's samples from a copy (they may end the array).
  auto warp = [&](const std::uint32_t* pair, int k, MI live) HWY_ATTR {
    VU colour, bits;
    hn::LoadInterleaved2(du, pair, colour, bits);
    const VF q = hn::ConvertTo(df, hn::BitCast(di, hn::And(bits, depthBits)));
    const VF W = hn::Add(hn::LoadU(df, aw0 + k), hn::Mul(cw, q));
    const VF fx = hn::Div(hn::Add(hn::LoadU(df, ax0 + k), hn::Mul(cx, q)), W);
    const VF fy = hn::Div(hn::Add(hn::LoadU(df, ay0 + k), hn::Mul(cy, q)), W);
    const auto inside = hn::And(hn::And(hn::And(hn::Gt(fx, low), hn::Gt(fy, low)),
                                        hn::And(hn::Lt(fx, right), hn::Lt(fy, top))),
                                hn::Gt(W, zero));
    MI inBand;
    const VI offset =
        band.Offsets(RoundToInt(hn::Add(fx, half)), RoundToInt(hn::Add(fy, half)), inBand);
    const MI drawn = hn::And(hn::And(hn::RebindMask(di, inside), inBand), live);
    const Compressor compress(drawn);
    hn::StoreU(compress(offset), di, offsets + kept);
    hn::StoreU(compress(hn::Or(colour, opaque)), du, values + kept);
    if constexpr (kDepth) {
      // The depth with the size tag in its lowest mantissa bits (render/Footprints.h).
      const VF n = hn::Div(hn::Add(hn::LoadU(df, az0 + k), hn::Mul(cz, q)), W);
      const VF tagged =
          hn::BitCast(df, hn::Or(hn::And(hn::BitCast(du, n), hn::Set(du, ~0xFFu)), tag));
      hn::StoreU(compress(tagged), df, depths + kept);
    }
    kept += static_cast<int>(hn::CountTrue(di, drawn));
  };
  const MI all = hn::FirstN(di, static_cast<std::size_t>(lanes));
  int k = 0;
  for (; k + lanes <= count; k += lanes) {
    ahead.Fetch<8 * hn::MaxLanes(DF())>(8 * k);  // 8 bytes a sample
    warp(words + 2 * k, k, all);
  }
  ahead.FetchRest(8 * k);
  if (k < count) {
    alignas(64) std::uint32_t tail[2 * 64];
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, words + 2 * k, static_cast<std::size_t>(count - k) * 8);
    warp(tail, k, Live(di, count - k));
  }
  return kept;
}

template <bool kLeft>
VectorCounts QPRowIn(const QPVectorRow& row, const VectorRow& walk, const VectorTarget& target,
                     VectorScratch& scratch) {
  VectorCounts counts;
  WalkAccumulators a = StartOfRow(walk);
  const std::uint16_t* index = row.index;
  for (int done = 0; done < walk.count;) {
    const int x = walk.first + done * walk.dir;
    const auto [lo, pixels, samples] = NextChunk<kLeft>(index, x, walk.count - done);
    scratch.Reserve(static_cast<std::size_t>(samples));
    // The next row's samples under these columns, prefetched as the chunk is warped.
    Ahead ahead;
    if (row.nextSamples != nullptr) ahead = Ahead::Of(row.nextSamples, row.nextIndex, lo, pixels);
    if (row.laterIndex != nullptr) PrefetchOffsets(row.laterIndex, lo, pixels);
    // Walking left the first pixel's run lies furthest into the array.
    const bool roomy = row.samples + index[x + 1] + 16 <= row.samplesEnd;
    if (target.depth != nullptr) {
      ExpandOffsets<kWarpXYZW, kLeft, 2>(a, index, x, lo, pixels, row.samples, roomy, scratch);
    } else {
      ExpandOffsets<kWarpXYW, kLeft, 2>(a, index, x, lo, pixels, row.samples, roomy, scratch);
    }
    const void* chunk = kLeft ? static_cast<const void*>(scratch.samples.data())
                              : static_cast<const void*>(row.samples + index[lo]);
    const auto* words = static_cast<const std::uint32_t*>(chunk);
    const int kept = target.depth != nullptr
                         ? WarpQPChunk<true>(words, samples, row, target, ahead, scratch)
                         : WarpQPChunk<false>(words, samples, row, target, ahead, scratch);
    const std::int32_t* offsets = scratch.offsets.data();
    const std::uint32_t* values = scratch.values.data();
    WriteKept(target.pixels, offsets, values, kept);
    if (target.depth != nullptr) {
      const float* depths = scratch.depths.data();
      for (int j = 0; j < kept; ++j) target.depth[offsets[j]] = depths[j];
    }
    counts.drawn += kept;
    done += pixels;
  }
  return counts;
}

VectorCounts QPRow(const QPVectorRow& row, const VectorRow& walk, const VectorTarget& target,
                   VectorScratch& scratch) {
  return walk.dir < 0 ? QPRowIn<true>(row, walk, target, scratch)
                      : QPRowIn<false>(row, walk, target, scratch);
}

// ---------------------------------------------------------------- CP

// Warps `count` sample words in walk order: depth from the bin, the guard band tested as
// X > 2.5 W and so on, the position through 1 / W, as the scalar CP loop does; with a depth
// buffer each drawn sample's depth too, with the target's size tag.
int WarpCPChunk(const std::uint32_t* words, int count, const CPVectorRow& row,
                const VectorTarget& target, VectorScratch& scratch) {
  const Columns columns(scratch);
  const DF df;
  const DI di;
  const DU du;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VF cx = hn::Set(df, row.depthStep[0]);
  const VF cy = hn::Set(df, row.depthStep[1]);
  const VF cz = hn::Set(df, row.depthStep[2]);
  const VF cw = hn::Set(df, row.depthStep[3]);
  const VF half = hn::Set(df, 0.5f);
  const VF low = hn::Set(df, 2.5f);
  const VF right = hn::Set(df, target.guardRight);
  const VF top = hn::Set(df, target.guardTop);
  const VF one = hn::Set(df, 1.0f);
  const VF zero = hn::Zero(df);
  const BandLanes band(target);
  const bool depth = target.depth != nullptr;
  std::int32_t* offsets = scratch.offsets.data();
  std::uint32_t* values = scratch.values.data();
  float* depths = scratch.depths.data();
  alignas(64) std::uint32_t tail[64] = {};
  int kept = 0;
  for (int k = 0; k < count; k += lanes) {
    const int live = std::min(lanes, count - k);
    const std::uint32_t* source = words + k;
    if (live < lanes) {
      std::memcpy(tail, source, static_cast<std::size_t>(live) * 4);
      source = tail;
    }
    const VU word = hn::LoadU(du, source);
    const VF z = hn::GatherIndex(df, row.binDepth, hn::BitCast(di, hn::ShiftRight<24>(word)));
    const VF ax = hn::LoadU(df, columns.at[0] + k);
    const VF ay = hn::LoadU(df, columns.at[1] + k);
    const VF aw = hn::LoadU(df, columns.at[3] + k);
    const VF W = hn::Add(aw, hn::Mul(cw, z));
    const VF X = hn::Add(ax, hn::Mul(cx, z));
    const VF Y = hn::Add(ay, hn::Mul(cy, z));
    const VF lowW = hn::Mul(low, W);
    const auto inside = hn::And(hn::And(hn::Gt(W, zero), hn::And(hn::Gt(X, lowW), hn::Gt(Y, lowW))),
                                hn::And(hn::Lt(X, hn::Mul(right, W)), hn::Lt(Y, hn::Mul(top, W))));
    const VF invW = hn::Div(one, W);
    const VI px = RoundToInt(hn::Add(hn::Mul(X, invW), half));
    const VI py = RoundToInt(hn::Add(hn::Mul(Y, invW), half));
    MI inBand;
    const VI offset = band.Offsets(px, py, inBand);
    const MI drawn = hn::And(hn::And(hn::RebindMask(di, inside), inBand), Live(di, live));
    const Compressor compress(drawn);
    hn::StoreU(compress(offset), di, offsets + kept);
    hn::StoreU(compress(word), du, values + kept);
    if (depth) {
      const VF Z = hn::Add(hn::LoadU(df, columns.at[2] + k), hn::Mul(cz, z));
      const VU n = hn::BitCast(du, hn::Mul(Z, invW));
      const VU tagged = hn::Or(hn::And(n, hn::Set(du, ~0xFFu)), hn::Set(du, target.depthTag));
      hn::StoreU(compress(hn::BitCast(df, tagged)), df, depths + kept);
    }
    kept += static_cast<int>(hn::CountTrue(di, drawn));
  }
  return kept;
}

template <bool kLeft>
VectorCounts CPRowIn(const CPVectorRow& row, const VectorRow& walk, const VectorTarget& target,
                     VectorScratch& scratch) {
  VectorCounts counts;
  WalkAccumulators a = StartOfRow(walk);
  const std::uint8_t* countsOf = row.counts;
  // Runs relative to row.samples, the first pixel's run.
  int run = kLeft && walk.count > 0 ? countsOf[walk.first] : 0;
  for (int done = 0; done < walk.count;) {
    const int pixels = std::min(kChunkPixels, walk.count - done);
    const int x = walk.first + done * walk.dir;
    const int lo = kLeft ? x - pixels + 1 : x;
    int samples = 0;
    for (int c = lo; c < lo + pixels; ++c) samples += countsOf[c];
    scratch.Reserve(static_cast<std::size_t>(samples));
    const int chunkStart = run;
    const bool roomy = row.samples + run + 16 <= row.samplesEnd;
    if (target.depth != nullptr) {
      ExpandCounts<kWarpXYZW, kLeft>(a, countsOf, x, lo, pixels, samples, run, row.samples, roomy,
                                     scratch);
    } else {
      ExpandCounts<kWarpXYW, kLeft>(a, countsOf, x, lo, pixels, samples, run, row.samples, roomy,
                                    scratch);
    }
    const void* chunk = kLeft ? static_cast<const void*>(scratch.samples.data())
                              : static_cast<const void*>(row.samples + chunkStart);
    const int kept =
        WarpCPChunk(static_cast<const std::uint32_t*>(chunk), samples, row, target, scratch);
    const std::int32_t* offsets = scratch.offsets.data();
    const std::uint32_t* values = scratch.values.data();
    WriteKept(target.pixels, offsets, values, kept);
    if (target.depth != nullptr) WriteKept(target.depth, offsets, scratch.depths.data(), kept);
    counts.drawn += kept;
    done += pixels;
  }
  return counts;
}

VectorCounts CPRow(const CPVectorRow& row, const VectorRow& walk, const VectorTarget& target,
                   VectorScratch& scratch) {
  return walk.dir < 0 ? CPRowIn<true>(row, walk, target, scratch)
                      : CPRowIn<false>(row, walk, target, scratch);
}

// ---------------------------------------------------------------- MRQP

// How a block's columns (or rows) show the four mask columns (or rows): the mask column of
// each block column. The 5x5 block doubles its last or its first.
enum Stretch { kDoubleLast5, kDoubleFirst5, kStretchKinds };
constexpr int kStretchColumns[kStretchKinds][5] = {{0, 1, 2, 3, 3}, {0, 0, 1, 2, 3}};

// For a stretch and a 4-bit mask row: which of the row's texels (stored one per set bit)
// each block column shows, and which block columns are written.
struct RowLayout {
  std::int32_t texel[8];
  std::uint8_t written;
  std::uint8_t stored;  // texels the mask row holds (its set bits)
};

constexpr std::array<RowLayout, kStretchKinds * 16> RowLayouts() {
  std::array<RowLayout, kStretchKinds * 16> table{};
  for (int kind = 0; kind < kStretchKinds; ++kind) {
    for (int bits = 0; bits < 16; ++bits) {
      RowLayout& layout = table[static_cast<std::size_t>(kind * 16 + bits)];
      for (int j = 0; j < 5; ++j) {
        const int column = kStretchColumns[kind][j];
        int rank = 0;
        for (int c = 0; c < column; ++c) rank += (bits >> c) & 1;
        layout.texel[j] = rank;
        if ((bits >> column) & 1) layout.written |= static_cast<std::uint8_t>(1u << j);
      }
      for (int c = 0; c < 4; ++c)
        layout.stored = static_cast<std::uint8_t>(layout.stored + ((bits >> c) & 1));
    }
  }
  return table;
}
constexpr std::array<RowLayout, kStretchKinds* 16> kRowLayouts = RowLayouts();

using D8 = hn::CappedTag<std::uint32_t, 8>;

// Writes the lanes of `written` of a block row. AVX-512 stores under a mask; AVX2's masked
// store is slow on some processors, so the row is read, blended and written back whole (the
// spare lanes get the values they held: the band's rows are this thread's alone).
HWY_INLINE void WriteBlockRow(std::uint32_t* at, hn::Vec<D8> row, hn::Mask<D8> written) {
  const D8 d8;
#if HWY_TARGET == HWY_AVX2
  hn::StoreU(hn::IfThenElse(written, row, hn::LoadU(d8, at)), d8, at);
#else
  hn::BlendedStore(row, written, d8, at);
#endif
}

// The same for a block row of depths: every written cell takes the record's tagged depth.
HWY_INLINE void WriteDepthRow(float* at, float tagged, hn::Mask<D8> written) {
  const hn::Rebind<float, D8> df8;
  const auto row = hn::Set(df8, tagged);
  const auto cells = hn::RebindMask(df8, written);
#if HWY_TARGET == HWY_AVX2
  hn::StoreU(hn::IfThenElse(cells, row, hn::LoadU(df8, at)), df8, at);
#else
  hn::BlendedStore(row, cells, df8, at);
#endif
}

// The 4x4 texels of a record stretched over the 5x5 block at `corner` (kUp: which block row
// is doubled), with kDepth the written cells taking the tagged depth at `depthCorner`. Block
// rows outside [rowMin, rowMax] are left alone unless kWhole says the block lies in the band.
// `texels` must have eight readable texels past each mask row's first (the caller checks the
// end of the list). The four mask rows are unrolled, so each one's block rows are constants.
template <Stretch kUp, bool kDepth, bool kWhole>
HWY_INLINE void WriteStretched5x5(std::uint32_t* corner, float* depthCorner, float tagged,
                                  int stride, std::uint32_t mask, const std::uint32_t* texels,
                                  Stretch across, int rowMin, int rowMax) {
  const D8 d8;
  const RowLayout* layouts = &kRowLayouts[static_cast<std::size_t>(across * 16)];
  int used = 0;
  auto writeRow = [&](int r) HWY_ATTR {
    const RowLayout& layout = layouts[(mask >> (4 * r)) & 15u];
    const auto row = hn::TableLookupLanes(
        hn::LoadU(d8, texels + used),
        hn::IndicesFromVec(d8, hn::LoadU(hn::RebindToSigned<D8>(), layout.texel)));
    const auto written = hn::LoadMaskBits(d8, &layout.written);
    used += layout.stored;
    // The block rows that show mask row r.
    const int first = kUp == kDoubleLast5 ? r : (r == 0 ? 0 : r + 1);
    const int last = kUp == kDoubleLast5 ? (r == 3 ? 4 : r) : r + 1;
    for (int b = first; b <= last; ++b) {
      if (!kWhole && (b < rowMin || b > rowMax)) continue;
      WriteBlockRow(corner + b * stride, row, written);
      if constexpr (kDepth) WriteDepthRow(depthCorner + b * stride, tagged, written);
    }
  };
  writeRow(0);
  writeRow(1);
  writeRow(2);
  writeRow(3);
}

// WriteStretched5x5 with its choices made from the record's placement.
template <bool kDepth>
HWY_INLINE void WriteRecord5x5(std::uint32_t* corner, float* depthCorner, float tagged, int stride,
                               std::uint32_t mask, const std::uint32_t* texels, Stretch across,
                               Stretch up, int rowMin, int rowMax) {
  const bool whole = rowMin <= 0 && rowMax >= 4;
  if (up == kDoubleLast5) {
    if (whole) {
      WriteStretched5x5<kDoubleLast5, kDepth, true>(corner, depthCorner, tagged, stride, mask,
                                                    texels, across, rowMin, rowMax);
    } else {
      WriteStretched5x5<kDoubleLast5, kDepth, false>(corner, depthCorner, tagged, stride, mask,
                                                     texels, across, rowMin, rowMax);
    }
  } else if (whole) {
    WriteStretched5x5<kDoubleFirst5, kDepth, true>(corner, depthCorner, tagged, stride, mask,
                                                   texels, across, rowMin, rowMax);
  } else {
    WriteStretched5x5<kDoubleFirst5, kDepth, false>(corner, depthCorner, tagged, stride, mask,
                                                    texels, across, rowMin, rowMax);
  }
}

// Per sample in walk order: the accumulators, the record (copied when walking left) and the
// offset of its first 4x4 texel from the row's first (the pixel's offset plus the texels of
// the pixel's earlier records).
template <unsigned kColumns, bool kLeft>
HWY_INLINE int ExpandMRQPChunk(WalkAccumulators& walk, int x, int pixels, const MRQPVectorRow& row,
                               bool roomy, VectorScratch& scratch) {
  const hn::Full128<std::uint32_t> d4;
  RepeatedAccumulators<8, kColumns> a(walk);
  const Columns columns(scratch);
  auto* records = reinterpret_cast<MRQPGeometry*>(scratch.samples.data());
  std::int32_t* texelOffsets = scratch.texelOffsets.data();
  const std::int16_t* far = kLeft ? row.geometryIndex + x : row.geometryIndex + x + 1;
  int edge = kLeft ? far[1] : far[-1];
  const auto low16 = hn::Set(d4, 0xFFFFu);
  int w = 0;
  for (int i = 0; i < pixels; ++i, x += kLeft ? -1 : 1) {
    const int next = *far;
    far += kLeft ? -1 : 1;
    const int count = kLeft ? edge - next : next - edge;
    const int start = kLeft ? next : edge;
    edge = next;
    if (count != 0) {
      a.CopyTo(columns.at, w, count);
      if constexpr (kLeft) CopyRun<8>(row.geometry + start, records + w, count, roomy);
      // Texel offsets four records at a time: the exclusive running sum of their popcounts.
      std::uint32_t base = static_cast<std::uint32_t>(row.texelIndex[x]);
      const MRQPGeometry* pixel = row.geometry + start;
      for (int j = 0; j < count; j += 4) {
        if (roomy || pixel + j + 4 <= row.geometryEnd) {
          hn::Vec<decltype(d4)> depthBits, masks;
          hn::LoadInterleaved2(d4, reinterpret_cast<const std::uint32_t*>(pixel + j), depthBits,
                               masks);
          const auto counted = hn::PopulationCount(hn::And(masks, low16));
          const auto one = hn::ShiftLeftLanes<1>(d4, counted);
          const auto two = hn::Add(one, hn::ShiftLeftLanes<1>(d4, one));
          const auto before = hn::Add(two, hn::ShiftLeftLanes<2>(d4, one));
          hn::StoreU(hn::Add(before, hn::Set(d4, base)), d4,
                     reinterpret_cast<std::uint32_t*>(texelOffsets + w + j));
          base += hn::GetLane(hn::SumOfLanes(d4, counted));
        } else {
          for (int k = j; k < count; ++k) {
            texelOffsets[w + k] = static_cast<std::int32_t>(base);
            base += static_cast<std::uint32_t>(mrqp::TexelCount4x4(pixel[k].masks));
          }
        }
      }
      w += count;
    }
    a.Step();
  }
  a.Store(walk);
  return w;
}

// Warps a chunk of records and keeps, in walk order, those whose block reaches the band:
// their walk positions, block corners and placements. Counts those whose centre lies in the
// band (drawn and inside the guard band; with splatting off the two agree).
int WarpMRQPChunk(const MRQPGeometry* records, int count, const MRQPVectorRow& row,
                  const VectorTarget& target, VectorScratch& scratch, VectorCounts& counts) {
  const Columns columns(scratch);
  const DF df;
  const DI di;
  const DU du;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VF cx = hn::Set(df, row.depthStep[0]);
  const VF cy = hn::Set(df, row.depthStep[1]);
  const VF cz = hn::Set(df, row.depthStep[2]);
  const VF cw = hn::Set(df, row.depthStep[3]);
  const VF half = hn::Set(df, 0.5f);
  const VF low = hn::Set(df, 2.5f);
  const VF right = hn::Set(df, target.guardRight);
  const VF top = hn::Set(df, target.guardTop);
  const VF one = hn::Set(df, 1.0f);
  const VF zero = hn::Zero(df);
  const VF quantum = hn::Set(df, kDepthQuantum);
  const VU depthBits = hn::Set(du, 0xFFFFFu);
  const VI bandFirst = hn::Set(di, target.bandFirst);
  const VI bandEnd = hn::Set(di, target.bandEnd);
  const VI stride = hn::Set(di, target.stride);
  std::int32_t* offsets = scratch.offsets.data();
  std::uint32_t* placements = scratch.values.data();
  std::int32_t* positions = scratch.positions.data();
  alignas(64) std::uint32_t tail[2 * 64] = {};
  int kept = 0;
  for (int k = 0; k < count; k += lanes) {
    const int live = std::min(lanes, count - k);
    const auto* pair = reinterpret_cast<const std::uint32_t*>(records + k);
    if (live < lanes) {
      std::memcpy(tail, pair, static_cast<std::size_t>(live) * 8);
      pair = tail;
    }
    VU bits, masks;
    hn::LoadInterleaved2(du, pair, bits, masks);
    const VF ax = hn::LoadU(df, columns.at[0] + k);
    const VF ay = hn::LoadU(df, columns.at[1] + k);
    const VF aw = hn::LoadU(df, columns.at[3] + k);
    // z = q s - 1, then W, X, Y from the accumulators as the scalar loop does.
    const VF z = hn::Sub(
        hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::And(bits, depthBits))), quantum), one);
    const VF W = hn::Add(aw, hn::Mul(cw, z));
    const VF X = hn::Add(ax, hn::Mul(cx, z));
    const VF Y = hn::Add(ay, hn::Mul(cy, z));
    const VF lowW = hn::Mul(low, W);
    const auto inside = hn::And(hn::And(hn::Gt(W, zero), hn::And(hn::Gt(X, lowW), hn::Gt(Y, lowW))),
                                hn::And(hn::Lt(X, hn::Mul(right, W)), hn::Lt(Y, hn::Mul(top, W))));
    const VF invW = hn::Div(one, W);
    const VF fx = hn::Mul(X, invW);
    const VF fy = hn::Mul(Y, invW);
    const VI px = RoundToInt(hn::Add(fx, half));
    const VI py = RoundToInt(hn::Add(fy, half));
    // The 5x5 block sits on the pixel nearest the unrounded position: first corner px - 2
    // with the last column doubled, or px - 3 with the first doubled (and so for rows).
    const auto nearLow =
        hn::RebindMask(di, hn::Lt(hn::Sub(hn::Add(fx, half), hn::ConvertTo(df, px)), zero));
    const auto nearBottom =
        hn::RebindMask(di, hn::Lt(hn::Sub(hn::Add(fy, half), hn::ConvertTo(df, py)), zero));
    const VI minusTwo = hn::Set(di, -2);
    const VI minusThree = hn::Set(di, -3);
    const VI cornerX = hn::Add(px, hn::IfThenElse(nearLow, minusThree, minusTwo));
    const VI cornerY = hn::Add(py, hn::IfThenElse(nearBottom, minusThree, minusTwo));
    const MI guarded = hn::And(hn::RebindMask(di, inside), Live(di, live));
    const MI owned = hn::And(
        guarded, hn::And(hn::Gt(py, hn::Sub(bandFirst, hn::Set(di, 1))), hn::Lt(py, bandEnd)));
    const MI reaches = hn::And(
        guarded, hn::And(hn::Lt(cornerY, bandEnd), hn::Gt(hn::Add(cornerY, hn::Set(di, 4)),
                                                          hn::Sub(bandFirst, hn::Set(di, 1)))));
    const VI placement = hn::Or(hn::IfThenElseZero(nearLow, hn::Set(di, 1)),
                                hn::IfThenElseZero(nearBottom, hn::Set(di, 2)));
    const Compressor compress(reaches);
    hn::StoreU(compress(hn::Add(hn::Mul(cornerY, stride), cornerX)), di, offsets + kept);
    hn::StoreU(compress(hn::BitCast(du, hn::Or(placement, hn::ShiftLeft<2>(cornerY)))), du,
               placements + kept);
    hn::StoreU(compress(hn::Iota(di, k)), di, positions + kept);
    if (target.depth != nullptr) {
      // n = Z / W as the scalar loop takes it (Z * (1 / W)), tagged with the points' size.
      const VF n = hn::Mul(hn::Add(hn::LoadU(df, columns.at[2] + k), hn::Mul(cz, z)), invW);
      const VU tagged =
          hn::Or(hn::And(hn::BitCast(du, n), hn::Set(du, ~0xFFu)), hn::Set(du, target.depthTag));
      hn::StoreU(compress(hn::BitCast(df, tagged)), df, scratch.depths.data() + kept);
    }
    kept += static_cast<int>(hn::CountTrue(di, reaches));
    counts.drawn += static_cast<std::int64_t>(hn::CountTrue(di, owned));
  }
  counts.guardPassed = counts.drawn;
  return kept;
}

template <bool kLeft>
VectorCounts MRQPRowIn(const MRQPVectorRow& row, const VectorRow& walk, const VectorTarget& target,
                       VectorScratch& scratch) {
  VectorCounts counts;
  WalkAccumulators a = StartOfRow(walk);
  const std::int16_t* index = row.geometryIndex;
  for (int done = 0; done < walk.count;) {
    const int x = walk.first + done * walk.dir;
    const auto [lo, pixels, samples] = NextChunk<kLeft>(index, x, walk.count - done);
    scratch.Reserve(static_cast<std::size_t>(samples));
    // Every run of the chunk ends at or before the last one's.
    const bool roomy = row.geometry + index[lo + pixels] + 16 <= row.geometryEnd;
    if (target.depth != nullptr) {
      ExpandMRQPChunk<kWarpXYZW, kLeft>(a, x, pixels, row, roomy, scratch);
    } else {
      ExpandMRQPChunk<kWarpXYW, kLeft>(a, x, pixels, row, roomy, scratch);
    }
    const MRQPGeometry* records =
        kLeft ? reinterpret_cast<const MRQPGeometry*>(scratch.samples.data())
              : row.geometry + index[lo];
    VectorCounts chunkCounts;
    const int kept = WarpMRQPChunk(records, samples, row, target, scratch, chunkCounts);
    counts.drawn += chunkCounts.drawn;
    counts.guardPassed += chunkCounts.guardPassed;
    const std::int32_t* corners = scratch.offsets.data();
    const std::uint32_t* placements = scratch.values.data();
    const std::int32_t* positions = scratch.positions.data();
    const std::int32_t* texelOffsets = scratch.texelOffsets.data();
    for (int j = 0; j < kept; ++j) {
      const int w = positions[j];
      const std::uint32_t mask = records[w].masks & 0xFFFFu;
      const std::uint32_t* texels = row.texels + texelOffsets[w];
      const std::uint32_t placement = placements[j];
      const int cornerRow = static_cast<std::int32_t>(placement) >> 2;
      const Stretch across = (placement & 1) ? kDoubleFirst5 : kDoubleLast5;
      const Stretch up = (placement & 2) ? kDoubleFirst5 : kDoubleLast5;
      std::uint32_t* corner = target.pixels + corners[j];
      float* depthCorner = target.depth != nullptr ? target.depth + corners[j] : nullptr;
      const float tagged =
          target.depth != nullptr ? scratch.depths[static_cast<std::size_t>(j)] : 0.0f;
      const int rowMin = target.bandFirst - cornerRow;
      const int rowMax = target.bandEnd - 1 - cornerRow;
      if (texels + 16 + 8 <= row.texelsEnd) {
        if (depthCorner != nullptr) {
          WriteRecord5x5<true>(corner, depthCorner, tagged, target.stride, mask, texels, across, up,
                               rowMin, rowMax);
        } else {
          WriteRecord5x5<false>(corner, depthCorner, tagged, target.stride, mask, texels, across,
                                up, rowMin, rowMax);
        }
      } else {
        // Near the end of the texel list: the scalar writer reads no further than it must.
        const mrqp::Stretch& a5 = across == kDoubleFirst5 ? mrqp::kDoubleFirst : mrqp::kDoubleLast;
        const mrqp::Stretch& u5 = up == kDoubleFirst5 ? mrqp::kDoubleFirst : mrqp::kDoubleLast;
        const mrqp::Corner at{corners[j], 0, 0};
        if (depthCorner != nullptr) {
          const BlendCellsWithDepth blend{target.pixels, target.depth, tagged};
          mrqp::WriteTexelsStretched(BandedCells<BlendCellsWithDepth>{blend, rowMin, rowMax}, at,
                                     target.stride, mask, texels, a5, u5);
        } else {
          mrqp::WriteTexelsStretched(
              BandedCells<BlendCells>{BlendCells{target.pixels}, rowMin, rowMax}, at, target.stride,
              mask, texels, a5, u5);
        }
      }
    }
    done += pixels;
  }
  return counts;
}

VectorCounts MRQPRow(const MRQPVectorRow& row, const VectorRow& walk, const VectorTarget& target,
                     VectorScratch& scratch) {
  return walk.dir < 0 ? MRQPRowIn<true>(row, walk, target, scratch)
                      : MRQPRowIn<false>(row, walk, target, scratch);
}

#else  // !TAV_VECTOR_WARP: the scalar loops run instead.

VectorCounts QPRow(const QPVectorRow&, const VectorRow&, const VectorTarget&, VectorScratch&) {
  return {};
}
VectorCounts CPRow(const CPVectorRow&, const VectorRow&, const VectorTarget&, VectorScratch&) {
  return {};
}
VectorCounts MRQPRow(const MRQPVectorRow&, const VectorRow&, const VectorTarget&, VectorScratch&) {
  return {};
}

#endif  // TAV_VECTOR_WARP

}  // namespace HWY_NAMESPACE
}  // namespace tav
HWY_AFTER_NAMESPACE();

#endif  // include guard
