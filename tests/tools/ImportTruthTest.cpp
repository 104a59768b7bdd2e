// Images made from depth views and from a point cloud against the mesh's own image: all drawn
// by the viewer's core at the start pose and at moved poses, and compared with the ray-traced
// truth of the mesh from the same camera. The floors are relative to the mesh image, whose
// figures follow the renderer; each sits a little under the gap measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "PointCloudFixtures.h"
#include "image/ImageFactory.h"
#include "image/TempFolder.h"
#include "make/Capture.h"
#include "make/Compare.h"
#include "make/DepthViews.h"
#include "make/Reference.h"
#include "make/Scenes.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

const char kDuck[] = "/usr/share/assimp/models/Collada/duck.dae";

// The moves of the fidelity measurements, in viewing distances.
struct Pose {
  const char* name;
  Vec3 move;  // camera-space translation
  std::optional<float> fov;
};

const Pose kPoses[] = {
    {"start", {}, {}},
    {"sideways 10%", {0.1f, 0.0f, 0.0f}, {}},
    {"sideways 20%", {0.2f, 0.0f, 0.0f}, {}},
    {"vertical 15%", {0.0f, 0.15f, 0.0f}, {}},
    {"dolly in 25%", {0.0f, 0.0f, -0.25f}, {}},
    {"zoom to 0.5 rad", {}, 0.5f},
};
constexpr size_t kPoseCount = std::size(kPoses);

// The duck's own image (QP, captured at 0.9 rad by 300 pixels, so that every pose resamples
// it) with its truths, made once for every test here.
class DuckTruth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kDuck)) return;
    folder_ = new ScenesTempFolder;
    options_.capture.fov = 0.9f;
    options_.capture.width = options_.capture.height = 300;
    MakeReport report;
    std::string error;
    mesh_ = *folder_ / "duck.tavqp";
    ASSERT_TRUE(MakeScene(kDuck, mesh_, options_, report, error)) << error;
    ASSERT_TRUE(ReadSceneReference(mesh_, reference_, error)) << error;
    capture_ = LoadImage(mesh_)->header.captureCamera;
    Model model;
    ASSERT_TRUE(LoadModel(kDuck, model, error)) << error;
    Vec3 lo, hi;
    model.Bounds(lo, hi);
    centre_ = 0.5f * (lo + hi);
    distance_ = Length(capture_.pos - centre_);
    for (size_t i = 0; i < kPoseCount; ++i) meshPsnr_[i] = Psnr(mesh_, i);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (!fs::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
  }

  // Options that capture from the mesh image's camera.
  static MakeOptions SameCamera() {
    MakeOptions options = options_;
    options.capture.eye = capture_.pos;
    options.capture.dir = capture_.dir;
    options.capture.up = capture_.up;
    options.capture.near = capture_.near;
    options.capture.far = capture_.far;
    return options;
  }

  // The scene's frame after the pose's move against the truth from the same camera (the
  // truths are made once: every scene here opens at the same capture camera).
  static double Psnr(const fs::path& scene, size_t pose) {
    HeadlessHost host;
    AppView view(host);
    view.FirstShow();
    EXPECT_TRUE(view.OpenFile(scene.string()));
    if (kPoses[pose].fov) view.SetFieldOfView(*kPoses[pose].fov);
    view.MutableNavigation().movement = distance_ * kPoses[pose].move;
    view.ApplyTranslation();
    view.RequestRedraw();
    view.IdleStep();
    const int size = AppView::kSurfaceSize;
    if (truths_[pose].pixels.empty()) {
      truthCameras_[pose] = view.Camera();
      truths_[pose] = FrameBuffer(size, size);
      std::string error;
      EXPECT_TRUE(RayTraceScene(kDuck, reference_, view.Camera(), size, size,
                                view.Options().backgroundColour, truths_[pose].pixels, error))
          << error;
    }
    EXPECT_EQ(std::memcmp(&truthCameras_[pose], &view.Camera(), sizeof(ViewCamera)), 0);
    FrameBuffer rendered = host.presented;
    for (uint32_t& p : rendered.pixels) p &= 0xFFFFFFu;  // the renderer's flag byte is no colour
    auto difference = ComparePictures(rendered, truths_[pose], 16);
    EXPECT_TRUE(difference);
    return difference ? difference->psnr : 0.0;
  }

  // Every pose of the scene no further below the mesh image than the floor.
  static void ExpectWithin(const fs::path& scene, const double (&floors)[kPoseCount]) {
    for (size_t i = 0; i < kPoseCount; ++i) {
      double psnr = Psnr(scene, i);
      EXPECT_GE(psnr - meshPsnr_[i], floors[i])
          << kPoses[i].name << ": " << psnr << " dB, the mesh image " << meshPsnr_[i] << " dB";
    }
  }

  static inline ScenesTempFolder* folder_ = nullptr;
  static inline MakeOptions options_;
  static inline fs::path mesh_;
  static inline SceneReference reference_;
  static inline ViewCamera capture_;
  static inline Vec3 centre_;
  static inline float distance_ = 0.0f;
  static inline double meshPsnr_[kPoseCount] = {};
  static inline FrameBuffer truths_[kPoseCount];
  static inline ViewCamera truthCameras_[kPoseCount];
};

