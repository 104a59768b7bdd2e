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
  // Measured: -0.58, -0.77, -0.58, -0.36, -0.87, -0.65 dB.
  ExpectWithin(merged, {-1.0, -1.2, -1.0, -0.8, -1.3, -1.1});
}

TEST_F(DuckTruth, APointCloudOfItsSurfaceComesCloseToTheMeshImage) {
  // Colours but no normals: they are fitted to the neighbours.
  const fs::path cloud = *folder_ / "cloud.tavqp";
  ASSERT_TRUE(duck_->MakeCloud(100000, false, cloud)) << duck_->Error();
  // Measured: -1.40, -1.39, -0.86, -1.17, -1.88, -1.72 dB.
  ExpectWithin(cloud, {-1.9, -1.9, -1.4, -1.7, -2.4, -2.2});
}

// A Gaussian on each measured pixel of the six views (SplatFixtures.h), read as splats with
// their own patches, comes close to the mesh image; the faint floaters strewn about the duck,
// which would cover it with discs, are left out, and so are the damaged records.
TEST_F(DuckTruth, GaussianSplatsOfSixViewsComeCloseToTheMeshImage) {
  const fs::path splats = *folder_ / "splats.tavqp";
  make::MakeReport report;
  ASSERT_TRUE(duck_->MakeSplats(
      {{0.0f, 0.0f}, {0.6f, 0.1f}, {-0.6f, 0.1f}, {0.0f, 0.6f}, {2.2f, 0.2f}, {-2.2f, 0.2f}}, 400,
      make::kSplatMinOpacity, false, splats, &report))
      << duck_->Error();
  EXPECT_EQ(report.splats.faint, 400);
  EXPECT_EQ(report.splats.damaged, 5);
  // Measured: -1.36, -1.15, -1.28, +0.01, -0.56, -0.42 dB (the floaters kept: -17 to -21).
  ExpectWithin(splats, {-1.8, -1.6, -1.7, -0.4, -1.0, -0.9});
}

}  // namespace
}  // namespace tav::testing
