// What AppView needs from the window it lives in. The desktop window, the
// command-line renderer and the tests each provide one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

struct FrameBuffer;

struct HostMessage {
  enum class Kind { kError, kReport };
  Kind kind = Kind::kError;
  std::string title;
  std::string text;
};

// What a host answers when asked to make a depth image of a model, point cloud or depth view
// (view/MadeScenes.h): the file it made, or the reason there is none (empty when the user
// cancelled).
struct MadeSceneResult {
  std::optional<std::string> path;
  std::string reason;
};

class ViewHost {
 public:
  virtual ~ViewHost() = default;

  // Text of status pane 0.
  virtual void SetStatusText(std::string_view text) = 0;
  // Texts of the panes beside it: the last frame's time and the samples it drew.
  virtual void SetFrameStatus(std::string_view frameTime, std::string_view samplesDrawn) = 0;
  // Text of the main window's title bar.
  virtual void SetTitle(std::string_view title) = 0;
  // Shows the frame (row 0 at the bottom) at the top-left of the view.
  virtual void Present(const FrameBuffer& frame) = 0;
  // The periodic animation timer (id 1, 50 ms); its ticks come back through
  // AppView::Timer.
  virtual void StartTimer(int id, int periodMs) = 0;
  virtual void StopTimer(int id) = 0;
  // Modal file-open dialog: the chosen full path, or nothing when cancelled.
  virtual std::optional<std::string> ChooseFileToOpen() = 0;
  // Modal folder-open dialog (for photogrammetry workspaces): the chosen folder, or nothing
  // when cancelled.
  virtual std::optional<std::string> ChooseFolderToOpen() { return std::nullopt; }
  // Modal save dialog for the frame (PNG or BMP): the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> ChooseImageToSave() = 0;
  // Modal About dialog.
  virtual void ShowAbout() = 0;
  // Modal help on every key and drag (the table of view/KeyHelp.h).
  virtual void ShowKeysAndMouse() = 0;
  // A modal message: an error the user must see, or a report in a fixed-width font.
  virtual void ShowMessage(const HostMessage& message) = 0;
  // Makes an image of a model, point cloud or depth view of width x height pixels
  // (PlanMadeScene), or finds the one made before. A host that cannot run tav says so.
  virtual MadeSceneResult MakeScene(const std::string& source, int width, int height);
  // The list of File > recent files changed; the host keeps it for the next start.
  virtual void RecentFilesChanged(const std::vector<std::string>& files) = 0;
  // File Exit.
  virtual void CloseWindow() = 0;
  // View > Fullscreen: the window covers the screen, or returns to its own size.
  virtual void SetFullscreen(bool fullscreen) = 0;
  // Keeps pointer events coming to the view during a drag outside it.
  virtual void CapturePointer(bool capture) = 0;
  // A redraw request or animation tick was raised: run AppView::IdleStep once
  // the event queue is empty.
  virtual void WorkPending() = 0;
  // The debug output channel.
  virtual void DebugText(std::string_view text);
  // The system clipboard's text (View > Copy View and Paste View); a host without one keeps
  // nothing and answers nothing.
  virtual void SetClipboardText(std::string_view text);
  virtual std::optional<std::string> ClipboardText();
};

}  // namespace tav
