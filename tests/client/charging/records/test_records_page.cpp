// The records page of the main window, offscreen: the record and balance
// listings of every code with their rows, totals and count labels, the
// filter dialogs, a failing listing, the totals text the dialogs keep, the
// locate box, the prints and the export, and the row operations' guards.
#include "records_env.h"

#include "client/charging/records/exmoney_dlg.h"
#include "client/charging/records/exover_dlg.h"
#include "client/charging/records/mx_dlg.h"
#include "client/charging/records/records_page.h"
#include "client/charging/records/recordtotals.h"
#include "client/charging/records/sel_dlg.h"
#include "client/charging/records/text_dlg.h"
#include "client/charging/records/umoneysel_dlg.h"
#include "client/charging/records/winup_dlg.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/client/foundation/shell/shellfakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace recordstest;
using records::RecordFilter;

namespace {

// Text the totals row carries when a listing finds no rows: a zero amount padded to eight
// characters, the width that "  350.00" and " 1265.00" also fill.
const QString kPadded0 = QStringLiteral("    0.00");

// The main window of a logged-in operator with every right, the clock on
// 2012-03-20, on a catalog holding:
//   K001 李五: deposit 300.00 (03-02), a 35.00 bill paid from the balance
//        (03-05), balance 265.00;
//   Q001 钱七: deposit 50.00 (03-01), paid out (03-18);
//   U001 赵六: a 35.00 cash payment (03-10) undone (03-12);
//   A001 张三: a 38.00 cash payment (03-16);
//   D001 周八: deposit 1000.00 (2012-02-01).
struct Window {
    // Catalog under test. The constructor stores the fixture's customers, deposits, bills and
    // payments in it, then points its clock at the test day.
    Env env;
    // Workstation clock handed to the shell. Tests can move it apart from the catalog's clock, as
    // periodIsTheCatalogs does.
    TestClock clock;
    // Temporary folder used as the program directory. Exports and captured prints are also written
    // here.
    QTemporaryDir dir;
    // Collects every message the page shows. Tests compare its texts, captions and icons instead
    // of waiting on a real box.
    FakeMessenger fm;
    // Main window built last, once the catalog holds every record, so its first listing sees them
    // all.
    std::unique_ptr<TForm1> form;
    // Ids returned by env.pay for A001's cash payment and K001's balance payment. balanceMid is
    // expected as the last cell of K001's row on codes 34 and 61.
    qint64 cashMid = 0, balanceMid = 0;

    Window()
    {
        // K001 pays its 35.00 bill from its 300.00 deposit, leaving the 265.00 that code 45 shows
        // and the balance listings total.
        env.addCustomer(QStringLiteral("K001"), QStringLiteral("李五"));
        env.deposit(QStringLiteral("K001"), Money::fromYuan(300), QStringLiteral("2012-03-02 08:00:00"));
        env.bill(QStringLiteral("K001"), QStringLiteral("2012-02-20"), 10);
        balanceMid = env.pay(QStringLiteral("K001"), PayBy::Balance, QStringLiteral("2012-03-05 10:00:00"));
        env.addCustomer(QStringLiteral("Q001"), QStringLiteral("钱七"));
        env.deposit(QStringLiteral("Q001"), Money::fromYuan(50), QStringLiteral("2012-03-01 08:00:00"));
        // Moves the catalog clock to 03-18 so that the pay-out below is dated that day.
        env.clockAt(QStringLiteral("2012-03-18 10:00:00"));
        // Pays out Q001's whole 50.00 deposit through the collector's connection. This makes Q001
        // the one refund row of kind 99 and leaves its balance at zero.
        const ProcResult paidOut = env.collector().callProc(
            QStringLiteral("end_Inwmoney"), {QStringLiteral("Q001"), QStringLiteral("钱七"), QStringLiteral("收费员"),
                                             QStringLiteral("T09"), QStringLiteral("2012-03-18 10:00:00"),
                                             QStringLiteral("幸福路Q001"), QStringLiteral("退还预存余额"),
                                             QStringLiteral("50.00")});
        // A failed procedure aborts the fixture, so no test runs on a half-built catalog.
        if (!paidOut.ok())
            throw DbError(paidOut.errs);
        env.addCustomer(QStringLiteral("U001"), QStringLiteral("赵六"));
        env.bill(QStringLiteral("U001"), QStringLiteral("2012-02-25"), 10);
        // The id of this cash payment is passed to exit_wmoney below. That undoes it on 03-12, and
        // U001 becomes the first refund row under code 63.
        const qint64 undone = env.pay(QStringLiteral("U001"), PayBy::Cash, QStringLiteral("2012-03-10 09:00:00"));
        env.clockAt(QStringLiteral("2012-03-12 11:00:00"));
        const ProcResult r = env.cat.db().callProc(
            QStringLiteral("exit_wmoney"), {QString::number(undone), QStringLiteral("李四"), QStringLiteral("T01"),
                                            QStringLiteral("2012-03-12 11:00:00"), QStringLiteral("0"),
                                            QStringLiteral("收错户"), QStringLiteral("35.00")});
        if (!r.ok())
            throw DbError(r.errs);
        env.addCustomer(QStringLiteral("A001"), QStringLiteral("张三"));
        env.bill(QStringLiteral("A001"), QStringLiteral("2012-02-25"), 10);
        // A001's 38.00 cash payment. Added to K001's 35.00 it gives the 73.00 total of codes 34
        // and 61.
        cashMid = env.pay(QStringLiteral("A001"), PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
        env.addCustomer(QStringLiteral("D001"), QStringLiteral("周八"));
        // D001's deposit falls in February, so the March listings leave it out. Only the balance
        // listing, which has no period, shows it.
        env.deposit(QStringLiteral("D001"), Money::fromYuan(1000), QStringLiteral("2012-02-01 08:00:00"));

        // The workstation's clock and the catalog's read the same day.
        clock.set(QDateTime(QDate(2012, 3, 20), QTime(10, 0)));
        // With both clocks on 03-20, the filter dialog proposes 03-01 to 03-20 in
        // filterDialogFollowsTheCode.
        env.clockAt(QStringLiteral("2012-03-20 10:00:00"));
        shell::Services s;
        s.clock = &clock;
        s.programDir = dir.path();
        // An empty end-of-program callback, so nothing the shell does can end the test process.
        s.endProgram = [] {};
        form = std::make_unique<TForm1>(s);
        QString err;
        // The form's own connection is opened with the catalog's parameters. If it fails,
        // construction throws.
        if (!testsupport::openBound(form->db(), env.cat.params(), &err))
            throw DbError(err);
        form->OperatorNum = QStringLiteral("T01");
        form->OperatorName = QStringLiteral("李四");
        form->UnitName = QStringLiteral("岚溪水厂");
        // Grants every right. deleteNeedsRight17 clears right 17 afterwards to check the guards.
        form->Rights.fill(true);
    }
    TRecordsPage &page() { return *TRecordsPage::of(*form); }
    // The list every listing fills. Its last row is the totals row whenever a listing succeeds.
    ReportList &list() { return *form->ListView4; }

    // Sets the page up for code as the navigation does.
    void show(int code) { QVERIFY(form->clickNavCode(code)); }

    // March 2012, no other condition.
    static RecordFilter march()
    {
        // Default-built, so every other condition stays unset and only the period restricts the
        // rows.
        RecordFilter f;
        f.from = QDate(2012, 3, 1);
        f.to = QDate(2012, 3, 31);
        return f;
    }
    QStringList captions()
    {
        // Collects the caption of each row, totals row included, so that expected lists end in
        // "合计:".
        QStringList out;
        for (int r = 0; r < list().count(); ++r)
            out << list().caption(r);
        return out;
    }
};

// Builds a totals row: the "合计:" caption, three empty cells, the amount at index 4, then
// `trailing` empty cells. With 7 trailing cells the row has 12 cells, the record width. With 3 it
// has 8, the balance width.
QStringList totalsOf(const QString &amount, int trailing)
{
    QStringList t{QStringLiteral("合计:"), QString(), QString(), QString(), amount};
    for (int i = 0; i < trailing; ++i)
        t << QString();
    return t;
}

} // namespace

// Offscreen tests of the records page. Each test builds its own Window, so no catalog or list
// state passes from one test to the next.
class TestRecordsPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void totalsText();
    void recordRowsOfEachCode_data();
    void recordRowsOfEachCode();
    void emptyListing();
    void filters_data();
    void filters();
    void filterDialogFollowsTheCode();
    void queryThroughTheDialog();
    void impossibleDaysAskNothing();
    void periodIsTheCatalogs();
    void failingListingEmptiesTheList();
    void balances_data();
    void balances();
    void balanceFilterDialog();
    void locate();
    void prints();
    void exportKeepsTexts();
    void rowOperationsNeedARecordRow();
    void deleteNeedsRight17();
};

