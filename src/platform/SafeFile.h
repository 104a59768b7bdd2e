// Replacing a file without ever losing the old one, and without leaving anything behind when
// the process dies on the way: the new content goes to a temporary file in the target's folder
// that takes the target's place only once it is complete and flushed.
//
// Where the file system supports it the temporary file is anonymous (O_TMPFILE): it has no
// name until Commit links it in, so a process killed while writing leaves nothing. Elsewhere
// it is a hidden named file ".NAME.tmpPID.N"; each new replacement of the same target first
// removes such files left by processes that no longer run.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace tav {

class ReplacementFile {
 public:
  enum class Temporary {
    kAnonymousWherePossible,
    kNamed,  // always a named temporary file (the fallback, chosen explicitly by tests)
  };

  explicit ReplacementFile(std::filesystem::path target,
                           Temporary temporary = Temporary::kAnonymousWherePossible);
  // Drops the temporary file unless Commit succeeded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // False when no temporary file could be created; Error() says why.
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // The system's reason for the last failure, e.g. "No such file or directory".
  [[nodiscard]] const std::string& Error() const { return error_; }
  [[nodiscard]] const std::filesystem::path& Target() const { return target_; }
  [[nodiscard]] bool IsAnonymous() const { return anonymous_; }

  // Where to write: the descriptor stays the replacement's (do not close it).
  [[nodiscard]] int Descriptor() const { return fd_; }
  // Writes at the current position; false (with Error() set) on a failure or when the file
  // is not open.
  bool Write(const void* data, std::size_t bytes);
  // For writers that write through the descriptor or the stream themselves: records errno's
  // reason for a failed write in Error(); answers false.
  bool WriteFailed() { return Fail("cannot write in"); }
  // A buffered stream on the same file for formatted writers, made on first use; Commit
  // flushes it. Null when the file is not open.
  std::FILE* Stream();

  // Flushes everything to the device and puts the file in place of the target. False (and
  // the target untouched) when any step fails, with Error() set.
  bool Commit();

 private:
  bool Fail(const char* step);

  std::filesystem::path target_;
  std::filesystem::path named_;  // the named temporary file, when there is one
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool anonymous_ = false;
  bool committed_ = false;
  std::string error_;
};

// Writes all of data to fd, retrying short writes; false on any error (errno tells which).
bool WriteAll(int fd, const void* data, std::size_t bytes);

// Writes `bytes` as the whole new content of `path` through a ReplacementFile. False (and any
// earlier file intact, no temporary file left) when it cannot, with the system's reason in
// error when one is given.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes,
                    std::string* error = nullptr);

}  // namespace tav
