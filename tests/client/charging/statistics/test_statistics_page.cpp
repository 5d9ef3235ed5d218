// The statistics page of the main window, offscreen: the page set-up of each
// navigation code, the panels' checks and presets, the reports in the list
// with their totals rows, the export read back, the prints, and a database
// failure.
#include "statistics_env.h"

#include "client/charging/statistics/statistics_page.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/client/foundation/shell/shellfakes.h"
#include "tests/support/fakemessenger.h"

#include <QBrush>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace stattest;
using namespace statistics;

namespace {

// The main window of a logged-in operator on the fixture's catalog, the
// clock on 2012-03-16.
struct Window {
    // The catalog; when the constructor gets true it is filled with the fixture.
    Env env;
    TestClock clock;
    QTemporaryDir dir;
    FakeMessenger fm;
    std::unique_ptr<TForm1> form;

    explicit Window(bool withMonth = true)
    {
        if (withMonth)
            env.fixture();
        // The clock is fixed, so presets such as the users' first of the month come out as
        // 2012-03-01.
        clock.set(QDateTime(QDate(2012, 3, 16), QTime(10, 0)));
        shell::Services s;
        s.clock = &clock;
        s.programDir = dir.path();
        s.endProgram = [] {};
        form = std::make_unique<TForm1>(s);
        QString err;
        // The form's database is opened on the test catalog; if that fails the constructor throws,
        // so no test runs without one.
        if (!testsupport::openBound(form->db(), env.cat.params(), &err))
            throw DbError(err);
        // The operator and unit set here appear in the reports and prints: the unit name heads
        // every printed title.
        form->OperatorNum = QStringLiteral("001");
        form->OperatorName = QStringLiteral("王五");
        form->UnitName = QStringLiteral("岚溪水厂");
    }
    // Each call looks the page up on the form through TStatisticsPage::of.
    TStatisticsPage &page() { return *TStatisticsPage::of(*form); }
    ReportList &list() { return *form->ListView6; }
    // A failed QVERIFY returns only from this helper; the test is still marked failed.
    void open(int code) { QVERIFY(shell::dispatch().runCode(code, form->context(code))); }

    // The list's rows with trailing empty cells dropped and the rest joined by '/', like
    // trimmedRows in the catalog test.
    QStringList rows()
    {
        QStringList out;
        for (int r = 0; r < list().count(); ++r) {
            QStringList cells = list().rowCells(r);
            while (!cells.isEmpty() && cells.last().isEmpty())
                cells.removeLast();
            out << cells.join(u'/');
        }
        return out;
    }
    QStringList captions()
    {
        QStringList out;
        for (int k = 0; k < kColumns; ++k)
            out << list().column(k).title;
        return out;
    }
    // Runs the report of `code` on the fixture month.
    void run(int code)
    {
        // Opening the code first empties the list and sets up the panel; only then are the fixture
        // dates set and the report run.
        TStatisticsPage &p = page();
        open(code);
        switch (code) {
        case kUsers:
            // The users run over December 2011, grouped by reader.
            p.p7_Date1->setDate(QDate(2011, 12, 1));
            p.p7_Date2->setDate(QDate(2011, 12, 31));
            p.p7_ComboBox1->setCurrentIndex(0);
            p.userStatClick();
            break;
        // The mode radio is not touched here, so the reading report runs in whatever mode is
        // checked, month mode after an opening.
        case kReadings:
            p.p7_Date3->setDate(QDate(2012, 2, 1));
            p.readingStatClick();
            break;
        case kCollection:
            p.P7_Date4->setDate(QDate(2012, 3, 16));
            p.collectionStatClick();
            break;
        case kCash:
            p.P7_Date6->setDate(QDate(2012, 3, 1));
            p.cashStatClick();
            break;
        case kLedger:
            p.p7_SpinEdit1->setValue(2012);
            p.ledgerStatClick();
            break;
        }
    }
};

Qt::Alignment align(int a)
{
    // Maps the column set's align values: negative to left, 0 to centre, positive to right.
    return a < 0 ? Qt::AlignLeft : a == 0 ? Qt::AlignHCenter : Qt::AlignRight;
}

// A list cell and the cell read back from the workbook agree: the same text,
// or the same amount where the cell went out as a number.
bool sameCell(const QString &listed, const QString &read)
{
    // Text must match exactly unless both sides parse as Money to the same amount, as a cell
    // written as a number may read back in another format.
    if (listed == read)
        return true;
    const auto a = Money::parse(listed), b = Money::parse(read);
    return a && b && *a == *b;
}

} // namespace

class TestStatisticsPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void setUpByCode_data();
    void setUpByCode();
    void anotherReportStartsAtColumn0();
    void readerListAndModes();
    void ledgerViewSwitch();
    void userStatisticsChecksAndPresets();
    void readingStatisticsModes();
    void reportsWithTheirTotals();
    void totalsRowsOnAnEmptyCatalog();
    void yearRefused();
    void impossibleDatesAskNothing_data();
    void impossibleDatesAskNothing();
    void exportReadsBackTenColumns_data();
    void exportReadsBackTenColumns();
    void prints();
    void databaseFailureEmptiesTheList_data();
    void databaseFailureEmptiesTheList();
};

void TestStatisticsPage::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
    // The dispatch is cleared before the statistics codes are registered, so runCode in these
    // tests reaches only the statistics page.
    shell::dispatch().clear();
    charging::registerStatistics(shell::dispatch());
}

void TestStatisticsPage::setUpByCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("panel"); // index of P7_Panel1..5
    // The panel index of each code: collection 0, readings 1, users 2, cash 3, ledger 4.
    for (const auto &[code, panel] : {std::pair{kUsers, 2}, {kReadings, 1}, {kCollection, 0}, {kCash, 3}, {kLedger, 4}})
        QTest::newRow(qPrintable(QString::number(code))) << code << panel;
}

void TestStatisticsPage::setUpByCode()
{
    QFETCH(int, code);
    QFETCH(int, panel);
    Window w;
    TStatisticsPage &p = w.page();
    // A stale row, the home page, an odd date and an odd year, so the checks below show what
    // opening the code resets.
    w.list().addRow({QStringLiteral("old")});
    w.form->showHome();
    p.p7_Date1->setDate(QDate(2011, 1, 9));
    p.p7_SpinEdit1->setValue(2003);

    w.open(code);
    QCOMPARE(w.form->PageCode, code);
    QCOMPARE(w.form->currentPage(), int(TForm1::PageStatistics));
    // Opening a report empties the list.
    QCOMPARE(w.list().count(), 0);
    const ColumnSet set = columnSet(code);
    for (int k = 0; k < kColumns; ++k) {
        QCOMPARE(w.list().column(k).title, set.captions[size_t(k)]);
        QCOMPARE(w.list().column(k).width, set.widths[size_t(k)]);
    }
    // Column 0 is always left; columns 1 to 8 follow set.aligns[k - 1].
    QCOMPARE(w.list().column(0).align, Qt::Alignment(Qt::AlignLeft));
    for (int k = 1; k <= 8; ++k)
        QCOMPARE(w.list().column(k).align, align(set.aligns[size_t(k - 1)]));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(w.form->P7_Panels[size_t(i)]->isHidden(), i != panel);
    QCOMPARE(p.visibleReport(), code);
    QCOMPARE(p.P7_Byear->isHidden(), code != kUsers);
    QCOMPARE(p.p7_Bmon->isHidden(), code != kUsers);
    // The first of the current month, the current year.
    QCOMPARE(p.p7_Date1->date(), code == kUsers ? QDate(2012, 3, 1) : QDate(2011, 1, 9));
    // Only the ledger presets the year, to the clock's year.
    QCOMPARE(p.p7_SpinEdit1->value(), code == kLedger ? 2012 : 2003);
}

// A report scrolled to its right end (a column widened by the operator),
// then another report opened: the list shows the new report from its first
// column.
void TestStatisticsPage::anotherReportStartsAtColumn0()
{
    Window w;
    w.form->show();
    QScrollBar *bar = w.list().horizontalScrollBar();
    // Widening column 0 to 3000 makes the list scrollable; processEvents lets the bar take its new
    // range before it is moved to its end.
    auto scrollRight = [&] {
        w.list().setColumnWidth(0, 3000);
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        // False if the list could not scroll, which would make the checks below prove nothing.
        return bar->value() > 0;
    };
    w.run(kCollection);
    for (int code : {kUsers, kLedger, kCash, kReadings}) {
        QVERIFY(scrollRight());
        w.open(code);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
    }
    // Switching the ledger's view starts it again at column 0 too.
    w.run(kLedger);
    QVERIFY(scrollRight());
    // The ledger's view radio, which empties and re-captions the list.
    w.page().p7_RadioButton11->setChecked(true);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
}

