/*
 * Replaces a customer's water meter and lists past replacements, on two tabs of one dialog. On the
 * change tab a search on wa_user fills ListView1, and activating a row copies that customer into
 * the read-only fields. Saving checks the new meter, fitter and day, asks for confirmation and
 * calls CHANGE_WATCH, which records the change. The history tab lists wa_chnum rows between two
 * days, filtered by name and by the paid flag. Each showing resets the history days and reloads
 * the fitters; each hiding clears the search and the customer. Export and print follow whichever
 * tab is current.
 */
#include "chwatch_dlg.h"

#include "readings.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/reportdocument.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/sessiondialog.h"
#include "common/messenger.h"
#include "common/text.h"
#include "common/writefailure.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Day format of the catalog arguments and of the printed days, e.g. 2012-03-16.
const QString kDay = QStringLiteral("yyyy-MM-dd");
const QString kIncomplete = QStringLiteral("更换水表的资料没有完整填写!");
const QString kWrongChangeDay = QStringLiteral("更换日期不正确!");

// Drops the apostrophe key from the edits that hold numbers or codes.
class NoApostrophe : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key press, so typing ' leaves the text as it was; every other
    // event goes on to the normal handling.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->text() == QLatin1String("'"))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// What the search chooser names (program constants).
const QStringList &searchColumns()
{
    // The order matches ComboBox1's items, so the chooser's index picks the column; these names
    // are spliced into the search's SQL text, which is why only these fixed names may go there.
    static const QStringList c{QStringLiteral("usernum"), QStringLiteral("username"), QStringLiteral("homework")};
    return c;
}

// The edit has no parent until the customer grid takes it, which makes the dialog its owner.
QLineEdit *readOnlyEdit()
{
    auto *e = new QLineEdit;
    e->setReadOnly(true);
    return e;
}

} // namespace

