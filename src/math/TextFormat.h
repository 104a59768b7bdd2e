#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "math/Matrix4.h"

namespace tav {

// printf-style formatting into a std::string, for the text dumps.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline std::string
FormatText(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Row r of m as "%f %f %f %f \n".
inline std::string FormatMatrixRow(const Matrix4& m, int r) {
  return FormatText("%f %f %f %f \n", m(r, 0), m(r, 1), m(r, 2), m(r, 3));
}

}  // namespace tav
