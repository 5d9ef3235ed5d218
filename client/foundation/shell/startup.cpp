/*
 * Runs the client from start to exit: it prepares the runtime directory, builds the QApplication
 * with the shared style, takes the per-user lock, lets the caller fill the dispatch table, then
 * makes the login form and the main window. Termination signals become event-loop calls through a
 * socket pair watched by a QSocketNotifier. They then end the client through the same close path
 * as the user does, and aboutToQuit logs an admitted client out.
 */
#include "startup.h"

#include "form1.h"
#include "form2.h"
#include "common/messenger.h"
#include "common/runtimedir.h"

#include <QApplication>
#include <QLockFile>
#include <QProxyStyle>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace shell {

namespace {

// The read end [0] is watched in the event loop and the write end [1] is written by the signal
// handler. Both stay -1 when socketpair fails.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only one byte is written, because write is async-signal-safe and Qt calls are not. The
    // result is ignored because a handler has nowhere to report it.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM, SIGHUP and SIGINT end the client through its own close path, so
// the server hears the logout.
void installSignalHandlers(QObject *owner, std::function<void()> onTerminate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onTerminate] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        onTerminate();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

class ClientStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QStyle *applicationStyle()
{
    return new ClientStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

QString instanceLockPath()
{
    return runtimedir::lockPath(QStringLiteral("qnwatch.lock"));
}

bool claimSingleInstance(QLockFile &lock)
{
    // Only a living holder counts, however old its lock.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return true;
    // LockFailedError means another process holds the lock. Any other error means the lock file
    // could not be made, and the client then runs without one.
    if (lock.error() != QLockFile::LockFailedError) {
        std::fputs("qnwatch: no single-instance lock could be made; running without one\n", stderr);
        return true;
    }
    messenger().info(QStringLiteral("提示"), QStringLiteral("注意：岚溪水费管理系统已在运行中!"));
    return false;
}

int runClient(int argc, char **argv, const std::function<void(QLockFile &)> &fillDispatch)
{
    // Before any thread: it may set XDG_RUNTIME_DIR.
    runtimedir::ensure();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qnwatch"));
    // Closing the last window does not end the event loop, so the client ends only through
    // explicit exit or quit calls.
    QApplication::setQuitOnLastWindowClosed(false);
    // One look for every window, set once.
    QApplication::setStyle(applicationStyle());

    QLockFile lock(instanceLockPath());
    if (!claimSingleInstance(lock))
        return 1;
    if (fillDispatch)
        fillDispatch(lock);

    Services services;
    TForm1 form1(services);
    TForm2 form2(form1, services);

    // While a session is live, a signal closes the main window with ForceClose set, so its normal
    // close path runs. If the window is already closing, or there is no live session, the loop
    // exits with code 0.
    installSignalHandlers(&app, [&] {
        if (form2.sessionLive() && !form1.closing()) {
            form1.ForceClose = true;
            form1.close();
        } else {
            QCoreApplication::exit(0);
        }
    });
    // Whatever way the program leaves its loop, an admitted client logs out.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form2, [&form2] {
        if (form2.client().state() == LoginClient::State::Admitted)
            form2.Logout();
    });

    form2.show();
    return app.exec();
}

} // namespace shell
