// Opening files: the scene kind by extension and pixel type, the title, the camera reset and
// what an unreadable file leaves behind.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>

#include "image/ImageSet.h"
#include "image/Pyramid.h"
#include "image/QuadImage.h"
#include "platform/Debug.h"
#include "view/MenuTable.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

using testing::SaveEmpty;
using testing::SaveFlatQP;
using testing::ShownView;
using testing::ViewTempFolder;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One voxel run of one record, most significant byte first.
void WriteVoxelFile(const std::filesystem::path& path) {
  std::string bytes;
  auto word = [&](std::uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(w >> shift & 0xFF);
  };
  word(1);
  word(std::bit_cast<std::uint32_t>(1.0f));
  word(0), word(0), word(1);
  word(std::bit_cast<std::uint32_t>(0.0f));
  bytes += "\x10\x20\x30";
  WriteText(path, bytes);
}

TEST(OpenScene, EachKindSetsItsModeAndTheTitle) {
  ViewTempFolder dir;
  struct Case {
    std::string file;
    DisplayMode mode;
  };
  SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF);
  SaveFlatQP(dir / "far.tavqp", 16, 9.0f, 0xFF0000);
  SaveEmpty(dir / "empty.tavcp", PixelType::CP);
  SaveEmpty(dir / "empty.tavmrqp", PixelType::MRQP);
  WriteVoxelFile(dir / "one.vox");
  WriteText(dir / "model.tavpyr", "2 flat.tavqp 1.0 far.tavqp 5.0\n");
  WriteText(dir / "model.tavset", "2 model.tavpyr 0 0 1\nmodel.tavpyr 1 0 0\n");
  const Case cases[] = {
      {"flat.tavqp", DisplayMode::kQP},        {"empty.tavcp", DisplayMode::kCP},
      {"empty.tavmrqp", DisplayMode::kMRQP},   {"one.vox", DisplayMode::kVoxel},
      {"model.tavpyr", DisplayMode::kPyramid}, {"model.tavset", DisplayMode::kSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ShownView shown;
    std::string path = (dir / c.file).string();
    EXPECT_TRUE(shown.view.OpenFile(path));
    EXPECT_EQ(shown.view.Mode(), c.mode);
    EXPECT_TRUE(shown.view.Loaded());
    EXPECT_EQ(shown.host.title, "Tav Viewer -- " + c.file);
    EXPECT_EQ(shown.host.debug.front(), "Loading: " + path + "\n");
    EXPECT_TRUE(shown.view.RedrawRequested());
    shown.view.IdleStep();  // and it renders without trouble
  }
}

// An unreadable file leaves everything as it was, and the user is told why.
TEST(OpenScene, AnUnreadableFileKeepsTheSceneTitleAndCamera) {
  ViewTempFolder dir;
  ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile(SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF).string()));
  LayeredDepthImage* image = view.CurrentImage();
  view.KeyDown(keys::kLeft);
  Vec3 eye = view.Navigation().eye;
  WriteText(dir / "junk.tavqp", "not a depth image");
  WriteText(dir / "junk.tavpyr", "-3\n");
  WriteText(dir / "junk.vox", "xx");
  for (std::string name : {"junk.tavqp", "missing.tavqp", "junk.tavpyr", "junk.vox",
                           "missing.tavset", "missing.tavquad"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    const std::size_t messages = shown.host.messages.size();
    DebugTap debug;
    EXPECT_FALSE(view.OpenFile(path));
    // The user sees the loader's reason, the line the debug channel got, in a message box
    // and on the status line. (A set file that does not open says so on standard error.)
    const std::string reason =
        name == "missing.tavset" ? "cannot open (No such file or directory)" : debug.LastLine();
    ASSERT_FALSE(reason.empty());
    ASSERT_EQ(shown.host.messages.size(), messages + 1);
    EXPECT_EQ(shown.host.messages.back().kind, HostMessage::Kind::kError);
    EXPECT_EQ(shown.host.messages.back().text, "Cannot open " + path + "\n" + reason);
    EXPECT_EQ(shown.host.status, "Cannot open " + name + ": " + reason);
    EXPECT_EQ(view.Mode(), DisplayMode::kQP);
    EXPECT_EQ(view.CurrentImage(), image);
    EXPECT_EQ(shown.host.title, "Tav Viewer -- flat.tavqp");
    EXPECT_EQ(view.FileTitle(), "flat.tavqp");
    EXPECT_EQ(view.Navigation().eye, eye);
  }
}

