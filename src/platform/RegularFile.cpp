/*
 * Opens paths for reading only when they name regular files, and wraps the descriptor in an owning
 * handle. OpenRegularFile opens the path non-blocking, checks the open file with fstat, and only
 * then clears O_NONBLOCK; the stream, probe and same-file helpers build on it or on stat. A
 * FileDescriptor closes what it holds when reset or destroyed, so each early return here releases
 * the descriptor by itself.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tav {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Reset closes the descriptor held now before taking other's; the self check keeps a self-move
  // from closing its own descriptor.
  if (this != &other) Reset(other.Release());
  return *this;
}

int FileDescriptor::Release() {
  return std::exchange(fd_, -1);
}

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// What a file that is not regular is, for the reason.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

}  // namespace

FileDescriptor OpenRegularFile(const std::filesystem::path& path, std::string& reason,
                               int extraFlags) {
  // O_NONBLOCK makes opening a named pipe return at once instead of waiting for a writer.
  FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags));
  if (!fd.IsOpen()) {
    reason = std::string("cannot open (") + std::strerror(errno) + ")";
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    // errno is saved because building the reason and closing can change it; it is put back so the
    // caller sees fstat's error.
    const int error = errno;
    reason = std::string("cannot open (") + std::strerror(error) + ")";
    fd.Reset();
    errno = error;
    return fd;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = KindOf(info.st_mode);
    fd.Reset();
    errno = EINVAL;
    return fd;
  }
  // Reads of a regular file never block; the flag is dropped so that nothing later sees it.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

StdioFile OpenRegularFileStream(const std::filesystem::path& path, std::string& reason) {
  FileDescriptor fd = OpenRegularFile(path, reason);
  if (!fd.IsOpen()) return nullptr;
  // When fdopen fails, fd still owns the descriptor, and its destructor closes it.
  StdioFile file(::fdopen(fd.Get(), "rb"));
  if (!file) {
    reason = std::string("cannot open (") + std::strerror(errno) + ")";
    return nullptr;
  }
  // Only after fdopen succeeds, so the descriptor is never closed twice.
  fd.Release();  // the stream owns it now
  return file;
}

bool IsReadableRegularFile(const std::filesystem::path& path) {
  std::string ignored;
  return !path.empty() && OpenRegularFile(path, ignored).IsOpen();
}

std::int64_t DescriptorLength(int fd) {
  struct stat info {};
  // A negative descriptor answers -1 without calling fstat.
  if (fd < 0 || ::fstat(fd, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace tav