TCHWatch_Dlg::TCHWatch_Dlg(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("CHWatch_Dlg"));
    setWindowTitle(QStringLiteral("用户更换水表"));
    // One filter serves Edit7 and the fitter combo; the dialog owns it.
    auto *noApostrophe = new NoApostrophe(this);

    // ---- change page
    auto *changePage = new QWidget;
    ComboBox1 = new QComboBox;
    ComboBox1->addItems({QStringLiteral("用户户号"), QStringLiteral("用户姓名"), QStringLiteral("家庭住址")});
    // The search starts by name.
    ComboBox1->setCurrentIndex(1);
    Edit1 = new QLineEdit;
    BitBtn2 = new QPushButton(QStringLiteral("查询"));
    ListView1 = new ReportList;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumns({{QStringLiteral("用户户号"), 100},
                           {QStringLiteral("用户姓名"), 100},
                           {QStringLiteral("水表编号"), 80},
                           {QStringLiteral("联系电话"), 120},
                           {QStringLiteral("家庭住址"), 163}});
    auto *hint = new QLabel(QStringLiteral("注:双击列表选中用户"));
    hint->setStyleSheet(QStringLiteral("color: red"));
    Edit2 = readOnlyEdit();
    Edit3 = readOnlyEdit();
    Edit4 = readOnlyEdit();
    Edit5 = readOnlyEdit();
    Edit6 = readOnlyEdit();
    Edit7 = new QLineEdit;
    Edit7->installEventFilter(noApostrophe);
    SpinEdit1 = new QSpinBox;
    // The last volume is held between 0 and readings::kMaxReading.
    SpinEdit1->setRange(0, int(readings::kMaxReading));
    SpinEdit1->setAlignment(Qt::AlignRight);
    ComboBox3 = new QComboBox;
    ComboBox3->setEditable(true);
    ComboBox3->installEventFilter(noApostrophe);
    // Typing in an editable combo goes to its line edit, so the filter is installed there as well;
    // the check covers a combo without one.
    if (ComboBox3->lineEdit())
        ComboBox3->lineEdit()->installEventFilter(noApostrophe);
    DateX = new TDayEdit;
    BitBtn3 = new QPushButton(QStringLiteral("保存"));
    auto *formula = new QLabel(QStringLiteral("最后用水量=最后抄表-上次止方"));
    formula->setStyleSheet(QStringLiteral("color: red"));

    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("查询选项")));
    search->addWidget(ComboBox1);
    search->addSpacing(12);
    search->addWidget(new QLabel(QStringLiteral("关键字")));
    search->addWidget(Edit1, 1);
    search->addWidget(BitBtn2);
    auto *customer = new QGridLayout;
    customer->addWidget(new QLabel(QStringLiteral("用户户号")), 0, 0);
    customer->addWidget(Edit2, 0, 1);
    customer->addWidget(new QLabel(QStringLiteral("用户姓名")), 0, 2);
    customer->addWidget(Edit3, 0, 3);
    customer->addWidget(new QLabel(QStringLiteral("原水表编号")), 1, 0);
    customer->addWidget(Edit4, 1, 1);
    customer->addWidget(new QLabel(QStringLiteral("联系电话")), 1, 2);
    customer->addWidget(Edit5, 1, 3);
    customer->addWidget(new QLabel(QStringLiteral("家庭住址")), 2, 0);
    customer->addWidget(Edit6, 2, 1, 1, 3);
    customer->addWidget(new QLabel(QStringLiteral("新水表编号")), 3, 0);
    customer->addWidget(Edit7, 3, 1);
    customer->addWidget(new QLabel(QStringLiteral("最后用水量")), 3, 2);
    customer->addWidget(SpinEdit1, 3, 3);
    customer->addWidget(new QLabel(QStringLiteral("水表更换人")), 4, 0);
    customer->addWidget(ComboBox3, 4, 1);
    customer->addWidget(new QLabel(QStringLiteral("更换日期")), 4, 2);
    customer->addWidget(DateX, 4, 3);
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(formula);
    saveRow->addStretch();
    saveRow->addWidget(BitBtn3);
    auto *cv = new QVBoxLayout(changePage);
    cv->addLayout(search);
    cv->addWidget(ListView1, 1);
    cv->addWidget(hint);
    cv->addLayout(customer);
    cv->addLayout(saveRow);

    // ---- history page
    auto *historyPage = new QWidget;
    Date1 = new TDayEdit;
    Date1->setObjectName(QStringLiteral("Date1"));
    Date2 = new TDayEdit;
    Date2->setObjectName(QStringLiteral("Date2"));
    Edit8 = new QLineEdit;
    ComboBox2 = new QComboBox;
    ComboBox2->addItems({QStringLiteral("否"), QStringLiteral("是")});
    BitBtn4 = new QPushButton(QStringLiteral("查询"));
    ListView2 = new ReportList;
    ListView2->setObjectName(QStringLiteral("ListView2"));
    // Ten columns in the order the history query builds its rows, which the print's CELL1 to
    // CELL10 and the ten-digit export strings follow.
    ListView2->setColumns({{QStringLiteral("流水号"), 70},
                           {QStringLiteral("更换时间"), 85},
                           {QStringLiteral("用户户号"), 90},
                           {QStringLiteral("用户姓名"), 90},
                           {QStringLiteral("新水表编号"), 100},
                           {QStringLiteral("原水表编号"), 100},
                           {QStringLiteral(" 最后水量"), 75, Qt::AlignRight},
                           {QStringLiteral("交费"), 50, Qt::AlignHCenter},
                           {QStringLiteral("更换人"), 70},
                           {QStringLiteral("操作员"), 80}});
    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("日期时间从")));
    filters->addWidget(Date1);
    filters->addWidget(new QLabel(QStringLiteral("至")));
    filters->addWidget(Date2);
    filters->addWidget(new QLabel(QStringLiteral("用户名")));
    filters->addWidget(Edit8, 1);
    filters->addWidget(new QLabel(QStringLiteral("补交水费")));
    filters->addWidget(ComboBox2);
    filters->addWidget(BitBtn4);
    auto *hv = new QVBoxLayout(historyPage);
    hv->addLayout(filters);
    hv->addWidget(ListView2, 1);

    PageControl1 = new QTabWidget;
    PageControl1->addTab(changePage, QStringLiteral(" 水表更换 "));
    PageControl1->addTab(historyPage, QStringLiteral(" 历史记录 "));

    BitBtn11 = new QPushButton(QStringLiteral("导出"));
    BitBtn5 = new QPushButton(QStringLiteral("打印"));
    BitBtn1 = new QPushButton(QStringLiteral("退出"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn11);
    buttons->addStretch();
    buttons->addWidget(BitBtn5);
    buttons->addWidget(BitBtn1);

    auto *v = new QVBoxLayout(this);
    v->addWidget(PageControl1, 1);
    v->addLayout(buttons);
    resize(880, 600);

    connect(BitBtn2, &QPushButton::clicked, this, &TCHWatch_Dlg::BitBtn2Click);
    // Activating a row, not just selecting it, takes that customer into the fields.
    connect(ListView1, &ReportList::rowActivated, this, &TCHWatch_Dlg::ListView1DblClick);
    connect(BitBtn3, &QPushButton::clicked, this, &TCHWatch_Dlg::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TCHWatch_Dlg::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TCHWatch_Dlg::BitBtn5Click);
    connect(BitBtn11, &QPushButton::clicked, this, &TCHWatch_Dlg::BitBtn11Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TCHWatch_Dlg::BitBtn1Click);

    FormCreate();
}

