// Gaussian-splat files for the tests: Gaussians as training writes them (spherical-harmonic
// colour, logit opacity, log scales, a quaternion of any length), written as the PLY layout in
// its variants or as a .splat file, and a realistic scene made from the measured pixels of
// depth views: a flat Gaussian on each pixel's patch, a few faint floaters and a few damaged
// records.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "make/GaussianSplats.h"
#include "make/SurfacePoint.h"
#include "math/Vec.h"

namespace tav::testing {

// One Gaussian in the file's own terms.
struct Gaussian {
  float position[3] = {};
  float dc[3] = {};                  // f_dc_0..2
  float opacityLogit = 0.0f;         // opacity
  float logScale[3] = {};            // scale_0..2, along the rotation's columns
  float rotation[4] = {1, 0, 0, 0};  // rot_0..3, w first

  // A Gaussian of the given colour (0..1), opacity (0..1), standard deviations along the
  // columns of the rotation and rotation (w first, any length).
  static Gaussian Make(const Vec3& place, const Vec3& colour, float opacity, const Vec3& sigma,
                       const float (&quaternion)[4]) {
    Gaussian g;
    const float c[3] = {colour.x, colour.y, colour.z}, s[3] = {sigma.x, sigma.y, sigma.z};
    const float p[3] = {place.x, place.y, place.z};
    for (int i = 0; i < 3; ++i) {
      g.position[i] = p[i];
      g.dc[i] = (c[i] - 0.5f) / 0.28209479177387814f;
      g.logScale[i] = std::log(s[i]);
    }
    g.opacityLogit = std::log(opacity / (1.0f - opacity));
    std::copy(quaternion, quaternion + 4, g.rotation);
    return g;
  }
};

// The unit quaternion (w first) of the rotation whose columns are the orthonormal,
// right-handed a, b, c.
inline void QuaternionOfColumns(const Vec3& a, const Vec3& b, const Vec3& c, float (&q)[4]) {
  const float m00 = a.x, m11 = b.y, m22 = c.z, trace = m00 + m11 + m22;
  if (trace > 0.0f) {
    const float s = 2.0f * std::sqrt(trace + 1.0f);
    q[0] = 0.25f * s, q[1] = (b.z - c.y) / s, q[2] = (c.x - a.z) / s, q[3] = (a.y - b.x) / s;
  } else if (m00 > m11 && m00 > m22) {
    const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
    q[0] = (b.z - c.y) / s, q[1] = 0.25f * s, q[2] = (b.x + a.y) / s, q[3] = (c.x + a.z) / s;
  } else if (m11 > m22) {
    const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
    q[0] = (c.x - a.z) / s, q[1] = (b.x + a.y) / s, q[2] = 0.25f * s, q[3] = (c.y + b.z) / s;
  } else {
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    q[0] = (a.y - b.x) / s, q[1] = (c.x + a.z) / s, q[2] = (c.y + b.z) / s, q[3] = 0.25f * s;
  }
}

// How a PLY file of Gaussians is written: the training code's layout by default.
struct SplatPlyLayout {
  int rest = 45;  // f_rest_ properties (higher degrees), written as zeros
  bool ascii = false;
  bool doubles = false;
  bool bigEndian = false;
  const char* skipProperty = "";  // a property of the layout left out
};

inline std::string SplatPly(const std::vector<Gaussian>& gaussians,
                            const SplatPlyLayout& layout = {}) {
  std::vector<std::string> names = {"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
  for (int i = 0; i < layout.rest; ++i) names.push_back("f_rest_" + std::to_string(i));
  for (const char* name :
       {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
    names.push_back(name);
  std::erase(names, layout.skipProperty);
  std::ostringstream out;
  out << "ply\nformat "
      << (layout.ascii       ? "ascii"
          : layout.bigEndian ? "binary_big_endian"
                             : "binary_little_endian")
      << " 1.0\nelement vertex " << gaussians.size() << "\n";
  for (const std::string& name : names)
    out << "property " << (layout.doubles ? "double " : "float ") << name << "\n";
  out << "end_header\n";
  out.precision(9);
  for (const Gaussian& g : gaussians) {
    for (const std::string& name : names) {
      float v = 0.0f;
      const auto digit = [&](size_t at) { return name[at] - '0'; };
      if (name.size() == 1) v = g.position[name[0] - 'x'];
      if (name.starts_with("f_dc_")) v = g.dc[digit(5)];
      if (name == "opacity") v = g.opacityLogit;
      if (name.starts_with("scale_")) v = g.logScale[digit(6)];
      if (name.starts_with("rot_")) v = g.rotation[digit(4)];
      if (layout.ascii) {
        out << v << (&name == &names.back() ? "\n" : " ");
        continue;
      }
      char bytes[8];
      const size_t size = layout.doubles ? 8 : 4;
      if (layout.doubles) {
        const double d = v;
        std::memcpy(bytes, &d, 8);
      } else {
        std::memcpy(bytes, &v, 4);
      }
      if (layout.bigEndian) std::reverse(bytes, bytes + size);
      out.write(bytes, std::streamsize(size));
    }
  }
  return out.str();
}

// The .splat file of the Gaussians: linear scales, 8-bit colour and opacity, and the rotation
// quantised (made unit length first, as writers do).
inline std::string DotSplat(const std::vector<Gaussian>& gaussians) {
  std::string out;
  const auto put = [&](float v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const auto byte = [&](float v) {
    out.push_back(char(uint8_t(std::clamp(std::lround(v), 0l, 255l))));
  };
  for (const Gaussian& g : gaussians) {
    for (float p : g.position) put(p);
    for (float s : g.logScale) put(std::exp(s));
    for (float dc : g.dc) byte(255.0f * make::SplatColourFromDc(dc));
    byte(255.0f * make::SplatOpacityFromLogit(g.opacityLogit));
    const float* q = g.rotation;
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i) byte(length > 0.0f ? q[i] / length * 128.0f + 128.0f : 128.0f);
  }
  return out;
}

// Standard deviations of a flat Gaussian on a measured pixel, in the pixel's footprint at its
// depth: 0.7 of it across the surface, where neighbours laid edge to edge let each corner show
// through less than a fifth, as training leaves an opaque surface; its thickness a fiftieth of
// that.
inline constexpr float kFixtureSigma = 0.7f, kFixtureThickness = 0.02f;

// A Gaussian on a depth view's measured pixel (its place and the normal of the patch the
// import gives it) whose footprint at its depth is `footprint` wide, its colour the pixel's;
// its axes written in an order that turns with `turn` and its quaternion scaled and signed by
// it, as files of trained scenes leave them.
inline Gaussian GaussianOnPixel(const make::SurfacePoint& p, float footprint, float opacity,
                                int turn) {
  const Vec3 n = Normalized(Cross(p.dualU, p.dualV));
  const Vec3 e1 = Normalized(p.dualU - Dot(p.dualU, n) * n), e2 = Cross(n, e1);
  const float across = kFixtureSigma * footprint;
  const Vec3 axes[3] = {e1, e2, n};
  const float sigmas[3] = {across, across, kFixtureThickness * across};
  const int k = turn % 3;  // a cyclic turn keeps the frame right-handed
  float q[4];
  QuaternionOfColumns(axes[k], axes[(k + 1) % 3], axes[(k + 2) % 3], q);
  const float scale = (turn % 2 ? -1.0f : 1.0f) * (0.5f + 0.4f * float(turn % 5));
  for (float& c : q) c *= scale;
  return Gaussian::Make(p.position, make::UnpackRgb(p.colour), opacity,
                        {sigmas[k], sigmas[(k + 1) % 3], sigmas[(k + 2) % 3]}, q);
}

// A scene of Gaussians from the view points and their pixels' footprints: an opaque one on each,
// `floaters` faint ones (opacity 0.05, bright magenta, ten times a typical Gaussian's size) strewn
// through the box lo..hi, and one of each kind of damaged record.
inline std::vector<Gaussian> SplatScene(const std::vector<make::SurfacePoint>& points,
                                        const std::vector<float>& footprints, const Vec3& lo,
                                        const Vec3& hi, int floaters) {
  std::vector<Gaussian> scene;
  scene.reserve(points.size() + size_t(floaters) + 8);
  for (size_t i = 0; i < points.size(); ++i)
    scene.push_back(GaussianOnPixel(points[i], footprints[i], 0.99f, int(i)));
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float size = 10.0f * std::exp(scene.empty() ? 0.0f : scene[0].logScale[0]);
  for (int i = 0; i < floaters; ++i) {
    const Vec3 place{lo.x + unit(random) * (hi.x - lo.x), lo.y + unit(random) * (hi.y - lo.y),
                     lo.z + unit(random) * (hi.z - lo.z)};
    scene.push_back(Gaussian::Make(place, {1.0f, 0.0f, 1.0f}, 0.05f, {size, size, size},
                                   {1.0f, 0.0f, 0.0f, 0.0f}));
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Gaussian damaged = scene.empty() ? Gaussian{} : scene[0];
  auto with = [&](auto change) {
    Gaussian g = damaged;
    change(g);
    scene.push_back(g);
  };
  with([&](Gaussian& g) { g.position[0] = nan; });
  with([&](Gaussian& g) { std::fill(g.rotation, g.rotation + 4, 0.0f); });
  with([&](Gaussian& g) { g.logScale[0] = g.logScale[1] = 200.0f; });  // exp overflows
  with([&](Gaussian& g) { g.logScale[0] = g.logScale[1] = 30.0f; });   // far wider than 1e6
  with([&](Gaussian& g) { g.opacityLogit = nan; });
  return scene;
}

}  // namespace tav::testing
