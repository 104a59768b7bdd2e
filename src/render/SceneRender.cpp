#include "render/SceneRender.h"

#include "render/Render.h"

namespace tav {

RenderStats WarpToView(DepthImagePyramid& pyramid, const Matrix4& viewMatrix,
                       const Matrix4& viewTransform, const ViewCamera& target,
                       FrameBuffer& frameBuffer, const ClipRect& rect) {
  LayeredDepthImage* level = pyramid.CurrentImage();
  if (level == nullptr) return {};
  return WarpToView(*level, viewMatrix, viewTransform, target, frameBuffer, nullptr, rect);
}

RenderStats Render(DepthImagePyramid& pyramid, const Matrix4& viewMatrix,
                   const Matrix4& viewTransform, const ViewCamera& target,
                   FrameBuffer& frameBuffer) {
  LayeredDepthImage* level = pyramid.CurrentImage();
  if (level == nullptr) return {};
  return Render(*level, viewMatrix, viewTransform, target, frameBuffer);
}

}  // namespace tav
