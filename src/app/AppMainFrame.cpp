/*
 * Implements the main window that hosts the AppView. It forwards menu commands, drops and timer
 * ticks to the view, and answers the view's host calls for status text, frames, dialogs,
 * clipboard, timers and pointer capture. Menus are built once from the menu table; their checks
 * and the recent-file entries are refreshed each time a top-level menu is about to show. Work runs
 * through a single-shot, zero-interval idle timer that WorkPending arms, and one snapshot is
 * written once the view has loaded and has nothing pending. Recent files and the window size
 * persist in QSettings.
 */
#include "app/AppMainFrame.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <cstdio>

#include "app/Dialogs.h"
#include "app/LockKeys.h"
#include "app/SceneMaker.h"
#include "view/MenuTable.h"

namespace tav {
namespace {

// QSettings keys: the recent files as a string list, and the window size saved on close.
constexpr char kRecentFilesKey[] = "recentFiles";
constexpr char kWindowSizeKey[] = "windowSize";

// Takes the length explicitly, so the text needs no terminating null.
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The first local file of a drag, or an empty string.
QString DroppedFile(const QMimeData* data) {
  // URLs that are not local files are skipped; with none left the answer is empty, which both drag
  // handlers take as a refusal.
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

// The view is created and attached before BuildMenus, because building asks the view which entries
// are checkable. The recent files are read from settings first, so the first menu refresh already
// lists them.
AppMainFrame::AppMainFrame(QWidget* parent) : QMainWindow(parent) {
  viewWidget_ = new ViewWidget(this);
  view_ = std::make_unique<AppView>(*this);
  viewWidget_->SetView(view_.get());
  setCentralWidget(viewWidget_);
  setAcceptDrops(true);

  std::vector<std::string> recent;
  for (const QString& file : QSettings().value(kRecentFilesKey).toStringList())
    recent.push_back(file.toStdString());
  view_->SetRecentFiles(std::move(recent));

  BuildMenus();
  status_ = new StatusArea(this);
  statusBar()->addWidget(status_, 1);
  viewWidget_->setFont(status_->Message()->font());  // for the hint it shows with no scene
  // UpdateIndicators writes into status_, so it has to follow the status area's creation.
  UpdateIndicators();
  setWindowTitle("Tav Viewer -- " + QString::fromStdString(doc_.Title()));

  // Single-shot with a zero interval: each WorkPending arms exactly one idle step.
  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(0);
  connect(&idleTimer_, &QTimer::timeout, this, [this] { RunIdleStep(); });
  // The tick carries the id the view last passed to StartTimer.
  connect(&animationTimer_, &QTimer::timeout, this, [this] { view_->Timer(animationTimerId_); });
  connect(viewWidget_, &ViewWidget::KeyPressed, this, [this](int) { UpdateIndicators(); });
  viewWidget_->setFocus();
}

// Member destruction frees view_ before the QObject base deletes its child viewWidget_, so the
// widget is detached here and keeps no pointer to a freed view.
AppMainFrame::~AppMainFrame() {
  viewWidget_->SetView(nullptr);
}

// ---- menus ----

void AppMainFrame::BuildMenus() {
  // Mnemonics are chosen over all the titles together so that no two top-level menus clash. The
  // second loop walks MenuBar() in the same order and pairs titles by index i.
  std::vector<const char*> titles;
  for (const Menu& menu : MenuBar()) titles.push_back(menu.title);
  const std::vector<std::string> mnemonicTitles = WithMnemonics(titles);
  std::size_t i = 0;
  for (const Menu& menu : MenuBar()) {
    QMenu* qmenu = menuBar()->addMenu(QString::fromStdString(mnemonicTitles[i++]));
    AddEntries(qmenu, menu.entries);
    // Before a top-level menu shows, the checks in it and in its submenus are reread, and the
    // recent-file entries are rebuilt.
    connect(qmenu, &QMenu::aboutToShow, this, [this, qmenu] {
      RefreshChecks(qmenu);
      RefreshRecentFiles();
    });
  }
}

void AppMainFrame::AddEntries(QMenu* menu, std::span<const MenuEntry> entries) {
  std::vector<const char*> texts;
  for (const MenuEntry& entry : entries) texts.push_back(entry.text);
  const std::vector<std::string> withMnemonics = WithMnemonics(texts);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    // The table writes an accelerator after a tab ("&Open...\tCtrl+O").
    QString text = QString::fromStdString(withMnemonics[i]);
    if (entry.IsSeparator()) {
      menu->addSeparator();
    } else if (entry.IsSubmenu()) {
      QMenu* sub = menu->addMenu(text);
      AddEntries(sub, entry.submenu);
      connect(sub, &QMenu::aboutToShow, this, [this, sub] { RefreshChecks(sub); });
    } else {
      // The text after the tab becomes the shortcut and the text before it becomes the label; an
      // entry with no tab gets no shortcut.
      QString shortcut = text.section('\t', 1);
      QAction* action = menu->addAction(text.section('\t', 0, 0));
      if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
      action->setData(entry.id);
      // An entry is checkable only if the view gives a check state for its id at build time. The
      // id is stored in the action's data so that RefreshChecks can ask again.
      action->setCheckable(view_->IsChecked(entry.id).has_value());
      int id = entry.id;
      connect(action, &QAction::triggered, this, [this, id] { view_->Command(id); });
      // The recent-file-1 entry serves as an anchor: the real recent-file actions are inserted
      // before it.
      if (id == cmd::kRecentFile1) recentPlaceholder_ = action;
    }
  }
  // Only the menu that holds the anchor fills in the recent files; for every other menu this does
  // nothing.
  if (recentPlaceholder_ && recentPlaceholder_->parent() == menu) RefreshRecentFiles();
}

// Works through submenus depth first. An action whose id the view no longer answers keeps its last
// check state.
void AppMainFrame::RefreshChecks(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->menu()) RefreshChecks(action->menu());
    if (!action->isCheckable()) continue;
    if (std::optional<bool> checked = view_->IsChecked(action->data().toInt()))
      action->setChecked(*checked);
  }
}

