/*
 * Sends debug text to one process-wide sink when set, otherwise to the TAV_DEBUG_LOG file or
 * standard error. DebugTap installs a sink that records text and forwards it to the sink it
 * replaced, then restores that sink when destroyed. Taps must therefore end in reverse order of
 * creation.
 */
#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace tav {

static DebugSink& Sink() {
  // A function-local static built on first use, so calls made during static initialization find it
  // constructed.
  static DebugSink sink;
  return sink;
}

// Standard error, or the log file named by TAV_DEBUG_LOG.
static void WriteUnrouted(std::string_view text) {
  const char* logPath = std::getenv("TAV_DEBUG_LOG");
  if (logPath != nullptr && *logPath != '\0') {
    // Opened and closed on every call so each text reaches the file at once; if the open fails the
    // text goes to stderr.
    if (std::FILE* log = std::fopen(logPath, "ab")) {
      std::fwrite(text.data(), 1, text.size(), log);
      std::fclose(log);
      return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void DebugOutput(std::string_view text) {
  if (Sink()) {
    Sink()(text);
    return;
  }
  WriteUnrouted(text);
}

static std::string FormatList(const char* format, std::va_list args) {
  std::va_list copy;
  // vsnprintf consumes a va_list, so the sizing pass uses a copy and the real pass uses the
  // original.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // A negative length (encoding error) or an empty result yields an empty string.
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    // size() + 1 lets vsnprintf put its NUL in the string's terminator slot; length 5 writes 6
    // bytes.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  return text;
}

void DebugPrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  if (!text.empty()) DebugOutput(text);
}

std::string FormatString(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  return text;
}

DebugSink SetDebugSink(DebugSink sink) {
  return std::exchange(Sink(), std::move(sink));
}

DebugTap::DebugTap() {
  previous_ = SetDebugSink([this](std::string_view text) {
    text_.append(text);
    if (previous_) {
      previous_(text);
    } else {
      // With no earlier sink it writes to the unrouted outputs directly, since DebugOutput would
      // call back into this tap.
      WriteUnrouted(text);
    }
  });
}

DebugTap::~DebugTap() {
  SetDebugSink(std::move(previous_));
}

std::string DebugTap::LastLine() const {
  std::string_view text = text_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (std::size_t newline = text.rfind('\n'); newline != std::string_view::npos)
    text.remove_prefix(newline + 1);
  return std::string(text);
}

}  // namespace tav
