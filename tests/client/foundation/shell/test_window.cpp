// The main window's frame without a database: rights on navigation, menus and
// buttons, the page set-ups per code, the dispatcher and the outside
// programs.
#include "shellfakes.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/support/fakemessenger.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

using Codes = QList<int>;

// Builds a main window with fake clock and launcher and a temporary program directory. The rights
// are set before FormShow, because FormShow is where they are applied. The fakes and dir are
// declared before form, so they outlive it. ended counts calls to endProgram.
struct Window {
    TestClock clock;
    RecordingLauncher launcher;
    QTemporaryDir dir;
    int ended = 0;
    std::unique_ptr<TForm1> form;

    explicit Window(const QList<int> &rights = {})
    {
        shell::Services s;
        s.clock = &clock;
        s.launcher = &launcher;
        s.programDir = dir.path();
        s.endProgram = [this] { ++ended; };
        form = std::make_unique<TForm1>(s);
        // Rights is indexed by the right number itself, so index 0 is never set here.
        for (int r : rights)
            form->Rights[size_t(r)] = true;
        form->OperatorName = QStringLiteral("李四");
        form->OperatorTitle = QStringLiteral("站长");
        form->FormShow();
    }
    TForm1 *operator->() { return form.get(); }
};

QList<int> allRights()
{
    QList<int> r;
    // Rights 1 to 27 are the ones the navigation table below maps; anything higher opens nothing.
    for (int i = 1; i <= 27; ++i)
        r << i;
    return r;
}

// Codes whose item is open, over all six groups, as the list shows them.
Codes openCodes(TForm1 &f)
{
    Codes open;
    // Each group's list is rebuilt in turn, so the result covers all six groups. The codes come
    // out in list order, not sorted.
    for (int g = 1; g <= 6; ++g) {
        f.BuildNavGroup(g);
        for (int r = 0; r < f.LX_ListView1->count(); ++r) {
            // Column 1 holds "-1" for an open item and "0" for a closed one. Any other value, or a
            // colour other than black for open or grey 136 for closed, aborts the test.
            const bool isOpen = f.LX_ListView1->subItem(r, 1) == QLatin1String("-1");
            if (!isOpen && f.LX_ListView1->subItem(r, 1) != QLatin1String("0"))
                qFatal("flag neither -1 nor 0");
            const QVariant fg = f.LX_ListView1->model()->data(f.LX_ListView1->model()->index(r, 0), Qt::ForegroundRole);
            const QColor expected = isOpen ? QColor(Qt::black) : QColor(136, 136, 136);
            if (fg.value<QBrush>().color() != expected)
                qFatal("item drawn in the wrong colour");
            if (isOpen)
                open << f.LX_ListView1->subItem(r, 0).toInt();
        }
    }
    return open;
}

QStringList shownRecordButtons(TForm1 &f)
{
    QStringList shown;
    // The names are checked in this fixed order, so expected lists must use the same order.
    for (const char *n : {"P4_BQUERY", "P4_Bresert", "P4_Excel", "P4_OutMoney", "P4_Bupdate", "P4_FPH",
                          "P4_EMONEY", "P4_BText", "P4_DEL"})
        if (!f.recordsButton(QString::fromLatin1(n))->isHidden())
            shown << QString::fromLatin1(n);
    return shown;
}

void fill(ReportList *list, int rows, bool totals = false)
{
    std::vector<QStringList> r;
    // Row i gets customer id "U%1", so row 1 carries "U1". The cash-dialog preset test relies on
    // this.
    for (int i = 0; i < rows; ++i)
        r.push_back({QStringLiteral("U%1").arg(i), QStringLiteral("name")});
    list->addRows(std::move(r));
    // The totals row adds one to the count: fill(list, 3, true) leaves 4 rows.
    if (totals)
        list->setTotalsRow({});
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // The dispatcher is global, so handlers set by one test are cleared before and after each
    // test.
    void init() { shell::dispatch().clear(); }
    void cleanup() { shell::dispatch().clear(); }

    void navigationGating_data();
    void navigationGating();
    void closedItemsAreInert();
    void closedItemsGreyAndUnchosen();
    void accordion_data();
    void accordion();
    void feeBillsListKeptOrEmptied_data();
    void feeBillsListKeptOrEmptied();
    void feeBillsSetup_data();
    void feeBillsSetup();
    void recordsSetup_data();
    void recordsSetup();
    void updateButtonFollowsRight17();
    void cashDialogPreset_data();
    void cashDialogPreset();
    void pagesAndDialogs_data();
    void pagesAndDialogs();
    void menusByRights_data();
    void menusByRights();
    void customerButtonsAndStatusBar();
    void navigationCaptionsWhole();
    void feeBillsDayShownOnly();
    void showSteps();
    void createHooksAndPageButtons();
    void calculator();
    void helpDocument();
};

