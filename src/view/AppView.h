// The viewer's core, free of any window toolkit: the loaded scene, every
// option, the navigating camera and the frame loop. A ViewHost connects it to a
// window (or to nothing, for the command-line renderer and the tests).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/FrameBuffer.h"
#include "math/Matrix4.h"
#include "math/Vec.h"
#include "math/ViewCamera.h"
#include "perf/IntervalTimer.h"
#include "render/HoleFill.h"
#include "render/SmoothMagnified.h"
#include "view/FrameGeometry.h"
#include "view/SceneBox.h"
#include "view/Trackball.h"
#include "view/ViewHost.h"
#include "view/VirtualKeys.h"

namespace tav {

class LayeredDepthImage;
class DepthImagePyramid;
class DepthImageSet;
class VoxelScene;
class RTQuadImage;
struct SceneSlots;
struct RenderOptions;
struct MeasuredEvents;

// Which scene kind is shown and how it is rendered.
enum class DisplayMode : std::int32_t {
  kNothing = 0,
  kQP = 4,
  kCP = 5,
  kMRQP = 6,
  kVoxel = 7,
  kLevels = 9,  // rendered like pyramids; no file sets it
  kPyramid = 10,
  kSet = 11,
  kQuad = 12,  // a ".tavquad" pair: top half then bottom half
};

// Every user-settable option with its start value.
struct ViewOptions {
  bool holdLevel = false;
  bool relativeMouse = true;
  bool splat = true;
  bool depthCorrection = true;
  bool environmentMap = false;
  bool nearLayer = false;  // "LDP": shown, read by nothing else
  bool backSegment = false;
  bool frontSegment = true;
  bool traversalU = false;
  bool traversalL = false;
  bool instrument = false;
  bool restrictMovement = false;
  bool backfaceCulling = false;
  bool scanlineCulling = false;
  bool frustumClipping = true;
  bool falseColour = false;
  bool truncate = true;
  bool singlePrecision = true;
  bool rowRepeat = false;
  bool horizonBackground = false;
  std::int32_t falseColourMode = 0;
  std::int32_t sizeAccurate = 0;
  std::int32_t stereoMode = 0;  // 0 none, 1 colour, 2 monochromatic
  std::uint32_t backgroundColour = 0xB2B2B2;
  std::uint32_t groundColour = 0x0A3C0A;
  std::int32_t orbitBehind = 0;
  // Footprints leave nearer surfaces alone and overwrite farther ones (TAVs menu).
  bool depthAwareSplat = true;
  // Pixels no sample reached inside a surface are filled from their neighbours (TAVs menu).
  bool fillHoles = true;
  // Magnified surfaces are smoothed between their samples' centres (TAVs menu).
  bool smoothMagnified = true;

  friend bool operator==(const ViewOptions&, const ViewOptions&) = default;
};

enum class MouseMode : std::int32_t {
  kNone = 99,
  kTranslate = 0,
  kPan = 1,
  kDolly = 2,
  kZoom = 3,
  kOrbit = 4,
  kPhaseScrub = 5,
  kAnimatedDolly = 6,
};

// The camera's reset frame: where it starts and which way its axes point.
struct CameraFrame {
  Vec3 origin;
  Vec3 view{0.0f, 0.0f, -1.0f};
  Vec3 up{0.0f, 1.0f, 0.0f};
  Vec3 right{1.0f, 0.0f, 0.0f};
};

// Navigation state. The camera's orientation is the trackball rotation applied
// after the frame's basis, so the world-to-eye matrix is
// trackball * frameMatrix * Translation(-eye).
struct NavigationState {
  MouseMode mouseMode = MouseMode::kNone;
  int lastX = 0, lastY = 0;              // pixels, y up from the bottom of the viewport
  int currentX = 0, currentY = 0;        // latest motion event
  float offsetX = 0.0f, offsetY = 0.0f;  // pointer offset from the centre, in [-1, 1]
  Vec3 movement;                         // camera coordinates: the next translation
  Vec3 eye;                              // world position of the camera
  CameraFrame frame;
  Box sceneBox;
  Vec3 target;  // pyramid and set scenes measure distance to it
  float targetDepth = 0.0f;
  float orbitDistance = 1.0f;  // "Orbit Behind": the pivot's distance behind the eye
  // "Orbit In Front" and the wheel: the pivot's distance ahead of the eye on the view axis.
  // The reset puts it at the scene box's centre; moves along the view axis carry it along.
  float pivotDistance = 1.0f;
  // Near and far of the second projection: the reset's, or those zooming sets.
  float secondNear = 0.1f;
  float secondFar = 10000.0f;
  float keyStep = 0.005f;
  int pivot = 0;       // keys T (1) and O (0)
  float phase = 0.0f;  // animation phase, radians
  Trackball trackball;

