// A convex polyhedron held as a winged-edge boundary: vertices, edges and faces that refer
// to each other by index. The frustum clipper builds the viewing volumes of two cameras
// with BuildFromCamera and intersects them with Intersect.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "math/Vec.h"

namespace tav {

// A plane a·x + b·y + c·z + d; points with a positive value are inside.
struct Plane {
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 0.0f;

  [[nodiscard]] double Evaluate(const Vec3& p) const {
    return double(d) + double(a) * p.x + double(b) * p.y + double(c) * p.z;
  }
  friend bool operator==(const Plane&, const Plane&) = default;
};

// References are indices into the polyhedron's arrays; kNone marks a missing one.
inline constexpr std::int32_t kNone = -1;

struct PolyVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float spare = 0.0f;
  std::int32_t edge = kNone;  // one edge that uses the vertex
  std::int32_t order = 0;     // number of edges at the vertex

  [[nodiscard]] Vec3 Position() const { return {x, y, z}; }
};

// The wings: (a, b) are the neighbour edges along face1 at vertex1 and vertex2, (c, d) the
// same along face2.
struct PolyEdge {
  std::int32_t vertex1 = kNone;
  std::int32_t vertex2 = kNone;
  std::int32_t face1 = kNone;
  std::int32_t face2 = kNone;
  std::int32_t a = kNone;
  std::int32_t b = kNone;
  std::int32_t c = kNone;
  std::int32_t d = kNone;
};

struct PolyFace {
  Plane plane;                // scaled so that a² + b² + c² + d² = 1, interior positive
  std::int32_t edge = kNone;  // one edge of the face
  std::int32_t order = 0;     // number of vertices of the face
  std::int32_t spare = 0;
};

// A camera's viewing volume in double precision: a frustum, or a pyramid when nearDistance
// is 0. fov is the full opening angle in radians.
struct CameraVolume {
  std::array<double, 3> eye{};
  std::array<double, 3> dir{0.0, 0.0, -1.0};
  std::array<double, 3> up{0.0, 1.0, 0.0};
  double fov = 0.0;
  double nearDistance = 0.0;
  double farDistance = 1.0;
};

// Results of ClipByPlane and Intersect.
enum ClipResult : int {
  kClipEmpty = -1,     // entirely outside: nothing is left
  kClipUntouched = 0,  // entirely inside: the copy equals the original
  kClipClipped = 1,
};

class Polyhedron {
 public:
  Polyhedron() = default;

  // Rebuilds from vertex positions and faces given as faceSizes[i] consecutive vertex indices
  // in faceVertices (either winding). Plane orientation comes from the centroid. Answers false
  // and leaves the polyhedron unchanged when the faces cannot form a closed boundary: an index
  // out of range, a face of fewer than 3 vertices, a repeated vertex, an edge shared by more
  // than two faces or by only one.
  bool BuildFromFaces(std::span<const Vec3> positions, std::span<const int> faceSizes,
                      std::span<const int> faceVertices);

  // The viewing volume of a camera (always succeeds for a non-degenerate camera).
  bool BuildFromCamera(const CameraVolume& volume);

  // Clips by plane, keeping the positive side. The result goes to *result, or replaces this
  // polyhedron when result is null. kClipUntouched copies this polyhedron into *result;
  // kClipEmpty leaves the target empty.
  int ClipByPlane(const Plane& plane, Polyhedron* result = nullptr);

  // Clips a by every face plane of b in turn into result: kClipUntouched when a lies inside b
  // (result is a copy of a), kClipEmpty when they do not meet, else kClipClipped.
  static int Intersect(const Polyhedron& a, const Polyhedron& b, Polyhedron& result);

  // Drops vertices and faces of order 0 and edges without vertices, renumbering references.
  void Compact();

  // The vertex indices of a face in boundary order, found by walking its edges' wings.
  [[nodiscard]] std::vector<int> FaceVertices(int face) const;

  // Diagnostic dumps on out: Dump prints record addresses, DumpTopology indices.
  void Dump(std::string_view title, std::FILE* out = stdout) const;
  void DumpTopology(std::FILE* out = stdout) const;

  // The text file: vertex count, face count, an ignored edge count, then x y z per vertex,
  // then per face its vertex count and indices. Read answers false, keeping the polyhedron
  // as it was, when the file cannot be opened or is malformed.
  bool ReadText(std::string_view text);
  bool ReadFile(const std::string& path);
  [[nodiscard]] std::string WriteText() const;
  bool WriteFile(const std::string& path) const;

  [[nodiscard]] bool Empty() const { return vertices_.empty(); }
  [[nodiscard]] int VertexCount() const { return static_cast<int>(vertices_.size()); }
  [[nodiscard]] int EdgeCount() const { return static_cast<int>(edges_.size()); }
  [[nodiscard]] int FaceCount() const { return static_cast<int>(faces_.size()); }
  [[nodiscard]] std::span<const PolyVertex> Vertices() const { return vertices_; }
  [[nodiscard]] std::span<const PolyEdge> Edges() const { return edges_; }
  [[nodiscard]] std::span<const PolyFace> Faces() const { return faces_; }
  [[nodiscard]] Vec3 Centroid() const;

  void Clear();

 private:
  // ClipByPlane into target, which may be this polyhedron.
  int ClipInto(const Plane& plane, Polyhedron& target) const;
  // Builds vertices, edges, faces and wings; planes are left for the caller.
  bool BuildTopology(std::span<const Vec3> positions, std::span<const int> faceSizes,
                     std::span<const int> faceVertices);

  std::vector<PolyVertex> vertices_;
  std::vector<PolyEdge> edges_;
  std::vector<PolyFace> faces_;
};

// The plane through three points, scaled to a unit 4-vector. Answers false, leaving the
// plane unscaled, when the points are (nearly) collinear.
bool PlaneThrough(const Vec3& p1, const Vec3& p2, const Vec3& p3, Plane& plane);

// The point where segment p-q crosses the plane; false when it runs parallel to the plane.
bool CutEdge(const Plane& plane, const Vec3& p, const Vec3& q, Vec3& point);

}  // namespace tav
