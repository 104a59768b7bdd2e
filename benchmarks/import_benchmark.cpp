// Points per second of `tav import` and of point clouds in `tav make`. Views: six ray-traced
// depth views of the demo duck, made into points (normals and patches from the depth image)
// and projected and merged into a capture; a plain read of the views' bytes sets the scale.
// Point clouds: points spread over the duck's surface, given patches from their neighbours,
// and sampled either by projection (what `tav make` does) or by Embree's oriented disc points
// with one multi-hit ray per pixel (the alternative it was chosen over); the front layer of
// each is compared with the mesh's own samples (counter front_psnr, dB).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <string>

#include "make/Capture.h"
#include "make/DepthViews.h"
#include "make/Model.h"
#include "make/PixelLayers.h"
#include "make/PointCloud.h"
#include "make/PointProjector.h"
#include "make/RayScene.h"
#include "make/Sampler.h"
#include "tools/PointCloudFixtures.h"

namespace {

using namespace tav;
using namespace tav::make;

const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";
constexpr int kSize = 350;

ViewCamera TurnedCamera(const ViewCamera& start, const Vec3& centre, float yaw, float pitch) {
  float r = Length(start.pos - centre);
  Vec3 eye = centre + r * Vec3{std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                               std::cos(yaw) * std::cos(pitch)};
  return MakeViewCamera(eye, centre - eye, {0.0f, 1.0f, 0.0f}, 0.7853982f, 0.05f * r, 4.0f * r,
                        kSize, kSize);
}

// Points spread evenly over the surface (fixed seed) with base colours, and their shading
// normals.
std::vector<SurfacePoint> SurfacePoints(const Model& model, size_t count,
                                        std::vector<Vec3>& normals) {
  std::vector<SurfacePoint> points;
  for (const testing::CloudPoint& p : testing::SampleSurface(model, count)) {
    SurfacePoint& point = points.emplace_back();
    point.position = p.position;
    point.colour = PackRgb(p.colour.x, p.colour.y, p.colour.z);
    normals.push_back(p.normal);
  }
  return points;
}

struct Demo {
  Model model;
  std::unique_ptr<RayScene> scene;
  ViewCamera capture;
  Lighting lighting;
  std::vector<DepthView> views;
  std::vector<SurfacePoint> viewPoints;
  std::vector<SurfacePoint> cloud;
  std::vector<Vec3> normals;  // of the cloud, from the mesh
  SampledImage meshSamples;
  bool ok = false;

