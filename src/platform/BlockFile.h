// Whole-block file reads and writes. Files are opened for unbuffered (O_DIRECT) access where
// the file system accepts it and fall back to buffered access with sequential-scan advice, so
// callers need not care which one they got. Unbuffered transfers need page-aligned memory
// (PageBuffer), offsets and lengths; the fallback is taken automatically when they are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/MappedFile.h"

namespace tav {

class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile() { Close(); }
  BlockFile(BlockFile&& other) noexcept;
  BlockFile& operator=(BlockFile&& other) noexcept;
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Opens an existing regular file for reading; false with the reason when it cannot be
  // opened or is not a regular file (a named pipe, a device or a directory).
  bool OpenRead(const std::filesystem::path& path, std::string& reason);
  // Creates or truncates a file for writing; false when it cannot be created.
  bool OpenWrite(const std::filesystem::path& path);
  // Writes through a duplicate of an open descriptor (a ReplacementFile's), unbuffered where
  // the file system accepts it; false when it cannot be duplicated.
  bool OpenWrite(int fd);

  // Reads exactly `bytes` bytes at `offset`; false on an error or a short read.
  bool ReadAt(std::uint64_t offset, void* destination, std::size_t bytes);
  // Writes exactly `bytes` bytes at `offset`; false on any error.
  bool WriteAt(std::uint64_t offset, const void* source, std::size_t bytes);
  // Flushes written data to the device.
  bool Sync();
  // The file's current length in bytes, or -1.
  [[nodiscard]] std::int64_t Length() const;
  // A read-only view of bytes [0, bytes) with every page read ahead; empty on failure.
  [[nodiscard]] MappedFile MapRead(std::size_t bytes) const;

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  void Close();

 private:
  bool Open(const std::filesystem::path& path, int flags);
  void Adopt(int fd);
  bool DropDirect();
  bool Aligned(std::uint64_t offset, const void* memory, std::size_t bytes) const;

  int fd_ = -1;
  bool direct_ = false;
};

// Length of the file at `path` in bytes, or -1 when it cannot be queried.
std::int64_t FileLength(const std::filesystem::path& path);

}  // namespace tav
