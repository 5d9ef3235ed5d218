// del_user in the catalog, called as the workstations call it: what it
// deletes, each refusal in its order (nothing written), and a deposit taken
// on another workstation while the delete waits for the customer's lock.
#include "customers_env.h"
#include "tests/support/ledger.h"
#include "tests/support/workstation.h"

namespace seed = testsupport::seed;

namespace {

// The texts del_user returns in errs for its four refusals. The refusal rows below expect them in
// this order.
const QString kUnpaid = QStringLiteral("该用户还有未缴的水费单,不能删除!");
const QString kBalance = QStringLiteral("该用户预存余额不为零,请先退还余额!");
const QString kOwed = QStringLiteral("该用户换表后的欠量尚未收费,不能删除!");
const QString kHistory = QStringLiteral("该用户已有收费、预存、退费或换表记录,不能删除,可将用户状态改为[禁用]!");

// Calls del_user with the customer number and returns only its errs text: "0" when the customer
// was deleted, otherwise the message.
QString delUser(const Database &db, const QString &usernum)
{
    return db.callProc(QStringLiteral("del_user"), {usernum}).errs;
}

// The table name is spliced in with arg because a bound parameter cannot name a table; the
// customer number is bound. The count comes back in column n.
qint64 countOf(Database &db, const QString &table, const QString &usernum)
{
    // table is a constant of the test
    return db.queryOne(QStringLiteral("select count(*) as n from %1 where usernum = ?").arg(table), {usernum})
        ->integer(QStringLiteral("n"));
}

// Every row of a customer, table by table: what a refusal must leave as it was.
QStringList footprint(Database &db, const QString &usernum)
{
    // Collects each of the customer's rows in these eight tables, cast whole to text, sorted, and
    // prefixed with the table name. Two equal lists mean no row of the customer was added, removed
    // or changed in any of these tables.
    QStringList out;
    for (const char *t : {"wa_user", "wa_wnum", "wa_kkva", "wa_mx", "na_cbna", "na_ckbs", "wa_exit", "wa_chnum"})
        for (const Row &r : db.query(QStringLiteral("select t::text as row from %1 t where usernum = ? order by 1")
                                         .arg(QLatin1String(t)),
                                     {usernum}))
            out << QLatin1String(t) + QStringLiteral(": ") + r.raw(QStringLiteral("row"));
    return out;
}

void addCustomer(const Database &owner, const QString &usernum)
{
    seed::CustomerSpec spec;
    spec.usernum = usernum;
    seed::addCustomer(owner, spec);
}

} // namespace

class TestDelUser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void deletesCustomerWithPendingSheets();
    void missingCustomer();
    void refusals_data();
    void refusals();
    void historyRowInEachTable_data();
    void historyRowInEachTable();
    void depositTakenWhileWaiting();
};

// Both customers have a pending sheet. del_user runs through the session's connection, while the
// owner connection checks the tables.
void TestDelUser::deletesCustomerWithPendingSheets()
{
    Env env;
    Database &o = env.cat.owner();
    addCustomer(o, QStringLiteral("C1"));
    addCustomer(o, QStringLiteral("C2"));
    seed::addSheet(o, QStringLiteral("C1"), QStringLiteral("2025-01-20"), 12);
    seed::addSheet(o, QStringLiteral("C2"), QStringLiteral("2025-01-20"), 15);
    QCOMPARE(delUser(env.session.db(), QStringLiteral("C1")), QStringLiteral("0"));
    QCOMPARE(countOf(o, QStringLiteral("wa_user"), QStringLiteral("C1")), 0);
    QCOMPARE(countOf(o, QStringLiteral("wa_wnum"), QStringLiteral("C1")), 0);
    // Nobody else's rows go with it.
    QCOMPARE(countOf(o, QStringLiteral("wa_user"), QStringLiteral("C2")), 1);
    QCOMPARE(countOf(o, QStringLiteral("wa_wnum"), QStringLiteral("C2")), 1);
    testsupport::checkLedger(o);
}

