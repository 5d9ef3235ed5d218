#include "upuser_dlg.h"

#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "common/messenger.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace customers;

namespace {

const QString kHint = QStringLiteral("提示");

} // namespace

TUPUSER_Dlg::TUPUSER_Dlg(Session &session, ReportList &list, QWidget *parent)
    : TCustomerForm(session, list, parent)
{
    setObjectName(QStringLiteral("UPUSER_Dlg"));
    setWindowTitle(QStringLiteral("用户资料修改"));
    Edit1->setReadOnly(true);

    auto nav = [this](const char *name, const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setFixedWidth(36);
        b->setAutoDefault(false);
        addExtraRow(b);
        return b;
    };
    SpeedButton5 = nav("SpeedButton5", QStringLiteral("|◀"), QStringLiteral("第一条"));
    SpeedButton8 = nav("SpeedButton8", QStringLiteral("◀"), QStringLiteral("上一条"));
    SpeedButton9 = nav("SpeedButton9", QStringLiteral("▶"), QStringLiteral("下一条"));
    SpeedButton12 = nav("SpeedButton12", QStringLiteral("▶|"), QStringLiteral("最后一条"));

    connect(SpeedButton5, &QPushButton::clicked, this, &TUPUSER_Dlg::SpeedButton5Click);
    connect(SpeedButton8, &QPushButton::clicked, this, &TUPUSER_Dlg::SpeedButton8Click);
    connect(SpeedButton9, &QPushButton::clicked, this, &TUPUSER_Dlg::SpeedButton9Click);
    connect(SpeedButton12, &QPushButton::clicked, this, &TUPUSER_Dlg::SpeedButton12Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TUPUSER_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TUPUSER_Dlg::BitBtn2Click);
}

bool TUPUSER_Dlg::FormShow()
{
    resetFields();
    Edit2->setFocus(); // the number cannot be edited
    return LoadCustomer();
}

bool TUPUSER_Dlg::LoadCustomer()
{
    const int row = m_list.currentRow();
    const QString usernum = row >= 0 ? m_list.subItem(row, 0) : QString();
    std::optional<Row> r;
    try {
        r = m_session.db().queryOne(
            QStringLiteral("select usernum, username, mynum, homenum, tel, homework, watchnum, stnum,"
                           " type0, streetid, workerid, type1, dates, bank, banknum, carnum, isuse, usbank,"
                           " texts from wa_user where usernum = ?"),
            {usernum});
    } catch (const DbError &) {
        messenger().error(kHint, QStringLiteral("数据库异常错误!"));
        reject();
        return false;
    }
    if (!r) {
        messenger().error(kHint, QStringLiteral("无法找到对应的[用户资料]，它可能已经被其他人删除了。"));
        reject();
        return false;
    }
    Edit1->setText(r->text(QStringLiteral("usernum")));
    Edit2->setText(r->text(QStringLiteral("username")));
    Edit5->setText(r->text(QStringLiteral("mynum")));
    Edit6->setText(r->text(QStringLiteral("tel")));
    Edit4->setText(r->text(QStringLiteral("homework")));
    Edit3->setText(r->text(QStringLiteral("watchnum")));
    Edit7->setText(r->text(QStringLiteral("bank")));
    Edit8->setText(r->text(QStringLiteral("banknum")));
    Edit9->setText(r->text(QStringLiteral("carnum")));
    SpinEdit1->setValue(int(r->integer(QStringLiteral("homenum"), 3)));
    SpinEdit2->setValue(int(r->integer(QStringLiteral("stnum"))));
    chooseLookups(r->text(QStringLiteral("type0")), r->text(QStringLiteral("streetid")),
                  r->text(QStringLiteral("workerid")));
    ComboBox4->setCurrentIndex(r->integer(QStringLiteral("type1")) == 1 ? 1 : 0);
    const QDate opened = QDate::fromString(r->text(QStringLiteral("dates")), QStringLiteral("yyyy-MM-dd"));
    if (opened.isValid())
        Date1->setDate(opened);
    ComboBox5->setCurrentIndex(r->flag(QStringLiteral("isuse")) ? 1 : 0);
    ComboBox6->setCurrentIndex(r->flag(QStringLiteral("usbank")) ? 1 : 0);
    Memo1->setPlainText(r->raw(QStringLiteral("texts")));
    return true;
}

void TUPUSER_Dlg::navigate(int (ReportList::*move)())
{
    if (m_list.currentRow() < 0)
        return;
    // On the first or last row the move finds nowhere to go; the same
    // customer is loaded again.
    (m_list.*move)();
    LoadCustomer();
}

void TUPUSER_Dlg::SpeedButton5Click()
{
    navigate(&ReportList::moveFirst);
}

void TUPUSER_Dlg::SpeedButton8Click()
{
    navigate(&ReportList::movePrior);
}

void TUPUSER_Dlg::SpeedButton9Click()
{
    navigate(&ReportList::moveNext);
}

void TUPUSER_Dlg::SpeedButton12Click()
{
    navigate(&ReportList::moveLast);
}

void TUPUSER_Dlg::BitBtn1Click()
{
    const CustomerInput in = input();
    const QString refused = checkCustomerInput(in);
    if (!refused.isEmpty()) {
        messenger().info(kHint, refused);
        return;
    }
    const Database &db = m_session.db();
    try {
        Transaction tx(db);
        if (!db.queryOne(QStringLiteral("select usernum from wa_user where usernum = ? for update"), {in.usernum})) {
            messenger().info(kHint, QStringLiteral("此用户已删除,无法保存!"));
            return;
        }
        // The number, the balance, the meter-change carry and the last
        // reading's date belong to the catalog's functions. The last reading
        // follows the start reading only while no reading has moved it: it
        // still equals the start, no reading was billed (lastdate empty) and
        // the customer has no reading sheet, bill or meter change.
        db.exec(QStringLiteral(
                    "update wa_user set username = ?, mynum = ?, tel = ?, homework = ?, watchnum = ?,"
                    " bank = ?, banknum = ?, carnum = ?, homenum = ?,"
                    " lastnum = case when lastnum = stnum and lastdate = ''"
                    "   and not exists (select 1 from wa_wnum n where n.usernum = wa_user.usernum)"
                    "   and not exists (select 1 from wa_chnum c where c.usernum = wa_user.usernum)"
                    "   then ? else lastnum end,"
                    " stnum = ?, type0 = ?, streetid = ?, workerid = ?, type1 = ?, dates = ?,"
                    " isuse = ?, usbank = ?, texts = ?"
                    " where usernum = ?"),
                {in.username, in.mynum, in.tel, in.homework, in.watchnum, in.bank, in.banknum, in.carnum,
                 in.homenum, in.stnum, in.stnum, in.type0.toInt(), in.streetid.toInt(), in.workerid, in.type1,
                 in.dates, in.isuse, in.usbank, in.texts, in.usernum});
        tx.commit();
    } catch (const DbError &) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::None,
                         QStringLiteral("数据保存错误,请认真检测录入数据的正确性."), Messenger::Ok, Messenger::Ok);
        return;
    }

    m_session.WriteLog(QStringLiteral("用户管理"), QStringLiteral("修改用户"),
                       QStringLiteral("修改了该用户的资料,户号:") + Edit1->text() + QStringLiteral(",姓名:")
                           + Edit2->text());
    const int row = m_list.currentRow();
    if (row >= 0)
        m_list.setRowCells(row, customerRowOf(in));
    messenger().info(kHint, QStringLiteral("保存成功了!"));
}

void TUPUSER_Dlg::BitBtn2Click()
{
    close();
}
