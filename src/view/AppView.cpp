// AppView: construction, the menu commands with their check marks, and the
// open-scene operation that turns a file into a scene by its extension.
#include "view/AppView.h"

#include <filesystem>

#include "image/ImageFactory.h"
#include "image/LayeredDepthImage.h"
#include "image/QuadImage.h"
#include "image/VoxelScene.h"
#include "platform/Debug.h"
#include "view/MenuTable.h"
#include "view/SceneSlots.h"

namespace tav {

void ViewHost::DebugText(std::string_view text) {
  DebugOutput(text);
}

AppView::AppView(ViewHost& host) : host_(host), scenes_(std::make_unique<SceneSlots>()) {}

AppView::~AppView() = default;

void AppView::RequestRedraw() {
  redrawRequest_ = true;
  host_.WorkPending();
}

void AppView::RaiseAnimationTick() {
  animationTick_ = true;
  host_.WorkPending();
}

// ---- commands ----

void AppView::Command(int id) {
  auto toggle = [this](bool& option) {
    option = !option;
    RequestRedraw();
  };
  auto toggleAndPush = [this](bool& option) {
    option = !option;
    PushOptions();
    RequestRedraw();
  };
  auto background = [this](std::uint32_t colour, bool horizon) {
    options_.backgroundColour = colour;
    options_.horizonBackground = horizon;
    RequestRedraw();
  };
  auto stereo = [this](int mode) {
    options_.stereoMode = mode;
    RequestRedraw();
  };

  switch (id) {
    case cmd::kFileOpen:
      return FileOpen();
    case cmd::kFileExit:
      return host_.CloseWindow();
    case cmd::kAbout:
      return host_.ShowAbout();

    case cmd::kReset:
      ResetCamera(viewportWidth_, viewportHeight_);
      return RequestRedraw();
    case cmd::kInstrument:
      options_.instrument = !options_.instrument;
      return;
    case cmd::kSinglePrecision:
      return toggle(options_.singlePrecision);
    case cmd::kTrunc:
      return toggle(options_.truncate);

    case cmd::kOrbitBehind:
      options_.orbitBehind = 1;
      return;
    case cmd::kOrbitInFront:
      options_.orbitBehind = 0;
      return;
    case cmd::kRelativeMouse:
      options_.relativeMouse = true;
      return;
    case cmd::kConstantVelocityMouse:
      options_.relativeMouse = false;
      return;
    case cmd::kRestrictMovement:
      options_.restrictMovement = !options_.restrictMovement;
      return;

    case cmd::kFalseColour:
      return toggleAndPush(options_.falseColour);
    case cmd::kSplat:
      return toggle(options_.splat);
    case cmd::kDepthCorrection:
      return toggleAndPush(options_.depthCorrection);
    case cmd::kBackfaceCulling:
      return toggleAndPush(options_.backfaceCulling);
    case cmd::kScanlineCulling:
      return toggleAndPush(options_.scanlineCulling);
    case cmd::kFrustumClipper:
      return toggleAndPush(options_.frustumClipping);
    case cmd::kFrontSegment:
      return toggle(options_.frontSegment);
    case cmd::kBackSegment:
      return toggle(options_.backSegment);
    case cmd::kEnvironmentMap:
      return toggle(options_.environmentMap);
    case cmd::kNearLayer:
      return toggle(options_.nearLayer);
    case cmd::kDepthAwareSplat:
      return toggle(options_.depthAwareSplat);
    case cmd::kFillHoles:
      return toggle(options_.fillHoles);

    case cmd::kBackgroundBlack:
      return background(0x000000, false);
    case cmd::kBackgroundGrey:
      return background(0xB2B2B2, false);
    case cmd::kBackgroundWhite:
      return background(0xFFFFFF, false);
    case cmd::kBackgroundBlue:
      return background(0x7F9FEF, false);
    case cmd::kBackgroundHorizon:
      return background(0x7F9FEF, true);

    case cmd::kStereoNone:
      return stereo(0);
    case cmd::kStereoColour:
      return stereo(1);
    case cmd::kStereoMono:
      return stereo(2);

    case cmd::kRunTest:
      options_.rowRepeat = !options_.rowRepeat;
      PushOptions();
      return RunTest();

    default:
      if (id >= cmd::kFalseColourMode1 && id <= cmd::kFalseColourMode7) {
        int mode = id - cmd::kFalseColourMode1 + 1;
        if (mode == 5) options_.sizeAccurate = 0;
        if (mode == 6) options_.sizeAccurate = 1;
        options_.falseColourMode = mode;
        PushOptions();
        RequestRedraw();
      }
      return;
  }
}

std::optional<bool> AppView::IsChecked(int id) const {
  switch (id) {
    case cmd::kInstrument:
      return options_.instrument;
    case cmd::kSinglePrecision:
      return options_.singlePrecision;
    case cmd::kTrunc:
      return options_.truncate;
    case cmd::kRestrictMovement:
      return options_.restrictMovement;
    case cmd::kFalseColour:
      return options_.falseColour;
    case cmd::kSplat:
      return options_.splat;
    case cmd::kDepthCorrection:
      return options_.depthCorrection;
    case cmd::kBackfaceCulling:
      return options_.backfaceCulling;
    case cmd::kScanlineCulling:
      return options_.scanlineCulling;
    case cmd::kFrustumClipper:
      return options_.frustumClipping;
    case cmd::kFrontSegment:
      return options_.frontSegment;
    case cmd::kBackSegment:
      return options_.backSegment;
    case cmd::kEnvironmentMap:
      return options_.environmentMap;
    case cmd::kNearLayer:
      return options_.nearLayer;
    case cmd::kDepthAwareSplat:
      return options_.depthAwareSplat;
    case cmd::kFillHoles:
      return options_.fillHoles;
    case cmd::kStereoNone:
      return options_.stereoMode == 0;
    case cmd::kStereoColour:
      return options_.stereoMode == 1;
    case cmd::kStereoMono:
      return options_.stereoMode == 2;
    default:
      return std::nullopt;
  }
}

// The switches an image keeps between frames. Frustum clipping goes with them
// so that a newly opened image follows the check mark the menu shows.
void AppView::CopyKeptSwitches(RenderOptions& o) const {
  o.depthCorrection = options_.depthCorrection;
  o.backfaceCull = options_.backfaceCulling;
  o.scanlineCull = options_.scanlineCulling;
  o.frustumClip = options_.frustumClipping;
  o.falseColour = options_.falseColour;
  o.falseColourMode = options_.falseColourMode;
  o.accurateSize = options_.sizeAccurate;
  o.repeatMiddleRow = options_.rowRepeat;
}

void AppView::PushOptions() {
  for (LayeredDepthImage* image : scenes_->ShownImages(displayMode_, currentImage_))
    CopyKeptSwitches(image->options);
}

// ---- opening scenes ----

void AppView::FileOpen() {
  if (std::optional<std::string> path = host_.ChooseFileToOpen()) {
    OpenFile(*path);
  } else {
    PushOptions();
  }
}

bool AppView::OpenFile(const std::string& path) {
  std::string oldPath = filePath_, oldTitle = fileTitle_, oldExtension = fileExtension_;
  std::filesystem::path p(path);
  filePath_ = path;
  host_.DebugText("Loading: " + path + "\n");
  fileTitle_ = p.filename().string();
  std::string extension = p.extension().string();
  fileExtension_ = extension.empty() ? "" : extension.substr(1);

  bool opened = OpenScene();
  if (!opened) {
    filePath_ = oldPath;
    fileTitle_ = oldTitle;
    fileExtension_ = oldExtension;
  }
  PushOptions();
  return opened;
}

bool AppView::OpenScene() {
  const std::filesystem::path path(filePath_);
  const std::string& ext = fileExtension_;
  DisplayMode mode = displayMode_;

  // Each kind is loaded completely before it replaces anything: a file that
  // cannot be read leaves the scene on show as it was.
  if (ext == "vox") {
    std::unique_ptr<VoxelScene> scene = OpenVoxelScene(path);
    if (!scene) return false;
    scenes_->voxels = std::move(scene);
    mode = DisplayMode::kVoxel;
  } else if (ext == "tavset") {
    if (!scenes_->OpenSet(path)) return false;
    mode = DisplayMode::kSet;
  } else if (ext == "tavpyr") {
    if (!scenes_->OpenPyramid(path)) return false;
    mode = DisplayMode::kPyramid;
  } else if (ext == "tavquad") {
    if (!scenes_->OpenQuad(path)) return false;
    mode = DisplayMode::kQuad;
  } else {
    std::unique_ptr<LayeredDepthImage> image = LoadImage(path);
    if (!image) return false;
    switch (image->header.Pixel()) {
      case PixelType::CP:
        mode = DisplayMode::kCP;
        break;
      case PixelType::QP:
        mode = DisplayMode::kQP;
        break;
      case PixelType::MRQP:
        mode = DisplayMode::kMRQP;
        break;
      default:
        break;
    }
    scenes_->ReplaceSingle(std::move(image));
    currentImage_ = scenes_->single.get();
  }
  displayMode_ = mode;
  if (mode == DisplayMode::kQuad) currentImage_ = scenes_->quad->top.get();
  if (currentImage_ && !scenes_->Owns(currentImage_)) currentImage_ = nullptr;
  loaded_ = true;

  SetWindowTitle();
  Command(cmd::kReset);
  return true;
}

void AppView::SetWindowTitle() {
  host_.SetTitle("Tav Viewer -- " + fileTitle_);
}

Box AppView::BoundsOf(const LayeredDepthImage* image) const {
  return scenes_->BoundsOf(image);
}

DepthImagePyramid* AppView::Pyramid() const {
  return scenes_->Pyramid();
}
DepthImageSet* AppView::ImageSet() const {
  return scenes_->Set();
}
VoxelScene* AppView::Voxels() const {
  return scenes_->voxels.get();
}
RTQuadImage* AppView::Quad() const {
  return scenes_->quad.get();
}

}  // namespace tav
