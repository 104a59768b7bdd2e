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
// corners. `neighbours` are the positions of its nearest neighbours, nearest first (the point
// itself may come first); `reach` is its own reach. Triangles whose circumcentre lies farther
// than kWidestGap * reach from the point, as they do at the edges of the cloud, count for
// nothing. Answers at most `reach` (0 as soon as the nearest neighbours show that `reach`
// covers the point's share) when the point needs no more. `settled` tells whether the
// neighbours given were enough: false when a farther neighbour could still cut the cell (and
// so change its triangles), and then more neighbours may tell more.
float CoveringReach(const Vec3& centre, const Vec3& normal, const Vec3* neighbours, size_t count,
                    float reach, bool& settled);

}  // namespace tav::make
