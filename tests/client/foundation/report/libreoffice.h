#pragma once
// LibreOffice in tests: converting workbooks and CSV files headless, to check
// that our workbooks open there and that we read what it writes. Tests that
// need it skip with a clear reason where it is not installed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QString sofficePath()
{
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!p.isEmpty())
            return p;
    }
    return {};
}

inline const char *kNoLibreOffice =
    "LibreOffice (soffice) is not installed: apt-get install libreoffice-calc-nogui to run this check";

// Converts `input` to `format` ("xlsx", "xls", or a filter such as
// "csv:Text - txt - csv (StarCalc):44,34,76,1") into outDir, with a private
// profile under `profileDir`; returns the new file's path, empty on failure.
inline QString sofficeConvert(const QString &input, const QString &format, const QString &outDir,
                              const QString &profileDir, const QString &inFilter = {})
{
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                     QStringLiteral("-env:UserInstallation=file://") + QDir(profileDir).absolutePath()};
    if (!inFilter.isEmpty())
        args << QStringLiteral("--infilter=") + inFilter;
    args << QStringLiteral("--convert-to") << format << QStringLiteral("--outdir") << outDir << input;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(sofficePath(), args);
    // On a busy machine a conversion takes minutes: it is waited for to the
    // end, and the test's own time limit (see CMakeLists.txt) ends one that hangs.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const QString ext = format.section(u':', 0, 0);
    const QString out = QDir(outDir).filePath(QFileInfo(input).completeBaseName() + u'.' + ext);
    return QFileInfo::exists(out) ? out : QString();
}

// A CSV file as LibreOffice writes it (comma, double quotes) into rows of cells.
inline QList<QStringList> readCsv(const QString &path)
{
    QFile f(path);
    QList<QStringList> rows;
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QString text = QString::fromUtf8(f.readAll());
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else if (c != u'\r') {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty())
        rows << (row << cell);
    return rows;
}

} // namespace testsupport
