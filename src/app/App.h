// The application: start-up from the command line and the main window.
#pragma once

namespace tav {

class App {
 public:
  // Runs the viewer: `tav-viewer [SCENE]`. A scene named on the command line opens through
  // the view's open-scene operation once the window is shown. Answers the exit status.
  static int Run(int argc, char** argv);
};

}  // namespace tav
