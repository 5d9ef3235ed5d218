/*
 * Edits the amount, invoice flag and invoice number of one payment row of wa_mx, chosen by id
 * through LoadPayment, and prints its invoice. LoadPayment fills the read-only panel and records
 * the payment as loaded, twice: as values in the m_stored members and as shown texts in the Old
 * strings and Edit15. "保存" validates, then saves one of two ways. A counter payment goes through
 * up_wmoney, which also checks the stored values. A prepayment deduction goes through
 * up_inmoney_ly, and only when the amount changed. After a successful save the list's selected row
 * and its total row are updated and the dialog accepts. m_loaded gates both saving and printing.
 */
#include "winup_dlg.h"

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

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Line separator for the change-log text.
const QString kCrLf = QStringLiteral("\r\n");
// The largest amount numeric(14,2) holds.
const Money kMaxAmount = Money::fromFen(99999999999999);

QLineEdit *field(const QString &name, bool right = false)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    if (right)
        e->setAlignment(Qt::AlignRight);
    return e;
}

// A text bound as itself: a null QString would reach the statement as NULL.
QString notNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// Neither Enter nor a default button presses any of these buttons.
QPushButton *button(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    // Enter never presses a button of its own accord.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

TWinUP_Dlg::TWinUP_Dlg(Session &session, ReportList &list, QWidget *parent)
    : QDialog(parent), m_session(session), m_list(list)
{
    setObjectName(QStringLiteral("WinUP_Dlg"));
    setWindowTitle(QStringLiteral("修改收费金额"));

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
    Edit14 = field(QStringLiteral("Edit14"));
    Edit12 = field(QStringLiteral("Edit12"));
    // Edit12 is a hidden holder of the payment id. Edit15 holds the amount as loaded, which
    // decides whether a prepayment amount has changed.
    Edit12->hide();
    Edit15 = field(QStringLiteral("Edit15"));
    Edit15->hide();

    // The panel is disabled as a whole, so none of its fields take focus or input.
    Panel1 = new QGroupBox(QStringLiteral("用户原缴费信息(只读)"));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setEnabled(false);
    auto *g = new QGridLayout(Panel1);
    // Two pairs per row at row i / 2 and column (i % 2) * 2. The ten cells fill rows 0 to 4 (收费方式,
    // i = 9, sits at row 4, columns 2 and 3), which leaves row 5 for the address spanning three
    // columns.
    const std::pair<const char *, QLineEdit *> cells[] = {
        {"用户户号", Edit1}, {"用户姓名", Edit2}, {"收 款 人", Edit3}, {"收费日期", Edit4},
        {"水费金额", Edit6}, {"附 加 费", Edit7}, {"滞纳金", Edit8},   {"用 水 量", Edit9},
        {"应收金额", Edit10}, {"收费方式", Edit14}};
    int i = 0;
    for (const auto &[label, edit] : cells) {
        g->addWidget(new QLabel(QString::fromUtf8(label)), i / 2, (i % 2) * 2);
        g->addWidget(edit, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    g->addWidget(new QLabel(QStringLiteral("家庭住址")), 5, 0);
    g->addWidget(Edit5, 5, 1, 1, 3);

    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The index is the ispx flag: 0 for 否, 1 for 是.
    ComboBox1->addItems({QStringLiteral("否"), QStringLiteral("是")});
    Edit13 = new QLineEdit;
    Edit13->setObjectName(QStringLiteral("Edit13"));
    Edit13->setMaxLength(30);
    // Digits only, up to 30 characters.
    Edit13->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit13));
    Edit11 = new QLineEdit;
    Edit11->setObjectName(QStringLiteral("Edit11"));
    Edit11->setAlignment(Qt::AlignRight);
    // Digits and dots only. The validator allows several dots, so whether the text is a valid
    // amount is left to Money::parse when saving.
    Edit11->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), Edit11));
    Label15 = new QLabel(QStringLiteral("注:预存扣款发票不在此处开据."));
    Label15->setObjectName(QStringLiteral("Label15"));
    Label15->setStyleSheet(QStringLiteral("color: red"));

    auto *edits = new QGridLayout;
    edits->addWidget(new QLabel(QStringLiteral("是否开票")), 0, 0);
    edits->addWidget(ComboBox1, 0, 1);
    edits->addWidget(new QLabel(QStringLiteral("发票编号")), 0, 2);
    edits->addWidget(Edit13, 0, 3);
    edits->addWidget(new QLabel(QStringLiteral("实收金额")), 1, 0);
    edits->addWidget(Edit11, 1, 1);
    edits->addWidget(Label15, 1, 2, 1, 2);

    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("保存"));
    BitBtn5 = button(QStringLiteral("BitBtn5"), QStringLiteral("打印发票"));
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("取消"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn5);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *v = new QVBoxLayout(this);
    v->addWidget(Panel1);
    v->addLayout(edits);
    v->addWidget(Edit12);
    v->addWidget(Edit15);
    v->addLayout(buttons);

    // activated fires only on user choice. The programmatic setCurrentIndex in LoadPayment does
    // not trigger it, which is why LoadPayment calls ComboBox1Change itself.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(Edit11, &QLineEdit::returnPressed, this, &TWinUP_Dlg::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TWinUP_Dlg::BitBtn1Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TWinUP_Dlg::BitBtn5Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TWinUP_Dlg::BitBtn2Click);
}

