/*
 * Reads and writes the database settings in Server.ini, passing both passwords through secretbox
 * with the key in Server.key, and turns the settings into connection strings and connection
 * parameters.
 */
#include "serversettings.h"

#include "secretbox.h"

#include "common/inifile.h"
#include "common/text.h"
#include "protocol/protocol.h"

#include <QCoreApplication>
#include <QDir>

namespace {
const QString kSection = QStringLiteral("Config");
}

SettingsFile::SettingsFile(QString dir) : m_dir(std::move(dir)) {}

QString SettingsFile::iniPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("Server.ini"));
}

QString SettingsFile::keyPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("Server.key"));
}

DbSettings SettingsFile::load() const
{
    DbSettings s;
    IniFile ini(iniPath());
    if (!ini.load())
        return s;
    s.server = ini.value(kSection, QStringLiteral("Sql_ip"));
    s.login = ini.value(kSection, QStringLiteral("sql_id"), QStringLiteral("sa"));
    const QString stored = ini.value(kSection, QStringLiteral("sql_pass"));
    // A password that cannot be opened is left empty and flagged unreadable, so connParamsOf
    // refuses it instead of logging in with an empty one.
    if (const auto plain = secretbox::unprotect(stored, keyPath())) {
        s.password = *plain;
    } else {
        s.password.clear();
        s.passwordReadable = false;
    }
    s.ownerLogin = ini.value(kSection, QStringLiteral("owner_id"));
    // The owner password is read only when an owner login is set.
    if (!s.ownerLogin.isEmpty()) {
        if (const auto plain = secretbox::unprotect(ini.value(kSection, QStringLiteral("owner_pass")), keyPath()))
            s.ownerPassword = *plain;
        else
            s.ownerPasswordReadable = false;
    }
    return s;
}

bool SettingsFile::save(const DbSettings &s) const
{
    // Both passwords are sealed before the ini file is touched, so a failure leaves it unchanged;
    // each seal gets its own nonce.
    const auto sealed = secretbox::protect(s.password, keyPath());
    if (!sealed)
        return false;
    std::optional<QString> ownerSealed;
    if (!s.ownerLogin.isEmpty()) {
        ownerSealed = secretbox::protect(s.ownerPassword, keyPath());
        if (!ownerSealed)
            return false;
    }
    IniFile ini(iniPath());
    if (!ini.load())
        return false;
    ini.setValue(kSection, QStringLiteral("sql_ip"), s.server);
    ini.setValue(kSection, QStringLiteral("sql_id"), s.login);
    ini.setValue(kSection, QStringLiteral("sql_pass"), *sealed);
    // Without an owner login, owner keys already in the file are left as they are.
    if (ownerSealed) {
        ini.setValue(kSection, QStringLiteral("owner_id"), s.ownerLogin);
        ini.setValue(kSection, QStringLiteral("owner_pass"), *ownerSealed);
    }
    return ini.save();
}

QString programDirectory()
{
    return QCoreApplication::applicationDirPath();
}

bool fitsLoginReply(const QString &connectionString)
{
    const QByteArray gbk = text::toGbk(connectionString);
    // The GBK round trip catches characters GBK cannot encode; the size limit leaves one byte of
    // the field for its terminator.
    if (text::fromGbk(gbk) != connectionString)
        return false; // a character the reply cannot carry
    return gbk.size() <= proto::REPLY_CONNECTION_WIDTH - 1;
}

QString connectionStringOf(const DbSettings &s, const QString &catalog)
{
    return connstring::build(s.server, s.login, s.password, catalog);
}

std::optional<ConnParams> connParamsOf(const DbSettings &s, const QString &catalog)
{
    if (!s.passwordReadable)
        return std::nullopt;
    // Building then parsing yields the parameters exactly as the connection string carries them.
    return connstring::parse(connectionStringOf(s, catalog));
}

std::optional<ConnParams> ownerParamsOf(const DbSettings &s, const QString &catalog)
{
    if (s.ownerLogin.isEmpty() || !s.ownerPasswordReadable)
        return std::nullopt;
    return connstring::parse(connstring::build(s.server, s.ownerLogin, s.ownerPassword, catalog));
}
