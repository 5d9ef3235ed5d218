/*
 * A modal dialog for the database address, login and password that also drives the server's
 * start-up connection. FormCreate loads the stored settings and tests them through the dialog's
 * own Database. On success it hands the tested connection string to the ServiceConnection;
 * otherwise a repeating timer runs RetryConnect, which tries the stored settings (never the edits)
 * until they open. TestConnect is shared by the test and save buttons, and each success replaces
 * ConnectionString and emits connectionStringChanged. startRetry and stopRetry each write one log
 * line, and in between RetryConnect logs only a reason that differs from the last one logged.
 */
#include "setupdlg.h"

#include "logline.h"

#include "common/messenger.h"
#include "common/text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The message for a failed test, also shown when saving fails at the test step; a failed store or
// switch during save gets its own shorter message.
const QString kTimedOutWrong = QStringLiteral("与数据库服务器的连接超时,参数可能有误.");
}

// The Database is named from this dialog's address in hex, so two dialogs in one process get
// different names; the retry timer is parented to the dialog and is not started here.
TSetup_Dlg::TSetup_Dlg(const SettingsFile &settings, ServiceConnection &service, QString catalog,
                       QWidget *parent)
    : QDialog(parent), m_settings(settings), m_service(service), m_catalog(std::move(catalog)),
      ADOConnection1(QStringLiteral("tapserver-setup-%1").arg(quintptr(this), 0, 16)),
      m_retry(new QTimer(this))
{
    // Until setStartupRetry changes it, the retry runs every kDefaultRetryMs, and startRetry
    // reports this interval in whole seconds.
    m_retry->setInterval(kDefaultRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] { RetryConnect(); });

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

// Reads the stored settings afresh on every call, so text typed but not saved is replaced; it also
// records whether the stored password could be opened, a flag only an edit of Edit3 clears.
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
    // Closes the previous test connection first, so every test starts without an open session,
    // including one that fails early.
    ADOConnection1.close();
    // Checked before building the string: a stored password that could not be opened is refused
    // even though Edit3 shows text, until the operator types in Edit3.
    if (m_passwordUnreadable) {
        m_lastError = QStringLiteral("the stored password cannot be opened with %1").arg(m_settings.keyPath());
        return false;
    }
    const QString s = connstring::build(Edit1->text(), Edit2->text(), Edit3->text(), m_catalog);
    // A string that fitsLoginReply rejects is refused before any connection attempt, so a client
    // is never admitted with a string its reply cannot carry.
    if (!fitsLoginReply(s)) {
        m_lastError = QStringLiteral("the settings do not fit in a login reply");
        return false;
    }
    // On failure openConnectionString fills m_lastError, and ConnectionString keeps the value of
    // the last success.
    if (!ADOConnection1.openConnectionString(s, &m_lastError, ServiceConnection::kConnectTimeoutSeconds))
        return false;
    // The test only proves the settings; no session is kept open for it.
    ADOConnection1.close();
    // Only a successful open reaches here, so ConnectionString and the signal never carry a string
    // that failed to connect.
    ConnectionString = s;
    emit connectionStringChanged(ConnectionString);
    return true;
}

void TSetup_Dlg::FormCreate()
{
    loadEdits();
    // An empty address skips the test altogether: the retries start and the dialog is shown for
    // the operator to fill in.
    if (Edit1->text().isEmpty()) {
        // Settings written later (the set-up script, --store-settings) are
        // taken up without a restart.
        startRetry(QStringLiteral("no database address in %1").arg(m_settings.iniPath()));
        show();
        return;
    }
    // Success needs no dialog: the service connection takes the tested string and no retry starts.
    if (TestConnect()) {
        m_service.switchTo(ConnectionString);
        return;
    }
    // A login the database refuses is said where the service window and
    // the log show it (with the way back).
    if (ADOConnection1.lastConnectFailure() != Database::ConnectFailure::None)
        m_service.noteConnect(ADOConnection1, false, m_lastError);
    // Started before the database (or without a display to repair the
    // settings on): the stored settings are tried again until they work.
    startRetry(m_lastError);
    // The retries are already running while this box waits for an answer, so the stored settings
    // may connect before the operator acts.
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
    // Runs before the base handler on every show, including the show() calls in FormCreate, which
    // therefore reload the edits once more.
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
    // Saving requires a passing test with the edits as typed; a failed test leaves the stored file
    // untouched.
    if (!TestConnect()) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Information, kTimedOutWrong, Messenger::Ok,
                         Messenger::Ok);
        return;
    }
    DbSettings s;
    s.server = Edit1->text();
    s.login = Edit2->text();
    s.password = Edit3->text();
    // Short-circuit: when save fails, switchTo is not called, and in either failure the dialog
    // stays open with any retries still running.
    if (!m_settings.save(s) || !m_service.switchTo(ConnectionString)) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Information,
                         QStringLiteral("与数据库服务器的连接超时."), Messenger::Ok, Messenger::Ok);
        return;
    }
    // Retries stop only after the settings are stored and the service has switched; stopRetry is
    // silent when no retry was running.
    stopRetry();
    accept();
}

