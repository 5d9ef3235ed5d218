/*
 * The deposit dialog of navigation code 41 and the two slips it prints. "查询" fills ListView1 from
 * wa_user with customers whose usbank is 0, and a double-click copies one found row into the
 * read-only fields and remembers it in CustomerRowIndex. "收款" asks first, then calls iNMONEY with
 * a request key that stays the same for every try of one customer and amount. readBalance keeps
 * Edit7 and the list's balance cells in step with the catalog. The two prints share checkDeposit
 * and slip and build their forms from slipBody, and FormShow empties the dialog at every showing.
 */
#include "inmoney_dlg.h"

#include "client/foundation/report/capital.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/sessiondialog.h"
#include "client/foundation/shell/dispatch.h"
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
#include <QUuid>
#include <QVBoxLayout>

namespace charging {

namespace {

const QString kHint = QStringLiteral("提示");
const QString kError = QStringLiteral("错误");
const QString kNoCustomer = QStringLiteral("请双击左边的用户表选中相应的用户!");
const QString kBadAmount = QStringLiteral("填写的[本次存款]金额不正确.");

// The columns the search chooser names (program constants).
const QStringList &searchColumns()
{
    // Indexed by ComboBox1's current index, so the order must match the items added to ComboBox1
    // ("用户户号", "用户姓名", "家庭住址"); the chosen name is pasted into the SQL text by arg, so only these
    // constants may ever be placed here.
    static const QStringList c{QStringLiteral("usernum"), QStringLiteral("username"), QStringLiteral("homework")};
    return c;
}

// Read-only display box; right alignment is used for the money figure.
QLineEdit *readOnlyEdit(bool right = false)
{
    auto *e = new QLineEdit;
    e->setReadOnly(true);
    if (right)
        e->setAlignment(Qt::AlignRight);
    return e;
}

// The frame of both slips: the customer over a two-column table of one line.
void slipBody(report::FormLayout &f, double top, const QString &nameLine, const QString &amountHead,
              const QString &amountValue, const QString &totalText)
{
    // 186 is the A5 landscape width of 210 less the two 12 margins set by slipPage; the name
    // column takes 110 and the amount column takes the other 76.
    const double width = 186, nameW = 110;
    f.addText(QRectF(0, top, width, 8), nameLine, 11);
    // The grid starts 11 below the name line: a header row 9 high, the amount row 10 high at +9,
    // the total row 10 high at +19, and the signature line at +34. On the receipt, top 23 puts the
    // grid at 34 and the signatures at 68.
    const double grid = top + 11;
    f.addText(QRectF(0, grid, nameW, 9), amountHead, 11, Qt::AlignCenter).frame = true;
    f.addText(QRectF(nameW, grid, width - nameW, 9), QStringLiteral("金额(元)"), 11, Qt::AlignCenter).frame = true;
    f.addText(QRectF(0, grid + 9, nameW, 10), QStringLiteral("水费预存款"), 11, Qt::AlignCenter).frame = true;
    f.addText(QRectF(nameW, grid + 9, width - nameW, 10), amountValue, 11, Qt::AlignCenter).frame = true;
    f.addText(QRectF(0, grid + 19, width, 10), totalText, 11).frame = true;
    f.addText(QRectF(0, grid + 34, 90, 8), QStringLiteral("收款人:[MANS]"), 11);
    f.addText(QRectF(96, grid + 34, 90, 8), QStringLiteral("开票单位:[TITLEX]"), 11,
              Qt::AlignRight | Qt::AlignVCenter);
}

report::FormLayout slipPage()
{
    report::FormLayout f;
    f.pageSize = QPageSize(QPageSize::A5);
    f.orientation = QPageLayout::Landscape;
    f.margins = QMarginsF(12, 10, 12, 10);
    return f;
}

void slipVariables(report::ReportDocument &doc, const DepositSlip &s)
{
    // Every variable both slips print; each caller then adds the one amount variable its own form
    // names.
    doc.setVariable(QStringLiteral("TITLEX"), s.unitName);
    doc.setVariable(QStringLiteral("Mnum"), s.usernum);
    doc.setVariable(QStringLiteral("mname"), s.username);
    doc.setVariable(QStringLiteral("mans"), s.collector);
    // The capital-numeral text of the amount followed by the box text in brackets; an amount text
    // of "12.50" ends the value with "(12.50元)".
    doc.setVariable(QStringLiteral("MONEYSS"),
                    MoneyToCapital(s.amount) + QStringLiteral("(") + s.amountText + QStringLiteral("元)"));
}

} // namespace

report::ReportDocument depositReceipt(const DepositSlip &slip)
{
    // Title row 12 high at the top, the day at 15, and the body from 23 down.
    report::FormLayout f = slipPage();
    f.addText(QRectF(0, 0, 186, 12), QStringLiteral("[TITLEX]收款收据"), 16, Qt::AlignCenter, true);
    f.addText(QRectF(0, 15, 186, 8), QStringLiteral("日期:[DATE]"), 11);
    slipBody(f, 23, QStringLiteral("姓名:[Mname](户号:[mnum])"), QStringLiteral("收费名称"), QStringLiteral("[texts]"),
             QStringLiteral("合计：[moneyss]"));
    report::ReportDocument doc(f, QStringLiteral("预存收款收据"));
    slipVariables(doc, slip);
    doc.setVariable(QStringLiteral("texts"), slip.amountText);
    return doc;
}

report::ReportDocument depositInvoice(const DepositSlip &slip)
{
    // The invoice has no title: its day sits at 4, and the customer number is right-aligned on the
    // same line as the name at 12.
    report::FormLayout f = slipPage();
    f.addText(QRectF(0, 4, 186, 8), QStringLiteral("日期:[DATE]"), 11);
    f.addText(QRectF(96, 12, 90, 8), QStringLiteral("户号:[mnum]"), 11, Qt::AlignRight | Qt::AlignVCenter);
    slipBody(f, 12, QStringLiteral("姓名:[Mname]"), QStringLiteral("费用名称"), QStringLiteral("[money]"),
             QStringLiteral("实收合计：[moneyss]"));
    report::ReportDocument doc(f, QStringLiteral("预存发票"));
    slipVariables(doc, slip);
    doc.setVariable(QStringLiteral("MONEY"), slip.amountText + QStringLiteral("元"));
    return doc;
}

// The dialog is the search list on the left and the deposit on the right, laid out 3 to 2.
TInmoney_Dlg::TInmoney_Dlg(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("Inmoney_Dlg"));
    setWindowTitle(QStringLiteral("用户预存水费"));

