// The fee-bills page in the main window: the listing of the four codes with
// late fees as of the workstation's day, merging and totals, a failed
// listing, locate, the bill-list prints, the notices, the export and the
// double-click to the cash dialog.
#include "client/foundation/dayedit.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/report/workbook.h"
#include "feebills_window.h"
#include "tests/client/foundation/report/pdftext.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace fixture;
using namespace charging;

namespace {

// Customers 0001 (bill A), 0002 (bills B and C), 0003 (bank, bill A) and
// 0004 (prepaid 60.00, bill A), all under rule R2.
void seedFour(Env &env)
{
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001"), QStringLiteral("张三"), QStringLiteral("东街1号")});
    addCustomer(o, {QStringLiteral("0002"), QStringLiteral("李四"), QStringLiteral("西街2号")});
    // The true flag makes 0003 the only bank customer, which is what code 35 lists.
    addCustomer(o, {QStringLiteral("0003"), QStringLiteral("王五"), QStringLiteral("南街3号"), true});
    addCustomer(o, {QStringLiteral("0004"), QStringLiteral("赵六"), QStringLiteral("北街4号")});
    // Each telephone becomes 138 followed by the customer number, for example 1380001, so the
    // phone column can be checked.
    o.exec(QStringLiteral("update wa_user set tel = '138' || usernum"));
    // 0004's 60.00 balance puts it on the prepaid list, which is code 43.
    seed::addDeposit(o, QStringLiteral("0004"), Money::fromYuan(60));
    addBillA(o, QStringLiteral("0001"), R2());
    addBillsBC(o, QStringLiteral("0002"), R2());
    addBillA(o, QStringLiteral("0003"), R2());
    addBillA(o, QStringLiteral("0004"), R2());
}

// The captions of all rows in order, including the totals row's caption at the end.
QStringList captions(const ReportList &list)
{
    QStringList out;
    for (int r = 0; r < list.count(); ++r)
        out << list.caption(r);
    return out;
}

} // namespace

// Each slot builds its own Env and Window. w.list(code) fills the page for a listing code and
// reports whether the listing succeeded.
class TestFeeBillsPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void controls();
    void billsAndArrears();
    void bankAndPrepaid();
    void lateFeeAsOfTheCatalogsDay();
    void failedListing();
    void totalsUpkeep();
    void locate();
    void printList();
    void printNotices();
    void exportList();
    void exportBankSeam();
    void doubleClickOpensCash();
};

void TestFeeBillsPage::controls()
{
    Env env;
    Window w(env);
    QVERIFY(w.page);
    // Controls are looked up by object name under the page's tab sheet.
    QWidget *sheet = w.form->TabSheets[TForm1::PageFeeBills];
    const std::pair<const char *, const char *> buttons[] = {
        {"P3_BReset", "查询"}, {"P3_bprint", "打印"}, {"BitBtn11", "导出"}, {"BitBtn3", "定位"}};
    for (const auto &[name, caption] : buttons) {
        auto *b = sheet->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        QCOMPARE(b->text(), QString::fromUtf8(caption));
    }
    QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("Label31")));
    // The locate button must come after the text box in the page's bottom bar.
    QVERIFY(w.form->BottomBars[TForm1::PageFeeBills]->indexOf(w.page->BitBtn3)
            > w.form->BottomBars[TForm1::PageFeeBills]->indexOf(w.form->p3_Edit1));
    // Both actions must be registered with the dispatcher. printNotices and doubleClickOpensCash
    // run them by name.
    for (const char *k : {"P3_PRINT2", "ListView3DblClick"})
        QVERIFY(shell::dispatch().has(QString::fromLatin1(k)));
}

