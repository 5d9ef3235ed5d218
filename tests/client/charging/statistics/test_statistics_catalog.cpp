// The statistics' catalog functions and the rows the page makes of them, on
// the real catalog: the fixture month's figures, the edges of a period, the
// groupings, and arguments the functions refuse.
#include "statistics_env.h"

#include "client/charging/statistics/statistics_reports.h"

#include <QtTest>

using namespace stattest;
using namespace statistics;

namespace {

// Cells 0 through 9 of each row joined by '/', so empty trailing cells stay in the string; this is
// why the expected user rows in customersByGroup end in "///".
QStringList rowsOf(const ReportRows &rows) { return joined(rows, 0, 9); }

// The rows without the cells past the last one that has text, so that an
// expected row need not spell out the empty columns.
QStringList trimmedRows(const ReportRows &rows)
{
    QStringList out;
    // Each row is taken by value, so dropping its empty tail leaves the caller's report untouched;
    // a row with no text at all becomes an empty string.
    for (QStringList r : rows) {
        while (!r.isEmpty() && r.last().isEmpty())
            r.removeLast();
        out << r.join(u'/');
    }
    return out;
}

// Months without bills or payments: m4 (or the price) "0.00", rate "100%".
QStringList emptyLedgerMonths(int year, int from, int to)
{
    QStringList out;
    // The range is inclusive and the month is padded to two digits, so (2012, 4, 12) yields nine
    // rows, from "2012-04" to "2012-12".
    for (int m = from; m <= to; ++m)
        out << QStringLiteral("%1-%2/0/0/0/0.00/0.00/0.00/0.00/100%").arg(year).arg(m, 2, 10, QLatin1Char('0'));
    return out;
}

} // namespace

// Every report here runs on the catalog, each test building its own Env; only readingCoverage and
// customersUnassignedAndEmpty change the catalog beyond the fixture.
class TestStatisticsCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }

    void collectionsOfTheMonth();
    void cashOfTheMonth();
    void yearlyLedgers();
    void readingCoverage();
    void customersByGroup();
    void customersUnassignedAndEmpty();
    void periodEdges();
    void argumentsRefused_data();
    void argumentsRefused();
};

void TestStatisticsCatalog::collectionsOfTheMonth()
{
    Env env;
    env.fixture();
    const Database &db = env.cat.db();
    const QDate day(2012, 3, 16);

    // The totals row sums each amount column: 25.00 + 25.00 + 10.00 = 60.00, 38.00 + 35.00 + 15.20
    // = 88.20, and the last column 10 + 10 + 4 = 24.
    QCOMPARE(trimmedRows(collectionRows(db, day, Period::Day)),
             (QStringList{QStringLiteral("2012年3月16日/001/王五/现金缴费/25.00/10.00/3.00/38.00/10"),
                          QStringLiteral("2012年3月16日/001/王五/预存扣款/25.00/10.00/0.00/35.00/10"),
                          QStringLiteral("2012年3月16日/002/赵敏/现金缴费/10.00/5.20/0.00/15.20/4"),
                          QStringLiteral("合计:////60.00/25.20/3.00/88.20/24")}));
    // The month (and the year) add the bank deduction of the 15th.
    const QStringList month{QStringLiteral("2012年3月/001/王五/现金缴费/25.00/10.00/3.00/38.00/10"),
                            QStringLiteral("2012年3月/001/王五/预存扣款/25.00/10.00/0.00/35.00/10"),
                            QStringLiteral("2012年3月/001/王五/银行代扣/55.00/21.60/19.50/96.10/22"),
                            QStringLiteral("2012年3月/002/赵敏/现金缴费/10.00/5.20/0.00/15.20/4"),
                            QStringLiteral("合计:////115.00/46.80/22.50/184.30/46")};
    // The bank row raises the totals from 60.00/25.20/3.00/88.20/24 to
    // 115.00/46.80/22.50/184.30/46, exactly its own 55.00/21.60/19.50/96.10/22 added.
    QCOMPARE(trimmedRows(collectionRows(db, day, Period::Month)), month);
    QStringList year = month;
    // The year rows equal the month rows except for the caption in the first cell, because the
    // fixture has no collections in 2012 outside March.
    year.replaceInStrings(QStringLiteral("2012年3月/"), QStringLiteral("2012年/"));
    // Any day of the year picks the whole year: 1 July gives the same rows as the March day.
    QCOMPARE(trimmedRows(collectionRows(db, QDate(2012, 7, 1), Period::Year)), year);
    // A day without payments: the totals row alone, all zero.
    const ReportRows none = collectionRows(db, QDate(2012, 3, 14), Period::Day);
    QCOMPARE(trimmedRows(none), QStringList{QStringLiteral("合计:////0.00/0.00/0.00/0.00/0")});
    // Even the lone totals row keeps all kColumns cells, with the empty ones present and not just
    // trimmed away.
    QCOMPARE(none[0].size(), kColumns);
    QNW_VERIFY_LEDGER(env.cat.owner());
}

