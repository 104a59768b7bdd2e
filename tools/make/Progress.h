// A one-line progress bar on standard error, shown only when standard error is a terminal.
#pragma once

#include <string>

namespace tav::make {

class ProgressBar {
 public:
  // Draws nothing unless enabled and standard error is a terminal.
  explicit ProgressBar(bool enabled);
  ~ProgressBar();  // ends the line if one was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws "label [#####.....]  45%" for share in 0..1.
  void Show(const std::string& label, double share);
  [[nodiscard]] bool Active() const { return active_; }

 private:
  bool active_ = false;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::string lastLabel_;
};

}  // namespace tav::make
