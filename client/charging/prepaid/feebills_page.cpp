/*
 * Fills the fee-bills tab of TForm1 for page codes 32, 33, 35 and 43. listFeeBills reads the
 * code's procedure and computes each bill's late fee as of a given day; for codes 33, 35 and 43 it
 * also merges consecutive bills of one customer into one row. TFeeBillsPage puts those rows and a
 * totals row into ListView3 and drives query, locate, print, notice print, export, single
 * deduction and batch deduction over them. A create hook builds one page per form, and
 * registerFeeBills' dispatched actions find it again by object name through of(). Handlers run
 * inside guarded, so a std::exception from one is swallowed without a message.
 */
#include "feebills_page.h"

#include "client/charging/prepaid/batchdeduct.h"
#include "client/charging/prepaid/kf_inmoney_dlg.h"

#include "client/rules/tariff.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/dayedit.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "client/foundation/shell/navigation.h"
#include "common/database.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace charging {

namespace {

const QString kPageObject = QStringLiteral("FeeBillsPage");
const QString kDay = QStringLiteral("yyyy-MM-dd");

// One chooser for the whole process; it stays empty until setBankExportChooser sets it, and
// BitBtn11Click calls it only when it is set.
BankExportChooser &bankExportChooser()
{
    static BankExportChooser chooser;
    return chooser;
}

// Any std::exception is dropped silently; an exception not derived from std::exception still
// propagates.
template <typename F>
void guarded(F &&f)
{
    try {
        f();
    } catch (const std::exception &) {
    }
}

// What a listed row holds besides its texts, for the merge.
struct Sums {
    // sums[i] runs beside out.rows[i], so a merge adds numbers instead of reparsing the row's cell
    // texts.
    qint64 volume = 0;
    Money water, surcharge, lateFee, due;
    // Across merged bills, endReading and billId keep the maximum and bills counts them.
    qint64 endReading = 0;
    qint64 billId = 0;
    qint64 bills = 0;
};

} // namespace

// Any other code yields an empty name: P3_BResetClick then lists nothing, and listFeeBills throws
// DbError.
QString feeBillsProcedure(int code)
{
    switch (code) {
    case 32:
        return QStringLiteral("get_lyWnum");
    case 33:
        return QStringLiteral("get_lywnum");
    case 35:
        return QStringLiteral("get_bankuser");
    case 43:
        return QStringLiteral("get_inmoneyls");
    default:
        return {};
    }
}

// Only these codes merge; code 32 keeps one row per bill.
bool feeBillsMerged(int code)
{
    return code == 33 || code == 35 || code == 43;
}

// Only the caption, the volume and the due are filled; every other cell stays empty.
QStringList FeeBillsListing::totalsRow() const
{
    QStringList cells(fb::Count);
    cells[fb::Usernum] = ReportList::kTotalsCaption;
    cells[fb::Volume] = QString::number(volume);
    cells[fb::Due] = due.toString();
    return cells;
}

