#pragma once
// A fresh catalog, a session open on it as the client's connection, and the
// recorded message boxes: what every reference-data test starts from.
#include "client/foundation/session.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/testdb.h"

#include <QtTest>

struct LogRow {
    QString mnum, types, doin, texts;
};

class RefEnv {
public:
    RefEnv() : session(QStringLiteral("refdata-session-%1").arg(++seq()))
    {
        QString err;
        if (!testsupport::openBound(session.db(), cat.params(), &err))
            throw DbError(err);
        session.OperatorNum = QStringLiteral("A01");
    }

    // Another workstation on the same catalog.
    Database &other() { return cat.db(); }

    QList<LogRow> log()
    {
        QList<LogRow> rows;
        for (const Row &r : cat.db().query(QStringLiteral("select mnum, types, doin, texts from wa_record order by rid")))
            rows.append({r.text(QStringLiteral("mnum")), r.raw(QStringLiteral("types")), r.raw(QStringLiteral("doin")),
                         r.raw(QStringLiteral("texts"))});
        return rows;
    }
    qint64 count(const QString &table)
    {
        // table is a constant of the test
        return cat.db().queryOne(QStringLiteral("select count(*) as n from %1").arg(table))->integer(QStringLiteral("n"));
    }

    testsupport::TestCatalog cat;
    Session session;
    FakeMessenger fm;

private:
    static int &seq()
    {
        static int n = 0;
        return n;
    }
};