void TestFeeBillsPage::billsAndArrears()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0002"), QStringLiteral("李四"), QStringLiteral("西街2号")});
    // addBillsBC returns bill C's id. The merged row takes its day, end reading and BillId from C,
    // the later bill.
    const qint64 c = addBillsBC(o, QStringLiteral("0002"), R2());
    Window w(env);

    // 33: B and C on one row.
    QVERIFY(w.list(33));
    ReportList &l = w.rows();
    QCOMPARE(l.count(), 2);
    const QStringList merged = l.rowCells(0);
    // fb::Count is the number of cells every row carries.
    QCOMPARE(merged.size(), int(fb::Count));
    QCOMPARE(merged[fb::Usernum], QStringLiteral("0002"));
    QCOMPARE(merged[fb::Name], QStringLiteral("李四"));
    QCOMPARE(merged[fb::Day], QStringLiteral("2011-07-20"));
    QCOMPARE(merged[fb::Reader], QStringLiteral("抄表0002"));
    QCOMPARE(merged[fb::Volume], QStringLiteral("20"));
    QCOMPARE(merged[fb::Water], QStringLiteral("50.00"));
    QCOMPARE(merged[fb::Surcharge], QStringLiteral("20.00"));
    // Each sum adds the two bills: late fees 0.93 + 0.05 = 0.98, and dues 52.43 + 18.55 = 70.98,
    // which also equals 50.00 + 20.00 + 0.98.
    QCOMPARE(merged[fb::LateFee], QStringLiteral("0.98"));
    QCOMPARE(merged[fb::Due], QStringLiteral("70.98"));
    QCOMPARE(merged[fb::Address], QStringLiteral("西街2号"));
    QCOMPARE(merged[fb::EndReading], QStringLiteral("118"));
    QCOMPARE(merged[fb::BillId], QString::number(c));
    QCOMPARE(merged[fb::BillCount], QStringLiteral("2"));
    // The totals row fills Volume and Due and leaves the cells checked below empty.
    QVERIFY(l.isTotalsRow(1));
    QCOMPARE(l.cell(1, fb::Volume), QStringLiteral("20"));
    QCOMPARE(l.cell(1, fb::Due), QStringLiteral("70.98"));
    for (int cell : {fb::Name, fb::Day, fb::Water, fb::Surcharge, fb::LateFee, fb::Phone, fb::BillId, fb::BankAccount})
        QCOMPARE(l.cell(1, cell), QString());
    // On code 33 the label counts customer rows, not bills and not the totals row.
    QCOMPARE(w.page->Label31->text(), QStringLiteral("查询到记录:[1]条"));

    // 32: one row per bill, each with its own late fee.
    QVERIFY(w.list(32));
    QCOMPARE(l.count(), 3);
    QCOMPARE(l.cell(0, fb::Day), QStringLiteral("2011-06-20"));
    QCOMPARE(l.cell(0, fb::LateFee), QStringLiteral("0.93"));
    QCOMPARE(l.cell(0, fb::Due), QStringLiteral("52.43"));
    QCOMPARE(l.cell(0, fb::EndReading), QStringLiteral("115"));
    QCOMPARE(l.cell(0, fb::BillCount), QStringLiteral("1"));
    QCOMPARE(l.cell(1, fb::LateFee), QStringLiteral("0.05"));
    QCOMPARE(l.cell(1, fb::Due), QStringLiteral("18.55"));
    QCOMPARE(l.cell(2, fb::Volume), QStringLiteral("20"));
    QCOMPARE(l.cell(2, fb::Due), QStringLiteral("70.98"));
    // On code 32 the label counts bills, which gives 2.
    QCOMPARE(w.page->Label31->text(), QStringLiteral("查询到记录:[2]条"));
    // No message box was shown.
    QVERIFY(env.fm.shown.isEmpty());
}

void TestFeeBillsPage::bankAndPrepaid()
{
    Env env;
    seedFour(env);
    Window w(env);
    QVERIFY(w.list(33));
    QCOMPARE(captions(w.rows()), (QStringList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"),
                                              QStringLiteral("0004"), QStringLiteral("合计:")}));
    QCOMPARE(w.rows().cell(0, fb::Phone), QStringLiteral("1380001"));
    // Every bill counts in the totals: 15 + 20 + 15 + 15.
    QCOMPARE(w.rows().cell(4, fb::Volume), QStringLiteral("65"));
    // Three single A bills at 51.63 plus 70.98 for 0002: 3 × 51.63 + 70.98 = 225.87.
    QCOMPARE(w.rows().cell(4, fb::Due), QStringLiteral("225.87"));

    QVERIFY(w.list(35));
    QCOMPARE(captions(w.rows()), (QStringList{QStringLiteral("0003"), QStringLiteral("合计:")}));
    QCOMPARE(w.rows().cell(0, fb::Bank), QStringLiteral("农村信用社"));
    QCOMPARE(w.rows().cell(0, fb::BankAccount), QStringLiteral("62280003"));
    // On code 35, column 10 is the address.
    QCOMPARE(w.rows().column(10).title, QStringLiteral("家庭住址"));

    QVERIFY(w.list(43));
    QCOMPARE(captions(w.rows()), (QStringList{QStringLiteral("0004"), QStringLiteral("合计:")}));
    // On code 43 the Phone cell carries the balance and column 9 is titled for it, just as bk does
    // on the catalog's prepaid list.
    QCOMPARE(w.rows().cell(0, fb::Phone), QStringLiteral("60.00"));
    QCOMPARE(w.rows().column(9).title, QStringLiteral("用户余额(元)"));
    // The totals of code 43 cover its one row, which is 51.63.
    QCOMPARE(w.rows().cell(1, fb::Due), QStringLiteral("51.63"));
    QVERIFY(env.fm.shown.isEmpty());
}

