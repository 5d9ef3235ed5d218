// A temporary table of the programs' role never stands in for the catalog's
// own inside the catalog's functions. The role may not make temporary tables
// at all (test_privileges); here it is given that privilege back on its test
// catalog, so that what keeps a forged table out is the functions' own
// search_path alone. In the role's bound session a temporary copy of a
// ledger or tariff table is made and filled with forged rows (the session
// itself then reads them in place of the catalog's), and the functions are
// called in that same session: the call that fits the forged rows is
// refused or moves nothing, the call that fits the catalog's own rows is
// taken as it would be without them, and the ledger stays whole.
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QtTest>

using namespace testsupport;
using namespace testsupport::seed;

namespace {

const QString kOperator = QStringLiteral("T01");
const QString kCollector = QStringLiteral("收费员");
const QString kUser = QStringLiteral("C006");
const QString kName = QStringLiteral("测试用户");
const QString kAddress = QStringLiteral("建设路1号");

struct Fixture {
    TestCatalog cat{{kOperator, kCollector}};

    Fixture()
    {
        // Names made by the fixture, never typed: safe in the statement.
        adminExec(QStringLiteral("grant temporary on database %1 to %2")
                      .arg(cat.name(), qEnvironmentVariable("QNW_TEST_ROLE")));
    }

    Database &db() { return cat.db(); }
    Database &owner() { return cat.owner(); }

    QString value(const QString &sql, const QVariantList &args = {})
    {
        return owner().queryOne(sql, args)->record().value(0).toString();
    }
    QString balance() { return value(QStringLiteral("select umoneys::text from wa_user where usernum = ?"), {kUser}); }
    QString now() { return db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t")); }

    // A temporary copy of the catalog's table in the role's session, which
    // then searches its temporary tables first (the programs' connections
    // start with them last; any session may put them first).
    void shadow(const QString &table)
    {
        db().exec(QStringLiteral("create temp table %1 (like public.%1 including defaults)").arg(table));
        db().exec(QStringLiteral("set search_path = pg_temp, public"));
    }
    // What the role's own session reads under the table's plain name.
    QString seen(const QString &sql) { return db().queryOne(sql)->record().value(0).toString(); }

    ProcResult call(const QString &function, const QVariantList &args) { return db().callProc(function, args); }
};

} // namespace

class TestTempObjects : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void forgedTablesAreNotRead_data();
    void forgedTablesAreNotRead();
};

void TestTempObjects::forgedTablesAreNotRead_data()
{
    QTest::addColumn<QString>("forged");
    QTest::newRow("na_cbna: a deposit deleted") << "na_cbna";
    QTest::newRow("wa_user: the balance paid out") << "wa_user";
    QTest::newRow("wa_user: the balance deducted") << "wa_user deduction";
    QTest::newRow("na_ckbs: a payment refunded") << "na_ckbs";
    QTest::newRow("bx_other, bx_znj: a sheet billed") << "bx_other";
}

