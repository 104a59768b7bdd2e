/*
 * Loads a set list and builds one pyramid per entry in list order, so member i's direction and
 * pyramid share index i. Sharing works at two levels. A pyramid file seen before, identified by
 * device and inode, is copied from its first load, and all level images go through one ImageCache.
 * The results are built in local vectors and moved into the set only at the end.
 */
#include "image/ImageSet.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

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

  // Members naming the same pyramid file share its levels, and all members share one image
  // per level file, so the set costs what its distinct files cost.
  ImageCache images;
  std::map<std::pair<std::uint64_t, std::uint64_t>, const DepthImagePyramid*> loaded;
  std::vector<Vec3> directions;
  std::vector<std::unique_ptr<DepthImagePyramid>> pyramids;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const SetListEntry& entry = (*entries)[i];
    auto pyramidPath = ResolveListedName(path, directory, entry.name);
    auto pyramid = std::make_unique<DepthImagePyramid>();
    struct stat info {};
    // The device/inode key is used only when stat succeeds; a missing path goes to LoadPyramid
    // uncached.
    const bool exists = ::stat(pyramidPath.c_str(), &info) == 0;
    const std::pair<std::uint64_t, std::uint64_t> key{info.st_dev, info.st_ino};
    // A repeat of a pyramid file already loaded copies the first member's pyramid instead of
    // reading the file again.
    if (auto same = loaded.find(key); exists && same != loaded.end()) {
      *pyramid = *same->second;
    } else if (pyramid->LoadPyramid(directory, pyramidPath, &images)) {
      // Only successful loads are recorded, so a file that failed is tried again each time it is
      // named.
      if (exists) loaded.emplace(key, pyramid.get());
    } else {
      DebugPrintf("Set file %s: pyramid %zu (%s) could not be loaded; it stays empty\n",
                  path.string().c_str(), i, pyramidPath.string().c_str());
    }
    // A failed member still takes a slot, keeping pyramids_ and directions_ parallel to the list's
    // entry indices.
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
  // currentMember_ stays in range: LoadSet resets it to 0 and SelectMember accepts only existing
  // members.
  return pyramids_[currentMember_].get();
}

}  // namespace tav