void TestStatisticsCatalog::cashOfTheMonth()
{
    Env env;
    env.fixture();
    const Database &db = env.cat.db();

    // Window cash leaves out the balance part of 赵敏's counter payment, and
    // the bank deduction of the 15th is no cash at all.
    QCOMPARE(rowsOf(cashRows(db, QDate(2012, 3, 1), Period::Day)),
             (QStringList{QStringLiteral("2012-03-10/002/赵敏/0/0.00/1/5.00/0/0.00/5.00"),
                          QStringLiteral("2012-03-16/001/王五/1/38.00/2/350.00/1/-50.00/338.00"),
                          QStringLiteral("2012-03-16/002/赵敏/1/10.20/0/0.00/0/0.00/10.20"),
                          QStringLiteral("合计:///2/48.20/3/355.00/1/-50.00/353.20")}));
    // With Period::Day the 1 March date already listed every day of that month; Month folds 赵敏's
    // rows of the 10th and the 16th into one: 1/10.20 and 1/5.00, subtotal 15.20.
    QCOMPARE(rowsOf(cashRows(db, QDate(2012, 3, 1), Period::Month)),
             (QStringList{QStringLiteral("2012-03/001/王五/1/38.00/2/350.00/1/-50.00/338.00"),
                          QStringLiteral("2012-03/002/赵敏/1/10.20/1/5.00/0/0.00/15.20"),
                          QStringLiteral("合计:///2/48.20/3/355.00/1/-50.00/353.20")}));
    // The year rows differ from the month rows only in their caption; the totals 48.20 + 355.00 -
    // 50.00 = 353.20 are the same in all three periods.
    QCOMPARE(rowsOf(cashRows(db, QDate(2012, 3, 1), Period::Year)),
             (QStringList{QStringLiteral("2012/001/王五/1/38.00/2/350.00/1/-50.00/338.00"),
                          QStringLiteral("2012/002/赵敏/1/10.20/1/5.00/0/0.00/15.20"),
                          QStringLiteral("合计:///2/48.20/3/355.00/1/-50.00/353.20")}));
    // A month without cash: the totals row alone.
    QCOMPARE(rowsOf(cashRows(db, QDate(2012, 2, 1), Period::Day)),
             QStringList{QStringLiteral("合计:///0/0.00/0/0.00/0/0.00/0.00")});
    QNW_VERIFY_LEDGER(env.cat.owner());
}

void TestStatisticsCatalog::yearlyLedgers()
{
    Env env;
    env.fixture();
    const Database &db = env.cat.db();

    // The rate is column 2 over column 1: February 22/30 = 73.33%, and the year total 46/54 =
    // 85.19%.
    QStringList charges{QStringLiteral("2012-01/10/10/0/0.00/0.00/0.00/0.00/100%"),
                        QStringLiteral("2012-02/30/22/8/0.00/0.00/0.00/0.00/73.33%"),
                        QStringLiteral("2012-03/14/14/0/48.20/40.00/96.10/184.30/100%")};
    charges << emptyLedgerMonths(2012, 4, 12)
            << QStringLiteral("合计:/54/46/8/48.20/40.00/96.10/184.30/85.19%");
    // The rows run January to December in order, with the totals row thirteenth.
    QCOMPARE(trimmedRows(ledgerRows(db, 2012, LedgerView::Charges)), charges);

    QStringList volumes{QStringLiteral("2012-01/10/10/0/25.00/25.00/0.00/2.50/100%"),
                        QStringLiteral("2012-02/30/22/8/75.00/55.00/20.00/2.50/73.33%"),
                        QStringLiteral("2012-03/14/14/0/35.00/35.00/0.00/2.50/100%")};
    volumes << emptyLedgerMonths(2012, 4, 12)
            << QStringLiteral("合计:/54/46/8/135.00/115.00/20.00/2.50/85.19%");
    // The volume view keeps the first four columns of the charge view and swaps the money columns
    // for volumes and a price per cubic metre.
    QCOMPARE(trimmedRows(ledgerRows(db, 2012, LedgerView::Volumes)), volumes);

    // A year without bills: twelve empty months and a totals row of zeros,
    // rate "100%", price "0.00".
    const ReportRows empty = ledgerRows(db, 2011, LedgerView::Volumes);
    // Twelve months and the totals row, even with no bill in the year.
    QCOMPARE(int(empty.size()), 13);
    // The empty totals rate is "100%" and not "0.00%", matching ledgerRateText(0, 0) in the logic
    // test.
    QCOMPARE(trimmedRows(empty).last(), QStringLiteral("合计:/0/0/0/0.00/0.00/0.00/0.00/100%"));
    QNW_VERIFY_LEDGER(env.cat.owner());
}

