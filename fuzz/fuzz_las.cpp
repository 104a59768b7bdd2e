// LAS files, as tav make reads them: the header's counts and offsets checked against the
// file, the point records read through the file's origin, then the cloud with its patches
// fitted, through the file.
//
// A refused file adds no point and says why in one line that starts with "LAS". An accepted
// one gives no more points than its bytes can hold (a record has 20 bytes at least), each at a
// finite place within the reach the reader keeps; the loaded cloud's points have patches of a
// size the projection handles. Reading never touches bytes outside the file (the sanitizers watch).
#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/LasReader.h"
#include "make/PointCloud.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A record has 20 bytes at least.
  tav::fuzz::FuzzCloudReader(data, size, tav::make::ReadLas, "LAS", size / 20, "input.las");
  return 0;
}
