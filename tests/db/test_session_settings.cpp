// Every session of the programs' login may set what it likes on itself;
// the catalog's functions read their arguments the same whatever it set.
// With standard_conforming_strings off a backslash in a plain text means
// something else (a pattern's "\." became "any character": "1e5" was read
// as an amount of 100,000.00 and "1x5" failed the cast), and DateStyle and
// IntervalStyle change how days and intervals are written and read. Each
// case below sets them on the bound session first, then deposits, refuses
// amounts, records a meter change and a reading, and computes a late fee,
// all with the usual answers.
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QtTest>

using namespace testsupport;

class TestSessionSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void functionsReadTheSame_data();
    void functionsReadTheSame();
    void waitsBoundWhateverTheLoginSets();
};

void TestSessionSettings::functionsReadTheSame_data()
{
    QTest::addColumn<QStringList>("settings");
    const QString conforming = QStringLiteral("set standard_conforming_strings = off");
    const QString dateStyle = QStringLiteral("set datestyle = 'SQL, DMY'");
    const QString intervalStyle = QStringLiteral("set intervalstyle = sql_standard");
    QTest::newRow("as the programs connect") << QStringList();
    QTest::newRow("standard_conforming_strings off") << QStringList{conforming};
    QTest::newRow("DateStyle SQL, DMY") << QStringList{dateStyle};
    QTest::newRow("IntervalStyle sql_standard") << QStringList{intervalStyle};
    QTest::newRow("all three, in a far zone")
        << QStringList{conforming, dateStyle, intervalStyle, QStringLiteral("set timezone = 'XXX+167'")};
}

