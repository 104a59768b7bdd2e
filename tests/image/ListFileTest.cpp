/*
 * Exercises the readers for the three listing formats. A pyramid list is a count followed by
 * name/threshold pairs, a set list is a count followed by a name and an x y z direction, and a
 * quad list is two half names followed by up to six floats. A malformed file is refused with
 * exactly one line of the form "<Kind> file <path>, line N: reason". ResolveListedName sets the
 * order in which a listed name is looked for.
 */
#include "image/ListFile.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace tav {
namespace {

using testing::CurrentFolder;
using testing::DebugCapture;
using testing::ScenesTempFolder;

// Tokens may be split by spaces, tabs, newlines or blank lines, and "4e0" reads as 4.
TEST(PyramidList, ReadsNamesAndThresholdsAcrossAnyWhiteSpace) {
  ScenesTempFolder dir;
  auto file = dir.Write("a.tavpyr", "3\nnear.img 1.0\n  mid.img\t2\n\nfar.img 4e0");
  auto entries = ReadPyramidList(file);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "near.img");
  EXPECT_EQ((*entries)[1].name, "mid.img");
  EXPECT_EQ((*entries)[2].name, "far.img");
  EXPECT_FLOAT_EQ((*entries)[0].threshold, 1.0f);
  EXPECT_FLOAT_EQ((*entries)[1].threshold, 2.0f);
  EXPECT_FLOAT_EQ((*entries)[2].threshold, 4.0f);
}

TEST(PyramidList, ThresholdsOutOfOrderAreKeptAsWrittenAndNotedOnce) {
  ScenesTempFolder dir;
  {
    DebugCapture capture;
    EXPECT_TRUE(ReadPyramidList(dir.Write("a.tavpyr", "2 a 1 b 1\n")));
    EXPECT_EQ(capture.Text(), "");
  }
  DebugCapture capture;
  auto file = dir.Write("b.tavpyr", "3\na 2\nb 1\nc 0\n");
  auto entries = ReadPyramidList(file);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[2].threshold, 0.0f);
  EXPECT_EQ(capture.Text(), "Pyramid file " + file.string() +
                                ", line 3: threshold of level 1 is below the one before it; the "
                                "thresholds are used as written\n");
  // A file refused further on says only why (the fuzzer found the note before the refusal).
  DebugCapture refused;
  auto bad = dir.Write("c.tavpyr", "3\na 2\nb 1\nc far\n");
  EXPECT_FALSE(ReadPyramidList(bad));
  // The out-of-order note for b must not appear, because the file is refused at c's threshold. The
  // note is held until the whole file has parsed.
  EXPECT_EQ(refused.Lines().size(), 1u) << refused.Text();
}

TEST(PyramidList, MalformedFilesAreRefusedNamingFileAndLine) {
  struct Case {
    const char* contents;
    const char* expected;  // the diagnostic's text after the file name
  };
  const std::string longName(256, 'n');
  const std::string longest(255, 'n');
  const Case cases[] = {
      {"", ", line 1: missing level count"},
      {"two a 1", ", line 1: level count \"two\" is not a number"},
      {"3x a 1", ", line 1: level count \"3x\" is not a number"},
      {"\n-1 a 1", ", line 2: level count -1 is not positive"},
      {"0\n", ", line 1: level count 0 is not positive"},
      {"99999999999999999999 a 1",
       ", line 1: level count \"99999999999999999999\" is not a number"},
      {"3 a 1 b 2", ", line 1: level count 3 is more than the file holds"},
      // Trailing blanks keep these long enough for their counts, so that the missing token is
      // found.
      {"2\na 1\n    ", ", line 3: missing file name of level 1"},
      {"2\na 1\nb\n  ", ", line 4: missing threshold of level 1"},
      {"2\na 1\nb far\n", ", line 3: threshold of level 1 \"far\" is not a finite number"},
      {"2\na 1\nb nan\n", ", line 3: threshold of level 1 \"nan\" is not a finite number"},
  };
  ScenesTempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    auto file = dir.Write("bad.tavpyr", c.contents);
    DebugCapture capture;
    EXPECT_FALSE(ReadPyramidList(file));
    EXPECT_EQ(capture.Text(), "Pyramid file " + file.string() + c.expected + "\n");
  }

  // 256 characters is refused and 255 is accepted below, so 255 is the longest level name.
  auto file = dir.Write("long.tavpyr", "1\n" + longName + " 1\n");
  DebugCapture capture;
  EXPECT_FALSE(ReadPyramidList(file));
  EXPECT_EQ(capture.Text(), "Pyramid file " + file.string() +
                                ", line 2: file name of level 0 is longer than 255 characters\n");
  EXPECT_TRUE(ReadPyramidList(dir.Write("longest.tavpyr", "1\n" + longest + " 1\n")));
}

// Both a missing path and a directory give no answer and no diagnostic.
TEST(PyramidList, UnopenableFileAnswersNothingSilently) {
  ScenesTempFolder dir;
  DebugCapture capture;
  EXPECT_FALSE(ReadPyramidList(dir / "missing.tavpyr"));
  EXPECT_FALSE(ReadPyramidList(dir.Path()));
  EXPECT_EQ(capture.Text(), "");
}

