#include "bench/ScriptedPose.h"

namespace tav {
namespace {

// Fills the camera record's position from the inverse camera matrix and its direction and up
// from the inverse rotation, then the mono rendering matrix.
CameraPose Finish(const PoseSource& source, const Matrix4& m, const Matrix4& mInverse,
                  const Matrix4& rotationInverse) {
  CameraPose pose;
  pose.cameraMatrix = m;
  pose.cameraInverse = mInverse;
  pose.monoMatrix = source.viewportMatrix * source.firstProjection * m;
  pose.pos = TransformPoint(mInverse, {0.0f, 0.0f, 0.0f});
  pose.dir = TransformDirection(rotationInverse, {0.0f, 0.0f, -1.0f});
  pose.up = TransformDirection(rotationInverse, {0.0f, 1.0f, 0.0f});
  return pose;
}

}  // namespace

void ApplyToCamera(const CameraPose& pose, ViewCamera& camera) {
  camera.pos = pose.pos;
  camera.dir = pose.dir;
  camera.up = pose.up;
}

CameraPose TurnedPose(const PoseSource& source) {
  Matrix4 w = source.frameMatrix * Matrix4::RotationZ(source.phase);
  Matrix4 wInverse = Inverse(w);
  // The eye is carried into the frame's axes and the translation applied after the turn, so
  // the scene turns about the world z axis in front of a camera that stays where it is. For the
  // frame of pyramids and sets (right x, up z, view y) this is the translation
  // (-eye.x, -eye.z, eye.y); for any frame, phase 0 gives back the frame's own pose.
  Matrix4 t = Matrix4::Translation(-TransformDirection(source.frameMatrix, source.eye));
  Matrix4 m = t * w;
  return Finish(source, m, Inverse(m), wInverse);
}

CameraPose SnapshotPose(const PoseSource& source, int k) {
  const float d = (source.boxMaximum.x - source.boxMinimum.x) * 0.5f;
  const Vec3 a{0.0f, 0.0f, -3.0f * d};
  const Vec3 b{0.0f, 0.0f, -d};
  const Vec3 offset = d * kSnapshotDirections[k] + b;

  // Offsets and the look direction are in the frame's own axes (z toward the viewer); F
  // takes world to frame, so its inverse carries them into the world.
  const Matrix4 frameToWorld = Inverse(source.frameMatrix);
  Vec3 v = Normalized(a - offset);
  v = TransformDirection(frameToWorld, v);
  // The frame's up as stored, not turned.
  Matrix4 r = Matrix4::LookAt(v, source.frameUp);
  Matrix4 rInverse = Inverse(r);
  Vec3 eye = source.frameOrigin + TransformDirection(frameToWorld, offset);
  Matrix4 m = r * Matrix4::Translation(-eye);
  Matrix4 mInverse = Matrix4::Translation(eye) * rInverse;
  return Finish(source, m, mInverse, rInverse);
}

}  // namespace tav
