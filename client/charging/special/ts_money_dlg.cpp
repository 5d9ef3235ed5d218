/*
 * Charges one unpaid bill in a special way, with the bill's figures edited first. A search by user
 * number fills the customer fields and lists every unpaid bill with its late fee as of today;
 * "提交水费单" copies the selected bill into the editor, whose surcharge lines are built by
 * special::linesFromDetail. "结算费用" runs special::settle on the edited figures and writes the
 * results back, and "收费" settles again, checks a prepaid balance, shows the receipt dialog and
 * calls TS_MONEY, then searches the same user afresh. A non-empty total (Edit12) is what marks the
 * editor as holding a bill; ResetEditor clears it. The dialog opens as shell action code 37.
 */
#include "ts_money_dlg.h"

#include "client/charging/special/ts_print_dlg.h"
#include "client/charging/special/upoth_dlg.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/sessiondialog.h"
#include "client/foundation/shell/dispatch.h"
#include "common/messenger.h"
#include "common/text.h"
#include "common/writefailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

// ---- the dialog ----------------------------------------------------------
//
// ListView1, one row per unpaid bill (ReportList cell k + 1 is sub-item k):
//   caption  reading date           sub 7   late fee as of today
//   sub 0    start reading          sub 8   late fee on "1"/"0"
//   sub 1    end reading            sub 9   late-fee kind
//   sub 2    usage (end - start)    sub 10  late-fee day
//   sub 3    billed volume          sub 11  late-fee value
//   sub 4    unit price             sub 12  surcharge detail XML
//   sub 5    water fee              sub 13  bill id (nid)
//   sub 6    surcharge
// Sub-items 8 to 13 have no column.

namespace {

// The day format used for today's late fee in the list, for the cutoff sent to settle and for
// TS_MONEY.
const QString kDay = QStringLiteral("yyyy-MM-dd");
// Shown when settle refuses the edited figures.
const QString kConvert = QStringLiteral("输入的参数转换错误，请检查修改后的数据值.");

// Columns of LV_OTHER; a line's kind has no column and rides in the user role of the name cell.
enum LineColumn { ColName = 0, ColQuantity = 1, ColMoney = 2, ColAmount = 3 };
constexpr int kKindRole = Qt::UserRole;

// A read-only edit; right alignment is used for the amount fields.
QLineEdit *shownEdit(const QString &name, bool right = false)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    if (right)
        e->setAlignment(Qt::AlignRight);
    return e;
}

// Readings and volume are whole numbers from 0 to 10,000,000.
QSpinBox *readingSpin(const QString &name)
{
    auto *s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(0, 10000000);
    s->setAlignment(Qt::AlignRight);
    return s;
}

// The index of the chosen type is what TS_MONEY receives; index 1, "预存扣款", is the one checked
// against the balance before charging.
const QStringList &paymentTypes()
{
    static const QStringList t{QStringLiteral("现金缴费"), QStringLiteral("预存扣款"), QStringLiteral("银行代扣")};
    return t;
}

} // namespace

