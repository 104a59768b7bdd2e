// Close-ups: the view dollied far into a single image, where a surface's samples lie many
// pixels apart. The depth-aware splat's windows keep covering such a surface, so nothing behind
// it shows through; the frames stay close to the ray-traced truth and the same on any number
// of threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ModelFixtures.h"
#include "image/ImageFactory.h"
#include "image/TempFolder.h"
#include "make/Compare.h"
#include "make/Reference.h"
#include "make/Scenes.h"
#include "make/VoxelWriter.h"
#include "render/Render.h"
#include "view/AppView.h"
#include "view/FrameGeometry.h"
#include "view/HeadlessHost.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";
const char kEngine[] =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// A pose: a dolly in by this share of the viewing distance (the middle of the capture's near
// and far), or a field of view.
struct Pose {
  const char* name;
  float dolly;
  std::optional<float> fov;
};

std::string KindName(PixelType kind) {
  return std::string(PixelTypeName(kind));
}

// The scene made from the model with `tav make`'s defaults and the kind.
fs::path Make(const fs::path& folder, const char* model, PixelType kind) {
  MakeOptions options;
  options.encode.kind = kind;
  MakeReport report;
  std::string error;
  const fs::path scene = folder / (fs::path(model).stem().string() + "." + KindName(kind));
  EXPECT_TRUE(MakeScene(model, scene, options, report, error)) << error;
  return scene;
}

// The voxel file made from the model.
fs::path MakeVoxels(const fs::path& folder, const char* model) {
  MakeOptions options;
  options.scene = SceneKind::Voxel;
  MakeReport report;
  std::string error;
  const fs::path scene = folder / (fs::path(model).stem().string() + ".vox");
  EXPECT_TRUE(MakeScene(model, scene, options, report, error)) << error;
  return scene;
}

// How far a pose's dolly share is taken of: the middle of an image's capture near and far, or
// for a voxel file, which the view opens from its capture camera, its nearest sample's distance.
float ViewingDistance(const fs::path& scene) {
  if (scene.extension() == ".vox") return kVoxelNearest;
  const ViewCamera capture = LoadImage(scene)->header.captureCamera;
  return 0.5f * (capture.near + capture.far);
}

struct WindowSize {
  int width, height;
};

struct Viewed {
  FrameBuffer frame;  // colours only
  ViewCamera camera;
  uint32_t background = 0;
};

// The picture the viewer shows of the scene at the pose, in a window of this size (the first
// start's by default).
Viewed View(const fs::path& scene, const Pose& pose, std::optional<WindowSize> size = {}) {
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  if (size) view.SetFrameSize(size->width, size->height);
  EXPECT_TRUE(view.OpenFile(scene.string()));
  if (pose.fov) view.SetFieldOfView(*pose.fov);
  view.MutableNavigation().movement = {0.0f, 0.0f, -pose.dolly * ViewingDistance(scene)};
  view.ApplyTranslation();
  view.RequestRedraw();
  view.IdleStep();
  Viewed viewed{host.presented, view.Camera(), view.Options().backgroundColour};
  for (uint32_t& p : viewed.frame.pixels) p &= 0xFFFFFFu;  // the flag byte is no colour
  return viewed;
}

struct Shown {
  FrameBuffer frame;
  FrameBuffer truth;
};

// The picture the viewer shows of the scene at the pose, and the ray-traced truth of it.
Shown Show(const char* model, const fs::path& scene, const Pose& pose) {
  Viewed viewed = View(scene, pose);
  SceneReference reference;
  std::string error;
  EXPECT_TRUE(ReadSceneReference(scene, reference, error)) << error;
  const int w = viewed.frame.width, h = viewed.frame.height;
  Shown shown{std::move(viewed.frame), FrameBuffer(w, h)};
  EXPECT_TRUE(RayTraceScene(model, reference, viewed.camera, w, h, viewed.background,
                            shown.truth.pixels, error))
      << error;
  return shown;
}

double Psnr(const Shown& s) {
  const auto difference = ComparePictures(s.frame, s.truth, 16);
  EXPECT_TRUE(difference);
  return difference ? difference->psnr : 0.0;
}

