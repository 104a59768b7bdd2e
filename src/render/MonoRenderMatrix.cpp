#include "render/MonoRenderMatrix.h"

#include <cmath>

namespace tav {

Matrix4 MonoProjection(float fov) {
  const float t = std::tan(0.5f * fov);
  return Matrix4::Frustum(-t, t, -t, t, 1.0f, -1.0f);
}

Matrix4 MonoRenderMatrix(const ViewCamera& camera, int width, int height) {
  return Matrix4::Viewport(0, width, 0, height) * MonoProjection(camera.fov) * camera.ViewMatrix();
}

}  // namespace tav
