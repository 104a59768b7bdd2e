#include "render/SceneRender.h"

#include <gtest/gtest.h>

#include "image/SyntheticImages.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

namespace tav {
namespace {

DepthImagePyramid TwoLevelsSecondEmpty() {
  std::vector<std::unique_ptr<LayeredDepthImage>> levels;
  levels.push_back(MakeTestQPImage(16, 16, 2, ContainerType::RT, 3));
  levels.push_back(nullptr);
  DepthImagePyramid pyramid;
  EXPECT_TRUE(pyramid.SetLevels(std::move(levels), {1.0f, 2.0f}));
  return pyramid;
}

TEST(PyramidRender, DrawsTheCurrentLevelAsRenderingItDirectlyWould) {
  DepthImagePyramid pyramid = TwoLevelsSecondEmpty();
  auto same = MakeTestQPImage(16, 16, 2, ContainerType::RT, 3);
  ViewCamera target = TestCaptureCamera(64, 64);
  Matrix4 view = MonoRenderMatrix(target, 64, 64);

  FrameBuffer viaPyramid(64, 64, 0x123456);
  FrameBuffer direct(64, 64, 0x123456);
  RenderStats a = Render(pyramid, view, Matrix4::Identity(), target, viaPyramid);
  RenderStats b = Render(*same, view, Matrix4::Identity(), target, direct);
  EXPECT_GT(a.splatted, 0);
  EXPECT_EQ(a.flowed, b.flowed);
  EXPECT_EQ(viaPyramid.pixels, direct.pixels);

  FrameBuffer rect(64, 64, 0x123456);
  FrameBuffer rectDirect(64, 64, 0x123456);
  const ClipRect half{0, 8, 0, 16};
  WarpToView(pyramid, view, Matrix4::Identity(), target, rect, half);
  WarpToView(*same, view, Matrix4::Identity(), target, rectDirect, nullptr, half);
  EXPECT_EQ(rect.pixels, rectDirect.pixels);
}

TEST(PyramidRender, AnEmptyCurrentLevelDrawsNothing) {
  DepthImagePyramid pyramid = TwoLevelsSecondEmpty();
  pyramid.SelectLevel(1);
  ViewCamera target = TestCaptureCamera(64, 64);
  Matrix4 view = MonoRenderMatrix(target, 64, 64);
  FrameBuffer fb(64, 64, 0x123456);
  RenderStats stats = Render(pyramid, view, Matrix4::Identity(), target, fb);
  EXPECT_EQ(stats.flowed, 0);
  WarpToView(pyramid, view, Matrix4::Identity(), target, fb, ClipRect{0, 16, 0, 16});
  EXPECT_EQ(fb.pixels, FrameBuffer(64, 64, 0x123456).pixels);

  DepthImagePyramid none;
  EXPECT_EQ(Render(none, view, Matrix4::Identity(), target, fb).flowed, 0);
}

}  // namespace
}  // namespace tav
