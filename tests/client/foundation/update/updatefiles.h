#pragma once
// Files and users for the self-update tests: whole-file reads and writes,
// permission bits, and dropping root while a permission check must bite.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace updatetest {

// The file's bytes; "<missing>" when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes the file whole and sets its permission bits.
inline bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The permission bits; 0 when the file is missing.
inline mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Drops to an unprivileged effective user while it lives, so permission
// checks bite when the tests run as root.
class Unprivileged {
public:
    Unprivileged() : m_was(::geteuid())
    {
        if (m_was == 0)
            m_ok = ::seteuid(65534) == 0;
    }
    ~Unprivileged()
    {
        if (m_was == 0)
            (void)!::seteuid(0);
    }
    bool ok() const { return m_ok; }

private:
    uid_t m_was;
    bool m_ok = true;
};

} // namespace updatetest
