#include "poly/Polyhedron.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tav {

namespace {

// Coefficients below this are treated as zero (normals, crossing denominators, plane values).
constexpr double kEpsilon = 1e-8;
// A clipping plane that passes through a vertex is moved outward by this much and retried,
// so that no vertex ever lies on the plane when edges are cut.
constexpr double kPlaneShift = 0.00001;
constexpr int kMaxPlaneShifts = 100;
// Relative error bound of a plane evaluated in float data (a few float epsilons).
constexpr double kRoundingBound = 8 * 1.1920929e-07;

struct DVec {
  double x, y, z;
};

std::uint64_t EdgeKey(int i, int j) {
  if (i > j) std::swap(i, j);
  return (std::uint64_t(std::uint32_t(i)) << 32) | std::uint32_t(j);
}

Plane Normalised(double a, double b, double c, double d) {
  double len = std::sqrt(a * a + b * b + c * c + d * d);
  return {float(a / len), float(b / len), float(c / len), float(d / len)};
}

// One side of a face: the vertices in boundary order and the edge leaving each of them.
struct FaceCycle {
  std::vector<int> vertices;
  std::vector<int> edges;  // edges[k] joins vertices[k] and vertices[k + 1] (cyclically)
};

}  // namespace

bool PlaneThrough(const Vec3& p1, const Vec3& p2, const Vec3& p3, Plane& plane) {
  const double x1 = p1.x, y1 = p1.y, z1 = p1.z;
  const double x2 = p2.x, y2 = p2.y, z2 = p2.z;
  const double x3 = p3.x, y3 = p3.y, z3 = p3.z;
  double a = (z3 - z1) * y2 + (z2 - z3) * y1 + (z1 - z2) * y3;
  double b = (x2 - x3) * z1 + (x3 - x1) * z2 + (x1 - x2) * z3;
  double c = (y1 - y2) * x3 + (y3 - y1) * x2 + (y2 - y3) * x1;
  double d = -((z1 * y3 - y1 * z3) * x2 + (y1 * z2 - z1 * y2) * x3 + (z3 * y2 - y3 * z2) * x1);
  if (std::sqrt(a * a + b * b + c * c) < kEpsilon) {
    plane = {float(a), float(b), float(c), float(d)};
    return false;
  }
  plane = Normalised(a, b, c, d);
  return true;
}

static bool CutEdgeDouble(const DVec& n, double d, const Vec3& p, const Vec3& q, Vec3& point) {
  double den = n.x * (double(p.x) - q.x) + n.y * (double(p.y) - q.y) + n.z * (double(p.z) - q.z);
  if (std::fabs(den) < kEpsilon) return false;
  double lambda = (n.x * p.x + n.y * p.y + n.z * p.z + d) / den;
  point = {float((1 - lambda) * p.x + lambda * q.x), float((1 - lambda) * p.y + lambda * q.y),
           float((1 - lambda) * p.z + lambda * q.z)};
  return true;
}

bool CutEdge(const Plane& plane, const Vec3& p, const Vec3& q, Vec3& point) {
  return CutEdgeDouble({plane.a, plane.b, plane.c}, plane.d, p, q, point);
}

void Polyhedron::Clear() {
  vertices_.clear();
  edges_.clear();
  faces_.clear();
}

Vec3 Polyhedron::Centroid() const {
  DVec sum{0, 0, 0};
  for (const PolyVertex& v : vertices_) {
    sum.x += v.x;
    sum.y += v.y;
    sum.z += v.z;
  }
  double n = vertices_.empty() ? 1.0 : double(vertices_.size());
  return {float(sum.x / n), float(sum.y / n), float(sum.z / n)};
}

