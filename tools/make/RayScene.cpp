#include "RayScene.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>

namespace tav::make {

namespace {

// The intersect context handed to the filter: Embree passes it back unchanged, so the
// collecting list rides along with it. Must start with the Embree context.
struct CollectContext {
  RTCIntersectContext base;
  std::vector<Crossing>* crossings = nullptr;  // null: first-hit mode, accept every hit
};

// Records the candidate hit and rejects it, so that traversal goes on to the next surface.
void CollectFilter(const RTCFilterFunctionNArguments* args) {
  auto* context = reinterpret_cast<CollectContext*>(args->context);
  if (!context->crossings) return;
  for (unsigned i = 0; i < args->N; ++i) {
    if (args->valid[i] != -1) continue;
    Crossing c;
    c.t = RTCRayN_tfar(args->ray, args->N, i);
    c.triangle = RTCHitN_primID(args->hit, args->N, i);
    c.u = RTCHitN_u(args->hit, args->N, i);
    c.v = RTCHitN_v(args->hit, args->N, i);
    context->crossings->push_back(c);
    args->valid[i] = 0;
  }
}

// Embree asserts (and aborts) on a ray it cannot trace: a coordinate of the origin or the
// direction beyond 1.844e18, or anything that is not a number. Such a ray meets nothing here.
bool Traceable(const Vec3& origin, const Vec3& direction, float tNear, float tFar) {
  constexpr float kLargest = 1.8e18f;
  auto fits = [](float v) { return std::fabs(v) <= kLargest; };  // false for NaN
  return fits(origin.x) && fits(origin.y) && fits(origin.z) && fits(direction.x) &&
         fits(direction.y) && fits(direction.z) && !std::isnan(tNear) && !std::isnan(tFar);
}

RTCRayHit MakeRay(const Vec3& origin, const Vec3& direction, float tNear, float tFar) {
  RTCRayHit rayhit{};
  rayhit.ray.org_x = origin.x;
  rayhit.ray.org_y = origin.y;
  rayhit.ray.org_z = origin.z;
  rayhit.ray.dir_x = direction.x;
  rayhit.ray.dir_y = direction.y;
  rayhit.ray.dir_z = direction.z;
  rayhit.ray.tnear = tNear;
  rayhit.ray.tfar = tFar;
  rayhit.ray.mask = 0xFFFFFFFFu;
  rayhit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rayhit.hit.primID = RTC_INVALID_GEOMETRY_ID;
  return rayhit;
}

}  // namespace

RayScene::RayScene(const Model& model) : model_(model) {
  RTCDevice device = rtcNewDevice(nullptr);
  if (!device) {
    error_ = "cannot start the Embree ray tracer";
    return;
  }
  device_ = device;
  RTCScene scene = rtcNewScene(device);
  rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                               RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                               model.positions.size()));
  auto* indices = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                              3 * sizeof(unsigned), model.TriangleCount()));
  if (!vertices || !indices) {
    rtcReleaseGeometry(geometry);
    rtcReleaseScene(scene);
    error_ = "not enough memory for the ray-tracing scene";
    return;
  }
  for (size_t i = 0; i < model.positions.size(); ++i) {
    vertices[3 * i + 0] = model.positions[i].x;
    vertices[3 * i + 1] = model.positions[i].y;
    vertices[3 * i + 2] = model.positions[i].z;
  }
  std::copy(model.indices.begin(), model.indices.end(), indices);
  rtcSetGeometryIntersectFilterFunction(geometry, CollectFilter);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(scene);
  scene_ = scene;
}

RayScene::~RayScene() {
  if (scene_) rtcReleaseScene(static_cast<RTCScene>(scene_));
  if (device_) rtcReleaseDevice(static_cast<RTCDevice>(device_));
}

void RayScene::AllCrossings(const Vec3& origin, const Vec3& direction, float tNear, float tFar,
                            std::vector<Crossing>& out) const {
  out.clear();
  if (!Traceable(origin, direction, tNear, tFar)) return;
  CollectContext context;
  rtcInitIntersectContext(&context.base);
  context.crossings = &out;
  RTCRayHit rayhit = MakeRay(origin, direction, tNear, tFar);
  rtcIntersect1(static_cast<RTCScene>(scene_), &context.base, &rayhit);
  std::sort(out.begin(), out.end(), [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
  // A ray through an edge or a vertex meets every triangle that shares it at the same t, and
  // a primitive may be reported twice; such repeats are one surface crossing. Two distinct
  // surfaces that close together could not be told apart by a 20-bit depth anyway.
  const float length = std::sqrt(LengthSquared(direction));
  size_t kept = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (kept > 0) {
      float tolerance = 1e-5f * std::max(out[i].t, 1.0f / length);
      if (out[i].t - out[kept - 1].t <= tolerance) continue;
    }
    out[kept++] = out[i];
  }
  out.resize(kept);
}

bool RayScene::FirstCrossing(const Vec3& origin, const Vec3& direction, float tNear, float tFar,
                             Crossing& out) const {
  if (!Traceable(origin, direction, tNear, tFar)) return false;
  CollectContext context;
  rtcInitIntersectContext(&context.base);
  RTCRayHit rayhit = MakeRay(origin, direction, tNear, tFar);
  rtcIntersect1(static_cast<RTCScene>(scene_), &context.base, &rayhit);
  if (rayhit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  out.t = rayhit.ray.tfar;
  out.triangle = rayhit.hit.primID;
  out.u = rayhit.hit.u;
  out.v = rayhit.hit.v;
  return true;
}

}  // namespace tav::make