void TWinUP_Dlg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

// m_loaded and m_id are reset, so saving and printing refuse until a load succeeds.
void TWinUP_Dlg::clearFields()
{
    m_loaded = false;
    m_id = 0;
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12,
                         Edit13, Edit14, Edit15})
        e->clear();
    ComboBox1->setCurrentIndex(0);
    Edit13->setReadOnly(true);
    OldInvoiceFlag.clear();
    OldInvoiceNumber.clear();
    OldAmount.clear();
}

// A failed load returns false with the fields empty except the hidden id, and m_loaded false.
bool TWinUP_Dlg::LoadPayment(int id)
{
    clearFields();
    Edit12->setText(QString::number(id));
    std::optional<Row> r;
    try {
        // The money columns are cast to text, so amounts arrive as exact decimal strings for
        // moneyOpt.
        r = m_session.db().queryOne(QStringLiteral(
            "select usernum, username, man, mdatetime, homework, wa_money::text as wa_money, "
            "oth_money::text as oth_money, znj_money::text as znj_money, wa_num, ys_money::text as ys_money, "
            "all_money::text as all_money, fa_num, ispx, type0 from wa_mx where mid = ?"),
            {id});
    } catch (const DbError &) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("数据库异常错误!"));
        return false;
    }
    if (!r) {
        messenger().error(QStringLiteral("错误"), QStringLiteral("你选择的收费记录不存在!"));
        return false;
    }
    // A NULL or unreadable amount shows as zero.
    auto amount = [&r](const char *col) { return r->moneyOpt(QLatin1String(col)).value_or(Money()); };
    Edit1->setText(r->text(QStringLiteral("usernum")));
    Edit2->setText(r->text(QStringLiteral("username")));
    Edit3->setText(r->text(QStringLiteral("man")));
    Edit4->setText(r->text(QStringLiteral("mdatetime")));
    Edit5->setText(r->text(QStringLiteral("homework")));
    Edit6->setText(records::plainDecimal(amount("wa_money")));
    Edit7->setText(records::plainDecimal(amount("oth_money")));
    Edit8->setText(records::plainDecimal(amount("znj_money")));
    Edit9->setText(r->text(QStringLiteral("wa_num")));
    Edit10->setText(records::plainDecimal(amount("ys_money")));
    m_storedAmount = amount("all_money");
    m_storedIspx = int(r->integer(QStringLiteral("ispx")));
    // A NULL invoice number is kept as an empty string, so up_wmoney receives text and not NULL.
    m_storedInvoice = notNull(r->raw(QStringLiteral("fa_num")));
    Edit11->setText(records::plainDecimal(m_storedAmount));
    Edit13->setText(r->text(QStringLiteral("fa_num")));
    Edit15->setText(Edit11->text());
    // Only ispx 1 means 是; any other value shows 否.
    ComboBox1->setCurrentIndex(m_storedIspx == 1 ? 1 : 0);
    // With 否 this empties the invoice number. The Old snapshots are taken after it, so the log's
    // "原" values match what was on screen.
    ComboBox1Change();
    OldInvoiceFlag = ComboBox1->currentText();
    OldInvoiceNumber = Edit13->text();
    OldAmount = Edit11->text();
    Edit14->setText(records::paymentTypeText(int(r->integer(QStringLiteral("type0")))));
    m_id = id;
    m_loaded = true;
    // Rerun because the prepayment test depends on Edit14, which is only set above; a showEvent
    // that came first saw an empty type.
    FormShow();
    return true;
}

