#include "testdb.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

namespace testsupport {

namespace {
QString env(const char *name)
{
    return qEnvironmentVariable(name);
}
int envPort()
{
    return env("QNW_TEST_PGPORT").toInt();
}
} // namespace

bool haveCluster()
{
    return !env("QNW_TEST_PGPORT").isEmpty() && !env("QNW_TEST_TEMPLATE").isEmpty();
}

ConnParams adminParams(const QString &db)
{
    ConnParams p;
    p.host = env("QNW_TEST_PGHOST");
    p.port = envPort();
    p.user = env("QNW_TEST_ADMIN_USER");
    p.password = env("QNW_TEST_ADMIN_PASSWORD");
    p.catalog = db;
    return p;
}

ConnParams roleParams(const QString &db)
{
    ConnParams p = adminParams(db);
    p.user = env("QNW_TEST_ROLE");
    p.password = env("QNW_TEST_ROLE_PASSWORD");
    return p;
}

QString connectionString(const QString &db)
{
    const ConnParams p = roleParams(db);
    return connstring::build(QStringLiteral("%1,%2").arg(p.host).arg(p.port), p.user, p.password, db);
}

void adminExec(const QString &sql, const QString &db)
{
    static QAtomicInt seq;
    Database admin(QStringLiteral("qnw-admin-%1").arg(seq.fetchAndAddRelaxed(1)));
    QString err;
    if (!admin.open(adminParams(db), &err))
        throw DbError(err);
    admin.exec(sql);
}

TestCatalog::TestCatalog()
{
    static int seq = 0;
    m_name = QStringLiteral("t_%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++seq)
                 .arg(QRandomGenerator::global()->bounded(1000000));
    // Names are made here, never typed: safe to place in the statement.
    adminExec(QStringLiteral("create database %1 template %2 owner %3")
                  .arg(m_name, env("QNW_TEST_TEMPLATE"), env("QNW_TEST_ROLE")));
    m_db = std::make_unique<Database>(QStringLiteral("test-%1").arg(m_name));
    QString err;
    if (!m_db->open(params(), &err))
        throw DbError(err);
}

Database &TestCatalog::owner()
{
    if (!m_owner) {
        auto owner = std::make_unique<Database>(QStringLiteral("owner-%1").arg(m_name));
        QString err;
        if (!owner->open(adminParams(m_name), &err))
            throw DbError(err);
        m_owner = std::move(owner);
    }
    return *m_owner;
}

TestCatalog::~TestCatalog()
{
    m_owner.reset();
    m_db.reset();
    try {
        adminExec(QStringLiteral("drop database if exists %1 with (force)").arg(m_name));
    } catch (const DbError &) {
        // a leftover copy goes with the throwaway cluster
    }
}

} // namespace testsupport
