#pragma once
// The month the statistics tests count: a fresh catalog with the tariff
// (price 2.50 per m³, minimum 0; surcharges 0.80 per m³ and 2.00 per bill;
// late fee on, 0.50 a day from the 10th of the month after the reading),
// readers 01 李工 and 02 周工 (no customers), collectors 001 王五 and
// 002 赵敏, six customers of reader 01 opened on 2011-12-01 (B0001 and
// B0002 paying by bank), their bills and the money of March 2012:
//
//   03-10 赵敏 deposit M0001 5.00
//   03-15 王五 bank deduction of B0001's two bills, 96.10
//   03-16 王五 cash C0001 38.00; deposits P0001 300.00, Q0001 50.00;
//         deduction of P0001's bill 35.00; balance refund Q0001 50.00
//   03-16 赵敏 counter M0001 15.20, 5.00 of it from the balance (cash 10.2)
//
// B0002's bill (2012-02-20, 8 m³) stays unpaid. The money goes through the
// catalog's charging functions as the workstations call them: the bills as
// the bill sheet lists them, the counter's windows_money and
// win_and_kf_money, inmoney, inmoney_money, bank_money and end_inwmoney.
#include "client/charging/billsheet.h"
#include "client/charging/prepaid/kf_inmoney_dlg.h"
#include "client/charging/counter/windows_dlg.h"
#include "common/database.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QtTest>

#include <map>
#include <memory>

namespace stattest {

struct Collector {
    QString mnum;
    QString name;
};

inline const Collector kWang{QStringLiteral("001"), QStringLiteral("王五")};
inline const Collector kZhao{QStringLiteral("002"), QStringLiteral("赵敏")};

class Env {
public:
    // An empty catalog with the reference rows only (fixture(): the month).
    Env()
    {
        Database &o = cat.owner();
        priceClass = o.queryOne(QStringLiteral(
            "insert into bx_type (tname, tmoney, tmin) values ('居民用水', 2.50, 0) returning tid"))
                         ->integer(QStringLiteral("tid"));
        o.exec(QStringLiteral("insert into bx_other (oname, omoney, otype, isuse) values "
                              "('污水费', 0.80, 0, 1), ('表租', 2.00, 1, 1)"));
        o.exec(QStringLiteral("insert into bx_znj (zisuse, ztype, zdate, zmoney) values (1, 1, 10, 0.50)"));
        o.exec(QStringLiteral("insert into bx_worker (wnum, wname) values ('01', '李工'), ('02', '周工')"));
        desk(kZhao); // 002 赵敏 at a workstation of her own
    }

    // The workstation of collector c: the catalog records whom a session is
    // bound to.
    Database &desk(const Collector &c)
    {
        if (c.mnum == cat.testOperator().number)
            return cat.db();
        auto &db = m_desks[c.mnum];
        if (!db) {
            db = std::make_unique<Database>(QStringLiteral("%1-desk-%2").arg(cat.name(), c.mnum));
            QString err;
            if (!cat.open(*db, &err))
                throw DbError(err);
            cat.bindAs(*db, c.mnum, c.name);
        }
        return *db;
    }

    // A customer of reader 01 (or none), opened on `opened`.
    void addCustomer(const QString &usernum, bool bank = false, const QString &opened = QStringLiteral("2011-12-01"),
                     const QVariant &reader = QStringLiteral("01"), int active = 1)
    {
        cat.owner().exec(QStringLiteral(
            "insert into wa_user (usernum, username, homework, watchnum, stnum, lastnum, type0, workerid, dates, "
            "usbank, isuse) values (?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?)"),
            {usernum, QStringLiteral("户主") + usernum, QStringLiteral("幸福路") + usernum, QStringLiteral("W") + usernum,
             priceClass, reader, opened, bank ? 1 : 0, active});
    }