void TestStatisticsCatalog::readingCoverage()
{
    Env env;
    env.fixture();
    // Not due in February: one opened in February, one inactive; the
    // inactive one's reading does not count either.
    env.addCustomer(QStringLiteral("N0001"), false, QStringLiteral("2012-02-01"));
    env.addCustomer(QStringLiteral("X0001"), false, QStringLiteral("2011-12-01"), QStringLiteral("01"), 0);
    // The inactive customer's bill is read inside February but adds nothing to the read column.
    env.addBill(QStringLiteral("X0001"), QStringLiteral("2012-02-21"), 3);
    // A pending reading sheet counts as read.
    env.addCustomer(QStringLiteral("S0001"), false, QStringLiteral("2011-12-01"), QStringLiteral("02"));
    // S0001 belongs to reader 02; its sheet dated the 29th makes 周工 1/1/1/0, a read rate of
    // 100.00%.
    testsupport::seed::addSheet(env.cat.owner(), QStringLiteral("S0001"), QStringLiteral("2012-02-29"), 5);
    const Database &db = env.cat.db();

    // The columns are customers, due, read and unread, with read + unread = due; the rate is read
    // over due: 3/6 = 50.00%, and the totals give 4/7 = 57.14%.
    QCOMPARE(trimmedRows(readingMonthRows(db, QDate(2012, 2, 10))),
             (QStringList{QStringLiteral("2012-02/01/李工/8/6/3/3/50.00%"),
                          QStringLiteral("2012-02/02/周工/1/1/1/0/100.00%"),
                          QStringLiteral("合计:///9/7/4/3/57.14%")}));
    // A reader whose customers are none due: 0.00%.
    QCOMPARE(trimmedRows(readingMonthRows(db, QDate(2011, 12, 1))),
             (QStringList{QStringLiteral("2011-12/01/李工/8/0/0/0/0.00%"),
                          QStringLiteral("2011-12/02/周工/1/0/0/0/0.00%"),
                          QStringLiteral("合计:///9/0/0/0/0.00%")}));

    // One reader over a year: twelve rows, no totals row.
    const ReportRows year = readingYearRows(db, 2012, QStringLiteral("01"));
    QCOMPARE(int(year.size()), 12);
    // The initializer list makes a ReportRows of the first four months: January 1/6 = 16.67%,
    // March 2/7 = 28.57%.
    QCOMPARE(trimmedRows({year[0], year[1], year[2], year[3]}),
             (QStringList{QStringLiteral("2012-01/01/李工/8/6/1/5/16.67%"),
                          QStringLiteral("2012-02/01/李工/8/6/3/3/50.00%"),
                          QStringLiteral("2012-03/01/李工/8/7/2/5/28.57%"),
                          QStringLiteral("2012-04/01/李工/8/7/0/7/0.00%")}));
    // The last row is December, so the twelve rows run in month order.
    QCOMPARE(year[11][0], QStringLiteral("2012-12"));
    // An unknown reader has no rows.
    QVERIFY(readingYearRows(db, 2012, QStringLiteral("99")).empty());
    // No readers at all: no rows and no totals row.
    env.cat.owner().exec(QStringLiteral("update wa_user set workerid = null"));
    env.cat.owner().exec(QStringLiteral("delete from bx_worker"));
    // With no readers the month report is empty, with no totals row either, unlike the collection
    // and cash reports.
    QVERIFY(readingMonthRows(db, QDate(2012, 2, 1)).empty());
    QNW_VERIFY_LEDGER(env.cat.owner());
}

