// Point clouds: files of vertices without faces (PLY, OBJ and the other formats assimp reads)
// as surface points, with the normals and patches their neighbours give them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileOrigin.h"
#include "SensorPose.h"
#include "SurfacePoint.h"

namespace tav::make {

enum class GridRefusal : uint8_t;  // GridCloud.h
struct SplatCounts;                // GaussianSplats.h

// How many nearest neighbours a point's patch reaches, and how many its estimated normal is
// fitted to (more, since a plane through a few scattered points tilts with every one of them).
inline constexpr int kPatchNeighbours = 8;
inline constexpr int kNormalNeighbours = 24;

// Reads the vertices of a file that has no faces: colours from the vertices (white without
// any), normals from the file or estimated, patches from the local spacing. False with an
// empty error when the file is no point cloud (unreadable, or with faces), and with a one-line
// reason when it is one that holds no usable point, or a PLY file that cannot be read.
// The points' places are relative to `origin` where one is given (see FileOrigin). `progress`
// hears the share of the patches fitted now and then. `sensor` hears the pose of the sensor
// the file says it was scanned from, if any (see SensorPose). The points of an organised cloud
// (a PTX scan, a PCD file of more than one row) take their normals and patches from their
// neighbours on the sensor's grid (FitGridPatches) unless `fromGrid` is false; the others, and
// the points of grids that are no sensor's, from FitPointPatches (among themselves, where
// other grids are fitted). `refusals` hears why each grid was or was not fitted (none where
// `fromGrid` is false). A file of Gaussian splats (GaussianSplats.h) gives every point its
// patch: `splats` sets the least opacity kept and hears what was read and left out.
bool LoadPointCloud(const std::string& path, std::vector<SurfacePoint>& points, std::string& error,
                    unsigned threads = 0, FileOrigin* origin = nullptr,
                    const std::function<void(double)>& progress = {},
                    std::optional<SensorPose>* sensor = nullptr, bool fromGrid = true,
                    std::vector<GridRefusal>* refusals = nullptr, SplatCounts* splats = nullptr);

// Whether the file is named as one of the cloud formats (text clouds, PCD, LAS, PTX): files
// of points without surfaces, which only LoadPointCloud reads.
[[nodiscard]] bool IsCloudFile(const std::filesystem::path& path);

// Gives every point a round patch reaching its kPatchNeighbours-th nearest neighbour, or
// farther where its neighbours leave a wider gap (CoveringReach), about its normal: the one
// given (normals[i]), or where that is missing or zero, the normal of the plane that fits its
// kNormalNeighbours nearest neighbours best. The points are put in the
// order of a space-filling curve first, which keeps the work on neighbours in the caches.
// Answers the typical reach (the median); no patch is smaller than kSmallestPatch.
float FitPointPatches(std::vector<SurfacePoint>& points, std::vector<Vec3> normals,
                      unsigned threads = 0, const std::function<void(double)>& progress = {});

}  // namespace tav::make
