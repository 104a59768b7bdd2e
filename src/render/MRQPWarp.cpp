#include "render/MRQPWarp.h"

#include <cstddef>

#include "render/MRQPSampleLoop.h"
#include "render/WarpState.h"

namespace tav {
namespace {

// Draws one row segment: each pixel starts its three cursors (geometry and
// colour, 4x4 texels, 2x2 texels) at its own first elements, so nothing
// carries from one pixel to the next but the accumulators and the reference
// ray.
struct MRQPRowLoop {
  const MRQPFrame& frame;
  const RTMRQPImage& image;
  const RayCamera& referenceRays;
  RenderStats& stats;

  void DrawRow(const RowSegment& seg, const RowStart& start) {
    if (seg.count <= 0) return;
    const int row = seg.sampleRow;
    const std::ptrdiff_t indexRow = static_cast<std::ptrdiff_t>(row) * (image.Width() + 1);
    const std::int16_t* geometryIndex = image.PixelIndex(kGeometryList) + indexRow;
    const std::int16_t* index4x4 = image.PixelIndex(kTexel4x4List) + indexRow;
    const std::int16_t* index2x2 = image.PixelIndex(kTexel2x2List) + indexRow;
    const MRQPGeometry* geometry = image.Geometry() + image.RowStart(kGeometryList)[row];
    const std::uint32_t* colours = image.Colours() + image.RowStart(kGeometryList)[row];
    const std::uint32_t* texels4x4 = image.Texels4x4() + image.RowStart(kTexel4x4List)[row];
    const std::uint32_t* texels2x2 = image.Texels2x2() + image.RowStart(kTexel2x2List)[row];

    Vec4 acc = start.a;
    Vec3 ray = referenceRays.Ray(row, seg.first);
    const Vec3 rayStep = static_cast<float>(seg.dir) * referenceRays.delbi;
    int x = seg.first;
    for (int i = 0; i < seg.count; ++i, x += seg.dir) {
      MRQPPixelRun run;
      run.geometry = geometry + geometryIndex[x];
      run.colours = colours + geometryIndex[x];
      run.count = geometryIndex[x + 1] - geometryIndex[x];
      run.texels4x4 = texels4x4 + index4x4[x];
      run.texels2x2 = texels2x2 + index2x2[x];
      DrawMRQPPixel(frame, acc, ray, row, run, stats);
      NextPixel(acc, start);
      ray += rayStep;
    }
  }
};

}  // namespace

RenderStats WarpMRQP(RTMRQPImage& image, const Matrix4& viewMatrix, const Matrix4& viewTransform,
                     const ViewCamera& target, FrameBuffer& frameBuffer, float* depthBuffer,
                     const ClipRect& rect) {
  WarpState& state = WarpStateOf(image);
  const RenderOptions& options = image.options;
  // The culler always gets the warp; BeginFrame also resets its count.
  const WarpFrame& f = BeginFrame(image, state, viewMatrix, viewTransform, target, frameBuffer,
                                  depthBuffer, rect, true);
  EnsureNormals(state);
  const bool accurate = options.accurateSize != 0;
  if (options.useSplat && !accurate) BuildSizeTable(image, state);

  MRQPFrame mf;
  FillSampleLoopFrame(f, options, mf);
  // Even with splatting off this kind draws 5x5 texel blocks, which the depth test keeps off
  // nearer surfaces.
  mf.depthUse = DepthUseFor(depthBuffer, options.depthAwareSplat);
  mf.accurateSize = accurate;
  mf.depthCorrection = options.depthCorrection;
  mf.backfaceCull = options.backfaceCull;
  mf.halfWidth = f.halfTargetWidth;
  mf.halfHeight = f.halfTargetHeight;
  if (f.targetWidth > 0 && f.targetHeight > 0) {
    mf.offAxisX = target.near * f.tanTarget / f.halfTargetWidth;
    mf.offAxisY = target.near * f.tanTargetY / f.halfTargetHeight;
  }
  mf.targetNear = target.near;
  mf.targetFar = target.far;
  mf.binMidpoints = image.binMidpoints.data();
  mf.sizeTable = state.sizeTable.data();
  mf.inverseFacing = state.inverseFacing.data();
  mf.normals = state.normals.data();
  mf.rayCorner = f.targetRays.corner;
  mf.rayRowStep = f.targetRays.delup;
  mf.rayColumnStep = f.targetRays.delbi;
  mf.pixels = frameBuffer.pixels.data();
  mf.stride = frameBuffer.width;

  MRQPRowLoop loop{mf, image, f.referenceRays, image.stats};
  WalkFrame(image, f, TraversalPlan{}, loop);
  image.stats.culledRows = image.culler.Culled();
  return image.stats;
}

}  // namespace tav
