#include "app/SceneMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <string>

#include "view/MadeScenes.h"

namespace tav {

namespace {

// The last line tav wrote on standard error, its one-line reason when it fails, without the
// "tav make: " it starts with and without what names the source ("cannot read model SOURCE: "):
// the message box names the file already.
std::string Reason(const QByteArray& text, const std::string& source) {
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
  if (!QDir().mkpath(QFileInfo(output).path()))
    return {std::nullopt, "cannot make the folder " + QFileInfo(output).path().toStdString()};

  QProcess process;
  process.setProgram(tav);
  QStringList arguments;
  for (const std::string& argument : plan->arguments) arguments << QString::fromStdString(argument);
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::SeparateChannels);

  const QString name = QFileInfo(QString::fromStdString(source)).fileName();
  QProgressDialog dialog("Making a depth image of " + name + "...", "Cancel", 0, 0, parent);
  dialog.setWindowTitle("Tav Viewer -- Open");
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(300);  // quick ones come and go without a dialog
  dialog.setValue(0);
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
  process.start();
  if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
    loop.exec();
  dialog.reset();
  if (process.error() == QProcess::FailedToStart)
    return {std::nullopt, "cannot run " + process.program().toStdString()};
  process.waitForFinished();
  if (cancelled) return {std::nullopt, {}};
  // A model reader that crashes on a damaged file takes only tav down, not the window.
  if (process.exitStatus() != QProcess::NormalExit)
    return {std::nullopt, "tav stopped while reading it (the file may be damaged)"};
  if (process.exitCode() != 0 || !QFileInfo(output).isFile()) {
    std::string reason = Reason(process.readAllStandardError(), plan->source);
    return {std::nullopt, reason.empty() ? "tav could not make a depth image of it" : reason};
  }
  return {plan->output, {}};
}

}  // namespace tav