void TestWindow::navigationGating_data()
{
    QTest::addColumn<QList<int>>("rights");
    QTest::addColumn<Codes>("open");
    // Index r lists the navigation codes that right r opens on its own. Some codes are opened by
    // several rights, such as 11 by rights 1 to 4 and 63 by rights 14 and 25.
    const QList<Codes> perRight{
        {},             // 0 unused
        {11},           // 1
        {11, 12, 13},   // 2
        {11},           // 3
        {11},           // 4
        {21},           // 5
        {22},           // 6
        {23},           // 7
        {24},           // 8
        {25},           // 9
        {31},           // 10
        {32, 33},       // 11
        {36},           // 12
        {34},           // 13
        {61, 63},       // 14
        {41},           // 15
        {42},           // 16
        {},             // 17: a button only
        {43},           // 18
        {44},           // 19
        {45},           // 20
        {},             // 21: a menu only
        {51, 52, 53, 54, 55}, // 22
        {},             // 23: a menu only
        {35},           // 24
        {62, 63},       // 25
        {14},           // 26
        {37},           // 27
    };
    for (int r = 1; r <= 27; ++r)
        QTest::addRow("right %d alone", r) << QList<int>{r} << perRight[r];
    QTest::newRow("no rights") << QList<int>{} << Codes{};
    QTest::newRow("rights 28 to 50 open nothing") << QList<int>{28, 40, 50} << Codes{};
    // The row with all rights expects the union without duplicates. It is sorted to match the
    // sorted result in navigationGating.
    Codes all;
    for (const Codes &c : perRight)
        for (int code : c)
            if (!all.contains(code))
                all << code;
    std::sort(all.begin(), all.end());
    QTest::newRow("rights 1 to 27") << allRights() << all;
}

void TestWindow::navigationGating()
{
    QFETCH(QList<int>, rights);
    QFETCH(Codes, open);
    Window w(rights);
    // openCodes returns codes in list order, so both lists are sorted before the comparison.
    Codes got = openCodes(*w.form);
    std::sort(got.begin(), got.end());
    QCOMPARE(got, open);
}

void TestWindow::closedItemsAreInert()
{
    QList<int> calls;
    QString caption;
    // The handlers capture calls and caption by reference. cleanup clears them before these locals
    // go out of scope.
    for (int code = 51; code <= 55; ++code)
        shell::dispatch().setCode(code, [&](const shell::ActionContext &c) {
            calls << c.code;
            caption = c.caption;
        });
    {
        Window w({1, 2, 3}); // no right 22: grey and inert
        for (int code = 51; code <= 55; ++code)
            QVERIFY(w->clickNavCode(code));
        QVERIFY(calls.isEmpty());
        QCOMPARE(w->PageCode, 0);
        QCOMPARE(w->currentPage(), int(TForm1::PageHome));
        // Only right 3 still opens "用户资料编辑".
        QVERIFY(w->clickNavCode(11));
        QCOMPARE(w->currentPage(), int(TForm1::PageCustomers));
    }
    // The first window is destroyed at the brace above. This one has right 22, so code 53 reaches
    // its handler with its list caption.
    Window w({22});
    QVERIFY(w->clickNavCode(53));
    QCOMPARE(calls, QList<int>{53});
    QCOMPARE(caption, QStringLiteral("水费扣款报表"));
}

