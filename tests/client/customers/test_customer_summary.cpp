// The customer record summary against a ledger seeded the way the catalog's
// functions write it: every page's rows and texts, the period's ends, a
// customer that does not exist, a page whose table cannot be read, and the
// export of a page.
#include "client/customers/use_alldlg.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/workbook.h"
#include "customers_env.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/support/ledger.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

namespace seed = testsupport::seed;

namespace {

// Collects every row's cells so a whole page can be compared at once.
QList<QStringList> rowsOf(const ReportList *l)
{
    QList<QStringList> rows;
    for (int r = 0; r < l->count(); ++r)
        rows << l->rowCells(r);
    return rows;
}

// One customer with a year's history: two paid bills (one from the balance,
// one in cash at the last second of the period), an unpaid bill, a meter
// change, a pending sheet, deposits in and after the period and a refund of
// the balance.
void seedHistory(Env &env)
{
    const Database &o = env.cat.owner();
    seed::CustomerSpec spec;
    spec.usernum = QStringLiteral("C1");
    seed::addCustomer(o, spec);
    // A deposit of 1,000,000 yuan checks that large amounts are written as plain two-decimal text.
    seed::addDeposit(o, spec.usernum, Money::fromYuan(1000000), QStringLiteral("2025-01-05 09:00:00"));

    seed::BillSpec jan;
    jan.date = QStringLiteral("2025-01-20");
    jan.endReading = 10;
    // The bill rows later show this rule as "按利率", "0.50‰(/天)" and "下月5号".
    jan.rule = {true, 0, 5, Money::fromFen(50)};
    seed::addUnpaidBill(o, spec.usernum, jan);
    seed::PaymentSpec byBalance;
    byBalance.by = seed::PayBy::Balance;
    byBalance.time = QStringLiteral("2025-02-20 10:00:00");
    // Pays January from the balance at 10:00 on 20 February.
    seed::payUnpaidBills(o, spec.usernum, byBalance);
    // Returns what is left of the balance; the refund row must show 1,000,000 minus January's
    // charge.
    seed::refundBalance(o, spec.usernum, QStringLiteral("2025-04-10 09:00:00"));

    seed::BillSpec feb;
    feb.date = QStringLiteral("2025-02-20");
    feb.endReading = 25;
    // The 2.50 surcharge shows in February's payment row.
    feb.surcharge = Money::fromFen(250);
    feb.rule = {true, 2, 10, Money::fromYuan(3)};
    seed::addUnpaidBill(o, spec.usernum, feb);
    seed::PaymentSpec cash;
    // The last second of 30 April, the final day of the period queried in allPages.
    cash.time = QStringLiteral("2025-04-30 23:59:59");
    seed::payUnpaidBills(o, spec.usernum, cash);

    seed::BillSpec mar;
    mar.date = QStringLiteral("2025-03-20");
    mar.endReading = 31;
    mar.rule = {true, 1, 1, Money::fromYuan(1)};
    seed::addUnpaidBill(o, spec.usernum, mar);
    // A change with the value 3 on 25 March, which the meter-change row shows as "3".
    seed::addMeterChange(o, spec.usernum, 3, QStringLiteral("2025-03-25"));
    // A sheet read at 7 on 15 April and not yet billed, which shows as "未提交" with its readings
    // only.
    seed::addSheet(o, spec.usernum, QStringLiteral("2025-04-15"), 7);
    // Midnight on 1 May, the first instant after the period: outside allPages, but inside the 1
    // May query of periodEnds.
    seed::addDeposit(o, spec.usernum, Money::fromYuan(20), QStringLiteral("2025-05-01 00:00:00"));
}

// Fills in the number and the period, then runs the query.
void query(TUSE_AllDlg &d, const QString &number, QDate from, QDate to)
{
    d.Edit1->setText(number);
    d.Date1->setDate(from);
    d.Date2->setDate(to);
    d.BitBtn1Click();
}

} // namespace

class TestCustomerSummary : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void creationAndShow();
    void allPages();
    void periodEnds();
    void missingCustomer();
    void unreadableTable();
    void exportPages();
};