void TestStatisticsPage::readerListAndModes()
{
    Window w;
    TStatisticsPage &p = w.page();
    // The year mode is checked before the opening, to show that opening the code resets it.
    p.p7_RadioButton1->setChecked(true);
    w.open(kReadings);
    QCOMPARE(p.p7_ComboBox2->count(), 2);
    QCOMPARE(p.p7_ComboBox2->itemText(0), QStringLiteral("李工"));
    QCOMPARE(p.p7_ComboBox2->itemText(1), QStringLiteral("周工"));
    // The hidden combo holds the reader numbers at the same indexes as the names.
    QCOMPARE(p.p7_ComboBox_z2->itemText(0), QStringLiteral("01"));
    QCOMPARE(p.p7_ComboBox_z2->itemText(1), QStringLiteral("02"));
    QVERIFY(p.p7_ComboBox_z2->isHidden());
    // No reader is preselected.
    QCOMPARE(p.p7_ComboBox2->currentIndex(), -1);
    // The month mode is set, the reader list disabled.
    QVERIFY(p.p7_RadioButton2->isChecked());
    QVERIFY(!p.p7_ComboBox2->isEnabled());
    QCOMPARE(p.p7_Label3->text(), QStringLiteral("统计月份"));
    QCOMPARE(p.p7_Date3->span(), TDayEdit::Span::Month);
    // The year mode enables the reader list and lets the date field take a year.
    p.p7_RadioButton1->setChecked(true);
    QVERIFY(p.p7_ComboBox2->isEnabled());
    QCOMPARE(p.p7_Label3->text(), QStringLiteral("统计年份"));
    QCOMPARE(p.p7_Date3->span(), TDayEdit::Span::Year);
    // A reader added since is listed at the next opening.
    w.env.cat.owner().exec(QStringLiteral("insert into bx_worker (wnum, wname) values ('03', '钱工')"));
    // The readers are loaded again at each opening, so 钱工 now appears.
    w.open(kReadings);
    QCOMPARE(p.p7_ComboBox2->count(), 3);
    QCOMPARE(p.p7_ComboBox_z2->itemText(2), QStringLiteral("03"));

    // The date field of the collection and cash periods.
    QCOMPARE(p.P7_Date4->span(), TDayEdit::Span::Day);
    // The collection date field follows radios 5 and 6: day, month or year.
    p.p7_RadioButton5->setChecked(true);
    QCOMPARE(p.P7_Date4->span(), TDayEdit::Span::Month);
    p.p7_RadioButton6->setChecked(true);
    QCOMPARE(p.P7_Date4->span(), TDayEdit::Span::Year);
    // The cash field takes a month, or a year once radio 8 is checked.
    QCOMPARE(p.P7_Date6->span(), TDayEdit::Span::Month);
    p.p7_RadioButton8->setChecked(true);
    QCOMPARE(p.P7_Date6->span(), TDayEdit::Span::Year);
}

void TestStatisticsPage::ledgerViewSwitch()
{
    Window w;
    TStatisticsPage &p = w.page();
    w.run(kLedger);
    // Twelve months and the totals row.
    QCOMPARE(w.list().count(), 13);
    QCOMPARE(w.list().column(7).title, QStringLiteral("小计(元)"));
    p.p7_RadioButton11->setChecked(true);
    // Switching the view clears the rows, since they belong to the other set of columns.
    QCOMPARE(w.list().count(), 0);
    const Captions volumes = columnSet(kLedger, LedgerView::Volumes).captions;
    QCOMPARE(w.captions(), QStringList(volumes.begin(), volumes.end()));
    QCOMPARE(w.list().column(7).title, QStringLiteral("每方均价(元)"));
    p.ledgerStatClick();
    // The same totals as the catalog's volume ledger.
    QCOMPARE(w.rows().last(), QStringLiteral("合计:/54/46/8/135.00/115.00/20.00/2.50/85.19%"));
    // Opening the code again keeps the chosen view's columns.
    w.open(kLedger);
    QCOMPARE(w.list().column(4).title, QStringLiteral("应收水费(元)"));
    p.p7_RadioButton10->setChecked(true);
    QCOMPARE(w.list().column(4).title, QStringLiteral("窗口收费金额"));
}

