// The Qt main window: menus from the table, check marks, status bar, presentation and idling.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "app/AppMainFrame.h"
#include "app/KeyMap.h"
#include "view/MenuTable.h"
#include "view/VirtualKeys.h"

namespace tav {
namespace {

using testing::ProcessEventsFor;
using testing::TestApplication;

// Compares a Qt menu with its table entries, entry by entry.
void ExpectMenuMatches(QMenu* menu, std::span<const MenuEntry> entries) {
  QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(entries.size())) << menu->title().toStdString();
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const MenuEntry& entry = entries[static_cast<std::size_t>(i)];
    QAction* action = actions[i];
    if (entry.IsSeparator()) {
      EXPECT_TRUE(action->isSeparator());
    } else if (entry.IsSubmenu()) {
      ASSERT_NE(action->menu(), nullptr);
      EXPECT_EQ(action->text().toStdString(), entry.text);
      ExpectMenuMatches(action->menu(), entry.submenu);
    } else {
      std::string text = entry.text;
      EXPECT_EQ(action->text().toStdString(), text.substr(0, text.find('\t')));
      EXPECT_EQ(action->data().toInt(), entry.id);
      EXPECT_TRUE(action->isEnabled());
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
  QList<QAction*> menus = frame.menuBar()->actions();
  std::span<const Menu> bar = MenuBar();
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(bar.size()));
  for (std::size_t i = 0; i < bar.size(); ++i) {
    EXPECT_EQ(menus[static_cast<qsizetype>(i)]->text().toStdString(), bar[i].title);
    ExpectMenuMatches(menus[static_cast<qsizetype>(i)]->menu(), bar[i].entries);
  }
  QAction* open = FindAction(TopMenu(frame, 0), cmd::kFileOpen);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+O"));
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

TEST(MainFrame, StatusBarHasTheMessageAndThreeLockIndicators) {
  TestApplication();
  AppMainFrame frame;
  EXPECT_EQ(frame.Indicator(0)->text(), "CAP");
  EXPECT_EQ(frame.Indicator(1)->text(), "NUM");
  EXPECT_EQ(frame.Indicator(2)->text(), "SCRL");
  frame.SetStatusText("hz:  12.00\t<  0.00   0.00   0.00>");
  EXPECT_EQ(frame.StatusText(), "hz:  12.00\t<  0.00   0.00   0.00>");
  EXPECT_EQ(frame.statusBar()->findChildren<QLabel*>().size(), 4);
}

TEST(MainFrame, ViewAreaIs354SquareAndTheStartFrameIsShownOnce) {
  TestApplication();
  AppMainFrame frame;
  frame.show();
  ProcessEventsFor(200);
  EXPECT_EQ(frame.ViewArea().size(), QSize(354, 354));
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

TEST(MainFrame, FrameIsDrawnWithRowZeroAtTheBottom) {
  TestApplication();
  FrameBuffer frame(350, 350, 0x0000FF);
  for (int x = 0; x < 350; ++x) frame.At(x, 0) = 0xFF0000;
  QImage target(354, 354, QImage::Format_RGB32);
  target.fill(Qt::black);
  {
    QPainter painter(&target);
    ViewWidget::DrawFrame(painter, frame);
  }
  EXPECT_EQ(target.pixel(10, 349) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(target.pixel(10, 348) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(target.pixel(10, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(target.pixel(352, 10) & 0xFFFFFF, 0x000000u);  // right of the picture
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
      {Qt::Key_3, Qt::NoModifier, 0},  // the top-row digit chooses no level
      {Qt::Key_F1, Qt::NoModifier, 0},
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
