// The Qt main window: menus from the table, check marks, status bar, presentation and idling.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "AppTestSupport.h"
#include "app/AppMainFrame.h"
#include "app/Dialogs.h"
#include "app/KeyMap.h"
#include "app/SceneMaker.h"
#include "image/Png.h"
#include "view/KeyHelp.h"
#include "view/MadeScenes.h"
#include "view/MenuTable.h"
#include "view/ViewFixture.h"
#include "view/VirtualKeys.h"

namespace tav {
namespace {

using testing::ProcessEventsFor;
using testing::TestApplication;

// Compares a Qt menu with its table entries, entry by entry: the table's texts with an Alt
// mnemonic each.
void ExpectMenuMatches(QMenu* menu, std::span<const MenuEntry> entries) {
  QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(entries.size())) << menu->title().toStdString();
  std::vector<const char*> texts;
  for (const MenuEntry& entry : entries) texts.push_back(entry.text);
  const std::vector<std::string> shown = WithMnemonics(texts);
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const MenuEntry& entry = entries[static_cast<std::size_t>(i)];
    const std::string& text = shown[static_cast<std::size_t>(i)];
    QAction* action = actions[i];
    if (entry.IsSeparator()) {
      EXPECT_TRUE(action->isSeparator());
    } else if (entry.IsSubmenu()) {
      ASSERT_NE(action->menu(), nullptr);
      EXPECT_EQ(action->text().toStdString(), text);
      ExpectMenuMatches(action->menu(), entry.submenu);
    } else {
      EXPECT_EQ(action->text().toStdString(), text.substr(0, text.find('\t')));
      EXPECT_EQ(action->data().toInt(), entry.id);
      // "Recent File" stands disabled for an empty list.
      EXPECT_EQ(action->isEnabled(), entry.id != cmd::kRecentFile1);
    }
  }
}

QAction* FindAction(QMenu* menu, int id) {
  for (QAction* action : menu->actions()) {
    if (action->menu()) {
      if (QAction* found = FindAction(action->menu(), id)) return found;
    } else if (!action->isSeparator() && action->data().toInt() == id) {
      return action;
    }
  }
  return nullptr;
}

QMenu* TopMenu(AppMainFrame& frame, int index) {
  return frame.menuBar()->actions()[index]->menu();
}

TEST(MainFrame, MenusAreBuiltFromTheTable) {
  TestApplication();
  AppMainFrame frame;
  frame.View().SetRecentFiles({});
  frame.RefreshRecentFiles();
  QList<QAction*> menus = frame.menuBar()->actions();
  std::span<const Menu> bar = MenuBar();
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(bar.size()));
  for (std::size_t i = 0; i < bar.size(); ++i) {
    // Alt and the first letter opens each menu.
    EXPECT_EQ(menus[static_cast<qsizetype>(i)]->text().toStdString(),
              std::string("&") + bar[i].title);
    ExpectMenuMatches(menus[static_cast<qsizetype>(i)]->menu(), bar[i].entries);
  }
  struct Shortcut {
    int id;
    const char* keys;
  } shortcuts[] = {{cmd::kFileOpen, "Ctrl+O"},
                   {cmd::kSaveImage, "Ctrl+S"},
                   {cmd::kKeysAndMouse, "F1"},
                   {cmd::kCopyView, "Ctrl+Shift+C"},
                   {cmd::kPasteView, "Ctrl+Shift+V"}};
  for (const Shortcut& s : shortcuts) {
    QAction* action = nullptr;
    for (QAction* menu : menus)
      if (!action) action = FindAction(menu->menu(), s.id);
    ASSERT_NE(action, nullptr) << s.id;
    EXPECT_EQ(action->shortcut(), QKeySequence(s.keys));
  }
}

