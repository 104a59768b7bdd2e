#include "render/CPWarp.h"

#include "render/CPRun.h"
#include "render/CPSampleLoop.h"
#include "render/WarpState.h"

namespace tav {
namespace {

// Draws one row segment: locates the first pixel's run once, then moves the
// run cursor and the accumulators one pixel at a time.
struct CPRowLoop {
  const CPFrame& frame;
  const RTCPImage& image;
  RenderStats& stats;

  void DrawRow(const RowSegment& seg, const RowStart& start) {
    if (seg.count <= 0) return;
    const int width = image.Width();
    const uint8_t* counts =
        image.PixelIndex() + static_cast<std::ptrdiff_t>(seg.sampleRow) * (width + 1);
    CPRunCursor run;
    run.Begin(static_cast<uint32_t>(image.RowStart()[seg.sampleRow]), counts, seg.first);
    const CPSample* samples = image.Samples();
    Vec4 acc = start.a;
    for (int i = 0;; ++i) {
      DrawCPPixel(frame, acc, samples + run.First(), run.Count(), stats);
      if (i + 1 == seg.count) break;
      run.Step(seg.dir);
      NextPixel(acc, start);
    }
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

  CPRowLoop loop{cp, image, image.stats};
  WalkFrame(image, f, TraversalPlan{}, loop);
  image.stats.culledRows = image.culler.Culled();
  return image.stats;
}

}  // namespace tav
