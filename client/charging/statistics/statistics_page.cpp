/*
 * Wires the statistics tab of the main window: five report panels (collection, readings, users,
 * cash, yearly ledger), each with its own choices and a "统计" button, plus year and month presets,
 * export and print below them. A Dispatch hook creates one TStatisticsPage per main form, and of()
 * finds it again by object name. Each navigation code calls setupPage, which shows that code's
 * panel alone, resets the shared ListView6 columns and presets the dates. A "统计" click checks its
 * dates, then runReport refills ListView6 from a statistics:: row builder. Print picks its layout
 * from the visible panel; export picks its format from PageCode.
 */
#include "statistics_page.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "common/messenger.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <stdexcept>

using namespace statistics;

namespace {

QString S(const char *utf8) { return QString::fromUtf8(utf8); }

const QString kDbError = S("数据库异常错误!");
const QString kLedgerError = S("输入年份错误或数据库连接失败!");
const QString kWrongFrom = S("建档日期的统计起点不正确.");
const QString kWrongTo = S("建档日期的统计终点不正确.");

// The panels' order in the main window: P7_Panel1 .. P7_Panel5.
constexpr int kPanelCodes[5] = {kCollection, kReadings, kUsers, kCash, kLedger};

int panelOf(int code)
{
    // Returns the panel index for a code, or -1 for a code without a panel. setupPage ignores such
    // codes.
    for (int i = 0; i < 5; ++i)
        if (kPanelCodes[i] == code)
            return i;
    return -1;
}

template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

QLabel *title(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The field of a period: a day, a month or a year.
TDayEdit::Span spanOf(Period p)
{
    // Maps each period to the matching field span; e.g. Period::Month turns the field into a month
    // picker.
    return p == Period::Day ? TDayEdit::Span::Day : p == Period::Month ? TDayEdit::Span::Month : TDayEdit::Span::Year;
}

// The refusal of a statistics day, month or year that the calendar has not.
QString wrongDate(const TDayEdit *field)
{
    // The message follows the field's current span, so one field gives a day, month or year
    // message depending on the chosen period. The final return only covers values outside the
    // enum.
    switch (field->span()) {
    case TDayEdit::Span::Day: return S("统计日期不正确!");
    case TDayEdit::Span::Month: return S("统计月份不正确!");
    case TDayEdit::Span::Year: return S("统计年份不正确!");
    }
    return {};
}

QRadioButton *radio(const QString &name, const QString &text, QButtonGroup *group)
{
    // Joining the group makes the panel's radio buttons mutually exclusive.
    auto *r = named(new QRadioButton(text), name);
    group->addButton(r);
    return r;
}

} // namespace

// The page is parented to the statistics tab sheet, so it lives as long as that page. The panels,
// their layouts, ListView6 and the date fields P7_Date4, p7_Date3, p7_Date2 and P7_Date6 come from
// the form. All other controls are made here and inserted in front of what the panel layouts
// already hold.
TStatisticsPage::TStatisticsPage(TForm1 &form) : QObject(form.TabSheets[TForm1::PageStatistics]), m_form(form)
{
    setObjectName(QStringLiteral("StatisticsPage"));
    QWidget *page = form.TabSheets[TForm1::PageStatistics];
    ListView6 = form.ListView6;
    auto panel = [&form](int i) { return form.P7_Panels[size_t(i)]; };
    auto layout = [&panel](int i) { return static_cast<QHBoxLayout *>(panel(i)->layout()); };
    const QDate today = form.LocalNow().date();

    // ---- P7_Panel1 "水费扣款": period and day
    {
        QHBoxLayout *h = layout(0);
        auto *g = new QButtonGroup(panel(0));
        P7_Date4 = form.P7_Date4;
        p7_RadioButton4 = radio(QStringLiteral("p7_RadioButton4"), S("日扣款统计"), g);
        p7_RadioButton5 = radio(QStringLiteral("p7_RadioButton5"), S("月扣款统计"), g);
        p7_RadioButton6 = radio(QStringLiteral("p7_RadioButton6"), S("年扣款统计"), g);
        p7_RadioButton4->setChecked(true);
        P7_BCollection = named(new QPushButton(S("统计")), QStringLiteral("P7_BCollection"));
        h->insertWidget(0, title(S("水费扣款"), panel(0)));
        h->insertWidget(1, p7_RadioButton4);
        h->insertWidget(2, p7_RadioButton5);
        h->insertWidget(3, p7_RadioButton6);
        h->addWidget(P7_BCollection);
        for (QRadioButton *r : {p7_RadioButton4, p7_RadioButton5, p7_RadioButton6})
            connect(r, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    collectionPeriodChanged();
            });
        connect(P7_BCollection, &QPushButton::clicked, this, &TStatisticsPage::collectionStatClick);
    }

