#include "app/App.h"

#include <QApplication>
#include <QMenuBar>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppMainFrame.h"

namespace tav {

int App::Run(int argc, char** argv) {
  std::string scene;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: tav-viewer [SCENE]\n\n"
          "Opens SCENE (a depth image, .tavpyr, .tavset, .tavquad or .vox) in the viewer.\n"
          "With TAV_VIEWER_SNAPSHOT=FILE set, the picture the window shows is written to FILE\n"
          "as PNG once the first scene is on screen and the viewer is idle.\n");
      return 0;
    }
    if (argv[i][0] != '-' && scene.empty()) scene = argv[i];
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName("Tav Viewer");
  AppMainFrame frame;
  if (const char* snapshot = std::getenv("TAV_VIEWER_SNAPSHOT")) frame.SetSnapshotPath(snapshot);
  frame.adjustSize();
  frame.show();
  if (!scene.empty() && !frame.OpenScene(scene)) {
    std::fprintf(stderr, "tav-viewer: cannot open %s\n", scene.c_str());
  }
  return QApplication::exec();
}

}  // namespace tav
