// A ViewHost without a window: keeps what the view shows and asks for, so that
// the command-line renderer and the tests can drive AppView directly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/FrameBuffer.h"
#include "view/ViewHost.h"

namespace tav {

class HeadlessHost : public ViewHost {
 public:
  void SetStatusText(std::string_view text) override { status = text; }
  void SetFrameStatus(std::string_view frameTime, std::string_view samplesDrawn) override {
    frameTimeText = frameTime;
    samplesText = samplesDrawn;
  }
  void SetTitle(std::string_view text) override { title = text; }
  void Present(const FrameBuffer& frame) override {
    presented = frame;
    ++presentCount;
  }
  void StartTimer(int id, int periodMs) override {
    timerId = id;
    timerPeriodMs = periodMs;
  }
  void StopTimer(int) override { timerId = 0; }
  std::optional<std::string> ChooseFileToOpen() override { return nextOpenChoice; }
  std::optional<std::string> ChooseFolderToOpen() override { return nextFolderChoice; }
  std::optional<std::string> ChooseImageToSave() override { return nextSaveChoice; }
  void ShowAbout() override { ++aboutCount; }
  void ShowKeysAndMouse() override { ++keysAndMouseCount; }
  void ShowMessage(const HostMessage& message) override { messages.push_back(message); }
  MadeSceneResult MakeScene(const std::string& source, int width, int height) override {
    madeRequests.push_back({source, width, height});
    return nextMade ? *nextMade : ViewHost::MakeScene(source, width, height);
  }
  void RecentFilesChanged(const std::vector<std::string>& files) override { recent = files; }
  void CloseWindow() override { ++closeCount; }
  void SetFullscreen(bool on) override { fullscreen = on; }
  void CapturePointer(bool capture) override { captured = capture; }
  void WorkPending() override { ++workPendingCount; }
  void SetClipboardText(std::string_view text) override { clipboard = text; }
  std::optional<std::string> ClipboardText() override { return clipboard; }
  void DebugText(std::string_view text) override {
    if (echoDebug) ViewHost::DebugText(text);
    debug.emplace_back(text);
  }

  std::string status;
  std::string frameTimeText;
  std::string samplesText;
  std::string title;
  FrameBuffer presented;
  int presentCount = 0;
  int timerId = 0;  // 0 while no timer runs
  int timerPeriodMs = 0;
  std::optional<std::string> nextOpenChoice;    // what the open dialog answers
  std::optional<std::string> nextFolderChoice;  // what the folder dialog answers
  std::optional<std::string> nextSaveChoice;    // what the save dialog answers
  int aboutCount = 0;
  int keysAndMouseCount = 0;
  std::vector<HostMessage> messages;
  std::vector<std::string> recent;  // the list last handed over for keeping
  // What MakeScene answers (by default, that it cannot run tav), and what it was asked.
  std::optional<MadeSceneResult> nextMade;
  struct MadeRequest {
    std::string source;
    int width = 0, height = 0;
  };
  std::vector<MadeRequest> madeRequests;
  int closeCount = 0;
  bool fullscreen = false;
  bool captured = false;
  int workPendingCount = 0;
  bool echoDebug = false;  // also send the view's debug text to the debug channel
  std::vector<std::string> debug;
  std::optional<std::string> clipboard;
};

}  // namespace tav