void TCHWatch_Dlg::FormCreate()
{
    // The change day starts at today once; it stays between showings.
    DateX->setDate(m_session.LocalNow().date());
}

void TCHWatch_Dlg::showEvent(QShowEvent *event)
{
    // FormShow runs before the base class shows the dialog, so the days and the fitter list are in
    // place when it appears.
    FormShow();
    QDialog::showEvent(event);
}

void TCHWatch_Dlg::hideEvent(QHideEvent *event)
{
    // Hiding clears the change tab's search and customer, so a later showing starts with no
    // customer taken; the history list and its filters stay.
    FormClose();
    QDialog::hideEvent(event);
}

void TCHWatch_Dlg::FormShow()
{
    const QDate today = m_session.LocalNow().date();
    // History starts at the first of this month and runs to today by the workstation clock, e.g.
    // 2012-03-01 to 2012-03-16.
    Date1->setDate(QDate(today.year(), today.month(), 1));
    Date2->setDate(today);
    ComboBox3->clear();
    try {
        // Fitter names come in bx_worker's wid order; on a failure the combo keeps the names added
        // before it.
        m_session.db().each(QStringLiteral("select wname from bx_worker order by wid"), {},
                            [this](const Row &r) { ComboBox3->addItem(r.text(QStringLiteral("wname"))); });
    } catch (const DbError &) {
        // The fitter can still be typed.
    }
    // No fitter is preselected, so the save's check requires a pick or a typed name.
    ComboBox3->setCurrentIndex(-1);
    ComboBox3->setEditText(QString());
}

void TCHWatch_Dlg::FormClose()
{
    ListView1->clear();
    Edit1->clear();
    for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7})
        e->clear();
    ComboBox3->setCurrentIndex(-1);
    ComboBox3->setEditText(QString());
    SpinEdit1->setValue(0);
}

void TCHWatch_Dlg::BitBtn2Click()
{
    const QString keyword = text::trim(Edit1->text());
    if (keyword.isEmpty()) {
        messenger().info(QStringLiteral("提示"), QStringLiteral("请输入查询关键字!"));
        return;
    }
    // qBound keeps the index within the three fixed columns, so the .arg below always names one of
    // them: no pick (-1) searches usernum.
    const int field = qBound(0, ComboBox1->currentIndex(), int(searchColumns().size()) - 1);
    ListView1->clear();
    std::vector<QStringList> rows;
    try {
        // strpos(column, keyword) > 0 matches the keyword anywhere in the column, e.g. keyword 张
        // finds every name containing it; the keyword itself is sent as a bound argument.
        m_session.db().each(QStringLiteral("select usernum, username, watchnum, tel, homework from wa_user "
                                           "where strpos(%1, ?) > 0 order by usernum")
                                .arg(searchColumns()[field]),
                            {keyword}, [&rows](const Row &r) {
                                rows.push_back({r.text(QStringLiteral("usernum")), r.text(QStringLiteral("username")),
                                                r.text(QStringLiteral("watchnum")), r.text(QStringLiteral("tel")),
                                                r.text(QStringLiteral("homework"))});
                            });
    } catch (const DbError &) {
        // The list keeps what was found before the failure.
        ListView1->addRows(std::move(rows));
        return;
    }
    // Emptiness is read before the move hands the rows to the list.
    const bool none = rows.empty();
    ListView1->addRows(std::move(rows));
    if (none)
        messenger().info(QStringLiteral("提示"), QStringLiteral("没有查询到任何信息!"));
}

void TCHWatch_Dlg::ListView1DblClick()
{
    // A negative row means nothing is selected, and the fields are then left alone.
    const int row = ListView1->selectedDataRow();
    if (row < 0)
        return;
    // The caption is the number, and subItem n is column n + 1: name, meter, phone and address in
    // query order.
    Edit2->setText(ListView1->caption(row));
    Edit3->setText(ListView1->subItem(row, 0));
    Edit4->setText(ListView1->subItem(row, 1));
    Edit5->setText(ListView1->subItem(row, 2));
    Edit6->setText(ListView1->subItem(row, 3));
}

