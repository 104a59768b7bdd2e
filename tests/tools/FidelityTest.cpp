// Views away from the capture pose, drawn by the viewer's own core, against what the ray tracer
// sees from the same camera: a front surface hides what lies behind it, the surfaces keep no
// holes, every pixel of the picture is drawn, and a fresh image opens exactly as captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ModelFixtures.h"
#include "image/CPImage.h"
#include "image/ImageFactory.h"
#include "image/QPImage.h"
#include "image/TempFolder.h"
#include "make/Reference.h"
#include "make/Scenes.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"
#include "view/MenuTable.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

struct Shown {
  FrameBuffer frame;  // colours only
  FrameBuffer truth;
};

// The picture the viewer shows of the scene after moving the camera by `move` (camera
// coordinates), with Depth-Aware Splat as given, and the ray-traced truth of the same view.
Shown Show(const fs::path& model, const fs::path& scene, Vec3 move, bool depthAware = true) {
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  EXPECT_TRUE(view.OpenFile(scene.string()));
  if (!depthAware) view.Command(cmd::kDepthAwareSplat);
  view.MutableNavigation().movement = move;
  view.ApplyTranslation();
  view.RequestRedraw();
  view.IdleStep();
  Shown shown;
  shown.frame = host.presented;
  for (uint32_t& p : shown.frame.pixels) p &= 0xFFFFFFu;
  SceneReference reference;
  std::string error;
  EXPECT_TRUE(ReadSceneReference(scene, reference, error)) << error;
  const int w = view.Frame().Width(), h = view.Frame().Height();
  shown.truth = FrameBuffer(w, h);
  EXPECT_TRUE(RayTraceScene(model.string(), reference, view.Camera(), w, h,
                            view.Options().backgroundColour, shown.truth.pixels, error))
      << error;
  return shown;
}

bool OnlyRed(uint32_t p) {
  return (p & 0xFFFFu) == 0 && p != 0;
}
bool OnlyBlue(uint32_t p) {
  return (p & 0xFFFF00u) == 0 && p != 0;
}

// Pixels whose truth, and that of every pixel within `margin`, passes `in`, and whose drawn
// colour fails `drawn`.
template <class In, class Drawn>
int Wrong(const Shown& s, int margin, In in, Drawn drawn) {
  int wrong = 0;
  const int w = s.truth.width, h = s.truth.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool inside = true;
      for (int dy = -margin; dy <= margin && inside; ++dy)
        for (int dx = -margin; dx <= margin && inside; ++dx) {
          const int u = std::clamp(x + dx, 0, w - 1), v = std::clamp(y + dy, 0, h - 1);
          inside = in(s.truth.At(u, v));
        }
      if (inside && !drawn(s.frame.At(x, y))) ++wrong;
    }
  }
  return wrong;
}

// Pixels of the picture's outermost rows and columns left at the background where the truth
// has a surface (away from its edges).
int UndrawnBorder(const Shown& s, uint32_t background) {
  int undrawn = 0;
  const int w = s.frame.width, h = s.frame.height;
  auto check = [&](int x, int y) {
    bool surface = true;
    for (int d = -1; d <= 1; ++d) {
      surface = surface && s.truth.At(std::clamp(x + d, 0, w - 1), y) != background &&
                s.truth.At(x, std::clamp(y + d, 0, h - 1)) != background;
    }
    undrawn += surface && s.frame.At(x, y) == background;
  };
  for (int x = 0; x < w; ++x) check(x, 0), check(x, h - 1);
  for (int y = 0; y < h; ++y) check(0, y), check(w - 1, y);
  return undrawn;
}

