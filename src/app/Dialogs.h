// The viewer's modal dialogs, built but not shown: About, Help > Keys and Mouse, and the
// report of Bench > Run test.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace tav {

// The viewer's version, as About and `tav-viewer --version` give it.
inline constexpr char kViewerVersion[] = "1.0";

QDialog* MakeAboutDialog(QWidget* parent);
// The table of every key and drag (view/KeyHelp.h).
QDialog* MakeKeysAndMouseDialog(QWidget* parent);
// A text in a fixed-width font that can be selected and copied.
QDialog* MakeReportDialog(QWidget* parent, const QString& title, const QString& text);

}  // namespace tav