void TSetup_Dlg::setStartupRetry(int intervalMs, std::function<void(const QString &)> report)
{
    // Intervals below 1 ms become 1, so 0 or -5 gives 1; startRetry reads the interval again for
    // its message.
    m_retry->setInterval(qMax(1, intervalMs));
    m_report = std::move(report);
}

bool TSetup_Dlg::retrying() const
{
    return m_retry->isActive();
}

void TSetup_Dlg::report(const QString &line) const
{
    // The reasons are the database's and libpq's words (several lines, at
    // times): one line of the log each.
    logline::write(line, m_report);
}

void TSetup_Dlg::startRetry(const QString &why)
{
    // Remembered so that RetryConnect logs again only when its reason differs from this one.
    m_reportedWhy = why;
    // (interval + 999) / 1000 rounds up to whole seconds: 30000 gives 30, 1500 gives 2, and 1
    // gives 1, so the line never says 0 s.
    report(QStringLiteral("tapserver: no database connection (%1); logins are not answered; "
                          "trying the settings in %2 again every %3 s")
               .arg(why, m_settings.iniPath(), QString::number((m_retry->interval() + 999) / 1000)));
    m_retry->start();
}

void TSetup_Dlg::stopRetry()
{
    // Returns early when no retry ran, so the connected line only ever follows a no-connection
    // line.
    if (!m_retry->isActive())
        return;
    m_retry->stop();
    report(QStringLiteral("tapserver: connected to the database; logins are answered"));
}

void TSetup_Dlg::RetryConnect()
{
    // A save through the dialog may have switched the service meanwhile; the retry then ends
    // without a test.
    if (m_service.isOpen()) {
        stopRetry(); // a saved change of the settings connected it meanwhile
        return;
    }
    // The file is read on each tick, so settings written between ticks are used without a restart.
    const DbSettings stored = m_settings.load();
    const QString s = connectionStringOf(stored, m_catalog);
    QString why;
    // Closed before the checks, so no earlier session stays open whichever branch follows.
    ADOConnection1.close();
    // The checks run in the same order as in TestConnect: missing address, unreadable password,
    // rejected string, then the real attempt; the first that applies sets why.
    if (text::trim(stored.server).isEmpty()) {
        why = QStringLiteral("no database address in %1").arg(m_settings.iniPath());
    } else if (!stored.passwordReadable) {
        why = QStringLiteral("the stored password cannot be opened with %1").arg(m_settings.keyPath());
    } else if (!fitsLoginReply(s)) {
        why = QStringLiteral("the settings do not fit in a login reply");
    } else if (ADOConnection1.openConnectionString(s, &why, ServiceConnection::kConnectTimeoutSeconds)) {
        ADOConnection1.close();
        // As at a successful start-up: admitted clients receive this string
        // and the service connection uses it (a service connection that
        // fails now tries again at each login request).
        ConnectionString = s;
        emit connectionStringChanged(ConnectionString);
        m_service.switchTo(ConnectionString);
        stopRetry();
        return;
    } else {
        // Only a failed open attempt is reported to the service; the three earlier reasons are
        // only logged.
        m_service.noteConnect(ADOConnection1, false, why);
    }
    // A repeated reason is logged once: ten ticks failing the same way give a single
    // still-no-connection line, and a changed reason gives another.
    if (why != m_reportedWhy) {
        m_reportedWhy = why;
        report(QStringLiteral("tapserver: still no database connection (%1)").arg(why));
    }
}

void TSetup_Dlg::SpeedButton2Click()
{
    reject();
}
