// Owning, page-aligned memory for unbuffered whole-block file I/O.
#pragma once

#include <cstddef>

namespace tav {

class PageBuffer {
 public:
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

  PageBuffer() = default;
  ~PageBuffer() { Release(); }
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // Answers a buffer of `bytes` bytes aligned to `alignment` (a power of two, at least
  // kPageSize), or an empty buffer when the memory cannot be had. The contents are zeroed when
  // `zeroed` is set; otherwise they are unspecified (the caller fills them with a read).
  static PageBuffer Allocate(std::size_t bytes, std::size_t alignment = kPageSize,
                             bool zeroed = false);

  [[nodiscard]] std::byte* data() { return data_; }
  [[nodiscard]] const std::byte* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return data_ == nullptr; }
  void Release();
  // Asks the system to back the buffer with huge pages where it can (a hint: nothing changes
  // where it cannot). Worth it for large buffers aligned to kHugePageSize.
  void AdviseHugePages() const;

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tav
