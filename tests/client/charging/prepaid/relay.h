#pragma once
// A TCP relay between a workstation and the database server that can lose
// one answer: once the workstation has sent a statement naming a chosen
// function, the first answer that carries result rows is not passed on and
// both connections are closed, as a network failure after the commit and
// before the answer would leave them. Every other byte passes unchanged;
// connections are relayed one after another (a reopen comes through too).
//
// It listens on 127.0.0.1 on a port the system picks and runs in a thread
// of its own, so that the workstation's blocking calls can go through it.
#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

class LosingRelay {
public:
    LosingRelay(const QString &upstreamHost, int upstreamPort) : m_upPort(upstreamPort)
    {
        inet_pton(AF_INET, upstreamHost.toLatin1().constData(), &m_upAddr);
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~LosingRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    LosingRelay(const LosingRelay &) = delete;
    LosingRelay &operator=(const LosingRelay &) = delete;

    // 0 when the relay could not listen.
    int port() const { return m_port; }
    // Loses the first answer with result rows after a statement that names
    // `function` (lower case, as the workstation sends it); once.
    void loseAnswerTo(const QByteArray &function)
    {
        m_function = function;
        m_armed = true;
    }
    // How many answers were lost.
    int lost() const { return m_lost; }

private:
    // Whether a chunk of server messages holds a data row ('D'); the chunk
    // is read as whole messages (type byte, then a length that counts
    // itself).
    static bool hasDataRow(const QByteArray &chunk)
    {
        qsizetype i = 0;
        while (i + 5 <= chunk.size()) {
            const char type = chunk[i];
            const quint32 len = (quint32(quint8(chunk[i + 1])) << 24) | (quint32(quint8(chunk[i + 2])) << 16)
                                | (quint32(quint8(chunk[i + 3])) << 8) | quint32(quint8(chunk[i + 4]));
            if (type == 'D')
                return true;
            if (len < 4)
                return false;
            i += 1 + qsizetype(len);
        }
        return false;
    }

    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr = m_upAddr;
            a.sin_port = htons(quint16(m_upPort));
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            relay(client, server);
            ::close(client);
            ::close(server);
        }
    }

    // Passes bytes both ways until either side closes, the answer is lost
    // or the relay stops.
    void relay(int client, int server)
    {
        bool named = false;
        char buf[65536];
        while (!m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0 || !sendAll(server, buf, n))
                    return;
                if (m_armed && QByteArray::fromRawData(buf, n).toLower().contains(m_function))
                    named = true;
            }
            if (p[1].revents) {
                const ssize_t n = ::read(server, buf, sizeof buf);
                if (n <= 0)
                    return;
                if (named && hasDataRow(QByteArray::fromRawData(buf, n))) {
                    m_armed = false;
                    ++m_lost;
                    return;
                }
                if (!sendAll(client, buf, n))
                    return;
            }
        }
    }

    static bool sendAll(int fd, const char *data, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }

    in_addr m_upAddr{};
    int m_upPort = 0;
    int m_listen = -1;
    int m_port = 0;
    QByteArray m_function;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_lost{0};
    std::thread m_thread;
};