TEST(OpenScene, ExtensionsAreCaseSensitive) {
  ViewTempFolder dir;
  ShownView shown;
  // A QP image named .VOX goes to the generic reader, not the voxel converter.
  ASSERT_TRUE(shown.view.OpenFile(SaveFlatQP(dir / "scene.VOX", 16, 3.0f, 0xFFFFFF).string()));
  EXPECT_EQ(shown.view.Mode(), DisplayMode::kQP);
  EXPECT_EQ(shown.view.FileExtension(), "VOX");
}

TEST(OpenScene, OpeningResetsTheCameraToTheImagesOwn) {
  ViewTempFolder dir;
  ShownView shown;
  AppView& view = shown.view;
  std::string path = SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF).string();
  ASSERT_TRUE(view.OpenFile(path));
  view.KeyDown(keys::kLeft);
  ASSERT_TRUE(view.OpenFile(path));
  EXPECT_EQ(view.Navigation().eye, (Vec3{0, 0, 0}));
  EXPECT_EQ(view.Camera().dir, (Vec3{0, 0, -1}));
  // The box is measured from the samples: pixels 6 to 9 of 16 at distance 3, whose centres
  // lie at x = 3 * ((6.5 / 8) - 1) = -0.5625 and 3 * ((9.5 / 8) - 1) = 0.5625.
  const Box& box = view.Navigation().sceneBox;
  EXPECT_NEAR(box.min.z, -3.0f, 1e-2f);
  EXPECT_NEAR(box.max.z, -3.0f, 1e-2f);
  EXPECT_NEAR(box.min.x, -0.5625f, 1e-3f);
  EXPECT_NEAR(box.max.x, 0.5625f, 1e-3f);
  EXPECT_NEAR(box.max.y, 0.5625f, 1e-3f);
  EXPECT_NEAR(view.Navigation().keyStep, Length(box.Extent()) / 300.0f, 1e-6f);
}

// Pyramids and sets start at -y looking along +y with z up, 1.5 box depths back.
TEST(OpenScene, PyramidResetFrameLooksAlongYWithZUp) {
  ViewTempFolder dir;
  SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF);
  WriteText(dir / "model.tavpyr", "1 flat.tavqp 1.0\n");
  ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile((dir / "model.tavpyr").string()));
  const NavigationState& nav = view.Navigation();
  Vec3 extent = nav.sceneBox.Extent();
  EXPECT_NEAR(nav.eye.x, 0.0f, 1e-6f);
  EXPECT_NEAR(nav.eye.y, -1.5f * extent.y, 1e-5f);
  EXPECT_NEAR(nav.eye.z, extent.z, 1e-5f);
  EXPECT_NEAR(nav.targetDepth, extent.z, 1e-6f);
  EXPECT_NEAR(view.Camera().dir.y, 1.0f, 1e-6f);
  EXPECT_NEAR(view.Camera().up.z, 1.0f, 1e-6f);
  EXPECT_EQ(view.CurrentImage(), view.Pyramid()->CurrentImage());
}

TEST(OpenScene, KeypadChoosesThePyramidLevel) {
  ViewTempFolder dir;
  SaveFlatQP(dir / "a.tavqp", 16, 3.0f, 0xFFFFFF);
  SaveFlatQP(dir / "b.tavqp", 8, 3.0f, 0xFFFFFF);
  WriteText(dir / "model.tavpyr", "2 a.tavqp 1.0 b.tavqp 5.0\n");
  ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile((dir / "model.tavpyr").string()));
  view.KeyDown(keys::Numpad(1));
  EXPECT_EQ(view.Pyramid()->CurrentLevel(), 1);
  EXPECT_EQ(view.CurrentImage(), view.Pyramid()->Level(1));
  view.IdleStep();  // held: the distance does not move it back
  EXPECT_EQ(view.Pyramid()->CurrentLevel(), 1);
  view.KeyDown(keys::TopRow(0));  // the top-row digits choose levels as well
  EXPECT_EQ(view.Pyramid()->CurrentLevel(), 0);
  EXPECT_EQ(view.CurrentImage(), view.Pyramid()->Level(0));
}