TTSMONEY_DLG::TTSMONEY_DLG(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("TSMONEY_DLG"));
    setWindowTitle(QStringLiteral("特殊情况收费(每次只能收取一条水费单的费用)"));
    // Only digits and dots can be typed into the price and late-fee value; whether the text is a
    // number with at most two decimals is decided by special::parseAmount at settle.
    auto *amounts = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), this);

    // ---- search and customer
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // A user number longer than 15 characters cannot be typed.
    Edit1->setMaxLength(15);
    BitBtn1 = new QPushButton(QStringLiteral("查询"));
    Edit2 = shownEdit(QStringLiteral("Edit2"));
    Edit3 = shownEdit(QStringLiteral("Edit3"));
    Edit4 = shownEdit(QStringLiteral("Edit4"));
    Edit5 = shownEdit(QStringLiteral("Edit5"));
    Edit6 = shownEdit(QStringLiteral("Edit6"));
    Edit16 = shownEdit(QStringLiteral("Edit16"), true);
    Edit17 = shownEdit(QStringLiteral("Edit17"));
    auto *customer = new QGroupBox(QStringLiteral("用户信息"));
    auto *cg = new QGridLayout(customer);
    cg->addWidget(new QLabel(QStringLiteral("用户户号")), 0, 0);
    cg->addWidget(Edit1, 0, 1);
    cg->addWidget(BitBtn1, 0, 2);
    const QList<QPair<QString, QLineEdit *>> shown{
        {QStringLiteral("用户编号"), Edit2}, {QStringLiteral("用户姓名"), Edit3}, {QStringLiteral("水表编号"), Edit4},
        {QStringLiteral("联系电话"), Edit5}, {QStringLiteral("家庭住址"), Edit6}, {QStringLiteral("预存余额"), Edit16},
        {QStringLiteral("抄 表 员"), Edit17}};
    for (int i = 0; i < shown.size(); ++i) {
        cg->addWidget(new QLabel(shown[i].first), i + 1, 0);
        cg->addWidget(shown[i].second, i + 1, 1, 1, 2);
    }
    // The stretch row below the last field keeps the fields at the top of the box.
    cg->setRowStretch(int(shown.size()) + 1, 1);

    ListView1 = new ReportList;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // Nine visible columns: the caption and sub-items 0 to 7; sub-items 8 to 13 are kept in the
    // rows without a column.
    ListView1->setColumns({{QStringLiteral("抄表日期"), 85},
                           {QStringLiteral("起方"), 60, Qt::AlignRight},
                           {QStringLiteral("止方"), 60, Qt::AlignRight},
                           {QStringLiteral("用水量"), 55, Qt::AlignRight},
                           {QStringLiteral("实收水量"), 65, Qt::AlignRight},
                           {QStringLiteral("单价(元)"), 65, Qt::AlignRight},
                           {QStringLiteral("水费(元)"), 70, Qt::AlignRight},
                           {QStringLiteral("附加费"), 65, Qt::AlignRight},
                           {QStringLiteral("滞纳金"), 75, Qt::AlignRight}});
    BitBtn2 = new QPushButton(QStringLiteral("提交水费单"));
    auto *bills = new QGroupBox(QStringLiteral("未缴水费单"));
    auto *bv = new QVBoxLayout(bills);
    bv->addWidget(ListView1, 1);
    auto *takeRow = new QHBoxLayout;
    takeRow->addStretch();
    takeRow->addWidget(BitBtn2);
    bv->addLayout(takeRow);

    // ---- editor
    EditorPanel = new QGroupBox(QStringLiteral("水费单修改"));
    EditorPanel->setObjectName(QStringLiteral("EditorPanel"));
    Edit13 = shownEdit(QStringLiteral("Edit13"));
    SpinEdit1 = readingSpin(QStringLiteral("SpinEdit1"));
    SpinEdit2 = readingSpin(QStringLiteral("SpinEdit2"));
    SpinEdit3 = readingSpin(QStringLiteral("SpinEdit3"));
    Edit7 = new QLineEdit;
    Edit7->setObjectName(QStringLiteral("Edit7"));
    Edit7->setAlignment(Qt::AlignRight);
    Edit7->setValidator(amounts);
    CheckBox1 = new QCheckBox(QStringLiteral("启用滞纳金"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("按利率收取"), QStringLiteral("按固定金额"), QStringLiteral("按月收取")});
    // The rate label's text leaves a gap for the value ("固定金额              元(/天)"):
    // it is shown as its two ends around the value's edit.
    RateLabel = new QLabel(this);
    RateLabel->setObjectName(QStringLiteral("RateLabel"));
    RateLabel->setVisible(false);
    RatePrefix = new QLabel;
    RateSuffix = new QLabel;
    Edit8 = new QLineEdit;
    Edit8->setObjectName(QStringLiteral("Edit8"));
    Edit8->setAlignment(Qt::AlignRight);
    Edit8->setValidator(amounts);
    Edit8->setMaximumWidth(80);
    ComboBox2 = new QComboBox;
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // Days 1 to 31, so a day is its index plus one here, at settle and in the charge.
    for (int d = 1; d <= 31; ++d)
        ComboBox2->addItem(QString::number(d));
    LV_OTHER = new QTreeWidget;
    LV_OTHER->setObjectName(QStringLiteral("LV_OTHER"));
    LV_OTHER->setRootIsDecorated(false);
    LV_OTHER->setHeaderLabels({QStringLiteral("附加费名称"), QStringLiteral("数量"), QStringLiteral("单价"),
                               QStringLiteral("金额")});
    // The amount column is the last one and takes the remaining width.
    LV_OTHER->header()->resizeSection(ColName, 110);
    LV_OTHER->header()->resizeSection(ColQuantity, 50);
    LV_OTHER->header()->resizeSection(ColMoney, 55);
    BtnLineAdd = new QPushButton(QStringLiteral("新增"));
    BtnLineEdit = new QPushButton(QStringLiteral("修改"));
    BtnLineDelete = new QPushButton(QStringLiteral("删除"));
    BtnLineAll = new QPushButton(QStringLiteral("全选"));
    Date1 = new TDayEdit;
    Date1->setObjectName(QStringLiteral("Date1"));
    ComboBox3 = new QComboBox;
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->addItems(paymentTypes());
    CheckBox2 = new QCheckBox(QStringLiteral("开发票"));
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    // The invoice number is read-only until "开发票" is checked, and is sent only while it is
    // checked.
    Edit15 = new QLineEdit;
    Edit15->setObjectName(QStringLiteral("Edit15"));
    Edit15->setMaxLength(30);
    // Hidden: holds the bill id (sub-item 13) of the taken bill, sent to TS_MONEY.
    Edit14 = new QLineEdit;
    Edit14->setObjectName(QStringLiteral("Edit14"));
    Edit14->setVisible(false);

    auto *eg = new QGridLayout;
    eg->addWidget(new QLabel(QStringLiteral("抄表日期")), 0, 0);
    eg->addWidget(Edit13, 0, 1);
    eg->addWidget(new QLabel(QStringLiteral("起方")), 1, 0);
    eg->addWidget(SpinEdit1, 1, 1);
    eg->addWidget(new QLabel(QStringLiteral("止方")), 2, 0);
    eg->addWidget(SpinEdit2, 2, 1);
    eg->addWidget(new QLabel(QStringLiteral("实收水量")), 3, 0);
    eg->addWidget(SpinEdit3, 3, 1);
    eg->addWidget(new QLabel(QStringLiteral("单价")), 4, 0);
    eg->addWidget(Edit7, 4, 1);
    eg->setRowStretch(5, 1);
    auto *late = new QGroupBox;
    auto *lg = new QGridLayout(late);
    lg->addWidget(CheckBox1, 0, 0, 1, 2);
    lg->addWidget(new QLabel(QStringLiteral("计费方式")), 1, 0);
    lg->addWidget(ComboBox1, 1, 1);
    auto *rate = new QHBoxLayout;
    rate->addWidget(RatePrefix);
    rate->addWidget(Edit8);
    rate->addWidget(RateSuffix);
    rate->addStretch();
    lg->addLayout(rate, 2, 0, 1, 2);
    auto *day = new QHBoxLayout;
    day->addWidget(new QLabel(QStringLiteral("结算日期为下月的")));
    day->addWidget(ComboBox2);
    day->addWidget(new QLabel(QStringLiteral("号")));
    day->addStretch();
    lg->addLayout(day, 3, 0, 1, 2);
    lg->setRowStretch(4, 1);
    auto *other = new QGroupBox(QStringLiteral("附加费信息"));
    auto *og = new QVBoxLayout(other);
    og->addWidget(LV_OTHER, 1);
    auto *lineButtons = new QHBoxLayout;
    for (QPushButton *b : {BtnLineAdd, BtnLineEdit, BtnLineDelete, BtnLineAll})
        lineButtons->addWidget(b);
    og->addLayout(lineButtons);
    auto *pay = new QGridLayout;
    pay->addWidget(new QLabel(QStringLiteral("滞纳金截止日期")), 0, 0);
    pay->addWidget(Date1, 0, 1);
    pay->addWidget(new QLabel(QStringLiteral("缴费方式")), 1, 0);
    pay->addWidget(ComboBox3, 1, 1);
    pay->addWidget(CheckBox2, 2, 0);
    pay->addWidget(new QLabel(QStringLiteral("发票号码")), 3, 0);
    pay->addWidget(Edit15, 3, 1);
    pay->addWidget(Edit14, 4, 1);
    pay->setRowStretch(5, 1);
    auto *eh = new QHBoxLayout(EditorPanel);
    eh->addLayout(eg);
    eh->addWidget(late);
    eh->addWidget(other, 2);
    eh->addLayout(pay);

    // ---- totals and buttons
    Edit9 = shownEdit(QStringLiteral("Edit9"), true);
    Edit10 = shownEdit(QStringLiteral("Edit10"), true);
    Edit11 = shownEdit(QStringLiteral("Edit11"), true);
    Edit12 = shownEdit(QStringLiteral("Edit12"), true);
    BitBtn3 = new QPushButton(QStringLiteral("结算费用"));
    BitBtn4 = new QPushButton(QStringLiteral("收费"));
    BitBtn5 = new QPushButton(QStringLiteral("退出"));
    auto *totals = new QHBoxLayout;
    const QList<QPair<QString, QLineEdit *>> sums{{QStringLiteral("水费"), Edit9},
                                                   {QStringLiteral("附加费"), Edit10},
                                                   {QStringLiteral("滞纳金"), Edit11},
                                                   {QStringLiteral("应收合计"), Edit12}};
    for (const auto &[label, edit] : sums) {
        totals->addWidget(new QLabel(label));
        totals->addWidget(edit);
    }
    totals->addStretch();
    totals->addWidget(BitBtn3);
    totals->addWidget(BitBtn4);
    totals->addWidget(BitBtn5);

    auto *top = new QHBoxLayout;
    top->addWidget(customer);
    top->addWidget(bills, 1);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top, 1);
    v->addWidget(EditorPanel);
    v->addLayout(totals);
    resize(1000, 680);

    // Both child dialogs are made once and reused; each caller sets their fields before exec.
    TS_PrintDlg = new TTS_PrintDlg(this);
    UPOth_dlg = new TUPOth_dlg(this);

    connect(BitBtn1, &QPushButton::clicked, this, &TTSMONEY_DLG::BitBtn1Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TTSMONEY_DLG::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TTSMONEY_DLG::BitBtn2Click);
    // A lambda because BitBtn3Click returns whether the settle succeeded, which the charge uses.
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, &TTSMONEY_DLG::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TTSMONEY_DLG::BitBtn5Click);
    connect(BtnLineAdd, &QPushButton::clicked, this, &TTSMONEY_DLG::BtnLineAddClick);
    connect(BtnLineEdit, &QPushButton::clicked, this, &TTSMONEY_DLG::BtnLineEditClick);
    connect(BtnLineDelete, &QPushButton::clicked, this, &TTSMONEY_DLG::BtnLineDeleteClick);
    connect(BtnLineAll, &QPushButton::clicked, this, &TTSMONEY_DLG::BtnLineAllClick);
    connect(CheckBox1, &QCheckBox::toggled, this, &TTSMONEY_DLG::UpdateLateFeeControls);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TTSMONEY_DLG::UpdateLateFeeLabel);
    // Keeps the invoice number writable only while an invoice is to be issued.
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { Edit15->setReadOnly(!on); });

    // Called last so the late-fee controls and the rate label match the reset editor before the
    // first show.
    ResetEditor();
}

