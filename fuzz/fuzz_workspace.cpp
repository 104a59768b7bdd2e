// The readers of a dense multi-view stereo workspace, as tav import reads them: the sparse
// model's cameras and images, binary or text, and the depth maps. The first byte of the input
// picks the reader (its value modulo 5: cameras.bin, cameras.txt, images.bin, images.txt, a depth
// map); the rest is the file.
//
// A refused file says why in one line naming it. An accepted sparse model holds no more records
// than its bytes can, every camera a pinhole of positive focal lengths and a size within a
// picture's, every image a unit quaternion, finite numbers and a name inside its folder. An
// accepted depth map holds a value for each of its pixels, within its bytes.
#include <cmath>
#include <set>

#include "DepthMapChecks.h"
#include "make/DenseDepthMap.h"
#include "make/SparseModel.h"

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

namespace {

void CheckCameras(const std::vector<SparseCamera>& cameras, std::size_t size) {
  Require(cameras.size() * 7 <= size, "no more cameras than the bytes can hold");
  std::set<std::uint32_t> ids;
  for (const SparseCamera& c : cameras) {
    Require(ids.insert(c.id).second, "every camera id once");
    Require(c.width > 0 && c.height > 0 && std::int64_t(c.width) * c.height <= kMaxPngPixels,
            "a camera's size is a picture's");
    Require(c.lens.fx > 0.0f && c.lens.fy > 0.0f && std::isfinite(c.lens.fx) &&
                std::isfinite(c.lens.fy) && std::isfinite(c.lens.cx) && std::isfinite(c.lens.cy),
            "a camera's lens is finite with positive focal lengths");
  }
}

void CheckImages(const std::vector<SparseImage>& images, std::size_t size) {
  Require(images.size() * 12 <= size, "no more images than the bytes can hold");
  std::set<std::uint32_t> ids;
  for (const SparseImage& image : images) {
    Require(ids.insert(image.id).second, "every image id once");
    double length = 0.0;
    for (double v : image.q) length += v * v;
    Require(std::fabs(std::sqrt(length) - 1.0) <= 1e-2, "an image's quaternion is of length 1");
    for (double v : image.t) Require(std::fabs(v) <= 1e12, "an image's translation is bounded");
    Require(IsNameInside(image.name), "an image's name stays inside its folder", image.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"cameras.bin", "cameras.txt", "images.bin", "images.txt",
                                       "a.jpg.geometric.bin"};
  const int reader = data[0] % 5;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string name = kNames[reader];
  std::string error;
  bool read = false;
  std::vector<SparseCamera> cameras;
  std::vector<SparseImage> images;
  DepthPicture map;
  switch (reader) {
    case 0:
      read = ReadSparseCamerasBinary(bytes, name, cameras, error);
      break;
    case 1:
      read = ReadSparseCamerasText(bytes, name, cameras, error);
      break;
    case 2:
      read = ReadSparseImagesBinary(bytes, name, images, error);
      break;
    case 3:
      read = ReadSparseImagesText(bytes, name, images, error);
      break;
    default:
      read = ReadDenseDepthMap(bytes, name, map, error);
      break;
  }
  if (!read) {
    RequireOneLine(error, name);
    return 0;
  }
  CheckCameras(cameras, bytes.size());
  CheckImages(images, bytes.size());
  if (reader == 4) {
    const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
    Require(
        map.width > 0 && map.height > 0 && map.values.size() == count && 4 * count < bytes.size(),
        "an accepted map has a value for each pixel, within its bytes");
  }
  return 0;
}