// The recent files stand in the File menu in place of "Recent File", newest first with a
// number to choose them by, and are kept for the next start.
TEST(MainFrame, RecentFilesAreListedAndKept) {
  TestApplication();
  testing::ViewTempFolder dir;
  std::vector<std::string> files;
  {
    AppMainFrame frame;
    frame.View().SetRecentFiles({});
    for (const char* name : {"a.tavqp", "b.tavqp"}) {
      files.push_back(testing::SaveFlatQP(dir / name, 16, 3.0f, 0xFFFFFF).string());
      ASSERT_TRUE(frame.OpenScene(files.back()));
    }
  }
  AppMainFrame frame;  // a later start
  EXPECT_EQ(frame.View().RecentFiles(), (std::vector<std::string>{files[1], files[0]}));
  QMenu* file = TopMenu(frame, 0);
  emit file->aboutToShow();
  QStringList recent;
  for (QAction* action : file->actions())
    if (action->isVisible() && !action->isSeparator()) recent << action->text();
  ASSERT_EQ(recent.size(), 6);  // Open, Open Folder, Save Image, two files, Exit
  EXPECT_EQ(recent[3], "&1 " + QString::fromStdString(files[1]));
  EXPECT_EQ(recent[4], "&2 " + QString::fromStdString(files[0]));
  for (QAction* action : file->actions())
    if (action->text() == recent[4]) action->trigger();
  EXPECT_EQ(frame.View().FileTitle(), "a.tavqp");
  frame.View().SetRecentFiles({});
  frame.RecentFilesChanged({});
}

// Drags the file over the window and drops it there; whether the window took the drag.
bool DropFile(AppMainFrame& frame, const std::filesystem::path& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  const QPoint at(100, 100);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frame, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frame, &drop);
  ProcessEventsFor(50);
  return enter.isAccepted();
}

// A camera at the origin looking along +z with y down, as depth cameras and scanners see.
void ExpectSeenFromASensorAtTheOrigin(const ViewCamera& camera) {
  EXPECT_LT(Length(camera.pos), 1e-4f);
  EXPECT_GT(Dot(Normalized(camera.dir), {0.0f, 0.0f, 1.0f}), 0.9999f);
  EXPECT_GT(Dot(Normalized(camera.up), {0.0f, -1.0f, 0.0f}), 0.9999f);
}

// A scene file dropped on the window opens.
TEST(MainFrame, DroppedFileOpens) {
  TestApplication();
  testing::ViewTempFolder dir;
  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(50);
  auto scene = testing::SaveFlatQP(dir / "dropped.tavqp", 16, 3.0f, 0xFFFFFF);
  EXPECT_TRUE(DropFile(frame, scene));
  EXPECT_EQ(frame.View().FileTitle(), "dropped.tavqp");
  EXPECT_EQ(frame.windowTitle(), "Tav Viewer -- dropped.tavqp");

  QMimeData text;
  text.setText("not a file");
  const QPoint at(100, 100);
  QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frame, &refused);
  EXPECT_FALSE(refused.isAccepted());
  frame.View().SetRecentFiles({});
  frame.RecentFilesChanged({});
}

// View > Copy View puts the view's options on the system clipboard, and Paste View takes a view
// from it: another program (a terminal running `tav render`) sees the same text.
TEST(MainFrame, CopyAndPasteViewGoThroughTheClipboard) {
  TestApplication();
  testing::ViewTempFolder dir;
  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(50);
  ASSERT_TRUE(
      frame.View().OpenFile(testing::SaveFlatQP(dir / "flat.tavqp", 16, 3.0f, 0xFFFFFF).string()));
  QAction* copy = FindAction(TopMenu(frame, 4), cmd::kCopyView);
  QAction* paste = FindAction(TopMenu(frame, 4), cmd::kPasteView);
  ASSERT_TRUE(copy && paste);
  copy->trigger();
  const std::string copied = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied.rfind("--size ", 0), 0u) << copied;
  EXPECT_NE(copied.find(" --eye "), std::string::npos) << copied;

  QGuiApplication::clipboard()->setText("tav render flat.tavqp --eye 0.5,0.25,1 --look-at 0,0,-3");
  paste->trigger();
  testing::ExpectNear(frame.View().Navigation().eye, Vec3{0.5f, 0.25f, 1.0f}, 1e-6f);
  frame.View().SetRecentFiles({});
  frame.RecentFilesChanged({});
}

