// The three rendering operations of every depth image, dispatched on the
// image's kind. Render draws the part of the image the target can see;
// RenderClipped does the same and can fill a depth buffer; WarpToView draws a
// given rectangle of the reference image.
//
// viewMatrix is the target's rendering matrix, world to target pixels (the
// view passes its mono rendering matrix, see render/MonoRenderMatrix.h);
// viewTransform is a second matrix from the view that the warp renderers do
// not read; target is the target camera (field of view, pose, near and far).
// The frame buffer is never cleared: the caller fills the background first.
#pragma once

#include "image/FrameBuffer.h"
#include "image/LayeredDepthImage.h"
#include "math/Matrix4.h"
#include "math/ViewCamera.h"
#include "render/WarpGeometry.h"

namespace tav {

// Draws columns [rect.x0, rect.x1) and rows [rect.y0, rect.y1) of the image
// (clamped to it). depthBuffer, when given, holds width x height floats of
// the frame buffer and receives every drawn sample's warped depth n with its
// size tag (render/Footprints.h); with the image's depthAwareSplat option the
// footprints of every kind consult it, leaving cells that hold something nearer.
RenderStats WarpToView(LayeredDepthImage& image, const Matrix4& viewMatrix,
                       const Matrix4& viewTransform, const ViewCamera& target,
                       FrameBuffer& frameBuffer, float* depthBuffer, const ClipRect& rect);

// WarpToView of the frustum clipper's rectangle while frustumClip is on (an
// image the target cannot see draws nothing), else of the whole image.
RenderStats RenderClipped(LayeredDepthImage& image, const Matrix4& viewMatrix,
                          const Matrix4& viewTransform, const ViewCamera& target,
                          FrameBuffer& frameBuffer, float* depthBuffer);

// RenderClipped without a depth buffer: the ordinary frame path.
RenderStats Render(LayeredDepthImage& image, const Matrix4& viewMatrix,
                   const Matrix4& viewTransform, const ViewCamera& target,
                   FrameBuffer& frameBuffer);

// Threads that draw each frame (a frame is cut into bands of target rows, one per thread;
// the frame is the same whatever the count). Below 1: every processor thread, the default.
void SetRenderThreads(int threads);
[[nodiscard]] int RenderThreads();

// Builds the image's reference frustum for the clipper (done on demand by the
// first clipped render; an image whose arrays are replaced drops its state).
void PrepareClipper(LayeredDepthImage& image);

// The rectangle of the image the target camera can see; false when the two
// frusta do not meet (nothing to draw).
bool ClipToFrustum(LayeredDepthImage& image, const ViewCamera& target, ClipRect& rect);

}  // namespace tav
