#include "Sampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Capture.h"
#include "Parallel.h"

namespace tav::make {

namespace {

uint32_t PackColour(const Vec3& c) {
  auto channel = [](float v) { return uint32_t(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
  return (channel(c.x) << 16) | (channel(c.y) << 8) | channel(c.z);
}

// Runs body(row, scratch) for every row on several threads, each thread with its own Scratch;
// the calling thread reports progress. A body answering false stops the rows not yet begun, as
// does one that throws (the first exception is rethrown here once every thread has finished).
// Answers whether every row ran.
template <typename Scratch, typename Body>
bool ForEachRow(int rows, unsigned threads, const ProgressFn& progress, Body body) {
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<bool> stopped{false};
  FirstFailure failure;
  Workers workers(threads);
  auto work = [&] {
    failure.Run([&] {
      Scratch scratch;
      for (int row; !stopped.load() && !failure.Failed() && (row = next.fetch_add(1)) < rows;) {
        if (!body(row, scratch)) stopped.store(true);
        done.fetch_add(1);
      }
    });
    workers.Finished();
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    if (progress) {
      failure.Run([&] {
        workers.ReportUntilFinished([&] {
          if (!stopped.load()) progress(double(done.load()) / rows);
        });
      });
    }
  }  // joins
  failure.Rethrow();
  if (progress && !stopped.load()) progress(1.0);
  return !stopped.load();
}

// The layer a sub-pixel ray belongs to: the crossing closest to the sample's tangent plane,
// if it lies on that plane within a small slack and faces the same way.
const Crossing* SameLayer(const Model& model, const std::vector<Crossing>& crossings,
                          const Vec3& eye, const Vec3& direction, const Vec3& point,
                          const Vec3& normal, float depth) {
  float facing = Dot(direction, normal);
  if (!(std::fabs(facing) > 1e-6f)) return nullptr;
  float tPlane = Dot(point - eye, normal) / facing;
  const Crossing* best = nullptr;
  float bestGap = 0.02f * depth;
  for (const Crossing& c : crossings) {
    // A surface turned another way is another layer, even where it meets this one.
    if (std::fabs(Dot(model.GeometricNormal(c.triangle), normal)) < 0.5f) continue;
    float gap = std::fabs(c.t - tPlane);
    if (gap <= bestGap) {
      bestGap = gap;
      best = &c;
    }
  }
  return best;
}

// The 16 rays of the 4x4 sub-pixel grid and the 4 of the 2x2 grid of one pixel, each with
// every surface it crosses; cast once per pixel and shared by all of the pixel's samples.
struct SubPixelRays {
  Vec3 directions[20];
  std::vector<Crossing> crossings[20];

  void Cast(const RayScene& scene, const PixelRays& rays, int column, int row, float near,
            float far) {
    for (int k = 0; k < 20; ++k) {
      int grid = k < 16 ? 4 : 2, cell = k < 16 ? k : k - 16;
      float dx = (float(cell % grid) + 0.5f) / float(grid) - 0.5f;
      float dy = (float(cell / grid) + 0.5f) / float(grid) - 0.5f;
      directions[k] = rays.Direction(float(column) + dx, float(row) + dy);
      scene.AllCrossings(rays.eye, directions[k], near, far, crossings[k]);
    }
  }
};

// Coverage masks and texels of one sample: the sub-pixel rays that meet its surface layer.
void CoverSample(const Model& model, const SubPixelRays& sub, const Vec3& eye, const Vec3& point,
                 const Lighting& lighting, SurfaceSample& s, SampledRow& out) {
  uint32_t cells[20] = {};
  for (int k = 0; k < 20; ++k) {
    const Crossing* hit =
        SameLayer(model, sub.crossings[k], eye, sub.directions[k], point, s.normal, s.depth);
    if (!hit) continue;
    cells[k] = lighting.Shade(model.BaseColour(hit->triangle, hit->u, hit->v),
                              model.ShadingNormal(hit->triangle, hit->u, hit->v));
    if (k < 16)
      s.mask4x4 |= uint16_t(1u << k);
    else
      s.mask2x2 |= uint8_t(1u << (k - 16));
  }
  out.texels4x4.insert(out.texels4x4.end(), cells, cells + 16);
  out.texels2x2.insert(out.texels2x2.end(), cells + 16, cells + 20);
}

void SampleRow(const Model& model, const RayScene& scene, const PixelRays& rays, float near,
               float far, const SampleSettings& settings, int row, SampledRow& out) {
  std::vector<Crossing> crossings;
  SubPixelRays sub;
  out.counts.assign(size_t(rays.width), 0);
  out.samples.clear();
  out.texels4x4.clear();
  out.texels2x2.clear();
  out.rays = 0;
  for (int column = 0; column < rays.width; ++column) {
    Vec3 direction = rays.Direction(float(column), float(row));
    scene.AllCrossings(rays.eye, direction, near, far, crossings);
    ++out.rays;
    out.counts[size_t(column)] = uint32_t(crossings.size());
    if (settings.subPixel && !crossings.empty()) {
      sub.Cast(scene, rays, column, row, near, far);
      out.rays += 20;
    }
    // Far to near: the nearest surface is drawn last.
    for (auto it = crossings.rbegin(); it != crossings.rend(); ++it) {
      SurfaceSample s;
      s.depth = it->t;
      s.normal = model.GeometricNormal(it->triangle);
      if (Dot(s.normal, direction) > 0.0f) s.normal = -s.normal;
      Vec3 shading = model.ShadingNormal(it->triangle, it->u, it->v);
      s.colour = settings.lighting.Shade(model.BaseColour(it->triangle, it->u, it->v), shading);
      if (settings.subPixel)
        CoverSample(model, sub, rays.eye, rays.eye + it->t * direction, settings.lighting, s, out);
      out.samples.push_back(s);
    }
  }
}

}  // namespace

uint32_t Lighting::Shade(const Vec3& baseColour, const Vec3& normal) const {
  if (unlit) return PackColour(baseColour);
  float lambert = std::fabs(Dot(normal, light));
  return PackColour((ambient + (1.0f - ambient) * lambert) * baseColour);
}

SampledImage SampleModel(const Model& model, const RayScene& scene, const ViewCamera& camera,
                         int width, int height, const SampleSettings& settings,
                         const ProgressFn& progress) {
  SampledImage image;
  image.width = width;
  image.height = height;
  image.camera = camera;
  image.lighting = settings.lighting;
  std::vector<SampledRow> rows(static_cast<size_t>(height));
  // Once the rows taken hold more than the limit, the capture stops: no further row starts.
  std::atomic<int64_t> taken{0};
  const bool complete = SampleRows(
      model, scene, camera, width, height, settings,
      [&](int row, const SampledRow& sampled) {
        rows[size_t(row)] = sampled;
        const int64_t total =
            taken.fetch_add(int64_t(sampled.samples.size())) + int64_t(sampled.samples.size());
        return settings.sampleLimit <= 0 || total <= settings.sampleLimit;
      },
      progress);
  if (!complete) {
    image.overLimit = true;
    for (const SampledRow& row : rows) image.rays += row.rays;
    return image;
  }

  image.pixelStart.reserve(size_t(width) * height + 1);
  image.pixelStart.push_back(0);
  for (SampledRow& row : rows) {
    for (uint32_t count : row.counts) {
      image.pixelStart.push_back(image.pixelStart.back() + count);
      image.maxPerPixel = std::max(image.maxPerPixel, int(count));
    }
    image.samples.insert(image.samples.end(), row.samples.begin(), row.samples.end());
    image.texels4x4.insert(image.texels4x4.end(), row.texels4x4.begin(), row.texels4x4.end());
    image.texels2x2.insert(image.texels2x2.end(), row.texels2x2.begin(), row.texels2x2.end());
    image.rays += row.rays;
    row = SampledRow{};
  }
  return image;
}

bool SampleRows(const Model& model, const RayScene& scene, const ViewCamera& camera, int width,
                int height, const SampleSettings& settings, const RowSink& sink,
                const ProgressFn& progress) {
  PixelRays rays(camera, width, height);
  return ForEachRow<SampledRow>(
      height, ThreadCount(settings.threads), progress, [&](int row, SampledRow& scratch) {
        SampleRow(model, scene, rays, camera.near, camera.far, settings, row, scratch);
        return sink(row, scratch);
      });
}

std::vector<uint32_t> RayTrace(const Model& model, const RayScene& scene, const ViewCamera& camera,
                               int width, int height, const Lighting& lighting, uint32_t background,
                               unsigned threads, std::vector<float>* depths) {
  std::vector<uint32_t> pixels(size_t(width) * height, background);
  if (depths) depths->assign(pixels.size(), 0.0f);
  PixelRays rays(camera, width, height);
  ForEachIndex(height, ThreadCount(threads), {}, [&](int row) {
    for (int column = 0; column < width; ++column) {
      Vec3 direction = rays.Direction(float(column), float(row));
      Crossing hit;
      if (!scene.FirstCrossing(rays.eye, direction, camera.near, camera.far, hit)) continue;
      if (depths) (*depths)[size_t(row) * width + column] = hit.t;
      pixels[size_t(row) * width + column] =
          lighting.Shade(model.BaseColour(hit.triangle, hit.u, hit.v),
                         model.ShadingNormal(hit.triangle, hit.u, hit.v));
    }
    return true;
  });
  return pixels;
}

}  // namespace tav::make