void TestCustomerSummary::creationAndShow()
{
    Env env;
    TUSE_AllDlg d(env.session);
    QCOMPARE(d.windowTitle(), QStringLiteral("用户记录汇总"));
    // The "from" date starts at 1 January 2012.
    QCOMPARE(d.Date1->date(), QDate(2012, 1, 1));
    QCOMPARE(d.PageControl1->count(), 6);
    QCOMPARE(d.PageControl1->tabText(0), QStringLiteral(" 用户抄表单记录 "));
    QCOMPARE(d.PageControl1->tabText(5), QStringLiteral(" 用户退费记录 "));
    // Shown column counts of the six pages, in tab order.
    const int columns[] = {12, 10, 7, 7, 10, 8};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(d.lists()[size_t(i)]->columnCountShown(), columns[i]);
    // Names stand left, as in every other list, the refunds' too.
    for (ReportList *l : {d.ListView3, d.ListView4, d.ListView6})
        QCOMPARE(l->column(2).align, Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(d.ListView6->column(5).title, QStringLiteral("操作员"));
    QCOMPARE(d.ListView6->column(5).align, Qt::Alignment(Qt::AlignLeft));
    // A quote cannot be typed into the number edit, so "C'1" becomes "C1".
    QTest::keyClicks(d.Edit1, QStringLiteral("C'1"));
    QCOMPARE(d.Edit1->text(), QStringLiteral("C1"));

    d.Date1->setDate(QDate(2020, 2, 3));
    d.Date2->setDate(QDate(2020, 2, 4));
    d.ListView3->addRow({QStringLiteral("old")});
    // FormShow keeps "from", resets "to", clears the number and every list, and sets the window to
    // 800×600; for this rect, the top moves from 200 to 60.
    d.FormShow(QRect(100, 200, 805, 620));
    QCOMPARE(d.Date1->date(), QDate(2020, 2, 3));
    QCOMPARE(d.Date2->date(), QDate(2024, 3, 17));
    QCOMPARE(d.Edit1->text(), QString());
    QCOMPARE(d.ListView3->count(), 0);
    QCOMPARE(d.geometry(), QRect(100, 60, 800, 600));
}

void TestCustomerSummary::allPages()
{
    Env env;
    seedHistory(env);
    TUSE_AllDlg d(env.session);
    d.FormShow();
    // Outer spaces are trimmed from the number, and the period is kept as ISO dates.
    query(d, QStringLiteral(" C1 "), QDate(2025, 1, 1), QDate(2025, 4, 30));
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    QCOMPARE(d.CustomerNum, QStringLiteral("C1"));
    QCOMPARE(d.DateFrom, QStringLiteral("2025-01-01"));
    QCOMPARE(d.DateTo, QStringLiteral("2025-04-30"));

    // Sheets, unpaid and paid bills in one list by reading date; a sheet not
    // yet billed shows its readings only.
    QCOMPARE(rowsOf(d.ListView1),
             (QList<QStringList>{
                 {"2025-01-20", "C1", "已收费", "0", "10", "10", "2.5", "0", "启用", "按利率", "0.50‰(/天)", "下月5号"},
                 {"2025-02-20", "C1", "已收费", "10", "25", "15", "2.5", "2.5", "启用", "按月收取", "3.00元(/月)",
                  "下月10号"},
                 {"2025-03-20", "C1", "未收费", "25", "31", "6", "2.5", "0", "启用", "按固定值", "1.00元(/天)", "下月1号"},
                 {"2025-04-15", "C1", "未提交", "0", "7", "", "", "", "", "", "", ""},
             }));
    // Payments: the one at 23:59:59 on the last day is in.
    const auto payments = rowsOf(d.ListView2);
    // Usage is the difference of the readings, 10 − 0 = 10 and 25 − 10 = 15, at 2.5 a unit: 25.00
    // and 37.50 in the payments.
    QCOMPARE(payments.size(), 2);
    QCOMPARE(payments[0].mid(0, 5), (QStringList{"2025-02-20 10:00:00", "C1", "10", "25.00", "0.00"}));
    QCOMPARE(payments[0].mid(8), (QStringList{"预存扣款", "收费员"}));
    // For February, 37.50 for water plus the 2.50 surcharge plus 3.00 gives the 43.00 total.
    QCOMPARE(payments[1].mid(0, 5), (QStringList{"2025-04-30 23:59:59", "C1", "15", "37.50", "2.50"}));
    QCOMPARE(payments[1].mid(5, 3), (QStringList{"3.00", "43.00", "43.00"}));
    QCOMPARE(payments[1].mid(8), (QStringList{"窗口收费", "收费员"}));
    // Amounts as two-decimal text, never in exponent form.
    QCOMPARE(rowsOf(d.ListView3),
             (QList<QStringList>{{"2025-01-05 09:00:00", "C1", "测试用户", "1000000.00", "", "T01", "收费员"}}));
    // January's charge is 25.00 plus its column-5 amount, read from the page itself, and the
    // balance left after it is what the refund returns.
    const Money jan = Money::fromFen(2500) + *Money::parse(payments[0][5]);
    const Money left = Money::fromYuan(1000000) - jan;
    // payments[0][6] must equal that sum.
    QCOMPARE(payments[0][6], jan.toString());
    QCOMPARE(rowsOf(d.ListView4),
             (QList<QStringList>{{"2025-02-20 10:00:00", "C1", "测试用户", jan.toString(), left.toString(), "T01",
                                  "收费员"}}));
    const auto changes = rowsOf(d.ListView5);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].mid(1), (QStringList{"2025-03-25", "C1", "测试用户", "WC1N", "WC1", "3", "否", "换表员", "T01"}));
    QCOMPARE(rowsOf(d.ListView6),
             (QList<QStringList>{{"2025-04-10 09:00:00", "C1", "测试用户", left.toString(), "T01", "收费员", "预存水费",
                                  "退还预存余额"}}));
    testsupport::checkLedger(env.cat.owner());
}