    // ---- P7_Panel2 "抄表统计": mode, month or year, reader
    {
        QHBoxLayout *h = layout(1);
        auto *g = new QButtonGroup(panel(1));
        p7_Date3 = form.p7_Date3;
        p7_RadioButton2 = radio(QStringLiteral("p7_RadioButton2"), S("全体抄表员月统计"), g);
        p7_RadioButton1 = radio(QStringLiteral("p7_RadioButton1"), S("年度统计"), g);
        p7_RadioButton2->setChecked(true);
        p7_Label3 = named(new QLabel(S("统计月份")), QStringLiteral("p7_Label3"));
        p7_ComboBox2 = named(new QComboBox, QStringLiteral("p7_ComboBox2"));
        p7_ComboBox2->setMinimumWidth(100);
        // Hidden twin of p7_ComboBox2. It holds the reader numbers at the same indexes as the
        // names, so a chosen name's index gives its number.
        p7_ComboBox_z2 = named(new QComboBox, QStringLiteral("p7_ComboBox_z2"));
        p7_ComboBox_z2->hide();
        P7_BReading = named(new QPushButton(S("统计")), QStringLiteral("P7_BReading"));
        h->insertWidget(0, title(S("抄表统计"), panel(1)));
        h->insertWidget(1, p7_RadioButton2);
        h->insertWidget(2, p7_RadioButton1);
        h->insertWidget(3, p7_Label3);
        h->addWidget(p7_ComboBox2);
        h->addWidget(p7_ComboBox_z2);
        h->addWidget(P7_BReading);
        // Connected to one button only. With two buttons in an exclusive group, that button
        // toggles on every change, either way.
        connect(p7_RadioButton1, &QRadioButton::toggled, this, [this] { readingModeChanged(); });
        connect(P7_BReading, &QPushButton::clicked, this, &TStatisticsPage::readingStatClick);
    }

    // ---- P7_Panel3 "用户统计": grouping and opening days
    {
        QHBoxLayout *h = layout(2);
        p7_Date2 = form.p7_Date2;
        p7_Date1 = named(new TDayEdit(panel(2)), QStringLiteral("p7_Date1"));
        // The from-date starts at the first of the current month; setupPage resets it the same
        // way.
        p7_Date1->setDate(QDate(today.year(), today.month(), 1));
        p7_ComboBox1 = named(new QComboBox, QStringLiteral("p7_ComboBox1"));
        p7_ComboBox1->addItems(userGroupings());
        P7_BUser = named(new QPushButton(S("统计")), QStringLiteral("P7_BUser"));
        h->insertWidget(0, title(S("用户统计"), panel(2)));
        h->insertWidget(1, new QLabel(S("统计方式")));
        h->insertWidget(2, p7_ComboBox1);
        h->insertWidget(3, new QLabel(S("统计日期从")));
        h->insertWidget(4, p7_Date1);
        h->insertWidget(5, new QLabel(S("至")));
        h->addWidget(P7_BUser);
        connect(P7_BUser, &QPushButton::clicked, this, &TStatisticsPage::userStatClick);
    }

