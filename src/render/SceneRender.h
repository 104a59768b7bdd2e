// The rendering entry points of a pyramid: both draw the pyramid's current level through the
// per-kind renderers of render/Render.h. An empty current level (its file failed to load) is
// never rendered: nothing is drawn and the answer is zeroed statistics.
#pragma once

#include "image/FrameBuffer.h"
#include "image/Pyramid.h"
#include "math/Matrix4.h"
#include "math/ViewCamera.h"
#include "render/WarpGeometry.h"

namespace tav {

// WarpToView of the current level for the given rectangle, without a depth buffer.
RenderStats WarpToView(DepthImagePyramid& pyramid, const Matrix4& viewMatrix,
                       const Matrix4& viewTransform, const ViewCamera& target,
                       FrameBuffer& frameBuffer, const ClipRect& rect);

// Render of the current level.
RenderStats Render(DepthImagePyramid& pyramid, const Matrix4& viewMatrix,
                   const Matrix4& viewTransform, const ViewCamera& target,
                   FrameBuffer& frameBuffer);

}  // namespace tav