void TestWindow::closedItemsGreyAndUnchosen()
{
    QList<int> calls;
    for (int code : {12, 14})
        shell::dispatch().setCode(code, [&](const shell::ActionContext &c) { calls << c.code; });
    // With right 2 alone, group 1 lists 11, 12 and 13 open and 14 closed, in row 3.
    Window w({2}); // group 1: 11, 12, 13 open; 14 closed
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    ReportList *list = w->LX_ListView1;
    QCOMPARE(list->subItem(3, 0), QStringLiteral("14"));
    auto click = [&](int row) {
        const QModelIndex i = list->model()->index(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(i).center());
    };
    // The badge's own colour where no digit is drawn, as the list paints it.
    auto badgeColor = [&](int row) {
        const QModelIndex i = list->model()->index(row, 0);
        const QIcon icon = i.data(Qt::DecorationRole).value<QIcon>();
        const bool enabled = i.flags() & Qt::ItemIsEnabled;
        // The icon is drawn at 32x32 in the mode the item's enabled flag selects, and pixel (4,
        // 16) is sampled. Open badges are coloured, with saturation above 100; a closed one must
        // be exactly grey 136.
        return icon.pixmap(QSize(32, 32), enabled ? QIcon::Normal : QIcon::Disabled).toImage().pixelColor(4, 16);
    };

    click(1);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(calls, QList<int>{12});
    QVERIFY(badgeColor(1).hsvSaturation() > 100);

    // A click on the closed item highlights nothing and does nothing: the
    // open item chosen before stays highlighted.
    click(3);
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(!list->selectionModel()->isRowSelected(3, {}));
    QCOMPARE(calls, QList<int>{12});
    QVERIFY(!(list->model()->index(3, 0).flags() & Qt::ItemIsSelectable));
    // Grey in full: its text and its badge.
    QCOMPARE(list->model()->index(3, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(136, 136, 136));
    QCOMPARE(badgeColor(3), QColor(136, 136, 136));
    // Chosen by its code, it is as inert.
    QVERIFY(w->clickNavCode(14));
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(calls, QList<int>{12});
    // The keys pass it by: from the last open item down stays there.
    click(2);
    QCOMPARE(list->currentRow(), 2);
    // Row 3 is the last row and is closed, so Down from row 2 has nowhere to go and stays put.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 2);
}

void TestWindow::accordion_data()
{
    QTest::addColumn<QString>("header"); // object name clicked
    QTest::addColumn<int>("group");
    QTest::addColumn<Codes>("codes");
    // The header object names do not follow the group numbers: FlatPanel5 opens group 1 and
    // FlatPanel1 opens group 5.
    QTest::newRow("用户管理") << "FlatPanel5" << 1 << Codes{11, 12, 13, 14};
    QTest::newRow("抄表管理") << "FlatPanel4" << 2 << Codes{21, 22, 23, 24, 25};
    QTest::newRow("收费管理") << "FlatPanel3" << 3 << Codes{31, 32, 33, 34, 35, 36, 37};
    QTest::newRow("预存管理") << "FlatPanel2" << 4 << Codes{41, 42, 43, 44, 45};
    QTest::newRow("统计报表") << "FlatPanel1" << 5 << Codes{51, 52, 53, 54, 55};
    QTest::newRow("退费管理") << "FlatPanel6" << 6 << Codes{61, 62, 63};
}

void TestWindow::accordion()
{
    QFETCH(QString, header);
    QFETCH(int, group);
    QFETCH(Codes, codes);
    Window w(allRights());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    auto *button = w->Panel1->findChild<QToolButton *>(header);
    QVERIFY(button);
    // The header carries its icon: a click anywhere on it opens the group.
    QVERIFY(!button->icon().isNull());
    // The click lands 12 pixels in and halfway down the header, not at its centre.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, button->height() / 2));
    QCOMPARE(w->CurrentGroup, group);
    Codes got;
    for (int r = 0; r < w->LX_ListView1->count(); ++r)
        got << w->LX_ListView1->subItem(r, 0).toInt();
    QCOMPARE(got, codes);
    // Headers 1..g above the list, the rest under it.
    QLayout *l = w->Panel1->layout();
    QCOMPARE(l->count(), 7);
    for (int i = 0; i < 7; ++i) {
        QWidget *expected = i < group ? w->GroupHeaders[size_t(i)]
            : i == group ? static_cast<QWidget *>(w->LX_ListView1)
                         : w->GroupHeaders[size_t(i - 1)];
        QCOMPARE(l->itemAt(i)->widget(), expected);
    }
    // The header text of the opened group must equal the row tag, such as "用户管理".
    QCOMPARE(w->GroupHeaders[size_t(group - 1)]->text(), QString::fromUtf8(QTest::currentDataTag()));
}

void TestWindow::feeBillsListKeptOrEmptied_data()
{
    QTest::addColumn<Codes>("then"); // codes clicked after "水费单列表" filled the list
    QTest::addColumn<bool>("kept");
    QTest::newRow("水费单列表 again") << Codes{32} << true;
    QTest::newRow("欠费用户表 after it") << Codes{33} << false;
    QTest::newRow("other page and dialog in between") << Codes{11, 14, 22, 32} << true;
    QTest::newRow("records page in between") << Codes{34, 32} << false;
    QTest::newRow("银行代扣用户") << Codes{35} << false;
}

void TestWindow::feeBillsListKeptOrEmptied()
{
    QFETCH(Codes, then);
    QFETCH(bool, kept);
    Window w(allRights());
    QVERIFY(w->clickNavCode(32));
    // Three rows and a totals row make 4, the count a kept list must still show.
    fill(w->ListView3, 3, true);
    for (int code : then)
        QVERIFY(w->clickNavCode(code));
    // As the rows show, the list survives pages and dialogs in between and a repeat of code 32.
    // Codes 33 and 35, or the records page with code 34, empty it to 0.
    QCOMPARE(w->ListView3->count(), kept ? 4 : 0);
}

void TestWindow::feeBillsSetup_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("col9");
    QTest::addColumn<int>("col9Align");
    QTest::addColumn<int>("col9Width");
    QTest::addColumn<QString>("col10");
    QTest::addColumn<int>("col10Width");
    QTest::addColumn<QStringList>("shown");
    const QString tel = QStringLiteral("联系电话");
    const QString addr = QStringLiteral("家庭住址");
    // Only columns 9 and 10 and the visible buttons differ between the codes. Code 43 turns column
    // 9 into a right-aligned balance 100 wide, and code 35 narrows column 10 to 150.
    QTest::newRow("水费单列表") << 32 << tel << int(Qt::AlignLeft) << 120 << addr << 200 << QStringList{};
    QTest::newRow("欠费用户表") << 33 << tel << int(Qt::AlignLeft) << 120 << addr << 200 << QStringList{"P3_PRINT2"};
    QTest::newRow("银行代扣用户") << 35 << tel << int(Qt::AlignLeft) << 120 << addr << 150
                            << QStringList{"P3_BKF", "P3_PRINT2"};
    QTest::newRow("预存扣款") << 43 << QStringLiteral("用户余额(元)") << int(Qt::AlignRight) << 100 << addr << 200
                          << QStringList{"P3_BKF", "P3_BAllKF"};
}

