// The meter-change dialog offscreen: finding and picking a customer, saving a
// change through CHANGE_WATCH with its questions and refusals, the voucher,
// the history before and after the change is billed, and navigation code 21.
#include "reading_env.h"

#include "client/customers/chwatch_dlg.h"
#include "client/customers/readingpages.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/client/foundation/shell/shellfakes.h"
#include "tests/support/fakemessenger.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace readtest;
using testsupport::checkLedger;

namespace {

// Drives TCHWatch_Dlg, the meter-change dialog, offscreen against a test catalog. The Dialog
// fixture binds a session whose workstation clock reads 2025-03-20 10:00, names an operator and
// unit, adds customers A001, A002 and B120, and shows the dialog; pick() searches for one
// customer, loads it by a double click and fills the change. Saving through BitBtn3Click asks its
// questions through FakeMessenger, whose queued answers stand for the operator's, and the tests
// read the catalog's rows back through Env, ending with the ledger check where meter data moved.
// Prints are caught as files by report::CaptureOutput and read as text only when
// testsupport::havePdfToText says a reader exists.
struct Dialog {
    Env env;
    TestClock clock;
    QTemporaryDir dir;
    FakeMessenger fm;
    // The operator fields set below go onto this session; the voucher test expects the operator
    // and unit names in the print.
    Session session{QStringLiteral("meter-change-session")};
    // Built last, after the session is bound and named, and shown at once.
    std::unique_ptr<TCHWatch_Dlg> dlg;

    Dialog()
    {
        // The history range tests expect 2025-03-01 to 2025-03-20 from this day, the first of its
        // month to the day itself.
        clock.set(QDateTime(QDate(2025, 3, 20), QTime(10, 0)));
        session.setLocalClock(&clock);
        QString err;
        // A failed bind throws, so a test stops at once instead of running against a session with
        // no catalog.
        if (!testsupport::openBound(session.db(), env.cat.params(), &err))
            throw DbError(err);
        session.OperatorNum = QStringLiteral("T01");
        session.OperatorName = QStringLiteral("李四");
        session.UnitName = QStringLiteral("岚溪水厂");
        env.addCustomer(QStringLiteral("A001"), 100, QStringLiteral("王五"));
        env.addCustomer(QStringLiteral("A002"), 100, QStringLiteral("赵六"));
        env.addCustomer(QStringLiteral("B120"), 100, QStringLiteral("王七"));
        dlg = std::make_unique<TCHWatch_Dlg>(session);
        dlg->FormShow();
    }

    // Finds and picks customer usernum by number, and fills the change.
    void pick(const QString &usernum, const QString &newNumber = QStringLiteral("W2"), int volume = 7)
    {
        // Chooser entry 0 finds customers by number: searchAndPick finds B120 with the keyword
        // "12" under it.
        dlg->ComboBox1->setCurrentIndex(0);
        dlg->Edit1->setText(usernum);
        dlg->BitBtn2Click();
        // Only the row whose caption is the customer number is selected; if the search missed it,
        // nothing is selected and the double click below loads nothing.
        for (int r = 0; r < dlg->ListView1->count(); ++r)
            if (dlg->ListView1->caption(r) == usernum)
                dlg->ListView1->selectRow(r);
        // The double click loads the selected customer into Edit2 to Edit6, as searchAndPick
        // checks.
        dlg->ListView1DblClick();
        dlg->Edit7->setText(newNumber);
        dlg->SpinEdit1->setValue(volume);
        dlg->ComboBox3->setEditText(QStringLiteral("张抄表"));
        // Five days after the workstation clock's day; it is taken because the today check uses
        // the catalog's clock, as changeAfterTodayRefusedBeforeSending shows.
        dlg->DateX->setDate(QDate(2025, 3, 25));
    }
};

} // namespace

class TestMeterChange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void searchAndPick();
    void changeSaved();
    void changeSavedWithTheVoucher();
    void changeRefused();
    void changeAfterTodayRefusedBeforeSending_data();
    void changeAfterTodayRefusedBeforeSending();
    void historyBeforeAndAfterBilling();
    void fittersOfferedOnce();
    void openedByCode21();
};

void TestMeterChange::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

