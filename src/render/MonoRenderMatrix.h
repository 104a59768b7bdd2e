// The target matrix every warp renderer is written against. Its first
// projection is the symmetric frustum with near 1 and far -1, whose last two
// rows are (0, 0, 0, -1) and (0, 0, -1, 0): a point at distance d along the
// viewing axis warps to W = d and Z = -1, so n = Z / W = -1 / d. The size rules
// multiply by -n and thereby give sizes in target pixels.
#pragma once

#include "math/Matrix4.h"
#include "math/ViewCamera.h"

namespace tav {

// Frustum(-t, t, -t, t, 1, -1) with t = tan(fov / 2).
Matrix4 MonoProjection(float fov);

// Viewport(0, width, 0, height) * MonoProjection(camera.fov) * camera.ViewMatrix():
// the view's mono rendering matrix, world to target pixels (x, y) with n = -1 / d.
Matrix4 MonoRenderMatrix(const ViewCamera& camera, int width, int height);

}  // namespace tav
