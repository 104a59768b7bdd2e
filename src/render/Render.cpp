/*
 * Sends a render of a layered depth image to the warp renderer for its pixel kind. Render calls
 * RenderClipped with no depth buffer; RenderClipped may narrow the rectangle with the frustum
 * clipper, then calls WarpToView. WarpToView checks the frame buffer and downcasts the image by
 * kind. Every path that draws nothing resets image.stats and returns them. The clipper lives in
 * the image's warp state and is prepared on first use.
 */
#include "render/Render.h"

#include "image/CPImage.h"
#include "image/MRQPImage.h"
#include "image/QPImage.h"
#include "render/CPWarp.h"
#include "render/MRQPWarp.h"
#include "render/PackedWarp.h"
#include "render/QPWarp.h"
#include "render/WarpState.h"

namespace tav {

namespace {

// The guard band keeps writes inside width x height, so the pixels must really be there, and
// both sides within the packed pixel offset's range.
bool FrameBufferUsable(const FrameBuffer& fb) {
  // Width and height are widened to size_t before multiplying, so the product of two sides up to
  // kMaxTargetSide is not formed in int.
  return fb.width > 0 && fb.height > 0 && fb.width <= kMaxTargetSide &&
         fb.height <= kMaxTargetSide &&
         fb.pixels.size() >=
             static_cast<std::size_t>(fb.width) * static_cast<std::size_t>(fb.height);
}

}  // namespace

RenderStats WarpToView(LayeredDepthImage& image, const Matrix4& viewMatrix,
                       const Matrix4& viewTransform, const ViewCamera& target,
                       FrameBuffer& frameBuffer, float* depthBuffer, const ClipRect& rect) {
  if (!FrameBufferUsable(frameBuffer)) {
    image.stats.Reset();
    return image.stats;
  }
  switch (image.Kind()) {
    case PixelType::QP:
      // Both the kind tag and the dynamic type must agree; if the cast fails, control breaks out
      // to the reset below and nothing is drawn.
      if (auto* qp = dynamic_cast<RTQPImage*>(&image)) {
        return WarpQP(*qp, viewMatrix, viewTransform, target, frameBuffer, depthBuffer, rect);
      }
      break;
    case PixelType::CP:
      if (auto* cp = dynamic_cast<RTCPImage*>(&image)) {
        return WarpCP(*cp, viewMatrix, viewTransform, target, frameBuffer, depthBuffer, rect);
      }
      break;
    case PixelType::MRQP:
      if (auto* mrqp = dynamic_cast<RTMRQPImage*>(&image)) {
        return WarpMRQP(*mrqp, viewMatrix, viewTransform, target, frameBuffer, depthBuffer, rect);
      }
      break;
    default:
      // Kinds without a renderer here draw nothing.
      break;
  }
  image.stats.Reset();
  return image.stats;
}

RenderStats RenderClipped(LayeredDepthImage& image, const Matrix4& viewMatrix,
                          const Matrix4& viewTransform, const ViewCamera& target,
                          FrameBuffer& frameBuffer, float* depthBuffer) {
  ClipRect rect{0, image.Width(), 0, image.Height()};
  // With frustumClip off the clipper is never consulted, and rect stays the whole image; a false
  // return means the frusta do not meet.
  if (image.options.frustumClip && !ClipToFrustum(image, target, rect)) {
    image.stats.Reset();
    return image.stats;
  }
  return WarpToView(image, viewMatrix, viewTransform, target, frameBuffer, depthBuffer, rect);
}

RenderStats Render(LayeredDepthImage& image, const Matrix4& viewMatrix,
                   const Matrix4& viewTransform, const ViewCamera& target,
                   FrameBuffer& frameBuffer) {
  return RenderClipped(image, viewMatrix, viewTransform, target, frameBuffer, nullptr);
}

int RenderThreads() {
  return WorkerPool::Shared().Threads();
}

void SetRenderThreads(int threads) {
  WorkerPool::Shared().SetThreads(threads);
}

void PrepareClipper(LayeredDepthImage& image) {
  WarpStateOf(image).clipper.Prepare(image.header.captureCamera, image.reference.fullMatrix,
                                     image.Width(), image.Height());
}

bool ClipToFrustum(LayeredDepthImage& image, const ViewCamera& target, ClipRect& rect) {
  WarpState& state = WarpStateOf(image);
  // Preparing here lets callers clip without first calling PrepareClipper.
  if (!state.clipper.Prepared()) PrepareClipper(image);
  return state.clipper.Clip(target, rect);
}

}  // namespace tav
