/*
 * Shows the bills, surcharge lines and totals that one recorded payment settled, taken from the
 * selected row of the records list it was given, and can reprint that payment's receipt.
 * LoadPaymentBills drives everything: it empties the fields, copies the header from the list row,
 * then loads the bill sheet through the charging helpers and fills the lists and totals. The four
 * navigation buttons move the records list's current row and reload. The loaded sheet in m_sheet
 * stays until the next load. Printing is enabled only after a complete sheet with bills has
 * loaded.
 */
#include "text_dlg.h"

#include "client/charging/receipt.h"
#include "client/charging/records/recordtotals.h"

#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "common/messenger.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Every field is read-only display. Numeric ones are right-aligned.
QLineEdit *field(const QString &name, bool right = false)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    if (right)
        e->setAlignment(Qt::AlignRight);
    return e;
}

// Qt::ArrowType has no arrow-against-a-bar form, so the first and last buttons get glyph text; the
// inner two use the built-in arrows.
QToolButton *glyphButton(const QString &name, Qt::ArrowType arrow, const QString &tip, bool bar)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    if (bar)
        // First and last: an arrow against a bar.
        b->setText(arrow == Qt::LeftArrow ? QStringLiteral("|◀") : QStringLiteral("▶|"));
    else
        b->setArrowType(arrow);
    return b;
}

} // namespace

TText_Dlg::TText_Dlg(Session &session, ReportList &records, QWidget *parent)
    : QDialog(parent), m_session(session), m_records(records)
{
    setObjectName(QStringLiteral("Text_Dlg"));
    setWindowTitle(QStringLiteral("本次收费对应的抄表单"));
    Edit2 = field(QStringLiteral("Edit2"));
    Edit3 = field(QStringLiteral("Edit3"));
    Edit17 = field(QStringLiteral("Edit17"));
    Edit8 = field(QStringLiteral("Edit8"));
    Edit7 = field(QStringLiteral("Edit7"));
    Edit5 = field(QStringLiteral("Edit5"));
    Edit4 = field(QStringLiteral("Edit4"), true);
    Edit1 = field(QStringLiteral("Edit1"));
    Edit9 = field(QStringLiteral("Edit9"), true);
    Edit11 = field(QStringLiteral("Edit11"), true);
    Edit10 = field(QStringLiteral("Edit10"), true);
    Edit12 = field(QStringLiteral("Edit12"), true);
    Edit6 = field(QStringLiteral("Edit6"), true);

    // Eight label/field pairs, four to a row, at row i / 4 and column (i % 4) * 2. For example, 收
    // 款 员 (i = 5) has its label at row 1, column 2 and its field at column 3.
    auto *head = new QGridLayout;
    const std::pair<const char *, QLineEdit *> header[] = {
        {"用户户号 ", Edit2}, {"用户姓名", Edit3}, {"抄 表 员", Edit17}, {"缴费方式", Edit8},
        {"结算日期", Edit7},  {"收 款 员", Edit5}, {"实收金额", Edit4},  {"收款时间", Edit1}};
    int i = 0;
    for (const auto &[label, edit] : header) {
        head->addWidget(new QLabel(QString::fromUtf8(label)), i / 4, (i % 4) * 2);
        head->addWidget(edit, i / 4, (i % 4) * 2 + 1);
        ++i;
    }

    ListView2 = new ReportList;
    ListView2->setObjectName(QStringLiteral("ListView2"));
    // The bills list uses the charging dialogs' column set, captioned for the water-fee amount.
    ListView2->setColumns(charging::BillListColumns(QStringLiteral("水费金额")));
    LV_OTHER = new ReportList;
    LV_OTHER->setObjectName(QStringLiteral("LV_OTHER"));
    LV_OTHER->setColumns(charging::SurchargeListColumns());
    // The surcharge list is capped in height, so the extra space goes to the bills list, which
    // gets stretch 1 below.
    LV_OTHER->setMaximumHeight(130);

    auto *totals = new QGridLayout;
    // All five totals sit on row 0, label at column i * 2 and field at i * 2 + 1; 应收金额 lands at
    // columns 8 and 9.
    const std::pair<const char *, QLineEdit *> sums[] = {{"使用方量", Edit9},  {"水费金额", Edit11}, {"附 加 费", Edit10},
                                                         {"滞 纳 金", Edit12}, {"应收金额", Edit6}};
    i = 0;
    for (const auto &[label, edit] : sums) {
        totals->addWidget(new QLabel(QString::fromUtf8(label)), 0, i * 2);
        totals->addWidget(edit, 0, i * 2 + 1);
        ++i;
    }

    SpeedButton5 = glyphButton(QStringLiteral("SpeedButton5"), Qt::LeftArrow, QStringLiteral("第一条"), true);
    SpeedButton8 = glyphButton(QStringLiteral("SpeedButton8"), Qt::LeftArrow, QStringLiteral("上一条"), false);
    SpeedButton9 = glyphButton(QStringLiteral("SpeedButton9"), Qt::RightArrow, QStringLiteral("下一条"), false);
    SpeedButton12 = glyphButton(QStringLiteral("SpeedButton12"), Qt::RightArrow, QStringLiteral("最后一条"), true);
    BitBtn1 = new QPushButton(QStringLiteral("打印收据"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("退出"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Neither button may take Enter as default, so pressing Enter neither prints a receipt nor
    // closes the dialog.
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    for (QToolButton *b : {SpeedButton5, SpeedButton8, SpeedButton9, SpeedButton12})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *v = new QVBoxLayout(this);
    v->addLayout(head);
    v->addWidget(ListView2, 1);
    v->addWidget(LV_OTHER);
    v->addLayout(totals);
    v->addLayout(buttons);
    resize(900, 520);

    connect(SpeedButton5, &QToolButton::clicked, this, &TText_Dlg::SpeedButton5Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &TText_Dlg::SpeedButton8Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &TText_Dlg::SpeedButton9Click);
    connect(SpeedButton12, &QToolButton::clicked, this, &TText_Dlg::SpeedButton12Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TText_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TText_Dlg::BitBtn2Click);
}

// Besides emptying the widgets, this resets m_sheet and disables printing, so nothing from the
// previous payment can be printed after a failed load.
void TText_Dlg::clearFields()
{
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12, Edit17})
        e->clear();
    ListView2->clear();
    LV_OTHER->clear();
    m_sheet = charging::BillSheet();
    BitBtn1->setEnabled(false);
}

// Clears first, so each way out (no row, an incomplete sheet) leaves nothing from the payment
// shown before.
bool TText_Dlg::LoadPaymentBills()
{
    clearFields();
    const int row = m_records.selectedDataRow();
    if (row < 0)
        return false;
    namespace c = records::cell;
    Edit2->setText(m_records.cell(row, c::usernum));
    Edit3->setText(m_records.cell(row, c::username));
    Edit8->setText(m_records.cell(row, c::kind));
    Edit7->setText(m_records.cell(row, c::lateFeeDay));
    Edit5->setText(m_records.cell(row, c::man));
    Edit4->setText(m_records.cell(row, c::amount));
    Edit1->setText(m_records.cell(row, c::time));
    // A placeholder; it stays 0 when the sheet turns out incomplete, because the totals below are
    // then never written.
    Edit6->setText(QStringLiteral("0"));

    // As of the payment's late-fee day: the fees charged, whatever today is.
    m_sheet = charging::LoadBillSheet(m_session.db(), charging::BillSource::PaidOfPayment,
                                      m_records.cell(row, c::id), Edit7->text());
    charging::ShowBillSheet(m_sheet, *ListView2, *LV_OTHER);
    // The reader is shown even for an incomplete sheet, since it is set before the check.
    Edit17->setText(m_sheet.Reader);
    // An incomplete sheet leaves the totals empty and printing disabled; the lists still show what
    // ShowBillSheet filled.
    if (!m_sheet.Complete) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("数据库异常错误!"));
        return false;
    }
    const charging::TBillTotals &t = m_sheet.Totals;
    Edit9->setText(QString::number(t.Volume));
    Edit11->setText(t.Water.toString());
    Edit10->setText(t.Surcharge.toString());
    Edit12->setText(t.LateFee.toString());
    Edit6->setText(t.Due.toString());
    // Printing needs a complete sheet that has at least one bill.
    BitBtn1->setEnabled(m_sheet.HasBills());
    return true;
}

