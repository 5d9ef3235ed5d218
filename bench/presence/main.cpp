// Presence service under load, on loopback only. Two runs:
//
// The default run: the server runs in a child process of its own (this
// program started with --serve): the presence service of tapserver with an
// operator table held in memory, so the figures are the service's own, not
// the database's. The
// parent plays the clients: each logs in (a few requests in flight at a
// time, a lost one asked again after 2000 ms as an operator would) and from
// then on sends keep-online every 2000 ms, as a workstation does, through
// the rounds of logins asked again and for the run of SECONDS after them,
// while a thread floods the server's port with random datagrams. At the end
// every client logs in once more: "already online" means it stayed listed,
// "accepted" means the server had dropped it. Then the server is ended and
// the terminate notices counted.
//
//   bench_presence [--seconds 60] [--clients 1000] [--flood-rate 50000]
//                  [--expiry-ms 30000] [--window 64]
//
// Reported: dropped clients (goal 0), answered logins per second without
// and with the flood (ratio), the server's peak memory against its memory
// before any client (ratio). Only a client never silent for as long as the
// server may keep a silent one (the expiry less the keep-online interval,
// as the bench sent its datagrams) is judged for the dropped clients; those
// left out are counted. The check (no judged client dropped, at least one
// judged, every login answered, every listed client told at the end) ends
// the program with a status other than 0 when it fails; the speeds never
// do. Everything stops by itself.
//
// The catalog run (--catalog, see catalogRun below): the login server as
// tapserver builds it (its windows offscreen, Server.ini, the service
// connection) checking every login in a catalog through operator_login_ok,
// 10,000 and then 50,000 clients, each from an address of its own
// (127.1.x.y, one socket sending from all of them). Reported: logins per
// second against a bare keyed lookup in the same catalog in the same run
// (goal >= 0.5 of it for a client admitted, >= 1.0 for one already online),
// and the server's CPU seconds per 1,000 keep-online datagrams at CLIENTS
// and at CLIENTS + MORE clients, two rounds at each size with MORE clients
// admitted and logged out in between (goal: the same at both, within 25 %);
// a check that fails (a lookup finding nothing, a login unanswered, a
// client lost from the list) ends it with a status other than 0. The
// catalog comes from the variables scripts/test exports (QNW_TEST_PGHOST,
// QNW_TEST_PGPORT, QNW_TEST_CATALOG, QNW_TEST_ROLE[_PASSWORD] for the
// server and the lookups, QNW_TEST_OWNER[_PASSWORD] to add the operators);
// bench/presence/run starts a throwaway cluster for it.
//
//   bench_presence --catalog [--clients 10000] [--more 40000]
//                            [--keep-online 100000] [--keep-rate 20000]
#include "server/presence.h"
#include "server/servershell.h"

#include "common/database.h"
#include "common/runtimedir.h"
#include "common/text.h"
#include "protocol/protocol.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QHash>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace proto;

namespace {

const QString Password = QStringLiteral("bench-pw");

// "C" and four base-36 digits (operator numbers are at most 5 characters):
// C0000, C0001, ..., C000Z, C0010, ... for up to 1,679,616 operators.
QString operatorName(int i)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString n(5, u'C');
    for (int k = 4; k >= 1; --k, i /= 36)
        n[k] = QLatin1Char(digits[i % 36]);
    return n;
}

// ---- the server side -------------------------------------------------------

class MemoryLoginCheck : public LoginCheck {
public:
    explicit MemoryLoginCheck(int operators)
    {
        const QString digest = text::passwordDigest(Password);
        for (int i = 0; i < operators; ++i)
            m_ops.insert(operatorName(i), digest);
    }
    std::optional<bool> admits(const QString &name, const QString &digest) override
    {
        const auto it = m_ops.constFind(text::upper(name));
        return it != m_ops.constEnd() && *it == digest;
    }

private:
    QHash<QString, QString> m_ops;
};

int serve(int clients, int expiryMs, int lifetimeSeconds)
{
    SystemTicks ticks;
    MemoryLoginCheck check(clients);
    auto service = std::make_unique<PresenceService>(
        check, ticks, PresenceOptions{0, expiryMs, quint32(expiryMs)});
    if (!service->start())
        return 1;
    QTextStream out(stdout);
    out << "port " << service->port() << Qt::endl;

    // Ends when standard input closes, or at the latest after its lifetime.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [&] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(lifetimeSeconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    const auto c = service->counters();
    const auto listed = service->clients().size();
    service.reset(); // tells every listed client
    out << "counters datagrams=" << c.datagrams << " dropped=" << c.dropped << " accepted=" << c.accepted
        << " already=" << c.alreadyOnline << " rejected=" << c.rejected << " expired=" << c.expired
        << " listed=" << listed << Qt::endl;
    return 0;
}

// ---- the flood ---------------------------------------------------------------

struct Flood {
    std::atomic<bool> stop{false};
    std::atomic<quint64> sent{0};
    std::thread worker;