void TestFeeBillsPage::lateFeeAsOfTheCatalogsDay()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    addCustomer(o, {QStringLiteral("0002")});
    addBillA(o, QStringLiteral("0001"), R1());
    addBillA(o, QStringLiteral("0002"), seed::LateFeeCopy{});
    Window w(env);
    // Rows follow customer number: 0001 under R1, then 0002 under the copied rule.
    QVERIFY(w.list(32));
    QCOMPARE(w.rows().cell(0, fb::LateFee), QStringLiteral("2.50"));
    // Under R1, 51.50 + 2.50 = 54.00.
    QCOMPARE(w.rows().cell(0, fb::Due), QStringLiteral("54.00"));
    // The rule off: the late fee as CalcLateFee writes it.
    QCOMPARE(w.rows().cell(1, fb::LateFee), QStringLiteral("0"));
    QCOMPARE(w.rows().cell(1, fb::Due), QStringLiteral("51.50"));
    // On 2011-08-10 by the catalog's clock nothing is late yet (computed, so
    // "0.00"), whatever day the workstation's calendar shows.
    env.setNow(QDateTime(QDate(2011, 8, 10), QTime(8, 0)));
    env.clock.at = QDateTime(QDate(2011, 9, 1), QTime(8, 0));
    QVERIFY(w.page->P3_BResetClick());
    QCOMPARE(w.rows().cell(0, fb::LateFee), QStringLiteral("0.00"));
    // Row 2 is the totals row: two bills of 51.50 each with no late fee, giving 103.00.
    QCOMPARE(w.rows().cell(2, fb::Due), QStringLiteral("103.00"));
    QCOMPARE(w.page->listedOn(), QDate(2011, 8, 10));
    // The page shows that day, as the list's own, not one to choose.
    QCOMPARE(w.form->p3_Date1->date(), QDate(2011, 8, 10));
    QVERIFY(w.form->p3_Date1->isReadOnly());
}

void TestFeeBillsPage::failedListing()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    addCustomer(o, {QStringLiteral("0002")});
    addBillA(o, QStringLiteral("0001"), R2());
    const qint64 c = addBillsBC(o, QStringLiteral("0002"), R2());
    Window w(env);
    QVERIFY(w.list(33));
    // Two customer rows plus the totals row.
    QCOMPARE(w.rows().count(), 3);
    // The second customer's second bill cannot be converted: a partial list
    // would show its first bill as the customer's whole arrears.
    o.exec(QStringLiteral("update wa_wnum set only_money = 'NaN' where nid = ?"), {c});
    // The refresh reports failure and leaves the list and the count label empty, with none of the
    // earlier listing's rows kept.
    QVERIFY(!w.page->P3_BResetClick());
    QCOMPARE(w.rows().count(), 0);
    QCOMPARE(w.page->Label31->text(), QString());
    // Exactly one error message box is shown.
    QCOMPARE(env.fm.shown.size(), 1);
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.shown[0].text, QStringLiteral("数据库异常错误!"));
}

