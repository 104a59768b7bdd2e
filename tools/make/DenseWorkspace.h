// A dense multi-view stereo workspace as depth views: the undistorted pictures in images/, the
// sparse model of their cameras and poses in sparse/ (SparseModel.h) and one depth map per
// picture in stereo/depth_maps/ (DenseDepthMap.h). Each picture with its depth map and pose is a
// depth view, which `tav import` merges with others as it does .view files.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "DepthViews.h"

namespace tav::make {

// One picture of the workspace that has a depth map.
struct WorkspaceImage {
  std::string name;  // as the sparse model names it
  std::filesystem::path colour, depth;
  Intrinsics lens;  // in the picture's pixels
  int width = 0, height = 0;
  std::array<double, 9> rotation{};  // camera to world, row by row (x right, y down, z ahead)
  std::array<double, 3> eye{};
};

struct Workspace {
  std::filesystem::path root;
  std::vector<WorkspaceImage> images;  // those that can be views, ordered by name
  // The sparse model's images that cannot, each "NAME (why)".
  std::vector<std::string> skipped;
};

// Reads the workspace's sparse model (the folder is one holding sparse/cameras.bin or
// sparse/cameras.txt, or such a sparse folder itself, whose parent is the workspace) and finds
// each image's picture and depth map (the geometric one where both are there, as it is the one
// checked across views). An image without either is skipped, saying so; a workspace left
// without any image is refused. False with a one-line reason naming the file at fault.
bool ReadWorkspace(const std::filesystem::path& folder, Workspace& out, std::string& error);

// At most `count` of the images, spread evenly over their order (every image when there are no
// more than that).
[[nodiscard]] std::vector<WorkspaceImage> SpreadImages(const std::vector<WorkspaceImage>& images,
                                                       std::size_t count);

// Loads one image with its depth map as a depth view (depths in the sparse model's units along
// the view direction; a depth map smaller than the picture, as a limit on the stereo's picture
// size makes it, takes the picture's colour onto its grid). Its eye is placed through `origin`
// as a .view file's is. False with a one-line reason naming the file at fault.
bool LoadWorkspaceView(const WorkspaceImage& image, DepthView& out, std::string& error,
                       FileOrigin* origin = nullptr);

}  // namespace tav::make
