#include "bench/SnapshotFlight.h"

#include <cstdio>
#include <cstdlib>

#include "image/Bmp.h"

namespace tav {

std::filesystem::path SnapshotFolder() {
  const char* folder = std::getenv("TAV_SNAPSHOT_DIR");
  return folder ? std::filesystem::path(folder) : std::filesystem::path();
}

std::filesystem::path SnapshotFileName(const std::filesystem::path& folder, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "tav_dump%d.bmp", k);
  return folder / name;
}

void SnapshotFlight(const PoseSource& source, const ScriptedFrameHooks& hooks,
                    const FrameBuffer& colourImage, const std::filesystem::path& folder) {
  for (int k = 0; k < kSnapshotCount; ++k) {
    hooks.applyPose(SnapshotPose(source, k));
    hooks.renderAndPresent();
    ImageUtilWriteBMP(SnapshotFileName(folder, k).string(), colourImage);
  }
}

}  // namespace tav