    // ---- P7_Panel4 "现金统计": period and month or year
    {
        QHBoxLayout *h = layout(3);
        auto *g = new QButtonGroup(panel(3));
        P7_Date6 = form.P7_Date6;
        p7_RadioButton7 = radio(QStringLiteral("p7_RadioButton7"), S("日报表"), g);
        p7_RadioButton8 = radio(QStringLiteral("p7_RadioButton8"), S("月报表"), g);
        p7_RadioButton9 = radio(QStringLiteral("p7_RadioButton9"), S("年报表"), g);
        p7_RadioButton7->setChecked(true);
        P7_BCash = named(new QPushButton(S("统计")), QStringLiteral("P7_BCash"));
        h->insertWidget(0, title(S("现金统计"), panel(3)));
        h->insertWidget(1, p7_RadioButton7);
        h->insertWidget(2, p7_RadioButton8);
        h->insertWidget(3, p7_RadioButton9);
        h->addWidget(P7_BCash);
        for (QRadioButton *r : {p7_RadioButton7, p7_RadioButton8, p7_RadioButton9})
            connect(r, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    cashPeriodChanged();
            });
        connect(P7_BCash, &QPushButton::clicked, this, &TStatisticsPage::cashStatClick);
    }

    // ---- P7_Panel5 "收费年台账": year and view
    {
        QHBoxLayout *h = layout(4);
        auto *g = new QButtonGroup(panel(4));
        p7_SpinEdit1 = named(new QSpinBox, QStringLiteral("p7_SpinEdit1"));
        // Any number may be typed; a year that is not four digits is refused.
        p7_SpinEdit1->setRange(0, 9999);
        p7_SpinEdit1->setValue(today.year());
        p7_RadioButton10 = radio(QStringLiteral("p7_RadioButton10"), ledgerViewCaption(LedgerView::Charges), g);
        p7_RadioButton11 = radio(QStringLiteral("p7_RadioButton11"), ledgerViewCaption(LedgerView::Volumes), g);
        p7_RadioButton10->setChecked(true);
        P7_BLedger = named(new QPushButton(S("统计")), QStringLiteral("P7_BLedger"));
        h->addWidget(title(S("收费年台账"), panel(4)));
        h->addWidget(new QLabel(S("统计年份")));
        h->addWidget(p7_SpinEdit1);
        h->addWidget(p7_RadioButton10);
        h->addWidget(p7_RadioButton11);
        h->addWidget(P7_BLedger);
        // Same pattern as the reading panel: with two exclusive buttons, one connection catches
        // every switch.
        connect(p7_RadioButton10, &QRadioButton::toggled, this, [this] { ledgerViewChanged(); });
        connect(P7_BLedger, &QPushButton::clicked, this, &TStatisticsPage::ledgerStatClick);
    }

    // ---- below the panels
    QHBoxLayout *bottom = form.BottomBars[TForm1::PageStatistics];
    P7_Byear = named(new QPushButton(S("年度"), page), QStringLiteral("P7_Byear"));
    p7_Bmon = named(new QPushButton(S("月度"), page), QStringLiteral("p7_Bmon"));
    P7_Excel = named(new QPushButton(S("导出"), page), QStringLiteral("P7_Excel"));
    P7_Print = named(new QPushButton(S("打印"), page), QStringLiteral("P7_Print"));
    // The year and month presets belong to the user report only, and setupPage shows them for that
    // code alone.
    P7_Byear->hide();
    p7_Bmon->hide();
    bottom->addWidget(P7_Byear);
    bottom->addWidget(p7_Bmon);
    bottom->addStretch();
    bottom->addWidget(P7_Excel);
    bottom->addWidget(P7_Print);
    connect(P7_Byear, &QPushButton::clicked, this, &TStatisticsPage::P7_ByearClick);
    connect(p7_Bmon, &QPushButton::clicked, this, &TStatisticsPage::p7_BmonClick);
    connect(P7_Excel, &QPushButton::clicked, this, &TStatisticsPage::P7_ExcelClick);
    connect(P7_Print, &QPushButton::clicked, this, &TStatisticsPage::P7_PrintClick);

    // The setChecked calls above ran before the toggled connections existed. These calls apply the
    // initial choices to the date fields and the label.
    readingModeChanged();
    collectionPeriodChanged();
    cashPeriodChanged();
}

