/*
 * Builds the customer search dialog for both the single-condition form (radio buttons) and the
 * compound form (check boxes). Each condition's selector is kept in m_selectors under the
 * condition's number, next to its input widgets. On "查询" a subclass reads values through valueOf,
 * vets each one through accepted, and passes them to run. run builds the query, fills the shared
 * ReportList, updates the optional count label, and closes the dialog if "查询完自动退出" is ticked.
 * FormShow clears the typed conditions, sets the date range to the current month so far and
 * reloads the three lookup lists.
 */
#include "customer_query_dlg.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "common/messenger.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace customers {

namespace {

const QString kHint = QStringLiteral("提示");

} // namespace

// single picks radio buttons or check boxes as selectors and also sets the group box caption;
// countLabel may be null, which run checks for.
TCustomerQueryDlg::TCustomerQueryDlg(Session &session, ReportList &list, QLabel *countLabel, bool single,
                                     QWidget *parent)
    : QDialog(parent), m_session(session), m_list(list), m_countLabel(countLabel)
{
    auto lineEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    Edit1 = lineEdit("Edit1");
    Edit2 = lineEdit("Edit2");
    Edit3 = lineEdit("Edit3");
    Edit4 = lineEdit("Edit4");
    Edit5 = lineEdit("Edit5");
    auto dateEdit = [this](const char *name) {
        auto *d = new TDayEdit(this);
        d->setObjectName(QLatin1String(name));
        return d;
    };
    Date1 = dateEdit("Date1");
    Date2 = dateEdit("Date2");
    auto combo = [this](const char *name, const QStringList &items, int index) {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setEditable(false);
        c->addItems(items);
        c->setCurrentIndex(index);
        c->setMinimumContentsLength(14);
        return c;
    };
    ComboBox1 = combo("ComboBox1", {}, -1);
    ComboBox2 = combo("ComboBox2", {}, -1);
    ComboBox3 = combo("ComboBox3", {}, -1);
    ComboBox4 = combo("ComboBox4", meterTypeItems(), 0);
    ComboBox5 = combo("ComboBox5", {QStringLiteral("营业部收费"), QStringLiteral("银行代扣")}, 0);
    ComboBox6 = combo("ComboBox6", switchItems(), 1);
    CheckBox1 = new QCheckBox(QStringLiteral("模糊查询"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("查询完自动退出"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setChecked(true);
    BitBtn1 = new QPushButton(QStringLiteral("查询"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button, "查询" is triggered by Enter anywhere in the dialog.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    auto *box = new QGroupBox(single ? QStringLiteral("请选择查询条件(仅能选一项)")
                                     : QStringLiteral("请选择查询条件(可多项选择,但查询速度较慢)"),
                              this);
    auto *grid = new QGridLayout(box);
    int row = 0;
    // A selector's object name is "Cond" followed by the condition's number; when a second input
    // is given, the two sit on one row separated by "至", as a range.
    auto addCondition = [&](Condition c, QWidget *input, QWidget *second = nullptr) {
        QAbstractButton *sel = single ? static_cast<QAbstractButton *>(new QRadioButton(conditionCaption(c), box))
                                      : static_cast<QAbstractButton *>(new QCheckBox(conditionCaption(c), box));
        sel->setObjectName(QStringLiteral("Cond%1").arg(int(c)));
        m_selectors.insert(int(c), sel);
        grid->addWidget(sel, row, 0);
        if (second) {
            auto *h = new QHBoxLayout;
            h->addWidget(input);
            h->addWidget(new QLabel(QStringLiteral("至"), box));
            h->addWidget(second);
            h->addStretch();
            grid->addLayout(h, row, 1);
        } else {
            grid->addWidget(input, row, 1);
        }
        ++row;
    };
    // The five typed conditions, with the fuzzy box under them, then the
    // opening date and the lists.
    addCondition(Condition::Number, Edit1);
    addCondition(Condition::Name, Edit2);
    addCondition(Condition::Meter, Edit3);
    addCondition(Condition::Address, Edit4);
    addCondition(Condition::BankAccount, Edit5);
    auto *fuzzyPanel = new QGroupBox(QStringLiteral("仅以上查询可使用"), box);
    auto *fuzzyLayout = new QHBoxLayout(fuzzyPanel);
    fuzzyLayout->addWidget(CheckBox1);
    fuzzyLayout->addStretch();
    // The fuzzy-search box gets a row of its own across both columns, so the conditions after it
    // start one row lower.
    grid->addWidget(fuzzyPanel, row++, 0, 1, 2);
    addCondition(Condition::Opened, Date1, Date2);
    addCondition(Condition::Street, ComboBox2);
    addCondition(Condition::Reader, ComboBox3);
    addCondition(Condition::MeterType, ComboBox4);
    addCondition(Condition::PriceClass, ComboBox1);
    addCondition(Condition::PayMethod, ComboBox5);
    addCondition(Condition::State, ComboBox6);
    grid->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CheckBox2);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *top = new QVBoxLayout(this);
    top->addWidget(box);
    top->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &TCustomerQueryDlg::BitBtn2Click);
}

void TCustomerQueryDlg::FormShow()
{
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5})
        e->clear();
    const QDate today = m_session.LocalNow().date();
    // For example, on the 17th of a month the range runs from the 1st to the 17th.
    Date1->setDate(QDate(today.year(), today.month(), 1));
    Date2->setDate(today);
    LookupLists lists;
    bool ok = true;
    try {
        // As in the form's reset, a failed read leaves whatever was read so far, and the combos
        // are still refilled before the error is shown.
        lists = loadLookupLists(m_session.db(), &lists);
    } catch (const DbError &) {
        ok = false; // the lists keep what was read before the failure
    }
    fillLookup(ComboBox1, ComboBox_z1, lists.classes);
    fillLookup(ComboBox2, ComboBox_z2, lists.streets);
    fillLookup(ComboBox3, ComboBox_z3, lists.readers);
    if (!ok)
        messenger().error(kHint, QStringLiteral("数据库异常错误!"));
}

void TCustomerQueryDlg::BitBtn2Click()
{
    reject();
}

ConditionValue TCustomerQueryDlg::valueOf(Condition c) const
{
    // Only the member that belongs to the condition is set: text for the typed conditions, from
    // and to for the opening day, a key for the lookups, and an index for the fixed lists.
    ConditionValue v;
    v.condition = c;
    switch (c) {
    case Condition::Number: v.text = Edit1->text(); break;
    case Condition::Name: v.text = Edit2->text(); break;
    case Condition::Meter: v.text = Edit3->text(); break;
    case Condition::Opened:
        v.from = Date1->date();
        v.to = Date2->date();
        break;
    case Condition::Address: v.text = Edit4->text(); break;
    case Condition::BankAccount: v.text = Edit5->text(); break;
    case Condition::Street: v.key = chosenKey(ComboBox2, ComboBox_z2); break;
    case Condition::Reader: v.key = chosenKey(ComboBox3, ComboBox_z3); break;
    case Condition::MeterType: v.index = ComboBox4->currentIndex(); break;
    case Condition::PriceClass: v.key = chosenKey(ComboBox1, ComboBox_z1); break;
    case Condition::PayMethod: v.index = ComboBox5->currentIndex(); break;
    case Condition::State: v.index = ComboBox6->currentIndex(); break;
    }
    return v;
}

bool TCustomerQueryDlg::accepted(const ConditionValue &v) const
{
    // An empty message from checkCondition means the value is accepted.
    const QString refused = checkCondition(v);
    if (refused.isEmpty())
        return true;
    if (v.condition == Condition::Opened) {
        // A refused day range gets a message with no icon, and the first bad day takes the focus,
        // the start day before the end day.
        messenger().show(kHint, Messenger::Icon::None, refused, Messenger::Ok, Messenger::Ok);
        // The wrong day keeps the cursor.
        if (!v.from.isValid())
            Date1->setFocus();
        else if (!v.to.isValid())
            Date2->setFocus();
    } else {
        messenger().info(kHint, refused);
    }
    return false;
}

void TCustomerQueryDlg::run(const QList<ConditionValue> &conditions)
{
    // Whether the search is fuzzy is taken from the box at the moment of each search.
    const CustomerQuery q = buildCustomerQuery(conditions, CheckBox1->isChecked());
    try {
        fillCustomerList(m_session.db(), q, m_list);
    } catch (const DbError &) {
        // On failure the label still shows how many rows the list holds, the dialog stays open and
        // the error is reported.
        if (m_countLabel)
            m_countLabel->setText(countLabelText(m_list.count()));
        messenger().error(kHint, QStringLiteral("数据库异常错误!"));
        return;
    }
    if (m_countLabel)
        m_countLabel->setText(countLabelText(m_list.count()));
    // The dialog is accepted only after a successful fill, and only when auto-close is ticked.
    if (CheckBox2->isChecked())
        accept();
}

} // namespace customers

