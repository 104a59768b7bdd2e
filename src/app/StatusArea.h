// The status bar's panes in two rows: the rate and eye line across the whole width, and under
// it the frame time, the samples drawn and the Caps Lock, Num Lock and Scroll Lock indicators.
// A window only as wide as the 350-pixel frame has no room for all of them in one row.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace tav {

class StatusArea : public QWidget {
  Q_OBJECT

 public:
  explicit StatusArea(QWidget* parent = nullptr);

  [[nodiscard]] QLabel* Message() const { return message_; }
  [[nodiscard]] QLabel* FrameTime() const { return frameTime_; }
  [[nodiscard]] QLabel* Samples() const { return samples_; }
  // The Caps Lock, Num Lock and Scroll Lock panes.
  [[nodiscard]] QLabel* Indicator(int index) const { return indicators_[index]; }
  void SetIndicators(bool caps, bool num, bool scroll);
  // The tab stop of the rate line: just past the widest rate.
  static int TabStop(const QFontMetrics& metrics);

 private:
  QLabel* message_ = nullptr;
  QLabel* frameTime_ = nullptr;
  QLabel* samples_ = nullptr;
  QLabel* indicators_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace tav
