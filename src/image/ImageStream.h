// Checked binary streams for the stream layout. Every read knows how many bytes are left in
// the file, so a loader can compare sizes from a header with the file before allocating, and
// the first failure keeps its reason for the diagnostic line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tav {

class InputStream {
 public:
  // Reads from the current position of an open file; the file stays the caller's.
  explicit InputStream(std::FILE* file);

  // Reads exactly `bytes` bytes; a short read fails the stream.
  bool Read(void* out, std::size_t bytes);
  // Bytes between the current position and the end of the file.
  [[nodiscard]] std::int64_t Remaining() const { return remaining_; }
  // True when `bytes` more bytes can still be read; otherwise fails with `what`.
  bool Expect(std::int64_t bytes, const char* what);

  // Marks the stream failed with a reason (the first reason wins); answers false.
  bool Fail(std::string reason);
  [[nodiscard]] bool Failed() const { return !reason_.empty(); }
  [[nodiscard]] const std::string& Reason() const { return reason_; }

 private:
  std::FILE* file_;
  std::int64_t remaining_ = 0;
  std::string reason_;
};

class OutputStream {
 public:
  explicit OutputStream(std::FILE* file) : file_(file) {}

  bool Write(const void* data, std::size_t bytes);
  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

}  // namespace tav
