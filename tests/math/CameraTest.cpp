/*
 * Tests Camera, a mutable record whose setters derive dependent fields: the rotation and Affine
 * from the frame, the window and fields of view from the perspective or window settings, the
 * Projection as a frustum, and the Viewport. They also cover Project, which maps world points to
 * pixels with a visibility flag, and the two dump forms. ViewCamera's Reference setup is checked
 * against a pixel grid, and its FullMatrix against Camera's. Random cases use fixed seeds so
 * failures repeat, and dumps are captured through a temporary FILE* or a TextSink that receives
 * one string per line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "MathTestUtil.h"
#include "math/Camera.h"
#include "math/Scalar.h"
#include "math/ViewCamera.h"

namespace tav {
namespace {

using test::NearMatrix;
using test::NearVec;

constexpr float kPi = std::numbers::pi_v<float>;

// Everything a dump writes to a FILE*, through a temporary file.
template <typename T>
std::string DumpToString(const T& record) {
  // A temporary file stands in for the FILE* that Dump writes to.
  std::FILE* f = std::tmpfile();
  // A failed tmpfile is recorded here, and the empty return lets the test continue without a null
  // write.
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return {};
  record.Dump(f);
  std::string text;
  // Moves back to the start before reading what Dump wrote.
  std::rewind(f);
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

template <typename T>
std::vector<std::string> DumpToSink(const T& record) {
  std::vector<std::string> lines;
  // The TextSink form collects each string it is handed, in order.
  record.Dump(TextSink([&lines](const std::string& s) { lines.push_back(s); }));
  return lines;
}

TEST(Camera, DefaultStateIsIdentityAndZeros) {
  const Camera c;
  EXPECT_EQ(c.Viewport, Matrix4::Identity());
  EXPECT_EQ(c.rotation, Matrix4::Identity());
  EXPECT_EQ(c.pos, Vec3{});
  EXPECT_EQ(c.fl, 0.0f);
  EXPECT_EQ(c.xres, 0);
}

TEST(Camera, SetFrameBuildsWorldToEye) {
  Camera c;
  const Vec3 pos{5, -2, 3};
  const Vec3 dir{1, 0, 0};
  const Vec3 up{0, 0, 1};
  // Affine must move pos to the origin, dir to -z and up to +y, so the eye looks down -z.
  c.SetFrame(pos, dir, up, Cross(dir, up));
  EXPECT_EQ(c.rotation, Matrix4::LookAt(dir, up));
  EXPECT_TRUE(NearVec(TransformPoint(c.Affine, pos), {0, 0, 0}, 1e-6f));
  EXPECT_TRUE(NearVec(TransformPoint(c.Affine, pos + dir), {0, 0, -1}, 1e-6f));
  EXPECT_TRUE(NearVec(TransformPoint(c.Affine, pos + up), {0, 1, 0}, 1e-6f));

  // Changing the frame in place and updating keeps the invariant.
  c.pos = {0, 0, 0};
  c.UpdateAffine();
  // With pos at the origin the translation vanishes, so Affine must equal the rotation exactly.
  EXPECT_TRUE(NearMatrix(c.Affine, c.rotation, 0.0f));
}

TEST(Camera, SetPerspectiveDerivesWindow) {
  Camera c;
  // With a first argument of 1 and a 90 degree field, the half-width is tan(45°) = 1. The ratio 2
  // halves the height to ±0.5.
  c.SetPerspective(1.0f, kPi / 2, 2.0f, 1.0f, 100.0f);
  EXPECT_NEAR(c.left, -1.0f, 1e-6f);
  EXPECT_NEAR(c.right, 1.0f, 1e-6f);
  EXPECT_NEAR(c.bottom, -0.5f, 1e-6f);
  EXPECT_NEAR(c.top, 0.5f, 1e-6f);
  // All three angles keep the value passed in, even though the vertical extent is only half the
  // horizontal.
  EXPECT_EQ(c.fov, kPi / 2);
  EXPECT_EQ(c.fovx, kPi / 2);
  EXPECT_EQ(c.fovy, kPi / 2);
  EXPECT_EQ(c.clip_near, 1.0f);
  EXPECT_EQ(c.clip_far, 100.0f);
  EXPECT_EQ(c.Projection, Matrix4::Frustum(c.left, c.right, c.bottom, c.top, 1.0f, 100.0f));

  // The first argument scales the window: 2 gives left = -2, and the square form makes the
  // vertical extent equal the horizontal.
  c.SetPerspectiveSquare(2.0f, kPi / 2, 1.0f, 50.0f);
  EXPECT_NEAR(c.left, -2.0f, 1e-6f);
  EXPECT_EQ(c.bottom, c.left);
  EXPECT_EQ(c.top, c.right);
}

TEST(Camera, SetWindowDerivesFieldsOfView) {
  Camera c;
  // The angles come from the window at the near distance: fovx = 2·atan(1/1) = π/2 and fovy =
  // 2·atan(0.5). fl takes the near value.
  c.SetWindow(-1.0f, 1.0f, -0.5f, 0.5f, 1.0f, 100.0f);
  EXPECT_FLOAT_EQ(c.fovx, kPi / 2);
  EXPECT_FLOAT_EQ(c.fovy, 2.0f * std::atan(0.5f));
  // fov is the larger angle. Here that is the horizontal one, and in the taller window below it is
  // the vertical one.
  EXPECT_FLOAT_EQ(c.fov, kPi / 2);
  EXPECT_EQ(c.fl, 1.0f);
  EXPECT_EQ(c.clip_near, 1.0f);
  EXPECT_EQ(c.clip_far, 100.0f);
  EXPECT_EQ(c.Projection, Matrix4::Frustum(-1.0f, 1.0f, -0.5f, 0.5f, 1.0f, 100.0f));

  // A taller window makes the vertical angle the field of view.
  c.SetWindow(-0.5f, 0.5f, -2.0f, 2.0f, 1.0f, 100.0f);
  EXPECT_FLOAT_EQ(c.fov, 2.0f * std::atan(2.0f));
}

TEST(Camera, FullMatrixAgreesWithViewCamera) {
  std::mt19937 rng(3);
  for (int i = 0; i < 20; ++i) {
    const Vec3 dir = test::RandomUnit(rng);
    const Vec3 up = test::RandomOrthogonal(rng, dir);
    const Vec3 pos = 10.0f * test::RandomUnit(rng);

    Camera c;
    c.SetFrame(pos, dir, up, Cross(dir, up));
    // A ±1 window at near 1 with a 320 by 240 viewport must give the same full matrix as
    // ViewCamera::Reference for that size.
    c.SetWindow(-1, 1, -1, 1, 1, 1000);
    c.SetViewport(0, 320, 0, 240);

    ViewCamera v = ViewCamera::Reference(320, 240);
    v.pos = pos;
    v.dir = dir;
    v.up = up;
    // Twenty random frames are compared to within 1e-3.
    EXPECT_TRUE(NearMatrix(c.FullMatrix(), v.FullMatrix(), 1e-3f));
  }
}

// Builds an eye at (1, 2, 3) looking down -z, with a 4 by 2 window and a 400 by 200 raster. The
// tests pass an fl of 1 for perspective and -1 for orthographic.
Camera MakeProjectionCamera(float fl) {
  Camera c;
  c.SetFrame({1, 2, 3}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  c.fl = fl;
  c.left = -2.0f;
  c.right = 2.0f;
  c.bottom = -1.0f;
  c.top = 1.0f;
  c.SetResolution(400, 200);
  return c;
}

TEST(Camera, ProjectPerspective) {
  const Camera c = MakeProjectionCamera(1.0f);
  // A point on the axis lands at the raster centre, (200, 100).
  ProjectedPoint p = c.Project({1, 2, -2});  // on the axis, depth 5
  EXPECT_TRUE(p.visible);
  EXPECT_FLOAT_EQ(p.x, 200.0f);
  EXPECT_FLOAT_EQ(p.y, 100.0f);
  EXPECT_FLOAT_EQ(p.depth, 5.0f);
  EXPECT_FLOAT_EQ(p.distance, 5.0f);

  // Right edge of the window (a = 2 at depth 5 means 10 units across).
  p = c.Project({11, 2, -2});
  EXPECT_TRUE(p.visible);
  EXPECT_FLOAT_EQ(p.x, 400.0f);
  // 10.5 units off-axis at depth 5 gives 2.1, past the window edge of 2.
  p = c.Project({11.5f, 2, -2});
  EXPECT_FALSE(p.visible);
  EXPECT_GT(p.x, 400.0f);  // outputs are written even when not visible

  // Top edge: b = 1 at depth 5.
  p = c.Project({1, 7.5f, -2});
  EXPECT_FALSE(p.visible);
}

TEST(Camera, ProjectOrthographic) {
  const Camera c = MakeProjectionCamera(-1.0f);
  ProjectedPoint p = c.Project({2, 2.5f, -7});  // a = 1, b = 0.5, depth 10
  EXPECT_TRUE(p.visible);
  // a = 1 in a -2..2 window maps to 3/4 of 400 = 300, and b = 0.5 in -1..1 maps to 3/4 of 200 =
  // 150.
  EXPECT_FLOAT_EQ(p.x, 300.0f);
  EXPECT_FLOAT_EQ(p.y, 150.0f);
  EXPECT_FLOAT_EQ(p.depth, 10.0f);
  // distance is the straight-line distance from the eye, while depth is measured along the view
  // axis only.
  EXPECT_FLOAT_EQ(p.distance, std::sqrt(1.0f + 0.25f + 100.0f));

  struct Case {
    Vec3 point;
    const char* why;
  };
  // These points sit at depths of -5 and 0, then at a = 2.5 and b = 1.5, all outside what is
  // visible.
  const Case hidden[] = {
      {{2, 2.5f, 8}, "behind the eye"},
      {{1, 2, 3}, "at the eye"},
      {{3.5f, 2, -7}, "right of the window"},
      {{1, 3.5f, -7}, "above the window"},
  };
  for (const Case& h : hidden) EXPECT_FALSE(c.Project(h.point).visible) << h.why;
}

TEST(Camera, OrthographicProjectionMatrixMatchesWindow) {
  Camera c = MakeProjectionCamera(-1.0f);
  // The new clip planes only reach Projection after UpdateProjection.
  c.SetClip(0.5f, 20.0f);
  c.UpdateProjection();
  c.SetViewport(0, 400, 0, 200);
  // World (3, 3, -7) is eye (2, 1, -10): the window's right and top edge.
  const Vec3 pixel = TransformPoint(c.FullMatrix(), {3, 3, -7});
  // Window edges map half a pixel beyond the last pixel centre, 399 and 199.
  EXPECT_NEAR(pixel.x, 399.5f, 1e-3f);
  EXPECT_NEAR(pixel.y, 199.5f, 1e-3f);
  // Depth must follow the orthographic mapping for near 0.5 and far 20.
  EXPECT_NEAR(pixel.z, OrthoDepthToNdc(-10.0f, 0.5f, 20.0f), 1e-5f);
}

TEST(Camera, DumpWritesFixedText) {
  Camera c;
  c.SetFrame({1, 2, 3}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  c.SetPerspective(1.0f, kPi / 2, 1.0f, 1.0f, 100.0f);
  c.SetViewport(0, 4, 0, 2);
  c.SetResolution(4, 2);

  // The file form prints the Viewport, Projection, Affine and Frame blocks, a VP block, and then
  // the scalars. For a viewport of 0..4, the scale 2 and offset 1.5 map -1..1 to -0.5..3.5.
  const std::string text = DumpToString(c);
  const char* expectedParts[] = {
      "-------------------\n     Viewport      \n-------------------\n"
      "2.000000 0.000000 0.000000 1.500000 \n",
      "-------------------\n    Projection     \n-------------------\n",
      "      Affine       \n-------------------\n"
      "1.000000 0.000000 0.000000 -1.000000 \n",
      "      Frame        \n-------------------\npos: 1.000000 2.000000 3.000000\n"
      "dir: 0.000000 0.000000 -1.000000\n up: 0.000000 1.000000 0.000000\n"
      " bi: 1.000000 0.000000 0.000000\n",
      "        VP         \n",
      "fl: 1.0000\nfov: 1.5708\nclip_near: 1.0000\nclip_far:  100.0000\nxres,yres: 4 2\n",
  };
  for (const char* part : expectedParts) EXPECT_NE(text.find(part), std::string::npos) << part;
  // The resolution line must be the very last text written.
  EXPECT_EQ(text.substr(text.size() - 15), "xres,yres: 4 2\n");

  // The debugger form: the same lines one at a time, without the VP block.
  const std::vector<std::string> lines = DumpToSink(c);
  std::string joined;
  for (const std::string& line : lines) {
    // Each string from the sink must hold exactly one line, ending with its only newline.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per string: " << line;
    joined += line;
  }
  EXPECT_EQ(joined.find("VP"), std::string::npos);
  const size_t vpStart = text.find("-------------------\n        VP");
  ASSERT_NE(vpStart, std::string::npos);
  std::string withoutVp = text;
  // Cuts the VP block from its separator up to "fl: ". What remains must match the sink output
  // exactly.
  withoutVp.erase(vpStart, text.find("fl: ") - vpStart);
  EXPECT_EQ(joined, withoutVp);
}

TEST(ViewCamera, ReferenceViewMapsToPixelGrid) {
  const int w = 64, h = 48;
  // The near plane maps to z = -1 and the far plane to z = 1. A ±1 window at depth 1 spans -0.5 to
  // w - 0.5, so the axis lands at ((w - 1) / 2, (h - 1) / 2).
  const ViewCamera v = ViewCamera::Reference(w, h);
  const Matrix4 full = v.FullMatrix();
  struct Case {
    Vec3 world;
    Vec3 pixel;
  };
  const Case cases[] = {
      {{0, 0, -1}, {(w - 1) / 2.0f, (h - 1) / 2.0f, -1}},
      {{0, 0, -1000}, {(w - 1) / 2.0f, (h - 1) / 2.0f, 1}},
      {{1, 1, -1}, {w - 0.5f, h - 0.5f, -1}},
      {{-1, -1, -1}, {-0.5f, -0.5f, -1}},
      {{-1000, 1000, -1000}, {-0.5f, h - 0.5f, 1}},
  };
  for (const Case& c : cases) EXPECT_TRUE(NearVec(TransformPoint(full, c.world), c.pixel, 1e-4f));
  EXPECT_EQ(v.near, 1.0f);
  EXPECT_EQ(v.far, 1000.0f);
  // 1.5707964f is π/2 rounded to float.
  EXPECT_EQ(v.fov, 1.5707964f);
}

TEST(ViewCamera, PixelAndDepthRoundTripThroughInverse) {
  // Fifty random cameras with ten random pixels each, where z ranges over -1..1, are mapped back
  // to world space and forward again.
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 50; ++i) {
    ViewCamera v = ViewCamera::Reference(350, 350);
    v.dir = test::RandomUnit(rng);
    v.up = test::RandomOrthogonal(rng, v.dir);
    v.pos = 20.0f * test::RandomUnit(rng);
    const Matrix4 full = v.FullMatrix();
    const Matrix4 back = Inverse(full);
    for (int k = 0; k < 10; ++k) {
      const Vec3 pixel{350.0f * unit(rng), 350.0f * unit(rng), 2.0f * unit(rng) - 1.0f};
      const Vec3 world = TransformPoint(back, pixel);
      const Vec3 again = TransformPoint(full, world);
      EXPECT_TRUE(NearVec(again, pixel, 2e-2f));
      // The world point lies in front of the camera, between near and far.
      const float depth = Dot(world - v.pos, v.dir);
      EXPECT_GT(depth, 0.99f);
      EXPECT_LT(depth, 1001.0f);
    }
  }
}

TEST(ViewCamera, ViewMatrixAndResetProjection) {
  ViewCamera v;
  v.pos = {4, 5, 6};
  v.dir = {0, -1, 0};
  v.up = {0, 0, -1};
  // The point (4, 2, 6) is 3 units along dir = -y from pos, so in eye space it is (0, 0, -3).
  EXPECT_TRUE(NearVec(TransformPoint(v.ViewMatrix(), {4, 2, 6}), {0, 0, -3}, 1e-6f));

  v.near = 2.0f;
  v.far = 300.0f;
  // The rebuilt frustum uses a window of ±near, here ±2.
  v.ResetProjection();
  EXPECT_EQ(v.projection, Matrix4::Frustum(-2, 2, -2, 2, 2, 300));
}

TEST(ViewCamera, DumpWritesFixedText) {
  ViewCamera v = ViewCamera::Reference(2, 2);
  v.pos = {1, 2, 3};
  const std::string text = DumpToString(v);
  // The dump starts with projection row 0. The tail holds pos, dir and up with two decimals,
  // followed by near, far and fov.
  EXPECT_EQ(text.find("1.000000 0.000000 0.000000 0.000000 \n"), 0u);  // projection row 0
  const std::string tail =
      "  1.00   2.00   3.00\n"
      "  0.00   0.00  -1.00\n"
      "  0.00   1.00   0.00\n"
      "1.0000 1000.000000   1.57\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  const std::vector<std::string> lines = DumpToSink(v);
  // The sink form gives eight lines and starts with the near, far and fov line.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "1.0000 1000.000000   1.57\n");
  EXPECT_EQ(lines[1], "  1.00   2.00   3.00\n");
  // viewport * projection * view, "*" between the matrices on row 1.
  EXPECT_EQ(lines[4],
            "1.0000 0.0000 0.0000 0.5000     1.0000 0.0000 0.0000 0.0000     "
            "1.0000 0.0000 0.0000 -1.0000\n");
  // For width 2, viewport row 1 maps -1..1 onto -0.5..1.5. The view matrix's -2 comes from pos.y =
  // 2.
  EXPECT_EQ(lines[5],
            "0.0000 1.0000 0.0000 0.5000  *  0.0000 1.0000 0.0000 0.0000  *  "
            "0.0000 1.0000 0.0000 -2.0000\n");
}

}  // namespace
}  // namespace tav