void TTSMONEY_DLG::showEvent(QShowEvent *event)
{
    // FormShow runs before the base show, so every showing starts with an empty search and an
    // empty, disabled editor.
    FormShow();
    QDialog::showEvent(event);
}

void TTSMONEY_DLG::FormShow()
{
    Edit1->clear();
    for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit16, Edit17})
        e->clear();
    // The reader's name is kept apart for the receipt and must not outlive the customer it belongs
    // to.
    m_reader.clear();
    ListView1->clear();
    ResetEditor();
}

// Disables the editor and clears the total, so settle and charge do nothing until a bill is taken
// again.
void TTSMONEY_DLG::ResetEditor()
{
    EditorPanel->setEnabled(false);
    Edit13->clear();
    SpinEdit1->setValue(0);
    SpinEdit2->setValue(0);
    SpinEdit3->setValue(0);
    LV_OTHER->clear();
    CheckBox1->setChecked(false);
    // The combo's index and the late-fee kind share numbering: the kind is set as an index here,
    // read back from the list as an index and sent as the index.
    ComboBox1->setCurrentIndex(lfkRate);
    ComboBox2->setCurrentIndex(0);
    for (QLineEdit *e : {Edit7, Edit8, Edit9, Edit10, Edit11, Edit12, Edit15, Edit14})
        e->clear();
    CheckBox2->setChecked(false);
    Edit15->setReadOnly(true);
    ComboBox3->setCurrentIndex(0);
    // The cutoff defaults to the session's local date.
    Date1->setDate(m_session.LocalNow().date());
    // Called directly because toggled and currentIndexChanged fire only on a change, and the check
    // box or kind may already hold the reset value.
    UpdateLateFeeControls();
    UpdateLateFeeLabel();
}

