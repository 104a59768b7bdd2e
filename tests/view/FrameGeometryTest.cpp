// The frame the renderers draw and the picture presented from it.
#include "view/FrameGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/Render.h"

namespace tav {
namespace {

// A point in front of the camera lands on the render frame's pixel `margin` beyond the one the
// picture's own lens puts it on (square pixels, centres on whole numbers), for any picture size.
TEST(FrameGeometry, TheRenderFrameExtendsThePictureByItsMarginOnEverySide) {
  const float fov = 0.7f;
  const struct {
    int width, height, margin;
  } sizes[] = {
      {350, 350, FrameGeometry::kMargin},        {64, 64, FrameGeometry::kMargin},
      {400, 300, FrameGeometry::kMargin},        {120, 200, FrameGeometry::kMargin},
      {350, 350, FrameGeometry::kCloseUpMargin}, {400, 300, FrameGeometry::MarginForFrame(5)}};
  const Vec3 points[] = {{0.0f, 0.0f, -5.0f}, {1.0f, -0.5f, -4.0f}, {-2.0f, 1.5f, -9.0f}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " margin " +
                 std::to_string(size.margin));
    const FrameGeometry frame(size.width, size.height, size.margin);
    const int margin = frame.Margin();
    EXPECT_EQ(frame.RenderWidth(), size.width + 2 * margin);
    EXPECT_EQ(frame.RenderHeight(), size.height + 2 * margin);
    const Matrix4 m = frame.RenderMatrix(Matrix4::Identity(), fov);
    const float perPixel = std::tan(0.5f * fov) / (0.5f * float(size.width));
    for (const Vec3& p : points) {
      const Vec4 h = Apply(m, {p.x, p.y, p.z, 1.0f});
      const float x = p.x / -p.z / perPixel + 0.5f * float(size.width) - 0.5f;
      const float y = p.y / -p.z / perPixel + 0.5f * float(size.height) - 0.5f;
      EXPECT_NEAR(h.x / h.w, x + margin, 1e-3f);
      EXPECT_NEAR(h.y / h.w, y + margin, 1e-3f);
      EXPECT_NEAR(h.z / h.w, 1.0f / p.z, 1e-6f);  // n = -1 / distance
    }
    // The renderers' camera spans the render frame's width.
    EXPECT_NEAR(std::tan(0.5f * frame.RenderFov(fov)),
                std::tan(0.5f * fov) * float(frame.RenderWidth()) / float(size.width), 1e-5f);
  }
}

// Small pictures on one thread; large ones (odd sides) copied in bands on two and three.
TEST(FrameGeometry, ThePictureIsTheRenderFramesCentre) {
  const struct {
    int width, height, threads, margin;
  } cases[] = {{5, 3, 1, FrameGeometry::kMargin},
               {401, 263, 2, FrameGeometry::kMargin},
               {263, 401, 3, FrameGeometry::kMargin},
               {401, 263, 2, FrameGeometry::kCloseUpMargin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " threads " << c.threads
                                      << " margin " << c.margin);
    SetRenderThreads(c.threads);
    const FrameGeometry frame(c.width, c.height, c.margin);
    FrameBuffer rendered(frame.RenderWidth(), frame.RenderHeight(), 0);
    for (int y = 0; y < rendered.height; ++y)
      for (int x = 0; x < rendered.width; ++x) rendered.At(x, y) = uint32_t(y * 1000 + x);
    FrameBuffer picture(c.width, c.height);
    frame.Present(rendered, picture);
    const int m = c.margin;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(picture.At(x, y), uint32_t((y + m) * 1000 + x + m)) << x << "," << y;
  }
  SetRenderThreads(0);
}

// Samples beyond the guard band are never drawn: a frame's margin keeps every sample whose
// window can reach the picture inside it. The nearest dropped samples lie on the pixels
// kGuardLow and renderWidth - kGuardHigh (positions on the band's limits round onto them).
TEST(FrameGeometry, TheMarginHoldsEverySampleWhoseWindowReachesThePicture) {
  for (int reach = FrameGeometry::kFootprintRadius + 1; reach <= FrameGeometry::kLargestWindowReach;
       ++reach) {
    SCOPED_TRACE(::testing::Message() << "reach " << reach);
    const FrameGeometry frame(100, 80, FrameGeometry::MarginForFrame(reach));
    const int m = frame.Margin(), last = m + frame.Width() - 1;
    EXPECT_LT(FrameGeometry::kGuardLow + reach, m);
    EXPECT_GT(frame.RenderWidth() - FrameGeometry::kGuardHigh - reach, last);
    EXPECT_LE(m, FrameGeometry::kCloseUpMargin);
  }
  EXPECT_EQ(FrameGeometry::MarginForFrame(FrameGeometry::kFootprintRadius), FrameGeometry::kMargin);
}

// Levels are switched by distances measured with the start lens on the start picture: a
// narrower lens or a wider picture shows samples larger, as a nearer eye would.
TEST(FrameGeometry, LevelDistanceFollowsTheLensAndThePictureWidth) {
  const float start = 0.7853982f;
  const struct {
    int width;
    float fov;
    float expected;  // for a distance of 10 with a start picture 350 wide
  } cases[] = {
      {350, start, 10.0f},
      {350, 2.0f * std::atan(0.5f * std::tan(0.5f * start)), 5.0f},
      {700, start, 5.0f},
      {175, start, 20.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(FrameGeometry(c.width, c.width).LevelDistance(10.0f, c.fov, start, 350), c.expected,
                1e-4f);
  }
}

}  // namespace
}  // namespace tav