    // An unpaid bill read on date of `volume` m³, as billing makes it under
    // the tariff above.
    qint64 addBill(const QString &usernum, const QString &date, int volume)
    {
        const qint64 last = cat.owner().queryOne(QStringLiteral("select lastnum from wa_user where usernum = ?"),
                                                 {usernum})->integer(QStringLiteral("lastnum"));
        testsupport::seed::BillSpec b;
        b.date = date;
        b.endReading = int(last) + volume;
        b.surcharge = Money::fromFen(80 * volume + 200);
        b.rule = {true, 1, 10, Money::fromFen(50)};
        return testsupport::seed::addUnpaidBill(cat.owner(), usernum, b);
    }

    enum class Pay { Counter, Balance, Bank };

    // Sets the catalog's clock (as its owner) to read time now: the money
    // functions record at the catalog's "now" only, so the month of the
    // cases is made by moving the clock to each moment before its call.
    void clockAt(const QString &time)
    {
        cat.owner().exec(QStringLiteral("select clock_set(?)"), {time});
    }

    // Every unpaid bill of the customer paid in one payment taken by c at
    // `time`: at the counter (with the balance's part when there is one),
    // from the balance, or by the bank as of `day` (default: the day of
    // time). Returns the payment's mid; a refusal fails the test with its
    // text (as a DbError).
    qint64 pay(const QString &usernum, Pay how, const QString &time, const Collector &c, QString day = {})
    {
        if (day.isEmpty())
            day = time.left(10);
        const Database &db = desk(c);
        const auto u = db.queryOne(QStringLiteral("select username, homework, umoneys from wa_user where usernum = ?"),
                                   {usernum});
        if (!u)
            throw DbError(QStringLiteral("no customer ") + usernum);
        const charging::BillSheet sheet = charging::LoadUnpaidBills(db, usernum, day);
        if (!sheet.Complete || !sheet.HasBills())
            throw DbError(QStringLiteral("no bill sheet of ") + usernum + u' ' + sheet.Error);
        const charging::TBillTotals &t = sheet.Totals;
        const Money balance = u->money(QStringLiteral("umoneys"));
        QString function;
        QVariantList args;
        switch (how) {
        case Pay::Counter: {
            const charging::CounterDue due = charging::counterDue(true, t.Due, balance);
            function = due.UseBalance ? QStringLiteral("win_and_kf_money") : QStringLiteral("windows_money");
            args = {usernum, u->text(QStringLiteral("username")), u->text(QStringLiteral("homework")), time,
                    t.Water.toString(), t.Surcharge.toString(), t.LateFee.toString(), t.Due.toString(),
                    due.CashText, QString::number(t.Volume), QStringLiteral("0"), QString(), c.name, c.mnum,
                    QString::number(sheet.MaxBillId()), QString::number(sheet.BillCount()), balance.toString()};
            break;
        }
        case Pay::Balance:
            function = QStringLiteral("inmoney_money");
            args = charging::DeductionCall{usernum, u->text(QStringLiteral("username")),
                                           u->text(QStringLiteral("homework")), time, t.Water.toString(),
                                           t.Surcharge.toString(), t.LateFee.toString(), t.Due.toString(),
                                           QString::number(t.Volume), c.name, c.mnum,
                                           QString::number(sheet.MaxBillId()), QString::number(sheet.BillCount()),
                                           balance.toString()}
                       .args();
            break;
        case Pay::Bank:
            function = QStringLiteral("bank_money");
            args = charging::BankCall{usernum, u->text(QStringLiteral("username")),
                                      u->text(QStringLiteral("homework")), time, day, t.Water.toString(),
                                      t.Surcharge.toString(), t.LateFee.toString(), t.Due.toString(),
                                      QString::number(t.Volume), c.name, c.mnum,
                                      QString::number(sheet.MaxBillId()), QString::number(sheet.BillCount())}
                       .args();
            break;
        }
        clockAt(time);
        const ProcResult r = db.callProc(function, args);
        if (!r.ok())
            throw DbError(function + QStringLiteral(" refused ") + usernum + QStringLiteral(": ") + r.errs);
        return r.row.integer(QStringLiteral("mid"));
    }