    void start(quint16 port, int ratePerSecond, qint64 maxMs)
    {
        worker = std::thread([this, port, ratePerSecond, maxMs] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (fd < 0)
                return;
            // From a host of its own (127.0.0.2): the logins it refuses
            // must not count against the clients' address.
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000002);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
                ::close(fd);
                return;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::mt19937 rng(12345);
            std::uniform_int_distribution<int> byte(0, 255);
            std::uniform_int_distribution<int> length(0, 600);
            char buf[1500];
            QElapsedTimer clock;
            clock.start();
            quint64 n = 0;
            while (!stop.load(std::memory_order_relaxed) && clock.elapsed() < maxMs) {
                // Paced in steps of 1 ms; a rate of 0 means as fast as it goes.
                if (ratePerSecond > 0 && n >= quint64(clock.elapsed() + 1) * quint64(ratePerSecond) / 1000u) {
                    ::usleep(200);
                    continue;
                }
                const int len = length(rng);
                for (int i = 0; i < len; ++i)
                    buf[i] = char(byte(rng));
                // Some look like the server's own kinds, to reach past the first check.
                if (len > 0 && (n % 4) == 0)
                    buf[0] = char(std::array<int, 3>{MSG_LOGIN, MSG_LOGOUT, MSG_KEEP_ONLINE}[n % 3]);
                ::sendto(fd, buf, size_t(len), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
                ++n;
                sent.store(n, std::memory_order_relaxed);
            }
            ::close(fd);
        });
    }
    void finish()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
    }
};

// ---- the clients -------------------------------------------------------------

struct Client {
    QUdpSocket *sock = nullptr;
    QString name;
    qint32 lastStatus = -1; // of the latest reply
    bool waiting = false;
    qint64 sentAt = 0;
    qint64 askedAt = 0; // the first request of the latest login, retries aside
    int terminates = 0;
    // What renews the client at the server (its admission, a keep-online):
    // when the latest was sent, and the longest stretch without one.
    qint64 renewedAt = -1;
    qint64 longestSilence = 0;
    void renew(qint64 now)
    {
        if (renewedAt >= 0)
            longestSilence = std::max(longestSilence, now - renewedAt);
        renewedAt = now;
    }
};

qint64 peakMemoryKiB(qint64 pid, const char *field = "VmHWM:")
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void raiseFileLimit()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

class Bench {
public:
    Bench(int clients, int seconds, int floodRate, int expiryMs, int window)
        : m_count(clients), m_seconds(seconds), m_floodRate(floodRate), m_expiryMs(expiryMs), m_window(window)
    {
    }

    int run()
    {
        raiseFileLimit();
        if (!startServer())
            return 1;
        m_baselineKiB = peakMemoryKiB(m_server.processId(), "VmRSS:");
        if (!makeClients())
            return 1;
        m_clock.start();

        // Admission of every client, then rounds in which every client asks
        // again ("already online" answers: the same check, list scan and
        // reply), first without the flood (the baseline), then with it.
        // Every admitted client keeps online from its admission to the end
        // of the run, each every 2000 ms, spread evenly.
        const double admitRate = admit(0, m_count);
        for (Client &c : m_clients)
            c.renew(c.askedAt);
        QElapsedTimer keeping;
        keeping.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { keepOnlineDue(keeping.elapsed()); });
        tick.start(5);

        double plainRate = 0, floodedRate = 0;
        for (int round = 0; round < kRounds; ++round)
            plainRate += admit(0, m_count) / kRounds;
        m_flood.start(m_port, m_floodRate, qint64(m_seconds) * 1000 + 120000);
        QElapsedTimer flooded;
        flooded.start();
        for (int round = 0; round < kRounds; ++round)
            floodedRate += admit(0, m_count) / kRounds;

        // Keep-online alone for the run.
        const qint64 runFrom = keeping.elapsed(), sentBefore = m_keepOnlines;
        const qint64 runMs = qint64(m_seconds) * 1000;
        wait([&] { return keeping.elapsed() >= runFrom + runMs; }, runMs + 5000);
        tick.stop();
        keepOnlineDue(runFrom + runMs); // what the last tick left due
        m_flood.finish();
        const double floodSeconds = double(flooded.elapsed()) / 1000.0;

        // Who is still listed? Judged: the clients the server had no cause to
        // drop, never silent for as long as the expiry allows (less the
        // keep-online interval, for the time a datagram takes to be taken).
        for (Client &c : m_clients)
            c.lastStatus = -1;
        admit(0, m_count);
        const qint64 silenceAllowed = qint64(m_expiryMs) - 2000;
        int stayed = 0, dropped = 0, unanswered = 0, judged = 0, droppedJudged = 0;
        qint64 longest = 0;
        for (Client &c : m_clients) {
            c.renew(c.askedAt);
            longest = std::max(longest, c.longestSilence);
            const bool judge = c.longestSilence <= silenceAllowed;
            judged += judge ? 1 : 0;
            if (c.lastStatus == LOGIN_ALREADY_ONLINE) {
                ++stayed;
            } else if (c.lastStatus == LOGIN_ACCEPTED) {
                ++dropped;
                droppedJudged += judge ? 1 : 0;
            } else {
                ++unanswered;
            }
        }