bool TCHWatch_Dlg::changeFilled() const
{
    // Only the fitter and the new meter number count here; text of blanks alone counts as empty.
    return !text::trim(ComboBox3->currentText()).isEmpty() && !text::trim(Edit7->text()).isEmpty();
}

void TCHWatch_Dlg::BitBtn3Click()
{
    Messenger &m = messenger();
    if (!changeFilled()) {
        m.error(QStringLiteral("错误"), kIncomplete);
        return;
    }
    // A typed day the calendar does not have is refused as typed.
    if (!acceptDay(DateX, kWrongChangeDay))
        return;
    // No change after the catalog's today, as no reading is dated after it
    // (the catalog refuses it too).
    const QDate today = m_session.ServerNow().date();
    // The limit is the server's day, so a workstation clock a day ahead still cannot date a change
    // after the server's today.
    if (DateX->date() > today) {
        m.error(QStringLiteral("错误"), QStringLiteral("更换日期不能晚于今天[%1]!").arg(today.toString(kDay)));
        return;
    }
    const QString fitter = text::trim(ComboBox3->currentText());
    const QString day = DateX->date().toString(kDay);
    const QString question =
        QStringLiteral("保存后将不能再修改,你确定参数完全正确了吗?\r\n") + QStringLiteral("--------------------------------------------")
        + QStringLiteral("\r\n") + QStringLiteral("用户信息:") + Edit3->text() + QStringLiteral("(户号:") + Edit2->text()
        + QStringLiteral(")") + QStringLiteral("\r\n") + QStringLiteral("新水表编号:") + text::trim(Edit7->text())
        + QStringLiteral("\r\n") + QStringLiteral("最后用水量:") + QString::number(SpinEdit1->value())
        + QStringLiteral("\r\n") + QStringLiteral("水表更换人:") + fitter + QStringLiteral("\r\n")
        + QStringLiteral("更换日期:") + day;
    // The question lists the customer, new meter, last volume, fitter and day; answering No ends
    // the save with nothing sent.
    if (m.show(QStringLiteral("提示"), Messenger::Icon::Information, question, Messenger::Yes | Messenger::No,
               Messenger::Yes)
        == Messenger::No)
        return;

    ProcResult r;
    try {
        // Arguments in this order: operator, old meter, new meter, fitter, server time, last
        // volume, customer number, trimmed name, change day.
        r = m_session.db().callProc(QStringLiteral("CHANGE_WATCH"),
                                    {m_session.OperatorNum, Edit4->text(), Edit7->text(), fitter,
                                     m_session.ServerNowText(), QString::number(SpinEdit1->value()), Edit2->text(),
                                     text::trim(Edit3->text()), day});
    } catch (const DbError &e) {
        m.error(QStringLiteral("错误"), writefailure::text(e));
        return;
    }
    // A refusal by the procedure comes back in r.errs instead of a thrown error, and the fields
    // stay filled for another try.
    if (!r.ok()) {
        m.error(QStringLiteral("错误"), text::trim(r.errs));
        return;
    }
    // The voucher is printed from the fields, so it has to come before they are cleared below.
    if (m.ask(QStringLiteral("提示"), QStringLiteral("需要打印单据吗?"), Messenger::Icon::Information))
        printVoucher();
    const QString usernum = Edit2->text();
    // The first list row with the customer's number takes the new meter in cell 2, so the list
    // shows the change without a new search.
    for (int row = 0; row < ListView1->count(); ++row) {
        if (ListView1->caption(row) == usernum) {
            ListView1->setCell(row, 2, Edit7->text());
            break;
        }
    }
    for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7})
        e->clear();
    ComboBox3->setCurrentIndex(-1);
    ComboBox3->setEditText(QString());
    SpinEdit1->setValue(0);
}

bool TCHWatch_Dlg::historyDaysAccepted()
{
    // The second day is checked only when the first is accepted, so at most one message shows.
    return acceptDay(Date1, QStringLiteral("查询的起始日期不正确!"))
        && acceptDay(Date2, QStringLiteral("查询的结束日期不正确!"));
}

