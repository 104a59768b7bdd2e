#include "app/StatusArea.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextOption>

namespace tav {
namespace {

constexpr const char* kIndicatorText[3] = {"CAP", "NUM", "SCRL"};

// The rate line holds a tab between the rate and the eye position. A label's usual tab stops
// are so wide that a window only as wide as the frame would cut the position off; this one
// draws the same text with its tab stop just past the widest rate.
class StatusLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(StatusArea::TabStop(fontMetrics()));
    painter.drawText(QRectF(contentsRect()), text(), option);
  }
};

QLabel* Pane(QWidget* parent, const QString& text = QString()) {
  auto* label = new QLabel(text, parent);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

}  // namespace

StatusArea::StatusArea(QWidget* parent) : QWidget(parent) {
  message_ = new StatusLabel(this);
  // Long text never widens the window: the line's numbers keep to a fixed width instead.
  message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  message_->setMinimumWidth(1);

  frameTime_ = Pane(this);
  samples_ = Pane(this);
  auto* details = new QHBoxLayout;
  details->setContentsMargins(0, 0, 0, 0);
  details->addWidget(frameTime_);
  details->addWidget(samples_);
  details->addStretch(1);
  for (int i = 0; i < 3; ++i) {
    indicators_[i] = Pane(this, kIndicatorText[i]);
    details->addWidget(indicators_[i]);
  }

  auto* rows = new QGridLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setVerticalSpacing(1);
  rows->addWidget(message_, 0, 0);
  rows->addLayout(details, 1, 0);
}

int StatusArea::TabStop(const QFontMetrics& metrics) {
  return metrics.horizontalAdvance(QStringLiteral("hz: 00000.00 "));
}

void StatusArea::SetIndicators(bool caps, bool num, bool scroll) {
  const bool on[3] = {caps, num, scroll};
  for (int i = 0; i < 3; ++i) indicators_[i]->setEnabled(on[i]);
}

}  // namespace tav
