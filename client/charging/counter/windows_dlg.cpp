/*
 * The cash-charging counter. A search fills ListView1 from one of the catalog's search functions,
 * and activating a row loads that customer's unpaid bills through the BillSheetLoader, as of the
 * catalog's day. The bills, totals, balance, cash due and change are then shown, and the charge is
 * sent to a stored procedure or printed as a receipt or invoice. The methods share several pieces
 * of state: m_sheet, m_clock (the catalog time for the charge), m_due, m_balance and
 * CustomerRowIndex. A charge needs a complete sheet whose day is still the clock's day. A
 * successful charge removes the customer's row and clears every field. openCashDialog keeps a
 * single dialog per session.
 */
#include "windows_dlg.h"

#include "client/charging/receipt.h"

#include "client/rules/tariff.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/dispatch.h"
#include "common/messenger.h"
#include "common/text.h"
#include "common/writefailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace charging {

// Works out the counter's cash figures from the sheet's due and the customer's prepaid balance.
// Cash is parsed back from CashText, so the amount kept is exactly the one shown and sent; a text
// that fails to parse gives zero. For example, a due of 54.00 with a balance of 60.00 makes
// BalanceCovers true and Collectable false. A due of 54.00 with no balance gives UseBalance false
// and Collectable true.
CounterDue counterDue(bool hasBills, Money due, Money balance)
{
    CounterDue d;
    d.CashText = (due - balance).toFixed1();
    d.Cash = Money::parse(d.CashText).value_or(Money());
    // Decides in BitBtn4Click whether the balance-using procedure win_and_kf_money or the plain
    // windows_money is called.
    d.UseBalance = balance > Money();
    // Cash rounded to "0.0" may still be due (0 < due - balance < 0.05), and
    // a zero due without a balance is collected too: only a positive
    // balance that covers the due sends the customer to the deduction.
    d.BalanceCovers = hasBills && balance > Money() && balance >= due;
    // With no bills nothing is collectable, whatever the balance.
    d.Collectable = hasBills && !d.BalanceCovers;
    return d;
}

// The change is received minus cash. A shortfall gives nullopt, and an exact payment gives a zero
// change text. For example, 50 received against 34 cash gives tariff::shortDecimal of 16.
std::optional<QString> changeText(Money received, Money cash)
{
    const Money change = received - cash;
    if (change < Money())
        return std::nullopt;
    return tariff::shortDecimal(change);
}

} // namespace charging

namespace {

// Titles of the dialog's message boxes.
const QString kTip = QStringLiteral("提示");
const QString kError = QStringLiteral("错误");
const QString kDay = QStringLiteral("yyyy-MM-dd");

// The search functions by the index of the search field (program constants).
const char *const kSearch[] = {"get_money_num", "get_money_name", "get_money_homework"};

// Amount edits are right-aligned; every edit is parented later by its layout.
QLineEdit *fieldEdit(bool readOnly, bool amount)
{
    auto *e = new QLineEdit;
    e->setReadOnly(readOnly);
    if (amount)
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

// The large texts of the money lines.
QFont bigFont(QFont f)
{
    // Works on a copy of the font passed in, scaled by 1.4 and made bold.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    return f;
}

QLabel *bigLabel(const QString &text, bool red)
{
    auto *l = new QLabel(text);
    l->setFont(bigFont(l->font()));
    if (red)
        l->setStyleSheet(QStringLiteral("color: red"));
    return l;
}

QPushButton *button(const QString &caption)
{
    auto *b = new QPushButton(caption);
    // Enter in an edit never presses a button of the dialog.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// "标签" edit "单位" in one row of a grid.
void amountRow(QGridLayout *g, int row, const QString &label, QLineEdit *edit, const QString &unit)
{
    // Label in column 0 (right-aligned), edit in column 1, unit text in column 2.
    g->addWidget(new QLabel(label), row, 0, Qt::AlignRight);
    g->addWidget(edit, row, 1);
    g->addWidget(new QLabel(unit), row, 2);
}

} // namespace

// The loader is bound to the session's Database, so that Database must outlive this dialog.
TWindows_Dlg::TWindows_Dlg(Session &session, QWidget *parent)
    : QDialog(parent), m_session(session), m_loader(session.db())
{
    setObjectName(QStringLiteral("Windows_Dlg"));
    setWindowTitle(QStringLiteral("现金收费"));

    // ---- search
    ComboBox1 = new QComboBox;
    ComboBox1->addItems({QStringLiteral("用户户号"), QStringLiteral("用户姓名"), QStringLiteral("家庭住址")});
    // The search starts on the customer's name.
    ComboBox1->setCurrentIndex(1);
    Edit1 = new QLineEdit;
    BitBtn1 = button(QStringLiteral("查询"));
    auto *note = new QLabel(QStringLiteral("注:仅查询有收费单的用户"));
    note->setStyleSheet(QStringLiteral("color: red"));
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("查询选项")));
    search->addWidget(ComboBox1);
    search->addSpacing(12);
    search->addWidget(new QLabel(QStringLiteral("关键字")));
    search->addWidget(Edit1, 1);
    search->addWidget(BitBtn1);
    search->addWidget(note);

