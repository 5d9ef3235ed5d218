/*
 * Builds the records page's listings and carries out its buttons. recordStatement picks a source's
 * columns from columnsOf by navigation code and builds a statement with every value bound.
 * queryRecords and queryBalances read it whole into a Listing, turning each row into the cells
 * recordtotals.h lays out and summing the amounts. TRecordsPage is made by the create hook
 * registerRecordsPage adds and found again through of(). It shows a Listing with its totals row
 * and count label, and opens the correction dialogs on the selected row's id. Print and export
 * choose their layout by the same codes and read the list as it stands.
 */
#include "records_page.h"

#include "client/charging/records/exmoney_dlg.h"
#include "client/charging/records/exover_dlg.h"
#include "client/charging/records/mx_dlg.h"
#include "client/charging/records/recordtotals.h"
#include "client/charging/records/sel_dlg.h"
#include "client/charging/records/text_dlg.h"
#include "client/charging/records/umoneysel_dlg.h"
#include "client/charging/records/winup_dlg.h"

#include "client/customers/readings.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "common/database.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace records {

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");

// The columns of one source: table, time column, amount, the fourth text
// column (fxx), what tyx and b1 are, and which optional columns it has.
struct SourceColumns {
    // These texts are spliced into the statement, not bound, so only the literals of columnsOf's
    // map ever reach them.
    const char *table;
    const char *time;
    // The record id column: it becomes cell::id and breaks ties between records of one time and
    // customer.
    const char *id;
    // For payments and refunds this is the type0 column, turned into text by paymentTypeText;
    // deposits and deductions repeat the id column here, and queryRecords shows the id in the kind
    // cell instead.
    const char *tyx;
    const char *amount;
    // Deductions give the balance left as sx_money::text, which queryRecords reformats with
    // plainDecimal.
    const char *extra;   // fxx, as text
    // Only payments have a real column (znjdate); the other sources select the literal '0', the
    // value cell::lateFeeDay then shows.
    const char *b1;      // as text
    // False for deductions and refunds, so RecordFilter::faNum is passed over for them.
    bool hasInvoice;
    // True for payments and refunds, the sources with type0; RecordFilter::kind applies only then.
    bool hasKind;
};

// nullptr for Balances, which lists wa_user through balanceStatement instead; recordStatement
// turns that nullptr into nullopt.
const SourceColumns *columnsOf(Source s)
{
    static const SourceColumns payments{"wa_mx", "mdatetime", "mid", "type0", "all_money", "fa_num", "znjdate",
                                        true, true};
    static const SourceColumns deposits{"na_cbna", "dates", "bid", "bid", "bmoney", "fa_num", "'0'", true, false};
    static const SourceColumns deductions{"na_ckbs", "dates", "kid", "kid", "moneys", "sx_money::text", "'0'", false,
                                          false};
    static const SourceColumns refunds{"wa_exit", "dates", "eid", "type0", "bmoney", "texts", "'0'", false, true};
    switch (s) {
    case Source::Payments: return &payments;
    case Source::Deposits: return &deposits;
    case Source::Deductions: return &deductions;
    case Source::Refunds: return &refunds;
    case Source::Balances: break;
    }
    return nullptr;
}

// An amount moneyOpt cannot give counts as zero, so such a row adds nothing to a total instead of
// failing the listing.
Money moneyOrZero(const Row &r, const QString &col)
{
    return r.moneyOpt(col).value_or(Money());
}

} // namespace

QString paymentTypeText(int type0)
{
    switch (type0) {
    case ptCash: return QStringLiteral("现金缴费");
    case ptPrepayDeduction: return QStringLiteral("预存扣款");
    case ptBankDeduction: return QStringLiteral("银行代扣");
    case ptPrepayment: return QStringLiteral("预存水费");
    default: return QString::number(type0);
    }
}

// Codes 34 and 61 share the payments source, and 44 and 62 the balances; every other code gives
// nullopt, which isRecordCode and recordStatement both reject.
std::optional<Source> sourceOf(int code)
{
    switch (code) {
    case 34:
    case 61: return Source::Payments;
    case 42: return Source::Deposits;
    case 45: return Source::Deductions;
    case 63: return Source::Refunds;
    case 44:
    case 62: return Source::Balances;
    default: return std::nullopt;
    }
}

