#pragma once
// Reaching the throwaway cluster that scripts/test starts, and a fresh copy of
// the catalog for each test that needs rows of its own.
#include "common/database.h"

#include <QString>
#include <memory>

namespace testsupport {

// True when scripts/test exported the cluster's settings.
bool haveCluster();
// Administrative login to database db of the cluster.
ConnParams adminParams(const QString &db = QStringLiteral("postgres"));
// The programs' login role to catalog db.
ConnParams roleParams(const QString &db);
// The connection string the login server would hand out for catalog db.
QString connectionString(const QString &db);

// A catalog database copied from the installed template, dropped again when
// the object goes. db() is open as the programs' role; owner() is a second
// connection to the same catalog at the owner's level, opened on first use,
// for seeding and breaking what the programs' role may only read.
class TestCatalog {
public:
    TestCatalog();
    ~TestCatalog();
    TestCatalog(const TestCatalog &) = delete;
    TestCatalog &operator=(const TestCatalog &) = delete;

    const QString &name() const { return m_name; }
    ConnParams params() const { return roleParams(m_name); }
    QString connectionString() const { return testsupport::connectionString(m_name); }
    Database &db() { return *m_db; }
    Database &owner();

private:
    QString m_name;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Database> m_owner;
};

// Runs one administrative statement against database db (default postgres).
void adminExec(const QString &sql, const QString &db = QStringLiteral("postgres"));

} // namespace testsupport

// Skips the test function when no cluster is reachable (a test run by hand).
#define QNW_REQUIRE_CLUSTER()                                                   \
    do {                                                                        \
        if (!testsupport::haveCluster())                                        \
            QSKIP("no test cluster: run through scripts/test");                 \
    } while (0)