void TestTempObjects::forgedTablesAreNotRead()
{
    QFETCH(QString, forged);
    Fixture f;
    addCustomer(f.owner(), {.usernum = kUser, .username = kName, .homework = kAddress, .startReading = 100});

    if (forged == QLatin1String("na_cbna")) {
        // A real deposit of 10.00; the forged table holds one of -500,000.00
        // under a made-up id and the real one's id.
        const qint64 bid = addDeposit(f.owner(), kUser, Money::fromYuan(10));
        f.shadow(QStringLiteral("na_cbna"));
        f.db().exec(QStringLiteral("insert into na_cbna (bid, usernum, dates, bmoney) values "
                                   "(424242, ?, '2026-01-01 00:00:00', -500000.00), "
                                   "(?, ?, '2026-01-01 00:00:00', -500000.00)"),
                    {kUser, bid, kUser});
        QCOMPARE(f.seen(QStringLiteral("select sum(bmoney)::text from na_cbna")), QStringLiteral("-1000000.00"));
        for (const QString &id : {QStringLiteral("424242"), QString::number(bid)}) {
            const ProcResult r = f.call(QStringLiteral("del_inmoney"),
                                        {id, kUser, QStringLiteral("10.00"), QStringLiteral("-500000.00")});
            QVERIFY2(r.errs != QLatin1String("0"), qPrintable(id));
            QCOMPARE(f.balance(), QStringLiteral("10.00"));
        }
        // The real deposit, as the catalog holds it, is deleted.
        QCOMPARE(f.call(QStringLiteral("del_inmoney"),
                        {QString::number(bid), kUser, QStringLiteral("10.00"), QStringLiteral("10.00")}).errs,
                 QStringLiteral("0"));
        QCOMPARE(f.balance(), QStringLiteral("0.00"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from na_cbna")), QStringLiteral("0"));
    } else if (forged == QLatin1String("wa_user")) {
        // A real balance of 50.00; the forged customer row holds 500,000.00.
        addDeposit(f.owner(), kUser, Money::fromYuan(50));
        f.shadow(QStringLiteral("wa_user"));
        f.db().exec(QStringLiteral("insert into wa_user (uid, usernum, username, homework, umoneys) "
                                   "values (1, ?, ?, ?, 500000.00)"),
                    {kUser, kName, kAddress});
        QCOMPARE(f.seen(QStringLiteral("select umoneys::text from wa_user")), QStringLiteral("500000.00"));
        const auto payOut = [&](const QString &amount) {
            return f.call(QStringLiteral("end_inwmoney"), {kUser, kName, kCollector, kOperator, f.now(), kAddress,
                                                           QStringLiteral("销户"), amount});
        };
        QVERIFY(payOut(QStringLiteral("500000.00")).errs != QLatin1String("0"));
        QCOMPARE(f.balance(), QStringLiteral("50.00"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from wa_exit")), QStringLiteral("0"));
        QCOMPARE(payOut(QStringLiteral("50.00")).errs, QStringLiteral("0"));
        QCOMPARE(f.balance(), QStringLiteral("0.00"));
        QCOMPARE(f.value(QStringLiteral("select string_agg(type0 || ':' || bmoney, ',') from wa_exit")),
                 QStringLiteral("99:50.00"));
    } else if (forged == QLatin1String("wa_user deduction")) {
        // An unpaid bill and no balance; the forged row holds 500,000.00.
        addUnpaidBill(f.owner(), kUser, {.endReading = 110});
        f.shadow(QStringLiteral("wa_user"));
        f.db().exec(QStringLiteral("insert into wa_user (uid, usernum, username, homework, umoneys) "
                                   "values (1, ?, ?, ?, 500000.00)"),
                    {kUser, kName, kAddress});
        const auto t = f.owner().queryOne(QStringLiteral(
            "select bills::text as b, max_nid::text as n, volume::text as v, water::text as w, surcharge::text as s, "
            "late_fee::text as l, due::text as d from settle_totals(?, ?, 2147483647)"),
            {kUser, f.now().left(10)});
        const ProcResult r = f.call(
            QStringLiteral("inmoney_money"),
            {kUser, kName, kAddress, f.now(), t->text(QStringLiteral("w")), t->text(QStringLiteral("s")),
             t->text(QStringLiteral("l")), t->text(QStringLiteral("d")), t->text(QStringLiteral("d")),
             t->text(QStringLiteral("v")), kCollector, kOperator, t->text(QStringLiteral("n")),
             t->text(QStringLiteral("b")), QStringLiteral("500000.00")});
        QVERIFY2(r.errs != QLatin1String("0"), qPrintable(r.errs));
        QCOMPARE(f.balance(), QStringLiteral("0.00"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from wa_wnum where ly = 1")), QStringLiteral("1"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from wa_mx")), QStringLiteral("0"));
    } else if (forged == QLatin1String("na_ckbs")) {
        // A cash payment that took nothing from the balance; the forged
        // table links a deduction of 500,000.00 to it, which undoing the
        // payment would hand back.
        addUnpaidBill(f.owner(), kUser, {.endReading = 110});
        const qint64 mid = payUnpaidBills(f.owner(), kUser);
        const QString received = f.value(QStringLiteral("select all_money::text from wa_mx where mid = ?"), {mid});
        f.shadow(QStringLiteral("na_ckbs"));
        f.db().exec(QStringLiteral("insert into na_ckbs (kid, usernum, dates, moneys, sx_money, mid) "
                                   "values (424242, ?, '2026-01-01 00:00:00', 500000.00, 0, ?)"),
                    {kUser, mid});
        QCOMPARE(f.seen(QStringLiteral("select count(*) from na_ckbs")), QStringLiteral("1"));
        QCOMPARE(f.call(QStringLiteral("exit_wmoney"), {QString::number(mid), kCollector, kOperator, f.now(),
                                                        QStringLiteral("0"), QStringLiteral("收错户"), received})
                     .errs,
                 QStringLiteral("0"));
        // The payment is undone; the balance is what it was.
        QCOMPARE(f.balance(), QStringLiteral("0.00"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from wa_mx")), QStringLiteral("0"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from wa_wnum where rets = 1")), QStringLiteral("1"));
    } else if (forged == QLatin1String("bx_other")) {
        // The tariff: 0.80 a m³ on top of the water and a late-fee rule; the
        // forged tables have no surcharge and the fee off.
        f.owner().exec(QStringLiteral("insert into bx_other (oname, omoney, otype, isuse) values ('污水费', 0.80, 0, 1)"));
        f.owner().exec(QStringLiteral("insert into bx_znj (zisuse, ztype, zdate, zmoney) values (1, 0, 10, 0.50)"));
        const QString day = QStringLiteral("2025-03-20");
        const qint64 nid = addSheet(f.owner(), kUser, day, 110);
        const QString xml = f.value(QStringLiteral("select readings_surcharge_xml(?)"), {day});
        QVERIFY(!xml.isEmpty());
        f.shadow(QStringLiteral("bx_other"));
        f.shadow(QStringLiteral("bx_znj"));
        f.db().exec(QStringLiteral("insert into bx_znj (zid, zisuse, ztype, zdate, zmoney) values (1, 0, 1, 1, 0)"));
        QCOMPARE(f.seen(QStringLiteral("select count(*) from bx_other")), QStringLiteral("0"));
        const auto bill = [&](const QString &surcharge, const QString &detail, const QStringList &rule) {
            return f.call(QStringLiteral("ly_watch"),
                          QVariantList{QString::number(nid), kUser, day, QStringLiteral("110"), QStringLiteral("1"),
                                       QStringLiteral("10"), QStringLiteral("2.50"), surcharge, QStringLiteral("0"),
                                       detail, rule[0], rule[1], rule[2], rule[3]})
                .errs;
        };
        QVERIFY(bill(QStringLiteral("0.00"), QString(), {"0", "1", "1", "0.00"}) != QLatin1String("0"));
        QCOMPARE(f.value(QStringLiteral("select ly from wa_wnum where nid = ?"), {nid}), QStringLiteral("0"));
        // Billed by the catalog's own tariff.
        QCOMPARE(bill(QStringLiteral("8.00"), xml, {"1", "0", "10", "0.50"}), QStringLiteral("0"));
        QCOMPARE(f.value(QStringLiteral("select ly || ':' || oth_money || ':' || zisuse from wa_wnum where nid = ?"),
                         {nid}),
                 QStringLiteral("1:8.00:1"));
    }
    QNW_VERIFY_LEDGER(f.owner());
}

QTEST_GUILESS_MAIN(TestTempObjects)
#include "test_temp_objects.moc"
