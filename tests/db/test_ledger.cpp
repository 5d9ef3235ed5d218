// The money ledger's tables and its check: the constraints refuse what can
// never be right, the keys keep history, the seeding helpers leave a whole
// ledger, and ledger_violations() names every kind of breach on a broken one.
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QProcess>
#include <QtTest>

#include <map>
#include <memory>

using namespace testsupport;
using namespace testsupport::seed;

namespace {

// Sorted "invariant customer" of every breach.
QStringList breachKeys(const std::vector<LedgerBreach> &breaches)
{
    // Duplicates are kept, so a case expecting two "I2 A001" breaches fails on one or on three.
    QStringList keys;
    for (const auto &b : breaches)
        keys << b.invariant + u' ' + b.customer;
    // Sorting makes the comparison independent of the order ledger_violations() returns its rows
    // in.
    keys.sort();
    return keys;
}

QString describe(const std::vector<LedgerBreach> &breaches)
{
    // One breach per line; used only as the failure text of QVERIFY2.
    QStringList lines;
    for (const auto &b : breaches)
        lines << QStringLiteral("%1 %2: %3").arg(b.invariant, b.customer, b.detail);
    return lines.join(u'\n');
}

// A row each ledger table accepts, column by column; "@mid" is the id of a
// payment of customer A001, "@nid" the id of its paid bill.
const std::map<QString, std::vector<std::pair<QString, QString>>> &validRows()
{
    // Every value is text that the server converts to the column's type. Every row belongs to
    // A001, so a case that overrides one column can only fail on that column.
    static const std::map<QString, std::vector<std::pair<QString, QString>>> rows = {
        {QStringLiteral("wa_wnum"),
         {{"usernum", "A001"}, {"start_num", "0"}, {"end_num", "10"}, {"dates", "2025-04-20"}, {"ly", "0"},
          {"rets", "0"}, {"use_xt", "0"}, {"zisuse", "0"}, {"ztype", "1"}, {"chg_num", "0"}, {"chg_hid", "0"}}},
        {QStringLiteral("wa_kkva"),
         {{"nid", "900001"}, {"post_num", "@mid"}, {"usernum", "A001"}, {"dates", "2025-04-20"},
          {"start_num", "0"}, {"end_num", "10"}, {"sz_num", "10"}, {"zisuse", "0"}, {"ztype", "1"}}},
        {QStringLiteral("wa_mx"),
         {{"usernum", "A001"}, {"username", "甲"}, {"mdatetime", "2025-04-25 10:00:00"}, {"wa_num", "10"},
          {"type0", "0"}, {"ispx", "0"}, {"znjdate", "2025-04-25"}}},
        {QStringLiteral("na_cbna"), {{"usernum", "A001"}, {"dates", "2025-04-05 09:00:00"}, {"bmoney", "10.00"}}},
        {QStringLiteral("na_ckbs"),
         {{"usernum", "A001"}, {"dates", "2025-04-05 09:00:00"}, {"moneys", "1.00"}, {"mid", "@mid"}}},
        {QStringLiteral("wa_exit"),
         {{"usernum", "A001"}, {"dates", "2025-04-05 09:00:00"}, {"type0", "0"}, {"mid", "@mid"},
          {"mdatetime", "2025-02-25 10:00:00"}}},
        {QStringLiteral("wa_chnum"),
         {{"usernum", "A001"}, {"dates", "2025-04-10"}, {"num", "5"}, {"isover", "0"}}},
    };
    return rows;
}

} // namespace

class TestLedger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void seedsKeepTheLedgerWhole();
    void balancePaymentNeedsTheBalance();
    void changeOfNoVolumeIsCarriedToo();
    void constraints_data();
    void constraints();
    void keysKeepHistory();
    void billReturnsUnderItsOwnId();
    void findsBreach_data();
    void findsBreach();
    void checkRunsAsTheProgramsRole();
    void brokenLedgerFailsTheTest();
    void brokenLedgerProbe();

private:
    // Runs one insert of a valid row of table with column set to value
    // (null for a null QVariant); returns the SQLSTATE, empty when accepted.
    // Nothing stays: the insert runs in a transaction rolled back.
    QString tryInsert(const QString &table, const QString &column, const QVariant &value);

    std::unique_ptr<TestCatalog> m_cat;
    // Set once in initTestCase: the mid of A001's only payment, and the nid of the January bill it
    // paid. tryInsert, constraints, keysKeepHistory and billReturnsUnderItsOwnId refer to them.
    qint64 m_paymentA = 0;
    qint64 m_paidBillA = 0;
};

