#pragma once
// What the charging tests start from: a fresh catalog and the bills of the
// counter's cases.
//
// Fixture: price class 2.50 per m³, minimum 5; the surcharges 0.80 per m³
// ("污水费") and 2.00 per bill ("表租"), written into each bill's detail as
// billing writes it. The bills (start reading 100):
//   A: read 2011-07-20, 100 -> 115 (V 15, W 37.50, S 14.00)
//   B: as A, read 2011-06-20
//   C: read 2011-07-20, 115 -> 118 (V 5 by the minimum, W 12.50, S 6.00)
// The late-fee rules, fee-free until the 10th of the month after reading:
//   R1 0.50 per day, R2 0.50 per mille per day, R3 0.03 per day.
#include "client/rules/tariff.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QDate>
#include <QtTest>

// Amounts in failure messages.
inline char *toString(const Money &m)
{
    return qstrdup(qPrintable(m.toString()));
}

namespace chargetest {

using testsupport::seed::LateFeeCopy;

inline LateFeeCopy R1() { return {true, 1, 10, Money::fromFen(50)}; }
inline LateFeeCopy R2() { return {true, 0, 10, Money::fromFen(50)}; }
inline LateFeeCopy R3() { return {true, 1, 10, Money::fromFen(3)}; }
inline LateFeeCopy NoFee() { return {}; }

// The surcharge detail of the fixture's two surcharges for a bill read on date.
inline QString fixtureXml(const QString &date)
{
    return tariff::surchargeXmlBlock(QStringLiteral("0"), date, QStringLiteral("污水费"), QStringLiteral("0.8"))
        + tariff::surchargeXmlBlock(QStringLiteral("1"), date, QStringLiteral("表租"), QStringLiteral("2"));
}

// The surcharge of a bill of billed volume v under the fixture.
inline Money fixtureSurcharge(qint64 v)
{
    return Money::fromFen(80).mulInt(v) + Money::fromYuan(2);
}

class Env {
public:
    Env() = default;

    Database &owner() { return cat.owner(); }
    Database &db() { return cat.db(); }

    // Sets the catalog's clock (as its owner) to read time, "yyyy-MM-dd
    // HH:mm:ss", now; an empty time puts it back on the server's clock.
    void clockAt(const QString &time)
    {
        owner().exec(QStringLiteral("select clock_set(?)"), {time.isEmpty() ? QVariant(QString()) : QVariant(time)});
    }

    // A customer of the fixture's class (start reading 100).
    testsupport::seed::Customer addCustomer(const QString &usernum, const QString &name = QStringLiteral("测试用户"),
                                            const QString &address = QStringLiteral("建设路1号"))
    {
        testsupport::seed::CustomerSpec spec;
        spec.usernum = usernum;
        spec.username = name;
        spec.homework = address;
        spec.price = Money::fromFen(250);
        spec.minUse = 5;
        spec.startReading = 100;
        return testsupport::seed::addCustomer(owner(), spec);
    }

    // A bill from the customer's last reading to endReading, read on date,
    // with the fixture's surcharges; returns its nid.
    qint64 addBill(const QString &usernum, const QString &date, int endReading, const LateFeeCopy &rule)
    {
        const qint64 start = owner().queryOne(QStringLiteral("select lastnum from wa_user where usernum = ?"),
                                              {usernum})->integer(QStringLiteral("lastnum"));
        testsupport::seed::BillSpec spec;
        spec.date = date;
        spec.endReading = endReading;
        spec.surcharge = fixtureSurcharge(qMax<qint64>(endReading - start, 5));
        spec.xml = fixtureXml(date);
        spec.rule = rule;
        return testsupport::seed::addUnpaidBill(owner(), usernum, spec);
    }

    // The fixture's bills by letter: "A", "B" (read before A) or "C" (after A).
    qint64 addA(const QString &usernum, const LateFeeCopy &rule)
    {
        return addBill(usernum, QStringLiteral("2011-07-20"), 115, rule);
    }
    // B then C: B 100 -> 115 read 2011-06-20, C 115 -> 118 read 2011-07-20.
    QList<qint64> addBC(const QString &usernum, const LateFeeCopy &rule)
    {
        const qint64 b = addBill(usernum, QStringLiteral("2011-06-20"), 115, rule);
        const qint64 c = addBill(usernum, QStringLiteral("2011-07-20"), 118, rule);
        return {b, c};
    }

    // The workstation's operator.
    testsupport::TestCatalog cat{{QStringLiteral("T01"), QStringLiteral("李四")}};
};

} // namespace chargetest
