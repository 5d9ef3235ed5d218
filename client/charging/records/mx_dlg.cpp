/*
 * Edits or deletes one deposit record of a customer's prepaid balance. LoadDeposit reads the
 * record into the fields and remembers its id and original amount. setMode decides which action
 * the dialog offers. BitBtn1Click changes the amount and invoice number through up_Inmoney.
 * BitBtn3Click removes the deposit through Del_Inmoney. Each first checks the balance as loaded,
 * so that the change never takes back more than the customer still holds. After success, the
 * matching row in the records list is updated or removed and the "合计:" total moves by the
 * difference. invoice() prints the current amount on an A5 landscape form.
 */
#include "mx_dlg.h"

#include "client/charging/records/recordtotals.h"

#include "client/foundation/report/capital.h"
#include "client/foundation/report/reportoutput.h"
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
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The upper limit for a new deposit amount, in fen.
const Money kMaxAmount = Money::fromFen(99999999999999);

// The record fields are display-only. Only Edit13 and Edit11 are made editable below.
QLineEdit *field(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

// No button becomes the dialog's default, so Enter does not press "保存" or "删除".
QPushButton *button(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

// Builds both modes in one layout. setMode then shows or hides the mode-specific parts.
TMX_Dlg::TMX_Dlg(Session &session, ReportList &list, QWidget *parent)
    : QDialog(parent), m_session(session), m_list(list)
{
    setObjectName(QStringLiteral("MX_Dlg"));
    setWindowTitle(QStringLiteral("预存金额修改"));
    Edit1 = field(QStringLiteral("Edit1"));
    Edit2 = field(QStringLiteral("Edit2"));
    Edit3 = field(QStringLiteral("Edit3"));
    Edit4 = field(QStringLiteral("Edit4"));
    // The whole time shows.
    Edit4->setMinimumWidth(Edit4->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
    Edit5 = field(QStringLiteral("Edit5"));
    Edit7 = field(QStringLiteral("Edit7"));
    Edit8 = field(QStringLiteral("Edit8"));
    Edit8->setAlignment(Qt::AlignRight);
    // This hidden field holds the record id as text. It is the first argument to up_Inmoney and
    // Del_Inmoney.
    Edit12 = field(QStringLiteral("Edit12"));
    Edit12->hide();
    // This hidden field keeps the amount as loaded. The balance checks, the procedures and the
    // total adjustment all need the old amount after Edit11 has been changed.
    Edit6 = field(QStringLiteral("Edit6"));
    Edit6->hide();

    Panel1 = new QGroupBox(QStringLiteral("用户原存款信息(只读)"));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setEnabled(false);
    auto *g = new QGridLayout(Panel1);
    const std::pair<const char *, QLineEdit *> cells[] = {{"用户户号", Edit1}, {"用户姓名", Edit2},
                                                          {"收 款 人", Edit3}, {"存款日期", Edit4},
                                                          {"联系电话", Edit7}, {"存款余额", Edit8}};
    int i = 0;
    for (const auto &[label, edit] : cells) {
        g->addWidget(new QLabel(QString::fromUtf8(label)), i / 2, (i % 2) * 2);
        g->addWidget(edit, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    g->addWidget(new QLabel(QStringLiteral("家庭住址")), 3, 0);
    g->addWidget(Edit5, 3, 1, 1, 3);

    Edit13 = new QLineEdit;
    Edit13->setObjectName(QStringLiteral("Edit13"));
    Edit13->setMaxLength(30);
    // The invoice number is limited to digits, at most 30 of them.
    Edit13->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit13));
    Edit11 = new QLineEdit;
    Edit11->setObjectName(QStringLiteral("Edit11"));
    Edit11->setAlignment(Qt::AlignRight);
    // This validator allows input such as "1.2.3". In BitBtn1Click, any text that Money::parse
    // cannot read is refused.
    Edit11->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), Edit11));
    Panel3 = new QGroupBox;
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *p3 = new QGridLayout(Panel3);
    p3->addWidget(new QLabel(QStringLiteral("发票编号")), 0, 0);
    p3->addWidget(Edit13, 0, 1);
    p3->addWidget(new QLabel(QStringLiteral("本次存款")), 0, 2);
    p3->addWidget(Edit11, 0, 3);

    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("保存"));
    BitBtn3 = button(QStringLiteral("BitBtn3"), QStringLiteral("删除"));
    BitBtn4 = button(QStringLiteral("BitBtn4"), QStringLiteral("打印发票"));
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("取消"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {BitBtn4, BitBtn1, BitBtn3, BitBtn2})
        buttons->addWidget(b);

    auto *v = new QVBoxLayout(this);
    v->addWidget(Panel1);
    v->addWidget(Panel3);
    v->addWidget(Edit12);
    v->addWidget(Edit6);
    v->addLayout(buttons);

    // Pressing Enter in the amount field calls BitBtn2Click, which rejects the dialog.
    connect(Edit11, &QLineEdit::returnPressed, this, &TMX_Dlg::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TMX_Dlg::BitBtn1Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TMX_Dlg::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TMX_Dlg::BitBtn4Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMX_Dlg::BitBtn2Click);
    // This needs Panel3 and all four buttons to exist, because setMode touches each of them.
    setMode(Mode::Edit);
}

