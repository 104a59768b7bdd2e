// A depth view's frame in the viewer: imported with a fixed capture camera beside the view's
// own eye (so that a point at another depth lands on another pixel) and drawn by the headless
// view, for tests that compare what two depth images of one scene give.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/FrameBuffer.h"
#include "make/DepthViews.h"
#include "make/Scenes.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace tav::testing {

// A colour picture of stripes, three columns by five rows, that shows in a frame where every
// point of a view lands.
inline FrameBuffer StripesPicture(int width, int height) {
  FrameBuffer stripes(width, height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      stripes.pixels[size_t(row) * width + column] =
          (column / 3 + row / 5) % 2 ? 0xE03020u : 0x2040D0u;
  return stripes;
}

inline FrameBuffer ImportedFrame(const std::filesystem::path& viewFile,
                                 const std::filesystem::path& out) {
  make::Model model;
  make::DepthView view;
  std::string error;
  EXPECT_TRUE(make::LoadDepthView(viewFile, view, error)) << error;
  make::AppendViewPoints(view, model.points);
  make::MakeOptions options;
  options.unlit = true;
  options.capture.eye = Vec3{2.5f, 2.5f, 5.5f};
  options.capture.dir = Vec3{-0.15f, -0.05f, -1.0f};
  options.capture.fov = 0.9f;
  make::MakeReport report;
  EXPECT_TRUE(make::MakeSceneFromModel(model, out, options, report, error)) << error;

  HeadlessHost host;
  AppView viewer(host);
  viewer.FirstShow();
  EXPECT_TRUE(viewer.OpenFile(out.string()));
  viewer.RequestRedraw();
  viewer.IdleStep();
  FrameBuffer frame = host.presented;
  for (uint32_t& p : frame.pixels) p &= 0xFFFFFFu;
  return frame;
}

}  // namespace tav::testing
