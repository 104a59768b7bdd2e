// Per-instruction-set bodies of the vector splat (see render/VectorSplat.h), included once per
// target by render/VectorSplat.cpp through Highway's foreach_target.
//
// Every lane computes what the scalar loops compute for the sample, operation for operation
// (separate multiplications and additions, true divisions, conversions in the current
// rounding mode, the stretch's dot products summed in float left to right), so each value is
// the scalar loop's to the bit.

#if defined(TAV_RENDER_VECTOR_SPLAT_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAV_RENDER_VECTOR_SPLAT_ROWS_INL_H_
#undef TAV_RENDER_VECTOR_SPLAT_ROWS_INL_H_
#else
#define TAV_RENDER_VECTOR_SPLAT_ROWS_INL_H_
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "hwy/highway.h"
#include "render/Footprints.h"
#include "render/Stretch.h"
#include "render/VectorSplat.h"
#include "render/VectorWalk-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tav {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if TAV_VECTOR_WARP

// The stretch's dot product (render/Stretch.h) on lanes: the three products summed in float,
// left to right, as the scalar expression does.
HWY_INLINE VF DotInFloat(VF ax, VF ay, VF az, VF bx, VF by, VF bz) {
  return hn::Add(hn::Add(hn::Mul(ax, bx), hn::Mul(ay, by)), hn::Mul(az, bz));
}

// std::min(a, b) and std::max(a, b) as the library defines them (b < a ? b : a and
// a < b ? b : a), which decide differently from the instructions when a lane is not a number.
HWY_INLINE VF StdMin(VF a, VF b) {
  return hn::IfThenElse(hn::Lt(b, a), b, a);
}
HWY_INLINE VF StdMax(VF a, VF b) {
  return hn::IfThenElse(hn::Lt(a, b), b, a);
}

// TagDepth(n, size): n with its lowest eight bits replaced by the size in eighths.
HWY_INLINE VF TagDepths(VF n, VF size) {
  const DF df;
  const DI di;
  const DU du;
  const VF eighths = hn::Mul(size, hn::Set(df, 8.0f));
  const VI tag = hn::IfThenElseZero(hn::RebindMask(di, hn::Gt(eighths, hn::Zero(df))),
                                    hn::ConvertTo(di, StdMin(eighths, hn::Set(df, 255.0f))));
  return hn::BitCast(
      df, hn::Or(hn::And(hn::BitCast(du, n), hn::Set(du, ~0xFFu)), hn::BitCast(du, tag)));
}

// FootprintClass on lanes: 3 from 5, 2 from 3, 1 from 1, else (and not a number) 0.
HWY_INLINE VI FootprintClasses(VF size) {
  const DF df;
  const DI di;
  auto atLeast = [&](float limit) {
    return hn::IfThenElseZero(hn::RebindMask(di, hn::Ge(size, hn::Set(df, limit))), hn::Set(di, 1));
  };
  return hn::Add(hn::Add(atLeast(1.0f), atLeast(3.0f)), atLeast(5.0f));
}

// DepthWindow's Ceiling: the truncation, plus one below a fraction.
HWY_INLINE VI Ceilings(VF v) {
  const DF df;
  const DI di;
  const VI t = hn::ConvertTo(di, v);
  return hn::Add(
      t, hn::IfThenElseZero(hn::RebindMask(di, hn::Lt(hn::ConvertTo(df, t), v)), hn::Set(di, 1)));
}

// DepthWindow's Span: the cells (relative to `pixel`) whose centres lie in
// [position - half, position + half), within the largest window.
HWY_INLINE void Spans(VF position, VF half, VI pixel, VI& first, VI& last) {
  const DF df;
  const DI di;
  constexpr float kReach = kLargestWindowRadius + 1;
  const VF p = hn::ConvertTo(df, pixel);
  VF lo = hn::Sub(hn::Sub(position, half), p);
  VF hi = hn::Sub(hn::Add(position, half), p);
  lo = hn::IfThenElse(hn::Gt(lo, hn::Set(df, -kReach)), lo, hn::Set(df, -kReach));
  hi = hn::IfThenElse(hn::Lt(hi, hn::Set(df, kReach)), hi, hn::Set(df, kReach));
  const VI radius = hn::Set(di, kLargestWindowRadius);
  first = hn::Min(hn::Max(Ceilings(lo), hn::Neg(radius)), hn::Zero(di));
  last = hn::Min(hn::Max(hn::Sub(Ceilings(hi), hn::Set(di, 1)), hn::Zero(di)), radius);
}

// The depth-aware splat's window around (x, y) on pixel (px, py): the square, where it is over
// a pixel across, its spans packed as the writer reads them (PlacedSplats::shapes); else 0,
// the pixel alone.
HWY_INLINE VU DepthAwareShapes(VF x, VF y, VI px, VI py, VF size) {
  const DF df;
  const DI di;
  const DU du;
  const auto square =
      hn::RebindMask(di, hn::Gt(hn::Mul(size, hn::Set(df, kSquarePerSize)), hn::Set(df, 1.0f)));
  const VF half = StdMax(hn::Set(df, 0.5f), hn::Mul(hn::Set(df, 0.5f * kSquarePerSize), size));
  VI x0, x1, y0, y1;
  Spans(x, half, px, x0, x1);
  Spans(y, half, py, y0, y1);
  const VI bytes = hn::Set(di, 0xFF);
  const VI packed = hn::Or(hn::Or(hn::And(x0, bytes), hn::ShiftLeft<8>(hn::And(x1, bytes))),
                           hn::Or(hn::ShiftLeft<16>(hn::And(y0, bytes)), hn::ShiftLeft<24>(y1)));
  return hn::BitCast(du, hn::IfThenElseZero(square, packed));
}

