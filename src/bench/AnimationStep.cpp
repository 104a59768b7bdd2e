#include "bench/AnimationStep.h"

#include <cstdio>
#include <vector>

#include "image/ImageSet.h"
#include "platform/Debug.h"

namespace tav {
namespace {

double DotDouble(const Vec3& a, const Vec3& b) {
  return double(a.x) * b.x + 0.0 + double(a.y) * b.y + double(a.z) * b.z;
}

// Makes current the set member facing the camera at pos and reports a change. Answers the
// target point the choice was made for.
Vec3 ChooseMemberFor(const SetMemberChoice& choice, const Vec3& pos, const Vec3& dir) {
  DepthImageSet& set = *choice.set;
  const Vec3 target{0.0f, 0.0f, -choice.targetDepth};
  const Vec3 v = target - pos;
  std::vector<Vec3> positions;
  positions.reserve(static_cast<std::size_t>(set.PyramidCount()));
  for (int i = 0; i < set.PyramidCount(); ++i) positions.push_back(set.Direction(i));

  const int oldMember = set.CurrentMember();
  const int member = ChooseSetMember(positions, v);
  if (member < 0) return target;
  set.SelectMember(member);
  if (!choice.holdLevel) set.Pyramid(member).SelectLevelByDistance(Length(v));

  if (member != oldMember) {
    DebugPrintf("switched from %d to %d\t", oldMember, member);
    DebugPrintf("%f %f %f\n", dir.x, dir.y, dir.z);
  }
  return target;
}

}  // namespace

int ChooseSetMember(std::span<const Vec3> positions, const Vec3& v) {
  if (positions.empty()) return -1;
  int best = 0;
  double bestDot = DotDouble(v, positions[0]);
  for (std::size_t i = 1; i < positions.size(); ++i) {
    double d = DotDouble(v, positions[i]);
    if (d < bestDot) {
      best = static_cast<int>(i);
      bestDot = d;
    }
  }
  return best;
}

AnimationResult AnimationStep(const PoseSource& source, const ScriptedFrameHooks& hooks,
                              IntervalTimer& timer, const SetMemberChoice* setChoice) {
  AnimationResult result;
  result.pose = TurnedPose(source);
  hooks.applyPose(result.pose);
  if (setChoice && setChoice->set) {
    result.target = ChooseMemberFor(*setChoice, result.pose.pos, result.pose.dir);
  }

  timer.Start();
  hooks.renderAndPresent();
  timer.Stop();
  result.rate = timer.Rate();
  return result;
}

}  // namespace tav