  Matrix4 frameMatrix;   // BasisRotation(right, up, view) of the frame
  Matrix4 cameraMatrix;  // world to eye
  Matrix4 cameraInverse;
  Matrix4 monoMatrix;  // viewport * first projection * cameraMatrix
  Matrix4 viewportMatrix;
  Matrix4 firstProjection;  // near 1, far -1: what the renderers expect
  Matrix4 secondProjection;
};

class AppView {
 public:
  // The frame's size at the first start; afterwards it follows the window.
  static constexpr int kSurfaceSize = 350;
  static constexpr int kMaxFrameSide = 16384;
  static constexpr float kStartFov = 0.7853982f;  // pi/4
  static constexpr int kTimerId = 1;
  static constexpr int kTimerPeriodMs = 50;
  // The field of view stays in this range (radians): past pi the picture turns inside out.
  static constexpr float kMinFieldOfView = 0.017f;
  static constexpr float kMaxFieldOfView = 3.0f;
  // File > recent files.
  static constexpr int kRecentFileCount = 4;

  explicit AppView(ViewHost& host);
  ~AppView();
  AppView(const AppView&) = delete;
  AppView& operator=(const AppView&) = delete;

  // ---- start-up and scenes ----
  // The view became visible with a frame of width x height pixels: creates the frame
  // surface, resets the camera and requests a redraw.
  void FirstShow(int width = kSurfaceSize, int height = kSurfaceSize);
  // The frame follows the window: a new size keeps the pose and the field of view across the
  // shorter side, and asks for a redraw. Sides are kept within 1 to kMaxFrameSide.
  void SetFrameSize(int width, int height);
  [[nodiscard]] int FrameWidth() const { return viewportWidth_; }
  [[nodiscard]] int FrameHeight() const { return viewportHeight_; }
  // Opens a scene as a confirmed File Open would (the path from a command line
  // or a script). Answers whether this file was loaded; a file that cannot be
  // read leaves the previous scene, title and camera as they were.
  bool OpenFile(const std::string& path);
  // The last scenes opened, newest first; the host keeps them between runs.
  [[nodiscard]] const std::vector<std::string>& RecentFiles() const { return recentFiles_; }
  void SetRecentFiles(std::vector<std::string> files);
  // Writes the frame on show as PNG or BMP, chosen by the extension (any case). A failure
  // shows a message with the reason; answers whether the file was written.
  bool SaveImage(const std::string& path);

  // ---- commands and input ----
  void Command(int id);
  // The check mark of a menu entry: nothing for entries that never show one.
  [[nodiscard]] std::optional<bool> IsChecked(int id) const;
  void ButtonDown(MouseButton button, int x, int y, KeyModifiers modifiers);
  void ButtonUp(MouseButton button, int x, int y);
  void Motion(int x, int y);
  void KeyDown(int virtualKey);
  // Wheel notches, positive away from the user: a dolly toward the orbit pivot (never through
  // it), or with Control a zoom. Fine-grained wheels and touchpads give parts of a notch, which
  // move as smoothly: each part keeps its share of the notch's tenth.
  void Wheel(float notches, KeyModifiers modifiers);

  // ---- frame loop ----
  // Renders what is pending; answers false (no more idle work wanted).
  bool IdleStep();
  // The window must be repainted: render and present now, then once more on
  // the next idle step.
  void Paint();
  // A tick of the animation timer.
  void Timer(int id);
  // Renders one frame, stereo or mono as the options say, into the colour
  // image without presenting it (the measured frame repeats this).
  void RenderScene();
  // Draws the frame, stereo or mono, into the render frame as its geometry stands.
  void DrawScene();
  // The plain frame: floating-point modes, RenderScene, present.
  void PlainFrame();
  // Timed frame with the status line, instrumented when the option is on.
  void RenderAndPresent();
  void Present();