void TestLedger::initTestCase()
{
    if (!haveCluster())
        return;
    // The shared fixture, committed once by the owner. Cases that break it do so inside a
    // Transaction that is rolled back, and cases that need another starting state build a
    // TestCatalog of their own.
    m_cat = std::make_unique<TestCatalog>();
    const Database &o = m_cat->owner();
    // Kind 0 with 0.50: per mille of the amount for each day after day 10 of the next month.
    const LateFeeCopy rate{.on = true, .kind = 0, .day = 10, .value = Money::fromFen(50)};

    // A001 pays January in cash, owes February, has March's sheet pending.
    addCustomer(o, {.usernum = QStringLiteral("A001"), .username = QStringLiteral("甲")});
    m_paidBillA = addUnpaidBill(o, QStringLiteral("A001"),
                                {.date = QStringLiteral("2025-01-20"), .endReading = 12,
                                 .surcharge = Money::fromFen(300), .rule = rate});
    // This pays every bill then unpaid, which is only January's. The February bill added next
    // therefore stays owed; swapping the two calls would pay both.
    m_paymentA = payUnpaidBills(o, QStringLiteral("A001"), {.time = QStringLiteral("2025-02-25 10:00:00")});
    addUnpaidBill(o, QStringLiteral("A001"), {.date = QStringLiteral("2025-02-20"), .endReading = 25, .rule = rate});
    // The sheet follows the February bill, so it starts at that bill's reading of 25.
    addSheet(o, QStringLiteral("A001"), QStringLiteral("2025-03-20"), 31);

    // B001 pays two months at once from its deposit.
    addCustomer(o, {.usernum = QStringLiteral("B001"), .price = Money::fromFen(320), .minUse = 5});
    // The deposit comes before the payment so the balance can cover both bills' 74.40.
    addDeposit(o, QStringLiteral("B001"), Money::fromYuan(500));
    addUnpaidBill(o, QStringLiteral("B001"), {.date = QStringLiteral("2025-01-18"), .endReading = 3,
                                              .surcharge = Money::fromFen(200)});
    addUnpaidBill(o, QStringLiteral("B001"), {.date = QStringLiteral("2025-02-18"), .endReading = 20,
                                              .surcharge = Money::fromFen(200)});
    // One payment settles both bills, so the checks below find a single wa_mx row for B001.
    payUnpaidBills(o, QStringLiteral("B001"), {.by = PayBy::Balance, .time = QStringLiteral("2025-03-05 15:30:00")});

    // C001's meter was replaced: January's bill carried the final volume
    // and the bank paid it; a second change is still owed.
    addCustomer(o, {.usernum = QStringLiteral("C001"), .startReading = 400, .bankDeduction = true});
    // This 7 m³ change comes before the January bill, so that bill carries it. The 4 m³ change
    // after the payment stays owed.
    addMeterChange(o, QStringLiteral("C001"), 7, QStringLiteral("2025-01-10"));
    addUnpaidBill(o, QStringLiteral("C001"), {.date = QStringLiteral("2025-01-22"), .endReading = 9,
                                              .rule = {.on = true, .kind = 1, .day = 5, .value = Money::fromFen(10)}});
    // lateFeeDay sets the day the late fee is counted to, apart from the payment time.
    payUnpaidBills(o, QStringLiteral("C001"), {.by = PayBy::Bank, .time = QStringLiteral("2025-02-18 11:00:00"),
                                               .lateFeeDay = QStringLiteral("2025-02-15")});
    addMeterChange(o, QStringLiteral("C001"), 4, QStringLiteral("2025-02-01"));

    // D001's cash payment uses its small deposit first; E001 took its
    // balance back.
    addCustomer(o, {.usernum = QStringLiteral("D001")});
    // 20.00 is below the 25.00 due, so the cash payment splits between balance and cash.
    addDeposit(o, QStringLiteral("D001"), Money::fromYuan(20));
    addUnpaidBill(o, QStringLiteral("D001"), {.date = QStringLiteral("2025-01-20"), .endReading = 10});
    payUnpaidBills(o, QStringLiteral("D001"), {.time = QStringLiteral("2025-02-01 08:00:00")});
    addCustomer(o, {.usernum = QStringLiteral("E001")});
    addDeposit(o, QStringLiteral("E001"), Money::fromYuan(100));
    refundBalance(o, QStringLiteral("E001"));
}

void TestLedger::cleanupTestCase()
{
    m_cat.reset();
}

