/*
 * Undoes one recorded payment (a refund) and prints its refund voucher. LoadPayment reads the
 * wa_mx row by mid into read-only fields and keeps the paid amount, the part paid from the balance
 * and the payment type; m_loaded gates every later action. BitBtn1Click needs a reason, which
 * limitReason caps in GBK bytes, and a confirmation. It then calls exit_Inmoney for a prepayment
 * deduction or exit_wmoney otherwise. On a "0" result it removes the payment's row from the
 * records list, lowers the total and accepts. Button_printClick prints the voucher for
 * refundedAmount.
 */
#include "exmoney_dlg.h"

#include "client/charging/records/records_page.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace records {

// The result is the longest prefix of whole characters whose GBK length fits. With maxBytes 5,
// "ab中文" costs 1 + 1 + 2 = 4 up to "中", and "文" would make 6, so "ab中" is kept.
QString cutToGbkLength(const QString &text, int maxBytes)
{
    if (text::gbkLength(text) <= maxBytes)
        return text;
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // One whole character: a surrogate pair stays together.
        const qsizetype len = (text.at(end).isHighSurrogate() && end + 1 < text.size()
                               && text.at(end + 1).isLowSurrogate())
            ? 2
            : 1;
        // Each character is measured on its own, and the loop stops at the first one that no
        // longer fits.
        const int b = text::gbkLength(text.mid(end, len));
        if (bytes + b > maxBytes)
            break;
        bytes += b;
        end += len;
    }
    return text.left(end);
}

// The what text follows the name in the voucher's sentence and may hold its own [mnum]. amountText
// prints in parentheses after the capital numerals of amount.
report::ReportDocument refundVoucher(const QString &what, const QString &unitName, const QString &usernum,
                                     const QString &username, Money amount, const QString &amountText)
{
    report::FormLayout f;
    f.pageSize = QPageSize(QPageSize::A5);
    f.orientation = QPageLayout::Landscape;
    f.margins = QMarginsF(15, 12, 15, 12);
    f.addText(QRectF(0, 0, 180, 11), QStringLiteral("[TITLEX]退款单据"), 16, Qt::AlignCenter, true);
    // Wrapping lets a long what text continue on the next line within the 180 mm width.
    f.addText(QRectF(0, 22, 180, 9), QStringLiteral("    今退还 [Mname] ") + what, 12).wrap = true;
    f.addText(QRectF(0, 38, 180, 9), QStringLiteral("    合计: [MONEYS]   [LMM]"), 12);
    f.addText(QRectF(100, 58, 80, 9), QStringLiteral("用户签名:"), 12);
    f.addText(QRectF(100, 70, 80, 9), QStringLiteral("[DATE]"), 12);
    report::ReportDocument doc(f, QStringLiteral("退款单据"));
    doc.setVariable(QStringLiteral("TITLEX"), unitName);
    doc.setVariable(QStringLiteral("mname"), username);
    doc.setVariable(QStringLiteral("mnum"), usernum);
    doc.setVariable(QStringLiteral("MONEYS"), MoneyToCapital(amount));
    doc.setVariable(QStringLiteral("LMM"), QStringLiteral("(") + amountText + QStringLiteral(")"));
    return doc;
}

} // namespace records

namespace {

QLineEdit *field(const QString &name, bool right = false)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    if (right)
        e->setAlignment(Qt::AlignRight);
    return e;
}

// With neither autoDefault nor default set, pressing Enter in the dialog clicks none of these
// buttons, including 退费.
QPushButton *button(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

const QString kYuan = QStringLiteral("元");

} // namespace