TStatisticsPage *TStatisticsPage::of(TForm1 &form)
{
    // Finds the page by the object name set in its constructor. Returns null when this form has no
    // page.
    return form.findChild<TStatisticsPage *>(QStringLiteral("StatisticsPage"));
}

// ---- choices ---------------------------------------------------------------------

Period TStatisticsPage::collectionPeriod() const
{
    // Day is the fallback whenever neither year nor month is checked.
    return p7_RadioButton6->isChecked() ? Period::Year : p7_RadioButton5->isChecked() ? Period::Month : Period::Day;
}

Period TStatisticsPage::cashPeriod() const
{
    return p7_RadioButton9->isChecked() ? Period::Year : p7_RadioButton8->isChecked() ? Period::Month : Period::Day;
}

LedgerView TStatisticsPage::ledgerView() const
{
    return p7_RadioButton11->isChecked() ? LedgerView::Volumes : LedgerView::Charges;
}

bool TStatisticsPage::readingYearMode() const
{
    return p7_RadioButton1->isChecked();
}

int TStatisticsPage::visibleReport() const
{
    // The first panel not hidden gives the report; setupPage leaves exactly one shown. Returns 0
    // when all are hidden.
    for (int i = 0; i < 5; ++i)
        if (!m_form.P7_Panels[size_t(i)]->isHidden())
            return kPanelCodes[i];
    return 0;
}

void TStatisticsPage::readingModeChanged()
{
    const bool year = readingYearMode();
    p7_Date3->setSpan(year ? TDayEdit::Span::Year : TDayEdit::Span::Month);
    p7_Label3->setText(year ? S("统计年份") : S("统计月份"));
    // The reader list only matters for yearly statistics, so it is enabled only in that mode.
    p7_ComboBox2->setEnabled(year);
}

void TStatisticsPage::collectionPeriodChanged()
{
    const Period p = collectionPeriod();
    P7_Date4->setSpan(spanOf(p));
}

void TStatisticsPage::cashPeriodChanged()
{
    // A day report covers a month, a month report a year.
    P7_Date6->setSpan(cashPeriod() == Period::Day ? TDayEdit::Span::Month : TDayEdit::Span::Year);
}

void TStatisticsPage::ledgerViewChanged()
{
    ListView6->clear();
    // The ledger's columns differ between the charges and volumes views. Switching view replaces
    // the columns and drops rows built for the other view.
    applyColumnSet(*ListView6, columnSet(kLedger, ledgerView()));
    ListView6->horizontalScrollBar()->setValue(0);
}

// ---- set-up ----------------------------------------------------------------------

void TStatisticsPage::fillReaders()
{
    p7_ComboBox2->clear();
    p7_ComboBox_z2->clear();
    try {
        // Names and numbers are added in pairs, so even a partial read leaves both combos with
        // equal counts and matching indexes.
        for (const Row &r : m_form.db().query(S("select wnum, wname from bx_worker order by wid"))) {
            p7_ComboBox2->addItem(r.text(S("wname")));
            p7_ComboBox_z2->addItem(r.text(S("wnum")));
        }
    } catch (const DbError &) {
        // The list stays as far as it was read; the year mode asks for a reader.
    }
    // No reader is preselected, so yearly mode refuses to run until one is chosen.
    p7_ComboBox2->setCurrentIndex(-1);
    p7_ComboBox_z2->setCurrentIndex(-1);
}