  // ---- navigation operations other code calls ----
  void ResetCamera(int width, int height);
  void ApplyTranslation();
  void ApplyRotation();
  [[nodiscard]] bool MovementAllowed(const Vec3& eye) const;
  // Field of view in radians across the frame's shorter side (kept in [kMinFieldOfView,
  // kMaxFieldOfView]), rebuilding both projections. The camera record's fov is the one across
  // the width, as in every camera record.
  void SetFieldOfView(float fov);
  [[nodiscard]] float FieldOfView() const { return lens_; }
  // Puts the eye at `eye` looking at `target` with `up` as the scene's up (each kept as it is
  // when not given), as a user's navigation would: the mouse and keys carry on from there and
  // orbiting turns about the target. Answers false, changing nothing, for an eye on the target
  // or a zero up.
  bool PlaceCamera(std::optional<Vec3> eye, std::optional<Vec3> target, std::optional<Vec3> up);
  // The surface point the last frame shows at picture pixel (x, y) (y from the top), or at the
  // nearest pixel within a few that shows one (a sparse cloud's dots lie apart); none over the
  // background, or when the frame keeps no depth (Depth-Aware Splat and Fill Holes both off).
  [[nodiscard]] std::optional<Vec3> SurfacePointAt(int x, int y) const;
  // A double-click: turns the eye to face the surface point at (x, y), which becomes the pivot
  // ahead (orbits turn about it, the wheel dollies toward it). False, changing nothing, where
  // no surface is drawn there.
  bool FocusAt(int x, int y);
  // View > Paste View: the view the clipboard's navigation options describe (Copy View's, or a
  // `tav render` line's), taken from the opening pose as the commands take them. Bad options
  // show a message and leave the view as it was.
  bool PasteView();

  // ---- hooks of the measured and scripted frames ----
  void InstrumentedFrame();
  void RunTest();
  void AnimationStep();
  void SnapshotFlight();
  // The events and counts of the last measured frame (all zero before the first).
  [[nodiscard]] static const MeasuredEvents& LastMeasuredFrame();

  // ---- state ----
  [[nodiscard]] const ViewOptions& Options() const { return options_; }
  [[nodiscard]] const NavigationState& Navigation() const { return nav_; }
  NavigationState& MutableNavigation() { return nav_; }
  [[nodiscard]] const ViewCamera& Camera() const { return camera_; }
  [[nodiscard]] DisplayMode Mode() const { return displayMode_; }
  [[nodiscard]] bool Loaded() const { return loaded_; }
  [[nodiscard]] bool RedrawRequested() const { return redrawRequest_; }
  [[nodiscard]] bool AnimationTickPending() const { return animationTick_; }
  [[nodiscard]] bool TimerRunning() const { return timerRunning_; }
  [[nodiscard]] const std::string& FileTitle() const { return fileTitle_; }
  [[nodiscard]] const std::string& FileExtension() const { return fileExtension_; }
  [[nodiscard]] LayeredDepthImage* CurrentImage() const { return currentImage_; }
  [[nodiscard]] LayeredDepthImage* ActiveImage() const { return activeImage_; }
  [[nodiscard]] DepthImagePyramid* Pyramid() const;
  [[nodiscard]] DepthImageSet* ImageSet() const;
  [[nodiscard]] VoxelScene* Voxels() const;
  [[nodiscard]] RTQuadImage* Quad() const;
  [[nodiscard]] bool HasSurface() const { return hasSurface_; }
  // What the last rendered image reported.
  [[nodiscard]] const RenderStats& LastStats() const { return lastStats_; }
  // Samples drawn by the last frame, over every image it rendered.
  [[nodiscard]] std::int64_t FrameSamples() const { return frameSamples_; }
  // The world-space box of an image's samples, measured when it was loaded.
  [[nodiscard]] Box BoundsOf(const LayeredDepthImage* image) const;

