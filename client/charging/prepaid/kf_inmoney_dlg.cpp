/*
 * The settle dialog over the fee-bills page's list, which it holds by reference. In Deduction mode
 * it pays a customer's unpaid bills from the prepaid balance through Inmoney_MONEY; in Bank mode
 * it confirms a bank deduction for a settlement day through Bank_MONEY. setMode picks the mode
 * first, then LoadUnpaidBills loads the sheet of the list's selected row as of a day, fills the
 * totals and enables the buttons the sheet allows. After a settle, listUpkeep takes the row out of
 * the list and its totals and moves on to the next customer; the four arrow buttons move the
 * list's selection and load again.
 */
#include "kf_inmoney_dlg.h"

#include "client/charging/prepaid/feebills_page.h"
#include "client/charging/receipt.h"

#include "client/rules/tariff.h"
#include "client/foundation/dayedit.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "common/database.h"
#include "common/messenger.h"
#include "common/text.h"
#include "common/writefailure.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace charging {

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");
const QString kHint = QStringLiteral("提示");
const QString kDbError = QStringLiteral("数据库异常错误!");
const QString kWrongSettlementDay = QStringLiteral("银行代扣结算日期不正确!");

QLineEdit *field(bool right = false)
{
    auto *e = new QLineEdit;
    e->setReadOnly(true);
    if (right)
        e->setAlignment(Qt::AlignRight);
    return e;
}

} // namespace

// The order must match Inmoney_MONEY's parameters; the due fills two consecutive arguments, and
// the balance shown comes last.
QVariantList DeductionCall::args() const
{
    return {usernum, name, address, serverTime, water, surcharge, lateFee, due, due, volume, collector,
            operatorNum, maxBillId, billCount, balance};
}

// Like the deduction call, but with the settlement day after the server time and no balance.
QVariantList BankCall::args() const
{
    return {usernum, name, address, serverTime, day, water, surcharge, lateFee, due, due, volume, collector,
            operatorNum, maxBillId, billCount};
}

