// The hole filler's column scan (render/HoleFillScan.h), compiled once per instruction set
// by Highway's foreach_target and chosen at run time, as the vector warp is.
#include "render/HoleFillScan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "render/Footprints.h"
#include "render/VectorWarp.h"

// SSSE3 and SSE4 builds would hold nothing but the baseline's 0-lane answer.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/HoleFillScan.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace tav {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL

int ScanLanes() {
  return static_cast<int>(hn::Lanes(hn::ScalableTag<float>()));
}

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using MF = hn::Mask<DF>;

// The scalar scan's comparisons on lanes: b nearer than a by more than the tolerance, and
// neither nearer than the other.
HWY_INLINE MF Nearer(VF b, VF a) {
  return hn::Lt(b, hn::Mul(a, hn::Set(DF(), 1.0f + kDepthTolerance)));
}

// The size a tagged depth carries (SizeOfDepth) on lanes.
HWY_INLINE VF SizesOf(VF d) {
  const DF df;
  const DI di;
  const VI tags = hn::And(hn::BitCast(di, d), hn::Set(di, 0xFF));
  return hn::Mul(hn::ConvertTo(df, tags), hn::Set(df, 0.125f));
}

// One vector of columns from x: the scalar scan's visit of each lane's cell where it is drawn.
// Answers the lanes where a crack closes (their other ends in `ends`).
HWY_INLINE MF VisitLanes(VF d, VI y, std::int32_t* last, float* lastDepth, float* runNearest,
                         float tolerancePerSize, VI& ends) {
  const DF df;
  const DI di;
  const VF empty = hn::Set(df, kEmptyDepth);
  const MF drawn = hn::Lt(d, hn::Zero(df));
  const VI l = hn::LoadU(di, last);
  const VF ld = hn::LoadU(df, lastDepth);
  const VF rn = hn::LoadU(df, runNearest);
  const VI gap = hn::Sub(y, l);
  const MF open = hn::RebindMask(df, hn::Gt(l, hn::Set(di, -1)));
  const MF wide = hn::RebindMask(df, hn::Gt(gap, hn::Set(di, 1)));
  const MF closeEnough = hn::RebindMask(df, hn::Lt(gap, hn::Set(di, kLongestFill + 2)));
  // SurfaceTolerance and the scalar SameSurface, in the same order of operations.
  const VF tolerance =
      hn::Max(hn::Set(df, kDepthTolerance),
              hn::Mul(hn::Set(df, tolerancePerSize), hn::Min(SizesOf(ld), SizesOf(d))));
  const VF scale = hn::Add(hn::Set(df, 1.0f), tolerance);
  const MF sameSurface =
      hn::Not(hn::Or(hn::Lt(ld, hn::Mul(d, scale)), hn::Lt(d, hn::Mul(ld, scale))));
  const MF throughNothing = hn::Or(hn::Eq(rn, empty), hn::And(Nearer(ld, rn), Nearer(d, rn)));
  const MF crack = hn::And(hn::And(hn::And(drawn, open), hn::And(wide, closeEnough)),
                           hn::And(sameSurface, throughNothing));
  // A cell farther than the open end may be seen through a crack: the end stays open.
  const MF stillOpen = hn::AndNot(
      crack, hn::And(hn::And(drawn, open),
                     hn::And(hn::RebindMask(df, hn::Lt(gap, hn::Set(di, kLongestFill + 1))),
                             Nearer(ld, d))));
  const MF restart = hn::AndNot(stillOpen, drawn);
  // std::min(runNearest, d): d where it is below.
  const VF nearest = hn::IfThenElse(hn::Lt(d, rn), d, rn);
  hn::StoreU(hn::IfThenElse(stillOpen, nearest, hn::IfThenElse(restart, empty, rn)), df,
             runNearest);
  hn::StoreU(hn::IfThenElse(hn::RebindMask(di, restart), y, l), di, last);
  hn::StoreU(hn::IfThenElse(restart, d, ld), df, lastDepth);
  ends = l;
  return crack;
}

