// The reading-entry and reading-sheet pages of the main window, offscreen:
// their handlers called as the buttons and double-clicks call them, checked
// by their widgets, the messages shown, the catalog and the operation log.
#include "reading_env.h"
#include "tests/support/legacyrows.h"

#include "client/customers/readingentry.h"
#include "client/customers/readingpages.h"
#include "client/customers/readingsheets.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/client/foundation/shell/shellfakes.h"
#include "tests/support/legacyrows.h"
#include "tests/support/fakemessenger.h"

#include <QBrush>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace readtest;
using testsupport::checkLedger;
namespace sc = readings::sheetcell;

namespace {

// The information text the sheet page shows when a sheet to bill is no longer there or has already
// been billed, compared in oneSheetRefused.
const QString kGone = QStringLiteral("抄表单不存在或已提交收费,请刷新抄表单!");
const QString kCarry = QStringLiteral("用户换表欠量已变化,请刷新抄表单!");

// The main window of a logged-in operator on a fresh catalog, the clock on
// 2025-03-20.
struct Window {
    // Members are destroyed in reverse order, so form goes first. The form is given &clock and
    // dir.path(), and both are declared earlier so they outlive it.
    Env env;
    TestClock clock;
    QTemporaryDir dir;
    FakeMessenger fm;
    // Held in a unique_ptr so the form can be built in the constructor body, after the clock has
    // been set.
    std::unique_ptr<TForm1> form;

    Window()
    {
        // Pages that start from the current day read this fixed clock. The entry page's month
        // field therefore opens on this month.
        clock.set(QDateTime(QDate(2025, 3, 20), QTime(10, 0)));
        shell::Services s;
        s.clock = &clock;
        s.programDir = dir.path();
        // Asking to end the program does nothing, so the test process keeps running.
        s.endProgram = [] {};
        form = std::make_unique<TForm1>(s);
        QString err;
        // The form's own connection is bound to the test catalog. On failure the constructor
        // throws, so a test never runs against no database.
        if (!testsupport::openBound(form->db(), env.cat.params(), &err))
            throw DbError(err);
        // The operator number is what the log rows carry in mnum, and the unit name is what the
        // printed titles carry.
        form->OperatorNum = QStringLiteral("T01");
        form->OperatorName = QStringLiteral("李四");
        form->UnitName = QStringLiteral("岚溪水厂");
    }
    TReadingEntryPage &entry() { return *TReadingEntryPage::of(*form); }
    TSheetPage &sheets() { return *TSheetPage::of(*form); }

    // Lists every pending sheet on the sheet page.
    void listSheets()
    {
        // Field 0 with an empty text lists every pending sheet. A failing QVERIFY here leaves only
        // this helper, and the calling test goes on with the failure recorded.
        QVERIFY(sheets().ListSheets(0, QString()));
    }
    // The sheet page's row of the customer, -1 when not listed.
    int sheetRow(const QString &usernum)
    {
        // Rows are matched by caption, which is the customer number, and the first match wins.
        ReportList *l = sheets().ListView5;
        for (int r = 0; r < l->count(); ++r)
            if (l->caption(r) == usernum)
                return r;
        return -1;
    }
    QStringList listedCustomers(ReportList *l)
    {
        QStringList out;
        for (int r = 0; r < l->count(); ++r)
            out << l->caption(r);
        return out;
    }
};

// Records progress and cancels at report number cancelAt (0: never).
class RecordingProgress : public report::Progress {
public:
    // Each begin records its total, so a single submission shows up as one entry.
    void begin(const QString &, int total) override { totals << total; }
    // Each advance records its count and returns false (cancel) once cancelAt counts have been
    // seen. With cancelAt 1 the first call already cancels, and with 0 no call ever does.
    bool advance(int done) override
    {
        values << done;
        return cancelAt == 0 || values.size() < cancelAt;
    }
    void end() override { ++ends; }
    QList<int> totals;
    QList<int> values;
    int ends = 0;
    int cancelAt = 0;
};

// The expected log text. The two numbers are placed by separate arg calls after the three texts,
// so each lands in its own place holder.
QString entryLog(const QString &usernum, const QString &name, const QString &date, qint64 start, qint64 end)
{
    return QStringLiteral("用户户号:%1,姓名:%2,抄表时间:%3,本月起方:%4,止方:%5")
        .arg(usernum, name, date).arg(start).arg(end);
}

} // namespace

// Each test builds its own Window. Only the dispatch table, filled once in initTestCase, is shared
// between tests.
class TestReadingPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void entryListsAndStoresOneReading();
    void entryAsksForEqualReadings();
    void entryRefusals();
    void entryMissedReadings();
    void typedDaysAsTyped_data();
    void typedDaysAsTyped();
    void impossibleMonthListsNothing();
    void entryPrintAndExport();

    void sheetsListedThroughTheFilter();
    void sheetCorrected();
    void sheetDeleted();
    void oneSheetSubmitted();
    void oneSheetWithAMeterChange();
    void oneSheetRefused();
    void strandedSheetRefused();
    void allSheetsMiddleRefused();
    void allSheetsCarryOnce();
    void allSheetsInChunksAndCancel();
    void chunkWithAFailingRowBillsTheOthers();
    void tablesThatCannotLoadStopSubmission();
    void sheetsPrintAndExport();
    void chunkLogStampedByTheCatalogClock();
};

void TestReadingPages::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
    // Clearing first means the handler names run through dispatch resolve only to what
    // registerPages adds.
    shell::dispatch().clear();
    readings::registerPages(shell::dispatch());
}