void TestLedger::seedsKeepTheLedgerWhole()
{
    QNW_REQUIRE_CLUSTER();
    const Database &db = m_cat->db();
    // The ledger check comes first, so the figures below are read from a whole ledger.
    QNW_VERIFY_LEDGER(db);

    // A001: 12 m³ at 2.50 + 3.00 = 33.00; 15 days after 10 February at
    // 0.5 per mille: 0.2475 -> 0.25.
    auto a = db.queryOne(QStringLiteral(
        "select m.wa_num, m.wa_money::text as w, m.oth_money::text as s, m.znj_money::text as l, "
        "       m.ys_money::text as due, m.all_money::text as got, m.kf_money::text as kf, m.type0, m.znjdate, "
        "       k.nid, k.post_num "
        "from wa_mx m join wa_kkva k on k.post_num = m.mid where m.usernum = 'A001'"));
    QVERIFY(a);
    // 12 m³, on a meter starting at 0.
    QCOMPARE(a->integer(QStringLiteral("wa_num")), 12);
    QCOMPARE(a->text(QStringLiteral("w")), QStringLiteral("30.00"));
    QCOMPARE(a->text(QStringLiteral("s")), QStringLiteral("3.00"));
    QCOMPARE(a->text(QStringLiteral("l")), QStringLiteral("0.25"));
    // 30.00 water + 3.00 surcharge + 0.25 late fee.
    QCOMPARE(a->text(QStringLiteral("due")), QStringLiteral("33.25"));
    QCOMPARE(a->text(QStringLiteral("got")), QStringLiteral("33.25"));
    QCOMPARE(a->text(QStringLiteral("kf")), QStringLiteral("0.00"));
    // type0 is 0 for cash here, 1 for B001's balance payment and 2 for C001's bank payment; in
    // wa_exit, 99 marks E001's balance refund.
    QCOMPARE(a->integer(QStringLiteral("type0")), 0);
    // With no lateFeeDay, znjdate is the payment's day.
    QCOMPARE(a->text(QStringLiteral("znjdate")), QStringLiteral("2025-02-25"));
    // The paid bill keeps the nid it had while unpaid, and post_num links it to its payment's mid.
    QCOMPARE(a->integer(QStringLiteral("nid")), m_paidBillA);
    QCOMPARE(a->integer(QStringLiteral("post_num")), m_paymentA);
    const Rows open = db.query(QStringLiteral(
        "select ly, start_num, end_num, use_xt from wa_wnum where usernum = 'A001' order by nid"));
    // Ordered by nid: the unpaid February bill (ly 1, 25 − 12 = 13 m³), then the March sheet (ly
    // 0) starting at 25.
    QCOMPARE(open.size(), size_t(2));
    QCOMPARE(open[0].integer(QStringLiteral("ly")), 1);
    QCOMPARE(open[0].integer(QStringLiteral("start_num")), 12);
    QCOMPARE(open[0].integer(QStringLiteral("use_xt")), 13);
    QCOMPARE(open[1].integer(QStringLiteral("ly")), 0);
    QCOMPARE(open[1].integer(QStringLiteral("start_num")), 25);

    // B001: the minimum of 5 m³ for January, 17 for February; 22 m³ at 3.20
    // + 4.00 = 74.40, no late fee without a rule; deducted from 500.00.
    auto b = db.queryOne(QStringLiteral(
        "select m.wa_num, m.ys_money::text as due, m.type0, u.umoneys::text as balance, "
        "       k.moneys::text as deducted, k.sx_money::text as left_over, k.mid = m.mid as linked "
        "from wa_mx m join wa_user u on u.usernum = m.usernum join na_ckbs k on k.usernum = m.usernum "
        "where m.usernum = 'B001'"));
    QVERIFY(b);
    // January's reading of 3 is billed at the 5 m³ minimum and February's at 20 − 3 = 17, 22 in
    // all.
    QCOMPARE(b->integer(QStringLiteral("wa_num")), 22);
    QCOMPARE(b->text(QStringLiteral("due")), QStringLiteral("74.40"));
    QCOMPARE(b->integer(QStringLiteral("type0")), 1);
    QCOMPARE(b->text(QStringLiteral("deducted")), QStringLiteral("74.40"));
    // 500.00 − 74.40 = 425.60. sx_money is the balance left after the deduction, equal to the
    // customer's balance since nothing followed it.
    QCOMPARE(b->text(QStringLiteral("left_over")), QStringLiteral("425.60"));
    QCOMPARE(b->text(QStringLiteral("balance")), QStringLiteral("425.60"));
    QVERIFY(b->flag(QStringLiteral("linked")));

    // C001: the new meter read 9, plus the 7 m³ carried; fixed 0.10 a day
    // for the 10 days after 5 February, as of the settlement day.
    auto c = db.queryOne(QStringLiteral(
        "select k.sz_num, k.chg_num, k.chg_hid, k.start_num, m.znj_money::text as l, m.znjdate, m.type0, "
        "       u.changenum, u.lastnum "
        "from wa_kkva k join wa_mx m on m.mid = k.post_num join wa_user u on u.usernum = k.usernum "
        "where k.usernum = 'C001'"));
    QVERIFY(c);
    // The new meter's first bill starts at 0: 9 read plus 7 carried gives 16.
    QCOMPARE(c->integer(QStringLiteral("start_num")), 0);
    QCOMPARE(c->integer(QStringLiteral("sz_num")), 16);
    QCOMPARE(c->integer(QStringLiteral("chg_num")), 7);
    // The bill of 2025-01-22 with day 5 is due 5 February; 10 days to the settlement day, at 0.10
    // a day, gives 1.00.
    QCOMPARE(c->text(QStringLiteral("l")), QStringLiteral("1.00"));
    QCOMPARE(c->text(QStringLiteral("znjdate")), QStringLiteral("2025-02-15"));
    QCOMPARE(c->integer(QStringLiteral("type0")), 2);
    // Only the second change's 4 m³ is still owed, and lastnum reads 0 after that change.
    QCOMPARE(c->integer(QStringLiteral("changenum")), 4);
    QCOMPARE(c->integer(QStringLiteral("lastnum")), 0);
    // The join on usernum alone works because C001 has one paid bill; the owed change has no
    // bill_nid, so its carried_by_it is null and goes unchecked.
    const Rows changes = db.query(QStringLiteral(
        "select h.hid, h.isover, h.bill_nid = k.nid as carried_by_it from wa_chnum h "
        "left join wa_kkva k on k.usernum = h.usernum where h.usernum = 'C001' order by h.hid"));
    QCOMPARE(changes.size(), size_t(2));
    QCOMPARE(changes[0].integer(QStringLiteral("isover")), 1);
    QVERIFY(changes[0].flag(QStringLiteral("carried_by_it")));
    // The bill names the change it carries through chg_hid.
    QCOMPARE(c->integer(QStringLiteral("chg_hid")), changes[0].integer(QStringLiteral("hid")));
    QCOMPARE(changes[1].integer(QStringLiteral("isover")), 0);

    // D001: 25.00 due, 20.00 of it from the balance, 5.00 in cash.
    auto d = db.queryOne(QStringLiteral(
        "select m.kf_money::text as kf, m.all_money::text as got, m.type0, u.umoneys::text as balance, "
        "       k.sx_money::text as left_over from wa_mx m join wa_user u on u.usernum = m.usernum "
        "join na_ckbs k on k.mid = m.mid where m.usernum = 'D001'"));
    QVERIFY(d);
    // kf_money holds the part taken from the balance, all_money the cash.
    QCOMPARE(d->text(QStringLiteral("kf")), QStringLiteral("20.00"));
    QCOMPARE(d->text(QStringLiteral("got")), QStringLiteral("5.00"));
    QCOMPARE(d->integer(QStringLiteral("type0")), 0);
    QCOMPARE(d->text(QStringLiteral("balance")), QStringLiteral("0.00"));
    QCOMPARE(d->text(QStringLiteral("left_over")), QStringLiteral("0.00"));

    auto e = db.queryOne(QStringLiteral(
        "select u.umoneys::text as balance, x.bmoney::text as paid_out, x.type0 from wa_user u "
        "join wa_exit x on x.usernum = u.usernum where u.usernum = 'E001'"));
    QVERIFY(e);
    QCOMPARE(e->text(QStringLiteral("balance")), QStringLiteral("0.00"));
    QCOMPARE(e->text(QStringLiteral("paid_out")), QStringLiteral("100.00"));
    // 99 marks a refund of the balance.
    QCOMPARE(e->integer(QStringLiteral("type0")), 99);

}

