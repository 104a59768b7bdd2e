/*
 * Reads and writes a file at given offsets. It first opens the file with O_DIRECT and falls back
 * to buffered access when the file system answers EINVAL. direct_ records which mode the
 * descriptor is in, and Adopt installs the descriptor and gives buffered descriptors
 * sequential-read advice. ReadAt and WriteAt check page alignment against PageBuffer::kPageSize.
 * When a transfer is unaligned, or the kernel refuses it with EINVAL, they switch the descriptor
 * to buffered mode through DropDirect, and it stays buffered. Close resets both fields, so each
 * open method calls it first.
 */
#include "platform/BlockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/PageBuffer.h"
#include "platform/RegularFile.h"

namespace tav {

// Leaves the source closed (fd -1, buffered), so its destructor closes nothing.
BlockFile::BlockFile(BlockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), direct_(std::exchange(other.direct_, false)) {}

BlockFile& BlockFile::operator=(BlockFile&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor this object already holds, so assigning to an open BlockFile does not
    // leak it.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    direct_ = std::exchange(other.direct_, false);
  }
  return *this;
}

bool BlockFile::OpenRead(const std::filesystem::path& path, std::string& reason) {
  Close();
  // Some file systems (tmpfs among them) refuse O_DIRECT with EINVAL: open buffered instead.
  FileDescriptor fd = OpenRegularFile(path, reason, O_DIRECT);
  // Set from the first attempt only: a descriptor obtained by the buffered retry leaves direct_
  // false.
  direct_ = fd.IsOpen();
  if (!fd.IsOpen() && errno == EINVAL) fd = OpenRegularFile(path, reason);
  if (!fd.IsOpen()) return false;
  Adopt(fd.Release());
  return true;
}

bool BlockFile::OpenWrite(const std::filesystem::path& path) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool BlockFile::OpenWrite(int fd) {
  Close();
  // Duplicates with close-on-exec, so the caller keeps and closes its own descriptor while Close
  // later closes only the copy.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  // The status flags belong to the open file both descriptors share.
  const int flags = ::fcntl(copy, F_GETFL);
  // A refusal of O_DIRECT is not a failure: the duplicate is simply adopted in buffered mode.
  direct_ = flags >= 0 && ::fcntl(copy, F_SETFL, flags | O_DIRECT) == 0;
  Adopt(copy);
  return true;
}

bool BlockFile::Open(const std::filesystem::path& path, int flags) {
  Close();
  flags |= O_CLOEXEC;
  // Some file systems (tmpfs among them) refuse O_DIRECT with EINVAL: open buffered instead.
  int fd = ::open(path.c_str(), flags | O_DIRECT, 0644);
  direct_ = fd >= 0;
  if (fd < 0 && errno == EINVAL) fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  Adopt(fd);
  return true;
}

void BlockFile::Adopt(int fd) {
  fd_ = fd;
  // Sequential-scan advice concerns the page cache, which an O_DIRECT descriptor bypasses, so it
  // is given only to buffered ones.
  if (!direct_) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

MappedFile BlockFile::MapRead(std::size_t bytes) const {
  // Mapped without populate and populated afterwards, since Populate splits large views across the
  // worker threads.
  MappedFile mapped = MappedFile::Map(fd_, bytes, false);
  mapped.Populate();
  return mapped;
}

void BlockFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  direct_ = false;
}

bool BlockFile::Aligned(std::uint64_t offset, const void* memory, std::size_t bytes) const {
  const auto page = PageBuffer::kPageSize;
  // All three must be page multiples; with a page size of 4096, offset 8192, a PageBuffer address
  // and 12288 bytes pass, while 100 bytes does not.
  return offset % page == 0 && reinterpret_cast<std::uintptr_t>(memory) % page == 0 &&
         bytes % page == 0;
}

// Leaves unbuffered mode for the rest of this file's life.
bool BlockFile::DropDirect() {
  int flags = fcntl(fd_, F_GETFL);
  // On a failing fcntl direct_ stays true and the caller's transfer reports failure.
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_DIRECT) < 0) return false;
  direct_ = false;
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool BlockFile::ReadAt(std::uint64_t offset, void* destination, std::size_t bytes) {
  if (fd_ < 0) return false;
  // An unaligned transfer cannot go unbuffered, so the file is switched to buffered mode before
  // the first call instead of failing it.
  if (direct_ && !Aligned(offset, destination, bytes) && !DropDirect()) return false;
  auto* out = static_cast<char*>(destination);
  std::size_t done = 0;
  while (done < bytes) {
    // pread may return fewer bytes than asked; the loop resumes at offset + done, so 10000 bytes
    // might arrive as 8192 then 1808.
    ssize_t got = ::pread(fd_, out + done, bytes - done, static_cast<off_t>(offset + done));
    // Interrupted by a signal: retry the same position.
    if (got < 0 && errno == EINTR) continue;
    // The device may still refuse this transfer unbuffered (for example a block size larger
    // than a page): retry it buffered.
    if (got < 0 && errno == EINVAL && direct_ && DropDirect()) continue;
    // got == 0 means end of file before the buffer was filled, reported as a short read.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool BlockFile::WriteAt(std::uint64_t offset, const void* source, std::size_t bytes) {
  if (fd_ < 0) return false;
  if (direct_ && !Aligned(offset, source, bytes) && !DropDirect()) return false;
  const auto* in = static_cast<const char*>(source);
  std::size_t done = 0;
  while (done < bytes) {
    ssize_t put = ::pwrite(fd_, in + done, bytes - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EINVAL && direct_ && DropDirect()) continue;
    // A zero-byte write would repeat forever, so it counts as failure.
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool BlockFile::Sync() {
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

std::int64_t BlockFile::Length() const {
  struct stat info {};
  // -1 for a closed file or a failed fstat, distinguishing an error from an empty file.
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t FileLength(const std::filesystem::path& path) {
  std::error_code error;
  auto length = std::filesystem::file_size(path, error);
  // The error_code overload does not throw; any error, a missing file included, yields -1.
  return error ? -1 : static_cast<std::int64_t>(length);
}

}  // namespace tav
