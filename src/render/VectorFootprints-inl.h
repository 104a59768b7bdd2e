// Per-instruction-set bodies of the footprint writers on vectors (see
// render/VectorFootprints.h), included once per target by render/VectorFootprints.cpp through
// Highway's foreach_target.

#if defined(TAV_RENDER_VECTOR_FOOTPRINTS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAV_RENDER_VECTOR_FOOTPRINTS_INL_H_
#undef TAV_RENDER_VECTOR_FOOTPRINTS_INL_H_
#else
#define TAV_RENDER_VECTOR_FOOTPRINTS_INL_H_
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hwy/highway.h"
#include "render/Footprints.h"
#include "render/VectorSplat.h"
#include "render/VectorWalk-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tav {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if TAV_VECTOR_WARP

// A footprint row's cells: eight lanes, lane l the column l - 3 relative to the sample's pixel.
using D8F = hn::FixedTag<float, 8>;
using D8U = hn::RebindToUnsigned<D8F>;
using V8F = hn::Vec<D8F>;
using V8U = hn::Vec<D8U>;
using M8F = hn::Mask<D8F>;
using M8U = hn::Mask<D8U>;

constexpr int kRowLeft = kLargestFootprintRadius;  // the row vector starts this far left

// The weights of one row of a blended kernel per lane: all ones where the cell is new (N),
// where it is half (H), and where the kernel covers it at all.
struct KernelRowLanes {
  alignas(32) std::uint32_t isNew[8];
  alignas(32) std::uint32_t isHalf[8];
  alignas(32) std::uint32_t covered[8];
};

// Rows -3..3 of the kernels of footprint classes 1, 2 and 3 (index class - 1, row + 3).
using KernelLanes = std::array<std::array<KernelRowLanes, 7>, 3>;

template <int kSize>
constexpr void AddKernel(KernelLanes& lanes, const Cell (&kernel)[kSize][kSize]) {
  constexpr int r = kSize / 2;
  for (int dy = -r; dy <= r; ++dy) {
    KernelRowLanes& row = lanes[r - 1][dy + kRowLeft];
    for (int dx = -r; dx <= r; ++dx) {
      const Cell cell = kernel[dy + r][dx + r];
      const int lane = dx + kRowLeft;
      row.isNew[lane] = cell == Cell::N ? ~0u : 0u;
      row.isHalf[lane] = cell == Cell::H ? ~0u : 0u;
      row.covered[lane] = ~0u;
    }
  }
}

constexpr KernelLanes MakeKernelLanes() {
  KernelLanes lanes{};
  AddKernel(lanes, footprint_detail::k3x3);
  AddKernel(lanes, footprint_detail::k5x5);
  AddKernel(lanes, footprint_detail::k7x7);
  return lanes;
}

constexpr KernelLanes kKernelLanes = MakeKernelLanes();

// BlendHalf and BlendQuarter on lanes.
HWY_INLINE V8U Halves(V8U oldValue, V8U newHalf) {
  const D8U du;
  return hn::Add(hn::And(hn::ShiftRight<1>(oldValue), hn::Set(du, 0x7F7F7F7Fu)), newHalf);
}
HWY_INLINE V8U Quarters(V8U oldValue, V8U newQuarter) {
  const D8U du;
  return hn::Add(hn::Add(hn::And(hn::ShiftRight<1>(oldValue), hn::Set(du, 0x7F7F7F7Fu)),
                         hn::And(hn::ShiftRight<2>(oldValue), hn::Set(du, 0x3F3F3F3Fu))),
                 newQuarter);
}

// The rows [first, last] of a footprint centred on row `py`, relative to it, clipped to the
// band's rows.
struct FootprintRows {
  int first, last;
  FootprintRows(int y0, int y1, int py, const Band& band)
      : first(std::max(y0, band.first - py)), last(std::min(y1, band.end - 1 - py)) {}
};

// A blended footprint of class 1 to 3 (kernel radius) centred on pixel `offset` of row `py`,
// recording the tagged depth in every covered cell when kRecord.
template <bool kRecord>
HWY_INLINE void BlendedFootprint(int footprint, std::uint32_t colour, float tagged,
                                 std::ptrdiff_t offset, int py, int stride,
                                 std::uint32_t* HWY_RESTRICT pixels, float* HWY_RESTRICT depth,
                                 const Band& band) {
  const D8F df;
  const D8U du;
  const FootprintRows rows(-footprint, footprint, py, band);
  const V8U newValue = hn::Set(du, colour);
  const V8U newHalf = hn::And(hn::ShiftRight<1>(newValue), hn::Set(du, 0x7F7F7F7Fu));
  const V8U newQuarter = hn::And(hn::ShiftRight<2>(newValue), hn::Set(du, 0x3F3F3F3Fu));
  const V8F taggedV = hn::Set(df, tagged);
  const auto& kernel = kKernelLanes[static_cast<std::size_t>(footprint - 1)];
  const M8U covered = hn::MaskFromVec(hn::Load(du, kernel[kRowLeft].covered));
  std::ptrdiff_t row = offset + static_cast<std::ptrdiff_t>(rows.first) * stride - kRowLeft;
  for (int dy = rows.first; dy <= rows.last; ++dy, row += stride) {
    const KernelRowLanes& lanes = kernel[static_cast<std::size_t>(dy + kRowLeft)];
    const V8U oldValue = hn::LoadU(du, pixels + row);
    const V8U blended =
        hn::IfThenElse(hn::MaskFromVec(hn::Load(du, lanes.isNew)), newValue,
                       hn::IfThenElse(hn::MaskFromVec(hn::Load(du, lanes.isHalf)),
                                      Halves(oldValue, newHalf), Quarters(oldValue, newQuarter)));
    hn::BlendedStore(blended, covered, du, pixels + row);
    if constexpr (kRecord) hn::BlendedStore(taggedV, hn::RebindMask(df, covered), df, depth + row);
  }
}

