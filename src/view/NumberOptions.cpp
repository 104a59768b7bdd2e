#include "view/NumberOptions.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tav {

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Given(const std::string& text) {
  return " (not '" + text + "')";
}

}  // namespace

std::optional<std::string> ParseNumbers(std::string_view option, std::string_view form,
                                        const std::string& text, NumberRange range,
                                        std::span<float> values) {
  const std::string what = std::string(option) + " takes " + std::string(form) + ", " +
                           (values.size() == 1 ? "a number" : "numbers") + " from " +
                           Number(range.min) + " to " + Number(range.max) + Given(text);
  // from_chars reads the same numbers whatever the process's locale (the window's is the
  // user's, where a decimal comma may be the rule); a plus sign and spaces before a number are
  // taken as the C library's reading took them.
  const char* p = text.c_str();
  const char* const last = p + text.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0 && (p == last || *p++ != ',')) return what;
    while (p != last && (*p == ' ' || *p == '\t')) ++p;
    if (p != last && *p == '+' && p + 1 != last && p[1] != '-' && p[1] != '+') ++p;
    // Read in double so that a value beyond float's range is seen as such, not as infinity.
    double value = 0.0;
    const auto [end, error] = std::from_chars(p, last, value);
    if (error != std::errc() || !std::isfinite(value) || value < range.min || value > range.max)
      return what;
    values[i] = static_cast<float>(value);
    p = end;
  }
  if (p != last) return what;
  return std::nullopt;
}

std::optional<std::string> ParseWholeNumber(std::string_view option, const std::string& text,
                                            long min, long max, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || parsed < min || parsed > max) {
    return std::string(option) + " takes a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + Given(text);
  }
  value = static_cast<int>(parsed);
  return std::nullopt;
}

}  // namespace tav