// Resets m_loaded and m_id as well as the text, so a failed load leaves nothing from the previous
// record that could be saved or deleted.
void TMX_Dlg::clearFields()
{
    m_loaded = false;
    m_id = 0;
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit11, Edit12, Edit13})
        e->clear();
    OldInvoiceNumber.clear();
    OldAmount.clear();
}

bool TMX_Dlg::LoadDeposit(int id)
{
    clearFields();
    Edit12->setText(QString::number(id));
    std::optional<Row> r;
    try {
        // The money columns are read as text, so the amounts arrive as exact decimals. The left
        // join still returns the deposit when no wa_user row matches, in which case tel and
        // umoneys are null.
        r = m_session.db().queryOne(QStringLiteral(
            "select c.usernum, c.username, c.man, c.dates, c.homework, c.bmoney::text as bmoney, c.fa_num, "
            "u.tel, u.umoneys::text as umoneys "
            "from na_cbna c left join wa_user u on u.usernum = c.usernum where c.bid = ?"),
            {id});
    } catch (const DbError &) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("数据库异常错误!"));
        return false;
    }
    if (!r) {
        messenger().error(QStringLiteral("错误"), QStringLiteral("你选择的存款记录不存在!"));
        return false;
    }
    Edit1->setText(r->text(QStringLiteral("usernum")));
    Edit2->setText(r->text(QStringLiteral("username")));
    Edit3->setText(r->text(QStringLiteral("man")));
    Edit4->setText(r->text(QStringLiteral("dates")));
    Edit5->setText(r->text(QStringLiteral("homework")));
    // A null bmoney shows as zero.
    Edit11->setText(records::plainDecimal(r->moneyOpt(QStringLiteral("bmoney")).value_or(Money())));
    Edit13->setText(r->text(QStringLiteral("fa_num")));
    Edit7->setText(r->text(QStringLiteral("tel")));
    // When there is no balance, Edit8 stays empty, and the checks below read it as zero.
    if (const auto balance = r->moneyOpt(QStringLiteral("umoneys")))
        Edit8->setText(records::plainDecimal(*balance));
    Edit6->setText(Edit11->text());
    OldInvoiceNumber = Edit13->text();
    OldAmount = Edit11->text();
    m_id = id;
    m_loaded = true;
    return true;
}

// Edit mode enables the amount and invoice inputs with "保存" and "打印发票". Delete mode disables them
// and shows only "删除".
void TMX_Dlg::setMode(Mode mode)
{
    m_mode = mode;
    const bool edit = mode == Mode::Edit;
    setWindowTitle(edit ? QStringLiteral("预存金额修改") : QStringLiteral("删除本次存款记录"));
    Panel3->setEnabled(edit);
    BitBtn1->setVisible(edit);
    BitBtn4->setVisible(edit);
    BitBtn3->setVisible(!edit);
}

