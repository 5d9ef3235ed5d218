// The reading functions of the catalog, called as the programs' role calls
// them: the lists of customers to read and of missed readings, the month
// test, entering, correcting and deleting a sheet, billing sheets one by one
// and by the chunk, meter changes and their carry, stale workstations, and
// two workstations at once. Every case that moves meter data ends with the
// ledger check.
#include "reading_env.h"
#include "tests/support/workstation.h"

#include "client/customers/readings.h"

#include <QtTest>


using namespace readtest;
using testsupport::checkLedger;

namespace {

// Calls the catalog's reading procedures and functions as the programs' role calls them, through
// the bound session e.cat.db(), while e.cat.owner() seeds or alters tables past those procedures.
// Env from reading_env.h adds customers, sheets and meter changes, builds and sends bills and
// moves the catalog's clock. The texts below are the catalog's answers and are compared exactly,
// so any change of wording in the catalog fails these tests. The two-workstation slots hold a
// transaction open on one connection, start testsupport::OtherWorkstation on another, wait until
// it blocks on the lock, then commit and read what the second session got.
const QString kGone = QStringLiteral("抄表单不存在或已提交收费,请刷新抄表单!");
// The end or day sent differs from the stored sheet.
const QString kChanged = QStringLiteral("抄表单已被修改,请刷新抄表单!");
// The customer's meter-change carry differs from the one the bill was made with.
const QString kCarry = QStringLiteral("用户换表欠量已变化,请刷新抄表单!");
// The price, surcharges, late-fee rule or volume sent differ from what the catalog would bill now.
const QString kTariff = QStringLiteral("收费标准已变化,请刷新抄表单!");
const QString kRange = QStringLiteral("读数超出范围(0至10000000)!");
// The month is read already, or already billed and paid, as paidMonthCounts shows.
const QString kTwice = QStringLiteral("重复录入,此用户本月的水表单已抄录!");
// The sheet's start is not the customer's last reading.
const QString kStart = QStringLiteral("用户上次止方已变化,请刷新数据!");
// The day is fixed: it is the March sheet of A003 in chunkBillsWhatItMay.
const QString kEarlierFirst = QStringLiteral("该用户[2025-03-10]的抄表单还未提交收费,请先提交!");
// The item or the whole text sent is not in the form a bill needs.
const QString kMalformed = QStringLiteral("抄表单数据错误,请刷新抄表单!");
const QString kOperatorTime = QStringLiteral("操作员或操作时间不正确!");
// The time sent is too far from the catalog's clock: an hour ahead, or six minutes behind, is
// refused.
const QString kClock = QStringLiteral("收费时间与服务器时间不符,请重新查询!");

QStringList customersOf(Database &db, const QString &sql, const QVariantList &args)
{
    // The customer numbers come in the order the query returns them, and the comparisons depend on
    // that order.
    QStringList out;
    for (const Row &r : db.query(sql, args))
        out << r.text(QStringLiteral("usernum"));
    return out;
}


// The volume billed over the customer's meter: his bills, unpaid and paid,
// without what they carried from meter changes.
qint64 billedWater(Env &e, const QString &usernum)
{
    // Billed sheets (ly = 1) count their use less the carry, and so do the rows of wa_kkva;
    // coalesce makes a customer with neither count 0. billedOnceByEveryPath, 100 to 110 and then
    // 110 to 130, expects 30.
    return e.cat.owner().queryOne(QStringLiteral(
        "select coalesce((select sum(use_xt - chg_num) from wa_wnum where usernum = ? and ly = 1), 0) "
        "     + coalesce((select sum(sz_num - chg_num) from wa_kkva where usernum = ?), 0) as n"),
        {usernum, usernum})->integer(QStringLiteral("n"));
}

// Stages one workbook row (as the import dialog does), checks it and stores
// what passed; the check's verdict as "cks:reason".
QString importRow(Env &e, const QString &usernum, qint64 start, qint64 end, const QString &day,
                  const QString &reader = QStringLiteral("007"))
{
    Database &db = e.cat.db();
    // One fixed mac marks the staged rows of this workstation, so both calls below find them.
    const QString mac = QStringLiteral("00-11-22-33-44-55");
    // Staged with cks 1; get_testexcel then gives each row its verdict and reason.
    db.exec(QStringLiteral("insert into tmp_wnum (usernum, username, watchnum, lastdate, start_num, end_num, dates, "
                           "wnum, cks, mac) values (?, '', '', '', ?, ?, ?, ?, 1, ?)"),
            {usernum, start, end, day, reader, mac});
    // The month is the day's first seven characters, so "2025-04-12" is checked in "2025-04".
    const auto r = db.queryOne(QStringLiteral("select cks, reason from get_testexcel(?, ?)"), {mac, day.left(7)});
    // A row taken gives "1:" with an empty reason; a refused one gives "3:" followed by the
    // reason.
    const QString verdict = QStringLiteral("%1:%2").arg(r->integer(QStringLiteral("cks"))).arg(r->text(QStringLiteral("reason")));
    // The verdict is read before saving, and only rows that passed are stored, with operator T01
    // at the catalog's time.
    db.callProc(QStringLiteral("save_tmpToWnum"), {mac, QStringLiteral("T01"), e.serverNow()});
    return verdict;
}

} // namespace

class TestReadingCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void entryListsAndStores();
    void customersToRead_data();
    void customersToRead();
    void missedReadings();
    void paidMonthCounts();
    void entryRefusals_data();
    void entryRefusals();
    void correctingASheet();
    void deletingASheet();

    void billingA001();
    void minimumVolume_data();
    void minimumVolume();
    void ruleChangeLeavesTheBillsCopy();
    void meterChangeCarriedOnce();
    void meterChangeOfNoVolume();
    void twoChangesOneBill();
    void lastReadingOnlyForward();
    void staleSheets_data();
    void staleSheets();
    void readingsAtTheTopOfTheRange();
    void chunkBillsWhatItMay();

    void meterChangeRefusals_data();
    void meterChangeRefusals();
    void meterChangeAfterTheWaitingSheet();
    void strandedSheetEnteredAnew();
    void noReadingAfterToday();
    void noMeterChangeAfterToday();
    void meterChangeTexts_data();
    void meterChangeTexts();
    void meterChangeTextsKeptByTheTable();
    void readingsUnderOtherSessionSettings_data();
    void readingsUnderOtherSessionSettings();
    void readerNumbersWithoutControls_data();
    void readerNumbersWithoutControls();

    void billedOnceByEveryPath_data();
    void billedOnceByEveryPath();
    void returnedSheetBilledAgain_data();
    void returnedSheetBilledAgain();
    void sheetsKeepTheirSideOfAMeterChange();
    void surchargeDetailAsWritten_data();
    void surchargeDetailAsWritten();

    void twoWorkstationsOneMonth();
    void twoWorkstationsOneSheet();
    void twoWorkstationsOneCarry();
    void twoWorkstationsMonthsOutOfOrder_data();
    void twoWorkstationsMonthsOutOfOrder();
};

void TestReadingCatalog::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

void TestReadingCatalog::entryListsAndStores()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    // Mode 0 with an empty text lists every customer still to read in the month.
    const Rows listed = e.cat.db().query(QStringLiteral("select * from get_notwatch(?, ?, ?)"), {kMonth, 0, QString()});
    QCOMPARE(listed.size(), size_t(1));
    const Row &r = listed[0];
    QCOMPARE(r.text(QStringLiteral("usernum")), QStringLiteral("A001"));
    QCOMPARE(r.text(QStringLiteral("username")), QStringLiteral("王五"));
    QCOMPARE(r.text(QStringLiteral("watchnum")), QStringLiteral("WA001"));
    // The customer's opening day is 2025-01-05, the earliest day entryRefusals takes for a
    // reading.
    QCOMPARE(r.text(QStringLiteral("dates")), QStringLiteral("2025-01-05"));
    // Never read, so no last reading day.
    QCOMPARE(r.text(QStringLiteral("lastdate")), QString());
    QCOMPARE(r.integer(QStringLiteral("lastnum")), qint64(100));
    QCOMPARE(r.text(QStringLiteral("wname")), QStringLiteral("张抄表"));
    QCOMPARE(r.text(QStringLiteral("workerid")), QStringLiteral("007"));

    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, kDay, &nid), QStringLiteral("0"));
    const Sheet s = e.sheet(nid);
    QCOMPARE(s.usernum, QStringLiteral("A001"));
    QCOMPARE(s.start, qint64(100));
    QCOMPARE(s.end, qint64(110));
    QCOMPARE(s.date, kDay);
    QCOMPARE(s.ly, 0);
    QCOMPARE(s.rets, 0);
    QCOMPARE(s.wnum, QStringLiteral("007"));
    // add_watch answers 1 for a month already read and 0 for a free one.
    QCOMPARE(e.cat.db().callProc(QStringLiteral("add_watch"), {QStringLiteral("A001"), kMonth}).rt, qint64(1));
    QCOMPARE(e.cat.db().callProc(QStringLiteral("add_watch"), {QStringLiteral("A001"), QStringLiteral("2025-04")}).rt,
             qint64(0));
    // Once read, A001 is no longer listed for the month.
    QVERIFY(e.cat.db().query(QStringLiteral("select * from get_notwatch(?, 0, '')"), {kMonth}).empty());
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::customersToRead_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{QStringLiteral("A001"), QStringLiteral("A012"), QStringLiteral("B120"),
                          QStringLiteral("C%_1")};
    QTest::newRow("everyone to read") << 0 << "" << all;
    // A keyword of blanks narrows nothing, even under mode 1.
    QTest::newRow("blanks narrow nothing") << 1 << "  " << all;
    QTest::newRow("number contains 12") << 0 << "12" << QStringList{QStringLiteral("A012"), QStringLiteral("B120")};
    // "%" and "_" are matched as plain characters, so only C%_1 is found, not every customer.
    QTest::newRow("wildcards are plain text") << 0 << "%_" << QStringList{QStringLiteral("C%_1")};
    QTest::newRow("name") << 1 << "王" << QStringList{QStringLiteral("A001"), QStringLiteral("A012")};
    QTest::newRow("reader by name") << 2 << "李" << QStringList{QStringLiteral("B120")};
    QTest::newRow("reader by number") << 2 << "008" << QStringList{QStringLiteral("B120")};
    // Only A001 and A012 keep the default reader, 张抄表; C%_1 has no reader and B120 has 李抄表, so
    // neither matches.
    QTest::newRow("no reader matches no reader text") << 2 << "张" << QStringList{QStringLiteral("A001"),
                                                                               QStringLiteral("A012")};
    // A mode the function does not know lists no one.
    QTest::newRow("unknown mode") << 7 << "" << QStringList{};
}

void TestReadingCatalog::customersToRead()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    Env e;
    Database &o = e.cat.owner();
    o.exec(QStringLiteral("insert into bx_worker (wnum, wname) values ('008', '李抄表')"));
    e.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    e.addCustomer(QStringLiteral("A012"), 100, QStringLiteral("王六"));
    e.addCustomer(QStringLiteral("B120"), 100, QStringLiteral("赵七"));
    o.exec(QStringLiteral("update wa_user set workerid = '008' where usernum = 'B120'"));
    e.addCustomer(QStringLiteral("C%_1"), 100, QStringLiteral("钱八"));
    // No reader at all, so no reader search can find C%_1.
    o.exec(QStringLiteral("update wa_user set workerid = null where usernum = 'C%_1'"));
    // Not to read: disabled, opened after the month, read in it, paid in it.
    e.addCustomer(QStringLiteral("D001"), 100, QStringLiteral("王停"), QStringLiteral("2025-01-05"), 0);
    e.addCustomer(QStringLiteral("D002"), 100, QStringLiteral("王新"), QStringLiteral("2025-04-01"));
    e.addCustomer(QStringLiteral("D003"), 100, QStringLiteral("王读"));
    // D003 is read in the month with a sheet that is still waiting.
    QCOMPARE(e.save(QStringLiteral("D003"), 100, 104), QStringLiteral("0"));
    e.addCustomer(QStringLiteral("D004"), 100, QStringLiteral("王付"));
    testsupport::seed::BillSpec paid;
    paid.date = QStringLiteral("2025-03-02");
    paid.endReading = 120;
    testsupport::seed::addUnpaidBill(o, QStringLiteral("D004"), paid);
    // D004's month is billed and paid, which also counts as read.
    testsupport::seed::payUnpaidBills(o, QStringLiteral("D004"));

    QCOMPARE(customersOf(e.cat.db(), QStringLiteral("select usernum from get_notwatch(?, ?, ?)"), {kMonth, mode, text}),
             expected);
}