TEST(SetList, ReadsNamesAndDirections) {
  ScenesTempFolder dir;
  auto file = dir.Write("s.tavset", "2\nfront.tavpyr 0 0 1\nback.tavpyr 0 0 -1\n");
  auto entries = ReadSetList(file);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].name, "back.tavpyr");
  // Directions are read as three floats, so the negative z survives.
  EXPECT_EQ((*entries)[1].direction, (Vec3{0, 0, -1}));
}

TEST(SetList, MalformedFilesAreRefusedNamingFileAndLine) {
  struct Case {
    const char* contents;
    const char* expected;
  };
  // Set files use the same token rules as pyramid files, with the direction components named x, y
  // and z in messages.
  const Case cases[] = {
      {"\n\n", ", line 3: missing pyramid count"},
      {"-2", ", line 1: pyramid count -2 is not positive"},
      {"2 a 0 0 1 b 0 0", ", line 1: pyramid count 2 is more than the file holds"},
      {"1\na 0 0\n  ", ", line 3: missing direction z of pyramid 0"},
      {"1\na 0 up 1\n", ", line 2: direction y of pyramid 0 \"up\" is not a finite number"},
  };
  ScenesTempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    auto file = dir.Write("bad.tavset", c.contents);
    DebugCapture capture;
    EXPECT_FALSE(ReadSetList(file));
    EXPECT_EQ(capture.Text(), "Set file " + file.string() + c.expected + "\n");
  }
}

// vectorCount counts the floats read before the first token that is not a number. "1 2 x 4" stops
// at x and gives 2; the 4 after it is ignored.
TEST(QuadList, ReadsBothNamesAndAsManyVectorComponentsAsThereAre) {
  ScenesTempFolder dir;
  auto full = ReadQuadList(dir.Write("full.tavquad",
                                     "a_top.tavbrtqp\na_bot.tavbrtqp\n"
                                     " 1.000000 2.000000 3.000000 4 5 6\n"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->top, "a_top.tavbrtqp");
  EXPECT_EQ(full->bottom, "a_bot.tavbrtqp");
  ASSERT_EQ(full->vectorCount, 6);
  EXPECT_FLOAT_EQ(full->vectors[5], 6.0f);

  // The vector line is optional: two names alone give a count of 0.
  auto noVectors = ReadQuadList(dir.Write("two.tavquad", "t\nb\n"));
  ASSERT_TRUE(noVectors);
  EXPECT_EQ(noVectors->vectorCount, 0);

  auto partial = ReadQuadList(dir.Write("partial.tavquad", "t\nb\n1 2 x 4\n"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->vectorCount, 2);

  // Half names may be up to 259 characters long.
  EXPECT_TRUE(ReadQuadList(dir.Write("long.tavquad", std::string(259, 't') + "\nb\n")));
}

TEST(QuadList, MissingOrOverlongNamesAreRefused) {
  ScenesTempFolder dir;
  struct Case {
    std::string contents;
    std::string expected;
  };
  const Case cases[] = {
      {"", ", line 1: missing file name of the top half"},
      {"top\n", ", line 2: missing file name of the bottom half"},
      {"top\n" + std::string(260, 'b') + "\n",
       ", line 2: file name of the bottom half is longer than 259 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    auto file = dir.Write("bad.tavquad", c.contents);
    DebugCapture capture;
    EXPECT_FALSE(ReadQuadList(file));
    EXPECT_EQ(capture.Text(), "Quad file " + file.string() + c.expected + "\n");
  }
}

// A listed name is tried first as written, against the given directory or else the current folder,
// and then beside the listing file. If neither exists, the name comes back unchanged.
TEST(ResolveListedName, TriesAsWrittenThenBesideTheListingFile) {
  ScenesTempFolder dir;
  auto listing = dir.Write("scenes/model.tavpyr", "");
  dir.Write("scenes/level0.img", "x");
  dir.Write("cwd/level1.img", "x");
  dir.Write("base/level2.img", "x");
  CurrentFolder cwd(dir / "cwd");

  // Found beside the listing file only.
  EXPECT_EQ(ResolveListedName(listing, std::nullopt, "level0.img"), dir / "scenes/level0.img");
  // The current folder wins when the name exists there.
  EXPECT_EQ(ResolveListedName(listing, std::nullopt, "level1.img"), "level1.img");
  // A given directory replaces the current folder for the first try.
  EXPECT_EQ(ResolveListedName(listing, dir / "base", "level2.img"), dir / "base/level2.img");
  // level0.img is not in base, so the second try, beside the listing file, finds it.
  EXPECT_EQ(ResolveListedName(listing, dir / "base", "level0.img"), dir / "scenes/level0.img");
  // Found nowhere: the name as written, for the caller's message.
  EXPECT_EQ(ResolveListedName(listing, std::nullopt, "none.img"), "none.img");
}

}  // namespace
}  // namespace tav