  Demo() {
    std::string error;
    if (!std::filesystem::exists(kDuck) || !LoadModel(kDuck, model, error)) return;
    scene = std::make_unique<RayScene>(model);
    CaptureOptions options;
    options.width = options.height = kSize;
    options.fov = 0.7853982f;
    FitCapture(model, options, capture, error);
    lighting.light = capture.dir;
    Vec3 lo, hi;
    model.Bounds(lo, hi);
    const float turns[][2] = {{0.0f, 0.0f}, {0.6f, 0.1f}, {-0.6f, 0.1f},
                              {0.0f, 0.6f}, {2.2f, 0.2f}, {-2.2f, 0.2f}};
    for (const auto& turn : turns) {
      ViewCamera camera = TurnedCamera(capture, 0.5f * (lo + hi), turn[0], turn[1]);
      std::vector<float> depths;
      std::vector<uint32_t> pixels =
          RayTrace(model, *scene, camera, kSize, kSize, lighting, 0x808080u, 0, &depths);
      DepthView view;
      MakeDepthView(camera, kSize, kSize, pixels, depths, view, error);
      AppendViewPoints(view, viewPoints);
      views.push_back(std::move(view));
    }
    cloud = SurfacePoints(model, 500000, normals);
    FitPointPatches(cloud, normals);
    SampleSettings settings;
    settings.lighting = lighting;
    meshSamples = SampleModel(model, *scene, capture, kSize, kSize, settings);
    ok = true;
  }
};

const Demo* TheDemo(benchmark::State& state) {
  static Demo demo;
  if (!demo.ok) state.SkipWithError("the demo model is not installed");
  return demo.ok ? &demo : nullptr;
}

// PSNR of the nearest sample of every pixel against the mesh's, where both have one.
double FrontPsnr(const SampledImage& a, const SampledImage& b) {
  double sum = 0.0;
  int64_t count = 0;
  for (size_t p = 0; p + 1 < a.pixelStart.size(); ++p) {
    if (a.pixelStart[p + 1] == a.pixelStart[p] || b.pixelStart[p + 1] == b.pixelStart[p]) continue;
    uint32_t x = a.samples[a.pixelStart[p + 1] - 1].colour;
    uint32_t y = b.samples[b.pixelStart[p + 1] - 1].colour;
    for (int shift : {0, 8, 16}) {
      double d = double((x >> shift) & 0xFF) - double((y >> shift) & 0xFF);
      sum += d * d;
    }
    count += 3;
  }
  return count > 0 && sum > 0.0 ? 10.0 * std::log10(255.0 * 255.0 * double(count) / sum) : 99.0;
}

void BM_ReadViewBytes(benchmark::State& state) {
  const Demo* demo = TheDemo(state);
  if (!demo) return;
  int64_t pixels = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const DepthView& view : demo->views) {
      for (float d : view.depth.values) sum += std::bit_cast<uint32_t>(d);
      for (uint32_t c : view.colour.pixels) sum += c;
      pixels += int64_t(view.depth.values.size());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadViewBytes)->Unit(benchmark::kMillisecond);

// Measured pixels of the six views to points with normals and patches.
void BM_ViewPoints(benchmark::State& state) {
  const Demo* demo = TheDemo(state);
  if (!demo) return;
  int64_t points = 0;
  std::vector<SurfacePoint> out;
  for (auto _ : state) {
    out.clear();
    for (const DepthView& view : demo->views) AppendViewPoints(view, out);
    points += int64_t(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ViewPoints)->Unit(benchmark::kMillisecond);

// Points projected into the capture, with their front layer's PSNR against the mesh's.
void ProjectAndScore(benchmark::State& state, const Demo& demo,
                     const std::vector<SurfacePoint>& cloud, const SampleSettings& settings) {
  int64_t points = 0;
  double psnr = 0.0;
  for (auto _ : state) {
    SampledImage image = ProjectPoints(cloud, demo.capture, kSize, kSize, settings);
    points += int64_t(cloud.size());
    psnr = FrontPsnr(image, demo.meshSamples);
  }
  state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
  state.counters["front_psnr"] = psnr;
}

// The views' points into the capture; args: threads (0 = every core).
void BM_ProjectViewPoints(benchmark::State& state) {
  const Demo* demo = TheDemo(state);
  if (!demo) return;
  SampleSettings settings;
  settings.lighting.unlit = true;
  settings.threads = unsigned(state.range(0));
  ProjectAndScore(state, *demo, demo->viewPoints, settings);
}
BENCHMARK(BM_ProjectViewPoints)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectViewPoints)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole import of the decoded views on one thread: points, projection and merge.
void BM_ImportViews(benchmark::State& state) {
  const Demo* demo = TheDemo(state);
  if (!demo) return;
  SampleSettings settings;
  settings.lighting.unlit = true;
  settings.threads = 1;
  int64_t points = 0;
  std::vector<SurfacePoint> cloud;
  for (auto _ : state) {
    cloud.clear();
    for (const DepthView& view : demo->views) AppendViewPoints(view, cloud);
    SampledImage image = ProjectPoints(cloud, demo->capture, kSize, kSize, settings);
    points += int64_t(cloud.size());
    benchmark::DoNotOptimize(image.samples.data());
  }
  state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportViews)->Unit(benchmark::kMillisecond);

// A point cloud's patches: nearest neighbours through a k-d tree (every core).
void BM_FitCloudPatches(benchmark::State& state) {
  const Demo* demo = TheDemo(state);
  if (!demo) return;
  const bool estimate = state.range(0) != 0;
  int64_t points = 0;
  for (auto _ : state) {
    std::vector<SurfacePoint> cloud = demo->cloud;
    FitPointPatches(cloud, estimate ? std::vector<Vec3>() : demo->normals);
    points += int64_t(cloud.size());
  }
  state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FitCloudPatches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectCloud(benchmark::State& state) {
  const Demo* demo = TheDemo(state);
  if (!demo) return;
  SampleSettings settings;
  settings.lighting = demo->lighting;
  settings.threads = 1;
  ProjectAndScore(state, *demo, demo->cloud, settings);
}
BENCHMARK(BM_ProjectCloud)->Unit(benchmark::kMillisecond);

// The alternative: the cloud's patches as Embree oriented discs, one ray per pixel keeping
// every disc it crosses, gathered into layers as the projection's pieces are.
struct DiscCollector {
  RTCIntersectContext base;
  PixelLayers* layers = nullptr;
  const std::vector<SurfacePoint>* points = nullptr;
  const Lighting* lighting = nullptr;
  Vec3 origin, direction;
  float pixelsPerUnit = 0.0f;  // the capture's focal length in pixels
  int row = 0, column = 0;
};

void CollectDisc(const RTCFilterFunctionNArguments* args) {
  auto* context = reinterpret_cast<DiscCollector*>(args->context);
  for (unsigned i = 0; i < args->N; ++i) {
    if (args->valid[i] != -1) continue;
    const float t = RTCRayN_tfar(args->ray, args->N, i);
    const SurfacePoint& point = (*context->points)[RTCHitN_primID(args->hit, args->N, i)];
    const Vec3 offset = context->origin + t * context->direction - point.position;
    PatchPiece piece;
    piece.depth = t;
    const Vec3 normal = point.Normal();
    // Weighed as the projection weighs its pieces: by where the ray meets the disc, and by
    // how finely the disc samples the surface (its picture's area in pixels, over pi).
    const float facing = std::fabs(Dot(normal, context->direction)) / Length(context->direction);
    const float scale = point.radius * context->pixelsPerUnit / t;
    const float area = std::max(scale * scale * facing, 0.1f);
    piece.weight = PatchWeight(LengthSquared(offset) / (point.radius * point.radius)) / area;
    piece.normal = Dot(normal, context->direction) > 0.0f ? -normal : normal;
    piece.colour = context->lighting->Shade(UnpackRgb(point.colour), normal);
    context->layers->Add(context->row, context->column, piece);
    args->valid[i] = 0;
  }
}

void BM_CastCloudDiscs(benchmark::State& state) {
  const Demo* demo = TheDemo(state);
  if (!demo) return;
  const std::vector<SurfacePoint>& cloud = demo->cloud;
  RTCDevice device = rtcNewDevice("threads=1");
  RTCScene scene = rtcNewScene(device);
  RTCGeometry discs = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_ORIENTED_DISC_POINT);
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
      discs, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 4 * sizeof(float), cloud.size()));
  auto* normals = static_cast<float*>(rtcSetNewGeometryBuffer(
      discs, RTC_BUFFER_TYPE_NORMAL, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), cloud.size()));
  for (size_t i = 0; i < cloud.size(); ++i) {
    const SurfacePoint& p = cloud[i];
    float* v = vertices + 4 * i;
    v[0] = p.position.x, v[1] = p.position.y, v[2] = p.position.z, v[3] = p.radius;
    float* n = normals + 3 * i;
    const Vec3 normal = p.Normal();
    n[0] = normal.x, n[1] = normal.y, n[2] = normal.z;
  }
  rtcSetGeometryIntersectFilterFunction(discs, CollectDisc);
  rtcCommitGeometry(discs);
  rtcAttachGeometry(scene, discs);
  rtcReleaseGeometry(discs);
  rtcCommitScene(scene);

  SampleSettings settings;
  settings.lighting = demo->lighting;
  settings.threads = 1;
  PixelRays rays(demo->capture, kSize, kSize);
  int64_t points = 0;
  double psnr = 0.0;
  for (auto _ : state) {
    PixelLayers layers(kSize, 0, kSize, settings.mergeTolerance, false);
    DiscCollector context;
    rtcInitIntersectContext(&context.base);
    context.layers = &layers;
    context.points = &cloud;
    context.lighting = &demo->lighting;
    context.origin = rays.eye;
    context.pixelsPerUnit = 0.5f * float(kSize) / rays.lens.tanX;
    for (int row = 0; row < kSize; ++row) {
      for (int column = 0; column < kSize; ++column) {
        context.direction = rays.Direction(float(column), float(row));
        context.row = row;
        context.column = column;
        RTCRayHit hit{};
        hit.ray.org_x = rays.eye.x, hit.ray.org_y = rays.eye.y, hit.ray.org_z = rays.eye.z;
        hit.ray.dir_x = context.direction.x, hit.ray.dir_y = context.direction.y;
        hit.ray.dir_z = context.direction.z;
        hit.ray.tnear = demo->capture.near;
        hit.ray.tfar = demo->capture.far;
        hit.ray.mask = 0xFFFFFFFFu;
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context.base, &hit);
      }
    }
    SampledImage image;
    image.pixelStart.push_back(0);
    std::vector<uint32_t> counts, unused;
    layers.Emit(-demo->capture.dir, counts, image.samples, unused, unused);
    for (uint32_t count : counts) image.pixelStart.push_back(image.pixelStart.back() + count);
    points += int64_t(cloud.size());
    psnr = FrontPsnr(image, demo->meshSamples);
  }
  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
  state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
  state.counters["front_psnr"] = psnr;
}
BENCHMARK(BM_CastCloudDiscs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
