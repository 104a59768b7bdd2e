// The vector splat, compiled once per instruction set by Highway's foreach_target and chosen
// at run time, as the vector warp is (render/VectorWarp.cpp).
#include "render/VectorSplat.h"

// SSSE3 and SSE4 builds would hold nothing but the baseline's empty answers.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/VectorSplat.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "render/VectorSplatRows-inl.h"

#if HWY_ONCE
namespace tav {

HWY_EXPORT(QPSplats);
HWY_EXPORT(CPSplats);
HWY_EXPORT(MRQPSplats);

PlacedSplats PlaceQPSplats(const QPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                           VectorScratch& scratch) {
  return HWY_DYNAMIC_DISPATCH(QPSplats)(row, frame, walk, scratch);
}

PlacedSplats PlaceCPSplats(const CPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                           VectorScratch& scratch) {
  return HWY_DYNAMIC_DISPATCH(CPSplats)(row, frame, walk, scratch);
}

PlacedRecords PlaceMRQPSplats(const MRQPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                              int& pixels, VectorScratch& scratch) {
  return HWY_DYNAMIC_DISPATCH(MRQPSplats)(row, frame, walk, pixels, scratch);
}

}  // namespace tav
#endif  // HWY_ONCE