// Returns nullopt, with nothing built, when sourceOf or columnsOf gives no record source.
std::optional<Statement> recordStatement(int code, const RecordFilter &f)
{
    const auto source = sourceOf(code);
    const SourceColumns *c = source ? columnsOf(*source) : nullptr;
    if (!c)
        return std::nullopt;
    const QString time = QLatin1String(c->time);
    Statement s;
    s.sql = QStringLiteral("select %1 as tyx, %2 as id, homework, username, usernum, man, %3 as dates, "
                           "%4::text as amoney, %5 as fxx, %6 as b1 from %7 where %3 >= ? and %3 < ?")
                .arg(QLatin1String(c->tyx), QLatin1String(c->id), time, QLatin1String(c->amount),
                     QLatin1String(c->extra), QLatin1String(c->b1), QLatin1String(c->table));
    // Days as a range of the text column: from the first day up to the day
    // after the last, which the time indexes serve.
    s.args << f.from.toString(kDay) << f.to.addDays(1).toString(kDay);
    // Adds one contains-condition per set text. The text is bound and wrapped in % by the SQL, and
    // escape '' turns off the escape character, so typed % and _ stay wildcards. An unset
    // condition adds nothing, while an empty text gives '%%'.
    auto contains = [&s](const char *column, const std::optional<QString> &text) {
        if (!text)
            return;
        s.sql += QStringLiteral(" and %1 ilike '%' || ? || '%' escape ''").arg(QLatin1String(column));
        s.args << *text;
    };
    contains("usernum", f.usernum);
    contains("username", f.username);
    contains("homework", f.homework);
    contains("man", f.man);
    if (c->hasInvoice)
        contains("fa_num", f.faNum);
    // Unlike the text conditions, kind is an equality on type0: kind 99 keeps only prepayment
    // rows.
    if (c->hasKind && f.kind) {
        s.sql += QStringLiteral(" and type0 = ?");
        s.args << *f.kind;
    }
    // Sorts by the time column, then customer number, then id, so rows of one moment come out in a
    // fixed order.
    s.sql += QStringLiteral(" order by %1, usernum, %2").arg(time, QLatin1String(c->id));
    return s;
}

// The lower bound is exclusive and the upper one inclusive: a range of 0 to 100 keeps balances
// above 0 up to and including 100.
Statement balanceStatement(const BalanceFilter &f)
{
    Statement s;
    s.sql = QStringLiteral("select lastdate, usernum, username, watchnum, lastnum, umoneys::text as umoneys, tel, "
                           "homework from wa_user where ");
    if (f.range) {
        s.sql += QStringLiteral("umoneys > ? and umoneys <= ?");
        s.args << f.range->first << f.range->second;
    } else {
        s.sql += QStringLiteral("umoneys > 0");
    }
    const QString usernum = text::trim(f.usernum);
    if (!usernum.isEmpty()) {
        s.sql += QStringLiteral(" and usernum ilike '%' || ? || '%' escape ''");
        s.args << usernum;
    }
    const QString username = text::trim(f.username);
    if (!username.isEmpty()) {
        s.sql += QStringLiteral(" and username ilike '%' || ? || '%' escape ''");
        s.args << username;
    }
    // The stored amount, not the text the statement answers.
    s.sql += QStringLiteral(" order by wa_user.umoneys desc, usernum");
    return s;
}