bool Polyhedron::BuildTopology(std::span<const Vec3> positions, std::span<const int> faceSizes,
                               std::span<const int> faceVertices) {
  const int vertexCount = static_cast<int>(positions.size());
  std::size_t total = 0;
  for (int size : faceSizes) {
    if (size < 3 || size > vertexCount) return false;
    total += std::size_t(size);
  }
  if (total != faceVertices.size() || faceSizes.size() < 4) return false;

  std::vector<PolyVertex> vertices(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    vertices[i] = {positions[i].x, positions[i].y, positions[i].z};
  std::vector<PolyEdge> edges;
  std::vector<PolyFace> faces(faceSizes.size());
  std::unordered_map<std::uint64_t, int> edgeTable;

  // Finds or creates the edge between two vertices; the lower index becomes vertex 1.
  auto edgeBetween = [&](int i, int j) {
    auto [it, created] = edgeTable.try_emplace(EdgeKey(i, j), int(edges.size()));
    if (created) {
      PolyEdge e;
      e.vertex1 = std::min(i, j);
      e.vertex2 = std::max(i, j);
      edges.push_back(e);
      for (int v : {i, j}) {
        vertices[v].edge = it->second;
        ++vertices[v].order;
      }
    }
    return it->second;
  };

  std::size_t start = 0;
  std::vector<int> faceEdges;
  for (std::size_t f = 0; f < faceSizes.size(); ++f) {
    const int n = faceSizes[f];
    std::span<const int> ids = faceVertices.subspan(start, std::size_t(n));
    start += std::size_t(n);
    for (int k = 0; k < n; ++k) {
      if (ids[k] < 0 || ids[k] >= vertexCount) return false;
      for (int m = 0; m < k; ++m)
        if (ids[m] == ids[k]) return false;
    }
    // faceEdges[k] joins ids[k - 1] and ids[k].
    faceEdges.assign(std::size_t(n), 0);
    for (int k = 0; k < n; ++k) faceEdges[k] = edgeBetween(ids[(k + n - 1) % n], ids[k]);
    faces[f].order = n;
    faces[f].edge = faceEdges[0];
    for (int k = 0; k < n; ++k) {
      PolyEdge& e = edges[faceEdges[k]];
      const int prev = faceEdges[(k + n - 1) % n];  // meets this edge at ids[k - 1]
      const int next = faceEdges[(k + 1) % n];      // meets this edge at ids[k]
      const bool v1First = e.vertex1 == ids[(k + n - 1) % n];
      const int atV1 = v1First ? prev : next;
      const int atV2 = v1First ? next : prev;
      if (e.face1 == kNone) {
        e.face1 = int(f);
        e.a = atV1;
        e.b = atV2;
      } else if (e.face2 == kNone) {
        e.face2 = int(f);
        e.c = atV1;
        e.d = atV2;
      } else {
        return false;  // a third face on one edge: not a closed surface
      }
    }
  }
  for (const PolyEdge& e : edges)
    if (e.face2 == kNone) return false;  // an open boundary
  for (const PolyVertex& v : vertices)
    if (v.order == 0) return false;  // a vertex on no face

  vertices_ = std::move(vertices);
  edges_ = std::move(edges);
  faces_ = std::move(faces);
  return true;
}

bool Polyhedron::BuildFromFaces(std::span<const Vec3> positions, std::span<const int> faceSizes,
                                std::span<const int> faceVertices) {
  if (!BuildTopology(positions, faceSizes, faceVertices)) return false;
  const Vec3 centroid = Centroid();
  std::size_t start = 0;
  for (std::size_t f = 0; f < faces_.size(); ++f) {
    const int* ids = faceVertices.data() + start;
    start += std::size_t(faceSizes[f]);
    Plane& plane = faces_[f].plane;
    // A degenerate face keeps its unscaled (near zero) plane.
    PlaneThrough(positions[ids[0]], positions[ids[1]], positions[ids[2]], plane);
    if (plane.Evaluate(centroid) < 0) plane = {-plane.a, -plane.b, -plane.c, -plane.d};
  }
  return true;
}

bool Polyhedron::BuildFromCamera(const CameraVolume& volume) {
  auto normalised = [](std::array<double, 3> v) {
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<double, 3>{v[0] / len, v[1] / len, v[2] / len};
  };
  auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
  };
  const auto d = normalised(volume.dir);
  const auto u = normalised(volume.up);
  const auto s = cross(d, u);
  const auto t = cross(s, d);
  const double h = std::tan(volume.fov / 2);
  const auto& eye = volume.eye;

  // The corner at distance dist from the eye, sx and sy in {-1, +1} across S and T.
  auto corner = [&](double dist, double sx, double sy) {
    Vec3 p;
    p.x = float(eye[0] + dist * d[0] + sx * dist * h * s[0] + sy * dist * h * t[0]);
    p.y = float(eye[1] + dist * d[1] + sx * dist * h * s[1] + sy * dist * h * t[1]);
    p.z = float(eye[2] + dist * d[2] + sx * dist * h * s[2] + sy * dist * h * t[2]);
    return p;
  };
  const double f = volume.farDistance;
  if (volume.nearDistance == 0) {
    const std::vector<Vec3> positions = {
        {float(eye[0]), float(eye[1]), float(eye[2])},
        corner(f, -1, -1),
        corner(f, -1, 1),
        corner(f, 1, 1),
        corner(f, 1, -1),
    };
    static constexpr int kSizes[] = {3, 3, 3, 3, 4};
    static constexpr int kFaces[] = {2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 0, 1, 2, 3, 4};
    return BuildFromFaces(positions, kSizes, kFaces);
  }
  const double n = volume.nearDistance;
  const std::vector<Vec3> positions = {
      corner(n, -1, -1), corner(n, -1, 1), corner(n, 1, 1), corner(n, 1, -1),
      corner(f, -1, -1), corner(f, -1, 1), corner(f, 1, 1), corner(f, 1, -1),
  };
  static constexpr int kSizes[] = {4, 4, 4, 4, 4, 4};
  static constexpr int kFaces[] = {3, 2, 1, 0, 5, 4, 0, 1, 6, 5, 1, 2,
                                   7, 6, 2, 3, 4, 7, 3, 0, 4, 5, 6, 7};
  return BuildFromFaces(positions, kSizes, kFaces);
}

