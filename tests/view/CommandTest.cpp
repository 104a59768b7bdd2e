// Every menu command's effect on the options, its redraw request, and what reaches the image.
#include <gtest/gtest.h>

#include <functional>

#include "view/MenuTable.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

using testing::SaveFlatQP;
using testing::ShownView;
using testing::ViewTempFolder;

struct CommandCase {
  int id;
  std::function<void(ViewOptions&)> effect;  // applied to the defaults
  bool redraw;
};

const std::vector<CommandCase>& Cases() {
  static const std::vector<CommandCase> cases = {
      {34001, [](ViewOptions& o) { o.instrument = true; }, false},
      {34002, [](ViewOptions& o) { o.singlePrecision = false; }, true},
      {34003, [](ViewOptions& o) { o.truncate = false; }, true},
      {35000, [](ViewOptions& o) { o.orbitBehind = 1; }, false},
      {35001, [](ViewOptions& o) { o.orbitBehind = 0; }, false},
      {35002, [](ViewOptions& o) { o.relativeMouse = true; }, false},
      {35003, [](ViewOptions& o) { o.relativeMouse = false; }, false},
      {35004, [](ViewOptions& o) { o.restrictMovement = true; }, false},
      {37000, [](ViewOptions& o) { o.falseColour = true; }, true},
      {37001, [](ViewOptions& o) { o.falseColourMode = 1; }, true},
      {37002, [](ViewOptions& o) { o.falseColourMode = 2; }, true},
      {37003, [](ViewOptions& o) { o.falseColourMode = 3; }, true},
      {37004, [](ViewOptions& o) { o.falseColourMode = 4; }, true},
      {37005, [](ViewOptions& o) { o.falseColourMode = 5, o.sizeAccurate = 0; }, true},
      {37006, [](ViewOptions& o) { o.falseColourMode = 6, o.sizeAccurate = 1; }, true},
      {37007, [](ViewOptions& o) { o.falseColourMode = 7; }, true},
      {36000, [](ViewOptions& o) { o.splat = false; }, true},
      {36001, [](ViewOptions& o) { o.depthCorrection = false; }, true},
      {36002, [](ViewOptions& o) { o.backfaceCulling = true; }, true},
      {36003, [](ViewOptions& o) { o.scanlineCulling = true; }, true},
      {36004, [](ViewOptions& o) { o.frustumClipping = false; }, true},
      {36005, [](ViewOptions& o) { o.frontSegment = false; }, true},
      {36006, [](ViewOptions& o) { o.backSegment = true; }, true},
      {36007, [](ViewOptions& o) { o.environmentMap = true; }, true},
      {36008, [](ViewOptions& o) { o.nearLayer = true; }, true},
      {36009, [](ViewOptions& o) { o.depthAwareSplat = false; }, true},
      {36010, [](ViewOptions& o) { o.fillHoles = false; }, true},
      {39000, [](ViewOptions& o) { o.backgroundColour = 0x000000; }, true},
      {39001, [](ViewOptions& o) { o.backgroundColour = 0xB2B2B2; }, true},
      {39002, [](ViewOptions& o) { o.backgroundColour = 0xFFFFFF; }, true},
      {39003, [](ViewOptions& o) { o.backgroundColour = 0x7F9FEF; }, true},
      {39004, [](ViewOptions& o) { o.backgroundColour = 0x7F9FEF, o.horizonBackground = true; },
       true},
      {38000, [](ViewOptions& o) { o.stereoMode = 0; }, true},
      {38002, [](ViewOptions& o) { o.stereoMode = 1; }, true},
      {38001, [](ViewOptions& o) { o.stereoMode = 2; }, true},
      {40000, [](ViewOptions& o) { o.rowRepeat = true; }, false},
      {34000, [](ViewOptions&) {}, true},
  };
  return cases;
}