void TestReadingCatalog::missedReadings()
{
    Env e;
    Database &o = e.cat.owner();
    testsupport::seed::BillSpec february;
    february.date = QStringLiteral("2025-02-10");
    february.endReading = 104;
    testsupport::seed::BillSpec april;
    april.date = QStringLiteral("2025-04-10");
    april.endReading = 130;
    // A001: February billed, April read and not billed yet: March can still
    // be made up (after the April sheet is deleted).
    e.addCustomer(QStringLiteral("A001"));
    testsupport::seed::addUnpaidBill(o, QStringLiteral("A001"), february);
    e.insertSheet(QStringLiteral("A001"), 104, 110, QStringLiteral("2025-04-03"));
    // A002: read in February only. A003: opened in March, read in April.
    e.addCustomer(QStringLiteral("A002"));
    testsupport::seed::addUnpaidBill(o, QStringLiteral("A002"), february);
    e.addCustomer(QStringLiteral("A003"), 100, QString(), QStringLiteral("2025-03-01"));
    e.insertSheet(QStringLiteral("A003"), 100, 103, QStringLiteral("2025-04-10"));
    // A004: read in March and April.
    e.addCustomer(QStringLiteral("A004"));
    e.insertSheet(QStringLiteral("A004"), 100, 102, QStringLiteral("2025-03-10"));
    e.insertSheet(QStringLiteral("A004"), 102, 103, QStringLiteral("2025-04-10"));
    // Behind the last billed reading, which covered March's water: A005's
    // April paid, A006's April billed, A007's April returned by a refund.
    e.addCustomer(QStringLiteral("A005"));
    testsupport::seed::addUnpaidBill(o, QStringLiteral("A005"), april);
    testsupport::seed::payUnpaidBills(o, QStringLiteral("A005"));
    e.addCustomer(QStringLiteral("A006"));
    testsupport::seed::addUnpaidBill(o, QStringLiteral("A006"), april);
    e.addCustomer(QStringLiteral("A007"));
    // The last argument marks the sheet as returned by a refund; the customer is then set to its
    // end and day, as the billing left them.
    e.insertSheet(QStringLiteral("A007"), 100, 130, QStringLiteral("2025-04-10"), 1);
    o.exec(QStringLiteral("update wa_user set lastnum = 130, lastdate = '2025-04-10' where usernum = 'A007'"));

    // Only A001 missed March: A002 was read in February only, A003 opened in March and read in
    // April, A004 read March, and A005 to A007 are behind a last billed reading.
    QCOMPARE(customersOf(e.cat.db(), QStringLiteral("select usernum from get_notwatch2(?)"), {kMonth}),
             QStringList{QStringLiteral("A001")});
    // The month's list does not offer them either.
    QCOMPARE(customersOf(e.cat.db(), QStringLiteral("select usernum from get_notwatch(?, 0, '')"), {kMonth}),
             (QStringList{QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003")}));
    // Entering March for A001 says why it cannot be done while April waits.
    QCOMPARE(e.save(QStringLiteral("A001"), 104, 106),
             QStringLiteral("该用户[2025-04-03]的抄表单还未提交收费,不能录入更早日期的抄表!"));
    QCOMPARE(e.save(QStringLiteral("A005"), 130, 131),
             QStringLiteral("抄表日期必须晚于上次抄表日期[2025-04-10]!"));
    // Neither attempt stored a sheet; the only March sheet is A004's.
    QCOMPARE(e.count(QStringLiteral("wa_wnum where dates like '2025-03-%'")), qint64(1));
}

void TestReadingCatalog::paidMonthCounts()
{
    Env e;
    Database &o = e.cat.owner();
    e.addCustomer(QStringLiteral("A001"));
    testsupport::seed::BillSpec march;
    march.date = QStringLiteral("2025-03-05");
    march.endReading = 104;
    testsupport::seed::addUnpaidBill(o, QStringLiteral("A001"), march);
    testsupport::seed::payUnpaidBills(o, QStringLiteral("A001"));
    // The paid bill leaves no row in wa_wnum, yet the month still counts as read.
    QCOMPARE(e.count(QStringLiteral("wa_wnum")), qint64(0));

    QCOMPARE(e.cat.db().callProc(QStringLiteral("add_watch"), {QStringLiteral("A001"), kMonth}).rt, qint64(1));
    // kTwice comes from the paid bill alone, and nothing is stored.
    QCOMPARE(e.save(QStringLiteral("A001"), 104, 110), kTwice);
    QCOMPARE(e.count(QStringLiteral("wa_wnum")), qint64(0));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::entryRefusals_data()
{
    QTest::addColumn<QString>("usernum");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("errs");
    QTest::newRow("end above the range") << "A001" << "100" << "10000001" << "2025-03-20" << kRange;
    QTest::newRow("negative") << "A001" << "100" << "-1" << "2025-03-20" << kRange;
    // "1e3" is not plain digits, so it gets the range text instead of being read as 1000.
    QTest::newRow("no number") << "A001" << "100" << "1e3" << "2025-03-20" << kRange;
    QTest::newRow("end below start") << "A001" << "100" << "99" << "2025-03-20"
                                     << QStringLiteral("本月起方不能大于止方!");
    // There is no 30 February, so the day is refused before any other test.
    QTest::newRow("no day") << "A001" << "100" << "110" << "2025-02-30" << QStringLiteral("抄表日期不正确!");
    // A customer number of one blank counts as no customer chosen.
    QTest::newRow("no customer chosen") << " " << "100" << "110" << "2025-03-20"
                                        << QStringLiteral("请选择用户并将资料提至抄表单!");
    QTest::newRow("unknown customer") << "X999" << "100" << "110" << "2025-03-20"
                                      << QStringLiteral("用户不存在,请刷新数据!");
    // A001's last reading is 100, so a start of 90 means the workstation's data is stale.
    QTest::newRow("start not the last reading") << "A001" << "90" << "110" << "2025-03-20"
                                                << QStringLiteral("用户上次止方已变化,请刷新数据!");
    // A002 already has a sheet on 2025-03-02.
    QTest::newRow("month read already") << "A002" << "100" << "110" << "2025-03-28" << kTwice;
    // A003's February sheet is still waiting, so March cannot be entered.
    QTest::newRow("earlier sheet pending") << "A003" << "100" << "110" << "2025-03-20"
                                           << QStringLiteral("该用户还有未提交收费的抄表单,请先提交!");
    // A004's April sheet is waiting, so no earlier day can be entered.
    QTest::newRow("later sheet pending") << "A004" << "100" << "110" << "2025-03-20"
                                         << QStringLiteral("该用户[2025-04-02]的抄表单还未提交收费,不能录入更早日期的抄表!");
    QTest::newRow("before the customer was opened") << "A001" << "100" << "110" << "2025-01-04"
                                                    << QStringLiteral("抄表日期不能早于用户建档日期[2025-01-05]!");
    // The opening day itself is taken; only earlier days are refused.
    QTest::newRow("on the opening day") << "A001" << "100" << "110" << "2025-01-05" << "0";
    QTest::newRow("before the last billed day") << "A005" << "110" << "130" << "2025-02-20"
                                                << QStringLiteral("抄表日期必须晚于上次抄表日期[2025-03-05]!");
    // The start of 100 does not match A005's last reading of 110, yet the day is what gets
    // refused: the day is checked before the start.
    QTest::newRow("a stale start before the last billed day") << "A005" << "100" << "130" << "2025-02-20"
                                                              << QStringLiteral("抄表日期必须晚于上次抄表日期[2025-03-05]!");
    QTest::newRow("after the last billed day") << "A005" << "110" << "130" << "2025-04-20" << "0";
    QTest::newRow("before a meter change") << "A006" << "0" << "10" << "2025-03-24"
                                           << QStringLiteral("抄表日期不能早于换表日期[2025-03-25]!");
    // A reading dated on the change day is taken; only an earlier day is refused.
    QTest::newRow("on the meter change's day") << "A006" << "0" << "10" << "2025-03-25" << "0";
}

void TestReadingCatalog::entryRefusals()
{
    QFETCH(QString, usernum);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, date);
    QFETCH(QString, errs);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    e.addCustomer(QStringLiteral("A002"));
    e.insertSheet(QStringLiteral("A002"), 100, 105, QStringLiteral("2025-03-02"));
    e.addCustomer(QStringLiteral("A003"));
    e.insertSheet(QStringLiteral("A003"), 100, 105, QStringLiteral("2025-02-02"));
    e.addCustomer(QStringLiteral("A004"));
    e.insertSheet(QStringLiteral("A004"), 100, 105, QStringLiteral("2025-04-02"));
    e.addCustomer(QStringLiteral("A005"));
    testsupport::seed::BillSpec march;
    march.date = QStringLiteral("2025-03-05");
    march.endReading = 110;
    testsupport::seed::addUnpaidBill(e.cat.owner(), QStringLiteral("A005"), march);
    e.addCustomer(QStringLiteral("A006"));
    // After the change A006's last reading is 0, which is why its rows start at "0".
    QCOMPARE(e.changeMeter(QStringLiteral("A006"), 7, QStringLiteral("2025-03-25")), QStringLiteral("0"));
    const qint64 before = e.count(QStringLiteral("wa_wnum"));
    const ProcResult r = e.cat.db().callProc(QStringLiteral("save_watch"),
                                             {usernum, start, end, date, QStringLiteral("007")});
    QCOMPARE(r.errs, errs);
    // The sheet count grows by one only when the answer is "0".
    QCOMPARE(e.count(QStringLiteral("wa_wnum")), before + (errs == QLatin1String("0") ? 1 : 0));
}

void TestReadingCatalog::correctingASheet()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, kDay, &nid), QStringLiteral("0"));
    // A waiting May sheet, so that moving this sheet into May can be refused.
    e.insertSheet(QStringLiteral("A001"), 100, 101, QStringLiteral("2025-05-03"));
    // up_watch takes the sheet number, customer, day and end, all as text.
    auto up = [&](const QString &date, qint64 end) {
        return e.cat.db().callProc(QStringLiteral("up_watch"),
                                   {QString::number(nid), QStringLiteral("A001"), date, QString::number(end)}).errs;
    };
    // Inside the month; then into April (free); again into April with the
    // workstation still thinking March (the sheet itself does not count).
    QCOMPARE(up(QStringLiteral("2025-03-25"), 111), QStringLiteral("0"));
    QCOMPARE(up(QStringLiteral("2025-04-02"), 112), QStringLiteral("0"));
    QCOMPARE(up(QStringLiteral("2025-04-09"), 113), QStringLiteral("0"));
    QCOMPARE(e.sheet(nid).date, QStringLiteral("2025-04-09"));
    QCOMPARE(e.sheet(nid).end, qint64(113));
    // May has a reading; the end may not go below the start or the range.
    QCOMPARE(up(QStringLiteral("2025-05-20"), 114), QStringLiteral("你修改了[抄表日期],但那个月的抄表单已存在,无法保存!"));
    QCOMPARE(up(QStringLiteral("2025-04-09"), 99), QStringLiteral("止方不能小于起方!"));
    QCOMPARE(up(QStringLiteral("2025-04-09"), 10000001), kRange);
    // Another customer's number finds no sheet to change: the failure text, and the sheet is kept
    // as it was.
    QCOMPARE(e.cat.db().callProc(QStringLiteral("up_watch"),
                                 {QString::number(nid), QStringLiteral("A009"), QStringLiteral("2025-04-09"),
                                  QStringLiteral("113")}).errs,
             QStringLiteral("抄表单保存失败,数据可能已[删除]或[提交收费]"));
    QCOMPARE(e.sheet(nid).date, QStringLiteral("2025-04-09"));
    QCOMPARE(e.sheet(nid).end, qint64(113));

    // Once billed it is no sheet any more.
    e.cat.owner().exec(QStringLiteral("delete from wa_wnum where dates = '2025-05-03'"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    QCOMPARE(up(QStringLiteral("2025-04-09"), 120), QStringLiteral("抄表单保存失败,数据可能已[删除]或[提交收费]"));
    // The refused change left the billed end as it was.
    QCOMPARE(e.sheet(nid).end, qint64(113));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::deletingASheet()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    e.addCustomer(QStringLiteral("A002"));
    const qint64 a = e.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    const qint64 b = e.insertSheet(QStringLiteral("A002"), 100, 110, kDay);
    QCOMPARE(e.submit(b).errs, QStringLiteral("0"));
    auto del = [&](qint64 nid) {
        // A missing rt becomes -1, so an answer without it cannot pass as 0 or 1.
        return e.cat.db().callProc(QStringLiteral("del_watch"), {QString::number(nid)}).rt.value_or(-1);
    };
    // 1 for a deleted sheet; the same number again gives 0.
    QCOMPARE(del(a), qint64(1));
    QCOMPARE(del(a), qint64(0));
    QCOMPARE(del(b), qint64(0)); // a bill is not deleted here
    QCOMPARE(e.sheet(b).ly, 1);
    // A sheet number that is not a number gives 0, not an error.
    QCOMPARE(e.cat.db().callProc(QStringLiteral("del_watch"), {QStringLiteral("x")}).rt, qint64(0));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::billingA001()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, kDay, &nid), QStringLiteral("0"));
    TLateFeeRule rule;
    // bill() makes the SheetBill the sheet page would send and fills rule with the late-fee rule
    // it was made with.
    const readings::SheetBill sent = e.bill(nid, &rule);
    // call() sends the bill through ly_watch on the bound session.
    const Env::Billed r = e.call(sent, rule, e.cat.db());
    QCOMPARE(r.errs, QStringLiteral("0"));
    // No change was carried, so no change number and no carry come back.
    QCOMPARE(r.hid, qint64(0));
    QCOMPARE(r.lastnum, qint64(0));

    const Sheet s = e.sheet(nid);
    QCOMPARE(s.ly, 1);
    QCOMPARE(s.volume, qint64(10));
    QCOMPARE(s.price, QStringLiteral("2.50"));
    // Water is volume times price: 10 × 2.50 = 25.00.
    QCOMPARE(s.water, QStringLiteral("25.00"));
    // The two surcharges fit 0.8 for each unit plus a flat 2: 10 × 0.8 + 2 = 10.00.
    QCOMPARE(s.surcharge, QStringLiteral("10.00"));
    // The late-fee rule's fields are copied onto the bill, as ruleChangeLeavesTheBillsCopy shows.
    QCOMPARE((QList<int>{s.zisuse, s.ztype, s.zdate}), (QList<int>{1, 0, 10}));
    QCOMPARE(s.zmoney, QStringLiteral("0.50"));
    QCOMPARE(s.chgNum, qint64(0));
    QCOMPARE(s.chgHid, qint64(0));
    QCOMPARE(s.xml, QStringLiteral("<watch types=\"0\">\r\n<date>2025-03-20</date>\r\n<names>污水费</names>\r\n"
                                   "<money>0.8</money>\r\n</watch>\r\n"
                                   "<watch types=\"1\">\r\n<date>2025-03-20</date>\r\n<names>表租</names>\r\n"
                                   "<money>2</money>\r\n</watch>\r\n"));
    const Customer c = e.customer(QStringLiteral("A001"));
    QCOMPARE(c.lastnum, qint64(110));
    QCOMPARE(c.lastdate, kDay);
    QVERIFY(checkLedger(e.cat.db()));

    // Billed once only: the same call again is refused, and the sheet is
    // listed no more.
    QCOMPARE(e.call(sent, rule, e.cat.db()).errs, kGone);
    QVERIFY(e.listed(nid).isEmpty());
    QCOMPARE(e.sheet(nid).volume, qint64(10));
}