// An unknown number and an empty one get the same answer, with the number placed between the
// brackets.
void TestDelUser::missingCustomer()
{
    Env env;
    QCOMPARE(delUser(env.session.db(), QStringLiteral("X9")), QStringLiteral("用户[X9]不存在,可能已被删除!"));
    QCOMPARE(delUser(env.session.db(), QString("")), QStringLiteral("用户[]不存在,可能已被删除!"));
}

// Each history string names what to seed. Parts joined by + are seeded together, which the last
// three rows use to show which refusal wins.
void TestDelUser::refusals_data()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("expected");
    QTest::newRow("an unpaid bill") << "bill" << kUnpaid;
    QTest::newRow("balance 0.01") << "deposit" << kBalance;
    QTest::newRow("volume owed on a replaced meter") << "meter" << kOwed;
    QTest::newRow("a paid bill") << "paid" << kHistory;
    QTest::newRow("a deposit paid out again") << "refunded" << kHistory;
    QTest::newRow("bills paid from the balance") << "deducted" << kHistory;
    QTest::newRow("a meter change carried by a paid bill") << "meter paid" << kHistory;
    // Refusals come in a fixed order.
    QTest::newRow("unpaid bill before balance") << "bill+deposit" << kUnpaid;
    QTest::newRow("balance before owed volume") << "deposit+meter" << kBalance;
    QTest::newRow("owed volume before history") << "paid+meter" << kOwed;
}

void TestDelUser::refusals()
{
    QFETCH(QString, history);
    QFETCH(QString, expected);
    Env env;
    Database &o = env.cat.owner();
    const QString c = QStringLiteral("C1");
    addCustomer(o, c);
    const QStringList parts = history.split(u'+');
    for (const QString &h : parts) {
        if (h == QLatin1String("bill")) {
            seed::addUnpaidBill(o, c);
        } else if (h == QLatin1String("deposit")) {
            // One fen, the smallest balance that is not zero.
            seed::addDeposit(o, c, Money::fromFen(1));
        } else if (h == QLatin1String("meter")) {
            seed::addMeterChange(o, c, 5);
        } else if (h == QLatin1String("paid")) {
            seed::addUnpaidBill(o, c);
            seed::payUnpaidBills(o, c);
        } else if (h == QLatin1String("refunded")) {
            // Fifty yuan is paid in and all of it refunded, so the balance is zero again and only
            // the deposit and refund rows remain.
            seed::addDeposit(o, c, Money::fromYuan(50));
            seed::refundBalance(o, c);
        } else if (h == QLatin1String("deducted")) {
            seed::addDeposit(o, c, Money::fromYuan(25)); // 10 m³ at 2.50
            seed::addUnpaidBill(o, c);
            seed::PaymentSpec byBalance;
            byBalance.by = seed::PayBy::Balance;
            // The 25 yuan bill is paid from the 25 yuan balance, leaving it at zero. The refusal
            // is therefore for history, not for balance.
            seed::payUnpaidBills(o, c, byBalance);
        } else if (h == QLatin1String("meter paid")) {
            // The 5 owed on the replaced meter goes onto the bill that is then paid, so nothing is
            // owed and only history is left.
            seed::addMeterChange(o, c, 5);
            seed::addUnpaidBill(o, c);
            seed::payUnpaidBills(o, c);
        }
    }
    // A pending sheet would go with a deletion; a refusal keeps it.
    seed::addSheet(o, c, QStringLiteral("2025-03-20"), 900);
    // Taken after all seeding, including the sheet. The refusal must leave this list, and the
    // count of wa_record rows, as they were, so it writes no log row either.
    const QStringList before = footprint(o, c);
    const qint64 logRows = env.count(QStringLiteral("wa_record"));
    QCOMPARE(delUser(env.session.db(), c), expected);
    QCOMPARE(footprint(o, c), before);
    QCOMPARE(env.count(QStringLiteral("wa_record")), logRows);
    testsupport::checkLedger(o);
}