// Throws DbError for a code with no record statement, before any query runs.
Listing queryRecords(const Database &db, int code, const RecordFilter &filter)
{
    const auto s = recordStatement(code, filter);
    if (!s)
        throw DbError(QStringLiteral("code %1 lists no records").arg(code));
    // Cannot be nullopt here, because recordStatement succeeded only for a record source.
    const Source source = *sourceOf(code);
    Listing out;
    db.each(s->sql, s->args, [&](const Row &r) {
        const Money amount = moneyOrZero(r, QStringLiteral("amoney"));
        const QString id = r.text(QStringLiteral("id"));
        QString extra = r.text(QStringLiteral("fxx"));
        // Deductions select the balance left as text; it is shown through plainDecimal, so a
        // stored 0.20 appears as "0.2".
        if (source == Source::Deductions)
            extra = plainDecimal(moneyOrZero(r, QStringLiteral("fxx")));
        // Payments and refunds show the type text (type0 1 gives "预存扣款"). Deposits and deductions
        // show the record id, the column their prints head "流水号".
        const QString kind = (source == Source::Payments || source == Source::Refunds)
            ? paymentTypeText(int(r.integer(QStringLiteral("tyx"))))
            : id;
        // Twelve cells in cell order: the cells at 9 and 10 are empty, and the id is last at
        // cell::id (11), where selectedId reads it back.
        out.rows.push_back({r.text(QStringLiteral("usernum")), r.text(QStringLiteral("username")),
                            r.text(QStringLiteral("dates")), r.text(QStringLiteral("man")), amount.toString(), extra,
                            r.text(QStringLiteral("homework")), kind, r.text(QStringLiteral("b1")), QString(), QString(),
                            id});
        // The total is summed from the same Money values as the amount cells, so an unreadable
        // amount adds zero.
        out.total += amount;
    });
    return out;
}

// Rows come in balanceStatement's order, largest balance first, as eight cells in balancecell
// order.
Listing queryBalances(const Database &db, const BalanceFilter &filter)
{
    const Statement s = balanceStatement(filter);
    Listing out;
    db.each(s.sql, s.args, [&](const Row &r) {
        const Money balance = moneyOrZero(r, QStringLiteral("umoneys"));
        out.rows.push_back({r.text(QStringLiteral("usernum")), r.text(QStringLiteral("username")),
                            r.text(QStringLiteral("watchnum")), r.text(QStringLiteral("lastnum")), balance.toString(),
                            r.text(QStringLiteral("tel")), r.text(QStringLiteral("homework")),
                            r.text(QStringLiteral("lastdate"))});
        out.total += balance;
    });
    return out;
}

QStringList totalsRow(Money total, bool balances)
{
    // The caption plus three empty cells put the total at cell::amount (4) in both layouts. Seven
    // more cells make 12 for records and three more make 8 for balances, matching cell::count and
    // balancecell::count.
    QStringList cells{ReportList::kTotalsCaption, QString(), QString(), QString(), total.toFixed2Padded()};
    for (int i = 0; i < (balances ? 3 : 7); ++i)
        cells << QString();
    return cells;
}

QString recordCountText(int records)
{
    return QStringLiteral("共查询到数据:") + QString::number(records) + QStringLiteral("条");
}

QString balanceCountText(int customers)
{
    return QStringLiteral("查询到有存款的用户共:") + QString::number(customers) + QStringLiteral("人");
}

