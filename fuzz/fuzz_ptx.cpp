// PTX scans, as tav make reads them: every scan's counts checked against the rest of the file,
// its points placed by its matrix through the file's origin, then the cloud with its patches
// fitted, through the file.
//
// A refused file adds no point and says why in one line that starts with "PTX". An accepted
// one gives a point for at most every line, each at a finite place within the reach the reader
// keeps; the loaded cloud's points have patches of a size the projection handles.
#include <algorithm>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/PointCloud.h"
#include "make/PtxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = std::size_t(std::count(data, data + size, std::uint8_t('\n'))) + 1;
  tav::fuzz::FuzzCloudReader(data, size, tav::make::ReadPtx, "PTX", lines, "input.ptx");
  return 0;
}