void TestReadingPages::entryListsAndStoresOneReading()
{
    Window w;
    // addCustomer takes the number, the last reading and the name. That 100 shows up as the "上次止方"
    // cell and as the loaded start reading.
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    w.env.addCustomer(QStringLiteral("A002"), 40, QStringLiteral("赵六"));
    TReadingEntryPage &p = w.entry();
    // The month field covers whole months, shows the clock's month and keeps the clock's day as
    // its date.
    QCOMPARE(p.p2_Month->span(), TDayEdit::Span::Month);
    QCOMPARE(p.p2_Month->text(), QStringLiteral("2025年03月"));
    QCOMPARE(p.p2_Month->date(), QDate(2025, 3, 20));
    // After "查询" the reading day takes the month field's date, the 15th, replacing the day set
    // just before. The main window's month label follows as well.
    p.p2_Month->setDate(QDate(2025, 3, 15));
    p.p2_Date1->setDate(QDate(2025, 1, 1));
    p.p2_BresetClick();
    QCOMPARE(w.listedCustomers(p.ListView2), (QStringList{QStringLiteral("A001"), QStringLiteral("A002")}));
    // Ten cells per row: number, name, meter, date, an empty cell, last reading, reader, phone,
    // address, and wnum.
    QCOMPARE(p.ListView2->rowCells(0),
             (QStringList{QStringLiteral("A001"), QStringLiteral("王五"), QStringLiteral("WA001"),
                          QStringLiteral("2025-01-05"), QString(), QStringLiteral("100"), QStringLiteral("张抄表"),
                          QStringLiteral("138A001"), QStringLiteral("幸福路A001"), QStringLiteral("007")}));
    QCOMPARE(p.ListView2->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("上次止方"));
    QCOMPARE(p.P2_LABEL1->text(), QStringLiteral("当前用户数:[2]户"));
    QCOMPARE(p.p2_Date1->date(), QDate(2025, 3, 15));
    QCOMPARE(w.form->MonthLabel, QStringLiteral("2025年3月"));

    // The double-click reaches the page through the main window's table.
    p.ListView2->selectRow(0);
    // Running the name through dispatch with the form's context proves the double-click is
    // registered and reaches this page.
    QVERIFY(shell::dispatch().run(QStringLiteral("ListView2DblClick"), w.form->context()));
    QCOMPARE(p.p2_EUsernum->text(), QStringLiteral("A001"));
    QCOMPARE(p.p2_EName->text(), QStringLiteral("王五"));
    QCOMPARE(p.p2_EWatch->text(), QStringLiteral("WA001"));
    QCOMPARE(p.p2_EWorker->text(), QStringLiteral("张抄表"));
    QCOMPARE(p.p2_EWnum->text(), QStringLiteral("007"));
    QCOMPARE(p.p2_SpinStart->value(), 100);
    QCOMPARE(p.p2_SpinEnd->value(), 100);
    // The start comes from the last reading and cannot be edited. The end is capped at the same
    // 10000000 the reading check allows.
    QVERIFY(p.p2_SpinStart->isReadOnly());
    QCOMPARE(p.p2_SpinEnd->maximum(), 10000000);

    p.p2_Date1->setDate(QDate(2025, 3, 20));
    p.p2_SpinEnd->setValue(110);
    // A good reading saves without any message. The stored sheet has ly 0 and rets 0 and keeps the
    // customer's wnum.
    p.p2_bsaveClick();
    QCOMPARE(w.fm.texts(), QStringList());
    const auto sheet = w.env.cat.owner().queryOne(QStringLiteral(
        "select start_num, end_num, dates, ly, rets, wnum from wa_wnum where usernum = 'A001'"));
    QVERIFY(sheet);
    QCOMPARE(sheet->integer(QStringLiteral("start_num")), qint64(100));
    QCOMPARE(sheet->integer(QStringLiteral("end_num")), qint64(110));
    QCOMPARE(sheet->text(QStringLiteral("dates")), QStringLiteral("2025-03-20"));
    QCOMPARE(sheet->integer(QStringLiteral("ly")), qint64(0));
    QCOMPARE(sheet->integer(QStringLiteral("rets")), qint64(0));
    QCOMPARE(sheet->text(QStringLiteral("wnum")), QStringLiteral("007"));
    // Exactly one log row is written, under the operator's number, with the same text
    // readingLogText builds.
    const QList<LogRow> log = w.env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].mnum, QStringLiteral("T01"));
    QCOMPARE(log[0].types, QStringLiteral("抄表管理"));
    QCOMPARE(log[0].doin, QStringLiteral("抄表录入"));
    QCOMPARE(log[0].texts, entryLog(QStringLiteral("A001"), QStringLiteral("王五"), QStringLiteral("2025-03-20"), 100, 110));
    // A saved customer leaves the list, the counter drops to 1, and the editor is emptied for the
    // next customer.
    QCOMPARE(w.listedCustomers(p.ListView2), QStringList{QStringLiteral("A002")});
    QCOMPARE(p.P2_LABEL1->text(), QStringLiteral("当前用户数:[1]户"));
    QCOMPARE(p.p2_EUsernum->text(), QString());
    QCOMPARE(p.p2_SpinEnd->value(), 0);
}

void TestReadingPages::entryAsksForEqualReadings()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"));
    TReadingEntryPage &p = w.entry();
    p.p2_BresetClick();
    p.ListView2->selectRow(0);
    p.ListView2DblClick();
    // Equal start and end raise a Yes/No question. The queued No answers it, and nothing is
    // stored.
    w.fm.answers = {Messenger::No};
    p.p2_bsaveClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("本月起方=本月止方,你确定吗?"));
    QCOMPARE(w.fm.shown[0].buttons, int(Messenger::Yes | Messenger::No));
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum")), qint64(0));

    w.fm.clear();
    // clear() has emptied the answer queue, so this question is answered Yes, as the inline note
    // says, and the equal reading is stored.
    p.p2_bsaveClick(); // Yes
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum where start_num = 100 and end_num = 100")), qint64(1));
}

void TestReadingPages::entryRefusals()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"));
    TReadingEntryPage &p = w.entry();
    // Saving with no customer loaded is refused with an error before anything else is checked.
    p.p2_bsaveClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("请选择用户并将资料提至抄表单!"));

    // Another workstation reads the customer after this list was made.
    p.p2_BresetClick();
    p.ListView2->selectRow(0);
    p.ListView2DblClick();
    p.p2_SpinEnd->setValue(108);
    // Another session stores the customer's reading for this month after the list was made. The
    // page is still offering the customer.
    QCOMPARE(w.env.save(QStringLiteral("A001"), 100, 105, QStringLiteral("2025-03-19")), QStringLiteral("0"));
    w.fm.clear();
    // The page is told the month is already read. The row stays in the list, and no log row is
    // written.
    p.p2_bsaveClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("重复录入,此用户本月的水表单已抄录!"));
    QCOMPARE(p.ListView2->count(), 1);
    QCOMPARE(w.env.log().size(), 0);

    // The reading date decides the month tested, not the month listed.
    p.p2_Date1->setDate(QDate(2025, 4, 2));
    w.fm.clear();
    p.p2_bsaveClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("该用户还有未提交收费的抄表单,请先提交!")});

    // A meter change since the list was made: the start is no longer right.
    w.env.cat.owner().exec(QStringLiteral("delete from wa_wnum"));
    QCOMPARE(w.env.changeMeter(QStringLiteral("A001"), 7), QStringLiteral("0"));
    w.fm.clear();
    p.p2_bsaveClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("用户上次止方已变化,请刷新数据!")});
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum")), qint64(0));

    // A connection that is gone: the reading was not sent.
    w.form->db().close();
    w.fm.clear();
    p.p2_bsaveClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("数据库连接失败,本次操作没有保存,请稍后重试!")});
    w.fm.clear();
    p.p2_BresetClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("数据库异常错误!")});
}

