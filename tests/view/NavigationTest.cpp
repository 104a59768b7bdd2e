// Camera navigation: mouse modes, keys, the trackball, pivots, the movement check and reset.
#include <gtest/gtest.h>

#include <cmath>

#include "view/MenuTable.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

using testing::SaveFlatQP;
using testing::ShownView;
using testing::ViewTempFolder;

void ExpectVec(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f) {
  testing::ExpectNear(actual, expected, tolerance);
}

TEST(CameraReset, NothingLoadedUsesTheDefaultFrameAndUnitCube) {
  ShownView shown;
  const NavigationState& nav = shown.view.Navigation();
  ExpectVec(nav.target, {0.0f, 0.0f, -1.0f});
  EXPECT_NEAR(nav.orbitDistance, 2.0f * std::sqrt(12.0f), 1e-4f);
  EXPECT_NEAR(nav.keyStep, std::sqrt(12.0f) / 300.0f, 1e-6f);
  ExpectVec(nav.eye, {0.0f, 0.0f, 0.0f});
  ExpectVec(nav.sceneBox.min, {-1.0f, -1.0f, -1.0f});
  ExpectVec(nav.sceneBox.max, {1.0f, 1.0f, 1.0f});
  const ViewCamera& camera = shown.view.Camera();
  EXPECT_FLOAT_EQ(camera.near, 0.1f);
  EXPECT_FLOAT_EQ(camera.far, 10000.0f);
  EXPECT_FLOAT_EQ(camera.fov, 0.7853982f);
  ExpectVec(camera.dir, {0.0f, 0.0f, -1.0f});
  ExpectVec(camera.up, {0.0f, 1.0f, 0.0f});
  EXPECT_FLOAT_EQ(nav.trackball.scale, 0.5f);
}

