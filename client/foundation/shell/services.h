#pragma once
// What the shell takes from outside and tests replace: the workstation clock,
// the timer intervals of the login exchange, the login server's port, the
// launcher of outside programs, the program's directory and the way the
// program ends.
#include "client/foundation/session.h"
#include "protocol/protocol.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace shell {

struct Timings {
    int keepOnlineMs = 2000; // keep-online datagram interval after admission
    int replyPollMs = 200;   // how often the reply wait looks at the time
    int replyWaitMs = 2000;  // how long a login reply is waited for
};

// Starts outside programs and opens documents; never through a shell.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts program with its arguments, detached. False when it cannot start.
    virtual bool startProgram(const QString &program, const QStringList &args) = 0;
    // Opens a local document with the desktop's default application.
    virtual bool openDocument(const QString &path) = 0;
};

// QProcess::startDetached and QDesktopServices::openUrl.
class QtLauncher : public Launcher {
public:
    bool startProgram(const QString &program, const QStringList &args) override;
    bool openDocument(const QString &path) override;
};

struct Services {
    const LocalClock *clock = &systemClock();
    Timings timings;
    quint16 serverPort = proto::SERVER_PORT;
    Launcher *launcher = nullptr;     // nullptr: a QtLauncher of the shell's own
    QString programDir;               // empty: the directory of the program
    std::function<void()> endProgram; // empty: QCoreApplication::quit()

    QString configPath() const;       // config.ini beside the program
    QString dir() const;
};

// The desktop calculators tried, in this order.
QStringList calculatorCandidates();
// The first calculator found on the search path (or in paths, when given);
// empty when there is none.
QString findCalculator(const QStringList &paths = {});

// The help document beside the program.
inline const QString kHelpDocument = QStringLiteral("岚溪水费收费管理系统使用说明.doc");

} // namespace shell