void TTSMONEY_DLG::UpdateLateFeeLabel()
{
    static const QStringList labels{QStringLiteral("利率设置              ‰(/天)"),
                                    QStringLiteral("固定金额              元(/天)"),
                                    QStringLiteral("按月收取              元(/月)")};
    const int k = ComboBox1->currentIndex();
    // An index outside the three labels, such as -1 with nothing selected, gives an empty label
    // and so empty ends.
    RateLabel->setText(k >= 0 && k < labels.size() ? labels[k] : QString());
    // "固定金额              元(/天)" splits into "固定金额" and "元(/天)", shown on either side of Edit8.
    const QStringList ends = RateLabel->text().split(u' ', Qt::SkipEmptyParts);
    RatePrefix->setText(ends.value(0));
    RateSuffix->setText(ends.value(1));
}

void TTSMONEY_DLG::UpdateLateFeeControls()
{
    const bool on = CheckBox1->isChecked();
    ComboBox1->setEnabled(on);
    Edit8->setEnabled(on);
    ComboBox2->setEnabled(on);
}

bool TTSMONEY_DLG::editorTaken() const
{
    // Edit12 is filled only when a bill is taken or settled and cleared by ResetEditor, so it
    // stands for "a bill is in the editor".
    return !Edit12->text().isEmpty();
}

