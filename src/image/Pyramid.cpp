/*
 * Loads a depth image pyramid from a list file and switches between its levels. LoadPyramid loads
 * each listed level through an ImageCache, a local one when none is given, and keeps a level that
 * fails to load as null. The levels and their thresholds then go to SetSharedLevels, which resets
 * the current level and the carried options. SelectLevel copies the options of the level being
 * left onto the level being entered.
 */
#include "image/Pyramid.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "image/ImageFactory.h"
#include "image/ListFile.h"
#include "platform/Debug.h"
#include "platform/RegularFile.h"

namespace tav {

// The text up to the first dot anywhere in the path is kept. Example: "scene.lod2.tav" gives
// "scene.tavpyr", while "./scene.tav" gives nothing.
std::filesystem::path PyramidFallbackName(const std::filesystem::path& path) {
  const std::string text = path.string();
  const std::string first = text.substr(0, text.find('.'));
  if (first.empty()) return {};
  return first + ".tavpyr";
}

bool DepthImagePyramid::LoadPyramid(const std::optional<std::filesystem::path>& directory,
                                    const std::filesystem::path& path, ImageCache* cache) {
  std::filesystem::path file = path;
  if (!IsOpenableFile(file)) {
    file = PyramidFallbackName(path);
    // The fallback is not tried again when it equals path, as it does for "a.tavpyr".
    if (file == path || !IsOpenableFile(file)) {
      std::string reason;
      // The file is opened here only to get the reason for the message.
      OpenRegularFile(path, reason);
      const std::string other = file.empty() || file == path ? "" : " (nor " + file.string() + ")";
      DebugPrintf("Pyramid file %s%s: %s\n", path.string().c_str(), other.c_str(), reason.c_str());
      return false;
    }
  }
  auto entries = ReadPyramidList(file);
  if (!entries) return false;

  ImageCache ownCache;
  if (cache == nullptr) cache = &ownCache;
  std::vector<std::shared_ptr<LayeredDepthImage>> levels;
  std::vector<float> thresholds;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const PyramidListEntry& entry = (*entries)[i];
    auto levelPath = ResolveListedName(file, directory, entry.name);
    auto image = cache->Load(levelPath);
    // A level that fails to load stays as a null entry, so the levels still line up with the
    // thresholds.
    if (!image) {
      DebugPrintf("Pyramid file %s: level %zu (%s) could not be loaded; it stays empty\n",
                  file.string().c_str(), i, levelPath.string().c_str());
    }
    levels.push_back(std::move(image));
    thresholds.push_back(entry.threshold);
  }
  return SetSharedLevels(std::move(levels), std::move(thresholds));
}

bool DepthImagePyramid::SetLevels(std::vector<std::unique_ptr<LayeredDepthImage>> levels,
                                  std::vector<float> thresholds) {
  return SetSharedLevels(
      {std::make_move_iterator(levels.begin()), std::make_move_iterator(levels.end())},
      std::move(thresholds));
}

bool DepthImagePyramid::SetSharedLevels(std::vector<std::shared_ptr<LayeredDepthImage>> levels,
                                        std::vector<float> thresholds) {
  // On false the pyramid's current levels are kept.
  if (levels.empty() || levels.size() != thresholds.size()) return false;
  levels_ = std::move(levels);
  thresholds_ = std::move(thresholds);
  currentLevel_ = 0;
  carriedOptions_.reset();
  return true;
}

int DepthImagePyramid::SelectLevelByDistance(float distance) {
  for (int i = LevelCount() - 1; i >= 1; --i) {
    // Levels switch at the midpoint of neighbouring thresholds. With thresholds {10, 20, 40},
    // distance 35 selects level 2, 25 selects level 1 and 12 selects level 0.
    if ((thresholds_[i - 1] + thresholds_[i]) * 0.5f < distance) return SelectLevel(i);
  }
  return SelectLevel(0);
}

int DepthImagePyramid::SelectLevel(int index) {
  if (index == currentLevel_ || levels_.empty()) return currentLevel_;
  int level = std::clamp(index, 0, LevelCount() - 1);
  if (level == currentLevel_) return currentLevel_;
  // The options carried from an earlier level are kept when the current level is null, so they
  // pass over a level that failed to load.
  if (const LayeredDepthImage* old = levels_[currentLevel_].get()) carriedOptions_ = old->options;
  if (LayeredDepthImage* next = levels_[level].get(); next && carriedOptions_) {
    next->options = *carriedOptions_;
  }
  currentLevel_ = level;
  return currentLevel_;
}

LayeredDepthImage* DepthImagePyramid::CurrentImage() const {
  if (levels_.empty()) return nullptr;
  return levels_[currentLevel_].get();
}

Vec3 PyramidOpeningEye(const Box& box) {
  const Vec3 extent = box.Extent();
  const float depth = FlatAxis(extent) == 1 ? std::max(extent.x, extent.z) : extent.y;
  return {0.0f, -1.5f * depth, extent.z};
}

}  // namespace tav