void TestReadingCatalog::minimumVolume_data()
{
    QTest::addColumn<qint64>("end");
    QTest::newRow("100 to 103") << qint64(103);
    QTest::newRow("100 to 100") << qint64(100);
}

void TestReadingCatalog::minimumVolume()
{
    QFETCH(qint64, end);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, end, kDay, &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    const Sheet s = e.sheet(nid);
    // Both 3 and 0 units are billed as 5, the class minimum: water 5 × 2.50 = 12.50, surcharge 5 ×
    // 0.8 + 2 = 6.00.
    QCOMPARE(s.volume, qint64(5));
    QCOMPARE(s.water, QStringLiteral("12.50"));
    QCOMPARE(s.surcharge, QStringLiteral("6.00"));
    // The last reading is the real end, not start plus the billed minimum.
    QCOMPARE(e.customer(QStringLiteral("A001")).lastnum, end);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::ruleChangeLeavesTheBillsCopy()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    const qint64 nid = e.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    // The rules are changed after billing, through the bound session.
    e.cat.db().exec(QStringLiteral("update bx_znj set zisuse = 0, ztype = 2, zdate = 3, zmoney = 9"));
    e.cat.db().exec(QStringLiteral("update bx_other set omoney = 5"));
    const Sheet s = e.sheet(nid);
    // The bill keeps its copy of the rule and surcharges; only later bills see the new ones.
    QCOMPARE((QList<int>{s.zisuse, s.ztype, s.zdate}), (QList<int>{1, 0, 10}));
    QCOMPARE(s.zmoney, QStringLiteral("0.50"));
    QCOMPARE(s.surcharge, QStringLiteral("10.00"));
    QVERIFY(s.xml.contains(QStringLiteral("<money>0.8</money>")));
}

void TestReadingCatalog::meterChangeCarriedOnce()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    // The new number's blanks are dropped before it is stored, as the W2 below shows.
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-02-25"), QStringLiteral(" W2 ")),
             QStringLiteral("0"));
    Customer c = e.customer(QStringLiteral("A001"));
    QCOMPARE(c.changenum, qint64(7));
    // The new meter starts at 0 and the 7 still owed is held as changenum.
    QCOMPARE(c.lastnum, qint64(0));
    QCOMPARE(c.watchnum, QStringLiteral("W2"));
    QList<Change> ch = e.changes(QStringLiteral("A001"));
    QCOMPARE(ch.size(), 1);
    QCOMPARE(ch[0].num, qint64(7));
    QCOMPARE(ch[0].isover, 0);
    QCOMPARE(ch[0].oldNum, QStringLiteral("WA001"));
    QCOMPARE(ch[0].newNum, QStringLiteral("W2"));
    QCOMPARE(ch[0].dates, QStringLiteral("2025-02-25"));
    // Recorded at the catalog's time; the change day is the one chosen.
    const QDateTime recorded = QDateTime::fromString(ch[0].optime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(recorded.isValid());
    // The time is the catalog's, within two minutes of the catalog's now.
    QVERIFY(qAbs(recorded.secsTo(QDateTime::fromString(e.serverNow(), QStringLiteral("yyyy-MM-dd HH:mm:ss")))) < 120);
    QVERIFY(checkLedger(e.cat.db()));

    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 12, kDay, &nid), QStringLiteral("0"));
    // The listed sheet shows the carry it will bill.
    QCOMPARE(e.listed(nid).value(readings::sheetcell::carry), QStringLiteral("7"));
    const Env::Billed r = e.submit(nid);
    QCOMPARE(r.errs, QStringLiteral("0"));
    // The bill answers the change's number and its carry.
    QCOMPARE(r.hid, ch[0].hid);
    QCOMPARE(r.lastnum, qint64(7));
    const Sheet s = e.sheet(nid);
    // 12 read on the new meter plus 7 carried = 19; water 19 × 2.50 = 47.50, surcharge 19 × 0.8 +
    // 2 = 17.20.
    QCOMPARE(s.volume, qint64(19));
    QCOMPARE(s.water, QStringLiteral("47.50"));
    QCOMPARE(s.surcharge, QStringLiteral("17.20"));
    QCOMPARE(s.chgNum, qint64(7));
    QCOMPARE(s.chgHid, ch[0].hid);
    ch = e.changes(QStringLiteral("A001"));
    // The change is closed and points to the bill that carried it.
    QCOMPARE(ch[0].isover, 1);
    QCOMPARE(ch[0].billNid, nid);
    c = e.customer(QStringLiteral("A001"));
    // The carry is cleared and the last reading is the new meter's 12.
    QCOMPARE(c.changenum, qint64(0));
    QCOMPARE(c.lastnum, qint64(12));
    QVERIFY(checkLedger(e.cat.db()));

    // The next reading carries nothing.
    qint64 next = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 12, 30, QStringLiteral("2025-04-20"), &next), QStringLiteral("0"));
    const Env::Billed r2 = e.submit(next);
    QCOMPARE(r2.errs, QStringLiteral("0"));
    QCOMPARE(r2.hid, qint64(0));
    // 30 - 12 = 18 and nothing carried, since the change is closed.
    QCOMPARE(e.sheet(next).volume, qint64(18));
    QCOMPARE(e.sheet(next).chgNum, qint64(0));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::meterChangeOfNoVolume()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 0, QStringLiteral("2025-02-25")), QStringLiteral("0"));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 12, kDay, &nid), QStringLiteral("0"));
    const Env::Billed r = e.submit(nid);
    QCOMPARE(r.errs, QStringLiteral("0"));
    // A change of 0 still links to the bill that closes it.
    QVERIFY(r.hid > 0);
    QCOMPARE(r.lastnum, qint64(0));
    // The sentence shown after billing names the change and its carry, here 0.
    QCOMPARE(readings::meterCarrySentence(r.hid, r.lastnum),
             QStringLiteral(",用户上次更换水表[流水号:%1] 所欠最后水量[0方]本次补回").arg(r.hid));
    QCOMPARE(e.changes(QStringLiteral("A001"))[0].isover, 1);
    QCOMPARE(e.sheet(nid).volume, qint64(12));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::twoChangesOneBill()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 3, QStringLiteral("2025-02-10"), QStringLiteral("W2")),
             QStringLiteral("0"));
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 4, QStringLiteral("2025-02-20"), QStringLiteral("W3")),
             QStringLiteral("0"));
    // A second change before any bill adds its carry: 3 + 4 = 7.
    QCOMPARE(e.customer(QStringLiteral("A001")).changenum, qint64(7));
    QVERIFY(checkLedger(e.cat.db()));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 12, kDay, &nid), QStringLiteral("0"));
    const Env::Billed r = e.submit(nid);
    QCOMPARE(r.errs, QStringLiteral("0"));
    const QList<Change> ch = e.changes(QStringLiteral("A001"));
    // The bill answers the later change's number with the total carry.
    QCOMPARE(r.hid, ch[1].hid);
    QCOMPARE(r.lastnum, qint64(7));
    for (const Change &c : ch) {
        QCOMPARE(c.isover, 1);
        // One bill closes both changes.
        QCOMPARE(c.billNid, nid);
    }
    // 12 + 7 = 19, the same as with a single change of 7.
    QCOMPARE(e.sheet(nid).volume, qint64(19));
    QCOMPARE(e.sheet(nid).chgHid, ch[1].hid);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::lastReadingOnlyForward()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    // March billed: last reading 110 of 03-20. An older ordinary February
    // sheet (two pending sheets, as an older catalog could leave them) is no
    // new water any more: refused, whatever flag the workstation sends.
    const qint64 march = e.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    const qint64 february = e.insertSheet(QStringLiteral("A001"), 95, 100, QStringLiteral("2025-02-18"));
    QCOMPARE(e.submit(march).errs, QStringLiteral("0"));
    // The flag to move the last reading is forced on, and the sheet is refused all the same.
    const Env::Billed old = e.submit(february, [](readings::SheetBill &b, TLateFeeRule &) { b.updateLast = true; });
    QCOMPARE(old.errs, QStringLiteral("抄表日期必须晚于上次抄表日期[2025-03-20],请删除此抄表单后重新录入!"));
    // The refused sheet stays unbilled, and the last reading stays March's.
    QCOMPARE(e.sheet(february).ly, 0);
    Customer c = e.customer(QStringLiteral("A001"));
    QCOMPARE(c.lastnum, qint64(110));
    QCOMPARE(c.lastdate, kDay);

    // A later ordinary sheet that does not start at the last reading (two
    // pending sheets from the same start) is refused too; listing it again
    // cures nothing, so the operator is told to enter it anew (the February
    // sheet, which cannot be billed either, is no earlier sheet to wait for).
    const qint64 april = e.insertSheet(QStringLiteral("A001"), 100, 125, QStringLiteral("2025-04-20"));
    // April starts at 100, but the last reading is 110.
    QCOMPARE(e.submit(april).errs, QStringLiteral("抄表单起方[100]与用户上次止方[110]不符,请删除此抄表单后重新录入!"));
    QCOMPARE(e.sheet(april).ly, 0);
    QVERIFY(checkLedger(e.cat.db()));

    // A sheet of the old meter, billed after the meter was changed, carries
    // the change and leaves the new meter's start; its day is the last
    // reading day.
    e.addCustomer(QStringLiteral("A002"));
    const qint64 oldMeter = e.insertSheet(QStringLiteral("A002"), 100, 110, kDay);
    QCOMPARE(e.changeMeter(QStringLiteral("A002"), 7, QStringLiteral("2025-03-25")), QStringLiteral("0"));
    // The sheet of the old meter is billed after the change of 2025-03-25 was recorded.
    const Env::Billed r = e.submit(oldMeter);
    QCOMPARE(r.errs, QStringLiteral("0"));
    // It carries the 7 of the change.
    QCOMPARE(r.lastnum, qint64(7));
    c = e.customer(QStringLiteral("A002"));
    // The last reading is the new meter's 0, not the sheet's 110.
    QCOMPARE(c.lastnum, qint64(0));
    QCOMPARE(c.lastdate, kDay);
    QCOMPARE(c.changenum, qint64(0));
    // The new meter's first reading comes from 0, after that day.
    qint64 next = 0;
    QCOMPARE(e.save(QStringLiteral("A002"), 0, 9, QStringLiteral("2025-04-20"), &next), QStringLiteral("0"));
    QCOMPARE(e.submit(next).errs, QStringLiteral("0"));
    QCOMPARE(e.customer(QStringLiteral("A002")).lastnum, qint64(9));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::staleSheets_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("errs");
    QTest::newRow("deleted") << "deleted" << kGone;
    QTest::newRow("billed by another workstation") << "billed" << kGone;
    QTest::newRow("another customer's") << "customer" << kGone;
    QTest::newRow("end changed") << "end" << kChanged;
    QTest::newRow("day changed") << "day" << kChanged;
    QTest::newRow("meter changed since") << "carry" << kCarry;
    QTest::newRow("price changed since") << "price" << kTariff;
    QTest::newRow("surcharge changed since") << "surcharge" << kTariff;
    QTest::newRow("surcharge switched off since") << "surcharge off" << kTariff;
    QTest::newRow("rule changed since") << "rule" << kTariff;
    QTest::newRow("volume sent wrong") << "volume" << kTariff;
    QTest::newRow("NaN surcharge sent") << "nan" << kTariff;
    QTest::newRow("imported sheet with end below start") << "below" << QStringLiteral("止方不能小于起方!");
}

