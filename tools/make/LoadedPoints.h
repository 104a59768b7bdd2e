// The points of a cloud as its reader reads them, before their patches are fitted
// (FitPointPatches): every reader of a cloud format (PLY, text clouds, PCD, assimp's) fills
// one, so what follows is the same whatever the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SurfacePoint.h"

namespace tav::make {

struct LoadedPoints {
  std::vector<SurfacePoint> points;
  std::vector<Vec3> normals;  // zero where the file has none

  // A point without a finite place within kFarthestPoint of the origin is dropped (organised
  // clouds mark their empty places so, with NaN); a normal that is zero or not finite counts
  // as none.
  void Add(const Vec3& p, uint32_t colour, const Vec3* n);
  void Reserve(std::size_t count) {
    points.reserve(count);
    normals.reserve(count);
  }
};

// How intensities scale to a grey 0..1, from their least and largest value over the cloud:
// as they are where they all lie in 0..1, by 1/255 where they lie in 0..255; zero (no grey,
// the points stay white) for any other range, whose meaning the file does not say.
inline float IntensityScale(double least, double most) {
  if (!(least >= 0.0)) return 0.0f;
  return most <= 1.0 ? 1.0f : most <= 255.0 ? 1.0f / 255.0f : 0.0f;
}

// A colour of channels 0..1 as 0x00RRGGBB; one with a channel that is not a number is damaged,
// and the point is taken as uncoloured (white).
uint32_t PackColour(float r, float g, float b);

}  // namespace tav::make