std::optional<report::ReportDocument> listReport(const ReportList &list, int code, const QString &unitName)
{
    // Holds one print's title, its heads with their widths, the list cells in print order, and the
    // document name.
    struct Print {
        QString title;
        QList<std::pair<QString, double>> heads;
        QList<int> cells;
        QString name;
    };
    // Record prints put the time first, although the list shows usernum first; refunds use their
    // own order below.
    const QList<int> recordCells{cell::time, cell::usernum, cell::username, cell::man, cell::amount, cell::extra,
                                 cell::homework, cell::kind};
    std::optional<Print> p;
    switch (code) {
    case 34:
    case 61:
        p = Print{QStringLiteral("[TITLEX]用户缴费明细表"),
                  {{QStringLiteral("缴费时间"), 150}, {QStringLiteral("用户户号"), 100}, {QStringLiteral("姓名"), 90},
                   {QStringLiteral("收款人"), 80}, {QStringLiteral("收款金额(元)"), 90}, {QStringLiteral("发票号"), 100},
                   {QStringLiteral("家庭住址"), 200}, {QStringLiteral("缴费方式"), 90}},
                  recordCells, QStringLiteral("用户缴费明细表")};
        break;
    case 42:
        p = Print{QStringLiteral("[TITLEX]预存费用明细表"),
                  {{QStringLiteral("预存时间"), 150}, {QStringLiteral("用户户号"), 100}, {QStringLiteral("姓名"), 90},
                   {QStringLiteral("经办人"), 80}, {QStringLiteral("预存金额(元)"), 90}, {QStringLiteral("发票号"), 100},
                   {QStringLiteral("家庭住址"), 200}, {QStringLiteral("流水号"), 90}},
                  recordCells, QStringLiteral("预存费用明细表")};
        break;
    case 45:
        p = Print{QStringLiteral("[TITLEX]扣款明细表"),
                  {{QStringLiteral("扣费时间"), 150}, {QStringLiteral("用户户号"), 100}, {QStringLiteral("姓名"), 90},
                   {QStringLiteral("扣款人"), 80}, {QStringLiteral("扣费金额(元)"), 90},
                   {QStringLiteral("扣后余额(元)"), 100}, {QStringLiteral("家庭住址"), 200},
                   {QStringLiteral("流水号"), 90}},
                  recordCells, QStringLiteral("扣款明细表")};
        break;
    case 44:
    case 62:
        p = Print{QStringLiteral("[TITLEX]用户余额表"),
                  {{QStringLiteral("最后抄表"), 100}, {QStringLiteral("用户户号"), 100}, {QStringLiteral("姓名"), 90},
                   {QStringLiteral("水表编号"), 100}, {QStringLiteral("止方"), 80}, {QStringLiteral("预存余额(元)"), 90},
                   {QStringLiteral("家庭住址"), 200}, {QStringLiteral("联系电话"), 100}},
                  {balancecell::lastdate, balancecell::usernum, balancecell::username, balancecell::watchnum,
                   balancecell::lastnum, balancecell::balance, balancecell::homework, balancecell::tel},
                  QStringLiteral("用户余额表")};
        break;
    case 63:
        p = Print{QStringLiteral("[TITLEX] 退水费记录"),
                  {{QStringLiteral("用户户号"), 100}, {QStringLiteral("姓名"), 90}, {QStringLiteral("退费时间"), 150},
                   {QStringLiteral("操作员"), 80}, {QStringLiteral("退费金额(元)"), 90}, {QStringLiteral("退费原因"), 200},
                   {QStringLiteral("原缴费方式"), 90}},
                  {cell::usernum, cell::username, cell::time, cell::man, cell::amount, cell::extra, cell::kind},
                  QStringLiteral("退水费记录")};
        break;
    default:
        return std::nullopt;
    }
    report::ListLayout l;
    l.title = p->title;
    l.footer = QStringLiteral("第 [ PAGE#] 页");
    l.orientation = QPageLayout::Landscape;
    int n = 0;
    // Heads become the columns [CELL1], [CELL2] and onward in order. A head containing "(元)" is
    // right aligned, so the balance-left column of a deduction print is right aligned too.
    for (const auto &[head, width] : p->heads) {
        const bool amount = head.contains(QStringLiteral("(元)"));
        l.columns.append({head, QStringLiteral("[CELL%1]").arg(++n), width,
                          amount ? Qt::AlignRight : Qt::AlignLeft});
    }
    report::ReportDocument doc(l, p->name);
    // Fills the [TITLEX] placeholder at the start of each title with the unit name.
    doc.setVariable(QStringLiteral("TITLEX"), unitName);
    // Rows are read from the list's model through p->cells, so the print shows the list as it
    // stands, corrections included.
    doc.setRows(std::make_shared<report::ListRows>(*list.listModel(), p->cells));
    return doc;
}

// Codes 34, 42 and 61 share one pair. An unknown code gives two empty texts, which P4_ExcelClick
// treats as no export.
std::pair<QString, QString> exportMasks(int code)
{
    switch (code) {
    case 34:
    case 42:
    case 61: return {QStringLiteral("11600281"), QStringLiteral("10100100")};
    case 45: return {QStringLiteral("11600281"), QStringLiteral("10100000")};
    case 44:
    case 62: return {QStringLiteral("11200381"), QStringLiteral("10100101")};
    case 63: return {QStringLiteral("11600181"), QStringLiteral("10100100")};
    default: return {};
    }
}

} // namespace records

