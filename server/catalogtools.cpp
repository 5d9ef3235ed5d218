#include "catalogtools.h"

#include "common/database.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <cstdio>

namespace {

QString nextConnectionName(const char *what)
{
    static QAtomicInt seq;
    return QStringLiteral("tapserver-%1-%2").arg(QLatin1String(what)).arg(seq.fetchAndAddRelaxed(1));
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// A statement naming databases, quoted by the server's format() (%I, %L);
// the names never enter the text any other way.
QString formatted(const Database &db, const QString &pattern, const QVariantList &args)
{
    QStringList marks;
    for (qsizetype i = 0; i < args.size(); ++i)
        marks << QStringLiteral("?::text");
    const auto row = db.queryOne(QStringLiteral("select format(?::text, %1) as sql").arg(marks.join(u", ")),
                                 QVariantList{pattern} + args);
    if (!row)
        throw DbError(QStringLiteral("format gave nothing"));
    return row->raw(QStringLiteral("sql"));
}

void run(const Database &db, const QString &pattern, const QVariantList &args)
{
    db.exec(formatted(db, pattern, args));
}

// A connection to the cluster's maintenance database, as the catalog's login.
bool openMaintenance(Database &db, const ConnParams &p, QString *error)
{
    for (const char *name : {"postgres", "template1"}) {
        ConnParams m = p;
        m.catalog = QLatin1String(name);
        if (db.open(m, error))
            return true;
    }
    return false;
}

} // namespace

QString backupFileName(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HHmmss")) + QStringLiteral(".bak");
}

QProcessEnvironment toolEnvironment(const ConnParams &p)
{
    // Values left empty fall back to the caller's own settings, as they do
    // for the program's connections.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!p.host.isEmpty())
        env.insert(QStringLiteral("PGHOST"), p.host);
    if (p.port > 0)
        env.insert(QStringLiteral("PGPORT"), QString::number(p.port));
    if (!p.user.isEmpty())
        env.insert(QStringLiteral("PGUSER"), p.user);
    if (!p.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), p.password);
    env.insert(QStringLiteral("PGDATABASE"), p.catalog);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    env.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("tapserver"));
    // The settings the program's own connections start with, over whatever
    // defaults the login gave itself (a read-only default would stop a
    // restore, a short statement_timeout a backup).
    env.insert(QStringLiteral("PGOPTIONS"), QString::fromLatin1(dbsession::options()));
    return env;
}

CatalogTools::CatalogTools(ProcessLauncher &launcher, QString pgDump, QString pgRestore)
    : m_launcher(launcher), m_pgDump(std::move(pgDump)), m_pgRestore(std::move(pgRestore))
{
}

QStringList CatalogTools::requiredTables()
{
    return {QStringLiteral("bx_manager"), QStringLiteral("bx_setup"), QStringLiteral("wa_record")};
}