void TStatisticsPage::setupPage(int code)
{
    const int panel = panelOf(code);
    if (panel < 0)
        return;
    // Stored for P7_ExcelClick, which picks its export format from it.
    m_form.PageCode = code;
    ListView6->clear();
    applyColumnSet(*ListView6, columnSet(code, ledgerView()));
    // Another report starts at its first column, whatever the last one was
    // scrolled to.
    ListView6->horizontalScrollBar()->setValue(0);
    for (int i = 0; i < 5; ++i)
        m_form.P7_Panels[size_t(i)]->setVisible(i == panel);
    P7_Byear->setVisible(code == kUsers);
    p7_Bmon->setVisible(code == kUsers);
    const QDate today = m_form.LocalNow().date();
    // Each setup refreshes the presets for its report. readingModeChanged is called directly
    // because setChecked emits no toggled when the button is already checked.
    if (code == kUsers) {
        p7_Date1->setDate(QDate(today.year(), today.month(), 1));
    } else if (code == kReadings) {
        fillReaders();
        p7_RadioButton2->setChecked(true);
        readingModeChanged();
    } else if (code == kLedger) {
        p7_SpinEdit1->setValue(today.year());
    }
    m_form.showPage(TForm1::PageStatistics);
}

// ---- reports ---------------------------------------------------------------------

template <typename Make>
void TStatisticsPage::runReport(Make &&make, const QString &caption, const QString &text)
{
    // The list is cleared before building, so a refused or failed run leaves it empty instead of
    // showing the previous report. Both exception kinds show the same caption and text; any other
    // exception propagates to the caller.
    ListView6->clear();
    statistics::ReportRows rows;
    try {
        rows = make();
    } catch (const DbError &) {
        messenger().error(caption, text);
        return;
    } catch (const std::invalid_argument &) {
        messenger().error(caption, text);
        return;
    }
    ListView6->addRows(std::move(rows));
}

void TStatisticsPage::userStatClick()
{
    // The || short-circuits: a wrong from-date stops the click before the to-date is checked.
    if (!acceptDay(p7_Date1, kWrongFrom) || !acceptDay(p7_Date2, kWrongTo))
        return;
    const QDate from = p7_Date1->date();
    const QDate to = p7_Date2->date();
    // Equal dates are allowed; only a to-date before the from-date is refused.
    if (to < from) {
        messenger().error(S("错误"), S("建档日期的统计起点大于终点."));
        return;
    }
    const int grouping = p7_ComboBox1->currentIndex();
    // The grouping decides the first two column titles. Only the titles change; width and
    // alignment are kept from the current columns.
    const auto [c0, c1] = userGroupingCaptions(grouping);
    ReportColumn col = ListView6->column(0);
    col.title = c0;
    ListView6->setColumn(0, col);
    col = ListView6->column(1);
    col.title = c1;
    ListView6->setColumn(1, col);
    runReport([&] { return userRows(m_form.db(), from, to, grouping); }, S("提示"), kDbError);
}

void TStatisticsPage::readingStatClick()
{
    if (!acceptDay(p7_Date3, wrongDate(p7_Date3)))
        return;
    const QDate date = p7_Date3->date();
    if (!readingYearMode()) {
        runReport([&] { return readingMonthRows(m_form.db(), date); }, S("提示"), kDbError);
        return;
    }
    const int reader = p7_ComboBox2->currentIndex();
    // currentIndex is -1 when no reader is chosen; the upper bound also guards the lookup in the
    // number combo.
    if (reader < 0 || reader >= p7_ComboBox_z2->count()) {
        messenger().error(S("提示"), S("请选择某个抄表员."));
        return;
    }
    const QString number = p7_ComboBox_z2->itemText(reader);
    // Yearly mode uses only the year of the picked date.
    runReport([&] { return readingYearRows(m_form.db(), date.year(), number); }, S("提示"), kDbError);
}

