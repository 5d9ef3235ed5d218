// The counter at scale: on a catalog of bench/data (100,000 customers × 12
// months, 1.2 million bills by default), one connection of the programs'
// role times, in separate phases,
//   1. a bare keyed lookup: one wa_user row by usernum (prepared once);
//   2. a committed single-row keyed UPDATE (prepared once, autocommit): the
//      cheapest durable write;
//   3. the bill-sheet load of a distinct customer as the cash dialog's
//      double-click does it (a BillSheetLoader: the query prepared once),
//      and for comparison LoadUnpaidBills (the query prepared per load);
//   4. a whole counter charge of a distinct customer, every exchange the
//      cash dialog makes for it: the load of the sheet as of the catalog's
//      day, which reads the catalog's clock in the same statement
//      (BillSheetLoader::LoadUnpaidBillsToday), the time of the charge from
//      that clock moved on by the dialog's own (RunClock, no exchange), then
//      windows_money with the dialog's arguments (Database::callProc, its
//      statement prepared once per session): two statements in all;
//   5. for comparison, the way the dialog went before: the sheet as of a
//      day read apart, the server clock read before the call, and the call
//      prepared anew each time (four exchanges and the call's preparation).
// The cluster keeps fsync and synchronous_commit on (bench/counter/run).
// Printed: the median and the best of each phase, the goals' ratios (load / lookup,
// whole charge / UPDATE, both ≤ 3, each with its verdict), the split of a
// charge and the plan of the load's query. Then the charged customers are
// checked: one payment each, no unpaid bill left, the ledger whole; a failed
// check ends the program with a status other than 0. Never fails on a time.
//
// The catalog is reached through the variables bench/counter/run exports
// (QNW_TEST_PGHOST, QNW_TEST_PGPORT, QNW_TEST_CATALOG, QNW_TEST_ROLE,
// QNW_TEST_ROLE_PASSWORD, QNW_TEST_OWNER, QNW_TEST_OWNER_PASSWORD).
#include "client/charging/billsheet.h"
#include "client/charging/counter/windows_dlg.h"
#include "common/database.h"
#include "common/runtimedir.h"
#include "common/text.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The benchmark's operator B01 收费员, every right, the fixed password below:
// the catalog takes a write only from a session bound to an operator who
// holds the right for it.
QString benchOperator(const Database &owner)
{
    const QString digest = text::passwordDigest(QStringLiteral("bench-operator"));
    owner.exec(QStringLiteral("insert into bx_manager (mnum, mname) select 'B01', '收费员' "
                              "where not exists (select 1 from bx_manager where upper(mnum) = 'B01')"));
    QStringList rights;
    for (int n = 1; n <= 27; ++n)
        rights << QStringLiteral("mck%1 = 1").arg(n);
    owner.exec(QStringLiteral("update bx_manager set mpass = ?, %1 where mnum = 'B01'").arg(rights.join(u',')),
               {digest});
    return digest;
}

