// The warp renderer of the CP kind (4-byte samples: colour and depth bin). It
// shares the frame set-up, warp matrix, epipole and sheet walk of the QP kind
// and has its own sample loop (CPSampleLoop.h).
#pragma once

#include "image/CPImage.h"
#include "image/FrameBuffer.h"
#include "math/Matrix4.h"
#include "math/ViewCamera.h"
#include "render/WarpGeometry.h"

namespace tav {

// Renders the samples of `rect` into the frame buffer as seen through
// viewMatrix, the target's rendering matrix. The CP kind writes no depth
// buffer, walks only the full traversal (the half and middle-row variants are
// ignored) and has no back-face culling. Returns the frame's stats, also kept
// in image.stats.
// depthBuffer, when given, holds width x height floats of the frame buffer (render/Footprints.h).
RenderStats WarpCP(RTCPImage& image, const Matrix4& viewMatrix, const Matrix4& viewTransform,
                   const ViewCamera& target, FrameBuffer& frameBuffer, float* depthBuffer,
                   const ClipRect& rect);

}  // namespace tav