// ---- surcharge lines

void TTSMONEY_DLG::fillLine(int row, const special::Line &line)
{
    // The row must exist: callers pass the row just added, the current row, or a row of a settle
    // result of the same length.
    QTreeWidgetItem *item = LV_OTHER->topLevelItem(row);
    item->setText(ColName, line.name);
    item->setText(ColQuantity, line.quantity);
    item->setText(ColMoney, line.money);
    item->setText(ColAmount, line.amount);
    // lines() reads the kind back from here; it is what settle and the surcharge detail use to
    // tell by-volume lines.
    item->setData(ColName, kKindRole, line.kind);
    // The check decides whether the line is summed at settle and written into the detail sent with
    // the charge.
    item->setCheckState(ColName, line.checked ? Qt::Checked : Qt::Unchecked);
    for (int c : {ColQuantity, ColMoney, ColAmount})
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

void TTSMONEY_DLG::addLineRow(const special::Line &line)
{
    auto *item = new QTreeWidgetItem(LV_OTHER);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The new item was appended, so it is the last top-level row.
    fillLine(LV_OTHER->topLevelItemCount() - 1, line);
}

// Reads the lines back as shown, so by-volume amounts are as of the last fill until settle
// recomputes them.
QList<special::Line> TTSMONEY_DLG::lines() const
{
    QList<special::Line> out;
    for (int i = 0; i < LV_OTHER->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = LV_OTHER->topLevelItem(i);
        special::Line l;
        l.checked = item->checkState(ColName) == Qt::Checked;
        l.name = item->text(ColName);
        l.quantity = item->text(ColQuantity);
        l.money = item->text(ColMoney);
        l.amount = item->text(ColAmount);
        l.kind = item->data(ColName, kKindRole).toString();
        out.append(l);
    }
    return out;
}

void TTSMONEY_DLG::setLines(const QList<special::Line> &lines)
{
    // Clearing deletes the old items before the new lines are added in order.
    LV_OTHER->clear();
    for (const special::Line &l : lines)
        addLineRow(l);
}

void TTSMONEY_DLG::BtnLineAddClick()
{
    UPOth_dlg->setWindowTitle(QStringLiteral("新增附加费"));
    UPOth_dlg->Edit1->clear();
    // Opens with skByVolume selected; index 0 of that combo is taken as by volume below.
    UPOth_dlg->ComboBox1->setCurrentIndex(skByVolume);
    UPOth_dlg->Edit7->clear();
    UPOth_dlg->exec();
    // Closing the line dialog without confirming leaves the lines as they were.
    if (!UPOth_dlg->Confirmed)
        return;
    // The quantity uses the volume in the editor now; a price that is no amount gives nullopt and
    // no line is added, without a message.
    const auto line = special::makeLine(text::trim(UPOth_dlg->Edit1->text()), UPOth_dlg->ComboBox1->currentIndex() == 0,
                                        UPOth_dlg->Edit7->text(), SpinEdit3->value());
    if (line)
        addLineRow(*line);
}

void TTSMONEY_DLG::BtnLineEditClick()
{
    QTreeWidgetItem *item = LV_OTHER->currentItem();
    if (!item)
        return;
    const int row = LV_OTHER->indexOfTopLevelItem(item);
    // The current item's row indexes the read-back lines, so old holds that row's name, price,
    // kind and check.
    const special::Line old = lines().value(row);
    UPOth_dlg->setWindowTitle(QStringLiteral("修改附加费"));
    UPOth_dlg->Edit1->setText(old.name);
    // Any kind other than "0" opens as fixed, and a confirmed edit stores it as kind "1".
    UPOth_dlg->ComboBox1->setCurrentIndex(old.byVolume() ? 0 : 1);
    UPOth_dlg->Edit7->setText(old.money);
    UPOth_dlg->exec();
    if (!UPOth_dlg->Confirmed)
        return;
    const auto line = special::makeLine(text::trim(UPOth_dlg->Edit1->text()), UPOth_dlg->ComboBox1->currentIndex() == 0,
                                        UPOth_dlg->Edit7->text(), SpinEdit3->value(), old.checked);
    if (line)
        fillLine(row, *line);
}

void TTSMONEY_DLG::BtnLineDeleteClick()
{
    QTreeWidgetItem *item = LV_OTHER->currentItem();
    if (!item)
        return;
    // Yes is the default button; only an answer of No keeps the line.
    if (messenger().show(QStringLiteral("提示"), Messenger::Icon::Information,
                         QStringLiteral("你确定要删除[") + item->text(ColName) + QStringLiteral("]吗?"),
                         Messenger::Yes | Messenger::No, Messenger::Yes)
        == Messenger::No)
        return;
    // Deleting a QTreeWidgetItem takes it out of the tree.
    delete item;
}

void TTSMONEY_DLG::BtnLineAllClick()
{
    // Checks every line and never unchecks one.
    for (int i = 0; i < LV_OTHER->topLevelItemCount(); ++i)
        LV_OTHER->topLevelItem(i)->setCheckState(ColName, Qt::Checked);
}

void TTSMONEY_DLG::BuildSurchargeXml(QString &Xml) const
{
    // The editor's reading date is written into each block.
    Xml = special::buildSurchargeXml(lines(), Edit13->text());
}

// ---- search and take

void TTSMONEY_DLG::search(const QString &typed)
{
    // The trimmed number is queried, but the error messages show it as typed.
    const QString usernum = text::trim(typed);
    Messenger &m = messenger();
    try {
        const auto c = m_session.db().queryOne(
            QStringLiteral("select u.usernum, u.username, u.watchnum, u.tel, u.homework, u.umoneys, "
                           "coalesce(r.wname, '') as wname "
                           "from wa_user u left join bx_worker r on r.wnum = u.workerid where u.usernum = ?"),
            {usernum});
        // Fields are emptied only after the customer query returned; a query that throws leaves
        // the previous customer showing.
        ListView1->clear();
        for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit16, Edit17})
            e->clear();
        m_reader.clear();
        ResetEditor();
        // An unknown user leaves everything empty and disabled.
        if (!c) {
            m.error(QStringLiteral("错误"), QStringLiteral("用户户号[") + typed + QStringLiteral("]不存在!"));
            return;
        }
        Edit2->setText(c->text(QStringLiteral("usernum")));
        Edit3->setText(c->text(QStringLiteral("username")));
        Edit4->setText(c->text(QStringLiteral("watchnum")));
        Edit5->setText(c->text(QStringLiteral("tel")));
        Edit6->setText(c->text(QStringLiteral("homework")));
        Edit16->setText(c->text(QStringLiteral("umoneys")));
        Edit17->setText(c->text(QStringLiteral("wname")));
        // Kept for the receipt's reader line.
        m_reader = Edit17->text();

        // The listed late fee runs to the session's local date, not to the cutoff; the editor's
        // cutoff is used only at settle.
        const QString today = m_session.LocalNow().date().toString(kDay);
        std::vector<QStringList> rows;
        // Only bills with ly = 1 are listed, oldest reading first and by id within a day; usage
        // and water fee are computed by the query.
        m_session.db().each(
            QStringLiteral("select nid, dates, start_num, end_num, end_num - start_num as usage, use_xt, only_money, "
                           "use_xt * only_money as water, oth_money, zisuse, ztype, zdate, zmoney, xml "
                           "from wa_wnum where ly = 1 and usernum = ? order by dates, nid"),
            {c->text(QStringLiteral("usernum"))}, [&](const Row &r) {
                const Money water = r.money(QStringLiteral("water"));
                const Money surcharge = r.money(QStringLiteral("oth_money"));
                TLateFeeRule rule;
                rule.IsUse = r.flag(QStringLiteral("zisuse"));
                rule.Kind = int(r.integer(QStringLiteral("ztype")));
                rule.Day = int(r.integer(QStringLiteral("zdate")));
                rule.Value = r.money(QStringLiteral("zmoney"));
                const QString date = r.text(QStringLiteral("dates"));
                // The row follows the column table above: caption, then sub-items 0 to 13.
                rows.push_back({date, r.text(QStringLiteral("start_num")), r.text(QStringLiteral("end_num")),
                                r.text(QStringLiteral("usage")), r.text(QStringLiteral("use_xt")),
                                r.text(QStringLiteral("only_money")), water.toString(),
                                r.text(QStringLiteral("oth_money")),
                                tariff::lateFeeText(tariff::CalcLateFee(rule, water + surcharge, date, today)),
                                rule.IsUse ? QStringLiteral("1") : QStringLiteral("0"), QString::number(rule.Kind),
                                QString::number(rule.Day), r.text(QStringLiteral("zmoney")),
                                r.raw(QStringLiteral("xml")), r.text(QStringLiteral("nid"))});
            });
        // Taken before the move, since rows is emptied by it.
        const bool none = rows.empty();
        ListView1->addRows(std::move(rows));
        if (none)
            m.error(QStringLiteral("错误"), QStringLiteral("用户户号[") + typed + QStringLiteral("]没有抄表收费单!"));
    } catch (const DbError &) {
        // The dialog stays as far as it got.
    }
}