  void RequestRedraw();
  void RaiseAnimationTick();
  // Writes the rate and eye line to the status pane, and the frame time and samples drawn to
  // theirs.
  void WriteStatusLine(double rate);
  // The horizon row for a frame of height rows (rows below it are ground).
  [[nodiscard]] int HorizonRow(int height) const;
  // The presented picture's size and where it sits in the frame the renderers draw.
  [[nodiscard]] const FrameGeometry& Frame() const { return frame_; }

 private:
  // Opens what the host's open dialog chooses: a file, or with `folder` a folder.
  void FileOpen(bool folder = false);
  void FileSaveImage();
  void OpenRecentFile(int index);
  void RememberRecentFile(const std::string& path);
  bool OpenScene();
  bool OpenMadeSource(const std::string& source);
  // Copies the menu switches an image keeps between frames into its options.
  void CopyKeptSwitches(RenderOptions& o) const;
  // Gives the shown images the kept switches.
  void PushOptions();
  void SetWindowTitle();
  void MonoFrame(FrameBuffer& target);
  void StereoFrame();
  // Fills the background and, when a frame option reads it, empties the depth buffer, which
  // it returns (else null).
  float* ClearFrame(FrameBuffer& target);
  void RenderImage(LayeredDepthImage& image, FrameBuffer& target, float* depth);
  void RenderVoxels(VoxelScene& voxels, FrameBuffer& target, float* depth);
  LayeredDepthImage* ChooseActiveImage();
  // The distance pyramid levels are chosen by: the viewing distance as the start lens on a
  // picture of the start size would need it to show samples as large as this view does.
  [[nodiscard]] float LevelDistance(float distance) const;
  void RebuildMatrices();
  void RebuildProjections(float fov);
  [[nodiscard]] float VerticalFieldOfView() const;
  // The picture's size and the render frame's margin (FrameGeometry), with their buffers.
  void CreateSurface(int width, int height, int margin);
  void UpdateCameraRecord();
  // Whether restricted movement lets a turn about a pivot put the eye at `eye`.
  [[nodiscard]] bool TurnAllowed(const Vec3& eye) const;
  // The closest the pivot ahead comes to the eye.
  [[nodiscard]] float MinimumPivotDistance() const;
  void MovedByUser();

  ViewHost& host_;
  ViewOptions options_;
  NavigationState nav_;
  ViewCamera camera_;
  DisplayMode displayMode_ = DisplayMode::kNothing;
  bool loaded_ = false;

  std::string filePath_;
  std::string fileTitle_;
  std::string fileExtension_;
  std::vector<std::string> recentFiles_;

  std::unique_ptr<SceneSlots> scenes_;
  LayeredDepthImage* currentImage_ = nullptr;  // borrowed from one of the slots
  LayeredDepthImage* activeImage_ = nullptr;

  bool hasSurface_ = false;
  FrameGeometry frame_;
  // The margin the next frame takes, which follows how far the last frame's footprints
  // reached (the largest of its images', frameReach_).
  int nextMargin_ = FrameGeometry::kMargin;
  int frameReach_ = 0;
  FrameBuffer colourImage_;  // the presented picture
  // Frames the renderers draw (the picture with its margin) and their depth buffer.
  FrameBuffer renderImage_;
  FrameBuffer secondEyeImage_;
  std::vector<float> depth_;
  // The matrix the depth buffer's frame was drawn with: the view may have moved since.
  Matrix4 depthMatrix_;
  HoleFiller holeFiller_;
  MagnifiedSmoother smoother_;
  float lens_ = kStartFov;  // the field of view across the shorter side
  int viewportWidth_ = kSurfaceSize;
  int viewportHeight_ = kSurfaceSize;
  IntervalTimer frameTimer_;
  RenderStats lastStats_;
  std::int64_t frameSamples_ = 0;
  // The animation step has chosen the set member; its frame draws that one.
  bool memberChosenByStep_ = false;

  bool redrawRequest_ = false;
  bool animationTick_ = false;
  bool timerRunning_ = false;
  bool fullscreen_ = false;  // View > Fullscreen; Esc leaves it
};

}  // namespace tav