// DepthWindowKind and DepthWindowCorner on lanes: the writer's reading of the windows `shapes`
// on pixels (offset, py).
HWY_INLINE VU DepthWindowKinds(VU shapes, VI offset, VI py, const SplatFrame& frame, VI& corner) {
  const DI di;
  const DU du;
  const VI s = hn::BitCast(di, shapes);
  const VI x0 = hn::ShiftRight<24>(hn::ShiftLeft<24>(s));
  const VI x1 = hn::ShiftRight<24>(hn::ShiftLeft<16>(s));
  const VI y0 = hn::ShiftRight<24>(hn::ShiftLeft<8>(s));
  const VI y1 = hn::ShiftRight<24>(s);
  const VI columns = hn::Sub(x1, x0), rows = hn::Sub(y1, y0);
  const VI one = hn::Set(di, 1);
  const MI small = hn::And(hn::And(hn::Not(hn::Gt(columns, one)), hn::Not(hn::Gt(rows, one))),
                           hn::And(hn::Not(hn::Lt(hn::Add(py, y0), hn::Set(di, frame.band.first))),
                                   hn::Lt(hn::Add(py, y1), hn::Set(di, frame.band.end))));
  corner = hn::Add(hn::Add(offset, hn::Mul(y0, hn::Set(di, frame.stride))), x0);
  const VI kind = hn::Or(columns, hn::ShiftLeft<1>(rows));
  return hn::BitCast(du, hn::IfThenElse(small, kind, hn::Set(di, kLargeWindow)));
}

// The per-lane results the footprint writers read, stored for the kept lanes.
struct SplatLanes {
  VI offset, px, py;
  VU colour;
  VF x, y, n, size;
  hn::Mask<DI> keep;
};

// Counts the kept lanes centred in `band` by footprint class into scratch.ownedFromClass: a
// popcount per class threshold, for the splat statistics.
HWY_INLINE void CountOwnedClasses(const SplatLanes& s, VI classes, const Band& band,
                                  VectorScratch& scratch) {
  const DI di;
  const MI owned = hn::And(s.keep, hn::And(hn::Gt(s.py, hn::Set(di, band.first - 1)),
                                           hn::Lt(s.py, hn::Set(di, band.end))));
  for (int c = 0; c < 3; ++c) {
    scratch.ownedFromClass[c] += static_cast<std::int64_t>(
        hn::CountTrue(di, hn::And(owned, hn::Gt(classes, hn::Set(di, c)))));
  }
}

// Appends the kept lanes' footprints to the chunk's arrays: DrawSampleFootprint's window and
// depth test (the depth-aware splat), tagged depth (recorded) or footprint class, counting the
// classes of those centred in the band (not under the depth-aware splat: its writer counts).
HWY_INLINE int StoreSplats(const SplatLanes& s, const SplatFrame& frame, VectorScratch& scratch,
                           int kept) {
  const DF df;
  const DI di;
  const DU du;
  const DepthUse use = frame.depthUse;
  const Compressor compress(s.keep);
  hn::StoreU(compress(s.offset), di, scratch.offsets.data() + kept);
  hn::StoreU(compress(s.py), di, scratch.rows.data() + kept);
  hn::StoreU(compress(s.colour), du, scratch.values.data() + kept);
  if (use != DepthUse::kNone) {
    hn::StoreU(compress(TagDepths(s.n, s.size)), df, scratch.depths.data() + kept);
  }
  if (use != DepthUse::kTest) {
    const VI classes = FootprintClasses(s.size);
    hn::StoreU(compress(hn::BitCast(du, classes)), du, scratch.shapes.data() + kept);
    CountOwnedClasses(s, classes, frame.band, scratch);
  } else {
    hn::StoreU(compress(hn::Mul(s.n, hn::Set(df, 1.0f + kDepthTolerance))), df,
               scratch.nearLimits.data() + kept);
    // Most samples of a dense image are under a pixel across: the pixel alone.
    const auto square = hn::Gt(hn::Mul(s.size, hn::Set(df, kSquarePerSize)), hn::Set(df, 1.0f));
    const VU shapes =
        hn::AllFalse(df, square) ? hn::Zero(du) : DepthAwareShapes(s.x, s.y, s.px, s.py, s.size);
    hn::StoreU(compress(shapes), du, scratch.shapes.data() + kept);
    VI corners;
    const VU kinds = DepthWindowKinds(shapes, s.offset, s.py, frame, corners);
    hn::StoreU(compress(kinds), du, scratch.windowKinds.data() + kept);
    hn::StoreU(compress(corners), di, scratch.windowCorners.data() + kept);
  }
  return kept + static_cast<int>(hn::CountTrue(di, s.keep));
}

