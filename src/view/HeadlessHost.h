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
  void ShowAbout() override { ++aboutCount; }
  void CloseWindow() override { ++closeCount; }
  void CapturePointer(bool capture) override { captured = capture; }
  void WorkPending() override { ++workPendingCount; }
  void DebugText(std::string_view text) override {
    if (echoDebug) ViewHost::DebugText(text);
    debug.emplace_back(text);
  }

  std::string status;
  std::string title;
  FrameBuffer presented;
  int presentCount = 0;
  int timerId = 0;  // 0 while no timer runs
  int timerPeriodMs = 0;
  std::optional<std::string> nextOpenChoice;  // what the open dialog answers
  int aboutCount = 0;
  int closeCount = 0;
  bool captured = false;
  int workPendingCount = 0;
  bool echoDebug = false;  // also send the view's debug text to the debug channel
  std::vector<std::string> debug;
};

}  // namespace tav