void TestWindow::feeBillsSetup()
{
    QFETCH(int, code);
    QFETCH(QString, col9);
    QFETCH(int, col9Align);
    QFETCH(int, col9Width);
    QFETCH(QString, col10);
    QFETCH(int, col10Width);
    QFETCH(QStringList, shown);
    Window w(allRights());
    // The filter combo box and the search text are set beforehand, so the test can check that the
    // page switch resets them to index 0 and empty.
    w->p3_ComboBox1->setCurrentIndex(2);
    w->p3_Edit1->setText(QStringLiteral("张"));
    QVERIFY(w->clickNavCode(code));
    QCOMPARE(w->PageCode, code);
    QCOMPARE(w->currentPage(), int(TForm1::PageFeeBills));
    QCOMPARE(w->Label3->text(), QString::fromUtf8(QTest::currentDataTag()));
    QCOMPARE(w->ListView3->column(9).title, col9);
    QCOMPARE(int(w->ListView3->column(9).align), col9Align);
    QCOMPARE(w->ListView3->column(9).width, col9Width);
    // The model header must show the same column-9 title as the column description.
    QCOMPARE(w->ListView3->model()->headerData(9, Qt::Horizontal).toString(), col9);
    QCOMPARE(w->ListView3->column(10).title, col10);
    QCOMPARE(w->ListView3->column(10).width, col10Width);
    QStringList got;
    // The buttons are read in this fixed order, so expected lists follow it.
    for (QPushButton *b : {w->P3_BKF, w->P3_PRINT2, w->P3_BAllKF})
        if (!b->isHidden())
            got << b->objectName();
    QCOMPARE(got, shown);
    QCOMPARE(w->p3_ComboBox1->currentIndex(), 0);
    QVERIFY(w->p3_Edit1->text().isEmpty());
}

void TestWindow::recordsSetup_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("captions"); // columns 2, 3, 4, 5, 7
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("收费明细查询") << 34 << QStringList{"交费时间", "收款人", "实收金额", "发票号", "缴费方式"}
                            << QStringList{"P4_BQUERY", "P4_Excel", "P4_FPH", "P4_BText"};
    QTest::newRow("预存明细查询") << 42 << QStringList{"预存时间", "收款人", "预存金额", "发票号", "流水号"}
                            << QStringList{"P4_BQUERY", "P4_Excel", "P4_Bupdate", "P4_DEL"};
    QTest::newRow("用户余额表") << 44 << QStringList{"水表编号", "止 方", "预存余额", "联系电话", "最后抄表"}
                           << QStringList{"P4_Bresert", "P4_Excel"};
    QTest::newRow("扣款明细查询") << 45 << QStringList{"扣费时间", "扣款人", "扣费金额", "扣后余额", "流水号"}
                            << QStringList{"P4_BQUERY", "P4_Excel"};
    QTest::newRow("退还所收水费") << 61 << QStringList{"交费时间", "收款人", "实收金额", "发票号", "缴费方式"}
                            << QStringList{"P4_BQUERY", "P4_OutMoney", "P4_Bupdate", "P4_BText"};
    QTest::newRow("退还预存余额") << 62 << QStringList{"水表编号", "止 方", "预存余额", "联系电话", "最后抄表"}
                            << QStringList{"P4_Bresert", "P4_Excel", "P4_EMONEY"};
    QTest::newRow("查询退费记录") << 63 << QStringList{"退费时间", "操作员", "退费金额(元)", "退费原因", "原缴费方式"}
                            << QStringList{"P4_BQUERY", "P4_Excel"};
}

