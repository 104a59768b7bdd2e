// AppView: construction, the menu commands with their check marks, and the
// open-scene operation that turns a file into a scene by its extension.
#include "view/AppView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>

#include "image/Bmp.h"
#include "image/ImageFactory.h"
#include "image/LayeredDepthImage.h"
#include "image/Png.h"
#include "image/QuadImage.h"
#include "image/VoxelScene.h"
#include "platform/Debug.h"
#include "platform/FileNames.h"
#include "platform/RegularFile.h"
#include "view/MadeScenes.h"
#include "view/MenuTable.h"
#include "view/NavigationOptions.h"
#include "view/SceneSlots.h"

namespace tav {

// Writes to the debug channel, the same channel whose last line OpenFile and SaveImage read
// through DebugTap to explain a failure.
void ViewHost::DebugText(std::string_view text) {
  DebugOutput(text);
}

// The default host has no clipboard: copying a view is dropped and ClipboardText answers no text.
void ViewHost::SetClipboardText(std::string_view) {}

std::optional<std::string> ViewHost::ClipboardText() {
  return std::nullopt;
}

// The default host never makes an image: it answers no path with a reason, so OpenMadeSource shows
// that reason and answers false.
MadeSceneResult ViewHost::MakeScene(const std::string&, int, int) {
  return {std::nullopt,
          "a model, point cloud or depth view: make a depth image of it with tav make (or tav "
          "import) first, or open it in the viewer's window"};
}

namespace {

// For loaders that give no reason on the debug channel (a set file that does not open says
// so on standard error). Opened as the loaders open it, so a named pipe cannot block here.
std::string UnreadableReason(const std::string& path) {
  // If the file opens as a regular file the loader failed on its content, so only a general reason
  // is given; otherwise the reason OpenRegularFile filled in explains it.
  std::string reason;
  if (OpenRegularFile(path, reason).IsOpen()) return "the file could not be read";
  return reason;
}

}  // namespace

// The scene slots are created with the view, so every scenes_-> call below can rely on them being
// there.
AppView::AppView(ViewHost& host) : host_(host), scenes_(std::make_unique<SceneSlots>()) {}

AppView::~AppView() = default;

// Only raises a flag and tells the host that work is waiting; several requests before the flag is
// consumed amount to one.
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
  // toggle flips an option that only the view reads; toggleAndPush is for the options that
  // CopyKeptSwitches hands to images, so the shown images take the new value before the redraw.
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
    case cmd::kFileOpenFolder:
      return FileOpen(true);
    case cmd::kSaveImage:
      return FileSaveImage();
    case cmd::kFileExit:
      return host_.CloseWindow();
    case cmd::kAbout:
      return host_.ShowAbout();
    case cmd::kKeysAndMouse:
      return host_.ShowKeysAndMouse();
    // The flag is flipped before the host call, so IsChecked already reports the state being asked
    // for.
    case cmd::kFullscreen:
      fullscreen_ = !fullscreen_;
      return host_.SetFullscreen(fullscreen_);
    case cmd::kCopyView:
      // With no scene there is no view to copy: the clipboard keeps what it holds.
      if (loaded_) host_.SetClipboardText(NavigationText(*this));
      return;
    case cmd::kPasteView:
      PasteView();
      return;

    // The camera is reset to the current viewport size; OpenScene reaches this case after every
    // successful load.
    case cmd::kReset:
      ResetCamera(viewportWidth_, viewportHeight_);
      return RequestRedraw();
    // Instrumenting changes no picture, so there is no redraw.
    case cmd::kInstrument:
      options_.instrument = !options_.instrument;
      return;
    case cmd::kSinglePrecision:
      return toggle(options_.singlePrecision);
    case cmd::kTrunc:
      return toggle(options_.truncate);

    // The orbit and mouse choices only affect later navigation: no redraw and no push to the
    // images.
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
    // sizeAccurate is kept as 0 or 1 and reaches the images as accurateSize, which selects between
    // the approximate size table and the accurate rule.
    case cmd::kAccurateSize:
      options_.sizeAccurate = options_.sizeAccurate ? 0 : 1;
      PushOptions();
      return RequestRedraw();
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
    case cmd::kSmoothMagnified:
      return toggle(options_.smoothMagnified);

    case cmd::kBackgroundBlack:
      return background(0x000000, false);
    case cmd::kBackgroundGrey:
      return background(0xB2B2B2, false);
    case cmd::kBackgroundWhite:
      return background(0xFFFFFF, false);
    case cmd::kBackgroundBlue:
      return background(0x7F9FEF, false);
    // Horizon keeps the blue colour value and also sets horizonBackground.
    case cmd::kBackgroundHorizon:
      return background(0x7F9FEF, true);

