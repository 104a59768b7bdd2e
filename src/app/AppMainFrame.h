// The main window: menu bar built from the view's menu table, the view widget, the status bar
// with its lock indicators, and the ViewHost that connects AppView to all of it.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <string>

#include "app/AppDoc.h"
#include "app/ViewWidget.h"
#include "view/AppView.h"
#include "view/ViewHost.h"

class QMenu;
class QDialog;

namespace tav {

class AppMainFrame : public QMainWindow, public ViewHost {
  Q_OBJECT

 public:
  // The view's client area, where the 350 by 350 picture sits at the top left.
  static constexpr int kClientSize = 354;

  explicit AppMainFrame(QWidget* parent = nullptr);
  ~AppMainFrame() override;

  AppView& View() { return *view_; }
  AppDoc& Doc() { return doc_; }
  ViewWidget& ViewArea() { return *viewWidget_; }
  [[nodiscard]] QString StatusText() const { return message_->text(); }
  // Frames shown so far.
  [[nodiscard]] int PresentCount() const { return presentCount_; }
  [[nodiscard]] bool IdlePending() const { return idleTimer_.isActive(); }
  // The Caps Lock, Num Lock and Scroll Lock panes.
  [[nodiscard]] QLabel* Indicator(int index) const { return indicators_[index]; }

  // Opens a scene as File Open does (the command line uses it).
  bool OpenScene(const std::string& path);
  // Sets every check mark of a menu (and its submenus) from the view's options.
  void RefreshChecks(QMenu* menu);
  // A file the presented frames should also be written to once the view is idle (for tests
  // and scripts); empty for none.
  void SetSnapshotPath(const QString& path) { snapshotPath_ = path; }

  // ViewHost
  void SetStatusText(std::string_view text) override;
  void SetTitle(std::string_view title) override;
  void Present(const FrameBuffer& frame) override;
  void StartTimer(int id, int periodMs) override;
  void StopTimer(int id) override;
  std::optional<std::string> ChooseFileToOpen() override;
  void ShowAbout() override;
  void CloseWindow() override;
  void CapturePointer(bool capture) override;
  void WorkPending() override;

 protected:
  bool event(QEvent* event) override;

 private:
  void BuildMenus();
  void BuildStatusBar();
  void RunIdleStep();
  void UpdateIndicators();
  void WriteSnapshot();

  AppDoc doc_;
  ViewWidget* viewWidget_ = nullptr;
  std::unique_ptr<AppView> view_;
  QLabel* message_ = nullptr;
  QLabel* indicators_[3] = {nullptr, nullptr, nullptr};
  QTimer idleTimer_;       // zero interval: fires once the event queue is empty
  QTimer animationTimer_;  // the view's 50 ms timer
  int animationTimerId_ = 0;
  int presentCount_ = 0;
  QString snapshotPath_;
  bool snapshotScheduled_ = false;
};

// The modal About dialog, built but not shown.
QDialog* MakeAboutDialog(QWidget* parent);

}  // namespace tav