void TestWindow::recordsSetup()
{
    QFETCH(int, code);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, shown);
    Window w(allRights());
    // Whatever the page showed before, and the same code again: emptied.
    for (int step = 0; step < 2; ++step) {
        fill(w->ListView4, 5, true);
        w->P4_Label->setText(QStringLiteral("共查询到数据:5条"));
        QVERIFY(w->clickNavCode(code));
        QCOMPARE(w->ListView4->count(), 0);
    }
    QCOMPARE(w->PageCode, code);
    QCOMPARE(w->currentPage(), int(TForm1::PageRecords));
    QCOMPARE(w->Label4->text(), QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(w->P4_Label->text().isEmpty());
    QStringList got;
    // Only columns 2, 3, 4, 5 and 7 change with the code; column 0 is always the customer number.
    for (int col : {2, 3, 4, 5, 7})
        got << w->ListView4->column(col).title;
    QCOMPARE(got, captions);
    QCOMPARE(w->ListView4->column(0).title, QStringLiteral("用户户号"));
    QCOMPARE(shownRecordButtons(*w.form), shown);
}

void TestWindow::updateButtonFollowsRight17()
{
    QList<int> without17 = allRights();
    without17.removeAll(17);
    Window w(without17);
    // The update button's enabled state is reset on each page switch. Without right 17 it is off
    // for code 42 but on for code 61, and off again on return to 42.
    QVERIFY(w->clickNavCode(42));
    QVERIFY(!w->P4_Bupdate->isEnabled());
    QVERIFY(w->clickNavCode(61));
    QVERIFY(w->P4_Bupdate->isEnabled());
    QVERIFY(w->clickNavCode(42));
    QVERIFY(!w->P4_Bupdate->isEnabled());

    Window with17(allRights());
    QVERIFY(with17->clickNavCode(42));
    QVERIFY(with17->P4_Bupdate->isEnabled());
}

void TestWindow::cashDialogPreset_data()
{
    QTest::addColumn<int>("listCode");  // the fee-bills code that filled the list, 0: none
    // selected 9 stands for the totals row, whatever its index after fill.
    QTest::addColumn<int>("selected");  // row selected before "现金收费"; -1 none; 9 the totals row
    QTest::addColumn<int>("otherPage"); // a page shown afterwards, -1: none
    QTest::addColumn<QString>("customer");
    QTest::addColumn<int>("page");
    QTest::newRow("row of 水费单列表") << 32 << 1 << -1 << "U1" << int(TForm1::PageFeeBills);
    QTest::newRow("row of 预存扣款") << 43 << 0 << -1 << "U0" << int(TForm1::PageFeeBills);
    QTest::newRow("row of 银行代扣用户") << 35 << 1 << -1 << "" << int(TForm1::PageHome);
    QTest::newRow("no row selected") << 32 << -1 << -1 << "" << int(TForm1::PageHome);
    QTest::newRow("totals row selected") << 33 << 9 << -1 << "" << int(TForm1::PageHome);
    // The customer is passed only while the fee-bills page is on show, filled by code 32 or 43,
    // with a data row selected. For code 35, no selection, the totals row, or another page, the
    // dialog gets "" and opens over the home page.
    QTest::newRow("another page on show") << 32 << 1 << int(TForm1::PageCustomers) << "" << int(TForm1::PageHome);
}

