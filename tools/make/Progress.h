// Progress of a long piece of work: a one-line bar on standard error for a person at a
// terminal, or lines on standard output for a program that runs tav (the window does).
#pragma once

#include <string>

namespace tav::make {

enum class ProgressOutput {
  None,
  Terminal,  // the bar, drawn only when standard error is a terminal
  // "progress PERCENT STAGE" lines on standard output, flushed one by one: PERCENT is a whole
  // number from 0 to 100 of the stage named by the rest of the line, and a line is written
  // only when the stage or the whole percent changes. Standard error keeps only what tav says
  // on failure, its reason last.
  Lines,
};

// The first word of every progress line.
inline constexpr char kProgressLineWord[] = "progress";

class ProgressBar {
 public:
  explicit ProgressBar(ProgressOutput output);
  ~ProgressBar();  // ends the bar's line if one was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Shows "label [#####.....]  45%" (or writes "progress 45 label") for share in 0..1.
  void Show(const std::string& label, double share);
  [[nodiscard]] bool Active() const { return output_ != ProgressOutput::None; }

 private:
  ProgressOutput output_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  int drawnWidth_ = 0;  // of the widest bar drawn
  std::string lastLabel_;
};

}  // namespace tav::make