TKF_INmoneyDlg::TKF_INmoneyDlg(Session &session, ReportList &feeBills, QWidget *parent)
    : QDialog(parent), m_session(session), m_list(feeBills)
{
    setObjectName(QStringLiteral("KF_INmoneyDlg"));

    // ---- the customer
    Edit2 = field();
    Edit3 = field();
    Edit4 = field();
    Edit5 = field();
    Edit6 = field();
    Edit11 = field();
    Edit10 = field(true);
    // One caption and one box serve both modes: Edit10 holds the balance in Deduction mode and the
    // settlement day in Bank mode.
    Label10Caption = new QLabel(QStringLiteral("预存余额"));
    auto *customer = new QGridLayout;
    customer->addWidget(new QLabel(QStringLiteral("用户户号 ")), 0, 0);
    customer->addWidget(Edit2, 0, 1);
    customer->addWidget(new QLabel(QStringLiteral("用户姓名")), 0, 2);
    customer->addWidget(Edit3, 0, 3);
    customer->addWidget(new QLabel(QStringLiteral("最后抄表")), 0, 4);
    customer->addWidget(Edit4, 0, 5);
    customer->addWidget(new QLabel(QStringLiteral("抄 表 员")), 1, 0);
    customer->addWidget(Edit5, 1, 1);
    customer->addWidget(new QLabel(QStringLiteral("收 款 员")), 1, 2);
    customer->addWidget(Edit11, 1, 3);
    customer->addWidget(Label10Caption, 1, 4);
    customer->addWidget(Edit10, 1, 5);
    customer->addWidget(new QLabel(QStringLiteral("家庭住址")), 2, 0);
    customer->addWidget(Edit6, 2, 1, 1, 5);

    // ---- the sheet
    ListView2 = new ReportList;
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setColumns(BillListColumns(QStringLiteral("水费金额")));
    LV_OTHER = new ReportList;
    LV_OTHER->setObjectName(QStringLiteral("LV_OTHER"));
    LV_OTHER->setColumns(SurchargeListColumns());

    Edit1 = field(true);
    Edit7 = field(true);
    Edit9 = field(true);
    Edit8 = field(true);
    Edit16 = field(true);
    auto *totals = new QHBoxLayout;
    const std::pair<const char *, QLineEdit *> sums[] = {
        {"使用方量", Edit1}, {"水费金额", Edit7}, {"附 加 费", Edit9}, {"滞 纳 金", Edit8}, {"应收金额", Edit16}};
    for (const auto &[label, edit] : sums) {
        totals->addWidget(new QLabel(QString::fromUtf8(label)));
        totals->addWidget(edit, 1);
    }

    // ---- deduction: the balance check
    Panel3 = new QGroupBox;
    Edit12 = field(true);
    Edit13 = field(true);
    Label10 = new QLabel(QStringLiteral("用户预存余额不够支付本次收费！"));
    Label10->setStyleSheet(QStringLiteral("color: red"));
    Label10->hide();
    auto *p3 = new QHBoxLayout(Panel3);
    p3->addWidget(new QLabel(QStringLiteral("本次费用结算")));
    p3->addWidget(Edit12, 2);
    p3->addWidget(new QLabel(QStringLiteral("=")));
    p3->addWidget(Edit13, 1);
    p3->addWidget(new QLabel(QStringLiteral("元")));
    p3->addWidget(Label10);
    p3->addStretch();

    // ---- bank: the settlement day
    Panel8 = new QGroupBox;
    Date1 = new TDayEdit;
    Date1->setObjectName(QStringLiteral("Date1"));
    BitBtn3 = new QPushButton(QStringLiteral("计算"));
    auto *p8 = new QHBoxLayout(Panel8);
    p8->addWidget(new QLabel(QStringLiteral("银行代扣结算日期")));
    p8->addWidget(Date1);
    p8->addWidget(BitBtn3);
    p8->addStretch();

    // ---- buttons
    auto navButton = [this](QStyle::StandardPixmap icon, const QString &name) {
        auto *b = new QToolButton;
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        return b;
    };
    SpeedButton5 = navButton(QStyle::SP_MediaSkipBackward, QStringLiteral("SpeedButton5"));
    SpeedButton8 = navButton(QStyle::SP_MediaSeekBackward, QStringLiteral("SpeedButton8"));
    SpeedButton9 = navButton(QStyle::SP_MediaSeekForward, QStringLiteral("SpeedButton9"));
    SpeedButton12 = navButton(QStyle::SP_MediaSkipForward, QStringLiteral("SpeedButton12"));
    BitBtn1 = new QPushButton(QStringLiteral("扣款"));
    BitBtn4 = new QPushButton(QStringLiteral("代扣"));
    BitBtn5 = new QPushButton(QStringLiteral("打印收据"));
    BitBtn2 = new QPushButton(QStringLiteral("取消"));
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    for (QToolButton *b : {SpeedButton5, SpeedButton8, SpeedButton9, SpeedButton12})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn4);
    buttons->addWidget(BitBtn5);
    buttons->addWidget(BitBtn2);

    auto *v = new QVBoxLayout(this);
    v->addLayout(customer);
    v->addWidget(ListView2, 3);
    v->addWidget(LV_OTHER, 2);
    v->addLayout(totals);
    v->addWidget(Panel3);
    v->addWidget(Panel8);
    v->addLayout(buttons);
    resize(900, 620);

    connect(BitBtn1, &QPushButton::clicked, this, &TKF_INmoneyDlg::BitBtn1Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TKF_INmoneyDlg::BitBtn4Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TKF_INmoneyDlg::BitBtn3Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TKF_INmoneyDlg::BitBtn2Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TKF_INmoneyDlg::BitBtn5Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TKF_INmoneyDlg::SpeedButton5Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &TKF_INmoneyDlg::SpeedButton8Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &TKF_INmoneyDlg::SpeedButton9Click);
    connect(SpeedButton12, &QToolButton::clicked, this, &TKF_INmoneyDlg::SpeedButton12Click);

    // A new dialog starts in Deduction mode.
    setMode(Mode::Deduction);
}