void TestSessionSettings::functionsReadTheSame()
{
    QFETCH(QStringList, settings);
    TestCatalog cat;
    const seed::Customer c = seed::addCustomer(cat.owner(), {.usernum = QStringLiteral("C001"), .startReading = 100});
    const Database &db = cat.db();
    for (const QString &s : settings)
        db.exec(s);
    if (settings.contains(QStringLiteral("set standard_conforming_strings = off")))
        QCOMPARE(db.queryOne(QStringLiteral("show standard_conforming_strings"))->text(QStringLiteral("standard_conforming_strings")),
                 QStringLiteral("off"));
    const QString now = db.serverNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString today = now.left(10);
    const QString tomorrow = QDate::fromString(today, Qt::ISODate).addDays(1).toString(Qt::ISODate);
    const QString op = cat.testOperator().number;
    const auto balance = [&cat] {
        return cat.owner().queryOne(QStringLiteral("select umoneys::text as m, (select count(*) from na_cbna) as n "
                                                   "from wa_user where usernum = 'C001'"))->raw(QStringLiteral("m"))
            + u'/'
            + cat.owner().queryOne(QStringLiteral("select count(*)::text as n from na_cbna"))->raw(QStringLiteral("n"));
    };
    const auto deposit = [&](const QString &amount) {
        return db.callProc(QStringLiteral("inmoney"), {QStringLiteral("C001"), amount, QStringLiteral("收费员"), op, now,
                                                       QString(), QStringLiteral("测试用户"), QStringLiteral("建设路1号")});
    };

    // Amounts that are no amount of money: the usual text, nothing stored.
    for (const QString &amount : {QStringLiteral("1e5"), QStringLiteral("1x5"), QStringLiteral(" 1E5 "),
                                  QStringLiteral("1\\.5"), QStringLiteral("1,5"), QStringLiteral("12.345"),
                                  QStringLiteral("NaN"), QStringLiteral("1.")}) {
        const ProcResult r = deposit(amount);
        QVERIFY2(r.errs == QStringLiteral("填写的[本次存款]金额不正确."), qPrintable(amount + QStringLiteral(": ") + r.errs));
        QCOMPARE(balance(), QStringLiteral("0.00/0"));
    }
    const ProcResult paid = deposit(QStringLiteral("  12.5 "));
    QCOMPARE(paid.errs, QStringLiteral("0"));
    QCOMPARE(paid.mtx, std::optional<Money>(Money::fromFen(1250)));
    QCOMPARE(balance(), QStringLiteral("12.50/1"));

    // A meter change: not after today, a volume that is a whole number.
    const auto change = [&](const QString &volume, const QString &day) {
        return db.callProc(QStringLiteral("change_watch"),
                           {op, QStringLiteral("WC001"), QStringLiteral("N1"), QStringLiteral("换表员"), now, volume,
                            QStringLiteral("C001"), QStringLiteral("测试用户"), day}).errs;
    };
    QCOMPARE(change(QStringLiteral("7"), tomorrow), QStringLiteral("更换日期不能晚于今天[%1]!").arg(today));
    QCOMPARE(change(QStringLiteral("1x5"), today), QStringLiteral("最后用水量超出范围(0至10000000)!"));
    QCOMPARE(change(QStringLiteral("7"), QDate::fromString(today, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"))),
             QStringLiteral("更换日期不正确!"));
    QCOMPARE(change(QStringLiteral("7"), today), QStringLiteral("0"));

    // A reading of the new meter: days written otherwise, or after today,
    // refused; today's taken.
    const auto reading = [&](const QString &end, const QString &day) {
        return db.callProc(QStringLiteral("save_watch"), {QStringLiteral("C001"), QStringLiteral("0"), end, day, c.reader})
            .errs;
    };
    QCOMPARE(reading(QStringLiteral("10"), QStringLiteral("2025-02-29")), QStringLiteral("抄表日期不正确!"));
    QCOMPARE(reading(QStringLiteral("10"), QDate::fromString(today, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"))),
             QStringLiteral("抄表日期不正确!"));
    QCOMPARE(reading(QStringLiteral("10"), tomorrow), QStringLiteral("抄表日期不能晚于今天[%1]!").arg(today));
    QCOMPARE(reading(QStringLiteral("1e1"), today), QStringLiteral("读数超出范围(0至10000000)!"));
    QCOMPARE(reading(QStringLiteral("10"), today), QStringLiteral("0"));
    QCOMPARE(cat.owner().queryOne(QStringLiteral("select concat_ws('/', start_num, end_num, dates) as s from wa_wnum"))
                 ->raw(QStringLiteral("s")),
             QStringLiteral("0/10/") + today);

    // The late fee counts the days of the calendar as ever.
    QCOMPARE(db.queryOne(QStringLiteral("select calc_late_fee(1, 0, 10, 0.50, 105.00, '2011-07-20', '2011-08-20')::text as f"))
                 ->raw(QStringLiteral("f")),
             QStringLiteral("0.53"));
    QNW_VERIFY_LEDGER(db);
}

// The login's own defaults (which any session of it may set, for every
// later one) change none of the bounds of waiting: a lock is waited for
// 15 s at most, no work is cut short, and the server's end of the
// connection is probed by keep-alives and given up when the workstation
// stops acknowledging, so a vanished workstation's session ends and frees
// its locks.
void TestSessionSettings::waitsBoundWhateverTheLoginSets()
{
    TestCatalog cat;
    const ConnParams p = cat.params();
    testsupport::adminExec(QStringLiteral("alter role %1 in database %2 set lock_timeout = 0").arg(p.user, cat.name()));
    testsupport::adminExec(QStringLiteral("alter role %1 in database %2 set statement_timeout = '1ms'").arg(p.user, cat.name()));
    testsupport::adminExec(QStringLiteral("alter role %1 in database %2 set tcp_keepalives_idle = 7200").arg(p.user, cat.name()));
    testsupport::adminExec(QStringLiteral("alter role %1 in database %2 set tcp_user_timeout = 0").arg(p.user, cat.name()));
    Database db(QStringLiteral("fresh"));
    QString err;
    QVERIFY2(db.open(p, &err), qPrintable(err));
    const auto setting = [&db](const char *name) {
        return db.queryOne(QStringLiteral("select current_setting(?) as v"), {QString::fromLatin1(name)})
            ->text(QStringLiteral("v"));
    };
    QCOMPARE(setting("lock_timeout"), QStringLiteral("15s"));
    QCOMPARE(setting("statement_timeout"), QStringLiteral("0"));
    QCOMPARE(setting("idle_in_transaction_session_timeout"), QStringLiteral("0"));
    // Over TCP (the test cluster's), the settings are in force.
    QCOMPARE(setting("tcp_keepalives_idle"), QStringLiteral("10"));
    QCOMPARE(setting("tcp_keepalives_interval"), QStringLiteral("5"));
    QCOMPARE(setting("tcp_keepalives_count"), QStringLiteral("3"));
    QCOMPARE(setting("tcp_user_timeout"), QStringLiteral("20000")); // ms
}

QTEST_GUILESS_MAIN(TestSessionSettings)
#include "test_session_settings.moc"