void TestLedger::balancePaymentNeedsTheBalance()
{
    // The helper refuses what no charging function may do, and leaves
    // nothing behind.
    QNW_REQUIRE_CLUSTER();
    // A ledger of its own, so the refused payment is judged against G001's rows alone.
    TestCatalog cat;
    addCustomer(cat.owner(), {.usernum = QStringLiteral("G001")});
    addDeposit(cat.owner(), QStringLiteral("G001"), Money::fromFen(999));
    addUnpaidBill(cat.owner(), QStringLiteral("G001"), {.date = QStringLiteral("2025-03-20"), .endReading = 4});
    // 4 m³ at 2.50 comes to 10.00, one fen above the 9.99 deposit.
    QVERIFY_THROWS_EXCEPTION(DbError, payUnpaidBills(cat.owner(), QStringLiteral("G001"), {.by = PayBy::Balance}));
    QVERIFY(!cat.db().queryOne(QStringLiteral("select 1 from wa_mx")));
    QVERIFY(!cat.db().queryOne(QStringLiteral("select 1 from na_ckbs")));
    // The bill is still unpaid (ly 1), so the refused payment left no partial writes.
    QCOMPARE(cat.db().queryOne(QStringLiteral("select count(*) as n from wa_wnum where ly = 1"))->integer(QStringLiteral("n")), 1);
    QNW_VERIFY_LEDGER(cat.db());
}

void TestLedger::changeOfNoVolumeIsCarriedToo()
{
    // A final volume of 0 is a change like any other: the next bill carries
    // it and it no longer counts as owed.
    QNW_REQUIRE_CLUSTER();
    // A catalog of its own, so this change is the customer's only one.
    TestCatalog cat;
    addCustomer(cat.owner(), {.usernum = QStringLiteral("H001"), .startReading = 50});
    // A final volume of 0 on a meter that stood at 50.
    const qint64 hid = addMeterChange(cat.owner(), QStringLiteral("H001"), 0);
    const qint64 nid = addUnpaidBill(cat.owner(), QStringLiteral("H001"),
                                     {.date = QStringLiteral("2025-02-20"), .endReading = 6});
    const auto row = cat.db().queryOne(QStringLiteral(
        "select h.isover, h.bill_nid, w.chg_num, w.chg_hid, w.use_xt, w.start_num "
        "from wa_chnum h join wa_wnum w on w.usernum = h.usernum where h.hid = ?"), {hid});
    QVERIFY(row);
    QCOMPARE(row->integer(QStringLiteral("isover")), 1);
    QCOMPARE(row->integer(QStringLiteral("bill_nid")), nid);
    QCOMPARE(row->integer(QStringLiteral("chg_hid")), hid);
    QCOMPARE(row->integer(QStringLiteral("chg_num")), 0);
    // The new meter starts at 0, so the bill's 6 m³ is its own reading; chg_num 0 adds nothing,
    // yet chg_hid still names the change.
    QCOMPARE(row->integer(QStringLiteral("start_num")), 0);
    QCOMPARE(row->integer(QStringLiteral("use_xt")), 6);
    QNW_VERIFY_LEDGER(cat.db());
}

QString TestLedger::tryInsert(const QString &table, const QString &column, const QVariant &value)
{
    // at() throws for a table without a valid row, so a misspelt table in the data fails the case.
    const auto &defaults = validRows().at(table);
    QStringList columns;
    QVariantList values;
    bool overridden = false;
    // The placeholders in the valid rows become the ids recorded in initTestCase. The overriding
    // value is not resolved here, which is why constraints() maps "@nid" itself.
    auto resolve = [this](const QString &v) -> QVariant {
        if (v == QLatin1String("@mid"))
            return m_paymentA;
        if (v == QLatin1String("@nid"))
            return m_paidBillA;
        return v;
    };
    for (const auto &[c, v] : defaults) {
        columns << c;
        // Overriding in place keeps each column once in the insert.
        if (c == column) {
            values << value;
            overridden = true;
        } else {
            values << resolve(v);
        }
    }
    // A column outside the valid row, such as wa_chnum's bill_nid, is appended. An empty column
    // inserts the valid row as it stands.
    if (!overridden && !column.isEmpty()) {
        columns << column;
        values << value;
    }
    // One placeholder per bound value, in the order of columns.
    QStringList marks;
    for (qsizetype i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    const Database &o = m_cat->owner();
    Transaction t(o);
    try {
        // Table and column names are this test's constants.
        o.exec(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns.join(u','), marks.join(u',')),
               values);
    } catch (const DbError &e) {
        // A DbError without an SQLSTATE returns its message instead, which then shows in the
        // QCOMPARE failure.
        return e.sqlState().isEmpty() ? e.message() : e.sqlState();
    }
    return QString();
}