    // ---- left: the search
    ComboBox1 = new QComboBox;
    ComboBox1->addItems({QStringLiteral("用户户号"), QStringLiteral("用户姓名"), QStringLiteral("家庭住址")});
    Edit1 = new QLineEdit;
    BitBtn1 = new QPushButton(QStringLiteral("查询"));
    ListView1 = new ReportList;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumns({{QStringLiteral("用户户号"), 90},
                           {QStringLiteral("用户姓名"), 80},
                           {QStringLiteral("现有金额"), 80, Qt::AlignRight},
                           {QStringLiteral("联系电话"), 100},
                           {QStringLiteral("家庭住址"), 160}});
    auto *search = new QGridLayout;
    search->addWidget(new QLabel(QStringLiteral("查询选项")), 0, 0);
    search->addWidget(ComboBox1, 0, 1);
    search->addWidget(new QLabel(QStringLiteral("关 键 字")), 1, 0);
    search->addWidget(Edit1, 1, 1);
    search->addWidget(BitBtn1, 1, 2);
    search->setColumnStretch(1, 1);
    auto *hint = new QLabel(QStringLiteral("注:双击列表选中用户"));
    hint->setStyleSheet(QStringLiteral("color: red"));
    auto *left = new QVBoxLayout;
    left->addLayout(search);
    left->addWidget(ListView1, 1);
    left->addWidget(hint);

    // ---- right: the deposit
    Edit2 = readOnlyEdit();
    Edit3 = readOnlyEdit();
    Edit4 = readOnlyEdit();
    Edit5 = readOnlyEdit();
    Edit6 = readOnlyEdit();
    auto *customer = new QGroupBox;
    // Disabled as a whole, so none of the customer edits can take focus; they only show the picked
    // row.
    customer->setEnabled(false);
    auto *cg = new QGridLayout(customer);
    const std::pair<const char *, QLineEdit *> fields[] = {
        {"用户户号", Edit2}, {"用户姓名", Edit3}, {"水表编号", Edit4}, {"联系电话", Edit5}, {"家庭住址", Edit6}};
    int line = 0;
    for (const auto &[label, edit] : fields) {
        cg->addWidget(new QLabel(QString::fromUtf8(label)), line, 0);
        cg->addWidget(edit, line, 1);
        ++line;
    }
    Edit7 = readOnlyEdit(true);
    Edit9 = readOnlyEdit();
    auto *balance = new QGroupBox;
    balance->setEnabled(false);
    auto *bl = new QHBoxLayout(balance);
    bl->addWidget(new QLabel(QStringLiteral("原有余额")));
    bl->addWidget(Edit7, 1);
    bl->addWidget(new QLabel(QStringLiteral("元    收费员")));
    bl->addWidget(Edit9, 1);

