#include "render/CPWarp.h"

#include "render/CPRun.h"
#include "render/CPSampleLoop.h"
#include "render/VectorFootprints.h"
#include "render/VectorSplat.h"
#include "render/VectorWarp.h"
#include "render/WarpState.h"

namespace tav {
namespace {

// Samples of a segment: the counts of its pixels.
std::int64_t SegmentSamples(const RTCPImage& image, const RowSegment& seg) {
  if (seg.count <= 0) return 0;
  const uint8_t* counts =
      image.PixelIndex() + static_cast<std::ptrdiff_t>(seg.sampleRow) * (image.Width() + 1);
  const int lo = seg.dir > 0 ? seg.first : seg.first - seg.count + 1;
  std::int64_t total = 0;
  for (int x = lo; x < lo + seg.count; ++x) total += counts[x];
  return total;
}

// Draws one row segment: locates the first pixel's run once, then moves the
// run cursor and the accumulators one pixel at a time.
struct CPRowLoop {
  CPFrame frame;
  const RTCPImage& image;
  VectorScratch* vector = nullptr;  // the vector warp's arrays, or null for the scalar loop
  std::int64_t drawn = 0;
  FootprintCounts footprints{};  // of the samples drawn

  [[nodiscard]] std::int64_t Samples(const RowSegment& seg) const {
    return SegmentSamples(image, seg);
  }

  void DrawRow(const RowSegment& seg, const RowStart& start) {
    if (seg.count <= 0) return;
    const int width = image.Width();
    const uint8_t* counts =
        image.PixelIndex() + static_cast<std::ptrdiff_t>(seg.sampleRow) * (width + 1);
    CPRunCursor run;
    run.Begin(static_cast<uint32_t>(image.RowStart()[seg.sampleRow]), counts, seg.first);
    const CPSample* samples = image.Samples();
    if (vector != nullptr) {
      if (frame.splat) {
        DrawSplatRow(seg, start, counts, samples + run.First());
      } else {
        DrawVectorRow(seg, start, counts, samples + run.First());
      }
      return;
    }
    Vec4 acc = start.a;
    for (int i = 0;; ++i) {
      drawn += DrawCPPixel(frame, acc, samples + run.First(), run.Count(), footprints);
      if (i + 1 == seg.count) break;
      run.Step(seg.dir);
      NextPixel(acc, start);
    }
  }

  void AddTotals(BandTotals& totals) const {
    totals.splatted += drawn;
    totals.AddFootprints(footprints);
  }

  // The warp matrix's depth column, which the vector loops scale by each sample's bin depth.
  void StoreDepthStep(float* c) const {
    c[0] = frame.depthStep.x;
    c[1] = frame.depthStep.y;
    c[2] = frame.depthStep.z;
    c[3] = frame.depthStep.w;
  }

  // Splatting on: the vector splat places a chunk of samples at a time, sized from their
  // bins, and the footprint writers draw them in walk order.
  void DrawSplatRow(const RowSegment& seg, const RowStart& start, const uint8_t* counts,
                    const CPSample* first) {
    CPSplatRow job;
    job.samples = first;
    job.samplesEnd = image.Samples() + image.TotalSamples();
    job.counts = counts;
    job.binDepth = frame.binDepth;
    job.binEyeDepth = frame.binEyeDepth;
    job.pixelRatio = frame.pixelRatio;
    StoreDepthStep(job.depthStep);
    SplatWalk walk;
    walk.first = seg.first;
    walk.dir = seg.dir;
    walk.count = seg.count;
    StoreRowStart(start, walk.a, walk.step);
    SplatFrame splat;
    splat.depthUse = frame.depthUse;
    splat.stride = frame.stride;
    splat.guardRight = frame.guardRight;
    splat.guardTop = frame.guardTop;
    splat.band = frame.band;
    if (frame.depthCorrection) {
      splat.depthCorrection = true;
      splat.halfWidth = frame.correction->HalfWidth();
      splat.halfHeight = frame.correction->HalfHeight();
      splat.correctionTan = frame.correction->TanTarget();
      splat.correctionTanY = frame.correction->TanTargetY();
      splat.radialScale = frame.correction->RadialScale();
    }
    while (walk.done < walk.count) {
      const PlacedSplats placed = PlaceCPSplats(job, splat, walk, *vector);
      drawn += DrawPlacedSplats(placed, frame.depthUse, frame.stride, frame.pixels, frame.depth,
                                frame.band, footprints);
    }
  }