        const qint64 peakKiB = peakMemoryKiB(m_server.processId());
        const QString counters = stopServer();
        const int listed = stayed + dropped; // the dropped ones were admitted again
        wait([&] { return terminated() == listed; }, 10000);

        QTextStream out(stdout);
        out << "presence bench: " << m_count << " clients, " << m_seconds << " s of keep-online, expiry "
            << m_expiryMs << " ms, loopback\n";
        out << "  flood: " << m_flood.sent.load() << " garbage datagrams, "
            << qRound64(double(m_flood.sent.load()) / floodSeconds) << " per second\n";
        out << "  keep-online datagrams sent: " << m_keepOnlines << ", " << m_keepOnlines - sentBefore << " of them in the "
            << m_seconds << " s after the logins; longest silence of a client " << longest << " ms\n";
        out << "  dropped clients: " << droppedJudged << " of " << judged << " judged (goal 0: "
            << (droppedJudged == 0 ? "met" : "NOT met") << "); not judged, silent longer than " << silenceAllowed
            << " ms: " << m_count - judged << " (" << dropped - droppedJudged << " of them dropped); still listed "
            << stayed << ", unanswered " << unanswered << "\n";
        out << "  answered logins per second (" << m_window << " in flight): " << qRound64(plainRate)
            << " without flood, " << qRound64(floodedRate) << " with flood (ratio "
            << QString::number(floodedRate / plainRate, 'f', 2) << "); first admission " << qRound64(admitRate)
            << "; logins asked again after 2000 ms: " << m_retries << "\n";
        out << "  server memory: peak " << peakKiB << " KiB, " << m_baselineKiB
            << " KiB before any client (ratio " << QString::number(double(peakKiB) / double(m_baselineKiB), 'f', 2)
            << ")\n";
        out << "  terminate notices at the end: " << terminated() << " of " << listed << " listed\n";
        out << "  server " << counters << Qt::endl;

        QStringList failed;
        if (droppedJudged > 0)
            failed << QStringLiteral("%1 judged clients dropped").arg(droppedJudged);
        if (judged == 0)
            failed << QStringLiteral("no client was judged");
        if (unanswered > 0)
            failed << QStringLiteral("%1 logins unanswered").arg(unanswered);
        if (terminated() != listed)
            failed << QStringLiteral("%1 of %2 listed clients told at the end").arg(terminated()).arg(listed);
        out << (failed.isEmpty() ? QStringLiteral("check passed")
                                 : QStringLiteral("CHECK FAILED: ") + failed.join(QStringLiteral("; ")))
            << Qt::endl;
        return failed.isEmpty() ? 0 : 1;
    }

private:
    bool startServer()
    {
        m_server.setProgram(QCoreApplication::applicationFilePath());
        m_server.setArguments({QStringLiteral("--serve"), QStringLiteral("--clients"), QString::number(m_count),
                               QStringLiteral("--expiry-ms"), QString::number(m_expiryMs),
                               QStringLiteral("--seconds"), QString::number(m_seconds)});
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        if (!m_server.waitForStarted(10000) || !m_server.waitForReadyRead(10000))
            return false;
        const QByteArray line = m_server.readLine().trimmed();
        if (!line.startsWith("port "))
            return false;
        m_port = quint16(line.mid(5).toUInt());
        return m_port != 0;
    }

    QString stopServer()
    {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        const QStringList lines = QString::fromUtf8(m_server.readAllStandardOutput()).split(u'\n');
        for (const QString &l : lines)
            if (l.startsWith(QStringLiteral("counters ")))
                return l.mid(9);
        return QStringLiteral("(no counters)");
    }

    bool makeClients()
    {
        m_clients.resize(m_count);
        for (int i = 0; i < m_count; ++i) {
            Client &c = m_clients[i];
            c.name = operatorName(i);
            c.sock = new QUdpSocket(qApp);
            if (!c.sock->bind(QHostAddress::LocalHost, 0)) {
                qWarning("client %d cannot bind (open files limit?)", i);
                return false;
            }
            QObject::connect(c.sock, &QUdpSocket::readyRead, [this, i] { receive(i); });
        }
        return true;
    }

    void receive(int i)
    {
        Client &c = m_clients[i];
        while (c.sock->hasPendingDatagrams()) {
            const DecodeResult r = decode(c.sock->receiveDatagram(RECEIVE_BUFFER_SIZE).data(), Side::Client);
            if (!r.ok())
                continue;
            if (const auto *rep = std::get_if<TLoginReply>(&r.record)) {
                if (c.waiting) {
                    c.waiting = false;
                    c.lastStatus = rep->Status;
                    --m_inFlight;
                    ++m_answered;
                }
            } else if (std::holds_alternative<TTerminateNotice>(r.record)) {
                ++c.terminates;
            }
        }
    }

    // By keeping.elapsed() = t, t * clients / 2000 keep-online datagrams are
    // due: client k % clients sends the k-th, so each sends every 2000 ms.
    void keepOnlineDue(qint64 elapsedMs)
    {
        const qint64 due = elapsedMs * m_count / 2000;
        const qint64 now = m_clock.elapsed();
        TUserNotice n;
        n.MsgType = MSG_KEEP_ONLINE;
        while (m_keepOnlines < due) {
            Client &c = m_clients[size_t(m_keepOnlines % m_count)];
            n.UserName = c.name;
            c.sock->writeDatagram(encode(n), QHostAddress::LocalHost, m_port);
            c.renew(now);
            ++m_keepOnlines;
        }
    }

    void sendLogin(Client &c)
    {
        TLoginRequest r;
        r.UserName = c.name;
        r.Password = text::passwordDigest(Password);
        c.sock->writeDatagram(encode(r), QHostAddress::LocalHost, m_port);
        c.sentAt = m_clock.elapsed();
    }

    // Logs clients [from, to) in, m_window at a time; answered per second.
    double admit(int from, int to)
    {
        QElapsedTimer t;
        t.start();
        m_answered = 0;
        m_inFlight = 0;
        int next = from;
        const auto pump = [&] {
            const qint64 now = m_clock.elapsed();
            for (int i = from; i < next; ++i) {
                Client &c = m_clients[i];
                if (c.waiting && now - c.sentAt >= 2000) {
                    ++m_retries;
                    sendLogin(c);
                }
            }
            while (m_inFlight < m_window && next < to) {
                Client &c = m_clients[next++];
                c.waiting = true;
                ++m_inFlight;
                sendLogin(c);
                c.askedAt = c.sentAt;
            }
            return next >= to && m_inFlight == 0;
        };
        wait(pump, 60000);
        return double(to - from) / qMax(0.001, double(t.nsecsElapsed()) / 1e9);
    }

    int terminated() const
    {
        int n = 0;
        for (const Client &c : m_clients)
            n += c.terminates > 0 ? 1 : 0;
        return n;
    }

    template<typename F>
    bool wait(F done, qint64 limitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    int m_count, m_seconds, m_floodRate, m_expiryMs, m_window;
    QProcess m_server;
    quint16 m_port = 0;
    qint64 m_baselineKiB = 0;
    std::vector<Client> m_clients;
    QElapsedTimer m_clock;
    Flood m_flood;
    int m_inFlight = 0, m_answered = 0, m_retries = 0;
    qint64 m_keepOnlines = 0;
    static constexpr int kRounds = 5;
};