void TestRecordsPage::initTestCase()
{
    // Stops the run unless a database cluster is available, since every Window needs one.
    QNW_REQUIRE_CLUSTER();
    // Starts from an empty dispatch table and registers the records page alone. The P4_* keys run
    // in the tests then reach only this page's handlers.
    shell::dispatch().clear();
    records::registerRecordsPage(shell::dispatch());
}

// The one way a total follows a change: found by caption, counted in Money,
// written without fixed decimals.
void TestRecordsPage::totalsText()
{
    ReportList l;
    // A record row whose amount is 30.00. The checks below use it to show that addToTotal leaves
    // record rows alone.
    l.addRow({QStringLiteral("A"), QString(), QString(), QString(), QStringLiteral("30.00")});
    l.setTotalsRow(totalsOf(QStringLiteral("  135.00"), 7));
    // 135.00 minus 30 gives 105. The result is written as "105", with the padding and the trailing
    // zeros dropped.
    QVERIFY(records::addToTotal(l, -Money::fromYuan(30)));
    QCOMPARE(l.cell(1, records::cell::amount), QStringLiteral("105"));
    l.setCell(1, records::cell::amount, QStringLiteral("1234567.80"));
    // 1234567.80 plus 0.10 gives "1234567.9". The sum is counted in fen, so no rounding is lost on
    // a large amount.
    QVERIFY(records::addToTotal(l, Money::fromFen(10)));
    QCOMPARE(l.cell(1, records::cell::amount), QStringLiteral("1234567.9"));
    l.setCell(1, records::cell::amount, QStringLiteral("    0.30"));
    // 0.30 minus 0.10 gives "0.2". Taking off 0.20 more gives "0", not "0.00" or an empty cell.
    QVERIFY(records::addToTotal(l, -Money::fromFen(10)));
    QCOMPARE(l.cell(1, records::cell::amount), QStringLiteral("0.2"));
    QVERIFY(records::addToTotal(l, -Money::fromFen(20)));
    QCOMPARE(l.cell(1, records::cell::amount), QStringLiteral("0"));
    // The record row is never taken for the total.
    QCOMPARE(l.cell(0, records::cell::amount), QStringLiteral("30.00"));

    // Without a totals row nothing changes.
    ReportList bare;
    bare.addRow({QStringLiteral("A"), QString(), QString(), QString(), QStringLiteral("30.00")});
    // The call returns false when there is no totals row, and the record row's amount stays as it
    // was.
    QVERIFY(!records::addToTotal(bare, Money::fromYuan(1)));
    QCOMPARE(bare.cell(0, records::cell::amount), QStringLiteral("30.00"));
    // 26500 fen gives "265". This is the plain form code 45 uses for the balance left.
    QCOMPARE(records::plainDecimal(Money::fromFen(26500)), QStringLiteral("265"));
}

