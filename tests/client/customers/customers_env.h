#pragma once
// What the customer register's tests start from: a fresh catalog with a few
// price classes, streets and meter readers, a session open on it as a
// workstation, the recorded message boxes and a customer list with its count
// label, as the customers page holds them.
#include "client/customers/customer_register.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/navigation.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/legacyrows.h"
#include "tests/support/testdb.h"

#include <QLabel>
#include <QtTest>
#include <memory>

class FixedClock : public LocalClock {
public:
    QDateTime now() const override { return at; }
    QDateTime at{QDate(2024, 3, 17), QTime(10, 0, 0)};
};

struct LogRow {
    QString mnum, types, doin, texts;
};

// One customer as a test writes it straight into wa_user (through the
// owner, like an earlier workstation).
struct Seeded {
    QString usernum;
    QString username = QStringLiteral("张三");
    QString watchnum;
    QString homework = QStringLiteral("东大街1号");
    QString dates = QStringLiteral("2024-03-01");
    int type1 = 0;
    int classIndex = 0;   // index into Env::classIds (-1: none)
    int streetIndex = 0;  // index into Env::streetIds (-1: none)
    int readerIndex = 0;  // index into Env::readerNums (-1: none)
    QString bank, banknum, tel, mynum, carnum;
    int isuse = 1, usbank = 0, stnum = 0;

    static Seeded numbered(const QString &usernum)
    {
        Seeded c;
        c.usernum = usernum;
        return c;
    }
};

// The widgets of `known` in the order Tab visits them, starting at `first`.
inline QList<QWidget *> tabOrder(QWidget *first, const QList<QWidget *> &known)
{
    QList<QWidget *> out;
    QWidget *w = first;
    do {
        if (known.contains(w) && !out.contains(w))
            out << w;
        w = w->nextInFocusChain();
    } while (w && w != first);
    return out;
}

class Env {
public:
    Env() : session(QStringLiteral("customers-session-%1").arg(++seq()))
    {
        QString err;
        if (!testsupport::openBound(session.db(), cat.params(), &err))
            throw DbError(err);
        session.setLocalClock(&clock);
        session.OperatorNum = QStringLiteral("A01");
        session.UnitName = QStringLiteral("岚溪自来水公司");
        session.UserNumPrefix = QStringLiteral("A");
        session.UserNumDigits = 3;
        list.setColumns(shell::pageColumns(1));
        seedReference();
    }

    // Three of each reference list; names with blanks around on purpose.
    void seedReference()
    {
        // Some names with blanks around them, which the forms trim and the
        // catalog refuses now: rows an older catalog kept, which the register
        // shows trimmed.
        Database &o = cat.owner();
        for (const char *n : {" 居民 ", "商业", "工业"}) {
            testsupport::execLegacy(o, QStringLiteral("insert into bx_type (tname, tmoney) values (?, 2.50)"), {QString::fromUtf8(n)});
            classIds << o.queryOne(QStringLiteral("select max(tid) as id from bx_type"))->text(QStringLiteral("id"));
        }
        for (const char *n : {"东大街", " 西大街", "南大街"}) {
            testsupport::execLegacy(o, QStringLiteral("insert into bx_street (sname) values (?)"), {QString::fromUtf8(n)});
            streetIds << o.queryOne(QStringLiteral("select max(sid) as id from bx_street"))->text(QStringLiteral("id"));
        }
        const std::pair<const char *, const char *> readers[] = {{"007", "王五"}, {"12", " 赵六 "}, {"300", "钱七"}};
        for (const auto &[num, name] : readers) {
            testsupport::execLegacy(o, QStringLiteral("insert into bx_worker (wnum, wname) values (?, ?)"),
                       {QString::fromUtf8(num), QString::fromUtf8(name)});
            readerNums << QString::fromUtf8(num);
        }
    }

    void seed(const Seeded &c)
    {
        auto t = [](const QString &s) { return s.isNull() ? QStringLiteral("") : s; };
        // A customer without a price class is a row only an older catalog holds.
        const auto write = [this, &c](const QString &sql, const QVariantList &args) {
            if (c.classIndex < 0)
                testsupport::execLegacy(cat.owner(), sql, args);
            else
                cat.owner().exec(sql, args);
        };
        write(
            QStringLiteral("insert into wa_user (usernum, username, watchnum, homework, dates, type1, type0, streetid,"
                           " workerid, bank, banknum, tel, mynum, carnum, isuse, usbank, stnum, lastnum)"
                           " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {c.usernum, t(c.username), c.watchnum.isEmpty() ? QStringLiteral("W") + c.usernum : c.watchnum,
             t(c.homework), c.dates, c.type1,
             c.classIndex < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(classIds[c.classIndex].toInt()),
             c.streetIndex < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(streetIds[c.streetIndex].toInt()),
             c.readerIndex < 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(readerNums[c.readerIndex]),
             t(c.bank), t(c.banknum), t(c.tel), t(c.mynum), t(c.carnum), c.isuse, c.usbank, c.stnum, c.stnum});
    }

    QList<LogRow> log()
    {
        QList<LogRow> rows;
        for (const Row &r : cat.owner().query(QStringLiteral("select mnum, types, doin, texts from wa_record order by rid")))
            rows.append({r.text(QStringLiteral("mnum")), r.raw(QStringLiteral("types")), r.raw(QStringLiteral("doin")),
                         r.raw(QStringLiteral("texts"))});
        return rows;
    }

    std::optional<Row> customer(const QString &usernum)
    {
        return cat.owner().queryOne(QStringLiteral("select * from wa_user where usernum = ?"), {usernum});
    }

    qint64 count(const QString &table)
    {
        // table is a constant of the test
        return cat.owner().queryOne(QStringLiteral("select count(*) as n from %1").arg(table))->integer(QStringLiteral("n"));
    }

    // The customer numbers listed, in list order.
    QStringList listed() const
    {
        QStringList out;
        for (int r = 0; r < list.count(); ++r)
            out << list.subItem(r, 0);
        return out;
    }

    testsupport::TestCatalog cat;
    FixedClock clock;
    Session session;
    FakeMessenger fm;
    ReportList list;
    QLabel countLabel;
    QStringList classIds, streetIds, readerNums;

private:
    static int &seq()
    {
        static int n = 0;
        return n;
    }
};
