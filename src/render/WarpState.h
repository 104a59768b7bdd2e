// The working state a warp renderer keeps inside an image. Tables that depend
// only on the image (normals) or on the target lens (depth correction) are
// built once and kept; everything in WarpFrame is rewritten by every frame.
// Nothing here is allocated per frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/FrameBuffer.h"
#include "image/LayeredDepthImage.h"
#include "math/Matrix4.h"
#include "math/RayCamera.h"
#include "math/Vec.h"
#include "math/ViewCamera.h"
#include "platform/WorkerPool.h"
#include "render/FramePlan.h"
#include "render/FrustumClipper.h"
#include "render/Traversal.h"
#include "render/VectorWarp.h"
#include "render/WarpGeometry.h"

namespace tav {

// What one frame of a warp needs, shared by every kind's sample loop.
struct WarpFrame {
  FrameBuffer* frameBuffer = nullptr;
  float* depthBuffer = nullptr;  // optional, width x height of the frame buffer
  ViewCamera target;
  int referenceWidth = 0;   // Wr
  int referenceHeight = 0;  // Hr
  int targetWidth = 0;      // Wt
  int targetHeight = 0;     // Ht
  ClipRect rect;
  WarpGeometry geometry;
  float tanReference = 0.0f;   // tan of half the reference field of view (across its width)
  float tanTarget = 0.0f;      // tan of half the target field of view (across its width)
  float tanReferenceY = 0.0f;  // the same across the reference's height
  float tanTargetY = 0.0f;     // the same across the target's height
  // Target pixels one reference pixel covers at equal depth.
  float pixelRatio = 0.0f;
  float halfTargetWidth = 0.0f;  // Wt * 0.5
  float halfTargetHeight = 0.0f;
  RayCamera referenceRays;  // centred on pixels, Wr x Hr
  RayCamera targetRays;     // centred on pixels, Wt x Ht
};

// Secant of the angle between the target's optical axis and the ray through a
// pixel, indexed by the pixel's integer distance from the image centre.
class DepthCorrectionTable {
 public:
  // Rebuilds only when the target size, lens or radial scale differ from the
  // table's: the table is kept across frames, but a stale one would be read
  // out of its bounds after a resize and give wrong sizes after a zoom.
  void Ensure(int targetWidth, int targetHeight, float tanTarget, float tanTargetY,
              float radialScale);

  // dx = |px - Wt/2|, dy = |py - Ht/2| with integer halves; the guard band
  // keeps both inside the table.
  [[nodiscard]] float At(int dx, int dy) const { return entries_[dy * halfWidth_ + dx]; }
  [[nodiscard]] const float* Data() const { return entries_.data(); }
  [[nodiscard]] int HalfWidth() const { return halfWidth_; }
  [[nodiscard]] int HalfHeight() const { return halfHeight_; }
  // What an entry is made of, for loops that work it out: sqrt(1 + radialScale (ty^2 + tx^2))
  // with tx = (dx + 0.5) tanTarget / HalfWidth() and ty = (dy + 0.5) tanTargetY / HalfHeight(),
  // each operation rounded to float in this order.
  [[nodiscard]] float TanTarget() const { return tan_; }
  [[nodiscard]] float TanTargetY() const { return tanY_; }
  [[nodiscard]] float RadialScale() const { return radialScale_; }

 private:
  std::vector<float> entries_;
  int width_ = -1;
  int height_ = -1;
  float tan_ = 0.0f;
  float tanY_ = 0.0f;
  float radialScale_ = 0.0f;
  int halfWidth_ = 0;
  int halfHeight_ = 0;
};

// Size table entries indexed by bits 20..30 of a QP sample: (normal << 5) | size.
inline constexpr int kSizeTableEntries = 2048;

struct WarpState : RenderScratch {
  WarpFrame frame;
  // Built on the first render and kept.
  bool normalsReady = false;
  std::array<Vec3, 64> normals{};
  DepthCorrectionTable depthCorrection;
  // Approximate projected radius factor, rebuilt per frame while accurateSize is 0.
  std::array<float, kSizeTableEntries> sizeTable{};
  // Per normal class, 1 / sqrt(|(Vt . N) / (Vr . N)|): the foreshortening factor of the
  // approximate rule taken out again (render/Stretch.h); built with the size table.
  std::array<float, 64> inverseFacing{};
  FrustumClipper clipper;
  // The walk of the current frame and its bands.
  FramePlan plan;
  // The vector loops' working arrays, one set per band; kept across frames.
  std::vector<std::unique_ptr<VectorScratch>> vectorScratch;

