// A QApplication for the window tests (offscreen unless a platform is chosen) and scene files.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <cstdlib>

namespace tav::testing {

// Created once and never destroyed: tearing Qt down during static destruction, after the
// platform plugin is gone, crashes.
inline QApplication& TestApplication() {
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tav_app_tests";
    static char* argv[] = {name, nullptr};
    // Settings (the recent files) go to a test folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    auto* app = new QApplication(argc, argv);
    QApplication::setOrganizationName("Tav");
    QApplication::setApplicationName("Tav Viewer tests");
    return app;
  }();
  return *app;
}

// Runs the event loop for about `ms` milliseconds.
inline void ProcessEventsFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace tav::testing