bool OnlyRed(uint32_t p) {
  return (p & 0xFFFFu) == 0 && p != 0;
}

// A red square a unit in front of a blue wall, seen from 80% and 90% of the way in: its samples
// lie about 8 and 16 pixels apart. Windows capped at a 7x7 block left a grid of lines and dots
// of the wall inside the square that the hole filler did not close.
TEST(CloseUp, AMagnifiedFrontSurfaceHidesTheWallBehindIt) {
  ScenesTempFolder folder;
  const fs::path model = testing::WriteQuadsObj(
      folder.Path(), "wall",
      {{-0.3f, 0.3f, -0.3f, 0.3f, 0.0f, "red"}, {-2.0f, 2.0f, -2.0f, 2.0f, -1.0f, "blue"}});
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    const fs::path scene = Make(folder.Path(), model.c_str(), kind);
    for (const Pose& pose : {Pose{"dolly 80%", 0.8f, {}}, Pose{"dolly 85%", 0.85f, {}}}) {
      SCOPED_TRACE(KindName(kind) + ", " + pose.name);
      const Shown s = Show(model.c_str(), scene, pose);
      // The picture's outermost rows and columns are left out: a lone cell where the cracks
      // of a row and a column cross can stay open there (TheEdgesOfAMagnifiedPicture... below).
      int red = 0, wrong = 0;
      const int w = s.truth.width, h = s.truth.height;
      for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
          if (!OnlyRed(s.truth.At(x, y))) continue;
          ++red;
          wrong += !OnlyRed(s.frame.At(x, y));
        }
      }
      EXPECT_GT(red, s.truth.width * s.truth.height / 2);  // the square fills most of the view
      EXPECT_EQ(wrong, 0);
    }
  }
}

// A red strip below the middle of the view that recedes from the capture camera, seen at a
// graze, in front of a blue wall, dollied 80% of the way in. Its rows of samples lie several
// pixels apart on the picture, and a window must reach the next row. The depth correction
// divided the sizes by the target pixel's secant, while a size class stands for the distance
// along the capture pixel's ray: dollying in moves a sample off the axis, and its window came
// out short by the ratio of the two secants, leaving lines of the wall between the rows.
TEST(CloseUp, AStripSeenAtAGrazeHidesTheWallBehindIt) {
  ScenesTempFolder folder;
  const fs::path model = testing::WriteFacesObj(
      folder.Path(), "strip",
      {{{{-2.0f, -2.0f, -1.0f}, {2.0f, -2.0f, -1.0f}, {2.0f, 2.0f, -1.0f}, {-2.0f, 2.0f, -1.0f}},
        "blue"},
       {{{-0.5f, -0.6f, 0.0f}, {0.5f, -0.6f, 0.0f}, {0.5f, -0.3f, -0.5f}, {-0.5f, -0.3f, -0.5f}},
        "red"}});
  // The CP kind is left out: it has no normals to stretch a window along the strip by, and
  // leaves wider gaps here.
  for (PixelType kind : {PixelType::QP, PixelType::MRQP}) {
    SCOPED_TRACE(KindName(kind));
    const fs::path scene = Make(folder.Path(), model.c_str(), kind);
    const Shown s = Show(model.c_str(), scene, Pose{"dolly 80%", 0.8f, {}});
    // Cells two or more cells inside the strip in the truth: its edges are antialiased there.
    const int w = s.truth.width, h = s.truth.height;
    auto insideStrip = [&](int x, int y) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          if (!OnlyRed(s.truth.At(x + dx, y + dy))) return false;
        }
      }
      return true;
    };
    int strip = 0, wall = 0;
    for (int y = 2; y + 2 < h; ++y) {
      for (int x = 2; x + 2 < w; ++x) {
        if (!insideStrip(x, y)) continue;
        ++strip;
        wall += (s.frame.At(x, y) & 0xFFFFu) != 0;  // anything but red: the wall
      }
    }
    EXPECT_GT(strip, w * h / 10);  // the strip fills the lower part of the view
    EXPECT_EQ(wall, 0);
  }
}