  // Makes working arrays for the plan's bands (before the bands start).
  void EnsureVectorScratch();
};

// The render state of type State kept in `slot`, created there on first use
// (a state of another type is dropped).
template <class State>
State& ScratchOf(std::unique_ptr<RenderScratch>& slot) {
  if (auto* state = dynamic_cast<State*>(slot.get())) return *state;
  auto state = std::make_unique<State>();
  State& ref = *state;
  slot = std::move(state);
  return ref;
}

// The image's warp state, created on its first render.
WarpState& WarpStateOf(LayeredDepthImage& image);

// Copies the normal table into the state on the first call.
void EnsureNormals(WarpState& state);

// Frame set-up shared by every kind: stores the targets and sizes, the lens
// constants, the warp matrix and epipole and the two ray cameras; hands the
// warp to the scanline culler when `setCullerWarp`; resets the image's stats.
// The rectangle is clamped to the image.
WarpFrame& BeginFrame(LayeredDepthImage& image, WarpState& state, const Matrix4& viewMatrix,
                      const Matrix4& viewTransform, const ViewCamera& target,
                      FrameBuffer& frameBuffer, float* depthBuffer, const ClipRect& rect,
                      bool setCullerWarp);

// Fills the approximate size table for this frame: for normal i and size class
// j < binCount (at most 32), sqrt(|(Vt . N_i) / (Vr . N_i)|) * K * mid[j];
// other entries 0. Also fills inverseFacing.
void BuildSizeTable(const LayeredDepthImage& image, WarpState& state);

// The walk order of a frame from the image's options.
struct TraversalPlan {
  TraversalKind passes[2] = {TraversalKind::kFull, TraversalKind::kFull};
  int count = 1;
};
TraversalPlan PlanTraversal(const RenderOptions& options);

// Accumulators of a row: a = M (first + 0.5, row + 0.5, 0, 1) and the
// per-pixel step d = dir * (M's first column).
struct RowStart {
  Vec4 a;
  Vec4 d;
};

inline RowStart BeginRow(const Matrix4& m, const RowSegment& seg) {
  const float x = static_cast<float>(seg.first) + 0.5f;
  const float y = static_cast<float>(seg.row) + 0.5f;
  const float dir = static_cast<float>(seg.dir);
  RowStart s;
  s.a = {m.m[0] * x + m.m[1] * y + m.m[3], m.m[4] * x + m.m[5] * y + m.m[7],
         m.m[8] * x + m.m[9] * y + m.m[11], m.m[12] * x + m.m[13] * y + m.m[15]};
  s.d = {m.m[0] * dir, m.m[4] * dir, m.m[8] * dir, m.m[12] * dir};
  return s;
}

// A row's accumulators X, Y, Z, W and their per-pixel steps as arrays, for the vector loops.
inline void StoreRowStart(const RowStart& start, float* a, float* d) {
  const float sa[4] = {start.a.x, start.a.y, start.a.z, start.a.w};
  const float sd[4] = {start.d.x, start.d.y, start.d.z, start.d.w};
  for (int i = 0; i < 4; ++i) {
    a[i] = sa[i];
    d[i] = sd[i];
  }
}

// Moves a row's accumulators on to the next pixel of the segment.
inline void NextPixel(Vec4& a, const RowStart& start) {
  a.x += start.d.x;
  a.y += start.d.y;
  a.z += start.d.z;
  a.w += start.d.w;
}

// The frame's walk split into bands (see render/FramePlan.h) and run on the shared worker
// pool. `make(band, b)` gives the loop of band number b: DrawRow(seg, start) draws a segment's
// samples into the band's rows, Samples(seg) counts the segment's samples, AddTotals(totals) adds
// what the loop drew. The bands' counts are added to `stats`. Templated on the kind's loop so that
// the sample loop inlines into the walk.
template <class MakeLoop>
void RunBands(const Matrix4& warp, FramePlan& plan, RenderStats& stats, MakeLoop&& make) {
  const int bands = static_cast<int>(plan.bands.size());
  auto walkBand = [&](int b) {
    const Band band = plan.bands[static_cast<std::size_t>(b)];
    auto loop = make(band, b);
    BandTotals totals;
    for (const WalkStep& step : plan.steps) {
      if (step.Reaches(band)) loop.DrawRow(step.seg, BeginRow(warp, step.seg));
      if (step.owner == b) totals.flowed += loop.Samples(step.seg);
    }
    loop.AddTotals(totals);
    plan.totals[static_cast<std::size_t>(b)] = totals;
  };
  if (bands == 1) {
    walkBand(0);
  } else {
    WorkerPool::Shared().Run(bands, walkBand);
  }
  for (const BandTotals& t : plan.totals) {
    stats.flowed += t.flowed;
    stats.splatted += t.splatted;
    stats.guardPassed += t.guardPassed;
    for (std::size_t i = 0; i < t.footprints.size(); ++i) stats.footprints[i] += t.footprints[i];
  }
}

// Collects the frame's walk (render/FramePlan.h) into state.plan, in up to `bands` bands.
// Only loops that write nothing outside their band may ask for more than one; `reach` is how
// many rows beyond its sample's row a footprint can write. `samples(seg)` estimates the
// samples of a segment, which the split balances.
template <class Samples>
void PlanWalk(LayeredDepthImage& image, WarpState& state, const TraversalPlan& traversal, int bands,
              int reach, float windowSizePerN, Samples&& samples) {
  const WarpFrame& f = state.frame;
  PlanRequest request;
  request.bands = bands;
  request.reach = reach;
  request.windowSizePerN = windowSizePerN;
  request.cull = image.options.scanlineCull;
  request.targetHeight = f.targetHeight;
  PlanFrame(image, f.geometry.warp, f.rect, f.geometry.epipole, traversal.passes, traversal.count,
            request, state.plan, samples);
  image.stats.reach = FrameReach(f.geometry.warp, image.culler, f.rect, reach, windowSizePerN);
}

// The largest size the approximate rule's table gives per unit of -n under the depth-aware
// splat, whose stretch may add to it (PlanRequest::windowSizePerN); entries that are not a
// number draw one pixel.
[[nodiscard]] float LargestApproximateSize(const WarpState& state);

// Threads a frame may use: the shared pool's count (set through render/Render.h).
[[nodiscard]] int RenderThreads();

}  // namespace tav