    ListView1 = new ReportList;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // Each search row carries seven texts against five columns. loadCustomer reads the balance
    // (umoneys) from sub-item 5, which is not among the shown columns.
    ListView1->setColumns({{QStringLiteral("用户户号"), 90},
                           {QStringLiteral("用户姓名"), 80},
                           {QStringLiteral("水表编号"), 90},
                           {QStringLiteral("联系电话"), 100},
                           {QStringLiteral("家庭住址"), 170}});

    // ---- the loaded customer
    Edit2 = fieldEdit(true, false);
    Edit3 = fieldEdit(true, false);
    Edit4 = fieldEdit(true, false);
    Edit5 = fieldEdit(true, false);
    Edit6 = fieldEdit(true, false);
    auto *customer = new QGridLayout;
    // The labels are UTF-8 char literals, converted with fromUtf8 below; their trailing spaces are
    // kept as given.
    const std::pair<const char *, QLineEdit *> customerFields[] = {
        {"用户户号 ", Edit2}, {"用户姓名", Edit3}, {"水表编号 ", Edit4}, {"联系电话", Edit5}, {"家庭住址", Edit6}};
    int r = 0;
    for (const auto &[label, edit] : customerFields) {
        customer->addWidget(new QLabel(QString::fromUtf8(label)), r, 0);
        customer->addWidget(edit, r, 1);
        ++r;
    }

    // ---- the sheet
    ListView2 = new ReportList;
    ListView2->setObjectName(QStringLiteral("ListView2"));
    // The cash dialog's title for the water column, as BillListColumns documents.
    ListView2->setColumns(charging::BillListColumns(QStringLiteral("水费")));
    LV_OTHER = new ReportList;
    LV_OTHER->setObjectName(QStringLiteral("LV_OTHER"));
    LV_OTHER->setColumns(charging::SurchargeListColumns());

    Edit17 = fieldEdit(true, false);
    Edit14 = fieldEdit(true, false);
    Edit7 = fieldEdit(true, true);
    Edit9 = fieldEdit(true, true);
    Edit8 = fieldEdit(true, true);
    Edit16 = fieldEdit(true, true);
    auto *totals = new QGridLayout;
    amountRow(totals, 0, QStringLiteral("抄表员"), Edit17, QString());
    amountRow(totals, 1, QStringLiteral("收款员 "), Edit14, QString());
    amountRow(totals, 2, QStringLiteral("水  费合计:"), Edit7, QStringLiteral("元"));
    amountRow(totals, 3, QStringLiteral("附加费合计:"), Edit9, QStringLiteral("元"));
    amountRow(totals, 4, QStringLiteral("滞纳金合计:"), Edit8, QStringLiteral("元"));
    amountRow(totals, 5, QStringLiteral("用户总用水:"), Edit16, QStringLiteral("方"));
    // The stretch row below the six filled rows keeps them packed at the top.
    totals->setRowStretch(6, 1);