void TestReadingPages::entryMissedReadings()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"));
    w.env.addCustomer(QStringLiteral("A002"));
    // A001 has an unbilled sheet dated after the month being searched.
    w.env.insertSheet(QStringLiteral("A001"), 100, 101, QStringLiteral("2025-04-03"));
    // A003's April reading is billed: it covered March, which is not offered.
    w.env.addCustomer(QStringLiteral("A003"));
    // A003's later reading is already billed as an unpaid bill, so the earlier month counts as
    // covered.
    testsupport::seed::BillSpec april;
    april.date = QStringLiteral("2025-04-03");
    april.endReading = 120;
    testsupport::seed::addUnpaidBill(w.env.cat.owner(), QStringLiteral("A003"), april);
    TReadingEntryPage &p = w.entry();
    // "漏抄查询" for the earlier month lists only A001. It keeps the reading day typed and sets the
    // month label to the searched month.
    p.p2_Month->setDate(QDate(2025, 3, 1));
    p.p2_Date1->setDate(QDate(2025, 3, 28));
    p.p2_BitBtn9Click();
    QCOMPARE(w.listedCustomers(p.ListView2), QStringList{QStringLiteral("A001")});
    QCOMPARE(p.p2_Date1->date(), QDate(2025, 3, 28));
    QCOMPARE(w.form->MonthLabel, QStringLiteral("2025年3月"));
    QCOMPARE(p.P2_LABEL1->text(), QStringLiteral("当前用户数:[1]户"));
    // Entering March for A001 says why it cannot be done: April waits.
    p.ListView2->selectRow(0);
    p.ListView2DblClick();
    p.p2_SpinEnd->setValue(101);
    // Saving the earlier month for A001 is refused because its later sheet is still unbilled.
    // Nothing is stored for that month, and the row stays listed.
    p.p2_bsaveClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("该用户[2025-04-03]的抄表单还未提交收费,不能录入更早日期的抄表!")});
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum where dates like '2025-03-%'")), qint64(0));
    QCOMPARE(p.ListView2->count(), 1);
    w.fm.clear();

    // Locate, from the top while no row is selected. (The month's list does
    // not offer A003 either.)
    p.p2_BresetClick();
    QCOMPARE(w.listedCustomers(p.ListView2), (QStringList{QStringLiteral("A001"), QStringLiteral("A002")}));
    // Combo index 0 searches customer numbers by substring. With no row selected after listing,
    // the search starts at the top and lands on A002.
    p.p2_ComboBox2->setCurrentIndex(0);
    p.p2_Edit2->setText(QStringLiteral("002"));
    p.BitBtn4Click();
    QCOMPARE(p.ListView2->caption(p.ListView2->currentRow()), QStringLiteral("A002"));
}

// A month the calendar has not, typed into the month field, lists nothing:
// neither "查询" nor "漏抄查询" asks for another month, and the list, the
// reading day and the month label stay.
void TestReadingPages::impossibleMonthListsNothing()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    TReadingEntryPage &p = w.entry();
    p.p2_BresetClick();
    QCOMPARE(w.listedCustomers(p.ListView2), QStringList{QStringLiteral("A001")});
    p.p2_Date1->setDate(QDate(2025, 3, 18));
    // Three months the calendar has not: month 13, month 00, and year 0000.
    for (const QString &digits : {QStringLiteral("202513"), QStringLiteral("202500"), QStringLiteral("000003")}) {
        // Typing the digits leaves the field marked wrong instead of turning them into another
        // month.
        dayfield::type(p.p2_Month, digits);
        QVERIFY(p.p2_Month->isWrong());
        w.fm.clear();
        // Each of the two handlers refuses once, so the same error text appears twice.
        p.p2_BresetClick();
        p.p2_BitBtn9Click();
        QCOMPARE(w.fm.texts(), (QStringList{QStringLiteral("月份不正确!"), QStringLiteral("月份不正确!")}));
        QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
        // The field keeps exactly what was typed, "202513" shown with its year and month marks,
        // and not some other month.
        QCOMPARE(p.p2_Month->text(), digits.left(4) + QStringLiteral("年") + digits.mid(4) + QStringLiteral("月"));
        QCOMPARE(w.listedCustomers(p.ListView2), QStringList{QStringLiteral("A001")});
        QCOMPARE(p.p2_Date1->date(), QDate(2025, 3, 18));
        QCOMPARE(w.form->MonthLabel, QStringLiteral("2025年3月"));
    }
    // A month typed is that month, from its first day.
    dayfield::type(p.p2_Month, QStringLiteral("202502"));
    w.fm.clear();
    p.p2_BresetClick();
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(p.p2_Date1->date(), QDate(2025, 2, 1));
    QCOMPARE(w.form->MonthLabel, QStringLiteral("2025年2月"));
}

void TestReadingPages::entryPrintAndExport()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    TReadingEntryPage &p = w.entry();
    p.p2_BresetClick();
    // capture.files receives what the print handler produces in the temporary directory.
    report::CaptureOutput capture(w.dir.path());
    p.BitBtn5Click();
    QCOMPARE(capture.files.size(), 1);
    // The PDF text is checked only where the text extractor is available. The file count above is
    // checked everywhere.
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::pdfText(capture.files[0]);
        QVERIFY2(text.contains(QStringLiteral("岚溪水厂(2025年3月)未抄表用户")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("幸福路A001")));
        // Spaces are removed so the page-number check does not depend on how the extractor spaces
        // the characters.
        QVERIFY2(QString(text).remove(u' ').contains(QStringLiteral("第1页")), qPrintable(text));
    }

    // The queued chooser hands the export handler this path instead of asking the user.
    QueuedFileChooser chooser;
    const QString path = w.dir.filePath(QStringLiteral("entry.xlsx"));
    chooser.answers = {path};
    p.BitBtn6Click();
    QCOMPARE(w.fm.texts(), QStringList());
    const auto sheet = workbook::readFirstSheet(path);
    QVERIFY(sheet);
    // Workbook rows and columns count from 1, with headers in row 1. Row 2 column 1 is the
    // customer number, stored as text, and column 6 is the last reading, stored as a number.
    QCOMPARE(sheet->text(2, 1), QStringLiteral("A001"));
    QCOMPARE(sheet->kind(2, 1), workbook::CellKind::Text);
    QCOMPARE(sheet->kind(2, 6), workbook::CellKind::Number);
}