void TestRecordsPage::recordRowsOfEachCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("customers");
    QTest::addColumn<QString>("total");
    // Codes 34 and 61 list the same two March payments: K001's from the balance (35.00) and A001's
    // in cash (38.00), 73.00 in all.
    QTest::newRow("34 payments") << 34 << QStringList{QStringLiteral("K001"), QStringLiteral("A001")}
                                 << QStringLiteral("   73.00");
    QTest::newRow("61 payments") << 61 << QStringList{QStringLiteral("K001"), QStringLiteral("A001")}
                                 << QStringLiteral("   73.00");
    // Deposits in March only: Q001 50.00 and K001 300.00, 350.00 in all. D001's February deposit
    // is left out.
    QTest::newRow("42 deposits") << 42 << QStringList{QStringLiteral("Q001"), QStringLiteral("K001")}
                                 << QStringLiteral("  350.00");
    QTest::newRow("45 deductions") << 45 << QStringList{QStringLiteral("K001")} << QStringLiteral("   35.00");
    // Refunds: U001's undone 35.00 cash payment and Q001's 50.00 paid-out balance, 85.00 in all.
    QTest::newRow("63 refunds") << 63 << QStringList{QStringLiteral("U001"), QStringLiteral("Q001")}
                                << QStringLiteral("   85.00");
}

// Every code's rows as the dialogs read them, the totals row and the label.
void TestRecordsPage::recordRowsOfEachCode()
{
    QFETCH(int, code);
    QFETCH(QStringList, customers);
    QFETCH(QString, total);
    Window w;
    w.show(code);
    // Lists March under the code the navigation just set. The code alone decides which table is
    // read and how its rows are shaped.
    QVERIFY(w.page().listRecords(Window::march()));
    QCOMPARE(w.captions(), customers + QStringList{QStringLiteral("合计:")});
    QCOMPARE(w.list().rowCells(w.list().count() - 1), totalsOf(total, 7));
    QVERIFY(w.list().isTotalsRow(w.list().count() - 1));
    // The label counts record rows only, so the totals row is not included in the count.
    QCOMPARE(w.form->P4_Label->text(), QStringLiteral("共查询到数据:%1条").arg(customers.size()));
    // A successful listing shows no message.
    QCOMPARE(w.fm.shown.size(), 0);

    const QStringList first = w.list().rowCells(0);
    // Every record row has exactly records::cell::count cells, the same as the totals row built
    // with 7 trailing cells.
    QCOMPARE(first.size(), records::cell::count);
    // The deduction's id from na_ckbs. Code 45 expects it in cell 7 and in the last cell.
    const QString kid = w.env.value(QStringLiteral("select kid::text from na_ckbs"));
    switch (code) {
    case 34:
    case 61:
        QCOMPARE(first, (QStringList{QStringLiteral("K001"), QStringLiteral("李五"), QStringLiteral("2012-03-05 10:00:00"),
                                     QStringLiteral("收费员"), QStringLiteral("35.00"), QString(),
                                     QStringLiteral("幸福路K001"), QStringLiteral("预存扣款"), QStringLiteral("2012-03-05"),
                                     QString(), QString(), QString::number(w.balanceMid)}));
        // Row 1 is A001's payment, so its kind cell shows the cash wording, while row 0 shows the
        // balance wording.
        QCOMPARE(w.list().cell(1, records::cell::kind), QStringLiteral("现金缴费"));
        break;
    case 42: {
        // The deposit's id from na_cbna, expected both in cell 7 and in the last cell of Q001's
        // row.
        const QString bid = w.env.value(QStringLiteral("select bid::text from na_cbna where usernum = 'Q001'"));
        QCOMPARE(first, (QStringList{QStringLiteral("Q001"), QStringLiteral("钱七"), QStringLiteral("2012-03-01 08:00:00"),
                                     QStringLiteral("收费员"), QStringLiteral("50.00"), QString(),
                                     QStringLiteral("幸福路Q001"), bid, QStringLiteral("0"), QString(), QString(), bid}));
        break;
    }
    case 45:
        // The balance left as plain decimal text.
        QCOMPARE(first, (QStringList{QStringLiteral("K001"), QStringLiteral("李五"), QStringLiteral("2012-03-05 10:00:00"),
                                     QStringLiteral("收费员"), QStringLiteral("35.00"), QStringLiteral("265"),
                                     QStringLiteral("幸福路K001"), kid, QStringLiteral("0"), QString(), QString(), kid}));
        break;
    case 63: {
        // The refund's id. It is the last cell of U001's row, and the row's kind cell names how
        // the undone payment was made.
        const QString eid = w.env.value(QStringLiteral("select eid::text from wa_exit where usernum = 'U001'"));
        QCOMPARE(first, (QStringList{QStringLiteral("U001"), QStringLiteral("赵六"), QStringLiteral("2012-03-12 11:00:00"),
                                     QStringLiteral("李四"), QStringLiteral("35.00"), QStringLiteral("收错户"),
                                     QStringLiteral("幸福路U001"), QStringLiteral("现金缴费"), QStringLiteral("0"),
                                     QString(), QString(), eid}));
        // Row 1 is Q001's balance pay-out, whose kind cell reads as a prepaid refund.
        QCOMPARE(w.list().cell(1, records::cell::kind), QStringLiteral("预存水费"));
        break;
    }
    }
    // The columns the shell titled show the first eight cells.
    QCOMPARE(w.list().columnCountShown(), 8);
}

void TestRecordsPage::emptyListing()
{
    Window w;
    w.show(34);
    RecordFilter f;
    f.from = QDate(2011, 1, 1);
    f.to = QDate(2011, 12, 31);
    QVERIFY(w.page().listRecords(f));
    // With no records in 2011, the list holds only the totals row, with the padded zero amount.
    QCOMPARE(w.list().count(), 1);
    QCOMPARE(w.list().rowCells(0), totalsOf(kPadded0, 7));
    QCOMPARE(w.form->P4_Label->text(), QStringLiteral("共查询到数据:0条"));
}

