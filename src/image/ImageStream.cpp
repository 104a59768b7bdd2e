/*
 * Wraps stdio files with reads that count bytes and fail in a way that sticks. At construction,
 * InputStream learns the bytes left from the fstat size minus the current position, and each
 * successful read lowers that count. This lets Expect compare a size taken from a header with the
 * file before anything is allocated.
 */
#include "image/ImageStream.h"

#include <sys/stat.h>

#include <cinttypes>

namespace tav {

InputStream::InputStream(std::FILE* file) : file_(file) {
  struct stat info {};
  // When the position or the size cannot be found, remaining_ stays 0 and every read of one or
  // more bytes fails.
  long position = file ? std::ftell(file) : -1;
  if (file && position >= 0 && fstat(fileno(file), &info) == 0)
    remaining_ = static_cast<std::int64_t>(info.st_size) - position;
}

bool InputStream::Read(void* out, std::size_t bytes) {
  if (Failed()) return false;
  // The count is checked first, so a request past the end never reaches fread.
  if (static_cast<std::int64_t>(bytes) > remaining_ || std::fread(out, 1, bytes, file_) != bytes) {
    remaining_ = 0;
    return Fail("file ends early");
  }
  remaining_ -= static_cast<std::int64_t>(bytes);
  return true;
}

bool InputStream::Expect(std::int64_t bytes, const char* what) {
  if (Failed()) return false;
  // A negative size, as an overflowed product would give, fails just as a size that is too large
  // does.
  if (bytes >= 0 && bytes <= remaining_) return true;
  char text[160];
  std::snprintf(text, sizeof text, "%s need %" PRId64 " bytes but the file has %" PRId64 " left",
                what, bytes, remaining_);
  return Fail(text);
}

bool InputStream::Fail(std::string reason) {
  if (reason_.empty()) reason_ = std::move(reason);
  return false;
}

bool OutputStream::Write(const void* data, std::size_t bytes) {
  if (failed_) return false;
  // A zero-byte write never calls fwrite and succeeds unless the stream has already failed.
  if (bytes != 0 && std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
  return !failed_;
}

}  // namespace tav