// The rows a splat of the band may be centred on: the band widened by the largest
// footprint's reach, `radius` (saturated, for a band open at the top).
struct ReachRows {
  int first, end;
  ReachRows(const Band& band, int radius)
      : first(band.first - radius),
        end(band.end > INT_MAX - radius ? INT_MAX : band.end + radius) {}
};

// Lanes whose row lies in [reach.first, reach.end).
HWY_INLINE MI Reaches(VI py, const ReachRows& reach) {
  const DI di;
  return hn::And(hn::Gt(py, hn::Set(di, reach.first - 1)), hn::Lt(py, hn::Set(di, reach.end)));
}

// Depth correction: size / the table's entry for |px - halfWidth|, |py - halfHeight|, worked
// out as the table's builder works it out (DepthCorrectionTable::Ensure), the same operations
// in the same order. A gather from the table (a float per target pixel) waits on the cache for
// each vector at wide frame sizes.
HWY_INLINE VF Corrected(VF size, VI px, VI py, const SplatFrame& frame) {
  const DI di;
  const DF df;
  if (!frame.depthCorrection) return size;
  const VF half = hn::Set(df, 0.5f);
  const VF dx = hn::ConvertTo(df, hn::Abs(hn::Sub(px, hn::Set(di, frame.halfWidth))));
  const VF dy = hn::ConvertTo(df, hn::Abs(hn::Sub(py, hn::Set(di, frame.halfHeight))));
  const VF tx = hn::Div(hn::Mul(hn::Add(dx, half), hn::Set(df, frame.correctionTan)),
                        hn::Set(df, static_cast<float>(frame.halfWidth)));
  const VF ty = hn::Div(hn::Mul(hn::Add(dy, half), hn::Set(df, frame.correctionTanY)),
                        hn::Set(df, static_cast<float>(frame.halfHeight)));
  const VF entry =
      hn::Sqrt(hn::Add(hn::Set(df, 1.0f), hn::Mul(hn::Set(df, frame.radialScale),
                                                  hn::Add(hn::Mul(ty, ty), hn::Mul(tx, tx)))));
  return hn::Div(size, entry);
}

// CaptureSecant (render/Stretch.h) on lanes: size / the length of the reference pixel ray
// (rx, ry, rz), its products summed in float left to right.
HWY_INLINE VF CorrectedByCapture(VF size, VF rx, VF ry, VF rz) {
  return hn::Div(size, hn::Sqrt(DotInFloat(rx, ry, rz, rx, ry, rz)));
}

// Entries of a 64-entry table (the normal classes) for the lanes' indices in [0, 64).
// AVX-512 holds the table in four registers and picks from them with two permutes and a
// blend, several times faster than a gather; AVX2 gathers.
class ClassTable {
 public:
  explicit ClassTable(const float* table) {
#if HWY_TARGET == HWY_AVX2
    table_ = table;
#else
    for (int q = 0; q < 4; ++q) quarter_[q] = _mm512_loadu_ps(table + 16 * q);
#endif
  }
  HWY_INLINE VF operator()(VI index) const {
#if HWY_TARGET == HWY_AVX2
    return hn::GatherIndex(DF(), table_, index);
#else
    // permutex2var reads the low five bits: entries [0, 32) or [32, 64), then bit 5 chooses.
    const __m512 low = _mm512_permutex2var_ps(quarter_[0], index.raw, quarter_[1]);
    const __m512 high = _mm512_permutex2var_ps(quarter_[2], index.raw, quarter_[3]);
    const __mmask16 upper = _mm512_test_epi32_mask(index.raw, _mm512_set1_epi32(32));
    return VF{_mm512_mask_blend_ps(upper, low, high)};
#endif
  }

 private:
#if HWY_TARGET == HWY_AVX2
  const float* table_;
#else
  __m512 quarter_[4];
#endif
};

// The per-class tables the stretch reads.
struct StretchTables {
  ClassTable nx, ny, nz, inverseFacing;
  explicit StretchTables(const SplatFrame& frame)
      : nx(frame.normalX),
        ny(frame.normalY),
        nz(frame.normalZ),
        inverseFacing(frame.inverseFacing) {}
};

// Whether StretchedSize may change a size: only one that could reach a larger footprint.
HWY_INLINE hn::Mask<DF> MayStretch(VF size) {
  const DF df;
  return hn::Ge(hn::Mul(size, hn::Set(df, kLargestStretch)), hn::Set(df, 1.0f));
}

