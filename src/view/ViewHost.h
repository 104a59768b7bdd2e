// What AppView needs from the window it lives in. The desktop window, the
// command-line renderer and the tests each provide one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tav {

struct FrameBuffer;

class ViewHost {
 public:
  virtual ~ViewHost() = default;

  // Text of status pane 0.
  virtual void SetStatusText(std::string_view text) = 0;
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
  // Modal About dialog.
  virtual void ShowAbout() = 0;
  // File Exit.
  virtual void CloseWindow() = 0;
  // Keeps pointer events coming to the view during a drag outside it.
  virtual void CapturePointer(bool capture) = 0;
  // A redraw request or animation tick was raised: run AppView::IdleStep once
  // the event queue is empty.
  virtual void WorkPending() = 0;
  // The debug output channel.
  virtual void DebugText(std::string_view text);
};

}  // namespace tav