void TestReadingPages::typedDaysAsTyped_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("reading entry") << "entry";
    QTest::newRow("reading sheets") << "sheets";
}

void TestReadingPages::typedDaysAsTyped()
{
    // A reading day typed that the calendar does not have (30 February,
    // year 0, a day not finished) is never turned into another day: it stays
    // on screen as typed, drawn red, and the save is refused with nothing
    // stored; a real day typed after it is stored as typed.
    QFETCH(QString, page);
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    // The same checks run against either page. Only the setup and the save handler differ.
    const bool entry = page == QLatin1String("entry");
    TDayEdit *day = nullptr;
    std::function<void()> save;
    if (entry) {
        TReadingEntryPage &p = w.entry();
        p.p2_BresetClick();
        p.ListView2->selectRow(0);
        p.ListView2DblClick();
        p.p2_SpinEnd->setValue(110);
        day = p.p2_Date1;
        // save is bound to the chosen page's handler, so the loop below does not care which page
        // it is.
        save = [&p] { p.p2_bsaveClick(); };
    } else {
        // The sheet page needs an existing sheet to edit. The entry page instead loads the
        // customer for a new reading.
        w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
        TSheetPage &p = w.sheets();
        w.listSheets();
        p.ListView5->selectRow(0);
        p.ListView5DblClick();
        day = p.p5_Date1;
        save = [&p] { p.P5_BSAVEClick(); };
    }
    // Count and latest date are joined into one text, so a single comparison shows that no sheet
    // was added and no date changed.
    const QString before = w.env.cat.owner().queryOne(QStringLiteral(
        "select count(*)::text || max(dates) as s from wa_wnum"))->text(QStringLiteral("s"));
    for (const QString &typed : {QStringLiteral("20260230"), QStringLiteral("00000301"), QStringLiteral("2025032"),
                                 QStringLiteral("20251301")}) {
        // Selecting everything first makes the typed digits replace the old day. Tab then leaves
        // the field so the edit is finished.
        day->setFocus();
        day->selectAll();
        QTest::keyClicks(day, typed);
        QTest::keyClick(day, Qt::Key_Tab);
        QVERIFY2(!day->date().isValid(), qPrintable(typed));
        QCOMPARE(day->styleSheet().contains(QStringLiteral("red")), true);
        w.fm.clear();
        save();
        QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("抄表日期不正确!")});
        QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
        QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
        // Underscores are the field's place holders for digits not typed. Without them the text is
        // the typed digits with dashes, e.g. "2025032" becomes "2025-03-2".
        QCOMPARE(day->text().remove(u'_'), QString(typed.left(4) + u'-' + typed.mid(4, 2) + u'-' + typed.mid(6)));
        QCOMPARE(w.env.cat.owner().queryOne(QStringLiteral("select count(*)::text || max(dates) as s from wa_wnum"))
                     ->text(QStringLiteral("s")),
                 before);
    }
    // After the loop the field still shows the last wrong day exactly as typed.
    QCOMPARE(day->text(), QStringLiteral("2025-13-01"));
    // The calendar beside the field (F4 from the keyboard) shows a picked
    // day at once.
    QTest::keyClick(day, Qt::Key_F4);
    QVERIFY(day->calendar()->isVisible());
    day->calendar()->setSelectedDate(QDate(2025, 3, 24));
    // Emitting clicked acts like a mouse click on a day. The field takes the day at once, the
    // calendar closes, and the red marking goes.
    emit day->calendar()->clicked(QDate(2025, 3, 24));
    QCOMPARE(day->text(), QStringLiteral("2025-03-24"));
    QVERIFY(!day->calendar()->isVisible());
    QVERIFY(!day->styleSheet().contains(QStringLiteral("red")));
    // Typed again, a real day is stored as typed.
    day->selectAll();
    QTest::keyClicks(day, QStringLiteral("20250321"));
    QCOMPARE(day->date(), QDate(2025, 3, 21));
    w.fm.clear();
    save();
    QCOMPARE(w.env.cat.owner().queryOne(QStringLiteral("select dates from wa_wnum"))->text(QStringLiteral("dates")),
             QStringLiteral("2025-03-21"));
    // The entry page saves silently, while the sheet page confirms with a message.
    if (entry)
        QCOMPARE(w.fm.texts(), QStringList());
    else
        QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("抄表单保存成功!")});
    // The main window's own picker follows the entry page's day.
    if (entry)
        QCOMPARE(w.form->p2_Date1->date(), QDate(2025, 3, 21));
}

void TestReadingPages::sheetsListedThroughTheFilter()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    w.env.addCustomer(QStringLiteral("A002"), 100, QStringLiteral("赵六"));
    // The last argument 1 makes a returned sheet. The list shows it in blue, and the editor labels
    // it as such.
    w.env.insertSheet(QStringLiteral("A002"), 100, 120, kDay, 1);
    w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    TSheetPage &p = w.sheets();
    // Before any listing the counter shows 0.
    QCOMPARE(p.Label8->text(), QStringLiteral("抄表单数量:0"));

    // "查询" through the filter dialog: by name.
    QTimer::singleShot(0, p.WnumSel_Dlg, [&p] {
        p.WnumSel_Dlg->ComboBox1->setCurrentIndex(1);
        p.WnumSel_Dlg->Edit1->setText(QStringLiteral("赵"));
        p.WnumSel_Dlg->BitBtn1->click();
    });
    QVERIFY(shell::dispatch().run(QStringLiteral("P5_BRESET"), w.form->context()));
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A002")});
    QCOMPARE(p.Label8->text(), QStringLiteral("抄表单数量:1"));
    // Cancelled: the list stays.
    QTimer::singleShot(0, p.WnumSel_Dlg, [&p] { p.WnumSel_Dlg->BitBtn2->click(); });
    p.P5_BRESETClick();
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A002")});

    w.listSheets();
    QCOMPARE(w.listedCustomers(p.ListView5), (QStringList{QStringLiteral("A001"), QStringLiteral("A002")}));
    const QStringList cells = p.ListView5->rowCells(0);
    // A listed row has exactly sheetcell::count cells, in the layout billSheet reads.
    QCOMPARE(cells.size(), sc::count);
    QCOMPARE(cells[sc::username], QStringLiteral("王五"));
    QCOMPARE(cells[sc::date], kDay);
    QCOMPARE(cells[sc::start], QStringLiteral("100"));
    QCOMPARE(cells[sc::end], QStringLiteral("110"));
    QCOMPARE(cells[sc::wname], QStringLiteral("张抄表"));
    QCOMPARE(cells[sc::carry], QStringLiteral("0"));
    QCOMPARE(cells[sc::priceClass], QString::number(w.env.priceClass));
    QCOMPARE(cells[sc::wnum], QStringLiteral("007"));
    // A returned sheet is blue, the others black.
    auto color = [&p](int row) {
        // The colour is read from the model's ForegroundRole brush in the first column.
        return p.ListView5->model()->data(p.ListView5->model()->index(row, 0), Qt::ForegroundRole).value<QBrush>().color();
    };
    QCOMPARE(color(1), QColor(Qt::blue));
    // Ordinary rows return no foreground value at all, so the view's default colour is used.
    QVERIFY(!p.ListView5->model()->data(p.ListView5->model()->index(0, 0), Qt::ForegroundRole).isValid());
    // Other fields: the reader's name and the phone.
    QVERIFY(p.ListSheets(2, QStringLiteral("张")));
    QCOMPARE(p.ListView5->count(), 2);
    QVERIFY(p.ListSheets(4, QStringLiteral("A002")));
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A002")});
}