void TestReadingCatalog::staleSheets()
{
    QFETCH(QString, what);
    QFETCH(QString, errs);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    e.addCustomer(QStringLiteral("A002"));
    // Only the "below" case is stored with an end under its start, as an imported sheet could be.
    const qint64 nid = e.insertSheet(QStringLiteral("A001"), 100, what == QLatin1String("below") ? 90 : 110, kDay);
    TLateFeeRule rule;
    // The bill is made before the change below, so it carries what the page would have listed.
    readings::SheetBill b = e.bill(nid, &rule);
    QVERIFY(b.nid == nid);
    // The owner connection stands for another workstation changing the data.
    Database &other = e.cat.owner();

    if (what == QLatin1String("deleted"))
        other.exec(QStringLiteral("delete from wa_wnum where nid = ?"), {nid});
    else if (what == QLatin1String("billed"))
        QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    else if (what == QLatin1String("customer"))
        b.usernum = QStringLiteral("A002");
    else if (what == QLatin1String("end"))
        other.exec(QStringLiteral("update wa_wnum set end_num = 111 where nid = ?"), {nid});
    else if (what == QLatin1String("day"))
        other.exec(QStringLiteral("update wa_wnum set dates = '2025-03-21' where nid = ?"), {nid});
    else if (what == QLatin1String("carry"))
        QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7), QStringLiteral("0"));
    else if (what == QLatin1String("price"))
        other.exec(QStringLiteral("update bx_type set tmoney = 2.60"));
    else if (what == QLatin1String("surcharge"))
        other.exec(QStringLiteral("update bx_other set omoney = 0.90 where oname = '污水费'"));
    else if (what == QLatin1String("surcharge off"))
        other.exec(QStringLiteral("update bx_other set isuse = 0 where oname = '表租'"));
    else if (what == QLatin1String("rule"))
        other.exec(QStringLiteral("update bx_znj set zdate = 15"));
    else if (what == QLatin1String("volume"))
        b.volume += 1;

    const Customer before = e.customer(QStringLiteral("A001"));
    const Sheet sheetBefore = e.sheet(nid);
    QVariantList args = readings::lyWatchArgs(b, rule);
    if (what == QLatin1String("nan"))
        args[7] = QStringLiteral("NaN");
    const ProcResult r = e.cat.db().callProc(QStringLiteral("ly_watch"), args);
    QCOMPARE(r.errs, errs);
    // A refusal writes nothing.
    const Customer after = e.customer(QStringLiteral("A001"));
    // Whatever the refusal, the customer, the sheet and the changes are left as they were.
    QCOMPARE(after.lastnum, before.lastnum);
    QCOMPARE(after.changenum, before.changenum);
    QCOMPARE(e.sheet(nid).ly, sheetBefore.ly);
    QCOMPARE(e.sheet(nid).volume, sheetBefore.volume);
    for (const Change &c : e.changes(QStringLiteral("A001")))
        QCOMPARE(c.isover, 0);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::readingsAtTheTopOfTheRange()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"), 0);
    qint64 nid = 0;
    // 10000001 is above the range and refused; 10000000 is the top and taken.
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 10000001, kDay, &nid), kRange);
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 10000000, kDay, &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    QCOMPARE(e.sheet(nid).volume, qint64(10000000));
    // 10000000 × 2.50 = 25000000.00, with nothing lost at the top of the range.
    QCOMPARE(e.sheet(nid).water, QStringLiteral("25000000.00"));
    QCOMPARE(e.customer(QStringLiteral("A001")).lastnum, qint64(10000000));

    // A sheet cannot be sent beyond the range either.
    e.addCustomer(QStringLiteral("A002"), 0);
    const qint64 other = e.insertSheet(QStringLiteral("A002"), 0, 10, kDay);
    // The end is raised on the bill only, after the sheet was stored within the range.
    QCOMPARE(e.submit(other, [](readings::SheetBill &b, TLateFeeRule &) { b.end = 10000001; }).errs, kRange);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::chunkBillsWhatItMay()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    e.addCustomer(QStringLiteral("A002"));
    e.addCustomer(QStringLiteral("A003"));
    QCOMPARE(e.changeMeter(QStringLiteral("A003"), 7, QStringLiteral("2025-02-25")), QStringLiteral("0"));
    const qint64 a1 = e.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    const qint64 a2 = e.insertSheet(QStringLiteral("A002"), 100, 120, kDay);
    // Two sheets carrying the same 7.
    const qint64 a3 = e.insertSheet(QStringLiteral("A003"), 0, 10, QStringLiteral("2025-03-10"));
    const qint64 a3b = e.insertSheet(QStringLiteral("A003"), 10, 20, QStringLiteral("2025-04-10"));

    TLateFeeRule rule;
    // The later A003 sheet goes first and the earlier right after it.
    QList<readings::SheetBill> bills{e.bill(a3b, &rule), e.bill(a3), e.bill(a2), e.bill(a1)};
    // bills[2] is A002's sheet; an end that differs from the stored 120 makes it stale.
    bills[2].end = 121; // the middle one is stale
    QJsonArray items;
    for (const auto &b : bills)
        items.append(readings::lyWatchItem(b));
    // One answer row per item, in the order the items were sent.
    const Rows answers = e.cat.db().query(QStringLiteral("select * from ly_watch_all(?, ?, ?, ?, ?)"),
                                          readings::lyWatchAllArgs(items, rule));
    QCOMPARE(answers.size(), size_t(4));
    QStringList got;
    // Each answer as nid:errs:hid:lastnum.
    for (const Row &r : answers)
        got << QStringLiteral("%1:%2:%3:%4").arg(r.text(QStringLiteral("nid")), r.text(QStringLiteral("errs")),
                                                 r.text(QStringLiteral("hid")), r.text(QStringLiteral("lastnum")));
    const qint64 hid = e.changes(QStringLiteral("A003"))[0].hid;
    // April first (the list's last row goes first) does not start at the
    // last reading: refused until March is billed; March, the same
    // customer's next item, is checked after it and carries the 7.
    QCOMPARE(got, (QStringList{QStringLiteral("%1:%2:0:0").arg(a3b).arg(kEarlierFirst),
                               QStringLiteral("%1:0:%2:7").arg(a3).arg(hid),
                               QStringLiteral("%1:%2:0:0").arg(a2).arg(kChanged), QStringLiteral("%1:0:0:0").arg(a1)}));
    QCOMPARE(e.sheet(a3b).ly, 0);
    QCOMPARE(e.sheet(a3).ly, 1);
    // March's 10 plus the 7 carried = 17.
    QCOMPARE(e.sheet(a3).volume, qint64(17));
    QCOMPARE(e.sheet(a2).ly, 0);
    QCOMPARE(e.sheet(a1).ly, 1);
    QVERIFY(checkLedger(e.cat.db()));
    // Now April follows March and bills; the carry is gone.
    QCOMPARE(e.submit(a3b).errs, QStringLiteral("0"));
    // April is billed alone with no carry, since March closed the change.
    QCOMPARE(e.sheet(a3b).volume, qint64(10));
    QVERIFY(checkLedger(e.cat.db()));

    // Items that are no sheets at all are refused one by one; text that is
    // no JSON array is answered, not raised.
    const Rows junk = e.cat.db().query(
        QStringLiteral("select * from ly_watch_all(?, '1', '0', '10', '0.50')"),
        {QStringLiteral(R"([{"nid":"x","usernum":"A001"},{"nid":"99999","usernum":"A001","date":"2025-03-20","end":"5",)"
                        R"("flag":"1","volume":"5","price":"2.50","surcharge":"6.00","carry":"0","xml":""},)"
                        R"("not an object",null,[1]])")});
    // One answer per item, five in all.
    QCOMPARE(junk.size(), size_t(5));
    // An item whose nid is not a number, or is no stored sheet, gets the text of a sheet that is
    // gone.
    QCOMPARE(junk[0].text(QStringLiteral("errs")), kGone);
    QCOMPARE(junk[1].text(QStringLiteral("errs")), kGone);
    for (int i = 2; i < 5; ++i) {
        // An item that is no object at all is answered with nid 0 and kMalformed.
        QCOMPARE(junk[i].integer(QStringLiteral("nid")), qint64(0));
        QCOMPARE(junk[i].text(QStringLiteral("errs")), kMalformed);
    }
    // Text that is not a JSON array, or a null argument, gets one row with nid 0 and kMalformed
    // instead of an error.
    for (const QString &text : {QStringLiteral("not json"), QStringLiteral("{\"nid\":\"1\"}"), QStringLiteral("5"),
                                QStringLiteral("[{\"nid\": "), QString()}) {
        const Rows r = e.cat.db().query(QStringLiteral("select * from ly_watch_all(?, '1', '0', '10', '0.50')"),
                                        {text.isNull() ? QVariant() : QVariant(text)});
        QCOMPARE(r.size(), size_t(1));
        QCOMPARE(r[0].integer(QStringLiteral("nid")), qint64(0));
        QCOMPARE(r[0].text(QStringLiteral("errs")), kMalformed);
    }
    // A001, the March and the April sheet of A003 are billed; nothing else moved.
    QCOMPARE(e.count(QStringLiteral("wa_wnum where ly = 1")), qint64(3));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::meterChangeRefusals_data()
{
    QTest::addColumn<QString>("usernum");
    QTest::addColumn<QString>("oldNumber");
    QTest::addColumn<QString>("newNumber");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("time");   // "now", or seconds off the catalog's clock ("+3600"), or a text
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("errs");
    const QString now = QStringLiteral("now");
    const QString day = QStringLiteral("2025-03-25");
    QTest::newRow("no customer") << "" << "WA001" << "N1" << "7" << now << day
                                 << QStringLiteral("请先查询并选择要更换水表的用户!");
    QTest::newRow("unknown customer") << "X9" << "WA001" << "N1" << "7" << now << day
                                      << QStringLiteral("用户不存在,请重新查询!");
    QTest::newRow("new number empty") << "A001" << "WA001" << "  " << "7" << now << day
                                      << QStringLiteral("更换水表的资料没有完整填写!");
    // Twenty-one characters; twenty is the most.
    QTest::newRow("new number of 21 characters") << "A001" << "WA001" << "123456789012345678901" << "7" << now << day
                                                 << QStringLiteral("新水表编号不能超过20个字符!");
    // The blanks around are dropped before the compare, so " WA001 " is the old number.
    QTest::newRow("same number") << "A001" << "WA001" << " WA001 " << "7" << now << day
                                 << QStringLiteral("新水表编号与原水表编号相同!");
    QTest::newRow("another customer's number") << "A001" << "WA001" << "WA002" << "7" << now << day
                                               << QStringLiteral("新水表编号已被其他用户使用!");
    // The old number sent is not the customer's meter now.
    QTest::newRow("stale old number") << "A001" << "W-OLD" << "N1" << "7" << now << day
                                      << QStringLiteral("用户水表编号已变化,请重新查询!");
    QTest::newRow("volume above the range") << "A001" << "WA001" << "N1" << "10000001" << now << day
                                            << QStringLiteral("最后用水量超出范围(0至10000000)!");
    // The same range as readings, 0 to 10000000.
    QTest::newRow("volume negative") << "A001" << "WA001" << "N1" << "-1" << now << day
                                     << QStringLiteral("最后用水量超出范围(0至10000000)!");
    QTest::newRow("change day 30 February") << "A001" << "WA001" << "N1" << "7" << now << "2026-02-30"
                                            << QStringLiteral("更换日期不正确!");
    // Year 0 is refused as no day.
    QTest::newRow("change day of year 0") << "A001" << "WA001" << "N1" << "7" << now << "0000-03-01"
                                          << QStringLiteral("更换日期不正确!");
    QTest::newRow("time on 30 February") << "A001" << "WA001" << "N1" << "7" << "2026-02-30 10:00:00" << day
                                         << kOperatorTime;
    QTest::newRow("time in year 0") << "A001" << "WA001" << "N1" << "7" << "0000-01-01 10:00:00" << day
                                    << kOperatorTime;
    // 24:00:00 is no time of day.
    QTest::newRow("time at 24 o'clock") << "A001" << "WA001" << "N1" << "7" << "2025-03-25 24:00:00" << day
                                        << kOperatorTime;
    QTest::newRow("no time") << "A001" << "WA001" << "N1" << "7" << "" << day << kOperatorTime;
    QTest::newRow("an hour ahead") << "A001" << "WA001" << "N1" << "7" << "+3600" << day << kClock;
    QTest::newRow("a day behind") << "A001" << "WA001" << "N1" << "7" << "-86400" << day << kClock;
    // Six minutes behind is already refused, like an hour ahead or a day behind.
    QTest::newRow("six minutes behind") << "A001" << "WA001" << "N1" << "7" << "-360" << day << kClock;
}

