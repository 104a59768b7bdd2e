#include "render/VoxelRender.h"

#include <algorithm>
#include <cmath>

#include "render/Convert.h"
#include "render/Footprints.h"
#include "render/FrustumClipper.h"
#include "render/Traversal.h"
#include "render/WarpState.h"

namespace tav {
namespace {

// Kept with the scene between frames: the clipper's reference frustum is built once per
// view (the scene drops this state when its view changes).
struct VoxelWarpState : RenderScratch {
  FrustumClipper clipper;
};

// The window on the splat's scale (kSpacingPerSize) of a sample of voxel size `size` and
// normalised capture depth d whose square passes its footprint's edge; 0 for any other. A voxel
// size -n K stands for a capture pixel at unit distance, so a surface's samples lie size D pixels
// apart where it faces both cameras, D the capture distance. Compared before dividing: most
// samples keep their footprint.
float GrownWindow(const VoxelSampleContext& context, float size, float edge, float d) {
  const float perSize = (context.inverseNear - context.inverseSlope * d) * kSpacingPerSize;
  if (!(size * kSquarePerSize > edge * perSize)) return 0.0f;
  return size / perSize;
}

// Under the depth-aware splat, the grown window of a sample the guard band dropped, where a
// frame wider by up to the largest window's reach would draw it: its window may reach the
// picture then. Off the common path.
[[gnu::noinline]] float DroppedWindow(const VoxelSampleContext& context, const Vec4& a, float d) {
  if (context.depthUse != DepthUse::kTest || !context.splat) return 0.0f;
  const Vec4& c = context.depthStep;
  const float w = a.w + d * c.w;
  const float x = a.x + d * c.x;
  const float y = a.y + d * c.y;
  const FrameBuffer& fb = *context.frameBuffer;
  constexpr float kBeyond = 2.0f * kLargestWindowRadius + 1.0f;
  if (!(x > -kBeyond * w && y > -kBeyond * w && x < (static_cast<float>(fb.width) + kBeyond) * w &&
        y < (static_cast<float>(fb.height) + kBeyond) * w)) {
    return 0.0f;
  }
  const float size = -(a.z + d * c.z) / w * context.sizeFactor;
  return GrownWindow(context, size, static_cast<float>(VoxelFootprint(size)), d);
}

// DrawVoxelSample, inlined into the frame's walk.
[[gnu::always_inline]] inline VoxelWrite DrawSample(const VoxelSampleContext& context,
                                                    const Vec4& a, float d, std::uint32_t colour) {
  const Vec4& c = context.depthStep;
  FrameBuffer& fb = *context.frameBuffer;
  const float w = a.w + d * c.w;
  if (w <= 0.0f) return {};
  const float x = a.x + d * c.x;
  if (!(x > 2.5f * w)) return {0, DroppedWindow(context, a, d)};
  const float y = a.y + d * c.y;
  if (!(y > 2.5f * w)) return {0, DroppedWindow(context, a, d)};
  if (!(x < static_cast<float>(fb.width - 6) * w && y < static_cast<float>(fb.height - 6) * w)) {
    return {0, DroppedWindow(context, a, d)};
  }
  // The pixel as the QP warp finds it: x / w + 0.5 converted in the current rounding mode (the
  // nearest pixel under truncation, the view's default). The band alone keeps every footprint
  // inside the buffer, in any rounding mode: a float x above the rounded product 2.5 w is at
  // least 2.5 w itself, and since 2.5 and 3 are floats no rounding takes x / w below 2.5 or x / w +
  // 0.5 below 3, so px >= 3, the largest footprint's radius; at the high edge px is at most Wt - 5,
  // a pixel to spare. This must stay a true division: a product with a rounded reciprocal could
  // fall just below 2.5 and give px = 2. (Windows past the kernel's reach are clipped to the
  // frame.)
  const float sx = x / w, sy = y / w;
  const int px = ConvertToInt(sx + 0.5f);
  const int py = ConvertToInt(sy + 0.5f);

  const float n = (a.z + d * c.z) / w;
  const float size = context.splat ? -n * context.sizeFactor : 0.0f;
  const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(py) * fb.width + px;
  const int footprint = VoxelFootprint(size);
  // This kind's sizes are on their own scale: the tag carries the footprint's edge, and the
  // whole footprint counts as the sample's own square.
  const float edge = static_cast<float>(footprint);
  if (context.depthUse == DepthUse::kTest) {
    // A surface magnified past the largest footprint keeps its samples' spacing apart: the
    // window grows to cover it, so that what lies behind does not show through a grid of
    // cracks. Smaller samples keep the whole footprint, which is wider than their square.
    const float window = GrownWindow(context, size, edge, d);
    if (window > 0.0f) {
      const DepthWindow square(n, window, sx, sy, px, py);
      DrawDepthAwareWindow(square.x0, square.x1, square.y0, square.y1, square.value,
                           square.nearLimit, colour, centre, py, fb.width, fb.pixels.data(),
                           context.depth, Band{0, fb.height});
    } else {
      DrawFootprint(footprint / 2, colour, centre, fb.width,
                    DepthAwareCells{fb.pixels.data(), context.depth, DepthWindow(n, edge)});
    }
    return {footprint, window};
  }
  DrawSampleFootprint(context.depthUse, footprint / 2, colour, fb.width, fb.pixels.data(),
                      context.depth, {centre, px, py, 0.0f, 0.0f, n}, edge, Band{0, fb.height});
  return {footprint, 0.0f};
}

}  // namespace

VoxelWrite DrawVoxelSample(const VoxelSampleContext& context, const Vec4& a, float d,
                           std::uint32_t colour) {
  return DrawSample(context, a, d, colour);
}

RenderStats Render(VoxelScene& scene, const Matrix4& viewMatrix, const Matrix4& /*viewTransform*/,
                   const ViewCamera& target, FrameBuffer& frameBuffer, bool splat,
                   float* depthBuffer, bool depthAware) {
  scene.stats.Reset();
  const VoxelView& view = scene.CurrentView();
  if (view.width <= 0 || view.height <= 0 || frameBuffer.pixels.empty()) return scene.stats;

  const Matrix4 referenceFull = view.camera.FullMatrix();
  VoxelWarpState& state = ScratchOf<VoxelWarpState>(scene.renderScratch);
  if (!state.clipper.Prepared()) {
    state.clipper.Prepare(view.camera, referenceFull, view.width, view.height);
  }
  ClipRect rect{0, view.width, 0, view.height};
  if (!state.clipper.Clip(target, rect) || rect.Empty()) return scene.stats;

  // The walk evaluates reference pixel x at x + 0.5 while a sample lies on its pixel's centre
  // ray, which the FullMatrix puts at x: as in the QP warp, the warp is built from the FullMatrix
  // moved by half a pixel so that a sample is reconstructed where it was captured.
  const Matrix4 walkMatrix = Matrix4::Translation(0.5f, 0.5f, 0.0f) * referenceFull;
  const WarpGeometry geometry = ComputeWarpGeometry(walkMatrix, viewMatrix, rect);
  VoxelSampleContext context;
  context.depthStep = geometry.depthStep;
  context.splat = splat;
  context.frameBuffer = &frameBuffer;
  context.depth = depthBuffer;
  context.depthUse = DepthUseFor(depthBuffer, splat && depthAware);
  context.sizeFactor = static_cast<float>(frameBuffer.width) / static_cast<float>(view.width) *
                       (std::tan(0.5f * view.camera.fov) / std::tan(0.5f * target.fov));
  const float near = view.camera.near, far = view.camera.far;
  context.inverseNear = (far + near) / (2.0f * far * near);
  context.inverseSlope = (far - near) / (2.0f * far * near);

  RenderStats& stats = scene.stats;
  float largestWindow = 0.0f;
  ForEachSheetRow(rect, geometry.epipole, [&](const RowSegment& seg) {
    const RowStart start = BeginRow(geometry.warp, seg);
    Vec4 a = start.a;
    int column = seg.first;
    for (int k = 0; k < seg.count; ++k) {
      for (const VoxelSample& sample : view.PixelSamples(seg.row, column)) {
        ++stats.flowed;
        const VoxelWrite write = DrawSample(context, a, sample.depth, sample.colour);
        // A branch rather than a maximum: windows are rare, and a chain of maxima through
        // the whole walk would hold every sample up.
        if (write.window > largestWindow) largestWindow = write.window;
        if (write.footprint != 0) {
          ++stats.splatted;
          ++stats.footprints[write.footprint / 2];  // 1, 3, 5, 7 pixels a side
        }
      }
      NextPixel(a, start);
      column += seg.dir;
    }
  });
  // A window no wider than its footprint stays within the kernels' reach.
  if (splat) stats.reach = std::max(kLargestFootprintRadius, WindowReach(largestWindow));
  return stats;
}

}  // namespace tav
