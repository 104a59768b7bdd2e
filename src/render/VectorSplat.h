// The vector splat: the front half of the splat-on row loops of the QP and CP kinds on
// vectors (AVX2 or AVX-512, as the vector warp of render/VectorWarp.h). For a chunk of a row
// segment's pixels it expands the walk's accumulators beside each sample, warps every sample
// and finds its size as the scalar loop does (size table or bin, depth correction, the
// depth-aware splat's stretch along the pixel rays), with the same operations in the same
// order, and keeps, in walk order, the samples whose footprint reaches the band with what the
// footprint writer needs. The footprint writers of render/VectorFootprints.h then draw them one
// after another (DrawPlacedSplats), so the frame is the scalar loop's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/DepthSample.h"
#include "math/Vec.h"
#include "render/Band.h"
#include "render/Footprints.h"
#include "render/VectorWarp.h"

namespace tav {

// A row segment's walk, advanced one chunk per call: `count` pixels from column `first` in
// steps of `dir`, `done` of them drawn so far, with the accumulators (X, Y, Z, W and the
// reference pixel ray) of the next pixel and their per-pixel steps.
struct SplatWalk {
  int first = 0;
  int dir = 1;
  int count = 0;
  int done = 0;
  int run = 0;  // CP: where the next pixel's samples start (end, walking left) in the segment's
  float a[kAccumulatorColumns] = {};
  float step[kAccumulatorColumns] = {};
};

// What a frame's splats share: the band, the guard band, the depth use and the size rule's
// corrections.
struct SplatFrame {
  DepthUse depthUse = DepthUse::kNone;
  int stride = 0;           // Wt
  float guardRight = 0.0f;  // Wt - 6
  float guardTop = 0.0f;    // Ht - 6
  Band band;
  // Depth correction. The QP kind's sizes are divided by the capture pixel's secant, the
  // length of its reference ray (CaptureSecant); the CP kind's by the entry of
  // DepthCorrectionTable for the target pixel's distance from (halfWidth, halfHeight), worked
  // out from what the table's entries are made of rather than gathered from the table (a
  // float per target pixel).
  bool depthCorrection = false;
  int halfWidth = 0;
  int halfHeight = 0;
  float correctionTan = 0.0f;
  float correctionTanY = 0.0f;
  float radialScale = 0.0f;
  // The depth-aware splat's stretch (render/Stretch.h), for kinds with normals: per normal
  // class its normal and inverse facing, and the target pixel rays corner + y * rowStep +
  // x * columnStep. The reference pixel ray is the walk's accumulator.
  bool stretch = false;
  const float* inverseFacing = nullptr;  // 64 entries
  // The normals' components, one array each, for lookups in registers.
  float normalX[64] = {};
  float normalY[64] = {};
  float normalZ[64] = {};
  Vec3 rayCorner, rayRowStep, rayColumnStep;

