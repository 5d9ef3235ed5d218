/*
 * The lock screen: a modal dialog that will not close until the operator's password checks out
 * against the database, or until the operator confirms leaving the program. Every show resets it
 * through FormShow. closeEvent and reject both ask FormCloseQuery, which is true only once
 * Unlocked or m_exiting has been set by one of the two buttons.
 */
#include "lockdlg.h"

#include "client/foundation/session.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLock_Dlg::TLock_Dlg(Session &session, std::function<void()> exitProgram, QWidget *parent)
    : QDialog(parent), m_session(session), m_exitProgram(std::move(exitProgram))
{
    setObjectName(QStringLiteral("Lock_Dlg"));
    setWindowTitle(QStringLiteral("用户锁定中......"));
    setModal(true);
    // No close button on the frame.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    Edit1 = new QLineEdit(this);
    Edit1->setMaxLength(30);
    Edit1->setEchoMode(QLineEdit::Password);
    SpeedButton1 = new QPushButton(QStringLiteral("确定"), this);
    SpeedButton2 = new QPushButton(QStringLiteral("退出系统"), this);
    SpeedButton1->setDefault(true);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("请输入用户密码解锁 "), this));
    row->addWidget(Edit1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    auto *top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addLayout(buttons);

    connect(SpeedButton1, &QPushButton::clicked, this, &TLock_Dlg::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TLock_Dlg::SpeedButton2Click);
    Unlocked = false;
}

void TLock_Dlg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TLock_Dlg::FormShow()
{
    // Reset on every show, so an unlock from an earlier lock does not let this one close.
    Unlocked = false;
    m_exiting = false;
    Edit1->clear();
}

void TLock_Dlg::closeEvent(QCloseEvent *event)
{
    if (FormCloseQuery())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TLock_Dlg::reject()
{
    if (FormCloseQuery())
        QDialog::reject();
}

void TLock_Dlg::SpeedButton1Click()
{
    try {
        // operator_login_ok is given the digest of the typed text. A missing row or a false rt
        // keeps the screen locked.
        const auto row = m_session.db().queryOne(QStringLiteral("select operator_login_ok(?, ?) as rt"),
                                                 {m_session.OperatorNum, text::passwordDigest(Edit1->text())});
        if (!row || !row->flag(QStringLiteral("rt"))) {
            messenger().info(QStringLiteral("提示"), QStringLiteral("原用户密码错误,请重新输入!"));
            return;
        }
    } catch (const DbError &) {
        return; // silent: the screen stays locked
    }
    // Set before accept, so FormCloseQuery lets the closing through.
    Unlocked = true;
    accept();
}

void TLock_Dlg::SpeedButton2Click()
{
    if (!messenger().ask(QStringLiteral("提示"), QStringLiteral("你确定要退出吗?"),
                         Messenger::Icon::Information))
        return;
    // The base reject is called directly, past the override's guard. m_exiting is set first so
    // that a close event arriving during the exit is let through too.
    m_exiting = true;
    QDialog::reject();
    // An empty callback only dismisses the dialog.
    if (m_exitProgram)
        m_exitProgram();
}
