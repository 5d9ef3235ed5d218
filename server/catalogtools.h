#pragma once
// Backup and restore of the catalog with PostgreSQL's own tools.
//
// Backup: pg_dump in its custom format into a temporary file beside the
// chosen one, renamed over it only when complete.
// Restore: pg_restore into a new database; only when that worked and the new
// database holds the catalog's tables are the catalog's other sessions of
// the same login closed and the names swapped in one transaction; the old
// catalog is dropped afterwards. Any failure before the swap leaves the
// catalog exactly as it was, still serving.
//
// What this asks of the login on PostgreSQL 15 (no superuser needed): it owns
// the catalog database and has CREATEDB (db/install makes the owner role so).
// CREATEDB creates the new database; renaming a database needs its owner
// with CREATEDB; ALLOW_CONNECTIONS is changed by the owner;
// pg_terminate_backend ends sessions of the same login and of the roles it
// is a member of (the owner is a member of the workstations' role); a
// superuser's or another login's session makes the swap stop before
// anything changed; DROP DATABASE is the owner's. The swap runs from the maintenance database "postgres" (or
// "template1"), since a database cannot be renamed from inside itself.
//
// The login and password reach the tools through their environment
// (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE), never on the command
// line, and every path is an argument of its own.
#include "services.h"

#include "common/connstring.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

// The proposed name of a backup taken at local time t: "2012-05-03 142530.bak".
QString backupFileName(const QDateTime &t);

// The environment pg_dump and pg_restore run with: the caller's, with the
// connection's settings put over it; a setting the connection leaves empty
// falls back to the caller's own, as it does for the program's connections.
// PGOPTIONS carries the session settings of the program's own connections.
QProcessEnvironment toolEnvironment(const ConnParams &p);

class CatalogTools {
public:
    explicit CatalogTools(ProcessLauncher &launcher,
                          QString pgDump = QStringLiteral("pg_dump"),
                          QString pgRestore = QStringLiteral("pg_restore"));

    // Writes a backup of catalog p.catalog to file.
    bool backup(const ConnParams &p, const QString &file, QString *error = nullptr);

    // Replaces catalog p.catalog by the backup in file. releaseCatalog is
    // called just before the swap, once the restored copy is known good (the
    // caller closes its own connections to the catalog there). *inUse is set
    // when the restore stopped because logins other than p.user (and the
    // roles it is a member of) hold sessions on the catalog.
    bool restore(const ConnParams &p, const QString &file,
                 const std::function<void()> &releaseCatalog = {}, QString *error = nullptr,
                 bool *inUse = nullptr);

    // Tables a restored database must hold to count as this catalog.
    static QStringList requiredTables();

private:
    ProcessLauncher &m_launcher;
    QString m_pgDump;
    QString m_pgRestore;
};