    Edit8 = new QLineEdit;
    Edit8->setAlignment(Qt::AlignRight);
    // Digits and the point only, typed or pasted.
    Edit8->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), Edit8));
    Edit10 = new QLineEdit;
    Edit10->setMaxLength(30);
    // The invoice number: digits only, at most 30.
    Edit10->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit10));
    auto *amount = new QGridLayout;
    amount->addWidget(new QLabel(QStringLiteral("本次存款")), 0, 0);
    amount->addWidget(Edit8, 0, 1);
    amount->addWidget(new QLabel(QStringLiteral("元")), 0, 2);
    amount->addWidget(new QLabel(QStringLiteral("发票编号")), 1, 0);
    amount->addWidget(Edit10, 1, 1);
    auto *note = new QLabel(QStringLiteral("(注:打印发票后,请记得填写发票编号)"));
    note->setStyleSheet(QStringLiteral("color: red"));
    amount->addWidget(note, 2, 0, 1, 3);

    BitBtn2 = new QPushButton(QStringLiteral("收款"));
    BitBtn6 = new QPushButton(QStringLiteral("打印收据"));
    BitBtn5 = new QPushButton(QStringLiteral("打印发票"));
    BitBtn3 = new QPushButton(QStringLiteral("退出"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn6, BitBtn5, BitBtn3}) {
        // Enter belongs to the edits, never to a button.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn6);
    buttons->addWidget(BitBtn5);
    buttons->addWidget(BitBtn3);

    auto *right = new QVBoxLayout;
    right->addWidget(customer);
    right->addWidget(balance);
    right->addLayout(amount);
    right->addStretch();
    right->addLayout(buttons);

    auto *h = new QHBoxLayout(this);
    h->addLayout(left, 3);
    h->addLayout(right, 2);
    resize(960, 480);

    connect(BitBtn1, &QPushButton::clicked, this, &TInmoney_Dlg::BitBtn1Click);
    // Enter in the keyword box searches, just like the button.
    connect(Edit1, &QLineEdit::returnPressed, this, &TInmoney_Dlg::BitBtn1Click);
    connect(ListView1, &ReportList::rowActivated, this, &TInmoney_Dlg::ListView1DblClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TInmoney_Dlg::BitBtn2Click);
    // Enter in the amount box starts "收款", which still asks before anything is sent.
    connect(Edit8, &QLineEdit::returnPressed, this, &TInmoney_Dlg::BitBtn2Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TInmoney_Dlg::BitBtn6Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TInmoney_Dlg::BitBtn5Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TInmoney_Dlg::BitBtn3Click);
}

void TInmoney_Dlg::showEvent(QShowEvent *event)
{
    // The dialog is reused between showings, so FormShow runs first at every showing to start it
    // empty.
    FormShow();
    QDialog::showEvent(event);
}

void TInmoney_Dlg::FormShow()
{
    // Index 1 is "用户姓名". The request key is not reset here, so a retry in a later showing still
    // sends the same key.
    ComboBox1->setCurrentIndex(1);
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit10})
        e->clear();
    ListView1->clear();
    // No row is picked until the next double-click.
    CustomerRowIndex = -1;
}

void TInmoney_Dlg::ClearFields()
{
    // Unlike FormShow, this keeps the keyword, the found list and CustomerRowIndex, but it does
    // empty the collector.
    for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10})
        e->clear();
}

