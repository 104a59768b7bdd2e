/*
 * Builds the viewer's modal dialogs and returns them unshown, each parented to the caller's widget
 * so Qt deletes it with that parent. One private helper makes the titled modal shell and another
 * appends an OK button. Each public maker puts its content in a vertical layout and ends with that
 * button. The keys table and the report size themselves from their content before the layout takes
 * them.
 */
#include "app/Dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <span>

#include "view/KeyHelp.h"

namespace tav {
namespace {

QDialog* NewDialog(QWidget* parent, const QString& title) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  return dialog;
}

void AddOkButton(QDialog* dialog, QVBoxLayout* layout) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  // OK closes the dialog through accept(), so exec() returns QDialog::Accepted.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace

QDialog* MakeAboutDialog(QWidget* parent) {
  QDialog* dialog = NewDialog(parent, "About TavViewer");
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(QStringLiteral("Tav Version ") + kViewerVersion, dialog));
  layout->addWidget(new QLabel(
      "Left Mouse -- pan\nShift-Left Mouse -- orbit\nRight Mouse -- translate\n"
      "Shift-Right Mouse -- dolly\nControl-Right Mouse -- Zoom\nOptions - RESET starts over",
      dialog));
  AddOkButton(dialog, layout);
  return dialog;
}

QDialog* MakeKeysAndMouseDialog(QWidget* parent) {
  QDialog* dialog = NewDialog(parent, "Keys and Mouse");
  std::span<const KeyHelpEntry> help = KeysAndMouseHelp();
  // One row per help entry; an empty help list gives a table with headers only.
  auto* table = new QTableWidget(static_cast<int>(help.size()), 2, dialog);
  table->setHorizontalHeaderLabels({"Key or mouse", "Effect"});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setWordWrap(true);
  table->setFocusPolicy(Qt::NoFocus);
  for (int row = 0; row < static_cast<int>(help.size()); ++row) {
    table->setItem(row, 0, new QTableWidgetItem(help[static_cast<std::size_t>(row)].input));
    table->setItem(row, 1, new QTableWidgetItem(help[static_cast<std::size_t>(row)].effect));
  }
  // Rows take the height their wrapped effect needs at the column's final width.
  table->resizeColumnToContents(0);
  // The effect column gets 64 average characters before resizeRowsToContents, which measures the
  // wrapped height at that width.
  table->setColumnWidth(1, table->fontMetrics().averageCharWidth() * 64);
  table->horizontalHeader()->setStretchLastSection(true);
  table->resizeRowsToContents();
  // frameWidth is one side only, so it is doubled for both edges.
  const int frame = 2 * table->frameWidth();
  int height = table->horizontalHeader()->sizeHint().height() + frame;
  for (int row = 0; row < table->rowCount(); ++row) height += table->rowHeight(row);
  // The scroll bar's width is reserved because the 600-pixel cap can bring one in. For example, 40
  // rows of 20 pixels plus the header exceed 600, and the bar must not cover the effect column.
  table->setMinimumSize(table->columnWidth(0) + table->columnWidth(1) + frame +
                            table->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                        std::min(height, 600));

  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(table);
  AddOkButton(dialog, layout);
  return dialog;
}

QDialog* MakeReportDialog(QWidget* parent, const QString& title, const QString& text) {
  QDialog* dialog = NewDialog(parent, title);
  auto* layout = new QVBoxLayout(dialog);
  auto* report = new QPlainTextEdit(text, dialog);
  report->setReadOnly(true);
  report->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // QFontInfo reports the font actually matched, not the one requested.
  if (!QFontInfo(fixed).fixedPitch()) {
    // Without a desktop theme the system's fixed font may be none: ask for one by name.
    fixed.setFamily("DejaVu Sans Mono");
    fixed.setStyleHint(QFont::Monospace);
  }
  report->setFont(fixed);
  QFontMetrics metrics(report->font());
  // Wide enough for 80 'M's. The height holds the text's lines (newlines plus one) and two more,
  // so text with 9 newlines asks for 12 line spacings.
  report->setMinimumSize(metrics.horizontalAdvance(QString(80, 'M')),
                         metrics.lineSpacing() * (text.count('\n') + 3));
  layout->addWidget(report);
  AddOkButton(dialog, layout);
  return dialog;
}

}  // namespace tav