void TestLedger::constraints_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("sqlState"); // empty: accepted

    // Empty means accepted, matching tryInsert's empty return.
    const QString ok;
    // These are PostgreSQL's SQLSTATEs for check, foreign-key, unique and not-null violations.
    const QString check = QStringLiteral("23514");
    const QString key = QStringLiteral("23503");
    const QString unique = QStringLiteral("23505");
    const QString notNull = QStringLiteral("23502");
    auto row = [](const char *name, const char *table, const char *column, const QVariant &value, const QString &state) {
        QTest::newRow(name) << QString::fromLatin1(table) << QString::fromLatin1(column) << value << state;
    };

    // The valid rows themselves.
    for (const char *t : {"wa_wnum", "wa_kkva", "wa_mx", "na_cbna", "na_ckbs", "wa_exit", "wa_chnum"})
        row(qPrintable(QStringLiteral("valid %1").arg(QLatin1String(t))), t, "", QVariant(), ok);

    // Readings 0..10,000,000; volumes any size >= 0.
    row("reading at 10,000,000", "wa_wnum", "end_num", 10000000, ok);
    row("reading above 10,000,000", "wa_wnum", "end_num", 10000001, check);
    row("negative start reading", "wa_wnum", "start_num", -1, check);
    row("paid reading above 10,000,000", "wa_kkva", "end_num", 10000001, check);
    // Volumes have no upper bound, unlike readings.
    row("billed volume above 10,000,000", "wa_wnum", "use_xt", 10000001, ok);
    row("negative billed volume", "wa_wnum", "use_xt", -1, check);
    row("negative paid volume", "wa_kkva", "sz_num", -1, check);
    row("payment volume above 10,000,000", "wa_mx", "wa_num", 25000000, ok);
    row("negative payment volume", "wa_mx", "wa_num", -1, check);
    row("negative final volume", "wa_chnum", "num", -1, check);

    // Yes/no and kinds.
    row("LY 1", "wa_wnum", "ly", 1, ok);
    row("unknown LY", "wa_wnum", "ly", 2, check);
    row("unknown Rets", "wa_wnum", "rets", 2, check);
    row("late fee on 2", "wa_wnum", "zisuse", 2, check);
    // Late-fee kinds 0..2 are allowed, the kinds calc_late_fee computes.
    row("late-fee kind 2", "wa_wnum", "ztype", 2, ok);
    row("late-fee kind 3", "wa_wnum", "ztype", 3, check);
    row("paid late-fee kind -1", "wa_kkva", "ztype", -1, check);
    row("payment kind 2", "wa_mx", "type0", 2, ok);
    row("payment kind 3", "wa_mx", "type0", 3, check);
    // 99 is a refund kind in wa_exit, not a payment kind.
    row("payment kind 99", "wa_mx", "type0", 99, check);
    row("invoice flag 2", "wa_mx", "ispx", 2, check);
    row("refund kind 99", "wa_exit", "type0", 99, ok);
    row("refund kind 3", "wa_exit", "type0", 3, check);
    row("change billed flag 2", "wa_chnum", "isover", 2, check);

    // Every row belongs to a known customer; paid bills and deductions to a
    // known payment.
    for (const char *t : {"wa_wnum", "wa_kkva", "wa_mx", "na_cbna", "na_ckbs", "wa_exit", "wa_chnum"})
        row(qPrintable(QStringLiteral("unknown customer in %1").arg(QLatin1String(t))), t, "usernum",
            QStringLiteral("nobody"), key);
    row("paid bill of no payment", "wa_kkva", "post_num", 999999, key);
    row("deduction for no payment", "na_ckbs", "mid", 999999, key);
    row("deduction without payment id", "na_ckbs", "mid", QVariant(), ok);
    // constraints() turns "@nid" into m_paidBillA, so this insert is a second row with that nid.
    row("paid bill id twice", "wa_kkva", "nid", QStringLiteral("@nid"), unique);

    // Day and time texts.
    row("time text", "wa_mx", "mdatetime", QStringLiteral("2025-12-31 23:59:59"), ok);
    // Times must be exactly YYYY-MM-DD HH:MM:SS, with two-digit fields in range.
    row("time with one-digit hour", "wa_mx", "mdatetime", QStringLiteral("2025-02-20 9:00:00"), check);
    row("time with T", "wa_mx", "mdatetime", QStringLiteral("2025-02-20T10:00:00"), check);
    row("time without seconds", "wa_mx", "mdatetime", QStringLiteral("2025-02-20 10:00"), check);
    row("time hour 24", "wa_mx", "mdatetime", QStringLiteral("2025-02-20 24:00:00"), check);
    row("time month 13", "wa_mx", "mdatetime", QStringLiteral("2025-13-20 10:00:00"), check);
    row("time with blank after", "wa_mx", "mdatetime", QStringLiteral("2025-02-20 10:00:0 "), check);
    row("empty time", "wa_mx", "mdatetime", QStringLiteral(""), check);
    row("no time", "wa_mx", "mdatetime", QVariant(), notNull);
    row("deposit time with slashes", "na_cbna", "dates", QStringLiteral("2025/04/05 09:00:00"), check);
    row("deduction time empty", "na_ckbs", "dates", QStringLiteral(""), check);
    row("refund time a day only", "wa_exit", "dates", QStringLiteral("2025-04-05"), check);
    row("undone payment time a day only", "wa_exit", "mdatetime", QStringLiteral("2025-02-25"), check);
    // wa_exit's mdatetime takes an empty text, though wa_mx's does not.
    row("undone payment time empty", "wa_exit", "mdatetime", QStringLiteral(""), ok);
    row("reading day one-digit month", "wa_wnum", "dates", QStringLiteral("2025-4-20"), check);
    row("paid bill day with a letter", "wa_kkva", "dates", QStringLiteral("2025-O4-20"), check);
    // 22001 is the standard SQLSTATE for a string longer than its column.
    row("paid bill day with time", "wa_kkva", "dates", QStringLiteral("2025-04-20 00:00:00"), QStringLiteral("22001"));
    row("late-fee day empty", "wa_mx", "znjdate", QStringLiteral(""), check);
    row("change day without dashes", "wa_chnum", "dates", QStringLiteral("20250410"), check);

    // Texts are never null.
    row("no customer name", "wa_mx", "username", QVariant(), notNull);

    // Meter-change carries: a carried change names its bill, an owed one
    // none; a bill carries a volume only from a change.
    row("change carried without its bill", "wa_chnum", "isover", 1, check);
    row("owed change naming a bill", "wa_chnum", "bill_nid", 5, check);
    row("bill carrying a volume of no change", "wa_wnum", "chg_num", 3, check);
}

