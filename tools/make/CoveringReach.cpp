#include "CoveringReach.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tav::make {

namespace {

using Polygon = CoveringCell::Polygon;
using Site = CoveringCell::Site;

// Each corner's side of the bisector of site s, measured once for both edges it ends (> 0:
// beyond it); answers whether any corner lies beyond.
bool Sides(const Polygon& in, const Site& s, float* side) {
  bool beyond = false;
  for (int i = 0; i < in.count; ++i) {
    side[i] = in.corners[i].x * s.x + in.corners[i].y * s.y - s.half;
    beyond |= !(side[i] <= 0.0f);
  }
  return beyond;
}

// The part of `in` on the near side of the bisector of site `index` (its corners' `side`s),
// into `out`; answers the squared distance of its farthest corner.
float Clip(const Polygon& in, const float* side, int index, Polygon& out) {
  out.count = 0;
  float most = 0.0f;
  for (int i = 0; i < in.count; ++i) {
    const int j = i + 1 < in.count ? i + 1 : 0;
    const Polygon::Corner& a = in.corners[i];
    const Polygon::Corner& b = in.corners[j];
    const float fa = side[i], fb = side[j];
    if (fa <= 0.0f) {
      out.Add(a.x, a.y, a.edge);
      most = std::max(most, a.x * a.x + a.y * a.y);
    }
    if ((fa <= 0.0f) != (fb <= 0.0f)) {
      const float t = fa / (fa - fb);
      const float x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
      // Where the outline leaves the kept side, the new edge along the bisector starts;
      // where it comes back, the old edge goes on.
      out.Add(x, y, fa <= 0.0f ? index : a.edge);
      most = std::max(most, x * x + y * y);
    }
  }
  return most;
}

// Clip by site s, numbered `index`.
float Clip(const Polygon& in, const Site& s, int index, Polygon& out) {
  float side[Polygon::kMost];
  Sides(in, s, side);
  return Clip(in, side, index, out);
}

// Whether corner (x, y) of the point's cell, the centre of an empty circle through the point,
// lies amid the surface rather than beyond its edge: the sites on the circle (within a
// rounding error, since points on a grid lie on one circle together) and the point surround
// it, with no gap of half a turn between them.
bool Surrounded(const Site* sites, int count, float x, float y) {
  constexpr float kPi = std::numbers::pi_v<float>;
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
  float widest = angles[0] + 2.0f * kPi - angles[n - 1];
  for (int k = 1; k < n; ++k) widest = std::max(widest, angles[k] - angles[k - 1]);
  return widest < kPi;
}

}  // namespace

CoveringCell::CoveringCell(const Vec3& centre, const Vec3& normal, float reach)
    : centre_(centre), reach_(reach) {
  const Vec3 helper = std::fabs(normal.x) < 0.6f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  u_ = Normalized(Cross(normal, helper));
  v_ = Cross(normal, u_);
  // The point's Voronoi cell among its neighbours, within a box that marks the cells left
  // open (at the edge of the cloud or of a hole).
  const float box = kWidestGap * reach;
  cell_->Add(-box, -box, -1);
  cell_->Add(box, -box, -1);
  cell_->Add(box, box, -1);
  cell_->Add(-box, box, -1);
  farthest_ = 2.0f * box * box;
}

bool CoveringCell::Take(const Vec3& neighbour) {
  if (settled_ || siteCount_ >= kMostCoveringNeighbours) return false;
  const Vec3 d = neighbour - centre_;
  Site s{Dot(d, u_), Dot(d, v_), 0.0f};
  const float squared = s.x * s.x + s.y * s.y;
  if (!(squared > 1e-12f * reach_ * reach_)) return true;  // the point itself, or one on it
  // Nearest first: a neighbour whose bisector passes beyond every corner cuts nothing, and
  // nor does any farther one.
  if (0.25f * squared > farthest_) {
    settled_ = true;
    return false;
  }
  s.half = 0.5f * squared;
  sites_[siteCount_] = s;
  // A site whose bisector passes beyond every corner leaves the cell as it is.
  float side[Polygon::kMost];
  if (Sides(*cell_, s, side)) {
    farthest_ = Clip(*cell_, side, siteCount_, *spare_);
    std::swap(cell_, spare_);
  }
  ++siteCount_;
  // Cuts only shrink the cell: once it lies within the point's own reach (as it does for
  // most points after their nearest few), nothing needs more.
  if (farthest_ <= reach_ * reach_) settled_ = covered_ = true;
  return !settled_ && siteCount_ < kMostCoveringNeighbours;
}

float CoveringCell::Reach() const {
  if (covered_) return 0.0f;
  // A corner between the bisectors of sites a and b is the circumcentre of the Delaunay
  // triangle (point, a, b), or of a polygon of sites on one circle. The point covers up to the
  // corner when the sites on its circle surround it; otherwise (an obtuse triangle, or one at
  // the edge of the cloud) the part of the triangle nearer the point than to a and b.
  const float reach = reach_;
  const Site* sites = sites_;
  const Polygon* cell = cell_;
  float covered = 0.0f;
  for (int i = 0; i < cell->count; ++i) {
    const Polygon::Corner& c = cell->corners[i];
    const int a = cell->corners[i > 0 ? i - 1 : cell->count - 1].edge, b = c.edge;
    const float corner = c.x * c.x + c.y * c.y;
    // The triangle's part lies within its circle, and so within the corner's distance.
    if (a < 0 || b < 0 || a == b || corner <= reach * reach) continue;
    if (Surrounded(sites, siteCount_, c.x, c.y)) {
      covered = std::max(covered, corner);
      continue;
    }
    Polygon triangle, half;
    triangle.Add(0.0f, 0.0f, -1);
    triangle.Add(sites[a].x, sites[a].y, -1);
    triangle.Add(sites[b].x, sites[b].y, -1);
    Clip(triangle, sites[a], a, half);
    covered = std::max(covered, Clip(half, sites[b], b, triangle));
  }
  return std::sqrt(covered);
}

float CoveringReach(const Vec3& centre, const Vec3& normal, const Vec3* neighbours, size_t count,
                    float reach, bool& settled) {
  CoveringCell cell(centre, normal, reach);
  for (size_t k = 0; k < count && cell.Take(neighbours[k]); ++k) {
  }
  settled = cell.Settled();
  return cell.Reach();
}

}  // namespace tav::make
