#include "render/WarpState.h"

#include <algorithm>
#include <cmath>

#include "image/NormalTable.h"
#include "render/Stretch.h"

namespace tav {

void DepthCorrectionTable::Ensure(int targetWidth, int targetHeight, float tanTarget,
                                  float tanTargetY, float radialScale) {
  if (targetWidth == width_ && targetHeight == height_ && tanTarget == tan_ &&
      tanTargetY == tanY_ && radialScale == radialScale_) {
    return;
  }
  width_ = targetWidth;
  height_ = targetHeight;
  tan_ = tanTarget;
  tanY_ = tanTargetY;
  radialScale_ = radialScale;
  halfWidth_ = std::max(targetWidth / 2, 0);
  halfHeight_ = std::max(targetHeight / 2, 0);
  entries_.assign(static_cast<size_t>(halfWidth_) * halfHeight_, 1.0f);
  for (int dy = 0; dy < halfHeight_; ++dy) {
    const float ty = (static_cast<float>(dy) + 0.5f) * tanTargetY / static_cast<float>(halfHeight_);
    for (int dx = 0; dx < halfWidth_; ++dx) {
      const float tx = (static_cast<float>(dx) + 0.5f) * tanTarget / static_cast<float>(halfWidth_);
      entries_[static_cast<size_t>(dy) * halfWidth_ + dx] =
          std::sqrt(1.0f + radialScale * (ty * ty + tx * tx));
    }
  }
}

WarpState& WarpStateOf(LayeredDepthImage& image) {
  return ScratchOf<WarpState>(image.renderScratch);
}

void EnsureNormals(WarpState& state) {
  if (state.normalsReady) return;
  std::copy(kNormalTable.begin(), kNormalTable.end(), state.normals.begin());
  state.normalsReady = true;
}

namespace {

// Unit focal length, tanX across half the width and tanY across half the height.
RayCamera PixelRays(const ViewCamera& camera, float tanX, float tanY, int width, int height) {
  CameraFrame frame;
  frame.pos = camera.pos;
  frame.dir = camera.dir;
  frame.up = camera.up;
  // Columns grow along dir x up, the right vector of the camera's matrix, so
  // that the ray through pixel (x, y) passes through what the matrix puts at
  // (x, y). (up x dir would mirror the columns.)
  frame.bi = Normalized(Cross(camera.dir, camera.up));
  RayCamera rays;
  rays.Init(frame, 1.0f, tanX, tanY, width, height, 0);
  rays.CentreOnPixels();
  return rays;
}

ClipRect ClampToImage(const ClipRect& r, int width, int height) {
  ClipRect c;
  c.x0 = std::max(r.x0, 0);
  c.x1 = std::min(r.x1, width);
  c.y0 = std::max(r.y0, 0);
  c.y1 = std::min(r.y1, height);
  return c;
}

}  // namespace

WarpFrame& BeginFrame(LayeredDepthImage& image, WarpState& state, const Matrix4& viewMatrix,
                      const Matrix4& viewTransform, const ViewCamera& target,
                      FrameBuffer& frameBuffer, float* depthBuffer, const ClipRect& rect,
                      bool setCullerWarp) {
  WarpFrame& f = state.frame;
  f.frameBuffer = &frameBuffer;
  f.depthBuffer = depthBuffer;
  f.target = target;
  f.referenceWidth = image.Width();
  f.referenceHeight = image.Height();
  f.targetWidth = frameBuffer.width;
  f.targetHeight = frameBuffer.height;
  f.rect = ClampToImage(rect, f.referenceWidth, f.referenceHeight);

  image.targetMatrix = viewMatrix;
  image.targetTransform = viewTransform;
  image.targetCamera = target;

  const ViewCamera& reference = image.header.captureCamera;
  f.tanReference = std::tan(0.5f * reference.fov);
  f.tanTarget = std::tan(0.5f * target.fov);
  f.tanReferenceY = reference.VerticalTangent();
  f.tanTargetY = target.VerticalTangent();
  f.pixelRatio = static_cast<float>(f.targetWidth) * f.tanReference /
                 (f.tanTarget * static_cast<float>(f.referenceWidth));
  f.halfTargetWidth = static_cast<float>(f.targetWidth) * 0.5f;
  f.halfTargetHeight = static_cast<float>(f.targetHeight) * 0.5f;

  // The walk evaluates reference pixel x at x + 0.5 (pixel corners on whole
  // numbers, which the epipole's truncation relies on), while the FullMatrix
  // puts pixel centres on whole numbers and a sample lies on its pixel's centre
  // ray. Building the warp from the FullMatrix shifted by half a pixel maps the
  // walk coordinate x + 0.5 back to the centre x, so a sample is reconstructed
  // where it was captured.
  const Matrix4 walkMatrix = Matrix4::Translation(0.5f, 0.5f, 0.0f) * image.reference.fullMatrix;
  f.geometry = ComputeWarpGeometry(walkMatrix, viewMatrix, f.rect);
  image.warpMatrix = f.geometry.warp;

  f.referenceRays =
      PixelRays(reference, f.tanReference, f.tanReferenceY, f.referenceWidth, f.referenceHeight);
  f.targetRays = PixelRays(target, f.tanTarget, f.tanTargetY, f.targetWidth, f.targetHeight);

  if (setCullerWarp && !f.rect.Empty()) {
    // The culler puts its box corners at whole columns and rows, where the
    // samples of the first and last column sit, while the warp takes walk
    // coordinates x + 0.5, y + 0.5: shift by half a pixel so its box is the row's.
    image.culler.SetWarp(f.geometry.warp * Matrix4::Translation(0.5f, 0.5f, 0.0f),
                         static_cast<uint32_t>(f.targetWidth),
                         static_cast<uint32_t>(f.targetHeight), static_cast<uint32_t>(f.rect.x0),
                         static_cast<uint32_t>(f.rect.x1 - 1));
  }
  image.culler.ResetCount();
  image.stats.Reset();
  return f;
}

void BuildSizeTable(const LayeredDepthImage& image, WarpState& state) {
  const WarpFrame& f = state.frame;
  const Vec3& vt = f.target.dir;
  const Vec3& vr = image.header.captureCamera.dir;
  const int bins = std::clamp(image.header.binCount, 0, 32);
  state.sizeTable.fill(0.0f);
  for (int i = 0; i < 64; ++i) {
    const Vec3& n = state.normals[i];
    const float facing = std::sqrt(std::fabs(Dot(vt, n) / Dot(vr, n)));
    state.inverseFacing[static_cast<std::size_t>(i)] = 1.0f / facing;
    for (int j = 0; j < bins; ++j) {
      state.sizeTable[(i << 5) | j] = facing * f.pixelRatio * image.binMidpoints[j];
    }
  }
}

float LargestApproximateSize(const WarpState& state) {
  float largest = 0.0f;
  for (const float size : state.sizeTable) largest = size > largest ? size : largest;
  return largest * kLargestStretch;
}

void WarpState::EnsureVectorScratch() {
  while (vectorScratch.size() < plan.bands.size()) {
    vectorScratch.push_back(std::make_unique<VectorScratch>());
  }
}

TraversalPlan PlanTraversal(const RenderOptions& options) {
  TraversalPlan plan;
  if (options.firstHalfOnly || options.secondHalfOnly) {
    plan.count = 0;
    if (options.firstHalfOnly) plan.passes[plan.count++] = TraversalKind::kFirstHalf;
    if (options.secondHalfOnly) plan.passes[plan.count++] = TraversalKind::kSecondHalf;
  } else {
    plan.passes[0] = options.repeatMiddleRow ? TraversalKind::kMiddleRow : TraversalKind::kFull;
  }
  return plan;
}

}  // namespace tav
