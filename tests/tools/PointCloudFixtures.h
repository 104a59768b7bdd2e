// Point clouds sampled from a model's surface (or a sphere's) and written as PLY, text, PCD, LAS
// and PTX files, for the point cloud cases of the tools' tests.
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
// a field the reader passes over (a curvature); `height` rows of points (organised above 1) and
// the VIEWPOINT line's values.
inline std::string PcdFile(const std::vector<CloudPoint>& points, std::string_view data,
                           std::string_view viewpoint = "0 0 0 1 0 0 0", size_t height = 1) {
  std::string file =
      "# a test cloud\nVERSION 0.7\nFIELDS x y z rgb normal_x normal_y normal_z "
      "curvature\nSIZE 4 4 4 4 4 4 4 4\nTYPE F F F F F F F F\nCOUNT 1 1 1 1 1 1 1 1\n"
      "WIDTH " +
      std::to_string(points.size() / height) + "\nHEIGHT " + std::to_string(height) +
      "\nVIEWPOINT " + std::string(viewpoint) + "\nPOINTS " + std::to_string(points.size()) +
      "\nDATA " + std::string(data) + "\n";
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

// How a LAS file holds its points: the point format (0 to 10), bytes beyond the format's
// record, the version 1.minor, the count in 1.4's 64-bit field alone, and the scale of the
// integer coordinates (their offsets are zero). The default scale, 2^-20, holds the grid's places
// exactly in a float for clouds within 16 of zero.
struct LasLayout {
  int format = 3;
  int extraBytes = 0;
  int minor = 2;
  bool wideCount = false;
  bool byteColours = false;  // channels 0..255 rather than 16-bit (a byte times 257)
  double scale[3] = {0x1p-20, 0x1p-20, 0x1p-20};
};

inline std::array<int32_t, 3> LasCoordinates(const CloudPoint& p, const LasLayout& layout) {
  const float at[3] = {p.position.x, p.position.y, p.position.z};
  std::array<int32_t, 3> xyz;
  for (int a = 0; a < 3; ++a)
    xyz[size_t(a)] = int32_t(std::lround(double(at[a]) / layout.scale[a]));
  return xyz;
}

// The points moved to the layout's grid, where a LAS file of them places them.
inline std::vector<CloudPoint> OnLasGrid(std::vector<CloudPoint> points, const LasLayout& layout) {
  for (CloudPoint& p : points) {
    const auto xyz = LasCoordinates(p, layout);
    p.position = {float(xyz[0] * layout.scale[0]), float(xyz[1] * layout.scale[1]),
                  float(xyz[2] * layout.scale[2])};
  }
  return points;
}

// A LAS file of the points: a variable-length record between the header and the points, the
// colour in formats 2, 3, 5, 7, 8 and 10, and in the others the red channel's byte as the
// intensity; the fields the reader passes over hold values that are no coordinate or colour.
inline std::string LasFile(const std::vector<CloudPoint>& points, const LasLayout& layout) {
  static constexpr size_t kRecords[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  static constexpr size_t kRgbAt[] = {0, 0, 20, 28, 0, 28, 0, 30, 30, 0, 30};
  const size_t headerSize = layout.minor >= 4 ? 375 : layout.minor == 3 ? 235 : 227;
  const size_t vlr = 54 + 8, record = kRecords[layout.format] + size_t(layout.extraBytes);
  std::string file(headerSize + vlr + points.size() * record, '\0');
  auto put = [&](size_t at, auto value) { std::memcpy(&file[at], &value, sizeof value); };
  std::memcpy(&file[0], "LASF", 4);
  file[24] = 1;
  file[25] = char(layout.minor);
  std::memcpy(&file[26], "test", 4);
  put(94, uint16_t(headerSize));
  put(96, uint32_t(headerSize + vlr));
  put(100, uint32_t(1));
  put(104, uint8_t(layout.format));
  put(105, uint16_t(record));
  put(107, uint32_t(layout.wideCount ? 0 : points.size()));
  for (int a = 0; a < 3; ++a) put(131 + 8 * size_t(a), layout.scale[a]);
  if (layout.minor >= 4) put(247, uint64_t(points.size()));
  file[headerSize + 2] = 'x';  // the record's user id; its body is zeros
  const size_t rgbAt = kRgbAt[layout.format];
  for (size_t i = 0; i < points.size(); ++i) {
    const size_t at = headerSize + vlr + i * record;
    const auto xyz = LasCoordinates(points[i], layout);
    std::memcpy(&file[at], xyz.data(), 12);
    const Vec3& c = points[i].colour;
    put(at + 12, uint16_t(rgbAt ? 1000 : Byte(c.x)));
    // Return bits, classification, scan angle, source; then a GPS time where there is one.
    for (size_t b = 14; b < kRecords[layout.format]; ++b) file[at + b] = char(0xA5);
    if (layout.format == 1 || layout.format >= 3) put(at + (layout.format >= 6 ? 22 : 20), 1e9);
    if (rgbAt) {
      const uint16_t times = layout.byteColours ? 1 : 257;
      for (size_t k = 0; k < 3; ++k)
        put(at + rgbAt + 2 * k, uint16_t(Byte(k == 0 ? c.x : k == 1 ? c.y : c.z) * times));
    }
    for (int b = 0; b < layout.extraBytes; ++b) file[at + kRecords[layout.format] + size_t(b)] = 7;
  }
  return file;
}

// Where a PTX scan's matrix places its points: turned about z (by the cosine and sine given),
// then moved; and whether its lines carry colours (without, the red channel is the intensity).
struct PtxPlacing {
  double cos = 1.0, sin = 0.0;
  double at[3] = {0.0, 0.0, 0.0};
  bool colours = true;
};

// What a sensor at zero sees along `ray` (x right, y down, z forward) of a room with a ball
// before its far wall, the ball's outline a depth jump all round with only the far wall
// behind it: the point with its surface's normal and a colour a surface.
inline CloudPoint BallInRoomHit(const Vec3& ray) {
  const Vec3 ball{0.1f, 0.0f, 1.6f};
  constexpr float kBall = 0.2f, kHalfWidth = 1.0f, kHalfHeight = 0.75f, kBack = 3.0f;
  // The nearest of the box's sides (each seen from inside) and then the ball.
  const float sides[3] = {kBack / ray.z, kHalfHeight / std::fabs(ray.y),
                          kHalfWidth / std::fabs(ray.x)};
  int seen = int(std::min_element(sides, sides + 3) - sides);
  float t = sides[seen];
  const float b = Dot(ray, ball), c = Dot(ball, ball) - kBall * kBall;
  const float disc = b * b - LengthSquared(ray) * c;
  if (disc > 0.0f) {
    const float hit = (b - std::sqrt(disc)) / LengthSquared(ray);
    if (hit > 0.0f && hit < t) t = hit, seen = 3;
  }
  CloudPoint point;
  point.position = t * ray;
  const Vec3 normals[4] = {{0.0f, 0.0f, -1.0f},
                           {0.0f, ray.y > 0.0f ? -1.0f : 1.0f, 0.0f},
                           {ray.x > 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f},
                           Normalized(point.position - ball)};
  const Vec3 colours[4] = {
      {0.9f, 0.2f, 0.2f}, {0.2f, 0.8f, 0.3f}, {0.9f, 0.9f, 0.3f}, {0.3f, 0.4f, 1.0f}};
  point.normal = normals[seen];
  point.colour = colours[seen];
  return point;
}

// A depth camera's frame of the ball in the room: `columns` x `rows` points, row by row, 90
// degrees across.
inline std::vector<CloudPoint> BallInRoomScan(int columns, int rows) {
  std::vector<CloudPoint> points;
  points.reserve(size_t(columns) * size_t(rows));
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      points.push_back(BallInRoomHit({float(2 * column + 1 - columns) / float(columns),
                                      0.75f * float(2 * row + 1 - rows) / float(rows), 1.0f}));
  return points;
}

// A PTX scan of the points in a grid of `columns` columns (its places past the points empty,
// 0 0 0), written in the scan's own frame so that its matrix (a row vector times it) places
// them where they are, to the float.
inline std::string PtxScan(const std::vector<CloudPoint>& points, const PtxPlacing& placing,
                           size_t columns) {
  const size_t rows = (points.size() + columns - 1) / columns;
  const double c = placing.cos, s = placing.sin;
  const double* at = placing.at;
  char line[512];
  std::snprintf(line, sizeof line,
                "%zu\n%zu\n%.17g %.17g %.17g\n%.17g %.17g 0\n%.17g %.17g 0\n0 0 1\n"
                "%.17g %.17g 0 0\n%.17g %.17g 0 0\n0 0 1 0\n%.17g %.17g %.17g 1\n",
                columns, rows, at[0], at[1], at[2], c, s, -s, c, c, s, -s, c, at[0], at[1], at[2]);
  std::string scan = line;
  for (const CloudPoint& p : points) {
    // The inverse of the matrix: the turn's transpose after the move taken off.
    const double dx = p.position.x - at[0], dy = p.position.y - at[1];
    const int n = std::snprintf(line, sizeof line, "%.17g %.17g %.17g ", dx * c + dy * s,
                                dy * c - dx * s, p.position.z - at[2]);
    if (placing.colours) {
      std::snprintf(line + n, sizeof line - size_t(n), "0.5 %d %d %d\n", Byte(p.colour.x),
                    Byte(p.colour.y), Byte(p.colour.z));
    } else {
      std::snprintf(line + n, sizeof line - size_t(n), "%.9g\n", p.colour.x);
    }
    scan += line;
  }
  const char* empty = placing.colours ? "0 0 0 0.5 0 0 0\n" : "0 0 0 0.5\n";
  for (size_t i = points.size(); i < columns * rows; ++i) scan += empty;
  return scan;
}

}  // namespace tav::testing
