// Images made from depth views and from a point cloud against the duck mesh's own image, at
// the start pose and at moved poses, each compared with the ray-traced truth from the same
// camera. The floors are relative to the mesh image, whose figures follow the renderer; each
// sits a little under the difference measured.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DuckComparison.h"
#include "image/TempFolder.h"

namespace tav::testing {
namespace {

namespace fs = std::filesystem;

// The mesh image is captured at 0.9 rad by 300 pixels, so that every pose resamples it; it is
// made once for the tests here.
class DuckTruth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kDuck)) return;
    folder_ = std::make_unique<ScenesTempFolder>();
    duck_ = std::make_unique<DuckComparison>(folder_->Path(), 0.9f, 300);
  }
  static void TearDownTestSuite() {
    duck_.reset();
    folder_.reset();
  }
  void SetUp() override {
    if (!fs::exists(kDuck)) GTEST_SKIP() << kDuck << " is not installed";
    ASSERT_TRUE(duck_->Ready()) << duck_->Error();
  }

  // Every pose of the scene no further below the mesh image than its floor (dB).
  static void ExpectWithin(const fs::path& scene, const double (&floors)[kPoseCount]) {
    for (size_t i = 0; i < kPoseCount; ++i) {
      double psnr = duck_->Psnr(scene, i);
      EXPECT_GE(psnr - duck_->MeshPsnr(i), floors[i])
          << kPoses[i].name << ": " << psnr << " dB, the mesh image " << duck_->MeshPsnr(i)
          << " dB " << duck_->Error();
    }
  }

  static inline std::unique_ptr<ScenesTempFolder> folder_;
  static inline std::unique_ptr<DuckComparison> duck_;
};

TEST_F(DuckTruth, SixViewsAroundItMergeCloseToTheMeshImage) {
  // The front, both sides, above, and both sides of the back.
  const fs::path merged = *folder_ / "merged.tavqp";
  ASSERT_TRUE(duck_->ImportViews(
      {{0.0f, 0.0f}, {0.6f, 0.1f}, {-0.6f, 0.1f}, {0.0f, 0.6f}, {2.2f, 0.2f}, {-2.2f, 0.2f}},
      merged))
      << duck_->Error();
  // Measured: +1.46, +0.85, +0.83, -0.34, -0.35, -0.09 dB.
  ExpectWithin(merged, {0.5, 0.0, 0.0, -1.0, -1.0, -0.7});
}

TEST_F(DuckTruth, APointCloudOfItsSurfaceComesCloseToTheMeshImage) {
  // Colours but no normals: they are fitted to the neighbours.
  const fs::path cloud = *folder_ / "cloud.tavqp";
  ASSERT_TRUE(duck_->MakeCloud(100000, false, cloud)) << duck_->Error();
  // Measured: -0.21, -0.27, -0.17, -0.48, -0.16, -0.03 dB.
  ExpectWithin(cloud, {-0.8, -0.8, -0.8, -1.0, -0.8, -0.6});
}

}  // namespace
}  // namespace tav::testing