void TestWindow::cashDialogPreset()
{
    QFETCH(int, listCode);
    QFETCH(int, selected);
    QFETCH(int, otherPage);
    QFETCH(QString, customer);
    QFETCH(int, page);
    QStringList got;
    int pageAtDialog = -1;
    Window w(allRights());
    shell::dispatch().setCode(31, [&](const shell::ActionContext &c) {
        got << c.customer;
        pageAtDialog = c.form.currentPage();
    });
    QVERIFY(w->clickNavCode(listCode));
    fill(w->ListView3, 3, true);
    if (selected >= 0)
        w->ListView3->selectRow(selected == 9 ? w->ListView3->totalsRow() : selected);
    if (otherPage >= 0)
        w->showPage(otherPage);
    QVERIFY(w->clickNavCode(31));
    QCOMPARE(got, QStringList{customer});
    QCOMPARE(pageAtDialog, page);
    // Opening the cash dialog leaves PageCode at the code that filled the list.
    QCOMPARE(w->PageCode, listCode);
}

void TestWindow::pagesAndDialogs_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("用户资料编辑") << 11 << int(TForm1::PageCustomers) << false;
    // page is where the view must end up. dialog tells whether the code also dispatches to a
    // handler.
    QTest::newRow("用户单项查询") << 12 << int(TForm1::PageCustomers) << true;
    QTest::newRow("用户复合查询") << 13 << int(TForm1::PageCustomers) << true;
    QTest::newRow("用户记录汇总") << 14 << int(TForm1::PageHome) << true;
    QTest::newRow("用户更换水表") << 21 << int(TForm1::PageHome) << true;
    QTest::newRow("本月未抄表用户") << 22 << int(TForm1::PageReadings) << false;
    QTest::newRow("批量导入抄表数据") << 23 << int(TForm1::PageHome) << true;
    QTest::newRow("抄表单编辑") << 24 << int(TForm1::PageSheets) << false;
    QTest::newRow("生成EXCEL抄表单") << 25 << int(TForm1::PageHome) << true;
    QTest::newRow("银行批量扣款") << 36 << int(TForm1::PageHome) << true;
    QTest::newRow("特殊情况收费") << 37 << int(TForm1::PageHome) << true;
    QTest::newRow("预存水费") << 41 << int(TForm1::PageHome) << true;
}

void TestWindow::pagesAndDialogs()
{
    QFETCH(int, code);
    QFETCH(int, page);
    QFETCH(bool, dialog);
    // Unfilled entries do nothing but the page switch.
    {
        Window w(allRights());
        w->showPage(TForm1::PageRecords);
        QVERIFY(w->clickNavCode(code));
        QCOMPARE(w->currentPage(), page);
        QCOMPARE(w->PageCode, 0);
    }
    QList<int> calls;
    int pageAtDialog = -1;
    Window w(allRights());
    // A handler is put on every code the dispatcher accepts from outside. Only codes marked as
    // dialogs may call one.
    for (int c : shell::dispatch().codes())
        shell::dispatch().setCode(c, [&](const shell::ActionContext &ctx) {
            calls << ctx.code;
            pageAtDialog = ctx.form.currentPage();
            QCOMPARE(ctx.caption, QString::fromUtf8(QTest::currentDataTag()));
            // The context's session is the form itself, seen through its Session base.
            QCOMPARE(&ctx.session, static_cast<Session *>(w.form.get()));
        });
    // Starting from the records page shows that dialog codes first return to their listed page,
    // mostly home, before the handler runs.
    w->showPage(TForm1::PageRecords);
    QVERIFY(w->clickNavCode(code));
    QCOMPARE(w->currentPage(), page);
    QCOMPARE(calls, dialog ? QList<int>{code} : QList<int>{});
    if (dialog)
        QCOMPARE(pageAtDialog, page);
    QCOMPARE(w->PageCode, 0);
}

void TestWindow::menusByRights_data()
{
    QTest::addColumn<QList<int>>("rights");
    QTest::addColumn<bool>("params");
    QTest::addColumn<bool>("admin");
    QTest::newRow("none") << QList<int>{} << false << false;
    // Right 21 enables only the parameters menu, and right 23 only the administration menu.
    QTest::newRow("right 21") << QList<int>{21} << true << false;
    QTest::newRow("right 23") << QList<int>{23} << false << true;
    QTest::newRow("all") << allRights() << true << true;
}

