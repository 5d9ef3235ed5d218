#include "presence.h"

#include "common/text.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>
#include <ctime>

using namespace proto;

namespace {

// Datagrams read in one go before the event loop gets a turn, so a flood
// cannot hold back the expiry timer or the windows.
constexpr int kReadBatch = 64;

// A terminate notice carrying the listed name byte for byte.
QByteArray terminateRecord(const QByteArray &name)
{
    QByteArray rec = encode(TTerminateNotice{});
    const int n = int(qMin<qsizetype>(name.size(), TERMINATE_USERNAME_WIDTH - 1));
    std::memcpy(rec.data() + TERMINATE_USERNAME_OFFSET, name.constData(), size_t(n));
    return rec;
}

} // namespace

quint32 SystemTicks::ticks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const quint64 ms = quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
    return quint32(ms); // modulo 2^32
}

QString TOnlineClient::name() const
{
    return text::fromGbk(UserName);
}

QHostAddress TOnlineClient::address() const
{
    return QHostAddress(IP);
}

PresenceService::PresenceService(LoginCheck &check, TickSource &ticks, PresenceOptions options,
                                 QObject *parent)
    : QObject(parent), m_check(check), m_ticks(ticks), m_options(options)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.expiryIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        try {
            checkExpiry();
        } catch (...) {
            // the list keeps the state it reached
        }
    });
}

PresenceService::~PresenceService()
{
    stop();
}

bool PresenceService::start()
{
    if (isListening())
        return true;
    auto *sock = new QUdpSocket(this);
    if (!sock->bind(QHostAddress::AnyIPv4, m_options.port, QAbstractSocket::DontShareAddress)) {
        delete sock;
        return false;
    }
    m_socket = sock;
    connect(m_socket, &QUdpSocket::readyRead, this, &PresenceService::readPending);
    m_timer->start();
    return true;
}

bool PresenceService::isListening() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

quint16 PresenceService::port() const
{
    return isListening() ? m_socket->localPort() : m_options.port;
}

void PresenceService::stop()
{
    m_timer->stop();
    try {
        notifyAllClients();
    } catch (...) {
        // the socket is closed all the same
    }
    m_clients.clear();
    if (m_socket) {
        m_socket->close();
        delete m_socket;
        m_socket = nullptr;
    }
}

void PresenceService::readPending()
{
    for (int n = 0; n < kReadBatch && m_socket && m_socket->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = m_socket->receiveDatagram(RECEIVE_BUFFER_SIZE);
        ++m_counters.datagrams;
        try {
            handle(d.data(), d.senderAddress(), quint16(d.senderPort()));
        } catch (...) {
            // a failure inside the handler is not shown; the list stays as it was
        }
    }
}

void PresenceService::handle(const QByteArray &datagram, const QHostAddress &from, quint16 port)
{
    bool isV4 = false;
    const quint32 ip = from.toIPv4Address(&isV4);
    const DecodeResult r = decode(datagram, Side::Server);
    if (!r.ok() || !isV4) {
        ++m_counters.dropped;
        return;
    }
    if (const auto *req = std::get_if<TLoginRequest>(&r.record)) {
        login(*req, ip, port);
    } else if (const auto *n = std::get_if<TUserNotice>(&r.record)) {
        if (n->MsgType == MSG_LOGOUT)
            logout(n->UserNameBytes, ip, port);
        else
            keepOnline(n->UserNameBytes, ip, port);
    }
}

void PresenceService::login(const TLoginRequest &r, quint32 ip, quint16 port)
{
    const std::optional<bool> found = m_check.admits(text::trim(r.UserName), r.Password);
    if (!found) {
        ++m_counters.unanswered;
        return; // the check could not run: no answer, nothing changes
    }

    TLoginReply reply;
    if (!*found) {
        reply.Status = LOGIN_REJECTED;
        ++m_counters.rejected;
    } else {
        bool listed = false;
        for (const TOnlineClient &c : std::as_const(m_clients)) {
            if (sameName(c.UserName, r.UserNameBytes)) {
                listed = true;
                break;
            }
        }
        if (listed) {
            reply.Status = LOGIN_ALREADY_ONLINE;
            ++m_counters.alreadyOnline;
        } else {
            TOnlineClient c;
            c.UserName = r.UserNameBytes;
            c.IP = ip;
            c.Port = port;
            c.LastTick = m_ticks.ticks();
            m_clients.append(c);
            reply.Status = LOGIN_ACCEPTED;
            reply.ConnectionString = m_handout;
            ++m_counters.accepted;
            emit clientsChanged();
        }
    }
    if (m_socket)
        m_socket->writeDatagram(encode(reply), QHostAddress(ip), port);
}

void PresenceService::logout(const QByteArray &name, quint32 ip, quint16 port)
{
    bool removed = false;
    for (qsizetype i = m_clients.size() - 1; i >= 0; --i) {
        const TOnlineClient &c = m_clients[i];
        if (sameName(c.UserName, name) && c.IP == ip && c.Port == port) {
            m_clients.removeAt(i);
            removed = true;
        }
    }
    if (removed)
        emit clientsChanged();
}

void PresenceService::keepOnline(const QByteArray &name, quint32 ip, quint16 port)
{
    const quint32 now = m_ticks.ticks();
    for (TOnlineClient &c : m_clients) {
        if (sameName(c.UserName, name) && c.IP == ip && c.Port == port)
            c.LastTick = now;
    }
}

void PresenceService::checkExpiry()
{
    const quint32 now = m_ticks.ticks();
    const qsizetype before = m_clients.size();
    m_clients.removeIf([&](const TOnlineClient &c) {
        return quint32(now - c.LastTick) > m_options.silenceLimitMs;
    });
    const qsizetype removed = before - m_clients.size();
    m_counters.expired += quint64(removed);
    if (removed > 0)
        emit clientsChanged();
    emit expiryChecked();
}

void PresenceService::sendTerminate(const TOnlineClient &c)
{
    if (m_socket)
        m_socket->writeDatagram(terminateRecord(c.UserName), c.address(), c.Port);
}

bool PresenceService::terminateAt(int index)
{
    if (index < 0 || index >= m_clients.size())
        return false;
    sendTerminate(m_clients[index]);
    m_clients.removeAt(index);
    emit clientsChanged();
    return true;
}

bool PresenceService::terminateClient(const QByteArray &name, quint32 ip, quint16 port)
{
    for (int i = 0; i < m_clients.size(); ++i) {
        const TOnlineClient &c = m_clients[i];
        if (sameName(c.UserName, name) && c.IP == ip && c.Port == port)
            return terminateAt(i);
    }
    return false;
}

void PresenceService::notifyAllClients()
{
    for (const TOnlineClient &c : std::as_const(m_clients))
        sendTerminate(c);
}
