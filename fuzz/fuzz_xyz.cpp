// Text point clouds (.xyz, .pts, .txt), as tav make reads them: the reader on the bytes, then
// the cloud with its patches fitted, through the file.
//
// A refused file adds no point and says why in one line that starts with the format's name.
// An accepted one gives a point (with a normal, zero or not) for at most every line, each at a
// finite place within the reach the reader keeps; the loaded cloud's points have patches of a
// size the projection handles.
#include <algorithm>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/PointCloud.h"
#include "make/TextCloudReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = std::size_t(std::count(data, data + size, std::uint8_t('\n'))) + 1;
  auto read = [](std::string_view bytes, tav::make::LoadedPoints& loaded, std::string& reason) {
    return tav::make::ReadTextCloud(bytes, "XYZ", loaded, reason);
  };
  tav::fuzz::FuzzCloudReader(data, size, read, "XYZ", lines, "input.xyz");
  return 0;
}
