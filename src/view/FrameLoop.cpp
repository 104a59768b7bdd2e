// The on-demand frame loop: idle step, paint and timer, the mono and stereo
// frames with their background, presentation and the status line.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "image/LayeredDepthImage.h"
#include "image/QuadImage.h"
#include "image/VoxelScene.h"
#include "perf/FloatModes.h"
#include "render/ClearTarget.h"
#include "render/Footprints.h"
#include "render/HoleFill.h"
#include "render/Render.h"
#include "render/VoxelRender.h"
#include "view/AppView.h"
#include "view/SceneSlots.h"

namespace tav {
namespace {

constexpr float kTwoPi = 6.283185308f;
constexpr float kPhaseStep = 0.01f;

std::uint32_t LargestChannel(std::uint32_t pixel) {
  return std::max({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF});
}

// "%6.2f" below a hundred thousand; beyond it (and for infinities and NaN) an exponent keeps
// the field within nine characters, so the status line fits whatever the eye's coordinates.
void FormatStatusNumber(char* out, std::size_t size, double value) {
  if (std::fabs(value) < 1e5) {
    std::snprintf(out, size, "%6.2f", value);
  } else {
    std::snprintf(out, size, "%.2e", value);
  }
}

}  // namespace

void AppView::CreateSurface(int width, int height, int margin) {
  frame_ = FrameGeometry(width, height, margin);
  colourImage_.Resize(frame_.Width(), frame_.Height(), 0);
  renderImage_.Resize(frame_.RenderWidth(), frame_.RenderHeight(), 0);
  secondEyeImage_.Resize(frame_.RenderWidth(), frame_.RenderHeight(), 0);
  depth_.assign(renderImage_.pixels.size(), kEmptyDepth);
  hasSurface_ = true;
  viewportWidth_ = width;
  viewportHeight_ = height;
}

void AppView::FirstShow(int width, int height) {
  CreateSurface(std::clamp(width, 1, kMaxFrameSide), std::clamp(height, 1, kMaxFrameSide),
                nextMargin_);
  ResetCamera(viewportWidth_, viewportHeight_);
  RequestRedraw();
}

// The pose stays; the lens keeps its field of view across the shorter side and takes the new
// shape, and the trackball its new size.
void AppView::SetFrameSize(int width, int height) {
  width = std::clamp(width, 1, kMaxFrameSide);
  height = std::clamp(height, 1, kMaxFrameSide);
  if (!hasSurface_) return FirstShow(width, height);
  if (width == viewportWidth_ && height == viewportHeight_) return;
  CreateSurface(width, height, nextMargin_);
  nav_.trackball.width = width;
  nav_.trackball.height = height;
  nav_.viewportMatrix = Matrix4::Viewport(0, width, 0, height);
  RebuildProjections(lens_);
  RebuildMatrices();
  RequestRedraw();
}

bool AppView::IdleStep() {
  if (redrawRequest_) {
    redrawRequest_ = false;
    RenderAndPresent();
  }
  if (animationTick_) {
    animationTick_ = false;
    AnimationStep();
  }
  return false;
}

void AppView::Paint() {
  RenderAndPresent();
  RequestRedraw();
}

void AppView::Timer(int id) {
  if (id != kTimerId) return;
  nav_.phase += kPhaseStep;
  if (nav_.phase > kTwoPi) nav_.phase -= kTwoPi;
  RaiseAnimationTick();
}

void AppView::RenderAndPresent() {
  frameTimer_.Start();
  if (options_.instrument) {
    InstrumentedFrame();
  } else {
    PlainFrame();
  }
  frameTimer_.Stop();
  WriteStatusLine(frameTimer_.Rate());
}

void AppView::PlainFrame() {
  {
    ScopedFloatModes modes(options_.truncate, options_.singlePrecision);
    RenderScene();
  }
  Present();
}

void AppView::RenderScene() {
  if (hasSurface_ && frame_.Margin() != nextMargin_) {
    CreateSurface(frame_.Width(), frame_.Height(), nextMargin_);
  }
  DrawScene();
  // Samples beyond the frame's guard band are never drawn: where this frame's windows reach
  // past the margin, the picture's edges would keep what lies behind them. Drawn again with
  // the margin they need (a wider frame may hold nearer samples, so until it suffices; it
  // only grows, up to the largest window's); a narrower one waits for the next frame, since
  // this one is right.
  nextMargin_ = FrameGeometry::MarginForFrame(frameReach_);
  while (hasSurface_ && nextMargin_ > frame_.Margin()) {
    CreateSurface(frame_.Width(), frame_.Height(), nextMargin_);
    DrawScene();
    nextMargin_ = std::max(nextMargin_, FrameGeometry::MarginForFrame(frameReach_));
  }
  frame_.Present(renderImage_, colourImage_);
}

void AppView::DrawScene() {
  frameSamples_ = 0;
  frameReach_ = 0;
  if (options_.stereoMode != 0) {
    StereoFrame();
  } else {
    MonoFrame(renderImage_);
  }
}

void AppView::Present() {
  host_.Present(colourImage_);
}

void AppView::WriteStatusLine(double rate) {
  char numbers[4][32];
  const double values[4] = {rate, nav_.eye.x, nav_.eye.y, nav_.eye.z};
  for (int i = 0; i < 4; ++i) FormatStatusNumber(numbers[i], sizeof numbers[i], values[i]);
  char line[160];
  std::snprintf(line, sizeof line, "hz: %s\t<%s %s %s>", numbers[0], numbers[1], numbers[2],
                numbers[3]);
  host_.SetStatusText(line);

  char frameTime[32], samples[32];
  std::snprintf(frameTime, sizeof frameTime, "%.2f ms", frameTimer_.seconds * 1000.0);
  std::snprintf(samples, sizeof samples, "%lld samples", static_cast<long long>(frameSamples_));
  host_.SetFrameStatus(frameTime, samples);
}

LayeredDepthImage* AppView::ChooseActiveImage() {
  switch (displayMode_) {
    case DisplayMode::kQP:
    case DisplayMode::kCP:
    case DisplayMode::kMRQP:
    case DisplayMode::kLevels:
    case DisplayMode::kQuad:
      return currentImage_;
    case DisplayMode::kPyramid: {
      if (!options_.holdLevel) nav_.target = {0.0f, 0.0f, nav_.targetDepth};
      Vec3 v = nav_.target - nav_.eye;
      return scenes_->PyramidImageFor(LevelDistance(Length(v)), options_.holdLevel);
    }
    case DisplayMode::kSet: {
      // The animation step has chosen the member (and its level) for the turned camera.
      if (memberChosenByStep_) return scenes_->CurrentSetImage();
      nav_.target = {0.0f, 0.0f, nav_.targetDepth};
      Vec3 v = nav_.target - nav_.eye;
      return scenes_->SetImageFor(v, LevelDistance(Length(v)), options_.holdLevel);
    }
    default:
      return nullptr;
  }
}

int AppView::HorizonRow(int height) const {
  // The elevation of the view: the eye's backward axis measured against the
  // scene's up, so that looking up lowers the horizon.
  float f = VerticalFieldOfView();
  float vy = std::clamp(-Dot(camera_.dir, nav_.frame.up), -1.0f, 1.0f);
  float share = 0.5f * (f / 2.0f - std::asin(vy)) / (f / 2.0f);
  return height - static_cast<int>(std::trunc(static_cast<float>(height) * share)) - 7;
}

float* AppView::ClearFrame(FrameBuffer& target) {
  float* depth = options_.depthAwareSplat || options_.fillHoles ? depth_.data() : nullptr;
  depthMatrix_ = frame_.RenderMatrix(nav_.cameraMatrix, camera_.fov);
  if (!options_.horizonBackground) {
    ClearTarget(target, options_.backgroundColour, depth);
    return depth;
  }
  // The horizon of the picture, carried on into the margin.
  const int row = frame_.RenderRow(HorizonRow(frame_.Height()));
  ClearTarget(target, row, options_.groundColour, options_.backgroundColour, depth);
  return depth;
}

void AppView::RenderImage(LayeredDepthImage& image, FrameBuffer& target, float* depth) {
  // Every switch goes in each frame: a level chosen by distance or a set
  // member chosen by direction must draw as the menus show.
  RenderOptions& o = image.options;
  CopyKeptSwitches(o);
  o.useSplat = options_.splat;
  o.depthAwareSplat = options_.depthAwareSplat;
  image.constantReferenceRay = true;
  o.secondHalfOnly = options_.traversalU;
  o.firstHalfOnly = options_.traversalL;
  lastStats_ = RenderClipped(image, frame_.RenderMatrix(nav_.cameraMatrix, camera_.fov),
                             camera_.FullMatrix(), frame_.RenderCamera(camera_), target, depth);
  frameSamples_ += lastStats_.splatted;
  frameReach_ = std::max(frameReach_, lastStats_.reach);
}

void AppView::RenderVoxels(VoxelScene& voxels, FrameBuffer& target, float* depth) {
  lastStats_ =
      Render(voxels, frame_.RenderMatrix(nav_.cameraMatrix, camera_.fov), camera_.FullMatrix(),
             frame_.RenderCamera(camera_), target, options_.splat, depth, options_.depthAwareSplat);
  frameSamples_ += lastStats_.splatted;
  frameReach_ = std::max(frameReach_, lastStats_.reach);
}

float AppView::LevelDistance(float distance) const {
  return frame_.LevelDistance(distance, camera_.fov, kStartFov, kSurfaceSize);
}

void AppView::MonoFrame(FrameBuffer& target) {
  if (!loaded_ || !hasSurface_) return;
  activeImage_ = ChooseActiveImage();
  if (displayMode_ == DisplayMode::kPyramid || displayMode_ == DisplayMode::kSet) {
    if (activeImage_) currentImage_ = activeImage_;
  }
  float* depth = ClearFrame(target);

  switch (displayMode_) {
    case DisplayMode::kQP:
    case DisplayMode::kCP:
    case DisplayMode::kMRQP:
    case DisplayMode::kLevels:
    case DisplayMode::kPyramid:
    case DisplayMode::kSet:
      if (activeImage_) RenderImage(*activeImage_, target, depth);
      break;
    case DisplayMode::kQuad:
      if (RTQuadImage* quad = scenes_->quad.get()) {
        if (quad->top) RenderImage(*quad->top, target, depth);
        if (quad->bottom) RenderImage(*quad->bottom, target, depth);
      }
      break;
    case DisplayMode::kVoxel:
      if (VoxelScene* voxels = scenes_->voxels.get()) RenderVoxels(*voxels, target, depth);
      break;
    default:
      break;
  }
  // Smoothing first: the hole filler then blends a crack's ends as they are shown, and the
  // cells it fills (sized 0) stay as it left them.
  if (depth != nullptr && options_.smoothMagnified) smoother_.Smooth(target, depth);
  if (depth != nullptr && options_.fillHoles) {
    holeFiller_.Fill(target, depth, frame_.FocalLength(camera_.fov));
  }
}

void AppView::StereoFrame() {
  // The second eye sits one near-plane pixel to the right, in camera
  // coordinates: the side vector (view direction x up) of the eye space.
  MonoFrame(renderImage_);
  Vec3 eye = nav_.eye;
  nav_.movement = {camera_.near * 2.0f / static_cast<float>(viewportWidth_), 0.0f, 0.0f};
  ApplyTranslation();

  bool environmentMap = options_.environmentMap;
  options_.environmentMap = false;
  MonoFrame(secondEyeImage_);
  options_.environmentMap = environmentMap;

  std::vector<std::uint32_t>& first = renderImage_.pixels;
  const std::vector<std::uint32_t>& second = secondEyeImage_.pixels;
  std::size_t count = std::min(first.size(), second.size());
  if (options_.stereoMode == 1) {
    for (std::size_t i = 0; i < count; ++i)
      first[i] = (first[i] & 0x0000FFFF) | (second[i] & 0x00FF0000);
  } else {
    for (std::size_t i = 0; i < count; ++i)
      first[i] = (LargestChannel(second[i]) << 16) | LargestChannel(first[i]);
  }

  // Back to the first eye exactly, even when the movement check refused the
  // step (stepping back by the same vector would then move the eye).
  nav_.movement = -nav_.movement;
  nav_.eye = eye;
  RebuildMatrices();
}

}  // namespace tav