// With nothing open the commands still change the view's fields and ask for a redraw.
TEST(Commands, EachChangesItsOptionAndRequestsRedrawAsListed) {
  for (const CommandCase& c : Cases()) {
    SCOPED_TRACE(c.id);
    ShownView shown;
    AppView& view = shown.view;
    view.IdleStep();  // the start-up frame
    ASSERT_FALSE(view.RedrawRequested());
    ViewOptions expected = view.Options();
    c.effect(expected);
    view.Command(c.id);
    EXPECT_EQ(view.Options(), expected);
    EXPECT_EQ(view.RedrawRequested(), c.redraw);
  }
}

TEST(Commands, DefaultsAreTheStartValues) {
  testing::ShownView shown;
  const ViewOptions& o = shown.view.Options();
  EXPECT_TRUE(o.relativeMouse && o.splat && o.depthCorrection && o.frontSegment &&
              o.frustumClipping && o.truncate && o.singlePrecision && o.depthAwareSplat &&
              o.fillHoles);
  EXPECT_FALSE(o.holdLevel || o.environmentMap || o.nearLayer || o.backSegment || o.traversalU ||
               o.traversalL || o.instrument || o.restrictMovement || o.backfaceCulling ||
               o.scanlineCulling || o.falseColour || o.rowRepeat || o.horizonBackground);
  EXPECT_EQ(o.falseColourMode, 0);
  EXPECT_EQ(o.sizeAccurate, 0);
  EXPECT_EQ(o.stereoMode, 0);
  EXPECT_EQ(o.backgroundColour, 0xB2B2B2u);
  EXPECT_EQ(o.groundColour, 0x0A3C0Au);
  EXPECT_EQ(o.orbitBehind, 0);
}

TEST(Commands, AnisotropicKeepsTheLastSizeRule) {
  testing::ShownView shown;
  AppView& view = shown.view;
  view.Command(37006);
  view.Command(37007);
  EXPECT_EQ(view.Options().sizeAccurate, 1);
  view.Command(37005);
  view.Command(37007);
  EXPECT_EQ(view.Options().sizeAccurate, 0);
  EXPECT_EQ(view.Options().falseColourMode, 7);
}

TEST(Commands, BlueAfterHorizonKeepsTheColourButDropsTheHorizon) {
  testing::ShownView shown;
  AppView& view = shown.view;
  view.Command(39004);
  view.Command(39003);
  EXPECT_EQ(view.Options().backgroundColour, 0x7F9FEFu);
  EXPECT_FALSE(view.Options().horizonBackground);
}

TEST(Commands, FileEntriesGoToTheHost) {
  testing::ShownView shown;
  shown.view.Command(57665);
  shown.view.Command(57664);
  EXPECT_EQ(shown.host.closeCount, 1);
  EXPECT_EQ(shown.host.aboutCount, 1);
  shown.view.Command(57601);  // cancelled dialog: nothing opens
  EXPECT_FALSE(shown.view.Loaded());
}

TEST(Commands, PushedOptionsReachTheOpenImage) {
  ViewTempFolder dir;
  testing::ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile(SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF).string()));
  LayeredDepthImage* image = view.CurrentImage();
  ASSERT_NE(image, nullptr);
  // File Open pushes the view's switches over the image's own defaults.
  EXPECT_TRUE(image->options.depthCorrection);
  EXPECT_EQ(image->options.falseColourMode, 0);
  EXPECT_EQ(image->options.accurateSize, 0);

  view.Command(36002);
  EXPECT_TRUE(image->options.backfaceCull);
  view.Command(36003);
  EXPECT_TRUE(image->options.scanlineCull);
  view.Command(36004);
  EXPECT_FALSE(image->options.frustumClip);
  view.Command(37000);
  EXPECT_TRUE(image->options.falseColour);
  view.Command(37006);
  EXPECT_EQ(image->options.falseColourMode, 6);
  EXPECT_EQ(image->options.accurateSize, 1);
  // Run test alternates the row-repeat flag in the image.
  view.Command(40000);
  EXPECT_TRUE(image->options.repeatMiddleRow);
  view.Command(40000);
  EXPECT_FALSE(image->options.repeatMiddleRow);
}

}  // namespace
}  // namespace tav