// Returns the selected row only when both its caption (usernum) and its id cell match the loaded
// deposit, and -1 otherwise. Callers then skip the row update but still change the total.
int TMX_Dlg::listRow() const
{
    const int row = m_list.selectedDataRow();
    if (row >= 0 && m_list.caption(row) == Edit1->text()
        && m_list.cell(row, records::cell::id) == QString::number(m_id))
        return row;
    return -1;
}

void TMX_Dlg::BitBtn1Click()
{
    if (!m_loaded || m_mode != Mode::Edit)
        return;
    Messenger &m = messenger();
    const auto amount = Money::parse(Edit11->text());
    // Only amounts above zero and at most kMaxAmount are accepted. Zero and negative amounts are
    // refused.
    if (!amount || *amount <= Money() || *amount > kMaxAmount) {
        m.error(QStringLiteral("错误"), QStringLiteral("填写的[本次存款]金额不正确."));
        return;
    }
    // The normalized text is what up_Inmoney receives and what the list row shows.
    Edit11->setText(amount->toFixed2Padded());
    // A pre-check on the balance as loaded: lowering the deposit takes the
    // difference back from the balance.
    const Money before = records::amountOf(Edit6->text()).value_or(Money());
    const Money balance = records::amountOf(Edit8->text()).value_or(Money());
    // For example, with an old amount of 100, a new amount of 30 and a balance of 50, the check
    // finds 50 < 70 and refuses. A balance of 80 passes. Raising the amount makes before - amount
    // negative, so any non-negative balance passes.
    if (balance < before - *amount) {
        m.error(QStringLiteral("错误"), QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费."));
        return;
    }
    // Never null (which keeps the stored number): an emptied number is
    // stored empty.
    QString invoiceNumber = text::trim(Edit13->text());
    if (invoiceNumber.isNull())
        invoiceNumber = QStringLiteral("");
    ProcResult r;
    try {
        // Arguments in order: id, usernum, balance as loaded, new amount, old amount, invoice
        // number.
        r = m_session.db().callProc(QStringLiteral("up_Inmoney"), {Edit12->text(), Edit1->text(), Edit8->text(),
                                                                   Edit11->text(), Edit6->text(), invoiceNumber});
    } catch (const DbError &e) {
        m.error(QStringLiteral("提示"), writefailure::text(e));
        return;
    }
    if (!r.ok()) {
        m.error(QStringLiteral("错误"), r.errs);
        return;
    }
    // mtx is the balance the procedure reports after the change, shown as given.
    const QString mtx = r.row.text(QStringLiteral("mtx"));
    m.info(QStringLiteral("提示"),
           QStringLiteral("修改完成,[") + Edit2->text() + QStringLiteral("]的预存款余额变为:") + mtx);
    const int row = listRow();
    if (row >= 0) {
        m_list.setCell(row, records::cell::amount, text::trim(Edit11->text()));
        m_list.setCell(row, records::cell::extra, text::trim(Edit13->text()));
    }
    // The total moves by the difference even when no list row matched. For example, an old amount
    // of 100 and a new amount of 150 add 50.
    records::addToTotal(m_list, *amount - before);
    accept();
}

// Deletes the deposit using the amount as loaded in Edit6, not whatever Edit11 now holds.
void TMX_Dlg::BitBtn3Click()
{
    if (!m_loaded || m_mode != Mode::Delete)
        return;
    Messenger &m = messenger();
    if (m.show(QStringLiteral("提示"), Messenger::Icon::Information, QStringLiteral("你确定要删除此记录吗?"),
               Messenger::Yes | Messenger::No, Messenger::No) != Messenger::Yes)
        return;
    const Money amount = records::amountOf(Edit6->text()).value_or(Money());
    const Money balance = records::amountOf(Edit8->text()).value_or(Money());
    // For example, a deposit of 100 with a balance of 60 is refused, because removing it would
    // need 100 from the balance.
    if (amount > balance) {
        m.error(QStringLiteral("错误"), QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费,不能删除."));
        return;
    }
    ProcResult r;
    try {
        // Arguments in order: id, usernum, balance as loaded, original amount.
        r = m_session.db().callProc(QStringLiteral("Del_Inmoney"),
                                    {Edit12->text(), Edit1->text(), Edit8->text(), Edit6->text()});
    } catch (const DbError &e) {
        m.error(QStringLiteral("提示"), writefailure::text(e));
        return;
    }
    if (!r.ok()) {
        m.error(QStringLiteral("错误"), r.errs);
        return;
    }
    const QString mtx = r.row.text(QStringLiteral("mtx"));
    m.info(QStringLiteral("提示"),
           QStringLiteral("删除完成,[") + Edit2->text() + QStringLiteral("]的预存款余额变为:") + mtx);
    const int row = listRow();
    if (row >= 0)
        m_list.removeRow(row);
    // The whole original amount leaves the total.
    records::addToTotal(m_list, -amount);
    accept();
}

// Prints whatever Edit11 holds now, which may differ from what is saved. Text that cannot be
// parsed is reported and gives nullopt.
std::optional<report::ReportDocument> TMX_Dlg::invoice() const
{
    if (!m_loaded)
        return std::nullopt;
    const QString amountText = text::trim(Edit11->text());
    const auto amount = Money::parse(amountText);
    if (!amount) {
        messenger().error(QStringLiteral("错误"), QStringLiteral("填写的[本次存款]金额不正确."));
        return std::nullopt;
    }
    report::FormLayout f;
    f.pageSize = QPageSize(QPageSize::A5);
    f.orientation = QPageLayout::Landscape;
    f.margins = QMarginsF(12, 10, 12, 10);
    f.addText(QRectF(0, 10, 186, 9), QStringLiteral("[Mname]（户号:[mnum]）"), 12);
    f.addText(QRectF(0, 24, 60, 10), QStringLiteral("水费预存款"), 12, Qt::AlignCenter).frame = true;
    f.addText(QRectF(60, 24, 126, 10), QStringLiteral(" [Moneyss]"), 12).frame = true;
    f.addText(QRectF(0, 38, 186, 9), QStringLiteral("[lv_Moneyss]"), 12);
    f.addText(QRectF(0, 52, 90, 8), QStringLiteral("收款人:[MANS]"));
    f.addText(QRectF(96, 52, 90, 8), QStringLiteral("收费日期:[DATE]"), 10.5, Qt::AlignRight | Qt::AlignVCenter);

    report::ReportDocument doc(f, QStringLiteral("预存款发票"));
    doc.setVariable(QStringLiteral("TITLEX"), m_session.UnitName);
    doc.setVariable(QStringLiteral("Mnum"), Edit1->text());
    doc.setVariable(QStringLiteral("mans"), Edit3->text());
    doc.setVariable(QStringLiteral("mname"), Edit2->text());
    doc.setVariable(QStringLiteral("MONEYSS"), amountText + QStringLiteral("元"));
    // The amount in the form MoneyToCapital gives, followed by the figures. For example, "150.00"
    // gives MoneyToCapital(150.00) + "(150.00元)".
    doc.setVariable(QStringLiteral("LV_MONEYSS"),
                    MoneyToCapital(*amount) + QStringLiteral("(") + amountText + QStringLiteral("元)"));
    return doc;
}

// Printing exists only in edit mode, where the button is visible.
void TMX_Dlg::BitBtn4Click()
{
    if (m_mode != Mode::Edit)
        return;
    try {
        if (auto doc = invoice())
            report::show(*doc);
    } catch (const std::exception &) {
        // A print that cannot be made is not reported.
    }
}

// Closes without saving. A change typed into the fields is dropped, and the list and total are
// left unchanged.
void TMX_Dlg::BitBtn2Click()
{
    reject();
}