int ScanColumns(const float* row, int y, int x0, int x1, const ColumnScans& scans,
                std::int32_t* crackColumns, std::int32_t* crackEnds) {
  const DF df;
  const DI di;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VI rowLanes = hn::Set(di, y);
  int cracks = 0;
  // Cracks are few: their lanes are kept one by one.
  auto keep = [&](MF crack, VI ends, int x) HWY_ATTR {
    alignas(64) std::int32_t end[64];
    hn::Store(ends, di, end);
    std::uint8_t bytes[8] = {};
    hn::StoreMaskBits(df, crack, bytes);
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes, sizeof bits);
    for (; bits != 0; bits &= bits - 1) {
      const int lane = std::countr_zero(bits);
      crackColumns[cracks] = x + lane;
      crackEnds[cracks] = end[lane];
      ++cracks;
    }
  };
  int x = x0;
  for (; x + lanes <= x1; x += lanes) {
    const VF d = hn::LoadU(df, row + x);
    // Most vectors of a frame are all drawn or all empty; an empty one changes nothing.
    if (hn::AllFalse(df, hn::Lt(d, hn::Zero(df)))) continue;
    VI ends;
    const MF crack = VisitLanes(d, rowLanes, scans.last + x, scans.lastDepth + x,
                                scans.runNearest + x, scans.tolerancePerSize, ends);
    if (!hn::AllFalse(df, crack)) keep(crack, ends, x);
  }
  if (x < x1) {
    // The last columns through copies, so that nothing past x1 is read or written.
    alignas(64) float d[64];
    alignas(64) std::int32_t last[64];
    alignas(64) float lastDepth[64];
    alignas(64) float runNearest[64];
    const auto n = static_cast<std::size_t>(x1 - x);
    std::fill(d, d + lanes, kEmptyDepth);
    std::memcpy(d, row + x, n * sizeof(float));
    std::memcpy(last, scans.last + x, n * sizeof(std::int32_t));
    std::memcpy(lastDepth, scans.lastDepth + x, n * sizeof(float));
    std::memcpy(runNearest, scans.runNearest + x, n * sizeof(float));
    VI ends;
    const MF crack = VisitLanes(hn::Load(df, d), rowLanes, last, lastDepth, runNearest,
                                scans.tolerancePerSize, ends);
    std::memcpy(scans.last + x, last, n * sizeof(std::int32_t));
    std::memcpy(scans.lastDepth + x, lastDepth, n * sizeof(float));
    std::memcpy(scans.runNearest + x, runNearest, n * sizeof(float));
    if (!hn::AllFalse(df, crack)) keep(crack, ends, x);
  }
  return cracks;
}

void ClassifyBlocks(const float* row, int width, RowBlock* kinds) {
  const DF df;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VF zero = hn::Zero(df);
  int b = 0;
  for (int x = 0; x + lanes <= width; x += lanes, ++b) {
    const VF d = hn::LoadU(df, row + x);
    const MF drawn = hn::Lt(d, zero);
    if (hn::AllFalse(df, drawn)) {
      kinds[b] = RowBlock::kEmpty;
      continue;
    }
    // The scan keeps an end open past a cell farther than it: here none is.
    const bool tiled =
        x > 0 && hn::AllTrue(df, drawn) && hn::AllFalse(df, Nearer(hn::LoadU(df, row + x - 1), d));
    kinds[b] = tiled ? RowBlock::kTiled : RowBlock::kMixed;
  }
  if (width % lanes != 0) kinds[b] = RowBlock::kMixed;
}

#else  // the scalar scan runs instead

int ScanLanes() {
  return 0;
}
int ScanColumns(const float*, int, int, int, const ColumnScans&, std::int32_t*, std::int32_t*) {
  return 0;
}
void ClassifyBlocks(const float*, int, RowBlock*) {}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace tav
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tav {

HWY_EXPORT(ScanLanes);
HWY_EXPORT(ScanColumns);
HWY_EXPORT(ClassifyBlocks);

int ColumnScanLanes() {
  return VectorWarpLanes() > 0 ? HWY_DYNAMIC_DISPATCH(ScanLanes)() : 0;
}

int ScanColumnsOnVectors(const float* row, int y, int x0, int x1, const ColumnScans& scans,
                         std::int32_t* crackColumns, std::int32_t* crackEnds) {
  return HWY_DYNAMIC_DISPATCH(ScanColumns)(row, y, x0, x1, scans, crackColumns, crackEnds);
}

void ClassifyRowBlocks(const float* row, int width, RowBlock* kinds) {
  HWY_DYNAMIC_DISPATCH(ClassifyBlocks)(row, width, kinds);
}

}  // namespace tav
#endif  // HWY_ONCE