void TestRecordsPage::filters_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("customers");
    const QStringList both{QStringLiteral("K001"), QStringLiteral("A001")};
    // A typed % keeps both March payments, so it works as a match-anything pattern.
    QTest::newRow("typed % matches anything") << 34 << "username" << "%" << both;
    // Empty text sets no restriction at all.
    QTest::newRow("empty text matches every record") << 34 << "username" << "" << both;
    // A typed underscore stands for exactly one character. It matches A001's two-character name,
    // while two underscores match nothing.
    QTest::newRow("typed _ is one character") << 34 << "username" << "张_" << QStringList{QStringLiteral("A001")};
    QTest::newRow("typed __ is two") << 34 << "username" << "张__" << QStringList();
    QTest::newRow("part of a name") << 34 << "username" << "五" << QStringList{QStringLiteral("K001")};
    // Customer numbers match without regard to case: "a0" finds A001.
    QTest::newRow("number, case does not count") << 34 << "usernum" << "a0" << QStringList{QStringLiteral("A001")};
    QTest::newRow("address") << 42 << "homework" << "Q001" << QStringList{QStringLiteral("Q001")};
    QTest::newRow("collector") << 63 << "man" << "李" << QStringList{QStringLiteral("U001")};
    // A single quote is taken as a plain character. It finds no rows, and the listing still
    // succeeds.
    QTest::newRow("a quote is a character") << 34 << "username" << "'" << QStringList();
    // Kind 0 keeps the cash payment (A001) and kind 1 the balance payment (K001).
    QTest::newRow("kind 0") << 34 << "kind" << "0" << QStringList{QStringLiteral("A001")};
    QTest::newRow("kind 1") << 61 << "kind" << "1" << QStringList{QStringLiteral("K001")};
    // Kind 99 on refunds matches that value exactly, keeping only Q001's balance pay-out.
    QTest::newRow("kind 99 exactly") << 63 << "kind" << "99" << QStringList{QStringLiteral("Q001")};
    // On deposits the kind is ignored, so both March deposits stay.
    QTest::newRow("kind of a deposit ignored") << 42 << "kind" << "0"
                                               << QStringList{QStringLiteral("Q001"), QStringLiteral("K001")};
    // One day is the period from that day to that day, and it includes the records made during the
    // day.
    QTest::newRow("one day") << 34 << "day" << "2012-03-16" << QStringList{QStringLiteral("A001")};
    QTest::newRow("a day without records") << 34 << "day" << "2012-03-15" << QStringList();
}

void TestRecordsPage::filters()
{
    QFETCH(int, code);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, customers);
    Window w;
    w.show(code);
    // Each row changes one field of the March filter, so the row's text is the only extra
    // condition.
    RecordFilter f = Window::march();
    if (field == QLatin1String("username"))
        f.username = text;
    else if (field == QLatin1String("usernum"))
        f.usernum = text;
    else if (field == QLatin1String("homework"))
        f.homework = text;
    else if (field == QLatin1String("man"))
        f.man = text;
    else if (field == QLatin1String("kind"))
        f.kind = text.toInt();
    else if (field == QLatin1String("day"))
        f.from = f.to = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    QVERIFY(w.page().listRecords(f));
    QCOMPARE(w.captions(), customers + QStringList{QStringLiteral("合计:")});
}

// What the filter dialog offers follows the code; its answer is the filter.
void TestRecordsPage::filterDialogFollowsTheCode()
{
    Window w;
    // One dialog object serves every code. Each showing of it must reset what the previous code or
    // entry left.
    TSel_Dlg &d = *w.page().Sel_Dlg;
    struct Case {
        int code;
        bool invoice, kind;
        int entries;
    };
    // The cases start and end with code 63. The second showing of 63 checks that the state left by
    // 34, 42, 45 and 61 does not carry over.
    for (const Case &c : {Case{63, false, true, 4}, Case{34, true, true, 3}, Case{42, true, false, 3},
                          Case{45, false, false, 3}, Case{63, false, true, 4}, Case{61, true, true, 3}}) {
        w.show(c.code);
        // Leftover state set before each showing. FormShow must clear all of it.
        d.CheckBox1->setChecked(true);
        d.Edit1->setText(QStringLiteral("x"));
        d.Confirmed = true;
        d.FormShow();
        QCOMPARE(d.CheckBox5->isVisibleTo(&d), c.invoice);
        QCOMPARE(d.Edit5->isVisibleTo(&d), c.invoice);
        QCOMPARE(d.CheckBox6->isVisibleTo(&d), c.kind);
        QCOMPARE(d.ComboBox2->isVisibleTo(&d), c.kind);
        // Code 63 offers 4 kinds and the others 3. Even where the kind is hidden, no kind is
        // preselected.
        QCOMPARE(d.ComboBox2->count(), c.entries);
        QCOMPARE(d.ComboBox2->currentIndex(), -1);
        QVERIFY(!d.Confirmed);
        QVERIFY(!d.CheckBox1->isChecked());
        QVERIFY(d.CheckBox2->isChecked());
        QCOMPARE(d.Edit1->text(), QString());
        QCOMPARE(d.Date1->date(), QDate(2012, 3, 1));
        // Start and end are the first of the catalog's month and the catalog's day, here 03-01 and
        // 03-20.
        QCOMPARE(d.Date2->date(), QDate(2012, 3, 20));
    }
    // The operators' names, in the order the table gives them (T01, the
    // workstation's, T02 and T09, the fixture's collector).
    QCOMPARE(d.ComboBox1->count(), 3);
    QCOMPARE(d.ComboBox1->itemText(0), QStringLiteral("李四"));

    // Code 61 now: "预存余额" is gone again.
    d.CheckBox6->setChecked(true);
    // The last case left code 61 in place, so index 2 among its 3 entries becomes kind 2 in the
    // filter.
    d.ComboBox2->setCurrentIndex(2);
    d.CheckBox2->setChecked(false);
    d.CheckBox4->setChecked(true);
    d.ComboBox1->setEditText(QStringLiteral("王"));
    RecordFilter f = d.filter();
    // The typed operator text goes into the filter's man field. The name and number fields, whose
    // boxes are not ticked, stay unset.
    QCOMPARE(f.kind, std::optional<int>(2));
    QCOMPARE(f.man, std::optional<QString>(QStringLiteral("王")));
    QVERIFY(!f.username);
    QVERIFY(!f.usernum);

    // A start after the end is refused and the dialog stays.
    d.Date1->setDate(QDate(2012, 3, 21));
    // 03-21 is after the end date 03-20, so the dialog refuses it and reports the error.
    d.BitBtn1Click();
    QCOMPARE(w.fm.lastText(), QStringLiteral("查询起始日期不能大于终于日期."));
    QCOMPARE(w.fm.shown.last().caption, QStringLiteral("错误"));
    QVERIFY(!d.Confirmed);
    // An equal start and end are accepted.
    d.Date1->setDate(QDate(2012, 3, 20));
    d.BitBtn1Click();
    QVERIFY(d.Confirmed);
}

