/*
 * Tests the per-frame animation step and its choice of set member. ChooseSetMember picks the
 * position with the smallest dot product against the view vector. Given a SetMemberChoice,
 * AnimationStep switches the current member of a loaded DepthImageSet and picks that member's
 * pyramid level from the target depth. The AnimationSet fixture writes a three-member set into a
 * temporary folder and loads it in SetUp. Step builds hooks that record each applied pose and
 * count frames, then runs one step while DebugCalls captures the switch messages.
 */
#include "bench/AnimationStep.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "image/ImageSet.h"

namespace tav {
namespace {

using testing::BenchTempFolder;
using testing::DebugCalls;

// In "facing" the dot products with v = (0, 0, -5) are 5, 0 and -5, so index 2 wins. In "double
// precision" member 1 gives -1 - 2^-30 and wins only if the sum is kept in double. Rounded to
// float it ties with member 0, and a tie keeps index 0.
TEST(ChooseSetMember, SmallestDotProductWinsAndTiesKeepTheLowerIndex) {
  struct Case {
    const char* name;
    std::vector<Vec3> positions;
    Vec3 v;
    int expected;
  };
  const Case cases[] = {
      {"facing", {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}}, {0, 0, -5}, 2},
      {"first of two equal", {{1, 0, 0}, {1, 0, 0}}, {-1, 0, 0}, 0},
      {"equal after a larger one", {{0, 0, 1}, {1, 0, 0}, {1, 0, 0}}, {-1, 0, 0}, 1},
      {"all equal", {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {1, 0, 0}, 0},
      // Products that a float sum would round to the same value: 1 + 2^-30 against 1.
      {"double precision", {{1, 0, 0}, {1, 1.0f / (1 << 30), 0}}, {-1, -1, 0}, 1},
      {"one member", {{0, 0, 1}}, {0, 0, 1}, 0},
      {"no members", {}, {0, 0, 1}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseSetMember(c.positions, c.v), c.expected) << c.name;
  }
}

// A set of three members with the position vectors (0, 0, -1), (1, 0, 0), (0, 0, 1). Their
// pyramids name level files that do not exist: the levels stay empty, which is all the member
// and level choice needs.
class AnimationSet : public ::testing::Test {
 protected:
  // Each pyramid lists two levels with thresholds 1.0 and 10.0, and the set file gives each
  // pyramid its position. The quiet capture keeps load messages out of the debug checks made by
  // the tests.
  void SetUp() override {
    const auto dir = folder_.Path();
    for (const char* name : {"a", "b", "c"}) {
      std::ofstream(dir / (std::string(name) + ".tavpyr"))
          << "2\n"
          << (dir / "near.img").string() << " 1.0\n"
          << (dir / "far.img").string() << " 10.0\n";
    }
    std::ofstream(dir / "three.tavset") << "3\n"
                                        << (dir / "a.tavpyr").string() << " 0 0 -1\n"
                                        << (dir / "b.tavpyr").string() << " 1 0 0\n"
                                        << (dir / "c.tavpyr").string() << " 0 0 1\n";
    DebugCalls quiet;
    ASSERT_TRUE(set_.LoadSet(dir / "three.tavset"));
    ASSERT_EQ(set_.PyramidCount(), 3);
  }

  // The default frame at the origin, phase 0: the camera sits at (0, 0, 0) looking along -z,
  // so v = (0, 0, -targetDepth).
  static PoseSource Source() {
    PoseSource source;
    source.frameMatrix = Matrix4::BasisRotation({1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    return source;
  }

  AnimationResult Step(float targetDepth, bool holdLevel) {
    SetMemberChoice choice{&set_, targetDepth, holdLevel};
    ScriptedFrameHooks hooks{[this](const CameraPose& pose) { applied_.push_back(pose); },
                             [this] { ++frames_; }};
    return AnimationStep(Source(), hooks, timer_, &choice);
  }

  BenchTempFolder folder_;
  DepthImageSet set_;
  IntervalTimer timer_;
  std::vector<CameraPose> applied_;
  int frames_ = 0;
};

TEST_F(AnimationSet, ChoosingAnotherMemberIsReportedOnce) {
  DebugCalls debug;
  // The set starts on member 0, and v = (0, 0, -5) makes member 2 win with a dot product of -5.
  // The switch is written as two debug calls, and the reported target is v itself.
  AnimationResult first = Step(5.0f, false);
  EXPECT_EQ(set_.CurrentMember(), 2);
  EXPECT_EQ(debug.calls,
            (std::vector<std::string>{"switched from 0 to 2\t", "0.000000 0.000000 -1.000000\n"}));
  EXPECT_EQ(first.target, (Vec3{0.0f, 0.0f, -5.0f}));

  // Same viewpoint again: the member stays, nothing is written.
  Step(5.0f, false);
  EXPECT_EQ(set_.CurrentMember(), 2);
  EXPECT_EQ(debug.calls.size(), 2u);
  EXPECT_EQ(frames_, 2);
  EXPECT_EQ(applied_.size(), 2u);
}

TEST_F(AnimationSet, ChosenMemberPicksItsLevelUnlessTheLevelIsHeld) {
  struct Case {
    float targetDepth;
    bool holdLevel;
    int expectedLevel;
  };
  // Level 1 takes over beyond the midpoint 5.5 of the thresholds 1 and 10.
  for (Case c : {Case{20.0f, false, 1}, Case{5.0f, false, 0}, Case{20.0f, true, 0}}) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.targetDepth << " hold " << c.holdLevel);
    // Resetting here makes each case start from level 0, whatever the previous case chose.
    set_.Pyramid(2).SelectLevel(0);
    DebugCalls quiet;
    Step(c.targetDepth, c.holdLevel);
    EXPECT_EQ(set_.CurrentMember(), 2);
    EXPECT_EQ(set_.Pyramid(2).CurrentLevel(), c.expectedLevel);
  }
}

TEST(AnimationStep, PoseIsStoredBeforeTheTimedFrame) {
  std::vector<std::string> log;
  IntervalTimer timer;
  PoseSource source;
  source.eye = {1.0f, 2.0f, 3.0f};
  ScriptedFrameHooks hooks{[&](const CameraPose& pose) {
                             log.push_back("pose");
                             EXPECT_EQ(pose.pos.x, 1.0f);
                           },
                           [&] { log.push_back("frame"); }};
  // With no member choice, AnimationStep still applies the pose before the frame hook runs. The
  // timer brackets the frame, so the reported rate is positive.
  AnimationResult result = AnimationStep(source, hooks, timer);
  EXPECT_EQ(log, (std::vector<std::string>{"pose", "frame"}));
  EXPECT_GT(timer.stop, 0);
  EXPECT_GE(timer.stop, timer.start);
  EXPECT_GT(result.rate, 0.0);
}

}  // namespace
}  // namespace tav
