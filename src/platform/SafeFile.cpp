#include "platform/SafeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace tav {

static std::filesystem::path UniqueTempPath(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  auto name = target.filename().string();
  if (name.empty()) name = "file";
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u", static_cast<long>(::getpid()),
                counter.fetch_add(1));
  return target.parent_path() / ("." + name + suffix);
}

ReplacementFile::ReplacementFile(std::filesystem::path target)
    : target_(std::move(target)), temp_(UniqueTempPath(target_)) {}

ReplacementFile::~ReplacementFile() {
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
  }
}

bool ReplacementFile::Commit() {
  int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return false;
  std::error_code error;
  std::filesystem::rename(temp_, target_, error);
  if (error) return false;
  committed_ = true;
  return true;
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  ReplacementFile file(path);
  std::FILE* out = std::fopen(file.TempPath().c_str(), "wb");
  if (out == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  written = std::fclose(out) == 0 && written;
  return written && file.Commit();
}

}  // namespace tav
