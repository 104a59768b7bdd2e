// PTX scans, as tav make reads them: every scan's counts checked against the rest of the file,
// its points placed by its matrix through the file's origin, then the cloud with its patches
// fitted, through the file.
//
// A refused file says why in one line that starts with "PTX". An accepted one gives a point
// for at most every line, each at a finite place within the reach the reader keeps; the loaded
// cloud's points have patches of a size the projection handles.
#include <algorithm>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/PointCloud.h"
#include "make/PtxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  using namespace tav::make;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  make::LoadedPoints loaded;
  std::string reason;
  if (ReadPtx(bytes, loaded, reason)) {
    const auto lines = std::size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    Require(loaded.points.size() <= lines, "no more points than lines");
    RequireLoadedPoints(loaded);
  } else {
    Require(reason.starts_with("PTX") && reason.find('\n') == std::string::npos,
            "a refused PTX file says why in one line", reason);
    Require(loaded.points.empty(), "a refused PTX file adds no point");
  }
  RequireCloudFile("input.ptx", data, size);
  return 0;
}
