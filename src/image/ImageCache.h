// Images shared by the files that name them. A pyramid may name one level file several times
// and a set may name the same pyramid or level files over and over; loading each listed name
// anew would let a few kilobytes of lists load the same image tens of thousands of times. The
// cache loads each distinct file (device and inode, so links and other spellings of a path
// count as the same file) once and hands out the same image to every name of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "image/LayeredDepthImage.h"

namespace tav {

class ImageCache {
 public:
  // The image in the file at path, loaded with LoadImage the first time the file is asked
  // for. Null when it does not load; the loader's diagnostic line is written once, and later
  // names of the same file answer null without reading it again.
  std::shared_ptr<LayeredDepthImage> Load(const std::filesystem::path& path);

  // Distinct files asked for so far.
  [[nodiscard]] std::size_t FileCount() const { return images_.size(); }

 private:
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  std::map<FileKey, std::shared_ptr<LayeredDepthImage>> images_;
};

}  // namespace tav