// StretchedSize (render/Stretch.h) on lanes: the normal class's normal against the target
// pixel ray through (x, y) and the reference pixel ray (rx, ry, rz).
HWY_INLINE VF Stretched(VF size, VI normalClass, VF x, VF y, VF rx, VF ry, VF rz,
                        const SplatFrame& frame, const StretchTables& tables) {
  const DF df;
  const VF nx = tables.nx(normalClass);
  const VF ny = tables.ny(normalClass);
  const VF nz = tables.nz(normalClass);
  auto ray = [&](float corner, float rowStep, float columnStep) {
    return hn::Add(hn::Add(hn::Set(df, corner), hn::Mul(y, hn::Set(df, rowStep))),
                   hn::Mul(x, hn::Set(df, columnStep)));
  };
  const VF tx = ray(frame.rayCorner.x, frame.rayRowStep.x, frame.rayColumnStep.x);
  const VF ty = ray(frame.rayCorner.y, frame.rayRowStep.y, frame.rayColumnStep.y);
  const VF tz = ray(frame.rayCorner.z, frame.rayRowStep.z, frame.rayColumnStep.z);
  const VF target = hn::Abs(DotInFloat(tx, ty, tz, nx, ny, nz));
  const VF reference = hn::Abs(DotInFloat(rx, ry, rz, nx, ny, nz));
  const VF inverse = tables.inverseFacing(normalClass);
  const VF stretch = hn::IfThenElse(hn::Gt(target, reference),
                                    hn::Div(hn::Mul(inverse, target), reference), inverse);
  const VF largest = hn::Set(df, kLargestStretch);
  return hn::IfThenElse(MayStretch(size), hn::Mul(size, StdMin(stretch, largest)), size);
}

// The depth-aware splat's stretch, applied after a chunk is placed: few samples of a dense
// image are large enough for it to matter (a few in a hundred), so the kept samples that may
// stretch are set aside (their place among the kept, walk position, position, depth, size and
// normal class) and sized afterwards, a full vector at a time, and their tagged depths and
// windows rewritten. Each value is the one the stretch in the chunk's loop would give.
class DeferredStretch {
 public:
  explicit DeferredStretch(VectorScratch& scratch)
      : at_(scratch.deferredAt.data()),
        walk_(at_ + scratch.stride),
        normalClass_(walk_ + scratch.stride),
        x_(scratch.deferredLanes.data()),
        y_(x_ + scratch.stride),
        n_(y_ + scratch.stride),
        size_(n_ + scratch.stride) {}

  // Sets aside the lanes of `may` (kept lanes that may stretch); `kept` is where the chunk's
  // arrays place the first kept lane, `k` the walk position of lane 0.
  HWY_INLINE void Add(const SplatLanes& s, MI may, VI normalClass, int k, int kept) {
    const DF df;
    const DI di;
    const Compressor byMay(may);
    hn::StoreU(byMay(hn::Add(Ranks(s.keep), hn::Set(di, kept))), di, at_ + count_);
    hn::StoreU(byMay(hn::Add(hn::Iota(di, 0), hn::Set(di, k))), di, walk_ + count_);
    hn::StoreU(byMay(normalClass), di, normalClass_ + count_);
    hn::StoreU(byMay(s.x), df, x_ + count_);
    hn::StoreU(byMay(s.y), df, y_ + count_);
    hn::StoreU(byMay(s.n), df, n_ + count_);
    hn::StoreU(byMay(s.size), df, size_ + count_);
    count_ += static_cast<int>(hn::CountTrue(di, may));
  }

  // Stretches the samples set aside, with the reference pixel rays of the chunk's columns,
  // and rewrites their tagged depths and windows.
  void Apply(const Columns& columns, const SplatFrame& frame, VectorScratch& scratch) {
    if (count_ == 0) return;
    const DF df;
    const DI di;
    const DU du;
    const int lanes = static_cast<int>(hn::Lanes(df));
    // The last vector's spare lanes: a size that does not stretch, at walk position 0.
    for (int j = count_; j < count_ + lanes; ++j) {
      walk_[j] = 0;
      normalClass_[j] = 0;
      x_[j] = y_[j] = n_[j] = size_[j] = 0.0f;
    }
    const StretchTables tables(frame);
    const VF half = hn::Set(df, 0.5f);
    alignas(64) float depths[16];
    alignas(64) std::uint32_t shapes[16];
    alignas(64) std::uint32_t kinds[16];
    alignas(64) std::int32_t corners[16];
    const VI stride = hn::Set(di, frame.stride);
    for (int j = 0; j < count_; j += lanes) {
      const VI walk = hn::LoadU(di, walk_ + j);
      const VF x = hn::LoadU(df, x_ + j);
      const VF y = hn::LoadU(df, y_ + j);
      const VF n = hn::LoadU(df, n_ + j);
      const VF size = Stretched(hn::LoadU(df, size_ + j), hn::LoadU(di, normalClass_ + j), x, y,
                                hn::GatherIndex(df, columns.at[kRayX], walk),
                                hn::GatherIndex(df, columns.at[kRayY], walk),
                                hn::GatherIndex(df, columns.at[kRayZ], walk), frame, tables);
      const VI px = hn::NearestInt(hn::Add(x, half));
      const VI py = hn::NearestInt(hn::Add(y, half));
      hn::Store(TagDepths(n, size), df, depths);
      const VU shape = DepthAwareShapes(x, y, px, py, size);
      hn::Store(shape, du, shapes);
      VI corner;
      hn::Store(DepthWindowKinds(shape, hn::Add(hn::Mul(py, stride), px), py, frame, corner), du,
                kinds);
      hn::Store(corner, di, corners);
      const int live = std::min(lanes, count_ - j);
      for (int i = 0; i < live; ++i) {
        const auto at = static_cast<std::size_t>(at_[j + i]);
        scratch.depths[at] = depths[i];
        scratch.shapes[at] = shapes[i];
        scratch.windowKinds[at] = kinds[i];
        scratch.windowCorners[at] = corners[i];
      }
    }
  }