// ---- the catalog run ------------------------------------------------------------

// The server's CPU time so far (user and system), in milliseconds.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1000.0
        + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1000.0;
}

// --serve-shell DIR CATALOG EXPIRY_MS: the login server as tapserver builds
// it, on a port of its own, with Server.ini in DIR. Prints "port N" once it
// listens and its service connection is open; answers each "stats" line on
// standard input with "stats <cpu ms> <datagrams> <renewed> <accepted>
// <already> <rejected> <unanswered> <listed>"; ends when standard input
// closes (every listed client told, as at "退出").
int serveShell(const QString &dir, const QString &catalog, int expiryMs)
{
    ServerOptions o;
    o.dir = dir;
    o.catalog = catalog;
    o.presence.port = 0;
    o.presence.expiryIntervalMs = expiryMs;
    o.presence.silenceLimitMs = quint32(expiryMs);
    o.trayAvailable = false;
    o.versionHideMs = 0;
    auto shell = std::make_unique<ServerShell>(o);
    shell->start();
    QTextStream out(stdout);
    QElapsedTimer waited;
    waited.start();
    while (!(shell->presence.isListening() && shell->service.isOpen())) {
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "the server did not connect to the catalog\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    out << "port " << shell->presence.port() << Qt::endl;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // As "退出" ends it (quit() would ask the windows, and the
            // version window refuses to close any other way).
            input.setEnabled(false);
            shell->Form1.closeServer();
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (line == "stats") {
                const auto &c = shell->presence.counters();
                out << "stats " << QString::number(cpuMs(), 'f', 3) << ' ' << c.datagrams << ' ' << c.renewed << ' '
                    << c.accepted << ' ' << c.alreadyOnline << ' ' << c.rejected << ' ' << c.unanswered << ' '
                    << shell->presence.clients().size() << Qt::endl;
            }
        }
    });
    QCoreApplication::exec();
    shell.reset(); // tells every listed client
    return 0;
}