void TStatisticsPage::collectionStatClick()
{
    if (!acceptDay(P7_Date4, wrongDate(P7_Date4)))
        return;
    const QDate date = P7_Date4->date();
    const Period period = collectionPeriod();
    runReport([&] { return collectionRows(m_form.db(), date, period); }, S("提示"), kDbError);
}

void TStatisticsPage::cashStatClick()
{
    if (!acceptDay(P7_Date6, wrongDate(P7_Date6)))
        return;
    const QDate date = P7_Date6->date();
    const Period period = cashPeriod();
    runReport([&] { return cashRows(m_form.db(), date, period); }, S("提示"), kDbError);
}

void TStatisticsPage::ledgerStatClick()
{
    // The year is passed as typed. Any refusal arrives as an exception caught in runReport and is
    // shown with kLedgerError.
    const int year = p7_SpinEdit1->value();
    const LedgerView view = ledgerView();
    runReport([&] { return ledgerRows(m_form.db(), year, view); }, S("错误"), kLedgerError);
}

// ---- presets, export, print ----------------------------------------------------------

void TStatisticsPage::P7_ByearClick()
{
    // The presets count from the from-date: a wrong one gives no year.
    if (!acceptDay(p7_Date1, kWrongFrom))
        return;
    // Any from-date becomes the first of January through the last of December of its year.
    const int year = p7_Date1->date().year();
    p7_Date1->setDate(QDate(year, 1, 1));
    p7_Date2->setDate(QDate(year, 12, 31));
}

void TStatisticsPage::p7_BmonClick()
{
    if (!acceptDay(p7_Date1, kWrongFrom))
        return;
    const QDate d = p7_Date1->date();
    const QDate first(d.year(), d.month(), 1);
    p7_Date1->setDate(first);
    // The last day is the day before the first of the next month, so short months come out right;
    // e.g. a February from-date in a leap year ends on the 29th.
    p7_Date2->setDate(first.addMonths(1).addDays(-1));
}

void TStatisticsPage::P7_ExcelClick()
{
    // Export does nothing unless setupPage last stored a statistics code.
    if (!isStatisticsCode(m_form.PageCode))
        return;
    const ExportFormat f = exportFormat(m_form.PageCode);
    report::ExportListViewToExcel(*ListView6, f.widths, f.mask);
}

void TStatisticsPage::P7_PrintClick()
{
    if (ListView6->count() == 0) {
        messenger().error(S("提示"), S("没有打印的数据!"));
        return;
    }
    // Print chooses its layout from the visible panel, not from PageCode.
    const int code = visibleReport();
    if (code == 0)
        return;
    try {
        report::ReportDocument doc(printLayout(code), printName(code));
        doc.setVariable(QStringLiteral("TITLEX"), m_form.UnitName);
        for (const auto &[name, value] : printVariables(code, *ListView6, ledgerView()))
            doc.setVariable(name, value);
        // The rows come straight from the list's model, so the print shows what the list shows.
        doc.setRows(std::make_shared<report::ListRows>(*ListView6->listModel()));
        report::show(doc);
    } catch (const std::exception &) {
        // A print that cannot be made is not reported.
    }
}

// ---- registration --------------------------------------------------------------------

namespace charging {

void registerStatistics(shell::Dispatch &d)
{
    // One page per created main form. It is parented to the tab sheet and found later through
    // TStatisticsPage::of.
    d.addCreateHook([](TForm1 &form) { new TStatisticsPage(form); });
    // Every code from kUsers to kLedger is registered. A code in that range without a panel does
    // nothing in setupPage.
    for (int code = kUsers; code <= kLedger; ++code)
        d.setCode(code, [](const shell::ActionContext &c) {
            if (TStatisticsPage *p = TStatisticsPage::of(c.form))
                p->setupPage(c.code);
        });
}

} // namespace charging