// ---- page --------------------------------------------------------------------

using namespace records;

namespace {

// The object name that of() looks the page up by; the constructor sets it.
const QString kPageObject = QStringLiteral("RecordsPage");

QPushButton *namedButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// Parented to the records tab sheet so that of() finds the page there as a direct child. The
// dialogs are parented to the main window and are given the same list.
TRecordsPage::TRecordsPage(TForm1 &form)
    : QObject(form.TabSheets[TForm1::PageRecords]), m_form(form)
{
    setObjectName(kPageObject);
    QWidget *page = form.TabSheets[TForm1::PageRecords];
    ListView4 = form.ListView4;
    P4_Label = form.P4_Label;

    P4_bPRINT = namedButton(QStringLiteral("P4_bPRINT"), QStringLiteral("打印"), page);
    form.TopBars[TForm1::PageRecords]->addWidget(P4_bPRINT);

    p4_ComboBox1 = new QComboBox(page);
    p4_ComboBox1->setObjectName(QStringLiteral("p4_ComboBox1"));
    p4_ComboBox1->addItems({QStringLiteral("用户户号"), QStringLiteral("用户姓名")});
    // Starts on "用户姓名", so locating compares names until the operator switches.
    p4_ComboBox1->setCurrentIndex(1);
    p4_Edit1 = new QLineEdit(page);
    p4_Edit1->setObjectName(QStringLiteral("p4_Edit1"));
    BitBtn2 = namedButton(QStringLiteral("BitBtn2"), QStringLiteral("定位"), page);
    QHBoxLayout *bottom = form.BottomBars[TForm1::PageRecords];
    bottom->addWidget(p4_ComboBox1);
    bottom->addWidget(p4_Edit1);
    bottom->addWidget(BitBtn2);

    // Each dialog is made once here and reused: every operation loads the selected record into one
    // before exec.
    Sel_Dlg = new TSel_Dlg(form, &form);
    UmoneySel_Dlg = new TUmoneySel_Dlg(&form);
    WinUP_Dlg = new TWinUP_Dlg(form, *ListView4, &form);
    MX_Dlg = new TMX_Dlg(form, *ListView4, &form);
    EXMONEY_DLG = new TEXMONEY_DLG(form, *ListView4, &form);
    EXOVER_Dlg = new TEXOVER_Dlg(form, *ListView4, &form);
    Text_Dlg = new TText_Dlg(form, *ListView4, &form);

    // "删除" lowers a balance, as "修改" does: both need right 17. The rights
    // are known once the operator has logged in, before the page is shown.
    connect(form.PageControl1, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == TForm1::PageRecords)
            m_form.P4_DEL->setEnabled(m_form.right(17));
    });

    // Wraps a handler so that any std::exception it throws ends inside the slot instead of passing
    // into Qt's signal dispatch; the error is dropped without a message.
    auto guardedSlot = [](auto fn) {
        return [fn] {
            try {
                fn();
            } catch (const std::exception &) {
            }
        };
    };
    connect(P4_bPRINT, &QPushButton::clicked, this, guardedSlot([this] { P4_bPRINTClick(); }));
    connect(BitBtn2, &QPushButton::clicked, this, guardedSlot([this] { BitBtn2Click(); }));
    // Enter in the locate box runs the same locate as the button.
    connect(p4_Edit1, &QLineEdit::returnPressed, this, guardedSlot([this] { BitBtn2Click(); }));
}

// nullptr when the create hook has made no page for this window.
TRecordsPage *TRecordsPage::of(TForm1 &form)
{
    return form.TabSheets[TForm1::PageRecords]->findChild<TRecordsPage *>(kPageObject, Qt::FindDirectChildrenOnly);
}

// Replaces the list whole: it is cleared, the rows are added, and the totals row is appended.
// addRows takes its rows by move, hence the copy of the const listing. The one subtracted from the
// count is the totals row just set.
void TRecordsPage::showListing(const Listing &listing, bool balances)
{
    ListView4->clear();
    std::vector<QStringList> rows = listing.rows;
    ListView4->addRows(std::move(rows));
    ListView4->setTotalsRow(totalsRow(listing.total, balances));
    const int n = ListView4->count() - 1;
    P4_Label->setText(balances ? balanceCountText(n) : recordCountText(n));
}

