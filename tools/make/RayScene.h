// Ray casting against a model with Embree: every surface a ray crosses, or only the first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Model.h"
#include "math/Vec.h"

namespace tav::make {

// One surface crossing along a ray: distance t along the (not necessarily unit) direction,
// the triangle and the barycentric coordinates of the point on it.
struct Crossing {
  float t = 0.0f;
  uint32_t triangle = 0;
  float u = 0.0f;
  float v = 0.0f;
};

class RayScene {
 public:
  // Builds the acceleration structure over the model, which must outlive the scene.
  explicit RayScene(const Model& model);
  ~RayScene();
  RayScene(const RayScene&) = delete;
  RayScene& operator=(const RayScene&) = delete;

  // False when Embree could not be set up (the reason is in Error()).
  [[nodiscard]] bool Valid() const { return scene_ != nullptr; }
  [[nodiscard]] const char* Error() const { return error_; }

  // Every crossing with tNear <= t <= tFar, nearest first. Crossings of the same surface
  // reported twice (a ray through a shared edge) are kept once. Safe to call from several
  // threads at once.
  void AllCrossings(const Vec3& origin, const Vec3& direction, float tNear, float tFar,
                    std::vector<Crossing>& out) const;

  // The nearest crossing; false when the ray meets nothing in [tNear, tFar].
  bool FirstCrossing(const Vec3& origin, const Vec3& direction, float tNear, float tFar,
                     Crossing& out) const;

 private:
  const Model& model_;
  void* device_ = nullptr;  // RTCDevice
  void* scene_ = nullptr;   // RTCScene
  const char* error_ = "";
};

}  // namespace tav::make