void TestReadingCatalog::meterChangeRefusals()
{
    QFETCH(QString, usernum);
    QFETCH(QString, oldNumber);
    QFETCH(QString, newNumber);
    QFETCH(QString, volume);
    QFETCH(QString, time);
    QFETCH(QString, day);
    QFETCH(QString, errs);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    e.addCustomer(QStringLiteral("A002"));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QString sent = time;
    if (time == QLatin1String("now"))
        sent = e.serverNow();
    else if (time.startsWith(u'+') || time.startsWith(u'-'))
        sent = QDateTime::fromString(e.serverNow(), format).addSecs(time.toLongLong()).toString(format);
    const ProcResult r = e.cat.db().callProc(
        QStringLiteral("change_watch"), {QStringLiteral("T01"), oldNumber, newNumber, QStringLiteral("换表员"),
                                         sent, volume, usernum, QStringLiteral("王五"), day});
    QCOMPARE(r.errs, errs);
    // Any refusal records no change and leaves the customer's meter, last reading and carry as
    // they were.
    QCOMPARE(e.count(QStringLiteral("wa_chnum")), qint64(0));
    const Customer c = e.customer(QStringLiteral("A001"));
    QCOMPARE(c.watchnum, QStringLiteral("WA001"));
    QCOMPARE(c.lastnum, qint64(100));
    QCOMPARE(c.changenum, qint64(0));
}

// A waiting ordinary sheet is billed from the customer's last reading: a
// meter change dated on or before its day would make it a reading of the
// new meter, whose start it is not, and no refresh could bill it. Refused;
// a change dated after it, or after the sheet is billed, is recorded.
void TestReadingCatalog::meterChangeAfterTheWaitingSheet()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"), 110);
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 110, 120, QStringLiteral("2025-04-10"), &nid), QStringLiteral("0"));
    const QString waits = QStringLiteral("该用户[2025-04-10]的抄表单还未提交收费,更换日期必须晚于抄表日期,"
                                         "请先将抄表单提交收费或更改更换日期!");
    // Both a day before the sheet and the sheet's own day are refused.
    for (const QString &day : {QStringLiteral("2025-04-05"), QStringLiteral("2025-04-10")})
        QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, day), waits);
    QCOMPARE(e.changes(QStringLiteral("A001")).size(), 0);
    Customer c = e.customer(QStringLiteral("A001"));
    QCOMPARE(c.watchnum, QStringLiteral("WA001"));
    QCOMPARE(c.lastnum, qint64(110));
    QCOMPARE(c.changenum, qint64(0));
    // The day after: the sheet is a reading of the old meter and bills.
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-04-11")), QStringLiteral("0"));
    const Env::Billed b = e.submit(nid);
    QCOMPARE(b.errs, QStringLiteral("0"));
    // The old meter's sheet carries the 7 and leaves the new meter's start of 0.
    QCOMPARE(b.lastnum, qint64(7));
    QCOMPARE(e.customer(QStringLiteral("A001")).lastnum, qint64(0));

    // Billed first, the sheet holds up no change of an earlier day; the new
    // meter's first reading comes after the last billed day.
    e.addCustomer(QStringLiteral("A002"), 110);
    QCOMPARE(e.save(QStringLiteral("A002"), 110, 120, QStringLiteral("2025-04-10"), &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    // A change dated before the already billed sheet is taken.
    QCOMPARE(e.changeMeter(QStringLiteral("A002"), 7, QStringLiteral("2025-04-05")), QStringLiteral("0"));
    QCOMPARE(e.save(QStringLiteral("A002"), 0, 5, QStringLiteral("2025-05-10"), &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    // 5 read on the new meter plus 7 carried.
    QCOMPARE(e.sheet(nid).volume, qint64(5 + 7));

    // A sheet returned by a refund is billed again from its own readings:
    // it holds up no change.
    e.addCustomer(QStringLiteral("A003"), 110);
    QCOMPARE(e.save(QStringLiteral("A003"), 110, 120, QStringLiteral("2025-04-10"), &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    // The bill is paid and then returned by the refund below.
    const qint64 mid = testsupport::seed::payUnpaidBills(e.cat.owner(), QStringLiteral("A003"));
    // The amount received is read back as text and sent with the refund.
    const QString received = e.cat.owner().queryOne(QStringLiteral("select all_money::text as m from wa_mx where mid = ?"),
                                                    {mid})->text(QStringLiteral("m"));
    QCOMPARE(e.cat.db().callProc(QStringLiteral("exit_wmoney"),
                                 {QString::number(mid), QStringLiteral("李四"), QStringLiteral("T01"), e.serverNow(),
                                  QStringLiteral("0"), QStringLiteral("读数有误"), received}).errs,
             QStringLiteral("0"));
    // The refund marks the sheet as returned.
    QCOMPARE(e.sheet(nid).rets, 1);
    QCOMPARE(e.changeMeter(QStringLiteral("A003"), 7, QStringLiteral("2025-04-05")), QStringLiteral("0"));
    // The returned sheet is billed again after the change.
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    QVERIFY(checkLedger(e.cat.db()));
}

// A sheet stranded before the change above was refused (a change recorded
// on or before its day): billing it says what cures it, and that does.
void TestReadingCatalog::strandedSheetEnteredAnew()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"), 110);
    const qint64 nid = e.insertSheet(QStringLiteral("A001"), 110, 120, QStringLiteral("2025-04-10"));
    // The change is seeded into the table, past change_watch's check against waiting sheets.
    testsupport::seed::addMeterChange(e.cat.owner(), QStringLiteral("A001"), 7, QStringLiteral("2025-04-05"));
    const QString anew = QStringLiteral("抄表单起方[110]与用户上次止方[0]不符,请删除此抄表单后重新录入!");
    QCOMPARE(e.submit(nid).errs, anew);
    // Trying the same sheet again only repeats the answer.
    QCOMPARE(e.submit(nid).errs, anew); // listing it again cures nothing
    QCOMPARE(e.sheet(nid).ly, 0);
    QCOMPARE(e.cat.db().callProc(QStringLiteral("del_watch"), {QString::number(nid)}).rt, qint64(1));
    qint64 again = 0;
    // Entered anew from the new meter's 0 on the same day, after the old sheet is deleted.
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 10, QStringLiteral("2025-04-10"), &again), QStringLiteral("0"));
    QCOMPARE(e.submit(again).errs, QStringLiteral("0"));
    // 10 read plus the 7 carried.
    QCOMPARE(e.sheet(again).volume, qint64(10 + 7));
    QVERIFY(checkLedger(e.cat.db()));
}

// No reading is dated after the catalog's today: not entered, not moved
// there on the sheet page, not imported, and a sheet dated so (as an older
// catalog stored it) is not billed until its day is corrected.
void TestReadingCatalog::noReadingAfterToday()
{
    Env e;
    // The catalog's today becomes 2025-04-10.
    e.cat.owner().exec(QStringLiteral("select clock_set('2025-04-10 10:00:00')"));
    for (const char *u : {"A001", "A002", "A003", "A004"})
        e.addCustomer(QLatin1String(u));
    const QString ahead = QStringLiteral("抄表日期不能晚于今天[2025-04-10]!");
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, QStringLiteral("2025-04-11")), ahead);
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, QStringLiteral("2025-04-15")), ahead);
    // A day in a later year gets the same text.
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, QStringLiteral("2026-01-01")), ahead);
    QCOMPARE(e.count(QStringLiteral("wa_wnum")), qint64(0));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, QStringLiteral("2025-04-10"), &nid), QStringLiteral("0"));
    // Moving a stored sheet to a later day is refused too, and its day is kept.
    QCOMPARE(e.cat.db().callProc(QStringLiteral("up_watch"), {QString::number(nid), QStringLiteral("A001"),
                                                              QStringLiteral("2025-04-11"), QStringLiteral("110")}).errs,
             ahead);
    QCOMPARE(e.sheet(nid).date, QStringLiteral("2025-04-10"));

    QCOMPARE(importRow(e, QStringLiteral("A002"), 100, 110, QStringLiteral("2025-04-12")),
             QStringLiteral("3:抄表日期晚于今天"));
    QCOMPARE(e.count(QStringLiteral("wa_wnum where usernum = 'A002'")), qint64(0));

    // insertSheet stores the sheet directly, past save_watch's check.
    const qint64 later = e.insertSheet(QStringLiteral("A003"), 100, 110, QStringLiteral("2025-04-15"));
    QCOMPARE(e.submit(later).errs, QStringLiteral("抄表日期[2025-04-15]晚于今天,请修改抄表日期后再提交!"));
    QCOMPARE(e.sheet(later).ly, 0);
    // The day is corrected to before today, and then the sheet bills.
    QCOMPARE(e.cat.db().callProc(QStringLiteral("up_watch"), {QString::number(later), QStringLiteral("A003"),
                                                              QStringLiteral("2025-04-09"), QStringLiteral("110")}).errs,
             QStringLiteral("0"));
    QCOMPARE(e.submit(later).errs, QStringLiteral("0"));
    QCOMPARE(e.customer(QStringLiteral("A003")).lastdate, QStringLiteral("2025-04-09"));

    // Once the catalog's clock reaches the day, it is taken.
    e.cat.owner().exec(QStringLiteral("select clock_set('2025-04-15 00:00:01')"));
    QCOMPARE(e.save(QStringLiteral("A004"), 100, 110, QStringLiteral("2025-04-15")), QStringLiteral("0"));
    // The import of 2025-04-12 is taken now that the day has come.
    QCOMPARE(importRow(e, QStringLiteral("A002"), 100, 110, QStringLiteral("2025-04-12")), QStringLiteral("1:"));
    QVERIFY(checkLedger(e.cat.db()));
}

