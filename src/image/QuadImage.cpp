#include "image/QuadImage.h"

#include "platform/Debug.h"

namespace tav {

std::unique_ptr<LayeredDepthImage> RTQuadImage::NewEmpty() const {
  return std::make_unique<RTQuadImage>();
}

bool RTQuadImage::Load(const std::filesystem::path& path) {
  DebugPrintf("Cannot load %s: quad files are not supported yet\n", path.c_str());
  return false;
}

bool RTQuadImage::Save(const std::filesystem::path& path) const {
  DebugPrintf("Cannot save %s: quad files are not supported yet\n", path.c_str());
  return false;
}

}  // namespace tav