void TestWindow::menusByRights()
{
    QFETCH(QList<int>, rights);
    QFETCH(bool, params);
    QFETCH(bool, admin);
    QStringList opened;
    QList<int> pages;
    for (const QString &k : {shell::key::Streets, shell::key::Workers, shell::key::PriceClasses,
                             shell::key::Surcharges, shell::key::LateFee, shell::key::BasicSettings,
                             shell::key::Operators, shell::key::OperationLog, shell::key::UploadClient,
                             shell::key::Notebook, shell::key::AddressBook, shell::key::BackgroundPicture})
        shell::dispatch().set(k, [&, k](const shell::ActionContext &c) {
            opened << k;
            pages << c.form.currentPage();
        });
    Window w(rights);
    QCOMPARE(w->MenuParams->menuAction()->isEnabled(), params);
    QCOMPARE(w->MenuAdmin->menuAction()->isEnabled(), admin);
    for (QAction *a : w->MenuParams->actions())
        if (!a->isSeparator())
            QCOMPARE(a->isEnabled(), params);
    for (QAction *a : w->MenuAdmin->actions())
        if (!a->isSeparator())
            QCOMPARE(a->isEnabled(), admin);
    for (QAction *a : w->MenuSystem->actions())
        QVERIFY(a->isEnabled());
    for (QAction *a : w->MenuTools->actions())
        QVERIFY(a->isEnabled());

    const QStringList entries{"街道设置", "抄表员设置", "水价分类设置", "附加费设置", "滞纳金设置",
                              "基本参数设置", "管理人员设置", "日志管理", "上传客户端软件",
                              "记事本", "通讯录", "自选背景图片"};
    for (const QString &e : entries) {
        // The records page is shown before each entry, so the recorded page shows whether the
        // entry switched to home first.
        w->showPage(TForm1::PageRecords);
        w->runMenuEntry(e); // also guarded when the menu itself is disabled
    }
    QStringList expected;
    QList<int> expectedPages;
    const int home = TForm1::PageHome, records = TForm1::PageRecords;
    if (params) {
        expected << "街道设置" << "抄表员设置" << "水价分类设置" << "附加费设置" << "滞纳金设置";
        expectedPages << home << home << home << home << home;
    }
    if (admin) {
        expected << "基本参数设置" << "管理人员设置" << "日志管理" << "上传客户端软件";
        // Of the administration entries, the first two open over the home page, while the log and
        // upload entries leave the records page in place.
        expectedPages << home << home << records << records;
    }
    // The system and tools entries run with any rights and keep the records page.
    expected << "记事本" << "通讯录" << "自选背景图片";
    expectedPages << records << records << records;
    QCOMPARE(opened, expected);
    QCOMPARE(pages, expectedPages);
}

void TestWindow::customerButtonsAndStatusBar()
{
    // Rights 1 and 4 enable adding and deleting customers but not editing them.
    Window w({1, 4});
    QVERIFY(w->T0_ADD->isEnabled());
    QVERIFY(!w->T0_update->isEnabled());
    QVERIFY(w->T0_DEL->isEnabled());
    QCOMPARE(w->StatusPanel0->text(), QStringLiteral("姓名:李四   职务:站长"));
    // Without a settings row the caption stays as it was.
    QCOMPARE(w->windowTitle(), QStringLiteral("岚溪自来水收费管理系统"));
    QCOMPARE(w->currentPage(), int(TForm1::PageHome));
}

// Every navigation caption of every group fits its column from the first
// showing on, whatever page was opened before (the longest once showed cut
// until the records page had been opened).
void TestWindow::navigationCaptionsWhole()
{
    Window w(allRights());
    // A fixed 800x600 size, processed once, gives the list a real width before anything is
    // measured.
    w->resize(800, 600);
    w->show();
    QCoreApplication::processEvents();
    ReportList *list = w->LX_ListView1;
    // An option built like the list's own lets the delegate report the width each caption needs,
    // badge included.
    QStyleOptionViewItem option;
    option.font = list->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.decorationSize = list->iconSize();
    option.widget = list;
    QStringList longest;
    for (int g = 1; g <= 6; ++g) {
        w->BuildNavGroup(g);
        QCoreApplication::processEvents();
        // The visible width is the smaller of the column and the viewport, since either can clip a
        // caption.
        const int shown = qMin(list->columnWidth(0), list->viewport()->width());
        for (int r = 0; r < list->count(); ++r) {
            const int needed = list->itemDelegate()->sizeHint(option, list->model()->index(r, 0)).width();
            QVERIFY2(needed <= shown, qPrintable(QStringLiteral("%1: %2 > %3").arg(list->caption(r)).arg(needed).arg(shown)));
        }
    }
    // The splitter cannot squeeze the column below that.
    QVERIFY(w->Panel1->width() >= w->Panel1->minimumWidth());
    // The panel's minimum width is navPanelWidth, so the splitter cannot clip the captions
    // measured above.
    QCOMPARE(w->Panel1->minimumWidth(), w->navPanelWidth());
}

