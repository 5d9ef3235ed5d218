// The bill sheet against the real catalog: the counter's table of cases as
// of a day, the list rows and surcharge lines, the receipt rows, the paid
// bills of a payment as of its late-fee day, and the loads that fail.
#include "charging_env.h"

#include "client/charging/billsheet.h"
#include "client/charging/counter/windows_dlg.h"
#include "client/foundation/reportlist.h"

#include <QtTest>

using namespace chargetest;
using namespace charging;
using testsupport::checkLedger;

namespace {

// Parses a decimal text from the tables into Money; every literal passed here is a well-formed
// amount, so the optional is read directly.
Money yuan(const char *text)
{
    return *Money::parse(QString::fromLatin1(text));
}

// The late fee of each bill, in the sheet's order, so a table row can list one fee per bill and a
// payment's reload can be compared with the unpaid sheet fee by fee.
QList<Money> lateFees(const BillSheet &sheet)
{
    QList<Money> fees;
    for (const TSheetBill &b : sheet.Bills)
        fees << b.LateFee;
    return fees;
}

} // namespace

// Slots that need the catalog each build their own Env, so no case sees another's bills, deposits
// or payments; the _data slots feed the table-driven ones.
class TestBillSheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fixtureTable_data();
    void fixtureTable();
    void fixtureTableCharged_data();
    void fixtureTableCharged();
    void listRowsAndSurchargeLines();
    void receiptRowsOfTwoBills();
    void receiptOpeningMonth_data();
    void receiptOpeningMonth();
    void paidBillsAsOfTheLateFeeDay();
    void surchargeLinesOfThePart();
    void readerNotFoundStillListed();
    void largestIdAndCount();
    void failedLoads();
    void listsShowTheSheet();
    void loaderLoadsTheSameSheets();
    void loaderAfterTheSessionWasLost();
    void sheetOfTheCatalogsDay();
    void runClockMovesOn();
};

void TestBillSheet::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

// One row per case of the counter's table: the bills seeded, the index of the rule, the day the
// sheet is as of, each bill's expected late fee, the total due and the billed volume.
void TestBillSheet::fixtureTable_data()
{
    QTest::addColumn<QString>("bills");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("asOf");
    QTest::addColumn<QList<Money>>("fees");
    QTest::addColumn<Money>("due");
    QTest::addColumn<qint64>("volume");

    // A, read 2011-07-20, is fee-free until 2011-08-10, so 08-15 is 5 days late: 5 × 0.50 = 2.50,
    // and the due is 37.50 + 14.00 + 2.50 = 54.00.
    QTest::newRow("A R1") << "A" << 1 << "2011-08-15" << QList<Money>{yuan("2.50")} << yuan("54.00") << qint64(15);
    // On the 10th itself no day is late yet, so the fee is zero and the due is water plus
    // surcharge, 51.50.
    QTest::newRow("A R1 on the last free day") << "A" << 1 << "2011-08-10" << QList<Money>{yuan("0")} << yuan("51.50")
                                               << qint64(15);
    // B is free until 2011-07-10 and 36 days late on 08-15: 51.50 × 0.0005 × 36 = 0.927, shown
    // 0.93. C bills 5 m³ by the minimum: 18.50 × 0.0005 × 5 = 0.046, shown 0.05. The due is 51.50
    // + 18.50 + 0.98 = 70.98 over 15 + 5 m³.
    QTest::newRow("B+C R2") << "BC" << 2 << "2011-08-15" << QList<Money>{yuan("0.93"), yuan("0.05")} << yuan("70.98")
                            << qint64(20);
    // 51.50 × 0.0005 × 5 = 0.129, rounded to 0.13.
    QTest::newRow("A R2") << "A" << 2 << "2011-08-15" << QList<Money>{yuan("0.13")} << yuan("51.63") << qint64(15);
    // 5 days × 0.03 = 0.15.
    QTest::newRow("A R3") << "A" << 3 << "2011-08-15" << QList<Money>{yuan("0.15")} << yuan("51.65") << qint64(15);
    // Index 0 is NoFee, so there is no fee however late the day.
    QTest::newRow("A rule off") << "A" << 0 << "2011-08-15" << QList<Money>{yuan("0")} << yuan("51.50") << qint64(15);
}