void TTSMONEY_DLG::BitBtn1Click()
{
    search(Edit1->text());
}

void TTSMONEY_DLG::BitBtn2Click()
{
    // Negative when no bill row is selected.
    const int row = ListView1->selectedDataRow();
    if (row < 0) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("请选择列表中的某条水费单"));
        return;
    }
    // The editor is reset before the detail is checked, so a refused bill leaves it empty and
    // disabled.
    ResetEditor();
    auto cell = [&](int k) { return ListView1->subItem(row, k); };
    // The billed volume, not the usage, sets the quantity of by-volume lines.
    const qint64 volume = cell(3).toLongLong();
    const auto detail = special::linesFromDetail(cell(12), volume);
    if (!detail) {
        // Charging would lose or misread a line: the bill is not taken.
        messenger().error(QStringLiteral("错误"), QStringLiteral("附加费明细格式错误!"));
        return;
    }
    EditorPanel->setEnabled(true);
    Edit13->setText(ListView1->caption(row));
    SpinEdit1->setValue(cell(0).toInt());
    SpinEdit2->setValue(cell(1).toInt());
    // The usage column is not loaded: the receipt recomputes it as end minus start.
    SpinEdit3->setValue(cell(3).toInt());
    CheckBox1->setChecked(cell(8) == QLatin1String("1"));
    // Called directly in case the check box was already in the loaded state and emitted nothing.
    UpdateLateFeeControls();
    // The stored kind is used as the combo index; the label is refreshed for the same reason as
    // the controls.
    ComboBox1->setCurrentIndex(cell(9).toInt());
    UpdateLateFeeLabel();
    Edit7->setText(cell(4));
    Edit8->setText(cell(11));
    // A cell that is no amount counts as zero in the total.
    const Money water = Money::parse(cell(5)).value_or(Money());
    const Money surcharge = Money::parse(cell(6)).value_or(Money());
    const Money lateFee = Money::parse(cell(7)).value_or(Money());
    Edit9->setText(water.toString());
    Edit10->setText(surcharge.toString());
    // The late fee is shown as the list shows it, while the total adds its parsed value; for
    // example 30.00 + 5.00 + 1.20 gives a total of 36.20.
    Edit11->setText(text::trim(cell(7)));
    // Filling the total marks the editor as holding a bill.
    Edit12->setText((water + surcharge + lateFee).toString());
    Edit14->setText(cell(13));
    // The stored day 1 to 31 becomes index 0 to 30.
    ComboBox2->setCurrentIndex(cell(10).toInt() - 1);
    // Lines are filled last, from the detail parsed above for the billed volume.
    setLines(*detail);
}

