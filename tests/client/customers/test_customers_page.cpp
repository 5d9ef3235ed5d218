// The customers page in the main window: the controls its create hook adds,
// the dispatch entries, the dialogs the navigation opens, deleting through
// del_user, the locate box, the print and the export.
#include "client/customers/customers_page.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "customers_env.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/support/ledger.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace customers;
namespace seed = testsupport::seed;

namespace {

// The main window on the test's catalog, with the customers page's entries.
struct Window {
    // Clears the shared dispatch table, then registers only the customers page's entries before
    // the form is built and shown. Each Window therefore starts from the same entries, whatever an
    // earlier test left. Each number in rights switches on that index of form->Rights; with the
    // default empty list the test switches none on.
    explicit Window(Env &env, const QList<int> &rights = {})
    {
        shell::dispatch().clear();
        registerCustomerPage(shell::dispatch());
        shell::Services s;
        s.clock = &env.clock;
        // The program directory is the Window's own temporary directory. dir is declared before
        // form, so it is created first and removed only after the form is destroyed.
        s.programDir = dir.path();
        // An empty callback: a request to end the program does nothing, and the test process keeps
        // running.
        s.endProgram = [] {};
        form = std::make_unique<TForm1>(s);
        QString err;
        // A failed open throws DbError with openBound's message, which ends the test before
        // anything is shown.
        if (!testsupport::openBound(form->db(), env.cat.params(), &err))
            throw DbError(err);
        for (int r : rights)
            form->Rights[size_t(r)] = true;
        form->FormShow();
        form->OperatorNum = QStringLiteral("A01");
        // The page is looked up only after FormShow. controlsAndEntries checks that it is not null
        // before using it.
        page = TCustomersPage::of(*form);
    }
    // Clearing again on destruction leaves no entry tied to this form for the next test.
    ~Window() { shell::dispatch().clear(); }

    // Fills ListView1 from a query built with an empty condition list. Tests call it after seeding
    // and before selecting rows, since the rows and their order come from this fill.
    void listAll() { fillCustomerList(form->db(), buildCustomerQuery({}, false), *form->ListView1); }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    TCustomersPage *page = nullptr;
};

// Closes the next modal dialog once it is up and reports its title.
class ModalCloser : public QObject {
public:
    // Polls every 10 ms for the active modal widget. A dialog's exec runs its own event loop, so
    // the timer keeps firing while the test's call is blocked inside that dialog. The first
    // QDialog found has its title recorded and is rejected, and the timer stops, so each closer
    // handles one dialog. If no dialog appears, title stays empty and the test's title comparison
    // fails.
    ModalCloser()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                m_timer.stop();
                d->reject();
            }
        });
        m_timer.start();
    }
    QString title;

private:
    QTimer m_timer;
};

// Two customers: 007 with a meter number, bank account, address and phone, and A002 with type1 and
// readerIndex set to 1 and no watchnum set here. The tests that list them expect 007 in row 0 and
// A002 in row 1. The print and export tests read these values back from the rows.
void seedTwo(Env &env)
{
    Seeded a = Seeded::numbered(QStringLiteral("007"));
    a.username = QStringLiteral("张三");
    a.watchnum = QStringLiteral("W007");
    a.homework = QStringLiteral("东大街1号");
    a.tel = QStringLiteral("0571-88");
    a.banknum = QStringLiteral("0012");
    a.dates = QStringLiteral("2024-03-01");
    env.seed(a);
    Seeded b = Seeded::numbered(QStringLiteral("A002"));
    b.username = QStringLiteral("李四");
    b.homework = QStringLiteral("西大街2号");
    b.tel = QStringLiteral("139");
    b.type1 = 1;
    b.readerIndex = 1;
    b.dates = QStringLiteral("2024-03-05");
    env.seed(b);
}

} // namespace

class TestCustomersPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void controlsAndEntries();
    void navigationOpensDialogs_data();
    void navigationOpensDialogs();
    void nothingSelected();
    void deleteCustomer();
    void deleteRefused();
    void deleteAnsweredNo();
    void locate();
    void print();
    void exportList();
    void cutTextAsToolTip();
};

// Rights 1 to 4 are on. Each control is found by object name inside the customers tab sheet, so
// renaming one makes its lookup return null.
void TestCustomersPage::controlsAndEntries()
{
    Env env;
    Window w(env, {1, 2, 3, 4});
    QVERIFY(w.page);
    QWidget *sheet = w.form->TabSheets[TForm1::PageCustomers];
    auto *exportButton = sheet->findChild<QPushButton *>(QStringLiteral("T0_EXECL"));
    auto *printButton = sheet->findChild<QPushButton *>(QStringLiteral("T0_PRINT"));
    auto *locateButton = sheet->findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    auto *column = sheet->findChild<QComboBox *>(QStringLiteral("P1_ComboBox1"));
    QVERIFY(exportButton && printButton && locateButton && column && sheet->findChild<QLineEdit *>(QStringLiteral("P1_Edit1")));
    QCOMPARE(exportButton->text(), QStringLiteral("导出"));
    QCOMPARE(printButton->text(), QStringLiteral("打印"));
    QCOMPARE(locateButton->text(), QStringLiteral("定位"));
    // The column chooser is a fixed, non-editable list of 12 entries that starts on index 0. The
    // locate test picks its columns by index from this list.
    QVERIFY(!column->isEditable());
    QCOMPARE(column->currentIndex(), 0);
    QCOMPARE(column->count(), 12);
    QCOMPARE(column->itemText(0), QStringLiteral("建档日期"));
    QCOMPARE(column->itemText(11), QStringLiteral("家庭地址"));
    // The page's own buttons sit in its bars, after the window's.
    QVERIFY(w.form->TopBars[0]->indexOf(exportButton) > w.form->TopBars[0]->indexOf(w.form->T0_DEL));
    QVERIFY(w.form->BottomBars[0]->indexOf(locateButton) > w.form->BottomBars[0]->indexOf(w.form->T0_Label1));

    // The three named entries, and the three codes that navigationOpensDialogs clicks, must all be
    // registered by registerCustomerPage.
    for (const char *k : {"T0_ADD", "T0_update", "T0_DEL"})
        QVERIFY(shell::dispatch().has(QString::fromLatin1(k)));
    for (int code : {12, 13, 14})
        QVERIFY(shell::dispatch().hasCode(code));
}

// Each row gives a navigation code, the title of the dialog it must open, and the page that must
// be current afterwards. Code 14 leaves the home page current rather than the customers page.
void TestCustomersPage::navigationOpensDialogs_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("page");
    QTest::newRow("12") << 12 << "用户资料单项查询" << int(TForm1::PageCustomers);
    QTest::newRow("13") << 13 << "用户资料复合条件查询" << int(TForm1::PageCustomers);
    QTest::newRow("14") << 14 << "用户记录汇总" << int(TForm1::PageHome);
}

// The closer is made before the click because clickNavCode does not return while its modal dialog
// is open. The closer rejects the dialog and keeps its title. An empty env.fm.shown means no
// message box came up along the way.
void TestCustomersPage::navigationOpensDialogs()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(int, page);
    Env env;
    Window w(env, {2, 26});
    ModalCloser closer;
    QVERIFY(w.form->clickNavCode(code));
    QCOMPARE(closer.title, title);
    QCOMPARE(w.form->currentPage(), page);
    QVERIFY(env.fm.shown.isEmpty());
}