void TInmoney_Dlg::BitBtn1Click()
{
    const QString keyword = text::trim(Edit1->text());
    if (keyword.isEmpty()) {
        messenger().info(kHint, QStringLiteral("请输入查询关键字!"));
        return;
    }
    // Clamped, so an index of -1 (nothing chosen) searches by usernum.
    const int field = qBound(0, ComboBox1->currentIndex(), int(searchColumns().size()) - 1);
    std::vector<QStringList> rows;
    try {
        // The keyword's own wildcards stay wildcards (no escape character).
        m_session.db().each(QStringLiteral("select usernum, username, umoneys, tel, homework, watchnum from wa_user "
                                           "where %1 ilike ? escape '' and usbank = 0 order by usernum")
                                .arg(searchColumns()[field]),
                            {QStringLiteral("%") + keyword + QStringLiteral("%")}, [&rows](const Row &r) {
                                rows.push_back({r.text(QStringLiteral("usernum")), r.text(QStringLiteral("username")),
                                                r.text(QStringLiteral("umoneys")), r.text(QStringLiteral("tel")),
                                                r.text(QStringLiteral("homework")), r.text(QStringLiteral("watchnum"))});
                            });
    } catch (const DbError &) {
        // The dialog stays as it was.
        return;
    }
    // The list is replaced only after the query has fully succeeded.
    ListView1->clear();
    const bool none = rows.empty();
    ListView1->addRows(std::move(rows));
    // Row numbers from the earlier list no longer apply, and ClearFields drops the picked
    // customer, so a deposit needs a new double-click.
    CustomerRowIndex = -1;
    if (none)
        messenger().info(kHint, QStringLiteral("用户不存在或属于[银行代扣]用户!"));
    ClearFields();
}

void TInmoney_Dlg::ListView1DblClick()
{
    // -1 when nothing, or no data row, is selected.
    const int row = ListView1->selectedDataRow();
    if (row < 0)
        return;
    // Sub-item k is query value k + 1: 0 name, 1 umoneys, 2 tel, 3 homework, 4 watchnum (the
    // hidden meter number).
    Edit2->setText(ListView1->caption(row));
    Edit3->setText(ListView1->subItem(row, 0));
    Edit4->setText(ListView1->subItem(row, 4));
    Edit5->setText(ListView1->subItem(row, 2));
    Edit6->setText(ListView1->subItem(row, 3));
    Edit7->setText(ListView1->subItem(row, 1));
    Edit9->setText(m_session.OperatorName);
    CustomerRowIndex = row;
}

std::optional<Money> TInmoney_Dlg::checkDeposit()
{
    // Only a picked customer is checked, through Edit2, which ListView1DblClick fills.
    if (Edit2->text().isEmpty()) {
        messenger().error(kError, kNoCustomer);
        return std::nullopt;
    }
    const auto amount = Money::parse(Edit8->text());
    if (!amount) {
        messenger().error(kError, kBadAmount);
        return std::nullopt;
    }
    // Written back so that the question, the call, the key and both slips all use one and the same
    // text for the amount.
    Edit8->setText(amount->toFixed2Padded());
    return amount;
}

DepositSlip TInmoney_Dlg::slip(Money amount) const
{
    // The amount text is the box after checkDeposit rewrote it, with blanks trimmed.
    return {m_session.UnitName, Edit2->text(), Edit3->text(), m_session.OperatorName, amount,
            text::trim(Edit8->text())};
}

QString TInmoney_Dlg::readBalance(const QString &usernum)
{
    const auto row = m_session.db().queryOne(QStringLiteral("select umoneys from wa_user where usernum = ?"),
                                             {usernum});
    if (!row)
        return {};
    const QString balance = row->text(QStringLiteral("umoneys"));
    // The fields only while they still show this customer.
    if (Edit2->text() == usernum)
        Edit7->setText(balance);
    // Every list row with this customer number takes the new balance; cell 2 is the "现有金额" column.
    for (int i = 0; i < ListView1->count(); ++i)
        if (ListView1->caption(i) == usernum)
            ListView1->setCell(i, 2, balance);
    return balance;
}

void TInmoney_Dlg::rereadBalance()
{
    try {
        readBalance(Edit2->text());
    } catch (const DbError &) {
        // The operator was told; the fields keep what they showed.
    }
}

QString TInmoney_Dlg::requestKeyFor(const QString &usernum, const QString &amount)
{
    // A new key whenever there is none or the customer or the amount text changed. Two tries of
    // 100.00 for one customer after a failure send the same key, while changing the amount to
    // 100.50 makes a new one. Because checkDeposit runs first, "100" and "100.00" compare in one
    // written form.
    if (m_requestKey.isEmpty() || usernum != m_keyCustomer || amount != m_keyAmount) {
        m_requestKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_keyCustomer = usernum;
        m_keyAmount = amount;
    }
    return m_requestKey;
}

