// Point clouds sampled from a model's surface and written as PLY files, for the point cloud
// cases of the tools' tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "make/Model.h"

namespace tav::testing {

struct CloudPoint {
  Vec3 position, normal;
  Vec3 colour;  // base colour, 0..1
};

// `count` points spread evenly over the model's surface (fixed seed), with the base colour
// and the shading normal (or the triangle's own) where they lie.
inline std::vector<CloudPoint> SampleSurface(const make::Model& model, size_t count,
                                             bool shadingNormals = true) {
  std::vector<double> area(model.TriangleCount() + 1, 0.0);
  for (size_t t = 0; t < model.TriangleCount(); ++t) {
    const uint32_t* i = &model.indices[3 * t];
    Vec3 n = Cross(model.positions[i[1]] - model.positions[i[0]],
                   model.positions[i[2]] - model.positions[i[0]]);
    area[t + 1] = area[t] + 0.5 * double(Length(n));
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<CloudPoint> points(count);
  for (CloudPoint& p : points) {
    double pick = unit(random) * area.back();
    size_t t = size_t(std::upper_bound(area.begin(), area.end(), pick) - area.begin()) - 1;
    t = std::min(t, model.TriangleCount() - 1);
    float r1 = float(std::sqrt(unit(random))), r2 = float(unit(random));
    float u = r1 * (1.0f - r2), v = r1 * r2;  // uniform over the triangle
    const uint32_t* i = &model.indices[3 * t];
    p.position = (1.0f - u - v) * model.positions[i[0]] + u * model.positions[i[1]] +
                 v * model.positions[i[2]];
    p.normal = shadingNormals ? model.ShadingNormal(uint32_t(t), u, v)
                              : model.GeometricNormal(uint32_t(t));
    p.colour = model.BaseColour(uint32_t(t), u, v);
  }
  return points;
}

// A binary PLY of the points: positions, and normals and 8-bit colours when asked for.
inline void WritePly(const std::filesystem::path& path, const std::vector<CloudPoint>& points,
                     bool normals, bool colours) {
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << points.size()
      << "\nproperty float x\nproperty float y\nproperty float z\n";
  if (normals) out << "property float nx\nproperty float ny\nproperty float nz\n";
  if (colours) out << "property uchar red\nproperty uchar green\nproperty uchar blue\n";
  out << "end_header\n";
  auto put = [&](const Vec3& v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  for (const CloudPoint& p : points) {
    put(p.position);
    if (normals) put(p.normal);
    if (colours) {
      for (float c : {p.colour.x, p.colour.y, p.colour.z}) {
        char byte = char(uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
        out.put(byte);
      }
    }
  }
}

}  // namespace tav::testing