FeeBillsListing listFeeBills(const Database &db, int code, const QString &today)
{
    const QString procedure = feeBillsProcedure(code);
    if (procedure.isEmpty())
        throw DbError(QStringLiteral("no fee-bills list for code %1").arg(code));
    const bool merge = feeBillsMerged(code);
    FeeBillsListing out;
    std::vector<Sums> sums;
    // The procedure name is a program constant (Database::callProc's rule).
    db.each(QStringLiteral("select * from %1()").arg(procedure.toLower()), {}, [&](const Row &r) {
        const auto water = r.moneyOpt(QStringLiteral("mx"));
        const auto surcharge = r.moneyOpt(QStringLiteral("oth"));
        const auto rule = tariff::lateFeeRuleFromRow(r);
        // One unparsable amount or rule aborts the whole listing, naming the bill's idd; the page
        // then shows one error and lists nothing.
        if (!water || !surcharge || !rule)
            throw DbError(QStringLiteral("fee bills: an amount of bill %1 is no number").arg(r.text(QStringLiteral("idd"))));
        const QString usernum = r.text(QStringLiteral("usernum"));
        const QString day = r.text(QStringLiteral("dx"));
        // The fee as CalcLateFee writes it ("0" when the rule is off).
        const QString lateText =
            text::trim(tariff::CalcLateFeeText(day, today, (*water + *surcharge).toFixed2Padded(), *rule));
        const auto lateFee = Money::parse(lateText);
        if (!lateFee)
            throw DbError(QStringLiteral("fee bills: late fee %1 is no number").arg(lateText));
        Sums s;
        s.volume = r.integer(QStringLiteral("mn"));
        s.water = *water;
        s.surcharge = *surcharge;
        s.lateFee = *lateFee;
        // For example, water 30.00, surcharge 5.00 and late fee 0.30 give a due of 35.30, which
        // goes both to this bill and to the totals.
        s.due = *water + *surcharge + *lateFee;
        s.endReading = r.integer(QStringLiteral("end_num"));
        s.billId = r.integer(QStringLiteral("idd"));
        s.bills = 1;
        // The totals count every bill, whether or not it was merged.
        out.volume += s.volume;
        out.due += s.due;

        // For example, customer A with bills (volume 10, due 35.30, idd 7) then (volume 5, due
        // 12.00, idd 9) becomes one row with volume 15, due 47.30, bill id 9 and count 2. Name,
        // reader, phone, address and bank stay those of the first bill.
        if (merge && !out.rows.empty() && out.rows.back()[fb::Usernum] == usernum) {
            Sums &m = sums.back();
            QStringList &row = out.rows.back();
            m.volume += s.volume;
            m.water += s.water;
            m.surcharge += s.surcharge;
            m.lateFee += s.lateFee;
            m.due += s.due;
            m.bills += 1;
            m.endReading = std::max(m.endReading, s.endReading);
            m.billId = std::max(m.billId, s.billId);
            // The day becomes that of the last bill merged, in procedure order.
            row[fb::Day] = day;
            row[fb::Volume] = QString::number(m.volume);
            row[fb::Water] = m.water.toString();
            row[fb::Surcharge] = m.surcharge.toString();
            // After a merge, the late-fee cell is Money::toString of the sum rather than the
            // CalcLateFee text.
            row[fb::LateFee] = m.lateFee.toString();
            row[fb::Due] = m.due.toString();
            row[fb::EndReading] = QString::number(m.endReading);
            row[fb::BillId] = QString::number(m.billId);
            row[fb::BillCount] = QString::number(m.bills);
            // Returning here leaves the merged bill without a row of its own.
            return;
        }
        QStringList row(fb::Count);
        row[fb::Usernum] = usernum;
        row[fb::Name] = r.text(QStringLiteral("username"));
        row[fb::Day] = day;
        row[fb::Reader] = r.text(QStringLiteral("wname"));
        row[fb::Volume] = QString::number(s.volume);
        row[fb::Water] = s.water.toString();
        row[fb::Surcharge] = s.surcharge.toString();
        row[fb::LateFee] = lateText;
        row[fb::Due] = s.due.toString();
        // The bk field goes into fb::Phone; on code 43 the batch deduction and the printed list
        // read this cell as the balance.
        row[fb::Phone] = r.text(QStringLiteral("bk"));
        row[fb::Address] = r.text(QStringLiteral("homework"));
        row[fb::EndReading] = QString::number(s.endReading);
        row[fb::BillId] = QString::number(s.billId);
        row[fb::BillCount] = QStringLiteral("1");
        row[fb::Bank] = r.text(QStringLiteral("bank"));
        row[fb::BankAccount] = r.text(QStringLiteral("banknum"));
        out.rows.push_back(std::move(row));
        sums.push_back(s);
    });
    return out;
}

QString feeBillsCountText(int rows)
{
    return QStringLiteral("查询到记录:[%1]条").arg(rows);
}

