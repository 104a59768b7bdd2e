// Advisory locks (flock) between processes that share a folder: several viewers making images
// into one cache. A lock lives as long as its FileLock and ends with the process, so a
// viewer that dies leaves nothing held.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/RegularFile.h"

namespace tav {

class FileLock {
 public:
  // A shared lock on `path`, made if missing; waits while an exclusive one is held. Nothing
  // when the file cannot be made or opened.
  static std::optional<FileLock> Shared(const std::filesystem::path& path);
  // An exclusive lock on an existing `path`, taken only if no one holds a lock on it now.
  static std::optional<FileLock> TryExclusive(const std::filesystem::path& path);

  // Whether the locked file is still the one at `path` (not removed or replaced meanwhile).
  [[nodiscard]] bool StillAt(const std::filesystem::path& path) const;

 private:
  explicit FileLock(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace tav