using namespace customers;

TONEQuery_Dlg::TONEQuery_Dlg(Session &session, ReportList &list, QLabel *countLabel, QWidget *parent)
    : TCustomerQueryDlg(session, list, countLabel, true, parent)
{
    setObjectName(QStringLiteral("ONEQuery_Dlg"));
    setWindowTitle(QStringLiteral("用户资料单项查询"));
    m_group = new QButtonGroup(this);
    // Each button's id in the group is its condition's number, so checkedId maps straight back to
    // a Condition.
    for (Condition c : allConditions())
        m_group->addButton(selector(c), int(c));
    selector(Condition::Opened)->setChecked(true);
}

Condition TONEQuery_Dlg::chosen() const
{
    const int id = m_group->checkedId();
    // checkedId is -1 when no button is checked, and that falls back to the opening-day condition.
    return id >= 0 ? Condition(id) : Condition::Opened;
}

void TONEQuery_Dlg::BitBtn1Click()
{
    const ConditionValue v = valueOf(chosen());
    if (!accepted(v))
        return;
    run({v});
}

TAllQuery_Dlg::TAllQuery_Dlg(Session &session, ReportList &list, QLabel *countLabel, QWidget *parent)
    : TCustomerQueryDlg(session, list, countLabel, false, parent)
{
    setObjectName(QStringLiteral("AllQuery_Dlg"));
    setWindowTitle(QStringLiteral("用户资料复合条件查询"));
}

void TAllQuery_Dlg::BitBtn1Click()
{
    QList<ConditionValue> values;
    // Values are collected in allConditions order, so validation also follows that order.
    for (Condition c : allConditions())
        if (selector(c)->isChecked())
            values << valueOf(c);
    if (values.isEmpty()) {
        messenger().info(kHint, QStringLiteral("请选中至少一个选项!"));
        return;
    }
    // The first refused value stops the search, so no query runs unless every ticked condition
    // passes.
    for (const ConditionValue &v : values)
        if (!accepted(v))
            return;
    run(values);
}