// Many clients on one UDP socket: client i sends from address 127.1.0.0 +
// i + 1 (IP_PKTINFO picks the source address of each datagram), all from the
// socket's one port; a reply's destination address tells whose it is.
class ManyClients {
public:
    ~ManyClients()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(int count)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return false;
        const int on = 1;
        const int buffer = 8 << 20;
        ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        // As much room for the notices of the server's end as the system grants.
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
            return false;
        m_status.assign(size_t(count), -1);
        m_waiting.assign(size_t(count), false);
        m_sentAt.assign(size_t(count), 0);
        m_terminated.assign(size_t(count), false);
        return true;
    }
    static quint32 addressOf(int i) { return (127u << 24) + (1u << 16) + quint32(i) + 1; }
    static QString name(int i) { return operatorName(i); }

    bool send(int client, const QByteArray &d, quint16 port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        iovec iov{const_cast<char *>(d.constData()), size_t(d.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr m{};
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(addressOf(client));
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        for (;;) {
            if (::sendmsg(m_fd, &m, 0) == d.size())
                return true;
            if (errno != EAGAIN && errno != ENOBUFS && errno != EINTR)
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }

    // Reads what has come, waiting up to waitMs for the first datagram.
    void receive(int waitMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return;
        char buf[RECEIVE_BUFFER_SIZE];
        alignas(cmsghdr) char control[256];
        for (;;) {
            iovec iov{buf, sizeof buf};
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &m, 0);
            if (n < 0)
                return;
            int client = -1;
            for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    client = int(ntohl(info.ipi_addr.s_addr) - addressOf(0));
                }
            }
            if (client < 0 || client >= int(m_status.size()))
                continue;
            const DecodeResult r = decode(QByteArray(buf, int(n)), Side::Client);
            if (!r.ok())
                continue;
            if (const auto *rep = std::get_if<TLoginReply>(&r.record)) {
                if (m_waiting[size_t(client)]) {
                    m_waiting[size_t(client)] = false;
                    m_status[size_t(client)] = rep->Status;
                    --m_inFlight;
                }
            } else if (std::holds_alternative<TTerminateNotice>(r.record)) {
                m_terminated[size_t(client)] = true;
            }
        }
    }

    // Logs clients [from, to) in, `window` at a time, a lost request asked
    // again after 2000 ms; false when not every one was answered in time.
    bool login(int from, int to, int window, quint16 port, int &retries)
    {
        QElapsedTimer clock;
        clock.start();
        TLoginRequest r;
        r.Password = text::passwordDigest(Password);
        const auto sendLogin = [&](int i) {
            r.UserName = name(i);
            m_sentAt[size_t(i)] = clock.elapsed();
            return send(i, encode(r), port);
        };
        int next = from;
        m_inFlight = 0;
        while (next < to || m_inFlight > 0) {
            while (m_inFlight < window && next < to) {
                m_waiting[size_t(next)] = true;
                m_status[size_t(next)] = -1;
                ++m_inFlight;
                if (!sendLogin(next++))
                    return false;
            }
            receive(5);
            if (clock.elapsed() > 600000)
                return false;
            const qint64 now = clock.elapsed();
            for (int i = std::max(from, next - 4 * window); i < next; ++i) {
                if (m_waiting[size_t(i)] && now - m_sentAt[size_t(i)] >= 2000) {
                    ++retries;
                    sendLogin(i);
                }
            }
        }
        return true;
    }

    int count(int from, int to, qint32 status) const
    {
        return int(std::count(m_status.begin() + from, m_status.begin() + to, status));
    }
    int terminated() const { return int(std::count(m_terminated.begin(), m_terminated.end(), true)); }

private:
    int m_fd = -1;
    int m_inFlight = 0;
    std::vector<qint32> m_status;
    std::vector<char> m_waiting, m_terminated;
    std::vector<qint64> m_sentAt;
};

struct ServerStats {
    double cpuMs = 0;
    quint64 datagrams = 0, renewed = 0, accepted = 0, already = 0, rejected = 0, unanswered = 0, listed = 0;
};

class CatalogBench {
public:
    CatalogBench(int clients, int more, int keepOnline, int keepRate)
        : m_first(clients), m_total(clients + more), m_keepOnline(keepOnline), m_keepRate(keepRate)
    {
    }

