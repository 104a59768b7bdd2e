#include "image/ImageSet.h"

#include <cstdio>

#include "image/ListFile.h"
#include "platform/Debug.h"

namespace tav {

bool DepthImageSet::LoadSet(const std::optional<std::filesystem::path>& directory,
                            const std::filesystem::path& path) {
  if (!IsOpenableFile(path)) {
    std::fprintf(stderr, "Can't open file %s .\n", path.string().c_str());
    return false;
  }
  auto entries = ReadSetList(path);
  if (!entries) return false;

  std::vector<Vec3> directions;
  std::vector<std::unique_ptr<DepthImagePyramid>> pyramids;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const SetListEntry& entry = (*entries)[i];
    auto pyramidPath = ResolveListedName(path, directory, entry.name);
    auto pyramid = std::make_unique<DepthImagePyramid>();
    if (!pyramid->LoadPyramid(directory, pyramidPath)) {
      DebugPrintf("Set file %s: pyramid %zu (%s) could not be loaded; it stays empty\n",
                  path.string().c_str(), i, pyramidPath.string().c_str());
    }
    pyramids.push_back(std::move(pyramid));
    directions.push_back(entry.direction);
  }
  directions_ = std::move(directions);
  pyramids_ = std::move(pyramids);
  currentMember_ = 0;
  return true;
}

bool DepthImageSet::SelectMember(int index) {
  if (index < 0 || index >= PyramidCount()) return false;
  currentMember_ = index;
  return true;
}

DepthImagePyramid* DepthImageSet::CurrentPyramid() const {
  if (pyramids_.empty()) return nullptr;
  return pyramids_[currentMember_].get();
}

}  // namespace tav
