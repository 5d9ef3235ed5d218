/*
 * Registers new customers through the shared customer form, adding a continuous-entry check box
 * and an auto-number button to it. Each showing empties the fields and proposes a number. Saving
 * runs the form's input check, then a lookup on wa_user by number or meter, then the insert. Only
 * after the insert succeeds does the customer get a row in the page's list, a log entry and a
 * refreshed count label. With continuous entry on, the form clears for the next customer and
 * proposes a fresh number; otherwise it accepts and closes.
 */
#include "adduser_fom.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "common/messenger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace customers;

namespace {

// Caption of the messages this form shows itself.
const QString kHint = QStringLiteral("提示");

} // namespace

// countLabel may be null; a save then skips the count update.
TAdduser_FOM::TAdduser_FOM(Session &session, ReportList &list, QLabel *countLabel, QWidget *parent)
    : TCustomerForm(session, list, parent), m_countLabel(countLabel)
{
    setObjectName(QStringLiteral("Adduser_FOM"));
    setWindowTitle(QStringLiteral("用户资料录入"));
    BitBtn3 = new QPushButton(QStringLiteral("自动编号"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    CheckBox1 = new QCheckBox(QStringLiteral("连续录入资料"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Continuous entry is on from the start, so a save keeps the form open for the next customer.
    CheckBox1->setChecked(true);
    addExtraRow(CheckBox1);
    addButton(BitBtn3);
    setTabChain({CheckBox1, BitBtn3});

    connect(BitBtn3, &QPushButton::clicked, this, &TAdduser_FOM::BitBtn3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TAdduser_FOM::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TAdduser_FOM::BitBtn2Click);
    // FormCreate sets the opening date once per construction, not per showing.
    FormCreate();
}

void TAdduser_FOM::FormCreate()
{
    Date1->setDate(m_session.LocalNow().date());
}

void TAdduser_FOM::FormShow()
{
    resetFields();
    // Each showing ends with a proposed number in Edit1, so the operator can save without pressing
    // 自动编号.
    BitBtn3Click();
}

void TAdduser_FOM::BitBtn3Click()
{
    try {
        // The proposal is built from the session's number prefix and digit count; on a database
        // failure Edit1 keeps what it held and an error is shown.
        Edit1->setText(proposeCustomerNumber(m_session.db(), m_session.UserNumPrefix, m_session.UserNumDigits));
    } catch (const DbError &) {
        messenger().error(kHint, QStringLiteral("数据库异常错误!"));
    }
}

QString TAdduser_FOM::duplicateMessage(const CustomerInput &in) const
{
    // A row with the typed number comes before one that only has the meter.
    const auto row = m_session.db().queryOne(
        QStringLiteral("select usernum, username, watchnum, homework from wa_user"
                       " where usernum = ? or watchnum = ?"
                       " order by (usernum = ?) desc, uid limit 1"),
        {in.usernum, in.watchnum, in.usernum});
    // No row means neither the number nor the meter is taken, and the empty message lets the save
    // go on.
    if (!row)
        return {};
    const QString crlf = QStringLiteral("\r\n");
    const QString detail = crlf + QStringLiteral("---------------------------") + crlf
        + QStringLiteral("用户户号:") + row->text(QStringLiteral("usernum")) + crlf
        + QStringLiteral("用户姓名:") + row->text(QStringLiteral("username")) + crlf
        + QStringLiteral("水表编号:") + row->text(QStringLiteral("watchnum")) + crlf
        + QStringLiteral("家庭住址:") + row->text(QStringLiteral("homework")) + crlf;
    // The chosen row's number differs from the typed one only when the match was by meter alone:
    // typed number 1002 with meter W7 already held by customer 1001 gives the meter message.
    if (row->text(QStringLiteral("usernum")) != in.usernum)
        return QStringLiteral("水表编号有重名:") + detail;
    return QStringLiteral("用户户号有重名:") + detail;
}

void TAdduser_FOM::BitBtn1Click()
{
    const CustomerInput in = input();
    // checkCustomerInput returns the refusal text, empty when the input passes; on a refusal
    // nothing reaches the database.
    const QString refused = checkCustomerInput(in);
    if (!refused.isEmpty()) {
        messenger().info(kHint, refused);
        return;
    }
    try {
        // The duplicate check and the insert share one try, so a failure in either ends the save
        // before any list, log or field change.
        const QString duplicate = duplicateMessage(in);
        if (!duplicate.isEmpty()) {
            messenger().info(kHint, duplicate);
            return;
        }
        // The catalog starts the last reading at the start reading, with no
        // balance, no meter-change carry and no billed day; only its
        // functions move them afterwards.
        m_session.db().exec(
            QStringLiteral("insert into wa_user (usernum, username, mynum, homenum, tel, homework, watchnum,"
                           " stnum, type0, streetid, workerid, type1, dates, bank, banknum, carnum,"
                           " isuse, usbank, texts)"
                           " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {in.usernum, in.username, in.mynum, in.homenum, in.tel, in.homework, in.watchnum,
             in.stnum, in.type0.toInt(), in.streetid.toInt(), in.workerid, in.type1, in.dates,
             in.bank, in.banknum, in.carnum, in.isuse, in.usbank, in.texts});
    } catch (const DbError &e) {
        // Two workstations saving one number: the key refuses the second.
        if (e.sqlState() == QLatin1String("23505"))
            messenger().info(kHint, QStringLiteral("此用户户号有重名"));
        else
            saveFailed(e);
        // On any failure the fields keep what was typed, so the operator can correct and save
        // again.
        return;
    }

    // The list row is built from the input, not read back from the table.
    m_list.addRow(customerRowOf(in));
    m_session.WriteLog(QStringLiteral("用户管理"), QStringLiteral("新增用户"),
                       QStringLiteral("新增户号:") + Edit1->text() + QStringLiteral(",姓名:") + Edit2->text());

    // Ready for the next customer: the number, opening date and bank choice stay.
    for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9})
        e->clear();
    Memo1->clear();
    // The spin boxes and combo boxes go back to fixed starting values; ComboBox1 to ComboBox3 are
    // left with no pick at all.
    SpinEdit1->setValue(3);
    SpinEdit2->setValue(0);
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->setCurrentIndex(-1);
    ComboBox3->setCurrentIndex(-1);
    ComboBox4->setCurrentIndex(0);
    ComboBox5->setCurrentIndex(1);
    // The count is taken from the list after the append, so it includes the new customer.
    if (m_countLabel)
        m_countLabel->setText(countLabelText(m_list.count()));

    if (CheckBox1->isChecked()) {
        BitBtn3Click();
        // The next customer starts at his name.
        Edit2->setFocus();
    } else {
        // With continuous entry off, the form closes with an accepted result after one save.
        accept();
    }
}

void TAdduser_FOM::BitBtn2Click()
{
    close();
}
