// Depth views whose depth image is a disparity map in a PNG, as stereo benchmarks store them
// (16-bit disparity x 256, or 8-bit x a small factor, 0 where nothing was matched): the plane
// they show comes back at its depths within the step of the stored disparities, imports to
// the picture its float map gives. (Damaged or mismatched maps: ImportTest's refusals.)
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DepthMapFixtures.h"
#include "ImportedFrame.h"
#include "PfmFixtures.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/Compare.h"
#include "make/DepthViews.h"
#include "platform/SafeFile.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::ScenesTempFolder;

// A grey PNG of 8 or 16 bits holding the values (top row first) as they are.
void WriteGreyPng(const fs::path& path, int width, int height, const std::vector<float>& values,
                  int bits) {
  if (bits == 16) {
    DepthPicture picture{width, height, values};
    ReplacementFile file(path);
    std::string error;
    ASSERT_TRUE(WriteDepthPng(file, picture, error) && file.Commit()) << error;
    return;
  }
  std::vector<uint8_t> bytes(values.begin(), values.end());
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_GRAY;
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr), 0);
}

// A plane tilted across the view of a stereo camera with focal length fx and baseline B: its
// disparities are affine in the pixel, d + offset = fx * B / depth.
struct Plane {
  int width, height;
  float fx, baseline, offset;
  [[nodiscard]] float Disparity(int u, int v) const {
    return 1.5f + 0.125f * float(u) + 0.0625f * float(v) - offset;
  }
  [[nodiscard]] std::vector<float> Disparities() const {
    std::vector<float> d(size_t(width) * height);
    for (int v = 0; v < height; ++v)
      for (int u = 0; u < width; ++u) d[size_t(v) * width + u] = Disparity(u, v);
    return d;
  }
  [[nodiscard]] std::string ViewText(const std::string& depth, const std::string& extra) const {
    return "colour colour.png\ndepth " + depth + "\nintrinsics " + std::to_string(fx) + " " +
           std::to_string(fx) + " " + std::to_string(0.5f * float(width - 1)) + " " +
           std::to_string(0.5f * float(height - 1)) +
           "\neye 1 2 5\nlook-at 1 2 0\ndepth-kind disparity\nbaseline " +
           std::to_string(baseline) + "\ndisparity-offset " + std::to_string(offset) + "\n" + extra;
  }
};

// The stored value is round(d * S), off by up to half a step 1/S of a pixel; the depth
// fx * B / (d + offset) is then off by at most depth * (0.5 / S) / (d + offset), to first order.
TEST(DisparityPng, APlaneComesBackAtItsDepthsWithinTheStoredStep) {
  const Plane plane{24, 16, 40.0f, 0.25f, 0.5f};
  struct Case {
    const char* name;
    int bits;
    float scale;  // disparity-scale
  } const cases[] = {{"16-bit, disparity x 256", 16, 256.0f}, {"8-bit, disparity x 4", 8, 4.0f}};
  // Unmatched pixels hold 0; with the offset, 0 + offset > 0 would be a disparity, but it is not.
  const size_t unmatched[] = {0, 7, 200};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenesTempFolder folder;
    std::vector<float> stored = plane.Disparities();
    for (float& s : stored) s = std::round(s * c.scale);
    for (size_t i : unmatched) stored[i] = 0.0f;
    WriteGreyPng(folder / "disparity.png", plane.width, plane.height, stored, c.bits);
    ASSERT_TRUE(WritePng((folder / "colour.png").string(),
                         FrameBuffer(plane.width, plane.height, 0x808080)));
    const fs::path path = folder.Write(
        "v.view",
        plane.ViewText("disparity.png", "disparity-scale " + std::to_string(c.scale) + "\n"));
    DepthView view;
    std::string error;
    ASSERT_TRUE(LoadDepthView(path, view, error)) << error;
    EXPECT_EQ(view.file.depthScale, 1.0f);  // the depths are in the baseline's units
    for (int v = 0; v < plane.height; ++v) {
      for (int u = 0; u < plane.width; ++u) {
        const size_t i = size_t(v) * plane.width + u;
        if (std::find(std::begin(unmatched), std::end(unmatched), i) != std::end(unmatched)) {
          EXPECT_EQ(view.depth.values[i], 0.0f) << "pixel " << i;
          continue;
        }
        const float sum = plane.Disparity(u, v) + plane.offset;
        const float depth = plane.fx * plane.baseline / sum;
        EXPECT_NEAR(view.depth.values[i], depth, 1.01f * depth * (0.5f / c.scale) / sum)
            << "pixel " << i;
      }
    }
  }
}

// The same disparities as floats and as a 16-bit PNG of disparity x 256, under a picture of
// stripes that shows where every point lands.
TEST(DisparityPng, ImportsToThePictureItsFloatMapGives) {
  ScenesTempFolder folder;
  const Plane plane{96, 64, 80.0f, 0.5f, 0.0f};
  const std::vector<float> disparities = plane.Disparities();
  std::vector<float> stored(disparities.size());
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = std::round(disparities[i] * 256.0f);
  folder.Write("disparity.pfm", testing::PfmBytes(plane.width, plane.height, disparities));
  WriteGreyPng(folder / "disparity.png", plane.width, plane.height, stored, 16);
  const FrameBuffer stripes = testing::StripesPicture(plane.width, plane.height);
  ASSERT_TRUE(WritePng((folder / "colour.png").string(), stripes));
  const FrameBuffer fromFloats = testing::ImportedFrame(
      folder.Write("f.view", plane.ViewText("disparity.pfm", "")), folder / "f.tavqp");
  const FrameBuffer fromPng = testing::ImportedFrame(
      folder.Write("p.view", plane.ViewText("disparity.png", "disparity-scale 256\n")),
      folder / "p.tavqp");
  const auto difference = ComparePictures(fromPng, fromFloats, 16);
  ASSERT_TRUE(difference);
  // Measured: the same picture (infinite PSNR): the 1/512-pixel rounding moves no point
  // across a pixel of this view.
  EXPECT_GE(difference->psnr, 50.0);
}

}  // namespace
}  // namespace tav::make
