#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/BlockFile.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/PageBuffer.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;
using namespace tav;

namespace {

class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("tav_platform_" + std::to_string(seed()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Debug, AppendsToLogFileNamedByEnvironment) {
  TempDir dir;
  auto log = dir.path() / "debug.log";
  setenv("TAV_DEBUG_LOG", log.c_str(), 1);
  DebugOutput("first\n");
  DebugPrintf("Loading: %s %d\n", "x.tav", 7);
  unsetenv("TAV_DEBUG_LOG");
  EXPECT_EQ(ReadAll(log), "first\nLoading: x.tav 7\n");
}

TEST(Debug, SinkCapturesAndRestores) {
  std::string captured;
  auto previous = SetDebugSink([&](std::string_view text) { captured += text; });
  DebugPrintf("%s=%05.1f", "v", 2.5);
  SetDebugSink(previous);
  EXPECT_EQ(captured, "v=002.5");
}

// A tap sees the lines and passes them on: to a sink set before it, or to the log file.
TEST(Debug, TapKeepsTheLastLineAndPassesEverythingOn) {
  std::string captured;
  auto previous = SetDebugSink([&](std::string_view text) { captured += text; });
  {
    DebugTap tap;
    EXPECT_EQ(tap.LastLine(), "");
    DebugOutput("Loading: a\n");
    DebugOutput("a: too ");
    DebugOutput("short\n");
    EXPECT_EQ(tap.LastLine(), "a: too short");
  }
  DebugOutput("after\n");
  SetDebugSink(previous);
  EXPECT_EQ(captured, "Loading: a\na: too short\nafter\n");

  TempDir dir;
  auto log = dir.path() / "debug.log";
  setenv("TAV_DEBUG_LOG", log.c_str(), 1);
  {
    DebugTap tap;
    DebugOutput("one\ntwo\n");
    EXPECT_EQ(tap.LastLine(), "two");
  }
  unsetenv("TAV_DEBUG_LOG");
  EXPECT_EQ(ReadAll(log), "one\ntwo\n");
}

TEST(PageBuffer, AlignedAndMoveOnly) {
  for (std::size_t alignment : {std::size_t{4096}, std::size_t{65536}}) {
    auto buffer = PageBuffer::Allocate(100000, alignment, true);
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % alignment, 0u);
    EXPECT_EQ(buffer.size(), 100000u);
    EXPECT_EQ(buffer.data()[99999], std::byte{0});
    PageBuffer moved = std::move(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(moved.size(), 100000u);
  }
  EXPECT_TRUE(PageBuffer::Allocate(16, 1000).empty());  // not a power of two
}

TEST(BlockFile, WritesAndReadsWholeBlocksAndUnalignedRanges) {
  TempDir dir;
  auto path = dir.path() / "blocks.bin";
  auto out = PageBuffer::Allocate(3 * 65536);
  for (std::size_t i = 0; i < out.size(); ++i) out.data()[i] = std::byte(i * 7 + 3);
  {
    BlockFile file;
    ASSERT_TRUE(file.OpenWrite(path));
    ASSERT_TRUE(file.WriteAt(0, out.data(), 65536));
    ASSERT_TRUE(file.WriteAt(65536, out.data() + 65536, 2 * 65536));
    ASSERT_TRUE(file.Sync());
    EXPECT_EQ(file.Length(), 3 * 65536);
  }
  EXPECT_EQ(FileLength(path), 3 * 65536);

  BlockFile file;
  ASSERT_TRUE(file.OpenRead(path));
  auto in = PageBuffer::Allocate(2 * 65536);
  ASSERT_TRUE(file.ReadAt(65536, in.data(), 2 * 65536));
  EXPECT_EQ(std::memcmp(in.data(), out.data() + 65536, 2 * 65536), 0);
  // An unaligned range still reads correctly (the file drops to buffered access).
  std::vector<char> small(13);
  ASSERT_TRUE(file.ReadAt(5, small.data(), small.size()));
  EXPECT_EQ(std::memcmp(small.data(), out.data() + 5, small.size()), 0);
  // Reading past the end is a failure, not a silent short read.
  EXPECT_FALSE(file.ReadAt(2 * 65536, in.data(), 2 * 65536));
}

TEST(BlockFile, MissingFileAndLength) {
  TempDir dir;
  BlockFile file;
  EXPECT_FALSE(file.OpenRead(dir.path() / "missing"));
  EXPECT_EQ(FileLength(dir.path() / "missing"), -1);
}

TEST(ReplacementFile, CommitReplacesAndAbandonKeepsOld) {
  TempDir dir;
  auto target = dir.path() / "target.bin";
  std::ofstream(target) << "old";
  {
    ReplacementFile replacement(target);
    std::ofstream(replacement.TempPath()) << "abandoned";
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  {
    ReplacementFile replacement(target);
    std::ofstream(replacement.TempPath()) << "new";
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(ReadAll(target), "new");
}

TEST(WriteWholeFile, ReplacesTheContentOrFailsLeavingNoTrace) {
  TempDir dir;
  auto target = dir.path() / "target.bin";
  std::ofstream(target) << "old";
  const std::string bytes("new\0bytes", 9);
  EXPECT_TRUE(WriteWholeFile(target, bytes));
  EXPECT_EQ(ReadAll(target), bytes);
  EXPECT_FALSE(WriteWholeFile(dir.path() / "missing" / "target.bin", bytes));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Clock, MonotonicNanoseconds) {
  EXPECT_EQ(HighResolutionFrequency(), 1'000'000'000);
  auto a = HighResolutionCounter();
  auto b = HighResolutionCounter();
  EXPECT_LE(a, b);
}