void TestLedger::constraints()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, sqlState);
    // The overriding value bypasses tryInsert's placeholder lookup, so "@nid" is mapped here.
    const QVariant bound = value.typeId() == QMetaType::QString && value.toString() == QLatin1String("@nid")
        ? QVariant(m_paidBillA) : value;
    QCOMPARE(tryInsert(table, column, bound), sqlState);
}

void TestLedger::keysKeepHistory()
{
    QNW_REQUIRE_CLUSTER();
    const Database &o = m_cat->owner();
    // A customer with history stays; so does a payment with bills.
    auto refused = [&o](const QString &sql) {
        // Each statement runs in its own transaction that is rolled back, so a delete that
        // succeeds is undone as well.
        Transaction t(o);
        try {
            o.exec(sql);
        } catch (const DbError &e) {
            return e.sqlState();
        }
        return QString();
    };
    for (const char *who : {"A001", "B001", "C001", "E001"})
        QCOMPARE(refused(QStringLiteral("delete from wa_user where usernum = '%1'").arg(QLatin1String(who))),
                 QStringLiteral("23503"));
    QCOMPARE(refused(QStringLiteral("delete from wa_mx where mid = %1").arg(m_paymentA)), QStringLiteral("23503"));
    // A deduction keeps its payment too.
    QCOMPARE(refused(QStringLiteral("delete from wa_mx where usernum = 'B001'")), QStringLiteral("23503"));
    // A customer without any history can go.
    addCustomer(o, {.usernum = QStringLiteral("Z001")});
    // The probe above was rolled back, so Z001 is deleted for real on the next line, leaving the
    // shared fixture as initTestCase built it.
    QCOMPARE(refused(QStringLiteral("delete from wa_user where usernum = 'Z001'")), QString());
    o.exec(QStringLiteral("delete from wa_user where usernum = 'Z001'"));
}

void TestLedger::billReturnsUnderItsOwnId()
{
    QNW_REQUIRE_CLUSTER();
    const Database &o = m_cat->owner();
    // Everything below is rolled back when t goes, so later cases still see A001's payment.
    Transaction t(o);
    // Undo A001's payment the way the undo does: bills back under their nid
    // as returned sheets, payment gone, a refund row.
    o.exec(QStringLiteral(
        "insert into wa_wnum (nid, usernum, start_num, end_num, dates, ly, rets, wnum) "
        "select nid, usernum, start_num, end_num, dates, 0, 1, wnum from wa_kkva where post_num = ?"),
        {m_paymentA});
    // Bills are copied back before this delete because the copy reads them; they go before the
    // payment because they refer to it.
    o.exec(QStringLiteral("delete from wa_kkva where post_num = ?"), {m_paymentA});
    o.exec(QStringLiteral(
        "insert into wa_exit (type0, usernum, dates, bmoney, mid, mdatetime) "
        "select type0, usernum, '2025-03-01 10:00:00', all_money, mid, mdatetime from wa_mx where mid = ?"),
        {m_paymentA});
    // The refund row was written from the payment row first, because this delete removes it.
    o.exec(QStringLiteral("delete from wa_mx where mid = ?"), {m_paymentA});
    const auto back = o.queryOne(QStringLiteral("select ly, rets from wa_wnum where nid = ?"), {m_paidBillA});
    QVERIFY(back);
    QCOMPARE(back->integer(QStringLiteral("rets")), 1);
    // Checked on the owner's connection, which sees the undo before it is committed.
    QVERIFY(ledgerViolations(o).empty());
    // A new reading still gets an id of its own, above every bill's.
    const qint64 fresh = addSheet(o, QStringLiteral("D001"), QStringLiteral("2025-02-20"), 30);
    // The fresh sheet's own nid is excluded, so it is compared only with ids that existed before
    // it.
    const auto top = o.queryOne(QStringLiteral(
        "select greatest((select max(nid) from wa_kkva), (select max(nid) from wa_wnum where nid <> ?)) as id"),
        {fresh});
    QVERIFY(fresh > top->integer(QStringLiteral("id")));
}

