// A frame's walk cut into bands of target rows, one per thread. Every band walks the same
// row segments in the same occlusion-compatible order, restricted to the segments whose
// samples can land in (or whose footprints can reach) its rows, and writes only its own rows.
// A target pixel is thus written by one thread, by the same samples in the same order as in
// a walk on one thread, so the frame is identical whatever the number of bands.
//
// The cuts adapt to where the samples land: each segment's samples are spread over the
// target rows it can reach, and the rows are cut where the running total reaches each
// band's share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "image/FrameBuffer.h"
#include "image/LayeredDepthImage.h"
#include "math/Matrix4.h"
#include "render/Band.h"
#include "render/Traversal.h"
#include "render/WarpGeometry.h"

namespace tav {

// One row segment of the walk with the target rows [rowFirst, rowLast] its samples (and
// their footprints) can reach; rowLast < rowFirst when they reach none. `owner` is the band
// that counts the segment's samples as examined, whether or not any band draws it.
struct WalkStep {
  RowSegment seg;
  int rowFirst = 0;
  int rowLast = -1;
  int owner = 0;

  [[nodiscard]] bool Reaches(const Band& band) const {
    return rowFirst < band.end && rowLast >= band.first;
  }
};

// What a band counted.
struct BandTotals {
  std::int64_t flowed = 0;
  std::int64_t splatted = 0;
  std::int64_t guardPassed = 0;
  // Samples written by footprint class (RenderStats::footprints), each by the band that counts
  // it in `splatted`.
  std::array<std::int64_t, 4> footprints{};

  void AddFootprints(const std::array<std::int64_t, 4>& classes) {
    for (std::size_t i = 0; i < footprints.size(); ++i) footprints[i] += classes[i];
  }
};

struct FramePlan {
  std::vector<WalkStep> steps;  // walk order; rows the scanline culler rejects are left out
  std::vector<Band> bands;
  std::vector<BandTotals> totals;  // one per band, filled by the walk
  std::uint32_t culledRows = 0;
  // Working arrays of the split, kept to avoid an allocation per frame.
  std::vector<std::int64_t> stepSamples;
  std::vector<double> rowWeights;
};

// A windowSizePerN for sizes without a bound: every segment reaches the largest window's rows.
inline constexpr float kUnboundedSize = std::numeric_limits<float>::infinity();

// What decides the split of one frame.
struct PlanRequest {
  int bands = 1;  // wanted; fewer when the frame is small or holds little work
  int reach = 0;  // rows a footprint reaches beyond its sample's row
  // Under the depth-aware splat, the largest size a sample can take per unit of -n (the
  // windows grow with it past `reach`; infinity where no bound is known); 0 otherwise.
  float windowSizePerN = 0.0f;
  bool cull = false;     // the scanline culler's test applies
  int targetHeight = 0;  // Ht
};

// The target rows a segment's samples can land on, from the row's depth range in the culler
// and the warp matrix, widened by the accumulated rounding of the row walk and by `reach`, or
// by the reach of the largest depth-aware window its samples can take where that is further
// (sizes of at most windowSizePerN per unit of -n, WindowReach). False when no bound can be
// given (part of the row lies behind the target's eye plane, or the culler holds no range for
// the row). An empty range (first > last) means the row holds no samples.
bool SegmentTargetRows(const Matrix4& warp, const RowSegment& seg, const ScanlineCuller& culler,
                       int reach, float windowSizePerN, int& first, int& last);

// How far beyond its sample's pixel a footprint of the frame can reach: `reach`, or the
// reach of the largest depth-aware window a sample in `rect` can take where that is further
// (sizes of at most windowSizePerN per unit of -n at the nearest depth the rect's rows hold;
// the largest window's where part of them lies behind the target's eye plane).
int FrameReach(const Matrix4& warp, const ScanlineCuller& culler, const ClipRect& rect, int reach,
               float windowSizePerN);

// Collects the frame's segments in walk order (applying the culler when request.cull) and
// cuts the target rows into bands. `samples(seg)` estimates a segment's sample count, the
// work a band is balanced on.
template <class Samples>
void PlanFrame(LayeredDepthImage& image, const Matrix4& warp, const ClipRect& rect,
               const Epipole& epipole, const TraversalKind* passes, int passCount,
               const PlanRequest& request, FramePlan& plan, Samples&& samples);

// Cuts the rows of plan.steps into at most request.bands bands; one band of every row when
// the work is too small to share. Fills bands, owners and totals.
void SplitIntoBands(const PlanRequest& request, FramePlan& plan, const std::int64_t* stepSamples);

template <class Samples>
void PlanFrame(LayeredDepthImage& image, const Matrix4& warp, const ClipRect& rect,
               const Epipole& epipole, const TraversalKind* passes, int passCount,
               const PlanRequest& request, FramePlan& plan, Samples&& samples) {
  plan.steps.clear();
  plan.culledRows = 0;
  for (int p = 0; p < passCount; ++p) {
    ForEachRowSegment(
        rect, epipole, passes[p], image.Width(), image.Height(), [&](const RowSegment& seg) {
          if (request.cull && image.culler.IsRowCulled(static_cast<std::uint32_t>(seg.row))) {
            return;
          }
          plan.steps.push_back(WalkStep{seg, 0, request.targetHeight - 1, 0});
        });
  }
  plan.culledRows = image.culler.Culled();
  if (request.bands <= 1) {
    SplitIntoBands(request, plan, nullptr);
    return;
  }
  std::vector<std::int64_t>& counts = plan.stepSamples;
  counts.resize(plan.steps.size());
  // The counts read scattered rows of the pixel index: a loop of nothing else keeps many of
  // those reads in flight at once.
  for (std::size_t i = 0; i < plan.steps.size(); ++i) counts[i] = samples(plan.steps[i].seg);
  for (WalkStep& step : plan.steps) {
    if (!SegmentTargetRows(warp, step.seg, image.culler, request.reach, request.windowSizePerN,
                           step.rowFirst, step.rowLast)) {
      step.rowFirst = 0;
      step.rowLast = request.targetHeight - 1;
    }
  }
  SplitIntoBands(request, plan, counts.data());
}

}  // namespace tav