// Adds `owned` samples to `footprints` by class, of which from[c] are of class c + 1 and up.
HWY_INLINE void AddByClass(std::int64_t owned, const std::int64_t (&from)[3],
                           FootprintCounts& footprints) {
  footprints[0] += owned - from[0];
  footprints[1] += from[0] - from[1];
  footprints[2] += from[1] - from[2];
  footprints[3] += from[2];
}

// Adds the placed samples centred in the band to `footprints` by the class of the size their
// tagged depth carries (kFootprintTags), a vector at a time; answers how many there are.
std::int64_t CountWindows(const PlacedSplats& placed, const Band& band,
                          FootprintCounts& footprints) {
  const DI di;
  const DU du;
  const int lanes = static_cast<int>(hn::Lanes(di));
  const VI above = hn::Set(di, band.first - 1);
  const VI below = hn::Set(di, band.end);
  const VU tagBits = hn::Set(du, 0xFFu);
  std::int64_t owned = 0;
  std::int64_t from[3] = {};
  for (int j = 0; j < placed.count; j += lanes) {
    const VI py = hn::LoadU(di, placed.rows + j);
    const MI inBand =
        hn::And(hn::And(hn::Gt(py, above), hn::Lt(py, below)), Live(di, placed.count - j));
    const VI tag = hn::BitCast(
        di,
        hn::And(hn::BitCast(du, hn::LoadU(hn::RebindToFloat<DI>(), placed.depths + j)), tagBits));
    owned += static_cast<std::int64_t>(hn::CountTrue(di, inBand));
    auto atLeast = [&](std::uint32_t limit) {
      return static_cast<std::int64_t>(hn::CountTrue(
          di, hn::And(inBand, hn::Gt(tag, hn::Set(di, static_cast<std::int32_t>(limit) - 1)))));
    };
    for (int c = 0; c < 3; ++c) from[c] += atLeast(kFootprintTags[c]);
  }
  AddByClass(owned, from, footprints);
  return owned;
}

// DrawPlacedSplats's blended footprints, with the tagged depth recorded when kRecord.
// Everything read is copied into a local first: the frame's stores could otherwise alias it and
// force a reload per sample.
template <bool kRecord>
std::int64_t DrawBlendedIn(const PlacedSplats& placed, int stride,
                           std::uint32_t* HWY_RESTRICT pixels, float* HWY_RESTRICT depth,
                           const Band& band, FootprintCounts& footprints) {
  const PlacedSplats p = placed;
  std::int64_t owned = 0;
  for (int j = 0; j < p.count; ++j) {
    const int py = p.rows[j];
    const bool inBand = band.HoldsRow(py);
    owned += inBand;
    const int footprint = static_cast<int>(p.shapes[j]);
    const float tagged = kRecord ? p.depths[j] : 0.0f;
    if (footprint == 0) {
      if (inBand) {
        pixels[p.offsets[j]] = p.colours[j];
        if constexpr (kRecord) depth[p.offsets[j]] = tagged;
      }
      continue;
    }
    BlendedFootprint<kRecord>(footprint, p.colours[j], tagged, p.offsets[j], py, stride, pixels,
                              depth, band);
  }
  AddByClass(owned, p.ownedFromClass, footprints);
  return owned;
}

std::int64_t DrawBlended(const PlacedSplats& placed, DepthUse use, int stride,
                         std::uint32_t* pixels, float* depth, const Band& band,
                         FootprintCounts& footprints) {
  return use == DepthUse::kRecord
             ? DrawBlendedIn<true>(placed, stride, pixels, depth, band, footprints)
             : DrawBlendedIn<false>(placed, stride, pixels, depth, band, footprints);
}

#else  // !TAV_VECTOR_WARP: the scalar writers (only the vector targets place splats).

std::int64_t CountWindows(const PlacedSplats& placed, const Band& band,
                          FootprintCounts& footprints) {
  std::int64_t owned = 0;
  for (int j = 0; j < placed.count; ++j) {
    if (!band.HoldsRow(placed.rows[j])) continue;
    ++owned;
    const std::uint32_t tag = SizeTagOfDepth(placed.depths[j]);
    ++footprints[(tag >= kFootprintTags[0]) + (tag >= kFootprintTags[1]) +
                 (tag >= kFootprintTags[2])];
  }
  return owned;
}

std::int64_t DrawBlended(const PlacedSplats& placed, DepthUse use, int stride,
                         std::uint32_t* pixels, float* depth, const Band& band,
                         FootprintCounts& footprints) {
  std::int64_t owned = 0;
  for (int j = 0; j < placed.count; ++j) {
    const int py = placed.rows[j];
    const int footprint = static_cast<int>(placed.shapes[j]);
    DrawBlendedFootprint(use, footprint, placed.colours[j],
                         use == DepthUse::kRecord ? placed.depths[j] : 0.0f, placed.offsets[j], py,
                         stride, pixels, depth, band);
    if (!band.HoldsRow(py)) continue;
    ++owned;
    ++footprints[static_cast<std::size_t>(footprint)];
  }
  return owned;
}

#endif  // TAV_VECTOR_WARP

}  // namespace HWY_NAMESPACE
}  // namespace tav
HWY_AFTER_NAMESPACE();

#endif  // include guard