void TWinUP_Dlg::setAmountEditable(bool editable)
{
    Edit11->setReadOnly(!editable);
}

// Decided by the displayed type text, compared with the text of ptPrepayDeduction.
bool TWinUP_Dlg::prepayment() const
{
    return Edit14->text() == records::paymentTypeText(records::ptPrepayDeduction);
}

// For a prepayment deduction the invoice flag, number and printing are locked, and Label15 says
// why.
void TWinUP_Dlg::FormShow()
{
    const bool counter = !prepayment();
    ComboBox1->setEnabled(counter);
    Edit13->setEnabled(counter);
    BitBtn5->setEnabled(counter);
    Label15->setVisible(!counter);
}

void TWinUP_Dlg::ComboBox1Change()
{
    if (ComboBox1->currentIndex() == 0) {
        Edit13->setReadOnly(true);
        Edit13->clear();
    } else {
        Edit13->setReadOnly(false);
    }
}

// The row is returned only while the list's selected row still carries this payment's id, so a
// selection that moved on is never overwritten.
int TWinUP_Dlg::listRow() const
{
    const int row = m_list.selectedDataRow();
    if (row >= 0 && m_list.cell(row, records::cell::id) == QString::number(m_id))
        return row;
    return -1;
}

// For example, id 12 with the flag changed from 否 to 是 gives lines like "流水号[12] 修改内容", then the
// user line, then "开发票:是(原:否)", then the invoice line, each ending in CRLF. The amount line is
// added only when withAmount is set.
QString TWinUP_Dlg::logText(bool withAmount) const
{
    QString t = QStringLiteral("流水号[") + QString::number(m_id) + QStringLiteral("] 修改内容") + kCrLf
        + QStringLiteral("用户信息:[") + Edit1->text() + QStringLiteral("][") + Edit2->text() + QStringLiteral("]")
        + kCrLf + QStringLiteral("开发票:") + ComboBox1->currentText() + QStringLiteral("(原:") + OldInvoiceFlag
        + QStringLiteral(")") + kCrLf + QStringLiteral("发票号:") + Edit13->text() + QStringLiteral("(原:")
        + OldInvoiceNumber + QStringLiteral(")") + kCrLf;
    if (withAmount)
        t += QStringLiteral("实收款:") + Edit11->text() + QStringLiteral("元 (原:") + OldAmount
            + QStringLiteral("元)") + kCrLf;
    return t;
}

void TWinUP_Dlg::BitBtn1Click()
{
    if (!m_loaded)
        return;
    Messenger &m = messenger();
    // Invoicing requires a number that is not blank after trimming.
    if (ComboBox1->currentIndex() == 1 && text::trim(Edit13->text()).isEmpty()) {
        m.info(QStringLiteral("提示"), QStringLiteral("请填写发票号码"));
        return;
    }
    const auto amount = Money::parse(Edit11->text());
    // Refused when unparseable, below zero or above kMaxAmount; zero is accepted.
    if (!amount || *amount < Money() || *amount > kMaxAmount) {
        m.info(QStringLiteral("提示"), QStringLiteral("[实收金额]填写不正确!"));
        return;
    }
    // The text is rewritten in Money's two-decimal form before saving, so the procedures, list
    // cells and log all see the same text.
    Edit11->setText(amount->toFixed2Padded());
    // Code 61 selects the refund module and action texts for the log.
    const bool fromRefunds = m_session.PageCode == 61;
    if (!prepayment()) {
        if (!SaveToPaymentTable())
            return;
    } else {
        // A changed amount goes through up_inmoney_ly, which writes the log
        // row itself; an unchanged one sends nothing and is logged here.
        const bool sent = amount != Money::parse(Edit15->text());
        if (!SaveThroughProcedure())
            return;
        if (!sent) {
            if (fromRefunds)
                m_session.WriteLog(QStringLiteral("退费管理"), QStringLiteral("修改金额"), logText(true));
            else
                m_session.WriteLog(QStringLiteral("收费管理"), QStringLiteral("修改发票"), logText(false));
        }
    }
    // The list total moves by the difference. For example, old 50.00 and new 45.50 add -4.50; when
    // OldAmount cannot be read, the whole new amount is added.
    records::addToTotal(m_list, *amount - records::amountOf(OldAmount).value_or(Money()));
    accept();
}

