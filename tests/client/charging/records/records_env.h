#pragma once
// What the records tests start from: a fresh catalog with the tariff of the
// cases (price class 2.50 per m³, minimum 5; surcharges 0.80 per m³ and 2.00
// per bill; the late-fee rule on, day 10, 0.50 a day unless a test sets
// another), meter reader "007", customers made on demand, bills made the way
// the reading pages make them (save_watch, then ly_watch), payments and
// deposits, a workstation session on the catalog, and helpers that read back
// what the tests check.
#include "client/charging/billsheet.h"
#include "client/customers/readings.h"
#include "client/foundation/session.h"
#include "common/database.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"
#include "tests/support/workstation.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace recordstest {

using testsupport::seed::PayBy;

struct LogRow {
    QString mnum, types, doin, texts;
};

struct Refund {
    qint64 eid = 0;
    int type0 = 0;
    QString usernum, username, dates, man, mnum, bmoney, texts, mdatetime;
    qint64 mid = 0;
};

// A sheet or bill of wa_wnum as it stands.
struct Sheet {
    qint64 nid = 0;
    int ly = 0, rets = 0;
    qint64 start = 0, end = 0, volume = 0, chgNum = 0;
    QString date, wnum;
};

class Env {
public:
    // kind 1: 0.50 yuan a day; kind 0: 0.50 per mille a day.
    explicit Env(int lateFeeKind = 1) : session(QStringLiteral("records-session-%1").arg(++seq()))
    {
        Database &o = cat.owner();
        priceClass = o.queryOne(QStringLiteral(
            "insert into bx_type (tname, tmoney, tmin) values ('P', 2.50, 5) returning tid"))->integer(QStringLiteral("tid"));
        o.exec(QStringLiteral("insert into bx_other (oname, omoney, otype, isuse) values "
                              "('污水费', 0.80, 0, 1), ('表租', 2.00, 1, 1)"));
        o.exec(QStringLiteral("insert into bx_znj (zisuse, ztype, zdate, zmoney) values (1, ?, 10, 0.50)"),
               {lateFeeKind});
        o.exec(QStringLiteral("insert into bx_worker (wnum, wname) values ('007', '张抄表')"));
        o.exec(QStringLiteral("insert into bx_manager (mnum, mname) values ('T02', '王收费')"));
        QString err;
        if (!testsupport::openBound(session.db(), cat.params(), &err))
            throw DbError(err);
        session.OperatorNum = QStringLiteral("T01");
        session.OperatorName = QStringLiteral("李四");
        session.UnitName = QStringLiteral("岚溪水厂");
    }

    // Sets the catalog's clock (as its owner) to read time ("yyyy-MM-dd
    // HH:mm:ss") now; it runs on from there. The money functions record at
    // the catalog's "now" only, so a history of past days is made by moving
    // the clock to each day before the call; the session's ServerNow reads
    // the same clock.
    void clockAt(const QString &time)
    {
        cat.owner().exec(QStringLiteral("select clock_set(?)"), {time});
    }

    // bank: a customer whose fees the bank deducts.
    void addCustomer(const QString &usernum, const QString &name = QString(), qint64 start = 0, bool bank = false)
    {
        cat.owner().exec(QStringLiteral(
            "insert into wa_user (usernum, username, tel, homework, watchnum, stnum, lastnum, type0, workerid, "
            "dates, usbank, bank, banknum) values (?, ?, ?, ?, ?, ?, ?, ?, '007', '2011-01-01', ?, ?, ?)"),
            {usernum, name.isEmpty() ? QStringLiteral("用户") + usernum : name, QStringLiteral("138") + usernum,
             QStringLiteral("幸福路") + usernum, QStringLiteral("W") + usernum, start, start, priceClass, bank ? 1 : 0,
             bank ? QStringLiteral("农村信用社") : QStringLiteral(""),
             bank ? QStringLiteral("6228") + usernum : QStringLiteral("")});
    }

    // A reading entered (save_watch) and billed (ly_watch) as the reading
    // pages do it: from the customer's last reading to end, read on date.
    // Returns the bill's nid.
    // A reading is never dated after the catalog's today: a clock behind
    // the day is moved to it for the reading and put back after.
    qint64 bill(const QString &usernum, const QString &date, qint64 end)
    {
        const QString was =
            session.db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t"));
        const bool behind = date > was.left(10);
        if (behind)
            clockAt(date + QStringLiteral(" 09:00:00"));
        const qint64 start = customerInt(usernum, QStringLiteral("lastnum"));
        const ProcResult s = session.db().callProc(
            QStringLiteral("save_watch"),
            {usernum, QString::number(start), QString::number(end), date, QStringLiteral("007")});
        if (!s.ok())
            throw DbError(QStringLiteral("save_watch: ") + s.errs);
        const qint64 nid = s.row.integer(QStringLiteral("nid"));
        submit(nid);
        if (behind)
            clockAt(was);
        return nid;
    }

