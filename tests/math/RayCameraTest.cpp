/*
 * Tests that pin how a RayCamera lays out its image plane: the corner ray, the steps per column
 * along bi and per row along up, the origin o, and Ray(row, col) as an offset from the eye.
 * Separate tests cover lens setup, setup with explicit extents, and CentreOnPixels. One test shows
 * that centred rays land on their own pixels under a ViewCamera's full matrix, and the last fixes
 * Dump's text exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "MathTestUtil.h"
#include "math/RayCamera.h"
#include "math/ViewCamera.h"

namespace tav {
namespace {

using test::NearVec;

// Fields are ordered position, dir, up, bi; the axes are the world axes, so the expected vectors
// can be read off directly.
const CameraFrame kFrame{{3, 4, 5}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}};

TEST(RayCamera, InitFromLensCentredOnPixels) {
  RayCamera rc;
  rc.InitFromLens({kFrame, 1.0f, 1.0f, 2, 2});
  // After centring, the 2x2 pixels of a plane spanning -1..1 have centres at plus or minus 0.5
  // along bi and up.
  rc.CentreOnPixels();
  const Vec3 dir = kFrame.dir, up = kFrame.up, bi = kFrame.bi;
  EXPECT_TRUE(NearVec(rc.Ray(0, 0), dir - 0.5f * bi - 0.5f * up, 1e-6f));
  EXPECT_TRUE(NearVec(rc.Ray(1, 1), dir + 0.5f * bi + 0.5f * up, 1e-6f));
  // Rows climb along up, columns along bi.
  EXPECT_TRUE(NearVec(rc.Ray(1, 0), dir - 0.5f * bi + 0.5f * up, 1e-6f));
  // o is the position plus the first ray, so it is the world point of sample (0, 0) on the image
  // plane.
  EXPECT_TRUE(NearVec(rc.o, kFrame.pos + rc.Ray(0, 0), 1e-6f));
}

TEST(RayCamera, InitFromLensStoresFocalLengthAsExtents) {
  RayCamera rc;
  rc.InitFromLens({kFrame, 2.0f, 0.5f, 4, 8});
  // Extent on the image plane is fl * k = 1.
  EXPECT_TRUE(NearVec(rc.corner, {-1, -1, -2}, 1e-6f));
  EXPECT_TRUE(NearVec(rc.delbi, {0.5f, 0, 0}, 1e-6f));
  EXPECT_TRUE(NearVec(rc.delup, {0, 0.25f, 0}, 1e-6f));
  EXPECT_EQ(rc.fl, 2.0f);
  EXPECT_EQ(rc.biExtent, 2.0f);
  EXPECT_EQ(rc.upExtent, 2.0f);
  EXPECT_EQ(rc.tag, 0);
  EXPECT_EQ(rc.xres, 4);
  EXPECT_EQ(rc.yres, 8);
}

TEST(RayCamera, InitWithSeparateExtents) {
  RayCamera rc;
  rc.Init(kFrame, 1.0f, 2.0f, 0.5f, 10, 5, 42);
  EXPECT_TRUE(NearVec(rc.corner, {-2, -0.5f, -1}, 1e-6f));
  // The corner is dir - 2 bi - 0.5 up = (-2, -0.5, -1), so o = (3, 4, 5) plus the corner = (1,
  // 3.5, 4); the steps are 4 / 10 = 0.4 and 1 / 5 = 0.2, and halfDelup is half of delup.
  EXPECT_TRUE(NearVec(rc.o, {1, 3.5f, 4}, 1e-6f));
  EXPECT_TRUE(NearVec(rc.delbi, {0.4f, 0, 0}, 1e-6f));
  EXPECT_TRUE(NearVec(rc.delup, {0, 0.2f, 0}, 1e-6f));
  EXPECT_TRUE(NearVec(rc.halfDelup, {0, 0.1f, 0}, 1e-6f));
  EXPECT_EQ(rc.tag, 42);
  // The far corner of the image plane is reached after xres and yres steps.
  EXPECT_TRUE(NearVec(rc.Ray(5, 10), {2, 0.5f, -1}, 1e-5f));
}

// With bi = dir x up (the right vector of LookAt) the centred ray through
// pixel (col, row) lands on that pixel of the view's FullMatrix.
TEST(RayCamera, CentredRaysHitTheirPixelsOfTheView) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20; ++i) {
    ViewCamera view = ViewCamera::Reference(40, 30);
    view.dir = test::RandomUnit(rng);
    view.up = test::RandomOrthogonal(rng, view.dir);
    view.pos = 5.0f * test::RandomUnit(rng);
    // Reference has a square window; match the ray camera's extents to it.
    view.projection = Matrix4::Frustum(-1, 1, -1, 1, 1, 1000);

    Vec3 bi = Cross(view.dir, view.up);
    Normalize(bi);
    RayCamera rc;
    rc.InitFromLens({{view.pos, view.dir, view.up, bi}, 1.0f, std::tan(view.fov / 2), 40, 30});
    rc.CentreOnPixels();

    const Matrix4 full = view.FullMatrix();
    for (int row : {0, 7, 29}) {
      for (int col : {0, 13, 39}) {
        // Every point on the ray projects to the same pixel; the factor 3 only keeps the point
        // beyond the near plane at distance 1.
        const Vec3 pixel = TransformPoint(full, view.pos + 3.0f * rc.Ray(row, col));
        // The viewport puts pixel centres on integers, so a centred ray must land on (col, row).
        EXPECT_NEAR(pixel.x, col, 1e-3f);
        EXPECT_NEAR(pixel.y, row, 1e-3f);
      }
    }
  }
}

TEST(RayCamera, DumpWritesFixedText) {
  RayCamera rc;
  rc.InitFromLens({kFrame, 1.0f, 1.0f, 2, 2});
  // A real temporary FILE captures Dump's output byte for byte.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  rc.Dump(f);
  std::rewind(f);
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  const std::string separator = "---------------------------------\n";
  // Without centring, o = (3, 4, 5) + (-1, -1, -1); dn is the negated up, which is why its zero
  // components print as -0.000000.
  EXPECT_EQ(std::string(buffer, n), separator +
                                        "nm: 0.000000 0.000000 -1.000000\n"
                                        "bi: 1.000000 0.000000 0.000000\n"
                                        "dn: -0.000000 -1.000000 -0.000000\n"
                                        " o: 2.000000 3.000000 4.000000\n"
                                        "delup: 0.000000 1.000000 0.000000\n"
                                        "delbi: 1.000000 0.000000 0.000000\n" +
                                        separator);
}

}  // namespace
}  // namespace tav
