/*
 * Tests DepthImagePyramid and DepthImageSet. A pyramid holds levels with thresholds, picks a level
 * by distance (midpoints between thresholds) or by clamped index, and hands render options on to
 * the newly chosen level. LoadPyramid reads a .tavpyr list, resolves level names beside the list,
 * falls back to a name built from the text before the first dot, and keeps failed levels as empty
 * slots. LoadSet loads each member pyramid the same way, keeps failed members empty and loads each
 * distinct image file only once.
 */
#include "image/Pyramid.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "image/ImageSet.h"
#include "image/SyntheticImages.h"

namespace tav {
namespace {

using testing::CurrentFolder;
using testing::DebugCapture;
using testing::ScenesTempFolder;

// The seed gives each level different content.
std::unique_ptr<LayeredDepthImage> SmallImage(std::uint32_t seed) {
  return MakeTestQPImage(2, 2, 1, ContainerType::RT, seed);
}

DepthImagePyramid ThreeLevels(float t0 = 1.0f, float t1 = 2.0f, float t2 = 4.0f) {
  std::vector<std::unique_ptr<LayeredDepthImage>> levels;
  for (std::uint32_t i = 0; i < 3; ++i) levels.push_back(SmallImage(i + 1));
  DepthImagePyramid pyramid;
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(pyramid.SetLevels(std::move(levels), {t0, t1, t2}));
  return pyramid;
}

// A distance must exceed a midpoint to move to the next level. With thresholds 1, 2 and 4,
// distance 1.5 stays on level 0 and 1.6 goes to level 1. Selecting also sets the current level and
// image.
TEST(DepthImagePyramid, PicksTheLevelWhoseMidpointTheDistanceHasPassed) {
  // Thresholds 1, 2, 4: midpoints 1.5 and 3.0, and a distance equal to a midpoint stays below.
  const struct {
    float distance;
    int level;
  } cases[] = {{1.4f, 0}, {1.5f, 0}, {1.6f, 1}, {3.0f, 1}, {3.1f, 2}, {0.0f, 0}, {1e9f, 2}};
  DepthImagePyramid pyramid = ThreeLevels();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_EQ(pyramid.SelectLevelByDistance(c.distance), c.level);
    EXPECT_EQ(pyramid.CurrentLevel(), c.level);
    EXPECT_EQ(pyramid.CurrentImage(), pyramid.Level(c.level));
  }
}

TEST(DepthImagePyramid, OneLevelIsAlwaysChosen) {
  std::vector<std::unique_ptr<LayeredDepthImage>> levels;
  levels.push_back(SmallImage(1));
  DepthImagePyramid pyramid;
  ASSERT_TRUE(pyramid.SetLevels(std::move(levels), {5.0f}));
  for (float distance : {-1.0f, 0.0f, 5.0f, 1e30f}) {
    EXPECT_EQ(pyramid.SelectLevelByDistance(distance), 0);
  }
  // Index 3 clamps to the only level.
  EXPECT_EQ(pyramid.SelectLevel(3), 0);
}

TEST(DepthImagePyramid, SelectLevelClampsToTheLevels) {
  DepthImagePyramid pyramid = ThreeLevels();
  EXPECT_EQ(pyramid.SelectLevel(1), 1);
  EXPECT_EQ(pyramid.SelectLevel(-3), 0);
  EXPECT_EQ(pyramid.SelectLevel(3 + 5), 2);
  EXPECT_EQ(pyramid.SelectLevel(2), 2);
}

// Options are copied from the old current level to the new one only when the index actually
// changes. Levels passed over get nothing, and the new level's own options are overwritten.
TEST(DepthImagePyramid, RenderOptionsFollowOnlyARealLevelChange) {
  DepthImagePyramid pyramid = ThreeLevels();
  pyramid.Level(0)->options.falseColourMode = 2;
  pyramid.Level(0)->options.useSplat = true;
  pyramid.Level(2)->options.falseColourMode = 7;

  // Asking for the current level (directly or after clamping) copies nothing.
  pyramid.SelectLevel(0);
  pyramid.SelectLevel(-3);
  EXPECT_EQ(pyramid.Level(1)->options, RenderOptions{});
  EXPECT_EQ(pyramid.Level(2)->options.falseColourMode, 7);

  pyramid.SelectLevel(2);
  EXPECT_EQ(pyramid.Level(2)->options, pyramid.Level(0)->options);
  EXPECT_EQ(pyramid.Level(1)->options, RenderOptions{});
}

// Level 1 is null, so selecting it makes the current image null. Moving on to level 2 still hands
// level 0's options there.
TEST(DepthImagePyramid, EmptyLevelsAreNeitherReturnedNorGivenOptionsButPassThemOn) {
  std::vector<std::unique_ptr<LayeredDepthImage>> levels;
  levels.push_back(SmallImage(1));
  levels.push_back(nullptr);
  levels.push_back(SmallImage(3));
  DepthImagePyramid pyramid;
  ASSERT_TRUE(pyramid.SetLevels(std::move(levels), {1, 2, 4}));
  pyramid.Level(0)->options.backfaceCull = true;

  EXPECT_EQ(pyramid.SelectLevel(1), 1);
  EXPECT_EQ(pyramid.CurrentImage(), nullptr);
  EXPECT_EQ(pyramid.SelectLevel(2), 2);
  EXPECT_TRUE(pyramid.CurrentImage()->options.backfaceCull);
}

TEST(DepthImagePyramid, SetLevelsRefusesMismatchedCounts) {
  DepthImagePyramid pyramid = ThreeLevels();
  std::vector<std::unique_ptr<LayeredDepthImage>> two;
  two.push_back(SmallImage(1));
  two.push_back(SmallImage(2));
  EXPECT_FALSE(pyramid.SetLevels(std::move(two), {1.0f}));
  // An empty list is refused too. Refused calls leave the three earlier levels in place.
  EXPECT_FALSE(pyramid.SetLevels({}, {}));
  EXPECT_EQ(pyramid.LevelCount(), 3);
}

// Thresholds that do not ascend are used as written: the same midpoint rule applies.
TEST(DepthImagePyramid, DescendingThresholdsAreUsedAsWritten) {
  // The rule picks the last level whose lower midpoint the distance exceeds. 1.6 exceeds 1.5, the
  // midpoint between levels 1 and 2, so level 2 is chosen even though 1.6 is below 3.0. 1.4
  // exceeds neither midpoint and gives 0.
  DepthImagePyramid pyramid = ThreeLevels(4.0f, 2.0f, 1.0f);  // midpoints 3.0 and 1.5
  EXPECT_EQ(pyramid.SelectLevelByDistance(1.6f), 2);
  EXPECT_EQ(pyramid.SelectLevelByDistance(1.4f), 0);
  EXPECT_EQ(pyramid.SelectLevelByDistance(3.1f), 2);
}

// Three saved levels in `folder` named level0.tav.. and a pyramid file naming them.
void WriteLevels(const ScenesTempFolder& dir, const std::string& folder) {
  for (int i = 0; i < 3; ++i) {
    auto path = dir / (folder + "/level" + std::to_string(i) + ".tav");
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(SmallImage(static_cast<std::uint32_t>(i + 1))->Save(path));
  }
}

TEST(DepthImagePyramid, LoadsLevelsNamedBesideThePyramidFile) {
  ScenesTempFolder dir;
  WriteLevels(dir, "scene");
  auto file = dir.Write("scene/model.tavpyr", "3\nlevel0.tav 1\nlevel1.tav 2\nlevel2.tav 4\n");
  std::filesystem::create_directories(dir / "elsewhere");
  // With the current folder elsewhere, the levels can be found only beside the pyramid file.
  CurrentFolder cwd(dir / "elsewhere");

  DepthImagePyramid pyramid;
  ASSERT_TRUE(pyramid.LoadPyramid(file));
  ASSERT_EQ(pyramid.LevelCount(), 3);
  for (int i = 0; i < 3; ++i) ASSERT_NE(pyramid.Level(i), nullptr);
  EXPECT_EQ(pyramid.Level(2)->Width(), 2);
  EXPECT_FLOAT_EQ(pyramid.Threshold(2), 4.0f);
  EXPECT_EQ(pyramid.CurrentLevel(), 0);
}

TEST(DepthImagePyramid, ALevelThatFailsToLoadStaysEmptyAndIsReported) {
  ScenesTempFolder dir;
  WriteLevels(dir, "scene");
  auto file = dir.Write("scene/model.tavpyr", "3\nlevel0.tav 1\ngone.tav 2\nlevel2.tav 4\n");
  DepthImagePyramid pyramid;
  DebugCapture capture;
  // One missing level does not fail the load. Only that slot stays null.
  ASSERT_TRUE(pyramid.LoadPyramid(file));
  EXPECT_NE(pyramid.Level(0), nullptr);
  EXPECT_EQ(pyramid.Level(1), nullptr);
  EXPECT_NE(pyramid.Level(2), nullptr);
  EXPECT_NE(capture.Text().find("Pyramid file " + file.string() +
                                ": level 1 (gone.tav) could not be loaded; it stays empty\n"),
            std::string::npos);
}

TEST(DepthImagePyramid, AMissingPathFallsBackToTheNameBeforeItsFirstDot) {
  ScenesTempFolder dir;
  WriteLevels(dir, ".");
  dir.Write("model.tavpyr", "1 level0.tav 1\n");
  dir.Write("dir.tavpyr", "2 level0.tav 1 level1.tav 2\n");
  std::filesystem::create_directories(dir / "dir.old");
  CurrentFolder cwd(dir.Path());

  DepthImagePyramid model;
  // "model.dat" does not exist, so the text before its first dot gives model.tavpyr.
  ASSERT_TRUE(model.LoadPyramid("model.dat"));
  EXPECT_EQ(model.LevelCount(), 1);
  DepthImagePyramid split;
  // The first dot in "dir.old/model" lies in the folder name, so the fallback is dir.tavpyr, the
  // two-level list.
  ASSERT_TRUE(split.LoadPyramid("dir.old/model"));
  EXPECT_EQ(split.LevelCount(), 2);

  EXPECT_EQ(PyramidFallbackName("model"), "model.tavpyr");
  // The first dot is at the very start, leaving nothing before it, so there is no fallback name.
  EXPECT_EQ(PyramidFallbackName("./model.dat"), "");
  DebugCapture capture;
  EXPECT_FALSE(model.LoadPyramid("absent.dat"));
  EXPECT_EQ(
      capture.Text(),
      "Pyramid file absent.dat (nor absent.tavpyr): cannot open (No such file or directory)\n");
  // A failed load keeps the pyramid loaded earlier.
  EXPECT_EQ(model.LevelCount(), 1);
}

TEST(DepthImagePyramid, AMalformedFileLeavesThePyramidAsItWas) {
  ScenesTempFolder dir;
  WriteLevels(dir, ".");
  auto good = dir.Write("good.tavpyr", "2 level0.tav 1 level1.tav 2\n");
  auto bad = dir.Write("bad.tavpyr", "2 level0.tav 1 level1.tav far\n");
  DepthImagePyramid pyramid;
  ASSERT_TRUE(pyramid.LoadPyramid(good));
  pyramid.SelectLevel(1);
  DebugCapture capture;
  EXPECT_FALSE(pyramid.LoadPyramid(bad));
  EXPECT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(pyramid.LevelCount(), 2);
  // The current level also survives the refused load.
  EXPECT_EQ(pyramid.CurrentLevel(), 1);
}

// Each list resolves names against its own folder. back.tavpyr in set/ reaches front/level2.tav. A
// member that fails leaves an empty pyramid in its slot, the set still loads, and the first member
// is current.
TEST(DepthImageSet, ResolvesMembersAndTheirLevelsBesideTheFilesNamingThem) {
  ScenesTempFolder dir;
  WriteLevels(dir, "set/front");
  dir.Write("set/front/front.tavpyr", "2 level0.tav 1 level1.tav 2\n");
  dir.Write("set/back.tavpyr", "1 front/level2.tav 3\n");
  auto file = dir.Write("set/scene.tavset",
                        "3\nfront/front.tavpyr 0 0 1\n"
                        "back.tavpyr 0 0 -1\nmissing.tavpyr 1 0 0\n");
  std::filesystem::create_directories(dir / "elsewhere");
  CurrentFolder cwd(dir / "elsewhere");

  DepthImageSet set;
  DebugCapture capture;
  ASSERT_TRUE(set.LoadSet(file));
  ASSERT_EQ(set.PyramidCount(), 3);
  EXPECT_EQ(set.Pyramid(0).LevelCount(), 2);
  EXPECT_NE(set.Pyramid(0).Level(1), nullptr);
  EXPECT_NE(set.Pyramid(1).CurrentImage(), nullptr);
  EXPECT_EQ(set.Direction(1), (Vec3{0, 0, -1}));
  // A member that does not load stays an empty pyramid and is reported.
  EXPECT_EQ(set.Pyramid(2).LevelCount(), 0);
  EXPECT_EQ(set.Pyramid(2).CurrentImage(), nullptr);
  EXPECT_NE(capture.Text().find("pyramid 2 (missing.tavpyr) could not be loaded"),
            std::string::npos);
  EXPECT_EQ(set.CurrentPyramid(), &set.Pyramid(0));
  EXPECT_TRUE(set.SelectMember(2));
  // Index 3 is past the three members, so it is refused and member 2 stays current.
  EXPECT_FALSE(set.SelectMember(3));
  EXPECT_EQ(set.CurrentMember(), 2);
}

TEST(DepthImageSet, AGivenDirectoryIsTriedFirstForMembersAndLevels) {
  ScenesTempFolder dir;
  WriteLevels(dir, "data");
  dir.Write("data/p.tavpyr", "1 level1.tav 1\n");
  auto file = dir.Write("sets/s.tavset", "1 p.tavpyr 0 1 0\n");
  DepthImageSet set;
  // The given directory, data, is tried before the set file's folder sets/. That is how both
  // p.tavpyr and its level1.tav are found.
  ASSERT_TRUE(set.LoadSet(dir / "data", file));
  ASSERT_NE(set.Pyramid(0).CurrentImage(), nullptr);
  EXPECT_EQ(set.Direction(0), (Vec3{0, 1, 0}));
}

TEST(DepthImageSet, AnUnopenableOrMalformedSetIsRefused) {
  ScenesTempFolder dir;
  auto missing = dir / "none.tavset";
  DepthImageSet set;
  ::testing::internal::CaptureStderr();
  // An unopenable set file is reported on stderr, not through the debug channel.
  EXPECT_FALSE(set.LoadSet(missing));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Can't open file " + missing.string() + " .\n");

  DebugCapture capture;
  // The third direction component is missing, so the set is refused with one line and is left with
  // no pyramids.
  EXPECT_FALSE(set.LoadSet(dir.Write("bad.tavset", "1 p.tavpyr 0 1\n   ")));
  EXPECT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(set.PyramidCount(), 0);
  EXPECT_EQ(set.CurrentPyramid(), nullptr);
}

// A few kilobytes of lists naming one small level file tens of thousands of times used to
// load it that many times (gigabytes for a 16 KB level). Each distinct file is loaded once.
TEST(DepthImageSet, AFileNamedManyTimesIsLoadedOnceAndShared) {
  ScenesTempFolder dir;
  WriteLevels(dir, ".");
  std::string pyramid = "101\n./level0.tav 1\n";
  for (int i = 0; i < 100; ++i) pyramid += "level0.tav 1\n";
  dir.Write("p.tavpyr", pyramid);
  dir.Write("q.tavpyr", "2 level0.tav 1 level1.tav 2\n");
  std::string set = "101\nq.tavpyr 1 0 0\n";
  for (int i = 0; i < 100; ++i) set += "p.tavpyr 0 1 0\n";
  DepthImageSet scene;
  ASSERT_TRUE(scene.LoadSet(dir.Write("s.tavset", set)));
  const LayeredDepthImage* level0 = scene.Pyramid(0).Level(0);
  ASSERT_NE(level0, nullptr);
  EXPECT_NE(scene.Pyramid(0).Level(1), level0);
  for (int member = 1; member <= 100; ++member) {
    ASSERT_EQ(scene.Pyramid(member).LevelCount(), 101);
    for (int level = 0; level < 101; ++level) {
      ASSERT_EQ(scene.Pyramid(member).Level(level), level0) << member << " " << level;
    }
  }
  // Members sharing images still choose their levels on their own.
  scene.Pyramid(1).SelectLevel(5);
  EXPECT_EQ(scene.Pyramid(2).CurrentLevel(), 0);
}

}  // namespace
}  // namespace tav
