#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/BlockFile.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/MappedFile.h"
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
  std::string reason;
  ASSERT_TRUE(file.OpenRead(path, reason)) << reason;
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
  std::string reason;
  EXPECT_FALSE(file.OpenRead(dir.path() / "missing", reason));
  EXPECT_EQ(FileLength(dir.path() / "missing"), -1);
}

// Another process cuts a mapped file short or writes into it: the view keeps the bytes it
// mapped, all of them readable (an unguarded view would die on the missing pages), and the
// other process's change is made.
TEST(MappedFile, KeepsItsBytesWhenAnotherProcessChangesTheFile) {
  struct Case {
    const char* command;  // run on the quoted path of the file
    const char* options;  // after the path
    std::int64_t lengthAfter;
  };
  constexpr std::int64_t kLength = 3 * 65536 + 100;
  const Case cases[] = {
      {": > ", "", 0},           // opened with truncation, nothing written
      {"printf new > ", "", 3},  // the same, with new bytes
      {"dd if=/dev/null of=", " bs=1 seek=5000 status=none", 5000},  // cut at a length
      {"dd if=/dev/zero of=", " bs=4096 count=2 conv=notrunc status=none", kLength},  // in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const fs::path path = dir.path() / "mapped.bin";
    const std::string quoted = std::string("'").append(path.string()).append("'");
    std::string bytes(kLength, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
    std::ofstream(path, std::ios::binary) << bytes;
    MappedFile mapped = MappedFile::MapRegularFile(path.c_str());
    ASSERT_FALSE(mapped.empty());
    if (!mapped.Guarded()) GTEST_SKIP() << "the system grants no lease on " << path;
    const std::string command = c.command + quoted + c.options;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(FileLength(path), c.lengthAfter);
    ASSERT_EQ(mapped.size(), bytes.size());
    EXPECT_EQ(std::memcmp(mapped.data(), bytes.data(), bytes.size()), 0);
    // The view is private now: a second change finds no lease to wait for.
    ASSERT_EQ(std::system((": > " + quoted).c_str()), 0);
    EXPECT_EQ(std::memcmp(mapped.data(), bytes.data(), bytes.size()), 0);
  }
}

// A file someone holds open for writing gets no lease: it is mapped all the same.
TEST(MappedFile, MapsUnguardedWhereNoLeaseIsGranted) {
  TempDir dir;
  const fs::path path = dir.path() / "open.bin";
  std::ofstream writer(path, std::ios::binary);
  writer << std::string(10000, 'x') << std::flush;
  MappedFile mapped = MappedFile::MapRegularFile(path.c_str());
  ASSERT_EQ(mapped.size(), 10000u);
  EXPECT_FALSE(mapped.Guarded());
  EXPECT_EQ(std::to_integer<char>(mapped.data()[9999]), 'x');
}

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(ReplacementFile, CommitReplacesAndAbandonKeepsOld) {
  for (auto kind :
       {ReplacementFile::Temporary::kAnonymousWherePossible, ReplacementFile::Temporary::kNamed}) {
    TempDir dir;
    auto target = dir.path() / "target.txt";
    std::ofstream(target) << "old";
    {
      ReplacementFile replacement(target, kind);
      ASSERT_TRUE(replacement.Write("abandoned", 9));
    }
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"target.txt"});
    {
      ReplacementFile replacement(target, kind);
      std::fputs("new", replacement.Stream());
      EXPECT_TRUE(replacement.Commit()) << replacement.Error();
    }
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"target.txt"});
  }
}

// A process killed while it writes must leave nothing beside the target: an anonymous file
// vanishes with the process; a named one is removed by the next replacement of that target.
TEST(ReplacementFile, AProcessKilledWhileWritingLeavesNothingBehind) {
  for (auto kind :
       {ReplacementFile::Temporary::kAnonymousWherePossible, ReplacementFile::Temporary::kNamed}) {
    TempDir dir;
    auto target = dir.path() / "target.bin";
    std::ofstream(target) << "old";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReplacementFile replacement(target, kind);
      replacement.Write("half of it", 10);
      ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const bool anonymous = kind == ReplacementFile::Temporary::kAnonymousWherePossible;
    if (anonymous) {
      ASSERT_TRUE(ReplacementFile(dir.path() / "probe").IsAnonymous())
          << "this file system has no anonymous files";
      EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"target.bin"});
    } else {
      EXPECT_EQ(NamesIn(dir.path()).size(), 2u);  // the dead process's temporary file
    }
    // The next replacement clears what a dead process left, but not a living one's.
    ReplacementFile living(target, ReplacementFile::Temporary::kNamed);
    ReplacementFile next(target, kind);
    EXPECT_EQ(NamesIn(dir.path()).size(), anonymous ? 2u : 3u);
    ASSERT_TRUE(next.Write("new", 3));
    ASSERT_TRUE(next.Commit());
    EXPECT_EQ(ReadAll(target), "new");
  }
}

TEST(WriteWholeFile, ReplacesTheContentOrFailsLeavingNoTrace) {
  TempDir dir;
  auto target = dir.path() / "target.bin";
  std::ofstream(target) << "old";
  const std::string bytes("new\0bytes", 9);
  EXPECT_TRUE(WriteWholeFile(target, bytes));
  EXPECT_EQ(ReadAll(target), bytes);
  std::string error;
  EXPECT_FALSE(WriteWholeFile(dir.path() / "missing" / "target.bin", bytes, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ChildProcess, GivesTheWorksStatusOrTheSignalAndWhatItWasDoing) {
  // Aborts and illegal instructions: the sanitizers leave both to the system.
  struct Case {
    const char* name;
    std::function<int()> work;
    int status, signal;
    const char* stage;
  };
  const int seen = 40;  // the child sees the caller's state
  const std::vector<Case> cases = {
      {"ends by itself", [&] { return seen + 2; }, 42, 0, ""},
      {"a marked crash",
       [] {
         const CrashStage stage("reading model.raw");
         std::abort();
         return 0;
       },
       0, SIGABRT, "reading model.raw"},
      {"a crash after an inner mark ended",
       [] {
         const CrashStage outer("making out.tav");
         { const CrashStage inner("reading model.raw"); }
         std::raise(SIGILL);
         return 0;
       },
       0, SIGILL, "making out.tav"},
      {"an unmarked crash",
       [] {
         { const CrashStage stage("reading model.raw"); }
         std::abort();
         return 0;
       },
       0, SIGABRT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome outcome = RunInChild(c.work);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(outcome.stage, c.stage);
  }
  // Outside a child a mark does nothing, and the process goes on.
  const CrashStage here("nothing to see");
}

TEST(Clock, MonotonicNanoseconds) {
  EXPECT_EQ(HighResolutionFrequency(), 1'000'000'000);
  auto a = HighResolutionCounter();
  auto b = HighResolutionCounter();
  EXPECT_LE(a, b);
}
