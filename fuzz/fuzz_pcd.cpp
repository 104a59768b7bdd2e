// PCD files, as tav make reads them: the header checked against the file, the ascii, binary or
// LZF-compressed body, then the cloud with its patches fitted, through the file. The LZF
// decoder also takes the input itself as compressed data.
//
// A refused file says why in one line that starts with "PCD". An accepted one gives no more
// points than its bytes can hold (at least three bytes a point, expanded at most 88 times),
// each at a finite place within the reach the reader keeps; the loaded cloud's points have
// patches of a size the projection handles; the sensor's pose, where the file gives one, is a
// finite place and three unit axes at right angles. Decoding never reads or writes outside its
// buffers (the sanitizers watch), and a refusal says why in one line.
#include <cmath>
#include <vector>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/Lzf.h"
#include "make/PcdReader.h"
#include "make/PointCloud.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  using namespace tav::make;
  // The first byte chooses how much output the rest is to give.
  if (size > 0) {
    std::vector<std::uint8_t> out(std::size_t(data[0]) * 8);
    std::string reason;
    if (!DecodeLzf(data + 1, size - 1, out.data(), out.size(), reason))
      Require(!reason.empty() && reason.find('\n') == std::string::npos,
              "a refused LZF stream says why in one line", reason);
  }

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  make::LoadedPoints loaded;
  std::string reason;
  if (ReadPcd(bytes, loaded, reason)) {
    Require(loaded.points.size() * 3 <= size * kLzfMostExpansion,
            "no more points than the file's bytes can hold");
    RequireLoadedPoints(loaded);
    if (loaded.sensor) {
      // A pose: a finite place and three unit axes at right angles.
      const SensorPose& sensor = *loaded.sensor;
      const Vec3 axes[3] = {sensor.right, sensor.down, sensor.forward};
      bool pose = IsFinite(sensor.position);
      for (int i = 0; i < 3; ++i) {
        pose = pose && IsFinite(axes[i]) && std::fabs(Length(axes[i]) - 1.0f) < 1e-4f &&
               std::fabs(Dot(axes[i], axes[(i + 1) % 3])) < 1e-4f;
      }
      Require(pose, "the sensor's pose is a place and three unit axes at right angles");
    }
  } else {
    Require(reason.starts_with("PCD") && reason.find('\n') == std::string::npos,
            "a refused PCD file says why in one line", reason);
  }
  RequireCloudFile("input.pcd", data, size);
  return 0;
}
