// Scene files and a driven AppView for the view tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "image/DepthSample.h"
#include "image/ImageFactory.h"
#include "image/QPImage.h"
#include "math/Scalar.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::testing {

class ViewTempFolder {
 public:
  ViewTempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tav_view_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ViewTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ViewTempFolder(const ViewTempFolder&) = delete;
  ViewTempFolder& operator=(const ViewTempFolder&) = delete;

  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Quantised depth of a point at eye distance d for the reference camera (near 1, far 1000).
inline std::uint32_t DepthQ(float distance) {
  float ndc = PerspectiveDepthToNdc(-distance, 1.0f, 1000.0f);
  return static_cast<std::uint32_t>((ndc + 1.0f) * 0.5f * 1048575.0f);
}

// A size x size QP image seen from the reference camera: one sample of `colour` at eye
// distance `distance` in every pixel of the centre square (the middle quarter of each axis,
// which the viewer's 45-degree start view shows with background all around).
inline std::unique_ptr<LayeredDepthImage> MakeFlatQP(int size, float distance,
                                                     std::uint32_t colour) {
  auto image = CreateImage(ContainerType::RT, PixelType::QP);
  int lo = size * 3 / 8, hi = size - size * 3 / 8;
  std::int32_t count = (hi - lo) * (hi - lo);
  image->header.captureCamera = ViewCamera::Reference(size, size);
  EXPECT_TRUE(image->Create(size, size, 1, &count));
  auto& qp = static_cast<RTQPImage&>(*image);
  std::int32_t* rowStart = qp.RowStart();
  std::uint16_t* index = qp.PixelIndex();
  QPSample* samples = qp.Samples();
  std::int32_t total = 0;
  for (int r = 0; r < size; ++r) {
    rowStart[r] = total;
    std::uint16_t inRow = 0;
    for (int c = 0; c <= size; ++c) {
      index[r * (size + 1) + c] = inRow;
      if (c < size && r >= lo && r < hi && c >= lo && c < hi) {
        samples[total + inRow] = {colour, QPSample::Pack(DepthQ(distance), 0, 0)};
        ++inRow;
      }
    }
    total += inRow;
  }
  rowStart[size] = total;
  image->Prepare();
  return image;
}

inline std::filesystem::path SaveFlatQP(const std::filesystem::path& path, int size, float distance,
                                        std::uint32_t colour) {
  auto image = MakeFlatQP(size, distance, colour);
  EXPECT_TRUE(image->Save(path));
  return path;
}

// An empty image of the kind (no samples), saved in the stream layout.
inline std::filesystem::path SaveEmpty(const std::filesystem::path& path, PixelType kind,
                                       int size = 8) {
  auto image = CreateImage(ContainerType::RT, kind);
  image->header.captureCamera = ViewCamera::Reference(size, size);
  std::int32_t counts[4] = {0, 0, 0, 0};
  EXPECT_TRUE(image->Create(size, size, kind == PixelType::MRQP ? 4 : 1, counts));
  image->Prepare();
  EXPECT_TRUE(image->Save(path));
  return path;
}

inline void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A view shown in a headless host, as the window shows it at start-up.
struct ShownView {
  HeadlessHost host;
  AppView view{host};
  ShownView() { view.FirstShow(); }
};

}  // namespace tav::testing