    // ---- the money
    Panel4 = bigLabel(QString(), true);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFrameShape(QFrame::Panel);
    Panel4->setFrameShadow(QFrame::Sunken);
    Panel4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panel4->setMinimumWidth(130);
    Edit10 = fieldEdit(true, true);
    Edit11 = fieldEdit(true, true);
    // Only the received amount is editable. The validator allows digits and dots only, so a text
    // such as "1.2.3" gets through and is rejected later by Money::parse in BitBtn2Click.
    Edit12 = fieldEdit(false, true);
    Edit12->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), Edit12));
    Edit13 = fieldEdit(true, true);
    for (QLineEdit *e : {Edit10, Edit11, Edit12, Edit13}) {
        e->setFont(bigFont(e->font()));
        e->setMaximumWidth(110);
    }
    CheckBox1 = new QCheckBox(QStringLiteral("开发票"));
    Edit15 = fieldEdit(true, false);
    Edit15->setMaxLength(30);
    // At most 30 digits. The invoice number edit stays read-only until CheckBox1 is checked.
    Edit15->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,30}")), Edit15));

    auto *money = new QGridLayout;
    money->addWidget(bigLabel(QStringLiteral("合计"), true), 0, 0, Qt::AlignRight);
    money->addWidget(Panel4, 0, 1);
    money->addWidget(bigLabel(QStringLiteral("元"), true), 0, 2);
    money->addWidget(bigLabel(QStringLiteral("预存余额"), false), 1, 0, Qt::AlignRight);
    money->addWidget(Edit10, 1, 1);
    money->addWidget(bigLabel(QStringLiteral("元,现金支付"), false), 1, 2);
    money->addWidget(Edit11, 1, 3);
    money->addWidget(bigLabel(QStringLiteral("元"), false), 1, 4);
    money->addWidget(bigLabel(QStringLiteral("收到用户"), false), 2, 0, Qt::AlignRight);
    money->addWidget(Edit12, 2, 1);
    money->addWidget(bigLabel(QStringLiteral("元,应该找补"), false), 2, 2);
    money->addWidget(Edit13, 2, 3);
    money->addWidget(bigLabel(QStringLiteral("元"), false), 2, 4);
    money->setColumnStretch(5, 1);
    auto *invoice = new QHBoxLayout;
    invoice->addWidget(CheckBox1);
    invoice->addWidget(new QLabel(QStringLiteral("发票号码")));
    invoice->addWidget(Edit15, 1);
    // The invoice row sits in row 0, spanning columns 3 to 5 beside the total.
    money->addLayout(invoice, 0, 3, 1, 3);

    BitBtn2 = button(QStringLiteral("计算找补"));
    BitBtn6 = button(QStringLiteral("打印收据"));
    BitBtn5 = button(QStringLiteral("打印发票"));
    BitBtn4 = button(QStringLiteral("收费"));
    BitBtn3 = button(QStringLiteral("退出"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {BitBtn2, BitBtn6, BitBtn5, BitBtn4, BitBtn3})
        buttons->addWidget(b);

    auto *top = new QHBoxLayout;
    top->addWidget(ListView1, 3);
    top->addLayout(customer, 2);
    auto *middle = new QHBoxLayout;
    middle->addWidget(LV_OTHER, 3);
    middle->addLayout(totals, 2);
    auto *v = new QVBoxLayout(this);
    v->addLayout(search);
    v->addLayout(top, 3);
    v->addWidget(ListView2, 3);
    v->addLayout(middle, 3);
    v->addLayout(money);
    v->addLayout(buttons);
    resize(1000, 760);

    connect(BitBtn1, &QPushButton::clicked, this, &TWindows_Dlg::BitBtn1Click);
    // Activating a customer row (not merely selecting it) loads that customer's sheet.
    connect(ListView1, &ReportList::rowActivated, this, &TWindows_Dlg::ListView1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TWindows_Dlg::BitBtn2Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TWindows_Dlg::BitBtn6Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TWindows_Dlg::BitBtn5Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TWindows_Dlg::BitBtn4Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TWindows_Dlg::BitBtn3Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TWindows_Dlg::CheckBox1Click);
    // Enter in the received amount works out the change, and nothing else.
    connect(Edit12, &QLineEdit::returnPressed, this, &TWindows_Dlg::BitBtn2Click);

    // Starts with the charge buttons disabled until a sheet is loaded.
    FormCreate();
}

void TWindows_Dlg::FormCreate()
{
    Edit14->setText(m_session.OperatorName);
    setCharging(false);
}

