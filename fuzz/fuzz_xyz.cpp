// Text point clouds (.xyz, .pts, .txt), as tav make reads them: the reader on the bytes, then
// the cloud with its patches fitted, through the file.
//
// A refused file says why in one line that starts with the format's name. An accepted one
// gives a point (with a normal, zero or not) for at most every line, each at a finite place
// within the reach the reader keeps; the loaded cloud's points have patches of a size the
// projection handles.
#include <algorithm>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/PointCloud.h"
#include "make/TextCloudReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  using namespace tav::make;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  make::LoadedPoints loaded;
  std::string reason;
  if (ReadTextCloud(bytes, "XYZ", loaded, reason)) {
    const auto lines = std::size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    Require(loaded.points.size() <= lines, "no more points than lines");
    Require(loaded.normals.size() == loaded.points.size(), "a normal (maybe zero) per point");
    for (const SurfacePoint& p : loaded.points)
      Require(Finite(p.position) && std::fabs(p.position.x) <= kFarthestPoint &&
                  std::fabs(p.position.y) <= kFarthestPoint &&
                  std::fabs(p.position.z) <= kFarthestPoint,
              "a point lies at a finite place within reach");
  } else {
    Require(reason.starts_with("XYZ") && reason.find('\n') == std::string::npos,
            "a refused text cloud says why in one line naming the format", reason);
  }

  const std::filesystem::path input = WriteInput("input.xyz", data, size);
  std::vector<SurfacePoint> points;
  std::string error;
  if (!LoadPointCloud(input.string(), points, error, 1)) {
    Require(error.find('\n') == std::string::npos &&
                error.find(input.string()) != std::string::npos,
            "a refused cloud says why in one line naming the file", error);
    return 0;
  }
  RequireUsablePoints(points, kFarthestPoint, kSmallestPatch, 8.0f * kLargestPatch);
  return 0;
}
