// The warp renderer of the QP kind (8-byte samples with size and normal
// classes): frame set-up, the occlusion-compatible walk and, per sample, the
// incremental warp, the size rule, culling and the splat.
#pragma once

#include "image/FrameBuffer.h"
#include "image/QPImage.h"
#include "math/Matrix4.h"
#include "math/ViewCamera.h"
#include "render/WarpGeometry.h"

namespace tav {

// Renders the samples of `rect` into the frame buffer (and the optional depth
// buffer, width x height floats) as seen through viewMatrix, the target's
// rendering matrix. Returns the frame's stats, also kept in image.stats.
RenderStats WarpQP(RTQPImage& image, const Matrix4& viewMatrix, const Matrix4& viewTransform,
                   const ViewCamera& target, FrameBuffer& frameBuffer, float* depthBuffer,
                   const ClipRect& rect);

}  // namespace tav