// Leaves the list and label empty, so no earlier listing stays on screen beside the error.
void TRecordsPage::failListing()
{
    ListView4->clear();
    P4_Label->clear();
    messenger().error(QStringLiteral("提示"), QStringLiteral("数据库异常错误!"));
}

// Only DbError is handled here, and the list is touched only after the whole listing has been
// read.
bool TRecordsPage::listRecords(const RecordFilter &filter)
{
    Listing listing;
    try {
        listing = queryRecords(m_form.db(), m_form.PageCode, filter);
    } catch (const DbError &) {
        failListing();
        return false;
    }
    showListing(listing, false);
    return true;
}

bool TRecordsPage::listBalances(const BalanceFilter &filter)
{
    Listing listing;
    try {
        listing = queryBalances(m_form.db(), filter);
    } catch (const DbError &) {
        failListing();
        return false;
    }
    showListing(listing, true);
    return true;
}

// Balance codes 44 and 62 do nothing here; they list through P4_BresertClick.
void TRecordsPage::Button16Click()
{
    if (!isRecordCode(m_form.PageCode))
        return;
    Sel_Dlg->exec();
    // A cancelled dialog leaves the current list as it is.
    if (!Sel_Dlg->Confirmed)
        return;
    listRecords(Sel_Dlg->filter());
}

void TRecordsPage::P4_BresertClick()
{
    UmoneySel_Dlg->exec();
    if (!UmoneySel_Dlg->Confirmed)
        return;
    listBalances(UmoneySel_Dlg->filter());
}

// The totals row's id cell is empty, so toInt fails and nullopt results. The same holds for any
// row whose cell 11 holds no number.
std::optional<int> TRecordsPage::selectedId() const
{
    const int row = ListView4->selectedDataRow();
    if (row < 0)
        return std::nullopt;
    bool ok = false;
    const int id = ListView4->cell(row, cell::id).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

// Code 42 edits the deposit under right 17 and returns silently without it. Code 61 opens the
// payment dialog with its amount open. Other codes do nothing.
void TRecordsPage::P4_BupdateClick()
{
    const auto id = selectedId();
    if (!id)
        return;
    if (m_form.PageCode == 42) {
        if (!m_form.right(17))
            return;
        // A failed load has already shown its message. The mode is set only after loading, which
        // empties every field first.
        if (!MX_Dlg->LoadDeposit(*id))
            return;
        MX_Dlg->setMode(TMX_Dlg::Mode::Edit);
        MX_Dlg->exec();
    } else if (m_form.PageCode == 61) {
        WinUP_Dlg->setWindowTitle(QStringLiteral("修改收费金额"));
        if (!WinUP_Dlg->LoadPayment(*id))
            return;
        WinUP_Dlg->setAmountEditable(true);
        WinUP_Dlg->exec();
    }
}

void TRecordsPage::P4_DELClick()
{
    // The code and right are checked before the selection, so without right 17 nothing happens
    // even with a row selected.
    if (m_form.PageCode != 42 || !m_form.right(17))
        return;
    const auto id = selectedId();
    if (!id)
        return;
    if (!MX_Dlg->LoadDeposit(*id))
        return;
    MX_Dlg->setMode(TMX_Dlg::Mode::Delete);
    MX_Dlg->exec();
}

void TRecordsPage::P4_BTextClick()
{
    // Only codes 34 and 61 have bills. A selected record is required, though the dialog is given
    // no id here.
    if ((m_form.PageCode != 34 && m_form.PageCode != 61) || !selectedId())
        return;
    if (Text_Dlg->LoadPaymentBills())
        Text_Dlg->exec();
}

void TRecordsPage::P4_FPHClick()
{
    // The row is valid once selectedId succeeds, because that checks the same selection.
    const int row = ListView4->selectedDataRow();
    const auto id = selectedId();
    if (!id)
        return;
    // Matched by the listed type text, so a prepay-deduction payment is refused before the dialog
    // loads.
    if (ListView4->cell(row, cell::kind) == paymentTypeText(ptPrepayDeduction)) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("[预存扣款]用户不在此处开据发票!"));
        return;
    }
    WinUP_Dlg->setWindowTitle(QStringLiteral("修改/打印发票"));
    if (!WinUP_Dlg->LoadPayment(*id))
        return;
    // This is the same dialog as payment editing, with the amount closed, so only the invoice can
    // change.
    WinUP_Dlg->setAmountEditable(false);
    WinUP_Dlg->exec();
}

