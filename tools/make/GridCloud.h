// Patches for the points of an organised cloud (a scanner's sweep, a depth camera's frame)
// from their neighbours on the sensor's grid, as a depth view's pixels take theirs
// (GridPatch.h): no neighbour search, and no neighbour taken from across a depth jump.
#pragma once

#include <optional>
#include <vector>

#include "LoadedPoints.h"
#include "SurfacePoint.h"

namespace tav::make {

// Gives every point of the grids a parallelogram patch reaching a little past halfway to its
// neighbours on the grid that lie on the same surface (a point's own size at its depth, facing
// the sensor, along an axis without one), in the plane of the normal the file gives
// (normals[i], zero for none) where there is one. Answers the typical patch radius (the
// median), or nothing when the grids do not hold every point once or do not look like a
// sensor's (neighbouring places turned by more than two full turns across the grid, as points
// written in no order are, or most neighbouring points edge-on to the sensor, which the file
// then places wrongly): those clouds are left untouched, for FitPointPatches.
std::optional<float> FitGridPatches(std::vector<SurfacePoint>& points,
                                    const std::vector<Vec3>& normals,
                                    const std::vector<PointGrid>& grids, unsigned threads = 0);

}  // namespace tav::make
