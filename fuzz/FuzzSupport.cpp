#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tav::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path MakeWorkFolder() {
  std::error_code error;
  // fuzz/run.sh names a folder of its own, which it removes even after a finding.
  const char* chosen = std::getenv("TAV_FUZZ_WORK");
  fs::path base = chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : fs::path("/dev/shm");
  if (!fs::is_directory(base, error) || ::access(base.c_str(), W_OK) != 0)
    base = fs::temp_directory_path();
  std::string pattern = (base / "tav-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("tav fuzz: cannot make a work folder");
    std::abort();
  }
  fs::path folder = pattern;
  // The files the fuzzed lists name (pyramid levels, set members, quad halves).
  for (const auto& fixture : fs::directory_iterator(TAV_FUZZ_FIXTURES, error)) {
    fs::copy_file(fixture.path(), folder / fixture.path().filename(), error);
  }
  static const fs::path removeAtExit = folder;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(removeAtExit, ignored);
  });
  return folder;
}

}  // namespace

const fs::path& WorkFolder() {
  static const fs::path folder = MakeWorkFolder();
  return folder;
}

fs::path WorkPath(const std::string& name) {
  return WorkFolder() / name;
}

fs::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const fs::path path = WorkPath(name);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
    std::perror("tav fuzz: cannot write the input");
    std::abort();
  }
  return path;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

DebugLines::DebugLines() {
  previous_ = SetDebugSink([this](std::string_view text) { text_.append(text); });
}

DebugLines::~DebugLines() {
  SetDebugSink(std::move(previous_));
}

std::vector<std::string> DebugLines::Lines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text_.size()) {
    std::size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    lines.push_back(text_.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void Finding(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\ntav fuzz finding: %.*s\n%.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void RequireOneLineNaming(const DebugLines& debug, const fs::path& file) {
  const std::vector<std::string> lines = debug.Lines();
  Require(lines.size() == 1, "a refusal is one line", debug.Text());
  Require(lines[0].find(file.string()) != std::string::npos, "a refusal names the file",
          debug.Text());
}

void RequireLastLineNaming(const DebugLines& debug, const fs::path& file) {
  const std::vector<std::string> lines = debug.Lines();
  Require(!lines.empty() && lines.back().find(file.string()) != std::string::npos,
          "a refusal ends with a line naming the file", debug.Text());
}

std::uint32_t WordAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  if (size < 4 || offset > size - 4) return 0;  // an offset of size - 4 may have wrapped
  return data[offset] | std::uint32_t{data[offset + 1]} << 8 |
         std::uint32_t{data[offset + 2]} << 16 | std::uint32_t{data[offset + 3]} << 24;
}

}  // namespace tav::fuzz