// No meter change is dated after the catalog's today either: a change on a
// later day would refuse every reading of the customer until then (a
// reading is never dated before the last change), and no one could undo it.
void TestReadingCatalog::noMeterChangeAfterToday()
{
    Env e;
    e.cat.owner().exec(QStringLiteral("select clock_set('2025-04-10 12:00:00')"));
    e.addCustomer(QStringLiteral("A001"));
    const QString ahead = QStringLiteral("更换日期不能晚于今天[2025-04-10]!");
    // A day after today, up to the last day of the calendar, is refused.
    for (const QString &day : {QStringLiteral("2025-04-11"), QStringLiteral("2026-01-01"), QStringLiteral("9999-12-31")})
        QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, day), ahead);
    QCOMPARE(e.changes(QStringLiteral("A001")).size(), 0);
    Customer c = e.customer(QStringLiteral("A001"));
    QCOMPARE(c.watchnum, QStringLiteral("WA001"));
    QCOMPARE(c.lastnum, qint64(100));
    QCOMPARE(c.changenum, qint64(0));

    // Today is taken, and the new meter's reading of the same day with it.
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-04-10")), QStringLiteral("0"));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 5, QStringLiteral("2025-04-10"), &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    // 5 read on the new meter plus 7 carried.
    QCOMPARE(e.sheet(nid).volume, qint64(5 + 7));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::meterChangeTexts_data()
{
    QTest::addColumn<QString>("newNumber");
    QTest::addColumn<QString>("fitter");
    QTest::addColumn<QString>("errs");
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QString>("storedFitter");
    const QString number = QStringLiteral("新水表编号不能含有控制字符!");
    const QString fitter = QStringLiteral("水表更换人不能含有控制字符!");
    QTest::newRow("plain") << "N1" << "张三" << "0" << "N1" << "张三";
    QTest::newRow("blanks around dropped") << "  N1 " << " 张三  " << "0" << "N1" << "张三";
    // Tabs and line ends around are dropped just as blanks are.
    QTest::newRow("tabs and line ends around dropped") << "\tN1\r\n" << "\r\n张三\t" << "0" << "N1" << "张三";
    // A blank inside is kept.
    QTest::newRow("a blank inside kept") << "N 1" << "张 三" << "0" << "N 1" << "张 三";
    // ESC starts the sequence and is a control character.
    QTest::newRow("an escape sequence in the number") << "N1\x1b[2J" << "张三" << number << "" << "";
    QTest::newRow("a line feed inside the number") << "N\n1" << "张三" << number << "" << "";
    QTest::newRow("a tab inside the number") << "N\t1" << "张三" << number << "" << "";
    // U+0085 is a C1 control character and refused like the C0 ones.
    QTest::newRow("a C1 control in the number") << QString(QStringLiteral("N") + QChar(0x85) + u'1') << "张三"
                                                << number << "" << "";
    QTest::newRow("a line break inside the fitter") << "N1" << "张\r\n三" << fitter << "" << "";
    QTest::newRow("DEL in the fitter") << "N1" << "张三\x7f" << fitter << "" << "";
    // U+2028, the line separator, is refused in the fitter as well.
    QTest::newRow("a line separator in the fitter") << "N1" << QString(QStringLiteral("张") + QChar(0x2028) + u'三')
                                                    << fitter << "" << "";
}

// The meter numbers and the fitter a change stores have no blank at either
// end and no control character: blanks around are dropped, as the dialog
// drops them; a control character is refused with a text and nothing moves.
void TestReadingCatalog::meterChangeTexts()
{
    QFETCH(QString, newNumber);
    QFETCH(QString, fitter);
    QFETCH(QString, errs);
    QFETCH(QString, storedNumber);
    QFETCH(QString, storedFitter);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    const ProcResult r = e.cat.db().callProc(
        QStringLiteral("change_watch"), {QStringLiteral("T01"), QStringLiteral("WA001"), newNumber, fitter,
                                         e.serverNow(), QStringLiteral("7"), QStringLiteral("A001"),
                                         QStringLiteral("王五"), QStringLiteral("2025-03-25")});
    QCOMPARE(r.errs, errs);
    const Rows rows = e.cat.owner().query(QStringLiteral(
        "select new_watchnum, old_watchnum, chname from wa_chnum where usernum = 'A001'"));
    // The values are read raw, so any blank or control character left would show.
    const auto watchnum = e.cat.owner().queryOne(QStringLiteral("select watchnum from wa_user where usernum = 'A001'"))
                              ->raw(QStringLiteral("watchnum"));
    if (errs == QLatin1String("0")) {
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].raw(QStringLiteral("new_watchnum")), storedNumber);
        QCOMPARE(rows[0].raw(QStringLiteral("old_watchnum")), QStringLiteral("WA001"));
        QCOMPARE(rows[0].raw(QStringLiteral("chname")), storedFitter);
        // The customer's meter takes the same trimmed number.
        QCOMPARE(watchnum, storedNumber);
    } else {
        // A refusal records nothing and the meter is unchanged.
        QCOMPARE(rows.size(), size_t(0));
        QCOMPARE(watchnum, QStringLiteral("WA001"));
        QCOMPARE(e.customer(QStringLiteral("A001")).changenum, qint64(0));
    }
    QVERIFY(checkLedger(e.cat.db()));
}

// Whoever writes a meter change, its texts are checked by the table: a new
// row, or a changed text, with blanks at either end or a control character
// is refused. A row an older catalog stored so stays, and billing still
// closes it.
void TestReadingCatalog::meterChangeTextsKeptByTheTable()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"), 110);
    Database &o = e.cat.owner();
    const QString insert = QStringLiteral(
        "insert into wa_chnum (dates, usernum, new_watchnum, old_watchnum, chname, num) values "
        "('2025-03-01', 'A001', ?, ?, ?, 7)");
    // A blank at either end or a control character in any of the three texts.
    const QList<QStringList> refused{{QStringLiteral("N1 "), QStringLiteral("WA001"), QStringLiteral("张三")},
                                     {QStringLiteral("N1"), QStringLiteral(" WA001"), QStringLiteral("张三")},
                                     {QStringLiteral("N1"), QStringLiteral("WA001"), QStringLiteral("张三\n")},
                                     {QStringLiteral("N\x1b" "1"), QStringLiteral("WA001"), QStringLiteral("张三")}};
    for (const QStringList &t : refused) {
        try {
            o.exec(insert, {t[0], t[1], t[2]});
            // The insert passing is a failure; the row's texts are named.
            QFAIL(qPrintable(t.join(u'|')));
        } catch (const DbError &err) {
            // 23514 is the SQL state of a check violation.
            QCOMPARE(err.sqlState(), QStringLiteral("23514"));
        }
    }
    QCOMPARE(e.changes(QStringLiteral("A001")).size(), 0);

    // A legacy row, written past the check as an older catalog stored it.
    o.exec(QStringLiteral("alter table wa_chnum disable trigger wa_chnum_texts"));
    o.exec(insert, {QStringLiteral("WA001N"), QStringLiteral("WA001"), QStringLiteral(" 张\t三 ")});
    o.exec(QStringLiteral("alter table wa_chnum enable trigger wa_chnum_texts"));
    // The customer is set as the change would leave him: new meter, last reading 0, carry 7.
    o.exec(QStringLiteral("update wa_user set watchnum = 'WA001N', lastnum = 0, changenum = 7 where usernum = 'A001'"));
    // Even on the legacy row, a new control character in a changed text is refused.
    QVERIFY_THROWS_EXCEPTION(DbError, o.exec(QStringLiteral("update wa_chnum set chname = chname || E'\\n'")));
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 5, QStringLiteral("2025-03-20"), &nid), QStringLiteral("0"));
    // Billing closes the legacy row despite its texts.
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    const QList<Change> ch = e.changes(QStringLiteral("A001"));
    QCOMPARE(ch.size(), 1);
    QCOMPARE(ch[0].isover, 1);
    QCOMPARE(ch[0].billNid, nid);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::readingsUnderOtherSessionSettings_data()
{
    QTest::addColumn<QStringList>("settings");
    // These are session settings that alter how PostgreSQL reads string literals and writes dates
    // and intervals.
    QTest::newRow("standard_conforming_strings off") << QStringList{QStringLiteral("set standard_conforming_strings = off")};
    QTest::newRow("all three") << QStringList{QStringLiteral("set standard_conforming_strings = off"),
                                              QStringLiteral("set datestyle = 'SQL, DMY'"),
                                              QStringLiteral("set intervalstyle = sql_standard")};
}

