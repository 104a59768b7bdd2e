// Depth views whose depth image is a float map (PFM): its rows and byte orders, what counts as
// measured, disparities turned into depths, and damaged files refused saying where and why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PfmFixtures.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/DepthViews.h"
#include "make/ViewPfm.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::PfmBytes;
using testing::ScenesTempFolder;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A grey colour picture of the size and a view of it from (0, 0, 5) towards the origin, its
// depth image named `depth` and its last lines `extra`.
fs::path WriteView(const ScenesTempFolder& folder, int width, int height, const std::string& depth,
                   const std::string& extra = {}) {
  EXPECT_TRUE(WritePng((folder / "colour.png").string(), FrameBuffer(width, height, 0x808080)));
  return folder.Write("v.view", "colour colour.png\ndepth " + depth +
                                    "\nintrinsics 40 40 1.5 1\neye 0 0 5\nlook-at 0 0 0\n" + extra);
}

TEST(PfmView, ReadsTopRowFirstInEitherByteOrderWithTheUnmeasuredAsZero) {
  ScenesTempFolder folder;
  // Top row first; values that are not a number, infinite, zero, negative or a renderer's
  // background (1e9 and more) measure nothing.
  const std::vector<float> stored = {1.5f,  kNaN,  2.0f,  kInf, 0.0f, -3.0f,
                                     4.25f, 1e-3f, -kInf, 8.0f, 2.5f, 1e10f};
  const std::vector<float> depths = {1.5f, 0, 2.0f, 0, 0, 0, 4.25f, 1e-3f, 0, 8.0f, 2.5f, 0};
  struct Case {
    const char* name;
    bool littleEndian;
    float scale;  // its magnitude multiplies what is stored
  } const cases[] = {{"little-endian", true, 1.0f},
                     {"big-endian", false, 1.0f},
                     {"big-endian, scale 0.5", false, 0.5f},
                     {"little-endian, scale 4", true, 4.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pfm = folder.Write("d.PFM", PfmBytes(4, 3, stored, c.littleEndian, c.scale));
    DepthPicture read;
    std::string error;
    ASSERT_TRUE(ReadPfmFile(pfm, read, error)) << error;
    ASSERT_EQ(read.width, 4);
    ASSERT_EQ(read.height, 3);
    for (size_t i = 0; i < stored.size(); ++i) {
      if (std::isnan(stored[i])) {
        EXPECT_TRUE(std::isnan(read.values[i])) << i;
      } else {
        EXPECT_EQ(read.values[i], stored[i]) << i;
      }
    }
    // Through a view: a float map's values are scene units unless depth-scale says otherwise.
    DepthView view;
    ASSERT_TRUE(LoadDepthView(WriteView(folder, 4, 3, "d.PFM"), view, error)) << error;
    EXPECT_EQ(view.file.depthScale, 1.0f);
    EXPECT_EQ(view.depth.values, depths);
    std::vector<SurfacePoint> points;
    AppendViewPoints(view, points);
    EXPECT_EQ(points.size(), 6u);
  }
  // A header with Windows line ends: its last one is two bytes, which the raster's length shows.
  const std::string unix = PfmBytes(4, 3, stored);
  std::string windows = "Pf\r\n4 3\r\n-1\r\n" + unix.substr(unix.size() - 48);
  DepthPicture fromUnix, fromWindows;
  std::string error;
  ASSERT_TRUE(ReadPfm(unix, "unix.pfm", fromUnix, error)) << error;
  ASSERT_TRUE(ReadPfm(windows, "windows.pfm", fromWindows, error)) << error;
  EXPECT_EQ(std::memcmp(fromUnix.values.data(), fromWindows.values.data(), 48), 0);
}

// A tilted plane seen by the left camera of a stereo pair: its disparities are an affine
// function of the pixel, d + offset = fx * baseline / depth.
TEST(PfmView, DisparitiesOfAPlaneGiveItsDepths) {
  ScenesTempFolder folder;
  constexpr int kWidth = 24, kHeight = 16;
  constexpr float kFx = 40.0f, kBaseline = 0.25f, kOffset = 3.5f;
  std::vector<float> disparities(size_t(kWidth) * kHeight);
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u)
      disparities[size_t(v) * kWidth + u] = 2.0f + 0.125f * float(u) + 0.0625f * float(v) - kOffset;
  // Unmeasured: infinite, not a number, and where d + offset <= 0. Where d is 0 (along a line
  // of the plane), d + offset is not: those are measured.
  const size_t unmeasured[] = {0, 5, 40, 41};
  disparities[0] = kInf;
  disparities[5] = kNaN;
  disparities[40] = -kOffset - 1.0f;
  disparities[41] = -kOffset;
  ASSERT_EQ(disparities[12], 0.0f);
  folder.Write("disparity.pfm", PfmBytes(kWidth, kHeight, disparities, false));
  const std::string camera = "intrinsics 40 40 11.5 7.5\neye 1 2 5\nlook-at 1 2 0\n";
  const fs::path path =
      folder.Write("v.view", "colour colour.png\ndepth disparity.pfm\n" + camera +
                                 "depth-kind disparity\nbaseline 0.25\ndisparity-offset 3.5\n");
  ASSERT_TRUE(WritePng((folder / "colour.png").string(), FrameBuffer(kWidth, kHeight, 0x808080)));
  DepthView view;
  std::string error;
  ASSERT_TRUE(LoadDepthView(path, view, error)) << error;
  for (size_t i = 0; i < disparities.size(); ++i) {
    const bool none =
        std::find(std::begin(unmeasured), std::end(unmeasured), i) != std::end(unmeasured);
    const float depth = none ? 0.0f : kFx * kBaseline / (disparities[i] + kOffset);
    EXPECT_NEAR(view.depth.values[i], depth, 1e-6f * depth) << "pixel " << i;
  }
  // The points lie at those depths along the view (axial), on the pixels' rays.
  std::vector<SurfacePoint> points;
  AppendViewPoints(view, points);
  ASSERT_EQ(points.size(), disparities.size() - std::size(unmeasured));
  for (const SurfacePoint& p : points) {
    const float depth = 5.0f - p.position.z;
    const float u = 11.5f + kFx * (p.position.x - 1.0f) / depth;
    const float v = 7.5f - kFx * (p.position.y - 2.0f) / depth;  // rows go down
    ASSERT_NEAR(u, std::round(u), 1e-3f);
    ASSERT_NEAR(v, std::round(v), 1e-3f);
    EXPECT_NEAR(depth, kFx * kBaseline / (2.0f + 0.125f * std::round(u) + 0.0625f * std::round(v)),
                1e-5f * depth);
  }
}