 private:
  std::int32_t* at_;
  std::int32_t* walk_;
  std::int32_t* normalClass_;
  float* x_;
  float* y_;
  float* n_;
  float* size_;
  int count_ = 0;
};

// ---------------------------------------------------------------- QP

// Warps `count` samples (colour, bits pairs in walk order) as PackedWarp does and sizes them
// as the approximate rule does; keeps those whose footprint reaches the band. kRay: the walk
// carries the reference pixel ray, which the depth correction and the stretch read.
template <bool kRay>
int SplatQPChunk(const std::uint32_t* words, int count, const QPSplatRow& row,
                 const SplatFrame& frame, const Ahead ahead, VectorScratch& scratch) {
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
  const VF right = hn::Set(df, frame.guardRight);
  const VF top = hn::Set(df, frame.guardTop);
  const VI stride = hn::Set(di, frame.stride);
  const ReachRows reach(frame.band, FootprintReach(frame.depthUse == DepthUse::kTest));
  DeferredStretch deferred(scratch);
  const StretchTables tables(frame);
  alignas(64) std::uint32_t tail[2 * 64] = {};
  int kept = 0;
  for (std::int64_t& n : scratch.ownedFromClass) n = 0;
  for (int k = 0; k < count; k += lanes) {
    const int live = std::min(lanes, count - k);
    const std::uint32_t* pair = words + 2 * k;
    if (live < lanes) {
      std::memcpy(tail, pair, static_cast<std::size_t>(live) * 8);
      pair = tail;
    } else {
      ahead.Fetch<8 * hn::MaxLanes(DF())>(8 * k);  // 8 bytes a sample
    }
    VU colour, bits;
    hn::LoadInterleaved2(du, pair, colour, bits);
    const VF q = hn::ConvertTo(df, hn::BitCast(di, hn::And(bits, hn::Set(du, 0xFFFFFu))));
    const VF W = hn::Add(hn::LoadU(df, columns.at[kW] + k), hn::Mul(cw, q));
    SplatLanes s;
    s.x = hn::Div(hn::Add(hn::LoadU(df, columns.at[kX] + k), hn::Mul(cx, q)), W);
    s.y = hn::Div(hn::Add(hn::LoadU(df, columns.at[kY] + k), hn::Mul(cy, q)), W);
    s.n = hn::Div(hn::Add(hn::LoadU(df, columns.at[kZ] + k), hn::Mul(cz, q)), W);
    const auto inside = hn::And(hn::And(hn::And(hn::Gt(s.x, low), hn::Gt(s.y, low)),
                                        hn::And(hn::Lt(s.x, right), hn::Lt(s.y, top))),
                                hn::Gt(W, hn::Zero(df)));
    s.px = hn::NearestInt(hn::Add(s.x, half));
    s.py = hn::NearestInt(hn::Add(s.y, half));
    s.keep = hn::And(hn::And(hn::RebindMask(di, inside), Reaches(s.py, reach)), Live(di, live));
    if (hn::AllFalse(di, s.keep)) continue;
    s.offset = hn::Add(hn::Mul(s.py, stride), s.px);
    s.colour = hn::Or(colour, hn::Set(du, 0xFF000000u));
    const VI sizeBits = hn::BitCast(di, hn::And(hn::ShiftRight<20>(bits), hn::Set(du, 0x7FFu)));
    s.size = hn::Mul(hn::Neg(s.n), hn::GatherIndex(df, row.sizeTable, sizeBits));
    if constexpr (kRay) {
      if (frame.depthCorrection) {
        s.size = CorrectedByCapture(s.size, hn::LoadU(df, columns.at[kRayX] + k),
                                    hn::LoadU(df, columns.at[kRayY] + k),
                                    hn::LoadU(df, columns.at[kRayZ] + k));
      }
    }
    if (kRay && frame.stretch) {
      const VI normalClass = hn::BitCast(di, hn::And(hn::ShiftRight<25>(bits), hn::Set(du, 63u)));
      const MI may = hn::And(s.keep, hn::RebindMask(di, MayStretch(s.size)));
      const auto stretching = hn::CountTrue(di, may);
      if (stretching * 4 > static_cast<std::size_t>(lanes)) {
        // Where samples are large (a magnified view) most lanes stretch: sized in place.
        s.size = Stretched(s.size, normalClass, s.x, s.y, hn::LoadU(df, columns.at[kRayX] + k),
                           hn::LoadU(df, columns.at[kRayY] + k),
                           hn::LoadU(df, columns.at[kRayZ] + k), frame, tables);
      } else if (stretching != 0) {
        deferred.Add(s, may, normalClass, k, kept);
      }
    }
    kept = StoreSplats(s, frame, scratch, kept);
  }
  ahead.FetchRest(8 * (count - count % lanes));
  if (kRay && frame.stretch) deferred.Apply(columns, frame, scratch);
  return kept;
}

// Loads the walk's accumulators for a chunk (and hands them back with Done).
struct ChunkWalk {
  WalkAccumulators a;
  explicit ChunkWalk(const SplatWalk& walk) {
    for (int c = 0; c < kColumnCount; ++c) {
      a.a[c] = walk.a[c];
      a.step[c] = walk.step[c];
    }
  }
  void Done(SplatWalk& walk, int pixels) const {
    for (int c = 0; c < kColumnCount; ++c) walk.a[c] = a.a[c];
    walk.done += pixels;
  }
};

