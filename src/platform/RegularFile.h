// Opening the files a user or a list names, for reading. Only regular files are read: opening a
// named pipe blocks until something writes to it, a device may never end, and a directory is
// no file at all. The path is opened non-blocking and checked with fstat before anything is
// read, so nothing can hang in open() or read().
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tav {

// An owned file descriptor, closed on destruction.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // Gives up ownership.
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct StdioCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioCloser>;

// Opens an existing regular file read-only (plus extraFlags, such as O_DIRECT). An invalid
// descriptor when it cannot, with the reason: "cannot open (No such file or directory)", "is a
// directory", "is a named pipe (FIFO), not a regular file", and so on. errno is left as the
// failed open() set it, or EINVAL for a file that is not regular.
FileDescriptor OpenRegularFile(const std::filesystem::path& path, std::string& reason,
                               int extraFlags = 0);

// The same as a binary stdio stream; null with the reason when it cannot be opened.
StdioFile OpenRegularFileStream(const std::filesystem::path& path, std::string& reason);

// Whether path names a regular file this process can open for reading (the file is opened
// and closed again, never read).
bool IsReadableRegularFile(const std::filesystem::path& path);

// Length of an open file in bytes, or -1.
std::int64_t DescriptorLength(int fd);

// Whether two paths name the same file once links are followed (same device and inode). False
// when either does not exist, so an output that is still to be made is never "the same".
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tav