void TestStatisticsPage::userStatisticsChecksAndPresets()
{
    Window w;
    TStatisticsPage &p = w.page();
    w.open(kUsers);
    // From = to runs.
    p.p7_Date1->setDate(QDate(2011, 12, 1));
    p.p7_Date2->setDate(QDate(2011, 12, 1));
    // Index 4 groups by payment method.
    p.p7_ComboBox1->setCurrentIndex(4);
    p.userStatClick();
    // A one-day period is accepted: no message.
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(w.rows(), (QStringList{QStringLiteral("0/窗口收费/2011-12-01 至 2011-12-01/4/4/6/66.67%"),
                                    QStringLiteral("1/银行代扣/2011-12-01 至 2011-12-01/2/2/6/33.33%")}));
    QCOMPARE(w.list().column(0).title, QStringLiteral("编号"));
    QCOMPARE(w.list().column(1).title, QStringLiteral("收费方式"));
    // A day earlier is refused, before anything is run: the list stays.
    p.p7_Date2->setDate(QDate(2011, 11, 30));
    p.p7_ComboBox1->setCurrentIndex(0);
    p.userStatClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("建档日期的统计起点大于终点."));
    // The refusal comes before the list is touched: the two rows and the payment captions stay.
    QCOMPARE(w.list().count(), 2);
    QCOMPARE(w.list().column(1).title, QStringLiteral("收费方式"));
    // The groupings name the first two columns.
    const QList<std::pair<int, QStringList>> groupings{
        {0, {QStringLiteral("工号"), QStringLiteral("抄表员")}},
        {1, {QStringLiteral("编号"), QStringLiteral("街道名称")}},
        {2, {QStringLiteral("编号"), QStringLiteral("水价分类")}},
        {3, {QStringLiteral("编号"), QStringLiteral("用户状态")}}};
    p.p7_Date2->setDate(QDate(2011, 12, 31));
    for (const auto &[g, heads] : groupings) {
        p.p7_ComboBox1->setCurrentIndex(g);
        p.userStatClick();
        QCOMPARE(w.list().column(0).title, heads[0]);
        QCOMPARE(w.list().column(1).title, heads[1]);
    }
    // No totals row.
    QVERIFY(w.list().totalsRow() < 0);

    // Presets from 15 March 2012.
    p.p7_Date1->setDate(QDate(2012, 3, 15));
    // The year preset takes the year of the from-date: 1 January to 31 December.
    p.P7_ByearClick();
    QCOMPARE(p.p7_Date1->date(), QDate(2012, 1, 1));
    QCOMPARE(p.p7_Date2->date(), QDate(2012, 12, 31));
    p.p7_Date1->setDate(QDate(2012, 3, 15));
    // The month preset takes the month of the from-date, to its last day.
    p.p7_BmonClick();
    QCOMPARE(p.p7_Date1->date(), QDate(2012, 3, 1));
    QCOMPARE(p.p7_Date2->date(), QDate(2012, 3, 31));
    p.p7_Date1->setDate(QDate(2012, 2, 10));
    p.p7_BmonClick();
    // February 2012 is a leap month and ends on the 29th.
    QCOMPARE(p.p7_Date2->date(), QDate(2012, 2, 29));
}

void TestStatisticsPage::readingStatisticsModes()
{
    Window w;
    TStatisticsPage &p = w.page();
    w.run(kReadings);
    // Without the customers readingCoverage adds, 李工 has 6 customers here, not 8.
    QCOMPARE(w.rows(), (QStringList{QStringLiteral("2012-02/01/李工/6/6/3/3/50.00%"),
                                    QStringLiteral("2012-02/02/周工/0/0/0/0/0.00%"),
                                    QStringLiteral("合计:///6/6/3/3/50.00%")}));
    // The year mode wants a reader and leaves the list until then.
    p.p7_RadioButton1->setChecked(true);
    p.readingStatClick();
    // In year mode a reader must be chosen; the prompt has caption 提示 but still an error icon.
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("请选择某个抄表员.")});
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    // The refused run keeps the three month rows.
    QCOMPARE(w.list().count(), 3);
    p.p7_ComboBox2->setCurrentIndex(0);
    p.p7_Date3->setDate(QDate(2012, 6, 1));
    p.readingStatClick();
    // Twelve months for one reader, with no totals row, as in readingYearRows.
    QCOMPARE(w.list().count(), 12);
    QVERIFY(w.list().totalsRow() < 0);
    // March for 李工: 2/6 = 33.33%.
    QCOMPARE(w.rows()[2], QStringLiteral("2012-03/01/李工/6/6/2/4/33.33%"));
}

