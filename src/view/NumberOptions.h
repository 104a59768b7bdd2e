// Numbers given to command-line options. A number is read whole (nothing may follow it), must
// be finite and must lie in the option's range; anything else gives the one-line error that
// the command prints, naming the option, what it takes and what was given. Every numeric
// option of every command goes through here, so that no value the commands cannot use (a NaN
// eye, a drag of 1e30 pixels, an infinite field of view) reaches the view or the ray tracer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tav {

// Both ends included.
struct NumberRange {
  double min;
  double max;
};

// Exactly values.size() comma-separated numbers (the usage spells them as `form`, such as
// "DX,DY,DZ"); the error message when the text is not that.
std::optional<std::string> ParseNumbers(std::string_view option, std::string_view form,
                                        const std::string& text, NumberRange range,
                                        std::span<float> values);

// The most frames `tav bench` and `tav render --frames` run.
inline constexpr long kMaxFrames = 1000000;

// One whole number in range.
std::optional<std::string> ParseWholeNumber(std::string_view option, const std::string& text,
                                            long min, long max, int& value);

}  // namespace tav
