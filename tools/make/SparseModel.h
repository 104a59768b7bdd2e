// The sparse model of a structure-from-motion workspace: its cameras (lens and picture size) and
// its images (each a pose and the camera that took it), in the binary (cameras.bin, images.bin)
// or text (cameras.txt, images.txt) files multi-view stereo pipelines write beside their dense
// depth maps. Only pinhole cameras are taken: the dense workspace's pictures are undistorted.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "DepthViews.h"

namespace tav::make {

struct SparseCamera {
  std::uint32_t id = 0;
  int width = 0, height = 0;
  // In the camera's pixels, their centres on whole numbers as Intrinsics has them: the file's
  // principal point, which counts from the top-left pixel's corner, less half a pixel.
  Intrinsics lens;
};

struct SparseImage {
  std::uint32_t id = 0;
  std::uint32_t cameraId = 0;
  std::string name;  // the picture's path under the workspace's images folder
  // World to camera: the camera sees the world point p at rotation(q) p + t, x right, y down,
  // z ahead. q is w, x, y, z, of length 1 within 1%.
  std::array<double, 4> q{1.0, 0.0, 0.0, 0.0};
  std::array<double, 3> t{0.0, 0.0, 0.0};
};

struct SparseModel {
  std::vector<SparseCamera> cameras;
  std::vector<SparseImage> images;
};

// Readers of each file held in bytes. Every count and string is checked against the bytes left
// before anything is allocated; a camera that is no pinhole (a distortion that is not all 0), a
// focal length that is not positive, a size of 0 or beyond a picture's largest, a number that
// is not finite or beyond 1e12, a quaternion not of length 1 within 1%, a name that is empty,
// absolute or climbs out of the folder with "..", or an id given twice are refused. False with a
// one-line reason naming the file as `name` (and, in text, the line).
bool ReadSparseCamerasBinary(std::string_view bytes, const std::string& name,
                             std::vector<SparseCamera>& out, std::string& error);
bool ReadSparseCamerasText(std::string_view bytes, const std::string& name,
                           std::vector<SparseCamera>& out, std::string& error);
bool ReadSparseImagesBinary(std::string_view bytes, const std::string& name,
                            std::vector<SparseImage>& out, std::string& error);
bool ReadSparseImagesText(std::string_view bytes, const std::string& name,
                          std::vector<SparseImage>& out, std::string& error);

// Reads folder/cameras.bin and images.bin, or where there is no cameras.bin the .txt pair, and
// checks that every image's camera is among the cameras.
bool ReadSparseModel(const std::filesystem::path& folder, SparseModel& out, std::string& error);

// Whether a name read from a file stays inside the folder it is taken relative to: not empty,
// not absolute, no ".." part, no NUL.
[[nodiscard]] bool IsNameInside(std::string_view name);

}  // namespace tav::make