void TestFeeBillsPage::totalsUpkeep()
{
    // The totals row loses a settled row's volume and due exactly, also when
    // what remains has volume 0 but a fixed surcharge.
    ReportList l;
    // Cells are given by position, and the slot reads them back through fb::Volume and fb::Due.
    l.addRow({QStringLiteral("0001"), {}, {}, {}, QStringLiteral("15"), {}, {}, {}, QStringLiteral("51.63")});
    l.addRow({QStringLiteral("0002"), {}, {}, {}, QStringLiteral("0"), {}, {}, {}, QStringLiteral("2.00")});
    // The totals a listing would compute: a volume of 15, and 51.63 + 2.00 = 53.63 due.
    FeeBillsListing t;
    t.volume = 15;
    t.due = Money::fromFen(5363);
    l.setTotalsRow(t.totalsRow());
    QVERIFY(subtractFromTotals(l, 0));
    QCOMPARE(l.cell(2, fb::Volume), QStringLiteral("0"));
    // 53.63 − 51.63 leaves 2, written without trailing zeros. The row with only a surcharge keeps
    // the due from reaching 0.
    QCOMPARE(l.cell(2, fb::Due), QStringLiteral("2"));
    QVERIFY(subtractFromTotals(l, 1));
    // 2 − 2 = 0.
    QCOMPARE(l.cell(2, fb::Due), QStringLiteral("0"));
    // Not the totals row itself, not a row that is not there.
    QVERIFY(!subtractFromTotals(l, 2));
    QVERIFY(!subtractFromTotals(l, 7));
    // A row whose due is not a number is refused, and the totals stay as they were.
    l.setCell(0, fb::Due, QStringLiteral("abc"));
    QVERIFY(!subtractFromTotals(l, 0));
    QCOMPARE(l.cell(2, fb::Due), QStringLiteral("0"));
}

void TestFeeBillsPage::locate()
{
    Env env;
    seedFour(env);
    Window w(env);
    QVERIFY(w.list(33));
    ReportList &l = w.rows();
    // Picks the field, types the text and presses the locate button, then returns the row selected
    // afterwards.
    auto find = [&](int field, const QString &text) {
        w.form->p3_ComboBox1->setCurrentIndex(field);
        w.form->p3_Edit1->setText(text);
        w.page->BitBtn3Click();
        return l.currentRow();
    };
    // There are four fields. The indexes used below are 0 for customer number, 1 for name, 2 for
    // reading day and 3 for reader.
    QCOMPARE(w.form->p3_ComboBox1->count(), 4);
    // Nothing selected: from row 0 on, row 0 included.
    QCOMPARE(find(0, QStringLiteral("000")), 0);
    // Again: the next match after the selection.
    QCOMPARE(find(0, QStringLiteral("000")), 1);
    // By name, by day, by reader.
    QCOMPARE(find(1, QStringLiteral("王")), 2);
    // Clearing the selection makes the next search start at row 0 again.
    l.clearSelectionRow();
    QCOMPARE(find(3, QStringLiteral("抄表0004")), 3);
    l.clearSelectionRow();
    // Matching is by containment: every reading day here contains 07-20, so row 0 is the first
    // match.
    QCOMPARE(find(2, QStringLiteral("07-20")), 0);
    // No wrap-around: from the last customer, nothing further matches.
    l.selectRow(3);
    QCOMPARE(find(0, QStringLiteral("0001")), 3);
    // The totals row selected: from row 0 again; the totals row never matches.
    l.selectRow(4);
    QCOMPARE(find(0, QStringLiteral("合")), 0);
    l.selectRow(4);
    QCOMPARE(find(0, QStringLiteral("0002")), 1);
    // Empty text: nothing moves.
    QCOMPARE(find(0, QStringLiteral("  ")), 1);
    // Enter in the text box locates too.
    w.form->p3_ComboBox1->setCurrentIndex(1);
    w.form->p3_Edit1->setText(QStringLiteral("赵"));
    // Pressing Return in the text box locates without the button.
    QTest::keyClick(w.form->p3_Edit1, Qt::Key_Return);
    QCOMPARE(l.currentRow(), 3);
}

