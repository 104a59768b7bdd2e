// The snapshot flight (the "H" key): nine frames from nine fixed directions around the scene,
// each presented and written as a BMP file "tav_dump%d.bmp" numbered 0 to 8.
#pragma once

#include <filesystem>

#include "bench/AnimationStep.h"
#include "bench/ScriptedPose.h"
#include "image/FrameBuffer.h"

namespace tav {

// The folder the snapshot files go to: the environment variable TAV_SNAPSHOT_DIR, or the
// current folder (an empty path) when it is unset or empty.
std::filesystem::path SnapshotFolder();

// "tav_dump<k>.bmp" in folder.
std::filesystem::path SnapshotFileName(const std::filesystem::path& folder, int k);

// For each of the nine poses: store it, render and present the plain frame, write colourImage
// (the image the frame renders into) to the snapshot file. A file that cannot be written is
// reported by the BMP writer alone and the flight goes on. The view keeps the ninth pose.
void SnapshotFlight(const PoseSource& source, const ScriptedFrameHooks& hooks,
                    const FrameBuffer& colourImage,
                    const std::filesystem::path& folder = SnapshotFolder());

}  // namespace tav