// Walks a face's boundary by the wings; an empty cycle means the structure is broken.
static FaceCycle WalkFace(std::span<const PolyEdge> edges, const PolyFace& face, int faceIndex) {
  FaceCycle cycle;
  int e = face.edge;
  if (e < 0 || e >= int(edges.size())) return {};
  int current = edges[e].vertex1;
  for (int k = 0; k < face.order; ++k) {
    const PolyEdge& edge = edges[e];
    int next;
    if (edge.face1 == faceIndex)
      next = current == edge.vertex1 ? edge.b : edge.a;
    else if (edge.face2 == faceIndex)
      next = current == edge.vertex1 ? edge.d : edge.c;
    else
      return {};
    cycle.vertices.push_back(current);
    cycle.edges.push_back(e);
    current = current == edge.vertex1 ? edge.vertex2 : edge.vertex1;
    if (next < 0 || next >= int(edges.size())) return {};
    e = next;
  }
  return cycle;
}

std::vector<int> Polyhedron::FaceVertices(int face) const {
  if (face < 0 || face >= FaceCount()) return {};
  return WalkFace(edges_, faces_[face], face).vertices;
}

int Polyhedron::ClipByPlane(const Plane& plane, Polyhedron* result) {
  return ClipInto(plane, result ? *result : *this);
}

int Polyhedron::ClipInto(const Plane& plane, Polyhedron& target) const {
  if (vertices_.empty()) {
    target.Clear();
    return kClipEmpty;
  }

  // Classify the vertices, moving the plane outward while it passes through one of them. A
  // vertex counts as on the plane within the rounding error of evaluating a float plane at a
  // float point, so that a face plane of an identical volume leaves it untouched.
  const DVec n{plane.a, plane.b, plane.c};
  double d = plane.d;
  std::vector<char> inside(vertices_.size());
  int insideCount = 0;
  for (int attempt = 0;; ++attempt) {
    double shift = 0;
    insideCount = 0;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
      const PolyVertex& v = vertices_[i];
      const double value = d + n.x * v.x + n.y * v.y + n.z * v.z;
      const double magnitude =
          std::fabs(d) + std::fabs(n.x * v.x) + std::fabs(n.y * v.y) + std::fabs(n.z * v.z);
      const double bound = std::max(kEpsilon, kRoundingBound * magnitude);
      const bool onPlane = std::fabs(value) <= bound;
      inside[i] = value > bound || (onPlane && attempt >= kMaxPlaneShifts);
      if (onPlane) shift = std::max({shift, kPlaneShift, 2 * bound});
      insideCount += inside[i];
    }
    if (shift == 0 || attempt >= kMaxPlaneShifts) break;
    d += shift;
  }
  if (insideCount == int(vertices_.size())) {
    if (&target != this) target = *this;
    return kClipUntouched;
  }
  if (insideCount == 0) {
    target.Clear();
    return kClipEmpty;
  }

  // Kept vertices first, in their old order, then one new vertex per cut edge in edge order.
  std::vector<Vec3> positions;
  std::vector<int> newIndex(vertices_.size(), kNone);
  for (std::size_t i = 0; i < vertices_.size(); ++i)
    if (inside[i]) {
      newIndex[i] = int(positions.size());
      positions.push_back(vertices_[i].Position());
    }
  std::vector<int> cutVertex(edges_.size(), kNone);
  for (std::size_t e = 0; e < edges_.size(); ++e) {
    const PolyEdge& edge = edges_[e];
    if (inside[edge.vertex1] == inside[edge.vertex2]) continue;
    Vec3 point;
    CutEdgeDouble(n, d, vertices_[edge.vertex1].Position(), vertices_[edge.vertex2].Position(),
                  point);
    cutVertex[e] = int(positions.size());
    positions.push_back(point);
  }

  // Each face keeps its inside vertices and gains the cut points of its crossed edges; the
  // two cut points of a crossed face are joined by an edge of the new face.
  std::vector<int> sizes, ids;
  std::vector<Plane> planes;
  std::vector<std::array<int, 2>> capLinks(positions.size(), {kNone, kNone});
  auto link = [&](int p, int q) {
    for (auto [from, to] : {std::pair{p, q}, std::pair{q, p}}) {
      auto& slots = capLinks[from];
      (slots[0] == kNone ? slots[0] : slots[1]) = to;
    }
  };
  for (std::size_t f = 0; f < faces_.size(); ++f) {
    FaceCycle cycle = WalkFace(edges_, faces_[f], int(f));
    if (cycle.vertices.empty()) {
      if (&target != this) target = *this;
      return kClipUntouched;  // a broken boundary: keep the whole volume (conservative)
    }
    std::vector<int> polygon, cuts;
    const std::size_t m = cycle.vertices.size();
    for (std::size_t k = 0; k < m; ++k) {
      const int v = cycle.vertices[k];
      if (inside[v]) polygon.push_back(newIndex[v]);
      const int cut = cutVertex[cycle.edges[k]];
      if (cut != kNone) {
        polygon.push_back(cut);
        cuts.push_back(cut);
      }
    }
    if (cuts.size() == 2) link(cuts[0], cuts[1]);
    if (polygon.size() < 3) continue;  // entirely outside
    sizes.push_back(int(polygon.size()));
    ids.insert(ids.end(), polygon.begin(), polygon.end());
    planes.push_back(faces_[f].plane);
  }

  // The new face in the clipping plane: follow the cap links around from the first cut point.
  const int keptCount = insideCount;
  std::vector<int> cap;
  for (int prev = kNone, v = keptCount; cap.size() < positions.size();) {
    cap.push_back(v);
    const auto& slots = capLinks[v];
    const int next = slots[0] != prev ? slots[0] : slots[1];
    if (next == kNone) break;
    prev = v;
    v = next;
    if (v == keptCount) break;
  }
  if (cap.size() != positions.size() - std::size_t(keptCount)) {
    if (&target != this) target = *this;
    return kClipUntouched;  // the cut points do not form one loop: keep the whole volume
  }
  sizes.push_back(int(cap.size()));
  ids.insert(ids.end(), cap.begin(), cap.end());
  planes.push_back(Normalised(n.x, n.y, n.z, d));

  Polyhedron clipped;
  if (!clipped.BuildTopology(positions, sizes, ids)) {
    if (&target != this) target = *this;
    return kClipUntouched;
  }
  // Clipping never turns a face: the surviving faces keep their planes exactly.
  for (std::size_t f = 0; f < planes.size(); ++f) clipped.faces_[f].plane = planes[f];
  target = std::move(clipped);
  return kClipClipped;
}