// ---- settle and charge

bool TTSMONEY_DLG::BitBtn3Click()
{
    // Nothing to settle without a taken bill.
    if (!editorTaken())
        return false;
    // The late fee runs to the day shown, and to no other.
    if (!acceptDay(Date1, QStringLiteral("滞纳金截止日期不正确!"), QStringLiteral("提示")))
        return false;
    special::SettleInput in;
    in.volume = SpinEdit3->value();
    in.price = Edit7->text();
    in.lateFeeOn = CheckBox1->isChecked();
    in.kind = ComboBox1->currentIndex();
    // Back from index to day, 1 to 31.
    in.day = ComboBox2->currentIndex() + 1;
    in.rate = Edit8->text();
    in.readDate = Edit13->text();
    in.cutoff = Date1->date().toString(kDay);
    in.lines = lines();
    const auto s = special::settle(in);
    // Refused when the price, the late-fee value, a by-volume line's price or a checked line's
    // amount is no amount; the screen then keeps its previous figures.
    if (!s) {
        messenger().error(QStringLiteral("提示"), kConvert);
        return false;
    }
    Edit9->setText(s->water.toString());
    // settle returns the lines in the same order and number as lines(), so each row is rewritten
    // in place with its recomputed quantity and amount.
    for (int i = 0; i < s->lines.size(); ++i)
        fillLine(i, s->lines[i]);
    Edit10->setText(s->surcharge.toString());
    Edit11->setText(s->lateFeeText);
    Edit12->setText(s->total.toString());
    // Without "开发票" the invoice number is emptied.
    if (Edit15->isReadOnly())
        Edit15->clear();
    // On true the totals on screen are those of the edited figures.
    return true;
}