void TestStatisticsCatalog::customersByGroup()
{
    Env env;
    env.fixture();
    const Database &db = env.cat.db();
    const QDate from(2011, 12, 1), to(2011, 12, 31);
    const QString period = QStringLiteral("2011-12-01 至 2011-12-31");

    // The columns after the period are opened in the period, customers up to its end and all
    // customers, with the rate being the second over the third: 6/6 = 100.00% and 0/6 = 0.00%.
    QCOMPARE(rowsOf(userRows(db, from, to, 0)),
             (QStringList{QStringLiteral("01/李工/%1/6/6/6/100.00%///").arg(period),
                          QStringLiteral("02/周工/%1/0/0/6/0.00%///").arg(period)}));
    // Reader numbers in numeric order (2 before 10), whatever their text.
    for (const char *wnum : {"10", "2", "007", "11", "0"})
        env.cat.owner().exec(QStringLiteral("insert into bx_worker (wnum, wname) values (?, ?)"),
                             {QString::fromLatin1(wnum), QStringLiteral("抄表员") + QString::fromLatin1(wnum)});
    QStringList readers;
    for (const QStringList &row : userRows(db, from, to, 0))
        readers << row[0];
    // Ordered by value: 0, 1, 2, 2, 7, 10, 11. The new readers have no customers and are still
    // listed.
    QCOMPARE(readers, (QStringList{"0", "01", "02", "2", "007", "10", "11"}));
    // Back to the fixture's two readers, so the groupings below see the original members.
    env.cat.owner().exec(QStringLiteral("delete from bx_worker where wnum not in ('01', '02')"));
    // Grouping 4 splits by payment method: 4/6 = 66.67% and 2/6 = 33.33%.
    QCOMPARE(rowsOf(userRows(db, from, to, 4)),
             (QStringList{QStringLiteral("0/窗口收费/%1/4/4/6/66.67%///").arg(period),
                          QStringLiteral("1/银行代扣/%1/2/2/6/33.33%///").arg(period)}));
    QCOMPARE(rowsOf(userRows(db, from, to, 2)),
             QStringList{QStringLiteral("%1/居民用水/%2/6/6/6/100.00%///").arg(env.priceClass).arg(period)});

    // Opened later: counted from then on, and in every member's share.
    env.addCustomer(QStringLiteral("D0001"), false, QStringLiteral("2012-01-15"), QStringLiteral("02"), 0);
    // D0001 raises the total to 7, so 李工's six customers fall to 6/7 = 85.71% and 周工 shows 1
    // opened, 1/7 = 14.29%.
    QCOMPARE(rowsOf(userRows(db, QDate(2012, 1, 15), QDate(2012, 1, 15), 0)),
             (QStringList{QStringLiteral("01/李工/2012-01-15 至 2012-01-15/0/6/7/85.71%///"),
                          QStringLiteral("02/周工/2012-01-15 至 2012-01-15/1/1/7/14.29%///")}));
    // Over December D0001 is not yet opened, so the disabled status (禁用) counts nobody.
    QCOMPARE(rowsOf(userRows(db, from, to, 3)),
             (QStringList{QStringLiteral("0/禁用/%1/0/0/6/0.00%///").arg(period),
                          QStringLiteral("1/启用/%1/6/6/6/100.00%///").arg(period)}));
    // Once the period reaches 15 January, D0001, added with status 0, shows under 禁用 as 1/7 =
    // 14.29%.
    QCOMPARE(rowsOf(userRows(db, from, QDate(2012, 1, 15), 3)),
             (QStringList{QStringLiteral("0/禁用/2011-12-01 至 2012-01-15/1/1/7/14.29%///"),
                          QStringLiteral("1/启用/2011-12-01 至 2012-01-15/6/6/7/85.71%///")}));
    QNW_VERIFY_LEDGER(env.cat.owner());
}