// The level follows the projected size of a sample, not the distance alone: zooming in takes
// a finer level, zooming out a coarser one, from the same eye.
TEST(OpenScene, PyramidLevelFollowsTheZoom) {
  ViewTempFolder dir;
  SaveFlatQP(dir / "a.tavqp", 16, 3.0f, 0xFFFFFF);
  SaveFlatQP(dir / "b.tavqp", 8, 3.0f, 0xFFFFFF);
  SaveFlatQP(dir / "c.tavqp", 4, 3.0f, 0xFFFFFF);
  WriteText(dir / "probe.tavpyr", "1 a.tavqp 1.0\n");
  ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile((dir / "probe.tavpyr").string()));
  view.IdleStep();
  const float distance = Length(view.Navigation().target - view.Navigation().eye);
  // Switch distances t, 2t, 4t with t = distance / 2: level 1 from 0.75 to 1.5 times the
  // distance at the start lens (pi/4 across the picture).
  const float t = 0.5f * distance;
  WriteText(dir / "model.tavpyr", "3 a.tavqp " + std::to_string(t) + " b.tavqp " +
                                      std::to_string(2 * t) + " c.tavqp " + std::to_string(4 * t) +
                                      "\n");
  ASSERT_TRUE(view.OpenFile((dir / "model.tavpyr").string()));
  const struct {
    float fov;
    int level;
  } cases[] = {{0.7853982f, 1}, {0.3f, 0}, {1.6f, 2}, {0.7853982f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fov);
    view.SetFieldOfView(c.fov);
    view.RequestRedraw();
    view.IdleStep();
    EXPECT_EQ(view.Pyramid()->CurrentLevel(), c.level);
    EXPECT_EQ(view.ActiveImage(), view.Pyramid()->Level(c.level));
  }
}

// The frame picks the set member whose direction best matches the view from the eye to the
// target; on a tie the first member stays.
TEST(OpenScene, SetMemberFollowsTheViewingDirection) {
  ViewTempFolder dir;
  SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF);
  WriteText(dir / "model.tavpyr", "1 flat.tavqp 1.0\n");
  struct Case {
    const char* directions;
    int member;
  } cases[] = {
      {"0 -1 0\nmodel.tavpyr 0 1 0", 1},
      {"0 1 0\nmodel.tavpyr 0 -1 0", 0},
      {"0 1 0\nmodel.tavpyr 0 1 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directions);
    WriteText(dir / "model.tavset", std::string("2 model.tavpyr ") + c.directions + "\n");
    ShownView shown;
    ASSERT_TRUE(shown.view.OpenFile((dir / "model.tavset").string()));
    shown.view.IdleStep();
    EXPECT_EQ(shown.view.ImageSet()->CurrentMember(), c.member);
    EXPECT_EQ(shown.view.ActiveImage(), shown.view.ImageSet()->Pyramid(c.member).CurrentImage());
  }
}

// A quad pair opens both halves and draws the top half and then the bottom half.
TEST(OpenScene, QuadPairDrawsTopThenBottom) {
  ViewTempFolder dir;
  SaveFlatQP(dir / "pair_top.tavbrtqp", 1024, 3.0f, 0xFF0000);
  SaveFlatQP(dir / "pair_bot.tavbrtqp", 1024, 3.0f, 0x0000FF);
  WriteText(dir / "pair.tavquad", "pair_top.tavbrtqp\npair_bot.tavbrtqp\n 0 0 0 0 0 0\n");
  ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile((dir / "pair.tavquad").string()));
  EXPECT_EQ(view.Mode(), DisplayMode::kQuad);
  EXPECT_EQ(shown.host.title, "Tav Viewer -- pair.tavquad");
  ASSERT_NE(view.Quad(), nullptr);
  EXPECT_EQ(view.CurrentImage(), view.Quad()->top.get());
  view.Command(cmd::kBackfaceCulling);  // options reach both halves
  EXPECT_TRUE(view.Quad()->top->options.backfaceCull);
  EXPECT_TRUE(view.Quad()->bottom->options.backfaceCull);
  view.IdleStep();
  EXPECT_EQ(shown.host.presented.At(175, 175) & 0xFFFFFF, 0x0000FFu);
}

TEST(OpenScene, VoxelSceneRendersThroughItsOwnRenderer) {
  ViewTempFolder dir;
  WriteVoxelFile(dir / "one.vox");
  ShownView shown;
  ASSERT_TRUE(shown.view.OpenFile((dir / "one.vox").string()));
  shown.view.IdleStep();
  EXPECT_EQ(shown.view.LastStats().flowed, 1);
}

TEST(OpenScene, NothingOpenResetsToTheUnitCubeAfterAVoxelScene) {
  ViewTempFolder dir;
  WriteVoxelFile(dir / "one.vox");
  ShownView shown;
  ASSERT_TRUE(shown.view.OpenFile((dir / "one.vox").string()));
  const NavigationState& nav = shown.view.Navigation();
  EXPECT_NEAR(nav.target.z, -1.0f, 1e-6f);
  EXPECT_NEAR(nav.orbitDistance, 2.0f * std::sqrt(12.0f), 1e-4f);
}

}  // namespace
}  // namespace tav
