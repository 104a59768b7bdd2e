/*
 * Parses option values into floats or whole numbers within a given range, answering one error
 * message that names the option, the expected form, the range and the text that was given.
 */
#include "tav/NumberOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tav::cli {

namespace {

std::string Number(double value) {
  char text[32];
  // %g prints range limits compactly: 1e12 as 1e+12 and 0.7854 as 0.7854.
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
  const char* p = text.c_str();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each value after the first must follow a comma; "1,2" for three values fails here on the
    // terminating NUL.
    if (i > 0 && *p++ != ',') return what;
    char* end = nullptr;
    errno = 0;
    // Read in double so that a value beyond float's range is seen as such, not as infinity.
    const double value = std::strtod(p, &end);
    // isfinite refuses "inf" and "nan", which strtod accepts.
    if (end == p || errno == ERANGE || !std::isfinite(value) || value < range.min ||
        value > range.max) {
      return what;
    }
    values[i] = static_cast<float>(value);
    p = end;
  }
  if (*p != '\0') return what;
  return std::nullopt;
}

std::optional<std::string> ParseWholeNumber(std::string_view option, const std::string& text,
                                            long min, long max, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The *end check refuses trailing text such as "12abc", and end == text refuses an empty value.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || parsed < min || parsed > max) {
    return std::string(option) + " takes a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + Given(text);
  }
  value = static_cast<int>(parsed);
  return std::nullopt;
}

}  // namespace tav::cli