// The search starts at the row after the selection and takes the first non-totals row whose cell
// contains the trimmed text, case-sensitively. It never wraps: with 10 rows and row 4 selected,
// only rows 5 to 9 are searched, and -1 means nothing further down.
int locateFeeBill(const ReportList &list, int selected, int field, const QString &textValue, bool *restart)
{
    if (restart)
        *restart = false;
    const QString t = text::trim(textValue);
    const int rows = list.count();
    if (t.isEmpty() || rows == 0)
        return -1;
    // The combo index is clamped to the first four columns, so index 5 searches column 3.
    const int column = qBound(0, field, 3);
    int start = selected + 1;
    // With no valid data row selected, the search starts at row 0 and the caller is told through
    // restart.
    if (selected < 0 || selected >= rows || list.isTotalsRow(selected)) {
        if (restart)
            *restart = true;
        start = 0;
    }
    const ReportListModel &m = *list.listModel();
    for (int row = start; row < rows; ++row) {
        if (m.isTotalsRow(row))
            continue;
        if (m.cellView(row, column).contains(t, Qt::CaseSensitive))
            return row;
    }
    return -1;
}

report::ReportDocument feeBillsReport(const ReportList &list, int code, const QString &unitName)
{
    report::ListLayout l;
    const bool prepaid = code == 43;
    l.title = prepaid ? QStringLiteral("[TITLEX] 预存扣款用户名单") : QStringLiteral("[TITLEX][MXT]");
    l.footer = QStringLiteral("第 [ PAGE#] 页");
    l.orientation = QPageLayout::Landscape;
    struct Head {
        const char *text;
        double weight;
        Qt::Alignment align;
    };
    QList<Head> heads{{"抄表日期", 90, Qt::AlignLeft},    {"用户户号", 100, Qt::AlignLeft},
                      {"姓名", 90, Qt::AlignLeft},        {"抄表员", 70, Qt::AlignLeft},
                      {"用量(方)", 70, Qt::AlignRight},   {"水费(元)", 80, Qt::AlignRight},
                      {"附加费(元)", 80, Qt::AlignRight}, {"滞纳金(元)", 80, Qt::AlignRight},
                      {"应收金额(元)", 90, Qt::AlignRight}};
    // Cell1 the reading day, Cell2 the customer, Cell3 the name, Cell4 the
    // reader, Cell5..Cell9 volume to due; code 43 adds Cell10 the balance.
    QList<int> cells{fb::Day, fb::Usernum, fb::Name, fb::Reader, fb::Volume, fb::Water, fb::Surcharge,
                     fb::LateFee, fb::Due};
    if (prepaid) {
        heads.append({"用户余额(元)", 90, Qt::AlignRight});
        cells.append(fb::Phone);
    }
    // heads[i] and cells[i] pair by index, so [CELLn] prints cells[n-1]; the two lists must stay
    // the same length and order.
    for (qsizetype i = 0; i < heads.size(); ++i)
        l.columns.append({QString::fromUtf8(heads[i].text), QStringLiteral("[CELL%1]").arg(i + 1), heads[i].weight,
                          heads[i].align});
    report::ReportDocument doc(l, prepaid ? QStringLiteral("预存扣款用户名单") : QStringLiteral("水费单列表"));
    doc.setVariable(QStringLiteral("TITLEX"), unitName);
    if (!prepaid) {
        // Code 32 and any unlisted code get the generic caption.
        const QString mxt = code == 33   ? QStringLiteral("欠费用户名单")
                            : code == 35 ? QStringLiteral("银行代扣水费单")
                                         : QStringLiteral("水费单列表");
        doc.setVariable(QStringLiteral("MXT"), mxt);
    }
    doc.setRows(std::make_shared<report::ListRows>(*list.listModel(), cells));
    return doc;
}

