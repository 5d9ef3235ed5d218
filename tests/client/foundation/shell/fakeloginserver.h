/*
 * Binds a UDP socket to a free loopback port and, on each readyRead, decodes every pending
 * datagram as the server side of the protocol, skipping any that fail to decode. Each decoded
 * datagram is appended to `received` with its sender port, plus the name and password where the
 * record carries them; count, of and clientPort read that list. A login is answered according to
 * `answer` and is then handed to `afterLogin`, so a test sets both before the client sends. reply,
 * terminate and sendRaw let a test push datagrams to any client port at any time.
 */
#pragma once
// A tiny login server for the tests: it speaks the login datagrams on a port
// of its own on 127.0.0.1, records what it receives and answers logins as it
// is told.
#include "protocol/protocol.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>
#include <functional>

class FakeLoginServer : public QObject {
public:
    struct Received {
        quint8 kind;
        QString name;     // UserName of a login or notice
        QString password; // of a login
        quint16 port;     // the client's source port
    };

    enum class Answer { Accept, Reject, AlreadyOnline, Silent, Malformed, UnknownStatus };

    FakeLoginServer()
    {
        // Port 0 lets the system pick a free port, which port() then reports.
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] { read(); });
    }

    quint16 port() const { return m_socket.localPort(); }

    Answer answer = Answer::Accept;
    QString connectionString;
    // Called after the answer to a login (to send more datagrams).
    std::function<void(const Received &)> afterLogin;

    QList<Received> received;
    int count(quint8 kind) const
    {
        int n = 0;
        for (const auto &r : received)
            n += r.kind == kind;
        return n;
    }
    QList<Received> of(quint8 kind) const
    {
        QList<Received> out;
        for (const auto &r : received)
            if (r.kind == kind)
                out << r;
        return out;
    }
    // This is the sender port of the newest datagram of any kind, or 0 before anything has
    // arrived.
    quint16 clientPort() const { return received.isEmpty() ? 0 : received.last().port; }

    void reply(qint32 status, const QString &conn, quint16 toPort)
    {
        proto::TLoginReply r;
        r.Status = status;
        r.ConnectionString = conn;
        sendRaw(proto::encode(r), toPort);
    }
    void terminate(quint16 toPort)
    {
        proto::TTerminateNotice t;
        // Every terminate notice names AB1, whatever operator logged in.
        t.UserName = QStringLiteral("AB1");
        sendRaw(proto::encode(t), toPort);
    }
    void sendRaw(const QByteArray &bytes, quint16 toPort)
    {
        m_socket.writeDatagram(bytes, QHostAddress::LocalHost, toPort);
    }

private:
    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram(proto::RECEIVE_BUFFER_SIZE);
            const proto::DecodeResult r = proto::decode(d.data(), proto::Side::Server);
            if (!r.ok())
                continue;
            // For kinds other than login and notice, name and password stay empty.
            Received got{r.kind, {}, {}, quint16(d.senderPort())};
            if (const auto *l = std::get_if<proto::TLoginRequest>(&r.record)) {
                got.name = l->UserName;
                got.password = l->Password;
            } else if (const auto *n = std::get_if<proto::TUserNotice>(&r.record)) {
                got.name = n->UserName;
            }
            received << got;
            if (got.kind == proto::MSG_LOGIN) {
                // The answer is sent before afterLogin runs, so datagrams sent from the hook reach
                // the client behind it.
                answerLogin(got.port);
                if (afterLogin)
                    afterLogin(got);
            }
        }
    }

    void answerLogin(quint16 to)
    {
        switch (answer) {
        case Answer::Accept: reply(proto::LOGIN_ACCEPTED, connectionString, to); break;
        case Answer::Reject: reply(proto::LOGIN_REJECTED, {}, to); break;
        case Answer::AlreadyOnline: reply(proto::LOGIN_ALREADY_ONLINE, {}, to); break;
        case Answer::UnknownStatus: reply(7, {}, to); break;
        case Answer::Malformed: {
            proto::TLoginReply r;
            r.Status = proto::LOGIN_ACCEPTED;
            r.ConnectionString = connectionString;
            // Only the first LOGIN_REPLY_SIZE - 1 bytes of the encoded reply are kept, so the
            // client gets a reply one byte short.
            sendRaw(proto::encode(r).left(proto::LOGIN_REPLY_SIZE - 1), to);
            break;
        }
        // Nothing is sent, so the client's reply wait runs out.
        case Answer::Silent: break;
        }
    }

    QUdpSocket m_socket;
};