void TKF_INmoneyDlg::setMode(Mode mode)
{
    m_mode = mode;
    const bool bank = mode == Mode::Bank;
    BitBtn1->setVisible(!bank);
    BitBtn4->setVisible(bank);
    // Each switch to Bank mode resets the settlement day to the catalog's today.
    if (bank)
        Date1->setDate(m_session.ServerNow().date());
    Panel8->setVisible(bank);
    Panel3->setVisible(!bank);
    Label10Caption->setText(bank ? QStringLiteral("结算日期") : QStringLiteral("预存余额"));
    setWindowTitle(bank ? QStringLiteral("银行代扣确认") : QStringLiteral("预存扣款"));
}

void TKF_INmoneyDlg::clearSheet()
{
    // The empty sheet fails the Complete check in both settle handlers until a load succeeds. The
    // customer boxes Edit2 to Edit6 are not emptied here.
    m_sheet = BillSheet();
    ListView2->clear();
    LV_OTHER->clear();
    for (QLineEdit *e : {Edit1, Edit7, Edit9, Edit8, Edit16, Edit12, Edit13})
        e->clear();
    BitBtn1->setEnabled(false);
    BitBtn4->setEnabled(false);
    BitBtn5->setEnabled(false);
    Label10->hide();
}

bool TKF_INmoneyDlg::LoadUnpaidBills()
{
    // Nothing of an earlier customer may stay beside a sheet that failed.
    clearSheet();
    // No data row selected: false, with the sheet and its totals empty.
    const int row = m_list.selectedDataRow();
    if (row < 0)
        return false;
    Edit2->setText(m_list.cell(row, fb::Usernum));
    Edit3->setText(m_list.cell(row, fb::Name));
    Edit4->setText(m_list.cell(row, fb::Day));
    Edit5->setText(m_list.cell(row, fb::Reader));
    Edit6->setText(m_list.cell(row, fb::Address));
    Edit11->setText(m_session.OperatorName);
    QString asOf;
    if (m_mode == Mode::Bank) {
        // No sheet for a settlement day the calendar has not: nothing can be
        // confirmed until a real day is computed.
        if (!acceptDay(Date1, kWrongSettlementDay, kHint))
            return false;
        asOf = Date1->date().toString(kDay);
        Edit10->setText(asOf);
    } else {
        // On code 43 the "联系电话" cell carries the customer's balance.
        Edit10->setText(m_list.cell(row, fb::Phone));
        // As of the catalog's day: the day its clock gives the deduction.
        asOf = m_session.ServerNow().date().toString(kDay);
    }

    // The sheet is shown even when incomplete, and it stays incomplete, so neither settle can send
    // it.
    m_sheet = LoadBillSheet(m_session.db(), BillSource::UnpaidOfCustomer, Edit2->text(), asOf);
    ShowBillSheet(m_sheet, *ListView2, *LV_OTHER);
    if (!m_sheet.Complete) {
        messenger().error(kHint, kDbError);
        return false;
    }
    const TBillTotals &t = m_sheet.Totals;
    Edit1->setText(QString::number(t.Volume));
    Edit7->setText(t.Water.toString());
    Edit9->setText(t.Surcharge.toString());
    Edit8->setText(t.LateFee.toString());
    Edit16->setText(t.Due.toString());
    BitBtn5->setEnabled(m_sheet.HasBills());
    if (m_mode == Mode::Bank) {
        BitBtn4->setEnabled(m_sheet.HasBills());
    } else {
        // Balance 50.00 and due 62.30 give a remaining of -12.30: the balance does not cover the
        // due, the warning shows and "扣款" stays off. A balance that does not parse leaves Edit13
        // empty and also counts as not covering.
        const auto balance = Money::parse(Edit10->text());
        const Money remaining = balance ? *balance - t.Due : Money();
        Edit12->setText(Edit10->text() + QStringLiteral("-") + Edit16->text());
        Edit13->setText(balance ? remaining.toString() : QString());
        const bool covers = balance && remaining >= Money();
        BitBtn1->setEnabled(covers && m_sheet.HasBills());
        Label10->setVisible(!covers);
    }
    return true;
}