void TestBillSheet::fixtureTable()
{
    QFETCH(QString, bills);
    QFETCH(int, rule);
    QFETCH(QString, asOf);
    QFETCH(QList<Money>, fees);
    QFETCH(Money, due);
    QFETCH(qint64, volume);

    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    // Indexed by the row's rule column: 0 means no fee, and 1 to 3 mean the fixture's R1 to R3.
    const LateFeeCopy rules[] = {NoFee(), R1(), R2(), R3()};
    if (bills == QLatin1String("A"))
        env.addA(QStringLiteral("C0001"), rules[rule]);
    else
        env.addBC(QStringLiteral("C0001"), rules[rule]);

    // Late fees run up to the asOf day passed here, not up to the server's clock.
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), asOf);
    QVERIFY2(s.Complete, qPrintable(s.Error));
    QCOMPARE(s.AsOf, asOf);
    QCOMPARE(lateFees(s), fees);
    QCOMPARE(s.Totals.Due, due);
    QCOMPARE(s.Totals.Volume, volume);
    Money water, surcharge, late;
    for (const TSheetBill &b : s.Bills) {
        // Each bill's water is its price times its billed volume, so C shows 2.50 × 5 = 12.50
        // although its reading moved by only 3.
        QCOMPARE(b.Water, b.Price.mulInt(b.Volume));
        water += b.Water;
        surcharge += b.Surcharge;
        late += b.LateFee;
    }
    QCOMPARE(s.Totals.Water, water);
    QCOMPARE(s.Totals.Surcharge, surcharge);
    QCOMPARE(s.Totals.LateFee, late);
    // The totals must equal the sums over the bills, and the due must be the sum of the three
    // parts.
    QCOMPARE(s.Totals.Due, water + surcharge + late);
    // The catalog must still pass the ledger check after the load.
    QVERIFY(checkLedger(env.db()));
}

// The cash column is the text the counter shows: the due less the balance, to one decimal. The all
// column is that cash plus the balance used.
void TestBillSheet::fixtureTableCharged_data()
{
    QTest::addColumn<QString>("bills");
    QTest::addColumn<int>("rule");
    QTest::addColumn<Money>("balance");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<Money>("all");
    const QString t = QStringLiteral("2011-08-15 09:30:00");
    QTest::newRow("A R1") << "A" << 1 << yuan("0") << t << "54.0" << yuan("54.00");
    QTest::newRow("A R1 as of 08-10") << "A" << 1 << yuan("0") << "2011-08-10 09:30:00" << "51.5" << yuan("51.50");
    // 70.98 shows as 71.0, so the payment records 71.00 against a due of 70.98.
    QTest::newRow("B+C R2") << "BC" << 2 << yuan("0") << t << "71.0" << yuan("71.00");
    // 51.63 − 10 = 41.63, shown 41.6, so all is 41.6 + 10 = 51.60.
    QTest::newRow("A R2 balance 10") << "A" << 2 << yuan("10.00") << t << "41.6" << yuan("51.60");
    QTest::newRow("A R3") << "A" << 3 << yuan("0") << t << "51.7" << yuan("51.70");
    // 51.65 − 10 = 41.65 rounds up to 41.7.
    QTest::newRow("A R3 balance 10") << "A" << 3 << yuan("10.00") << t << "41.7" << yuan("51.70");
    // 51.65 − 51.62 = 0.03 shows as 0.0, so all is the balance alone, 51.62.
    QTest::newRow("A R3 balance 51.62") << "A" << 3 << yuan("51.62") << t << "0.0" << yuan("51.62");
}

