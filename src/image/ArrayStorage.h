// Owning storage for one of an image's arrays. Unlike a vector it can leave its elements
// unwritten, so that an image filled element by element (or read into) never touches its
// memory twice: a large array's pages are then first touched by the writes that fill it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace tav {

template <class T>
class ArrayStorage {
 public:
  // Storage for `count` elements, zeroed when asked, else unspecified; throws std::bad_alloc
  // when the memory cannot be had.
  T* Allocate(std::size_t count, bool zeroed) {
    bytes_ = std::make_unique_for_overwrite<std::byte[]>(count == 0 ? 1 : count * sizeof(T));
    if (zeroed) std::memset(bytes_.get(), 0, count * sizeof(T));
    return data();
  }
  void Release() { bytes_.reset(); }
  [[nodiscard]] T* data() { return reinterpret_cast<T*>(bytes_.get()); }

 private:
  std::unique_ptr<std::byte[]> bytes_;
};

}  // namespace tav