void TKF_INmoneyDlg::BitBtn1Click()
{
    Messenger &m = messenger();
    const auto balance = Money::parse(Edit10->text());
    // Checked again here although the buttons were already enabled to match, since the handler can
    // be reached whatever the sheet holds.
    if (!m_sheet.Complete || !m_sheet.HasBills())
        return;
    // The balance box must still cover the sheet's due, compared exactly as Money.
    if (!balance || *balance < m_sheet.Totals.Due) {
        m.error(kHint, QStringLiteral("用户余额不足以支付水费!"));
        return;
    }
    DeductionCall call;
    call.usernum = Edit2->text();
    call.name = Edit3->text();
    call.address = Edit6->text();
    call.water = Edit7->text();
    call.surcharge = Edit9->text();
    call.lateFee = Edit8->text();
    call.due = Edit16->text();
    call.volume = Edit1->text();
    call.collector = Edit11->text();
    call.operatorNum = m_session.OperatorNum;
    call.maxBillId = QString::number(m_sheet.MaxBillId());
    call.billCount = QString::number(m_sheet.BillCount());
    call.balance = Edit10->text();
    ProcResult r;
    try {
        call.serverTime = m_session.ServerNowText();
        r = m_session.db().callProc(QStringLiteral("Inmoney_MONEY"), call.args());
    } catch (const DbError &e) {
        // The sheet stays as it was sent: the catalog refuses a second
        // settle of the same bills.
        if (!reportLost(e))
            m.error(kHint, kDbError);
        return;
    }
    // "0" is success; any other text is the catalog's refusal and is shown as it stands.
    if (text::trim(r.errs) != QLatin1String("0")) {
        m.error(QStringLiteral("错误"), text::trim(r.errs));
        return;
    }
    m.info(kHint, QStringLiteral("收费完成!"));
    // After a success, the settled row leaves the list and the next customer is loaded.
    listUpkeep();
}

void TKF_INmoneyDlg::BitBtn4Click()
{
    Messenger &m = messenger();
    if (!m_sheet.Complete || !m_sheet.HasBills())
        return;
    // The day comes from Edit10, which LoadUnpaidBills set, so a new Date1 not yet computed is not
    // what gets sent.
    const auto day = tariff::parseDate(Edit10->text());
    if (!day) {
        m.error(kHint, kDbError);
        return;
    }
    BankCall call;
    call.usernum = Edit2->text();
    call.name = Edit3->text();
    call.address = Edit6->text();
    call.day = day->toString(kDay);
    call.water = Edit7->text();
    call.surcharge = Edit9->text();
    call.lateFee = Edit8->text();
    call.due = Edit16->text();
    call.volume = Edit1->text();
    call.collector = Edit11->text();
    call.operatorNum = m_session.OperatorNum;
    call.maxBillId = QString::number(m_sheet.MaxBillId());
    call.billCount = QString::number(m_sheet.BillCount());
    ProcResult r;
    try {
        call.serverTime = m_session.ServerNowText();
        r = m_session.db().callProc(QStringLiteral("Bank_MONEY"), call.args());
    } catch (const DbError &e) {
        if (!reportLost(e))
            m.error(kHint, kDbError);
        return;
    }
    if (text::trim(r.errs) != QLatin1String("0")) {
        m.error(QStringLiteral("错误"), text::trim(r.errs));
        return;
    }
    m.info(kHint, QStringLiteral("银行代扣确认完成!"));
    listUpkeep();
}

// The customer number is captured by value, so the later refresh targets the customer that was
// being settled.
bool TKF_INmoneyDlg::reportLost(const DbError &e)
{
    const QString usernum = Edit2->text();
    return writefailure::reportLost(m_session.db(), e, kHint, this, [this, usernum] { refreshCustomer(usernum); });
}