bool TWinUP_Dlg::SaveToPaymentTable()
{
    Messenger &m = messenger();
    const auto amount = Money::parse(Edit11->text());
    if (!amount)
        return false;
    // ispx is 1 only for 是, and the invoice number is emptied for 否, so no number is stored
    // without the flag.
    const int ispx = ComboBox1->currentIndex() == 1 ? 1 : 0;
    if (ispx == 0)
        Edit13->clear();
    const QString invoice = notNull(text::trim(Edit13->text()));
    const bool fromRefunds = m_session.PageCode == 61;
    // The catalog checks the payment as it was loaded (amount, flag and
    // number), the invoice and the least amount the payment may show, and
    // writes the change and its log row in one transaction.
    ProcResult r;
    try {
        // The arguments, in order: id, customer number, new flag, invoice and amount, then the
        // stored amount, flag and invoice for the check, then operator, module, action and log
        // text. The log text carries the amount line only for refunds.
        r = m_session.db().callProc(
            QStringLiteral("up_wmoney"),
            {QString::number(m_id), text::trim(Edit1->text()), QString::number(ispx), invoice, amount->toSql(),
             m_storedAmount.toSql(), QString::number(m_storedIspx), m_storedInvoice, notNull(m_session.OperatorNum),
             fromRefunds ? QStringLiteral("退费管理") : QStringLiteral("收费管理"),
             fromRefunds ? QStringLiteral("修改金额") : QStringLiteral("修改发票"), logText(fromRefunds)});
    } catch (const DbError &e) {
        // writefailure::text supplies the message, with this text as its fallback.
        m.error(QStringLiteral("错误"), writefailure::text(e, QStringLiteral("数据库异常错误,修改失败!")));
        return false;
    }
    // A refusal from the procedure shows its errs and leaves the stored values and the list
    // untouched.
    if (!r.ok()) {
        m.error(QStringLiteral("错误"), r.errs);
        return false;
    }
    // The stored values now match the database, so a further save in this load is checked against
    // them.
    m_storedAmount = *amount;
    m_storedIspx = ispx;
    m_storedInvoice = invoice;
    const int row = listRow();
    if (row >= 0) {
        m_list.setCell(row, records::cell::amount, Edit11->text());
        m_list.setCell(row, records::cell::extra, Edit13->text());
    }
    return true;
}

// An unchanged amount returns true without calling anything. Otherwise the flag index and the
// amount texts (new in Edit11, old in Edit15) are sent as they stand.
bool TWinUP_Dlg::SaveThroughProcedure()
{
    Messenger &m = messenger();
    const auto amount = Money::parse(Edit11->text());
    if (!amount)
        return false;
    if (amount == Money::parse(Edit15->text()))
        return true;
    ProcResult r;
    try {
        // The catalog writes the log row with the change, under this text.
        r = m_session.db().callProc(QStringLiteral("up_inmoney_ly"),
                                    {QString::number(m_id), text::trim(Edit1->text()),
                                     QString::number(ComboBox1->currentIndex()), text::trim(Edit13->text()),
                                     Edit11->text(), Edit15->text(), logText(true)});
    } catch (const DbError &e) {
        m.error(QStringLiteral("错误"), writefailure::text(e, QStringLiteral("数据库异常错误,修改失败!")));
        return false;
    }
    if (!r.ok()) {
        m.error(QStringLiteral("错误"), r.errs);
        return false;
    }
    const int row = listRow();
    // Only the amount cell changes; the invoice cell is left as it was.
    if (row >= 0)
        m_list.setCell(row, records::cell::amount, Edit11->text());
    return true;
}

