// The lines a reader takes from ParsedLines are those a plain walk over the file gives, in the
// same order with the same numbers and ends, however the file is cut into blocks and pieces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "make/ParsedLines.h"
#include "make/ReaderText.h"

namespace tav::make {
namespace {

// Words that are numbers, in a line that holds anything; a word that is not makes it bad.
LineKind ParseWords(std::string_view line, double* values, int& count, std::string& reason) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return LineKind::kBlank;
  std::string_view word;
  for (Words words(line); words.Next(word);) {
    double value = 0.0;
    if (count == 4 || !ParseNumber(word, value)) {
      reason = "bad " + std::string(word);
      return LineKind::kBad;
    }
    values[count++] = value;
  }
  return LineKind::kNumbers;
}

using Lines = ParsedLines<4, decltype(&ParseWords)>;

struct Seen {
  std::string text;
  std::size_t number, end;
  LineKind kind;
  std::vector<double> values;
  std::string reason;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> PlainWalk(std::string_view bytes) {
  std::vector<Seen> seen;
  std::size_t number = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string_view line = NextLine(bytes, at);
    ++number;
    double values[4];
    int count = 0;
    std::string reason;
    const LineKind kind = ParseWords(line, values, count, reason);
    if (kind == LineKind::kBlank) continue;
    seen.push_back({std::string(line), number, at, kind, {values, values + count}, reason});
  }
  return seen;
}

TEST(ParsedLines, HandOutWhatAPlainWalkReads) {
  std::string many;
  for (int i = 0; i < 600; ++i)
    many += i % 7 == 0    ? "\n"
            : i % 11 == 0 ? "  \r\n"
                          : std::to_string(i) + " " + std::to_string(i % 13) + ".5\r\n";
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"empty", ""},
      {"one line without an end", "1 2 3"},
      {"blank lines only", "\n \n\t\r\n"},
      {"blank lines first and last", "\n\n1 2\n\n3 x 4\n5\n\n"},
      {"a bad line among good ones", "1 2\n3 y\n4 5 6 7 8\n9"},
      {"many lines, some blank, DOS line ends", many},
  };
  for (const auto& file : files) {
    const std::vector<Seen> expected = PlainWalk(file.text);
    for (const std::size_t block :
         {std::size_t(1), std::size_t(5), std::size_t(64), std::size_t(4096), Lines::kBlockBytes}) {
      for (const auto& [threads, blockLines] :
           {std::pair{1u, Lines::kBlockLines}, std::pair{2u, Lines::kBlockLines},
            std::pair{3u, Lines::kBlockLines}, std::pair{2u, std::size_t(3)}}) {
        SCOPED_TRACE(std::string(file.name) + ", blocks of " + std::to_string(block) +
                     " bytes and at most " + std::to_string(blockLines) + " lines, " +
                     std::to_string(threads) + " threads");
        Lines lines(file.text, &ParseWords, threads, block, 1, blockLines);
        std::vector<Seen> seen;
        while (const auto* line = lines.Next())
          seen.push_back({std::string(line->text),
                          line->number,
                          line->end,
                          line->kind,
                          {line->values, line->values + line->count},
                          line->reason});
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(lines.Next(), nullptr);
      }
    }
  }
}

std::atomic<std::size_t> parsedCount{0};

LineKind CountParsed(std::string_view, double* values, int& count, std::string&) {
  ++parsedCount;
  values[count++] = 1.0;
  return LineKind::kNumbers;
}

// A block of very short lines holds no more lines than a block may: the reader sees the first
// of a file of them before most are parsed (their parsed form would take 75 times the file's
// bytes), and then every one in its place.
TEST(ParsedLines, ShortLinesAreParsedABlockOfLinesAtATime) {
  using CountedLines = ParsedLines<1, decltype(&CountParsed)>;
  const std::size_t count = 4 * CountedLines::kBlockLines;
  std::string ones;
  for (std::size_t i = 0; i < count; ++i) ones += "1\n";
  ASSERT_LT(ones.size(), CountedLines::kBlockBytes);
  parsedCount = 0;
  CountedLines lines(ones, &CountParsed, 2);
  const auto* first = lines.Next();
  ASSERT_NE(first, nullptr);
  EXPECT_LE(parsedCount.load(), CountedLines::kBlockLines + 8);  // the 8 pieces' shares round up
  std::size_t handed = 1;
  while (const auto* line = lines.Next()) {
    ASSERT_EQ(line->number, ++handed);
    ASSERT_EQ(line->end, 2 * handed);
  }
  EXPECT_EQ(handed, count);
}

// A parse that throws on a worker (memory running out) reaches the reader's call for the next
// line, as it would had the line been parsed on the reader's own thread.
LineKind ThrowOnX(std::string_view line, double* values, int& count, std::string& reason) {
  if (line == "x") throw std::bad_alloc();
  return ParseWords(line, values, count, reason);
}

TEST(ParsedLines, AParseThatThrowsReachesTheReader) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += i == 1500 ? "x\n" : std::to_string(i) + " 1\n";
  for (const unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    ParsedLines<4, decltype(&ThrowOnX)> lines(text, &ThrowOnX, threads, 4096, 64);
    auto readAll = [&] {
      while (lines.Next() != nullptr) {
      }
    };
    EXPECT_THROW(readAll(), std::bad_alloc);
  }
}

}  // namespace
}  // namespace tav::make
