// tapserver: the login server. One instance per user; it lives in the
// notification area and serves logins on UDP port 3535. Without a display
// (QT_QPA_PLATFORM=offscreen) its messages go to standard error.
//
//   tapserver                        run the server (Server.ini beside the program)
//   tapserver --store-settings [--dir DIR] [--owner OWNER_ID] SQL_IP SQL_ID
//                                    write Server.ini (in DIR, default beside the
//                                    program) with the password read from the
//                                    first line of standard input and, with
//                                    --owner, the owner login's password from
//                                    the second, both protected; for set-up
//                                    scripts
#include "servershell.h"

#include "common/messenger.h"
#include "common/runtimedir.h"
#include "common/qttexts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTextStream>

#include <csignal>
#include <functional>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int storeSettings(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(2);
    QString dir = programDirectory();
    QString owner;
    while (args.size() >= 2 && (args[0] == QLatin1String("--dir") || args[0] == QLatin1String("--owner"))) {
        (args[0] == QLatin1String("--dir") ? dir : owner) = args[1];
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fputs("usage: tapserver --store-settings [--dir DIR] [--owner OWNER_ID] SQL_IP SQL_ID"
                   " < password [and owner password on the next line]\n",
                   stderr);
        return 2;
    }
    QTextStream in(stdin);
    const auto line = [&in] {
        QString l = in.readLine();
        if (l.endsWith(u'\r'))
            l.chop(1);
        return l;
    };

    DbSettings s;
    s.server = args[0];
    s.login = args[1];
    s.password = line();
    if (!owner.isEmpty()) {
        s.ownerLogin = owner;
        s.ownerPassword = line();
    }
    if (!SettingsFile(dir).save(s)) {
        std::fprintf(stderr, "tapserver: cannot write the settings in %s\n", qPrintable(dir));
        return 1;
    }
    return 0;
}

// SIGTERM, SIGINT and SIGHUP end the server as "退出" does, so every listed
// client is told.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

void endOnSignals(QObject *owner, const std::function<void()> &end)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, end] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        notifier->setEnabled(false);
        end();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    qttexts::useChinese();
    if (argc > 1 && qstrcmp(argv[1], "--store-settings") == 0)
        return storeSettings(argc, argv);

    // Before any thread: it may set XDG_RUNTIME_DIR.
    runtimedir::ensure();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tapserver"));
    QApplication::setQuitOnLastWindowClosed(false);

    const auto instance = claimSingleInstance();
    if (!instance)
        return 1;

    ServerOptions options;
    options.dir = programDirectory();
    options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    ServerShell shell(options);
    QObject::connect(&shell, &ServerShell::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    endOnSignals(&shell, [&shell] { shell.Form1.closeServer(); });
    shell.start();
    return app.exec();
}
