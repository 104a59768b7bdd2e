/*
 * Turns a dense multi-view stereo workspace into depth views. ReadWorkspace finds the workspace
 * root from the folder named, reads the sparse model, places each image through Placed and keeps
 * those with both a picture and a depth map, sorted by name. SpreadImages can thin that list
 * evenly, and LoadWorkspaceView then builds one DepthView per kept image, reading its picture and
 * depth map and handing both to FinishDepthView. The error_code overloads used here answer false
 * rather than throw when a path cannot be inspected.
 */
#include "DenseWorkspace.h"

#include <algorithm>
#include <map>

#include "DenseDepthMap.h"
#include "SparseModel.h"
#include "ViewColour.h"

namespace tav::make {

namespace fs = std::filesystem;

namespace {

bool HoldsSparseModel(const fs::path& folder) {
  std::error_code failed;
  return fs::is_regular_file(folder / "cameras.bin", failed) ||
         fs::is_regular_file(folder / "cameras.txt", failed);
}

bool IsFile(const fs::path& path) {
  std::error_code failed;
  return fs::is_regular_file(path, failed);
}

// The image's place in the workspace from its world-to-camera pose: the camera's axes in the
// world are the rotation's rows, and it stands at -R^T t.
WorkspaceImage Placed(const SparseImage& image, const SparseCamera& camera) {
  // Placed transposes R into `rotation` and writes -R^T t into `eye`; with R the identity and t =
  // (1, 2, 3) the eye is (-1, -2, -3).
  const std::array<double, 9> r =
      QuaternionRotation(image.q[0], image.q[1], image.q[2], image.q[3]);
  WorkspaceImage placed;
  placed.name = image.name;
  placed.lens = camera.lens;
  placed.width = camera.width;
  placed.height = camera.height;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) placed.rotation[3 * i + j] = r[3 * j + i];
    placed.eye[i] = -(r[i] * image.t[0] + r[3 + i] * image.t[1] + r[6 + i] * image.t[2]);
  }
  return placed;
}

}  // namespace

bool ReadWorkspace(const fs::path& named, Workspace& out, std::string& error) {
  // A trailing separator ("dense/sparse/", as a shell completes it) names the same folder, and
  // the sparse folder's parent is the workspace.
  fs::path folder = named.lexically_normal();
  // A bare root such as "/" has no relative path and is kept as it is.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  Workspace workspace;
  // The workspace form is tried first, so a folder holding both sparse/ and a model of its own is
  // taken as the workspace.
  if (HoldsSparseModel(folder / "sparse")) {
    workspace.root = folder;
  } else if (HoldsSparseModel(folder)) {
    workspace.root = folder.parent_path();
  } else {
    error = folder.string() +
            " is no dense workspace: it holds no sparse/cameras.bin or sparse/cameras.txt";
    return false;
  }
  const fs::path depthMaps = workspace.root / "stereo" / "depth_maps";
  std::error_code failed;
  if (!fs::is_directory(depthMaps, failed)) {
    error = workspace.root.string() + " has no depth maps (stereo/depth_maps)";
    return false;
  }
  SparseModel model;
  if (!ReadSparseModel(workspace.root / "sparse", model, error)) return false;
  std::map<std::uint32_t, const SparseCamera*> cameras;
  // The pointers stay valid while `model` lives, which is until this function returns; `at` throws
  // std::out_of_range when an image names a camera id the model lacks.
  for (const SparseCamera& camera : model.cameras) cameras[camera.id] = &camera;
  for (const SparseImage& image : model.images) {
    WorkspaceImage placed = Placed(image, *cameras.at(image.cameraId));
    placed.colour = workspace.root / "images" / image.name;
    placed.depth = depthMaps / (image.name + ".geometric.bin");
    // The geometric map wins when present; when neither file exists, the photometric path is kept
    // and the check below skips the image.
    if (!IsFile(placed.depth)) placed.depth = depthMaps / (image.name + ".photometric.bin");
    // The picture is checked first, so an image lacking both files is reported as having no
    // picture.
    if (!IsFile(placed.colour)) {
      workspace.skipped.push_back(image.name + " (no picture in images/)");
    } else if (!IsFile(placed.depth)) {
      workspace.skipped.push_back(image.name + " (no depth map)");
    } else {
      workspace.images.push_back(std::move(placed));
    }
  }
  if (workspace.images.empty()) {
    error = workspace.root.string() + ": none of its " + std::to_string(model.images.size()) +
            " images has both a picture and a depth map" +
            (workspace.skipped.empty() ? "" : " (" + workspace.skipped.front() + ")");
    return false;
  }
  // Sorting by name makes the order, and so SpreadImages' choice, independent of the model's image
  // order.
  std::sort(workspace.images.begin(), workspace.images.end(),
            [](const WorkspaceImage& a, const WorkspaceImage& b) { return a.name < b.name; });
  std::sort(workspace.skipped.begin(), workspace.skipped.end());
  out = std::move(workspace);
  return true;
}

std::vector<WorkspaceImage> SpreadImages(const std::vector<WorkspaceImage>& images,
                                         std::size_t count) {
  // A count of 0 means every image.
  if (count == 0 || count >= images.size()) return images;
  std::vector<WorkspaceImage> spread;
  // The index i * n / count spreads the picks: 10 images and count 4 give 0, 2, 5 and 7.
  for (std::size_t i = 0; i < count; ++i) spread.push_back(images[i * images.size() / count]);
  return spread;
}

bool LoadWorkspaceView(const WorkspaceImage& image, DepthView& out, std::string& error,
                       FileOrigin* origin) {
  FileOrigin own;
  // Without a shared origin, a local one places this view's eye on its own.
  FileOrigin& places = origin ? *origin : own;
  DepthView view;
  ViewFile& file = view.file;
  file.colour = image.colour;
  file.depth = image.depth;
  file.depthScale = 1.0f;
  // Depth values are already in the sparse model's units, and marking the scale as given fixes it
  // at 1.
  file.depthScaleGiven = true;
  file.intrinsics = image.lens;
  file.intrinsicsOfDepth = false;  // the sparse model's lens counts the picture's pixels
  file.eye = places.Place(image.eye[0], image.eye[1], image.eye[2]);
  file.poseRotation = image.rotation;
  // TakeCameraToWorld checks that the rotation is orthonormal without a mirror, then derives the
  // look-at point and up from it.
  if (std::string problem = TakeCameraToWorld(file); !problem.empty()) {
    error = image.colour.string() + ": " + problem;
    return false;
  }
  if (!ReadColourPicture(image.colour, {}, view.colour, error)) return false;
  // The lens counts the picture's pixels, so a picture of another size would not match its
  // intrinsics.
  if (view.colour.width != image.width || view.colour.height != image.height) {
    error = image.colour.string() + " is " + std::to_string(view.colour.width) + "x" +
            std::to_string(view.colour.height) + " but its camera in the sparse model is " +
            std::to_string(image.width) + "x" + std::to_string(image.height);
    return false;
  }
  if (!ReadDenseDepthMapFile(image.depth, view.depth, error)) return false;
  // Because intrinsicsOfDepth is set to false, FinishDepthView rescales the lens to a smaller
  // depth grid; for a 2000x1500 picture and a 1000x750 map, fx halves and cx becomes (cx + 0.5) *
  // 0.5 - 0.5. The false argument keeps 0 from being treated as a whole-number mark.
  if (!FinishDepthView(image.colour.string(), false, view, error)) return false;
  // `out` changes only once every step has succeeded.
  out = std::move(view);
  return true;
}

}  // namespace tav::make