report::ReportDocument noticesReport(const ReportList &list, const QString &unitName)
{
    report::FormLayout f;
    f.pageSize = QPageSize(QPageSize::A5);
    f.orientation = QPageLayout::Landscape;
    f.margins = QMarginsF(12, 10, 12, 10);
    // One A5 landscape page is printed per data row.
    f.pagePerRow = true;
    const double width = 186;
    f.addText(QRectF(0, 0, width, 7), QStringLiteral("用户住址：[cell10]        电话：[cell11]          止方：[CELL12]"), 9);
    f.addLine(QLineF(0, 8, width, 8));
    f.addText(QRectF(0, 14, width, 12), QStringLiteral("[TITLEX]水费通知单"), 18, Qt::AlignCenter, true);
    f.addText(QRectF(0, 34, width, 16),
              QStringLiteral("[CELL2]（户号：[CELL1]) ，您目前欠[titlex]水费，请尽快缴费。"), 12)
        .wrap = true;
    f.addText(QRectF(0, 54, width, 16),
              QStringLiteral("用水量：[CELL5] 方 ，水费：[cell6] 元 ，附加费:[CELL7]元，滞纳金:[CELL8]元."), 12)
        .wrap = true;
    f.addText(QRectF(0, 74, width, 10), QStringLiteral("    合计金额:[cell9] 元"), 12, Qt::AlignLeft | Qt::AlignVCenter,
              true);
    f.addText(QRectF(0, 112, width, 8), QStringLiteral("[TITLEX]   [DATE]         "), 10.5,
              Qt::AlignRight | Qt::AlignVCenter);
    report::ReportDocument doc(f, QStringLiteral("水费通知单"));
    doc.setVariable(QStringLiteral("TITLEX"), unitName);
    std::vector<QStringList> rows;
    // The totals row is left out of the notices.
    for (int r = 0; r < list.count(); ++r)
        if (!list.isTotalsRow(r))
            rows.push_back(list.rowCells(r));
    // Cell1 the customer, Cell2..Cell9 sub-items 0..7, Cell10 the address,
    // Cell11 the telephone, Cell12 the end reading.
    doc.setRows(std::make_shared<report::CellRows>(
        std::move(rows), QList<int>{fb::Usernum, fb::Name, fb::Day, fb::Reader, fb::Volume, fb::Water, fb::Surcharge,
                                    fb::LateFee, fb::Due, fb::Address, fb::Phone, fb::EndReading}));
    return doc;
}

// Takes the row's volume and due off the totals row. It returns false and leaves the totals
// untouched when there is no totals row, when the row is out of range or is the totals row itself,
// or when any of the four cells fails to parse. For example, totals 150 / 480.60 minus a row of 15
// / 47.30 leave 135 and 433.30 written through tariff::shortDecimal.
bool subtractFromTotals(ReportList &list, int row)
{
    const int totals = list.totalsRow();
    if (totals < 0 || row < 0 || row >= list.count() || row == totals)
        return false;
    bool okTotal = false, okRow = false;
    const qint64 totalVolume = text::trim(list.cell(totals, fb::Volume)).toLongLong(&okTotal);
    const qint64 rowVolume = text::trim(list.cell(row, fb::Volume)).toLongLong(&okRow);
    const auto totalDue = Money::parse(list.cell(totals, fb::Due));
    const auto rowDue = Money::parse(list.cell(row, fb::Due));
    if (!okTotal || !okRow || !totalDue || !rowDue)
        return false;
    list.setCell(totals, fb::Volume, QString::number(totalVolume - rowVolume));
    list.setCell(totals, fb::Due, tariff::shortDecimal(*totalDue - *rowDue));
    return true;
}

void setBankExportChooser(BankExportChooser chooser)
{
    // An empty chooser switches the code 35 prompt off again.
    bankExportChooser() = std::move(chooser);
}

// ---- the page ----------------------------------------------------------------

TFeeBillsPage::TFeeBillsPage(TForm1 &form) : QObject(&form), m_form(form)
{
    // of() looks the page up by this name among the form's direct children.
    setObjectName(kPageObject);
    QWidget *page = form.TabSheets[TForm1::PageFeeBills];
    auto button = [page](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, page);
        b->setObjectName(name);
        return b;
    };
    P3_BReset = button(QStringLiteral("P3_BReset"), QStringLiteral("查询"));
    P3_bprint = button(QStringLiteral("P3_bprint"), QStringLiteral("打印"));
    BitBtn11 = button(QStringLiteral("BitBtn11"), QStringLiteral("导出"));
    BitBtn3 = button(QStringLiteral("BitBtn3"), QStringLiteral("定位"));
    QHBoxLayout *top = form.TopBars[TForm1::PageFeeBills];
    top->addWidget(P3_BReset);
    top->addWidget(P3_bprint);
    top->addWidget(BitBtn11);
    Label31 = new QLabel(page);
    Label31->setObjectName(QStringLiteral("Label31"));
    QHBoxLayout *bottom = form.BottomBars[TForm1::PageFeeBills];
    bottom->insertWidget(0, Label31);
    bottom->addWidget(BitBtn3);

    connect(P3_BReset, &QPushButton::clicked, this, [this] { guarded([this] { P3_BResetClick(); }); });
    connect(P3_bprint, &QPushButton::clicked, this, [this] { guarded([this] { P3_bprintClick(); }); });
    connect(BitBtn11, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn11Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn3Click(); }); });
    // Return in the search edit locates, the same as the button.
    connect(form.p3_Edit1, &QLineEdit::returnPressed, this, [this] { guarded([this] { BitBtn3Click(); }); });
}

