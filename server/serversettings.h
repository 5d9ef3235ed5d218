#pragma once
// Server.ini: the database settings of the site, in the program's directory,
// section Config, keys matched without regard to case:
//   Sql_ip    address of the database server, "host" or "host,port" (default empty)
//   sql_id    login (default "sa")
//   sql_pass  its password, protected at rest (secretbox.h); a plain value
//             left by an earlier save is read and protected at the next save
//   owner_id, owner_pass  (optional) the login that owns the catalog, for
//             backup and restore only, its password protected like sql_pass;
//             the login of sql_id may read and write data but cannot dump
//             the catalog or replace it
// The key that protects the passwords is kept in Server.key beside it.
#include "common/connstring.h"

#include <QString>

#include <optional>

struct DbSettings {
    QString server;                      // Sql_ip
    QString login = QStringLiteral("sa"); // sql_id
    QString password;                    // sql_pass, in plain text here only
    // False when the stored password could not be opened (key file missing
    // or not the one it was sealed with): password is then empty and the
    // settings count as failing.
    bool passwordReadable = true;
    QString ownerLogin{};                // owner_id, empty when not set
    QString ownerPassword{};             // owner_pass, in plain text here only
    bool ownerPasswordReadable = true;
};

class SettingsFile {
public:
    // dir: the directory of Server.ini (the program's own directory).
    explicit SettingsFile(QString dir);

    QString iniPath() const;
    QString keyPath() const;

    // The stored settings; defaults for a missing file or missing keys.
    DbSettings load() const;
    // Writes the three keys, the password protected, and the owner's two
    // when s names an owner (otherwise those stored stay as they are).
    // false when the key or the file cannot be written (nothing of the file
    // changes then).
    bool save(const DbSettings &s) const;

private:
    QString m_dir;
};

// The directory of the running program.
QString programDirectory();

// The largest connection string a login reply carries: 500 GBK bytes (the
// field's width less its NUL), every character representable in GBK.
bool fitsLoginReply(const QString &connectionString);

// Settings turned into the connection string clients receive and into the
// parts a connection is opened with (catalog given).
QString connectionStringOf(const DbSettings &s, const QString &catalog);
std::optional<ConnParams> connParamsOf(const DbSettings &s, const QString &catalog);
// The owner's connection to the same server and catalog: nothing when no
// owner is set or its password cannot be opened.
std::optional<ConnParams> ownerParamsOf(const DbSettings &s, const QString &catalog);