void TWindows_Dlg::showEvent(QShowEvent *event)
{
    // Each exec re-shows the dialog, so every opening starts with empty customer and sheet fields.
    FormShow();
    QDialog::showEvent(event);
}

void TWindows_Dlg::hideEvent(QHideEvent *event)
{
    // Hiding drops the search results and keyword, so a reopened dialog shows no stale customer
    // list.
    FormClose();
    QDialog::hideEvent(event);
}

void TWindows_Dlg::FormShow()
{
    ClearFields();
    Edit14->setText(m_session.OperatorName);
}

void TWindows_Dlg::FormClose()
{
    ListView1->clear();
    CustomerRowIndex = -1;
    Edit1->clear();
    LV_OTHER->clear();
}

void TWindows_Dlg::clearSheet()
{
    // A default sheet has Complete false and the clock is reset, so BitBtn4Click refuses until the
    // next load.
    m_sheet = charging::BillSheet();
    m_clock.reset();
    m_due = charging::CounterDue();
    ListView2->clear();
    LV_OTHER->clear();
    // The customer fields and the balance edit Edit10 are left alone here; ClearFields clears
    // those.
    for (QLineEdit *e : {Edit7, Edit8, Edit9, Edit11, Edit12, Edit13, Edit16, Edit17})
        e->clear();
    Panel4->clear();
    setCharging(false);
}

void TWindows_Dlg::ClearFields()
{
    clearSheet();
    for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit10})
        e->clear();
    m_balance = Money();
    CheckBox1->setChecked(false);
    Edit15->setReadOnly(true);
    Edit15->clear();
}

void TWindows_Dlg::setCharging(bool on)
{
    // The charge, invoice and receipt buttons are always enabled or disabled together.
    for (QPushButton *b : {BitBtn4, BitBtn5, BitBtn6})
        b->setEnabled(on);
}

void TWindows_Dlg::CheckBox1Click()
{
    // Unticking the invoice box also drops any invoice number already typed.
    Edit15->setReadOnly(!CheckBox1->isChecked());
    if (!CheckBox1->isChecked())
        Edit15->clear();
}

void TWindows_Dlg::BitBtn1Click()
{
    Messenger &m = messenger();
    const QString keyword = text::trim(Edit1->text());
    // An empty keyword is refused before anything is cleared.
    if (keyword.isEmpty()) {
        m.info(kTip, QStringLiteral("请输入查询关键字!"));
        return;
    }
    ClearFields();
    ListView1->clear();
    CustomerRowIndex = -1;
    // The bound keeps the index inside kSearch's three entries.
    const int field = qBound(0, ComboBox1->currentIndex(), 2);
    // A customer number is matched as typed, while a name or address is wrapped in % wildcards:
    // "张" becomes "%张%".
    const QString pattern = field == 0 ? keyword : QStringLiteral("%") + keyword + QStringLiteral("%");
    std::vector<QStringList> rows;
    try {
        // Only the function name comes from the constant table; the keyword itself is a bound
        // parameter.
        m_session.db().each(QStringLiteral("select usernum, username, watchnum, tel, homework, type0, umoneys "
                                           "from %1(?)")
                                .arg(QLatin1String(kSearch[field])),
                            {pattern}, [&rows](const Row &r) {
                                rows.push_back({r.text(QStringLiteral("usernum")), r.text(QStringLiteral("username")),
                                                r.text(QStringLiteral("watchnum")), r.text(QStringLiteral("tel")),
                                                r.text(QStringLiteral("homework")), r.text(QStringLiteral("type0")),
                                                r.text(QStringLiteral("umoneys"))});
                            });
    } catch (const DbError &) {
        // The list keeps what was found before the failure; an empty list is
        // never left to mean "nobody".
        ListView1->addRows(std::move(rows));
        m.error(kTip, QStringLiteral("数据库异常错误!"));
        return;
    }
    const bool none = rows.empty();
    ListView1->addRows(std::move(rows));
    if (none)
        m.info(kTip, QStringLiteral("查询不到用户信息,有以下可能:\r\n") + QString(27, u'-') + QStringLiteral("\r\n")
                         + QStringLiteral("(1)用户不存在\r\n") + QStringLiteral("(2)用户没有抄表单\r\n")
                         + QStringLiteral("(1)属于[银行代扣]用户\r\n"));
}

