/*
 * Takes flock locks on descriptors opened close-on-exec and hands each back inside a FileLock, so
 * the lock ends when that descriptor closes. StillAt compares the device and inode of the held
 * descriptor with those now at the path.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tav {

namespace {

std::optional<FileDescriptor> Locked(const std::filesystem::path& path, int openFlags,
                                     int lockFlags) {
  FileDescriptor fd(::open(path.c_str(), openFlags | O_CLOEXEC, 0644));
  if (!fd.IsOpen()) return std::nullopt;
  int result;
  do {
    result = ::flock(fd.Get(), lockFlags);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  return fd;
}

}  // namespace

std::optional<FileLock> FileLock::Shared(const std::filesystem::path& path) {
  std::optional<FileDescriptor> fd = Locked(path, O_RDWR | O_CREAT, LOCK_SH);
  if (!fd) return std::nullopt;
  return FileLock(std::move(*fd));
}

std::optional<FileLock> FileLock::TryExclusive(const std::filesystem::path& path) {
  // LOCK_NB makes a held lock fail at once instead of waiting, and without O_CREAT a missing file
  // fails too.
  std::optional<FileDescriptor> fd = Locked(path, O_RDONLY, LOCK_EX | LOCK_NB);
  if (!fd) return std::nullopt;
  return FileLock(std::move(*fd));
}

bool FileLock::StillAt(const std::filesystem::path& path) const {
  struct stat held {
  }, named{};
  return ::fstat(fd_.Get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace tav