TFeeBillsPage *TFeeBillsPage::of(const TForm1 &form)
{
    // Null when no page was created on this form; the dispatched actions check for it.
    return form.findChild<TFeeBillsPage *>(kPageObject, Qt::FindDirectChildrenOnly);
}

void TFeeBillsPage::updateCount()
{
    Label31->setText(feeBillsCountText(m_form.ListView3->dataRowCount()));
}

// Returns false for a code without a procedure, with the list untouched, or on a database error,
// after the list has already been cleared, so a failed query shows an empty list.
bool TFeeBillsPage::P3_BResetClick()
{
    ReportList &list = *m_form.ListView3;
    if (feeBillsProcedure(m_form.PageCode).isEmpty())
        return false;
    list.clear();
    Label31->clear();
    // Late fees as of the catalog's day, the day its clock gives a deduction.
    const QDate today = m_form.ServerNow().date();
    FeeBillsListing listing;
    try {
        listing = listFeeBills(m_form.db(), m_form.PageCode, today.toString(kDay));
    } catch (const DbError &) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("数据库异常错误!"));
        return false;
    }
    const int rows = int(listing.rows.size());
    list.addRows(std::move(listing.rows));
    // The totals row goes in after the data rows.
    list.setTotalsRow(listing.totalsRow());
    Label31->setText(feeBillsCountText(rows));
    // The day the late fees were computed for; the batch deduction lists again when the catalog's
    // day has moved past it.
    m_listedOn = today;
    m_form.p3_Date1->setDate(today);
    return true;
}

void TFeeBillsPage::ListView3DblClick()
{
    const int code = m_form.PageCode;
    if (code != 32 && code != 33)
        return;
    // Needs right 10 and a selected data row; it then opens code 31 with the row's caption as
    // context.
    if (!m_form.right(10))
        return;
    const int row = m_form.ListView3->selectedDataRow();
    if (row < 0)
        return;
    const shell::NavItem *item = shell::navItem(31);
    shell::dispatch().runCode(31, m_form.context(31, item ? item->caption : QString(), m_form.ListView3->caption(row)));
}

TKF_INmoneyDlg &TFeeBillsPage::deductionDialog()
{
    // Created once on first use and reused; its list changes refresh the count label.
    if (!m_deduction) {
        m_deduction = new TKF_INmoneyDlg(m_form, *m_form.ListView3, &m_form);
        m_deduction->onListChanged = [this] { updateCount(); };
    }
    return *m_deduction;
}

void TFeeBillsPage::P3_BKFClick()
{
    const int code = m_form.PageCode;
    if (code != 35 && code != 43)
        return;
    if (m_form.ListView3->selectedDataRow() < 0)
        return;
    TKF_INmoneyDlg &d = deductionDialog();
    // Code 35 opens the dialog in bank mode, code 43 in deduction mode.
    d.setMode(code == 35 ? TKF_INmoneyDlg::Mode::Bank : TKF_INmoneyDlg::Mode::Deduction);
    d.LoadUnpaidBills();
    d.exec();
}

