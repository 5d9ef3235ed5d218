#include "servershell.h"

#include "logline.h"

#include "common/messenger.h"
#include "common/runtimedir.h"

#include <cstdio>

namespace {

ServerServices filled(ServerServices given, TickSource &ticks, ProcessLauncher &launcher,
                      FileChooser &chooser, LocalClock &clock)
{
    if (!given.ticks)
        given.ticks = &ticks;
    if (!given.launcher)
        given.launcher = &launcher;
    if (!given.chooser)
        given.chooser = &chooser;
    if (!given.clock)
        given.clock = &clock;
    return given;
}

} // namespace

ServerShell::ServerShell(ServerOptions options, ServerServices services)
    : m_services(filled(services, m_systemTicks, m_qtLauncher, m_qtChooser, m_systemClock)),
      m_options(std::move(options)),
      settings(m_options.dir),
      loginCheck(service),
      presence(loginCheck, *m_services.ticks, m_options.presence),
      tools(*m_services.launcher),
      Form1(m_options.trayAvailable, m_options.versionHideMs),
      MainForm(presence),
      Setup_Dlg(settings, service, m_options.catalog),
      Back_Dlg(settings, service, tools, *m_services.chooser, *m_services.clock),
      Reset_Dlg(settings, service, tools, *m_services.chooser, m_options.catalog)
{
    const QIcon icon(Form1.Image2);
    for (QWidget *w : {static_cast<QWidget *>(&MainForm), static_cast<QWidget *>(&Setup_Dlg),
                       static_cast<QWidget *>(&Back_Dlg), static_cast<QWidget *>(&Reset_Dlg)})
        w->setWindowIcon(icon);

    Setup_Dlg.setStartupRetry(m_options.connectRetryMs, m_services.report);

    // A database that refuses the programs' login, or on which the login
    // checks cannot end (a lock held elsewhere, a slow, silent or cut
    // database): said in the service window and the log, with the way back;
    // and said again when the checks are answered once more.
    service.listen([this](const ProgramLoginState &s) {
        const QString text = programLoginText(s.kind);
        MainForm.showDatabaseState(text, s.detail);
        if (!text.isEmpty())
            report(QStringLiteral("tapserver: %1: %2").arg(text, s.detail));
        else if (const QString back = programLoginBackText(m_shownState); !back.isEmpty())
            report(QStringLiteral("tapserver: ") + back);
        m_shownState = text.isEmpty() ? ProgramLoginState::Working : s.kind;
    });
    // Every refused login goes to the log with its sender, so that failed
    // password checks (and the lock-outs they cause) can be traced.
    connect(&presence, &PresenceService::loginRefused, this,
            [this](const QString &name, const QHostAddress &address, quint16 port) {
                report(QStringLiteral("tapserver: %1 login refused: operator \"%2\" from %3:%4")
                           .arg(m_services.clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), name,
                                address.toString())
                           .arg(port));
            });

    // Clients admitted after a successful test receive the tested string.
    connect(&Setup_Dlg, &TSetup_Dlg::connectionStringChanged, &presence, &PresenceService::setHandoutString);

    // Failures of the menu's handlers are swallowed; the server goes on.
    const auto guarded = [](auto fn) {
        return [fn] {
            try {
                fn();
            } catch (...) {
            }
        };
    };
    connect(&Form1, &TForm1::showServiceWindow, this, guarded([this] {
        MainForm.show();
        MainForm.raise();
        MainForm.activateWindow();
    }));
    connect(&Form1, &TForm1::openSettings, this, guarded([this] { Setup_Dlg.exec(); }));
    connect(&Form1, &TForm1::openBackup, this, guarded([this] { Back_Dlg.exec(); }));
    connect(&Form1, &TForm1::openRestore, this, guarded([this] { Reset_Dlg.exec(); }));
    connect(&Reset_Dlg, &TReset_Dlg::restored, this, [this] { Form1.closeServer(); });
    connect(&Form1, &TForm1::serverClosing, this, [this] {
        // The dialogs go with the main window.
        Setup_Dlg.hide();
        MainForm.hide();
        emit finished();
    });
}

ServerShell::~ServerShell()
{
    presence.stop();
}

void ServerShell::report(const QString &line) const
{
    // A name from a datagram, the database's words: one line each.
    logline::write(line, m_services.report);
}

void ServerShell::start()
{
    Form1.FormCreate();
    MainForm.FormCreate();
    Setup_Dlg.FormCreate();
    Form1.show();
}

QString instanceLockPath()
{
    return runtimedir::lockPath(QStringLiteral("tapserver.lock"));
}

std::unique_ptr<QLockFile> claimSingleInstance(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the whole run: only a holder that is gone makes it stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(100))
        return lock;
    if (lock->error() != QLockFile::LockFailedError) {
        std::fputs("tapserver: no single-instance lock could be made; running without one\n", stderr);
        return lock;
    }
    messenger().show(QStringLiteral("提示"), Messenger::Icon::Information,
                     QStringLiteral("注意：岚溪水费管理服务器已在运行中!"), Messenger::Ok, Messenger::Ok);
    return nullptr;
}
