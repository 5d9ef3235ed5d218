#pragma once
// What the fee-bills, deposit and deduction tests start from: a fresh catalog
// with the counter's fixture (price 2.50 per m³, minimum 5; surcharges 0.80
// per m³ and 2 fixed; late-fee rules R1 0.50 a day, R2 0.50 per mille a day,
// R3 0.03 a day, each from day 10), the bills A (read 2011-07-20, 100 to
// 115), B (as A, read 2011-06-20) and C (2011-07-20, 115 to 118), a session
// on the catalog as a workstation, a clock and the recorded message boxes.
#include "client/rules/tariff.h"
#include "client/foundation/session.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QtTest>

namespace fixture {

namespace seed = testsupport::seed;

inline const QString kAsOf = QStringLiteral("2011-08-15");
inline const QString kServerTime = QStringLiteral("2011-08-15 09:30:00");

inline seed::LateFeeCopy R1() { return {true, lfkFixedPerDay, 10, Money::fromFen(50)}; }
inline seed::LateFeeCopy R2() { return {true, lfkRate, 10, Money::fromFen(50)}; }
inline seed::LateFeeCopy R3() { return {true, lfkFixedPerDay, 10, Money::fromFen(3)}; }

// The surcharge detail billing writes for a bill read on date.
inline QString surchargeXml(const QString &date)
{
    return tariff::surchargeXmlBlock(QStringLiteral("0"), date, QStringLiteral("污水处理费"), QStringLiteral("0.8"))
        + tariff::surchargeXmlBlock(QStringLiteral("1"), date, QStringLiteral("垃圾费"), QStringLiteral("2"));
}

// The surcharge of a billed volume: 0.80 per m³ and 2 once.
inline Money surcharge(int volume) { return Money::fromFen(80).mulInt(volume) + Money::fromYuan(2); }

struct CustomerSpec {
    QString usernum;
    QString username = QStringLiteral("张三");
    QString homework = QStringLiteral("建设路1号");
    bool bank = false;
    int startReading = 100;
};

// A customer of the fixture's price class (a class of its own, as the seed
// helper makes one per customer): 2.50 per m³, at least 5 m³.
inline seed::Customer addCustomer(const Database &owner, const CustomerSpec &c)
{
    seed::CustomerSpec s;
    s.usernum = c.usernum;
    s.username = c.username;
    s.homework = c.homework;
    s.price = Money::fromFen(250);
    s.minUse = 5;
    s.startReading = c.startReading;
    s.bankDeduction = c.bank;
    return seed::addCustomer(owner, s);
}

// An unpaid bill read on date up to endReading under rule, with the
// fixture's surcharges for the volume it will have (volume: the billed
// volume, which the caller knows from the readings).
inline qint64 addBill(const Database &owner, const QString &usernum, const QString &date, int endReading, int volume,
                      const seed::LateFeeCopy &rule)
{
    seed::BillSpec b;
    b.date = date;
    b.endReading = endReading;
    b.surcharge = surcharge(volume);
    b.xml = surchargeXml(date);
    b.rule = rule;
    return seed::addUnpaidBill(owner, usernum, b);
}

// Bill A (read 2011-07-20, 100 to 115: V 15, W 37.50, S 14.00) of a
// customer whose last reading is 100.
inline qint64 addBillA(const Database &owner, const QString &usernum, const seed::LateFeeCopy &rule,
                       const QString &date = QStringLiteral("2011-07-20"))
{
    return addBill(owner, usernum, date, 115, 15, rule);
}

// Bills B (2011-06-20, 100 to 115) and C (2011-07-20, 115 to 118: V 5 by
// the minimum, W 12.50, S 6.00); answers C's id, the larger.
inline qint64 addBillsBC(const Database &owner, const QString &usernum, const seed::LateFeeCopy &rule)
{
    addBill(owner, usernum, QStringLiteral("2011-06-20"), 115, 15, rule);
    return addBill(owner, usernum, QStringLiteral("2011-07-20"), 118, 5, rule);
}

inline Money balanceOf(const Database &owner, const QString &usernum)
{
    return owner.queryOne(QStringLiteral("select umoneys from wa_user where usernum = ?"), {usernum})
        ->money(QStringLiteral("umoneys"));
}

inline qint64 countOf(const Database &owner, const QString &sql, const QVariantList &args = {})
{
    return owner.queryOne(sql, args)->integer(QStringLiteral("n"));
}

class FixedClock : public LocalClock {
public:
    QDateTime now() const override { return at; }
    QDateTime at{QDate(2011, 8, 15), QTime(9, 30, 0)};
};

// A workstation session on the test's catalog.
class Env {
public:
    Env() : session(QStringLiteral("feebills-session-%1").arg(++seq()))
    {
        QString err;
        if (!testsupport::openBound(session.db(), cat.params(), &err))
            throw DbError(err);
        session.setLocalClock(&clock);
        session.OperatorNum = QStringLiteral("A01");
        session.OperatorName = QStringLiteral("收费员甲");
        session.UnitName = QStringLiteral("岚溪自来水公司");
        setNow(clock.at);
    }

    Database &owner() { return cat.owner(); }

    // The workstation's clock and the catalog's (clock_set, as the owner)
    // both read t now: the lists and the money functions work as of it.
    void setNow(const QDateTime &t)
    {
        clock.at = t;
        owner().exec(QStringLiteral("select clock_set(?)"), {t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    }

    testsupport::TestCatalog cat{{QStringLiteral("A01"), QStringLiteral("收费员甲")}};
    FixedClock clock;
    Session session;
    FakeMessenger fm;

private:
    static int &seq()
    {
        static int n = 0;
        return n;
    }
};

} // namespace fixture