// "查询" through the main window: the dialog shown modally, "预存余额" chosen
// on code 63 lists exactly the balance refunds.
void TestRecordsPage::queryThroughTheDialog()
{
    Window w;
    w.show(63);
    TSel_Dlg *d = w.page().Sel_Dlg;
    // The dialog runs modally inside dispatch().run. A zero-delay timer makes its choices only
    // once the dialog's event loop is running.
    QTimer::singleShot(0, d, [d] {
        d->CheckBox6->setChecked(true);
        // The entry is looked up by text because the index of "预存余额" depends on the code.
        d->ComboBox2->setCurrentIndex(d->ComboBox2->findText(QStringLiteral("预存余额")));
        d->BitBtn1->click();
    });
    // run returns once the dialog closes and the listing it triggered has finished.
    QVERIFY(shell::dispatch().run(QStringLiteral("P4_BQUERY"), w.form->context()));
    QCOMPARE(w.captions(), (QStringList{QStringLiteral("Q001"), QStringLiteral("合计:")}));
    QCOMPARE(w.list().cell(0, records::cell::kind), QStringLiteral("预存水费"));

    // "放弃" lists nothing new.
    QTimer::singleShot(0, d, [d] { d->BitBtn2->click(); });
    QVERIFY(shell::dispatch().run(QStringLiteral("P4_BQUERY"), w.form->context()));
    QCOMPARE(w.captions(), (QStringList{QStringLiteral("Q001"), QStringLiteral("合计:")}));
}

// Past the catalog's midnight the workstation's date may still be the day
// before (a clock a little behind, or another zone): the period the dialog
// proposes ends on the catalog's day, so a deposit just taken is listed.
void TestRecordsPage::periodIsTheCatalogs()
{
    Window w;
    // The workstation reads 03-31 23:50, while the deposit below is dated after the catalog's
    // midnight.
    w.clock.set(QDateTime(QDate(2012, 3, 31), QTime(23, 50)));
    w.env.deposit(QStringLiteral("K001"), Money::fromYuan(20), QStringLiteral("2012-04-01 00:10:00"));
    w.show(42);
    TSel_Dlg &d = *w.page().Sel_Dlg;
    d.FormShow();
    // Both dates come from the catalog's day, 04-01. As the first of its month, that day is both
    // the start and the end.
    QCOMPARE(d.Date1->date(), QDate(2012, 4, 1));
    QCOMPARE(d.Date2->date(), QDate(2012, 4, 1));
    QVERIFY(w.page().listRecords(d.filter()));
    QCOMPARE(w.captions(), (QStringList{QStringLiteral("K001"), QStringLiteral("合计:")}));
}

// A period day the calendar has not (typed as the operator types it) is
// refused by the dialog, which stays open with the day as typed: the list
// keeps what it showed, and no query is run for days nobody asked for.
void TestRecordsPage::impossibleDaysAskNothing()
{
    Window w;
    w.show(34);
    // A first listing fills the list. Its captions are kept so the test can show that no refused
    // entry changed them.
    QVERIFY(w.page().listRecords(Window::march()));
    const QStringList before = w.captions();
    QVERIFY(before.size() > 1);
    TSel_Dlg *d = w.page().Sel_Dlg;
    QStringList typed;
    bool stayedOpen = true;
    // Runs inside the modal dialog. Each impossible day is typed into one field and confirmed, and
    // the dialog must stay open and unconfirmed after each try.
    QTimer::singleShot(0, d, [&] {
        for (TDayEdit *field : {d->Date1, d->Date2}) {
            for (const QString &digits : dayfield::kImpossibleDays) {
                dayfield::type(field, digits);
                typed << field->text();
                d->BitBtn1->click();
                stayedOpen = stayedOpen && d->isVisible() && !d->Confirmed;
            }
            // Gives the field a valid day before moving on, so the end field's tries are not
            // refused for the start field.
            field->setDate(QDate(2012, 3, 20));
        }
        // Cancel ends the modal run, so run returns without a listing.
        d->BitBtn2->click();
    });
    QVERIFY(shell::dispatch().run(QStringLiteral("P4_BQUERY"), w.form->context()));
    QVERIFY(stayedOpen);
    // 5 impossible days for each of the 2 fields gives 10 typed texts. The index i % 5 maps each
    // text back to the day that was typed.
    QCOMPARE(typed.size(), 10);
    for (int i = 0; i < typed.size(); ++i)
        QCOMPARE(typed[i], dayfield::dayText(dayfield::kImpossibleDays[i % 5]));
    QStringList expected;
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("查询起始日期不正确.");
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("查询终止日期不正确.");
    // Five start-date errors, then five end-date errors, matching the order the fields were tried
    // in.
    QCOMPARE(w.fm.texts(), expected);
    for (const FakeMessenger::Shown &m : w.fm.shown) {
        QCOMPARE(m.caption, QStringLiteral("错误"));
        QCOMPARE(m.icon, Messenger::Icon::Error);
    }
    QCOMPARE(w.captions(), before);
}

