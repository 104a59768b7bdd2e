// The measured and scripted frames: the instrumented frame of the frame loop
// and "Run test", the animation step on timer ticks, and the snapshot flight on
// the H key. The sequences live in bench/; the view hands them its state and
// its own render, present and pose-storing steps.
#include "bench/AnimationStep.h"
#include "bench/MeasuredFrame.h"
#include "bench/ScriptedPose.h"
#include "bench/SnapshotFlight.h"
#include "perf/KernelCounters.h"
#include "view/AppView.h"
#include "view/SceneSlots.h"

namespace tav {
namespace {

// The events and counts of the last measured frame, kept until the next one.
MeasuredEvents& MeasuredFrameState() {
  static MeasuredEvents events;
  return events;
}

PoseSource PoseSourceOf(const NavigationState& nav) {
  PoseSource source;
  source.frameMatrix = nav.frameMatrix;
  source.frameOrigin = nav.frame.origin;
  source.frameUp = nav.frame.up;
  source.eye = nav.eye;
  source.boxMinimum = nav.sceneBox.min;
  source.boxMaximum = nav.sceneBox.max;
  source.phase = nav.phase;
  source.viewportMatrix = nav.viewportMatrix;
  source.firstProjection = nav.firstProjection;
  return source;
}

}  // namespace

const MeasuredEvents& AppView::LastMeasuredFrame() {
  return MeasuredFrameState();
}

void AppView::InstrumentedFrame() {
  RunInstrumentedFrame(
      MeasuredFrameState(), {options_.truncate, options_.singlePrecision},
      [this] { RenderScene(); }, [this] { Present(); });
}

// The command has flipped the row-repeat flag and pushed it already. The report goes to the
// debug channel and to a dialog that also says which counts this machine cannot give.
void AppView::RunTest() {
  InstrumentedFrame();
  host_.ShowMessage({HostMessage::Kind::kReport, "Run test",
                     CounterReportText(MeasuredFrameState(), KernelCounterProblem)});
}

// The scripted poses replace the camera matrices and record only; the eye,
// trackball and movement stay, so the next navigation step rebuilds the
// user's own pose.
static ScriptedFrameHooks ScriptedHooks(AppView& view, NavigationState& nav, ViewCamera& camera) {
  return {[&nav, &camera](const CameraPose& pose) {
            nav.cameraMatrix = pose.cameraMatrix;
            nav.cameraInverse = pose.cameraInverse;
            nav.monoMatrix = pose.monoMatrix;
            ApplyToCamera(pose, camera);
          },
          [&view] { view.PlainFrame(); }};
}

void AppView::AnimationStep() {
  SetMemberChoice choice{ImageSet(), nav_.targetDepth, options_.holdLevel};
  const bool isSet = displayMode_ == DisplayMode::kSet && choice.set;
  memberChosenByStep_ = isSet;
  AnimationResult result =
      tav::AnimationStep(PoseSourceOf(nav_), ScriptedHooks(*this, nav_, camera_), frameTimer_,
                         isSet ? &choice : nullptr);
  memberChosenByStep_ = false;
  if (isSet) nav_.target = result.target;
  WriteStatusLine(result.rate);
}

void AppView::SnapshotFlight() {
  tav::SnapshotFlight(PoseSourceOf(nav_), ScriptedHooks(*this, nav_, camera_), colourImage_);
}

}  // namespace tav
