#include "replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selfupdate {

namespace {

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

bool fail(QString *error, const QString &what, int e)
{
    if (error)
        *error = what + QStringLiteral(": ") + errnoText(e);
    return false;
}

// Removes a file; a file that is not there counts as removed.
bool removeIfThere(const QByteArray &path)
{
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A new file (never an existing one or a link) holding data, with mode.
bool createFile(const QByteArray &path, const char *data, qsizetype size, mode_t mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data, size) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.constData());
        errno = saved;
    }
    return ok;
}

// A copy of the program file under a new name, when the file system has no
// second names.
bool copyFile(const QByteArray &from, const QByteArray &to)
{
    QFile in(QFile::decodeName(from));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    struct stat st {};
    if (::stat(from.constData(), &st) != 0)
        return false;
    return createFile(to, bytes.constData(), bytes.size(), st.st_mode & 07777);
}

void syncDir(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString besideProgram(const QString &programPath, const char *name)
{
    return QDir(QFileInfo(programPath).absolutePath()).filePath(QString::fromLatin1(name));
}

bool programDirWritable(const QString &programPath)
{
    const QFileInfo fi(programPath);
    if (!fi.isFile())
        return false;
    const QByteArray dir = QFile::encodeName(fi.absolutePath());
    // With the rights this process has now (its effective user).
    return ::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool writeTempImage(const QString &programPath, const QByteArray &image, QString *error)
{
    const QByteArray temp = QFile::encodeName(besideProgram(programPath, kTempName));
    if (!removeIfThere(temp))
        return fail(error, QStringLiteral("remove _temp.001"), errno);
    if (!createFile(temp, image.constData(), image.size(), 0755))
        return fail(error, QStringLiteral("write _temp.001"), errno);
    return true;
}

bool ReplaceExe(const QString &programPath, QString *error)
{
    const QByteArray prog = QFile::encodeName(QFileInfo(programPath).absoluteFilePath());
    const QByteArray temp = QFile::encodeName(besideProgram(programPath, kTempName));
    const QByteArray old = QFile::encodeName(besideProgram(programPath, kOldName));
    const QByteArray dir = QFile::encodeName(QFileInfo(programPath).absolutePath());

    // The old image under its second name; the program file stays where it is.
    if (!removeIfThere(old) || (::link(prog.constData(), old.constData()) != 0
                                && !copyFile(prog, old))) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(error, QStringLiteral("keep oldsys.TMP"), e);
    }
    // One rename: the program file is the old image until it is the new one.
    if (::rename(temp.constData(), prog.constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        ::unlink(old.constData());
        return fail(error, QStringLiteral("rename _temp.001"), e);
    }
    syncDir(dir);
    return true;
}

} // namespace selfupdate
