// Owning storage for one of an image's arrays. Unlike a vector it can leave its elements
// unwritten, so that an image filled element by element (or read into) never touches its
// memory twice: a large array's pages are then first touched by the writes that fill it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/PageBuffer.h"

namespace tav {

template <class T>
class ArrayStorage {
 public:
  // Storage for `count` elements, zeroed when asked, else unspecified; throws std::bad_alloc
  // when the memory cannot be had. A large array starts on a huge-page boundary and asks for
  // huge pages, so that filling a gigabyte takes hundreds of page faults, not hundreds of
  // thousands.
  T* Allocate(std::size_t count, bool zeroed) {
    const std::size_t bytes = count == 0 ? 1 : count * sizeof(T);
    const bool large = bytes >= PageBuffer::kHugePageSize;
    PageBuffer buffer = PageBuffer::Allocate(
        bytes, large ? PageBuffer::kHugePageSize : PageBuffer::kPageSize, false);
    if (buffer.empty()) throw std::bad_alloc();
    if (large) buffer.AdviseHugePages();
    if (zeroed) std::memset(buffer.data(), 0, bytes);
    bytes_ = std::move(buffer);
    return data();
  }
  void Release() { bytes_.Release(); }
  [[nodiscard]] T* data() { return reinterpret_cast<T*>(bytes_.data()); }
  [[nodiscard]] bool empty() const { return bytes_.empty(); }

 private:
  PageBuffer bytes_;
};

}  // namespace tav
