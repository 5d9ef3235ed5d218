/*
 * Shows the prepaid balance of the customer selected on the balance list, pays all of it out
 * through the end_Inwmoney procedure with a typed reason, and prints the refund voucher.
 * LoadFromBalanceList must succeed before anything else acts: it copies the row into read-only
 * fields and sets m_loaded. BitBtn2Click refuses to run until it is loaded, calls the procedure,
 * then takes the refunded balance off the list's total and drops the customer's row. Both
 * voucher() and BitBtn1Click read the same loaded fields.
 */
#include "exover_dlg.h"

#include "client/charging/records/exmoney_dlg.h"
#include "client/charging/records/recordtotals.h"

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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every field in this dialog is display-only, because the refund pays out exactly what the list
// row shows.
QLineEdit *field(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

// No button becomes the dialog's default, so pressing Enter does not click "确定" and start a
// refund.
QPushButton *button(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

// Builds the layout and wires the three buttons. Panel1 is disabled as a whole, so its fields
// cannot be focused or edited. Only Memo1 takes input.
TEXOVER_Dlg::TEXOVER_Dlg(Session &session, ReportList &list, QWidget *parent)
    : QDialog(parent), m_session(session), m_list(list)
{
    setObjectName(QStringLiteral("EXOVER_Dlg"));
    setWindowTitle(QStringLiteral("退还用户预存余额"));
    Edit1 = field(QStringLiteral("Edit1"));
    Edit2 = field(QStringLiteral("Edit2"));
    Edit3 = field(QStringLiteral("Edit3"));
    Edit4 = field(QStringLiteral("Edit4"));
    Edit5 = field(QStringLiteral("Edit5"));
    Edit6 = field(QStringLiteral("Edit6"));
    Edit6->setAlignment(Qt::AlignRight);
    Edit7 = field(QStringLiteral("Edit7"));

    Panel1 = new QGroupBox(QStringLiteral("用户信息"));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setEnabled(false);
    auto *g = new QGridLayout(Panel1);
    const std::pair<const char *, QLineEdit *> cells[] = {{"用户户号", Edit1}, {"用户姓名", Edit2},
                                                          {"水表编号", Edit3}, {"联系电话", Edit4},
                                                          {"用户余额", Edit6}, {"退款经办", Edit7}};
    // Pairs fill a four-column grid, two pairs per row. For example, i=4 ("用户余额") goes to row 2
    // with its label in column 0 and its edit in column 1, and i=5 goes to row 2 in columns 2 and
    // 3.
    int i = 0;
    for (const auto &[label, edit] : cells) {
        g->addWidget(new QLabel(QString::fromUtf8(label)), i / 2, (i % 2) * 2);
        g->addWidget(edit, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    // The address gets row 3 to itself and spans the three columns after its label.
    g->addWidget(new QLabel(QStringLiteral("家庭住址")), 3, 0);
    g->addWidget(Edit5, 3, 1, 1, 3);

    auto *reason = new QGroupBox(QStringLiteral("退费原因"));
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFixedHeight(70);
    auto *rv = new QVBoxLayout(reason);
    rv->addWidget(Memo1);

    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("打印回条"));
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("确定"));
    BitBtn3 = button(QStringLiteral("BitBtn3"), QStringLiteral("取消"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        buttons->addWidget(b);

    auto *v = new QVBoxLayout(this);
    v->addWidget(Panel1);
    v->addWidget(reason);
    v->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TEXOVER_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TEXOVER_Dlg::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TEXOVER_Dlg::BitBtn3Click);
}

// m_loaded stays false until every field is filled, so an early return leaves the dialog unable to
// refund or print. Memo1 is not cleared, so the reason typed at the previous use is kept.
bool TEXOVER_Dlg::LoadFromBalanceList()
{
    m_loaded = false;
    Balance = Money();
    m_balanceText.clear();
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7})
        e->clear();
    const int row = m_list.selectedDataRow();
    if (row < 0)
        return false;
    namespace bc = records::balancecell;
    const auto balance = records::amountOf(m_list.cell(row, bc::balance));
    if (!balance)
        return false;
    Edit1->setText(m_list.cell(row, bc::usernum));
    Edit2->setText(m_list.cell(row, bc::username));
    Edit3->setText(m_list.cell(row, bc::watchnum));
    Edit4->setText(m_list.cell(row, bc::tel));
    Edit5->setText(m_list.cell(row, bc::homework));
    // The raw listed text, without "元", is what goes to end_Inwmoney. Edit6 adds "元" for the
    // screen and the voucher.
    m_balanceText = m_list.cell(row, bc::balance);
    Edit6->setText(m_balanceText + QStringLiteral("元"));
    Edit7->setText(m_session.OperatorName);
    Balance = *balance;
    m_loaded = true;
    return true;
}

void TEXOVER_Dlg::BitBtn2Click()
{
    if (!m_loaded)
        return;
    Messenger &m = messenger();
    // Only a reason that is blank after trimming is refused. The text is sent to the procedure
    // untrimmed.
    if (text::trim(Memo1->toPlainText()).isEmpty()) {
        m.info(QStringLiteral("提示"), QStringLiteral("请填写[退费原因]!"));
        return;
    }
    // "No" is the default answer, so an accidental Enter does not confirm the refund.
    if (m.show(QStringLiteral("提问"), Messenger::Icon::Information, QStringLiteral("你确定退还用户预存额吗(不可恢复)?"),
               Messenger::Yes | Messenger::No, Messenger::No) != Messenger::Yes)
        return;
    ProcResult r;
    try {
        // The procedure takes, in order: usernum, username, operator name, operator number, server
        // time, address, reason, balance text.
        r = m_session.db().callProc(
            QStringLiteral("end_Inwmoney"),
            {text::trim(Edit1->text()), text::trim(Edit2->text()), text::trim(m_session.OperatorName),
             text::trim(m_session.OperatorNum), m_session.ServerNowText(), text::trim(Edit5->text()),
             Memo1->toPlainText(), m_balanceText});
    } catch (const DbError &e) {
        m.error(QStringLiteral("提示"), writefailure::text(e));
        return;
    }
    if (!r.ok()) {
        m.error(QStringLiteral("错误"), r.errs);
        return;
    }
    // The row is looked up again and only changed when its caption is still the loaded usernum.
    // This keeps a different row that is now selected from being removed or subtracted.
    const int row = m_list.selectedDataRow();
    if (row >= 0 && m_list.caption(row) == Edit1->text()) {
        records::addToTotal(m_list, -records::amountOf(m_list.cell(row, records::balancecell::balance))
                                          .value_or(Money()));
        m_list.removeRow(row);
    }
    // After this, a repeated click does nothing and voucher() gives nullopt.
    m_loaded = false;
    accept();
}

std::optional<report::ReportDocument> TEXOVER_Dlg::voucher() const
{
    if (!m_loaded)
        return std::nullopt;
    // The voucher's figure is Balance, and its text is Edit6, which includes "元".
    return records::refundVoucher(QStringLiteral("（户号:[mnum]）交来的水费预存款，"), m_session.UnitName,
                                  Edit1->text(), Edit2->text(), Balance, Edit6->text());
}

void TEXOVER_Dlg::BitBtn1Click()
{
    try {
        if (auto doc = voucher())
            report::show(*doc);
    } catch (const std::exception &) {
        // A print that cannot be made is not reported.
    }
}

void TEXOVER_Dlg::BitBtn3Click()
{
    reject();
}
