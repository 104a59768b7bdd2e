// Runs `tav make` (or `tav import`) on a model, point cloud or depth view the user opens, with a
// progress dialog that can cancel it, and answers the image it made. The images are kept in
// the user's cache folder: a source opened again while unchanged opens at once.
#pragma once

#include <QString>
#include <string>

#include "view/ViewHost.h"

class QWidget;

namespace tav {

// The folder the made images are kept in.
QString MadeScenesFolder();

// Makes (or finds) the width x height image of `source`; tav is the binary beside this
// program's. Blocks while tav runs, with the dialog's events handled.
MadeSceneResult MakeSceneWithTav(QWidget* parent, const std::string& source, int width, int height);

}  // namespace tav
