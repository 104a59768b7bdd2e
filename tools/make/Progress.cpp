/*
 * Shows progress either as a bar redrawn in place on standard error or as lines on standard
 * output. The constructor turns Terminal into None when standard error is no terminal. Show writes
 * only when the whole percent or the label changes, and pads over a wider earlier bar; the
 * destructor ends the bar's line.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tav::make {

namespace {

ProgressOutput Effective(ProgressOutput output) {
  if (output == ProgressOutput::Terminal && isatty(STDERR_FILENO) != 1) return ProgressOutput::None;
  return output;
}

}  // namespace

ProgressBar::ProgressBar(ProgressOutput output) : output_(Effective(output)) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::Show(const std::string& label, double share) {
  if (!Active()) return;
  // E.g. share 0.456 gives 45; any share above 1 gives 100.
  const int percent = share > 0.0 ? int(std::min(share, 1.0) * 100.0) : 0;  // NaN: 0
  if (percent == lastPercent_ && label == lastLabel_) return;
  lastPercent_ = percent;
  lastLabel_ = label;
  if (output_ == ProgressOutput::Lines) {
    std::printf("%s %d %s\n", kProgressLineWord, percent, label.c_str());
    std::fflush(stdout);
    return;
  }
  constexpr int kWidth = 30;
  // Percent 45 fills 45 * 30 / 100 = 13 of the 30 places; the other 17 are dots.
  int filled = percent * kWidth / 100;
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kWidth - filled), '.');
  // A shorter label than the last one's leaves no rest of it behind.
  const int width = std::fprintf(stderr, "\r%s [%s] %3d%%", label.c_str(), bar.c_str(), percent);
  if (width > 0 && width < drawnWidth_) std::fprintf(stderr, "%*s", drawnWidth_ - width, "");
  std::fflush(stderr);
  drawnWidth_ = std::max(drawnWidth_, width);
  drawn_ = true;
}

}  // namespace tav::make