void TestReadingPages::sheetCorrected()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    w.env.addCustomer(QStringLiteral("A002"), 100, QStringLiteral("赵六"));
    // A001 has an ordinary sheet in the current month and a returned sheet a month earlier, and
    // its last billed date is set to that earlier day.
    const qint64 nid = w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    w.env.insertSheet(QStringLiteral("A001"), 90, 100, QStringLiteral("2025-02-04"), 1);
    w.env.cat.owner().exec(QStringLiteral("update wa_user set lastdate = '2025-02-04' where usernum = 'A001'"));
    w.env.insertSheet(QStringLiteral("A002"), 100, 120, kDay, 1);
    TSheetPage &p = w.sheets();
    // With nothing loaded, saving and double-clicking each refuse with their own text.
    p.P5_BSAVEClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("请选择用户并将资料提至抄表单进行修改!")});
    w.fm.clear();
    p.ListView5DblClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("请选择一条抄表数据!")});

    w.listSheets();
    // The returned sheet loads blue.
    p.ListView5->selectRow(w.sheetRow(QStringLiteral("A002")));
    QVERIFY(shell::dispatch().run(QStringLiteral("ListView5DblClick"), w.form->context()));
    QCOMPARE(p.p5_Kind->text(), QStringLiteral("抄表单:退费单"));
    p.ListView5->selectRow(0);
    p.ListView5DblClick();
    QCOMPARE(p.p5_Kind->text(), QStringLiteral("抄表单:普通"));
    QCOMPARE(p.p5_ENid->text(), QString::number(nid));
    QCOMPARE(p.p5_EMonth->text(), kMonth);
    QCOMPARE(p.p5_EStart->text(), QStringLiteral("100"));
    QCOMPARE(p.p5_SpinEnd->value(), 110);
    QCOMPARE(p.p5_Date1->date(), QDate(2025, 3, 20));

    w.fm.clear();
    // An end below the loaded start of 100 is refused by the same check as the reading check.
    p.p5_SpinEnd->setValue(99);
    p.P5_BSAVEClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("止方不能小于起方!")});

    w.fm.clear();
    p.p5_SpinEnd->setValue(115);
    p.p5_Date1->setDate(QDate(2025, 3, 22));
    // A good correction shows one information message and updates the listed row in place, as well
    // as the stored sheet and the log.
    p.P5_BSAVEClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("抄表单保存成功!"));
    QCOMPARE(p.ListView5->cell(0, sc::date), QStringLiteral("2025-03-22"));
    QCOMPARE(p.ListView5->cell(0, sc::end), QStringLiteral("115"));
    QCOMPARE(w.env.sheet(nid).end, qint64(115));
    QCOMPARE(w.env.log().last().doin, QStringLiteral("抄表修改"));
    QCOMPARE(w.env.log().last().texts, entryLog(QStringLiteral("A001"), QStringLiteral("王五"),
                                                QStringLiteral("2025-03-22"), 100, 115));

    // Into February, where the returned sheet is: refused, nothing changes.
    w.fm.clear();
    // The month moved into already holds A001's returned sheet, so the save is refused and the
    // stored date stays.
    p.p5_Date1->setDate(QDate(2025, 2, 22));
    p.P5_BSAVEClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("你修改了[抄表日期],但那个月的抄表单已存在,无法保存!")});
    QCOMPARE(w.env.sheet(nid).date, QStringLiteral("2025-03-22"));
    // Into January, before the last billed day: refused where the operator
    // works, nothing changes.
    w.fm.clear();
    // A day before the customer's last billed date is refused by the page itself. Neither the
    // database nor the list row changes.
    p.p5_Date1->setDate(QDate(2025, 1, 22));
    p.P5_BSAVEClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("抄表日期必须晚于上次抄表日期[2025-02-04]!")});
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.env.sheet(nid).date, QStringLiteral("2025-03-22"));
    QCOMPARE(p.ListView5->cell(0, sc::date), QStringLiteral("2025-03-22"));

    // Deleted by another workstation.
    w.env.cat.owner().exec(QStringLiteral("delete from wa_wnum where nid = ?"), {nid});
    w.fm.clear();
    p.p5_Date1->setDate(QDate(2025, 3, 23));
    p.P5_BSAVEClick();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("抄表单保存失败,数据可能已[删除]或[提交收费]")});
    QCOMPARE(w.env.log().size(), 1);
}