void TInmoney_Dlg::BitBtn2Click()
{
    if (!checkDeposit())
        return;
    const QString crlf = QStringLiteral("\r\n");
    // 50 dashes separate the amount line from the customer's details.
    const QString question = QStringLiteral("你确定收到用户交来的钱,共计[") + Edit8->text() + QStringLiteral("]元了吗?")
        + crlf + QString(50, u'-') + crlf + QStringLiteral("用户户号:") + Edit2->text() + crlf
        + QStringLiteral("用户姓名:") + Edit3->text() + crlf + QStringLiteral("水表编号:") + Edit4->text() + crlf
        + QStringLiteral("联系电话:") + Edit5->text() + crlf + QStringLiteral("家庭住址:") + Edit6->text() + crlf
        + QStringLiteral("原有余额:") + Edit7->text();
    if (messenger().show(kHint, Messenger::Icon::Information, question, Messenger::Yes | Messenger::No,
                         Messenger::Yes)
        != Messenger::Yes)
        return;

    const QString key = requestKeyFor(Edit2->text(), text::trim(Edit8->text()));
    ProcResult r;
    try {
        // The order must match iNMONEY's parameters: customer, amount, operator name and number,
        // server time, invoice number, name, address, and the request key last.
        r = m_session.db().callProc(QStringLiteral("iNMONEY"),
                                    {Edit2->text(), Edit8->text(), m_session.OperatorName, m_session.OperatorNum,
                                     m_session.ServerNowText(), Edit10->text(), Edit3->text(), Edit6->text(), key});
    } catch (const DbError &e) {
        // The key stays: a second "收款" of this customer and amount, in
        // this showing or a later one, deposits nothing and is told so if
        // the first one was recorded. After a lost answer the balance is
        // read again as soon as the catalog can be reached.
        const QString usernum = Edit2->text();
        // When reportLost takes the failure over, its follow-up is readBalance of this customer;
        // otherwise a plain error is shown and the balance is read again at once.
        if (writefailure::reportLost(m_session.db(), e, kHint, this, [this, usernum] { readBalance(usernum); }))
            return;
        messenger().error(kHint, QStringLiteral("数据库异常错误!"));
        rereadBalance();
        return;
    }
    const QString errs = text::trim(r.errs);
    // The catalog had recorded this request already (a try whose answer was
    // lost): its text comes with a balance, and nothing was taken again.
    const bool recorded = errs != QLatin1String("0") && r.mtx;
    // A refusal without a balance keeps the key and the fields, so the operator can correct the
    // input and try again.
    if (errs != QLatin1String("0") && !recorded) {
        messenger().error(kError, errs);
        return;
    }
    // After a success or a recorded try, the next deposit gets a fresh key.
    m_requestKey.clear();
    // Empty when the procedure returned no balance.
    QString balance = r.mtx ? r.mtx->toString() : QString();
    if (recorded) {
        // The balance as it stands now: it may have moved since that deposit.
        try {
            const QString now = readBalance(Edit2->text());
            if (!now.isEmpty())
                balance = now;
        } catch (const DbError &) {
        }
    }
    messenger().info(kHint, (recorded ? errs : QStringLiteral("预存收费完成!")) + crlf + QStringLiteral("用户[")
                                + Edit3->text() + QStringLiteral("]目前共有预存款:") + balance + QStringLiteral("元"));
    // The remembered row takes the balance only while it still holds this customer; a new search
    // in between resets the index to -1.
    if (CustomerRowIndex >= 0 && CustomerRowIndex < ListView1->count()
        && ListView1->caption(CustomerRowIndex) == Edit2->text())
        ListView1->setCell(CustomerRowIndex, 2, balance);
    // The fields are emptied, so another deposit needs a new pick and a new amount.
    ClearFields();
}

void TInmoney_Dlg::BitBtn6Click()
{
    const auto amount = checkDeposit();
    if (!amount)
        return;
    try {
        // Printing records nothing; a print failure is passed over and the dialog stays as it is.
        report::show(depositReceipt(slip(*amount)));
    } catch (const std::exception &) {
    }
}

void TInmoney_Dlg::BitBtn5Click()
{
    const auto amount = checkDeposit();
    if (!amount)
        return;
    try {
        report::show(depositInvoice(slip(*amount)));
    } catch (const std::exception &) {
    }
}

void TInmoney_Dlg::BitBtn3Click()
{
    reject();
}

void openDepositDialog(Session &session, QWidget *parent)
{
    execSessionDialog<TInmoney_Dlg>(session, parent);
}

void registerDeposit(shell::Dispatch &dispatch)
{
    // Navigation code 41 opens the session's deposit dialog over the action's parent.
    dispatch.setCode(41, [](const shell::ActionContext &c) { openDepositDialog(c.session, c.parent); });
}

} // namespace charging
