// Drawing a voxel scene: the current view is warped with the QP renderer's warp matrix,
// epipole, sheet order and row set-up, but each sample carries a float depth and is tested
// and sized by its own simpler rule. Only splatting can be switched; the walked rectangle is
// always clipped to the target frustum.
#pragma once

#include <cstdint>

#include "image/FrameBuffer.h"
#include "image/VoxelScene.h"
#include "math/Matrix4.h"
#include "math/Vec.h"
#include "math/ViewCamera.h"
#include "render/Footprints.h"
#include "render/WarpGeometry.h"

namespace tav {

// Footprint edge for a sample size: 1 below 0.89, 3 below 1.2, 5 below 2.0, else 7. A size
// that is not a number fails every comparison and is drawn as one pixel.
inline int VoxelFootprint(float size) {
  if (size >= 2.0f) return 7;
  if (size >= 1.2f) return 5;
  if (size >= 0.89f) return 3;
  return 1;
}

// What the per-sample step needs of a frame.
struct VoxelSampleContext {
  Vec4 depthStep;        // the warp matrix's depth column
  float sizeFactor = 0;  // K = (Wt / Wr) * tan(fovR / 2) / tan(fovT / 2)
  bool splat = false;
  FrameBuffer* frameBuffer = nullptr;
  float* depth = nullptr;  // the frame's depth buffer, or none (render/Footprints.h)
  DepthUse depthUse = DepthUse::kNone;
  // The capture's axial distance D of a sample's normalised depth z: 1 / D = inverseNear -
  // inverseSlope * z (for near and far distances n and f, (f + n) / 2fn and (f - n) / 2fn).
  // The defaults put every sample at distance 1.
  float inverseNear = 1.0f;
  float inverseSlope = 0.0f;
};

// What the step did with one sample: the footprint edge written (0 when dropped), and under
// the depth-aware splat the size on the splat's scale (a little under its surface's spacing)
// of a window that grows past its footprint, for a sample drawn or one the guard band dropped
// near the frame, whose window a wider frame would draw; 0 otherwise.
struct VoxelWrite {
  int footprint = 0;
  float window = 0.0f;
};

// Warps one sample with depth d from a pixel whose row accumulators are a, and writes it when
// it lies in front of the target and inside the guard band (2.5 pixels at the low edges, 6 at
// the high ones), centred on pixel x / w + 0.5 converted in the current rounding mode (the
// nearest pixel when truncating) with the footprint its size selects. Under the depth-aware
// splat a sample magnified past that footprint writes its window instead, a square about its
// spacing across centred on its unrounded position, as the image kinds' windows are.
VoxelWrite DrawVoxelSample(const VoxelSampleContext& context, const Vec4& a, float d,
                           std::uint32_t colour);

// Draws the scene's current view into the frame buffer as seen by the target camera.
// viewMatrix is the target's rendering matrix (world to target pixels); viewTransform is not
// read. depthBuffer, when given, holds width x height floats of the frame buffer; with
// depthAware the footprints consult it as the depth-aware splat does, else they only record
// into it. Answers the frame's counters (also kept in scene.stats): flowed counts the samples
// examined, splatted those written, reach how far the frame's windows reach (the largest
// window's of the samples drawn or dropped near the frame; the kernels' otherwise).
RenderStats Render(VoxelScene& scene, const Matrix4& viewMatrix, const Matrix4& viewTransform,
                   const ViewCamera& target, FrameBuffer& frameBuffer, bool splat,
                   float* depthBuffer = nullptr, bool depthAware = false);

}  // namespace tav