// The table charged the way the counter does it: the sheet as of the day of
// the time sent, its totals, largest id and count, the cash as the counter
// shows it; the payment's bills as of its late-fee day are the sheet again.
void TestBillSheet::fixtureTableCharged()
{
    QFETCH(QString, bills);
    QFETCH(int, rule);
    QFETCH(Money, balance);
    QFETCH(QString, time);
    QFETCH(QString, cash);
    QFETCH(Money, all);

    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    const LateFeeCopy rules[] = {NoFee(), R1(), R2(), R3()};
    QList<qint64> ids;
    if (bills == QLatin1String("A"))
        ids << env.addA(QStringLiteral("C0001"), rules[rule]);
    else
        ids = env.addBC(QStringLiteral("C0001"), rules[rule]);
    // A deposit is seeded only for a positive balance; the balance itself is passed to counterDue
    // and to the procedure either way.
    if (balance > Money())
        testsupport::seed::addDeposit(env.owner(), QStringLiteral("C0001"), balance);

    // The sheet is as of the day part of the time, the same day the procedure is expected to
    // record as znjdate.
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), time.left(10));
    QVERIFY(s.Complete);
    // The procedure is given the largest bill id of the sheet, along with the count.
    QCOMPARE(s.MaxBillId(), *std::max_element(ids.begin(), ids.end()));
    QCOMPARE(s.BillCount(), int(ids.size()));
    // counterDue yields the cash text, whether the balance is drawn on, and whether there is
    // anything to collect; every row expects something collectable.
    const charging::CounterDue due = charging::counterDue(s.HasBills(), s.Totals.Due, balance);
    QCOMPARE(due.CashText, cash);
    QVERIFY(due.Collectable);
    // The catalog's clock is set to the charging time before the call, so the procedure works as
    // of that moment.
    env.clockAt(time);
    // When the balance is used, the procedure that also draws on it is called. The arguments carry
    // the sheet's totals as text, the cash as shown, the Env's operator and workstation, the
    // largest bill id, the bill count and the balance.
    const ProcResult r = env.db().callProc(
        due.UseBalance ? QStringLiteral("win_and_kf_money") : QStringLiteral("windows_money"),
        {QStringLiteral("C0001"), QStringLiteral("测试用户"), QStringLiteral("建设路1号"), time,
         s.Totals.Water.toString(), s.Totals.Surcharge.toString(), s.Totals.LateFee.toString(),
         s.Totals.Due.toString(), due.CashText, QString::number(s.Totals.Volume), QStringLiteral("0"), QString(),
         QStringLiteral("李四"), QStringLiteral("T01"), QString::number(s.MaxBillId()),
         QString::number(s.BillCount()), balance.toString()});
    // The procedure reports success as the text 0, with a zero amount in mtx.
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.mtx, std::optional<Money>(Money()));

    const Row p = *env.owner().queryOne(QStringLiteral("select * from wa_mx where usernum = 'C0001'"));
    // The payment row keeps the total taken, the balance used, the due and the late fee as
    // charged, together with the late-fee day.
    QCOMPARE(p.money(QStringLiteral("all_money")), all);
    QCOMPARE(p.money(QStringLiteral("kf_money")), balance);
    QCOMPARE(p.money(QStringLiteral("ys_money")), s.Totals.Due);
    QCOMPARE(p.money(QStringLiteral("znj_money")), s.Totals.LateFee);
    QCOMPARE(p.text(QStringLiteral("znjdate")), time.left(10));
    // Reloading the payment's bills as of its late-fee day must give back the same fees and due as
    // the unpaid sheet they were charged from.
    const BillSheet paid = LoadPaymentBills(env.db(), p.integer(QStringLiteral("mid")), p.text(QStringLiteral("znjdate")));
    QCOMPARE(lateFees(paid), lateFees(s));
    QCOMPARE(paid.Totals.Due, s.Totals.Due);
    // No unpaid bill is left for the customer after the payment.
    QVERIFY(!LoadUnpaidBills(env.db(), QStringLiteral("C0001"), time.left(10)).HasBills());
    QVERIFY(checkLedger(env.db()));
}

void TestBillSheet::listRowsAndSurchargeLines()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    const qint64 nid = env.addA(QStringLiteral("C0001"), R1());
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-15"));
    QVERIFY(s.Complete);
    // A bill's row has eleven fields ending in its id. The totals row after it has ten, with --
    // where a sum has no meaning.
    const auto rows = s.BillRows();
    QCOMPARE(rows.size(), size_t(2));
    // The fields run: date, start and end reading, two volumes, price, water, surcharge, late fee,
    // due and id.
    QCOMPARE(rows[0], (QStringList{"2011-07-20", "100", "115", "15", "15", "2.50", "37.50", "14.00", "2.50", "54.00",
                                   QString::number(nid)}));
    QCOMPARE(rows[1], (QStringList{"合计:", "--", "--", "--", "15", "--", "37.50", "14.00", "2.50", "54.00"}));
    // There is one line per block of the bill's detail: date, name, quantity, rate and amount. The
    // type-0 block takes the billed volume, 15 × 0.8 = 12.00; the type-1 block takes a quantity of
    // 1.
    const auto lines = s.SurchargeRows();
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[0], (QStringList{"2011-07-20", "污水费", "15", "0.8", "12.00"}));
    QCOMPARE(lines[1], (QStringList{"2011-07-20", "表租", "1", "2", "2.00"}));
    // The sheet's reader is the reader of the customer's last bill.
    QCOMPARE(s.Reader, QStringLiteral("抄表C0001"));
    QCOMPARE(s.MaxBillId(), nid);
    QCOMPARE(s.BillCount(), 1);
}

void TestBillSheet::receiptRowsOfTwoBills()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addBC(QStringLiteral("C0001"), R2());
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-15"));
    QVERIFY(s.Complete);
    // A receipt opens with the month before the first bill and its start reading. Then comes one
    // row per bill: month, end reading, billed volume, price, water, surcharge, late fee and the
    // bill's total, for example 37.50 + 14.00 + 0.93 = 52.43.
    const auto rows = BuildReceiptRows(s);
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0], (QStringList{"2011-05", "100", "", "", "", "", "", ""}));
    QCOMPARE(rows[1], (QStringList{"2011-06", "115", "15", "2.50", "37.50", "14.00", "0.93", "52.43"}));
    QCOMPARE(rows[2], (QStringList{"2011-07", "118", "5", "2.50", "12.50", "6.00", "0.05", "18.55"}));
}