// A red square larger than the view a unit in front of a blue wall, seen from 75% to 85% of
// the way in: its samples lie 6 to 16 pixels apart, and the samples beyond the guard band of a
// frame with the kernels' margin are dropped, though their windows reach into the picture. The
// picture's top rows and right columns, which lie closest to the guard band, showed the wall.
// A voxel file's footprints stopped at 7x7 cells: the wall showed through a grid of cracks
// inside the square, and once its windows followed the spacing, at the edges too (75%) until
// the voxel renderer reported their reach.
TEST(CloseUp, TheEdgesOfAMagnifiedPictureKeepTheFrontSurface) {
  ScenesTempFolder folder;
  const fs::path model = testing::WriteQuadsObj(
      folder.Path(), "wall",
      {{-0.6f, 0.6f, -0.6f, 0.6f, 0.0f, "red"}, {-2.0f, 2.0f, -2.0f, 2.0f, -1.0f, "blue"}});
  const fs::path scenes[] = {Make(folder.Path(), model.c_str(), PixelType::QP),
                             Make(folder.Path(), model.c_str(), PixelType::CP),
                             Make(folder.Path(), model.c_str(), PixelType::MRQP),
                             MakeVoxels(folder.Path(), model.c_str())};
  for (const fs::path& scene : scenes) {
    for (const Pose& pose : {Pose{"dolly 75%", 0.75f, {}}, Pose{"dolly 80%", 0.8f, {}},
                             Pose{"dolly 85%", 0.85f, {}}}) {
      SCOPED_TRACE(scene.extension().string() + ", " + pose.name);
      // The square fills the view; the picture's four edges are its (the ray tracer takes
      // images only: a voxel file's view is magnified more, from its capture camera on).
      FrameBuffer frame;
      if (scene.extension() == ".vox") {
        frame = View(scene, pose).frame;
      } else {
        Shown s = Show(model.c_str(), scene, pose);
        ASSERT_TRUE(OnlyRed(s.truth.At(0, 0)) &&
                    OnlyRed(s.truth.At(s.truth.width - 1, s.truth.height - 1)));
        frame = std::move(s.frame);
      }
      // Dropped samples left whole runs of the top rows and right columns blue; a lone cell
      // can stay open at the bottom row (one at QP's 80%), which the hole filler does not
      // close there.
      int wrong = 0;
      for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) wrong += !OnlyRed(frame.At(x, y));
      }
      EXPECT_LE(wrong, 1);
    }
  }
}