// A view at the mesh image's distance from the duck's centre, turned about it; lit as the
// mesh image is, so that every view sees the same colours.
fs::path TraceView(const fs::path& name, const ViewCamera& start, const Vec3& centre, float yaw,
                   float pitch, const SceneReference& reference) {
  const float r = Length(start.pos - centre);
  const Vec3 eye = centre + r * Vec3{std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                     std::cos(yaw) * std::cos(pitch)};
  const int size = AppView::kSurfaceSize;
  const ViewCamera camera = MakeViewCamera(eye, centre - eye, {0.0f, 1.0f, 0.0f}, 0.7853982f,
                                           0.05f * r, 4.0f * r, size, size);
  std::vector<uint32_t> pixels;
  std::vector<float> depths;
  std::string error;
  EXPECT_TRUE(
      RayTraceScene(kDuck, reference, camera, size, size, 0x808080u, pixels, error, &depths))
      << error;
  DepthView view;
  EXPECT_TRUE(MakeDepthView(camera, size, size, pixels, depths, view, error)) << error;
  EXPECT_TRUE(WriteDepthView(name, view, error)) << error;
  return name.string() + ".view";
}

TEST_F(DuckTruth, SixViewsAroundItMergeCloseToTheMeshImage) {
  // The front, both sides, above, and both sides of the back.
  const float kTurns[][2] = {{0.0f, 0.0f}, {0.6f, 0.1f}, {-0.6f, 0.1f},
                             {0.0f, 0.6f}, {2.2f, 0.2f}, {-2.2f, 0.2f}};
  Model points;
  for (size_t i = 0; i < std::size(kTurns); ++i) {
    fs::path view = TraceView(*folder_ / ("view" + std::to_string(i)), capture_, centre_,
                              kTurns[i][0], kTurns[i][1], reference_);
    DepthView loaded;
    std::string error;
    ASSERT_TRUE(LoadDepthView(view, loaded, error)) << error;
    AppendViewPoints(loaded, points.points);
  }
  MakeOptions options = SameCamera();
  options.unlit = true;
  const fs::path merged = *folder_ / "merged.tavqp";
  MakeReport report;
  std::string error;
  ASSERT_TRUE(MakeSceneFromModel(points, merged, options, report, error)) << error;
  // Measured: +1.46, +0.85, +0.83, -0.34, -0.35, -0.09 dB.
  ExpectWithin(merged, {0.5, 0.0, 0.0, -1.0, -1.0, -0.7});
}

TEST_F(DuckTruth, APointCloudOfItsSurfaceComesCloseToTheMeshImage) {
  Model mesh;
  std::string error;
  ASSERT_TRUE(LoadModel(kDuck, mesh, error)) << error;
  // Colours but no normals: they are fitted to the neighbours.
  const fs::path ply = *folder_ / "duck.ply";
  testing::WritePly(ply, testing::SampleSurface(mesh, 100000), false, true);
  const fs::path cloud = *folder_ / "cloud.tavqp";
  MakeReport report;
  ASSERT_TRUE(MakeScene(ply.string(), cloud, SameCamera(), report, error)) << error;
  // Measured: -0.21, -0.27, -0.17, -0.48, -0.16, -0.03 dB.
  ExpectWithin(cloud, {-0.8, -0.8, -0.8, -1.0, -0.8, -0.6});
}

}  // namespace
}  // namespace tav::make
