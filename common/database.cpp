#include "database.h"

#include "text.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString errorText(const QSqlError &e)
{
    QString t = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return t.trimmed();
}

QSqlQuery prepared(const QSqlDatabase &db, const QString &sql, const QVariantList &args, bool forwardOnly)
{
    if (!db.isOpen())
        throw DbError(QStringLiteral("database not open"));
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // A statement without values runs as it is (the driver cannot prepare
    // utility statements); every value goes through a prepared statement.
    bool ok;
    if (args.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant &a : args)
            q.addBindValue(a);
        ok = ok && q.exec();
    }
    if (!ok)
        throw DbError(errorText(q.lastError()), q.lastError().nativeErrorCode());
    return q;
}

} // namespace

// ---- Row -----------------------------------------------------------------

int Row::indexOrThrow(const QString &col) const
{
    const int i = m_rec.indexOf(col);
    if (i < 0)
        throw DbError(QStringLiteral("no column %1").arg(col));
    return i;
}

bool Row::isNull(const QString &col) const
{
    return m_rec.isNull(indexOrThrow(col));
}

QVariant Row::value(const QString &col) const
{
    return m_rec.value(indexOrThrow(col));
}

QString Row::raw(const QString &col) const
{
    const QVariant v = value(col);
    return v.isNull() ? QString() : v.toString();
}

QString Row::text(const QString &col) const
{
    return text::trim(raw(col));
}

qint64 Row::integer(const QString &col, qint64 def) const
{
    const QVariant v = value(col);
    if (v.isNull())
        return def;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const QString s = text::trim(v.toString());
    const qint64 m = s.toLongLong(&ok);
    return ok ? m : def;
}

std::optional<Money> Row::moneyOpt(const QString &col) const
{
    const QVariant v = value(col);
    if (v.isNull())
        return std::nullopt;
    return Money::fromVariant(v);
}

Money Row::money(const QString &col) const
{
    const auto m = moneyOpt(col);
    if (!m)
        throw DbError(QStringLiteral("column %1 holds no amount").arg(col));
    return *m;
}

// ---- Database ------------------------------------------------------------

Database::Database(QString connectionName) : m_name(std::move(connectionName)) {}

Database::~Database()
{
    close();
}

bool Database::open(const ConnParams &p, QString *error, int timeoutSeconds)
{
    close();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        // The driver quotes each of these values itself when it builds the
        // libpq settings, so no value can smuggle in another setting.
        db.setHostName(p.host);
        if (p.port > 0)
            db.setPort(p.port);
        db.setUserName(p.user);
        db.setPassword(p.password);
        db.setDatabaseName(p.catalog);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(qMax(1, timeoutSeconds)));
        ok = db.open();
        if (!ok && error)
            *error = errorText(db.lastError());
    }
    if (!ok)
        close();
    return ok;
}

bool Database::openConnectionString(const QString &s, QString *error, int timeoutSeconds)
{
    const auto p = connstring::parse(s);
    if (!p) {
        if (error)
            *error = QStringLiteral("connection string not understood");
        close();
        return false;
    }
    return open(*p, error, timeoutSeconds);
}

void Database::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Database::handle() const
{
    return QSqlDatabase::database(m_name, false);
}

Rows Database::query(const QString &sql, const QVariantList &args) const
{
    Rows rows;
    each(sql, args, [&rows](const Row &r) { rows.push_back(r); });
    return rows;
}

std::optional<Row> Database::queryOne(const QString &sql, const QVariantList &args) const
{
    QSqlQuery q = prepared(handle(), sql, args, true);
    if (!q.next())
        return std::nullopt;
    return Row(q.record());
}

void Database::each(const QString &sql, const QVariantList &args,
                    const std::function<void(const Row &)> &fn) const
{
    QSqlQuery q = prepared(handle(), sql, args, true);
    while (q.next())
        fn(Row(q.record()));
    if (q.lastError().isValid())
        throw DbError(errorText(q.lastError()), q.lastError().nativeErrorCode());
}

int Database::exec(const QString &sql, const QVariantList &args) const
{
    QSqlQuery q = prepared(handle(), sql, args, true);
    return q.numRowsAffected();
}

ProcResult Database::callProc(const QString &name, const QVariantList &args) const
{
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!ident.match(name).hasMatch())
        throw DbError(QStringLiteral("not a procedure name: %1").arg(name));
    QStringList marks;
    for (qsizetype i = 0; i < args.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("select * from %1(%2)").arg(name.toLower(), marks.join(u','));
    const auto row = queryOne(sql, args);
    if (!row)
        throw DbError(QStringLiteral("%1 gave no answer").arg(name));
    ProcResult r;
    r.row = *row;
    if (row->has(QStringLiteral("errs")))
        r.errs = row->text(QStringLiteral("errs"));
    if (row->has(QStringLiteral("mtx")) && !row->isNull(QStringLiteral("mtx")))
        r.mtx = row->moneyOpt(QStringLiteral("mtx"));
    if (row->has(QStringLiteral("rt")) && !row->isNull(QStringLiteral("rt")))
        r.rt = row->integer(QStringLiteral("rt"));
    return r;
}

QDateTime Database::serverNow() const
{
    const auto row = queryOne(QStringLiteral(
        "select to_char(clock_timestamp(), 'YYYY-MM-DD HH24:MI:SS') as ti"));
    if (!row)
        throw DbError(QStringLiteral("no server time"));
    const QDateTime t = QDateTime::fromString(row->text(QStringLiteral("ti")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        throw DbError(QStringLiteral("server time not understood"));
    return t;
}

void Database::begin() const
{
    if (!handle().transaction())
        throw DbError(errorText(handle().lastError()), handle().lastError().nativeErrorCode());
}

void Database::commit() const
{
    if (!handle().commit())
        throw DbError(errorText(handle().lastError()), handle().lastError().nativeErrorCode());
}

void Database::rollback() const
{
    handle().rollback();
}

Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

namespace sqltext {

QString likeEscape(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        if (c == u'\\' || c == u'%' || c == u'_')
            r += u'\\';
        r += c;
    }
    return r;
}

QString likeContains(const QString &s)
{
    return u'%' + likeEscape(s) + u'%';
}

} // namespace sqltext
