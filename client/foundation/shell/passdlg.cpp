#include "passdlg.h"

#include "client/foundation/session.h"
#include "common/messenger.h"
#include "common/text.h"
#include "common/writefailure.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLineEdit *passwordEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setMaxLength(30);
    e->setEchoMode(QLineEdit::Password);
    return e;
}
} // namespace

Tpass_Dlg::Tpass_Dlg(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("pass_Dlg"));
    setWindowTitle(QStringLiteral("密码维护"));
    setModal(true);
    Edit1 = passwordEdit(this);
    Edit2 = passwordEdit(this);
    Edit3 = passwordEdit(this);
    SpeedButton1 = new QPushButton(QStringLiteral("确定"), this);
    SpeedButton2 = new QPushButton(QStringLiteral("取消"), this);
    SpeedButton1->setAutoDefault(false);
    SpeedButton2->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("请输入原密码 "), Edit1);
    form->addRow(QStringLiteral("请输入新密码 "), Edit2);
    form->addRow(QStringLiteral("确认入新密码 "), Edit3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);

    connect(SpeedButton1, &QPushButton::clicked, this, &Tpass_Dlg::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &Tpass_Dlg::SpeedButton2Click);
}

void Tpass_Dlg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void Tpass_Dlg::FormShow()
{
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
}

void Tpass_Dlg::SpeedButton1Click()
{
    if (Edit2->text() != Edit3->text()) {
        messenger().info(QStringLiteral("提示"), QStringLiteral("二次新密码不一致!"));
        return;
    }
    // The operators dialog's rule: an empty or short password would unlock
    // the screen and log in as easily as none.
    if (!text::passwordLongEnough(Edit2->text())) {
        messenger().info(QStringLiteral("提示"), QStringLiteral("密码长度不足5位!请重新输入密码."));
        return;
    }
    // Digests of the trimmed passwords, as the login takes them: a password
    // set here can always log in.
    const QString oldDigest = text::passwordDigest(Edit1->text());
    const QString newDigest = text::passwordDigest(Edit2->text());
    try {
        const auto row = m_session.db().queryOne(QStringLiteral("select operator_set_password(?, ?, ?) as rt"),
                                                 {m_session.OperatorNum, oldDigest, newDigest});
        const qint64 changed = row ? row->integer(QStringLiteral("rt")) : 0;
        if (changed < 0) {
            // Only the operator the catalog knows at this desk changes his own.
            messenger().info(QStringLiteral("提示"), QStringLiteral("你没有此项操作的权限!"));
            return;
        }
        if (changed < 1) {
            messenger().info(QStringLiteral("提示"), QStringLiteral("原用户密码错误,请重新输入!"));
            return;
        }
    } catch (const DbError &e) {
        // Another session holding the operator's row longer than the wait
        // for a lock: nothing was changed.
        messenger().error(QStringLiteral("提示"), writefailure::inUse(e) ? writefailure::kInUse
                                                                        : QStringLiteral("数据库异常错误!"));
        return;
    }
    m_session.OperatorPasswordChanged(newDigest);
    accept();
}

void Tpass_Dlg::SpeedButton2Click()
{
    reject();
}