void TestBillSheet::receiptOpeningMonth_data()
{
    // Only the first bill's date decides the opening month.
    QTest::addColumn<QString>("firstRead");
    QTest::addColumn<QString>("opening");
    // The month before January falls in the previous year.
    QTest::newRow("mid-January") << "2010-01-15" << "2009-12";
    // The 31st does not carry over into a shorter month: a first reading on March 31 opens with
    // February.
    QTest::newRow("end of March") << "2010-03-31" << "2010-02";
    // A date that is no date gives no receipt at all, not even the bill's own row.
    QTest::newRow("no day") << "2010-13-01" << "";
}

void TestBillSheet::receiptOpeningMonth()
{
    QFETCH(QString, firstRead);
    QFETCH(QString, opening);
    BillSheet s;
    TSheetBill b;
    b.Date = firstRead;
    // Only the fields a receipt row needs are set; the opening row must show the start reading, 7.
    b.StartNum = 7;
    b.EndNum = 9;
    b.Volume = 2;
    s.Bills << b;
    const auto rows = BuildReceiptRows(s);
    // An empty expected month means the date could not be read.
    if (opening.isEmpty()) {
        QVERIFY(rows.empty());
        return;
    }
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0][0], opening);
    QCOMPARE(rows[0][1], QStringLiteral("7"));
    // The bill's own row is labelled by its year and month.
    QCOMPARE(rows[1][0], firstRead.left(7));
    // No bill: nothing to print.
    QVERIFY(BuildReceiptRows(BillSheet()).empty());
}

void TestBillSheet::paidBillsAsOfTheLateFeeDay()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addBC(QStringLiteral("C0001"), R2());
    testsupport::seed::PaymentSpec pay;
    pay.time = QStringLiteral("2011-08-15 09:30:00");
    // Pays both unpaid bills at that time; the payment's late-fee day must be the date part of the
    // time.
    const qint64 mid = testsupport::seed::payUnpaidBills(env.owner(), QStringLiteral("C0001"), pay);
    const Row payment = *env.owner().queryOne(
        QStringLiteral("select znjdate, znj_money, ys_money, wa_money, oth_money, wa_num from wa_mx where mid = ?"),
        {mid});
    const QString znjdate = payment.text(QStringLiteral("znjdate"));
    QCOMPARE(znjdate, QStringLiteral("2011-08-15"));

    // As of the payment's late-fee day: the fees charged, exactly.
    const BillSheet s = LoadPaymentBills(env.db(), mid, znjdate);
    QVERIFY2(s.Complete, qPrintable(s.Error));
    QCOMPARE(lateFees(s), (QList<Money>{yuan("0.93"), yuan("0.05")}));
    QCOMPARE(s.Totals.LateFee, payment.money(QStringLiteral("znj_money")));
    QCOMPARE(s.Totals.Due, payment.money(QStringLiteral("ys_money")));
    QCOMPARE(s.Totals.Water, payment.money(QStringLiteral("wa_money")));
    QCOMPARE(s.Totals.Surcharge, payment.money(QStringLiteral("oth_money")));
    QCOMPARE(s.Totals.Volume, payment.integer(QStringLiteral("wa_num")));
    // Two lines from each of the two paid bills.
    QCOMPARE(s.SurchargeRows().size(), size_t(4));
    QCOMPARE(s.Reader, QStringLiteral("抄表C0001"));
    // The ids shown are the paid bills' own.
    const Rows kids = env.owner().query(QStringLiteral("select kid from wa_kkva where post_num = ? order by dates"), {mid});
    QCOMPARE(s.Bills[0].Id, kids[0].integer(QStringLiteral("kid")));
    QCOMPARE(s.Bills[1].Id, kids[1].integer(QStringLiteral("kid")));

    // A later day would give other fees: the day matters.
    const BillSheet later = LoadPaymentBills(env.db(), mid, QStringLiteral("2011-09-15"));
    // Fees grow with the day: a month later, B and C are both further overdue.
    QVERIFY(later.Totals.LateFee > s.Totals.LateFee);
    // The customer has no unpaid bill left; another payment has no bill.
    const BillSheet unpaid = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), znjdate);
    QVERIFY(unpaid.Complete);
    QVERIFY(!unpaid.HasBills());
    // With no bills, the totals row still stands, all zero.
    QCOMPARE(unpaid.BillRows().size(), size_t(1)); // the totals row alone
    QCOMPARE(unpaid.BillRows()[0],
             (QStringList{"合计:", "--", "--", "--", "0", "--", "0.00", "0.00", "0.00", "0.00"}));
    // An id with no payment gives an empty sheet, not a failed load.
    QVERIFY(LoadPaymentBills(env.db(), mid + 1000, znjdate).Complete);
    QVERIFY(checkLedger(env.db()));
}