void AppMainFrame::RefreshRecentFiles() {
  if (!recentPlaceholder_) return;
  auto* menu = qobject_cast<QMenu*>(recentPlaceholder_->parent());
  // The list is rebuilt from scratch each time. The old actions are deleted, and the new ones are
  // inserted above the anchor in list order.
  for (QAction* action : recentActions_) delete action;
  recentActions_.clear();
  const std::vector<std::string>& files = view_->RecentFiles();
  for (std::size_t k = 0; k < files.size(); ++k) {
    QString path = QString::fromStdString(files[k]);
    // A long path is elided in the middle to about 40 average characters and shown in full in the
    // tooltip. Any '&' is doubled so it is not taken as a mnemonic; the first entry reads "&1
    // path".
    QString shown =
        fontMetrics().elidedText(path, Qt::ElideMiddle, 40 * fontMetrics().averageCharWidth());
    auto* action = new QAction(QString("&%1 %2").arg(k + 1).arg(shown.replace('&', "&&")), menu);
    action->setData(cmd::kRecentFile1 + static_cast<int>(k));
    action->setToolTip(path);
    int id = cmd::kRecentFile1 + static_cast<int>(k);
    connect(action, &QAction::triggered, this, [this, id] { view_->Command(id); });
    menu->insertAction(recentPlaceholder_, action);
    recentActions_.push_back(action);
  }
  // The anchor shows, disabled, only while the list is empty.
  recentPlaceholder_->setVisible(files.empty());
  recentPlaceholder_->setEnabled(false);
}

// ---- opening ----

bool AppMainFrame::OpenScene(const std::string& path) {
  // The document path, used for the title, changes only when the view actually opens the file.
  bool opened = view_->OpenFile(path);
  if (opened) doc_.SetPath(path);
  return opened;
}

void AppMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting only drags that carry a local file makes every other drag show as refused.
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void AppMainFrame::dropEvent(QDropEvent* event) {
  QString file = DroppedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  // Opened once the drop is over: a failure's message box must not run inside the drop.
  QTimer::singleShot(0, this, [this, file] { OpenScene(file.toStdString()); });
}

void AppMainFrame::UpdateIndicators() {
  LockKeyState state = ReadLockKeys();
  status_->SetIndicators(state.caps, state.num, state.scroll);
}

// Key releases and window activation reread the lock keys, so a change made while the window was
// inactive shows when it returns. Every event then goes on to QMainWindow.
bool AppMainFrame::event(QEvent* event) {
  if (event->type() == QEvent::KeyRelease || event->type() == QEvent::WindowActivate)
    UpdateIndicators();
  return QMainWindow::event(event);
}

// ---- ViewHost ----

void AppMainFrame::SetStatusText(std::string_view text) {
  status_->Message()->setText(FromView(text));
  // At once, unless a paint of the view is in progress (nested repaints are not allowed).
  if (viewWidget_->Painting()) {
    statusBar()->update();
  } else {
    statusBar()->repaint();
  }
}

void AppMainFrame::SetFrameStatus(std::string_view frameTime, std::string_view samplesDrawn) {
  status_->FrameTime()->setText(FromView(frameTime));
  status_->Samples()->setText(FromView(samplesDrawn));
}

void AppMainFrame::SetTitle(std::string_view title) {
  setWindowTitle(FromView(title));
}

void AppMainFrame::Present(const FrameBuffer& frame) {
  ++presentCount_;
  viewWidget_->PresentFrame(frame);
}

// There is only one animation timer, so a new call replaces the stored id and restarts the timer
// with the new period. StopTimer ignores its id argument.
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
  dialog.setNameFilters({"Depth images (*.tavqp *.tavcp *.tavmrqp *.tavbrtqp)",
                         "Pyramids (*.tavpyr)", "Sets (*.tavset)", "Quad pairs (*.tavquad)",
                         "Voxel files (*.vox)",
                         "Models and point clouds, made into depth images (*.ply *.obj *.stl "
                         "*.off *.dae *.gltf *.glb *.fbx *.3ds *.xyz *.pts *.txt *.csv *.pcd "
                         "*.las *.ptx *.e57 *.splat)",
                         "Depth views, made into depth images (*.view)", "All files (*)"});
  // All files is preselected, so every file is visible when the dialog opens.
  dialog.selectNameFilter("All files (*)");
  // Cancelling, or accepting with nothing selected, gives nullopt; otherwise the first selected
  // file, which in ExistingFile mode is the only one.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

