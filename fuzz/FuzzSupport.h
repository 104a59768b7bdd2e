// What every fuzz target shares: a work folder for the files a loader reads and a saver
// writes, the debug channel's lines, and findings. A finding beside the sanitizers' own is a
// property that does not hold: a refusal that is not one line naming the file, or an accepted
// file that does not save and reload as it should. It aborts, so libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Debug.h"

namespace tav::fuzz {

// A folder of this process for the files a target writes (in $TAV_FUZZ_WORK when set, else in
// /dev/shm where it can, so that millions of runs do not wear a disk), removed when the
// process ends normally. The fixtures
// (the files the fuzzed lists name) are copied into it the first time.
const std::filesystem::path& WorkFolder();

// The path of name in the work folder.
std::filesystem::path WorkPath(const std::string& name);

// Writes bytes as the file name in the work folder and answers its path.
std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data,
                                 std::size_t size);

// The whole content of a file (empty when it cannot be read).
std::string ReadBytes(const std::filesystem::path& path);

// Everything the debug channel receives while alive, as lines.
class DebugLines {
 public:
  DebugLines();
  ~DebugLines();
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  [[nodiscard]] std::vector<std::string> Lines() const;
  [[nodiscard]] const std::string& Text() const { return text_; }

 private:
  std::string text_;
  DebugSink previous_;
};

// Reports what does not hold, with the debug text that led to it, and aborts.
[[noreturn]] void Finding(std::string_view what, std::string_view detail = {});
inline void Require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) Finding(what, detail);
}

// A refusal is one line naming the file.
void RequireOneLineNaming(const DebugLines& debug, const std::filesystem::path& file);
// A refusal whose diagnostics run over several lines (progress lines first) ends with one that
// names the file.
void RequireLastLineNaming(const DebugLines& debug, const std::filesystem::path& file);

// A little-endian word of the input at offset, or 0 past its end: targets that take options
// read them from parts of a file its loader does not check.
std::uint32_t WordAt(const std::uint8_t* data, std::size_t size, std::size_t offset);

}  // namespace tav::fuzz
