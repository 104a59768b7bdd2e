// The main window: menu bar built from the view's menu table, the view widget, the status bar
// with its lock indicators, and the ViewHost that connects AppView to all of it.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/AppDoc.h"
#include "app/StatusArea.h"
#include "app/ViewWidget.h"
#include "view/AppView.h"
#include "view/MenuTable.h"
#include "view/ViewHost.h"

class QMenu;
class QDialog;

namespace tav {

class AppMainFrame : public QMainWindow, public ViewHost {
  Q_OBJECT

 public:
  explicit AppMainFrame(QWidget* parent = nullptr);
  ~AppMainFrame() override;

  AppView& View() { return *view_; }
  AppDoc& Doc() { return doc_; }
  ViewWidget& ViewArea() { return *viewWidget_; }
  StatusArea& Status() { return *status_; }
  [[nodiscard]] QString StatusText() const { return status_->Message()->text(); }
  // Frames shown so far.
  [[nodiscard]] int PresentCount() const { return presentCount_; }
  [[nodiscard]] bool IdlePending() const { return idleTimer_.isActive(); }
  // The Caps Lock, Num Lock and Scroll Lock panes.
  [[nodiscard]] QLabel* Indicator(int index) const { return status_->Indicator(index); }

  // Opens a scene as File Open does (the command line and a dropped file use it).
  bool OpenScene(const std::string& path);
  // Sets every check mark of a menu (and its submenus) from the view's options.
  void RefreshChecks(QMenu* menu);
  // Lists the view's recent files in the File menu, in place of its "Recent File" entry.
  void RefreshRecentFiles();
  // The window's size from the last run (kept when it closes), or at the first start the size
  // that gives a 350 by 350 frame.
  void RestoreSize();
  // A file the presented frames should also be written to once the view is idle (for tests
  // and scripts); empty for none.
  void SetSnapshotPath(const QString& path) { snapshotPath_ = path; }

  // ViewHost
  void SetStatusText(std::string_view text) override;
  void SetFrameStatus(std::string_view frameTime, std::string_view samplesDrawn) override;
  void SetTitle(std::string_view title) override;
  void Present(const FrameBuffer& frame) override;
  void StartTimer(int id, int periodMs) override;
  void StopTimer(int id) override;
  std::optional<std::string> ChooseFileToOpen() override;
  std::optional<std::string> ChooseFolderToOpen() override;
  std::optional<std::string> ChooseImageToSave() override;
  void ShowAbout() override;
  void ShowKeysAndMouse() override;
  void ShowMessage(const HostMessage& message) override;
  MadeSceneResult MakeScene(const std::string& source, int width, int height) override;
  void RecentFilesChanged(const std::vector<std::string>& files) override;
  void CloseWindow() override;
  void SetFullscreen(bool fullscreen) override;
  void CapturePointer(bool capture) override;
  void WorkPending() override;
  void SetClipboardText(std::string_view text) override;
  std::optional<std::string> ClipboardText() override;

 protected:
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void AddEntries(QMenu* menu, std::span<const MenuEntry> entries);
  void RunIdleStep();
  void UpdateIndicators();
  void WriteSnapshot();

  AppDoc doc_;
  ViewWidget* viewWidget_ = nullptr;
  std::unique_ptr<AppView> view_;
  StatusArea* status_ = nullptr;
  QAction* recentPlaceholder_ = nullptr;  // "Recent File": shown disabled while none are kept
  std::vector<QAction*> recentActions_;
  QTimer idleTimer_;       // zero interval: fires once the event queue is empty
  QTimer animationTimer_;  // the view's 50 ms timer
  int animationTimerId_ = 0;
  int presentCount_ = 0;
  QString snapshotPath_;
  bool snapshotScheduled_ = false;
};

}  // namespace tav