void TestStatisticsCatalog::customersUnassignedAndEmpty()
{
    Env env;
    // No fixture: the catalog has its two readers but no customers.
    const Database &db = env.cat.db();
    const QDate from(2012, 1, 1), to(2012, 12, 31);
    // No customers: every member with 0.00%, no "未指定" row.
    QCOMPARE(trimmedRows(userRows(db, from, to, 0)),
             (QStringList{QStringLiteral("01/李工/2012-01-01 至 2012-12-31/0/0/0/0.00%"),
                          QStringLiteral("02/周工/2012-01-01 至 2012-12-31/0/0/0/0.00%")}));
    // With no streets and no customers the street grouping has no row at all, while the reader
    // grouping above still lists every reader.
    QVERIFY(userRows(db, from, to, 1).empty());

    // Streets in key order; customers without a street, reader or opening
    // day.
    env.cat.owner().exec(QStringLiteral("insert into bx_street (sid, sname) values (7, '幸福路'), (3, '建设路')"));
    env.addCustomer(QStringLiteral("A0001"), false, QStringLiteral("2012-05-01"));
    env.addCustomer(QStringLiteral("A0002"), false, QStringLiteral("2012-06-01"), QVariant());
    // A0003 has an empty opening day: it shows in no row, and the total stays 2 for three
    // customers.
    env.addCustomer(QStringLiteral("A0003"), false, QStringLiteral(""));
    env.cat.owner().exec(QStringLiteral("update wa_user set streetid = 7 where usernum = 'A0001'"));
    // A0002 has no street and counts under 未指定, whose key cell is empty; 1/2 = 50.00%.
    QCOMPARE(trimmedRows(userRows(db, from, to, 1)),
             (QStringList{QStringLiteral("3/建设路/2012-01-01 至 2012-12-31/0/0/2/0.00%"),
                          QStringLiteral("7/幸福路/2012-01-01 至 2012-12-31/1/1/2/50.00%"),
                          QStringLiteral("/未指定/2012-01-01 至 2012-12-31/1/1/2/50.00%")}));
    // A0001 counts for reader 01 without a reader having been given, while A0002's null reader
    // falls under 未指定.
    QCOMPARE(trimmedRows(userRows(db, from, to, 0)),
             (QStringList{QStringLiteral("01/李工/2012-01-01 至 2012-12-31/1/1/2/50.00%"),
                          QStringLiteral("02/周工/2012-01-01 至 2012-12-31/0/0/2/0.00%"),
                          QStringLiteral("/未指定/2012-01-01 至 2012-12-31/1/1/2/50.00%")}));
    QNW_VERIFY_LEDGER(env.cat.owner());
}