TEST(CameraReset, RestoresTheCameraButNotTheOptions) {
  ShownView shown;
  AppView& view = shown.view;
  view.Command(cmd::kBackfaceCulling);
  view.KeyDown(keys::kLeft);
  view.KeyDown(keys::kUp);
  ASSERT_NE(view.Navigation().eye.x, 0.0f);
  view.Command(cmd::kReset);
  ExpectVec(view.Navigation().eye, {0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(view.Options().backfaceCulling);
  EXPECT_TRUE(view.RedrawRequested());
}

// The mono rendering matrix is viewport * Frustum(near 1, far -1) * camera: a point d in
// front of the eye lands on the centre pixel with warped depth -1/d.
TEST(CameraReset, MonoMatrixUsesTheFirstProjection) {
  ShownView shown;
  Vec4 p = Apply(shown.view.Navigation().monoMatrix, {0.0f, 0.0f, -4.0f, 1.0f});
  EXPECT_NEAR(p.x / p.w, 174.5f, 1e-3f);
  EXPECT_NEAR(p.y / p.w, 174.5f, 1e-3f);
  EXPECT_NEAR(p.z / p.w, -0.25f, 1e-6f);
}

struct DragCase {
  const char* name;
  int dx, dy;          // window pixels (y down)
  Vec3 movementSteps;  // expected movement vector in key steps
};

TEST(MouseTranslate, DragsMoveAlongOneAxisOrNotAtAll) {
  const DragCase cases[] = {
      {"right", 10, 0, {-10, 0, 0}},
      {"mostly right", 10, 2, {-10, 0, 0}},
      // The scene follows the pointer: dragging down lifts the eye.
      {"down", 0, 10, {0, 10, 0}},
      {"up", 0, -10, {0, -10, 0}},
      {"diagonal", 10, 10, {0, 0, 0}},
      {"no motion", 0, 0, {0, 0, 0}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShownView shown;
    AppView& view = shown.view;
    view.IdleStep();
    float step = view.Navigation().keyStep;
    view.ButtonDown(MouseButton::kRight, 100, 100, {});
    EXPECT_EQ(view.Navigation().mouseMode, MouseMode::kTranslate);
    view.Motion(100 + c.dx, 100 + c.dy);
    ExpectVec(view.Navigation().movement, step * c.movementSteps);
    // Camera coordinates equal world coordinates at the reset pose.
    ExpectVec(view.Navigation().eye, step * c.movementSteps);
    EXPECT_TRUE(view.RedrawRequested());
    view.ButtonUp(MouseButton::kRight, 0, 0);
    ExpectVec(view.Navigation().movement, {0, 0, 0});
    EXPECT_EQ(view.Navigation().mouseMode, MouseMode::kNone);
  }
}

TEST(MouseModes, ButtonsAndModifiersChooseTheMode) {
  struct Case {
    MouseButton button;
    KeyModifiers modifiers;
    MouseMode mode;
  } cases[] = {
      {MouseButton::kLeft, {}, MouseMode::kPan},
      {MouseButton::kLeft, {false, true}, MouseMode::kPan},
      {MouseButton::kLeft, {true, false}, MouseMode::kOrbit},
      {MouseButton::kLeft, {true, true}, MouseMode::kPhaseScrub},
      {MouseButton::kRight, {}, MouseMode::kTranslate},
      {MouseButton::kRight, {true, false}, MouseMode::kDolly},
      {MouseButton::kRight, {false, true}, MouseMode::kZoom},
      {MouseButton::kRight, {true, true}, MouseMode::kAnimatedDolly},
  };
  for (const Case& c : cases) {
    ShownView shown;
    shown.view.ButtonDown(c.button, 10, 20, c.modifiers);
    EXPECT_EQ(shown.view.Navigation().mouseMode, c.mode);
    EXPECT_TRUE(shown.host.captured);
    EXPECT_EQ(shown.view.Navigation().lastY, 350 - 20);
    shown.view.ButtonUp(c.button, 10, 20);
    EXPECT_FALSE(shown.host.captured);
  }
}

TEST(MouseModes, LeftButtonOffsetIsClampedAndClearedOnRelease) {
  ShownView shown;
  AppView& view = shown.view;
  view.ButtonDown(MouseButton::kLeft, 500, -40, {});
  EXPECT_FLOAT_EQ(view.Navigation().offsetX, 1.0f);
  EXPECT_FLOAT_EQ(view.Navigation().offsetY, 1.0f);
  view.ButtonUp(MouseButton::kLeft, 500, -40);
  EXPECT_FLOAT_EQ(view.Navigation().offsetX, 0.0f);
  EXPECT_FLOAT_EQ(view.Navigation().offsetY, 0.0f);
  view.ButtonDown(MouseButton::kLeft, 175 - 35, 175 + 35, {});
  EXPECT_FLOAT_EQ(view.Navigation().offsetX, -35.0f / 175.0f);
  EXPECT_FLOAT_EQ(view.Navigation().offsetY, -35.0f / 175.0f);
}

TEST(MouseModes, DollyMovesAlongTheViewAxis) {
  ShownView shown;
  AppView& view = shown.view;
  float step = view.Navigation().keyStep;
  view.ButtonDown(MouseButton::kRight, 100, 100, {true, false});
  view.Motion(100, 90);  // 10 pixels up
  ExpectVec(view.Navigation().movement, {0, 0, -10 * step});
  ExpectVec(view.Navigation().eye, {0, 0, -10 * step});
}

// The field of view stays in [0.017, 3.0]: past pi the picture would turn inside out.
TEST(MouseModes, ZoomStaysBetweenTheFloorAndTheCeiling) {
  ShownView shown;
  AppView& view = shown.view;
  view.ButtonDown(MouseButton::kRight, 100, 300, {false, true});
  view.Motion(100, 290);  // 10 up: fov - 0.05
  EXPECT_NEAR(view.Camera().fov, 0.7853982f - 0.05f, 1e-6f);
  view.Motion(100, -1000);
  EXPECT_FLOAT_EQ(view.Camera().fov, 0.017f);
  view.Motion(100, 1000);
  EXPECT_FLOAT_EQ(view.Camera().fov, 3.0f);
  for (float fov : {-1.0f, 0.0f, 10.0f, std::nanf("")}) {
    view.SetFieldOfView(fov);
    EXPECT_GE(view.Camera().fov, AppView::kMinFieldOfView) << fov;
    EXPECT_LE(view.Camera().fov, AppView::kMaxFieldOfView) << fov;
  }
}

TEST(MouseModes, TranslateAndDollyFeedTheAnimationWhileItRuns) {
  ShownView shown;
  AppView& view = shown.view;
  view.KeyDown(keys::Letter('R'));
  EXPECT_EQ(shown.host.timerId, 1);
  EXPECT_EQ(shown.host.timerPeriodMs, 50);
  view.IdleStep();
  for (KeyModifiers modifiers : {KeyModifiers{}, KeyModifiers{true, false}}) {
    view.ButtonDown(MouseButton::kRight, 100, 100, modifiers);
    view.Motion(110, 100);
    EXPECT_TRUE(view.AnimationTickPending());
    EXPECT_FALSE(view.RedrawRequested());
    view.ButtonUp(MouseButton::kRight, 110, 100);
    view.IdleStep();
  }
  view.KeyDown(keys::Letter('R'));
  EXPECT_EQ(shown.host.timerId, 0);
  EXPECT_FALSE(view.TimerRunning());
}

TEST(MouseModes, PhaseScrubAddsToThePhaseWithoutWrapping) {
  ShownView shown;
  AppView& view = shown.view;
  float step = view.Navigation().keyStep;
  view.ButtonDown(MouseButton::kLeft, 100, 100, {true, true});
  view.Motion(100, 80);
  EXPECT_NEAR(view.Navigation().phase, step * 0.2f * 20.0f, 1e-7f);
  EXPECT_TRUE(view.AnimationTickPending());
}

TEST(Keys, MovementKeysStepTheEyeAndOthersClearTheMovement) {
  struct Case {
    int key;
    Vec3 steps;
  } cases[] = {
      {keys::kLeft, {-1, 0, 0}}, {keys::kRight, {1, 0, 0}},      {keys::kUp, {0, 0, -1}},
      {keys::kDown, {0, 0, 1}},  {keys::Letter('A'), {0, 1, 0}}, {keys::Letter('Z'), {0, -1, 0}},
  };
  for (const Case& c : cases) {
    ShownView shown;
    AppView& view = shown.view;
    view.IdleStep();
    float step = view.Navigation().keyStep;
    view.KeyDown(c.key);
    ExpectVec(view.Navigation().eye, step * c.steps);
    ExpectVec(view.Navigation().movement, step * c.steps);
    EXPECT_TRUE(view.RedrawRequested());
    view.KeyDown(keys::Letter('S'));
    ExpectVec(view.Navigation().movement, {0, 0, 0});
  }
}

TEST(Keys, LetterSwitches) {
  ShownView shown;
  AppView& view = shown.view;
  view.KeyDown(keys::Letter('S'));
  EXPECT_TRUE(view.Options().holdLevel);
  view.KeyDown(keys::Letter('D'));
  EXPECT_FALSE(view.Options().holdLevel);
  view.KeyDown(keys::Letter('T'));
  EXPECT_EQ(view.Navigation().pivot, 1);
  view.KeyDown(keys::Letter('O'));
  EXPECT_EQ(view.Navigation().pivot, 0);
  view.KeyDown(keys::Letter('U'));
  EXPECT_TRUE(view.Options().traversalU);
  view.KeyDown(keys::Letter('L'));
  EXPECT_TRUE(view.Options().traversalL);
  EXPECT_FALSE(view.Options().traversalU);
  view.KeyDown(keys::Letter('L'));
  EXPECT_FALSE(view.Options().traversalL);
  view.KeyDown(keys::Letter('U'));
  view.KeyDown(keys::Letter('N'));
  EXPECT_FALSE(view.Options().traversalU || view.Options().traversalL);
}

TEST(Keys, LevelDigitsHoldTheLevelEvenWithoutAPyramid) {
  for (auto digit : {keys::Numpad, keys::TopRow}) {
    ShownView shown;
    AppView& view = shown.view;
    view.IdleStep();
    view.KeyDown(digit(3));
    EXPECT_TRUE(view.Options().holdLevel);
    EXPECT_TRUE(view.RedrawRequested());
    view.KeyDown(keys::Letter('D'));
    view.KeyDown(digit(6));  // only 0 to 5 choose levels
    EXPECT_FALSE(view.Options().holdLevel);
  }
}

TEST(RestrictMovement, StepsOntoOrPastTheBoxAreRefused) {
  ShownView shown;
  AppView& view = shown.view;
  EXPECT_TRUE(view.MovementAllowed({5, 0, 0}));
  view.Command(cmd::kRestrictMovement);
  EXPECT_FALSE(view.MovementAllowed({1, 0, 0}));
  EXPECT_FALSE(view.MovementAllowed({0, -1, 0}));
  EXPECT_TRUE(view.MovementAllowed({0.999f, 0.999f, -0.999f}));
  // Walk right until the box stops the eye: it never reaches the face at x = 1.
  float previous = -1.0f;
  for (int i = 0; i < 200 && view.Navigation().eye.x != previous; ++i) {
    previous = view.Navigation().eye.x;
    view.KeyDown(keys::kRight);
  }
  EXPECT_LT(view.Navigation().eye.x, 1.0f);
  EXPECT_GT(view.Navigation().eye.x, 1.0f - view.Navigation().keyStep);
}

// An eye that starts outside the box is not frozen there: it may approach the box (and enter
// it), but not move away from it.
TEST(RestrictMovement, AnEyeOutsideTheBoxMayOnlyApproachIt) {
  ShownView shown;
  AppView& view = shown.view;
  const float step = view.Navigation().keyStep;
  // Walk out of the unit box with the restriction off, then turn it on.
  while (view.Navigation().eye.x < 1.0f + 3.0f * step) view.KeyDown(keys::kRight);
  view.Command(cmd::kRestrictMovement);
  const float outside = view.Navigation().eye.x;

  view.KeyDown(keys::kRight);  // away from the box: refused
  EXPECT_EQ(view.Navigation().eye.x, outside);
  view.KeyDown(keys::kLeft);  // toward it: allowed
  EXPECT_LT(view.Navigation().eye.x, outside);
  for (int i = 0; i < 10; ++i) view.KeyDown(keys::kLeft);
  EXPECT_LT(view.Navigation().eye.x, 1.0f);  // inside now, and kept inside from here on
  for (int i = 0; i < 10; ++i) view.KeyDown(keys::kRight);
  EXPECT_LT(view.Navigation().eye.x, 1.0f);
}

TEST(Trackball, OnePixelOfVerticalDragTurnsByTheDocumentedAngle) {
  Trackball ball;
  ball.Reset(350, 350);
  ball.Update(10, 10, 10, 11);
  EXPECT_NEAR(ball.a, -0.125f / 350.0f, 1e-9f);
  EXPECT_FLOAT_EQ(ball.b, 0.0f);
  ball.Update(0, 0, 1000000, 0);
  EXPECT_FLOAT_EQ(ball.b, 20.0f);  // clamped
  ball.Update(1000000, 0, -1000000, 0);
  EXPECT_FLOAT_EQ(ball.b, -20.0f);
}

TEST(Trackball, RotationIsRxThenRy) {
  Trackball ball;
  ball.Reset(100, 100);
  ball.a = 0.3f;
  ball.b = 0.0f;
  ball.Update(0, 0, 0, 0);
  Vec3 y = TransformDirection(ball.Matrix(), {0, 1, 0});
  ExpectVec(y, {0, std::cos(0.3f), std::sin(0.3f)});
}

TEST(Trackball, EveryNinetyEighthProductIsRenormalised) {
  QuaternionProductCount() = 96;
  Quaternion q{0.0, 0.0, 0.0, 2.0};  // deliberately not unit length
  CountedQuaternionProduct(q, {0.0, 0.0, 0.0, 1.0});
  EXPECT_EQ(QuaternionProductCount(), 97);
  EXPECT_DOUBLE_EQ(q.w, 2.0);
  CountedQuaternionProduct(q, {0.0, 0.0, 0.0, 1.0});
  EXPECT_EQ(QuaternionProductCount(), 0);
  EXPECT_DOUBLE_EQ(q.w, 1.0);
}

// Orbiting turns the camera about a point on its view axis: that point keeps its place in the
// eye's coordinates while the eye moves. "Orbit In Front" turns about the point ahead (the eye
// looks along -z), "Orbit Behind" about the point behind the eye at the orbit distance.
// Panning turns about the eye itself.
TEST(Rotation, OrbitKeepsThePivotAndPanKeepsTheEye) {
  for (int behind : {1, 0}) {
    SCOPED_TRACE(behind);
    ShownView shown;
    AppView& view = shown.view;
    view.Command(behind ? cmd::kOrbitBehind : cmd::kOrbitInFront);
    const NavigationState& nav = view.Navigation();
    Vec3 pivotInEye = behind ? Vec3{0, 0, nav.orbitDistance} : Vec3{0, 0, -nav.pivotDistance};
    Vec3 pivot = TransformPoint(nav.cameraInverse, pivotInEye);
    view.ButtonDown(MouseButton::kLeft, 175, 175, {true, false});
    view.Motion(215, 150);
    EXPECT_GT(Length(view.Navigation().eye), 1e-3f);
    ExpectVec(TransformPoint(view.Navigation().cameraMatrix, pivot), pivotInEye, 1e-3f);
  }
  ShownView shown;
  AppView& view = shown.view;
  Matrix4 before = view.Navigation().cameraMatrix;
  view.ButtonDown(MouseButton::kLeft, 175, 175, {});
  view.Motion(215, 150);
  ExpectVec(view.Navigation().eye, {0, 0, 0});
  EXPECT_NE(view.Navigation().cameraMatrix, before);
}

// Where a world point lands in the frame (pixels, row 0 at the bottom), and whether it is ahead.
struct OnScreen {
  float x, y;
  bool ahead;
};
OnScreen Project(const AppView& view, const Vec3& p) {
  Vec4 q = Apply(view.Navigation().monoMatrix, {p.x, p.y, p.z, 1.0f});
  return {q.x / q.w, q.y / q.w, TransformPoint(view.Navigation().cameraMatrix, p).z < 0.0f};
}

// "Orbit In Front" turns about the scene: over a whole turn, in drags of any direction, the
// centre of the scene stays on screen, and the eye comes back to where it started.
TEST(Rotation, OrbitInFrontKeepsTheSceneCentreOnScreenOverAFullTurn) {
  ViewTempFolder dir;
  ShownView shown;
  AppView& view = shown.view;
  ASSERT_TRUE(view.OpenFile(SaveFlatQP(dir / "flat.tavqp", 64, 3.0f, 0xFFFFFF).string()));
  const Box box = view.Navigation().sceneBox;
  const Vec3 centre = 0.5f * (box.min + box.max);
  EXPECT_NEAR(view.Navigation().pivotDistance, Length(centre - view.Navigation().eye), 1e-4f);
  const Vec3 start = view.Navigation().eye;

  // One pixel turns the trackball by 0.125 / 350 radians: 2 pi takes about 17600 pixels.
  const float turnPixels = 2.0f * 3.14159265f * 350.0f / 0.125f;
  struct Drag {
    const char* name;
    int dx, dy;  // pixels per motion event
  } drags[] = {{"right", 100, 0}, {"up", 0, -100}, {"diagonal", 70, 70}};
  for (const Drag& drag : drags) {
    SCOPED_TRACE(drag.name);
    view.Command(cmd::kReset);
    view.ButtonDown(MouseButton::kLeft, 175, 175, {true, false});
    float step = std::sqrt(float(drag.dx * drag.dx + drag.dy * drag.dy));
    int events = static_cast<int>(std::lround(turnPixels / step));
    int x = 175, y = 175;
    for (int i = 0; i < events; ++i) {
      x += drag.dx, y += drag.dy;
      view.Motion(x, y);
      OnScreen p = Project(view, centre);
      ASSERT_TRUE(p.ahead && p.x >= 0 && p.x < 350 && p.y >= 0 && p.y < 350)
          << "event " << i << ": " << p.x << ", " << p.y;
    }
    view.ButtonUp(MouseButton::kLeft, x, y);
    if (drag.dy == 0) ExpectVec(view.Navigation().eye, start, 0.02f);
  }
}

// With Restrict Movement an eye inside the box stays inside, turns included; an eye outside it
// (a pyramid's start pose) may still look around and orbit.
TEST(RestrictMovement, TurnsAreAllowedFromOutsideTheBoxButKeepAnInsideEyeIn) {
  ShownView shown;
  AppView& view = shown.view;
  view.Command(cmd::kRestrictMovement);
  // Inside the unit cube, orbiting about the point 1 ahead would reach the box's face.
  view.ButtonDown(MouseButton::kLeft, 175, 175, {true, false});
  for (int x = 175; x < 175 + 20000; x += 100) {
    view.Motion(x, 175);
    ASSERT_TRUE(view.Navigation().sceneBox.ContainsStrictly(view.Navigation().eye));
  }
  view.ButtonUp(MouseButton::kLeft, 0, 0);

  view.Command(cmd::kReset);
  view.Command(cmd::kRestrictMovement);  // off, to walk out
  while (view.Navigation().eye.z < 1.5f) view.KeyDown(keys::kDown);
  view.Command(cmd::kRestrictMovement);
  for (KeyModifiers modifiers : {KeyModifiers{}, KeyModifiers{true, false}}) {
    Matrix4 before = view.Navigation().cameraMatrix;
    view.ButtonDown(MouseButton::kLeft, 175, 175, modifiers);
    view.Motion(275, 175);
    view.ButtonUp(MouseButton::kLeft, 275, 175);
    EXPECT_NE(view.Navigation().cameraMatrix, before) << modifiers.shift;
  }
}

TEST(Rotation, ConstantVelocityTurnsByTheOffsetNotTheSpeed) {
  ShownView shown;
  AppView& view = shown.view;
  view.Command(cmd::kConstantVelocityMouse);
  view.ButtonDown(MouseButton::kLeft, 175, 175, {});
  view.Motion(175 + 35, 175);  // offset 0.2: a point 20 pixels right of (0, 0)
  float expected = 0.5f * 0.5f * 0.25f / 350.0f * 2.0f * 20.0f;
  EXPECT_NEAR(view.Navigation().trackball.b, expected, 1e-7f);
  view.Motion(175 + 35, 175);  // no motion, same offset: the same turn again
  EXPECT_NEAR(view.Navigation().trackball.b, 2.0f * expected, 1e-7f);
}

}  // namespace
}  // namespace tav
