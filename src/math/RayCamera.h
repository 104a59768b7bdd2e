#pragma once

#include <cstdint>
#include <cstdio>

#include "math/Vec.h"

namespace tav {

// Position and axes of a camera (48 bytes).
struct CameraFrame {
  Vec3 pos;
  Vec3 dir;
  Vec3 up;
  Vec3 bi;
};

// Lens block of a ray camera (64 bytes): frame, focal length, half extent
// per unit focal length (normally tan(fov / 2)) and resolution.
struct LensBlock {
  CameraFrame frame;
  float fl = 0.0f;
  float k = 0.0f;
  int32_t xres = 0;
  int32_t yres = 0;
};

static_assert(sizeof(CameraFrame) == 48);
static_assert(sizeof(LensBlock) == 64);

// Per-pixel ray generator: the ray through pixel (col, row) is
// corner + row * delup + col * delbi (not normalised).
struct RayCamera {
  Vec3 o;       // image-plane corner in world coordinates
  Vec3 corner;  // the same corner relative to the eye
  Vec3 delbi;   // step from one column to the next
  Vec3 delup;   // step from one row to the next
  Vec3 halfDelbi;
  Vec3 halfDelup;
  Vec3 pos;
  Vec3 dir;
  Vec3 up;
  Vec3 bi;
  int32_t xres = 0;
  int32_t yres = 0;
  int32_t tag = 0;
  float fl = 0.0f;
  float upExtent = 0.0f;
  float biExtent = 0.0f;

  // Image plane at distance fl along dir, half width biExtent along bi and
  // half height upExtent along up; corner at the -bi, -up edge.
  void Init(const CameraFrame& frame, float fl, float biExtent, float upExtent, int32_t xres,
            int32_t yres, int32_t tag);
  // As Init with both extents fl * k; stores fl as both extents and tag 0.
  void InitFromLens(const LensBlock& lens);
  // Moves o and corner by half a step in each direction, onto the centre of
  // pixel (0, 0).
  void CentreOnPixels() {
    o += halfDelbi + halfDelup;
    corner += halfDelbi + halfDelup;
  }

  [[nodiscard]] Vec3 Ray(int row, int col) const {
    return corner + static_cast<float>(row) * delup + static_cast<float>(col) * delbi;
  }

  void Dump(std::FILE* out = stdout) const;
};

}  // namespace tav