TEST(PfmView, DamagedFilesAreRefusedSayingWhereAndWhy) {
  ScenesTempFolder folder;
  const std::string good = PfmBytes(4, 3, std::vector<float>(12, 2.0f));
  const std::string body = good.substr(good.size() - 48);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } const cases[] = {
      {"raster cut short", good.substr(0, good.size() - 1),
       "PFM raster of D: 4x3 floats need 48 bytes after the header; the file holds 47"},
      {"raster too long", good + "x", "need 48 bytes after the header; the file holds 49"},
      {"two line ends before the raster", "Pf\n4 3\n-1\n\n" + body, "the file holds 49"},
      {"three channels", "PF\n4 3\n-1\n" + body + body + body,
       "PFM header of D: \"PF\" is a three-channel (colour) map"},
      {"a PNG named .pfm", "\x89PNG\r\n\x1a\n", "starts with \"\x89PNG\", not \"Pf\""},
      {"an empty file", "", "cannot read D: the file is empty"},
      {"only spaces", "  \n ", "PFM header of D: ends before the type"},
      {"no height", "Pf\n4", "PFM header of D: ends before the height"},
      {"width no number", "Pf\nfour 3\n-1\n" + body, "width \"four\" is no whole number"},
      {"negative height", "Pf\n4 -3\n-1\n" + body, "height \"-3\" is no whole number"},
      {"zero width", "Pf\n0 3\n-1\n", "width 0; a map has at least one pixel"},
      {"zero height", "Pf\n4 0\n-1\n", "height 0; a map has at least one pixel"},
      {"huge counts", "Pf\n100000 100000\n-1\n" + body,
       "100000x100000 pixels, more than the 67108864"},
      {"a side beyond any integer", "Pf\n4 99999999999999999999999\n-1\n" + body,
       "18446744073709551615 pixels, more than"},
      {"scale no number", "Pf\n4 3\n-1x\n" + body, "scale \"-1x\" is no finite number"},
      {"scale 0", "Pf\n4 3\n0\n" + body, "scale \"0\" is no finite number other than 0"},
      {"scale infinite", "Pf\n4 3\n-1e999\n" + body, "scale \"-1e999\" is no finite number"},
      {"no byte after the scale", "Pf\n4 3\n-1", "ends after the scale"},
      {"a word too long", "Pf\n4 " + std::string(100, '3') + "\n-1\n" + body,
       "the height \"333333333333333333333333\"... is longer than 32 bytes"},
      {"space without end", "Pf" + std::string(1000, ' ') + "4 3 -1\n" + body,
       "no width in its first 256 bytes"},
  };
  const fs::path path = WriteView(folder, 4, 3, "d.pfm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pfm = folder.Write("d.pfm", c.bytes);
    DepthView view;
    std::string error;
    EXPECT_FALSE(LoadDepthView(path, view, error));
    std::string message = c.message;
    if (size_t at = message.find(" D"); at != std::string::npos)
      message.replace(at + 1, 1, pfm.string());
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tav::make
