// A unique temporary folder for one test's fixture files, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Debug.h"

namespace tav::testing {

// Each instance names its folder from the process id and a process-wide counter, so folders from
// concurrent test processes, or from several tests in one process, do not collide.
class ScenesTempFolder {
 public:
  ScenesTempFolder() {
    // The counter is atomic, so fixtures built on different threads still get distinct numbers.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tav_scenes_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Clears any folder left behind with the same name before creating a fresh, empty one.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScenesTempFolder() {
    std::error_code ignored;
    // Uses the error_code overload, so the destructor does not throw when removal fails.
    std::filesystem::remove_all(path_, ignored);
  }
  ScenesTempFolder(const ScenesTempFolder&) = delete;
  ScenesTempFolder& operator=(const ScenesTempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

  // Creates any subfolders named in the file name, overwrites an existing file, and returns the
  // file's full path.
  std::filesystem::path Write(const std::string& name, std::string_view contents) const {
    auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps the bytes exact, with no newline translation.
    std::ofstream out(file, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Collects everything sent to the debug output while alive.
class DebugCapture {
 public:
  // SetDebugSink hands back the sink it replaced. It is kept and put back on destruction, so
  // nested captures restore the outer one.
  DebugCapture() {
    previous_ = SetDebugSink([this](std::string_view text) { text_.append(text); });
  }
  ~DebugCapture() { SetDebugSink(std::move(previous_)); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  [[nodiscard]] const std::string& Text() const { return text_; }
  // Splits the text at each newline and drops the newlines. Empty lines in the middle are kept,
  // and an unfinished last piece becomes a line of its own.
  [[nodiscard]] std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string current;
    for (char ch : text_) {
      if (ch == '\n') {
        lines.push_back(current);
        current.clear();
      } else {
        current.push_back(ch);
      }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
  }

 private:
  std::string text_;
  DebugSink previous_;
};

// Runs the body with the current folder set to dir, restoring it afterwards.
class CurrentFolder {
 public:
  // Changes the process-wide current folder for as long as this object lives.
  explicit CurrentFolder(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentFolder() { std::filesystem::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace tav::testing