void TestReadingPages::sheetDeleted()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    w.env.addCustomer(QStringLiteral("A002"), 100, QStringLiteral("赵六"));
    const qint64 a1 = w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    const qint64 a2 = w.env.insertSheet(QStringLiteral("A002"), 100, 120, kDay);
    TSheetPage &p = w.sheets();
    w.listSheets();
    p.ListView5->selectRow(0);

    // The warning lists the sheet's customer, date, reader and address. Answering No removes
    // nothing.
    w.fm.answers = {Messenger::No};
    p.p5_delClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Warning);
    QCOMPARE(w.fm.shown[0].text,
             QStringLiteral("你确定要删除这条抄表记录吗?\r\n----------------------------------\r\n用户户号:A001\r\n"
                            "用户姓名:王五\r\n抄表日期:2025-03-20\r\n抄 表 员:张抄表\r\n家庭住址:幸福路A001\r\n"));
    QCOMPARE(p.ListView5->count(), 2);

    w.fm.clear();
    // Answering Yes deletes the sheet; a nid of 0 means it can no longer be found. It leaves the
    // list, and one deletion log row is written.
    p.p5_delClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.env.sheet(a1).nid, qint64(0));
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A002")});
    QCOMPARE(w.env.log().size(), 1);
    QCOMPARE(w.env.log()[0].doin, QStringLiteral("删除抄表"));
    QCOMPARE(w.env.log()[0].texts, entryLog(QStringLiteral("A001"), QStringLiteral("王五"), kDay, 100, 110));

    // Billed by another workstation first: told, no log row, off the list.
    QCOMPARE(w.env.submit(a2).errs, QStringLiteral("0"));
    p.ListView5->selectRow(0);
    w.fm.clear();
    p.p5_delClick();
    QCOMPARE(w.fm.texts().last(), QStringLiteral("抄表记录不存在,它可能已[删除]或[提交收费了]"));
    QCOMPARE(p.ListView5->count(), 0);
    QCOMPARE(w.env.log().size(), 1);
    QCOMPARE(w.env.sheet(a2).ly, 1);
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestReadingPages::oneSheetSubmitted()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    w.env.addCustomer(QStringLiteral("A002"), 100, QStringLiteral("赵六"));
    const qint64 nid = w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    w.env.insertSheet(QStringLiteral("A002"), 100, 120, kDay);
    TSheetPage &p = w.sheets();
    w.listSheets();
    p.ListView5->selectRow(0);
    // The confirmation adds a warning that a billed sheet cannot be changed. Answered Yes, the
    // sheet is billed.
    p.P5_BLYClick();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].text,
             QStringLiteral("你确定要提交至收费单吗?\r\n----------------------------------\r\n用户户号:A001\r\n"
                            "用户姓名:王五\r\n抄表日期:2025-03-20\r\n抄 表 员:张抄表\r\n家庭住址:幸福路A001\r\n"
                            "\r\n注意:你确定无误吗?提交后不能再修改!"));
    // 110 − 100 = 10 m³, water 10 × 2.50 = 25.00 and surcharge 0.80 × 10 + 2.00 = 10.00, the same
    // figures as the first sheetBill case.
    const Sheet s = w.env.sheet(nid);
    QCOMPARE(s.ly, 1);
    QCOMPARE(s.volume, qint64(10));
    QCOMPARE(s.water, QStringLiteral("25.00"));
    QCOMPARE(s.surcharge, QStringLiteral("10.00"));
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A002")});
    QCOMPARE(p.Label8->text(), QStringLiteral("抄表单数量:1"));
    const QList<LogRow> log = w.env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].doin, QStringLiteral("提交收费"));
    QCOMPARE(log[0].texts, entryLog(QStringLiteral("A001"), QStringLiteral("王五"), kDay, 100, 110));
    // Billing moves the customer's last reading to the sheet's end.
    QCOMPARE(w.env.customer(QStringLiteral("A001")).lastnum, qint64(110));
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestReadingPages::oneSheetWithAMeterChange()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    // The meter change leaves 7 m³ owed, and its history number is needed for the log text.
    QCOMPARE(w.env.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-02-25")), QStringLiteral("0"));
    const qint64 hid = w.env.changes(QStringLiteral("A001"))[0].hid;
    // The new meter starts at 0, so the sheet runs 0→12 and the listed carry cell shows the 7.
    const qint64 nid = w.env.insertSheet(QStringLiteral("A001"), 0, 12, kDay);
    TSheetPage &p = w.sheets();
    w.listSheets();
    QCOMPARE(p.ListView5->cell(0, sc::carry), QStringLiteral("7"));
    p.ListView5->selectRow(0);
    p.P5_BLYClick();
    QCOMPARE(w.fm.shown.size(), 1);
    // 12 + 7 = 19 m³, water 19 × 2.50 = 47.50 and surcharge 0.80 × 19 + 2.00 = 17.20.
    QCOMPARE(w.env.sheet(nid).volume, qint64(19));
    QCOMPARE(w.env.sheet(nid).water, QStringLiteral("47.50"));
    QCOMPARE(w.env.sheet(nid).surcharge, QStringLiteral("17.20"));
    QCOMPARE(w.env.log().last().texts,
             entryLog(QStringLiteral("A001"), QStringLiteral("王五"), kDay, 0, 12)
                 + QStringLiteral(",用户上次更换水表[流水号:%1] 所欠最后水量[7方]本次补回").arg(hid));
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestReadingPages::oneSheetRefused()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"));
    const qint64 nid = w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    TSheetPage &p = w.sheets();
    w.listSheets();
    p.ListView5->selectRow(0);
    // Answering No leaves the sheet unbilled.
    w.fm.answers = {Messenger::No};
    p.P5_BLYClick();
    QCOMPARE(w.env.sheet(nid).ly, 0);
    // Billed by another workstation meanwhile.
    QCOMPARE(w.env.submit(nid).errs, QStringLiteral("0"));
    w.fm.clear();
    p.P5_BLYClick();
    QCOMPARE(w.fm.shown.size(), 2);
    QCOMPARE(w.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[1].icon, Messenger::Icon::Information);
    QCOMPARE(w.fm.shown[1].text, kGone);
    QCOMPARE(p.ListView5->count(), 1);
    QCOMPARE(w.env.log().size(), 0);
    QVERIFY(checkLedger(w.env.cat.db()));
}