// Whatever the session set on itself, readings are entered and billed with
// their surcharge detail (whose form the catalog checks by a pattern), and
// a meter change is carried, as ever.
void TestReadingCatalog::readingsUnderOtherSessionSettings()
{
    QFETCH(QStringList, settings);
    Env e;
    // Set on the bound session before anything else is run on it.
    for (const QString &s : settings)
        e.cat.db().exec(s);
    e.addCustomer(QStringLiteral("A001"), 110);
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 110, 120, kDay, &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    Sheet s = e.sheet(nid);
    QCOMPARE(s.ly, 1);
    QCOMPARE(s.volume, qint64(10));
    QVERIFY(s.xml.contains(QStringLiteral("<names>污水费</names>\r\n")));
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-03-25")), QStringLiteral("0"));
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 5, QStringLiteral("2025-04-20"), &nid), QStringLiteral("0"));
    QCOMPARE(e.submit(nid).errs, QStringLiteral("0"));
    // 5 read plus the 7 carried, as with the default settings.
    QCOMPARE(e.sheet(nid).volume, qint64(5 + 7));
    QCOMPARE(e.sheet(nid).date, QStringLiteral("2025-04-20"));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::readerNumbersWithoutControls_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << "007" << true;
    QTest::newRow("a tab inside") << "0\t7" << false;
    QTest::newRow("a bell") << "00\a7" << false;
    QTest::newRow("a line feed inside") << "0\n7" << false;
    QTest::newRow("an escape") << "\x1b[2J" << false;
    QTest::newRow("DEL") << "00\x7f" << false;
    QTest::newRow("a C1 control") << QString(QStringLiteral("00") + QChar(0x85) + u'7') << false;
    // Six characters is too long and gets the same text as the control characters.
    QTest::newRow("six characters") << "123456" << false;
}

// A reader number with control characters is never stored with a sheet, by
// entry or import.
void TestReadingCatalog::readerNumbersWithoutControls()
{
    QFETCH(QString, reader);
    QFETCH(bool, taken);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    e.addCustomer(QStringLiteral("A002"));
    const ProcResult r = e.cat.db().callProc(QStringLiteral("save_watch"),
                                             {QStringLiteral("A001"), QStringLiteral("100"), QStringLiteral("110"),
                                              kDay, reader});
    // Entry and import must both refuse the same reader numbers.
    QCOMPARE(r.errs, taken ? QStringLiteral("0") : QStringLiteral("抄表员编号不正确!"));
    QCOMPARE(importRow(e, QStringLiteral("A002"), 100, 110, kDay, reader),
             taken ? QStringLiteral("1:") : QStringLiteral("3:抄表员编号不正确!"));
    // A001's sheet and A002's imported row when taken, none otherwise.
    QCOMPARE(e.count(QStringLiteral("wa_wnum")), qint64(taken ? 2 : 0));
    // No stored sheet has a C0, DEL or C1 control in its reader number, by either path.
    QCOMPARE(e.count(QStringLiteral("wa_wnum where wnum ~ '[\\x01-\\x1f\\x7f-\\x9f]'")), qint64(0));
}

void TestReadingCatalog::billedOnceByEveryPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("reading entry") << "entry";
    QTest::newRow("sheet page moves a sheet back") << "sheet";
    QTest::newRow("workbook import") << "import";
}

void TestReadingCatalog::billedOnceByEveryPath()
{
    // The meter goes 100 -> 110 (March, billed) -> 130. A February reading
    // 110 -> 130 would bill 110..130 a second time when April comes.
    QFETCH(QString, path);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    qint64 march = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, kDay, &march), QStringLiteral("0"));
    QCOMPARE(e.submit(march).errs, QStringLiteral("0"));
    const QString behind = QStringLiteral("抄表日期必须晚于上次抄表日期[2025-03-20]!");

    qint64 april = 0;
    if (path == QLatin1String("entry")) {
        // February is before March's billed day of 2025-03-20.
        QCOMPARE(e.save(QStringLiteral("A001"), 110, 130, QStringLiteral("2025-02-20")), behind);
        // Nor in March's own month, nor on the day itself.
        QCOMPARE(e.save(QStringLiteral("A001"), 110, 130, kDay), kTwice);
        QCOMPARE(e.save(QStringLiteral("A001"), 110, 130, QStringLiteral("2025-04-20"), &april), QStringLiteral("0"));
    } else if (path == QLatin1String("sheet")) {
        QCOMPARE(e.save(QStringLiteral("A001"), 110, 130, QStringLiteral("2025-04-20"), &april), QStringLiteral("0"));
        // Moving April's sheet back to February is refused, and its day is kept.
        QCOMPARE(e.cat.db().callProc(QStringLiteral("up_watch"), {QString::number(april), QStringLiteral("A001"),
                                                                 QStringLiteral("2025-02-20"), QStringLiteral("130")}).errs,
                 behind);
        QCOMPARE(e.sheet(april).date, QStringLiteral("2025-04-20"));
    } else {
        // The import refuses February with its own reason.
        QCOMPARE(importRow(e, QStringLiteral("A001"), 110, 130, QStringLiteral("2025-02-20")),
                 QStringLiteral("3:抄表日期不晚于上次抄表日期"));
        // The refused row left no waiting sheet.
        QCOMPARE(e.count(QStringLiteral("wa_wnum where ly = 0")), qint64(0));
        QCOMPARE(importRow(e, QStringLiteral("A001"), 110, 130, QStringLiteral("2025-04-20")), QStringLiteral("1:"));
        // The import answers no sheet number, so April's is read from its only waiting sheet.
        april = e.cat.owner().queryOne(QStringLiteral("select nid from wa_wnum where ly = 0"))->integer(QStringLiteral("nid"));
    }
    QCOMPARE(e.count(QStringLiteral("wa_wnum where dates < '2025-03-01'")), qint64(0));
    QCOMPARE(e.submit(april).errs, QStringLiteral("0"));
    // 100 to 130 is billed once: 10 in March and 20 in April.
    QCOMPARE(billedWater(e, QStringLiteral("A001")), qint64(130 - 100));
    QCOMPARE(e.customer(QStringLiteral("A001")).lastnum, qint64(130));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::returnedSheetBilledAgain_data()
{
    QTest::addColumn<bool>("returnedFirst");
    QTest::newRow("April billed first, as the list goes") << false;
    QTest::newRow("the returned sheet billed first") << true;
}

void TestReadingCatalog::returnedSheetBilledAgain()
{
    QFETCH(bool, returnedFirst);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    qint64 march = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, kDay, &march), QStringLiteral("0"));
    QCOMPARE(e.submit(march).errs, QStringLiteral("0"));
    // The returned mid names the payment the refund then returns.
    const qint64 mid = testsupport::seed::payUnpaidBills(e.cat.owner(), QStringLiteral("A001"));
    const QString received = e.cat.owner().queryOne(QStringLiteral("select all_money::text as m from wa_mx where mid = ?"),
                                                    {mid})->text(QStringLiteral("m"));
    QCOMPARE(e.cat.db().callProc(QStringLiteral("exit_wmoney"),
                                 {QString::number(mid), QStringLiteral("李四"), QStringLiteral("T01"), e.serverNow(),
                                  QStringLiteral("0"), QStringLiteral("读数有误"), received}).errs,
             QStringLiteral("0"));
    // The refund marks the sheet as returned and unbilled, yet the last reading stays 110.
    QCOMPARE(e.sheet(march).rets, 1);
    QCOMPARE(e.sheet(march).ly, 0);
    QCOMPARE(e.customer(QStringLiteral("A001")).lastnum, qint64(110));

    // The returned sheet keeps its readings and its day.
    auto up = [&](const QString &date, const QString &end) {
        return e.cat.db().callProc(QStringLiteral("up_watch"),
                                   {QString::number(march), QStringLiteral("A001"), date, end}).errs;
    };
    const QString kept = QStringLiteral("退费单的抄表日期和止方不能修改!");
    // A changed end, day or month is refused for a returned sheet.
    QCOMPARE(up(kDay, QStringLiteral("120")), kept);
    QCOMPARE(up(QStringLiteral("2025-03-21"), QStringLiteral("110")), kept);
    QCOMPARE(up(QStringLiteral("2025-04-21"), QStringLiteral("110")), kept);
    // The same day and end are taken.
    QCOMPARE(up(kDay, QStringLiteral("110")), QStringLiteral("0"));
    QCOMPARE(e.sheet(march).end, qint64(110));

    // It does not hold up the next reading, which starts where it ended.
    qint64 april = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 110, 130, QStringLiteral("2025-04-20"), &april), QStringLiteral("0"));
    // Either order bills both sheets.
    QCOMPARE(e.submit(returnedFirst ? march : april).errs, QStringLiteral("0"));
    QCOMPARE(e.submit(returnedFirst ? april : march).errs, QStringLiteral("0"));
    const Customer c = e.customer(QStringLiteral("A001"));
    QCOMPARE(c.lastnum, qint64(130));
    QCOMPARE(c.lastdate, QStringLiteral("2025-04-20"));
    QCOMPARE(e.sheet(march).volume, qint64(10));
    // 30 in all: the returned sheet's 10 is counted once, not twice.
    QCOMPARE(billedWater(e, QStringLiteral("A001")), qint64(130 - 100));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::sheetsKeepTheirSideOfAMeterChange()
{
    // The old meter read on 02-20 (not billed yet), then replaced on 03-25
    // with 7 m³ still owed; the new meter starts at 0.
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    qint64 old = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, QStringLiteral("2025-02-20"), &old), QStringLiteral("0"));
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-03-25")), QStringLiteral("0"));
    auto up = [&](const QString &date, const QString &end) {
        return e.cat.db().callProc(QStringLiteral("up_watch"),
                                   {QString::number(old), QStringLiteral("A001"), date, end}).errs;
    };
    // The old meter's sheet is corrected on its side of the change only.
    QCOMPARE(up(QStringLiteral("2025-02-20"), QStringLiteral("111")), QStringLiteral("0"));
    // A day before the change is taken.
    QCOMPARE(up(QStringLiteral("2025-02-24"), QStringLiteral("111")), QStringLiteral("0"));
    const QString across = QStringLiteral("你修改了[抄表日期],但新旧日期之间用户更换过水表,无法保存!");
    // Both the change day itself and a day after it are refused.
    QCOMPARE(up(QStringLiteral("2025-03-25"), QStringLiteral("111")), across);
    QCOMPARE(up(QStringLiteral("2025-04-02"), QStringLiteral("111")), across);
    QCOMPARE(e.sheet(old).date, QStringLiteral("2025-02-24"));
    // A new reading is not dated before the change, and waits for the old
    // meter's sheet.
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 9, QStringLiteral("2025-03-22")),
             QStringLiteral("抄表日期不能早于换表日期[2025-03-25]!"));
    // The import refuses the same day with its own reason.
    QCOMPARE(importRow(e, QStringLiteral("A001"), 0, 9, QStringLiteral("2025-03-22")),
             QStringLiteral("3:抄表日期早于换表日期"));
    // The new meter's reading must wait for the old meter's sheet to be billed.
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 9, QStringLiteral("2025-04-10")),
             QStringLiteral("该用户还有未提交收费的抄表单,请先提交!"));
    // Billed, the old sheet carries the 7 and leaves the new meter's start.
    const Env::Billed r = e.submit(old);
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.lastnum, qint64(7));
    QCOMPARE(e.customer(QStringLiteral("A001")).lastnum, qint64(0));
    qint64 next = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 0, 9, QStringLiteral("2025-04-10"), &next), QStringLiteral("0"));
    QCOMPARE(e.submit(next).errs, QStringLiteral("0"));
    QCOMPARE(e.customer(QStringLiteral("A001")).lastnum, qint64(9));
    // Water billed: 100..111 of the old meter, 0..9 of the new one.
    QCOMPARE(billedWater(e, QStringLiteral("A001")), qint64(11 + 9));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::surchargeDetailAsWritten_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("errs");
    const QString block = QStringLiteral("<watch types=\"0\">\r\n<date>2025-03-20</date>\r\n<names>污水费</names>\r\n"
                                         "<money>0.8</money>\r\n</watch>\r\n");
    const QString rent = QStringLiteral("<watch types=\"1\">\r\n<date>2025-03-20</date>\r\n<names>表租</names>\r\n"
                                        "<money>2</money>\r\n</watch>\r\n");
    // The exact form the page writes: a block per surcharge, lines ended by "\r\n".
    QTest::newRow("as the page writes it") << block + rent << "0";
    // Text in the form of SQL is only malformed detail: nothing is run and no sheet is removed.
    QTest::newRow("SQL text") << "0'); delete from wa_wnum; --" << kMalformed;
    QTest::newRow("not closed") << block + rent.left(40) << kMalformed;
    QTest::newRow("a declaration") << "<!DOCTYPE x [<!ENTITY a \"b\">]>" + block + rent << kMalformed;
    // Ten thousand characters of no detail at all are malformed.
    QTest::newRow("10,000 characters") << QString(10000, u'x') << kMalformed;
    // A block dated otherwise than the sheet is malformed.
    QTest::newRow("another day") << QString(block + rent).replace(QStringLiteral("2025-03-20"), QStringLiteral("2025-03-21"))
                                 << kMalformed;
    // An amount must be written plainly: 2e0 is refused though it equals 2.
    QTest::newRow("an amount with an exponent") << QString(block + rent).replace(QStringLiteral(">2<"), QStringLiteral(">2e0<"))
                                                << kMalformed;
    // Well formed but short of the rent block, so the amounts no longer fit: kTariff.
    QTest::newRow("well formed, one block missing") << block << kTariff;
    QTest::newRow("well formed, another amount") << QString(block + rent).replace(QStringLiteral(">2<"), QStringLiteral(">3<"))
                                                 << kTariff;
    // Empty detail is taken as well formed, but the surcharges do not fit.
    QTest::newRow("empty") << "" << kTariff;
}

