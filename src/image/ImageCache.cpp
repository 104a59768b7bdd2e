#include "image/ImageCache.h"

#include <sys/stat.h>

#include "image/ImageFactory.h"

namespace tav {

std::shared_ptr<LayeredDepthImage> ImageCache::Load(const std::filesystem::path& path) {
  struct stat info {};
  // A path that names nothing is not cached: LoadImage says why it cannot be opened.
  if (::stat(path.c_str(), &info) != 0) return LoadImage(path);
  const FileKey key{static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  auto found = images_.find(key);
  if (found != images_.end()) return found->second;
  std::shared_ptr<LayeredDepthImage> image = LoadImage(path);
  images_.emplace(key, image);
  return image;
}

}  // namespace tav
