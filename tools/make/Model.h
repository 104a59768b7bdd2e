// A triangle model with base colours, loaded through assimp: the input of the sampler and of
// the ray-traced reference images.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileOrigin.h"
#include "SensorPose.h"
#include "SurfacePoint.h"
#include "math/Matrix4.h"
#include "math/Vec.h"

namespace tav::make {

// An RGB texture decoded to linear 0..1 floats per channel (display values, no gamma).
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;  // 3 per texel, row 0 at the top of the picture

  // Bilinear look-up with wrapping; v = 0 is the bottom row (OpenGL texture convention).
  [[nodiscard]] Vec3 Sample(float u, float v) const;
};

struct Material {
  Vec3 colour{0.8f, 0.8f, 0.8f};  // diffuse or base colour factor
  int texture = -1;               // index into Model::textures, -1 for none
};

struct Model {
  std::vector<Vec3> positions;             // per vertex
  std::vector<Vec3> normals;               // per vertex (smooth shading normals)
  std::vector<float> uvs;                  // two per vertex; 0 when the mesh has none
  std::vector<Vec3> colours;               // per vertex; white when the mesh has none
  std::vector<uint32_t> indices;           // three per triangle
  std::vector<uint32_t> triangleMaterial;  // per triangle
  std::vector<Material> materials;
  std::vector<Texture> textures;
  // A model without triangles may be made of surface points instead (a point cloud, or the
  // measured pixels of depth images): they are projected rather than ray cast.
  std::vector<SurfacePoint> points;
  // What the positions (and points) are relative to: the file's own coordinates less this
  // (see FileOrigin; zero for most files).
  FileOrigin origin;
  // The sensor a cloud's file says its points were scanned from (see SensorPose), in the same
  // coordinates as the points.
  std::optional<SensorPose> sensor;

  [[nodiscard]] size_t TriangleCount() const { return indices.size() / 3; }
  [[nodiscard]] bool Empty() const { return indices.empty() && points.empty(); }
  [[nodiscard]] bool IsPoints() const { return indices.empty() && !points.empty(); }

  // Corners of the axis-aligned box around all vertices used by triangles (around the points
  // of a point model).
  void Bounds(Vec3& lo, Vec3& hi) const;
  // The box of the surface the model stands for: Bounds grown by the reach of each point's
  // patch, which along an axis is radius * sqrt(1 - c^2), c its normal's component there.
  void SurfaceBounds(Vec3& lo, Vec3& hi) const;

  // Base colour (0..1 per channel) and interpolated shading normal (unit) at barycentric
  // coordinates (u, v) of a triangle: the point is (1-u-v) p0 + u p1 + v p2.
  [[nodiscard]] Vec3 BaseColour(uint32_t triangle, float u, float v) const;
  [[nodiscard]] Vec3 ShadingNormal(uint32_t triangle, float u, float v) const;
  [[nodiscard]] Vec3 GeometricNormal(uint32_t triangle) const;
};

// The box a model is placed and framed by, and the axis across which it is a sheet (FlatAxis,
// -1 for none). A sheet is judged and framed by the box of its surface (SurfaceBounds), as the
// viewer frames it by its samples': a cloud whose points lie in a plane but whose patches stand
// out of it is no sheet. Anything else is framed by its points' box (Bounds).
struct Framing {
  Vec3 lo, hi;
  int flat = -1;
};
[[nodiscard]] Framing FramingOf(const Model& model);

// Reads any format assimp knows. False with a one-line reason in error when the file cannot be
// read or holds no triangles. `progress` hears the share read now and then, as assimp's
// importers and steps tell it (our own PLY and OFF readers say nothing until the end).
bool LoadModel(const std::string& path, Model& model, std::string& error,
               const std::function<void(double)>& progress = {});

// Applies an affine transform to positions and normals (and to the points and their patches).
void TransformModel(Model& model, const Matrix4& transform);

// The placement used for pyramids and sets, which the viewer first shows from
// (0, -1.5 * y extent, z extent) looking along +y with z up (PyramidOpeningEye): the model's
// y-up frame turned to z up, its longer horizontal side along y, centred on the z axis with
// its middle at the height of its z extent (so the first view is centred on it). A flat model
// (FlatAxis of its SurfaceBounds: a cloud whose patches stand out of its plane is no sheet) is
// turned to face that eye instead, its thin side along y; one lying across y is stood up.
Matrix4 StandingPlacement(const Model& model);

}  // namespace tav::make