void TestLedger::findsBreach_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QStringList>("found"); // sorted "invariant customer"
    QTest::addColumn<QString>("detail");    // part of one breach's detail

    // Subqueries spliced into statements: A001's paid bill, and C001's carried change.
    const QString paidA = QStringLiteral("(select nid from wa_kkva where usernum = 'A001')");
    const QString carriedC = QStringLiteral("(select hid from wa_chnum where usernum = 'C001' and isover = 1)");

    // A001's paid January bill is copied back as unpaid under the same nid.
    QTest::newRow("a bill in both tables")
        << QStringList{QStringLiteral(
               "insert into wa_wnum (nid, usernum, start_num, end_num, dates, ly) "
               "select nid, usernum, start_num, end_num, dates, 1 from wa_kkva where usernum = 'A001'")}
        << QStringList{"I1 A001"} << "is unpaid (wa_wnum";
    QTest::newRow("a payment without bills")
        << QStringList{QStringLiteral("delete from wa_kkva where usernum = 'A001'")}
        << QStringList{"I2 A001"} << "has no bills";
    // The foreign key is dropped inside the rolled-back transaction, so the drop is undone as
    // well. A001's payment loses its only bill and the bill names a missing payment, hence two I2
    // breaches.
    QTest::newRow("a paid bill of no payment")
        << QStringList{QStringLiteral("alter table wa_kkva drop constraint wa_kkva_post_num_fkey"),
                       QStringLiteral("update wa_kkva set post_num = 999999 where usernum = 'A001'")}
        << QStringList{"I2 A001", "I2 A001"} << "which does not exist";
    // The due is raised alike, so only the water fee, 30.01 against 12 × 2.50, is off.
    QTest::newRow("water fee a fen off")
        << QStringList{QStringLiteral("update wa_mx set wa_money = wa_money + 0.01, ys_money = ys_money + 0.01 "
                                      "where usernum = 'A001'")}
        << QStringList{"I2 A001"} << "water fee 30.01";
    // 23 against the bills' 5 + 17.
    QTest::newRow("volume off")
        << QStringList{QStringLiteral("update wa_mx set wa_num = wa_num + 1 where usernum = 'B001'")}
        << QStringList{"I2 B001"} << "volume 23";
    // January's 2.00 surcharge becomes 1.00, so the bills sum to 3.00 against the payment's 4.00.
    QTest::newRow("surcharge off")
        << QStringList{QStringLiteral("update wa_kkva set oth_money = oth_money - 1 where usernum = 'B001' "
                                      "and dates = '2025-01-18'")}
        << QStringList{"I2 B001"} << "surcharge 4.00";
    // Only the due moves, a fen away from the sum of its parts.
    QTest::newRow("due is not the sum")
        << QStringList{QStringLiteral("update wa_mx set ys_money = ys_money + 0.01 where usernum = 'C001'")}
        << QStringList{"I2 C001"} << "due";
    // The payment shows 0.00 while the due still holds 0.25.
    QTest::newRow("late fee left out of the due")
        << QStringList{QStringLiteral("update wa_mx set znj_money = 0 where usernum = 'A001'")}
        << QStringList{"I2 A001"} << "late fee 0.00";
    QTest::newRow("a bill in another customer's payment")
        << QStringList{QStringLiteral("update wa_kkva set post_num = (select mid from wa_mx where usernum = 'B001') "
                                      "where usernum = 'A001'")}
        << QStringList{"I2 A001", "I2 A001", "I2 B001"} << "of customer B001";
    // 425.60 + 1.00, with no deposit behind it.
    QTest::newRow("balance raised without a deposit")
        << QStringList{QStringLiteral("update wa_user set umoneys = umoneys + 1 where usernum = 'B001'")}
        << QStringList{"I3 B001"} << "balance 426.60";
    QTest::newRow("a deduction lost")
        << QStringList{QStringLiteral("delete from na_ckbs where usernum = 'B001'")}
        << QStringList{"I3 B001"} << "deductions 0";
    // A type 99 refund of 10.00 that the balance never lost.
    QTest::newRow("a balance refund not taken off")
        << QStringList{QStringLiteral("insert into wa_exit (type0, usernum, dates, bmoney) "
                                      "values (99, 'B001', '2025-03-10 09:00:00', 10)")}
        << QStringList{"I3 B001"} << "balance refunds 10";
    // A refund that undoes a payment, marked by its mid, does not touch the balance: no breach,
    // and the empty detail skips the detail check.
    QTest::newRow("an undone payment's refund is no balance refund")
        << QStringList{QStringLiteral("insert into wa_exit (type0, usernum, dates, bmoney, mid, mdatetime) "
                                      "values (0, 'B001', '2025-03-10 09:00:00', 10, 424242, '2025-03-01 10:00:00')")}
        << QStringList{} << "";
    // Deposits and balance drop together, so I3 stays whole and 425.60 − 1000 = −574.40 trips only
    // I4.
    QTest::newRow("a negative balance")
        << QStringList{QStringLiteral("update na_cbna set bmoney = bmoney - 1000 where usernum = 'B001'"),
                       QStringLiteral("update wa_user set umoneys = umoneys - 1000 where usernum = 'B001'")}
        << QStringList{"I4 B001"} << "balance -574.40 is below 0";
    QTest::newRow("a deduction below zero")
        << QStringList{QStringLiteral("update na_ckbs set sx_money = -0.01 where usernum = 'B001'")}
        << QStringList{"I4 B001"} << "left the balance at -0.01";
    // The changes total 7 + 4 = 11, against owed 4 + 7 = 11 plus the 7 carried, 18.
    QTest::newRow("a carried volume counted twice")
        << QStringList{QStringLiteral("update wa_user set changenum = changenum + 7 where usernum = 'C001'")}
        << QStringList{"I5 C001"} << "meter changes 11; owed 11 + carried by bills 7";
    QTest::newRow("a volume owed, lost")
        << QStringList{QStringLiteral("update wa_user set changenum = 0 where usernum = 'C001'")}
        << QStringList{"I5 C001"} << "meter changes 11; owed 0";
    QTest::newRow("a bill carrying a change no change names")
        << QStringList{QStringLiteral("update wa_wnum set chg_num = 3, chg_hid = 1, use_xt = use_xt + 3 "
                                      "where usernum = 'A001' and ly = 1")}
        << QStringList{"I5 A001", "I5 A001"} << "carries 3 of meter changes";
    // The owed total is raised by 7 to match the reopened change, but the bill still carries 7
    // that no change names.
    QTest::newRow("a change re-opened while its bill still carries it")
        << QStringList{QStringLiteral("update wa_chnum set isover = 0, bill_nid = null where hid = ") + carriedC,
                       QStringLiteral("update wa_user set changenum = changenum + 7 where usernum = 'C001'")}
        << QStringList{"I5 C001", "I5 C001"} << "the changes naming it 0";
    QTest::newRow("a change naming another customer's bill")
        << QStringList{QStringLiteral("update wa_chnum set bill_nid = ") + paidA + QStringLiteral(" where hid = ")
                       + carriedC}
        << QStringList{"I5 A001", "I5 C001", "I5 C001"} << "which is no bill of the customer";
}