// With the list still empty, the update and delete entries each show one information message
// captioned 提示, in the order they ran, and open no dialog.
void TestCustomersPage::nothingSelected()
{
    Env env;
    Window w(env, {1, 3, 4});
    auto &d = shell::dispatch();
    d.run(QStringLiteral("T0_update"), w.form->context());
    d.run(QStringLiteral("T0_DEL"), w.form->context());
    QCOMPARE(env.fm.texts(), (QStringList{QStringLiteral("请选择要修改的[用户资料]对应记录!"),
                                          QStringLiteral("请选择要删除的[用户资料]对应记录!")}));
    for (const auto &s : env.fm.shown) {
        QCOMPARE(s.caption, QStringLiteral("提示"));
        QCOMPARE(s.icon, Messenger::Icon::Information);
    }
    // With a row selected the edit dialog comes up on it.
    seedTwo(env);
    w.listAll();
    w.form->ListView1->selectRow(1);
    ModalCloser closer;
    d.run(QStringLiteral("T0_update"), w.form->context());
    QCOMPARE(closer.title, QStringLiteral("用户资料修改"));
    // A fresh closer is needed because the first one stopped after closing the edit dialog. ADD
    // opens its entry dialog whether or not a row is selected.
    ModalCloser adder;
    d.run(QStringLiteral("T0_ADD"), w.form->context());
    QCOMPARE(adder.title, QStringLiteral("用户资料录入"));
}

// A002 gets a pending reading sheet, so the delete must also remove its wa_wnum row. No answer is
// queued on env.fm, and the delete goes ahead after the single question.
void TestCustomersPage::deleteCustomer()
{
    Env env;
    seedTwo(env);
    seed::addSheet(env.cat.owner(), QStringLiteral("A002"), QStringLiteral("2025-01-20"), 8);
    Window w(env);
    w.listAll();
    w.form->ListView1->selectRow(1);
    w.page->T0_DELClick();
    QCOMPARE(env.fm.shown.size(), 1);
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提问"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(env.fm.shown[0].buttons, int(Messenger::Yes | Messenger::No));
    // The question lists the selected row's date, number, name and meter number, each on its own
    // CRLF-ended line below a dashed rule.
    QCOMPARE(env.fm.shown[0].text,
             QStringLiteral("你确定要删除以下[用户资料]吗?\r\n-----------------------------\r\n建档日期:2024-03-05\r\n"
                            "用户户号:A002\r\n用户姓名:李四\r\n水表编号:WA002"));
    QVERIFY(!env.customer(QStringLiteral("A002")));
    // This count covers every customer. Only A002 had a sheet, so 0 means the sheet went with the
    // customer.
    QCOMPARE(env.count(QStringLiteral("wa_wnum")), 0);
    const auto log = env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].types, QStringLiteral("用户管理"));
    QCOMPARE(log[0].doin, QStringLiteral("删除用户"));
    QCOMPARE(log[0].texts, QStringLiteral("删除了[户号:A002,姓名:李四]的用户信息"));
    // After the delete the list is filled again: one row, 007, and a count label that says 1.
    QCOMPARE(w.form->ListView1->count(), 1);
    QCOMPARE(w.form->ListView1->subItem(0, 0), QStringLiteral("007"));
    QCOMPARE(w.form->T0_Label1->text(), QStringLiteral("共有[1]条用户记录"));
    testsupport::checkLedger(env.cat.owner());
}

// A002's unpaid bill makes del_user refuse. The question is message 0, and the error with the
// refusal text is message 1. The label is first set to a marker; if it is unchanged afterwards,
// the list was not filled again.
void TestCustomersPage::deleteRefused()
{
    Env env;
    seedTwo(env);
    seed::addUnpaidBill(env.cat.owner(), QStringLiteral("A002"));
    Window w(env);
    w.listAll();
    w.form->ListView1->selectRow(1);
    w.form->T0_Label1->setText(QStringLiteral("unchanged"));
    w.page->T0_DELClick();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("该用户还有未缴的水费单,不能删除!"));
    QVERIFY(env.customer(QStringLiteral("A002")));
    QCOMPARE(w.form->ListView1->count(), 2);
    QCOMPARE(w.form->T0_Label1->text(), QStringLiteral("unchanged"));
    QVERIFY(env.log().isEmpty());

    // Deleted meanwhile by another workstation: its message, the row stays.
    env.fm.clear();
    // Deleting 007 directly through the owner connection leaves its row in the list, as a delete
    // from another workstation would.
    env.cat.owner().exec(QStringLiteral("delete from wa_user where usernum = '007'"));
    w.form->ListView1->selectRow(0);
    w.page->T0_DELClick();
    // The message is del_user's missing-customer answer. Both rows stay because a refusal does not
    // refill the list.
    QCOMPARE(env.fm.lastText(), QStringLiteral("用户[007]不存在,可能已被删除!"));
    QCOMPARE(w.form->ListView1->count(), 2);
    testsupport::checkLedger(env.cat.owner());
}