// A sheet that no longer starts at the customer's last reading (a meter
// change recorded on its day by an older catalog): the page shows the
// catalog's word on what to do, and keeps the row.
void TestReadingPages::strandedSheetRefused()
{
    Window w;
    // The customer's last reading is 110 and the sheet starts at 110. The meter change seeded on
    // the sheet's own day then puts the last reading at 0.
    w.env.addCustomer(QStringLiteral("A001"), 110);
    const qint64 nid = w.env.insertSheet(QStringLiteral("A001"), 110, 120, kDay);
    testsupport::seed::addMeterChange(w.env.cat.owner(), QStringLiteral("A001"), 7, kDay);
    TSheetPage &p = w.sheets();
    w.listSheets();
    p.ListView5->selectRow(0);
    w.fm.clear();
    p.P5_BLYClick();
    // The second message is the catalog's own refusal, naming both readings. The row stays and the
    // sheet stays unbilled.
    QCOMPARE(w.fm.shown.size(), 2);
    QCOMPARE(w.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[1].text, QStringLiteral("抄表单起方[110]与用户上次止方[0]不符,请删除此抄表单后重新录入!"));
    QCOMPARE(p.ListView5->count(), 1);
    QCOMPARE(w.env.sheet(nid).ly, 0);
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestReadingPages::allSheetsMiddleRefused()
{
    Window w;
    for (const QString &u : {QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003")})
        w.env.addCustomer(u, 100, QStringLiteral("用户") + u);
    w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    const qint64 middle = w.env.insertSheet(QStringLiteral("A002"), 100, 120, kDay);
    w.env.insertSheet(QStringLiteral("A003"), 100, 130, kDay);
    TSheetPage &p = w.sheets();
    RecordingProgress progress;
    p.progress = &progress;
    w.listSheets();
    // Another workstation corrects the middle sheet after the list was made.
    w.env.cat.owner().exec(QStringLiteral("update wa_wnum set end_num = 121 where nid = ?"), {middle});

    // "提交全部" asks once for all rows, then shows the summary of what was billed and what was
    // refused.
    p.BitBtn7Click();
    QCOMPARE(w.fm.shown.size(), 2);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("你确定提交下面列表中的全部抄表单吗?"));
    QCOMPARE(w.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[1].text,
             QStringLiteral("提交完成:成功2条,失败1条\r\n----------------------------------\r\n户号 | 姓名 | 抄表日期 | 原因\r\n"
                            "A002 | 用户A002 | 2025-03-20 | 抄表单已被修改,请刷新抄表单!\r\n"));
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A002")});
    QCOMPARE(p.Label8->text(), QStringLiteral("抄表单数量:1"));
    QCOMPARE(p.lastSubmit.submitted, 2);
    // Last row first.
    const QList<LogRow> log = w.env.log();
    QCOMPARE(log.size(), 2);
    QVERIFY(log[0].texts.startsWith(QStringLiteral("用户户号:A003,")));
    QVERIFY(log[1].texts.startsWith(QStringLiteral("用户户号:A001,")));
    QCOMPARE(log[0].doin, QStringLiteral("提交收费"));
    QCOMPARE(log[0].mnum, QStringLiteral("T01"));
    // Three rows fit in one chunk: one begin with total 3, one advance reaching 3, and one end.
    QCOMPARE(progress.totals, QList<int>{3});
    QCOMPARE(progress.values, QList<int>{3});
    QCOMPARE(progress.ends, 1);
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestReadingPages::allSheetsCarryOnce()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    QCOMPARE(w.env.changeMeter(QStringLiteral("A001"), 7, QStringLiteral("2025-02-25")), QStringLiteral("0"));
    // Two sheets of the same customer after the change, in consecutive months, each of 10 m³.
    const qint64 march = w.env.insertSheet(QStringLiteral("A001"), 0, 10, QStringLiteral("2025-03-10"));
    const qint64 april = w.env.insertSheet(QStringLiteral("A001"), 10, 20, QStringLiteral("2025-04-10"));
    TSheetPage &p = w.sheets();
    RecordingProgress progress;
    p.progress = &progress;
    w.listSheets();
    p.BitBtn7Click();
    // The last row (April) goes first but does not start at the last
    // reading: it stays; March carries the 7.
    QCOMPARE(w.env.sheet(march).chgNum, qint64(7));
    QCOMPARE(w.env.sheet(march).volume, qint64(17));
    QCOMPARE(w.env.sheet(april).ly, 0);
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A001")});
    QCOMPARE(p.ListView5->cell(0, sc::date), QStringLiteral("2025-04-10"));
    QCOMPARE(p.lastSubmit.refused.size(), 1);
    QCOMPARE(p.lastSubmit.refused[0].reason, QStringLiteral("该用户[2025-03-10]的抄表单还未提交收费,请先提交!"));
    // The chunk's log row of March tells the carried change.
    const qint64 hid = w.env.changes(QStringLiteral("A001"))[0].hid;
    QCOMPARE(w.env.log().size(), 1);
    QCOMPARE(w.env.log()[0].texts,
             entryLog(QStringLiteral("A001"), QStringLiteral("王五"), QStringLiteral("2025-03-10"), 0, 10)
                 + QStringLiteral(",用户上次更换水表[流水号:%1] 所欠最后水量[7方]本次补回").arg(hid));
    QVERIFY(w.fm.lastText().startsWith(QStringLiteral("提交完成:成功1条,失败1条")));
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestReadingPages::allSheetsInChunksAndCancel()
{
    Window w;
    QStringList all;
    for (int i = 1; i <= 5; ++i) {
        const QString u = QStringLiteral("A00%1").arg(i);
        w.env.addCustomer(u);
        w.env.insertSheet(u, 100, 100 + i, kDay);
        all << u;
    }
    TSheetPage &p = w.sheets();
    // With chunks of 2, five rows are sent as 2, 2 and 1.
    p.chunkSize = 2;
    RecordingProgress progress;
    // The first advance cancels, after the first chunk of two has already been billed.
    progress.cancelAt = 1;
    p.progress = &progress;
    w.listSheets();
    p.BitBtn7Click();
    QVERIFY(p.lastSubmit.cancelled);
    QCOMPARE(p.lastSubmit.submitted, 2);
    // The last rows go first, so A004 and A005 are billed and A001 to A003 remain listed.
    QCOMPARE(w.listedCustomers(p.ListView5), all.mid(0, 3));
    QCOMPARE(progress.values, QList<int>{2});
    QVERIFY(w.fm.lastText().startsWith(QStringLiteral("提交完成:成功2条,失败0条")));

    // The rest, two chunks more.
    progress.cancelAt = 0;
    progress.values.clear();
    p.BitBtn7Click();
    QVERIFY(!p.lastSubmit.cancelled);
    QCOMPARE(p.lastSubmit.submitted, 3);
    QCOMPARE(p.ListView5->count(), 0);
    QCOMPARE(progress.values, (QList<int>{2, 3}));
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum where ly = 1")), qint64(5));
    QCOMPARE(w.env.log().size(), 5);
    QVERIFY(checkLedger(w.env.cat.db()));

    // An empty list asks nothing.
    w.fm.clear();
    p.BitBtn7Click();
    QCOMPARE(w.fm.shown.size(), 0);
}

void TestReadingPages::chunkWithAFailingRowBillsTheOthers()
{
    Window w;
    for (const QString &u : {QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003")})
        w.env.addCustomer(u);
    w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    const qint64 failing = w.env.insertSheet(QStringLiteral("A002"), 100, 120, kDay);
    w.env.insertSheet(QStringLiteral("A003"), 100, 130, kDay);
    // A fault of the catalog on one sheet only, as a test trigger raises it.
    Database &o = w.env.cat.owner();
    // The trigger raises an error only on the update that marks this one sheet billed, so the
    // other rows of the same chunk are unaffected.
    o.exec(QStringLiteral("create function test_fail_bill() returns trigger language plpgsql as $$ "
                          "begin if new.ly = 1 and new.nid = %1 then raise exception 'test fault'; end if; "
                          "return new; end $$").arg(failing));
    o.exec(QStringLiteral("create trigger test_fail_bill before update on wa_wnum for each row "
                          "execute function test_fail_bill()"));
    TSheetPage &p = w.sheets();
    RecordingProgress progress;
    p.progress = &progress;
    w.listSheets();
    p.BitBtn7Click();
    QCOMPARE(p.lastSubmit.submitted, 2);
    QCOMPARE(p.lastSubmit.refused.size(), 1);
    QCOMPARE(p.lastSubmit.refused[0].usernum, QStringLiteral("A002"));
    // The catalog bills the others and names the sheet it could not bill.
    QCOMPARE(p.lastSubmit.refused[0].reason,
             QStringLiteral("用户[A002]的抄表单提交收费时出错,没有提交:test fault"));
    QCOMPARE(w.listedCustomers(p.ListView5), QStringList{QStringLiteral("A002")});
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum where ly = 1")), qint64(2));
    QCOMPARE(w.env.log().size(), 2);
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestReadingPages::tablesThatCannotLoadStopSubmission()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"));
    w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    // A surcharge amount that is no number keeps the tariff tables from loading.
    testsupport::execLegacy(w.env.cat.owner(), QStringLiteral("update bx_other set omoney = 'NaN' where oname = '污水费'"));
    TSheetPage &p = w.sheets();
    w.listSheets();
    p.ListView5->selectRow(0);
    p.BitBtn7Click();
    // Submitting all shows the confirmation and then the data-error text. A single submission
    // gives the same text, and nothing is billed or logged.
    QCOMPARE(w.fm.shown.size(), 2);
    QCOMPARE(w.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[1].icon, Messenger::Icon::Information);
    QCOMPARE(w.fm.shown[1].text, QStringLiteral("数据异常错误,提交可能失败,请刷新数据."));
    w.fm.clear();
    p.P5_BLYClick();
    QCOMPARE(w.fm.texts().last(), QStringLiteral("数据异常错误,提交可能失败,请刷新数据."));
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum where ly = 1")), qint64(0));
    QCOMPARE(p.ListView5->count(), 1);
    QCOMPARE(w.env.log().size(), 0);
}

void TestReadingPages::sheetsPrintAndExport()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
    w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    TSheetPage &p = w.sheets();
    w.listSheets();
    report::CaptureOutput capture(w.dir.path());
    p.BitBtn8Click();
    QCOMPARE(capture.files.size(), 1);
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::pdfText(capture.files[0]);
        QVERIFY2(text.contains(QStringLiteral("岚溪水厂用户抄表单")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("幸福路A001")));
        // The address is printed before the phone.
        QVERIFY(text.indexOf(QStringLiteral("幸福路A001")) < text.indexOf(QStringLiteral("138A001")));
    }

    QueuedFileChooser chooser;
    const QString path = w.dir.filePath(QStringLiteral("sheets.xlsx"));
    chooser.answers = {path};
    p.BitBtn10Click();
    QCOMPARE(w.fm.texts(), QStringList());
    const auto sheet = workbook::readFirstSheet(path);
    QVERIFY(sheet);
    // The export's header in row 1 reaches column 10, the meter-change base reading.
    QCOMPARE(sheet->text(1, 10), QStringLiteral("换表底方"));
    QCOMPARE(sheet->kind(2, 1), workbook::CellKind::Text);  // customer number
    QCOMPARE(sheet->kind(2, 4), workbook::CellKind::Text);  // reading date
    QCOMPARE(sheet->kind(2, 5), workbook::CellKind::Number); // start
}

void TestReadingPages::chunkLogStampedByTheCatalogClock()
{
    // "提交全部" writes its log rows inside the catalog, at the catalog's
    // clock in the catalog's own zone, whatever zone the session has set.
    Window w;
    // The catalog's clock runs in UTC, while the form's session uses a zone fourteen hours ahead.
    w.env.cat.owner().exec(QStringLiteral("update catalog_clock set zone = 'UTC'"));
    w.form->db().exec(QStringLiteral("set time zone 'Pacific/Kiritimati'"));
    w.env.addCustomer(QStringLiteral("A001"));
    w.env.insertSheet(QStringLiteral("A001"), 100, 110, kDay);
    TSheetPage &p = w.sheets();
    RecordingProgress progress;
    p.progress = &progress;
    w.listSheets();
    p.BitBtn7Click();
    QCOMPARE(p.lastSubmit.submitted, 1);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const auto at = [&](Database &db, const char *sql) {
        return QDateTime::fromString(db.queryOne(QLatin1String(sql))->text(QStringLiteral("t")), format);
    };
    // The log row is stamped inside the catalog during the chunk call.
    const QDateTime stamped = at(w.env.cat.owner(), "select dts as t from wa_record");
    QVERIFY(stamped.isValid());
    // The catalog's clock, read in the far zone and in another session.
    for (Database *db : {&w.form->db(), &w.env.cat.owner()}) {
        const QDateTime clock = at(*db, "select clock_now_text() as t");
        QVERIFY2(qAbs(stamped.secsTo(clock)) < 120, qPrintable(stamped.toString(format) + u' ' + clock.toString(format)));
    }
    // Not the far zone's own wall clock, fourteen hours ahead.
    const QDateTime far = at(w.form->db(), "select to_char(clock_now(), 'YYYY-MM-DD HH24:MI:SS') as t");
    QVERIFY(qAbs(stamped.secsTo(far)) > 13 * 3600);
}

// QTEST_MAIN creates a full application, which the window, dialogs and calendar need.
QTEST_MAIN(TestReadingPages)
#include "test_reading_pages.moc"
