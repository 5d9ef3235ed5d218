/*
 * Builds the customer form that the add and edit dialogs share: nine length-limited edits, with
 * the apostrophe key dropped in six of them, two spin boxes, six combos, the opening day and the
 * remarks, laid out two fields to a grid row. A subclass adds its own controls with addExtraRow
 * and addButton, and fixes the tab order with setTabChain. resetFields empties the fields and
 * fills the three lookup combos and their companion key lists, which chooseLookups and input()
 * then read by position. input() collects the fields into a CustomerInput, which
 * checkCustomerInput vets and customerRowOf turns into a list row.
 */
#include "customer_form.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace customers {

namespace {

class ApostropheFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows a key press whose text is exactly one apostrophe, so that character
    // never reaches the edit; every other event goes on to the base filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->text() == QLatin1String("'"))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// Text of an edit trimmed of blanks; never a null text, which would reach
// the database as NULL.
QString typed(const QString &s)
{
    const QString t = text::trim(s);
    return t.isNull() ? QStringLiteral("") : t;
}

} // namespace

// Drops C0 controls except the line feed, and the range 0x7f–0x9f; for example "a\tb\r\nc" is
// stored as "ab\nc".
QString storedRemarks(const QString &typed)
{
    QString out;
    out.reserve(typed.size());
    for (const QChar c : typed) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n') || (u >= 0x7f && u < 0xa0))
            continue;
        out += c;
    }
    return out;
}

void dropApostrophes(QLineEdit *edit)
{
    // The filter is parented to the edit, so it is deleted along with it.
    edit->installEventFilter(new ApostropheFilter(edit));
}

QString checkCustomerInput(const CustomerInput &in)
{
    // The six required fields are the ones whose labels the constructor paints red; the checks run
    // in order, and the first that fails gives the message.
    if (in.usernum.isEmpty() || in.username.isEmpty() || in.watchnum.isEmpty() || in.type0.isEmpty()
        || in.streetid.isEmpty() || in.workerid.isEmpty())
        return QStringLiteral("没有完整填写用户资料,红色字标注部分是必填项.");
    // This refuses only when the bank name and the account number are both empty; either one alone
    // passes.
    if (in.usbank == 1 && in.bank.isEmpty() && in.banknum.isEmpty())
        return QStringLiteral("该用户[启用]银行代扣,但银行信息没有完整填写!");
    if (in.dates.isEmpty())
        return QStringLiteral("建档日期无效,请重新选择[建档日期]!");
    return {};
}

// The row shows the names of the chosen lookup entries, not their keys; identity number, household
// size, start reading, card, state, deduction and remarks are left out of it.
QStringList customerRowOf(const CustomerInput &in)
{
    CustomerRowFields f;
    f.dates = in.dates;
    f.usernum = in.usernum;
    f.username = in.username;
    f.watchnum = in.watchnum;
    f.type1 = in.type1;
    f.priceClass = in.className;
    f.reader = in.readerText;
    f.street = in.streetName;
    f.bank = in.bank;
    f.banknum = in.banknum;
    f.tel = in.tel;
    f.homework = in.homework;
    return customerRow(f);
}

