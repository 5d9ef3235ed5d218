#include "loginclient.h"

#include "common/text.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace shell {

LoginClient::LoginClient(const Timings &timings, quint16 serverPort, QObject *parent)
    : QObject(parent), m_timings(timings), m_serverPort(serverPort)
{
    m_poll.setInterval(m_timings.replyPollMs);
    m_keep.setInterval(m_timings.keepOnlineMs);
    connect(&m_poll, &QTimer::timeout, this, &LoginClient::poll);
    connect(&m_keep, &QTimer::timeout, this, &LoginClient::sendKeepOnline);
}

LoginClient::~LoginClient() = default;

quint16 LoginClient::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void LoginClient::ensureSocket()
{
    if (m_socket)
        return;
    m_socket = new QUdpSocket(this);
    // Port 0: the system picks an ephemeral port, kept for this socket's life.
    m_socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    connect(m_socket, &QUdpSocket::readyRead, this, &LoginClient::readPending);
}

bool LoginClient::login(const QString &serverIp, const QString &loginName, const QString &digest)
{
    if (m_state != State::Idle)
        return false;
    m_loginName = loginName;
    if (!m_askedNames.contains(loginName))
        m_askedNames << loginName;
    QHostAddress addr;
    const bool dotted = addr.setAddress(text::trim(serverIp))
        && addr.protocol() == QAbstractSocket::IPv4Protocol;
    m_server = dotted ? addr : QHostAddress();
    ensureSocket();
    if (dotted) {
        proto::TLoginRequest req;
        req.UserName = loginName;
        req.Password = digest;
        m_socket->writeDatagram(proto::encode(req), m_server, m_serverPort);
    }
    m_state = State::Waiting;
    m_sent.start();
    m_poll.start();
    return true;
}

void LoginClient::poll()
{
    if (m_state != State::Waiting) {
        m_poll.stop();
        return;
    }
    if (m_sent.elapsed() > m_timings.replyWaitMs) {
        m_poll.stop();
        m_state = State::Idle;
        emit timedOut();
    }
}

void LoginClient::readPending()
{
    // The socket may go (logout) while a datagram is being handled.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram(proto::RECEIVE_BUFFER_SIZE);
        if (m_server.isNull() || d.senderPort() != m_serverPort
            || !d.senderAddress().isEqual(m_server, QHostAddress::ConvertV4MappedToIPv4))
            continue;
        handle(d.data());
    }
}

void LoginClient::handle(const QByteArray &datagram)
{
    const proto::DecodeResult r = proto::decode(datagram, proto::Side::Client);
    if (!r.ok())
        return;
    if (const auto *reply = std::get_if<proto::TLoginReply>(&r.record)) {
        // Only the reply to the request under way counts: one that comes
        // after the wait ran out, after an answer or after the admission
        // changes nothing here.
        if (m_state != State::Waiting) {
            // But an admission nobody waits for any more left an entry in
            // the server's list under this socket's port, which would refuse
            // the operator as "already logged in" until it expires: leave it
            // at once. While idle the socket holds no admission of its own,
            // so every name asked from it may be logged out.
            if (m_state == State::Idle && reply->Status == proto::LOGIN_ACCEPTED)
                for (const QString &name : std::as_const(m_askedNames))
                    sendNotice(proto::MSG_LOGOUT, name);
            return;
        }
        m_poll.stop();
        switch (reply->Status) {
        case proto::LOGIN_ACCEPTED:
            m_state = State::Admitted;
            m_keep.start();
            emit accepted(reply->ConnectionString);
            break;
        case proto::LOGIN_ALREADY_ONLINE:
            m_state = State::Idle;
            emit alreadyOnline();
            break;
        case proto::LOGIN_REJECTED:
            m_state = State::Idle;
            emit rejected();
            break;
        default:
            m_state = State::Idle;
            emit unknownStatus(reply->Status);
            break;
        }
    } else if (std::holds_alternative<proto::TTerminateNotice>(r.record)) {
        emit terminateReceived();
    }
}

void LoginClient::sendNotice(quint8 kind, const QString &name)
{
    if (!m_socket || m_server.isNull())
        return;
    proto::TUserNotice n;
    n.MsgType = kind;
    n.UserName = name;
    m_socket->writeDatagram(proto::encode(n), m_server, m_serverPort);
}

void LoginClient::sendKeepOnline()
{
    sendNotice(proto::MSG_KEEP_ONLINE, m_keepName ? text::upper(text::trim(m_keepName())) : QString());
}

void LoginClient::logout()
{
    m_poll.stop();
    m_keep.stop();
    m_state = State::Idle;
    if (!m_socket)
        return;
    sendNotice(proto::MSG_LOGOUT, m_loginName);
    m_askedNames.clear();
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
}

} // namespace shell