    // A deposit taken by c at `time`, through inmoney.
    void deposit(const QString &usernum, Money amount, const QString &time, const Collector &c)
    {
        const auto u = cat.db().queryOne(QStringLiteral("select username, homework from wa_user where usernum = ?"),
                                         {usernum});
        clockAt(time);
        const ProcResult r = desk(c).callProc(
            QStringLiteral("inmoney"), {usernum, amount.toString(), c.name, c.mnum, time, QString(),
                                        u->text(QStringLiteral("username")), u->text(QStringLiteral("homework"))});
        if (!r.ok())
            throw DbError(QStringLiteral("inmoney refused ") + usernum + QStringLiteral(": ") + r.errs);
    }

    // The whole balance paid out by c at `time`, through end_inwmoney.
    void refund(const QString &usernum, const QString &time, const Collector &c)
    {
        const auto u = cat.db().queryOne(
            QStringLiteral("select username, homework, umoneys from wa_user where usernum = ?"), {usernum});
        clockAt(time);
        const ProcResult r = desk(c).callProc(
            QStringLiteral("end_inwmoney"),
            {usernum, u->text(QStringLiteral("username")), c.name, c.mnum, time, u->text(QStringLiteral("homework")),
             QStringLiteral("用户销户"), u->money(QStringLiteral("umoneys")).toString()});
        if (!r.ok())
            throw DbError(QStringLiteral("end_inwmoney refused ") + usernum + QStringLiteral(": ") + r.errs);
    }

    // The month of the cases.
    void fixture()
    {
        for (const char *u : {"B0001", "B0002"})
            addCustomer(QString::fromLatin1(u), true);
        for (const char *u : {"C0001", "P0001", "Q0001", "M0001"})
            addCustomer(QString::fromLatin1(u));
        addBill(QStringLiteral("B0001"), QStringLiteral("2012-01-20"), 10);
        addBill(QStringLiteral("B0001"), QStringLiteral("2012-02-20"), 12);
        addBill(QStringLiteral("B0002"), QStringLiteral("2012-02-20"), 8);
        addBill(QStringLiteral("C0001"), QStringLiteral("2012-02-25"), 10);
        addBill(QStringLiteral("P0001"), QStringLiteral("2012-03-05"), 10);
        addBill(QStringLiteral("M0001"), QStringLiteral("2012-03-02"), 4);

        deposit(QStringLiteral("M0001"), Money::fromYuan(5), QStringLiteral("2012-03-10 09:12:00"), kZhao);
        pay(QStringLiteral("B0001"), Pay::Bank, QStringLiteral("2012-03-15 16:00:00"), kWang);
        pay(QStringLiteral("C0001"), Pay::Counter, QStringLiteral("2012-03-16 08:30:00"), kWang);
        deposit(QStringLiteral("P0001"), Money::fromYuan(300), QStringLiteral("2012-03-16 09:00:00"), kWang);
        deposit(QStringLiteral("Q0001"), Money::fromYuan(50), QStringLiteral("2012-03-16 09:05:00"), kWang);
        pay(QStringLiteral("P0001"), Pay::Balance, QStringLiteral("2012-03-16 09:10:00"), kWang);
        refund(QStringLiteral("Q0001"), QStringLiteral("2012-03-16 10:00:00"), kWang);
        pay(QStringLiteral("M0001"), Pay::Counter, QStringLiteral("2012-03-16 14:20:00"), kZhao);
    }

    // The workstation's operator 001 王五; 002 赵敏 is another collector.
    testsupport::TestCatalog cat{{QStringLiteral("001"), QStringLiteral("王五"), QStringLiteral("收费员")}};
    qint64 priceClass = 0;

private:
    std::map<QString, std::unique_ptr<Database>> m_desks;
};

// The cells of rows from `from` (default all), each cell trimmed and
// joined by '/', for comparing a report with the expected figures.
inline QStringList joined(const std::vector<QStringList> &rows, int firstCell = 0, int lastCell = 9)
{
    QStringList out;
    for (const QStringList &r : rows) {
        QStringList cells;
        for (int c = firstCell; c <= lastCell && c < r.size(); ++c)
            cells << r[c].trimmed();
        out << cells.join(u'/');
    }
    return out;
}

} // namespace stattest