    int run()
    {
        QTextStream out(stdout);
        if (!prepareCatalog() || !startServer() || !m_clients.open(m_total))
            return 1;
        out << "presence bench, catalog run: the login server as tapserver builds it, every login checked in "
               "catalog "
            << m_catalog << " (operator_login_ok); each client from an address of its own\n";

        // Logins against the bare keyed lookup, block after block, so that
        // both meet the same load.
        std::vector<double> lookups, admitted, again;
        double admittedCpu = 0, againCpu = 0; // the server's, in ms
        int retries = 0;
        const int blocks = 5;
        const int perBlock = m_first / blocks;
        for (int round = 0; round < 2; ++round) {
            for (int b = 0; b < blocks; ++b) {
                lookups.push_back(lookupRate(2000));
                const double cpu = stats().cpuMs;
                QElapsedTimer t;
                t.start();
                if (!m_clients.login(b * perBlock, (b + 1) * perBlock, 64, m_port, retries))
                    return fail("logins went unanswered");
                (round == 0 ? admitted : again).push_back(perBlock / seconds(t));
                (round == 0 ? admittedCpu : againCpu) += stats().cpuMs - cpu;
            }
        }
        const int accepted = m_clients.count(0, blocks * perBlock, LOGIN_ALREADY_ONLINE);
        const double lookup = median(lookups), first = median(admitted), repeated = median(again);
        out << "  bare keyed lookup (prepared select by upper(mnum), one round trip each): "
            << qRound64(lookup) << " per second (median of " << lookups.size() << " blocks of 2000)\n";
        out << "  logins answered per second, 64 in flight (median of " << blocks << " blocks of " << perBlock
            << "):\n";
        out << "    admitted (\"accepted\"):           " << qRound64(first) << "  ratio "
            << QString::number(first / lookup, 'f', 2) << "  (goal >= 0.50: " << (first / lookup >= 0.5 ? "met" : "NOT met")
            << ")\n";
        out << "    asked again (\"already online\"):  " << qRound64(repeated) << "  ratio "
            << QString::number(repeated / lookup, 'f', 2) << "  (goal >= 1.00: "
            << (repeated / lookup >= 1.0 ? "met" : "NOT met") << ")\n";
        out << "    server CPU per login: " << QString::number(admittedCpu * 1000 / (blocks * perBlock), 'f', 1)
            << " us admitted, " << QString::number(againCpu * 1000 / (blocks * perBlock), 'f', 1)
            << " us asked again\n";
        out << "    logins asked again after 2000 ms: " << retries << "; answered \"already online\" the second time: "
            << accepted << " of " << blocks * perBlock << Qt::endl;
        if (accepted != blocks * perBlock)
            return fail("a client admitted before was not listed");
        if (blocks * perBlock < m_first && !m_clients.login(blocks * perBlock, m_first, 64, m_port, retries))
            return fail("logins went unanswered");

        // Keep-online at both sizes, twice each, the list growing and
        // shrinking in between: CLIENTS, CLIENTS + MORE (MORE admitted),
        // CLIENTS (those MORE logged out), CLIENTS + MORE (admitted again).
        ServerStats small, large;
        for (int round = 0; round < 2; ++round) {
            if (!keepOnline(m_first, small))
                return 1;
            if (!m_clients.login(m_first, m_total, 64, m_port, retries))
                return fail("logins went unanswered");
            if (m_clients.count(m_first, m_total, LOGIN_ACCEPTED) != m_total - m_first)
                return fail("not every new client was admitted");
            if (!keepOnline(m_total, large))
                return 1;
            if (round == 0) {
                QElapsedTimer t;
                t.start();
                if (!logout(m_first, m_total))
                    return fail("the clients logged out are still listed");
                m_logoutSeconds = seconds(t);
            }
        }
        const ServerStats end = stats();
        const double perK10 = small.cpuMs / double(small.datagrams), perK50 = large.cpuMs / double(large.datagrams);
        out << "  server CPU seconds per 1,000 keep-online datagrams (each renewing its listed client; two\n"
               "  rounds at each size, "
            << m_total - m_first << " clients logged out between them):\n";
        out << "    at " << m_first << " clients: " << QString::number(perK10, 'f', 4) << " (" << small.datagrams
            << " datagrams, " << QString::number(small.cpuMs / 1000.0, 'f', 2) << " s)\n";
        out << "    at " << m_total << " clients: " << QString::number(perK50, 'f', 4) << " (" << large.datagrams
            << " datagrams, " << QString::number(large.cpuMs / 1000.0, 'f', 2) << " s)\n";
        out << "    ratio " << QString::number(perK50 / perK10, 'f', 2) << " (goal: the same, within 25 %: "
            << (perK50 / perK10 <= 1.25 && perK10 / perK50 <= 1.25 ? "met" : "NOT met") << ")\n";
        out << "  " << m_total - m_first << " clients logged out in " << QString::number(m_logoutSeconds, 'f', 1)
            << " s (200 at a time, each lot once the server had taken the one before)\n";
        out << "  listed at the end: " << end.listed << " of " << m_total << "; server counters: accepted "
            << end.accepted << ", already online " << end.already << ", rejected " << end.rejected << ", unanswered "
            << end.unanswered << ", keep-online renewed " << end.renewed << Qt::endl;
        if (end.listed != quint64(m_total) || end.rejected != 0)
            return fail("the list lost clients");

        stopServer();
        out << "  terminate notices at the end: " << m_clients.terminated() << " of " << m_total
            << Qt::endl;
        if (m_lookupMisses > 0) {
            out << "CHECK FAILED: " << m_lookupMisses << " keyed lookups found nothing" << Qt::endl;
            return 1;
        }
        out << "check passed" << Qt::endl;
        return 0;
    }

private:
    static double seconds(const QElapsedTimer &t) { return std::max(1e-6, double(t.nsecsElapsed()) / 1e9); }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    int fail(const char *why)
    {
        std::fprintf(stderr, "presence bench: CHECK FAILED: %s\n", why);
        stopServer();
        return 1;
    }

    ConnParams params(const char *user, const char *password) const
    {
        ConnParams p;
        p.host = qEnvironmentVariable("QNW_TEST_PGHOST", QStringLiteral("127.0.0.1"));
        p.port = qEnvironmentVariableIntValue("QNW_TEST_PGPORT");
        p.user = qEnvironmentVariable(user);
        p.password = qEnvironmentVariable(password);
        p.catalog = m_catalog;
        return p;
    }

