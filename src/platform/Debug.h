// The debug output channel: one string per call, used for load diagnostics and reports.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tav {

// Writes text as is (callers end their lines with '\n') to standard error, or appends it to
// the file named by the environment variable TAV_DEBUG_LOG when that is set. The variable is
// read on every call so that a process (or a test) can redirect the channel at any time.
void DebugOutput(std::string_view text);

// Formats like printf and sends the result through DebugOutput.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style formatting into a string (for diagnostic reasons built in several steps).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Routes the channel to a callable instead (tests capture diagnostics this way); an empty
// sink restores the default. Answers the previous sink.
using DebugSink = std::function<void(std::string_view)>;
DebugSink SetDebugSink(DebugSink sink);

// Keeps a copy of what the channel carries while it lives; the text still goes where it went
// before (a sink set earlier, or standard error and the log file). Taps nest.
class DebugTap {
 public:
  DebugTap();
  ~DebugTap();
  DebugTap(const DebugTap&) = delete;
  DebugTap& operator=(const DebugTap&) = delete;

  // The last line seen, without its line end: a loader's or writer's reason as it gives up.
  [[nodiscard]] std::string LastLine() const;

 private:
  DebugSink previous_;
  std::string text_;
};

}  // namespace tav