// The fee-bills page shows the day its list is reckoned for, and nobody
// picks another one there.
void TestWindow::feeBillsDayShownOnly()
{
    // The date is read before and after construction, so a run that crosses midnight still passes.
    const QDate before = QDate::currentDate();
    Window w(allRights());
    const QDate after = QDate::currentDate();
    QVERIFY(w->p3_Date1->isReadOnly());
    QVERIFY(w->p3_Date1->date() == before || w->p3_Date1->date() == after);
    const auto *label = w->findChild<QLabel *>(QStringLiteral("p3_Label1"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("当日列表"));
    QCOMPARE(label->buddy(), w->p3_Date1);
    // F4 would normally open the calendar popup; on this read-only field it must stay closed.
    QTest::keyClick(w->p3_Date1, Qt::Key_F4);
    QVERIFY(!w->p3_Date1->calendar()->isVisible());
}

void TestWindow::showSteps()
{
    QStringList steps;
    shell::dispatch().set(shell::key::LoadHomePicture, [&](const shell::ActionContext &) {
        steps << "picture";
        // The picture step throws. The update step must still run, and the window's construction
        // must not let the exception escape.
        throw std::runtime_error("picture cannot be read");
    });
    shell::dispatch().set(shell::key::CheckUpdate, [&](const shell::ActionContext &) { steps << "update"; });
    Window w;
    QCOMPARE(steps, (QStringList{"picture", "update"}));
}

void TestWindow::createHooksAndPageButtons()
{
    TForm1 *made = nullptr;
    QStringList pressed;
    shell::dispatch().addCreateHook([&](TForm1 &f) { made = &f; });
    shell::dispatch().set(QStringLiteral("P4_BQUERY"), [&](const shell::ActionContext &) { pressed << "P4_BQUERY"; });
    shell::dispatch().set(QStringLiteral("ListView4DblClick"), [&](const shell::ActionContext &) {
        pressed << "ListView4DblClick";
    });
    // The expected warnings are declared before the calls that print them; otherwise the test
    // would fail on unexpected output.
    QTest::ignoreMessage(QtWarningMsg, "dispatch: no entry named no such entry");
    QTest::ignoreMessage(QtWarningMsg, "dispatch: navigation code 32 is not filled from outside");
    QVERIFY(!shell::dispatch().set(QStringLiteral("no such entry"), [](const shell::ActionContext &) {}));
    // Code 32 is handled by the shell itself, so setCode refuses it and returns false.
    QVERIFY(!shell::dispatch().setCode(32, [](const shell::ActionContext &) {})); // the shell's own
    Window w(allRights());
    // The create hook receives the form during construction, and the global Form1 points to the
    // same object.
    QCOMPARE(made, w.form.get());
    QCOMPARE(Form1, w.form.get());
    w->P4_BQUERY->click();
    fill(w->ListView4, 2);
    w->ListView4->selectRow(1);
    // Activating a row of ListView4 dispatches under the name "ListView4DblClick", after the
    // button's own name.
    emit w->ListView4->rowActivated(1);
    QCOMPARE(pressed, (QStringList{"P4_BQUERY", "ListView4DblClick"}));
}

void TestWindow::calculator()
{
    QTemporaryDir bin;
    auto makeExe = [&](const QString &name) {
        QFile f(QDir(bin.path()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds only the temporary directory, so only the scripts made here can be found.
    qputenv("PATH", bin.path().toLocal8Bit());
    FakeMessenger msg;
    Window w;
    // With no calculator on PATH, N27Click starts nothing and shows no message.
    w->N27Click(); // none installed: nothing, no message
    QVERIFY(w.launcher.started.isEmpty());
    makeExe(QStringLiteral("xcalc"));
    makeExe(QStringLiteral("galculator"));
    w->N27Click();
    // PATH is restored before the comparisons, which return early on failure.
    qputenv("PATH", oldPath);
    // When both xcalc and galculator exist, only galculator is started, by its full path.
    QCOMPARE(w.launcher.started, QStringList{QDir(bin.path()).filePath(QStringLiteral("galculator"))});
    QVERIFY(msg.shown.isEmpty());
}

void TestWindow::helpDocument()
{
    FakeMessenger msg;
    Window w;
    // Before the manual exists in the program directory, N8Click opens nothing and shows no
    // message.
    w->N8Click();
    QVERIFY(w.launcher.opened.isEmpty());
    const QString doc = QDir(w.dir.path()).filePath(QStringLiteral("岚溪水费收费管理系统使用说明.doc"));
    QFile f(doc);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // An empty file is enough: only its presence under this name is checked before it is opened by
    // full path.
    f.close();
    w->N8Click();
    QCOMPARE(w.launcher.opened, QStringList{doc});
    QVERIFY(msg.shown.isEmpty());
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
