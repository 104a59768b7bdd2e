// The progress `tav make` and `tav import` report to a program that runs them (their
// --progress-lines): one line "progress PERCENT STAGE" on standard output per change of stage
// or whole percent, PERCENT from 0 to 100 of the stage named by the rest of the line. The window
// shows it in the dialog it runs tav behind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tav {

struct MakeProgress {
  int percent = 0;  // 0..100 of the stage
  std::string stage;

  bool operator==(const MakeProgress&) const = default;
};

// The longest stage a line may name; longer lines are not progress lines.
inline constexpr std::size_t kLongestProgressStage = 120;

// What one line says (without its newline; a carriage return at its end is allowed): the word
// "progress", one space, the percent in at most three digits, one space, and a stage of
// printable ASCII. Nothing for any other line (tav's other output, a damaged or cut line).
[[nodiscard]] std::optional<MakeProgress> ParseProgressLine(std::string_view line);

// Standard output as it arrives in pieces: whole lines are parsed, a line cut between two
// pieces is kept until its end comes, and the last progress line read is the one to show.
class ProgressLines {
 public:
  // Answers whether a new progress line was read.
  bool Feed(std::string_view bytes);
  [[nodiscard]] const std::optional<MakeProgress>& Latest() const { return latest_; }

 private:
  std::string partial_;
  bool overlong_ = false;  // the line being read is already too long to be a progress line
  std::optional<MakeProgress> latest_;
};

// How much of tav's standard error the window keeps: the reason of a failure is its last line,
// and a child that writes on and on must not fill the window's memory.
inline constexpr std::size_t kKeptErrorBytes = std::size_t{16} << 10;

// Standard error as it arrives in pieces, of which only the end is kept: Text() is the last
// kKeptErrorBytes written (all of it while there is less), however much comes.
class ErrorTail {
 public:
  void Feed(std::string_view bytes);
  [[nodiscard]] std::string_view Text() const;

 private:
  // Up to twice the kept bytes, so that the front is dropped once per kept length written
  // rather than with every piece.
  std::string kept_;
};

}  // namespace tav
