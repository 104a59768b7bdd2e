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
    RequireLoadedPoints(loaded);
  } else {
    Require(reason.starts_with("XYZ") && reason.find('\n') == std::string::npos,
            "a refused text cloud says why in one line naming the format", reason);
  }
  RequireCloudFile("input.xyz", data, size);
  return 0;
}