void TestFeeBillsPage::printList()
{
    if (!testsupport::havePdfToText())
        QSKIP("pdftotext is missing");
    Env env;
    seedFour(env);
    Window w(env);
    QTemporaryDir dir;
    // CaptureOutput collects each print's file in dir, in print order.
    report::CaptureOutput capture(dir.path());

    QVERIFY(w.list(33));
    w.page->P3_bprintClick();
    QVERIFY(w.list(43));
    w.page->P3_bprintClick();
    // One file for each print.
    QCOMPARE(capture.files.size(), 2);

    const QString arrears = testsupport::squeezed(testsupport::pdfText(capture.files[0]));
    QVERIFY2(arrears.contains(QStringLiteral("岚溪自来水公司欠费用户名单")), qPrintable(arrears));
    QVERIFY(arrears.contains(QStringLiteral(
        "抄表日期 用户户号 姓名 抄表员 用量(方) 水费(元) 附加费(元) 滞纳金(元) 应收金额(元)")));
    QVERIFY2(arrears.contains(QStringLiteral("2011-07-20 0002 李四 抄表0002 20 50.00 20.00 0.98 70.98")),
             qPrintable(arrears));
    // The totals row is the last line.
    QVERIFY2(arrears.contains(QStringLiteral("合计: 65 225.87")), qPrintable(arrears));
    // The totals row comes after the last customer's line.
    QVERIFY(arrears.indexOf(QStringLiteral("合计:")) > arrears.indexOf(QStringLiteral("0004 赵六")));
    QVERIFY(testsupport::compact(arrears).contains(QStringLiteral("第1页")));

    const QString prepaid = testsupport::squeezed(testsupport::pdfText(capture.files[1]));
    QVERIFY2(prepaid.contains(QStringLiteral("岚溪自来水公司 预存扣款用户名单")), qPrintable(prepaid));
    QVERIFY(prepaid.contains(QStringLiteral("应收金额(元) 用户余额(元)")));
    QVERIFY2(prepaid.contains(QStringLiteral("2011-07-20 0004 赵六 抄表0004 15 37.50 14.00 0.13 51.63 60.00")),
             qPrintable(prepaid));

    // The MXT titles of 32 and 35.
    QCOMPARE(feeBillsReport(w.rows(), 32, QString()).variables().value(QStringLiteral("MXT")),
             QStringLiteral("水费单列表"));
    QCOMPARE(feeBillsReport(w.rows(), 35, QString()).variables().value(QStringLiteral("mxt")),
             QStringLiteral("银行代扣水费单"));
}

void TestFeeBillsPage::printNotices()
{
    if (!testsupport::havePdfToText())
        QSKIP("pdftotext is missing");
    Env env;
    seedFour(env);
    Window w(env);
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    QVERIFY(w.list(33));
    // Runs the notices action by name through the dispatcher with the form's context.
    QVERIFY(shell::dispatch().run(QStringLiteral("P3_PRINT2"), w.form->context()));
    QCOMPARE(capture.files.size(), 1);
    // One notice per customer, never one for the totals row.
    QCOMPARE(capture.pageCounts[0], 4);
    QCOMPARE(testsupport::pdfPages(capture.files[0]), 4);
    // Page 2 belongs to the second customer, 0002, and shows the merged row of bills B and C.
    const QString second = testsupport::compact(testsupport::pdfText(capture.files[0], 2, 2));
    QVERIFY2(second.contains(QStringLiteral("用户住址：西街2号电话：1380002止方：118")), qPrintable(second));
    QVERIFY(second.contains(QStringLiteral("岚溪自来水公司水费通知单")));
    QVERIFY2(second.contains(QStringLiteral("李四（户号：0002)，您目前欠岚溪自来水公司水费，请尽快缴费。")),
             qPrintable(second));
    QVERIFY2(second.contains(QStringLiteral("用水量：20方，水费：50.00元，附加费:20.00元，滞纳金:0.98元.")),
             qPrintable(second));
    QVERIFY(second.contains(QStringLiteral("合计金额:70.98元")));
    // The notice ends with a date, and only its format is checked.
    QVERIFY(second.contains(QRegularExpression(QStringLiteral("岚溪自来水公司[0-9]{4}-[0-9]{2}-[0-9]{2}$"))));
    // The first customer's name is absent from page 2, so the page holds a single customer.
    QVERIFY(!second.contains(QStringLiteral("张三")));

    // A list of only its totals row prints nothing.
    env.owner().exec(QStringLiteral("delete from wa_wnum"));
    QVERIFY(w.page->P3_BResetClick());
    w.page->P3_PRINT2Click();
    // No new file is written.
    QCOMPARE(capture.files.size(), 1);
}

