// A read-only view of a file's bytes mapped into memory. The pages can be read in and mapped
// ahead (populated) when the view is made, so that a file in the page cache costs no copy and
// no page fault afterwards. Where the system allows, the view is guarded (platform/
// MappingGuard.h): its bytes stay as they were mapped, and readable, whatever another process
// then does to the file.
#pragma once

#include <cstddef>
#include <string_view>

namespace tav {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Release(); }
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps bytes [0, bytes) of the open file `fd` (which may be closed afterwards); empty when
  // the system refuses or the file holds fewer bytes. With `populate` every page is read and
  // mapped before this returns.
  static MappedFile Map(int fd, std::size_t bytes, bool populate);
  // Maps the whole of the regular file at `path`, not yet populated (so that a caller can
  // check what the file says before reading all of it); empty for anything else.
  static MappedFile MapRegularFile(const char* path);

  // Reads every page in and maps it now (for a view made without `populate`), large views in
  // parts on the shared worker threads.
  void Populate() const;

  [[nodiscard]] const std::byte* data() const { return data_; }
  // The mapped bytes as characters, for readers of text.
  [[nodiscard]] std::string_view text() const {
    return {reinterpret_cast<const char*>(data_), size()};
  }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return data_ == nullptr; }
  // Whether the view keeps its bytes when the file changes (see above).
  [[nodiscard]] bool Guarded() const { return guarded_; }
  void Release();

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  bool guarded_ = false;
};

}  // namespace tav