TEXMONEY_DLG::TEXMONEY_DLG(Session &session, ReportList &list, QWidget *parent)
    : QDialog(parent), m_session(session), m_list(list)
{
    setObjectName(QStringLiteral("EXMONEY_DLG"));
    setWindowTitle(QStringLiteral("撤销收费(退费)"));
    Edit1 = field(QStringLiteral("Edit1"));
    Edit2 = field(QStringLiteral("Edit2"));
    Edit3 = field(QStringLiteral("Edit3"));
    Edit4 = field(QStringLiteral("Edit4"));
    // The whole time shows.
    Edit4->setMinimumWidth(Edit4->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
    Edit5 = field(QStringLiteral("Edit5"));
    Edit6 = field(QStringLiteral("Edit6"), true);
    Edit7 = field(QStringLiteral("Edit7"), true);
    Edit8 = field(QStringLiteral("Edit8"), true);
    Edit9 = field(QStringLiteral("Edit9"), true);
    Edit10 = field(QStringLiteral("Edit10"), true);
    Edit11 = field(QStringLiteral("Edit11"), true);
    Edit13 = field(QStringLiteral("Edit13"));
    Edit14 = field(QStringLiteral("Edit14"));

    Panel1 = new QGroupBox(QStringLiteral("用户原缴费信息(只读)"));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setEnabled(false);
    auto *g = new QGridLayout(Panel1);
    const std::pair<const char *, QLineEdit *> cells[] = {
        {"用户户号", Edit1}, {"用户姓名", Edit2},  {"收 费 人", Edit3}, {"收费日期", Edit4},
        {"水费金额", Edit6}, {"附 加 费", Edit7},  {"滞纳金", Edit8},   {"用 水 量", Edit9},
        {"应收金额", Edit10}, {"实收金额", Edit11}, {"发票编号", Edit13}, {"收费方式", Edit14}};
    // The twelve cells fill two label-and-field pairs per grid row, using rows 0..5 and columns
    // 0/1 and 2/3, which leaves row 6 for the address across columns 1..3.
    int i = 0;
    for (const auto &[label, edit] : cells) {
        g->addWidget(new QLabel(QString::fromUtf8(label)), i / 2, (i % 2) * 2);
        g->addWidget(edit, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    g->addWidget(new QLabel(QStringLiteral("家庭住址")), 6, 0);
    g->addWidget(Edit5, 6, 1, 1, 3);

    auto *reason = new QGroupBox(QStringLiteral("退费原因(100字以内)"));
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFixedHeight(70);
    auto *rv = new QVBoxLayout(reason);
    rv->addWidget(Memo1);

    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("退费"));
    Button_print = button(QStringLiteral("Button_print"), QStringLiteral("打印"));
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("取消"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {BitBtn1, Button_print, BitBtn2})
        buttons->addWidget(b);

    auto *v = new QVBoxLayout(this);
    v->addWidget(Panel1);
    v->addWidget(reason);
    v->addLayout(buttons);

    connect(Memo1, &QPlainTextEdit::textChanged, this, &TEXMONEY_DLG::limitReason);
    connect(BitBtn1, &QPushButton::clicked, this, &TEXMONEY_DLG::BitBtn1Click);
    connect(Button_print, &QPushButton::clicked, this, &TEXMONEY_DLG::Button_printClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TEXMONEY_DLG::BitBtn2Click);
}

// Runs on every text change. Because cut is a prefix, an equal size means nothing was cut. The
// blocker stops setPlainText from firing textChanged into this method again, and the cursor is
// moved to the end because setPlainText resets it.
void TEXMONEY_DLG::limitReason()
{
    const QString t = Memo1->toPlainText();
    const QString cut = records::cutToGbkLength(t, records::kReasonBytes);
    if (cut.size() == t.size())
        return;
    {
        const QSignalBlocker block(Memo1);
        Memo1->setPlainText(cut);
    }
    Memo1->moveCursor(QTextCursor::End);
}

// Resets the stored state as well as the fields, so a load that fails leaves m_loaded false and
// nothing to refund or print.
void TEXMONEY_DLG::clearFields()
{
    m_loaded = false;
    PaymentId = 0;
    PaidAmount = Money();
    m_balancePart = Money();
    m_type0 = 0;
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit13,
                         Edit14})
        e->clear();
    Memo1->clear();
}

bool TEXMONEY_DLG::LoadPayment(int id)
{
    clearFields();
    PaymentId = id;
    std::optional<Row> r;
    try {
        // The money columns are cast to text so moneyOpt parses their decimal text. A null amount
        // becomes zero through value_or below.
        r = m_session.db().queryOne(QStringLiteral(
            "select usernum, username, man, mdatetime, homework, wa_money::text as wa_money, "
            "oth_money::text as oth_money, znj_money::text as znj_money, wa_num, ys_money::text as ys_money, "
            "all_money::text as all_money, kf_money::text as kf_money, fa_num, type0 from wa_mx where mid = ?"),
            {id});
    } catch (const DbError &) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("数据库异常错误!"));
        return false;
    }
    if (!r) {
        messenger().error(QStringLiteral("错误"), QStringLiteral("你选择的收费记录不存在!"));
        return false;
    }
    auto amount = [&r](const char *col) { return r->moneyOpt(QLatin1String(col)).value_or(Money()); };
    Edit1->setText(r->text(QStringLiteral("usernum")));
    Edit2->setText(r->text(QStringLiteral("username")));
    Edit3->setText(r->text(QStringLiteral("man")));
    Edit4->setText(r->text(QStringLiteral("mdatetime")));
    Edit5->setText(r->text(QStringLiteral("homework")));
    Edit6->setText(records::plainDecimal(amount("wa_money")) + kYuan);
    Edit7->setText(records::plainDecimal(amount("oth_money")) + kYuan);
    Edit8->setText(records::plainDecimal(amount("znj_money")) + kYuan);
    Edit9->setText(r->text(QStringLiteral("wa_num")) + QStringLiteral("方"));
    Edit10->setText(records::plainDecimal(amount("ys_money")) + kYuan);
    // PaidAmount and m_balancePart feed refundedAmount and the last argument of undoArguments.
    PaidAmount = amount("all_money");
    m_balancePart = amount("kf_money");
    Edit11->setText(records::plainDecimal(PaidAmount) + kYuan);
    Edit13->setText(r->text(QStringLiteral("fa_num")));
    // type0 only picks the text of Edit14, and that text later decides which procedure
    // BitBtn1Click calls.
    m_type0 = int(r->integer(QStringLiteral("type0")));
    Edit14->setText(records::paymentTypeText(m_type0));
    m_loaded = true;
    return true;
}