    // The operators C0000... with the bench's password, added by the
    // catalog's owner; Server.ini for the programs' role.
    bool prepareCatalog()
    {
        m_catalog = qEnvironmentVariable("QNW_TEST_CATALOG", QStringLiteral("DUVADIVAR"));
        Database owner(QStringLiteral("bench-owner"));
        QString err;
        if (!owner.open(params("QNW_TEST_OWNER", "QNW_TEST_OWNER_PASSWORD"), &err, 10)) {
            std::fprintf(stderr, "presence bench: cannot open the catalog as its owner: %s\n", qPrintable(err));
            return false;
        }
        try {
            owner.exec(QStringLiteral("delete from bx_manager where mnum ~ '^C[0-9A-Z]{4}$'"));
            owner.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass)"
                                      " select 'C' || string_agg(substr('0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
                                      "   (g / (36 ^ k)::int) % 36 + 1, 1), '' order by k desc), '操作员' || g, ?"
                                      " from generate_series(0, ? - 1) g, generate_series(0, 3) k group by g"),
                       {text::passwordDigest(Password), m_total});
            // Vacuumed as well, so that autovacuum does not take it up during the rounds.
            owner.exec(QStringLiteral("vacuum (analyze) bx_manager"));
        } catch (const DbError &e) {
            std::fprintf(stderr, "presence bench: cannot add the operators: %s\n", qPrintable(e.message()));
            return false;
        }
        if (!m_lookupDb.open(params("QNW_TEST_ROLE", "QNW_TEST_ROLE_PASSWORD"), &err, 10)) {
            std::fprintf(stderr, "presence bench: cannot open the catalog: %s\n", qPrintable(err));
            return false;
        }
        const ConnParams role = params("QNW_TEST_ROLE", "QNW_TEST_ROLE_PASSWORD");
        DbSettings s;
        s.server = QStringLiteral("%1,%2").arg(role.host).arg(role.port);
        s.login = role.user;
        s.password = role.password;
        if (!m_dir.isValid() || !SettingsFile(m_dir.path()).save(s)) {
            std::fprintf(stderr, "presence bench: cannot write Server.ini\n");
            return false;
        }
        return true;
    }

    // Keyed lookups of operators, one after another: per second.
    double lookupRate(int n)
    {
        const QString sql = QStringLiteral("select mnum from bx_manager where upper(mnum) = upper(?)");
        std::mt19937 rng(4711);
        std::uniform_int_distribution<int> pick(0, m_total - 1);
        int found = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            try {
                if (!m_lookupDb.queryPrepared(sql, {operatorName(pick(rng))}).empty())
                    ++found;
            } catch (const DbError &) {
                // counted as not found
            }
        }
        const double rate = n / seconds(t);
        if (found != n)
            std::fprintf(stderr, "presence bench: %d of %d lookups found nothing\n", n - found, n);
        m_lookupMisses += n - found;
        return rate;
    }

    bool startServer()
    {
        m_server.setProgram(QCoreApplication::applicationFilePath());
        m_server.setArguments({QStringLiteral("--serve-shell"), m_dir.path(), m_catalog,
                               QString::number(3600000)});
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        if (!m_server.waitForStarted(10000))
            return false;
        while (m_server.state() == QProcess::Running && !m_server.canReadLine())
            m_server.waitForReadyRead(1000);
        const QByteArray line = m_server.readLine().trimmed();
        if (!line.startsWith("port ")) {
            std::fprintf(stderr, "presence bench: the server did not start\n");
            return false;
        }
        m_port = quint16(line.mid(5).toUInt());
        return m_port != 0;
    }

    ServerStats stats()
    {
        ServerStats st;
        m_server.write("stats\n");
        while (m_server.state() == QProcess::Running && !m_server.canReadLine())
            m_server.waitForReadyRead(1000);
        const QList<QByteArray> f = m_server.readLine().trimmed().split(' ');
        if (f.size() == 9 && f[0] == "stats") {
            st.cpuMs = f[1].toDouble();
            st.datagrams = f[2].toULongLong();
            st.renewed = f[3].toULongLong();
            st.accepted = f[4].toULongLong();
            st.already = f[5].toULongLong();
            st.rejected = f[6].toULongLong();
            st.unanswered = f[7].toULongLong();
            st.listed = f[8].toULongLong();
        }
        return st;
    }

    // m_keepOnline keep-online datagrams from clients [0, clients) in turn,
    // paced at m_keepRate per second; the server's CPU time and datagrams
    // over them are added to used.
    bool keepOnline(int clients, ServerStats &used)
    {
        const ServerStats before = stats();
        QElapsedTimer t;
        t.start();
        TUserNotice n;
        n.MsgType = MSG_KEEP_ONLINE;
        for (int k = 0; k < m_keepOnline; ++k) {
            while (qint64(k) * 1000 > t.elapsed() * qint64(m_keepRate))
                ::usleep(200);
            const int c = k % clients;
            n.UserName = operatorName(c);
            if (!m_clients.send(c, encode(n), m_port)) {
                fail("a keep-online could not be sent");
                return false;
            }
        }
        // Until the server has taken every one it received.
        ServerStats after = stats();
        QElapsedTimer settle;
        settle.start();
        while (after.datagrams < before.datagrams + quint64(m_keepOnline) && settle.elapsed() < 10000) {
            ::usleep(100000);
            after = stats();
        }
        const quint64 datagrams = after.datagrams - before.datagrams;
        if (after.renewed - before.renewed != datagrams || after.listed != quint64(clients)) {
            fail("a keep-online did not renew its client");
            return false;
        }
        if (datagrams < quint64(m_keepOnline))
            std::printf("  (the server received %llu of %d keep-online datagrams)\n",
                        static_cast<unsigned long long>(datagrams), m_keepOnline);
        used.cpuMs += after.cpuMs - before.cpuMs;
        used.datagrams += datagrams;
        used.renewed += datagrams;
        return datagrams > 0;
    }

    // Clients [from, to) log out, 200 at a time, each lot once the server
    // has taken the one before (its socket holds a few hundred datagrams, and
    // each logout changes the window's list); a logout lost on the way is
    // sent again (one of a client no longer listed matches nothing). True
    // once the server lists the rest only.
    bool logout(int from, int to)
    {
        TUserNotice n;
        n.MsgType = MSG_LOGOUT;
        quint64 listed = stats().listed;
        for (int lot = from; lot < to; lot += 200) {
            const int end = std::min(to, lot + 200);
            const quint64 want = listed - quint64(end - lot);
            for (int attempt = 0; attempt < 10 && listed != want; ++attempt) {
                for (int c = lot; c < end; ++c) {
                    n.UserName = operatorName(c);
                    if (!m_clients.send(c, encode(n), m_port))
                        return false;
                }
                QElapsedTimer settle;
                settle.start();
                while ((listed = stats().listed) != want && settle.elapsed() < 2000)
                    ::usleep(2000);
            }
            if (listed != want)
                return false;
        }
        return listed == quint64(from);
    }

    void stopServer()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.closeWriteChannel();
        // The terminate notices, one per listed client, read as they come.
        QElapsedTimer t;
        t.start();
        while (!m_server.waitForFinished(1) && t.elapsed() < 60000)
            m_clients.receive(10);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
        for (int i = 0; i < 20 && m_clients.terminated() < m_total; ++i)
            m_clients.receive(50);
    }

    const int m_first, m_total, m_keepOnline, m_keepRate;
    QString m_catalog;
    QTemporaryDir m_dir;
    Database m_lookupDb{QStringLiteral("bench-lookup")};
    QProcess m_server;
    quint16 m_port = 0;
    ManyClients m_clients;
    double m_logoutSeconds = 0;
    int m_lookupMisses = 0;
};

} // namespace