void TestMeterChange::searchAndPick()
{
    Dialog d;
    // The chooser starts on the entry that searches by name, not on entry 0.
    QCOMPARE(d.dlg->ComboBox1->currentText(), QStringLiteral("用户姓名"));
    // The search row: "查询选项" names the chooser, "关键字" the keyword.
    QStringList labels;
    for (const QLabel *l : d.dlg->findChildren<QLabel *>())
        labels << l->text();
    QVERIFY(labels.contains(QStringLiteral("查询选项")));
    QVERIFY(labels.contains(QStringLiteral("关键字")));
    // A keyword of blanks only is refused with a prompt before any search is run.
    d.dlg->Edit1->setText(QStringLiteral("  "));
    d.dlg->BitBtn2Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("请输入查询关键字!")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));

    d.fm.clear();
    d.dlg->Edit1->setText(QStringLiteral("王"));
    d.dlg->BitBtn2Click();
    // "王" matches A001 and B120 by name but not A002, whose name lacks it.
    QCOMPARE(d.dlg->ListView1->count(), 2);
    QCOMPARE(d.dlg->ListView1->rowCells(0),
             (QStringList{QStringLiteral("A001"), QStringLiteral("王五"), QStringLiteral("WA001"),
                          QStringLiteral("138A001"), QStringLiteral("幸福路A001")}));
    d.dlg->ComboBox1->setCurrentIndex(0);
    d.dlg->Edit1->setText(QStringLiteral("12"));
    d.dlg->BitBtn2Click();
    QCOMPARE(d.dlg->ListView1->count(), 1);
    QCOMPARE(d.dlg->ListView1->caption(0), QStringLiteral("B120"));
    // Entry 2 with a keyword that matches no one empties the list and tells the operator.
    d.dlg->ComboBox1->setCurrentIndex(2);
    d.dlg->Edit1->setText(QStringLiteral("没有这条路"));
    d.dlg->BitBtn2Click();
    QCOMPARE(d.dlg->ListView1->count(), 0);
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("没有查询到任何信息!")});

    d.pick(QStringLiteral("A002"));
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A002"));
    QCOMPARE(d.dlg->Edit3->text(), QStringLiteral("赵六"));
    QCOMPARE(d.dlg->Edit4->text(), QStringLiteral("WA002"));
    QCOMPARE(d.dlg->Edit5->text(), QStringLiteral("138A002"));
    QCOMPARE(d.dlg->Edit6->text(), QStringLiteral("幸福路A002"));
    // The volume field stops at 10000000, the same top of the range the catalog enforces.
    QCOMPARE(d.dlg->SpinEdit1->maximum(), 10000000);
}

void TestMeterChange::changeSaved()
{
    Dialog d;
    d.pick(QStringLiteral("A001"));
    // Yes confirms the save; No answers the print question, so no voucher is made.
    d.fm.answers = {Messenger::Yes, Messenger::No};
    d.dlg->BitBtn3Click();
    QCOMPARE(d.fm.shown.size(), 2);
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    // The confirmation lists each value back, the change day written yyyy-MM-dd.
    QCOMPARE(d.fm.shown[0].text,
             QStringLiteral("保存后将不能再修改,你确定参数完全正确了吗?\r\n--------------------------------------------\r\n"
                            "用户信息:王五(户号:A001)\r\n新水表编号:W2\r\n最后用水量:7\r\n水表更换人:张抄表\r\n"
                            "更换日期:2025-03-25"));
    QCOMPARE(d.fm.shown[1].text, QStringLiteral("需要打印单据吗?"));

    const QList<Change> ch = d.env.changes(QStringLiteral("A001"));
    QCOMPARE(ch.size(), 1);
    QCOMPARE(ch[0].num, qint64(7));
    QCOMPARE(ch[0].oldNum, QStringLiteral("WA001"));
    QCOMPARE(ch[0].newNum, QStringLiteral("W2"));
    QCOMPARE(ch[0].dates, QStringLiteral("2025-03-25"));
    QCOMPARE(ch[0].chname, QStringLiteral("张抄表"));
    QCOMPARE(ch[0].mnum, QStringLiteral("T01"));
    QVERIFY(QDateTime::fromString(ch[0].optime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    const Customer c = d.env.customer(QStringLiteral("A001"));
    // The customer now has the new meter, owes 7 as the change carry and starts again from 0.
    QCOMPARE(c.watchnum, QStringLiteral("W2"));
    QCOMPARE(c.changenum, qint64(7));
    QCOMPARE(c.lastnum, qint64(0));

    // The found customer shows the new meter; the change fields are empty,
    // the change day stays.
    QCOMPARE(d.dlg->ListView1->subItem(0, 1), QStringLiteral("W2"));
    for (QLineEdit *e : {d.dlg->Edit2, d.dlg->Edit3, d.dlg->Edit4, d.dlg->Edit7})
        QCOMPARE(e->text(), QString());
    QCOMPARE(d.dlg->SpinEdit1->value(), 0);
    QCOMPARE(d.dlg->ComboBox3->currentText(), QString());
    QCOMPARE(d.dlg->DateX->date(), QDate(2025, 3, 25));
    // The change moved meter data, so the ledger must still balance.
    QVERIFY(checkLedger(d.env.cat.db()));

    // Closing empties the search.
    d.dlg->FormClose();
    QCOMPARE(d.dlg->ListView1->count(), 0);
    QCOMPARE(d.dlg->Edit1->text(), QString());
}

void TestMeterChange::changeSavedWithTheVoucher()
{
    Dialog d;
    report::CaptureOutput capture(d.dir.path());
    // Printing before a customer is picked does nothing.
    d.dlg->BitBtn5Click();
    QCOMPARE(capture.files.size(), 0);

    d.pick(QStringLiteral("A001"), QStringLiteral("W9"), 7);
    // Yes to both questions: the change is saved and the voucher printed.
    d.fm.answers = {Messenger::Yes, Messenger::Yes};
    d.dlg->BitBtn3Click();
    QCOMPARE(capture.files.size(), 1);
    // Without a PDF text reader only the file count is checked.
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::pdfText(capture.files[0]);
        for (const QString &want : {QStringLiteral("岚溪水厂更换水表单据"), QStringLiteral("A001"), QStringLiteral("王五"),
                                    QStringLiteral("WA001"), QStringLiteral("W9"), QStringLiteral("7方"),
                                    QStringLiteral("张抄表"), QStringLiteral("2025-03-25"), QStringLiteral("李四"),
                                    QStringLiteral("幸福路A001"), QStringLiteral("用户签名")})
            QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral(" in ") + text));
    }
}

