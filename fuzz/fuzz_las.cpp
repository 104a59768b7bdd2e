// LAS files, as tav make reads them: the header's counts and offsets checked against the
// file, the point records read through the file's origin, then the cloud with its patches
// fitted, through the file.
//
// A refused file says why in one line that starts with "LAS". An accepted one gives no more
// points than its bytes can hold (a record has 20 bytes at least), each at a finite place
// within the reach the reader keeps; the loaded cloud's points have patches of a size the
// projection handles. Reading never touches bytes outside the file (the sanitizers watch).
#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/LasReader.h"
#include "make/PointCloud.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  using namespace tav::make;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  make::LoadedPoints loaded;
  std::string reason;
  if (ReadLas(bytes, loaded, reason)) {
    Require(loaded.points.size() * 20 <= size, "no more points than the file's bytes can hold");
    RequireLoadedPoints(loaded);
  } else {
    Require(reason.starts_with("LAS") && reason.find('\n') == std::string::npos,
            "a refused LAS file says why in one line", reason);
  }
  RequireCloudFile("input.las", data, size);
  return 0;
}