// moveFirst returning below zero means no move, and then nothing reloads. scrollTo brings the new
// current row into view in the records list.
void TText_Dlg::SpeedButton5Click()
{
    if (m_records.currentRow() < 0 || m_records.moveFirst() < 0)
        return;
    m_records.scrollTo(m_records.model()->index(m_records.currentRow(), 0));
    LoadPaymentBills();
}

// movePrior's result is not checked; the selected row is reloaded either way.
void TText_Dlg::SpeedButton8Click()
{
    if (m_records.currentRow() < 0)
        return;
    m_records.movePrior();
    LoadPaymentBills();
}

// Only a successful move reloads; this path does not scroll the records list.
void TText_Dlg::SpeedButton9Click()
{
    if (m_records.currentRow() < 0 || m_records.moveNext() < 0)
        return;
    LoadPaymentBills();
}

void TText_Dlg::SpeedButton12Click()
{
    if (m_records.currentRow() < 0 || m_records.moveLast() < 0)
        return;
    m_records.scrollTo(m_records.model()->index(m_records.currentRow(), 0));
    LoadPaymentBills();
}

// Built from the displayed fields, so it describes whatever payment was loaded last.
charging::ReceiptHeader TText_Dlg::receiptHeader() const
{
    charging::ReceiptHeader h;
    h.UnitName = m_session.UnitName;
    h.CustomerNum = Edit2->text();
    h.CustomerName = Edit3->text();
    // An amount text that amountOf cannot read prints as a zero Money rather than failing.
    h.Amount = records::amountOf(Edit4->text()).value_or(Money());
    h.Collector = Edit5->text();
    h.Reader = Edit17->text();
    h.PayType = Edit8->text();
    h.PaymentTime = Edit1->text();
    return h;
}

// Repeats the enable rule in code, so a direct call cannot print a sheet that is not whole.
void TText_Dlg::BitBtn1Click()
{
    if (!m_sheet.Complete)
        return;
    charging::PrintReceipt(m_sheet, receiptHeader());
}

void TText_Dlg::BitBtn2Click()
{
    reject();
}
