// Pyramid files. The fuzzed list names level files among the fixtures (those tav make wrote
// beside the seed), which lie in the same folder.
//
// A refused list says why in one line naming it. An accepted one gives at least one level and
// as many thresholds; level choice by any distance stays within the levels, and the current
// level draws into a frame.
#include <cmath>

#include "FuzzSupport.h"
#include "image/Pyramid.h"
#include "render/MonoRenderMatrix.h"
#include "render/Render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  const std::filesystem::path input = WriteInput("input.tavpyr", data, size);
  DebugLines debug;
  DepthImagePyramid pyramid;
  if (!pyramid.LoadPyramid(input)) {
    RequireOneLineNaming(debug, input);
    return 0;
  }
  Require(pyramid.LevelCount() >= 1, "an accepted pyramid has a level");
  for (float distance : {-1.0f, 0.0f, 0.5f, 3.0f, 1e6f, INFINITY, NAN}) {
    const int level = pyramid.SelectLevelByDistance(distance);
    Require(level >= 0 && level < pyramid.LevelCount(), "the level chosen is one of the levels");
    Require(std::isfinite(pyramid.Threshold(level)), "thresholds are finite numbers");
  }
  if (LayeredDepthImage* image = pyramid.CurrentImage()) {
    const ViewCamera camera = image->header.captureCamera;
    FrameBuffer frame(64, 64);
    const Matrix4 view = MonoRenderMatrix(camera, 64, 64);
    Render(*image, view, view, camera, frame);
  }
  return 0;
}