void TestStatisticsPage::reportsWithTheirTotals()
{
    Window w;
    TStatisticsPage &p = w.page();
    w.run(kCollection);
    QCOMPARE(w.rows(), (QStringList{QStringLiteral("2012年3月16日/001/王五/现金缴费/25.00/10.00/3.00/38.00/10"),
                                    QStringLiteral("2012年3月16日/001/王五/预存扣款/25.00/10.00/0.00/35.00/10"),
                                    QStringLiteral("2012年3月16日/002/赵敏/现金缴费/10.00/5.20/0.00/15.20/4"),
                                    QStringLiteral("合计:////60.00/25.20/3.00/88.20/24")}));
    // Radio 5 switches to the month, adding the bank deduction of the 15th to the totals.
    p.p7_RadioButton5->setChecked(true);
    p.collectionStatClick();
    QCOMPARE(w.rows().last(), QStringLiteral("合计:////115.00/46.80/22.50/184.30/46"));

    w.run(kCash);
    QCOMPARE(w.rows(), (QStringList{QStringLiteral("2012-03-10/002/赵敏/0/0.00/1/5.00/0/0.00/5.00"),
                                    QStringLiteral("2012-03-16/001/王五/1/38.00/2/350.00/1/-50.00/338.00"),
                                    QStringLiteral("2012-03-16/002/赵敏/1/10.20/0/0.00/0/0.00/10.20"),
                                    QStringLiteral("合计:///2/48.20/3/355.00/1/-50.00/353.20")}));
    // The totals row is red, the others are not.
    auto color = [&w](int row) {
        // Column 0's foreground brush is the row's text colour.
        return w.list().model()->data(w.list().model()->index(row, 0), Qt::ForegroundRole).value<QBrush>().color();
    };
    // Row 3 is the cash report's totals row.
    QCOMPARE(color(3), QColor(Qt::red));
    QVERIFY(color(0) != QColor(Qt::red));

    w.run(kLedger);
    QCOMPARE(w.list().count(), 13);
    QCOMPARE(w.rows()[1], QStringLiteral("2012-02/30/22/8/0.00/0.00/0.00/0.00/73.33%"));
    QCOMPARE(w.rows().last(), QStringLiteral("合计:/54/46/8/48.20/40.00/96.10/184.30/85.19%"));
    QCOMPARE(w.fm.texts(), QStringList());
}

void TestStatisticsPage::totalsRowsOnAnEmptyCatalog()
{
    // No fixture: readers but no customers, bills or payments.
    Window w(false);
    struct Case {
        int code;
        QStringList rows;
    };
    // The collection and cash reports still give a zero totals row; the readings give a row per
    // reader plus totals; the users give no totals row.
    const QList<Case> cases{
        {kCollection, {QStringLiteral("合计:////0.00/0.00/0.00/0.00/0")}},
        {kCash, {QStringLiteral("合计:///0/0.00/0/0.00/0/0.00/0.00")}},
        // The readers have no customers: a row each and the totals row.
        {kReadings, {QStringLiteral("2012-02/01/李工/0/0/0/0/0.00%"), QStringLiteral("2012-02/02/周工/0/0/0/0/0.00%"),
                     QStringLiteral("合计:///0/0/0/0/0.00%")}},
        {kUsers, {QStringLiteral("01/李工/2011-12-01 至 2011-12-31/0/0/0/0.00%"),
                  QStringLiteral("02/周工/2011-12-01 至 2011-12-31/0/0/0/0.00%")}},
    };
    for (const Case &c : cases) {
        w.run(c.code);
        QCOMPARE(w.rows(), c.rows);
    }
    w.run(kLedger);
    QCOMPARE(w.list().count(), 13);
    // Both ledger views of an empty year end in a zero totals row with rate "100%".
    QCOMPARE(w.rows().last(), QStringLiteral("合计:/0/0/0/0.00/0.00/0.00/0.00/100%"));
    w.page().p7_RadioButton11->setChecked(true);
    w.page().ledgerStatClick();
    QCOMPARE(w.rows().last(), QStringLiteral("合计:/0/0/0/0.00/0.00/0.00/0.00/100%"));

    // Without readers the month mode has no rows and no totals row.
    w.env.cat.owner().exec(QStringLiteral("delete from bx_worker"));
    // Without readers the month mode lists nothing and shows no message.
    w.run(kReadings);
    QCOMPARE(w.list().count(), 0);
    QCOMPARE(w.fm.texts(), QStringList());
}