// A listing that fails on its way through the rows leaves no half list
// (whose last row would pass for the totals row) and no count.
void TestRecordsPage::failingListingEmptiesTheList()
{
    Window w;
    w.show(63);
    QVERIFY(w.page().listRecords(Window::march()));
    // Two refunds plus the totals row.
    QCOMPARE(w.list().count(), 3);
    // The largest refund id. The function below raises only on that id, so the first row can be
    // read before the failure.
    const qint64 second = w.env.value(QStringLiteral("select max(eid) from wa_exit")).toLongLong();
    Database &o = w.env.cat.owner();
    // Created through the owner connection, since the form's connection is not used for the
    // function, the security setting or the policy.
    o.exec(QStringLiteral("create function records_test_boom(i integer) returns boolean language plpgsql as $$ "
                          "begin if i = %1 then raise exception 'boom'; end if; return true; end $$")
               .arg(second));
    o.exec(QStringLiteral("alter table wa_exit enable row level security"));
    // With this policy, every row read from wa_exit calls the function. Reading the second refund
    // makes the select fail partway through.
    o.exec(QStringLiteral("create policy boom on wa_exit for select using (records_test_boom(eid))"));
    QVERIFY(!w.page().listRecords(Window::march()));
    // Nothing is left of the rows read before the failure, so no record row can pass for the
    // totals row.
    QCOMPARE(w.list().count(), 0);
    // The count label is blanked as well.
    QCOMPARE(w.form->P4_Label->text(), QString());
    QCOMPARE(w.fm.lastText(), QStringLiteral("数据库异常错误!"));
    QCOMPARE(w.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown.last().icon, Messenger::Icon::Error);
}

void TestRecordsPage::balances_data()
{
    QTest::addColumn<bool>("ranged");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<QString>("usernum");
    QTest::addColumn<QStringList>("customers");
    QTest::addColumn<QString>("total");
    // Without a range, every customer above 0 is listed, largest first: D001 with 1000 and K001
    // with 265, 1265.00 in all.
    QTest::newRow("above 0, largest first") << false << 0 << 0 << "" << QStringList{"D001", "K001"} << " 1265.00";
    // The upper bound 1000 is included, so D001's 1000.00 is still listed.
    QTest::newRow("0 to 1000 includes 1000") << true << 0 << 1000 << "" << QStringList{"D001", "K001"} << " 1265.00";
    // Lower 265 leaves K001's 265.00 out, so the lower bound excludes its own value.
    QTest::newRow("above 265") << true << 265 << 1000000 << "" << QStringList{"D001"} << " 1000.00";
    QTest::newRow("up to 999") << true << 0 << 999 << "" << QStringList{"K001"} << "  265.00";
    // A range from -1 to 0 lists the three zero balances (A001 never deposited, Q001 paid out,
    // U001 only paid cash), with a zero total.
    QTest::newRow("from below 0 lists 0") << true << -1 << 0 << "" << QStringList{"A001", "Q001", "U001"} << kPadded0;
    // Spaces around the typed number are trimmed, and "k0" finds K001 without regard to case.
    QTest::newRow("number, trimmed") << false << 0 << 0 << " k0 " << QStringList{"K001"} << "  265.00";
}

void TestRecordsPage::balances()
{
    QFETCH(bool, ranged);
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(QString, usernum);
    QFETCH(QStringList, customers);
    QFETCH(QString, total);
    Window w;
    // Code 44 is where the balance filter is used.
    w.show(44);
    records::BalanceFilter f;
    f.usernum = usernum;
    if (ranged)
        f.range = std::make_pair(qint64(lower), qint64(upper));
    QVERIFY(w.page().listBalances(f));
    QCOMPARE(w.captions(), customers + QStringList{QStringLiteral("合计:")});
    // Balance rows have 8 cells, so the totals row has 3 trailing empty cells.
    QCOMPARE(w.list().rowCells(w.list().count() - 1), totalsOf(total, 3));
    // Like the totals row, the count here covers customer rows only.
    QCOMPARE(w.form->P4_Label->text(), QStringLiteral("查询到有存款的用户共:%1人").arg(customers.size()));
    if (customers.first() == QLatin1String("D001"))
        QCOMPARE(w.list().rowCells(0),
                 (QStringList{QStringLiteral("D001"), QStringLiteral("周八"), QStringLiteral("WD001"), QStringLiteral("0"),
                              QStringLiteral("1000.00"), QStringLiteral("138D001"), QStringLiteral("幸福路D001"),
                              QString()}));
}