void TestCustomersPage::deleteAnsweredNo()
{
    Env env;
    seedTwo(env);
    Window w(env);
    w.listAll();
    w.form->ListView1->selectRow(0);
    // The queued No answers the question, so nothing is deleted, logged or reloaded.
    env.fm.answers << Messenger::No;
    w.page->T0_DELClick();
    QCOMPARE(env.fm.shown.size(), 1);
    QVERIFY(env.customer(QStringLiteral("007")));
    QCOMPARE(w.form->ListView1->count(), 2);
    QVERIFY(env.log().isEmpty());
}

void TestCustomersPage::locate()
{
    Env env;
    // Customers whose number starts with A get one address and the rest another, so a column 11
    // search can skip rows. The expected rows below imply the list order A001, A003, B002, C004,
    // D005.
    for (const char *n : {"A001", "B002", "A003", "C004", "D005"}) {
        Seeded c = Seeded::numbered(QString::fromLatin1(n));
        c.homework = QString::fromLatin1(n).startsWith(u'A') ? QStringLiteral("东街") : QStringLiteral("西街");
        env.seed(c);
    }
    Window w(env);
    w.listAll();
    ReportList *list = w.form->ListView1;
    // Sets the chosen column and text, presses the locate button, and returns the row that is then
    // current.
    auto find = [&](int column, const QString &text) {
        w.page->P1_ComboBox1->setCurrentIndex(column);
        w.page->P1_Edit1->setText(text);
        w.page->p1_bfindClick();
        return list->currentRow();
    };
    // Nothing selected: row 0 is looked at first.
    QCOMPARE(find(1, QStringLiteral("A00")), 0);
    // A second press continues after the found row.
    QCOMPARE(find(1, QStringLiteral("A00")), 1);
    // From the last row it starts again at row 0.
    list->selectRow(4);
    // Row 4 is last, so the search restarts at row 0. A001 and A003 hold the other address, and
    // B002 in row 2 is the first match.
    QCOMPARE(find(11, QStringLiteral("西")), 2);
    // Row 3 selected, the only match in row 1: nothing changes.
    list->selectRow(3);
    // From row 3, only row 4 remains before the end. The search does not wrap back to row 1, so
    // row 3 stays current.
    QCOMPARE(find(1, QStringLiteral("A003")), 3);
    // An empty text does nothing.
    QCOMPARE(find(1, QStringLiteral("  ")), 3);
}

void TestCustomersPage::print()
{
    // The printed PDF is read back as text through pdftotext, so the test cannot run without it.
    if (!testsupport::havePdfToText())
        QSKIP("pdftotext is missing");
    Env env;
    seedTwo(env);
    Window w(env);
    // UnitName opens the report title checked below.
    w.form->UnitName = QStringLiteral("岚溪自来水公司");
    w.listAll();
    QTemporaryDir dir;
    // CaptureOutput writes the printed PDF under dir, and files lists what was written; one print
    // gives one file.
    report::CaptureOutput capture(dir.path());
    w.page->T0_PRINTClick();
    QCOMPARE(capture.files.size(), 1);
    const QString text = testsupport::squeezed(testsupport::pdfText(capture.files[0]));
    QVERIFY2(text.contains(QStringLiteral("岚溪自来水公司用户名单")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("建档日期 用户户号 姓名 水表编号 水表类型 水价类别 抄表员 家庭住址 联系电话")));
    // One line per customer: the address before the phone.
    QVERIFY2(text.contains(QStringLiteral("2024-03-01 007 张三 W007 单表 居民 王五 NO:007 东大街1号 0571-88")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("2024-03-05 A002 李四 WA002 总表 居民 赵六 NO:12 西大街2号 139")));
    QVERIFY2(testsupport::compact(text).contains(QStringLiteral("第1页")), qPrintable(text));
}