// A close-up widens the render frame's margin, and it stays wide only while it is needed: back
// at the opening view the frame after next keeps the kernels' margin again, the picture as a
// fresh view draws it.
TEST(CloseUp, TheMarginNarrowsAgainAfterACloseUp) {
  ScenesTempFolder folder;
  const fs::path model = testing::WriteQuadsObj(
      folder.Path(), "wall",
      {{-0.6f, 0.6f, -0.6f, 0.6f, 0.0f, "red"}, {-2.0f, 2.0f, -2.0f, 2.0f, -1.0f, "blue"}});
  const fs::path scene = Make(folder.Path(), model.c_str(), PixelType::QP);
  const Viewed fresh = View(scene, Pose{"start", 0.0f, {}});
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  ASSERT_TRUE(view.OpenFile(scene.string()));
  const ViewCamera capture = LoadImage(scene)->header.captureCamera;
  const float dolly = 0.8f * 0.5f * (capture.near + capture.far);
  const struct {
    const char* name;
    float move;
    bool wide;      // the step's frame has a margin wider than the kernels'
    bool nextWide;  // so has one more frame at the same pose
  } steps[] = {{"the opening view", 0.0f, false, false},
               {"dolly 80%", -dolly, true, true},
               {"back", dolly, true, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    view.MutableNavigation().movement = {0.0f, 0.0f, step.move};
    view.ApplyTranslation();
    view.RequestRedraw();
    view.IdleStep();
    EXPECT_EQ(view.Frame().Margin() > FrameGeometry::kMargin, step.wide);
    view.RequestRedraw();
    view.IdleStep();
    EXPECT_EQ(view.Frame().Margin() > FrameGeometry::kMargin, step.nextWide);
  }
  FrameBuffer shown = host.presented;
  for (uint32_t& p : shown.pixels) p &= 0xFFFFFFu;
  EXPECT_EQ(shown.pixels, fresh.frame.pixels);
}

// Views far into the engine and the duck against the ray-traced truth. The floors are the
// measured figures less about half a decibel; with windows capped at a 7x7 block the same
// views measured 18.4 to 20 dB at 80% and 13.6 to 14.4 dB at 85%.
TEST(CloseUp, ViewsFarInStayCloseToTheTruth) {
  if (!fs::exists(kDuck) || !fs::exists(kEngine)) GTEST_SKIP() << "assimp's models are missing";
  struct Case {
    const char* model;
    PixelType kind;
    Pose pose;
    double floor;  // dB
  } cases[] = {
      {kEngine, PixelType::QP, {"dolly 80%", 0.8f, {}}, 23.3},     // measured 23.8
      {kEngine, PixelType::CP, {"dolly 80%", 0.8f, {}}, 23.2},     // 23.7
      {kEngine, PixelType::MRQP, {"dolly 80%", 0.8f, {}}, 24.7},   // 25.2
      {kEngine, PixelType::QP, {"dolly 85%", 0.85f, {}}, 33.0},    // 33.5
      {kEngine, PixelType::CP, {"dolly 85%", 0.85f, {}}, 34.6},    // 35.2
      {kEngine, PixelType::MRQP, {"dolly 85%", 0.85f, {}}, 44.8},  // 45.4
      // The front plate fills the view: the truth exactly (with the margin of the kernels'
      // reach, the top rows and right columns showed the parts behind it: 19.3 to 21.1 dB).
      {kEngine, PixelType::QP, {"dolly 88%", 0.88f, {}}, 40.0},
      {kEngine, PixelType::CP, {"dolly 88%", 0.88f, {}}, 40.0},
      {kEngine, PixelType::MRQP, {"dolly 88%", 0.88f, {}}, 40.0},
      // The underside's rows of samples step in depth past the depth tolerance: with the
      // filler's plain tolerance the far side showed through the cracks between them as lighter
      // bands (26.3, 22.5 and 26.8 dB).
      {kDuck, PixelType::QP, {"dolly 80%", 0.8f, {}}, 27.1},    // 27.6
      {kDuck, PixelType::CP, {"dolly 80%", 0.8f, {}}, 25.8},    // 26.3
      {kDuck, PixelType::MRQP, {"dolly 80%", 0.8f, {}}, 27.7},  // 28.2
  };
  ScenesTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + KindName(c.kind) + ", " + c.pose.name);
    const fs::path scene = folder / (fs::path(c.model).stem().string() + "." + KindName(c.kind));
    if (!fs::exists(scene)) Make(folder.Path(), c.model, c.kind);
    EXPECT_GE(Psnr(Show(c.model, scene, c.pose)), c.floor);
  }
}

// Windows reaching far past the kernel's reach cross the bands' edges: the plan widens a band
// by the reach of the largest window its segments' samples can take, and the frame comes out
// the same on one and two threads. A window four times the capture's picture magnifies it four
// times from the start and holds samples enough for two bands.
TEST(CloseUp, TheFrameIsTheSameOnOneAndTwoThreads) {
  if (!fs::exists(kEngine)) GTEST_SKIP() << kEngine << " is not installed";
  ScenesTempFolder folder;
  const WindowSize large{1400, 1050};
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    const fs::path scene = Make(folder.Path(), kEngine, kind);
    for (const Pose& pose : {Pose{"start", 0.0f, {}}, Pose{"dolly 50%", 0.5f, {}}}) {
      SCOPED_TRACE(KindName(kind) + ", " + pose.name);
      SetRenderThreads(1);
      const FrameBuffer one = View(scene, pose, large).frame;
      SetRenderThreads(2);
      const FrameBuffer two = View(scene, pose, large).frame;
      EXPECT_EQ(one.pixels, two.pixels);
    }
  }
  SetRenderThreads(0);
}

}  // namespace
}  // namespace tav::make