    case cmd::kStereoNone:
      return stereo(0);
    case cmd::kStereoColour:
      return stereo(1);
    case cmd::kStereoMono:
      return stereo(2);

    // rowRepeat reaches the images as repeatMiddleRow, which makes PlanTraversal choose the
    // middle-row walk, so it is pushed before the test runs.
    case cmd::kRunTest:
      options_.rowRepeat = !options_.rowRepeat;
      PushOptions();
      return RunTest();

    default:
      // Recent-file ids map to indexes 0 to 3; OpenRecentFile ignores an index past the list's
      // end.
      if (id >= cmd::kRecentFile1 && id <= cmd::kRecentFile4)
        return OpenRecentFile(id - cmd::kRecentFile1);
      if (id >= cmd::kFalseColourMode1 && id <= cmd::kFalseColourMode7) {
        // Mode is the id's offset plus one: kFalseColourMode1 + 5 gives mode 6, which also
        // switches to accurate size; mode 5 switches to approximate. Ids matching no range do
        // nothing.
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

// Commands without a check mark, such as opening files or picking a background, answer no value
// rather than false.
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
    case cmd::kAccurateSize:
      return options_.sizeAccurate != 0;
    case cmd::kRunTest:
      return options_.rowRepeat;
    case cmd::kFullscreen:
      return fullscreen_;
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
    case cmd::kSmoothMagnified:
      return options_.smoothMagnified;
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
  // Only these switches travel to images; splat, segments, layers and the like stay in the view's
  // options.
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
  // Only the images the display mode currently shows receive the switches; other loaded images
  // keep what they last received.
  for (LayeredDepthImage* image : scenes_->ShownImages(displayMode_, currentImage_))
    CopyKeptSwitches(image->options);
}

// ---- opening scenes ----

void AppView::FileOpen(bool folder) {
  if (std::optional<std::string> path =
          folder ? host_.ChooseFolderToOpen() : host_.ChooseFileToOpen()) {
    OpenFile(*path);
  } else {
    // A cancelled chooser still pushes, so the shown images match the menu.
    PushOptions();
  }
}

bool AppView::OpenFile(const std::string& path) {
  // Made sources are diverted before the path and title fields change, since OpenMadeSource calls
  // back into OpenFile with the made image's path.
  if (IsMadeSource(path)) return OpenMadeSource(path);
  // OpenScene reads filePath_ and fileExtension_, so they are set first and the old values kept to
  // restore on failure.
  std::string oldPath = filePath_, oldTitle = fileTitle_, oldExtension = fileExtension_;
  std::filesystem::path p(path);
  filePath_ = path;
  host_.DebugText("Loading: " + path + "\n");
  fileTitle_ = p.filename().string();
  std::string extension = p.extension().string();
  // The extension loses its dot and keeps its case: "scene.vox" gives "vox", "scene.VOX" gives
  // "VOX", which OpenScene matches to no kind and passes to LoadImage; no extension gives "".
  fileExtension_ = extension.empty() ? "" : extension.substr(1);

  // The loaders give their reason as a line on the debug channel; the user sees it too.
  std::string reason;
  // Every path through the block below assigns opened.
  bool opened;
  {
    DebugTap tap;
    // Memory may run out on any of the loader's threads; what it allocated goes with the
    // exception, and the scene on show stays (every kind is loaded before it replaces it).
    try {
      opened = OpenScene();
      // The tap's last line is taken even on success but is only shown on failure.
      reason = tap.LastLine();
    } catch (const std::bad_alloc&) {
      opened = false;
      reason = "not enough memory to load it";
    }
  }
  if (opened) {
    RememberRecentFile(path);
  } else {
    filePath_ = oldPath;
    fileTitle_ = oldTitle;
    fileExtension_ = oldExtension;
    // A loader that left no line gets a reason from trying to open the file itself.
    if (reason.empty()) reason = UnreadableReason(path);
    host_.SetStatusText("Cannot open " + p.filename().string() + ": " + reason);
    host_.ShowMessage({HostMessage::Kind::kError, "Open", "Cannot open " + path + "\n" + reason});
  }
  // Pushed on both outcomes, so a newly shown image follows the menu's check marks.
  PushOptions();
  return opened;
}

// A model, point cloud or depth view opens as the image the host makes of it, captured as the
// view shows it now (its picture size; the viewer's lens is tav make's default). The recent
// files keep the source, which opens again from the host's cache while it is unchanged.
bool AppView::OpenMadeSource(const std::string& source) {
  host_.DebugText("Making: " + source + "\n");
  // The image is made at the current frame's size.
  MadeSceneResult made = host_.MakeScene(source, frame_.Width(), frame_.Height());
  if (!made.path) {
    if (!made.reason.empty()) {
      // On the debug channel too, where the loaders give theirs (tav render reads it there).
      DebugOutput("Cannot make an image of " + source + ": " + made.reason + "\n");
      const std::string name = std::filesystem::path(source).filename().string();
      host_.SetStatusText("Cannot open " + name + ": " + made.reason);
      host_.ShowMessage(
          {HostMessage::Kind::kError, "Open", "Cannot open " + source + "\n" + made.reason});
    }
    PushOptions();
    return false;
  }
  // OpenFile has already reported its own failure; on success it listed the made image, whose
  // entry is removed in the same normalised form so the source alone is remembered.
  if (!OpenFile(*made.path)) return false;
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(*made.path, failed);
  std::erase(recentFiles_, failed ? *made.path : absolute.lexically_normal().string());
  RememberRecentFile(source);
  return true;
}

void AppView::SetRecentFiles(std::vector<std::string> files) {
  // Trims to the cap without telling the host, unlike RememberRecentFile.
  if (files.size() > kRecentFileCount) files.resize(kRecentFileCount);
  recentFiles_ = std::move(files);
}

void AppView::RememberRecentFile(const std::string& path) {
  std::error_code failed;
  // Absolute, lexically normalised paths let one file under two spellings occupy one entry; if the
  // path cannot be made absolute it is kept as given.
  std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  std::string entry = failed ? path : absolute.lexically_normal().string();
  // A repeated entry moves to the front instead of appearing twice, then the list is capped.
  std::erase(recentFiles_, entry);
  recentFiles_.insert(recentFiles_.begin(), entry);
  if (recentFiles_.size() > kRecentFileCount) recentFiles_.resize(kRecentFileCount);
  host_.RecentFilesChanged(recentFiles_);
}

// A recent file that no longer opens leaves the list.
void AppView::OpenRecentFile(int index) {
  if (index < 0 || index >= static_cast<int>(recentFiles_.size())) return;
  // Copied, not referenced: OpenFile reorders recentFiles_ on success, and the erase below needs
  // the path after the list has changed.
  std::string path = recentFiles_[static_cast<std::size_t>(index)];
  if (OpenFile(path)) return;
  std::erase(recentFiles_, path);
  host_.RecentFilesChanged(recentFiles_);
}

// ---- saving the frame ----

void AppView::FileSaveImage() {
  if (std::optional<std::string> path = host_.ChooseImageToSave()) SaveImage(*path);
}

bool AppView::SaveImage(const std::string& path) {
  // The extension is compared with its dot, in lower case.
  const std::string ext = LowerExtension(path);
  std::string reason;
  bool written = false;
  if (ext != ".png" && ext != ".bmp") {
    reason = "the file name must end in .png or .bmp";
  } else {
    // The pixels' top byte is the renderer's flag, no colour: BMP would keep it.
    FrameBuffer picture = colourImage_;
    // Clearing the top byte of a copy leaves the frame's own flags untouched.
    for (std::uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;
    DebugTap tap;
    if (ext == ".png") {
      written = WritePng(path, picture);
    } else {
      ImageUtilWriteBMP(path, picture);
      // The BMP writer answers nothing, so it counts as written only when it put no line on the
      // debug channel.
      written = tap.LastLine().empty();
    }
    // For PNG the tap supplies the reason when WritePng fails; an empty one gets the general
    // reason below.
    reason = tap.LastLine();
  }
  if (!written) {
    if (reason.empty()) reason = "the file could not be written";
    host_.ShowMessage(
        {HostMessage::Kind::kError, "Save Image", "Cannot write " + path + "\n" + reason});
  }
  return written;
}

bool AppView::OpenScene() {
  const std::filesystem::path path(filePath_);
  const std::string& ext = fileExtension_;
  // Starting from the current mode lets an image whose pixel type has no case keep the previous
  // display mode.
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
    // Any extension not named above is handed to the depth image loader.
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
    // Only a single image sets currentImage_; the other kinds keep the old pointer until the
    // checks below.
    currentImage_ = scenes_->single.get();
  }
  displayMode_ = mode;
  // A quad scene shows its top image.
  if (mode == DisplayMode::kQuad) currentImage_ = scenes_->quad->top.get();
  // A pointer into a scene that has since been replaced is dropped, so it is never dereferenced.
  if (currentImage_ && !scenes_->Owns(currentImage_)) currentImage_ = nullptr;
  loaded_ = true;

  SetWindowTitle();
  // loaded_ is set first, so the reset's redraw sees a scene.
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
  // Null while no voxel scene has been opened.
  return scenes_->voxels.get();
}
RTQuadImage* AppView::Quad() const {
  // Null while no quad scene has been opened.
  return scenes_->quad.get();
}

}  // namespace tav