void TestStatisticsCatalog::periodEdges()
{
    Env env;
    env.addCustomer(QStringLiteral("E0001"));
    env.addCustomer(QStringLiteral("E0002"));
    // Each call adds a one-unit bill read on the given day and pays it at the counter at the given
    // time, as operator kWang.
    const auto payAt = [&env](const QString &usernum, const QString &read, const QString &time) {
        env.addBill(usernum, read, 1);
        env.pay(usernum, Env::Pay::Counter, time, kWang);
    };
    // The last second of a day, of a month and of a year, and the first of
    // the next; every payment is 2.50 + 2.80 = 5.30 with no late fee.
    payAt(QStringLiteral("E0001"), QStringLiteral("2012-11-30"), QStringLiteral("2012-11-30 23:59:59"));
    // One second after the previous payment, but on a new day and in a new month.
    payAt(QStringLiteral("E0001"), QStringLiteral("2012-12-01"), QStringLiteral("2012-12-01 00:00:00"));
    payAt(QStringLiteral("E0002"), QStringLiteral("2012-12-31"), QStringLiteral("2012-12-31 23:59:59"));
    // The first second of 2013, which the 2012 year must leave out.
    payAt(QStringLiteral("E0001"), QStringLiteral("2013-01-01"), QStringLiteral("2013-01-01 00:00:00"));
    const Database &db = env.cat.db();

    // Column 7 of the last row, the totals row's sum.
    auto total = [](const ReportRows &rows) { return rows.back()[7]; };
    QCOMPARE(total(collectionRows(db, QDate(2012, 11, 30), Period::Day)), QStringLiteral("5.30"));
    QCOMPARE(total(collectionRows(db, QDate(2012, 12, 1), Period::Day)), QStringLiteral("5.30"));
    // Any day of December picks the month: 12-01 and 12-31 give 5.30 + 5.30 = 10.60.
    QCOMPARE(total(collectionRows(db, QDate(2012, 12, 15), Period::Month)), QStringLiteral("10.60"));
    // Three payments fall in 2012, 3 × 5.30 = 15.90; the 2013 one does not.
    QCOMPARE(total(collectionRows(db, QDate(2012, 6, 15), Period::Year)), QStringLiteral("15.90"));
    QCOMPARE(total(collectionRows(db, QDate(2013, 1, 1), Period::Year)), QStringLiteral("5.30"));

    // Both rows show 001/王五 although the 31st was E0002's bill: columns 1 and 2 hold the operator
    // who took the money.
    QCOMPARE(joined(cashRows(db, QDate(2012, 12, 1), Period::Day), 0, 4),
             (QStringList{QStringLiteral("2012-12-01/001/王五/1/5.30"), QStringLiteral("2012-12-31/001/王五/1/5.30"),
                          QStringLiteral("合计:///2/10.60")}));
    // The Month view over 2012 gives November 1/5.30 and December 2/10.60; the January 2013
    // payment is outside the year.
    QCOMPARE(joined(cashRows(db, QDate(2012, 1, 1), Period::Month), 0, 4),
             (QStringList{QStringLiteral("2012-11/001/王五/1/5.30"), QStringLiteral("2012-12/001/王五/2/10.60"),
                          QStringLiteral("合计:///3/15.90")}));

    const ReportRows ledger = ledgerRows(db, 2012, LedgerView::Charges);
    // Indexes 10 and 11 are November and December, and 12 is the totals row.
    QCOMPARE(joined({ledger[10], ledger[11], ledger[12]}, 0, 4),
             (QStringList{QStringLiteral("2012-11/1/1/0/5.30"), QStringLiteral("2012-12/2/2/0/10.60"),
                          QStringLiteral("合计:/3/3/0/15.90")}));
    QNW_VERIFY_LEDGER(env.cat.owner());
}

void TestStatisticsCatalog::argumentsRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("args");
    const auto row = [](const char *name, const char *sql, const QVariantList &args) {
        QTest::newRow(name) << QString::fromUtf8(sql) << args;
    };
    // Each row calls one catalog function directly with a malformed argument; argumentsRefused
    // expects the call to throw.
    row("user: day 30 of February", "select * from tj_user(?, ?, ?)", {"2012-02-30", "2012-03-01", 0});
    row("user: a month for a day", "select * from tj_user(?, ?, ?)", {"2012-01-01", "2012-03", 0});
    row("user: grouping 5", "select * from tj_user(?, ?, ?)", {"2012-01-01", "2012-03-01", 5});
    row("cb: month 13", "select * from tj_cb(?)", {"2012-13"});
    row("cb: a day for a month", "select * from tj_cb(?)", {"2012-02-01"});
    row("cb2: two-digit year", "select * from tj_cb2(?, ?)", {"12", "01"});
    // The month and day are not padded to two digits.
    row("money: no day", "select * from tj_money(?, ?)", {"2012-3-16", 10});
    row("money: length 8", "select * from tj_money(?, ?)", {"2012-03-16", 8});
    row("money: a pattern", "select * from tj_money(?, ?)", {"2012-03-%", 7});
    row("daymoney: year", "select * from tj_daymoney(?)", {"2012"});
    // A leading blank before a valid year.
    row("monmoney: blank", "select * from tj_monmoney(?)", {" 2012"});
    row("yearmoney: year 0000", "select * from tj_yearmoney(?)", {"0000"});
    row("yearall: empty", "select * from tj_yearall(?)", {""});
    row("yearall2: five digits", "select * from tj_yearall2(?)", {"20120"});
}

void TestStatisticsCatalog::argumentsRefused()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, args);
    // No fixture: the refusals need no data.
    Env env;
    try {
        env.cat.db().query(sql, args);
        // Reached only if the query returned without throwing.
        QFAIL("the function answered");
    } catch (const DbError &e) {
        // Only the " is not " part of the refusal is checked, so the rest of the message may
        // change freely.
        QVERIFY2(e.message().contains(QStringLiteral(" is not ")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestStatisticsCatalog)
#include "test_statistics_catalog.moc"
