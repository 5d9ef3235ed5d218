// Every function that records money takes the moment of the record from
// the workstation and refuses one that is not the catalog's "now": an hour
// or a day off either way is refused with "收费时间与服务器时间不符,请重新查询!"
// and changes nothing; the same call sent at the catalog's clock is taken.
// The clock is the real one here; the bills carry no late fee, so their
// figures are the same on any day.
//
// The catalog keeps one clock in its own time zone: a session that sets any
// other zone reads the same clock_now_text(), and its own wall clock (the
// catalog's instant written in the session's zone) is no moment of record;
// the catalog's is, with the late fee of the catalog's day.
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QtTest>

#include <functional>

using namespace testsupport;
using namespace testsupport::seed;

namespace {

const QString kMismatch = QStringLiteral("收费时间与服务器时间不符,请重新查询!");
const QString kCollector = QStringLiteral("收费员");
const QString kOperator = QStringLiteral("T01");

struct Fixture {
    TestCatalog cat{{kOperator, kCollector}};

    Database &db() { return cat.db(); }
    Database &owner() { return cat.owner(); }

    // The catalog's clock as the workstation reads it (ServerNowText),
    // moved by `seconds`.
    QString now(qint64 seconds = 0)
    {
        return db().serverNow().addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    QString today() { return now().left(10); }

    void customer(const QString &usernum, Money balance = {}, bool bank = false)
    {
        addCustomer(owner(), {.usernum = usernum, .bankDeduction = bank});
        if (balance > Money())
            addDeposit(owner(), usernum, balance);
        // Read two months ago, no late-fee rule: 10 m³ at 2.50.
        const QDate read = QDate::currentDate().addMonths(-2);
        addUnpaidBill(owner(), usernum,
                      {.date = QDate(read.year(), read.month(), 20).toString(QStringLiteral("yyyy-MM-dd"))});
    }

    // The customer's unpaid bills as the lists show them today: count,
    // largest id, volume, water fee, surcharge, late fee, due.
    QStringList totals(const QString &usernum)
    {
        const auto r = owner().queryOne(QStringLiteral(
            "select bills::text as b, max_nid::text as n, volume::text as v, water::text as w, surcharge::text as s, "
            "late_fee::text as l, due::text as d from settle_totals(?, ?, 2147483647)"),
            {usernum, today()});
        return {r->text(QStringLiteral("b")), r->text(QStringLiteral("n")), r->text(QStringLiteral("v")),
                r->text(QStringLiteral("w")), r->text(QStringLiteral("s")), r->text(QStringLiteral("l")),
                r->text(QStringLiteral("d"))};
    }

    QString value(const QString &sql, const QVariantList &args = {})
    {
        return owner().queryOne(sql, args)->record().value(0).toString();
    }

    // Everything a refusal leaves as it was.
    QString ledger()
    {
        QString out;
        for (const char *t : {"wa_user", "wa_wnum", "wa_kkva", "wa_mx", "na_cbna", "na_ckbs", "wa_exit", "bank_line",
                              "deposit_request"})
            out += value(QStringLiteral("select md5(coalesce(string_agg(t::text, '|' order by t::text), '')) from %1 t")
                             .arg(QLatin1String(t)))
                   + u';';
        return out;
    }
};

// One money function: its name and its arguments with the moment given.
struct Call {
    QString function;
    std::function<QVariantList(const QString &time)> args;
};

} // namespace

class TestMoneyClock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void momentIsTheCatalogs_data();
    void momentIsTheCatalogs();
    void exportLineTimeByTheCalendar();
    void oneClockInEveryZone_data();
    void oneClockInEveryZone();
    void clockSetInTheCatalogsZone();
};