    // Bills sheet nid as the reading-sheet page does: the tables loaded now,
    // the row as listed now, ly_watch.
    void submit(qint64 nid)
    {
        Database &db = session.db();
        TariffTables t;
        QString error;
        if (!t.LoadAll(db, &error))
            throw DbError(QStringLiteral("tables: ") + error);
        QStringList cells;
        for (const Row &r : db.query(*readings::sheetListQuery(0), {QString()})) {
            if (r.integer(QStringLiteral("nid")) != nid)
                continue;
            for (const QString &c : readings::sheetColumns())
                cells << r.text(c);
        }
        const auto b = readings::billSheet(t, cells, &error);
        if (!b)
            throw DbError(QStringLiteral("sheet %1 not billable: %2").arg(nid).arg(error));
        const ProcResult r = db.callProc(QStringLiteral("ly_watch"), readings::lyWatchArgs(*b, t.LateFeeRule));
        if (!r.ok())
            throw DbError(QStringLiteral("ly_watch: ") + r.errs);
    }

    // Records a meter change on day date as the meter-change dialog's
    // function does, at the catalog's time.
    void changeMeter(const QString &usernum, qint64 volume, const QString &date)
    {
        const QString oldNumber = customerText(usernum, QStringLiteral("watchnum"));
        clockAt(date + QStringLiteral(" 09:30:00"));
        const QString now =
            session.db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t"));
        const ProcResult r = session.db().callProc(
            QStringLiteral("change_watch"),
            {QStringLiteral("T01"), oldNumber, oldNumber + QStringLiteral("N"), QStringLiteral("换表员"),
             now, QString::number(volume), usernum, QStringLiteral("用户") + usernum, date});
        if (!r.ok())
            throw DbError(QStringLiteral("change_watch: ") + r.errs);
    }

    // A workstation of collector T09 收费员, who takes the fixture's payments
    // and deposits.
    Database &collector()
    {
        if (!m_collector) {
            m_collector = std::make_unique<Database>(QStringLiteral("records-collector-%1").arg(++seq()));
            QString err;
            if (!cat.open(*m_collector, &err))
                throw DbError(err);
            cat.bindAs(*m_collector, QStringLiteral("T09"), QStringLiteral("收费员"));
        }
        return *m_collector;
    }

    // Every unpaid bill of the customer paid with one payment at time (the catalog's
    // clock moved there) by the
    // charging functions, the late fee as of its day, by the collector (or on
    // connection `on`, by the operator it is bound to): Cash through
    // windows_money, or win_and_kf_money with the balance part when the
    // customer has a balance; Balance through inmoney_money; Bank through
    // bank_money settled on that day. Returns the payment's mid.
    qint64 pay(const QString &usernum, PayBy by, const QString &time, Database *on = nullptr)
    {
        Database &db = on ? *on : collector();
        const QString day = time.left(10);
        // (On a connection of another thread the caller has set the clock.)
        if (!on)
            clockAt(time);
        const charging::BillSheet sheet = charging::LoadUnpaidBills(db, usernum, day);
        if (!sheet.Complete || !sheet.HasBills())
            throw DbError(QStringLiteral("no sheet of %1: %2").arg(usernum, sheet.Error));
        const auto c = db.queryOne(QStringLiteral("select username, homework, umoneys from wa_user where usernum = ?"),
                                   {usernum});
        const Money balance = c->money(QStringLiteral("umoneys"));
        const charging::TBillTotals &t = sheet.Totals;
        const auto bound = db.queryOne(QStringLiteral("select session_operator() as n, session_operator_name() as m"));
        const QString man = bound->text(QStringLiteral("m")), mnum = bound->text(QStringLiteral("n"));
        const QString maxNid = QString::number(sheet.MaxBillId()), count = QString::number(sheet.BillCount());
        const QVariantList head{usernum, c->text(QStringLiteral("username")), c->text(QStringLiteral("homework")), time};
        const QVariantList figures{t.Water.toString(), t.Surcharge.toString(), t.LateFee.toString(), t.Due.toString()};
        ProcResult r;
        switch (by) {
        case PayBy::Cash:
            r = db.callProc(balance > Money() ? QStringLiteral("win_and_kf_money") : QStringLiteral("windows_money"),
                            head + figures
                                + QVariantList{(t.Due - balance).toFixed1(), QString::number(t.Volume),
                                               QStringLiteral("0"), QStringLiteral(""), man, mnum, maxNid, count,
                                               balance.toString()});
            break;
        case PayBy::Balance:
            r = db.callProc(QStringLiteral("inmoney_money"),
                            head + figures
                                + QVariantList{t.Due.toString(), QString::number(t.Volume), man, mnum, maxNid, count,
                                               balance.toString()});
            break;
        case PayBy::Bank:
            r = db.callProc(QStringLiteral("bank_money"),
                            head + QVariantList{day} + figures
                                + QVariantList{t.Due.toString(), QString::number(t.Volume), man, mnum, maxNid, count});
            break;
        }
        if (!r.ok())
            throw DbError(QStringLiteral("paying %1: %2").arg(usernum, r.errs));
        return r.row.integer(QStringLiteral("mid"));
    }