void TestFeeBillsPage::exportList()
{
    Env env;
    seedFour(env);
    Window w(env);
    QTemporaryDir dir;
    QueuedFileChooser chooser;
    const QString arrears = dir.filePath(QStringLiteral("arrears.xlsx"));
    const QString prepaid = dir.filePath(QStringLiteral("prepaid.xlsx"));
    // QueuedFileChooser hands out these paths in order, one for each export request.
    chooser.answers << arrears << prepaid;
    QVERIFY(w.list(33));
    w.page->BitBtn11Click();
    QVERIFY(w.list(43));
    w.page->BitBtn11Click();
    QVERIFY(env.fm.shown.isEmpty());

    QString err;
    const auto a = workbook::readFirstSheet(arrears, &err);
    QVERIFY2(a, qPrintable(err));
    // One header row, four customers and the totals row.
    QCOMPARE(a->usedRows(), 6);
    // Cells are addressed from 1, as row and then column. Row 1 is the header.
    QCOMPARE(a->text(1, 1), QStringLiteral("用户户号"));
    // Customer numbers, reading days and telephones stay text; amounts are numbers.
    QCOMPARE(a->kind(2, 1), workbook::CellKind::Text);
    QCOMPARE(a->text(2, 1), QStringLiteral("0001"));
    QCOMPARE(a->kind(2, 3), workbook::CellKind::Text);
    // Row 3 is 0002's merged row, and its due of 70.98 is stored as a number.
    QCOMPARE(a->kind(3, 9), workbook::CellKind::Number);
    QCOMPARE(a->text(3, 9), QStringLiteral("70.98"));
    QCOMPARE(a->kind(2, 10), workbook::CellKind::Text);
    QCOMPARE(a->text(6, 1), QStringLiteral("合计:"));

    const auto p = workbook::readFirstSheet(prepaid, &err);
    QVERIFY2(p, qPrintable(err));
    QCOMPARE(p->text(1, 10), QStringLiteral("用户余额(元)"));
    // The balance column is a number on code 43.
    QCOMPARE(p->kind(2, 10), workbook::CellKind::Number);
    // Stored as the number 60, so it reads back without the .00 the list shows.
    QCOMPARE(p->text(2, 10), QStringLiteral("60"));
}

void TestFeeBillsPage::exportBankSeam()
{
    Env env;
    seedFour(env);
    Window w(env);
    QVERIFY(w.list(35));
    QTemporaryDir dir;
    QueuedFileChooser chooser;
    chooser.answers << dir.filePath(QStringLiteral("plain.xlsx"));
    // asked counts calls into the bank export chooser, and answer is set before each click.
    int asked = 0;
    BankExportChoice answer = BankExportChoice::Cancelled;
    // The hook captures asked and answer by reference, so it is cleared at the end before they go
    // out of scope.
    setBankExportChooser([&](TForm1 &) {
        ++asked;
        return answer;
    });
    // With Cancelled and then Done the bank chooser ends the export, so no file is requested.
    w.page->BitBtn11Click();
    answer = BankExportChoice::Done;
    w.page->BitBtn11Click();
    QCOMPARE(asked, 2);
    QVERIFY(chooser.requests.isEmpty());
    answer = BankExportChoice::Plain;
    // Plain continues to the ordinary export: one file request, and the file is written.
    w.page->BitBtn11Click();
    QCOMPARE(chooser.requests.size(), 1);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("plain.xlsx"))));
    // Other codes never ask it.
    QVERIFY(w.list(33));
    // An empty answer for code 33's export. The file chooser is still asked, but the bank chooser
    // is not.
    chooser.answers << QString();
    w.page->BitBtn11Click();
    QCOMPARE(asked, 3);
    QCOMPARE(chooser.requests.size(), 2);
    setBankExportChooser({});
}

void TestFeeBillsPage::doubleClickOpensCash()
{
    Env env;
    seedFour(env);
    QStringList opened;
    auto run = [&](Window &w, int code, int row) {
        // Code 31 is replaced by a recorder before each run, so opening the cash dialog only
        // appends the customer from the context.
        shell::dispatch().setCode(31, [&opened](const shell::ActionContext &c) {
            QCOMPARE(c.code, 31);
            opened << c.customer;
        });
        // run returns false only when the listing fails. A double-click that opens nothing still
        // returns true.
        if (!w.list(code))
            return false;
        w.rows().selectRow(row);
        return shell::dispatch().run(QStringLiteral("ListView3DblClick"), w.form->context());
    };
    {
        Window w(env);
        // Row 1 of code 33 is 0002, and row 0 of code 32 is 0001's bill.
        QVERIFY(run(w, 33, 1));
        QVERIFY(run(w, 32, 0));
        QCOMPARE(opened, (QStringList{QStringLiteral("0002"), QStringLiteral("0001")}));
        // The totals row, codes 35 and 43: nothing.
        QVERIFY(run(w, 33, 4));
        QVERIFY(run(w, 35, 0));
        QVERIFY(run(w, 43, 0));
        QCOMPARE(opened.size(), 2);
    }
    // Without right 10 ("现金收费") nothing opens.
    Window w(env, {11, 18, 24});
    QVERIFY(run(w, 33, 0));
    QCOMPARE(opened.size(), 2);
}

// The page needs widgets, so a full application is created.
QTEST_MAIN(TestFeeBillsPage)
#include "test_feebills_page.moc"
