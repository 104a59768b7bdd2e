#include "platform/PageBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace tav {

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

PageBuffer PageBuffer::Allocate(std::size_t bytes, std::size_t alignment, bool zeroed) {
  PageBuffer buffer;
  if (alignment < kPageSize || (alignment & (alignment - 1)) != 0) return buffer;
  void* memory = nullptr;
  // posix_memalign rejects nothing for zero bytes, but an empty buffer must still own memory
  // so that data() is a valid, aligned pointer.
  if (posix_memalign(&memory, alignment, bytes == 0 ? alignment : bytes) != 0) return buffer;
  if (zeroed) std::memset(memory, 0, bytes);
  buffer.data_ = static_cast<std::byte*>(memory);
  buffer.size_ = bytes;
  return buffer;
}

void PageBuffer::AdviseHugePages() const {
#if defined(MADV_HUGEPAGE)
  if (data_ != nullptr) ::madvise(data_, size_, MADV_HUGEPAGE);
#endif
}

void PageBuffer::Release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tav
