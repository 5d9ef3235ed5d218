/*
 * Default implementations behind the shell's replaceable services: a launcher for detached
 * programs and local documents, the program directory with its config.ini path, and the lookup of
 * a desktop calculator.
 */
#include "services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace shell {

bool QtLauncher::startProgram(const QString &program, const QStringList &args)
{
    return QProcess::startDetached(program, args);
}

bool QtLauncher::openDocument(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString Services::dir() const
{
    // An empty programDir falls back to the running executable's directory, and configPath follows
    // the same choice.
    return programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
}

QString Services::configPath() const
{
    return QDir(dir()).filePath(QStringLiteral("config.ini"));
}

QStringList calculatorCandidates()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"), QStringLiteral("galculator"),
            QStringLiteral("xcalc")};
}

QString findCalculator(const QStringList &paths)
{
    // The first candidate found wins, so the order in calculatorCandidates is the order of
    // preference. With paths empty, the system search path is used.
    for (const QString &name : calculatorCandidates()) {
        const QString found = QStandardPaths::findExecutable(name, paths);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace shell
