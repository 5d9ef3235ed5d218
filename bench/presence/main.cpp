// Presence service under load, on loopback only.
//
// The server runs in a child process of its own (this program started with
// --serve): the presence service of tapserver with an operator table held in
// memory, so the figures are the service's own, not the database's. The
// parent plays the clients: each logs in (a few requests in flight at a
// time, a lost one asked again after 2000 ms as an operator would), then
// sends keep-online every 2000 ms for the run, while a thread floods the
// server's port with random datagrams. At the end every client logs in once
// more: "already online" means it stayed listed, "accepted" means the server
// had dropped it. Then the server is ended and the terminate notices counted.
//
//   bench_presence [--seconds 60] [--clients 1000] [--flood-rate 50000]
//                  [--expiry-ms 30000] [--window 64]
//
// Reported: dropped clients (goal 0), answered logins per second without
// and with the flood (ratio), the server's peak memory against its memory
// before any client (ratio). Everything stops by itself.
#include "server/presence.h"

#include "common/text.h"
#include "protocol/protocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace proto;

namespace {

const QString Password = QStringLiteral("bench-pw");

QString operatorName(int i)
{
    return QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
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
    int terminates = 0;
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
        const double admitRate = admit(0, m_count);
        double plainRate = 0, floodedRate = 0;
        for (int round = 0; round < kRounds; ++round)
            plainRate += admit(0, m_count) / kRounds;
        m_flood.start(m_port, m_floodRate, qint64(m_seconds) * 1000 + 120000);
        QElapsedTimer flooded;
        flooded.start();
        for (int round = 0; round < kRounds; ++round)
            floodedRate += admit(0, m_count) / kRounds;

        // Keep-online for the run, each client every 2000 ms, spread evenly.
        QElapsedTimer run;
        run.start();
        const qint64 runMs = qint64(m_seconds) * 1000;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // By time t, t * clients / 2000 keep-online datagrams are due:
            // client k % clients sends the k-th, so each sends every 2000 ms.
            const qint64 due = qMin(run.elapsed(), runMs) * m_count / 2000;
            while (m_keepOnlines < due) {
                Client &c = m_clients[size_t(m_keepOnlines % m_count)];
                TUserNotice n;
                n.MsgType = MSG_KEEP_ONLINE;
                n.UserName = c.name;
                c.sock->writeDatagram(encode(n), QHostAddress::LocalHost, m_port);
                ++m_keepOnlines;
            }
        });
        tick.start(5);
        wait([&] { return run.elapsed() >= runMs; }, runMs + 5000);
        tick.stop();
        m_flood.finish();
        const double floodSeconds = double(flooded.elapsed()) / 1000.0;

        // Who is still listed?
        for (Client &c : m_clients)
            c.lastStatus = -1;
        admit(0, m_count);
        int stayed = 0, dropped = 0, unanswered = 0;
        for (const Client &c : m_clients) {
            if (c.lastStatus == LOGIN_ALREADY_ONLINE)
                ++stayed;
            else if (c.lastStatus == LOGIN_ACCEPTED)
                ++dropped;
            else
                ++unanswered;
        }

        const qint64 peakKiB = peakMemoryKiB(m_server.processId());
        const QString counters = stopServer();
        const int listed = stayed + dropped; // the dropped ones were admitted again
        wait([&] { return terminated() == listed; }, 3000);

        QTextStream out(stdout);
        out << "presence bench: " << m_count << " clients, " << m_seconds << " s of keep-online, expiry "
            << m_expiryMs << " ms, loopback\n";
        out << "  flood: " << m_flood.sent.load() << " garbage datagrams, "
            << qRound64(double(m_flood.sent.load()) / floodSeconds) << " per second\n";
        out << "  keep-online datagrams sent: " << m_keepOnlines << "\n";
        out << "  dropped clients: " << dropped << " (goal 0); still listed " << stayed << ", unanswered "
            << unanswered << "\n";
        out << "  answered logins per second (" << m_window << " in flight): " << qRound64(plainRate)
            << " without flood, " << qRound64(floodedRate) << " with flood (ratio "
            << QString::number(floodedRate / plainRate, 'f', 2) << "); first admission " << qRound64(admitRate)
            << "; logins asked again after 2000 ms: " << m_retries << "\n";
        out << "  server memory: peak " << peakKiB << " KiB, " << m_baselineKiB
            << " KiB before any client (ratio " << QString::number(double(peakKiB) / double(m_baselineKiB), 'f', 2)
            << ")\n";
        out << "  terminate notices at the end: " << terminated() << " of " << listed << " listed\n";
        out << "  server " << counters << Qt::endl;
        return 0;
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

} // namespace

int main(int argc, char **argv)
{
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
    cli.addOptions({seconds, clients, rate, expiry, window, serveOpt});
    cli.process(app);

    const int n = qBound(1, cli.value(clients).toInt(), 10000);
    const int s = qBound(1, cli.value(seconds).toInt(), 3600);
    const int e = qBound(100, cli.value(expiry).toInt(), 3600000);
    if (cli.isSet(serveOpt))
        return serve(n, e, s + 180);
    Bench bench(n, s, qMax(0, cli.value(rate).toInt()), e, qBound(1, cli.value(window).toInt(), 1000));
    return bench.run();
}