void TRecordsPage::P4_OutMoneyClick()
{
    const auto id = selectedId();
    if (!id)
        return;
    if (EXMONEY_DLG->LoadPayment(*id))
        EXMONEY_DLG->exec();
    // The label is refreshed after the dialog whether or not it ran, from the list as it then
    // stands, less the totals row.
    P4_Label->setText(recordCountText(ListView4->count() - 1));
}

void TRecordsPage::P4_EMONEYClick()
{
    // Balance rows have only eight cells and no id cell, so the selection is checked directly and
    // the dialog is given nothing to load from.
    if (ListView4->selectedDataRow() < 0)
        return;
    if (EXOVER_Dlg->LoadFromBalanceList())
        EXOVER_Dlg->exec();
    P4_Label->setText(balanceCountText(ListView4->count() - 1));
}

void TRecordsPage::P4_bPRINTClick()
{
    try {
        if (auto doc = listReport(*ListView4, m_form.PageCode, m_form.UnitName))
            report::show(*doc);
    } catch (const std::exception &) {
        // A print that cannot be made is not reported.
    }
}

void TRecordsPage::P4_ExcelClick()
{
    const auto [widths, mask] = exportMasks(m_form.PageCode);
    if (widths.isEmpty())
        return;
    report::ExportListViewToExcel(*ListView4, widths, mask);
}

void TRecordsPage::BitBtn2Click()
{
    // "用户户号" compares the caption, "用户姓名" sub-item 0.
    const int compared = p4_ComboBox1->currentIndex() == 0 ? cell::usernum : cell::username;
    // Passes the chosen column, the typed text and the current row to locateRow. A negative select
    // means no match and leaves the selection alone.
    const readings::LocateResult r =
        readings::locateRow(*ListView4->listModel(), compared, p4_Edit1->text(), ListView4->currentRow());
    if (r.select >= 0)
        ListView4->selectRow(r.select);
}

// Runs once at start-up. Each action looks the page up when it fires, so a window without a page
// ignores the action.
void records::registerRecordsPage(shell::Dispatch &d)
{
    using shell::ActionContext;
    d.addCreateHook([](TForm1 &form) { new TRecordsPage(form); });
    // Turns a handler member into a dispatch action that calls it on the form's page.
    auto onPage = [](void (TRecordsPage::*handler)()) {
        return [handler](const ActionContext &c) {
            if (TRecordsPage *p = TRecordsPage::of(c.form))
                (p->*handler)();
        };
    };
    d.set(QStringLiteral("P4_BQUERY"), onPage(&TRecordsPage::Button16Click));
    d.set(QStringLiteral("P4_Bresert"), onPage(&TRecordsPage::P4_BresertClick));
    d.set(QStringLiteral("P4_Bupdate"), onPage(&TRecordsPage::P4_BupdateClick));
    d.set(QStringLiteral("P4_DEL"), onPage(&TRecordsPage::P4_DELClick));
    d.set(QStringLiteral("P4_BText"), onPage(&TRecordsPage::P4_BTextClick));
    d.set(QStringLiteral("P4_FPH"), onPage(&TRecordsPage::P4_FPHClick));
    d.set(QStringLiteral("P4_OutMoney"), onPage(&TRecordsPage::P4_OutMoneyClick));
    d.set(QStringLiteral("P4_EMONEY"), onPage(&TRecordsPage::P4_EMONEYClick));
    d.set(QStringLiteral("P4_Excel"), onPage(&TRecordsPage::P4_ExcelClick));
}