void TFeeBillsPage::P3_BAllKFClick()
{
    if (m_form.PageCode != 43)
        return;
    Messenger &m = messenger();
    if (m.show(QStringLiteral("提示:数据量大时较慢"), Messenger::Icon::Question, QStringLiteral("你确定要执行[批量扣款]吗?"),
               Messenger::Yes | Messenger::No, Messenger::Yes)
        != Messenger::Yes)
        return;
    // Late fees of an earlier day would be refused: list again first.
    if (m_listedOn != m_form.ServerNow().date() && !P3_BResetClick())
        return;
    // Taken after any relisting, just before the run starts.
    const QString serverTime = m_form.ServerNowText();
    const ReportList &list = *m_form.ListView3;
    std::vector<QStringList> rows;
    // The run gets copies of the data rows, without the totals row.
    for (int r = 0; r < list.count(); ++r)
        if (!list.isTotalsRow(r))
            rows.push_back(list.rowCells(r));
    std::unique_ptr<report::DialogProgress> own;
    // A progress set on the page is used; otherwise a dialog progress lives for this call only.
    if (!progress)
        own = std::make_unique<report::DialogProgress>(&m_form);
    const BatchResult result = runBatchDeduction(m_form.db(), rows, serverTime, m_form.OperatorName,
                                                 m_form.OperatorNum, progress ? *progress : *own);
    // The list is rebuilt so that deducted customers reflect the catalog; its outcome is not
    // checked before the summary is shown.
    P3_BResetClick();
    // Any failed customer turns the summary into an error message.
    m.show(QStringLiteral("提示"), result.failed > 0 ? Messenger::Icon::Error : Messenger::Icon::Information,
           batchSummary(result), Messenger::Ok, Messenger::Ok);
}

void TFeeBillsPage::BitBtn3Click()
{
    ReportList &list = *m_form.ListView3;
    bool restart = false;
    const int found = locateFeeBill(list, list.currentRow(), m_form.p3_ComboBox1->currentIndex(),
                                    m_form.p3_Edit1->text(), &restart);
    // After a restart, row 0 is selected first; when nothing is found, it stays selected.
    if (restart)
        list.selectRow(0);
    if (found >= 0)
        list.selectRow(found);
}

void TFeeBillsPage::P3_bprintClick()
{
    report::show(feeBillsReport(*m_form.ListView3, m_form.PageCode, m_form.UnitName));
}

void TFeeBillsPage::P3_PRINT2Click()
{
    // Nothing is printed when the list has no data rows.
    if (m_form.ListView3->dataRowCount() == 0)
        return;
    report::show(noticesReport(*m_form.ListView3, m_form.UnitName));
}

void TFeeBillsPage::BitBtn11Click()
{
    // On code 35 a set chooser is asked first, and any answer other than Plain ends here without
    // the plain export.
    if (m_form.PageCode == 35 && bankExportChooser()) {
        if (bankExportChooser()(m_form) != BankExportChoice::Plain)
            return;
    }
    const bool prepaid = m_form.PageCode == 43;
    report::ExportListViewToExcel(*m_form.ListView3, QLatin1String(prepaid ? kExportWidths43 : kExportWidths),
                                  QLatin1String(prepaid ? kExportMask43 : kExportMask));
}

void registerFeeBills(shell::Dispatch &dispatch)
{
    using shell::ActionContext;
    // The page is a QObject child of the form, so each form owns its own page.
    dispatch.addCreateHook([](TForm1 &f) { new TFeeBillsPage(f); });
    auto onPage = [](void (TFeeBillsPage::*handler)()) {
        return [handler](const ActionContext &c) {
            // An action on a form without a page does nothing; a handler's std::exception is
            // swallowed by guarded.
            if (TFeeBillsPage *p = TFeeBillsPage::of(c.form))
                guarded([&] { (p->*handler)(); });
        };
    };
    dispatch.set(QStringLiteral("P3_BKF"), onPage(&TFeeBillsPage::P3_BKFClick));
    dispatch.set(QStringLiteral("P3_PRINT2"), onPage(&TFeeBillsPage::P3_PRINT2Click));
    dispatch.set(QStringLiteral("P3_BAllKF"), onPage(&TFeeBillsPage::P3_BAllKFClick));
    dispatch.set(QStringLiteral("ListView3DblClick"), onPage(&TFeeBillsPage::ListView3DblClick));
}

} // namespace charging
