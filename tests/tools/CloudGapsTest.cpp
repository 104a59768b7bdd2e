// Clouds of uniformly random points leave empty discs far wider than their typical spacing;
// the patches `tav make` gives them must still close the surface, so that the first picture
// the viewer shows (at the capture pose) has no pinholes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "PointCloudFixtures.h"
#include "image/TempFolder.h"
#include "make/Scenes.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::make {
namespace {

using testing::CloudPoint;

constexpr Vec3 kRed{1.0f, 0.0f, 0.0f}, kGreen{0.0f, 1.0f, 0.0f};

// A flat square of uniformly random red points, across x and z.
std::vector<CloudPoint> RandomFloor(size_t count) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<float> side(-1.0f, 1.0f);
  std::vector<CloudPoint> points(count);
  for (CloudPoint& p : points) {
    const float x = side(random), z = side(random);
    p = {{x, 0.0f, z}, {0.0f, 1.0f, 0.0f}, kRed};
  }
  return points;
}

// Uniformly random points on the unit sphere: red on the half the capture camera (looking
// along -z) faces, green on the far half, which shows through any gap in the near one.
std::vector<CloudPoint> RandomSphere(size_t count) {
  std::mt19937_64 random(5);
  std::normal_distribution<float> normal;
  std::vector<CloudPoint> points(count);
  for (CloudPoint& p : points) {
    Vec3 d;
    do d = {normal(random), normal(random), normal(random)};
    while (!(LengthSquared(d) > 1e-6f));
    d = Normalized(d);
    p = {d, d, d.z > 0.0f ? kRed : kGreen};
  }
  return points;
}

bool Red(uint32_t pixel) {
  const uint32_t r = (pixel >> 16) & 0xFFu, g = (pixel >> 8) & 0xFFu, b = pixel & 0xFFu;
  return r > 2 * (g + b);
}

// The pixels that are not red (the background, or the far side) with red on both sides of
// them in their row and in their column: holes in a convex red silhouette.
int HolesInside(const FrameBuffer& frame) {
  const int w = frame.width, h = frame.height;
  std::vector<int> left(size_t(h), w), right(size_t(h), -1), bottom(size_t(w), h),
      top(size_t(w), -1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!Red(frame.At(x, y))) continue;
      left[size_t(y)] = std::min(left[size_t(y)], x);
      right[size_t(y)] = std::max(right[size_t(y)], x);
      bottom[size_t(x)] = std::min(bottom[size_t(x)], y);
      top[size_t(x)] = std::max(top[size_t(x)], y);
    }
  }
  int holes = 0;
  for (int y = 0; y < h; ++y)
    for (int x = left[size_t(y)] + 1; x < right[size_t(y)]; ++x)
      holes += !Red(frame.At(x, y)) && bottom[size_t(x)] < y && y < top[size_t(x)];
  return holes;
}

TEST(CloudGaps, RandomCloudsShowNoHoleAtTheCapturePose) {
  testing::ScenesTempFolder folder;
  struct Case {
    const char* name;
    std::vector<CloudPoint> points;
    int size;      // the picture's side, as the viewer captures and opens it
    bool normals;  // in the file (a PLY file), or fitted (a text file without)
  };
  const Case cases[] = {
      {"floor", RandomFloor(20000), 500, false},
      {"sphere", RandomSphere(20000), 600, false},
      {"sphere with normals", RandomSphere(20000), 600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path cloud = folder / (c.normals ? "cloud.ply" : "cloud.xyz"),
                                image = folder / "cloud.tavqp";
    if (c.normals)
      testing::WritePly(cloud, c.points, true, true);
    else
      testing::WriteXyz(cloud, c.points);
    MakeOptions options;
    options.capture.width = options.capture.height = c.size;
    options.unlit = true;
    MakeReport report;
    std::string error;
    ASSERT_TRUE(MakeScene(cloud.string(), image, options, report, error)) << error;

    HeadlessHost host;
    AppView view(host);
    view.FirstShow(c.size, c.size);
    ASSERT_TRUE(view.OpenFile(image.string()));
    view.RequestRedraw();
    view.IdleStep();
    const FrameBuffer& frame = host.presented;
    ASSERT_EQ(frame.width, c.size);
    // The cloud fills much of the picture.
    EXPECT_GT(std::count_if(frame.pixels.begin(), frame.pixels.end(), Red), c.size * c.size / 4);
    EXPECT_EQ(HolesInside(frame), 0);
  }
}

}  // namespace
}  // namespace tav::make
