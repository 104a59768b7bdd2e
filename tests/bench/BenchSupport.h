// Debug-output capture and a temporary folder for the bench tests.
#pragma once

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Debug.h"

namespace tav::testing {

// Collects every string sent to the debug output while alive, one entry per call.
class DebugCalls {
 public:
  // Swaps in a sink that appends each call and keeps the sink it replaced. The destructor puts
  // that sink back, so nested captures must end in the reverse order of their creation.
  DebugCalls() {
    previous_ = SetDebugSink([this](std::string_view text) { calls.emplace_back(text); });
  }
  ~DebugCalls() { SetDebugSink(std::move(previous_)); }
  DebugCalls(const DebugCalls&) = delete;
  DebugCalls& operator=(const DebugCalls&) = delete;

  std::vector<std::string> calls;

 private:
  DebugSink previous_;
};

class BenchTempFolder {
 public:
  // The process id and a per-process counter keep folder names apart, both across concurrent runs
  // and within one run. Any leftover folder with the same name is cleared first.
  BenchTempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tav_bench_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // Adds owner permissions first, so a folder left read-only can still be removed. Errors go to an
  // error_code, so the destructor does not throw.
  ~BenchTempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  BenchTempFolder(const BenchTempFolder&) = delete;
  BenchTempFolder& operator=(const BenchTempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tav::testing