void TestStatisticsPage::yearRefused()
{
    Window w;
    TStatisticsPage &p = w.page();
    w.run(kLedger);
    for (int year : {12, 999}) {
        w.fm.clear();
        // 12 and 999 are years yearArg refuses, since they are not four digits.
        p.p7_SpinEdit1->setValue(year);
        p.ledgerStatClick();
        // The refused year gets the same message as a failing database, and unlike the other
        // refusals it empties the list.
        QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("输入年份错误或数据库连接失败!")});
        QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
        QCOMPARE(w.list().count(), 0);
    }
}

void TestStatisticsPage::impossibleDatesAskNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("field");    // the field's object name
    QTest::addColumn<bool>("yearMode");    // the reading statistics by year
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("refusal");
    // Typed as six digits: month 13, month 00, and year 0000 with month 01.
    const QStringList months{QStringLiteral("202613"), QStringLiteral("202600"), QStringLiteral("000001")};
    QTest::newRow("user statistics from") << kUsers << "p7_Date1" << false << dayfield::kImpossibleDays
                                          << QStringLiteral("建档日期的统计起点不正确.");
    QTest::newRow("user statistics to") << kUsers << "p7_Date2" << false << dayfield::kImpossibleDays
                                        << QStringLiteral("建档日期的统计终点不正确.");
    QTest::newRow("reading month") << kReadings << "p7_Date3" << false << months << QStringLiteral("统计月份不正确!");
    // The year mode types only four digits.
    QTest::newRow("reading year") << kReadings << "p7_Date3" << true << QStringList{QStringLiteral("0000")}
                                  << QStringLiteral("统计年份不正确!");
    QTest::newRow("collection day") << kCollection << "P7_Date4" << false << dayfield::kImpossibleDays
                                    << QStringLiteral("统计日期不正确!");
    QTest::newRow("cash month") << kCash << "P7_Date6" << false << months << QStringLiteral("统计月份不正确!");
}

// A statistics day, month or year the calendar has not, typed as the
// operator types it, runs nothing: the list keeps the last report and the
// field its text, never a period nobody asked for.
void TestStatisticsPage::impossibleDatesAskNothing()
{
    QFETCH(int, code);
    QFETCH(QString, field);
    QFETCH(bool, yearMode);
    QFETCH(QStringList, typed);
    QFETCH(QString, refusal);
    Window w;
    TStatisticsPage &p = w.page();
    w.run(code);
    // The reading-year case first runs a year report, so the rows kept are the year's.
    if (yearMode) {
        p.p7_RadioButton1->setChecked(true);
        p.p7_ComboBox2->setCurrentIndex(0);
        p.p7_Date3->setDate(QDate(2012, 6, 1));
        p.readingStatClick();
    }
    const QStringList before = w.rows();
    QVERIFY(!before.isEmpty());
    // The field is found by object name among the form's TDayEdit children.
    auto *f = w.form->findChild<TDayEdit *>(field);
    QVERIFY(f);
    for (const QString &digits : typed) {
        w.fm.clear();
        // Typed as the operator would type it; the field must then count as wrong.
        dayfield::type(f, digits);
        QVERIFY(f->isWrong());
        const QString shown = f->displayText();
        switch (code) {
        case kUsers: p.userStatClick(); break;
        case kReadings: p.readingStatClick(); break;
        case kCollection: p.collectionStatClick(); break;
        case kCash: p.cashStatClick(); break;
        }
        QCOMPARE(w.fm.texts(), QStringList{refusal});
        QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
        QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
        // The last report is left as it was and the field keeps what was typed.
        QCOMPARE(w.rows(), before);
        QCOMPARE(f->displayText(), shown);
        // The typed year stays visible in the field.
        QVERIFY(shown.startsWith(digits.left(4)));
        // The presets count from the from-date: a wrong one moves no day.
        if (field == QLatin1String("p7_Date1")) {
            const QDate to = p.p7_Date2->date();
            w.fm.clear();
            p.P7_ByearClick();
            p.p7_BmonClick();
            QCOMPARE(w.fm.texts(), (QStringList{refusal, refusal}));
            QCOMPARE(p.p7_Date2->date(), to);
            QCOMPARE(f->displayText(), shown);
        }
    }
}