void TWindows_Dlg::ListView1Click()
{
    // A negative index means no data row is selected.
    const int row = ListView1->selectedDataRow();
    if (row < 0)
        return;
    loadCustomer(row);
}

void TWindows_Dlg::loadCustomer(int row)
{
    CustomerRowIndex = row;
    Edit2->setText(ListView1->caption(row));
    Edit3->setText(ListView1->subItem(row, 0));
    Edit4->setText(ListView1->subItem(row, 1));
    Edit5->setText(ListView1->subItem(row, 2));
    Edit6->setText(ListView1->subItem(row, 3));
    // The balance text comes from the search row's umoneys cell, not from the sheet.
    Edit10->setText(ListView1->subItem(row, 5));
    CheckBox1->setChecked(false);
    Edit15->setReadOnly(true);
    Edit15->clear();

    // Nothing of an earlier sheet stays beside this one, and nothing can be
    // charged until this one is whole.
    clearSheet();
    // As of the catalog's day, read with its clock in the load's statement:
    // the day its clock gives the charge.
    m_sheet = m_loader.LoadUnpaidBillsToday(Edit2->text());
    // The run clock starts only from a complete sheet's LoadedAt. Without it, the charge would
    // read the session's server time.
    if (m_sheet.Complete)
        m_clock.emplace(m_sheet.LoadedAt);
    ShowBillSheet(m_sheet, *ListView2, *LV_OTHER);
    Edit17->setText(m_sheet.Reader);
    // A balance that is not a number also marks the sheet incomplete, even if every bill loaded,
    // so nothing can be charged.
    const auto balance = Money::parse(Edit10->text());
    if (!m_sheet.Complete || !balance) {
        m_sheet.Complete = false;
        messenger().error(kTip, QStringLiteral("数据库异常错误!"));
        return;
    }
    m_balance = *balance;
    const charging::TBillTotals &t = m_sheet.Totals;
    Edit7->setText(t.Water.toString());
    Edit9->setText(t.Surcharge.toString());
    Edit8->setText(t.LateFee.toString());
    Edit16->setText(QString::number(t.Volume));
    Panel4->setText(t.Due.toString());

    // Collectable decides the buttons; the cash text is shown even when the balance covers the
    // due.
    m_due = charging::counterDue(m_sheet.HasBills(), t.Due, m_balance);
    Edit11->setText(m_due.CashText);
    setCharging(m_due.Collectable);
    // When the balance covers the due, the buttons stay disabled and the operator is sent to the
    // deduction dialog.
    if (m_due.BalanceCovers)
        messenger().error(kTip, QStringLiteral("用户余额足够支付水费,请转到[预存扣款]处执行扣费."));
}

// Re-reads one customer by exact number through the number search, ignoring rows with any other
// number; the last match wins. A DbError from the query is not caught here.
void TWindows_Dlg::refreshCustomer(const QString &usernum)
{
    std::optional<QStringList> found;
    m_session.db().each(QStringLiteral("select usernum, username, watchnum, tel, homework, type0, umoneys from %1(?)")
                            .arg(QLatin1String(kSearch[0])),
                        {usernum}, [&found, &usernum](const Row &r) {
                            if (r.text(QStringLiteral("usernum")) != usernum)
                                return;
                            found = QStringList{r.text(QStringLiteral("usernum")), r.text(QStringLiteral("username")),
                                                r.text(QStringLiteral("watchnum")), r.text(QStringLiteral("tel")),
                                                r.text(QStringLiteral("homework")), r.text(QStringLiteral("type0")),
                                                r.text(QStringLiteral("umoneys"))};
                        });
    int row = -1;
    // The list row is found by its caption, the customer number.
    for (int i = 0; i < ListView1->count() && row < 0; ++i)
        if (ListView1->caption(i) == usernum)
            row = i;
    const bool shown = Edit2->text() == usernum;
    if (!found) {
        // Nothing left to charge: the customer goes, as after a charge.
        if (row >= 0) {
            ListView1->removeRow(row);
            // Keeps CustomerRowIndex on the same customer after the removal: an index of 3, with
            // row 1 removed, becomes 2.
            if (CustomerRowIndex == row)
                CustomerRowIndex = -1;
            else if (CustomerRowIndex > row)
                --CustomerRowIndex;
        }
        if (shown) {
            CustomerRowIndex = -1;
            ClearFields();
        }
        return;
    }
    // A customer who is no longer listed gets no cell update and no reload.
    if (row < 0)
        return;
    // Cell 0 is the customer number, already equal, so only the cells after it are refreshed.
    for (int c = 1; c < int(found->size()); ++c)
        ListView1->setCell(row, c, found->at(c));
    // Reloading also recomputes the sheet, the due and the buttons for the displayed customer.
    if (shown)
        loadCustomer(row);
}