PlacedSplats Placed(int kept, const VectorScratch& scratch) {
  PlacedSplats p;
  p.count = kept;
  p.offsets = scratch.offsets.data();
  p.rows = scratch.rows.data();
  p.colours = scratch.values.data();
  p.shapes = scratch.shapes.data();
  p.depths = scratch.depths.data();
  p.nearLimits = scratch.nearLimits.data();
  p.kinds = scratch.windowKinds.data();
  p.corners = scratch.windowCorners.data();
  for (int c = 0; c < 3; ++c) p.ownedFromClass[c] = scratch.ownedFromClass[c];
  return p;
}

template <bool kLeft, bool kRay>
PlacedSplats QPSplatsIn(const QPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                        VectorScratch& scratch) {
  ChunkWalk chunk(walk);
  const std::uint16_t* index = row.index;
  const int x = walk.first + walk.done * walk.dir;
  const auto [lo, pixels, samples] = NextChunk<kLeft>(index, x, walk.count - walk.done);
  scratch.Reserve(static_cast<std::size_t>(samples));
  // The next row's samples under these columns, prefetched as the chunk is warped.
  Ahead ahead;
  if (row.nextSamples != nullptr) ahead = Ahead::Of(row.nextSamples, row.nextIndex, lo, pixels);
  if (row.laterIndex != nullptr) PrefetchOffsets(row.laterIndex, lo, pixels);
  // Walking left the first pixel's run lies furthest into the array.
  const bool roomy = row.samples + index[x + 1] + 16 <= row.samplesEnd;
  constexpr unsigned kColumns = kRay ? kWarpAndRay : kWarpXYZW;
  ExpandOffsets<kColumns, kLeft>(chunk.a, index, x, lo, pixels, row.samples, roomy, scratch);
  const void* words = kLeft ? static_cast<const void*>(scratch.samples.data())
                            : static_cast<const void*>(row.samples + index[lo]);
  const int kept = SplatQPChunk<kRay>(static_cast<const std::uint32_t*>(words), samples, row, frame,
                                      ahead, scratch);
  chunk.Done(walk, pixels);
  return Placed(kept, scratch);
}

PlacedSplats QPSplats(const QPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                      VectorScratch& scratch) {
  if (frame.FollowsReferenceRay()) {
    return walk.dir < 0 ? QPSplatsIn<true, true>(row, frame, walk, scratch)
                        : QPSplatsIn<false, true>(row, frame, walk, scratch);
  }
  return walk.dir < 0 ? QPSplatsIn<true, false>(row, frame, walk, scratch)
                      : QPSplatsIn<false, false>(row, frame, walk, scratch);
}

// ---------------------------------------------------------------- CP

// The warp of the CP and MRQP loops for lanes at depth z: X, Y and W from the accumulators
// (walk position k on), the guard band on X, Y and W, the position and depth through 1 / W.
// Answers the lanes inside the guard band.
class InverseWarp {
 public:
  InverseWarp(const float* depthStep, const SplatFrame& frame)
      : cx_(hn::Set(DF(), depthStep[0])),
        cy_(hn::Set(DF(), depthStep[1])),
        cz_(hn::Set(DF(), depthStep[2])),
        cw_(hn::Set(DF(), depthStep[3])),
        right_(hn::Set(DF(), frame.guardRight)),
        top_(hn::Set(DF(), frame.guardTop)) {}

  HWY_INLINE hn::Mask<DF> operator()(const Columns& columns, int k, VF z, SplatLanes& s) const {
    const DF df;
    const VF W = hn::Add(hn::LoadU(df, columns.at[kW] + k), hn::Mul(cw_, z));
    const VF X = hn::Add(hn::LoadU(df, columns.at[kX] + k), hn::Mul(cx_, z));
    const VF Y = hn::Add(hn::LoadU(df, columns.at[kY] + k), hn::Mul(cy_, z));
    const VF lowW = hn::Mul(hn::Set(df, 2.5f), W);
    const auto inside =
        hn::And(hn::And(hn::Gt(W, hn::Zero(df)), hn::And(hn::Gt(X, lowW), hn::Gt(Y, lowW))),
                hn::And(hn::Lt(X, hn::Mul(right_, W)), hn::Lt(Y, hn::Mul(top_, W))));
    const VF invW = hn::Div(hn::Set(df, 1.0f), W);
    const VF half = hn::Set(df, 0.5f);
    s.n = hn::Mul(hn::Add(hn::LoadU(df, columns.at[kZ] + k), hn::Mul(cz_, z)), invW);
    s.x = hn::Mul(X, invW);
    s.y = hn::Mul(Y, invW);
    s.px = hn::NearestInt(hn::Add(s.x, half));
    s.py = hn::NearestInt(hn::Add(s.y, half));
    return inside;
  }

 private:
  VF cx_, cy_, cz_, cw_, right_, top_;
};

