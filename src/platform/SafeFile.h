// Replacing a file without ever losing the old one: write a temporary file beside the target,
// then rename it over the target once it is complete and flushed.
#pragma once

#include <filesystem>
#include <string_view>

namespace tav {

class ReplacementFile {
 public:
  explicit ReplacementFile(std::filesystem::path target);
  // Removes the temporary file unless Commit succeeded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Where to write: a unique name in the target's folder (same file system, so the final
  // rename is atomic).
  [[nodiscard]] const std::filesystem::path& TempPath() const { return temp_; }
  [[nodiscard]] const std::filesystem::path& Target() const { return target_; }

  // Flushes the finished temporary file to the device and renames it over the target.
  // False (and the target untouched) when either step fails.
  bool Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

// Writes `bytes` as the whole new content of `path` through a ReplacementFile. False (and any
// earlier file intact, no temporary file left) when it cannot.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tav
