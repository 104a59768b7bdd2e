// What the readers of model and cloud files share for the lines, words and numbers they read:
// numbers parsed without the locale, and the file's words quoted in their one-line reasons.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tav::make {

inline constexpr std::string_view kWordSpace = " \t\v\f";

// The words of a line separated by spaces and tabs, one after the other.
class Words {
 public:
  explicit Words(std::string_view line) : line_(line) {}

  bool Next(std::string_view& word) {
    const std::size_t start = line_.find_first_not_of(kWordSpace, at_);
    if (start == std::string_view::npos) return false;
    const std::size_t end = std::min(line_.find_first_of(kWordSpace, start), line_.size());
    word = line_.substr(start, end - start);
    at_ = end;
    return true;
  }

  // How many words are left, counting no further than most.
  int Left(int most) const {
    Words rest = *this;
    std::string_view ignored;
    int count = 0;
    while (count < most && rest.Next(ignored)) ++count;
    return count;
  }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
};

// Whether a number written in decimals, too large or too small for a double, is too large:
// its first significant digit's place plus its exponent is above zero.
inline bool HugeNumber(const char* first, const char* last) {
  long long place = 0;
  bool significant = false, point = false;
  const char* c = first;
  for (; c != last && *c != 'e' && *c != 'E'; ++c) {
    if (*c == '.') {
      point = true;
    } else if (*c == '-') {
      continue;
    } else if (!point) {
      significant = significant || *c != '0';
      if (significant) ++place;
    } else if (!significant) {
      significant = *c != '0';
      --place;
    }
  }
  if (!point || place > 0) --place;  // a whole part's first digit stands at its length less one
  long long exponent = 0;
  if (c != last) {
    const char* digits = c + 1 + (c + 1 != last && c[1] == '+');
    const auto [stop, ec] = std::from_chars(digits, last, exponent);
    if (ec == std::errc::result_out_of_range) exponent = *digits == '-' ? -(1LL << 40) : 1LL << 40;
  }
  return place + exponent > 0;
}

// A whole number in decimal digits, with an optional sign, and nothing else in the word.
inline bool ParseWholeNumber(std::string_view word, std::int64_t& value) {
  if (word.size() > 1 && word[0] == '+') word.remove_prefix(1);  // from_chars takes no plus
  const auto [stop, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && stop == word.data() + word.size();
}

// A number written in text, read as std::from_chars reads it (never by the locale), with a
// leading plus sign taken; one too large for a double is infinite, as a binary file would
// give it, and one too small is zero. False when the word is not one number as a whole.
inline bool ParseNumber(std::string_view word, double& value) {
  if (word.empty()) return false;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (word[0] == '+') {
    ++first;  // from_chars takes no plus sign, and a second sign is none
    if (first == last || *first == '-' || *first == '+') return false;
  }
  auto [stop, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range && stop == last) {
    // Its sign is kept either way.
    const double magnitude =
        HugeNumber(first, last) ? std::numeric_limits<double>::infinity() : 0.0;
    value = word[0] == '-' ? -magnitude : magnitude;
    return true;
  }
  return ec == std::errc() && stop == last;
}

// The line of the text from `at` on (without its '\n'), and `at` moved past it.
inline std::string_view NextLine(std::string_view text, std::size_t& at) {
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view line = text.substr(at, end - at);
  at = end < text.size() ? end + 1 : text.size();
  return line;
}

// A double as the nearest float, infinite beyond the float range (a plain conversion of such a
// value is undefined).
inline float ToFloat(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (value > kLargest) return std::numeric_limits<float>::infinity();
  if (value < -kLargest) return -std::numeric_limits<float>::infinity();
  return float(value);
}

// Text of the file as a message may show it: anything but printable ASCII as '?', so that the
// message stays one line.
inline std::string Printable(std::string_view text) {
  std::string printable(text);
  for (char& c : printable)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return printable;
}

// A word of the file in quotes, no longer than a line of a message needs.
inline std::string QuotedWord(std::string_view word) {
  std::string quoted = "\"";
  quoted.append(word.substr(0, 24));
  return quoted.append("\"");
}

}  // namespace tav::make