void TCHWatch_Dlg::BitBtn4Click()
{
    if (!historyDaysAccepted())
        return;
    ListView2->clear();
    std::vector<QStringList> rows;
    try {
        // isover is compared with ComboBox2's index, 0 for 否 and 1 for 是, and the trimmed name
        // filter is sent as a bound argument.
        m_session.db().each(
            QStringLiteral("select hid, dates, usernum, username, new_watchnum, old_watchnum, num, isover, chname, mnum "
                           "from wa_chnum where dates >= ? and dates <= ? and isover = ? and strpos(username, coalesce(?, '')) > 0 "
                           "order by hid"),
            {Date1->date().toString(kDay), Date2->date().toString(kDay), ComboBox2->currentIndex(),
             text::trim(Edit8->text())},
            [&rows](const Row &r) {
                rows.push_back({r.text(QStringLiteral("hid")), r.text(QStringLiteral("dates")),
                                r.text(QStringLiteral("usernum")), r.text(QStringLiteral("username")),
                                r.text(QStringLiteral("new_watchnum")), r.text(QStringLiteral("old_watchnum")),
                                r.text(QStringLiteral("num")),
                                r.flag(QStringLiteral("isover")) ? QStringLiteral("是") : QStringLiteral("否"),
                                r.text(QStringLiteral("chname")), r.text(QStringLiteral("mnum"))});
            });
    } catch (const DbError &) {
        // The list keeps what was found before the failure.
    }
    // Rows found before a failure are still added, since the add comes after the try.
    ListView2->addRows(std::move(rows));
}

void TCHWatch_Dlg::BitBtn5Click()
{
    // The change tab prints the taken customer's voucher; with no customer taken the button does
    // nothing.
    if (PageControl1->currentIndex() == 0) {
        if (Edit2->text().isEmpty())
            return;
        if (!changeFilled()) {
            messenger().error(QStringLiteral("错误"), kIncomplete);
            return;
        }
        if (!acceptDay(DateX, kWrongChangeDay))
            return;
        // Printing here records nothing; only 保存 calls CHANGE_WATCH.
        printVoucher();
    } else {
        if (!historyDaysAccepted())
            return;
        printHistory();
    }
}

void TCHWatch_Dlg::printVoucher()
{
    try {
        report::FormLayout f;
        f.pageSize = QPageSize(QPageSize::A5);
        f.orientation = QPageLayout::Landscape;
        f.margins = QMarginsF(12, 10, 12, 10);
        // Two label and value pairs make a row 2 * (30 + 63) = 186 wide; rows are 10 high and
        // start 14 below the top, under the title.
        const double left = 0, labelW = 30, valueW = 63, rowH = 10, top = 14;
        f.addText(QRectF(0, 0, 2 * (labelW + valueW), 10), QStringLiteral("[TITLEX]更换水表单据"), 16,
                  Qt::AlignCenter, true);
        const QList<QPair<QString, QString>> cells{
            {QStringLiteral("用户户号"), QStringLiteral("[USERNUM]")}, {QStringLiteral("用户姓名"), QStringLiteral("[USENAME]")},
            {QStringLiteral("原水表号"), QStringLiteral("[OLDNUM]")},  {QStringLiteral("新水表号"), QStringLiteral("[NEWNUM]")},
            {QStringLiteral("最后用水量"), QStringLiteral("[ENDNUM]")}, {QStringLiteral("水表更换人"), QStringLiteral("[CHANGE]")},
            {QStringLiteral("更换日期"), QStringLiteral("[FDATE]")},   {QStringLiteral("业务办理"), QStringLiteral("[MANAGER]")},
        };
        for (int i = 0; i < cells.size(); ++i) {
            // Cells go two to a row: i = 3 gives x = 93 and y = 14 + 10 = 24.
            const double x = left + (i % 2) * (labelW + valueW);
            const double y = top + (i / 2) * rowH;
            f.addText(QRectF(x, y, labelW, rowH), cells[i].first, 10.5, Qt::AlignCenter).frame = true;
            f.addText(QRectF(x + labelW, y, valueW, rowH), QStringLiteral(" ") + cells[i].second).frame = true;
        }
        // The eight cells fill four rows, so the address row starts at 14 + 4 * 10 = 54 and its
        // value spans 30 + 2 * 63 = 156, out to the full 186.
        const double y5 = top + 4 * rowH;
        f.addText(QRectF(left, y5, labelW, rowH), QStringLiteral("家庭住址"), 10.5, Qt::AlignCenter).frame = true;
        f.addText(QRectF(left + labelW, y5, labelW + 2 * valueW, rowH), QStringLiteral(" [HOMEWORK]")).frame = true;
        const double y6 = y5 + rowH;
        f.addText(QRectF(left, y6, labelW, 2 * rowH), QStringLiteral("用户签名"), 10.5, Qt::AlignCenter).frame = true;
        f.addText(QRectF(left + labelW, y6, labelW + 2 * valueW, 2 * rowH), QString()).frame = true;
        // The signature box is two rows high, so the footer line sits at 64 + 20 + 4 = 88.
        const double y7 = y6 + 2 * rowH + 4;
        f.addText(QRectF(left, y7, 90, 7), QStringLiteral("打印日期:[DATE]"), 9);
        f.addText(QRectF(left + 96, y7, 90, 7), QStringLiteral("[TITLEX]"), 9, Qt::AlignRight | Qt::AlignVCenter);

        report::ReportDocument doc(f, QStringLiteral("更换水表单据"));
        doc.setVariable(QStringLiteral("TITLEX"), m_session.UnitName);
        doc.setVariable(QStringLiteral("USERNUM"), Edit2->text());
        doc.setVariable(QStringLiteral("USENAME"), Edit3->text());
        doc.setVariable(QStringLiteral("OLDNUM"), Edit4->text());
        doc.setVariable(QStringLiteral("NEWNUM"), Edit7->text());
        doc.setVariable(QStringLiteral("ENDNUM"), QString::number(SpinEdit1->value()) + QStringLiteral("方"));
        doc.setVariable(QStringLiteral("CHANGE"), text::trim(ComboBox3->currentText()));
        doc.setVariable(QStringLiteral("FDATE"), DateX->date().toString(kDay));
        doc.setVariable(QStringLiteral("homework"), Edit6->text());
        doc.setVariable(QStringLiteral("manager"), m_session.OperatorName);
        report::show(doc);
    } catch (const std::exception &) {
        // Printing failures are not reported.
    }
}