void TWindows_Dlg::BitBtn2Click()
{
    Messenger &m = messenger();
    const auto received = Money::parse(Edit12->text());
    if (!received) {
        m.error(kError, QStringLiteral("[收到用户金额]一项填写错误!"));
        return;
    }
    const auto cash = Money::parse(Edit11->text());
    // Cash is empty when no sheet is loaded, so the click does nothing.
    if (!cash)
        return; // no sheet loaded
    const auto change = charging::changeText(*received, *cash);
    if (!change) {
        m.error(kError, QStringLiteral("[收到用户金额]比[实收金额]少,计算错误."));
        return;
    }
    Edit13->setText(*change);
}

void TWindows_Dlg::BitBtn4Click()
{
    Messenger &m = messenger();
    // An empty balance edit means no customer is loaded. The sheet must also be complete and
    // collectable, which clearSheet and loadCustomer ensure.
    if (Edit10->text().isEmpty() || !m_sheet.Complete || !m_due.Collectable)
        return;
    // An invoice needs its number before anything is asked or sent.
    if (CheckBox1->isChecked() && text::trim(Edit15->text()).isEmpty()) {
        m.error(kTip, QStringLiteral("请填写发票号码!"));
        return;
    }
    const QString nl = QStringLiteral("\r\n");
    const QString question = QStringLiteral("你确定收到用户交来的钱,共计[") + Edit11->text() + QStringLiteral("]元了吗?")
        + nl + QString(50, u'-') + nl + QStringLiteral("用户户号:") + Edit2->text() + nl + QStringLiteral("用户姓名:")
        + Edit3->text() + nl + QStringLiteral("水表编号:") + Edit4->text() + nl + QStringLiteral("联系电话:")
        + Edit5->text() + nl + QStringLiteral("家庭住址:") + Edit6->text();
    if (m.show(kTip, Messenger::Icon::Information, question, Messenger::Yes | Messenger::No, Messenger::Yes)
        != Messenger::Yes)
        return;

    // The charge time is the catalog's load time plus the elapsed time on the workstation's clock,
    // without another round trip.
    const QString now = m_clock ? m_clock->now() : m_session.ServerNowText();
    // The first ten characters are the day. For example, a sheet loaded at 23:59:50 but charged
    // after midnight no longer matches AsOf, so its late fees would be stale.
    if (now.left(10) != m_sheet.AsOf) {
        // The late fees were computed for another day (midnight has passed):
        // the sheet is loaded again for the operator to look at.
        m.error(kError, QStringLiteral("用户收费单已变化,请重新查询!"));
        if (CustomerRowIndex >= 0 && CustomerRowIndex < ListView1->count()
            && ListView1->caption(CustomerRowIndex) == Edit2->text())
            loadCustomer(CustomerRowIndex);
        return;
    }
    if (!CheckBox1->isChecked())
        Edit15->clear();

    const charging::TBillTotals &t = m_sheet.Totals;
    // The arguments follow the procedure's parameter order. The totals are sent as Money::toString
    // texts, the cash as the shown CashText, and the bill set as MaxBillId and BillCount so the
    // catalog can check it against the same bills.
    const QVariantList args{Edit2->text(),
                            Edit3->text(),
                            Edit6->text(),
                            now,
                            t.Water.toString(),
                            t.Surcharge.toString(),
                            t.LateFee.toString(),
                            t.Due.toString(),
                            m_due.CashText,
                            QString::number(t.Volume),
                            CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
                            text::trim(Edit15->text()),
                            m_session.OperatorName,
                            m_session.OperatorNum,
                            QString::number(m_sheet.MaxBillId()),
                            QString::number(m_sheet.BillCount()),
                            Edit10->text()};
    ProcResult r;
    try {
        // A positive balance uses the procedure that also deducts from the balance.
        r = m_session.db().callProc(m_due.UseBalance ? QStringLiteral("win_and_kf_money")
                                                     : QStringLiteral("windows_money"),
                                    args);
    } catch (const DbError &e) {
        // The sheet stays as it was sent: the catalog refuses a second
        // charge of the same bills. After a lost answer the customer is
        // read again as soon as the catalog can be reached.
        const QString usernum = Edit2->text();
        // When reportLost takes the failure, it has informed the operator itself and arranges for
        // refreshCustomer to re-read this customer.
        if (writefailure::reportLost(m_session.db(), e, kTip, this, [this, usernum] { refreshCustomer(usernum); }))
            return;
        m.info(kTip, QStringLiteral("数据库读写错误,请重新查询数据."));
        return;
    }
    // The procedure's own error text is shown and the sheet is kept, so the operator can retry or
    // look again.
    if (!r.ok()) {
        m.error(kError, text::trim(r.errs));
        return;
    }
    m.info(kTip, QStringLiteral("收费完成!"));
    const QString usernum = Edit2->text();
    // The row is removed only if the index still points at the charged customer.
    if (CustomerRowIndex >= 0 && CustomerRowIndex < ListView1->count()
        && ListView1->caption(CustomerRowIndex) == usernum)
        ListView1->removeRow(CustomerRowIndex);
    CustomerRowIndex = -1;
    ClearFields();
}