  void DrawVectorRow(const RowSegment& seg, const RowStart& start, const uint8_t* counts,
                     const CPSample* first) {
    CPVectorRow job;
    job.samples = first;
    job.samplesEnd = image.Samples() + image.TotalSamples();
    job.counts = counts;
    job.binDepth = frame.binDepth;
    StoreDepthStep(job.depthStep);
    VectorRow walk;
    walk.first = seg.first;
    walk.dir = seg.dir;
    walk.count = seg.count;
    StoreRowStart(start, walk.start, walk.step);
    VectorTarget target;
    target.pixels = frame.pixels;
    target.depth = frame.depthUse == DepthUse::kNone ? nullptr : frame.depth;
    target.depthTag = SizeTag(kCPPointSize);
    target.stride = frame.stride;
    target.guardRight = frame.guardRight;
    target.guardTop = frame.guardTop;
    target.bandFirst = frame.band.first;
    target.bandEnd = frame.band.end;
    const std::int64_t rowDrawn = DrawCPRowVector(job, walk, target, *vector).drawn;
    drawn += rowDrawn;
    // Splatting off, every sample takes the point size's footprint.
    footprints[static_cast<std::size_t>(FootprintClass(kCPPointSize))] += rowDrawn;
  }
};

}  // namespace

RenderStats WarpCP(RTCPImage& image, const Matrix4& viewMatrix, const Matrix4& viewTransform,
                   const ViewCamera& target, FrameBuffer& frameBuffer, float* depthBuffer,
                   const ClipRect& rect) {
  WarpState& state = WarpStateOf(image);
  const RenderOptions& options = image.options;
  const WarpFrame& f = BeginFrame(image, state, viewMatrix, viewTransform, target, frameBuffer,
                                  depthBuffer, rect, options.scanlineCull);

  CPFrame cp;
  FillSampleLoopFrame(f, options, cp);
  cp.depthCorrection = options.useSplat && options.depthCorrection;
  if (cp.depthCorrection) {
    // The CP kind scales the off-axis term by the square of the target's near value.
    state.depthCorrection.Ensure(f.targetWidth, f.targetHeight, f.tanTarget, f.tanTargetY,
                                 target.near * target.near);
    cp.correction = &state.depthCorrection;
  }
  cp.targetNear = target.near;
  cp.targetFar = target.far;
  cp.binDepth = image.binMidpoints.data();
  cp.binEyeDepth = image.binTable.data();
  cp.pixels = frameBuffer.pixels.data();
  cp.stride = frameBuffer.width;

  // With splatting off every sample writes its own pixel; footprints reach further, and the
  // depth-aware splat's windows of magnified samples further still (a sample's size is its
  // bin's eye depth times -n and the pixel ratio, the depth correction only shrinking it).
  float windowSizePerN = 0.0f;
  if (options.useSplat && cp.depthUse == DepthUse::kTest) {
    for (const float depth : image.binTable) {
      windowSizePerN = std::max(windowSizePerN, std::fabs(depth * f.pixelRatio));
    }
  }
  PlanWalk(image, state, TraversalPlan{}, RenderThreads(),
           options.useSplat ? kLargestFootprintRadius : 0, windowSizePerN,
           [&](const RowSegment& seg) { return SegmentSamples(image, seg); });
  // The vector warp draws the splat-off frame of stored colours (recording their depths
  // when the frame keeps a depth buffer), the vector splat places the splat-on frame's.
  const bool vector = !options.DrawsFalseColour() && VectorWarpLanes() > 0;
  if (vector) state.EnsureVectorScratch();
  RunBands(f.geometry.warp, state.plan, image.stats, [&](const Band& band, int b) {
    CPRowLoop loop{cp, image};
    loop.frame.band = band;
    if (vector) loop.vector = state.vectorScratch[static_cast<std::size_t>(b)].get();
    return loop;
  });
  image.stats.culledRows = image.culler.Culled();
  return image.stats;
}

}  // namespace tav