// A prepayment deduction refunds the whole amount paid; otherwise the balance part is kept. For
// example, 50 paid with kf_money 20 gives 30 on the voucher.
Money TEXMONEY_DLG::refundedAmount() const
{
    return m_type0 == records::ptPrepayDeduction ? PaidAmount : PaidAmount - m_balancePart;
}

// The arguments are the id, trimmed operator name and number, and server time; then, for
// exit_wmoney only, "2" for a bank deduction or "0"; then the reason and the amount paid.
QVariantList TEXMONEY_DLG::undoArguments(bool withKind) const
{
    QVariantList args{QString::number(PaymentId), text::trim(m_session.OperatorName),
                      text::trim(m_session.OperatorNum), m_session.ServerNowText()};
    if (withKind)
        args << (Edit14->text() == records::paymentTypeText(records::ptBankDeduction) ? QStringLiteral("2")
                                                                                        : QStringLiteral("0"));
    args << Memo1->toPlainText() << PaidAmount.toSql();
    return args;
}

// Returns the procedure's errs text. After a DbError has been shown, it returns an empty string,
// which BitBtn1Click takes as the end.
QString TEXMONEY_DLG::RefundPayment()
{
    try {
        return m_session.db().callProc(QStringLiteral("exit_wmoney"), undoArguments(true)).errs;
    } catch (const DbError &e) {
        messenger().error(QStringLiteral("错误"), writefailure::text(e, QStringLiteral("数据错误!请重新查询.")));
        return QString();
    }
}

QString TEXMONEY_DLG::RefundPrepayDeduction()
{
    try {
        return m_session.db().callProc(QStringLiteral("exit_Inmoney"), undoArguments(false)).errs;
    } catch (const DbError &e) {
        messenger().error(QStringLiteral("错误"), writefailure::text(e, QStringLiteral("数据错误!请重新查询.")));
        return QString();
    }
}

void TEXMONEY_DLG::BitBtn1Click()
{
    if (!m_loaded)
        return;
    Messenger &m = messenger();
    if (text::trim(Memo1->toPlainText()).isEmpty()) {
        m.info(QStringLiteral("提示"), QStringLiteral("请填写[退费原因]!"));
        return;
    }
    if (m.show(QStringLiteral("提问"), Messenger::Icon::Information, QStringLiteral("退还水费,是否已收到客户确认回条?"),
               Messenger::Yes | Messenger::No, Messenger::No) != Messenger::Yes)
        return;
    const bool prepay = Edit14->text() == records::paymentTypeText(records::ptPrepayDeduction);
    const QString errs = text::trim(prepay ? RefundPrepayDeduction() : RefundPayment());
    // An empty result, whether from an error already shown or an empty errs, ends the click
    // without a further message.
    if (errs.isEmpty())
        return;
    // Only "0" means success; any other text is shown as the error.
    if (errs != QLatin1String("0")) {
        m.error(QStringLiteral("错误"), errs);
        return;
    }
    const int row = m_list.selectedDataRow();
    // The row is removed only if the selected row still holds this payment's id. The total drops
    // by that row's amount, or by zero when the cell cannot be read as an amount.
    if (row >= 0 && m_list.cell(row, records::cell::id) == QString::number(PaymentId)) {
        records::addToTotal(m_list, -records::amountOf(m_list.cell(row, records::cell::amount)).value_or(Money()));
        m_list.removeRow(row);
    }
    // Clearing m_loaded before closing leaves nothing that can be refunded or printed again from
    // this dialog.
    m_loaded = false;
    accept();
}

std::optional<report::ReportDocument> TEXMONEY_DLG::voucher() const
{
    if (!m_loaded)
        return std::nullopt;
    const Money amount = refundedAmount();
    // The [mnum] in this sentence is filled from the voucher's mnum variable, which is the Edit1
    // text.
    return records::refundVoucher(QStringLiteral("（户号:[mnum]）交来的水费及附加费款,"), m_session.UnitName,
                                  Edit1->text(), Edit2->text(), amount, records::plainDecimal(amount) + kYuan);
}

// Without a loaded payment nothing happens, and a failed print is dropped.
void TEXMONEY_DLG::Button_printClick()
{
    try {
        if (auto doc = voucher())
            report::show(*doc);
    } catch (const std::exception &) {
        // A print that cannot be made is not reported.
    }
}

// Closes the dialog with reject, leaving the list and the payment as they were.
void TEXMONEY_DLG::BitBtn2Click()
{
    reject();
}