void TestStatisticsPage::exportReadsBackTenColumns_data()
{
    QTest::addColumn<int>("code");
    // The report codes are consecutive from kUsers to kLedger.
    for (int code = kUsers; code <= kLedger; ++code)
        QTest::newRow(qPrintable(QString::number(code))) << code;
}

void TestStatisticsPage::exportReadsBackTenColumns()
{
    QFETCH(int, code);
    Window w;
    w.run(code);
    QVERIFY(w.list().count() > 0);
    QueuedFileChooser chooser;
    const QString path = w.dir.filePath(QStringLiteral("statistics.xlsx"));
    // The chooser's queued answer takes the place of the save dialog.
    chooser.answers = {path};
    w.page().P7_ExcelClick();
    QCOMPARE(w.fm.texts(), QStringList());
    const auto sheet = workbook::readFirstSheet(path);
    QVERIFY(sheet);
    // The sheet holds the captions in row 1 and a row per list row after it; its rows and columns
    // count from 1.
    QCOMPARE(sheet->usedRows(), w.list().count() + 1);
    for (int c = 1; c <= kColumns; ++c)
        QCOMPARE(sheet->text(1, c), w.list().column(c - 1).title);
    for (int r = 0; r < w.list().count(); ++r)
        for (int c = 1; c <= kColumns; ++c)
            QVERIFY2(sameCell(w.list().cell(r, c - 1), sheet->text(r + 2, c)),
                     qPrintable(QStringLiteral("row %1 column %2: listed \"%3\", read \"%4\"")
                                    .arg(r).arg(c).arg(w.list().cell(r, c - 1), sheet->text(r + 2, c))));
    // Numbers with leading zeros stay text where the mask says so.
    if (code == kCollection || code == kCash || code == kReadings) {
        // Column 2 holds numbers such as "001", which the mask keeps as text.
        QCOMPARE(sheet->kind(2, 2), workbook::CellKind::Text);
        QVERIFY(sheet->text(2, 2).startsWith(u'0'));
    }
    if (code == kCash) {
        // The cash amounts in columns 5 and 10 go out as numbers.
        QCOMPARE(sheet->kind(2, 5), workbook::CellKind::Number);
        QCOMPARE(sheet->kind(2, 10), workbook::CellKind::Number);
    }
}

