#include "platform/SafeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace tav {

namespace fs = std::filesystem;

namespace {

fs::path FolderOf(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

std::string TemporaryPrefix(const fs::path& target) {
  auto name = target.filename().string();
  if (name.empty()) name = "file";
  return "." + name + ".tmp";
}

fs::path UniqueTemporaryPath(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  return FolderOf(target) / (TemporaryPrefix(target) + std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1)));
}

// The process that made a named temporary file, from its name ".NAME.tmpPID.N"; 0 when the
// name is not one of ours.
pid_t OwnerOf(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  auto [dot, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || dot == name.data() + name.size() || *dot != '.') return 0;
  const char* end = name.data() + name.size();
  unsigned counter = 0;
  auto [last, ec2] = std::from_chars(dot + 1, end, counter);
  return ec2 == std::errc() && last == end ? pid : 0;
}

bool IsRunning(pid_t pid) {
  return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

// Named temporary files of this target left by processes that were killed while writing.
void RemoveStaleTemporaries(const fs::path& target) {
  const std::string prefix = TemporaryPrefix(target);
  std::error_code error;
  fs::directory_iterator it(FolderOf(target), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const pid_t owner = OwnerOf(it->path().filename().string(), prefix);
    if (owner > 0 && !IsRunning(owner)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Linking an anonymous file needs its /proc/self/fd entry (linkat with AT_EMPTY_PATH needs a
// privilege instead).
bool CanLinkAnonymousFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

}  // namespace

ReplacementFile::ReplacementFile(fs::path target, Temporary temporary)
    : target_(std::move(target)) {
  RemoveStaleTemporaries(target_);
  if (temporary == Temporary::kAnonymousWherePossible && CanLinkAnonymousFiles()) {
    fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    anonymous_ = fd_ >= 0;
  }
  // File systems without anonymous files refuse them (EOPNOTSUPP, or EISDIR on old kernels);
  // other failures (a missing folder, no permission) give the named file's reason too.
  if (fd_ < 0) {
    named_ = UniqueTemporaryPath(target_);
    fd_ = ::open(named_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      Fail("cannot create a file in");
      named_.clear();
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !named_.empty()) {
    std::error_code ignored;
    fs::remove(named_, ignored);
  }
}

bool ReplacementFile::Fail(const char* step) {
  error_ = std::string(step) + " " + FolderOf(target_).string() + " (" + std::strerror(errno) + ")";
  return false;
}

std::FILE* ReplacementFile::Stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    // The stream has a descriptor of its own on the same open file, closed with it.
    const int copy = ::dup(fd_);
    if (copy >= 0) {
      stream_ = ::fdopen(copy, "wb");
      if (stream_ == nullptr) ::close(copy);
    }
  }
  return stream_;
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) return false;
  if (stream_ != nullptr) {
    const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (!flushed || closed != 0) return Fail("cannot write in");
  }
  if (::fsync(fd_) != 0) return Fail("cannot write in");
  if (anonymous_) {
    // An anonymous file cannot replace the target directly (linkat does not overwrite): it
    // gets a temporary name first, then is renamed over the target like a named one.
    named_ = UniqueTemporaryPath(target_);
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      named_.clear();
      return Fail("cannot link the new file into");
    }
  }
  if (std::rename(named_.c_str(), target_.c_str()) != 0) return Fail("cannot rename into");
  committed_ = true;
  ::close(fd_);
  fd_ = -1;
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t bytes) {
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t put = ::write(fd, in + done, bytes - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool ReplacementFile::Write(const void* data, std::size_t bytes) {
  if (fd_ < 0) return false;
  return WriteAll(fd_, data, bytes) || Fail("cannot write in");
}

bool WriteWholeFile(const fs::path& path, std::string_view bytes, std::string* error) {
  ReplacementFile file(path);
  if (file.Write(bytes.data(), bytes.size()) && file.Commit()) return true;
  if (error != nullptr) *error = file.Error();
  return false;
}

}  // namespace tav