void TestBillSheet::surchargeLinesOfThePart()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    // Seeds a bill whose detail and stored surcharge are set separately, so the two can disagree.
    auto bill = [&env](const QString &date, int end, const QString &xml, Money surcharge) {
        testsupport::seed::BillSpec spec;
        spec.date = date;
        spec.endReading = end;
        spec.xml = xml;
        spec.surcharge = surcharge;
        return testsupport::seed::addUnpaidBill(env.owner(), QStringLiteral("C0001"), spec);
    };
    // V 12 with a line per m³ at 0.50 and a fixed 3.00; an empty detail; a
    // line per m³ on a bill of V 0 (its minimum lifted by the owner).
    bill(QStringLiteral("2011-03-20"), 112,
         tariff::surchargeXmlBlock(QStringLiteral("0"), QStringLiteral("2011-03-20"), QStringLiteral("排污"),
                                   QStringLiteral("0.5"))
             + tariff::surchargeXmlBlock(QStringLiteral("1"), QStringLiteral("2011-03-20"), QStringLiteral("表租"),
                                         QStringLiteral("3")),
         Money::fromYuan(1));
    // With no detail there are no lines, but the bill's stored 2.00 still counts.
    bill(QStringLiteral("2011-04-20"), 120, QString(), Money::fromYuan(2));
    // Dropping the class minimum lets the next bill, whose end reading stays at 120, bill 0 m³.
    env.owner().exec(QStringLiteral("update bx_type set tmin = 0"));
    // Leading blanks before the detail do not stop it from being read.
    bill(QStringLiteral("2011-05-20"), 120,
         QStringLiteral("  ") + tariff::surchargeXmlBlock(QStringLiteral("0"), QStringLiteral("2011-05-20"),
                                                          QStringLiteral("排污"), QStringLiteral("0.5")),
         Money::fromYuan(3));

    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-06-01"));
    QVERIFY2(s.Complete, qPrintable(s.Error));
    QCOMPARE(s.BillCount(), 3);
    QCOMPARE(s.Bills[2].Volume, qint64(0));
    const auto lines = s.SurchargeRows();
    QCOMPARE(lines.size(), size_t(3));
    // 12 m³ × 0.5 = 6.00.
    QCOMPARE(lines[0], (QStringList{"2011-03-20", "排污", "12", "0.5", "6.00"}));
    QCOMPARE(lines[1], (QStringList{"2011-03-20", "表租", "1", "3", "3.00"}));
    // A per-m³ line on 0 m³ is still listed, at 0.00.
    QCOMPARE(lines[2], (QStringList{"2011-05-20", "排污", "0", "0.5", "0.00"}));
    // Surcharges 1.00, 2.00 and 3.00 are all in the due, in the totals row too.
    QCOMPARE(s.Totals.Surcharge, Money::fromYuan(6));
    QCOMPARE(s.Totals.Due, s.Totals.Water + Money::fromYuan(6));
    // Index 9 of the totals row is its due.
    QCOMPARE(s.BillRows().back()[9], s.Totals.Due.toString());
}

void TestBillSheet::readerNotFoundStillListed()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    // The id returned lets this one bill's reader be changed on its own.
    const qint64 first = env.addBill(QStringLiteral("C0001"), QStringLiteral("2011-06-20"), 110, NoFee());
    env.addBill(QStringLiteral("C0001"), QStringLiteral("2011-07-20"), 120, NoFee());
    env.owner().exec(QStringLiteral("insert into bx_worker (wnum, wname) values ('999', '前任')"));
    // Points the first bill at the reader seeded just above.
    env.owner().exec(QStringLiteral("update wa_wnum set wnum = '999' where nid = ?"), {first});
    BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-01"));
    QCOMPARE(s.Bills[0].Reader, QStringLiteral("前任"));
    // The last bill's reader is the sheet's.
    QCOMPARE(s.Reader, QStringLiteral("抄表C0001"));
    // A reader who is not found: the bill is listed, its reader empty.
    env.owner().exec(QStringLiteral("update wa_wnum set wnum = '998' where nid <> ?"), {first});
    s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-01"));
    // A reader lookup that finds nothing is no load failure: the sheet is complete with both
    // bills.
    QVERIFY(s.Complete);
    QCOMPARE(s.BillCount(), 2);
    QCOMPARE(s.Reader, QString());
}