// Empty when nothing is loaded or the amount cannot be parsed. The range query below runs outside
// any try, so its errors reach the caller.
std::optional<report::ReportDocument> TWinUP_Dlg::invoice() const
{
    if (!m_loaded)
        return std::nullopt;
    const auto amount = Money::parse(Edit11->text());
    if (!amount)
        return std::nullopt;
    // The lowest start and highest end readings of this payment's wa_kkva rows, or 0 when there
    // are none.
    const auto ends = m_session.db().queryOne(QStringLiteral(
        "select coalesce(min(start_num), 0) as a, coalesce(max(end_num), 0) as b from wa_kkva where post_num = ?"),
        {m_id});
    const QString amountText = text::trim(Edit11->text());

    report::FormLayout f;
    f.pageSize = QPageSize(QPageSize::A5);
    f.orientation = QPageLayout::Landscape;
    f.margins = QMarginsF(12, 10, 12, 10);
    f.addText(QRectF(0, 12, 60, 7), QStringLiteral("日期:[MYDATE]"));
    f.addText(QRectF(64, 12, 60, 7), QStringLiteral("姓名:[Mname]"));
    f.addText(QRectF(128, 12, 58, 7), QStringLiteral("户号:[mnum]"));
    // The widths add up to 186 (40 + 34 + 34 + 34 + 44), the same width as the full-width lines
    // below the table.
    const double widths[] = {40, 34, 34, 34, 44};
    const QStringList heads{QStringLiteral("费用名称"), QStringLiteral("起方"), QStringLiteral("止方"),
                            QStringLiteral("用量"), QStringLiteral("金额(元)")};
    const QList<QStringList> lines{
        {QStringLiteral("自来水费"), QStringLiteral("[LONE]"), QStringLiteral("[LNUMS]"), QStringLiteral("[num]"),
         QStringLiteral("[money]")},
        {QStringLiteral("附加费"), QString(), QString(), QStringLiteral("1"), QStringLiteral("[other]")},
        {QStringLiteral("滞纳金"), QString(), QString(), QStringLiteral("1"), QStringLiteral("[ZNJ]")},
        {QStringLiteral("应收合计"), QString(), QString(), QString(), QStringLiteral("￥[MYDT]")}};
    // The table starts below the header line, which ends at 12 + 7 = 19. With the head row and
    // four lines at 8 each, y ends at 62, so 实收合计 sits at 64 and the signatures at 74.
    double y = 22;
    const double rowH = 8;
    // The first column is centred, the rest right-aligned; every cell is framed, and y moves down
    // one row height after each row.
    auto row = [&](const QStringList &cells, bool bold) {
        double x = 0;
        for (int c = 0; c < cells.size(); ++c) {
            auto &t = f.addText(QRectF(x, y, widths[c], rowH), cells[c], 10.5,
                                c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter, bold);
            t.frame = true;
            x += widths[c];
        }
        y += rowH;
    };
    row(heads, true);
    for (const QStringList &l : lines)
        row(l, false);
    f.addText(QRectF(0, y + 2, 186, 8), QStringLiteral("实收合计：[moneyss]"));
    f.addText(QRectF(0, y + 12, 90, 8), QStringLiteral("收款人:[MANS]"));
    f.addText(QRectF(96, y + 12, 90, 8), QStringLiteral("开票单位:[TITLEX]"));

    // Each setVariable value fills the bracketed placeholder of that name in the layout.
    report::ReportDocument doc(f, QStringLiteral("发票"));
    doc.setVariable(QStringLiteral("TITLEX"), m_session.UnitName);
    doc.setVariable(QStringLiteral("Mnum"), Edit1->text());
    doc.setVariable(QStringLiteral("mname"), Edit2->text());
    // The amount in capital form, followed by its trimmed figure and 元 in brackets.
    doc.setVariable(QStringLiteral("MONEYSS"), MoneyToCapital(*amount) + QStringLiteral("(") + amountText
                                                   + QStringLiteral("元)"));
    doc.setVariable(QStringLiteral("MANS"), m_session.OperatorName);
    doc.setVariable(QStringLiteral("MYDT"), Edit10->text());
    doc.setVariable(QStringLiteral("LNUMS"), ends ? ends->text(QStringLiteral("b")) : QStringLiteral("0"));
    doc.setVariable(QStringLiteral("LONE"), ends ? ends->text(QStringLiteral("a")) : QStringLiteral("0"));
    doc.setVariable(QStringLiteral("money"), Edit6->text());
    doc.setVariable(QStringLiteral("znj"), Edit8->text());
    doc.setVariable(QStringLiteral("other"), Edit7->text());
    doc.setVariable(QStringLiteral("num"), Edit9->text());
    // The first ten characters of the payment time give the date part.
    doc.setVariable(QStringLiteral("MYDATE"), Edit4->text().left(10));
    return doc;
}

// Nothing is shown when invoice() returns empty.
void TWinUP_Dlg::BitBtn5Click()
{
    try {
        if (auto doc = invoice())
            report::show(*doc);
    } catch (const std::exception &) {
        // A print that cannot be made is not reported.
    }
}

void TWinUP_Dlg::BitBtn2Click()
{
    reject();
}