void TestCustomerSummary::periodEnds()
{
    Env env;
    seedHistory(env);
    TUSE_AllDlg d(env.session);
    d.FormShow();
    // One day: the day's timestamps all count.
    query(d, QStringLiteral("C1"), QDate(2025, 4, 30), QDate(2025, 4, 30));
    // The 23:59:59 payment counts on its own day, and no bill is dated 30 April.
    QCOMPARE(d.ListView2->count(), 1);
    QCOMPARE(d.ListView1->count(), 0);
    query(d, QStringLiteral("C1"), QDate(2025, 5, 1), QDate(2025, 5, 1));
    // The 00:00:00 deposit of 1 May counts, while no payment falls on that day.
    QCOMPARE(d.ListView3->count(), 1);
    QCOMPARE(d.ListView2->count(), 0);
    // "from" after "to": nothing, and no message.
    query(d, QStringLiteral("C1"), QDate(2025, 5, 1), QDate(2025, 1, 1));
    for (ReportList *l : d.lists())
        QCOMPARE(l->count(), 0);
    QVERIFY(env.fm.shown.isEmpty());

    // A day the calendar has not, at either end, is refused as typed: no
    // page is read for days nobody asked for, and the pages keep what they
    // showed.
    query(d, QStringLiteral("C1"), QDate(2025, 1, 1), QDate(2025, 4, 30));
    // Each page's rows for the full period, compared again after every refusal.
    QList<QList<QStringList>> shown;
    for (ReportList *l : d.lists())
        shown << rowsOf(l);
    for (TDayEdit *field : {d.Date1, d.Date2}) {
        const QString refusal = field == d.Date1 ? QStringLiteral("查询时段的起始日期不正确!")
                                                 : QStringLiteral("查询时段的结束日期不正确!");
        for (const QString &digits : dayfield::kImpossibleDays) {
            env.fm.clear();
            dayfield::type(field, digits);
            d.BitBtn1Click();
            QCOMPARE(env.fm.texts(), QStringList{refusal});
            QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
            // Unlike the query dialogs' date refusals, these carry the error icon.
            QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
            QCOMPARE(field->text(), dayfield::dayText(digits));
            // DateFrom and DateTo keep the last period that ran.
            QCOMPARE(d.DateFrom, QStringLiteral("2025-01-01"));
            QCOMPARE(d.DateTo, QStringLiteral("2025-04-30"));
            for (int i = 0; i < 6; ++i)
                QCOMPARE(rowsOf(d.lists()[size_t(i)]), shown[i]);
        }
        // Set back before the other field is tried.
        field->setDate(field == d.Date1 ? QDate(2025, 1, 1) : QDate(2025, 4, 30));
    }
}