int main(int argc, char **argv)
{
    runtimedir::ensure(); // Qt wants a private run-time directory
    // The catalog run's server: the whole login server, windows offscreen.
    if (argc == 5 && std::strcmp(argv[1], "--serve-shell") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says, for every window shown, that it has
        // no use for a window's size hints: nothing is wrong, so it is not
        // passed on; every other message is.
        static const QtMessageHandler passOn = qInstallMessageHandler(nullptr);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (message != QLatin1String("This plugin does not support propagateSizeHints()"))
                passOn(type, context, message);
        });
        QApplication app(argc, argv);
        return serveShell(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Presence service under load on loopback."));
    cli.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Keep-online time (60)."), QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("Simulated clients (1000)."), QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption rate(QStringLiteral("flood-rate"), QStringLiteral("Garbage datagrams per second, 0 as fast as possible (50000)."), QStringLiteral("r"), QStringLiteral("50000"));
    const QCommandLineOption expiry(QStringLiteral("expiry-ms"), QStringLiteral("Expiry check and silence limit (30000)."), QStringLiteral("ms"), QStringLiteral("30000"));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("Logins in flight at once (64)."), QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption serveOpt(QStringLiteral("serve"), QStringLiteral("Run as the server (started by the bench itself)."));
    const QCommandLineOption catalogOpt(QStringLiteral("catalog"), QStringLiteral("The catalog run (see the program's head)."));
    const QCommandLineOption moreOpt(QStringLiteral("more"), QStringLiteral("Catalog run: clients added for the second size (40000)."), QStringLiteral("n"), QStringLiteral("40000"));
    const QCommandLineOption keepOpt(QStringLiteral("keep-online"), QStringLiteral("Catalog run: keep-online datagrams at each size (100000)."), QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption keepRateOpt(QStringLiteral("keep-rate"), QStringLiteral("Catalog run: keep-online datagrams per second (20000)."), QStringLiteral("r"), QStringLiteral("20000"));
    cli.addOptions({seconds, clients, rate, expiry, window, serveOpt, catalogOpt, moreOpt, keepOpt, keepRateOpt});
    cli.process(app);

    if (cli.isSet(catalogOpt)) {
        const int first = cli.isSet(clients) ? qBound(10, cli.value(clients).toInt(), 100000) : 10000;
        CatalogBench bench(first, qBound(0, cli.value(moreOpt).toInt(), 100000),
                           qBound(1000, cli.value(keepOpt).toInt(), 10000000),
                           qBound(100, cli.value(keepRateOpt).toInt(), 1000000));
        return bench.run();
    }

    const int n = qBound(1, cli.value(clients).toInt(), 10000);
    const int s = qBound(1, cli.value(seconds).toInt(), 3600);
    const int e = qBound(100, cli.value(expiry).toInt(), 3600000);
    if (cli.isSet(serveOpt))
        return serve(n, e, s + 180);
    Bench bench(n, s, qMax(0, cli.value(rate).toInt()), e, qBound(1, cli.value(window).toInt(), 1000));
    return bench.run();
}
