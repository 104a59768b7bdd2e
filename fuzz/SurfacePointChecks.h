// What the import readers promise of the surface points they hand on to the projection: a
// finite position within `farthest` of the origin, a patch with finite axes whose radius lies
// in [smallest, largest], and a 24-bit colour.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "make/DepthViews.h"
#include "make/FileMesh.h"
#include "make/LoadedPoints.h"
#include "make/PointCloud.h"
#include "make/SurfacePoint.h"

namespace tav::fuzz {

inline bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline void RequireUsablePoints(const std::vector<make::SurfacePoint>& points, float farthest,
                                float smallest, float largest) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const make::SurfacePoint& p = points[i];
    const std::string which = "point " + std::to_string(i);
    Require(Finite(p.position) && std::fabs(p.position.x) <= farthest &&
                std::fabs(p.position.y) <= farthest && std::fabs(p.position.z) <= farthest,
            "a point lies at a finite place within reach", which);
    Require(Finite(p.dualU) && Finite(p.dualV), "a point's patch has finite axes", which);
    Require(p.radius >= smallest && p.radius <= largest,
            "a point's patch is of a size the projection handles",
            which + " radius " + std::to_string(p.radius));
    Require(p.colour <= 0xFFFFFFu, "a point's colour is 0x00RRGGBB", which);
  }
}

// A cloud's points as its reader hands them on: a normal (zero where the file has none) for
// each, each at a finite place within reach, with a 24-bit colour.
inline void RequireLoadedPoints(const make::LoadedPoints& loaded) {
  Require(loaded.normals.size() == loaded.points.size(), "a normal (maybe zero) per point");
  for (const make::SurfacePoint& p : loaded.points) {
    Require(Finite(p.position) && std::fabs(p.position.x) <= make::kFarthestPoint &&
                std::fabs(p.position.y) <= make::kFarthestPoint &&
                std::fabs(p.position.z) <= make::kFarthestPoint && p.colour <= 0xFFFFFFu,
            "a point lies at a finite place within reach, with a 24-bit colour");
  }
}

// The cloud tav make reads from the input written as a file of the given name: refused in one
// line naming the file (or with none, as no cloud), or points with patches of a size the
// projection handles (no wider than 8 typical reaches, which are at most kLargestPatch).
inline void RequireCloudFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = WriteInput(name, data, size);
  std::vector<make::SurfacePoint> points;
  std::string error;
  if (!make::LoadPointCloud(input.string(), points, error, 1)) {
    // No reason: the file is no cloud (one that starts as a PLY or OFF file and holds faces or
    // nothing), and the model reader's reason is the one given.
    Require(error.empty() || (error.find('\n') == std::string::npos &&
                              error.find(input.string()) != std::string::npos),
            "a refused cloud says why in one line naming the file", error);
    return;
  }
  RequireUsablePoints(points, make::kFarthestPoint, make::kSmallestPatch,
                      8.0f * make::kLargestPatch);
}

// The points of a loaded view: one for every measured pixel, each within the reach and of the
// patch sizes the view reader keeps (its pixels' patches are 0.55 to 8 neighbours wide).
inline void RequireViewPoints(const make::DepthView& view) {
  std::vector<make::SurfacePoint> points;
  make::AppendViewPoints(view, points);
  std::size_t measured = 0;
  for (std::size_t i = 0; i < view.depth.values.size(); ++i)
    measured += view.depth.values[i] != 0 && (view.colour.alpha.empty() || view.colour.alpha[i]);
  Require(points.size() == measured, "every measured pixel gives one point");
  RequireUsablePoints(points, make::kFarthestPoint, 0.5f * make::kSmallestPatch,
                      20.0f * make::kLargestPatch);
}

// What the PLY and OFF readers promise of a mesh they accept: a normal, colour and pair of
// texture coordinates per vertex where they give any, a colour per triangle where they give
// any, and triangles that name only vertices the file has.
inline void RequireSoundMesh(const make::FileMesh& mesh) {
  const std::size_t n = mesh.positions.size();
  Require(mesh.normals.empty() || mesh.normals.size() == n, "a normal per vertex or none");
  Require(mesh.colours.empty() || mesh.colours.size() == n, "a colour per vertex or none");
  Require(mesh.uvs.empty() || mesh.uvs.size() == 2 * n, "two coordinates per vertex or none");
  Require(mesh.triangles.size() % 3 == 0, "three corners per triangle");
  for (std::uint32_t index : mesh.triangles)
    Require(index < n, "a triangle names only vertices the file has");
  Require(mesh.triangleColours.empty() || mesh.triangleColours.size() == mesh.triangles.size() / 3,
          "a colour per triangle or none");
}

// Loads the file as tav make's cloud reader does. A cloud refused with a reason says it in one
// line naming the file; an accepted one has points, each within the reach the reader keeps,
// with patches no wider than 8 typical reaches (which are at most kLargestPatch). Answers
// whether the cloud was accepted.
inline bool LoadCheckedCloud(const std::filesystem::path& input,
                             std::vector<make::SurfacePoint>& points) {
  std::string error;
  if (!make::LoadPointCloud(input.string(), points, error, 1)) {
    if (!error.empty()) {
      Require(
          error.find('\n') == std::string::npos && error.find(input.string()) != std::string::npos,
          "a refused cloud says why in one line naming the file", error);
    }
    return false;
  }
  Require(!points.empty(), "an accepted cloud has points");
  RequireUsablePoints(points, make::kFarthestPoint, make::kSmallestPatch,
                      8.0f * make::kLargestPatch);
  return true;
}

// A reader of a cloud format fuzzed on its bytes, then tav make's cloud of them as a file of
// the given name. What it reads gives at most `most` points, as RequireLoadedPoints says; what
// it refuses adds no point, with a reason of one line that starts with the format's name.
template <class Read>
void FuzzCloudReader(const std::uint8_t* data, std::size_t size, Read read, std::string_view format,
                     std::size_t most, const std::string& name) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  make::LoadedPoints loaded;
  std::string reason;
  if (read(bytes, loaded, reason)) {
    Require(loaded.points.size() <= most, "no more points than the file can hold");
    RequireLoadedPoints(loaded);
  } else {
    Require(reason.starts_with(format) && reason.find('\n') == std::string::npos,
            "a refused cloud says why in one line naming the format", reason);
    Require(loaded.points.empty(), "a refused cloud adds no point");
  }
  RequireCloudFile(name, data, size);
}

}  // namespace tav::fuzz