// A photogrammetry workspace is a folder, which the file dialog cannot choose.
std::optional<std::string> AppMainFrame::ChooseFolderToOpen() {
  const QString folder = QFileDialog::getExistingDirectory(nullptr, "Open Folder");
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

std::optional<std::string> AppMainFrame::ChooseImageToSave() {
  QFileDialog dialog(this, "Save Image");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = {"PNG image (*.png)", "BMP image (*.bmp)"};
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix("png");
  // A name typed without an extension takes the chosen kind's.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& f) {
    dialog.setDefaultSuffix(f == filters[1] ? "bmp" : "png");
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void AppMainFrame::ShowAbout() {
  // The dialog is owned here and deleted when exec() returns.
  std::unique_ptr<QDialog> dialog(MakeAboutDialog(this));
  dialog->exec();
}

void AppMainFrame::ShowKeysAndMouse() {
  std::unique_ptr<QDialog> dialog(MakeKeysAndMouseDialog(this));
  dialog->exec();
}

void AppMainFrame::ShowMessage(const HostMessage& message) {
  QString title = "Tav Viewer -- " + QString::fromStdString(message.title);
  QString text = QString::fromStdString(message.text);
  // Reports get their own dialog; every other kind is shown as a warning box with a single OK
  // button.
  if (message.kind == HostMessage::Kind::kReport) {
    std::unique_ptr<QDialog> dialog(MakeReportDialog(this, title, text));
    dialog->exec();
    return;
  }
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  box.exec();
}

MadeSceneResult AppMainFrame::MakeScene(const std::string& source, int width, int height) {
  return MakeSceneWithTav(this, source, width, height);
}

void AppMainFrame::RecentFilesChanged(const std::vector<std::string>& files) {
  QStringList list;
  for (const std::string& file : files) list << QString::fromStdString(file);
  // The list is stored as soon as it changes, not at close, and the menu entries are rebuilt to
  // match.
  QSettings().setValue(kRecentFilesKey, list);
  RefreshRecentFiles();
}

void AppMainFrame::CloseWindow() {
  close();
}

void AppMainFrame::SetFullscreen(bool fullscreen) {
  if (fullscreen) {
    showFullScreen();
  } else {
    showNormal();
  }
}

void AppMainFrame::SetClipboardText(std::string_view text) {
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> AppMainFrame::ClipboardText() {
  const QString text = QGuiApplication::clipboard()->text();
  // A clipboard with no text counts as empty and gives nullopt.
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

void AppMainFrame::RestoreSize() {
  // A stored size that is missing or empty, as on first run, falls back to sizeHint().
  const QSize size = QSettings().value(kWindowSizeKey).toSize();
  // Not adjustSize(), which keeps a window within two thirds of the screen.
  resize(size.isValid() && !size.isEmpty() ? size : sizeHint());
}

// The size to reopen at: the window's own, not the screen's while it is full screen.
void AppMainFrame::closeEvent(QCloseEvent* event) {
  // While the window is full screen, normalGeometry() holds the size it had before.
  QSettings().setValue(kWindowSizeKey, isFullScreen() ? normalGeometry().size() : size());
  QMainWindow::closeEvent(event);
}

void AppMainFrame::CapturePointer(bool capture) {
  if (capture) {
    // While the mouse is grabbed, all mouse events go to the view widget, even outside it.
    viewWidget_->grabMouse();
  } else {
    viewWidget_->releaseMouse();
  }
}

// The idle step runs from a zero-interval timer, which Qt fires only once the event queue is
// empty; it is started only while the view has something pending, so an idle viewer sleeps.
void AppMainFrame::WorkPending() {
  // Starting the timer only when it is inactive means repeated requests do not postpone the step.
  if (!idleTimer_.isActive()) idleTimer_.start();
}

void AppMainFrame::RunIdleStep() {
  view_->IdleStep();
  // The step is rearmed while the view still wants a redraw or an animation tick. Once nothing is
  // pending, a loaded view with a snapshot path schedules one snapshot, and snapshotScheduled_
  // keeps it to that single one.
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
  // With no screen, nothing is written.
  if (!screen) return;
  // The view widget's rectangle, mapped into window coordinates, is what gets grabbed from the
  // native window, so the menus and status bar are left out.
  QPoint origin = viewWidget_->mapTo(this, QPoint(0, 0));
  QPixmap pixels = screen->grabWindow(winId(), origin.x(), origin.y(), viewWidget_->width(),
                                      viewWidget_->height());
  // A failed save is reported on stderr and is not retried.
  if (!pixels.save(snapshotPath_, "PNG")) {
    std::fprintf(stderr, "tav-viewer: cannot write %s\n", snapshotPath_.toLocal8Bit().constData());
  }
}

}  // namespace tav
