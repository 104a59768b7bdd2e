#include "CoveringReach.h"

#include <algorithm>
#include <cmath>

namespace tav::make {

namespace {

// A neighbour in the tangent plane, relative to the point, with the half-plane of the points
// nearer the point than it: Dot(p, d) <= half.
struct Site {
  float x = 0.0f, y = 0.0f, half = 0.0f;
};

// A convex polygon in the tangent plane; edge[i] names the site whose bisector holds the edge
// from corner i to corner i + 1 (-1: the bounding box).
struct Polygon {
  // Each cut adds at most one corner to the box's four.
  static constexpr int kMost = 4 + kMostCoveringNeighbours;
  float x[kMost], y[kMost];
  int edge[kMost];
  int count = 0;

  void Add(float px, float py, int e) {
    x[count] = px, y[count] = py, edge[count] = e;
    ++count;
  }

  // Keeps the part nearer the point than site s (numbered `index`).
  void Clip(const Site& s, int index) {
    Polygon out;
    for (int i = 0; i < count; ++i) {
      const int j = i + 1 < count ? i + 1 : 0;
      const float fi = x[i] * s.x + y[i] * s.y - s.half;
      const float fj = x[j] * s.x + y[j] * s.y - s.half;
      if (fi <= 0.0f) out.Add(x[i], y[i], edge[i]);
      if ((fi <= 0.0f) != (fj <= 0.0f)) {
        const float t = fi / (fi - fj);
        // Entering: the edge goes on along the old one; leaving: along the bisector, which
        // the corner before took.
        out.Add(x[i] + t * (x[j] - x[i]), y[i] + t * (y[j] - y[i]), fi <= 0.0f ? index : edge[i]);
      }
    }
    std::copy_n(out.x, out.count, x);
    std::copy_n(out.y, out.count, y);
    std::copy_n(out.edge, out.count, edge);
    count = out.count;
  }

  // The squared distance of the corner farthest from the point.
  [[nodiscard]] float Farthest() const {
    float most = 0.0f;
    for (int i = 0; i < count; ++i) most = std::max(most, x[i] * x[i] + y[i] * y[i]);
    return most;
  }
};

// Whether corner (x, y) of the point's cell, the centre of an empty circle through the point,
// lies amid the surface rather than beyond its edge: the sites on the circle (within a
// rounding error, since points on a grid lie on one circle together) and the point surround
// it, with no gap of half a turn between them.
bool Surrounded(const Site* sites, int count, float x, float y) {
  const float squared = (x * x + y * y) * 1.002f;
  float angles[kMostCoveringNeighbours + 1];
  int n = 0;
  angles[n++] = std::atan2(-y, -x);
  for (int k = 0; k < count; ++k) {
    const float dx = sites[k].x - x, dy = sites[k].y - y;
    if (dx * dx + dy * dy <= squared) angles[n++] = std::atan2(dy, dx);
  }
  if (n < 3) return false;
  std::sort(angles, angles + n);
  float widest = angles[0] + 2.0f * float(M_PI) - angles[n - 1];
  for (int k = 1; k < n; ++k) widest = std::max(widest, angles[k] - angles[k - 1]);
  return widest < float(M_PI);
}

}  // namespace

float CoveringReach(const Vec3& centre, const Vec3& normal, const Vec3* neighbours, size_t count,
                    float reach, bool& settled) {
  const Vec3 helper = std::fabs(normal.x) < 0.6f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  const Vec3 u = Normalized(Cross(normal, helper)), v = Cross(normal, u);
  Site sites[kMostCoveringNeighbours];
  int siteCount = 0;
  // The point's Voronoi cell among its neighbours, within a box that marks the cells left
  // open (at the edge of the cloud or of a hole).
  const float box = kWidestGap * reach;
  Polygon cell;
  cell.Add(-box, -box, -1);
  cell.Add(box, -box, -1);
  cell.Add(box, box, -1);
  cell.Add(-box, box, -1);
  settled = false;
  for (size_t k = 0; k < count && siteCount < kMostCoveringNeighbours; ++k) {
    const Vec3 d = neighbours[k] - centre;
    Site s{Dot(d, u), Dot(d, v), 0.0f};
    const float squared = s.x * s.x + s.y * s.y;
    if (!(squared > 1e-12f * reach * reach)) continue;  // the point itself, or one on it
    // Nearest first: a neighbour whose bisector passes beyond every corner cuts nothing, and
    // nor does any farther one.
    if (0.25f * squared > cell.Farthest()) {
      settled = true;
      break;
    }
    s.half = 0.5f * squared;
    sites[siteCount] = s;
    cell.Clip(s, siteCount++);
  }
  // A corner between the bisectors of sites a and b is the circumcentre of the Delaunay
  // triangle (point, a, b), or of a polygon of sites on one circle. The point covers up to the
  // corner when the sites on its circle surround it; otherwise (an obtuse triangle, or one at
  // the edge of the cloud) the part of the triangle nearer the point than to a and b.
  float farthest = 0.0f;
  for (int i = 0; i < cell.count; ++i) {
    const int a = cell.edge[i > 0 ? i - 1 : cell.count - 1], b = cell.edge[i];
    if (a < 0 || b < 0 || a == b) continue;
    if (Surrounded(sites, siteCount, cell.x[i], cell.y[i])) {
      farthest = std::max(farthest, cell.x[i] * cell.x[i] + cell.y[i] * cell.y[i]);
      continue;
    }
    Polygon share;
    share.Add(0.0f, 0.0f, -1);
    share.Add(sites[a].x, sites[a].y, -1);
    share.Add(sites[b].x, sites[b].y, -1);
    share.Clip(sites[a], a);
    share.Clip(sites[b], b);
    farthest = std::max(farthest, share.Farthest());
  }
  return std::sqrt(farthest);
}

}  // namespace tav::make