int Polyhedron::Intersect(const Polyhedron& a, const Polyhedron& b, Polyhedron& result) {
  // The planes are copied first so that result may be b itself.
  std::vector<Plane> planes;
  for (const PolyFace& face : b.faces_) planes.push_back(face.plane);
  if (&result != &a) result = a;
  // Every plane is applied: one that leaves the volume untouched says nothing about the
  // others, so stopping there would answer the whole of a instead of the intersection.
  int r = kClipUntouched;
  for (const Plane& plane : planes) {
    int step = result.ClipByPlane(plane);
    if (step == kClipEmpty) return kClipEmpty;
    if (step == kClipClipped) r = kClipClipped;
  }
  return r;
}

void Polyhedron::Compact() {
  auto renumber = [](auto& records, auto keep) {
    std::vector<int> map(records.size(), kNone);
    std::size_t next = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (keep(records[i])) {
        map[i] = int(next);
        records[next++] = records[i];
      }
    records.resize(next);
    return map;
  };
  auto remap = [](const std::vector<int>& map, std::int32_t& ref) {
    if (ref >= 0 && ref < int(map.size())) ref = map[ref];
  };
  const auto vertexMap = renumber(vertices_, [](const PolyVertex& v) { return v.order > 0; });
  const auto faceMap = renumber(faces_, [](const PolyFace& f) { return f.order > 0; });
  for (PolyEdge& e : edges_) {
    remap(vertexMap, e.vertex1);
    remap(vertexMap, e.vertex2);
    remap(faceMap, e.face1);
    remap(faceMap, e.face2);
  }
  const auto edgeMap =
      renumber(edges_, [](const PolyEdge& e) { return e.vertex1 != kNone && e.vertex2 != kNone; });
  for (PolyEdge& e : edges_)
    for (std::int32_t* wing : {&e.a, &e.b, &e.c, &e.d}) remap(edgeMap, *wing);
  for (PolyVertex& v : vertices_) remap(edgeMap, v.edge);
  for (PolyFace& f : faces_) remap(edgeMap, f.edge);
}

}  // namespace tav