void TestDelUser::historyRowInEachTable_data()
{
    QTest::addColumn<QString>("table");
    // One row for each table footprint reads, apart from wa_user and wa_wnum.
    for (const char *t : {"wa_kkva", "wa_mx", "na_cbna", "na_ckbs", "wa_exit", "wa_chnum"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TestDelUser::historyRowInEachTable()
{
    // One row in one history table, and nothing else, is enough to refuse.
    QFETCH(QString, table);
    Env env;
    Database &o = env.cat.owner();
    const QString c = QStringLiteral("C1");
    addCustomer(o, c);
    addCustomer(o, QStringLiteral("C2"));
    const QString day = QStringLiteral("2025-02-01"), time = QStringLiteral("2025-02-01 08:00:00");
    if (table == QLatin1String("wa_kkva")) {
        // The paid bill of a payment recorded under another customer.
        const qint64 mid = o.queryOne(QStringLiteral("insert into wa_mx (usernum, mdatetime, znjdate) values ('C2', ?, ?)"
                                                     " returning mid"), {time, day})->integer(QStringLiteral("mid"));
        // The wa_kkva row points at a wa_mx row owned by C2. C1 therefore has a row in wa_kkva and
        // in no other history table; its nid is given directly.
        o.exec(QStringLiteral("insert into wa_kkva (nid, post_num, usernum, dates) values (9001, ?, ?, ?)"),
               {mid, c, day});
    } else if (table == QLatin1String("wa_mx")) {
        o.exec(QStringLiteral("insert into wa_mx (usernum, mdatetime, znjdate) values (?, ?, ?)"), {c, time, day});
    } else if (table == QLatin1String("na_cbna")) {
        o.exec(QStringLiteral("insert into na_cbna (usernum, dates) values (?, ?)"), {c, time});
    } else if (table == QLatin1String("na_ckbs")) {
        o.exec(QStringLiteral("insert into na_ckbs (usernum, dates) values (?, ?)"), {c, time});
    } else if (table == QLatin1String("wa_exit")) {
        o.exec(QStringLiteral("insert into wa_exit (usernum, dates) values (?, ?)"), {c, time});
    } else {
        o.exec(QStringLiteral("insert into wa_chnum (usernum, dates) values (?, ?)"), {c, day});
    }
    // Confirms that seeding put exactly one row in the table under test.
    QCOMPARE(countOf(o, table, c), 1);
    const QStringList before = footprint(o, c);
    QCOMPARE(delUser(env.session.db(), c), kHistory);
    QCOMPARE(footprint(o, c), before);
}

void TestDelUser::depositTakenWhileWaiting()
{
    Env env;
    Database &o = env.cat.owner();
    const QString c = QStringLiteral("C1");
    addCustomer(o, c);

    // Workstation A locks the customer to take a deposit.
    o.begin();
    // The owner connection stands for workstation A. It holds C1's row lock inside a transaction
    // left open.
    o.exec(QStringLiteral("select 1 from wa_user where usernum = ? for update"), {c});

    // Workstation B asks to delete the customer meanwhile.
    testsupport::OtherWorkstation b(env.cat.params(), [c](Database &db) { return delUser(db, c); });
    QVERIFY(b.waitUntilWaiting(o));
    // If B has already finished, del_user did not wait for the lock, and its answer is reported as
    // the failure.
    if (b.finished())
        QFAIL(qPrintable(b.result()));

    // A records the deposit as the ledger does and commits; B goes on.
    o.exec(QStringLiteral("insert into na_cbna (usernum, username, man, mnum, dates, bmoney)"
                          " values (?, '测试用户', '收费员', 'T01', '2025-01-05 09:00:00', 30.00)"), {c});
    o.exec(QStringLiteral("update wa_user set umoneys = umoneys + 30.00 where usernum = ?"), {c});
    o.commit();
    // B gives the balance refusal, so del_user reads the balance after it gets the lock. The
    // customer and the deposit both remain.
    QCOMPARE(b.result(), kBalance);
    QCOMPARE(countOf(o, QStringLiteral("wa_user"), c), 1);
    QCOMPARE(countOf(o, QStringLiteral("na_cbna"), c), 1);
    testsupport::checkLedger(o);
}

QTEST_MAIN(TestDelUser)
#include "test_del_user.moc"
