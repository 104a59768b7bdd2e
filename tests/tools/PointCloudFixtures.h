// Point clouds sampled from a model's surface (or a sphere's) and written as PLY, text and PCD
// files, for the point cloud cases of the tools' tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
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

// `count` points spread evenly over the unit sphere (a golden-angle spiral), outward normals,
// colours from their place.
inline std::vector<CloudPoint> SampleSphere(size_t count) {
  std::vector<CloudPoint> points(count);
  for (size_t i = 0; i < count; ++i) {
    const double z = 1.0 - 2.0 * (double(i) + 0.5) / double(count);
    const double r = std::sqrt(1.0 - z * z), angle = double(i) * 2.399963229728653;
    const Vec3 p{float(r * std::cos(angle)), float(r * std::sin(angle)), float(z)};
    points[i] = {p, p, {0.5f * (p.x + 1.0f), 0.5f * (p.y + 1.0f), 0.5f * (p.z + 1.0f)}};
  }
  return points;
}

inline uint8_t Byte(float channel) {
  return uint8_t(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

// A text cloud, "x y z r g b" with 0..255 colours, exact to the float.
inline void WriteXyz(const std::filesystem::path& path, const std::vector<CloudPoint>& points) {
  std::ofstream out(path, std::ios::binary);
  out << "# x y z r g b\n";
  char line[128];
  for (const CloudPoint& p : points) {
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g %d %d %d\n", p.position.x, p.position.y,
                  p.position.z, Byte(p.colour.x), Byte(p.colour.y), Byte(p.colour.z));
    out << line;
  }
}

// The LZF encoding of bytes (literal runs and copies of earlier bytes, found greedily through
// the last place of each three bytes), as binary_compressed PCD files hold their data.
inline std::string EncodeLzf(std::string_view in) {
  std::string out, literals;
  auto flush = [&] {
    for (size_t i = 0; i < literals.size(); i += 32) {
      const size_t n = std::min<size_t>(32, literals.size() - i);
      out += char(n - 1);
      out.append(literals, i, n);
    }
    literals.clear();
  };
  std::unordered_map<uint32_t, size_t> last;
  for (size_t i = 0; i < in.size();) {
    size_t length = 0, distance = 0;
    if (i + 3 <= in.size()) {
      const uint32_t key = uint8_t(in[i]) | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]) << 16;
      auto it = last.find(key);
      if (it != last.end() && i - it->second <= 8192) {
        distance = i - it->second;
        while (i + length < in.size() && length < 264 &&
               in[i + length] == in[i - distance + length])
          ++length;
      }
      last[key] = i;
    }
    if (length < 3) {
      literals += in[i++];
      continue;
    }
    flush();
    const size_t code = length - 2, back = distance - 1;
    out += char(std::min<size_t>(code, 7) << 5 | back >> 8);
    if (code >= 7) out += char(code - 7);
    out += char(back & 0xFF);
    i += length;
  }
  flush();
  return out;
}

// A PCD file of the points in the given DATA form: x y z, rgb (a float's bits), the normal and
// a field the reader passes over (a curvature).
inline std::string PcdFile(const std::vector<CloudPoint>& points, std::string_view data) {
  std::string file =
      "# a test cloud\nVERSION 0.7\nFIELDS x y z rgb normal_x normal_y normal_z "
      "curvature\nSIZE 4 4 4 4 4 4 4 4\nTYPE F F F F F F F F\nCOUNT 1 1 1 1 1 1 1 1\n"
      "WIDTH " +
      std::to_string(points.size()) +
      "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\n"
      "POINTS " +
      std::to_string(points.size()) + "\nDATA " + std::string(data) + "\n";
  auto fields = [](const CloudPoint& p) {
    const uint32_t rgb =
        uint32_t(Byte(p.colour.x)) << 16 | uint32_t(Byte(p.colour.y)) << 8 | Byte(p.colour.z);
    float packed;
    std::memcpy(&packed, &rgb, 4);
    return std::array<float, 8>{p.position.x, p.position.y, p.position.z, packed,
                                p.normal.x,   p.normal.y,   p.normal.z,   0.25f};
  };
  if (data == "ascii") {
    char value[32];
    for (const CloudPoint& p : points) {
      for (float f : fields(p)) {
        std::snprintf(value, sizeof value, "%.9g ", f);
        file += value;
      }
      file += "\n";
    }
    return file;
  }
  // Point by point in binary; field by field, compressed.
  std::string body(points.size() * 32, '\0');
  for (size_t i = 0; i < points.size(); ++i) {
    const auto values = fields(points[i]);
    for (size_t f = 0; f < 8; ++f) {
      const size_t at = data == "binary" ? 32 * i + 4 * f : 4 * (f * points.size() + i);
      std::memcpy(&body[at], &values[f], 4);
    }
  }
  if (data == "binary") return file + body;
  const std::string compressed = EncodeLzf(body);
  const uint32_t sizes[2] = {uint32_t(compressed.size()), uint32_t(body.size())};
  file.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
  return file + compressed;
}

}  // namespace tav::testing