void TWindows_Dlg::BitBtn6Click()
{
    // Printing needs at least one bill; the receipt takes the sheet's due, not the cash.
    if (!m_sheet.HasBills())
        return;
    charging::ReceiptHeader h;
    h.UnitName = m_session.UnitName;
    h.CustomerNum = Edit2->text();
    h.CustomerName = Edit3->text();
    h.Amount = m_sheet.Totals.Due;
    h.Collector = Edit14->text();
    h.Reader = Edit17->text();
    // The receipt's pay type depends on the customer's balance.
    h.PayType = charging::CounterPayType(m_balance);
    charging::PrintReceipt(m_sheet, h);
}

void TWindows_Dlg::BitBtn5Click()
{
    if (!m_sheet.HasBills())
        return;
    charging::InvoiceHeader h;
    h.UnitName = m_session.UnitName;
    h.CustomerNum = Edit2->text();
    h.CustomerName = Edit3->text();
    h.Collector = Edit14->text();
    h.Balance = m_balance;
    // The invoice shows the same cash figure that was sent to the charge.
    h.Cash = m_due.Cash;
    charging::PrintInvoice(m_sheet, h);
}

void TWindows_Dlg::BitBtn3Click()
{
    close();
}

void openCashDialog(Session &session, QWidget *parent, const QString &customer)
{
    // There is one dialog per process. The QPointer becomes null if the parent deletes the dialog,
    // and a different session gets a new dialog.
    static QPointer<TWindows_Dlg> dialog;
    static Session *owner = nullptr;
    if (!dialog || owner != &session) {
        // Deleting through a null pointer does nothing, so the first opening is covered too.
        delete dialog.data();
        dialog = new TWindows_Dlg(session, parent);
        owner = &session;
    }
    // A customer number passed in is searched exactly, as though the operator had typed it.
    if (!customer.isEmpty()) {
        dialog->ComboBox1->setCurrentIndex(0);
        dialog->Edit1->setText(customer);
        dialog->BitBtn1Click();
    }
    // The dialog is modal. Its show and hide events clear the fields, but not the searched
    // customer filled in just above.
    dialog->exec();
}

namespace charging {

void registerCounter(shell::Dispatch &dispatch)
{
    // Action code 31 opens the cash dialog with the context's session, parent and customer.
    dispatch.setCode(31, [](const shell::ActionContext &c) { openCashDialog(c.session, c.parent, c.customer); });
}

} // namespace charging