void TestBillSheet::largestIdAndCount()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    // Bills listed in reading-date order with the ids 17, 42 and 23.
    const qint64 ids[] = {17, 42, 23};
    int month = 4;
    for (qint64 id : ids) {
        // Months 04, 05 and 06, zero-padded, with end readings 104 to 106.
        const qint64 nid = env.addBill(QStringLiteral("C0001"), QStringLiteral("2011-%1-20").arg(month, 2, 10, QLatin1Char('0')),
                                       100 + month, NoFee());
        // Renumbers the bill just added, so the ids no longer follow the date order.
        env.owner().exec(QStringLiteral("update wa_wnum set nid = ? where nid = ?"), {id, nid});
        ++month;
    }
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-01"));
    QCOMPARE(s.Bills[0].Id, qint64(17));
    QCOMPARE(s.Bills[1].Id, qint64(42));
    QCOMPARE(s.Bills[2].Id, qint64(23));
    // The largest id is found over all the bills, not taken from the last one.
    QCOMPARE(s.MaxBillId(), qint64(42));
    QCOMPARE(s.BillCount(), 3);
    // An empty sheet's largest id is 0.
    QCOMPARE(BillSheet().MaxBillId(), qint64(0));
}

void TestBillSheet::failedLoads()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addBC(QStringLiteral("C0001"), R2());
    const QString c = QStringLiteral("C0001");
    const QString day = QStringLiteral("2011-08-15");
    // The bill with the largest nid is the one whose detail is broken below.
    const qint64 second = env.owner().queryOne(QStringLiteral("select max(nid) as n from wa_wnum"))->integer(QStringLiteral("n"));

    // A day that is no day, a payment id that is no number.
    for (const QString &bad : {QStringLiteral(""), QStringLiteral("2011-8-15"), QStringLiteral("2011-02-30")}) {
        const BillSheet s = LoadUnpaidBills(env.db(), c, bad);
        QVERIFY(!s.Complete);
        QVERIFY(s.BillRows().empty());
    }
    // The payment id arrives as text and must be a number.
    QVERIFY(!LoadBillSheet(env.db(), BillSource::PaidOfPayment, QStringLiteral("abc"), day).Complete);

    // A malformed detail on the second bill: the bills and totals are whole,
    // the lines are those read before the fault, the load has failed.
    env.owner().exec(QStringLiteral("update wa_wnum set xml = ? where nid = ?"),
                     {tariff::surchargeXmlBlock(QStringLiteral("0"), day, QStringLiteral("污水费"), QStringLiteral("0.8"))
                          + QStringLiteral("<watch types=\"1\"><date>x</date>"),
                      second});
    // B's two lines and the one block of C read before the unclosed element give 3 lines. The
    // bills and the total, 70.98, are whole, yet the load counts as failed.
    BillSheet s = LoadUnpaidBills(env.db(), c, day);
    QVERIFY(!s.Complete);
    QVERIFY(!s.Error.isEmpty());
    QCOMPARE(s.BillCount(), 2);
    QCOMPARE(s.Totals.Due, yuan("70.98"));
    QCOMPARE(s.BillRows().size(), size_t(3));
    QCOMPARE(s.SurchargeRows().size(), size_t(3));

    // A line amount that is no number: the same.
    env.owner().exec(QStringLiteral("update wa_wnum set xml = ? where nid = ?"),
                     {tariff::surchargeXmlBlock(QStringLiteral("1"), day, QStringLiteral("表租"), QStringLiteral("两元")),
                      second});
    // C's only block fails on its amount, leaving B's two lines.
    s = LoadUnpaidBills(env.db(), c, day);
    QVERIFY(!s.Complete);
    QCOMPARE(s.SurchargeRows().size(), size_t(2));

    // A unit price or a rule value that is no number (NaN): nothing is shown.
    env.owner().exec(QStringLiteral("update wa_wnum set xml = '', only_money = 'NaN' where nid = ?"), {second});
    s = LoadUnpaidBills(env.db(), c, day);
    QVERIFY(!s.Complete);
    QVERIFY(s.Bills.isEmpty());
    QVERIFY(s.Surcharges.isEmpty());
    QVERIFY(s.BillRows().empty());
    QCOMPARE(s.Totals.Due, Money());
    // Restoring that column and breaking zmoney instead fails the load the same way.
    env.owner().exec(QStringLiteral("update wa_wnum set only_money = 2.50, zmoney = 'NaN' where nid = ?"), {second});
    QVERIFY(!LoadUnpaidBills(env.db(), c, day).Complete);

    // A database failure.
    Database closed(QStringLiteral("billsheet-closed"));
    s = LoadUnpaidBills(closed, c, day);
    QVERIFY(!s.Complete);
    QVERIFY(s.BillRows().empty());
}

