// Camera poses that the program computes itself rather than taking from the user's navigation:
// the turned frame of the turntable animation and the nine fixed views of the snapshot flight.
// Both read a copy of the view's navigation state and answer the matrices and camera record
// that the view stores before rendering; the navigation state itself (eye, trackball,
// movement) is left alone, so the next navigation step rebuilds the user's own pose.
#pragma once

#include <array>

#include "math/Matrix4.h"
#include "math/Vec.h"
#include "math/ViewCamera.h"

namespace tav {

// What the scripted poses read from the view.
struct PoseSource {
  Matrix4 frameMatrix;  // F = BasisRotation(right, up, view direction) of the camera frame
  Vec3 frameOrigin;
  Vec3 frameUp;
  Vec3 eye;
  Vec3 boxMinimum;  // scene box; the snapshot flight reads the x extent
  Vec3 boxMaximum;
  float phase = 0.0f;  // animation phase, radians
  Matrix4 viewportMatrix;
  Matrix4 firstProjection;
};

// What they write back.
struct CameraPose {
  Matrix4 cameraMatrix;   // world to eye
  Matrix4 cameraInverse;  // eye to world
  Matrix4 monoMatrix;     // viewportMatrix * firstProjection * cameraMatrix
  Vec3 pos;               // the camera record's position, view direction and up
  Vec3 dir;
  Vec3 up;
};

// Stores the pose's position, direction and up in the camera record.
void ApplyToCamera(const CameraPose& pose, ViewCamera& camera);

// The camera frame turned about its z axis by the animation phase, seen from the eye.
CameraPose TurnedPose(const PoseSource& source);

// The nine snapshot directions, in flight order.
inline constexpr int kSnapshotCount = 9;
inline constexpr std::array<Vec3, kSnapshotCount> kSnapshotDirections = {{
    {-0.3943888f, 0.8769997f, 0.2744612f},
    {0.3932341f, 0.6255398f, 0.6738448f},
    {-0.9692094f, 0.2389049f, 0.0596461f},
    {-0.5279365f, 0.1975131f, 0.8259974f},
    {0.0f, 0.0f, 1.0f},
    {0.1752938f, -0.2193497f, 0.9597697f},
    {0.8749070f, -0.2447443f, 0.4178971f},
    {-0.6169213f, -0.6393911f, 0.4588977f},
    {0.2645498f, -0.8850397f, 0.3830380f},
}};

// Snapshot k (0 to 8): with d half the scene's x extent, an eye at d * direction k from the
// point d in front of the frame origin, looking at the point 3d in front of it. Snapshot 4
// stands on the frame origin and looks along the frame's view direction.
CameraPose SnapshotPose(const PoseSource& source, int k);

}  // namespace tav
