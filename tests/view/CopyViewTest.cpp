// View > Copy View and Paste View: the options of the view on show, read back into a view (the
// window's paste, or `tav render` given them) that draws the same frame.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "view/MenuTable.h"
#include "view/NavigationOptions.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

using testing::SaveFlatQP;
using testing::ShownView;
using testing::ViewTempFolder;

void Drag(AppView& view, MouseButton button, KeyModifiers modifiers, int dx, int dy) {
  view.ButtonDown(button, 175, 175, modifiers);
  view.Motion(175 + dx, 175 + dy);
  view.ButtonUp(button, 175 + dx, 175 + dy);
}

// The share of the frames' pixels that differ.
double DifferingShare(const FrameBuffer& a, const FrameBuffer& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
  return double(differ) / double(a.pixels.size());
}

// However the user came to a view, its copied options bring a view that was moved elsewhere
// back to the same camera, pivot and frame.
TEST(CopyView, PastedOptionsDrawTheCopiedFrame) {
  ViewTempFolder dir;
  const std::string scene = SaveFlatQP(dir / "flat.tavqp", 256, 3.0f, 0xFF8040).string();
  struct Case {
    const char* name;
    std::function<void(AppView&)> move;
  } const cases[] = {
      {"the opening pose", [](AppView&) {}},
      {"an orbit",
       [](AppView& v) {
         Drag(v, MouseButton::kLeft, {true, false}, 60, -25);
       }},
      {"a pan across the diagonal", [](AppView& v) { Drag(v, MouseButton::kLeft, {}, 40, 35); }},
      {"a dolly and a zoom",
       [](AppView& v) {
         v.Wheel(3.5f, {});
         v.Wheel(2, {false, true});
       }},
      {"a placed camera with another up",
       [](AppView& v) {
         v.PlaceCamera(Vec3{0.4f, -0.3f, 0.5f}, Vec3{0, 0, -3}, Vec3{0.5f, 1, 0});
       }},
      {"looking straight down the scene's up",
       [](AppView& v) {
         v.PlaceCamera(std::nullopt, Vec3{3, 0, -3}, std::nullopt);  // facing another way first
         v.PlaceCamera(Vec3{0.3f, 3, -3}, Vec3{0.3f, 0, -3}, std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownView shown;
    AppView& view = shown.view;
    ASSERT_TRUE(view.OpenFile(scene));
    c.move(view);
    view.IdleStep();
    const FrameBuffer copied = shown.host.presented;
    const ViewCamera camera = view.Camera();
    const float pivot = view.Navigation().pivotDistance;
    view.Command(cmd::kCopyView);
    ASSERT_TRUE(shown.host.clipboard);

    Drag(view, MouseButton::kRight, {}, -30, 20);
    view.Wheel(-2, {false, true});
    view.Command(cmd::kPasteView);
    EXPECT_TRUE(shown.host.messages.empty());
    view.IdleStep();
    testing::ExpectNear(view.Camera().pos, camera.pos, 1e-5f);
    testing::ExpectNear(view.Camera().dir, camera.dir, 1e-5f);
    testing::ExpectNear(view.Camera().up, camera.up, 1e-5f);
    EXPECT_NEAR(view.Camera().fov, camera.fov, 1e-6f);
    EXPECT_NEAR(view.Navigation().pivotDistance, pivot, 1e-4f);
    EXPECT_LE(DifferingShare(shown.host.presented, copied), 1e-3);
  }
}

// Every view the window can reach is copied in a form that pastes back: eyes far from the
// origin (beyond the options' range too, brought within it), pivots too short for the eye's
// float steps, the narrowest and widest lenses, the smallest and largest frames.
TEST(CopyView, ViewsAtExtremesPasteBack) {
  ViewTempFolder dir;
  const std::string scene = SaveFlatQP(dir / "flat.tavqp", 64, 3.0f, 0xFF8040).string();
  const float far = 1e20f;
  struct Case {
    const char* name;
    Vec3 eye, lookAt;
    int notches;  // of the wheel toward the pivot once placed
    float fov;
    int width, height;
    std::optional<Vec3> broughtIn;  // the eye as copied, where it lies beyond the range
  } const cases[] = {
      {"beyond the old range", {2e6f, 0, 0}, {0, 0, -3}, 0, 0.8f, 350, 350, {}},
      {"a far scene's corner",
       {1e15f, -1e15f, 3e14f},
       {1e15f, -1e15f, 2e14f},
       0,
       0.8f,
       350,
       350,
       {}},
      {"beyond any range", {far, -far, 1}, {0, 0, -3}, 0, 0.8f, 350, 350, Vec3{5e16f, -5e16f, 1}},
      {"a short pivot where floats are coarse",
       {1e7f, 3e6f, -1e7f},
       {1e7f + 1000, 3e6f, -1e7f - 500},
       80,
       0.8f,
       350,
       350,
       {}},
      {"the shortest pivot", {0, 0, 0}, {0.3f, 0.2f, -1}, 300, 0.8f, 350, 350, {}},
      {"the narrowest lens and a thin frame", {0, 1, 1}, {0, 0, -3}, 0, 0.017f, 1, 200, {}},
      {"the widest lens and a wide frame",
       {0, 0, 2},
       {0.5f, 0, -3},
       0,
       3.0f,
       AppView::kMaxFrameSide,
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownView shown;
    AppView& view = shown.view;
    ASSERT_TRUE(view.OpenFile(scene));
    view.SetFrameSize(c.width, c.height);
    view.SetFieldOfView(c.fov);
    ASSERT_TRUE(view.PlaceCamera(c.eye, c.lookAt, std::nullopt));
    view.Wheel(float(c.notches), {});
    const ViewCamera camera = view.Camera();
    view.Command(cmd::kCopyView);
    ASSERT_TRUE(shown.host.clipboard);
    const std::string copied = *shown.host.clipboard;

    // What `tav render` reads from it.
    NavigationOptions options;
    EXPECT_EQ(ParseNavigationText(copied, options), std::nullopt) << copied;
    EXPECT_EQ(options.width, c.width);
    EXPECT_EQ(options.height, c.height);

    // The window's paste, into a view moved elsewhere, draws a frame there.
    Drag(view, MouseButton::kRight, {}, -30, 20);
    EXPECT_TRUE(view.PasteView()) << copied;
    EXPECT_TRUE(shown.host.messages.empty()) << copied;
    view.IdleStep();
    const Vec3 eye = c.broughtIn.value_or(camera.pos);
    testing::ExpectNear(view.Camera().pos, eye, 1e-6f * Length(eye));
    testing::ExpectNear(view.Camera().dir, camera.dir, 2e-4f);
    EXPECT_NEAR(view.Camera().fov, camera.fov, 1e-6f);
  }
}

// The options are those `tav render` takes: a command line pasted whole gives its view, and
// text without them, or with bad ones, leaves the view as it was and says why.
TEST(CopyView, PasteReadsCommandLinesAndRefusesBadText) {
  ViewTempFolder dir;
  const std::string scene = SaveFlatQP(dir / "flat.tavqp", 64, 3.0f, 0xFFFFFF).string();
  struct Case {
    const char* text;
    bool pasted;
    const char* reason;  // a part of the message
  } const cases[] = {
      {"tav render flat.tavqp --out f.png --eye 0,0.5,1 --look-at 0,0,-3 --fov=0.5", true, ""},
      {"--size 640x480\n--eye 1,0,0\t--look-at 0,0,-3 --up 0,1,0", true, ""},
      {"--move 0.2,0,-1 --orbit 30,0", true, ""},
      {"hello", false, "no view options"},
      {"", false, "no view options"},
      {"--eye 1,2", false, "--eye takes X,Y,Z"},
      {"--eye 1,2,3 --look-at 1,2,3", false, "must differ"},
      {"--up 0,0,0", false, "--up must not be zero"},
      {"--fov", false, "needs a value"},
      {"--fov nan", false, "--fov takes RAD"},
      {"--eye 1e30,0,0", false, "--eye takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShownView shown;
    AppView& view = shown.view;
    ASSERT_TRUE(view.OpenFile(scene));
    Drag(view, MouseButton::kRight, {}, 20, 10);
    const Vec3 eye = view.Navigation().eye;
    shown.host.clipboard = c.text;
    EXPECT_EQ(view.PasteView(), c.pasted);
    if (c.pasted) {
      EXPECT_TRUE(shown.host.messages.empty());
      continue;
    }
    EXPECT_EQ(view.Navigation().eye, eye);
    ASSERT_EQ(shown.host.messages.size(), 1u);
    EXPECT_NE(shown.host.messages[0].text.find(c.reason), std::string::npos)
        << shown.host.messages[0].text;
  }

  // The pasted command line's camera is the one `tav render` places.
  ShownView pasted, rendered;
  ASSERT_TRUE(pasted.view.OpenFile(scene));
  ASSERT_TRUE(rendered.view.OpenFile(scene));
  pasted.host.clipboard = cases[0].text;
  ASSERT_TRUE(pasted.view.PasteView());
  NavigationOptions options;
  ASSERT_FALSE(ParseNavigationText(cases[0].text, options));
  ApplyNavigationOptions(options, rendered.view);
  testing::ExpectNear(pasted.view.Camera().pos, Vec3{0, 0.5f, 1}, 1e-6f);
  testing::ExpectNear(pasted.view.Camera().dir, rendered.view.Camera().dir, 1e-6f);
  EXPECT_FLOAT_EQ(pasted.view.FieldOfView(), 0.5f);
}

// With no scene there is no view to copy or paste into; with an empty clipboard, nothing to
// paste.
TEST(CopyView, PasteNeedsASceneAndText) {
  ViewTempFolder dir;
  ShownView shown;
  shown.host.clipboard = "--eye 0,0,1";
  shown.view.Command(cmd::kCopyView);
  EXPECT_EQ(shown.host.clipboard, "--eye 0,0,1");
  EXPECT_FALSE(shown.view.PasteView());
  ASSERT_TRUE(shown.view.OpenFile(SaveFlatQP(dir / "flat.tavqp", 64, 3.0f, 0xFFFFFF).string()));
  shown.host.clipboard.reset();
  EXPECT_FALSE(shown.view.PasteView());
  ASSERT_EQ(shown.host.messages.size(), 1u);
  EXPECT_NE(shown.host.messages[0].text.find("no text"), std::string::npos);
}

}  // namespace
}  // namespace tav
