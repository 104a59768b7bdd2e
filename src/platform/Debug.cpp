#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace tav {

static DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

void DebugOutput(std::string_view text) {
  if (Sink()) {
    Sink()(text);
    return;
  }
  const char* logPath = std::getenv("TAV_DEBUG_LOG");
  if (logPath != nullptr && *logPath != '\0') {
    if (std::FILE* log = std::fopen(logPath, "ab")) {
      std::fwrite(text.data(), 1, text.size(), log);
      std::fclose(log);
      return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

static std::string FormatList(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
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

}  // namespace tav