void TestLedger::findsBreach()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QStringList, statements);
    QFETCH(QStringList, found);
    QFETCH(QString, detail);

    // Broken on the owner's connection and checked there, then rolled back.
    const Database &o = m_cat->owner();
    // The breaking statements and the check share one transaction on the owner, rolled back
    // afterwards, so no case sees another's damage.
    Transaction t(o);
    for (const QString &sql : statements)
        o.exec(sql);
    const auto breaches = ledgerViolations(o);
    // describe() lists the actual breaches when the keys differ.
    QVERIFY2(breachKeys(breaches) == found, qPrintable(describe(breaches)));
    if (!detail.isEmpty()) {
        bool seen = false;
        // The detail passes when it is a substring of any one breach's detail.
        for (const auto &b : breaches)
            seen = seen || b.detail.contains(detail);
        QVERIFY2(seen, qPrintable(describe(breaches)));
    }
}

void TestLedger::checkRunsAsTheProgramsRole()
{
    // The check runs as the programs' role and finds what the owner broke
    // and committed.
    QNW_REQUIRE_CLUSTER();
    // A catalog of its own, since the owner commits the break here.
    TestCatalog cat;
    addCustomer(cat.owner(), {.usernum = QStringLiteral("F001")});
    addDeposit(cat.owner(), QStringLiteral("F001"), Money::fromYuan(5));
    QNW_VERIFY_LEDGER(cat.db());
    // No Transaction: the change is committed, so cat.db(), a separate connection, sees it.
    cat.owner().exec(QStringLiteral("update wa_user set umoneys = 4.99 where usernum = 'F001'"));
    const auto breaches = ledgerViolations(cat.db());
    QCOMPARE(breachKeys(breaches), QStringList{QStringLiteral("I3 F001")});
    QVERIFY(breaches.front().detail.contains(QStringLiteral("balance 4.99; deposits 5.00")));
}

void TestLedger::brokenLedgerFailsTheTest()
{
    // Runs brokenLedgerProbe in a process of its own: the check fails it at
    // the line of the check, names every breach, and stops the function.
    QNW_REQUIRE_CLUSTER();
    // The probe is this same executable, told to run only brokenLedgerProbe.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable, brokenLedgerProbe skips itself.
    env.insert(QStringLiteral("QNW_LEDGER_PROBE"), QStringLiteral("1"));
    probe.setProcessEnvironment(env);
    // Merged so QtTest's failure text and the probe's qInfo both land in out.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("brokenLedgerProbe")});
    // 120000 ms, two minutes.
    QVERIFY(probe.waitForFinished(120000));
    const QString out = QString::fromUtf8(probe.readAll());
    // QtTest's exit code counts the failed test functions, so 1 means the probe failed once.
    QCOMPARE(probe.exitCode(), 1);
    QVERIFY2(out.contains(QStringLiteral("the ledger is broken (2):")), qPrintable(out));
    // P001 has no deposit, so a balance of −1.00 breaks both I3 and I4, the "(2)" above.
    QVERIFY2(out.contains(QStringLiteral("I3 P001: balance -1.00; deposits 0")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("I4 P001: balance -1.00 is below 0")), qPrintable(out));
    // The failure names this file, the location of the check.
    QVERIFY2(out.contains(QStringLiteral("test_ledger.cpp")), qPrintable(out));
    // Absent only if the check returned from the function.
    QVERIFY2(!out.contains(QStringLiteral("after the check")), qPrintable(out));
}

void TestLedger::brokenLedgerProbe()
{
    if (qEnvironmentVariableIsEmpty("QNW_LEDGER_PROBE"))
        QSKIP("run by brokenLedgerFailsTheTest");
    TestCatalog cat;
    addCustomer(cat.owner(), {.usernum = QStringLiteral("P001")});
    // A balance of −1 committed with no deposit behind it.
    cat.owner().exec(QStringLiteral("update wa_user set umoneys = -1 where usernum = 'P001'"));
    QNW_VERIFY_LEDGER(cat.db());
    // Reached only if the check let the function go on.
    qInfo("after the check");
}

QTEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