// The balance filter: reset at every showing, bounds checked, its answer
// the filter.
void TestRecordsPage::balanceFilterDialog()
{
    Window w;
    TUmoneySel_Dlg &d = *w.page().UmoneySel_Dlg;
    // The upper box stops at 1000000 and starts at 1000.
    QCOMPARE(d.SpinEdit2->maximum(), 1000000);
    QCOMPARE(d.SpinEdit2->value(), 1000);
    d.Edit1->setText(QStringLiteral("K"));
    d.CheckBox3->setChecked(true);
    // The lower box accepts negative values.
    d.SpinEdit1->setValue(-5);
    QCOMPARE(d.SpinEdit1->value(), -5);
    d.SpinEdit2->setValue(2000000);
    // A value above the maximum is clamped to 1000000.
    QCOMPARE(d.SpinEdit2->value(), 1000000);
    d.Confirmed = true;
    // Showing the dialog resets the number text, the tick, both bounds and the confirmation.
    d.FormShow();
    QCOMPARE(d.Edit1->text(), QString());
    QVERIFY(!d.CheckBox3->isChecked());
    QCOMPARE(d.SpinEdit1->value(), 0);
    QCOMPARE(d.SpinEdit2->value(), 1000);
    QVERIFY(!d.Confirmed);
    // With the range box unticked, the filter has no range.
    QVERIFY(!d.filter().range);

    d.CheckBox3->setChecked(true);
    d.SpinEdit1->setValue(300);
    d.SpinEdit2->setValue(200);
    // A minimum of 300 above a maximum of 200 is refused, and the dialog stays unconfirmed.
    d.BitBtn1Click();
    QCOMPARE(w.fm.lastText(), QStringLiteral("用户余额最小值不能>最大值!"));
    QCOMPARE(w.fm.shown.last().caption, QStringLiteral("错误"));
    QVERIFY(!d.Confirmed);
    d.SpinEdit2->setValue(300);
    d.BitBtn1Click();
    QVERIFY(d.Confirmed);
    // With the box ticked, equal bounds are accepted and give the range 300 to 300.
    QCOMPARE(d.filter().range, std::make_optional(std::make_pair(qint64(300), qint64(300))));
    // Unticked, the bounds do not count.
    d.CheckBox3->setChecked(false);
    d.SpinEdit2->setValue(0);
    // With the box unticked, 300 over 0 is not checked.
    d.BitBtn1Click();
    QVERIFY(d.Confirmed);

    // A payment type the page does not know shows its number.
    QCOMPARE(records::paymentTypeText(7), QStringLiteral("7"));
}

// The Part's locate: from the totals row to the first row and on; each press
// finds the next match below; nothing once none is left.
void TestRecordsPage::locate()
{
    Window w;
    w.show(63);
    RecordFilter f = Window::march();
    QVERIFY(w.page().listRecords(f));
    TRecordsPage &p = w.page();
    // The locate box starts on the name field.
    QCOMPARE(p.p4_ComboBox1->currentText(), QStringLiteral("用户姓名"));
    // The search starts from the totals row, which sits past the last record, and wraps to the
    // first row.
    w.list().selectRow(w.list().count() - 1);
    p.p4_Edit1->setText(QStringLiteral(" 七 "));
    // The text is trimmed to "七". Row 1 (Q001) is the only name with it, so the next press finds
    // nothing further down and the selection stays.
    p.BitBtn2Click();
    QCOMPARE(w.list().currentRow(), 1);
    p.BitBtn2Click();
    QCOMPARE(w.list().currentRow(), 1);
    // Index 0 searches another column. "001" is in both rows, so the presses move 0, then 1, then
    // stay on 1.
    p.p4_ComboBox1->setCurrentIndex(0);
    p.p4_Edit1->setText(QStringLiteral("001"));
    w.list().clearSelectionRow();
    p.BitBtn2Click();
    QCOMPARE(w.list().currentRow(), 0);
    p.BitBtn2Click();
    QCOMPARE(w.list().currentRow(), 1);
    p.BitBtn2Click();
    QCOMPARE(w.list().currentRow(), 1);
    // Case counts.
    p.p4_Edit1->setText(QStringLiteral("q001"));
    w.list().clearSelectionRow();
    // With case counting, "q001" does not reach Q001 at row 1, so the current row stays at 0.
    p.BitBtn2Click();
    QCOMPARE(w.list().currentRow(), 0);
}

// Each code prints its own report, the totals row last.
void TestRecordsPage::prints()
{
    Window w;
    // Captures each print as a file in the temporary folder, so prints can be counted and their
    // text read.
    report::CaptureOutput capture(w.dir.path());
    struct Case {
        int code;
        QStringList texts;
    };
    const QList<Case> cases{
        {34, {"岚溪水厂用户缴费明细表", "缴费时间", "收款金额(元)", "缴费方式", "预存扣款", "73.00"}},
        {42, {"岚溪水厂预存费用明细表", "预存时间", "经办人", "预存金额(元)", "流水号", "350.00"}},
        {45, {"岚溪水厂扣款明细表", "扣费时间", "扣后余额(元)", "265", "35.00"}},
        {63, {"岚溪水厂 退水费记录", "退费时间", "退费原因", "原缴费方式", "收错户", "预存水费", "85.00"}},
        {62, {"岚溪水厂用户余额表", "最后抄表", "预存余额(元)", "联系电话", "138K001", "1265.00"}},
    };
    int printed = 0;
    for (const Case &c : cases) {
        w.show(c.code);
        // Code 62 is a balance report, so it needs the balance listing. An empty filter gives the
        // 1265.00 total.
        if (c.code == 62)
            QVERIFY(w.page().listBalances({}));
        else
            QVERIFY(w.page().listRecords(Window::march()));
        w.page().P4_bPRINTClick();
        // One more file for every print, whether or not pdftotext can be run.
        QCOMPARE(capture.files.size(), ++printed);
        // Without pdftotext, only the file count is checked.
        if (!testsupport::havePdfToText())
            continue;
        const QString text = testsupport::pdfText(capture.files.last());
        for (const QString &t : c.texts)
            QVERIFY2(text.contains(t), qPrintable(QStringLiteral("code %1: %2 not in\n%3").arg(c.code).arg(t, text)));
        QVERIFY(text.contains(QStringLiteral("合计:")));
        // Whitespace is removed before the page marker is looked for.
        QVERIFY(testsupport::compact(text).contains(QStringLiteral("第1页")));
    }
    // frReport48: caption, sub-items 0 to 4 and sub-item 6; the address not.
    // A code of another page prints nothing here.
    QVERIFY(!records::listReport(w.list(), 32, w.form->UnitName));
    w.show(63);
    QVERIFY(w.page().listRecords(Window::march()));
    const auto refunds = records::listReport(w.list(), 63, w.form->UnitName);
    QVERIFY(refunds);
    const report::RowSource *rows = refunds->rows();
    // The two refunds plus the totals row.
    QCOMPARE(rows->count(), 3);
    QStringList cells;
    for (int n = 1; n <= 8; ++n)
        cells << rows->value(0, QStringLiteral("CELL%1").arg(n)).value_or(QStringLiteral("-"));
    // CELL7 holds sub-item 6, the original payment kind. The address that comes before it in the
    // list is skipped.
    QCOMPARE(cells, (QStringList{QStringLiteral("U001"), QStringLiteral("赵六"), QStringLiteral("2012-03-12 11:00:00"),
                                 QStringLiteral("李四"), QStringLiteral("35.00"), QStringLiteral("收错户"),
                                 QStringLiteral("现金缴费"), QString()}));
}

