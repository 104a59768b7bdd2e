// One frame of the turntable animation: the camera frame turned by the animation phase, for an
// image set the member that faces the viewer, then a timed plain frame.
#pragma once

#include <functional>
#include <span>

#include "bench/ScriptedPose.h"
#include "math/Vec.h"
#include "perf/IntervalTimer.h"

namespace tav {

class DepthImageSet;

// How the scripted frames reach the view: applyPose stores a pose's matrices and camera record
// (the view's mono rendering matrix among them); renderAndPresent runs the plain frame
// (arithmetic modes, stereo or mono render, present).
struct ScriptedFrameHooks {
  std::function<void(const CameraPose&)> applyPose;
  std::function<void()> renderAndPresent;
};

// The member whose position vector gives the smallest dot product with v, in double
// precision; on equal products the lower index stays. -1 when there are no members.
int ChooseSetMember(std::span<const Vec3> positions, const Vec3& v);

// The image-set part of the step (display mode 11 only).
struct SetMemberChoice {
  DepthImageSet* set = nullptr;
  float targetDepth = 0.0f;
  bool holdLevel = false;  // keeps the chosen member's pyramid on its current level
};

struct AnimationResult {
  CameraPose pose;
  Vec3 target;      // the target point the set member was chosen for
  double rate = 0;  // frames per second of the timed frame
};

// Turns the camera, chooses the set member when one is given (reporting a change on the debug
// output as "switched from %d to %d\t" and the view direction), then times one plain frame with
// timer. The caller writes the status line from the rate.
AnimationResult AnimationStep(const PoseSource& source, const ScriptedFrameHooks& hooks,
                              IntervalTimer& timer, const SetMemberChoice* setChoice = nullptr);

}  // namespace tav