// The lookup is case-sensitive, so " c1 " is refused and quoted as typed, spaces included; an
// empty number is refused the same way.
void TestCustomerSummary::missingCustomer()
{
    Env env;
    seedHistory(env);
    TUSE_AllDlg d(env.session);
    d.FormShow();
    query(d, QStringLiteral("C1"), QDate(2025, 1, 1), QDate(2025, 4, 30));
    const auto bills = rowsOf(d.ListView1);
    query(d, QStringLiteral(" c1 "), QDate(2025, 1, 1), QDate(2025, 4, 30));
    query(d, QString(), QDate(2025, 1, 1), QDate(2025, 4, 30));
    QCOMPARE(env.fm.texts(), (QStringList{QStringLiteral("用户[ c1 ]不存在!"), QStringLiteral("用户[]不存在!")}));
    for (const auto &s : env.fm.shown) {
        QCOMPARE(s.caption, QStringLiteral("提示"));
        QCOMPARE(s.icon, Messenger::Icon::Error);
    }
    // The lists keep what they showed.
    QCOMPARE(rowsOf(d.ListView1), bills);
}

// Revoking read access on na_cbna from the session's user makes one page's read fail: one error
// message appears, and the deposit page stays empty while the other five pages still fill.
void TestCustomerSummary::unreadableTable()
{
    Env env;
    seedHistory(env);
    env.cat.owner().exec(QStringLiteral("revoke select on na_cbna from %1").arg(env.cat.params().user));
    TUSE_AllDlg d(env.session);
    d.FormShow();
    query(d, QStringLiteral("C1"), QDate(2025, 1, 1), QDate(2025, 4, 30));
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("数据异常错误,查询失败!")});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(d.ListView3->count(), 0);
    QCOMPARE(d.ListView1->count(), 4);
    QCOMPARE(d.ListView2->count(), 2);
    QCOMPARE(d.ListView4->count(), 1);
    QCOMPARE(d.ListView5->count(), 1);
    QCOMPARE(d.ListView6->count(), 1);
}

// QueuedFileChooser hands out the queued paths in turn as the save file for each export.
void TestCustomerSummary::exportPages()
{
    Env env;
    seedHistory(env);
    TUSE_AllDlg d(env.session);
    d.FormShow();
    query(d, QStringLiteral("C1"), QDate(2025, 1, 1), QDate(2025, 4, 30));
    QTemporaryDir dir;
    QueuedFileChooser chooser;
    // The deposit page: seven columns although the widths have eight.
    const QString deposits = dir.filePath(QStringLiteral("deposits.xlsx"));
    chooser.answers << deposits;
    d.PageControl1->setCurrentIndex(2);
    // Exports the current page, here the deposits.
    d.BitBtn10Click();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    auto sheet = workbook::readFirstSheet(deposits);
    QVERIFY(sheet);
    QCOMPARE(sheet->usedColumns(), 7);
    // A header row plus the one deposit.
    QCOMPARE(sheet->usedRows(), 2);
    QCOMPARE(sheet->text(1, 7), QStringLiteral("收费员"));
    // The timestamp is written as text and the amount as a number, 1000000 without decimals.
    QCOMPARE(sheet->kind(2, 1), workbook::CellKind::Text);
    QCOMPARE(sheet->kind(2, 4), workbook::CellKind::Number);
    QCOMPARE(sheet->text(2, 4), QStringLiteral("1000000"));

    // The bills page: the reading date, the number and the late-fee day as text.
    const QString bills = dir.filePath(QStringLiteral("bills.xlsx"));
    chooser.answers << bills;
    d.PageControl1->setCurrentIndex(0);
    d.BitBtn10Click();
    sheet = workbook::readFirstSheet(bills);
    QVERIFY(sheet);
    QCOMPARE(sheet->usedColumns(), 12);
    // A header plus four rows; the reading date is text, the start reading a number, and the
    // late-fee day text.
    QCOMPARE(sheet->usedRows(), 5);
    QCOMPARE(sheet->kind(2, 1), workbook::CellKind::Text);
    QCOMPARE(sheet->kind(2, 4), workbook::CellKind::Number);
    QCOMPARE(sheet->text(2, 12), QStringLiteral("下月5号"));
    // For every page, the shown column count, export widths and text mask must agree as
    // exportArgumentsValid requires.
    for (int page = 0; page < 6; ++page)
        QVERIFY(report::exportArgumentsValid(d.lists()[size_t(page)]->columnCountShown(),
                                             TUSE_AllDlg::exportWidths(page), TUSE_AllDlg::exportTextMask(page)));
}

QTEST_MAIN(TestCustomerSummary)
#include "test_customer_summary.moc"