void TestBillSheet::listsShowTheSheet()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addBC(QStringLiteral("C0001"), R2());
    // Two lists as the counter has them; the bill columns take the water column's title from the
    // caller.
    ReportList bills, lines;
    bills.setColumns(BillListColumns(QStringLiteral("水费金额")));
    lines.setColumns(SurchargeListColumns());
    QCOMPARE(bills.column(6).title, QStringLiteral("水费金额"));
    QCOMPARE(bills.columnCountShown(), 10);
    // Rows already in the lists must be replaced, not appended to.
    bills.addRow({QStringLiteral("old")});
    lines.addRow({QStringLiteral("old")});
    ShowBillSheet(LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-15")), bills, lines);
    // Two bills, then the totals row, which the list marks at index 2.
    QCOMPARE(bills.count(), 3);
    QCOMPARE(bills.totalsRow(), 2);
    QCOMPARE(bills.dataRowCount(), 2);
    // The bill id is kept as a hidden cell.
    QCOMPARE(bills.subItem(0, 9).toLongLong() > 0, true);
    // Two surcharge lines per bill, the first from B.
    QCOMPARE(lines.count(), 4);
    QCOMPARE(lines.caption(0), QStringLiteral("2011-06-20"));
}

namespace {

// Everything a sheet shows, for comparing two loads.
QString describe(const BillSheet &s)
{
    // Completion, day, reader and every row as text, so two loads compare by what they would show.
    QStringList parts{s.Complete ? QStringLiteral("complete") : QStringLiteral("failed"), s.AsOf, s.Reader};
    for (const QStringList &r : s.BillRows())
        parts << r.join(u'|');
    for (const QStringList &r : s.SurchargeRows())
        parts << r.join(u'|');
    return parts.join(u'\n');
}

} // namespace

void TestBillSheet::loaderLoadsTheSameSheets()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addCustomer(QStringLiteral("C0002"));
    env.addBC(QStringLiteral("C0001"), R2());
    env.addA(QStringLiteral("C0002"), R1());
    testsupport::seed::PaymentSpec pay;
    pay.time = QStringLiteral("2011-08-15 09:30:00");
    // C0002 gets a paid bill and then a new unpaid one, so the unpaid loads and the payment load
    // both have data.
    const qint64 mid = testsupport::seed::payUnpaidBills(env.owner(), QStringLiteral("C0002"), pay);
    env.addBill(QStringLiteral("C0002"), QStringLiteral("2011-08-20"), 130, R3());

    // One loader is reused across customers and rounds; every round must give what a fresh load
    // gives.
    BillSheetLoader loader(env.db());
    const QString day = QStringLiteral("2011-09-15");
    for (int round = 0; round < 3; ++round) {
        // An unknown customer must compare the same as well.
        for (const QString &c : {QStringLiteral("C0001"), QStringLiteral("C0002"), QStringLiteral("NOBODY")})
            QCOMPARE(describe(loader.LoadUnpaidBills(c, day)), describe(LoadUnpaidBills(env.db(), c, day)));
        QCOMPARE(describe(loader.LoadPaymentBills(mid, QStringLiteral("2011-08-15"))),
                 describe(LoadPaymentBills(env.db(), mid, QStringLiteral("2011-08-15"))));
    }
    // What changed since is seen: nothing is kept but the statement.
    env.addBill(QStringLiteral("C0001"), QStringLiteral("2011-08-20"), 130, NoFee());
    // The two earlier bills plus the one just added.
    QCOMPARE(loader.LoadUnpaidBills(QStringLiteral("C0001"), day).BillCount(), 3);

    // A value that does not convert fails the load, and the next one works.
    env.owner().exec(QStringLiteral("update wa_wnum set oth_money = 'NaN' where usernum = 'C0001'"));
    // A failed conversion leaves nothing shown.
    BillSheet s = loader.LoadUnpaidBills(QStringLiteral("C0001"), day);
    QVERIFY(!s.Complete);
    QVERIFY(s.BillRows().empty());
    // The failure does not stick to the loader.
    QVERIFY(loader.LoadUnpaidBills(QStringLiteral("C0002"), day).Complete);
    QVERIFY(!loader.LoadUnpaidBills(QStringLiteral("C0001"), QStringLiteral("someday")).Complete);
}