bool CatalogTools::backup(const ConnParams &p, const QString &file, QString *error)
{
    if (file.isEmpty())
        return fail(error, QStringLiteral("no file"));
    const QFileInfo target(file);
    // The dump goes to a file of its own first (mode 0600: it holds the
    // operators' digests), so a failed dump never spoils an older backup.
    QTemporaryFile part(QDir(target.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!part.open())
        return fail(error, QStringLiteral("cannot write in %1").arg(target.absolutePath()));
    part.close();

    const ProcessResult r = m_launcher.run(
        m_pgDump, {QStringLiteral("--no-password"), QStringLiteral("--format=custom"), QStringLiteral("--file"), part.fileName()},
        toolEnvironment(p));
    if (!r.ok())
        return fail(error, QString::fromLocal8Bit(r.errorOutput).trimmed());

    const QByteArray from = QFile::encodeName(part.fileName());
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(error, QStringLiteral("cannot write %1").arg(target.absoluteFilePath()));
    part.setAutoRemove(false);
    return true;
}

bool CatalogTools::restore(const ConnParams &p, const QString &file,
                           const std::function<void()> &releaseCatalog, QString *error, bool *inUse)
{
    if (inUse)
        *inUse = false;
    const QFileInfo source(file);
    if (!source.isFile() || !source.isReadable())
        return fail(error, QStringLiteral("backup file cannot be read"));

    Database maint(nextConnectionName("restore"));
    QString why;
    if (!openMaintenance(maint, p, &why))
        return fail(error, why);

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                          + QStringLiteral("_%1").arg(QRandomGenerator::global()->bounded(10000), 4, 10, QLatin1Char('0'));
    const QString newName = p.catalog + QStringLiteral("_restore_") + stamp;
    const QString oldName = p.catalog + QStringLiteral("_old_") + stamp;
    if (oldName.toUtf8().size() > 63 || newName.toUtf8().size() > 63)
        return fail(error, QStringLiteral("catalog name too long"));

    bool created = false;
    auto dropNew = [&] {
        if (!created)
            return;
        // The login's own sessions of the new database (the check's,
        // pg_restore's) may still be ending: they are ended and waited for.
        // No forced drop: it refuses a login that is not a superuser as soon
        // as autovacuum works in the new database, while a plain drop stops
        // autovacuum itself. Tried again before giving up on a busy machine.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                maint.queryOne(QStringLiteral("select count(pg_terminate_backend(pid, 5000)) as n "
                                              "from pg_stat_activity where datname = ? "
                                              "and pg_has_role(usesysid, 'member') and pid <> pg_backend_pid()"),
                               {newName});
                run(maint, QStringLiteral("drop database if exists %I"), {newName});
                return;
            } catch (const DbError &) {
                // left behind under its own name if every attempt fails; the
                // catalog is untouched
            }
        }
    };

    bool catalogExists = false;
    try {
        // The new database takes the catalog's encoding and locale.
        const auto like = maint.queryOne(
            QStringLiteral("select pg_encoding_to_char(encoding) as enc, datcollate, datctype "
                           "from pg_database where datname = ?"),
            {p.catalog});
        catalogExists = like.has_value();
        if (like)
            run(maint, QStringLiteral("create database %I template template0 encoding %L lc_collate %L lc_ctype %L"),
                {newName, like->raw(QStringLiteral("enc")), like->raw(QStringLiteral("datcollate")),
                 like->raw(QStringLiteral("datctype"))});
        else
            run(maint, QStringLiteral("create database %I template template0"), {newName});
        created = true;
        // A new database lets everyone make temporary tables, and a backup
        // holds no privileges of the database itself: the restored catalog
        // keeps them from the programs' login as the installer does.
        run(maint, QStringLiteral("revoke temporary on database %I from public"), {newName});
    } catch (const DbError &e) {
        dropNew();
        return fail(error, e.message());
    }

    ConnParams target = p;
    target.catalog = newName;
    const ProcessResult r = m_launcher.run(
        m_pgRestore,
        {QStringLiteral("--no-password"), QStringLiteral("--no-owner"), QStringLiteral("--exit-on-error"),
         QStringLiteral("--dbname"), newName, QStringLiteral("--"), source.absoluteFilePath()},
        toolEnvironment(target));
    if (!r.ok()) {
        dropNew();
        return fail(error, QString::fromLocal8Bit(r.errorOutput).trimmed());
    }

    // Only a backup of this catalog replaces it.
    {
        Database check(nextConnectionName("restore-check"));
        if (!check.open(target, &why)) {
            dropNew();
            return fail(error, why);
        }
        try {
            for (const QString &table : requiredTables()) {
                const auto row = check.queryOne(QStringLiteral("select to_regclass(?) is not null as ok"), {table});
                if (!row || !row->flag(QStringLiteral("ok"))) {
                    check.close();
                    dropNew();
                    return fail(error, QStringLiteral("the backup holds no table %1").arg(table));
                }
            }
        } catch (const DbError &e) {
            check.close();
            dropNew();
            return fail(error, e.message());
        }
    }

    if (releaseCatalog)
        releaseCatalog();

    bool locked = false;
    try {
        if (catalogExists) {
            // Sessions of other logins cannot be ended by this one: then the
            // names cannot be swapped, and nothing is touched.
            const auto others = maint.queryOne(
                QStringLiteral("select count(*) as n from pg_stat_activity "
                               "where datname = ? and not pg_has_role(usesysid, 'member')"),
                {p.catalog});
            if (others && others->integer(QStringLiteral("n")) > 0) {
                if (inUse)
                    *inUse = true;
                throw DbError(QStringLiteral("the catalog is in use by another login"));
            }
            // No new sessions from here on; the login's own sessions end.
            run(maint, QStringLiteral("alter database %I allow_connections false"), {p.catalog});
            locked = true;
            maint.queryOne(QStringLiteral("select count(pg_terminate_backend(pid, 5000)) as n "
                                          "from pg_stat_activity where datname = ? "
                                          "and pg_has_role(usesysid, 'member') and pid <> pg_backend_pid()"),
                           {p.catalog});
        }
        Transaction swap(maint);
        if (catalogExists)
            run(maint, QStringLiteral("alter database %I rename to %I"), {p.catalog, oldName});
        run(maint, QStringLiteral("alter database %I rename to %I"), {newName, p.catalog});
        swap.commit();
    } catch (const DbError &e) {
        if (locked) {
            try {
                run(maint, QStringLiteral("alter database %I allow_connections true"), {p.catalog});
            } catch (const DbError &) {
            }
        }
        dropNew();
        return fail(error, e.message());
    }

    if (catalogExists) {
        try {
            run(maint, QStringLiteral("drop database %I"), {oldName});
        } catch (const DbError &) {
            // The restore itself is done; the old copy stays under its own name.
        }
    }
    return true;
}
