/*
 * Builds the record query's condition dialog and turns what the user set into a
 * records::RecordFilter. The constructor lays out a date period, six ticked conditions, each a
 * checkbox beside its field, and the two buttons. Every showing runs FormShow through showEvent:
 * it resets the period to the server's month so far, reloads the operator names, resets the
 * conditions, and shows or hides the invoice and payment-type rows by the session's PageCode. "查询"
 * checks the period and sets Confirmed before closing. The caller then reads filter(), which turns
 * each ticked box into a set optional.
 */
#include "sel_dlg.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/session.h"
#include "common/database.h"
#include "common/messenger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The payment-type entry that only code 63 adds and codes 34 and 61 remove. filter() maps it to
// records::ptPrepayment, because its list index (3) is not a kind.
const QString kPrepaymentEntry = QStringLiteral("预存余额");

// The object name lets the date edit be found by name, like every other widget here.
TDayEdit *dateEdit(const QString &name)
{
    auto *d = new TDayEdit;
    d->setObjectName(name);
    return d;
}

} // namespace

TSel_Dlg::TSel_Dlg(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("Sel_Dlg"));
    setWindowTitle(QStringLiteral("查询条件"));
    Date1 = dateEdit(QStringLiteral("Date1"));
    Date2 = dateEdit(QStringLiteral("Date2"));
    auto box = [](const QString &name, const QString &caption) {
        auto *c = new QCheckBox(caption);
        c->setObjectName(name);
        return c;
    };
    auto edit = [](const QString &name) {
        auto *e = new QLineEdit;
        e->setObjectName(name);
        e->setMinimumWidth(180);
        return e;
    };
    // A condition counts only while its box is ticked; filter() ignores the field of an unticked
    // box.
    CheckBox1 = box(QStringLiteral("CheckBox1"), QStringLiteral("用户户号"));
    CheckBox2 = box(QStringLiteral("CheckBox2"), QStringLiteral("用户姓名"));
    CheckBox3 = box(QStringLiteral("CheckBox3"), QStringLiteral("家庭住址"));
    CheckBox4 = box(QStringLiteral("CheckBox4"), QStringLiteral("收 费 员"));
    CheckBox5 = box(QStringLiteral("CheckBox5"), QStringLiteral("发 票 号"));
    CheckBox6 = box(QStringLiteral("CheckBox6"), QStringLiteral("缴费方式"));
    Edit1 = edit(QStringLiteral("Edit1"));
    Edit2 = edit(QStringLiteral("Edit2"));
    Edit3 = edit(QStringLiteral("Edit3"));
    Edit5 = edit(QStringLiteral("Edit5"));
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Editable, so an operator missing from the loaded names can still be typed; filter() reads
    // currentText, not an index.
    ComboBox1->setEditable(true);
    ComboBox2 = new QComboBox;
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // Fixed, not editable: for these three entries filter() sends the current index itself as the
    // kind, so their order is 现金缴费 0, 预存扣款 1, 银行代扣 2.
    ComboBox2->setEditable(false);
    ComboBox2->addItems({QStringLiteral("现金缴费"), QStringLiteral("预存扣款"), QStringLiteral("银行代扣")});
    BitBtn1 = new QPushButton(QStringLiteral("查询"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("放弃"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Enter anywhere in the dialog runs the query.
    BitBtn1->setDefault(true);

    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("查询日期从")));
    period->addWidget(Date1);
    period->addWidget(new QLabel(QStringLiteral("至")));
    period->addWidget(Date2);
    period->addStretch();
    auto *g = new QGridLayout;
    // Row r puts the checkbox in column 0 and its field in column 1, so the table order is the
    // order on screen.
    const std::pair<QCheckBox *, QWidget *> rows[] = {{CheckBox1, Edit1}, {CheckBox2, Edit2}, {CheckBox3, Edit3},
                                                      {CheckBox4, ComboBox1}, {CheckBox5, Edit5},
                                                      {CheckBox6, ComboBox2}};
    int r = 0;
    for (const auto &[check, field] : rows) {
        g->addWidget(check, r, 0);
        g->addWidget(field, r, 1);
        ++r;
    }
    auto *note = new QLabel(QStringLiteral("(此处使用多条件模糊查询)"));
    note->setStyleSheet(QStringLiteral("color: red"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(note);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *v = new QVBoxLayout(this);
    v->addLayout(period);
    v->addLayout(g);
    v->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TSel_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TSel_Dlg::BitBtn2Click);
}

// FormShow runs before the base handler, so the dialog is reset before it first paints, on every
// showing.
void TSel_Dlg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TSel_Dlg::FormShow()
{
    // The catalog's day, the day its records carry: past the catalog's
    // midnight the workstation's own date may still be the day before.
    const QDate today = m_session.ServerNow().date();
    // The period runs from the 1st of the server's current month to the server's current day.
    Date1->setDate(QDate(today.year(), today.month(), 1));
    Date2->setDate(today);

    // Cleared first, so repeated showings do not pile up duplicate names.
    ComboBox1->clear();
    try {
        m_session.db().each(QStringLiteral("select mname from bx_manager"), {},
                            [this](const Row &r) { ComboBox1->addItem(r.text(QStringLiteral("mname"))); });
    } catch (const DbError &) {
        // The names are a convenience; a name can still be typed.
    }

    // Only 用户姓名 starts ticked. Because every other box is unticked here, a box that the switch
    // below hides can never carry a condition into filter().
    for (QCheckBox *c : {CheckBox1, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
        c->setChecked(false);
    CheckBox2->setChecked(true);
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit5})
        e->clear();
    // Adding items to an empty combo selects the first one. The index is reset and the edit text
    // emptied so no operator is preset.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
    Confirmed = false;

    const int code = m_session.PageCode;
    // Looked up before the switch; -1 when an earlier showing did not add the entry.
    const int prepayment = ComboBox2->findText(kPrepaymentEntry);
    switch (code) {
    // Both optional conditions are offered, and the prepayment entry is dropped if a showing on
    // code 63 left it in the list.
    case 34:
    case 61:
        CheckBox5->setVisible(true);
        CheckBox6->setVisible(true);
        if (prepayment >= 0)
            ComboBox2->removeItem(prepayment);
        break;
    case 42:
        CheckBox5->setVisible(true);
        CheckBox6->setVisible(false);
        break;
    case 45:
        CheckBox5->setVisible(false);
        CheckBox6->setVisible(false);
        break;
    case 63:
        CheckBox5->setVisible(false);
        CheckBox6->setVisible(true);
        // The count check keeps repeated showings on 63 from adding the entry twice. Codes 34 and
        // 61 remove it, so the count is only ever 3 or 4.
        if (ComboBox2->count() == 3)
            ComboBox2->addItem(kPrepaymentEntry);
        break;
    // Any other code keeps the visibility from the previous showing, or the default visible state
    // on the first one.
    default:
        break;
    }
    // No type is preselected, so a ticked 缴费方式 adds no kind until the user picks one.
    ComboBox2->setCurrentIndex(-1);
    // isVisibleTo(this) reads the state set just above even though FormShow runs before the dialog
    // itself is visible, when isVisible() would report false.
    Edit5->setVisible(CheckBox5->isVisibleTo(this));
    ComboBox2->setVisible(CheckBox6->isVisibleTo(this));
}

void TSel_Dlg::BitBtn1Click()
{
    // A day the calendar has not is asked for again, never read as another.
    if (!acceptDay(Date1, QStringLiteral("查询起始日期不正确."))
        || !acceptDay(Date2, QStringLiteral("查询终止日期不正确.")))
        return;
    // Equal days are accepted; only a start after the end is refused.
    if (Date1->date() > Date2->date()) {
        messenger().error(QStringLiteral("错误"), QStringLiteral("查询起始日期不能大于终于日期."));
        return;
    }
    // Set before accept(), so a caller that checks Confirmed after exec() sees the query
    // confirmed.
    Confirmed = true;
    Date1->setFocus();
    accept();
}

void TSel_Dlg::BitBtn2Click()
{
    reject();
}

// Reads the widgets as they stand, so it is meant to be called after the dialog closes with
// Confirmed set.
records::RecordFilter TSel_Dlg::filter() const
{
    records::RecordFilter f;
    f.from = Date1->date();
    f.to = Date2->date();
    // A ticked box yields its text even when that text is empty, so an empty ticked field still
    // becomes a set condition.
    auto typed = [](const QCheckBox *box, const QString &text) -> std::optional<QString> {
        if (box->isChecked())
            return text;
        return std::nullopt;
    };
    f.usernum = typed(CheckBox1, Edit1->text());
    f.username = typed(CheckBox2, Edit2->text());
    f.homework = typed(CheckBox3, Edit3->text());
    f.man = typed(CheckBox4, ComboBox1->currentText());
    f.faNum = typed(CheckBox5, Edit5->text());
    // The kind needs both a ticked box and a chosen entry. For example, choosing 银行代扣 gives kind
    // 2, while choosing 预存余额 gives ptPrepayment.
    if (CheckBox6->isChecked() && ComboBox2->currentIndex() >= 0) {
        if (ComboBox2->currentText() == kPrepaymentEntry)
            f.kind = records::ptPrepayment;
        else
            f.kind = ComboBox2->currentIndex();
    }
    return f;
}
