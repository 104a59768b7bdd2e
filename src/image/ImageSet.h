// A set of pyramids, each with a reference direction; the frame routine makes current the
// member whose direction best matches the viewing direction.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "image/Pyramid.h"
#include "math/Vec.h"

namespace tav {

class DepthImageSet {
 public:
  DepthImageSet() = default;

  // Reads a set file and loads each member's pyramid file. Member names are joined to
  // directory when one is given, else taken as written, and looked up beside the set file
  // when not found that way; the same directory is handed to each pyramid for its levels.
  // A member whose pyramid does not load stays an empty pyramid and is reported. A file that
  // cannot be opened prints "Can't open file <path> ." to standard error; it and a malformed
  // file answer false and leave this set untouched.
  bool LoadSet(const std::optional<std::filesystem::path>& directory,
               const std::filesystem::path& path);
  bool LoadSet(const std::filesystem::path& path) { return LoadSet(std::nullopt, path); }

  [[nodiscard]] int PyramidCount() const { return static_cast<int>(pyramids_.size()); }
  [[nodiscard]] int CurrentMember() const { return currentMember_; }
  // Makes member index current; false (no change) when there is no such member.
  bool SelectMember(int index);
  [[nodiscard]] const Vec3& Direction(int index) const { return directions_[index]; }
  [[nodiscard]] DepthImagePyramid& Pyramid(int index) { return *pyramids_[index]; }
  [[nodiscard]] const DepthImagePyramid& Pyramid(int index) const { return *pyramids_[index]; }
  // The current member; null when the set has none.
  [[nodiscard]] DepthImagePyramid* CurrentPyramid() const;

 private:
  int currentMember_ = 0;
  std::vector<Vec3> directions_;
  std::vector<std::unique_ptr<DepthImagePyramid>> pyramids_;
};

}  // namespace tav
