/*
 * Qt versions of the file choosers and the process launcher. Both choosers open a modal
 * QFileDialog with the filter cut at its bar and give the first chosen file, or an empty text. The
 * launcher starts the program and runs a local event loop until it finishes, fails to start or its
 * timer runs out, killing it in that last case.
 */
#include "services.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>

namespace {

// "备份文件(*.bak)|*.bak" as a Qt filter: "备份文件(*.bak)".
QString qtFilter(const QString &filter)
{
    // Only the text before the first bar is kept; a filter without a bar is used whole.
    const qsizetype bar = filter.indexOf(u'|');
    return bar < 0 ? filter : filter.left(bar);
}

QString chosen(QFileDialog &dlg)
{
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}

} // namespace

QString QtFileChooser::saveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                                const QString &defaultSuffix)
{
    QFileDialog dlg(parent, QString(), QString(), qtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(defaultSuffix);
    dlg.selectFile(proposedName);
    return chosen(dlg);
}

QString QtFileChooser::openFile(QWidget *parent, const QString &filter, const QString &defaultSuffix)
{
    QFileDialog dlg(parent, QString(), QString(), qtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(defaultSuffix);
    return chosen(dlg);
}

ProcessResult QtProcessLauncher::run(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment)
{
    ProcessResult r;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setProcessEnvironment(environment);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        r.timedOut = true;
        loop.quit();
    });
    p.start();
    // With no time limit, false here means the program never started: started stays false and the
    // defaults are returned.
    if (!p.waitForStarted(-1)) {
        return r;
    }
    r.started = true;
    // A program that already ended before the loop ran has emitted finished already, so waiting
    // here would last until the timeout.
    if (p.state() != QProcess::NotRunning) {
        timer.start(m_timeoutMs);
        loop.exec();
    }
    // Still running only after the timer fired; after the kill exitStatus reads CrashExit, so
    // crashed is set along with timedOut.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(-1);
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    // Only standard error is kept, since standard output went to the null device.
    r.errorOutput = p.readAllStandardError();
    return r;
}