void TestCustomersPage::exportList()
{
    Env env;
    seedTwo(env);
    Window w(env);
    w.listAll();
    QTemporaryDir dir;
    // The chooser hands out the queued path as the chosen file, so the export writes there without
    // a dialog. No message is expected on success.
    QueuedFileChooser chooser;
    const QString path = dir.filePath(QStringLiteral("customers.xlsx"));
    chooser.answers << path;
    w.page->T0_EXECLClick();
    QVERIFY(env.fm.shown.isEmpty());
    QString err;
    const auto sheet = workbook::readFirstSheet(path, &err);
    QVERIFY2(sheet, qPrintable(err));
    // Rows and columns count from 1. The three used rows are the header and one row per customer.
    QCOMPARE(sheet->usedRows(), 3);
    QCOMPARE(sheet->text(1, 1), QStringLiteral("建档日期"));
    QCOMPARE(sheet->text(1, 12), QStringLiteral("家庭住址"));
    // The number, meter, bank account, phone and date stay text.
    QCOMPARE(sheet->kind(2, 2), workbook::CellKind::Text);
    QCOMPARE(sheet->text(2, 2), QStringLiteral("007"));
    QCOMPARE(sheet->kind(2, 10), workbook::CellKind::Text);
    QCOMPARE(sheet->text(2, 10), QStringLiteral("0012"));
    QCOMPARE(sheet->kind(2, 11), workbook::CellKind::Text);
    QCOMPARE(sheet->kind(2, 1), workbook::CellKind::Text);
    // Row 3 is A002. Its reader cell keeps the run of spaces between name and number that the
    // squeezed print text reduces to one.
    QCOMPARE(sheet->text(3, 7), QStringLiteral("赵六    NO:12"));
}

void TestCustomersPage::cutTextAsToolTip()
{
    // The columns keep their fixed widths (the bank account's 120); a cell
    // they cut shows its whole text when the mouse rests on it.
    Env env;
    Seeded c = Seeded::numbered(QStringLiteral("A001"));
    c.banknum = QStringLiteral("622202020011223344556677889900");
    c.bank = QStringLiteral("农行");
    env.seed(c);
    Window w(env);
    w.listAll();
    ReportList &list = *w.form->ListView1;
    QCOMPARE(list.column(9).title, QStringLiteral("银行卡号"));
    QCOMPARE(list.columnWidth(9), 120);
    // cutCellToolTip returns the full text only for a cell that its column's width cuts. It
    // returns an empty string for a cell that fits and for a row that does not exist.
    QCOMPARE(cutCellToolTip(list, 0, 9), c.banknum);
    QCOMPARE(cutCellToolTip(list, 0, 8), QString()); // "农行" fits
    QCOMPARE(cutCellToolTip(list, 0, 4), QString());
    QCOMPARE(cutCellToolTip(list, 5, 9), QString()); // no such row

    // The real tooltip path needs a shown, exposed window. A ToolTip help event is sent to the
    // viewport at the cell's centre, and QTRY_COMPARE waits for the tooltip text, which appears
    // through the event loop.
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QRect cell = list.visualRect(list.model()->index(0, 9));
    QVERIFY(cell.isValid());
    QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), c.banknum);
}

QTEST_MAIN(TestCustomersPage)
#include "test_customers_page.moc"