// A red square a unit in front of a blue wall, captured with a wide lens (1.2 rad) so that
// the viewer's start view magnifies it 1.65 times. Footprints of the wall used to blend into
// the square, the grey background into both, and the border stayed undrawn.
TEST(Fidelity, AFrontSurfaceHidesTheWallAndNothingHasHoles) {
  ScenesTempFolder folder;
  const fs::path model = testing::WriteQuadsObj(
      folder.Path(), "wall",
      {{-0.3f, 0.3f, -0.3f, 0.3f, 0.0f, "red"}, {-2.0f, 2.0f, -2.0f, 2.0f, -1.0f, "blue"}});
  const uint32_t grey = 0xB2B2B2u;
  for (PixelType kind : {PixelType::QP, PixelType::CP, PixelType::MRQP}) {
    SCOPED_TRACE(PixelTypeName(kind));
    MakeOptions options;
    options.capture.fov = 1.2f;
    options.encode.kind = kind;
    MakeReport report;
    std::string error;
    const fs::path scene = folder / ("wall." + std::string(PixelTypeName(kind)));
    ASSERT_TRUE(MakeScene(model.string(), scene, options, report, error)) << error;
    std::unique_ptr<LayeredDepthImage> image = LoadImage(scene);
    ASSERT_TRUE(image);
    const ViewCamera& capture = image->header.captureCamera;
    const float distance = 0.5f * (capture.near + capture.far);
    // The start view, and a step aside and up that uncovers wall hidden behind the square.
    for (Vec3 move : {Vec3{}, Vec3{0.1f * distance, 0.05f * distance, 0.0f}}) {
      SCOPED_TRACE(move.x);
      const Shown s = Show(model, scene, move);
      EXPECT_EQ(Wrong(s, 1, OnlyRed, OnlyRed), 0) << "wall or background inside the square";
      EXPECT_EQ(Wrong(s, 2, OnlyBlue, OnlyBlue), 0) << "holes or red in the wall";
      EXPECT_EQ(UndrawnBorder(s, grey), 0);
    }
    // The same view splatted as before shows the wall through the square (the texel blocks
    // of the MRQP kind replace what they cover).
    if (kind != PixelType::MRQP) {
      const Shown blended = Show(model, scene, {}, false);
      EXPECT_GT(Wrong(blended, 1, OnlyRed, OnlyRed), 1000);
    }
  }
}

// The colour the image itself shows at a pixel: its nearest (last) sample, or nothing.
std::optional<uint32_t> OwnColour(const LayeredDepthImage& image, int x, int y) {
  if (const auto* qp = dynamic_cast<const RTQPImage*>(&image)) {
    const int count = qp->SampleCount(y, x);
    if (count == 0) return std::nullopt;
    return qp->Samples()[qp->FirstSample(y, x) + count - 1].colour & 0xFFFFFFu;
  }
  if (const auto* cp = dynamic_cast<const RTCPImage*>(&image)) {
    const int count = cp->SampleCount(y, x);
    if (count == 0) return std::nullopt;
    return cp->Samples()[cp->FirstSample(y, x) + count - 1].word & 0xFFFFFFu;
  }
  return std::nullopt;
}

// `tav make` captures with the viewer's lens and picture size by default, so the viewer opens
// a fresh image from its capture camera one sample per pixel: the picture is the image.
TEST(Fidelity, AFreshImageOpensExactlyAsCaptured) {
  if (!fs::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
  ScenesTempFolder folder;
  for (PixelType kind : {PixelType::QP, PixelType::CP}) {
    SCOPED_TRACE(PixelTypeName(kind));
    MakeOptions options;
    options.encode.kind = kind;
    MakeReport report;
    std::string error;
    const fs::path scene = folder / ("duck." + std::string(PixelTypeName(kind)));
    ASSERT_TRUE(MakeScene(kDuck, scene, options, report, error)) << error;
    std::unique_ptr<LayeredDepthImage> image = LoadImage(scene);
    ASSERT_TRUE(image);
    const Shown s = Show(kDuck, scene, {});
    ASSERT_EQ(s.frame.width, image->Width());
    ASSERT_EQ(s.frame.height, image->Height());
    int differing = 0;
    for (int y = 0; y < image->Height(); ++y)
      for (int x = 0; x < image->Width(); ++x)
        differing += s.frame.At(x, y) != OwnColour(*image, x, y).value_or(0xB2B2B2u);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace tav::make
