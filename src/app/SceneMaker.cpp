#include "app/SceneMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <cstddef>
#include <string>
#include <string_view>

#include "view/MadeScenes.h"
#include "view/MakeProgress.h"

namespace tav {

namespace {

// The last line tav wrote on standard error, its one-line reason when it fails, without the
// "tav make: " it starts with and without what names the source ("cannot read model SOURCE: "):
// the message box names the file already.
std::string Reason(std::string_view tail, const std::string& source) {
  const QByteArray text(tail.data(), static_cast<qsizetype>(tail.size()));
  const QList<QByteArray> lines = text.trimmed().split('\n');
  if (lines.isEmpty()) return {};
  QByteArray line = lines.back().trimmed();
  const qsizetype colon = line.indexOf(": ");
  if (line.startsWith("tav ") && colon > 0) line = line.mid(colon + 2);
  const QByteArray named = QByteArray::fromStdString(source) + ": ";
  if (const qsizetype at = line.indexOf(named); at >= 0 && at + named.size() < line.size())
    line = line.mid(at + named.size());
  return line.toStdString();
}

}  // namespace

QString MadeScenesFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/made";
}

MadeSceneResult MakeSceneWithTav(QWidget* parent, const std::string& source, int width,
                                 int height) {
  const QString tav = QCoreApplication::applicationDirPath() + "/tav";
  const std::optional<MadeScene> plan =
      PlanMadeScene(source, MadeScenesFolder().toStdString(), width, height, tav.toStdString());
  if (!plan) return {std::nullopt, "the file cannot be read"};
  const QString output = QString::fromStdString(plan->output);
  if (QFileInfo(output).isFile()) return {plan->output, {}};
  // Held until tav has made the image, so that another viewer opening the source meanwhile
  // does not forget the folder under it.
  const std::optional<FileLock> claim = ClaimMadeScene(*plan);
  if (!claim)
    return {std::nullopt, "cannot make the folder " + QFileInfo(output).path().toStdString()};

  QProcess process;
  process.setProgram(tav);
  QStringList arguments;
  for (const std::string& argument : plan->arguments) arguments << QString::fromStdString(argument);
  // Its stages come as lines on standard output; standard error keeps the reason alone.
  arguments << "--progress-lines";
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::SeparateChannels);

  const QString name = QFileInfo(QString::fromStdString(source)).fileName();
  const QString making = "Making a depth image of " + name + "...";
  // A busy bar until tav names its first stage; then the stage's share on a bar of 0..100,
  // which every stage fills again.
  QProgressDialog dialog(making, "Cancel", 0, 0, parent);
  dialog.setWindowTitle("Tav Viewer -- Open");
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAutoReset(false);      // a stage at 100% is followed by the next one
  dialog.setMinimumDuration(300);  // quick ones come and go without a dialog
  dialog.setValue(0);
  // Each stage's first value restarts the dialog's wait before it shows itself: it shows at
  // 300 ms however the stages go, with its Cancel.
  QTimer::singleShot(300, &dialog, [&dialog] {
    if (!dialog.wasCanceled()) dialog.show();
  });
  ProgressLines lines;
  QObject::connect(&process, &QProcess::readyReadStandardOutput, &dialog, [&] {
    if (!lines.Feed(process.readAllStandardOutput().toStdString()) || dialog.wasCanceled()) return;
    const MakeProgress& progress = *lines.Latest();
    if (dialog.maximum() == 0) dialog.setRange(0, 100);
    dialog.setLabelText(making + "\n" + QString::fromStdString(progress.stage));
    dialog.setValue(progress.percent);
  });
  // Standard error is read as it comes, keeping its end alone, so that a child writing on and
  // on cannot grow the window without bound.
  ErrorTail errors;
  QObject::connect(&process, &QProcess::readyReadStandardError, &dialog, [&] {
    const QByteArray bytes = process.readAllStandardError();
    errors.Feed({bytes.constData(), static_cast<std::size_t>(bytes.size())});
  });
  bool cancelled = false;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) loop.quit();
  });
  QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
    cancelled = true;
    process.kill();  // tav leaves no file behind when it is stopped
  });
  // Without an image, the folders made for it go again (each only if empty).
  struct EmptyFolders {
    QString state;
    bool made = false;
    ~EmptyFolders() {
      if (made) return;
      QFile::remove(state + "/" + kMakingMark);
      QDir().rmdir(state);
      QDir().rmdir(QFileInfo(state).path());
    }
  } folders{QFileInfo(output).path()};
  process.start();
  if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
    loop.exec();
  dialog.reset();
  if (process.error() == QProcess::FailedToStart)
    return {std::nullopt, "cannot run " + process.program().toStdString()};
  process.waitForFinished();
  const QByteArray rest = process.readAllStandardError();
  errors.Feed({rest.constData(), static_cast<std::size_t>(rest.size())});
  if (cancelled) return {std::nullopt, {}};
  // A model reader that crashes on a damaged file takes only tav down, not the window.
  if (process.exitStatus() != QProcess::NormalExit)
    return {std::nullopt, "tav stopped while reading it (the file may be damaged)"};
  if (process.exitCode() != 0 || !QFileInfo(output).isFile()) {
    std::string reason = Reason(errors.Text(), plan->source);
    return {std::nullopt, reason.empty() ? "tav could not make a depth image of it" : reason};
  }
  folders.made = true;
  return {plan->output, {}};
}

}  // namespace tav
