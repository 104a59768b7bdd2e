#include "ScenePoses.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/Pyramid.h"
#include "math/Box.h"

namespace tav::make {

namespace {

// The eye the viewer first looks from.
Vec3 OpeningEye(const Model& placed) {
  const Framing framing = FramingOf(placed);
  return PyramidOpeningEye({framing.lo, framing.hi});
}

// True when every corner of the model's box lies inside the camera's view window.
bool SeesWholeModel(const Model& model, const ViewCamera& camera) {
  Vec3 lo, hi;
  model.Bounds(lo, hi);
  Matrix4 toEye = camera.ViewMatrix();
  float tanX = 1.0f / camera.projection(0, 0), tanY = 1.0f / camera.projection(1, 1);
  for (int i = 0; i < 8; ++i) {
    Vec3 p = TransformPoint(toEye, Corner({lo, hi}, i));
    float depth = -p.z;
    if (!(depth > camera.near) || std::fabs(p.x) > depth * tanX || std::fabs(p.y) > depth * tanY)
      return false;
  }
  return true;
}

// The tangent of half the field of view across the larger side of a width x height view
// from the camera's pose that holds every corner of the model's box with the fitting margin;
// 0 when a corner lies behind the eye.
float TangentToSee(const Model& model, const ViewCamera& camera, int width, int height) {
  Vec3 lo, hi;
  model.Bounds(lo, hi);
  Matrix4 toEye = camera.ViewMatrix();
  float across = 0.0f, up = 0.0f;
  for (int i = 0; i < 8; ++i) {
    Vec3 p = TransformPoint(toEye, Corner({lo, hi}, i));
    float depth = -p.z;
    if (!(depth > camera.near)) return 0.0f;
    across = std::max(across, std::fabs(p.x) / depth);
    up = std::max(up, std::fabs(p.y) / depth);
  }
  return TangentToHold({across, up}, width, height);
}

// The fewest pixels across that a flat model must span in a set member's smallest level for
// the member to be made: a member looking along the model's plane sees a line, or nothing.
constexpr float kFewestSheetPixels = 2.0f;

// How many pixels across a `width` pixels wide capture from pose a sheet spans: its outline
// (its box closed up to its middle plane, since edge-on its thickness is all that shows)
// projected into the camera. Infinite when a corner lies behind the eye, which no fitted
// pose leaves.
float SheetPixelsAcross(const Framing& sheet, const ViewCamera& pose, int width) {
  Vec3 lo = sheet.lo, hi = sheet.hi;
  auto across = [&sheet](Vec3& v) -> float& {
    return sheet.flat == 0 ? v.x : sheet.flat == 1 ? v.y : v.z;
  };
  across(lo) = across(hi) = 0.5f * (across(lo) + across(hi));
  const Matrix4 toEye = pose.ViewMatrix();
  float left = std::numeric_limits<float>::infinity(), right = -left;
  for (int i = 0; i < 8; ++i) {
    const Vec3 p = TransformPoint(toEye, Corner({lo, hi}, i));
    const float depth = -p.z;
    if (!(depth > 0.0f)) return std::numeric_limits<float>::infinity();
    left = std::min(left, p.x / depth);
    right = std::max(right, p.x / depth);
  }
  return 0.5f * (right - left) * pose.projection(0, 0) * float(width);
}

}  // namespace

Model Standing(const Model& model) {
  Model placed = model;
  TransformModel(placed, StandingPlacement(model));
  return placed;
}

Vec3 TargetPoint(const Model& placed) {
  const Framing framing = FramingOf(placed);
  return {0.0f, 0.0f, framing.hi.z - framing.lo.z};
}

bool PyramidPose(const Model& placed, CaptureOptions& capture, float angle, ViewCamera& pose,
                 std::string& error) {
  bool fixedEye = capture.eye.has_value();
  if (!capture.dir) capture.dir = Vec3{std::sin(angle), std::cos(angle), 0.0f};
  if (!capture.up) capture.up = Vec3{0.0f, 0.0f, 1.0f};
  if (!fixedEye) {
    Vec3 eye = OpeningEye(placed);
    // The turn about z that takes +y to the member's direction.
    capture.eye = Vec3{eye.x * std::cos(angle) + eye.y * std::sin(angle),
                       eye.y * std::cos(angle) - eye.x * std::sin(angle), eye.z};
  }
  if (!FitCapture(placed, capture, pose, error)) return false;
  if (fixedEye || SeesWholeModel(placed, pose)) return true;
  if (!capture.fov) {
    const std::optional<CaptureOptions> widened =
        Widened(capture, TangentToSee(placed, pose, capture.width, capture.height));
    if (widened && FitCapture(placed, *widened, pose, error) && SeesWholeModel(placed, pose)) {
      capture = *widened;
      return true;
    }
  }
  capture.eye.reset();
  return FitCapture(placed, capture, pose, error);
}

std::vector<SetMember> SeeingMembers(const Model& placed, int levels,
                                     std::vector<SetMember> members, std::vector<int>& leftOut) {
  const Framing framing = FramingOf(placed);
  if (framing.flat == -1) return members;
  std::vector<SetMember> seeing;
  std::vector<int> edgeOn;
  for (size_t i = 0; i < members.size(); ++i) {
    const int smallest = std::max(1, members[i].capture.width >> (std::max(levels, 1) - 1));
    if (SheetPixelsAcross(framing, members[i].pose, smallest) < kFewestSheetPixels) {
      edgeOn.push_back(int(i));
    } else {
      seeing.push_back(members[i]);
    }
  }
  if (seeing.empty()) return members;
  leftOut = std::move(edgeOn);
  return seeing;
}

}  // namespace tav::make
