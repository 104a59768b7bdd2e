// A scene converted from a voxel file: square layered depth views whose samples hold a colour
// and a float depth, each seen from a fixed capture camera. The voxel path always builds one
// view; the container keeps the per-view arrays so that a view can be chosen by index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "image/FrameBuffer.h"
#include "image/LayeredDepthImage.h"
#include "math/ViewCamera.h"

namespace tav {

// One 12-byte sample of a voxel view.
struct VoxelSample {
  std::uint32_t colour = 0;  // 0x00RRGGBB
  std::uint32_t reserved = 0;
  float depth = 0.0f;  // 2 - 6 / (d + 2) of the file's depth d
};
static_assert(sizeof(VoxelSample) == 12);

// The samples of one view, indexed like a QP image: the samples of pixel (r, c) are
// rowStart[r] + pixelIndex[r * (width + 1) + c] up to, not including, the next entry's.
struct VoxelView {
  std::int32_t width = 0;
  std::int32_t height = 0;
  ViewCamera camera;  // identity until a file is converted into the view
  std::vector<VoxelSample> samples;
  std::vector<std::uint16_t> pixelIndex;  // height x (width + 1) cumulative offsets per row
  std::vector<std::int32_t> rowStart;     // height + 1 entries; the last is the total

  [[nodiscard]] std::int32_t SampleCount(std::int32_t row, std::int32_t column) const;
  [[nodiscard]] std::span<const VoxelSample> PixelSamples(std::int32_t row,
                                                          std::int32_t column) const;
};

// The voxel grid is square with resolution = floor(2 / pixelWidth + 1.5) pixels a side, in
// single precision; files asking for more than this are refused.
inline constexpr std::int32_t kMaxVoxelResolution = 8192;
// Its whole index is allocated before any sample is read, so a file may ask for a grid of up
// to kFreeVoxelGridPixels pixels whatever it holds, and for a larger one only while it has a
// run for every kVoxelPixelsPerRun pixels (a picture that covers a thousandth of its grid).
inline constexpr std::int64_t kFreeVoxelGridPixels = std::int64_t{2048} * 2048;
inline constexpr std::int64_t kVoxelPixelsPerRun = 1024;

class VoxelScene {
 public:
  // One empty view (size 0, no samples), current.
  VoxelScene();

  // Converts a big-endian voxel file into the current view, writing the progress lines to the
  // debug output. The file is checked completely before the view changes: a file that cannot
  // be opened, is damaged or describes an impossible grid leaves the view as it was, with one
  // message, and answers false. On success the view also gets the voxel capture camera
  // (90-degree square frustum at the origin looking down -z) for its resolution.
  bool ConvertVoxelFile(const std::filesystem::path& path);

  // Makes view index current; false (and no change) when there is no such view.
  bool SelectView(std::int32_t index);

  [[nodiscard]] std::int32_t ViewCount() const { return static_cast<std::int32_t>(views_.size()); }
  [[nodiscard]] std::int32_t CurrentViewIndex() const { return currentView_; }
  [[nodiscard]] const VoxelView& CurrentView() const { return views_[currentView_]; }
  [[nodiscard]] const VoxelView& View(std::int32_t index) const { return views_[index]; }
  // Frequency of the high-resolution counter, read at construction.
  [[nodiscard]] std::int64_t TimerFrequency() const { return timerFrequency_; }

  // Per-frame working state of the renderer, created on the first frame and dropped whenever
  // the current view changes, and the counters of the last frame.
  std::unique_ptr<RenderScratch> renderScratch;
  RenderStats stats;

 private:
  std::vector<VoxelView> views_;
  std::int32_t currentView_ = 0;
  std::int64_t timerFrequency_ = 0;
};

// Builds a scene from a voxel file; nothing when the conversion fails (the message has been
// written), so that the caller keeps the scene it had.
std::unique_ptr<VoxelScene> OpenVoxelScene(const std::filesystem::path& path);

}  // namespace tav
