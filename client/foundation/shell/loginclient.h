#pragma once
// The client side of the login datagrams: one login request and the wait for
// its reply, the keep-online datagrams after admission, the logout, and the
// server's terminate notice.
//
// One UDP socket, bound to an ephemeral port at the first request and kept
// until the logout, so every datagram of a login leaves from the same port.
// Only datagrams from the server's address and port that pass the record
// rules are read; everything else is dropped. An admission that arrives
// after the wait ended is answered with a logout, so the server does not
// keep an entry for a client that is not there.
#include "services.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QUdpSocket;

namespace shell {

class LoginClient : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,     // nothing awaited (before a login, after a refusal or a timeout)
        Waiting,  // a request is out and its reply awaited
        Admitted, // the server admitted the operator; keep-online runs
    };

    LoginClient(const Timings &timings, quint16 serverPort, QObject *parent = nullptr);
    ~LoginClient() override;

    // Sends a login request for loginName (already upper-cased by the caller)
    // with the password digest to the dotted IPv4 address serverIp and starts
    // the reply wait. A text that is not a dotted IPv4 address is not looked
    // up: nothing goes out and the wait ends in timedOut(). Refused (false,
    // nothing sent) while a reply is awaited or after admission.
    bool login(const QString &serverIp, const QString &loginName, const QString &digest);

    // What the keep-online datagram carries, asked at every tick.
    void setKeepOnlineName(std::function<QString()> name) { m_keepName = std::move(name); }

    // Sends the logout datagram with the last login name (when a request went
    // out on this socket), stops the timers, closes the socket. Idle after.
    void logout();

    State state() const { return m_state; }
    QString loginName() const { return m_loginName; }
    bool keepOnlineActive() const { return m_keep.isActive(); }
    bool waiting() const { return m_state == State::Waiting; }
    // The local port of the socket (0 while there is none).
    quint16 localPort() const;

signals:
    void accepted(const QString &connectionString);
    void alreadyOnline();
    void rejected();
    // A reply with a status the protocol does not know: the wait ends quietly.
    void unknownStatus(qint32 status);
    void timedOut();
    void terminateReceived();

private:
    void ensureSocket();
    void readPending();
    void handle(const QByteArray &datagram);
    void poll();
    void sendKeepOnline();
    void sendNotice(quint8 kind, const QString &name);

    Timings m_timings;
    quint16 m_serverPort;
    QUdpSocket *m_socket = nullptr;
    QHostAddress m_server;
    QString m_loginName;
    QStringList m_askedNames; // every name a request went out for on this socket
    State m_state = State::Idle;
    QElapsedTimer m_sent;
    QTimer m_poll;
    QTimer m_keep;
    std::function<QString()> m_keepName;
};

} // namespace shell
