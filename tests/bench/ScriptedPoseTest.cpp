/*
 * Tests the two pose builders. TurnedPose places the camera at the source's eye under the frame
 * rotation and turns it by the phase about the world z axis. SnapshotPose places the camera at one
 * of kSnapshotCount views around a point in front of the frame origin. Each test runs over the
 * pyramid, default and tilted frames, and SourceFor gives all three the same origin, box and
 * projection.
 */
#include "bench/ScriptedPose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tav {
namespace {

constexpr float kTolerance = 1e-5f;

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const Matrix4& actual, const Matrix4& expected) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(actual.m[i], expected.m[i], kTolerance) << "element " << i;
}

struct Frame {
  const char* name;
  Vec3 right, up, view;
};

// The frame every pyramid and set scene starts from, the fixed default frame, and a frame
// turned off every axis (as a single image's reference camera gives).
Frame TiltedFrame() {
  // Right is view × world-up and up is right × view, so the axes stay orthonormal as long as the
  // view is not vertical.
  Vec3 view = Normalized({0.3f, -0.5f, -0.8f});
  Vec3 right = Normalized(Cross(view, {0.0f, 1.0f, 0.0f}));
  return {"tilted", right, Cross(right, view), view};
}
const Frame kFrames[] = {
    {"pyramid", {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {"default", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    TiltedFrame(),
};

PoseSource SourceFor(const Frame& frame, Vec3 eye, float phase = 0.0f) {
  PoseSource source;
  source.frameMatrix = Matrix4::BasisRotation(frame.right, frame.up, frame.view);
  source.frameOrigin = {0.25f, -1.5f, 0.5f};
  source.frameUp = frame.up;
  source.eye = eye;
  source.boxMinimum = {-1.0f, -2.0f, -3.0f};
  source.boxMaximum = {1.0f, 2.0f, 3.0f};
  source.phase = phase;
  source.viewportMatrix = Matrix4::Viewport(0, 350, 0, 350);
  source.firstProjection = Matrix4::Frustum(-0.4f, 0.4f, -0.4f, 0.4f, 1.0f, -1.0f);
  return source;
}

TEST(TurnedPose, PhaseZeroReproducesTheFramePoseAtTheEye) {
  const Vec3 eye{0.5f, -3.0f, 2.0f};
  for (const Frame& frame : kFrames) {
    SCOPED_TRACE(frame.name);
    PoseSource source = SourceFor(frame, eye);
    CameraPose pose = TurnedPose(source);
    // At phase 0 the frame rotation is applied after the eye is moved to the origin. The mono
    // matrix chains viewport, projection and camera in that order.
    ExpectNear(pose.cameraMatrix, source.frameMatrix * Matrix4::Translation(-eye));
    ExpectNear(pose.cameraMatrix * pose.cameraInverse, Matrix4::Identity());
    ExpectNear(pose.pos, eye);
    ExpectNear(pose.dir, frame.view);
    ExpectNear(pose.up, frame.up);
    ExpectNear(pose.monoMatrix, source.viewportMatrix * source.firstProjection * pose.cameraMatrix);
  }
}

TEST(TurnedPose, PyramidFrameTranslationSwapsTheEyeAxes) {
  // For the pyramid and set frame the turned camera matrix is
  // Translation(-eye.x, -eye.z, eye.y) * F * RotationZ(phase).
  const Vec3 eye{0.5f, -3.0f, 2.0f};
  const float phase = 0.7f;
  PoseSource source = SourceFor(kFrames[0], eye, phase);
  // With eye (0.5, -3, 2) the expected translation is (-0.5, -2, -3), applied after the frame and
  // the phase rotation.
  ExpectNear(TurnedPose(source).cameraMatrix, Matrix4::Translation(-eye.x, -eye.z, eye.y) *
                                                  source.frameMatrix * Matrix4::RotationZ(phase));
}

TEST(TurnedPose, PhaseCarriesTheCameraRoundTheWorldZAxis) {
  // Turning the scene by +phase about z is seen as the camera going round by -phase.
  const Vec3 eye{0.5f, -3.0f, 2.0f};
  const float phase = 1.5707964f;
  for (const Frame& frame : kFrames) {
    SCOPED_TRACE(frame.name);
    CameraPose pose = TurnedPose(SourceFor(frame, eye, phase));
    // 1.5707964 is pi/2 in float, so eye (0.5, -3, 2) must come out at (-3, -0.5, 2).
    auto turnBack = [](const Vec3& v) { return Vec3{v.y, -v.x, v.z}; };  // RotationZ(-pi/2)
    ExpectNear(pose.pos, turnBack(eye));
    ExpectNear(pose.dir, turnBack(frame.view));
    ExpectNear(pose.up, turnBack(frame.up));
  }
}

TEST(SnapshotPose, EveryViewLooksAtThePointThreeHalfWidthsInFront) {
  for (const Frame& frame : kFrames) {
    SCOPED_TRACE(frame.name);
    PoseSource source = SourceFor(frame, {9.0f, 9.0f, 9.0f});
    // The box runs from -1 to 1 in x, so d is 1. Every view stands 1 from the centre, looks at the
    // point 3d in front, and keeps up perpendicular to its view. The eye at (9, 9, 9) plays no
    // part.
    const float d = 1.0f;  // half the box's x extent
    const Vec3 centre = source.frameOrigin + d * frame.view;
    const Vec3 target = source.frameOrigin + 3.0f * d * frame.view;
    for (int k = 0; k < kSnapshotCount; ++k) {
      SCOPED_TRACE(k);
      CameraPose pose = SnapshotPose(source, k);
      EXPECT_NEAR(Length(pose.pos - centre), d, kTolerance);
      ExpectNear(pose.dir, Normalized(target - pose.pos));
      EXPECT_NEAR(Dot(pose.up, pose.dir), 0.0f, kTolerance);
      EXPECT_GT(Dot(pose.up, frame.up), 0.0f);
      ExpectNear(pose.cameraMatrix * pose.cameraInverse, Matrix4::Identity());
      ExpectNear(TransformPoint(pose.cameraMatrix, pose.pos), {0.0f, 0.0f, 0.0f});
    }
  }
}

TEST(SnapshotPose, FourthViewStandsOnTheFrameOriginLookingAlongTheView) {
  for (const Frame& frame : kFrames) {
    SCOPED_TRACE(frame.name);
    PoseSource source = SourceFor(frame, {9.0f, 9.0f, 9.0f});
    // The frame origin lies d behind the centre, so the look from it to the target runs exactly
    // along the view axis.
    CameraPose pose = SnapshotPose(source, 4);
    ExpectNear(pose.pos, source.frameOrigin);
    ExpectNear(pose.dir, frame.view);
    ExpectNear(pose.up, frame.up);
  }
}

TEST(SnapshotPose, DirectionsAreUnitVectors) {
  for (const Vec3& direction : kSnapshotDirections) EXPECT_NEAR(Length(direction), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace tav