ConnParams params(const char *user, const char *password)
{
    ConnParams p;
    p.host = qEnvironmentVariable("QNW_TEST_PGHOST");
    p.port = qEnvironmentVariable("QNW_TEST_PGPORT").toInt();
    p.catalog = qEnvironmentVariable("QNW_TEST_CATALOG");
    p.user = qEnvironmentVariable(user);
    p.password = qEnvironmentVariable(password);
    return p;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double micros(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1000.0;
}

QStringList column(const Database &db, const QString &sql)
{
    QStringList out;
    db.each(sql, {}, [&out](const Row &r) { out << r.text(QStringLiteral("usernum")); });
    return out;
}

double best(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void printPhase(const char *name, const std::vector<double> &us)
{
    std::printf("%-40s %8.1f us median  (best %8.1f, p90 %8.1f us, %zu runs)\n", name, median(us), best(us),
                percentile(us, 0.9), us.size());
}

} // namespace

int main(int argc, char **argv)
{
    runtimedir::ensure(); // Qt wants a private run-time directory
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: counter [RUNS]\n");
        return 2;
    }
    try {
        Database db(QStringLiteral("bench-counter"));
        Database owner(QStringLiteral("bench-owner"));
        QString err;
        if (!db.open(params("QNW_TEST_ROLE", "QNW_TEST_ROLE_PASSWORD"), &err))
            throw DbError(err);
        if (!owner.open(params("QNW_TEST_OWNER", "QNW_TEST_OWNER_PASSWORD"), &err))
            throw DbError(err);
        const ProcResult bound =
            db.callProc(QStringLiteral("operator_session_open"), {QStringLiteral("B01"), benchOperator(owner)});
        if (!bound.ok())
            throw DbError(bound.errs);

        // Customers for the phases: anybody for the lookups and updates; for
        // the loads and charges, those the cash dialog finds (unpaid bills,
        // not the bank's) with no balance, each used once per phase.
        const QStringList everybody = column(db, QStringLiteral("select usernum from wa_user order by usernum"));
        const QStringList payers = column(db, QStringLiteral(
            "select u.usernum from wa_user u where u.usbank = 0 and u.umoneys = 0 "
            "and exists (select 1 from wa_wnum w where w.usernum = u.usernum and w.ly = 1) order by u.usernum"));
        const int n = std::min<int>(runs, int(payers.size()) / 3);
        if (everybody.isEmpty() || n < 10)
            throw DbError(QStringLiteral("the catalog has too few customers with unpaid bills: run bench/data first"));
        std::printf("customers: %lld, with unpaid bills and no balance: %lld; %d runs per phase\n",
                    qint64(everybody.size()), qint64(payers.size()), n);
        const int stride = int(everybody.size()) / n;

        // 1. The bare keyed lookup.
        std::vector<double> lookup;
        {
            const QString sql = QStringLiteral("select * from wa_user where usernum = ?");
            for (int i = 0; i < n; ++i) {
                QElapsedTimer t;
                t.start();
                if (db.queryPrepared(sql, {everybody[(i * stride) % everybody.size()]}).empty())
                    throw DbError(QStringLiteral("lookup failed"));
                lookup.push_back(micros(t));
            }
        }

        // 2. The committed single-row keyed UPDATE.
        std::vector<double> update;
        {
            const QString sql = QStringLiteral("update wa_user set texts = ? where usernum = ?");
            for (int i = 0; i < n; ++i) {
                QElapsedTimer t;
                t.start();
                if (db.execPrepared(sql, {QStringLiteral("bench %1").arg(i), everybody[(i * stride + 1) % everybody.size()]})
                    != 1)
                    throw DbError(QStringLiteral("update failed"));
                update.push_back(micros(t));
            }
        }

        const QString today = db.serverNow().toString(QStringLiteral("yyyy-MM-dd"));

        // 3. The sheet loads: the first half of the payers, once by the
        // dialog's loader, once each statement prepared anew.
        charging::BillSheetLoader loader(db);
        std::vector<double> load, loadUnprepared;
        qint64 bills = 0;
        for (int i = 0; i < n; ++i) {
            QElapsedTimer t;
            t.start();
            const charging::BillSheet s = loader.LoadUnpaidBills(payers[i], today);
            load.push_back(micros(t));
            if (!s.Complete || !s.HasBills())
                throw DbError(QStringLiteral("load of %1 failed: %2").arg(payers[i], s.Error));
            bills += s.BillCount();
        }
        for (int i = 0; i < n; ++i) {
            QElapsedTimer t;
            t.start();
            const charging::BillSheet s = charging::LoadUnpaidBills(db, payers[i], today);
            loadUnprepared.push_back(micros(t));
            if (!s.Complete)
                throw DbError(QStringLiteral("load of %1 failed: %2").arg(payers[i], s.Error));
        }

        // 4. Whole charges as the dialog makes them: the second third.
        std::vector<double> charge, chargeLoad, call;
        QStringList charged;
        const auto counterArgs = [](const QString &usernum, const QString &now, const charging::BillSheet &s) {
            const charging::CounterDue due = charging::counterDue(s.HasBills(), s.Totals.Due, Money());
            return QVariantList{usernum, QStringLiteral("用户"), QString(), now, s.Totals.Water.toString(),
                                s.Totals.Surcharge.toString(), s.Totals.LateFee.toString(), s.Totals.Due.toString(),
                                due.CashText, QString::number(s.Totals.Volume), QStringLiteral("0"), QString(),
                                QStringLiteral("收费员"), QStringLiteral("B01"), QString::number(s.MaxBillId()),
                                QString::number(s.BillCount()), QStringLiteral("0.00")};
        };
        for (int i = 0; i < n; ++i) {
            const QString usernum = payers[n + i];
            QElapsedTimer t;
            t.start();
            const charging::BillSheet s = loader.LoadUnpaidBillsToday(usernum);
            const double loaded = micros(t);
            const charging::RunClock clock(s.LoadedAt);
            const QString now = clock.now();
            if (!s.Complete || now.left(10) != s.AsOf)
                throw DbError(QStringLiteral("charge of %1: sheet not whole or midnight passed").arg(usernum));
            QElapsedTimer p;
            p.start();
            const ProcResult r = db.callProc(QStringLiteral("windows_money"), counterArgs(usernum, now, s));
            const double called = micros(p);
            const double whole = micros(t);
            if (!r.ok())
                throw DbError(QStringLiteral("charge of %1 refused: %2").arg(usernum, r.errs));
            chargeLoad.push_back(loaded);
            call.push_back(called);
            charge.push_back(whole);
            charged << usernum;
        }

        // 5. The former way: the last third.
        std::vector<double> former, formerClock;
        for (int i = 0; i < n; ++i) {
            const QString usernum = payers[2 * n + i];
            QElapsedTimer t;
            t.start();
            const QString day = db.serverNow().toString(QStringLiteral("yyyy-MM-dd"));
            const charging::BillSheet s = loader.LoadUnpaidBills(usernum, day);
            QElapsedTimer c;
            c.start();
            const QString now = db.serverNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            formerClock.push_back(micros(c));
            if (!s.Complete || now.left(10) != s.AsOf)
                throw DbError(QStringLiteral("charge of %1: sheet not whole or midnight passed").arg(usernum));
            QVariantList args = counterArgs(usernum, now, s);
            QStringList marks;
            for (qsizetype k = 0; k < args.size(); ++k)
                marks << QStringLiteral("?");
            const auto r = db.queryOne(QStringLiteral("select * from windows_money(%1)").arg(marks.join(u',')), args);
            former.push_back(micros(t));
            if (!r || r->text(QStringLiteral("errs")) != QLatin1String("0"))
                throw DbError(QStringLiteral("charge of %1 refused").arg(usernum));
            charged << usernum;
        }

        std::printf("fsync: %s, synchronous_commit: %s\n",
                    qPrintable(db.queryOne(QStringLiteral("select current_setting('fsync') as v"))->text(QStringLiteral("v"))),
                    qPrintable(db.queryOne(QStringLiteral("select current_setting('synchronous_commit') as v"))
                                   ->text(QStringLiteral("v"))));
        printPhase("keyed lookup (prepared):", lookup);
        printPhase("committed keyed UPDATE:", update);
        printPhase("bill-sheet load (the dialog's):", load);
        printPhase("bill-sheet load, prepared per load:", loadUnprepared);
        printPhase("whole charge, as the dialog makes it:", charge);
        printPhase("  of it, the load with the clock:", chargeLoad);
        printPhase("  of it, windows_money:", call);
        printPhase("the former way (4 exchanges + prepare):", former);
        printPhase("  of it, a clock read of its own:", formerClock);
        std::printf("round trips per charge: 2 (the sheet with the catalog's clock; windows_money, prepared once)\n");
        std::printf("bills per sheet: %.2f\n", double(bills) / n);
        const double loadRatio = median(load) / median(lookup);
        std::printf("ratio load / lookup:    %.2f  (goal <= 3: %s; prepared per load %.2f)\n", loadRatio,
                    loadRatio <= 3 ? "met" : "NOT met", median(loadUnprepared) / median(lookup));
        const double ratio = median(charge) / median(update);
        std::printf("ratio whole charge / UPDATE:  %.2f  (goal <= 3: %s; best against best %.2f; the former way "
                    "%.2f)\n",
                    ratio, ratio <= 3 ? "met" : "NOT met", best(charge) / best(update),
                    median(former) / median(update));

        // The plan of the load's query for a charged-before customer shape.
        std::printf("\nplan of the sheet's query (%s):\n", qPrintable(payers[0]));
        owner.each(QStringLiteral(
                       "explain (analyze, buffers, costs off) "
                       "select w.nid as id, w.dates, w.start_num, w.end_num, w.use_xt as volume, w.only_money, "
                       "w.oth_money, w.zisuse, w.ztype, w.zdate, w.zmoney, w.xml, coalesce(r.wname, '') as wname "
                       "from wa_wnum w left join bx_worker r on r.wnum = w.wnum "
                       "where w.usernum = '%1' and w.ly = 1 order by w.dates, w.nid")
                       .arg(payers[0]),
                   {}, [](const Row &r) { std::printf("  %s\n", qPrintable(r.raw(QStringLiteral("QUERY PLAN")))); });

        // The check.
        const qint64 payments = owner.queryOne(QStringLiteral(
            "select count(*) as n from wa_mx where usernum = any(string_to_array(?, ',')) and mnum = 'B01'"),
            {charged.join(u',')})->integer(QStringLiteral("n"));
        const qint64 left = owner.queryOne(QStringLiteral(
            "select count(*) as n from wa_wnum where usernum = any(string_to_array(?, ',')) and ly = 1"),
            {charged.join(u',')})->integer(QStringLiteral("n"));
        const qint64 breaches = owner.queryOne(QStringLiteral("select count(*) as n from ledger_violations()"))
                                    ->integer(QStringLiteral("n"));
        std::printf("\ncheck: %lld payments for %lld charges, %lld unpaid bills left, %lld ledger breaches\n", payments,
                    qint64(charged.size()), left, breaches);
        const bool ok = payments == charged.size() && left == 0 && breaches == 0;
        std::printf("%s\n", ok ? "check passed" : "CHECK FAILED");
        return ok ? 0 : 1;
    } catch (const DbError &e) {
        std::fprintf(stderr, "counter: %s\n", qPrintable(e.message()));
        return 1;
    }
}
