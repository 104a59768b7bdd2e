// The wheel's dolly and zoom, the explicit camera placement of `tav render --eye ...`, the
// double-click that turns the view to a surface point, and a pasted view.
#include <algorithm>
#include <cmath>

#include "view/AppView.h"
#include "view/NavigationOptions.h"

namespace tav {
namespace {

// How far (in pixels, across a square) a double-click looks for a drawn surface when its own
// pixel shows the background: a cloud's dots or a thin part a pixel or two away still count.
constexpr int kPickReach = 4;

// One wheel notch keeps this share of the distance to the pivot, or of the field of view.
constexpr float kWheelDollyShare = 0.9f;
constexpr float kWheelZoomShare = 0.9f;
// Backing away stops this many orbit distances (two scene diagonals) from the pivot.
constexpr float kFarthestPivot = 1000.0f;

// A unit vector at right angles to `up` (unit), as close to `preferred` as can be; when that
// is straight up or down, as close to `fallback`.
Vec3 LevelDirection(const Vec3& preferred, const Vec3& fallback, const Vec3& up) {
  for (const Vec3& candidate :
       {preferred, fallback, Vec3{0.0f, 0.0f, -1.0f}, Vec3{1.0f, 0.0f, 0.0f}}) {
    Vec3 level = candidate - Dot(candidate, up) * up;
    if (Length(level) > 1e-4f) return Normalized(level);
  }
  return Normalized(Cross(up, Vec3{0.0f, 1.0f, 0.0f}));
}

}  // namespace

void AppView::Wheel(float steps, KeyModifiers modifiers) {
  if (steps == 0.0f || !std::isfinite(steps)) return;
  if (modifiers.control) {
    SetFieldOfView(lens_ * std::pow(kWheelZoomShare, steps));
    RequestRedraw();
    return;
  }
  // Each notch toward the pivot covers a tenth of the way that is left, so the eye comes ever
  // closer and never passes it; a notch back retraces one.
  const float distance = nav_.pivotDistance;
  const float wanted = distance * std::pow(kWheelDollyShare, steps);
  const float farthest = std::max(distance, kFarthestPivot * nav_.orbitDistance);
  const float closer = std::clamp(wanted, MinimumPivotDistance(), farthest);
  if (closer == distance) return;
  nav_.movement = {0.0f, 0.0f, closer - distance};
  ApplyTranslation();
  nav_.movement.Zero();
  MovedByUser();
}

bool AppView::PlaceCamera(std::optional<Vec3> eye, std::optional<Vec3> target,
                          std::optional<Vec3> up) {
  const Vec3 position = eye.value_or(nav_.eye);
  const Vec3 look = target ? *target - position : camera_.dir;
  const Vec3 sceneUp = up.value_or(nav_.frame.up);
  if (!(Length(look) > 1e-6f) || !(Length(sceneUp) > 1e-6f)) return false;

  // The new frame stands upright on `up` and faces the target's bearing; the trackball then
  // only tilts it up or down, so the mouse carries on from the placed pose as from a reset.
  const Vec3 dir = Normalized(look);
  CameraFrame frame;
  frame.origin = nav_.frame.origin;
  frame.up = Normalized(sceneUp);
  frame.view = LevelDirection(dir, nav_.frame.view, frame.up);
  frame.right = Cross(frame.view, frame.up);
  nav_.frame = frame;
  nav_.frameMatrix = Matrix4::BasisRotation(frame.right, frame.up, frame.view);

  // Rx(a) tilts the eye's view direction by -a towards up.
  nav_.trackball.a = -std::atan2(Dot(dir, frame.up), Dot(dir, frame.view));
  nav_.trackball.b = 0.0f;
  nav_.trackball.Update(0.0f, 0.0f, 0.0f, 0.0f);

  nav_.eye = position;
  if (target) nav_.pivotDistance = std::max(Length(look), MinimumPivotDistance());
  RebuildMatrices();
  RequestRedraw();
  return true;
}

std::optional<Vec3> AppView::SurfacePointAt(int x, int y) const {
  const int width = frame_.RenderWidth(), height = frame_.RenderHeight();
  if (!loaded_ || depth_.size() != std::size_t(width) * std::size_t(height)) return std::nullopt;
  if (!options_.depthAwareSplat && !options_.fillHoles) return std::nullopt;
  // The drawn cell nearest the pointer's; depths are -1 / distance, so drawn ones are negative.
  // The frame's rows run up from the bottom, as its pixels' y does.
  const int column = frame_.RenderColumn(x), row = frame_.RenderRow(frame_.Height() - 1 - y);
  int bestColumn = -1, bestRow = -1, bestReach = 0;
  for (int dy = -kPickReach; dy <= kPickReach; ++dy) {
    for (int dx = -kPickReach; dx <= kPickReach; ++dx) {
      const int c = column + dx, r = row + dy, reach = dx * dx + dy * dy;
      if (c < 0 || r < 0 || c >= width || r >= height) continue;
      if (!(depth_[std::size_t(r) * std::size_t(width) + std::size_t(c)] < 0.0f)) continue;
      if (bestColumn < 0 || reach < bestReach) {
        bestColumn = c;
        bestRow = r;
        bestReach = reach;
      }
    }
  }
  if (bestColumn < 0) return std::nullopt;
  // Back through the matrix the frame was drawn with (the view may have moved since): pixel
  // centres lie on whole numbers.
  const float n = depth_[std::size_t(bestRow) * std::size_t(width) + std::size_t(bestColumn)];
  const Matrix4 toWorld = Inverse(depthMatrix_);
  const Vec4 h = toWorld * Vec4{float(bestColumn), float(bestRow), n, 1.0f};
  if (!(std::abs(h.w) > 0.0f)) return std::nullopt;
  const Vec3 point{h.x / h.w, h.y / h.w, h.z / h.w};
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
    return std::nullopt;
  return point;
}

bool AppView::FocusAt(int x, int y) {
  const std::optional<Vec3> point = SurfacePointAt(x, y);
  if (!point || !PlaceCamera(std::nullopt, *point, std::nullopt)) return false;
  MovedByUser();
  return true;
}

bool AppView::PasteView() {
  if (!loaded_) return false;
  std::optional<std::string> text = host_.ClipboardText();
  NavigationOptions options;
  std::optional<std::string> error =
      text ? ParseNavigationText(*text, options) : "the clipboard holds no text";
  if (error) {
    host_.ShowMessage({HostMessage::Kind::kError, "Paste View", "Cannot paste a view: " + *error});
    return false;
  }
  // The window keeps its size: the field of view spans the shorter side, so the picture's
  // middle is the same.
  ResetCamera(viewportWidth_, viewportHeight_);
  ApplyNavigationOptions(options, *this);
  MovedByUser();
  return true;
}

}  // namespace tav