void TKF_INmoneyDlg::refreshCustomer(const QString &usernum)
{
    // The first list row with this customer number, or -1 when it has gone.
    int row = -1;
    for (int i = 0; i < m_list.count() && row < 0; ++i)
        if (m_list.caption(i) == usernum)
            row = i;
    // Only in Deduction mode does the list cell hold a balance to renew; queryOne can throw
    // DbError here.
    if (m_mode == Mode::Deduction) {
        const auto r = m_session.db().queryOne(QStringLiteral("select umoneys from wa_user where usernum = ?"),
                                               {usernum});
        if (r && row >= 0)
            m_list.setCell(row, fb::Phone, r->text(QStringLiteral("umoneys")));
    }
    // The sheet only while the dialog still shows this customer's row.
    if (row < 0 || Edit2->text() != usernum || m_list.selectedDataRow() != row)
        return;
    if (!LoadUnpaidBills())
        return;
    if (!m_sheet.HasBills()) {
        // Settled after all: its row leaves the list, as after a settle.
        subtractFromTotals(m_list, row);
        m_list.removeRow(row);
        if (onListChanged)
            onListChanged();
    }
}

void TKF_INmoneyDlg::listUpkeep()
{
    try {
        const int row = m_list.selectedDataRow();
        if (row < 0)
            return;
        // The totals row is corrected first; the row goes only while it still shows the customer
        // just settled.
        subtractFromTotals(m_list, row);
        if (m_list.caption(row) != Edit2->text())
            return;
        // moveNext below 0 means there is no next row to move to.
        if (m_list.moveNext() < 0) {
            // The last customer: its row goes and so does the dialog.
            m_list.removeRow(row);
            if (onListChanged)
                onListChanged();
            accept();
            return;
        }
        // The next customer is loaded while the settled row is still in place; that row is removed
        // afterwards.
        LoadUnpaidBills();
        m_list.removeRow(row);
        if (onListChanged)
            onListChanged();
    } catch (const std::exception &) {
        // The settle is recorded; the list is mended by the next listing.
    }
}

void TKF_INmoneyDlg::BitBtn3Click()
{
    // A wrong day computes nothing: the sheet on show stays with the day it
    // was computed for, which is the day a confirmation sends.
    if (!acceptDay(Date1, kWrongSettlementDay, kHint))
        return;
    // Loads the sheet again for the new day, after a fresh check of the day.
    LoadUnpaidBills();
}

void TKF_INmoneyDlg::BitBtn2Click()
{
    reject();
}

void TKF_INmoneyDlg::BitBtn5Click()
{
    if (!m_sheet.HasBills())
        return;
    // The receipt takes the sheet's exact due, and its pay type follows the mode.
    ReceiptHeader h;
    h.UnitName = m_session.UnitName;
    h.CustomerNum = Edit2->text();
    h.CustomerName = Edit3->text();
    h.Amount = m_sheet.Totals.Due;
    h.Collector = Edit11->text();
    h.Reader = Edit5->text();
    h.PayType = m_mode == Mode::Bank ? kPayBank : kPayBalance;
    PrintReceipt(m_sheet, h);
}

// move is one of ReportList's move functions; nothing happens without a current row, and the sheet
// is loaded again only when the move answers a row of 0 or more.
void TKF_INmoneyDlg::navigate(int (ReportList::*move)())
{
    if (m_list.currentRow() < 0)
        return;
    if ((m_list.*move)() >= 0)
        LoadUnpaidBills();
}

void TKF_INmoneyDlg::SpeedButton5Click()
{
    navigate(&ReportList::moveFirst);
}

void TKF_INmoneyDlg::SpeedButton8Click()
{
    navigate(&ReportList::movePrior);
}

void TKF_INmoneyDlg::SpeedButton9Click()
{
    navigate(&ReportList::moveNext);
}

void TKF_INmoneyDlg::SpeedButton12Click()
{
    navigate(&ReportList::moveLast);
}

} // namespace charging
