#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/MappingGuard.h"
#include "platform/WorkerPool.h"

namespace tav {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guarded_(std::exchange(other.guarded_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    guarded_ = std::exchange(other.guarded_, false);
  }
  return *this;
}

MappedFile MappedFile::Map(int fd, std::size_t bytes, bool populate) {
  MappedFile mapped;
  if (fd < 0 || bytes == 0) return mapped;
  // Private and read-only: nothing written through the view can reach the file, and the
  // populated pages stay shared with the page cache (a writable private mapping would copy
  // them).
  void* memory =
      ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
  if (memory == MAP_FAILED) return mapped;
  mapped.data_ = static_cast<std::byte*>(memory);
  mapped.size_ = bytes;
  mapped.guarded_ = GuardMapping(fd, mapped.data_, bytes);
  // A file cut short before the guard took hold would fault on its missing pages; once
  // guarded it cannot shrink under the view.
  struct stat status;
  if (::fstat(fd, &status) != 0 || status.st_size < static_cast<off_t>(bytes)) mapped.Release();
  return mapped;
}

MappedFile MappedFile::MapRegularFile(const char* path) {
  // Non-blocking, so that a pipe given as a file cannot hold the open.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat status;
  MappedFile mapped;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    mapped = Map(fd, static_cast<std::size_t>(status.st_size), false);
  }
  ::close(fd);
  return mapped;
}

namespace {

// A part of a view populated at once: a whole number of huge pages, so every part starts on a
// page boundary as madvise needs.
constexpr std::size_t kPopulatePart = std::size_t{32} << 20;

void PopulateRange(std::byte* start, std::size_t bytes) {
#if defined(MADV_POPULATE_READ)
  if (::madvise(start, bytes, MADV_POPULATE_READ) == 0) return;
#endif
  // Older kernels: ask for the pages to be read ahead (they are mapped as they are touched).
  ::madvise(start, bytes, MADV_WILLNEED);
}

}  // namespace

void MappedFile::Populate() const {
  if (data_ == nullptr) return;
  // The kernel spends time on every page it maps, so a large view is populated in parts on the
  // worker threads at once.
  const std::size_t parts = (size_ + kPopulatePart - 1) / kPopulatePart;
  if (parts <= 1) return PopulateRange(data_, size_);
  WorkerPool::Shared().Run(static_cast<int>(parts), [this](int part) {
    const std::size_t offset = static_cast<std::size_t>(part) * kPopulatePart;
    PopulateRange(data_ + offset, std::min(kPopulatePart, size_ - offset));
  });
}

void MappedFile::Release() {
  if (guarded_) UnguardMapping(data_);
  if (data_ != nullptr) ::munmap(data_, size_);
  guarded_ = false;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tav