void TestMeterChange::changeRefused()
{
    Dialog d;
    // A new number of blanks only counts as missing, so the catalog is never asked.
    d.pick(QStringLiteral("A001"), QStringLiteral("   "));
    d.dlg->BitBtn3Click();
    QCOMPARE(d.fm.shown.size(), 1);
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(d.fm.shown[0].text, QStringLiteral("更换水表的资料没有完整填写!"));

    // The number of another customer: the catalog's text, the form keeps its values.
    d.fm.clear();
    d.dlg->Edit7->setText(QStringLiteral("WA002"));
    d.dlg->BitBtn3Click();
    // The confirmation is asked first, then the catalog's refusal follows as the second message.
    QCOMPARE(d.fm.shown.size(), 2);
    QCOMPARE(d.fm.shown[1].caption, QStringLiteral("错误"));
    QCOMPARE(d.fm.shown[1].icon, Messenger::Icon::Error);
    QCOMPARE(d.fm.shown[1].text, QStringLiteral("新水表编号已被其他用户使用!"));
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A001"));

    // Another workstation changed the meter after the search.
    QCOMPARE(d.env.changeMeter(QStringLiteral("A001"), 3, QStringLiteral("2025-03-21"), QStringLiteral("W5")),
             QStringLiteral("0"));
    d.fm.clear();
    d.dlg->Edit7->setText(QStringLiteral("W6"));
    d.dlg->BitBtn3Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("用户水表编号已变化,请重新查询!"));
    // Only the other session's change is recorded.
    QCOMPARE(d.env.changes(QStringLiteral("A001")).size(), 1);

    // Answering No to the question changes nothing.
    d.fm.clear();
    // With No to the confirmation, the one message shown is the question and nothing is sent.
    d.fm.answers = {Messenger::No};
    d.dlg->BitBtn3Click();
    QCOMPARE(d.fm.shown.size(), 1);
    QCOMPARE(d.env.changes(QStringLiteral("A001")).size(), 1);

    // A change day typed that the calendar does not have stays as typed and
    // is refused before anything is asked; the voucher is not printed with
    // it either.
    report::CaptureOutput capture(d.dir.path());
    // Each impossible day is tried against both the save and the print, which refuse it with the
    // same text.
    for (const QString &digits : dayfield::kImpossibleDays) {
        d.fm.clear();
        dayfield::type(d.dlg->DateX, digits);
        QVERIFY(!d.dlg->DateX->date().isValid());
        d.dlg->BitBtn3Click();
        d.dlg->BitBtn5Click();
        QCOMPARE(d.fm.texts(), (QStringList{QStringLiteral("更换日期不正确!"), QStringLiteral("更换日期不正确!")}));
        QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
        // The field keeps the text as typed instead of moving to some valid day.
        QCOMPARE(d.dlg->DateX->text(), dayfield::dayText(digits));
    }
    QCOMPARE(capture.files.size(), 0);
    QCOMPARE(d.env.changes(QStringLiteral("A001")).size(), 1);

    // A reading of the customer dated after the change day waits for
    // billing: the catalog's refusal is shown as it came.
    d.env.insertSheet(QStringLiteral("A002"), 100, 110, QStringLiteral("2025-03-26"));
    d.fm.clear();
    d.pick(QStringLiteral("A002"), QStringLiteral("W9"));
    d.dlg->BitBtn3Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("该用户[2025-03-26]的抄表单还未提交收费,更换日期必须晚于抄表日期,"
                                                 "请先将抄表单提交收费或更改更换日期!"));
    QCOMPARE(d.fm.shown.last().caption, QStringLiteral("错误"));
    QCOMPARE(d.fm.shown.last().icon, Messenger::Icon::Error);
    // After a refusal the picked customer stays loaded, so the operator can change the day and
    // save again.
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A002"));
    QCOMPARE(d.env.changes(QStringLiteral("A002")).size(), 0);
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestMeterChange::changeAfterTodayRefusedBeforeSending_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("taken");
    // The catalog's today is 2026-12-15 here, set below; the workstation clock still reads
    // 2025-03-20.
    QTest::newRow("today") << QDate(2026, 12, 15) << true;
    QTest::newRow("yesterday") << QDate(2026, 12, 14) << true;
    QTest::newRow("tomorrow") << QDate(2026, 12, 16) << false;
    QTest::newRow("at the end of the month") << QDate(2026, 12, 31) << false;
    // The last day the calendar has is refused like any other later day.
    QTest::newRow("in the last year of the calendar") << QDate(9999, 12, 31) << false;
}