void TestMoneyClock::momentIsTheCatalogs_data()
{
    QTest::addColumn<QString>("function");
    for (const char *f : {"windows_money", "win_and_kf_money", "inmoney", "inmoney_money", "bank_money",
                          "bank_export_line", "bank_settle_line", "ts_money", "exit_wmoney", "exit_inmoney",
                          "end_inwmoney"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TestMoneyClock::momentIsTheCatalogs()
{
    QFETCH(QString, function);
    Fixture f;
    const QString u = QStringLiteral("A001");
    const QString name = QStringLiteral("测试用户"), address = QStringLiteral("建设路1号");
    Call call;
    call.function = function;

    if (function == QLatin1String("windows_money") || function == QLatin1String("win_and_kf_money")) {
        const bool kf = function == QLatin1String("win_and_kf_money");
        f.customer(u, kf ? Money::fromYuan(1) : Money());
        const QStringList t = f.totals(u);
        const Money due = *Money::parse(t[6]);
        const Money balance = kf ? Money::fromYuan(1) : Money();
        call.args = [=](const QString &time) {
            return QVariantList{u, name, address, time, t[3], t[4], t[5], t[6], (due - balance).toFixed1(), t[2],
                                QStringLiteral("0"), QString(), kCollector, kOperator, t[1], t[0], balance.toString()};
        };
    } else if (function == QLatin1String("inmoney")) {
        addCustomer(f.owner(), {.usernum = u});
        call.args = [=](const QString &time) {
            return QVariantList{u, QStringLiteral("100.00"), kCollector, kOperator, time, QString(), name, address};
        };
    } else if (function == QLatin1String("inmoney_money")) {
        f.customer(u, Money::fromYuan(1000));
        const QStringList t = f.totals(u);
        call.args = [=](const QString &time) {
            return QVariantList{u,    name, address,    time,      t[3], t[4], t[5],     t[6],
                                t[6], t[2], kCollector, kOperator, t[1], t[0], "1000.00"};
        };
    } else if (function == QLatin1String("bank_money")) {
        f.customer(u, {}, true);
        const QStringList t = f.totals(u);
        const QString day = f.today();
        call.args = [=](const QString &time) {
            return QVariantList{u,    name, address, time,       day,       t[3], t[4], t[5],
                                t[6], t[6], t[2],    kCollector, kOperator, t[1], t[0]};
        };
    } else if (function == QLatin1String("bank_export_line") || function == QLatin1String("bank_settle_line")) {
        f.customer(u, {}, true);
        const QStringList t = f.totals(u);
        const QString day = f.today();
        const QString account = f.value(QStringLiteral("select banknum from wa_user where usernum = ?"), {u});
        const auto exportArgs = [=](const QString &time) {
            return QVariantList{day, u, account, name, t[6], t[1], t[0], t[2], t[3], t[4], t[5], time};
        };
        if (function == QLatin1String("bank_export_line")) {
            call.args = exportArgs;
        } else {
            const ProcResult line = f.db().callProc(QStringLiteral("bank_export_line"), exportArgs(f.now()));
            QCOMPARE(line.errs, QStringLiteral("0"));
            const QString lid = line.row.text(QStringLiteral("lid"));
            call.args = [=](const QString &time) { return QVariantList{lid, time, kCollector, kOperator}; };
        }
    } else if (function == QLatin1String("ts_money")) {
        f.customer(u);
        const QStringList t = f.totals(u);
        const QString nid = t[1];
        const QString day = f.today();
        call.args = [=](const QString &time) {
            return QVariantList{u,    name,      address,   time,      day,
                                t[3], t[4],      t[5],      t[6],      t[6],
                                "0",  "10",      "10",      "2.50",    "0",
                                "1",  "1",       "0",       "0",       QString(),
                                kCollector,      kOperator, nid,       "0.00",
                                "0",  QString()};
        };
    } else if (function == QLatin1String("exit_wmoney") || function == QLatin1String("exit_inmoney")) {
        const bool balance = function == QLatin1String("exit_inmoney");
        f.customer(u, balance ? Money::fromYuan(1000) : Money());
        const qint64 mid = payUnpaidBills(f.owner(), u, {.by = balance ? PayBy::Balance : PayBy::Cash});
        const QString received = f.value(QStringLiteral("select all_money::text from wa_mx where mid = ?"), {mid});
        call.args = [=](const QString &time) {
            QVariantList a{QString::number(mid), kCollector, kOperator, time};
            if (!balance)
                a << QStringLiteral("0");
            a << QStringLiteral("收错户") << received;
            return a;
        };
    } else if (function == QLatin1String("end_inwmoney")) {
        addCustomer(f.owner(), {.usernum = u});
        addDeposit(f.owner(), u, Money::fromYuan(50));
        call.args = [=](const QString &time) {
            return QVariantList{u, name, kCollector, kOperator, time, address, QStringLiteral("销户"),
                                QStringLiteral("50.00")};
        };
    }
    QVERIFY(call.args);

    const QString before = f.ledger();
    for (const qint64 off : {3600, -3600, 86400, -86400, 400, -400}) {
        const ProcResult r = f.db().callProc(function, call.args(f.now(off)));
        QVERIFY2(r.errs == kMismatch, qPrintable(QStringLiteral("%1 s: %2").arg(off).arg(r.errs)));
        QCOMPARE(f.ledger(), before);
    }
    // At the catalog's clock (and a little off, as a workstation's reading
    // of it may be): taken.
    const ProcResult r = f.db().callProc(function, call.args(f.now(-20)));
    QCOMPARE(r.errs, QStringLiteral("0"));
    QVERIFY(f.ledger() != before);
    QNW_VERIFY_LEDGER(f.db());
}

// A bank export line's time is read by the calendar: a day that is no day,
// year 0000, hour 24 or a time without seconds is malformed, not stored.
void TestMoneyClock::exportLineTimeByTheCalendar()
{
    Fixture f;
    const QString u = QStringLiteral("A001");
    f.customer(u, {}, true);
    const QStringList t = f.totals(u);
    const QString account = f.value(QStringLiteral("select banknum from wa_user where usernum = ?"), {u});
    const QString day = f.today();
    const auto line = [&](const QVariant &time) {
        return f.db().callProc(QStringLiteral("bank_export_line"), {day, u, account, QStringLiteral("测试用户"), t[6],
                                                                    t[1], t[0], t[2], t[3], t[4], t[5], time});
    };
    const QString year = day.left(4);
    for (const QString &time : {year + QStringLiteral("-02-30 10:00:00"), QStringLiteral("0000-01-01 10:00:00"),
                                year + QStringLiteral("-13-01 10:00:00"), day + QStringLiteral(" 24:00:00"),
                                day + QStringLiteral(" 10:00"), QStringLiteral("abc"), QString()})
        QVERIFY2(line(time).errs == QStringLiteral("导出数据格式错误,请重新查询"), qPrintable(time));
    QCOMPARE(f.value(QStringLiteral("select count(*) from bank_line")), QStringLiteral("0"));
    const QString now = f.now();
    QCOMPARE(line(now).errs, QStringLiteral("0"));
    QCOMPARE(f.value(QStringLiteral("select exported from bank_line")), now);
    QNW_VERIFY_LEDGER(f.db());
}

void TestMoneyClock::oneClockInEveryZone_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("ownDay");
    QTest::addColumn<QString>("ownLateFee");
    // The catalog's clock reads 2011-09-14 12:00 in Asia/Shanghai (04:00
    // UTC); each zone's own wall clock, and the late fee of that day.
    QTest::newRow("Pacific/Kiritimati, 14 hours east") << "Pacific/Kiritimati" << "2011-09-14" << "17.50";
    QTest::newRow("Pacific/Pago_Pago, 11 hours west") << "Pacific/Pago_Pago" << "2011-09-13" << "17.00";
    QTest::newRow("XXX+167, a week behind") << "XXX+167" << "2011-09-07" << "14.00";
}

void TestMoneyClock::oneClockInEveryZone()
{
    QFETCH(QString, zone);
    QFETCH(QString, ownDay);
    QFETCH(QString, ownLateFee);
    Fixture f;
    f.owner().exec(QStringLiteral("update catalog_clock set zone = 'Asia/Shanghai'"));
    f.owner().exec(QStringLiteral("select clock_set('2011-09-14 12:00:00')"));
    // Read 2011-07-20, 10 m³ at 2.50, 0.50 a day late from 2011-08-10: 17.50
    // as of the catalog's day.
    const QString u = QStringLiteral("A001");
    addCustomer(f.owner(), {.usernum = u});
    addUnpaidBill(f.owner(), u,
                  {.date = QStringLiteral("2011-07-20"), .rule = {.on = true, .kind = 1, .day = 10,
                                                                   .value = Money::fromFen(50)}});

    Database s(QStringLiteral("zone-session"));
    QString err;
    QVERIFY2(f.cat.open(s, &err), qPrintable(err));
    s.exec(QStringLiteral("select set_config('TimeZone', ?, false)"), {zone});
    const auto clockOf = [](const Database &db) {
        return db.queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t"));
    };
    // The same clock as a session in the server's zone, read between two
    // readings of that one.
    const QString before = clockOf(f.db());
    const QString clock = clockOf(s);
    const QString after = clockOf(f.db());
    QVERIFY2(before <= clock && clock <= after, qPrintable(before + u'/' + clock + u'/' + after));
    QVERIFY2(clock.startsWith(QStringLiteral("2011-09-14 12:0")), qPrintable(clock));

    // What a charge of day `day` at time `time` sends from session `s`.
    const auto charge = [&](const QString &time) {
        const auto t = f.owner().queryOne(QStringLiteral(
            "select bills::text as b, max_nid::text as n, volume::text as v, water::text as w, surcharge::text as s, "
            "late_fee::text as l, due::text as d from settle_totals(?, ?, 2147483647)"),
            {u, time.left(10)});
        const Money due = *Money::parse(t->text(QStringLiteral("d")));
        return QPair<QString, ProcResult>(
            t->text(QStringLiteral("l")),
            s.callProc(QStringLiteral("windows_money"),
                       {u, QStringLiteral("测试用户"), QStringLiteral("建设路1号"), time, t->text(QStringLiteral("w")),
                        t->text(QStringLiteral("s")), t->text(QStringLiteral("l")), t->text(QStringLiteral("d")),
                        due.toFixed1(), t->text(QStringLiteral("v")), QStringLiteral("0"), QString(), kCollector,
                        kOperator, t->text(QStringLiteral("n")), t->text(QStringLiteral("b")), Money().toString()}));
    };

    // The session's own wall clock, with the late fee of its day: refused.
    const QString own = s.queryOne(QStringLiteral("select to_char(clock_now(), 'YYYY-MM-DD HH24:MI:SS') as t"))
                            ->text(QStringLiteral("t"));
    QCOMPARE(own.left(10), ownDay);
    const QString ledger = f.ledger();
    const auto refused = charge(own);
    QCOMPARE(refused.first, ownLateFee);
    QCOMPARE(refused.second.errs, kMismatch);
    QCOMPARE(f.ledger(), ledger);

    // The catalog's clock, read in that session: taken, stamped with the
    // catalog's time and charged the late fee of the catalog's day.
    const auto taken = charge(clockOf(s));
    QCOMPARE(taken.second.errs, QStringLiteral("0"));
    const auto p = f.owner().queryOne(QStringLiteral(
        "select mdatetime, znjdate, znj_money::text as l from wa_mx where usernum = ?"), {u});
    QVERIFY(p);
    QVERIFY2(p->text(QStringLiteral("mdatetime")).startsWith(QStringLiteral("2011-09-14 12:0")),
             qPrintable(p->text(QStringLiteral("mdatetime"))));
    QCOMPARE(p->text(QStringLiteral("znjdate")), QStringLiteral("2011-09-14"));
    QCOMPARE(p->text(QStringLiteral("l")), QStringLiteral("17.50"));
    QNW_VERIFY_LEDGER(f.db());
}

// The owner sets the clock by the catalog's wall time, whatever zone his own
// session has; the clock then reads so in every session.
void TestMoneyClock::clockSetInTheCatalogsZone()
{
    Fixture f;
    f.owner().exec(QStringLiteral("update catalog_clock set zone = 'Asia/Shanghai'"));
    f.owner().exec(QStringLiteral("set timezone = 'Pacific/Pago_Pago'"));
    const QString set = f.value(QStringLiteral("select clock_set('2012-03-01 00:30:00')"));
    QVERIFY2(set.startsWith(QStringLiteral("2012-03-01 00:3")), qPrintable(set));
    f.db().exec(QStringLiteral("set timezone = 'Pacific/Kiritimati'"));
    const QString read = f.db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t"));
    QVERIFY2(read.startsWith(QStringLiteral("2012-03-01 00:3")), qPrintable(read));
    // The instant behind it: 2012-02-29 16:30 UTC.
    const QString utc = f.db().queryOne(QStringLiteral(
        "select to_char(clock_now() at time zone 'UTC', 'YYYY-MM-DD HH24:MI') as t"))->text(QStringLiteral("t"));
    QVERIFY2(utc.startsWith(QStringLiteral("2012-02-29 16:3")), qPrintable(utc));
    // A moment of record is the catalog's wall time, not the instant's in
    // the session's zone.
    QVERIFY(!f.db().queryOne(QStringLiteral("select arg_now(?) as t"), {read})->isNull(QStringLiteral("t")));
    const QString sessions = f.db().queryOne(QStringLiteral(
        "select to_char(clock_now(), 'YYYY-MM-DD HH24:MI:SS') as t"))->text(QStringLiteral("t"));
    QVERIFY(f.db().queryOne(QStringLiteral("select arg_now(?) as t"), {sessions})->isNull(QStringLiteral("t")));
}

QTEST_GUILESS_MAIN(TestMoneyClock)
#include "test_money_clock.moc"
