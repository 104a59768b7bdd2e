// How far a point's round patch must reach so that the patches of a cloud leave no gap
// between their points: random points leave empty discs much wider than their typical
// spacing, which patches reaching a fixed number of neighbours do not always close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/Vec.h"

namespace tav::make {

// How far from a point, in its own reaches (its kPatchNeighbours-th neighbour's distance),
// the centre of an empty circle through it may lie before the point counts as lying on the
// edge of a hole in the surface (or of the cloud) rather than beside a gap between random
// points.
inline constexpr float kWidestGap = 3.0f;

// The most neighbours CoveringReach takes: enough to settle the cell of a point beside the
// widest gaps random points leave.
inline constexpr int kMostCoveringNeighbours = 96;

// The reach of the point at `centre` that covers its share of the surface up to its
// neighbours: in the plane through it across `normal` (unit length), the farthest point of
// every Delaunay triangle it is a corner of that lies nearer to it than to the triangle's
// other corners. Every point of such a triangle is then within the reach of one of its
// corners. The neighbours come one at a time, nearest first (the point itself may come
// first), so that a caller that finds them in rounds goes on where the last round ended;
// `reach` is the point's own reach. Triangles whose circumcentre lies farther than
// kWidestGap * reach from the point, as they do at the edges of the cloud, count for nothing.
class CoveringCell {
 public:
  CoveringCell(const Vec3& centre, const Vec3& normal, float reach);

  // Cuts the point's cell by the next neighbour. False once no more neighbours are wanted:
  // the cell is settled, or holds kMostCoveringNeighbours of them.
  bool Take(const Vec3& neighbour);

  // False while a farther neighbour could still cut the cell (and so change its triangles):
  // more neighbours may tell more.
  [[nodiscard]] bool Settled() const { return settled_; }

  // The covering reach up to the neighbours taken: at most `reach` (0 as soon as the nearest
  // neighbours showed that `reach` covers the point's share) when the point needs no more.
  [[nodiscard]] float Reach() const;

  // A convex polygon in the tangent plane. Each corner names the site whose bisector holds
  // the edge from it to the next corner (-1: the bounding box).
  struct Polygon {
    struct Corner {
      float x, y;
      int edge;
    };
    // Each cut adds at most one corner to the box's four.
    static constexpr int kMost = 4 + kMostCoveringNeighbours;
    Corner corners[kMost];
    int count = 0;

    void Add(float x, float y, int edge) { corners[count++] = {x, y, edge}; }
  };
  // A neighbour in the tangent plane, relative to the point, with the half-plane of the
  // points nearer the point than it: Dot(p, d) <= half. Left uninitialised: a cell is made
  // for every point of a cloud, and most take only a few sites.
  struct Site {
    float x, y, half;
  };

 private:
  Vec3 centre_, u_, v_;
  float reach_;
  float farthest_;  // the squared distance of the cell's farthest corner
  bool settled_ = false, covered_ = false;
  int siteCount_ = 0;
  Site sites_[kMostCoveringNeighbours];
  Polygon buffers_[2];
  Polygon* cell_ = &buffers_[0];
  Polygon* spare_ = &buffers_[1];
};

// CoveringCell over `count` neighbours at once; `settled` as CoveringCell::Settled.
float CoveringReach(const Vec3& centre, const Vec3& normal, const Vec3* neighbours, size_t count,
                    float reach, bool& settled);

}  // namespace tav::make
