/*
 * Exercises Polyhedron, a convex boundary of vertices, edges and faces built from a camera volume
 * and then cut by planes. Frustum and Built give a pyramid or a frustum; ClipByPlane either fills
 * an output or works in place and reports untouched, clipped or empty; Intersect keeps the common
 * part of two volumes. The text and file readers must round-trip WriteText's output and reject
 * damaged input while keeping the last good shape. ExpectValid checks topology and plane
 * invariants after each build or cut, and ExpectSame demands exact equality where nothing should
 * move.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <unistd.h>

#include "poly/Polyhedron.h"

namespace tav {
namespace {

// Looks down -z from (1, 2, 3); dir and up are not unit length. A near distance of 0 gives a
// pyramid with its apex at the eye, a positive one a frustum.
CameraVolume Frustum(double nearDistance = 1, double farDistance = 10) {
  CameraVolume v;
  v.eye = {1, 2, 3};
  v.dir = {0, 0, -2};
  v.up = {0, 3, 0};
  v.fov = 0.8;
  v.nearDistance = nearDistance;
  v.farDistance = farDistance;
  return v;
}

Polyhedron Built(const CameraVolume& volume) {
  Polyhedron p;
  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void.
  EXPECT_TRUE(p.BuildFromCamera(volume));
  return p;
}

// Adding dd to d raises Evaluate by dd at every point, so a positive dd widens the kept side and
// leaves every current vertex strictly inside.
Plane Shifted(Plane p, float dd) {
  return {p.a, p.b, p.c, p.d + dd};
}
// Negating all four coefficients negates Evaluate everywhere, swapping the kept and removed sides.
Plane Flipped(Plane p) {
  return {-p.a, -p.b, -p.c, -p.d};
}

// The boundary invariants every build and clip must keep: Euler's formula, closed face walks
// with consistent back references, unit inward planes containing their own vertices.
void ExpectValid(const Polyhedron& p) {
  ASSERT_FALSE(p.Empty());
  EXPECT_EQ(p.VertexCount() - p.EdgeCount() + p.FaceCount(), 2);
  std::vector<int> edgesAt(p.VertexCount(), 0);
  for (const PolyEdge& e : p.Edges()) {
    // On a closed surface every edge has a face on both sides, so neither face index may be unset.
    ASSERT_GE(e.face1, 0);
    ASSERT_GE(e.face2, 0);
    ++edgesAt[e.vertex1];
    ++edgesAt[e.vertex2];
  }
  // A vertex's order must equal the number of edges that end at it.
  for (int v = 0; v < p.VertexCount(); ++v) EXPECT_EQ(p.Vertices()[v].order, edgesAt[v]);
  const Vec3 centroid = p.Centroid();
  for (int f = 0; f < p.FaceCount(); ++f) {
    const PolyFace& face = p.Faces()[f];
    const Plane& q = face.plane;
    // The planes are normalized over all four coefficients, not only the normal, so a²+b²+c²+d² is
    // 1.
    EXPECT_NEAR(q.a * q.a + q.b * q.b + q.c * q.c + q.d * q.d, 1.0, 1e-5);
    // Inward planes evaluate positive at the centroid.
    EXPECT_GT(q.Evaluate(centroid), 0) << "face " << f;
    std::vector<int> walk = p.FaceVertices(f);
    ASSERT_EQ(int(walk.size()), face.order);
    // A face walk visits each of its vertices once.
    EXPECT_EQ(std::set<int>(walk.begin(), walk.end()).size(), walk.size()) << "face " << f;
    for (int v : walk) EXPECT_NEAR(q.Evaluate(p.Vertices()[v].Position()), 0, 1e-4);
    // Every vertex lies on the inner side of every face within tolerance, which makes the shape
    // convex.
    for (const PolyVertex& v : p.Vertices()) EXPECT_GT(q.Evaluate(v.Position()), -1e-4);
  }
}

// Exact equality of positions and planes, for results that should be copied unchanged or computed
// identically.
void ExpectSame(const Polyhedron& a, const Polyhedron& b) {
  ASSERT_EQ(a.VertexCount(), b.VertexCount());
  ASSERT_EQ(a.EdgeCount(), b.EdgeCount());
  ASSERT_EQ(a.FaceCount(), b.FaceCount());
  for (int i = 0; i < a.VertexCount(); ++i)
    EXPECT_EQ(a.Vertices()[i].Position(), b.Vertices()[i].Position());
  for (int i = 0; i < a.FaceCount(); ++i) EXPECT_EQ(a.Faces()[i].plane, b.Faces()[i].plane);
}

TEST(Polyhedron, NewIsEmpty) {
  Polyhedron p;
  EXPECT_TRUE(p.Empty());
  EXPECT_EQ(p.EdgeCount(), 0);
  EXPECT_EQ(p.FaceCount(), 0);
}

TEST(Polyhedron, CameraVolumes) {
  struct Case {
    double nearDistance;
    int vertices, edges, faces;
  };
  // Near 0 gives the pyramid, 5 - 8 + 5 = 2; near 1 the frustum, 8 - 12 + 6 = 2.
  for (Case c : {Case{0, 5, 8, 5}, Case{1, 8, 12, 6}}) {
    SCOPED_TRACE(c.nearDistance);
    Polyhedron p = Built(Frustum(c.nearDistance, 10));
    EXPECT_EQ(p.VertexCount(), c.vertices);
    EXPECT_EQ(p.EdgeCount(), c.edges);
    EXPECT_EQ(p.FaceCount(), c.faces);
    ExpectValid(p);
  }
  // The pyramid's apex is the eye; the frustum's first vertex lies on the near plane.
  EXPECT_EQ(Built(Frustum(0, 10)).Vertices()[0].Position(), (Vec3{1, 2, 3}));
  // One unit along dir from the eye at z = 3 is z = 2, so dir's length of 2 is ignored and
  // distances are measured along its unit direction.
  EXPECT_NEAR(Built(Frustum()).Vertices()[0].z, 2.0f, 1e-6);
}

TEST(Polyhedron, ClipByOwnFacePlaneShiftedOutwardIsUntouched) {
  Polyhedron p = Built(Frustum());
  for (const PolyFace& face : p.Faces()) {
    Polyhedron copy;
    // With the plane shifted outward no vertex is cut, so the clip reports untouched and copies p
    // unchanged.
    EXPECT_EQ(p.ClipByPlane(Shifted(face.plane, 1), &copy), kClipUntouched);
    ExpectSame(copy, p);
  }
}

TEST(Polyhedron, ClipByPlaneWithEverythingOutsideIsEmpty) {
  Polyhedron p = Built(Frustum());
  // The output starts as a pyramid, which shows that an empty result overwrites what it held.
  Polyhedron result = Built(Frustum(0));
  // Vertices evaluate at least 0 on the face plane, so at most 0 once flipped and at most -1 once
  // shifted: all of them are outside.
  Plane outside = Shifted(Flipped(p.Faces()[0].plane), -1);
  EXPECT_EQ(p.ClipByPlane(outside, &result), kClipEmpty);
  EXPECT_TRUE(result.Empty());
  EXPECT_EQ(p.VertexCount(), 8);  // the source is untouched
}

TEST(Polyhedron, ClipBetweenNearAndFar) {
  Polyhedron p = Built(Frustum());
  Plane middle = {0, 0, 1, 2};  // keeps z > -2, i.e. distances 1..5 from the eye at z = 3
  Polyhedron result;
  // Cutting across the four side faces between near and far leaves another frustum, 8 vertices, 12
  // edges and 6 faces.
  ASSERT_EQ(p.ClipByPlane(middle, &result), kClipClipped);
  EXPECT_EQ(result.VertexCount(), 8);
  EXPECT_EQ(result.EdgeCount(), 12);
  EXPECT_EQ(result.FaceCount(), 6);
  ExpectValid(result);
  for (const PolyVertex& v : result.Vertices()) EXPECT_GE(middle.Evaluate(v.Position()), -1e-8);

  // In place gives the same polyhedron.
  ASSERT_EQ(p.ClipByPlane(middle), kClipClipped);
  ExpectSame(p, result);
}

TEST(Polyhedron, ClipThroughVerticesShiftsThePlane) {
  // A plane through the four near corners: no vertex may be cut on the plane itself, the
  // near face survives whole.
  Polyhedron p = Built(Frustum());
  // On this plane four vertices evaluate exactly 0 and the rest are positive.
  Plane nearFace = p.Faces()[0].plane;
  Polyhedron result;
  int r = p.ClipByPlane(nearFace, &result);
  EXPECT_NE(r, kClipEmpty);
  ExpectValid(result);
  EXPECT_EQ(result.VertexCount(), 8);
}

TEST(Polyhedron, ClipOffACorner) {
  Polyhedron p = Built(Frustum());
  // The plane is normal to the corner-to-centroid direction, half a unit in from vertex 6, so only
  // that corner is cut off.
  const Vec3 corner = p.Vertices()[6].Position();
  const Vec3 centroid = p.Centroid();
  Vec3 n = centroid - corner;
  Normalize(n);
  Vec3 at = corner + 0.5f * n;
  Plane plane = {n.x, n.y, n.z, -Dot(n, at)};
  ASSERT_EQ(p.ClipByPlane(plane), kClipClipped);
  // The corner has order 3: 8 - 1 + 3 = 10 vertices, 6 + 1 = 7 faces and 12 + 3 = 15 edges, and 10
  // - 15 + 7 = 2.
  EXPECT_EQ(p.VertexCount(), 10);  // one vertex lost, three cut points gained
  EXPECT_EQ(p.FaceCount(), 7);
  ExpectValid(p);
}

TEST(Polyhedron, IntersectIdenticalFrustaIsUntouched) {
  Polyhedron a = Built(Frustum()), b = Built(Frustum());
  Polyhedron result;
  // Every face of b already bounds a, so no cut happens and the result is a exactly.
  EXPECT_EQ(Polyhedron::Intersect(a, b, result), kClipUntouched);
  ExpectSame(result, a);
}

TEST(Polyhedron, IntersectTurnedFrusta) {
  CameraVolume turned = Frustum();
  // The turned view shares the eye but not the direction, so the two volumes overlap only in part.
  turned.dir = {0.3, 0, -1};
  Polyhedron a = Built(Frustum()), b = Built(turned), result;
  ASSERT_EQ(Polyhedron::Intersect(a, b, result), kClipClipped);
  ExpectValid(result);
  // Each vertex of the intersection must lie inside both volumes.
  for (const PolyVertex& v : result.Vertices())
    for (const Polyhedron* volume : {&a, &b})
      for (const PolyFace& face : volume->Faces())
        EXPECT_GT(face.plane.Evaluate(v.Position()), -1e-4);

  // Far apart: nothing in common.
  CameraVolume away = Frustum();
  // An eye 99 units away along x with a far distance of 10 leaves no overlap.
  away.eye = {100, 2, 3};
  Polyhedron c = Built(away);
  EXPECT_EQ(Polyhedron::Intersect(a, c, result), kClipEmpty);
}

// Random planes through points inside a random frustum: every clipped vertex is on the kept
// side, inside the original volume, and the boundary stays a valid closed structure.
TEST(Polyhedron, RandomClipsKeepTheBoundary) {
  // A fixed seed makes every trial reproducible.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    CameraVolume volume;
    volume.eye = {unit(rng) * 5, unit(rng) * 5, unit(rng) * 5};
    // dir's z part lies in 1 to 3 and up's x part in 1 to 3, so neither vector is zero.
    volume.dir = {unit(rng), unit(rng), unit(rng) + 2};
    volume.up = {unit(rng) + 2, unit(rng), unit(rng)};
    volume.fov = 0.3 + (unit(rng) + 1);
    // Every fourth trial builds a pyramid; otherwise near lies in 0.1 to 2.1 and far lies 1 to 9
    // beyond it.
    volume.nearDistance = trial % 4 == 0 ? 0 : 0.1 + unit(rng) + 1;
    volume.farDistance = volume.nearDistance + 1 + 4 * (unit(rng) + 1);
    Polyhedron original = Built(volume);

    Polyhedron p = original;
    for (int cut = 0; cut < 3; ++cut) {
      Vec3 inner = p.Centroid();
      Vec3 n = {float(unit(rng)), float(unit(rng)), float(unit(rng))};
      Normalize(n);
      // The plane passes s = 0 to 0.5 behind the centroid along n, so it evaluates s ≥ 0 at the
      // centroid and keeps the centroid side.
      Vec3 at = inner - float(std::fabs(unit(rng)) * 0.5) * n;
      Plane plane = {n.x, n.y, n.z, -Dot(n, at)};
      int r = p.ClipByPlane(plane);
      ASSERT_NE(r, kClipEmpty);  // the centroid side is never empty for a plane this close
      ExpectValid(p);
      for (const PolyVertex& v : p.Vertices()) {
        // Cut points lie on the plane up to their rounding to float.
        EXPECT_GE(plane.Evaluate(v.Position()), -1e-5);
        for (const PolyFace& face : original.Faces())
          EXPECT_GT(face.plane.Evaluate(v.Position()), -1e-4);
      }
    }
  }
}

TEST(Polyhedron, PlaneThroughAndCutEdge) {
  Plane plane;
  // Collinear points span no plane, so PlaneThrough fails.
  EXPECT_FALSE(PlaneThrough({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, plane));
  // Three points on z = 1 give a normal along +z; with all four coefficients normalized c = 1/√2
  // and d = -1/√2, so (5, -3, 1) evaluates to 0.
  ASSERT_TRUE(PlaneThrough({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, plane));
  EXPECT_NEAR(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c + plane.d * plane.d, 1,
              1e-6);
  EXPECT_NEAR(plane.Evaluate({5, -3, 1}), 0, 1e-6);
  EXPECT_GT(plane.Evaluate({0, 0, 2}), 0);  // counter-clockwise seen from +z: normal +z

  Vec3 point;
  // The segment runs from z = 0 to z = 4 and crosses z = 1 at (0.5, 0.5, 1).
  ASSERT_TRUE(CutEdge(plane, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 4}, point));
  EXPECT_EQ(point, (Vec3{0.5f, 0.5f, 1}));
  // Both ends lie at z = 3, so the segment never meets the plane.
  EXPECT_FALSE(CutEdge(plane, {0, 0, 3}, {1, 2, 3}, point));  // parallel
}

TEST(Polyhedron, TextRoundTrip) {
  Polyhedron p = Built(Frustum());
  ASSERT_EQ(p.ClipByPlane({0.3f, 0.1f, 0.9f, 1.5f}), kClipClipped);
  std::string text = p.WriteText();
  // The header gives vertex, face and edge counts, here 8, 6 and 12, after a leading space.
  EXPECT_EQ(text.rfind(" 8 6 12\n", 0), 0u) << text;
  Polyhedron q;
  ASSERT_TRUE(q.ReadText(text));
  ASSERT_EQ(q.VertexCount(), p.VertexCount());
  ASSERT_EQ(q.FaceCount(), p.FaceCount());
  // The text lists faces only, so ReadText must rebuild the same number of edges.
  EXPECT_EQ(q.EdgeCount(), p.EdgeCount());
  for (int i = 0; i < p.VertexCount(); ++i) {
    EXPECT_NEAR(q.Vertices()[i].x, p.Vertices()[i].x, 1e-6);
    EXPECT_NEAR(q.Vertices()[i].y, p.Vertices()[i].y, 1e-6);
    EXPECT_NEAR(q.Vertices()[i].z, p.Vertices()[i].z, 1e-6);
  }
  ExpectValid(q);

  // Through a file in a temporary folder.
  auto path =
      std::filesystem::temp_directory_path() / ("tav_poly_" + std::to_string(::getpid()) + ".txt");
  ASSERT_TRUE(p.WriteFile(path.string()));
  Polyhedron r;
  EXPECT_TRUE(r.ReadFile(path.string()));
  EXPECT_EQ(r.VertexCount(), 8);
  std::filesystem::remove(path);
  // A failed ReadFile leaves the polyhedron it already held.
  EXPECT_FALSE(r.ReadFile(path.string()));
  EXPECT_EQ(r.VertexCount(), 8);
}

TEST(Polyhedron, ReaderRejectsMalformedText) {
  // A unit cube: counts, eight vertices, then six faces, each its vertex count followed by
  // indices.
  const std::string cube =
      "8 6 12\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
      "4 0 1 2 3\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";
  // Empty, truncated, negative, oversized and non-numeric inputs, including NaN, must all be
  // rejected.
  const char* bad[] = {
      "",
      "8 6",
      "8 6 12\n0 0 0\n1 0",  // vertices cut short
      "8 6 12\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n4 0 1 2 3\n4 4 5",
      "-8 6 12\n",          // negative count
      "2000000000 6 12\n",  // lying count
      "8 2000000000 12\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n",
      "8 6 12\n0 0 0\n1 0 x\n",  // not a number
      "8 6 12\n0 0 0\n1 0 nan\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n",
  };
  Polyhedron p;
  ASSERT_TRUE(p.ReadText(cube));
  ExpectValid(p);
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(p.ReadText(text));
  }
  // Damaged faces: an index out of range, a two-vertex face, a repeated vertex, an open
  // surface, an edge on three faces.
  const std::pair<std::string, std::string> faceDamage[] = {
      {"4 4 5 6 7", "4 4 5 6 8"}, {"4 4 5 6 7", "4 4 5 6 -1"}, {"4 4 5 6 7", "2 4 5"},
      {"4 4 5 6 7", "4 4 5 5 7"}, {"4 4 5 6 7", "3 4 5 6"},    {"4 3 0 4 7", "4 0 1 2 3"},
  };
  for (const auto& [from, to] : faceDamage) {
    std::string text = cube;
    // Only the first occurrence is replaced, so exactly one face line changes.
    text.replace(text.find(from), from.size(), to);
    SCOPED_TRACE(text);
    EXPECT_FALSE(p.ReadText(text));
  }
  EXPECT_EQ(p.VertexCount(), 8);  // the last good polyhedron is kept
  ExpectValid(p);
}

TEST(Polyhedron, Dumps) {
  Polyhedron p = Built(Frustum(0));
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  p.DumpTopology(out);
  p.Dump("volume", out);
  // Rewinds before reading back what the dumps wrote.
  std::rewind(out);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  std::fclose(out);
  // The pyramid's apex is vertex 0 at the eye, joined to the four base corners, so its order is 4.
  EXPECT_NE(text.find(" vertex [ 0 ] at ( 1 , 2 , 3 ) with order 4 and edge "), std::string::npos);
  EXPECT_NE(text.find(" edge [ 0 ] connects ( 0 , 2 ) separates ( 0 , "), std::string::npos);
  EXPECT_NE(text.find("\n volume -- Vektrum Data Structure Dump --\nVertices:\n  vert[0]:: addr: "),
            std::string::npos);
  EXPECT_NE(text.find("position:( 1.000000,  2.000000,  3.000000 ) edge: "), std::string::npos);
  EXPECT_NE(text.find("Faces:\n  face[0]:: addr: "), std::string::npos);
  // The pyramid's side faces are triangles.
  EXPECT_NE(text.find("numVerts = 3  edge: "), std::string::npos);
}

}  // namespace
}  // namespace tav