  // Whether the QP kind's sizes read the reference pixel ray (the walk's accumulator columns
  // 4 to 6): its stretch, and its depth correction, which divides by the ray's length.
  [[nodiscard]] bool FollowsReferenceRay() const { return stretch || depthCorrection; }
};

// Starts a walk's reference pixel ray (accumulator columns 4 to 6, which the depth-aware
// splat's stretch reads) at `ray`, stepped by `step` per pixel as the scalar loops step theirs.
inline void StartReferenceRay(SplatWalk& walk, const Vec3& ray, const Vec3& step) {
  const float r[3] = {ray.x, ray.y, ray.z};
  const float s[3] = {step.x, step.y, step.z};
  for (int i = 0; i < 3; ++i) {
    walk.a[4 + i] = r[i];
    walk.step[4 + i] = s[i];
  }
}

// The QP kind's approximate sizes: -n * sizeTable[(bits >> 20) & 0x7FF].
struct QPSplatRow {
  const QPSample* samples = nullptr;     // the row's first sample
  const QPSample* samplesEnd = nullptr;  // end of the image's samples: nothing is read beyond
  const std::uint16_t* index = nullptr;  // the row's pixel offsets
  float depthStep[4] = {};               // c s, s the depth quantum (A - c in the walk)
  const float* sizeTable = nullptr;
  // The row the walk most likely draws next and the offsets of the row after it, prefetched
  // under each chunk's columns as the splat-off rows do (QPVectorRow); null when unknown.
  const QPSample* nextSamples = nullptr;
  const std::uint16_t* nextIndex = nullptr;
  const std::uint16_t* laterIndex = nullptr;
};

// The CP kind's sizes: binEyeDepth[bin] * n * pixelRatio.
struct CPSplatRow {
  const CPSample* samples = nullptr;  // the first sample of the segment's first pixel
  const CPSample* samplesEnd = nullptr;
  const std::uint8_t* counts = nullptr;  // the row's per-pixel counts
  const float* binDepth = nullptr;       // 256 entries
  const float* binEyeDepth = nullptr;    // 256 entries
  float pixelRatio = 0.0f;
  float depthStep[4] = {};  // c
};

// The MRQP kind's approximate sizes: 1 for a unit-size record, else -n * sizeTable[(bits >>
// 20) & 0x7FF]. Records decode their depth as DecodeDepth does (q s - 1) and warp from the
// plain row accumulators.
struct MRQPSplatRow {
  const MRQPGeometry* geometry = nullptr;  // the row's first record
  const MRQPGeometry* geometryEnd = nullptr;
  const std::int16_t* geometryIndex = nullptr;  // the row's offsets in list A
  const float* sizeTable = nullptr;
  float depthStep[4] = {};  // c
};

// The records of one chunk whose blocks may reach the band, in walk order: their walk
// positions in the chunk and their warp and size, as the scalar loop finds them.
struct PlacedRecords {
  int count = 0;
  const std::int32_t* positions = nullptr;
  const float* x = nullptr;  // X / W, unrounded
  const float* y = nullptr;
  const float* n = nullptr;  // Z / W
  const std::int32_t* px = nullptr;
  const std::int32_t* py = nullptr;
  const float* sizes = nullptr;
  // The depth-aware splat's windows (DepthWindow): tagged depths, depth tests and the
  // window's x0, x1, y0 and y1 as signed bytes, low to high.
  const float* tagged = nullptr;
  const float* nearLimits = nullptr;
  const std::uint32_t* windows = nullptr;
};

// How the depth-aware splat's writer draws a window of `shape` (PlacedSplats::shapes) on row py:
// at most two columns and two rows, all in `band`, as its corner cells (bit 0: a second column,
// bit 1: a second row; 0 the pixel alone), else (kLargeWindow) as the general window.
inline constexpr std::uint32_t kLargeWindow = 4;
inline std::uint32_t DepthWindowKind(std::uint32_t shape, int py, const Band& band) {
  const int x0 = static_cast<std::int8_t>(shape), x1 = static_cast<std::int8_t>(shape >> 8);
  const int y0 = static_cast<std::int8_t>(shape >> 16), y1 = static_cast<std::int8_t>(shape >> 24);
  const int columns = x1 - x0, rows = y1 - y0;
  if (columns > 1 || rows > 1 || !band.Holds(py + y0, py + y1)) return kLargeWindow;
  return static_cast<std::uint32_t>(columns | rows << 1);
}
// The lower left cell of the window of `shape` on the pixel at `offset`.
inline std::int32_t DepthWindowCorner(std::uint32_t shape, std::int32_t offset, int stride) {
  return offset + static_cast<std::int8_t>(shape >> 16) * stride + static_cast<std::int8_t>(shape);
}

// The splats of one chunk whose footprints reach the band, in walk order.
struct PlacedSplats {
  int count = 0;
  const std::int32_t* offsets = nullptr;  // py * stride + px
  const std::int32_t* rows = nullptr;     // py
  const std::uint32_t* colours = nullptr;
  // The depth-aware splat: the window's x0, x1, y0 and y1 as signed bytes, low to high;
  // otherwise the footprint class.
  const std::uint32_t* shapes = nullptr;
  const float* depths = nullptr;      // tagged depths (recorded or tested)
  const float* nearLimits = nullptr;  // the depth-aware splat's tests
  // The depth-aware splat: how the writer draws each window (DepthWindowKind) and, for a
  // window that lies in the band and is at most two cells each way, its lower left cell.
  const std::uint32_t* kinds = nullptr;
  const std::int32_t* corners = nullptr;
  // Without the depth-aware splat: those centred in the band of footprint class 1 and up, 2
  // and up, and 3.
  std::int64_t ownedFromClass[3] = {};
};

// Place the next chunk of a walk's splats and advance the walk; only valid while
// VectorWarpLanes() > 0. The arrays live in `scratch` until the next call.
PlacedSplats PlaceQPSplats(const QPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                           VectorScratch& scratch);
PlacedSplats PlaceCPSplats(const CPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                           VectorScratch& scratch);
// The same for the MRQP kind (frame.stretch for the depth-aware splat): the walk's chunk is
// `pixels` pixels, which the caller then draws in walk order with the placed records.
PlacedRecords PlaceMRQPSplats(const MRQPSplatRow& row, const SplatFrame& frame, SplatWalk& walk,
                              int& pixels, VectorScratch& scratch);

}  // namespace tav