// The export writes the list with the code's masks: customer numbers and
// times as text, amounts as numbers.
void TestRecordsPage::exportKeepsTexts()
{
    Window w;
    w.show(34);
    QVERIFY(w.page().listRecords(Window::march()));
    QueuedFileChooser chooser;
    const QString path = w.dir.filePath(QStringLiteral("payments.xlsx"));
    // The queued chooser gives this path as the save location, so no file dialog opens.
    chooser.answers << path;
    w.page().P4_ExcelClick();
    QString error;
    const auto sheet = workbook::readFirstSheet(path, &error);
    QVERIFY2(sheet, qPrintable(error));
    // A header row, the two payments and the totals row.
    QCOMPARE(sheet->usedRows(), 4);
    QCOMPARE(sheet->text(1, 1), QStringLiteral("用户户号"));
    QCOMPARE(sheet->text(2, 1), QStringLiteral("K001"));
    // Customer numbers are written as text and amounts as numbers.
    QCOMPARE(sheet->cell(2, 1).kind, workbook::CellKind::Text);
    QCOMPARE(sheet->cell(2, 5).kind, workbook::CellKind::Number);
    QCOMPARE(sheet->text(4, 1), QStringLiteral("合计:"));
    // A successful export shows no message.
    QCOMPARE(w.fm.shown.size(), 0);
}

// Row operations act on a selected record row only.
void TestRecordsPage::rowOperationsNeedARecordRow()
{
    Window w;
    w.show(61);
    QVERIFY(w.page().listRecords(Window::march()));
    int shown = 0;
    QTimer watcher;
    // Every 10 ms, closes whatever modal window is open and counts it. A dialog opened by a
    // handler thus ends instead of blocking the test.
    QObject::connect(&watcher, &QTimer::timeout, [&shown] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            ++shown;
            m->close();
        }
    });
    watcher.start(10);
    // First with no row selected, then on the totals row. No handler may open a dialog or show a
    // message in either case.
    for (int row : {-1, w.list().count() - 1}) {
        if (row < 0)
            w.list().clearSelectionRow();
        else
            w.list().selectRow(row);
        for (const char *key : {"P4_Bupdate", "P4_OutMoney", "P4_BText", "P4_FPH"})
            shell::dispatch().run(QString::fromLatin1(key), w.form->context());
    }
    QCOMPARE(shown, 0);
    QCOMPARE(w.fm.shown.size(), 0);

    // "发票号" on a payment from the balance is refused.
    w.list().selectRow(0);
    w.page().P4_FPHClick();
    QCOMPARE(w.fm.lastText(), QStringLiteral("[预存扣款]用户不在此处开据发票!"));
    QCOMPARE(w.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown.last().icon, Messenger::Icon::Error);

    // "退款" on a record: the dialog, then the count recounted.
    w.list().selectRow(1);
    // Row 1 is A001's cash payment. The refund dialog opens with its number, and the label is
    // counted again afterwards.
    shell::dispatch().run(QStringLiteral("P4_OutMoney"), w.form->context());
    // Waits until the watcher has closed the refund dialog.
    QTRY_COMPARE(shown, 1);
    QCOMPARE(w.page().EXMONEY_DLG->Edit1->text(), QStringLiteral("A001"));
    QCOMPARE(w.form->P4_Label->text(), QStringLiteral("共查询到数据:2条"));

    // "单据": the bills of the selected payment.
    w.list().selectRow(0);
    shell::dispatch().run(QStringLiteral("P4_BText"), w.form->context());
    // Row 0's bills dialog shows K001 and the 35.00 amount paid.
    QTRY_COMPARE(shown, 2);
    QCOMPARE(w.page().Text_Dlg->Edit2->text(), QStringLiteral("K001"));
    QCOMPARE(w.page().Text_Dlg->Edit6->text(), QStringLiteral("35.00"));
}

// "删除" on deposits lowers a balance: only with right 17, as "修改".
void TestRecordsPage::deleteNeedsRight17()
{
    Window w;
    // Cleared before the page is shown, since the buttons take their state when the code is shown.
    w.form->Rights[17] = false;
    w.show(42);
    // Delete stays visible on deposits but cannot be used, and neither can update.
    QVERIFY(w.form->P4_DEL->isVisibleTo(w.form.get()));
    QVERIFY(!w.form->P4_DEL->isEnabled());
    QVERIFY(!w.form->P4_Bupdate->isEnabled());
    QVERIFY(w.page().listRecords(Window::march()));
    w.list().selectRow(0);
    bool opened = false;
    // If either handler opened a modal dialog, this timer would see it and close it.
    QTimer::singleShot(0, [&opened] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            opened = true;
            m->close();
        }
    });
    // The handlers are called directly, bypassing the disabled buttons, so the right is checked
    // inside them as well.
    w.page().P4_DELClick();
    w.page().P4_BupdateClick();
    QCoreApplication::processEvents();
    QVERIFY(!opened);
    // The edit dialog was not even loaded.
    QVERIFY(!w.page().MX_Dlg->loaded());

    w.form->Rights[17] = true;
    w.show(45);
    // Showing another code and then 42 again applies the restored right, which re-enables update.
    w.show(42);
    QVERIFY(w.form->P4_Bupdate->isEnabled());
}

QTEST_MAIN(TestRecordsPage)
#include "test_records_page.moc"