// Warps `count` sample words as the scalar CP loop does (depth from the bin, the guard band
// on X, Y and W, the position through 1 / W) and sizes them from their bins.
int SplatCPChunk(const std::uint32_t* words, int count, const CPSplatRow& row,
                 const SplatFrame& frame, VectorScratch& scratch) {
  const Columns columns(scratch);
  const DF df;
  const DI di;
  const DU du;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const InverseWarp warp(row.depthStep, frame);
  const VI stride = hn::Set(di, frame.stride);
  const ReachRows reach(frame.band, FootprintReach(frame.depthUse == DepthUse::kTest));
  alignas(64) std::uint32_t tail[64] = {};
  int kept = 0;
  for (std::int64_t& n : scratch.ownedFromClass) n = 0;
  for (int k = 0; k < count; k += lanes) {
    const int live = std::min(lanes, count - k);
    const std::uint32_t* source = words + k;
    if (live < lanes) {
      std::memcpy(tail, source, static_cast<std::size_t>(live) * 4);
      source = tail;
    }
    const VU word = hn::LoadU(du, source);
    const VI bin = hn::BitCast(di, hn::ShiftRight<24>(word));
    SplatLanes s;
    const auto inside = warp(columns, k, hn::GatherIndex(df, row.binDepth, bin), s);
    s.keep = hn::And(hn::And(hn::RebindMask(di, inside), Reaches(s.py, reach)), Live(di, live));
    if (hn::AllFalse(di, s.keep)) continue;
    s.offset = hn::Add(hn::Mul(s.py, stride), s.px);
    s.colour = word;
    s.size = hn::Mul(hn::Mul(hn::GatherIndex(df, row.binEyeDepth, bin), s.n),
                     hn::Set(df, row.pixelRatio));
    s.size = Corrected(s.size, s.px, s.py, frame);
    kept = StoreSplats(s, frame, scratch, kept);
  }
  return kept;
}

template <bool kLeft>
PlacedSplats CPSplatsIn(const CPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                        VectorScratch& scratch) {
  ChunkWalk chunk(walk);
  const std::uint8_t* counts = row.counts;
  // Runs relative to row.samples, the first pixel's run.
  if (walk.done == 0) walk.run = kLeft && walk.count > 0 ? counts[walk.first] : 0;
  const int pixels = std::min(kChunkPixels, walk.count - walk.done);
  const int x = walk.first + walk.done * walk.dir;
  const int lo = kLeft ? x - pixels + 1 : x;
  int samples = 0;
  for (int c = lo; c < lo + pixels; ++c) samples += counts[c];
  scratch.Reserve(static_cast<std::size_t>(samples));
  const int chunkStart = walk.run;
  const bool roomy = row.samples + walk.run + 16 <= row.samplesEnd;
  ExpandCounts<kWarpXYZW, kLeft>(chunk.a, counts, x, lo, pixels, samples, walk.run, row.samples,
                                 roomy, scratch);
  const void* words = kLeft ? static_cast<const void*>(scratch.samples.data())
                            : static_cast<const void*>(row.samples + chunkStart);
  const int kept =
      SplatCPChunk(static_cast<const std::uint32_t*>(words), samples, row, frame, scratch);
  chunk.Done(walk, pixels);
  return Placed(kept, scratch);
}

PlacedSplats CPSplats(const CPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                      VectorScratch& scratch) {
  return walk.dir < 0 ? CPSplatsIn<true>(row, frame, walk, scratch)
                      : CPSplatsIn<false>(row, frame, walk, scratch);
}

// ---------------------------------------------------------------- MRQP