void TTSMONEY_DLG::BitBtn4Click()
{
    if (!editorTaken())
        return;
    // The charge always settles first, so what is charged and printed is freshly settled; a
    // refused settle stops it.
    if (!BitBtn3Click())
        return;
    Messenger &m = messenger();
    const QString total = Edit12->text();
    const Money due = Money::parse(total).value_or(Money());
    // For "预存扣款" the balance as shown since the search must cover the total; a balance that is no
    // amount counts as zero, so 30.00 against 36.20 is refused.
    if (ComboBox3->currentIndex() == 1 && Money::parse(Edit16->text()).value_or(Money()) < due) {
        m.error(QStringLiteral("提示"), QStringLiteral("用户可用的余额[") + Edit16->text()
                                            + QStringLiteral("元]不足以支付应收款[") + total + QStringLiteral("元]"));
        return;
    }

    // The receipt gets the settled figures; its row follows the list's column layout with usage
    // recomputed as end minus start.
    TTS_PrintDlg::Figures &f = TS_PrintDlg->figures;
    f.unitName = m_session.UnitName;
    f.usernum = Edit2->text();
    f.username = Edit3->text();
    f.operatorName = m_session.OperatorName;
    f.reader = m_reader;
    f.paymentText = ComboBox3->currentText();
    f.readDate = Edit13->text();
    f.start = QString::number(SpinEdit1->value());
    f.end = QString::number(SpinEdit2->value());
    f.volume = QString::number(SpinEdit3->value());
    f.price = Edit7->text();
    f.water = Edit9->text();
    f.surcharge = Edit10->text();
    f.lateFee = Edit11->text();
    f.total = total;
    TS_PrintDlg->setRow({f.readDate, f.start, f.end, QString::number(SpinEdit2->value() - SpinEdit1->value()),
                         f.volume, f.price, f.water, f.surcharge, f.lateFee, f.total});
    TS_PrintDlg->exec();
    // Closing the receipt without confirming sends nothing.
    if (!TS_PrintDlg->Confirmed)
        return;

    QString xml;
    BuildSurchargeXml(xml);
    ProcResult r;
    try {
        // The settled total is passed twice; the bill id, the shown balance, the payment type's
        // index and the detail of the checked lines go with the figures and the late-fee rule.
        r = m_session.db().callProc(
            QStringLiteral("TS_MONEY"),
            {Edit2->text(), Edit3->text(), Edit6->text(), m_session.ServerNowText(), Date1->date().toString(kDay),
             Edit9->text(), Edit10->text(), Edit11->text(), total, total, SpinEdit1->value(), SpinEdit2->value(),
             SpinEdit3->value(), text::trim(Edit7->text()), CheckBox1->isChecked() ? 1 : 0, ComboBox1->currentIndex(),
             ComboBox2->currentIndex() + 1, text::trim(Edit8->text()), CheckBox2->isChecked() ? 1 : 0,
             CheckBox2->isChecked() ? Edit15->text() : QString(), m_session.OperatorName, m_session.OperatorNum,
             Edit14->text(), Edit16->text(), ComboBox3->currentIndex(), xml});
    } catch (const DbError &e) {
        // A database failure is reported as writefailure words it, and the editor stays as it was.
        m.error(QStringLiteral("提示"), writefailure::text(e));
        return;
    }
    // A refusal from TS_MONEY shows its trimmed error text.
    if (!r.ok()) {
        m.error(QStringLiteral("错误"), text::trim(r.errs));
        return;
    }
    // Searching the same user again refreshes the customer fields and the bill list and resets the
    // editor.
    Edit1->setText(Edit2->text());
    search(Edit1->text());
}

void TTSMONEY_DLG::BitBtn5Click()
{
    close();
}

void openSpecialCharging(Session &session, QWidget *parent)
{
    execSessionDialog<TTSMONEY_DLG>(session, parent);
}

void registerSpecialCharging(shell::Dispatch &dispatch)
{
    // Shell action code 37 opens the dialog for the acting session.
    dispatch.setCode(37, [](const shell::ActionContext &c) { openSpecialCharging(c.session, c.parent); });
}
