// The vector warp, compiled once per instruction set by Highway's foreach_target and chosen
// at run time. Only the AVX2 and AVX-512 builds hold loops; every other build (the SSE2
// baseline among them) reports 0 lanes so the renderers keep their scalar loops.
#include "render/VectorWarp.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// SSSE3 and SSE4 builds would hold nothing but the 0-lane answer of the baseline.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/VectorWarp.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "render/VectorWarpRows-inl.h"

#if HWY_ONCE
namespace tav {

HWY_EXPORT(LanesOfTarget);
HWY_EXPORT(QPRow);
HWY_EXPORT(CPRow);
HWY_EXPORT(MRQPRow);

namespace {
std::atomic<bool> vectorAllowed{true};
}  // namespace

void VectorScratch::Reserve(std::size_t count) {
  // Slack for a vector's worth of lanes past the end and the eight copies a pixel's value
  // and samples are written as, whatever its sample count.
  const std::size_t size = std::max(count + 64, kSteadyStride);
  if (offsets.size() >= size) return;
  stride = size;
  accumulators.resize(kAccumulatorColumns * size);
  samples.resize(size);
  offsets.resize(size);
  values.resize(size);
  depths.resize(size);
  positions.resize(size);
  texelOffsets.resize(size);
  rows.resize(size);
  shapes.resize(size);
  nearLimits.resize(size);
  windowKinds.resize(size);
  windowCorners.resize(size);
  deferredAt.resize(3 * size);
  deferredLanes.resize(4 * size);
  recordX.resize(size);
  recordY.resize(size);
  recordTagged.resize(size);
  recordNear.resize(size);
}

int VectorWarpLanes() {
  if (!vectorAllowed.load(std::memory_order_relaxed)) return 0;
  return HWY_DYNAMIC_DISPATCH(LanesOfTarget)();
}

const char* VectorWarpTarget() {
  switch (VectorWarpLanes()) {
    case 16:
      return "AVX3";
    case 8:
      return "AVX2";
    default:
      return "none";
  }
}

void LimitVectorWarp(int maxLanes) {
  vectorAllowed.store(maxLanes > 0, std::memory_order_relaxed);
  if (maxLanes > 0 && maxLanes < 16) {
    hwy::SetSupportedTargetsForTest(hwy::SupportedTargets() & ~(HWY_AVX3 | HWY_AVX3_DL));
  } else {
    hwy::SetSupportedTargetsForTest(0);
  }
}

VectorCounts DrawQPRowVector(const QPVectorRow& row, const VectorRow& walk,
                             const VectorTarget& target, VectorScratch& scratch) {
  return HWY_DYNAMIC_DISPATCH(QPRow)(row, walk, target, scratch);
}

VectorCounts DrawCPRowVector(const CPVectorRow& row, const VectorRow& walk,
                             const VectorTarget& target, VectorScratch& scratch) {
  return HWY_DYNAMIC_DISPATCH(CPRow)(row, walk, target, scratch);
}

VectorCounts DrawMRQPRowVector(const MRQPVectorRow& row, const VectorRow& walk,
                               const VectorTarget& target, VectorScratch& scratch) {
  return HWY_DYNAMIC_DISPATCH(MRQPRow)(row, walk, target, scratch);
}

}  // namespace tav
#endif  // HWY_ONCE
