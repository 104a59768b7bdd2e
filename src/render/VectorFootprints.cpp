// The footprint writers on vectors (render/VectorFootprints.h), compiled once per instruction
// set by Highway's foreach_target and chosen at run time, as the vector splat is.
#include "render/VectorFootprints.h"

// SSSE3 and SSE4 builds would hold nothing but the baseline's scalar writers.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/VectorFootprints.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "render/VectorFootprints-inl.h"

#if HWY_ONCE
namespace tav {

HWY_EXPORT(CountWindows);
HWY_EXPORT(DrawBlended);

std::int64_t DrawPlacedSplats(const PlacedSplats& placed, DepthUse use, int stride,
                              std::uint32_t* pixels, float* depth, const Band& band,
                              FootprintCounts& footprints) {
  if (use == DepthUse::kTest) {
    // Built here, for the baseline: a vector build would turn the writer's branches into
    // masked stores (see the header).
    DrawPlacedWindows(placed, stride, pixels, depth, band);
    return HWY_DYNAMIC_DISPATCH(CountWindows)(placed, band, footprints);
  }
  return HWY_DYNAMIC_DISPATCH(DrawBlended)(placed, use, stride, pixels, depth, band, footprints);
}

}  // namespace tav
#endif  // HWY_ONCE