    // A deposit taken by the collector as the deposit dialog takes it
    // (inmoney). Returns its bid.
    qint64 deposit(const QString &usernum, Money amount, const QString &time = QStringLiteral("2012-01-05 09:00:00"))
    {
        const auto c = cat.owner().queryOne(QStringLiteral("select username, homework from wa_user where usernum = ?"),
                                            {usernum});
        clockAt(time);
        const ProcResult r = collector().callProc(
            QStringLiteral("inmoney"), {usernum, amount.toFixed2Padded(), QStringLiteral("收费员"), QStringLiteral("T09"),
                                        time, QStringLiteral(""), c->text(QStringLiteral("username")),
                                        c->text(QStringLiteral("homework"))});
        if (!r.ok())
            throw DbError(QStringLiteral("inmoney: ") + r.errs);
        return value(QStringLiteral("select max(bid) from na_cbna where usernum = ?"), {usernum}).toLongLong();
    }

    // ---- reading back

    QString customerText(const QString &usernum, const QString &column)
    {
        // column is a constant of the test
        const auto r = cat.owner().queryOne(QStringLiteral("select %1::text as v from wa_user where usernum = ?")
                                                .arg(column), {usernum});
        return r ? r->raw(QStringLiteral("v")) : QString();
    }
    qint64 customerInt(const QString &usernum, const QString &column)
    {
        return customerText(usernum, column).toLongLong();
    }
    QString balance(const QString &usernum) { return customerText(usernum, QStringLiteral("umoneys")); }

    // One value of the owner's view of the catalog, as text.
    QString value(const QString &sql, const QVariantList &args = {})
    {
        const auto r = cat.owner().queryOne(sql, args);
        return r ? r->record().value(0).toString() : QString();
    }
    qint64 count(const QString &sqlFromWhere, const QVariantList &args = {})
    {
        // sqlFromWhere is a constant of the test
        return cat.owner().queryOne(QStringLiteral("select count(*) as n from ") + sqlFromWhere, args)
            ->integer(QStringLiteral("n"));
    }

    // A payment's columns as text.
    QString payment(qint64 mid, const QString &column)
    {
        return value(QStringLiteral("select %1::text from wa_mx where mid = ?").arg(column), {mid});
    }

    QList<Refund> refunds()
    {
        QList<Refund> out;
        for (const Row &r : cat.owner().query(QStringLiteral(
                 "select eid, type0, usernum, username, dates, man, mnum, bmoney::text as bmoney, texts, "
                 "coalesce(mid, 0) as mid, mdatetime from wa_exit order by eid"))) {
            Refund f;
            f.eid = r.integer(QStringLiteral("eid"));
            f.type0 = int(r.integer(QStringLiteral("type0")));
            f.usernum = r.text(QStringLiteral("usernum"));
            f.username = r.text(QStringLiteral("username"));
            f.dates = r.text(QStringLiteral("dates"));
            f.man = r.text(QStringLiteral("man"));
            f.mnum = r.text(QStringLiteral("mnum"));
            f.bmoney = r.text(QStringLiteral("bmoney"));
            f.texts = r.raw(QStringLiteral("texts"));
            f.mid = r.integer(QStringLiteral("mid"));
            f.mdatetime = r.text(QStringLiteral("mdatetime"));
            out << f;
        }
        return out;
    }

    QList<Sheet> sheets(const QString &usernum)
    {
        QList<Sheet> out;
        for (const Row &r : cat.owner().query(QStringLiteral(
                 "select nid, ly, rets, start_num, end_num, use_xt, chg_num, dates, wnum from wa_wnum "
                 "where usernum = ? order by nid"), {usernum})) {
            Sheet s;
            s.nid = r.integer(QStringLiteral("nid"));
            s.ly = int(r.integer(QStringLiteral("ly")));
            s.rets = int(r.integer(QStringLiteral("rets")));
            s.start = r.integer(QStringLiteral("start_num"));
            s.end = r.integer(QStringLiteral("end_num"));
            s.volume = r.integer(QStringLiteral("use_xt"));
            s.chgNum = r.integer(QStringLiteral("chg_num"));
            s.date = r.text(QStringLiteral("dates"));
            s.wnum = r.text(QStringLiteral("wnum"));
            out << s;
        }
        return out;
    }

    QList<LogRow> log()
    {
        QList<LogRow> rows;
        for (const Row &r : cat.owner().query(QStringLiteral("select mnum, types, doin, texts from wa_record order by rid")))
            rows.append({r.text(QStringLiteral("mnum")), r.raw(QStringLiteral("types")), r.raw(QStringLiteral("doin")),
                         r.raw(QStringLiteral("texts"))});
        return rows;
    }

    // The workstation's operator T01 李四; T02 王收费 is another collector.
    testsupport::TestCatalog cat{{QStringLiteral("T01"), QStringLiteral("李四")}};
    Session session;
    qint64 priceClass = 0;

private:
    std::unique_ptr<Database> m_collector;

    static int &seq()
    {
        static int n = 0;
        return n;
    }
};

} // namespace recordstest
