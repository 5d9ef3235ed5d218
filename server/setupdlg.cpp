#include "setupdlg.h"

#include "common/messenger.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kTimedOutWrong = QStringLiteral("与数据库服务器的连接超时,参数可能有误.");
}

TSetup_Dlg::TSetup_Dlg(const SettingsFile &settings, ServiceConnection &service, QString catalog,
                       QWidget *parent)
    : QDialog(parent), m_settings(settings), m_service(service), m_catalog(std::move(catalog)),
      ADOConnection1(QStringLiteral("tapserver-setup-%1").arg(quintptr(this), 0, 16))
{
    setWindowTitle(QStringLiteral("数据库参数设置"));
    setWindowFlag(Qt::WindowStaysOnTopHint);

    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Edit3 = new QLineEdit(this);
    Edit3->setEchoMode(QLineEdit::Password);
    SpeedButton3 = new QPushButton(QStringLiteral("连接测试"), this);
    SpeedButton1 = new QPushButton(QStringLiteral("确定"), this);
    SpeedButton2 = new QPushButton(QStringLiteral("取消"), this);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("SQL服务器IP地址 "), this), 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("SQL服务器账号"), this), 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("SQL服务器密码 "), this), 2, 0);
    grid->addWidget(Edit3, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton3);
    buttons->addStretch();
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    auto *box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addLayout(buttons);

    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    // A password typed again replaces one that could not be opened.
    connect(Edit3, &QLineEdit::textEdited, this, [this] { m_passwordUnreadable = false; });
}

void TSetup_Dlg::loadEdits()
{
    const DbSettings s = m_settings.load();
    Edit1->setText(s.server);
    Edit2->setText(s.login);
    Edit3->setText(s.password);
    m_passwordUnreadable = !s.passwordReadable;
}

bool TSetup_Dlg::TestConnect()
{
    ADOConnection1.close();
    if (m_passwordUnreadable)
        return false;
    const QString s = connstring::build(Edit1->text(), Edit2->text(), Edit3->text(), m_catalog);
    if (!fitsLoginReply(s))
        return false;
    if (!ADOConnection1.openConnectionString(s, nullptr, ServiceConnection::kConnectTimeoutSeconds))
        return false;
    // The test only proves the settings; no session is kept open for it.
    ADOConnection1.close();
    ConnectionString = s;
    emit connectionStringChanged(ConnectionString);
    return true;
}

void TSetup_Dlg::FormCreate()
{
    loadEdits();
    if (Edit1->text().isEmpty()) {
        show();
        return;
    }
    if (TestConnect()) {
        m_service.switchTo(ConnectionString);
        return;
    }
    messenger().show(QStringLiteral("提示"), Messenger::Icon::Error, QStringLiteral("数据库连接参数设置错误!"),
                     Messenger::Ok, Messenger::Ok);
    show();
}

void TSetup_Dlg::FormShow()
{
    loadEdits();
}

void TSetup_Dlg::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TSetup_Dlg::SpeedButton3Click()
{
    if (TestConnect())
        messenger().show(QStringLiteral("提示"), Messenger::Icon::Information, QStringLiteral("测试通过!"),
                         Messenger::Ok, Messenger::Ok);
    else
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Information, kTimedOutWrong, Messenger::Ok,
                         Messenger::Ok);
}

void TSetup_Dlg::SpeedButton1Click()
{
    if (!TestConnect()) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Information, kTimedOutWrong, Messenger::Ok,
                         Messenger::Ok);
        return;
    }
    DbSettings s;
    s.server = Edit1->text();
    s.login = Edit2->text();
    s.password = Edit3->text();
    if (!m_settings.save(s) || !m_service.switchTo(ConnectionString)) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Information,
                         QStringLiteral("与数据库服务器的连接超时."), Messenger::Ok, Messenger::Ok);
        return;
    }
    accept();
}

void TSetup_Dlg::SpeedButton2Click()
{
    reject();
}
