// The progress lines tav writes for the window, read as they arrive on its standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "view/MakeProgress.h"

namespace tav {
namespace {

TEST(MakeProgress, LinesAreReadOnlyInTheirOwnForm) {
  const std::string longest(kLongestProgressStage, 's');
  struct Case {
    std::string line;
    std::optional<MakeProgress> read;
  };
  const Case cases[] = {
      // good
      {"progress 0 reading", MakeProgress{0, "reading"}},
      {"progress 45 fitting patches", MakeProgress{45, "fitting patches"}},
      {"progress 100 sampling level 2/3", MakeProgress{100, "sampling level 2/3"}},
      {"progress 7 writing\r", MakeProgress{7, "writing"}},
      {"progress 007 encoding", MakeProgress{7, "encoding"}},
      {"progress 3 " + longest, MakeProgress{3, longest}},
      // partial
      {"", std::nullopt},
      {"progress", std::nullopt},
      {"progress ", std::nullopt},
      {"progress 45", std::nullopt},
      {"progress 45 ", std::nullopt},
      {"progr", std::nullopt},
      // other output of tav, and hostile lines
      {"out.tavqp: 96819 samples from 2999824 points in 0.11 s", std::nullopt},
      {"tav make: cannot read model a.ply: cannot open", std::nullopt},
      {"Progress 45 sampling", std::nullopt},
      {" progress 45 sampling", std::nullopt},
      {"progress  45 sampling", std::nullopt},
      {"progress 45  sampling", std::nullopt},
      {"progress -1 sampling", std::nullopt},
      {"progress +5 sampling", std::nullopt},
      {"progress 101 sampling", std::nullopt},
      {"progress 1000 sampling", std::nullopt},
      {"progress 99999999999999999999 sampling", std::nullopt},
      {"progress 4.5 sampling", std::nullopt},
      {"progress 45% sampling", std::nullopt},
      {"progress 45\tsampling", std::nullopt},
      {"progress 45 samp\x1b[2Jling", std::nullopt},
      {std::string("progress 45 samp\0ling", 21), std::nullopt},
      {"progress 45 caf\xc3\xa9", std::nullopt},
      {"progress 45 a\rb", std::nullopt},
      {"progress 3 " + longest + "s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseProgressLine(c.line), c.read) << c.line;
}

TEST(MakeProgress, PiecesOfOutputGiveTheLastWholeProgressLine) {
  ProgressLines lines;
  EXPECT_FALSE(lines.Feed("prog"));
  EXPECT_FALSE(lines.Latest());
  EXPECT_TRUE(lines.Feed("ress 3 reading\nprogress 10 fitting pat"));
  EXPECT_EQ(lines.Latest(), (MakeProgress{3, "reading"}));
  // The rest of the cut line, then tav's other output: the last progress line stays.
  EXPECT_TRUE(lines.Feed("ches\nout.tavqp: 5 samples\n"));
  EXPECT_EQ(lines.Latest(), (MakeProgress{10, "fitting patches"}));
  EXPECT_FALSE(lines.Feed("\n\nprogress 200 x\n"));
  EXPECT_EQ(lines.Latest(), (MakeProgress{10, "fitting patches"}));
  EXPECT_TRUE(lines.Feed("progress 20 a\nprogress 30 b\n"));
  EXPECT_EQ(lines.Latest(), (MakeProgress{30, "b"}));

  // A line too long to be one stays out however it ends, in one piece or many, and the line
  // after it is read again.
  ProgressLines flooded;
  EXPECT_FALSE(flooded.Feed("progress 50 " + std::string(4 * kLongestProgressStage, 'x') + "\n"));
  EXPECT_FALSE(flooded.Feed("progress 50 "));
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(flooded.Feed(std::string(1000, 'x')));
  EXPECT_FALSE(flooded.Feed("\n"));
  EXPECT_FALSE(flooded.Latest());
  EXPECT_TRUE(flooded.Feed("progress 60 sampling\n"));
  EXPECT_EQ(flooded.Latest(), (MakeProgress{60, "sampling"}));
}

// Standard error keeps its end alone: the whole of what came while it is short, the last
// kKeptErrorBytes (its reason the last line) however much a child writes, in pieces of any size.
TEST(MakeProgress, StandardErrorKeepsItsLastBytesAlone) {
  const std::string reason = "tav make: cannot read model m.obj: it holds no triangles\n";
  const std::string noise = "warning: a line a misbehaving reader writes again and again\n";
  struct Case {
    const char* name;
    std::size_t piece;     // bytes fed at a time
    std::size_t repeated;  // noise lines before the reason
  };
  const Case cases[] = {
      {"nothing but the reason", 1000, 0},
      {"a little, byte by byte", 1, 40},
      {"just past the kept length, in odd pieces", 777, kKeptErrorBytes / noise.size() + 1},
      {"a flood, in the pipe's pieces", 4096, 200000},
      {"a flood, in pieces longer than what is kept", 3 * kKeptErrorBytes + 5, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    for (std::size_t i = 0; i < c.repeated; ++i) written += noise;
    written += reason;
    ErrorTail tail;
    for (std::size_t at = 0; at < written.size(); at += c.piece)
      tail.Feed(std::string_view(written).substr(at, c.piece));
    const std::size_t kept = std::min(written.size(), kKeptErrorBytes);
    EXPECT_EQ(tail.Text(), std::string_view(written).substr(written.size() - kept));
  }
}

}  // namespace
}  // namespace tav
