// Camera navigation: pointer and key input, the trackball rotation with its
// pivots, translation, the movement check and the camera reset.
#include <algorithm>
#include <cmath>

#include "image/LayeredDepthImage.h"
#include "image/Pyramid.h"
#include "view/AppView.h"
#include "view/MenuTable.h"
#include "view/SceneSlots.h"

namespace tav {
namespace {

constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 10000.0f;
constexpr float kZoomRate = 0.005f;
constexpr float kPivotBehindEye = 0.7f;

// The lens's half extents at unit distance for a width x height picture: the field of view
// spans the shorter side and the pixels stay square.
struct LensExtents {
  float x, y;
};
LensExtents Extents(float fov, int width, int height) {
  const float t = std::tan(0.5f * fov);
  const float shorter = static_cast<float>(std::max(std::min(width, height), 1));
  return {t * static_cast<float>(width) / shorter, t * static_cast<float>(height) / shorter};
}

// The lens (across the picture's shorter side) that holds the whole window of an image's
// capture camera in a width x height picture. The window's half extents at unit distance come
// off the projection, which also shifts a quad half's window off the axis.
float LensHolding(const ViewCamera& capture, int width, int height) {
  const Matrix4& p = capture.projection;
  const float across = (1.0f + std::fabs(p(0, 2))) / p(0, 0);
  const float up = (1.0f + std::fabs(p(1, 2))) / p(1, 1);
  const float shorter = static_cast<float>(std::max(std::min(width, height), 1));
  const float t = std::max(across * shorter / static_cast<float>(std::max(width, 1)),
                           up * shorter / static_cast<float>(std::max(height, 1)));
  return std::isfinite(t) && t > 0.0f ? 2.0f * std::atan(t) : 0.0f;
}

Matrix4 Transposed3(const Matrix4& m) {
  Matrix4 t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t(r, c) = m(c, r);
  return t;
}

// The camera's world-to-eye rotation: the frame's basis, then the trackball.
Matrix4 Orientation(const NavigationState& nav, const Trackball& trackball) {
  return trackball.Matrix() * nav.frameMatrix;
}

}  // namespace

bool AppView::MovementAllowed(const Vec3& eye) const {
  if (!options_.restrictMovement) return true;
  const Box& box = nav_.sceneBox;
  if (box.ContainsStrictly(eye)) return true;
  // An eye that starts outside the box (a pyramid's first view does) may still move toward
  // it, or it could never move at all; once inside, it stays inside.
  return !box.ContainsStrictly(nav_.eye) &&
         box.DistanceSquared(eye) < box.DistanceSquared(nav_.eye);
}

// A turn keeps the eye's distance to its pivot. From outside the box (a pyramid's start pose)
// the user may look around and orbit the scene; an eye inside the box stays inside.
bool AppView::TurnAllowed(const Vec3& eye) const {
  if (!options_.restrictMovement || nav_.sceneBox.ContainsStrictly(eye)) return true;
  return !nav_.sceneBox.ContainsStrictly(nav_.eye);
}

float AppView::MinimumPivotDistance() const {
  return std::max(nav_.keyStep, 1e-6f);
}

void AppView::RebuildMatrices() {
  Matrix4 rotation = Orientation(nav_, nav_.trackball);
  nav_.cameraMatrix = rotation * Matrix4::Translation(-nav_.eye);
  nav_.cameraInverse = Matrix4::Translation(nav_.eye) * Transposed3(rotation);
  nav_.monoMatrix = nav_.viewportMatrix * nav_.firstProjection * nav_.cameraMatrix;
  UpdateCameraRecord();
}

void AppView::UpdateCameraRecord() {
  const Matrix4& m = nav_.cameraMatrix;
  camera_.pos = nav_.eye;
  camera_.dir = {-m(2, 0), -m(2, 1), -m(2, 2)};
  camera_.up = {m(1, 0), m(1, 1), m(1, 2)};
  camera_.viewport = nav_.viewportMatrix;
  camera_.projection = nav_.secondProjection;
}

void AppView::ApplyTranslation() {
  Matrix4 rotation = Orientation(nav_, nav_.trackball);
  Vec3 step = TransformDirection(Transposed3(rotation), nav_.movement);
  Vec3 candidate = nav_.eye + step;
  if (!MovementAllowed(candidate)) return;
  nav_.eye = candidate;
  // The pivot ahead stays where it was in the world along the view axis; a move past it
  // pushes it on ahead of the eye.
  nav_.pivotDistance = std::max(nav_.pivotDistance + nav_.movement.z, MinimumPivotDistance());
  RebuildMatrices();
}

void AppView::ApplyRotation() {
  Trackball turned = nav_.trackball;
  if (options_.relativeMouse) {
    turned.Update(static_cast<float>(nav_.lastX), static_cast<float>(nav_.lastY),
                  static_cast<float>(nav_.currentX), static_cast<float>(nav_.currentY));
  } else {
    // Constant velocity: the turn per event grows with the pointer's distance
    // from the centre, not with its speed.
    turned.Update(0.0f, 0.0f, std::trunc(100.0f * nav_.offsetX), std::trunc(100.0f * nav_.offsetY));
  }

  // The pivot in eye coordinates (the eye looks along -z): the eye itself when panning; when
  // orbiting, the point ahead at the scene's centre ("Orbit In Front") or the point behind the
  // eye at the orbit distance ("Orbit Behind"); the point just behind the eye with the T key.
  Vec3 pivot;
  if (nav_.pivot == 1) {
    pivot = {0.0f, 0.0f, kPivotBehindEye};
  } else if (nav_.mouseMode == MouseMode::kOrbit) {
    pivot = {0.0f, 0.0f, options_.orbitBehind ? nav_.orbitDistance : -nav_.pivotDistance};
  }

  // Turning the eye space by delta about the pivot keeps the camera of the form
  // turned * frame * Translation(-eye'); solve for the eye that goes with it.
  Matrix4 oldRotation = Orientation(nav_, nav_.trackball);
  Matrix4 delta = turned.Matrix() * Transposed3(nav_.trackball.Matrix());
  Vec3 shift = pivot - TransformDirection(Transposed3(delta), pivot);
  Vec3 candidate = nav_.eye + TransformDirection(Transposed3(oldRotation), shift);
  if (!TurnAllowed(candidate)) return;
  nav_.trackball = turned;
  nav_.eye = candidate;
  RebuildMatrices();
}

// The camera record keeps the field of view across the picture's width, as every camera
// record does; the user's lens spans the shorter side.
void AppView::RebuildProjections(float fov) {
  lens_ = fov;
  const LensExtents e = Extents(fov, viewportWidth_, viewportHeight_);
  camera_.fov = 2.0f * std::atan(e.x);
  nav_.firstProjection = Matrix4::Frustum(-e.x, e.x, -e.y, e.y, 1.0f, -1.0f);
  const float n = nav_.secondNear;
  nav_.secondProjection = Matrix4::Frustum(-n * e.x, n * e.x, -n * e.y, n * e.y, n, nav_.secondFar);
}

void AppView::SetFieldOfView(float fov) {
  // Written so that a NaN lands on the floor too.
  fov = fov >= kMinFieldOfView ? std::min(fov, kMaxFieldOfView) : kMinFieldOfView;
  nav_.secondNear = 1.0f;
  nav_.secondFar = 1000.0f;
  RebuildProjections(fov);
  RebuildMatrices();
}

float AppView::VerticalFieldOfView() const {
  return 2.0f * std::atan(Extents(lens_, viewportWidth_, viewportHeight_).y);
}

void AppView::ResetCamera(int width, int height) {
  nav_.movement.Zero();
  nav_.eye.Zero();
  nav_.trackball.Reset(width, height);

  camera_.near = kNearPlane;
  camera_.far = kFarPlane;
  nav_.secondNear = kNearPlane;
  nav_.secondFar = kFarPlane;
  nav_.viewportMatrix = Matrix4::Viewport(0, width, 0, height);
  RebuildProjections(kStartFov);

  CameraFrame frame;
  Box box = UnitCube();
  LayeredDepthImage* reference = nullptr;
  switch (displayMode_) {
    case DisplayMode::kQP:
    case DisplayMode::kCP:
    case DisplayMode::kMRQP:
    case DisplayMode::kQuad:
      reference = currentImage_;
      break;
    case DisplayMode::kPyramid:
    case DisplayMode::kSet: {
      currentImage_ = scenes_->ResetImage(displayMode_);
      if (currentImage_) box = BoundsOf(currentImage_);
      nav_.targetDepth = box.Extent().z;
      frame.origin = PyramidOpeningEye(box);
      frame.right = {1.0f, 0.0f, 0.0f};
      frame.up = {0.0f, 0.0f, 1.0f};
      frame.view = {0.0f, 1.0f, 0.0f};
      break;
    }
    default:
      break;
  }
  if (reference) {
    const ViewCamera& capture = reference->header.captureCamera;
    frame.origin = capture.pos;
    frame.view = Normalized(capture.dir);
    frame.right = Normalized(Cross(frame.view, capture.up));
    frame.up = Cross(frame.right, frame.view);
    box = displayMode_ == DisplayMode::kQuad ? scenes_->QuadBounds() : BoundsOf(reference);
    // An image whose capture tav make widened to hold a wide depth camera's scan opens with a
    // lens that holds its whole window, from the capture eye, so that all the scan shows (one
    // narrower than the start lens keeps that). Any other image opens with the start lens.
    const float holding = LensHolding(capture, viewportWidth_, viewportHeight_);
    if (reference->header.OpensWhole() && holding > kStartFov)
      RebuildProjections(std::min(holding, kMaxFieldOfView));
  }
  // Loaders refuse capture cameras that cannot give a frame; an image made in memory may
  // still hold one, and a reset must never leave a camera that is not a number.
  if (!IsFinite(frame.origin) || !IsFinite(frame.view) || !IsFinite(frame.right) ||
      !IsFinite(frame.up)) {
    frame = CameraFrame{};
  }

  nav_.frame = frame;
  nav_.frameMatrix = Matrix4::BasisRotation(frame.right, frame.up, frame.view);
  nav_.sceneBox = box;
  nav_.eye = frame.origin;
  Vec3 extent = box.Extent();
  nav_.target = frame.origin + (0.5f * extent.z) * frame.view;
  nav_.orbitDistance = 2.0f * Length(extent);
  nav_.keyStep = Length(extent) / 300.0f;
  // Orbiting in front turns about the point ahead as far away as the scene's centre; an eye
  // at the centre (nothing loaded) turns about the target point instead.
  Vec3 centre = 0.5f * (box.min + box.max);
  nav_.pivotDistance = Length(centre - frame.origin);
  if (nav_.pivotDistance < 1e-3f * Length(extent)) nav_.pivotDistance = 0.5f * extent.z;
  nav_.pivotDistance = std::max(nav_.pivotDistance, MinimumPivotDistance());

  ApplyTranslation();
  ApplyRotation();
  // The eye may start outside the box that restricted movement keeps it in;
  // the matrices must follow the new pose all the same.
  RebuildMatrices();
}

// ---- pointer ----

void AppView::ButtonDown(MouseButton button, int x, int y, KeyModifiers modifiers) {
  int h = viewportHeight_;
  nav_.lastX = x;
  nav_.lastY = h - y;
  if (button == MouseButton::kLeft) {
    if (modifiers.shift && modifiers.control) {
      nav_.mouseMode = MouseMode::kPhaseScrub;
    } else if (modifiers.shift) {
      nav_.mouseMode = MouseMode::kOrbit;
    } else {
      nav_.mouseMode = MouseMode::kPan;
    }
    int halfW = viewportWidth_ / 2;
    int halfH = h / 2;
    nav_.offsetX = static_cast<float>(std::clamp(x - halfW, -halfW, halfW)) / halfW;
    nav_.offsetY = static_cast<float>(std::clamp(halfH - y, -halfH, halfH)) / halfH;
  } else {
    if (modifiers.shift && modifiers.control) {
      nav_.mouseMode = MouseMode::kAnimatedDolly;
    } else if (modifiers.shift) {
      nav_.mouseMode = MouseMode::kDolly;
    } else if (modifiers.control) {
      nav_.mouseMode = MouseMode::kZoom;
    } else {
      nav_.mouseMode = MouseMode::kTranslate;
    }
  }
  host_.CapturePointer(true);
}

void AppView::ButtonUp(MouseButton button, int /*x*/, int /*y*/) {
  nav_.mouseMode = MouseMode::kNone;
  if (button == MouseButton::kLeft) {
    nav_.offsetX = 0.0f;
    nav_.offsetY = 0.0f;
  } else {
    nav_.movement.Zero();
  }
  host_.CapturePointer(false);
}

void AppView::Motion(int x, int y) {
  int h = viewportHeight_;
  nav_.currentX = x;
  nav_.currentY = h - y;
  float dx = static_cast<float>(nav_.currentX - nav_.lastX);
  float dy = static_cast<float>(nav_.currentY - nav_.lastY);
  float step = nav_.keyStep;

  switch (nav_.mouseMode) {
    case MouseMode::kTranslate: {
      float len = std::sqrt(dx * dx + dy * dy);
      nav_.movement.Zero();
      if (len > 0.0f) {
        float nx = dx / len;
        float ny = dy / len;
        if (std::fabs(ny) < 0.3f) {
          nav_.movement = {-step * dx, 0.0f, 0.0f};
        } else if (std::fabs(nx) < 0.3f) {
          nav_.movement = {0.0f, -step * dy, 0.0f};
        }
      }
      ApplyTranslation();
      MovedByUser();
      break;
    }
    case MouseMode::kDolly:
      nav_.movement = {0.0f, 0.0f, -step * dy};
      ApplyTranslation();
      MovedByUser();
      break;
    case MouseMode::kAnimatedDolly:
      nav_.movement = {0.0f, 0.0f, step * dy};
      ApplyTranslation();
      RaiseAnimationTick();
      break;
    case MouseMode::kPhaseScrub:
      nav_.phase += step * 0.2f * dy;
      RaiseAnimationTick();
      break;
    case MouseMode::kZoom:
      SetFieldOfView(lens_ - kZoomRate * dy);
      RequestRedraw();
      break;
    case MouseMode::kPan:
    case MouseMode::kOrbit: {
      int halfW = viewportWidth_ / 2;
      int halfH = h / 2;
      nav_.offsetX = static_cast<float>(std::clamp(x - halfW, -halfW, halfW)) / halfW;
      nav_.offsetY = static_cast<float>(std::clamp(halfH - y, -halfH, halfH)) / halfH;
      ApplyRotation();
      RequestRedraw();
      break;
    }
    case MouseMode::kNone:
      break;
  }
  nav_.lastX = nav_.currentX;
  nav_.lastY = nav_.currentY;
}

// Translate and dolly drags (and the wheel) feed the animation while it runs.
void AppView::MovedByUser() {
  if (timerRunning_) {
    RaiseAnimationTick();
  } else {
    RequestRedraw();
  }
}

// ---- keys ----

void AppView::KeyDown(int key) {
  float step = nav_.keyStep;
  auto move = [this](Vec3 movement) {
    nav_.movement = movement;
    ApplyTranslation();
    RequestRedraw();
  };

  switch (key) {
    case keys::kLeft:
      return move({-step, 0.0f, 0.0f});
    case keys::kRight:
      return move({step, 0.0f, 0.0f});
    case keys::kUp:
      return move({0.0f, 0.0f, -step});
    case keys::kDown:
      return move({0.0f, 0.0f, step});
    case keys::Letter('A'):
      return move({0.0f, step, 0.0f});
    case keys::Letter('Z'):
      return move({0.0f, -step, 0.0f});
    default:
      break;
  }

  switch (key) {
    case keys::Letter('S'):
      options_.holdLevel = true;
      break;
    case keys::Letter('D'):
      options_.holdLevel = false;
      break;
    case keys::Letter('T'):
      nav_.pivot = 1;
      break;
    case keys::Letter('O'):
      nav_.pivot = 0;
      break;
    case keys::Letter('U'):
      options_.traversalU = !options_.traversalU;
      options_.traversalL = false;
      RequestRedraw();
      break;
    case keys::Letter('L'):
      options_.traversalL = !options_.traversalL;
      options_.traversalU = false;
      RequestRedraw();
      break;
    case keys::Letter('N'):
      options_.traversalU = false;
      options_.traversalL = false;
      RequestRedraw();
      break;
    case keys::Letter('R'):
      if (timerRunning_) {
        host_.StopTimer(kTimerId);
        timerRunning_ = false;
      } else {
        host_.StartTimer(kTimerId, kTimerPeriodMs);
        timerRunning_ = true;
      }
      break;
    case keys::Letter('H'):
      SnapshotFlight();
      break;
    case keys::kEscape:
      if (fullscreen_) Command(cmd::kFullscreen);
      break;
    default:
      // The top-row digits choose levels as the keypad's do.
      if (key >= keys::TopRow(0) && key <= keys::TopRow(5))
        key = keys::Numpad(key - keys::TopRow(0));
      if (key >= keys::Numpad(0) && key <= keys::Numpad(5)) {
        // Only the pyramid on show takes a level choice: a pyramid kept from an
        // earlier file must not replace the image of the scene shown now.
        if (displayMode_ == DisplayMode::kPyramid) {
          if (LayeredDepthImage* level = scenes_->SelectPyramidLevel(key - keys::Numpad(0)))
            currentImage_ = level;
        }
        options_.holdLevel = true;
        RequestRedraw();
      }
      break;
  }
  nav_.movement.Zero();
}

}  // namespace tav