TCustomerForm::TCustomerForm(Session &session, ReportList &list, QWidget *parent)
    : QDialog(parent), m_session(session), m_list(list)
{
    auto lineEdit = [this](const char *name, int maxLength, bool noApostrophe) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        // maxLength bounds what can be typed, for example 15 characters for the customer number.
        e->setMaxLength(maxLength);
        if (noApostrophe)
            dropApostrophes(e);
        return e;
    };
    Edit1 = lineEdit("Edit1", 15, true);
    Edit2 = lineEdit("Edit2", 30, false);
    Edit5 = lineEdit("Edit5", 30, true);
    Edit6 = lineEdit("Edit6", 100, true);
    Edit4 = lineEdit("Edit4", 100, false);
    Edit3 = lineEdit("Edit3", 20, true);
    Edit7 = lineEdit("Edit7", 50, false);
    Edit8 = lineEdit("Edit8", 30, true);
    Edit9 = lineEdit("Edit9", 50, true);

    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // Household size runs from 1 to 100000 and starts at 3, the same value resetFields and
    // CustomerInput use.
    SpinEdit1->setRange(1, 100000);
    SpinEdit1->setValue(3);
    SpinEdit2 = new QSpinBox(this);
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    SpinEdit2->setRange(0, 10000000);
    SpinEdit2->setValue(0);

    auto combo = [this](const char *name, const QStringList &items, int index) {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setEditable(false);
        c->addItems(items);
        c->setCurrentIndex(index);
        c->setMinimumContentsLength(12);
        return c;
    };
    // The three lookup combos start empty with nothing chosen; resetFields fills them from the
    // database.
    ComboBox1 = combo("ComboBox1", {}, -1);
    ComboBox2 = combo("ComboBox2", {}, -1);
    ComboBox3 = combo("ComboBox3", {}, -1);
    ComboBox4 = combo("ComboBox4", meterTypeItems(), 0);
    // State starts at index 1 and deduction at index 0, which input() turns into isuse 1 and
    // usbank 0, matching the CustomerInput defaults.
    ComboBox5 = combo("ComboBox5", switchItems(), 1);
    ComboBox6 = combo("ComboBox6", switchItems(), 0);

    Date1 = new TDayEdit(this);
    Date1->setObjectName(QStringLiteral("Date1"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFixedHeight(70);
    Memo1->setTabChangesFocus(true); // Tab moves on; a tab is never typed into the remarks

    BitBtn1 = new QPushButton(QStringLiteral("保存"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("退出"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(10);
    struct Field {
        const char *label;
        QWidget *field;
        bool required;
    };
    const Field fields[] = {
        {"用户户号", Edit1, true},     {"用户姓名", Edit2, true},
        {"身份证号", Edit5, false},    {"家庭人数", SpinEdit1, false},
        {"联系电话", Edit6, false},    {"家庭住址", Edit4, false},
        {"水表编号", Edit3, true},     {"水表类型", ComboBox4, false},
        {"水价类别", ComboBox1, true}, {"街道名称", ComboBox2, true},
        {"水表起方", SpinEdit2, false}, {"抄 表 员", ComboBox3, true},
        {"建档日期", Date1, false},    {"银行名称", Edit7, false},
        {"银行卡号", Edit8, false},    {"磁卡卡号", Edit9, false},
        {"用户状态", ComboBox5, false}, {"银行代扣", ComboBox6, false},
    };
    int i = 0;
    // The array order sets the position: entry i goes to row i/2 with its label in column (i%2)*2;
    // for example entry 9, "街道名称", lands at row 4, label in column 2 and field in column 3.
    for (const Field &f : fields) {
        auto *label = new QLabel(QString::fromUtf8(f.label), this);
        if (f.required)
            label->setStyleSheet(QStringLiteral("color: red;"));
        label->setBuddy(f.field);
        const int row = i / 2, col = (i % 2) * 2;
        m_grid->addWidget(label, row, col, Qt::AlignRight);
        m_grid->addWidget(f.field, row, col + 1);
        ++i;
    }
    // The 18 fields fill rows 0 to 8, so the remarks take row 9 and span the three columns after
    // their label.
    m_grid->addWidget(new QLabel(QStringLiteral("备注"), this), 9, 0, Qt::AlignRight | Qt::AlignTop);
    m_grid->addWidget(Memo1, 9, 1, 1, 3);
    // Only the field columns stretch, so the labels keep their width.
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(3, 1);

    m_extra = new QHBoxLayout;
    m_buttons = new QHBoxLayout;
    m_buttons->addStretch();
    m_buttons->addWidget(BitBtn1);
    m_buttons->addWidget(BitBtn2);
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(m_extra);
    bottom->addStretch();
    bottom->addLayout(m_buttons);

    auto *top = new QVBoxLayout(this);
    top->addLayout(m_grid);
    top->addLayout(bottom);
    setModal(true);
}

void TCustomerForm::addExtraRow(QWidget *w)
{
    m_extra->addWidget(w);
}

void TCustomerForm::addButton(QWidget *b)
{
    // m_buttons starts as stretch, "保存", "退出"; inserting at count()-2 places each added button
    // after the earlier ones and just before "保存".
    m_buttons->insertWidget(m_buttons->count() - 2, b);
}

void TCustomerForm::setTabChain(const QList<QWidget *> &bottom)
{
    QList<QWidget *> chain{Edit1, Edit2, Edit5, SpinEdit1, Edit6, Edit4, Edit3, ComboBox4, ComboBox1, ComboBox2,
                           SpinEdit2, ComboBox3, Date1, Edit7, Edit8, Edit9, ComboBox5, ComboBox6, Memo1};
    chain << bottom << BitBtn1 << BitBtn2;
    // Each pair links one widget to the next, so the whole list becomes one tab chain.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

bool TCustomerForm::resetFields()
{
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9})
        e->clear();
    Memo1->clear();
    SpinEdit1->setValue(3);
    SpinEdit2->setValue(0);
    LookupLists lists;
    bool ok = true;
    try {
        // loadLookupLists writes into lists through the pointer as it reads; if it throws, the
        // assignment is skipped and what it had read so far stays.
        lists = loadLookupLists(m_session.db(), &lists);
    } catch (const DbError &) {
        ok = false; // the lists keep what was read before the failure
    }
    // The combos are refilled even after a failure, so they show the partial lists before the
    // error message appears.
    fillLookup(ComboBox1, ComboBox_z1, lists.classes);
    fillLookup(ComboBox2, ComboBox_z2, lists.streets);
    fillLookup(ComboBox3, ComboBox_z3, lists.readers);
    if (!ok)
        messenger().error(QStringLiteral("提示"), QStringLiteral("数据库异常错误!"));
    return ok;
}

void TCustomerForm::chooseLookups(const QString &type0, const QString &streetid, const QString &workerid)
{
    // Each index is found from the key's position in that combo's companion list.
    ComboBox1->setCurrentIndex(lookupIndex(ComboBox_z1, type0));
    ComboBox2->setCurrentIndex(lookupIndex(ComboBox_z2, streetid));
    ComboBox3->setCurrentIndex(lookupIndex(ComboBox_z3, workerid));
}

CustomerInput TCustomerForm::input() const
{
    CustomerInput in;
    in.usernum = typed(Edit1->text());
    in.username = typed(Edit2->text());
    in.watchnum = typed(Edit3->text());
    in.homework = typed(Edit4->text());
    in.mynum = typed(Edit5->text());
    in.tel = typed(Edit6->text());
    in.bank = typed(Edit7->text());
    in.banknum = typed(Edit8->text());
    in.carnum = typed(Edit9->text());
    in.homenum = SpinEdit1->value();
    in.stnum = SpinEdit2->value();
    // When nothing is chosen the index is -1, and qMax maps it to the first meter type.
    in.type1 = qMax(0, ComboBox4->currentIndex());
    in.type0 = chosenKey(ComboBox1, ComboBox_z1);
    in.streetid = chosenKey(ComboBox2, ComboBox_z2);
    in.workerid = chosenKey(ComboBox3, ComboBox_z3);
    in.className = ComboBox1->currentText();
    in.streetName = ComboBox2->currentText();
    in.readerText = ComboBox3->currentText();
    // Empty while the field holds no day of the calendar: the save is refused.
    const QDate opened = Date1->date();
    // A day that is not valid becomes an empty string, and checkCustomerInput refuses a save on
    // that.
    in.dates = opened.isValid() ? opened.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("");
    // Only index 1 counts as on; any other index, including -1, gives 0.
    in.isuse = ComboBox5->currentIndex() == 1 ? 1 : 0;
    in.usbank = ComboBox6->currentIndex() == 1 ? 1 : 0;
    in.texts = storedRemarks(Memo1->toPlainText());
    if (in.texts.isNull())
        in.texts = QStringLiteral("");
    return in;
}

} // namespace customers