void TCHWatch_Dlg::printHistory()
{
    try {
        report::ListLayout l;
        l.title = QStringLiteral("[TITLEX]水表更换记录");
        l.headerLines = {QStringLiteral("更换时间段:[date1] 至[date2]")};
        l.footer = QStringLiteral("第 [ PAGE#] 页");
        l.footerLeft = QStringLiteral("打印日期:[DATE]");
        l.orientation = QPageLayout::Landscape;
        const QStringList heads{QStringLiteral("流水号"),     QStringLiteral("更换时间"),   QStringLiteral("用户户号"),
                                QStringLiteral("姓名"),       QStringLiteral("新水表编号"), QStringLiteral("原水表编号"),
                                QStringLiteral("最后水量"),   QStringLiteral("交费"),       QStringLiteral("更换人"),
                                QStringLiteral("业务办理")};
        // Widths as in ListView2's columns; only column 6, the last volume, is right-aligned, as
        // in the list.
        const QList<double> widths{70, 85, 90, 90, 100, 100, 75, 50, 70, 80};
        for (int i = 0; i < heads.size(); ++i)
            l.columns.append({heads[i], QStringLiteral("[CELL%1]").arg(i + 1), widths[i],
                              i == 6 ? Qt::AlignRight : Qt::AlignLeft});
        report::ReportDocument doc(l, QStringLiteral("水表更换记录"));
        doc.setVariable(QStringLiteral("TITLEX"), m_session.UnitName);
        doc.setVariable(QStringLiteral("DATE1"), Date1->date().toString(kDay));
        doc.setVariable(QStringLiteral("DATE2"), Date2->date().toString(kDay));
        // The printed rows are those ListView2 holds from its last search.
        doc.setRows(std::make_shared<report::ListRows>(*ListView2->listModel()));
        report::show(doc);
    } catch (const std::exception &) {
        // Printing failures are not reported.
    }
}

void TCHWatch_Dlg::BitBtn11Click()
{
    // Width digits and masks as ExportListViewToExcel takes them: five for the search list, ten
    // for the history.
    if (PageControl1->currentIndex() == 0)
        report::ExportListViewToExcel(*ListView1, QStringLiteral("00038"), QStringLiteral("10110"));
    else
        report::ExportListViewToExcel(*ListView2, QStringLiteral("0000000000"), QStringLiteral("0110110000"));
}

void TCHWatch_Dlg::BitBtn1Click()
{
    close();
}

void openMeterChangeDialog(Session &session, QWidget *parent)
{
    execSessionDialog<TCHWatch_Dlg>(session, parent);
}