// Warps `count` records as the scalar MRQP loop does (depth decoded, the guard band on X, Y
// and W, the position through 1 / W) and sizes them by the approximate rule, stretched for the
// depth-aware splat; keeps those whose block may reach the band.
int SplatMRQPChunk(const std::uint32_t* words, int count, const MRQPSplatRow& row,
                   const SplatFrame& frame, VectorScratch& scratch) {
  const Columns columns(scratch);
  const DF df;
  const DI di;
  const DU du;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const InverseWarp warp(row.depthStep, frame);
  const VF one = hn::Set(df, 1.0f);
  const VF quantum = hn::Set(df, kDepthQuantum);
  const ReachRows reach(frame.band, FootprintReach(frame.depthUse == DepthUse::kTest));
  const StretchTables tables(frame);
  alignas(64) std::uint32_t tail[2 * 64] = {};
  int kept = 0;
  for (int k = 0; k < count; k += lanes) {
    const int live = std::min(lanes, count - k);
    const std::uint32_t* pair = words + 2 * k;
    if (live < lanes) {
      std::memcpy(tail, pair, static_cast<std::size_t>(live) * 8);
      pair = tail;
    }
    VU bits, masks;
    hn::LoadInterleaved2(du, pair, bits, masks);
    const VF z = hn::Sub(
        hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::And(bits, hn::Set(du, 0xFFFFFu)))), quantum),
        one);
    SplatLanes s;
    const auto inside = warp(columns, k, z, s);
    s.keep = hn::And(hn::And(hn::RebindMask(di, inside), Reaches(s.py, reach)), Live(di, live));
    if (hn::AllFalse(di, s.keep)) continue;
    const auto unit = hn::RebindMask(df, hn::Lt(hn::BitCast(di, bits), hn::Zero(di)));
    const VI sizeBits = hn::BitCast(di, hn::And(hn::ShiftRight<20>(bits), hn::Set(du, 0x7FFu)));
    s.size = hn::IfThenElse(unit, one,
                            hn::Mul(hn::Neg(s.n), hn::GatherIndex(df, row.sizeTable, sizeBits)));
    if (frame.stretch) {
      const auto may = hn::AndNot(unit, MayStretch(s.size));
      if (!hn::AllFalse(df, may)) {
        const VI normalClass = hn::BitCast(di, hn::And(hn::ShiftRight<25>(bits), hn::Set(du, 63u)));
        const VF stretched =
            Stretched(s.size, normalClass, s.x, s.y, hn::LoadU(df, columns.at[kRayX] + k),
                      hn::LoadU(df, columns.at[kRayY] + k), hn::LoadU(df, columns.at[kRayZ] + k),
                      frame, tables);
        s.size = hn::IfThenElse(may, stretched, s.size);
      }
    }
    const Compressor compress(s.keep);
    hn::StoreU(compress(hn::Iota(di, k)), di, scratch.positions.data() + kept);
    hn::StoreU(compress(s.x), df, scratch.recordX.data() + kept);
    hn::StoreU(compress(s.y), df, scratch.recordY.data() + kept);
    hn::StoreU(compress(s.n), df, scratch.depths.data() + kept);
    hn::StoreU(compress(s.px), di, scratch.offsets.data() + kept);
    hn::StoreU(compress(s.py), di, scratch.rows.data() + kept);
    hn::StoreU(compress(s.size), df, scratch.nearLimits.data() + kept);
    if (frame.depthUse == DepthUse::kTest) {
      hn::StoreU(compress(TagDepths(s.n, s.size)), df, scratch.recordTagged.data() + kept);
      hn::StoreU(compress(hn::Mul(s.n, hn::Set(df, 1.0f + kDepthTolerance))), df,
                 scratch.recordNear.data() + kept);
      hn::StoreU(compress(DepthAwareShapes(s.x, s.y, s.px, s.py, s.size)), du,
                 scratch.shapes.data() + kept);
    }
    kept += static_cast<int>(hn::CountTrue(di, s.keep));
  }
  return kept;
}

template <bool kLeft, bool kStretch>
PlacedRecords MRQPSplatsIn(const MRQPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                           int& pixels, VectorScratch& scratch) {
  ChunkWalk chunk(walk);
  const std::int16_t* index = row.geometryIndex;
  const int x = walk.first + walk.done * walk.dir;
  const ChunkSpan span = NextChunk<kLeft>(index, x, walk.count - walk.done);
  const int lo = span.lo, samples = span.samples;
  pixels = span.pixels;
  scratch.Reserve(static_cast<std::size_t>(samples));
  // Walking left the first pixel's run lies furthest into the array.
  const bool roomy = row.geometry + index[x + 1] + 16 <= row.geometryEnd;
  constexpr unsigned kColumns = kStretch ? kWarpAndRay : kWarpXYZW;
  ExpandOffsets<kColumns, kLeft>(chunk.a, index, x, lo, pixels, row.geometry, roomy, scratch);
  const void* words = kLeft ? static_cast<const void*>(scratch.samples.data())
                            : static_cast<const void*>(row.geometry + index[lo]);
  PlacedRecords placed;
  placed.count =
      SplatMRQPChunk(static_cast<const std::uint32_t*>(words), samples, row, frame, scratch);
  placed.positions = scratch.positions.data();
  placed.x = scratch.recordX.data();
  placed.y = scratch.recordY.data();
  placed.n = scratch.depths.data();
  placed.px = scratch.offsets.data();
  placed.py = scratch.rows.data();
  placed.sizes = scratch.nearLimits.data();
  placed.tagged = scratch.recordTagged.data();
  placed.nearLimits = scratch.recordNear.data();
  placed.windows = scratch.shapes.data();
  chunk.Done(walk, pixels);
  return placed;
}

PlacedRecords MRQPSplats(const MRQPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                         int& pixels, VectorScratch& scratch) {
  if (frame.stretch) {
    return walk.dir < 0 ? MRQPSplatsIn<true, true>(row, frame, walk, pixels, scratch)
                        : MRQPSplatsIn<false, true>(row, frame, walk, pixels, scratch);
  }
  return walk.dir < 0 ? MRQPSplatsIn<true, false>(row, frame, walk, pixels, scratch)
                      : MRQPSplatsIn<false, false>(row, frame, walk, pixels, scratch);
}

#else  // !TAV_VECTOR_WARP: the scalar loops run instead.

PlacedSplats QPSplats(const QPSplatRow&, const SplatFrame&, SplatWalk& walk, VectorScratch&) {
  walk.done = walk.count;
  return {};
}
PlacedSplats CPSplats(const CPSplatRow&, const SplatFrame&, SplatWalk& walk, VectorScratch&) {
  walk.done = walk.count;
  return {};
}
PlacedRecords MRQPSplats(const MRQPSplatRow&, const SplatFrame&, SplatWalk& walk, int& pixels,
                         VectorScratch&) {
  pixels = walk.count - walk.done;
  walk.done = walk.count;
  return {};
}

#endif  // TAV_VECTOR_WARP

}  // namespace HWY_NAMESPACE
}  // namespace tav
HWY_AFTER_NAMESPACE();

#endif  // include guard