// Today is the catalog's (the workstation's own clock reads another day
// here): a change day after it is refused before anything is asked or sent.
void TestMeterChange::changeAfterTodayRefusedBeforeSending()
{
    QFETCH(QDate, day);
    QFETCH(bool, taken);
    Dialog d;
    // The catalog's clock is moved through its own function, so today is the catalog's and not the
    // workstation's.
    d.env.cat.owner().exec(QStringLiteral("select clock_set('2026-12-15 12:00:00')"));
    d.pick(QStringLiteral("A001"));
    d.dlg->DateX->setDate(day);
    // Yes to the confirmation and No to the print; only the taken days use both answers.
    d.fm.answers = {Messenger::Yes, Messenger::No};
    d.dlg->BitBtn3Click();
    if (taken) {
        QCOMPARE(d.fm.shown.size(), 2);
        QCOMPARE(d.env.changes(QStringLiteral("A001")).size(), 1);
        QCOMPARE(d.env.changes(QStringLiteral("A001"))[0].dates, day.toString(QStringLiteral("yyyy-MM-dd")));
    } else {
        QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("更换日期不能晚于今天[2026-12-15]!")});
        QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
        QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
        QCOMPARE(d.env.changes(QStringLiteral("A001")).size(), 0);
        QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A001"));
        // A refused day stays in the field as it was set.
        QCOMPARE(d.dlg->DateX->date(), day);
    }
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestMeterChange::historyBeforeAndAfterBilling()
{
    Dialog d;
    d.pick(QStringLiteral("A001"));
    d.fm.answers = {Messenger::Yes, Messenger::No};
    d.dlg->BitBtn3Click();
    const qint64 hid = d.env.changes(QStringLiteral("A001"))[0].hid;
    // The history range starts on the first of the clock's month and ends on its day.
    QCOMPARE(d.dlg->Date1->date(), QDate(2025, 3, 1));
    QCOMPARE(d.dlg->Date2->date(), QDate(2025, 3, 20));
    // The end is moved to 2025-03-31, since the change is dated 2025-03-25, after the default end.
    d.dlg->Date2->setDate(QDate(2025, 3, 31));
    d.dlg->BitBtn4Click();
    QCOMPARE(d.dlg->ListView2->count(), 1);
    QCOMPARE(d.dlg->ListView2->rowCells(0),
             (QStringList{QString::number(hid), QStringLiteral("2025-03-25"), QStringLiteral("A001"), QStringLiteral("王五"),
                          QStringLiteral("W2"), QStringLiteral("WA001"), QStringLiteral("7"), QStringLiteral("否"),
                          QStringLiteral("张抄表"), QStringLiteral("T01")}));
    // A name filter that A001's 王五 does not match empties the list.
    d.dlg->Edit8->setText(QStringLiteral("赵"));
    d.dlg->BitBtn4Click();
    QCOMPARE(d.dlg->ListView2->count(), 0);

    // The next reading billed: the change is listed under "是".
    qint64 nid = 0;
    // A reading of the new meter from 0 to 12 is saved and billed, which closes the change.
    QCOMPARE(d.env.save(QStringLiteral("A001"), 0, 12, QStringLiteral("2025-03-28"), &nid), QStringLiteral("0"));
    QCOMPARE(d.env.submit(nid).errs, QStringLiteral("0"));
    d.dlg->Edit8->clear();
    d.dlg->BitBtn4Click();
    // Under ComboBox2's first entry the billed change drops out; its second entry lists it again,
    // marked "是".
    QCOMPARE(d.dlg->ListView2->count(), 0);
    d.dlg->ComboBox2->setCurrentIndex(1);
    d.dlg->BitBtn4Click();
    QCOMPARE(d.dlg->ListView2->count(), 1);
    QCOMPARE(d.dlg->ListView2->subItem(0, 6), QStringLiteral("是"));

    // A history day the calendar has not, at either end, is refused as
    // typed: the list keeps its rows, and nothing is printed over it.
    report::CaptureOutput capture(d.dir.path());
    // The history page is made current before the print is tried.
    d.dlg->PageControl1->setCurrentIndex(1);
    for (TDayEdit *field : {d.dlg->Date1, d.dlg->Date2}) {
        const QString refusal = field == d.dlg->Date1 ? QStringLiteral("查询的起始日期不正确!")
                                                      : QStringLiteral("查询的结束日期不正确!");
        // The valid day is kept so it can be put back, so the other field is tried with a valid
        // day at this end.
        const QDate kept = field->date();
        for (const QString &digits : dayfield::kImpossibleDays) {
            d.fm.clear();
            dayfield::type(field, digits);
            d.dlg->BitBtn4Click();
            d.dlg->BitBtn5Click();
            QCOMPARE(d.fm.texts(), (QStringList{refusal, refusal}));
            QCOMPARE(field->text(), dayfield::dayText(digits));
            QCOMPARE(d.dlg->ListView2->count(), 1);
            QCOMPARE(d.dlg->ListView2->subItem(0, 6), QStringLiteral("是"));
        }
        field->setDate(kept);
    }
    // No impossible day led to a print.
    QCOMPARE(capture.files.size(), 0);

    // The history print.
    d.fm.clear();
    d.dlg->BitBtn5Click();
    QCOMPARE(capture.files.size(), 1);
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::pdfText(capture.files[0]);
        QVERIFY2(text.contains(QStringLiteral("岚溪水厂水表更换记录")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("更换时间段:2025-03-01 至2025-03-31")));
        QVERIFY(text.contains(QStringLiteral("WA001")));
    }
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestMeterChange::fittersOfferedOnce()
{
    Dialog d;
    // A second fitter added straight into the table, after the dialog was first shown.
    d.env.cat.owner().exec(QStringLiteral("insert into bx_worker (wnum, wname) values ('008', '李抄表')"));
    d.dlg->FormShow();
    // Showing twice must not offer the fitters twice: each appears once, in the order expected.
    d.dlg->FormShow();
    QStringList offered;
    for (int i = 0; i < d.dlg->ComboBox3->count(); ++i)
        offered << d.dlg->ComboBox3->itemText(i);
    QCOMPARE(offered, (QStringList{QStringLiteral("张抄表"), QStringLiteral("李抄表")}));
    // No fitter is chosen in advance.
    QCOMPARE(d.dlg->ComboBox3->currentText(), QString());
}

