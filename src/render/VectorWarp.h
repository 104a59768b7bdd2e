// The vector warp: the splat-off row loops of the QP, CP and MRQP kinds, 8 samples per step
// with AVX2 or 16 with AVX-512, chosen at run time by the processor (Google Highway's
// dynamic dispatch). On a processor with neither the renderers keep their scalar loops, so
// the binary runs on any x86-64.
//
// Each row segment is drawn in three passes over chunks of its pixels:
//  1. in walk order, the row accumulators are stepped exactly as the scalar walk steps them
//     (one addition per pixel) and each pixel's value is copied beside each of its samples;
//     the samples of a segment walked right to left are copied into walk order;
//  2. every sample of the chunk is warped at once: the same additions, multiplications,
//     division and conversion in the current rounding mode as the scalar loop, so every
//     sample lands on the same pixel with the same depth;
//  3. the drawn samples are written in walk order, so a later sample overwrites an earlier
//     one exactly as in the scalar walk.
// The frame is therefore identical to the scalar loop's.
#pragma once

#include <cstdint>
#include <vector>

#include "image/DepthSample.h"

namespace tav {

// Accumulator columns a walk can keep: X, Y, Z and W, and the reference pixel ray.
inline constexpr int kAccumulatorColumns = 7;
// The columns' stride while chunks hold at most 512 samples, as nearly all do: the expansion
// then finds every column at a fixed distance from the first instead of holding a pointer
// per column, more than the registers hold.
inline constexpr std::size_t kSteadyStride = 512 + 64;

// Working arrays of one band's vector loop, grown to the largest chunk seen and kept.
struct VectorScratch {
  std::vector<float> accumulators;  // kAccumulatorColumns columns of `stride` walk positions
  std::size_t stride = 0;
  std::vector<std::uint64_t> samples;      // samples (or geometry records) in walk order
  std::vector<std::int32_t> offsets;       // drawn samples' pixel offsets
  std::vector<std::uint32_t> values;       // their colours, or their packed placements
  std::vector<float> depths;               // their warped depths
  std::vector<std::int32_t> positions;     // their walk positions (MRQP)
  std::vector<std::int32_t> texelOffsets;  // per walk position, the first 4x4 texel (MRQP)
  std::vector<std::int32_t> rows;          // kept splats' target rows
  std::vector<std::uint32_t> shapes;       // their footprints (render/VectorSplat.h)
  std::vector<float> nearLimits;           // their depth tests
  std::vector<std::uint32_t> windowKinds;  // and the writer's reading of their windows
  std::vector<std::int32_t> windowCorners;
  // Placed splats centred in the band of footprint class 1 and up, 2 and up, and 3, counted a
  // vector at a time as they are placed (not under the depth-aware splat, whose writer counts).
  std::int64_t ownedFromClass[3] = {};
  // The depth-aware splat's samples whose stretch is deferred (render/VectorSplatRows-inl.h):
  // columns of `stride` entries, three of integers and four of lanes.
  std::vector<std::int32_t> deferredAt;
  std::vector<float> deferredLanes;
  std::vector<float> recordX, recordY;          // MRQP splats' unrounded positions
  std::vector<float> recordTagged, recordNear;  // and their depth-aware windows' depths

  // Room for `samples` walk positions plus a vector's worth of slack.
  void Reserve(std::size_t samples);
};

// One row segment's walk: `count` pixels from column `first` in steps of `dir`, with the
// row accumulators at the first pixel and the per-pixel step.
struct VectorRow {
  int first = 0;
  int dir = 1;
  int count = 0;
  float start[4] = {};  // X, Y, Z, W at the first pixel
  float step[4] = {};
};

// Where a frame draws and what it keeps: the band's rows, the guard band's upper limits.
struct VectorTarget {
  std::uint32_t* pixels = nullptr;
  float* depth = nullptr;  // null: no depth buffer
  // The size tag (render/Footprints.h) of the points' depths: the lowest 8 bits of every
  // depth written.
  std::uint32_t depthTag = 0;
  int stride = 0;           // Wt
  float guardRight = 0.0f;  // Wt - 6
  float guardTop = 0.0f;    // Ht - 6
  int bandFirst = 0;        // target rows [bandFirst, bandEnd)
  int bandEnd = 0;
};

// The QP kind's plain loop: stored colours, one pixel per sample, with the stored depth
// decoded through the folded accumulators A + c (q s - 1) = (A - c) + (c s) q, and the depth
// buffer (when given) taking each point's depth with the target's size tag.
struct QPVectorRow {
  const QPSample* samples = nullptr;     // the row's first sample
  const QPSample* samplesEnd = nullptr;  // end of the image's samples: nothing is read beyond
  const std::uint16_t* index = nullptr;  // the row's pixel offsets
  float depthStep[4] = {};               // c s, s the depth quantum
  // The row the walk most likely draws next (the sheet's next row), whose samples under the
  // same columns are prefetched a chunk at a time; null when unknown.
  const QPSample* nextSamples = nullptr;
  const std::uint16_t* nextIndex = nullptr;
  const std::uint16_t* laterIndex = nullptr;  // the row after it's offsets, prefetched too
};

// The CP kind's splat-off loop: each sample's depth from its bin, the whole sample word
// written.
struct CPVectorRow {
  const CPSample* samples = nullptr;  // the first sample of the segment's first pixel
  const CPSample* samplesEnd = nullptr;
  const std::uint8_t* counts = nullptr;  // the row's per-pixel counts
  const float* binDepth = nullptr;       // 256 entries (bins past binCount read as 0)
  float depthStep[4] = {};               // c
};

// The MRQP kind's splat-off loop: every visible record draws its 4x4 texels stretched over
// a 5x5 block (the last column and row doubled, or the first where the sample lies nearer
// the pixel's lower edge).
struct MRQPVectorRow {
  const MRQPGeometry* geometry = nullptr;  // the row's first record
  const MRQPGeometry* geometryEnd = nullptr;
  const std::int16_t* geometryIndex = nullptr;  // the row's offsets in list A
  const std::int16_t* texelIndex = nullptr;     // the row's offsets in list B
  const std::uint32_t* texels = nullptr;        // the row's first 4x4 texel
  const std::uint32_t* texelsEnd = nullptr;
  float depthStep[4] = {};  // c
};

// What a vector row loop drew: samples whose centre lies in the band (the frame's
// "splatted"), and for MRQP those inside the guard band.
struct VectorCounts {
  std::int64_t drawn = 0;
  std::int64_t guardPassed = 0;
};

// Lanes of the vector warp on this processor: 16 (AVX-512), 8 (AVX2), or 0 when the scalar
// loops must run.
int VectorWarpLanes();
// The name of the instruction set the vector warp runs with ("AVX3", "AVX2", or "none").
const char* VectorWarpTarget();
// Caps the vector warp for tests and benchmarks: 0 runs the scalar loops, 8 at most AVX2,
// 16 (or more) whatever the processor offers.
void LimitVectorWarp(int maxLanes);

// Draw one segment; only valid while VectorWarpLanes() > 0.
VectorCounts DrawQPRowVector(const QPVectorRow& row, const VectorRow& walk,
                             const VectorTarget& target, VectorScratch& scratch);
VectorCounts DrawCPRowVector(const CPVectorRow& row, const VectorRow& walk,
                             const VectorTarget& target, VectorScratch& scratch);
VectorCounts DrawMRQPRowVector(const MRQPVectorRow& row, const VectorRow& walk,
                               const VectorTarget& target, VectorScratch& scratch);

}  // namespace tav