void TestReadingCatalog::surchargeDetailAsWritten()
{
    QFETCH(QString, xml);
    QFETCH(QString, errs);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    const qint64 nid = e.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    // The bill's detail is replaced before sending through ly_watch.
    const Env::Billed single = e.submit(nid, [&xml](readings::SheetBill &b, TLateFeeRule &) { b.xml = xml; });
    QCOMPARE(single.errs, errs);
    if (errs == QLatin1String("0")) {
        QCOMPARE(e.sheet(nid).xml, xml);
        QList<Twatch> items;
        // The stored detail parses back to the two surcharges.
        QVERIFY(tariff::ParseSurchargeXml(items, e.sheet(nid).xml));
        QCOMPARE(items.size(), 2);
    } else {
        QCOMPARE(e.sheet(nid).ly, 0);
        // A refusal leaves the sheet unbilled with no detail stored.
        QCOMPARE(e.sheet(nid).xml, QString());
        // The same through the chunk call.
        TLateFeeRule rule;
        // The chunk call, given the same detail, answers the same text.
        readings::SheetBill b = e.bill(nid, &rule);
        b.xml = xml;
        const Rows r = e.cat.db().query(QStringLiteral("select * from ly_watch_all(?, ?, ?, ?, ?)"),
                                        readings::lyWatchAllArgs(QJsonArray{readings::lyWatchItem(b)}, rule));
        QCOMPARE(r.size(), size_t(1));
        QCOMPARE(r[0].text(QStringLiteral("errs")), errs);
        QCOMPARE(e.sheet(nid).ly, 0);
    }
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::twoWorkstationsOneMonth()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    Database &first = e.cat.db();
    // The open transaction holds the customer's lock until it commits.
    Transaction tx(first);
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110), QStringLiteral("0"));
    // The second session runs on its own connection, entering a March reading of 2025-03-22 from
    // the same start.
    testsupport::OtherWorkstation second(e.cat.params(), [](Database &db) {
        return db.callProc(QStringLiteral("save_watch"), {QStringLiteral("A001"), QStringLiteral("100"),
                                                         QStringLiteral("112"), QStringLiteral("2025-03-22"),
                                                         QStringLiteral("007")}).errs;
    });
    // The commit waits until the second session is seen blocked, so the order of the two is fixed.
    QVERIFY(second.waitUntilWaiting(e.cat.owner()));
    tx.commit();
    // After the commit the second session sees the March sheet and is refused.
    QCOMPARE(second.result(), kTwice);
    QCOMPARE(e.count(QStringLiteral("wa_wnum")), qint64(1));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::twoWorkstationsOneSheet()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    const qint64 nid = e.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    TLateFeeRule rule;
    const readings::SheetBill b = e.bill(nid, &rule);
    const QVariantList args = readings::lyWatchArgs(b, rule);
    Database &first = e.cat.db();
    Transaction tx(first);
    // The first session bills inside its open transaction.
    QCOMPARE(first.callProc(QStringLiteral("ly_watch"), args).errs, QStringLiteral("0"));
    testsupport::OtherWorkstation second(e.cat.params(), [args](Database &db) {
        return db.callProc(QStringLiteral("ly_watch"), args).errs;
    });
    QVERIFY(second.waitUntilWaiting(e.cat.owner()));
    tx.commit();
    // The same bill from the second session, after the commit, finds the sheet already billed.
    QCOMPARE(second.result(), kGone);
    QCOMPARE(e.count(QStringLiteral("wa_wnum where ly = 1")), qint64(1));
    QCOMPARE(e.sheet(nid).volume, qint64(10));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::twoWorkstationsOneCarry()
{
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    QCOMPARE(e.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-02-25")), QStringLiteral("0"));
    const qint64 s1 = e.insertSheet(QStringLiteral("A001"), 0, 10, QStringLiteral("2025-03-10"));
    const qint64 s2 = e.insertSheet(QStringLiteral("A001"), 10, 20, QStringLiteral("2025-04-10"));
    TLateFeeRule rule;
    // Both bills are made before either is sent, while the carry of 7 is still open.
    const QVariantList args1 = readings::lyWatchArgs(e.bill(s1, &rule), rule);
    QJsonArray items{readings::lyWatchItem(e.bill(s2))};
    const QVariantList args2 = readings::lyWatchAllArgs(items, rule);

    Database &first = e.cat.db();
    Transaction tx(first);
    // The first session bills March and takes the carry.
    QCOMPARE(first.callProc(QStringLiteral("ly_watch"), args1).errs, QStringLiteral("0"));
    testsupport::OtherWorkstation second(e.cat.params(), [args2](Database &db) {
        const auto r = db.queryOne(QStringLiteral("select errs from ly_watch_all(?, ?, ?, ?, ?)"), args2);
        // "no answer" stands for the call returning no row at all.
        return r ? r->text(QStringLiteral("errs")) : QStringLiteral("no answer");
    });
    QVERIFY(second.waitUntilWaiting(e.cat.owner()));
    tx.commit();
    // April, made while the carry was open, is refused once the carry is gone.
    QCOMPARE(second.result(), kCarry);
    QCOMPARE(e.sheet(s1).chgNum, qint64(7));
    QCOMPARE(e.sheet(s2).ly, 0);
    // Only one sheet carries the 7.
    QCOMPARE(e.count(QStringLiteral("wa_wnum where chg_num > 0")), qint64(1));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestReadingCatalog::twoWorkstationsMonthsOutOfOrder_data()
{
    // The first workstation enters (and maybe bills) one month of the
    // customer inside its transaction; the second, listed before, enters
    // another month and waits on the customer's lock.
    QTest::addColumn<QString>("firstDay");
    QTest::addColumn<bool>("firstBills");
    QTest::addColumn<QString>("secondDay");
    QTest::addColumn<QString>("errs");
    // Billing April moves the last reading to 2025-04-10, so March comes too late.
    QTest::newRow("April billed, then March") << "2025-04-10" << true << "2025-03-20"
                                              << QStringLiteral("抄表日期必须晚于上次抄表日期[2025-04-10]!");
    QTest::newRow("April entered, then March") << "2025-04-10" << false << "2025-03-20"
                                               << QStringLiteral("该用户[2025-04-10]的抄表单还未提交收费,不能录入更早日期的抄表!");
    // March waits, so April from the same start is refused as having an earlier sheet waiting.
    QTest::newRow("March entered, then April") << "2025-03-20" << false << "2025-04-10"
                                               << QStringLiteral("该用户还有未提交收费的抄表单,请先提交!");
    // March billed moves the last reading to 110, and April's start of 100 is stale.
    QTest::newRow("March billed, then April from the old start") << "2025-03-20" << true << "2025-04-10"
                                                                 << kStart;
}

void TestReadingCatalog::twoWorkstationsMonthsOutOfOrder()
{
    QFETCH(QString, firstDay);
    QFETCH(bool, firstBills);
    QFETCH(QString, secondDay);
    QFETCH(QString, errs);
    Env e;
    e.addCustomer(QStringLiteral("A001"));
    Database &first = e.cat.db();
    Transaction tx(first);
    qint64 nid = 0;
    QCOMPARE(e.save(QStringLiteral("A001"), 100, 110, firstDay, &nid), QStringLiteral("0"));
    if (firstBills) {
        // The bill the page would send, made up here (the page lists only
        // committed sheets).
        TariffTables t;
        // The tariff tables are read inside the open transaction.
        QVERIFY(t.LoadAll(first));
        readings::SheetBill b;
        b.nid = nid;
        b.usernum = QStringLiteral("A001");
        b.date = firstDay;
        b.start = 100;
        b.end = 110;
        b.updateLast = true;
        int minUse = 0;
        t.FindPriceClass(QString::number(e.priceClass), minUse, b.price);
        // 100 to 110 with the class minimum stays 10, as minimumVolume shows only smaller volumes
        // are raised to 5.
        b.volume = readings::billedVolume(100, 110, minUse, 0);
        b.surcharge = *t.SurchargeTotal(b.volume);
        b.xml = t.BuildSurchargeXml(firstDay);
        QCOMPARE(e.call(b, t.LateFeeRule, first).errs, QStringLiteral("0"));
    }
    // The second session enters a reading from 100 to 125 on the other day.
    testsupport::OtherWorkstation second(e.cat.params(), [secondDay](Database &db) {
        return db.callProc(QStringLiteral("save_watch"), {QStringLiteral("A001"), QStringLiteral("100"),
                                                         QStringLiteral("125"), secondDay, QStringLiteral("007")}).errs;
    });
    QVERIFY(second.waitUntilWaiting(e.cat.owner()));
    tx.commit();
    QCOMPARE(second.result(), errs);
    // Only the first session's sheet is stored.
    QCOMPARE(e.count(QStringLiteral("wa_wnum")), qint64(1));
    QVERIFY(checkLedger(e.cat.db()));
}

QTEST_GUILESS_MAIN(TestReadingCatalog)
#include "test_reading_catalog.moc"