void TestStatisticsPage::prints()
{
    Window w;
    TStatisticsPage &p = w.page();
    // The prints are caught as files in the temporary folder, with their names, so that they can
    // be counted and read back.
    report::CaptureOutput capture(w.dir.path());
    // An empty list prints nothing.
    w.open(kCash);
    // The cash list is empty just after the opening.
    p.P7_PrintClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("没有打印的数据!")});
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(capture.files.size(), 0);
    w.fm.clear();

    // One run and one print per report, in code order.
    for (int code = kUsers; code <= kLedger; ++code) {
        w.run(code);
        p.P7_PrintClick();
    }
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(capture.files.size(), 5);
    // The names follow the layouts' titles without the [TITLEX] prefix.
    QCOMPARE(capture.names, (QStringList{QStringLiteral("用户统计表"), QStringLiteral("抄表统计"),
                                         QStringLiteral("水费扣款统计"), QStringLiteral("现金收费统计"),
                                         QStringLiteral("收费台账统计")}));
    if (!testsupport::havePdfToText())
        QSKIP("pdftotext is not installed: the prints' texts are not read");
    // Both the extracted text and the searched parts are compacted, so the layout's spacing in the
    // PDF text does not matter.
    const auto text = [&capture](int i) { return testsupport::compact(testsupport::pdfText(capture.files[i])); };
    // Returns the first part missing from the text, or an empty string when all are there, so a
    // failing compare names the part.
    const auto has = [](const QString &all, const QStringList &parts) {
        for (const QString &t : parts)
            if (!all.contains(testsupport::compact(t)))
                return t;
        return QString();
    };
    // Every print has the print date, starting with the clock year's first digit, and page 1.
    const QStringList common{QStringLiteral("打印日期:2"), QStringLiteral("第 1 页")};
    // 61: its headings are the list's captions of the run.
    QString t = text(0);
    // The unit name heads the title, and the users' X headings take the captions of the reader
    // grouping used in run.
    QCOMPARE(has(t, common + QStringList{QStringLiteral("岚溪水厂用户统计表"), QStringLiteral("工号"),
                                         QStringLiteral("抄表员"), QStringLiteral("统计时段"),
                                         QStringLiteral("分类/水厂户数比例"), QStringLiteral("100.00%")}),
             QString());
    t = text(1);
    QCOMPARE(has(t, common + QStringList{QStringLiteral("岚溪水厂抄表统计"), QStringLiteral("抄表率"),
                                         QStringLiteral("未抄户数"), QStringLiteral("50.00%")}),
             QString());
    t = text(2);
    QCOMPARE(has(t, common + QStringList{QStringLiteral("岚溪水厂水费扣款统计"), QStringLiteral("水量(方)"),
                                         QStringLiteral("88.20")}),
             QString());
    // 64: all ten headings, the refunds under their own.
    t = text(3);
    QCOMPARE(has(t, common + QStringList{QStringLiteral("岚溪水厂现金收费统计"), QStringLiteral("-50.00"),
                                         QStringLiteral("353.20")}),
             QString());
    for (const QString &head : columnSet(kCash).captions)
        QVERIFY2(t.contains(testsupport::compact(head)), qPrintable(head));
    // 65: the year, the view and the ledger's headings.
    t = text(4);
    // The ledger's title carries the year of its first row, and its view line names the charge
    // view that run leaves selected.
    QCOMPARE(has(t, common + QStringList{QStringLiteral("岚溪水厂（2012年）收费台账统计"),
                                         QStringLiteral("统计方式：按月实际收费统计"), QStringLiteral("报表月份"),
                                         QStringLiteral("收费率%"), QStringLiteral("85.19%")}),
             QString());
}

void TestStatisticsPage::databaseFailureEmptiesTheList_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    const QString db = QStringLiteral("数据库异常错误!");
    // The function signatures each report calls; renaming one makes it missing for the second run.
    QTest::newRow("51") << kUsers << QStringLiteral("tj_user(text, text, integer)") << QStringLiteral("提示") << db;
    QTest::newRow("52") << kReadings << QStringLiteral("tj_cb(text)") << QStringLiteral("提示") << db;
    QTest::newRow("53") << kCollection << QStringLiteral("tj_money(text, integer)") << QStringLiteral("提示") << db;
    QTest::newRow("54") << kCash << QStringLiteral("tj_cash(text, integer)") << QStringLiteral("提示") << db;
    // The ledger reports the failure like a refused year, under 错误.
    QTest::newRow("55") << kLedger << QStringLiteral("tj_yearall(text)") << QStringLiteral("错误")
                        << QStringLiteral("输入年份错误或数据库连接失败!");
}

void TestStatisticsPage::databaseFailureEmptiesTheList()
{
    QFETCH(int, code);
    QFETCH(QString, function);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    Window w;
    w.run(code);
    QVERIFY(w.list().count() > 0);
    // The function fails once the report has started reading.
    w.env.cat.owner().exec(QStringLiteral("alter function %1 rename to stat_gone").arg(function));
    w.run(code);
    // run reopens the code, which already empties the list, so this checks that the failed query
    // adds no rows.
    QCOMPARE(w.list().count(), 0);
    // Exactly one message.
    QCOMPARE(w.fm.texts(), QStringList{message});
    QCOMPARE(w.fm.shown[0].caption, caption);
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
}

QTEST_MAIN(TestStatisticsPage)
#include "test_statistics_page.moc"