void TestMeterChange::openedByCode21()
{
    // The table is emptied first, so code 21 can only come from registerPages.
    shell::dispatch().clear();
    readings::registerPages(shell::dispatch());
    QVERIFY(shell::dispatch().hasCode(21));
    Dialog d;
    shell::Services s;
    s.clock = &d.clock;
    s.programDir = d.dir.path();
    // A no-op, so the shell form does not end the test program.
    s.endProgram = [] {};
    TForm1 form(s);
    QVERIFY(testsupport::openBound(form.db(), d.env.cat.params()));
    QString shown;
    // Runs once the modal dialog's own event loop starts; it records the title and closes the
    // dialog with BitBtn1, so runCode can return.
    QTimer::singleShot(0, [&shown] {
        if (auto *dlg = qobject_cast<TCHWatch_Dlg *>(QApplication::activeModalWidget())) {
            shown = dlg->windowTitle();
            dlg->BitBtn1->click();
        }
    });
    // The context carries the caption the dialog is expected to take as its title.
    QVERIFY(shell::dispatch().runCode(21, form.context(21, QStringLiteral("用户更换水表"))));
    QCOMPARE(shown, QStringLiteral("用户更换水表"));
}

QTEST_MAIN(TestMeterChange)
#include "test_meter_change.moc"