// With nothing open the view area says how to open a file, in the words of the File menu's
// Open entry; a scene shown takes the hint away, and a file that fails to open changes nothing.
TEST(MainFrame, TheEmptyWindowSaysHowToOpenAFileUntilASceneIsShown) {
  TestApplication();
  testing::ViewTempFolder dir;
  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(50);
  const std::string open = FindMenuEntry(cmd::kFileOpen)->text;  // "&Open...\tCtrl+O"
  const std::string hint = QString(kOpenHint).simplified().toStdString();
  EXPECT_NE(
      hint.find(std::string(MenuBar().front().title) + " > " + open.substr(1, open.find('\t') - 1) +
                " (" + open.substr(open.find('\t') + 1) + ")"),
      std::string::npos)
      << hint;
  EXPECT_EQ(frame.ViewArea().font(), frame.Status().Message()->font());
  EXPECT_TRUE(frame.ViewArea().ShowsOpenHint());

  // The message box of a failed open is closed as soon as it shows.
  QTimer closer;
  closer.callOnTimeout([] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  closer.start(20);
  const std::filesystem::path damaged = dir / "damaged.tavqp";
  std::ofstream(damaged) << "not a depth image";
  EXPECT_FALSE(frame.OpenScene(damaged.string()));
  EXPECT_TRUE(frame.ViewArea().ShowsOpenHint());
  const auto scene = testing::SaveFlatQP(dir / "shown.tavqp", 16, 3.0f, 0xFFFFFF);
  EXPECT_TRUE(frame.OpenScene(scene.string()));
  ProcessEventsFor(50);
  EXPECT_FALSE(frame.ViewArea().ShowsOpenHint());
  EXPECT_FALSE(frame.OpenScene(damaged.string()));
  EXPECT_FALSE(frame.ViewArea().ShowsOpenHint());
  frame.View().SetRecentFiles({});
  frame.RecentFilesChanged({});
}

// The cache folder of a source's made images (one folder per state of the source in it). Tests
// running at once share the cache, so each keeps to its own sources' folders.
QString SourceCache(const std::filesystem::path& source) {
  const std::optional<MadeScene> plan =
      PlanMadeScene(source.string(), MadeScenesFolder().toStdString(), 350, 350, "tav");
  return QFileInfo(QFileInfo(QString::fromStdString(plan->output)).path()).path();
}

// A point cloud dropped on the window is made into an image by the real tav beside the tests
// and opened; opened again while unchanged, the image made before is taken. A file tav refuses
// (a damaged PLY file, an OFF file that claims too much) gives tav's own reason. A depth
// camera's cloud opens from the camera.
TEST(MainFrame, DroppedPointCloudIsMadeIntoADepthImageAndOpens) {
  TestApplication();
  testing::ViewTempFolder dir;
  std::string cloud =
      "ply\nformat ascii 1.0\nelement vertex 400\nproperty float x\n"
      "property float y\nproperty float z\nproperty uchar red\n"
      "property uchar green\nproperty uchar blue\nend_header\n";
  for (int i = 0; i < 400; ++i)
    cloud +=
        std::to_string(0.05 * (i % 20)) + " " + std::to_string(0.05 * (i / 20)) + " 0 200 40 40\n";
  const std::filesystem::path source = dir / "cloud.ply";
  std::ofstream(source) << cloud;

  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(50);
  // Made first as the view would ask (a failure here must not leave a message box waiting).
  const MadeSceneResult made =
      frame.MakeScene(source.string(), frame.View().Frame().Width(), frame.View().Frame().Height());
  ASSERT_TRUE(made.path) << made.reason;
  const QString image = QString::fromStdString(*made.path);
  EXPECT_TRUE(image.startsWith(MadeScenesFolder()));
  const QDateTime written = QFileInfo(image).lastModified();

  DropFile(frame, source);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Tav Viewer -- cloud.tavqp")
      << frame.StatusText().toStdString();
  EXPECT_EQ(frame.View().RecentFiles().front(), source.string());
  EXPECT_EQ(QFileInfo(image).lastModified(), written) << "made once, then taken from the cache";
  EXPECT_EQ(QDir(SourceCache(source)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

  std::ofstream(dir / "broken.ply") << "ply\nformat ascii 1.0\nelement vertex 1\n"
                                       "property float x\nend_header\n1\n";
  const MadeSceneResult broken = frame.MakeScene((dir / "broken.ply").string(), 350, 350);
  EXPECT_FALSE(broken.path);
  EXPECT_NE(broken.reason.find("has no x, y and z"), std::string::npos) << broken.reason;
  // The message box names the file; the reason does not name it again.
  EXPECT_EQ(broken.reason.find("broken.ply"), std::string::npos) << broken.reason;
  // An OFF file whose count asks for far more than it holds is refused at once.
  std::ofstream(dir / "claims.off") << "OFF\n99999999 6 0\n0 0 0\n";
  const MadeSceneResult claims = frame.MakeScene((dir / "claims.off").string(), 350, 350);
  EXPECT_FALSE(claims.path);
  EXPECT_NE(claims.reason.find("OFF header claims 99999999 vertices"), std::string::npos)
      << claims.reason;

  // A depth camera's organised PCD cloud (a wall 2 ahead of the camera, in the camera's frame:
  // y down, z forward) is seen from the camera, not from behind the wall.
  std::string wall =
      "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 20\nHEIGHT 16\nPOINTS 320\nDATA ascii\n";
  for (int i = 0; i < 320; ++i)
    wall +=
        std::to_string(0.05 * (i % 20 - 10)) + " " + std::to_string(0.05 * (i / 20 - 8)) + " 2\n";
  std::ofstream(dir / "wall.pcd") << wall;
  ASSERT_TRUE(frame.View().OpenFile((dir / "wall.pcd").string()))
      << frame.StatusText().toStdString();
  ExpectSeenFromASensorAtTheOrigin(frame.View().Camera());
  frame.View().SetRecentFiles({});
  frame.RecentFilesChanged({});
  for (const char* name : {"cloud.ply", "wall.pcd"})
    QDir(SourceCache(dir / name)).removeRecursively();
}

// A dense multi-view stereo workspace dropped as a folder is imported by tav and opens seen from
// its picture's camera: a 16x16 picture of a wall 2 ahead, its pinhole camera at the origin
// looking along +z with y down.
TEST(MainFrame, DroppedWorkspaceFolderIsImportedAndOpens) {
  TestApplication();
  testing::ViewTempFolder dir;
  const std::filesystem::path workspace = dir / "wall-workspace";
  for (const char* folder : {"sparse", "images", "stereo/depth_maps"})
    std::filesystem::create_directories(workspace / folder);
  std::ofstream(workspace / "sparse/cameras.txt") << "1 PINHOLE 16 16 16 16 8 8\n";
  std::ofstream(workspace / "sparse/images.txt") << "1 1 0 0 0 0 0 0 1 wall.png\n\n";
  ASSERT_TRUE(WritePng((workspace / "images/wall.png").string(), FrameBuffer(16, 16, 0xC08040u)));
  std::string map = "16&16&1&";
  const float depth = 2.0f;
  for (int i = 0; i < 256; ++i) map.append(reinterpret_cast<const char*>(&depth), 4);
  std::ofstream(workspace / "stereo/depth_maps/wall.png.geometric.bin", std::ios::binary) << map;

  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(50);
  EXPECT_TRUE(DropFile(frame, workspace));
  EXPECT_EQ(frame.windowTitle().toStdString(), "Tav Viewer -- wall-workspace.tavqp")
      << frame.StatusText().toStdString();
  EXPECT_EQ(frame.View().RecentFiles().front(), workspace.string());
  ExpectSeenFromASensorAtTheOrigin(frame.View().Camera());
  frame.View().SetRecentFiles({});
  frame.RecentFilesChanged({});
  QDir(SourceCache(workspace)).removeRecursively();
}

// While tav makes a cloud of some thousand points, the dialog shows the stage tav names on its
// second line and that stage's share on a bar of 0..100.
TEST(MainFrame, TheMakingDialogShowsTavsStages) {
  TestApplication();
  testing::ViewTempFolder dir;
  constexpr int kSide = 300;
  std::string cloud = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(kSide * kSide) +
                      "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
  for (int i = 0; i < kSide * kSide; ++i)
    cloud += std::to_string(i % kSide) + " " + std::to_string(i / kSide) + " 0\n";
  const std::filesystem::path source = dir / "grid.ply";
  std::ofstream(source) << cloud;

  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(50);
  std::set<std::string> labels;
  QTimer watch;
  watch.callOnTimeout([&] {
    for (auto* dialog : frame.findChildren<QProgressDialog*>())
      if (dialog->maximum() == 100) labels.insert(dialog->labelText().toStdString());
  });
  watch.start(5);
  const MadeSceneResult made = frame.MakeScene(source.string(), 128, 128);
  watch.stop();
  ASSERT_TRUE(made.path) << made.reason;
  EXPECT_TRUE(labels.count("Making a depth image of grid.ply...\nfitting patches"))
      << ::testing::PrintToString(labels);
  QDir(SourceCache(source)).removeRecursively();
}

TEST(MainFrame, CheckMarksFollowTheOptionsWhenAMenuOpens) {
  TestApplication();
  AppMainFrame frame;
  QMenu* tavs = TopMenu(frame, 3);
  QAction* splat = FindAction(tavs, cmd::kSplat);
  QAction* falseColourMode = FindAction(tavs, 37003);
  ASSERT_TRUE(splat && falseColourMode);
  EXPECT_TRUE(splat->isCheckable());
  EXPECT_FALSE(falseColourMode->isCheckable());
  emit tavs->aboutToShow();
  EXPECT_TRUE(splat->isChecked());
  frame.View().Command(cmd::kSplat);
  emit tavs->aboutToShow();
  EXPECT_FALSE(splat->isChecked());
  // Choosing an entry sends its id to the view.
  falseColourMode->trigger();
  EXPECT_EQ(frame.View().Options().falseColourMode, 3);

  QMenu* view = TopMenu(frame, 4);
  frame.View().Command(cmd::kStereoMono);
  emit view->aboutToShow();
  EXPECT_TRUE(FindAction(view, cmd::kStereoMono)->isChecked());
  EXPECT_FALSE(FindAction(view, cmd::kStereoNone)->isChecked());
}

// The rate line has a row of its own; frame time, samples and the lock indicators share the
// row under it, and neither row makes the window wider.
TEST(MainFrame, StatusBarHasTheRateLineAndUnderItTheFrameFiguresAndLockIndicators) {
  TestApplication();
  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(100);
  EXPECT_EQ(frame.Indicator(0)->text(), "CAP");
  EXPECT_EQ(frame.Indicator(1)->text(), "NUM");
  EXPECT_EQ(frame.Indicator(2)->text(), "SCRL");
  EXPECT_EQ(frame.statusBar()->findChildren<QLabel*>().size(), 6);
  EXPECT_TRUE(frame.Status().FrameTime()->text().endsWith(" ms"));
  EXPECT_TRUE(frame.Status().Samples()->text().endsWith(" samples"));
  const int width = frame.width();
  const QString longest = "hz: 1.00e+06\t<-1.00e+09 -1.00e+09 -1.00e+09>";
  frame.SetStatusText(longest.toStdString());
  ProcessEventsFor(50);
  EXPECT_EQ(frame.StatusText(), longest);
  EXPECT_EQ(frame.width(), width);
  QLabel* message = frame.Status().Message();
  EXPECT_LT(message->geometry().bottom(), frame.Indicator(0)->geometry().top());
  const QFontMetrics metrics = message->fontMetrics();
  const QRect drawn = metrics.boundingRect(QRect(0, 0, 10000, 100), Qt::TextExpandTabs, longest,
                                           StatusArea::TabStop(metrics));
  EXPECT_LE(drawn.width(), message->contentsRect().width()) << "the longest line is cut off";
}

// The first start shows a 350 by 350 frame, once; afterwards frames come only on demand.
TEST(MainFrame, FirstStartShowsA350SquareFrameOnce) {
  TestApplication();
  QSettings().remove("windowSize");
  AppMainFrame frame;
  frame.RestoreSize();
  frame.show();
  ProcessEventsFor(200);
  EXPECT_EQ(frame.ViewArea().size(), QSize(350, 350));
  EXPECT_EQ(frame.View().FrameWidth(), 350);
  EXPECT_EQ(frame.View().FrameHeight(), 350);
  EXPECT_TRUE(frame.View().HasSurface());
  int shown = frame.PresentCount();
  EXPECT_GE(shown, 1);
  // Nothing pending: no idle work scheduled, no further frames.
  EXPECT_FALSE(frame.IdlePending());
  ProcessEventsFor(200);
  EXPECT_EQ(frame.PresentCount(), shown);
  // A command schedules exactly one more frame.
  frame.View().Command(cmd::kBackgroundWhite);
  EXPECT_TRUE(frame.IdlePending());
  ProcessEventsFor(100);
  EXPECT_EQ(frame.PresentCount(), shown + 1);
  EXPECT_TRUE(frame.StatusText().startsWith("hz: "));
}

// The window resizes, the frame is the whole area above the status bar, and the next start
// opens at the size the window had when it closed (its own size, not the full screen's).
TEST(MainFrame, TheFrameFollowsTheWindowAndTheSizeIsKept) {
  TestApplication();
  QSettings().remove("windowSize");
  testing::ViewTempFolder dir;
  QSize closedAt;
  {
    AppMainFrame frame;
    frame.RestoreSize();
    frame.show();
    ProcessEventsFor(100);
    ASSERT_TRUE(frame.OpenScene(testing::SaveFlatQP(dir / "flat.tavqp", 64, 3.0f, 0xFFFFFF)));
    frame.resize(800, 600);
    ProcessEventsFor(200);
    const QSize area = frame.ViewArea().size();
    EXPECT_EQ(area.width(), 800);
    EXPECT_EQ(frame.ViewArea().geometry().bottom() + 1, frame.statusBar()->geometry().top());
    EXPECT_EQ(frame.View().FrameWidth(), area.width());
    EXPECT_EQ(frame.View().FrameHeight(), area.height());
    // The scene's background reaches every corner of the area.
    const QImage picture = frame.ViewArea().grab().toImage();
    for (QPoint corner : {QPoint(0, 0), QPoint(area.width() - 1, 0), QPoint(0, area.height() - 1),
                          QPoint(area.width() - 1, area.height() - 1)})
      EXPECT_EQ(picture.pixel(corner) & 0xFFFFFF, 0xB2B2B2u) << corner.x() << "," << corner.y();

    QAction* fullscreen = FindAction(TopMenu(frame, 4), cmd::kFullscreen);
    ASSERT_NE(fullscreen, nullptr);
    EXPECT_EQ(fullscreen->shortcut(), QKeySequence("F11"));
    fullscreen->trigger();
    ProcessEventsFor(100);
    EXPECT_TRUE(frame.isFullScreen());
    closedAt = frame.isFullScreen() ? frame.normalGeometry().size() : frame.size();
    frame.close();
  }
  AppMainFrame later;
  later.RestoreSize();
  EXPECT_EQ(later.size(), closedAt);
  QSettings().remove("windowSize");
}

// One frame pixel is one device pixel, with row 0 at the bottom, on any screen; the rows kept
// top down between frames follow the frame's size.
TEST(MainFrame, FrameIsDrawnWithRowZeroAtTheBottom) {
  TestApplication();
  struct Case {
    int width, height;
    qreal ratio;
  };
  const Case cases[] = {{350, 350, 1.0}, {350, 350, 2.0}, {600, 300, 1.0}, {350, 350, 1.0}};
  QImage upright;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " ratio " << c.ratio);
    FrameBuffer frame(c.width, c.height, 0x0000FF);
    for (int x = 0; x < c.width; ++x) frame.At(x, 0) = 0xFF0000;
    frame.At(0, c.height - 1) = 0x00FF00;
    QImage target(c.width + 4, c.height + 4, QImage::Format_RGB32);
    target.setDevicePixelRatio(c.ratio);
    target.fill(Qt::black);
    {
      QPainter painter(&target);
      ViewWidget::DrawFrame(painter, frame, c.ratio, upright);
    }
    const int bottom = c.height - 1;
    EXPECT_EQ(target.pixel(10, bottom) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.pixel(10, bottom - 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(target.pixel(10, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(target.pixel(c.width + 2, 10) & 0xFFFFFF, 0x000000u);   // right of the picture
    EXPECT_EQ(target.pixel(10, c.height + 2) & 0xFFFFFF, 0x000000u);  // below it
  }
}

TEST(MainFrame, AboutDialogCaptionAndLines) {
  TestApplication();
  std::unique_ptr<QDialog> dialog(MakeAboutDialog(nullptr));
  EXPECT_EQ(dialog->windowTitle(), "About TavViewer");
  EXPECT_TRUE(dialog->isModal());
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Tav Version 1.0"));
  EXPECT_TRUE(texts.contains(
      "Left Mouse -- pan\nShift-Left Mouse -- orbit\nRight Mouse -- translate\n"
      "Shift-Right Mouse -- dolly\nControl-Right Mouse -- Zoom\nOptions - RESET starts over"));
}

// Help > Keys and Mouse lists every entry of the view's table; the Run test report is shown in
// a fixed-width font.
TEST(MainFrame, KeysAndMouseAndReportDialogs) {
  TestApplication();
  std::unique_ptr<QDialog> help(MakeKeysAndMouseDialog(nullptr));
  EXPECT_EQ(help->windowTitle(), "Keys and Mouse");
  auto* table = help->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  std::span<const KeyHelpEntry> entries = KeysAndMouseHelp();
  ASSERT_EQ(table->rowCount(), static_cast<int>(entries.size()));
  QStringList inputs;
  for (int row = 0; row < table->rowCount(); ++row) {
    inputs << table->item(row, 0)->text();
    EXPECT_EQ(table->item(row, 1)->text(), entries[static_cast<std::size_t>(row)].effect);
  }
  for (const char* input : {"H", "T, O", "U, L, N", "Shift + Ctrl + left drag",
                            "Shift + Ctrl + right drag", "Wheel", "0 to 5 (top row or keypad)"})
    EXPECT_TRUE(inputs.contains(input)) << input;

  std::unique_ptr<QDialog> report(MakeReportDialog(nullptr, "Run test", "P6_CLOCK: 1\n"));
  auto* body = report->findChild<QPlainTextEdit*>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->toPlainText(), "P6_CLOCK: 1\n");
  EXPECT_TRUE(QFontInfo(body->font()).fixedPitch());
}

TEST(KeyMap, QtKeysToVirtualKeys) {
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int virtualKey;
  } cases[] = {
      {Qt::Key_Left, Qt::NoModifier, keys::kLeft},
      {Qt::Key_Right, Qt::NoModifier, keys::kRight},
      {Qt::Key_Up, Qt::NoModifier, keys::kUp},
      {Qt::Key_Down, Qt::KeypadModifier, keys::kDown},
      {Qt::Key_A, Qt::NoModifier, 'A'},
      {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
      {Qt::Key_3, Qt::KeypadModifier, keys::Numpad(3)},
      {Qt::Key_0, Qt::KeypadModifier, keys::Numpad(0)},
      {Qt::Key_3, Qt::NoModifier, keys::TopRow(3)},
      {Qt::Key_F1, Qt::NoModifier, 0},
      // Letters and digits with Control or Alt are shortcuts, not the view's plain keys.
      {Qt::Key_H, Qt::ControlModifier, 0},
      {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, 0},
      {Qt::Key_F, Qt::AltModifier, 0},
      {Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier, 0},
      {Qt::Key_Left, Qt::ControlModifier, keys::kLeft},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VirtualKeyFromQt(c.qtKey, c.modifiers), c.virtualKey) << c.qtKey;
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// Pointer and key events of the view widget reach AppView in window pixels and virtual keys.
TEST(MainFrame, WidgetInputDrivesTheView) {
  testing::TestApplication();
  AppMainFrame frame;
  frame.show();
  testing::ProcessEventsFor(100);
  AppView& view = frame.View();
  ViewWidget& widget = frame.ViewArea();
  float step = view.Navigation().keyStep;

  // Moves carry the buttons held down; without them an untracked widget gets no moves.
  auto mouse = [&](QEvent::Type type, Qt::MouseButton button, QPoint at,
                   Qt::KeyboardModifiers modifiers) {
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::RightButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(&widget, &event);
  };
  mouse(QEvent::MouseButtonPress, Qt::RightButton, {100, 100}, Qt::ShiftModifier);
  EXPECT_EQ(view.Navigation().mouseMode, MouseMode::kDolly);
  mouse(QEvent::MouseMove, Qt::NoButton, {100, 90}, Qt::ShiftModifier);
  EXPECT_NEAR(view.Navigation().eye.z, -10.0f * step, 1e-6f);
  mouse(QEvent::MouseButtonRelease, Qt::RightButton, {100, 90}, Qt::ShiftModifier);
  EXPECT_EQ(view.Navigation().mouseMode, MouseMode::kNone);

  // A fine-grained wheel's part of a notch dollies its share of a notch's tenth; a touchpad's
  // pinch spreading the fingers by a quarter brings the eye to 1 / 1.25 of the distance.
  const float distance = view.Navigation().pivotDistance;
  const QPointF centre(100, 100);
  QWheelEvent half(centre, widget.mapToGlobal(centre), {}, {0, 60}, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &half);
  EXPECT_NEAR(view.Navigation().pivotDistance, distance * std::sqrt(0.9f), 1e-5f);
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                            centre, centre, widget.mapToGlobal(centre), 0.25, {});
  QApplication::sendEvent(&widget, &pinch);
  EXPECT_NEAR(view.Navigation().pivotDistance, distance * std::sqrt(0.9f) / 1.25f, 1e-5f);
  view.Command(cmd::kReset);

  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(&widget, &left);
  EXPECT_NEAR(view.Navigation().eye.x, -step, 1e-6f);
  QKeyEvent keypad(QEvent::KeyPress, Qt::Key_2, Qt::KeypadModifier);
  QApplication::sendEvent(&widget, &keypad);
  EXPECT_TRUE(view.Options().holdLevel);
  testing::ProcessEventsFor(100);
  EXPECT_FALSE(frame.IdlePending());
}

}  // namespace
}  // namespace tav
