#include "app/AppMainFrame.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTextOption>
#include <QVBoxLayout>
#include <cstdio>

#include "app/LockKeys.h"
#include "view/MenuTable.h"

namespace tav {
namespace {

constexpr const char* kIndicatorText[3] = {"CAP", "NUM", "SCRL"};

void AddEntries(AppMainFrame* frame, QMenu* menu, std::span<const MenuEntry> entries) {
  for (const MenuEntry& entry : entries) {
    if (entry.IsSeparator()) {
      menu->addSeparator();
    } else if (entry.IsSubmenu()) {
      QMenu* sub = menu->addMenu(QString::fromUtf8(entry.text));
      AddEntries(frame, sub, entry.submenu);
      QObject::connect(sub, &QMenu::aboutToShow, frame,
                       [frame, sub] { frame->RefreshChecks(sub); });
    } else {
      // The table writes an accelerator after a tab ("&Open...\tCtrl+O").
      QString text = QString::fromUtf8(entry.text);
      QString shortcut = text.section('\t', 1);
      QAction* action = menu->addAction(text.section('\t', 0, 0));
      if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
      action->setData(entry.id);
      action->setCheckable(frame->View().IsChecked(entry.id).has_value());
      int id = entry.id;
      QObject::connect(action, &QAction::triggered, frame,
                       [frame, id] { frame->View().Command(id); });
    }
  }
}

}  // namespace

AppMainFrame::AppMainFrame(QWidget* parent) : QMainWindow(parent) {
  viewWidget_ = new ViewWidget(this);
  view_ = std::make_unique<AppView>(*this);
  viewWidget_->SetView(view_.get());
  setCentralWidget(viewWidget_);
  BuildMenus();
  BuildStatusBar();
  setWindowTitle("Tav Viewer -- " + QString::fromStdString(doc_.Title()));

  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(0);
  connect(&idleTimer_, &QTimer::timeout, this, [this] { RunIdleStep(); });
  connect(&animationTimer_, &QTimer::timeout, this, [this] { view_->Timer(animationTimerId_); });
  connect(viewWidget_, &ViewWidget::KeyPressed, this, [this](int) { UpdateIndicators(); });
  viewWidget_->setFocus();
}

AppMainFrame::~AppMainFrame() {
  viewWidget_->SetView(nullptr);
}

void AppMainFrame::BuildMenus() {
  for (const Menu& menu : MenuBar()) {
    QMenu* qmenu = menuBar()->addMenu(QString::fromUtf8(menu.title));
    AddEntries(this, qmenu, menu.entries);
    connect(qmenu, &QMenu::aboutToShow, this, [this, qmenu] { RefreshChecks(qmenu); });
  }
}

namespace {

// The rate line holds a tab between the rate and the eye position. A label's usual tab stops
// are so wide that the window, only as wide as the frame, would cut the position off; this
// one draws the same text with its tab stop just past the widest usual rate.
class StatusLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(fontMetrics().horizontalAdvance(QStringLiteral("hz: 0000.00  ")));
    painter.drawText(QRectF(contentsRect()), text(), option);
  }
};

}  // namespace

void AppMainFrame::BuildStatusBar() {
  message_ = new StatusLabel(this);
  statusBar()->addWidget(message_, 1);
  // Smaller indicators leave the rate line room in a window only as wide as the frame.
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  for (int i = 0; i < 3; ++i) {
    indicators_[i] = new QLabel(kIndicatorText[i], this);
    indicators_[i]->setFont(small);
    indicators_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addPermanentWidget(indicators_[i]);
  }
  UpdateIndicators();
}

void AppMainFrame::RefreshChecks(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->menu()) RefreshChecks(action->menu());
    if (!action->isCheckable()) continue;
    if (std::optional<bool> checked = view_->IsChecked(action->data().toInt()))
      action->setChecked(*checked);
  }
}

bool AppMainFrame::OpenScene(const std::string& path) {
  bool opened = view_->OpenFile(path);
  if (opened) doc_.SetPath(path);
  return opened;
}

void AppMainFrame::UpdateIndicators() {
  LockKeyState state = ReadLockKeys();
  bool on[3] = {state.caps, state.num, state.scroll};
  for (int i = 0; i < 3; ++i) indicators_[i]->setEnabled(on[i]);
}

bool AppMainFrame::event(QEvent* event) {
  if (event->type() == QEvent::KeyRelease || event->type() == QEvent::WindowActivate)
    UpdateIndicators();
  return QMainWindow::event(event);
}

// ---- ViewHost ----

void AppMainFrame::SetStatusText(std::string_view text) {
  message_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // At once, unless a paint of the view is in progress (nested repaints are not allowed).
  if (viewWidget_->Painting()) {
    statusBar()->update();
  } else {
    statusBar()->repaint();
  }
}

void AppMainFrame::SetTitle(std::string_view title) {
  setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

void AppMainFrame::Present(const FrameBuffer& frame) {
  ++presentCount_;
  viewWidget_->PresentFrame(frame);
}

void AppMainFrame::StartTimer(int id, int periodMs) {
  animationTimerId_ = id;
  animationTimer_.start(periodMs);
}

void AppMainFrame::StopTimer(int) {
  animationTimer_.stop();
}

std::optional<std::string> AppMainFrame::ChooseFileToOpen() {
  QFileDialog dialog(nullptr, "Open");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("tav");
  dialog.selectFile("*.*");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void AppMainFrame::ShowAbout() {
  std::unique_ptr<QDialog> dialog(MakeAboutDialog(this));
  dialog->exec();
}

void AppMainFrame::CloseWindow() {
  close();
}

void AppMainFrame::CapturePointer(bool capture) {
  if (capture) {
    viewWidget_->grabMouse();
  } else {
    viewWidget_->releaseMouse();
  }
}

// The idle step runs from a zero-interval timer, which Qt fires only once the event queue is
// empty; it is started only while the view has something pending, so an idle viewer sleeps.
void AppMainFrame::WorkPending() {
  if (!idleTimer_.isActive()) idleTimer_.start();
}

void AppMainFrame::RunIdleStep() {
  view_->IdleStep();
  if (view_->RedrawRequested() || view_->AnimationTickPending()) {
    WorkPending();
  } else if (!snapshotPath_.isEmpty() && !snapshotScheduled_ && view_->Loaded()) {
    // Give the window system a moment to show the last frame before reading it back.
    snapshotScheduled_ = true;
    QTimer::singleShot(300, this, [this] { WriteSnapshot(); });
  }
}

// What the window system shows of the window, read back from the screen.
void AppMainFrame::WriteSnapshot() {
  QScreen* screen = this->screen();
  if (!screen) return;
  QPoint origin = viewWidget_->mapTo(this, QPoint(0, 0));
  QPixmap pixels = screen->grabWindow(winId(), origin.x(), origin.y(), viewWidget_->width(),
                                      viewWidget_->height());
  if (!pixels.save(snapshotPath_, "PNG")) {
    std::fprintf(stderr, "tav-viewer: cannot write %s\n", snapshotPath_.toLocal8Bit().constData());
  }
}

QDialog* MakeAboutDialog(QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle("About TavViewer");
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel("Tav Version 1.0", dialog));
  layout->addWidget(new QLabel(
      "Left Mouse -- pan\nShift-Left Mouse -- orbit\nRight Mouse -- translate\n"
      "Shift-Right Mouse -- dolly\nControl-Right Mouse -- Zoom\nOptions - RESET starts over",
      dialog));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  return dialog;
}

}  // namespace tav