void TestBillSheet::loaderAfterTheSessionWasLost()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addA(QStringLiteral("C0001"), R1());
    const QString day = QStringLiteral("2011-08-15");
    // A connection of its own, so its server session can be ended without touching the Env's.
    Database db(QStringLiteral("billsheet-loader"));
    QVERIFY(testsupport::openBound(db, env.cat.params()));
    // Lets a lost session be reopened from inside the load.
    db.setReopenOnLoss(true);
    BillSheetLoader loader(db);
    QCOMPARE(loader.LoadUnpaidBills(QStringLiteral("C0001"), day).Totals.Due, yuan("54.00"));

    // The server ends the session: the load goes the connection's way, which
    // opens it again; the statement is prepared anew after.
    const qint64 pid = db.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
    // Ends this connection's server session, waiting up to 20000 ms.
    testsupport::adminExec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));
    BillSheet s = loader.LoadUnpaidBills(QStringLiteral("C0001"), day);
    QVERIFY2(s.Complete, qPrintable(s.Error));
    QCOMPARE(s.Totals.Due, yuan("54.00"));
    // Exactly one reopen for the one lost session.
    QCOMPARE(db.reopenCount(), 1);
    QCOMPARE(loader.LoadUnpaidBills(QStringLiteral("C0001"), day).Totals.Due, yuan("54.00"));

    // Closed: the load fails; opened again (a new connection): it works.
    db.close();
    // A closed connection is not reopened, so the load fails.
    QVERIFY(!loader.LoadUnpaidBills(QStringLiteral("C0001"), day).Complete);
    // Once the connection is opened again, the same loader works without being rebuilt.
    QVERIFY(testsupport::openBound(db, env.cat.params()));
    s = loader.LoadUnpaidBills(QStringLiteral("C0001"), day);
    QVERIFY2(s.Complete, qPrintable(s.Error));
    QCOMPARE(s.Totals.Due, yuan("54.00"));
}

// The sheet as of the catalog's day, the clock read in the same statement:
// the day and the late fees are those of the catalog's clock, the clock is
// kept with the sheet; by the loader (prepared once, again after a lost
// session) and without it; a customer without bills has the clock too.
void TestBillSheet::sheetOfTheCatalogsDay()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addCustomer(QStringLiteral("C0002"));
    env.addBC(QStringLiteral("C0001"), R2());
    // Half a minute before midnight, so every round should still read 2011-08-15 as the day.
    env.clockAt(QStringLiteral("2011-08-15 23:59:30"));
    Database db(QStringLiteral("billsheet-today"));
    QVERIFY(db.open(env.cat.params()));
    db.setReopenOnLoss(true);
    BillSheetLoader loader(db);
    // The reference sheet: a load as of the day given outright.
    const BillSheet asOf = LoadUnpaidBills(db, QStringLiteral("C0001"), QStringLiteral("2011-08-15"));
    for (int round = 0; round < 3; ++round) {
        // The last round runs on the loader after its session has been ended.
        if (round == 2) {
            const qint64 pid = db.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
            testsupport::adminExec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));
        }
        // Round 0 loads without the loader; the later rounds load with it.
        const BillSheet s = round == 0 ? LoadUnpaidBillsToday(db, QStringLiteral("C0001"))
                                       : loader.LoadUnpaidBillsToday(QStringLiteral("C0001"));
        QVERIFY2(s.Complete, qPrintable(s.Error));
        QCOMPARE(s.AsOf, QStringLiteral("2011-08-15"));
        // The time the sheet was loaded at must stay within the clock's minute.
        QVERIFY2(s.LoadedAt.startsWith(QStringLiteral("2011-08-15 23:59:")), qPrintable(s.LoadedAt));
        QCOMPARE(lateFees(s), lateFees(asOf));
        QCOMPARE(s.BillRows(), asOf.BillRows());
        QCOMPARE(s.SurchargeRows(), asOf.SurchargeRows());
        QCOMPARE(s.MaxBillId(), asOf.MaxBillId());
    }
    // The one lost session was reopened once.
    QCOMPARE(db.reopenCount(), 1);
    const BillSheet none = loader.LoadUnpaidBillsToday(QStringLiteral("C0002"));
    QVERIFY(none.Complete);
    QVERIFY(!none.HasBills());
    QCOMPARE(none.AsOf, QStringLiteral("2011-08-15"));
    // Only the totals row.
    QCOMPARE(none.BillRows().size(), size_t(1));
    db.close();
    QVERIFY(!loader.LoadUnpaidBillsToday(QStringLiteral("C0001")).Complete);
}

// The time a run or an open dialog sends: the start time, moved on by the
// workstation's monotonic clock (whole seconds); a text that is no time
// passes as it is.
void TestBillSheet::runClockMovesOn()
{
    // Started one second before midnight, so the day rolls over while the test waits.
    const RunClock clock(QStringLiteral("2011-08-15 23:59:59"));
    const QString first = clock.now();
    // The first reading may already be one second on.
    QVERIFY(first == QLatin1String("2011-08-15 23:59:59") || first == QLatin1String("2011-08-16 00:00:00"));
    // Fixed-width times compare correctly as text; the test waits up to 10000 ms for the clock to
    // pass midnight by a second.
    QVERIFY(QTest::qWaitFor([&] { return clock.now() >= QLatin1String("2011-08-16 00:00:01"); }, 10000));
    // A text that is no time is returned as it is, and so is an empty one.
    QCOMPARE(RunClock(QStringLiteral("x")).now(), QStringLiteral("x"));
    QCOMPARE(RunClock(QString()).now(), QString());
}

QTEST_MAIN(TestBillSheet)
#include "test_billsheet.moc"
