// The warp renderer of the multi-resolution kind: geometry records with
// coverage masks and pre-filtered texels. It shares the frame set-up, warp
// matrix, epipole and sheet walk of the QP kind and has its own sample loop
// (MRQPSampleLoop.h).
#pragma once

#include "image/FrameBuffer.h"
#include "image/MRQPImage.h"
#include "math/Matrix4.h"
#include "math/ViewCamera.h"
#include "render/WarpGeometry.h"

namespace tav {

// Renders the samples of `rect` into the frame buffer as seen through
// viewMatrix, the target's rendering matrix. The scanline culler always gets
// the frame's warp (its test still runs only while scanlineCull is on); only
// the full traversal is walked; no depth buffer is written. Returns the
// frame's stats, also kept in image.stats.
// depthBuffer, when given, holds width x height floats of the frame buffer (render/Footprints.h).
RenderStats WarpMRQP(RTMRQPImage& image, const Matrix4& viewMatrix, const Matrix4& viewTransform,
                     const ViewCamera& target, FrameBuffer& frameBuffer, float* depthBuffer,
                     const ClipRect& rect);

}  // namespace tav
