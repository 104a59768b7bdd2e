/*
 * Tests the quad image format: a text file that names a top and a bottom half, which are saved as
 * ordinary QP image files, and may carry a line with the six components of two vectors. MadeQuad
 * builds a fixture whose two halves differ in size. The round-trip test saves it under a base
 * name, checks the exact text written, then loads it back and compares each half and vector. The
 * other tests cover loading without the vector line, loading when one half fails, and refused
 * loads and saves that must leave everything as it was.
 */
#include "image/QuadImage.h"

#include <gtest/gtest.h>

#include "ImageFileTestSupport.h"
#include "TempFolder.h"
#include "image/ImageFactory.h"
#include "image/SyntheticImages.h"

namespace tav {
namespace {

using testing::DebugCapture;
using testing::ScenesTempFolder;

// Copies the raw bytes unchanged, so line endings are compared exactly as written.
std::string ReadText(const std::filesystem::path& path) {
  auto bytes = testing::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Top and bottom get different sizes and seeds, so a load that swapped the halves would fail the
// SameImage checks. The vectors mix negatives and fractions so the printed number format is
// checked too.
std::unique_ptr<RTQuadImage> MadeQuad() {
  auto made = std::make_unique<RTQuadImage>();
  RTQuadImage& quad = *made;
  quad.top = MakeTestQPImage(3, 2, 2, ContainerType::RT, 7);
  quad.bottom = MakeTestQPImage(2, 4, 1, ContainerType::RT, 9);
  quad.vector1 = {1.5f, -2.0f, 0.25f};
  quad.vector2 = {0.0f, 3.0f, -4.5f};
  return made;
}

TEST(RTQuadImage, SavesANamedPairAndLoadsItBack) {
  ScenesTempFolder dir;
  const std::string base = (dir / "scene").string();
  auto made = MadeQuad();
  RTQuadImage& quad = *made;
  // Save takes a base name without an extension. It writes base.tavquad and puts the halves beside
  // it as base_top.tavbrtqp and base_bot.tavbrtqp.
  ASSERT_TRUE(quad.Save(base));
  // The expected text has the top path, then the bottom path, then all six vector components on
  // one line, each with a leading space and six decimals.
  EXPECT_EQ(ReadText(base + ".tavquad"), base + "_top.tavbrtqp\n" + base +
                                             "_bot.tavbrtqp\n"
                                             " 1.500000 -2.000000 0.250000 0.000000 3.000000 "
                                             "-4.500000\n");

  RTQuadImage loaded;
  // Load, unlike Save, takes the full path of the .tavquad file.
  ASSERT_TRUE(loaded.Load(base + ".tavquad"));
  ASSERT_TRUE(loaded.top && loaded.bottom);
  EXPECT_TRUE(testing::SameImage(*loaded.top, *quad.top));
  EXPECT_TRUE(testing::SameImage(*loaded.bottom, *quad.bottom));
  EXPECT_EQ(loaded.vector1, quad.vector1);
  EXPECT_EQ(loaded.vector2, quad.vector2);
  // The halves are ordinary QP files.
  auto half = LoadImage(base + "_bot.tavbrtqp");
  // The bottom half was made with height 4, so reading it on its own must give 4.
  ASSERT_TRUE(half);
  EXPECT_EQ(half->Height(), 4);
}

TEST(RTQuadImage, AMissingVectorLineLeavesTheVectorsAtZero) {
  ScenesTempFolder dir;
  ASSERT_TRUE(MakeTestQPImage(2, 2, 1)->Save(dir / "a_top.tavbrtqp"));
  ASSERT_TRUE(MakeTestQPImage(2, 2, 1)->Save(dir / "a_bot.tavbrtqp"));
  // Names given relative to the quad file are found beside it.
  auto file = dir.Write("a.tavquad", "a_top.tavbrtqp\na_bot.tavbrtqp\n");
  RTQuadImage quad;
  ASSERT_TRUE(quad.Load(file));
  EXPECT_EQ(quad.top->Width(), 2);
  EXPECT_EQ(quad.bottom->Width(), 2);
  EXPECT_EQ(quad.vector1, Vec3{});
  EXPECT_EQ(quad.vector2, Vec3{});
}

TEST(RTQuadImage, AHalfThatFailsToLoadStaysEmpty) {
  ScenesTempFolder dir;
  ASSERT_TRUE(MakeTestQPImage(2, 2, 1)->Save(dir / "b_top.tavbrtqp"));
  // The bottom file is never written, but the vector line is present. The expected result is that
  // Load still succeeds, reports the half, leaves it empty rather than null, and still reads the
  // second vector as 4, 5, 6.
  auto file = dir.Write("b.tavquad", "b_top.tavbrtqp\nb_bot.tavbrtqp\n1 2 3 4 5 6\n");
  RTQuadImage quad;
  DebugCapture capture;
  ASSERT_TRUE(quad.Load(file));
  EXPECT_EQ(quad.top->Width(), 2);
  ASSERT_TRUE(quad.bottom);
  EXPECT_EQ(quad.bottom->Width(), 0);
  EXPECT_EQ(quad.bottom->TotalSamples(), 0);
  EXPECT_NE(capture.Text().find("the bottom half b_bot.tavbrtqp could not be loaded"),
            std::string::npos);
  EXPECT_EQ(quad.vector2, (Vec3{4, 5, 6}));
}

TEST(RTQuadImage, RefusedFilesAndSavesChangeNothing) {
  ScenesTempFolder dir;
  auto made = MadeQuad();
  RTQuadImage& quad = *made;
  const RTQPImage* top = quad.top.get();
  DebugCapture capture;
  // Neither a missing file nor a file with only one name may replace the halves. The pointer to
  // the top half is checked by identity below.
  EXPECT_FALSE(quad.Load(dir / "none.tavquad"));
  EXPECT_FALSE(quad.Load(dir.Write("short.tavquad", "only_top\n")));
  EXPECT_EQ(quad.top.get(), top);
  EXPECT_EQ(quad.vector1, MadeQuad()->vector1);

  // A name with white space could not be read back; a quad without halves has nothing to save.
  EXPECT_FALSE(quad.Save((dir / "two words").string()));
  // A default RTQuadImage has no halves, so its Save must fail and write no file.
  EXPECT_FALSE(RTQuadImage().Save((dir / "empty").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "two words.tavquad"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.tavquad"));
  // The two refused loads and the two refused saves together must produce exactly four lines of
  // debug output.
  EXPECT_EQ(capture.Lines().size(), 4u);
}

}  // namespace
}  // namespace tav
