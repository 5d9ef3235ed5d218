/*
 * Receives login, logout and keep-online datagrams on one UDP socket, answers logins from a
 * batched LoginCheck, and keeps the online list in admission order with two hash indexes beside
 * it. readPending decodes a batch of datagrams, applies the per-address failed-login allowance,
 * asks admitsAll once for every login of the batch, then hands each datagram to handle in arrival
 * order. The expiry timer, started by start(), drops clients silent longer than the limit and
 * prunes the failed-login record. Every change to the list goes through append, removeAt,
 * clearList or checkExpiry, which keep m_clients, m_admitted, m_byName and m_byAddress in step.
 */
#include "presence.h"

#include "common/text.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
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
    // The listed bytes go in unchanged; at most TERMINATE_USERNAME_WIDTH - 1 are copied, so the
    // field's last byte keeps the value encode gave it.
    QByteArray rec = encode(TTerminateNotice{});
    const int n = int(qMin<qsizetype>(name.size(), TERMINATE_USERNAME_WIDTH - 1));
    std::memcpy(rec.data() + TERMINATE_USERNAME_OFFSET, name.constData(), size_t(n));
    return rec;
}

} // namespace

std::vector<std::optional<bool>> LoginCheck::admitsAll(const std::vector<Request> &requests)
{
    // Asks admits once per request, in order; the sender address in from is not passed on.
    std::vector<std::optional<bool>> out;
    out.reserve(requests.size());
    for (const Request &r : requests)
        out.push_back(admits(r.name, r.digest));
    return out;
}

quint32 SystemTicks::ticks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Example: 5 s and 250000000 ns give 5250 ms; cutting to 32 bits wraps about every 49.7 days,
    // which the modulo differences in checkExpiry allow for.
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
    : QObject(parent), m_check(check), m_ticks(ticks), m_options(options),
      m_failedLogins(options.failedLoginLimit, options.failedLoginWindowMs, options.failedLoginAddresses)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.expiryIntervalMs);
    // No exception from the expiry check leaves the slot for the event loop.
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
    // On failure m_socket stays null, so the timer never starts and stop() has nothing to close.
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
        // Sent before clearList so every listed client is told; sendTerminate skips sending
        // without a socket, so stop() also runs after a failed start or a second time.
        notifyAllClients();
    } catch (...) {
        // the socket is closed all the same
    }
    clearList();
    if (m_socket) {
        m_socket->close();
        delete m_socket;
        m_socket = nullptr;
    }
}

void PresenceService::readPending()
{
    std::vector<Received> batch;
    std::vector<LoginCheck::Request> logins;
    // The failed logins each address may still have answered: every login
    // checked in this read may fail, so each takes one.
    const quint32 now = m_ticks.ticks();
    // Per address, how many more logins this read may pass to the check: it starts from what
    // m_failedLogins allows at now and drops by one per login; e.g. 2 left means a third login
    // from that address in this read is throttled.
    QHash<quint32, int> room;
    // Every datagram gets a Received entry, even a malformed one, so handle can count it as
    // dropped.
    for (int n = 0; n < kReadBatch && m_socket && m_socket->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = m_socket->receiveDatagram(RECEIVE_BUFFER_SIZE);
        ++m_counters.datagrams;
        Received &r = batch.emplace_back();
        try {
            bool isV4 = false;
            r.ip = d.senderAddress().toIPv4Address(&isV4);
            r.port = quint16(d.senderPort());
            r.record = decode(d.data(), Side::Server);
            r.usable = r.record.ok() && isV4;
            if (r.usable) {
                if (const auto *req = std::get_if<TLoginRequest>(&r.record.record)) {
                    auto left = room.find(r.ip);
                    if (left == room.end())
                        left = room.insert(r.ip, m_failedLogins.room(r.ip, now));
                    if (*left > 0) {
                        --*left;
                        logins.push_back({text::trim(req->UserName), req->Password,
                                          QHostAddress(r.ip).toString()});
                    } else {
                        r.throttled = true;
                    }
                }
            }
        } catch (...) {
            r.failed = true; // not handled
        }
    }
    // One check for all the logins read together (one database round trip
    // instead of one each).
    std::vector<std::optional<bool>> found;
    bool checkFailed = false;
    if (!logins.empty()) {
        try {
            found = m_check.admitsAll(logins);
        } catch (...) {
            checkFailed = true; // those logins are not handled
        }
        // Missing answers, from a throw or a short result, become nullopt, so found[next] below
        // stays in range and such logins get no reply.
        found.resize(logins.size());
    }
    size_t next = 0;
    for (Received &r : batch) {
        // This condition picks exactly the entries pushed into logins above (a throw there comes
        // before push_back), so next stays in step with found.
        if (!r.failed && r.usable && !r.throttled && std::holds_alternative<TLoginRequest>(r.record.record)) {
            r.checked = found[next++];
            r.failed = checkFailed;
        }
        if (r.failed)
            continue; // a failure inside the handler is not shown; the list stays as it was
        try {
            handle(r);
        } catch (...) {
        }
    }
}

void PresenceService::handle(const Received &d)
{
    if (!d.usable) {
        ++m_counters.dropped;
        return;
    }
    if (d.throttled) {
        ++m_counters.throttled;
        return; // no check, no answer
    }
    if (const auto *req = std::get_if<TLoginRequest>(&d.record.record)) {
        login(*req, d.checked, d.ip, d.port);
    } else if (const auto *n = std::get_if<TUserNotice>(&d.record.record)) {
        // Any notice type other than MSG_LOGOUT counts as keep-online.
        if (n->MsgType == MSG_LOGOUT)
            logout(n->UserNameBytes, d.ip, d.port);
        else
            keepOnline(n->UserNameBytes, d.ip, d.port);
    }
}

qsizetype PresenceService::indexOf(const QByteArray &name, quint32 ip, quint16 port) const
{
    const auto it = m_byAddress.constFind(Key{name, ip, port});
    if (it == m_byAddress.constEnd())
        return -1;
    // The hash gives an admission number; its position in the ascending m_admitted is the index in
    // m_clients. A number no longer in m_admitted yields -1.
    const auto at = std::lower_bound(m_admitted.begin(), m_admitted.end(), *it);
    return at != m_admitted.end() && *at == *it ? qsizetype(at - m_admitted.begin()) : -1;
}

void PresenceService::append(const TOnlineClient &c)
{
    // Admission numbers only grow, so pushing at the end keeps m_admitted ascending, as indexOf's
    // binary search needs.
    const quint64 n = m_nextAdmission++;
    m_clients.append(c);
    m_admitted.push_back(n);
    m_byName.insert(c.UserName, n);
    m_byAddress.insert(Key{c.UserName, c.IP, c.Port}, n);
}

void PresenceService::removeAt(qsizetype i)
{
    const TOnlineClient &c = m_clients[i];
    // The indexes are updated while c still refers to the entry, before m_clients drops it.
    m_byName.remove(c.UserName);
    m_byAddress.remove(Key{c.UserName, c.IP, c.Port});
    m_admitted.erase(m_admitted.begin() + i);
    m_clients.removeAt(i);
}

void PresenceService::clearList()
{
    m_clients.clear();
    m_admitted.clear();
    m_byName.clear();
    m_byAddress.clear();
}

void PresenceService::login(const TLoginRequest &r, std::optional<bool> found, quint32 ip, quint16 port)
{
    // No reply and no failed login recorded, so the client may try again.
    if (!found) {
        ++m_counters.unanswered;
        return; // the check could not run: no answer, nothing changes
    }

    TLoginReply reply;
    if (!*found) {
        reply.Status = LOGIN_REJECTED;
        ++m_counters.rejected;
        // Only refusals count towards the address's allowance; already-online replies do not.
        m_failedLogins.record(ip, m_ticks.ticks());
        emit loginRefused(r.UserName, QHostAddress(ip), port);
    } else if (m_byName.contains(r.UserNameBytes)) {
        reply.Status = LOGIN_ALREADY_ONLINE;
        ++m_counters.alreadyOnline;
    } else {
        TOnlineClient c;
        c.UserName = r.UserNameBytes;
        c.IP = ip;
        c.Port = port;
        c.LastTick = m_ticks.ticks();
        append(c);
        reply.Status = LOGIN_ACCEPTED;
        reply.ConnectionString = m_handout;
        ++m_counters.accepted;
        emit clientAdded();
        emit clientsChanged();
    }
    if (m_socket)
        m_socket->writeDatagram(encode(reply), QHostAddress(ip), port);
}

void PresenceService::logout(const QByteArray &name, quint32 ip, quint16 port)
{
    // A name is listed at most once, so at most one entry matches.
    const qsizetype i = indexOf(name, ip, port);
    // A logout from an address or port other than the listed one is ignored.
    if (i < 0)
        return;
    removeAt(i);
    emit clientRemoved(int(i));
    emit clientsChanged();
}

void PresenceService::keepOnline(const QByteArray &name, quint32 ip, quint16 port)
{
    const qsizetype i = indexOf(name, ip, port);
    if (i < 0)
        return;
    // Only the tick changes; no signal is emitted.
    m_clients[i].LastTick = m_ticks.ticks();
    ++m_counters.renewed;
}

void PresenceService::checkExpiry()
{
    const quint32 now = m_ticks.ticks();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        const TOnlineClient &c = m_clients[i];
        // Unsigned subtraction works across the wrap: last tick 0xFFFFFF00 and now 0x00000100
        // differ by 0x200, 512 ms. Survivors are moved to the front in order in one pass.
        if (quint32(now - c.LastTick) > m_options.silenceLimitMs) {
            m_byName.remove(c.UserName);
            m_byAddress.remove(Key{c.UserName, c.IP, c.Port});
            continue;
        }
        if (kept != i) {
            m_clients[kept] = c;
            m_admitted[size_t(kept)] = m_admitted[size_t(i)];
        }
        ++kept;
    }
    const qsizetype removed = m_clients.size() - kept;
    m_clients.resize(kept);
    m_admitted.resize(size_t(kept));
    m_counters.expired += quint64(removed);
    m_failedLogins.prune(now);
    // Expiry emits only clientsChanged, not clientRemoved, so the window rebuilds the whole list.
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
    // Sent before removeAt, while the entry is still listed.
    sendTerminate(m_clients[index]);
    removeAt(index);
    emit clientRemoved(index);
    emit clientsChanged();
    return true;
}

bool PresenceService::terminateClient(const QByteArray &name, quint32 ip, quint16 port)
{
    const qsizetype i = indexOf(name, ip, port);
    return i >= 0 && terminateAt(int(i));
}

void PresenceService::notifyAllClients()
{
    for (const TOnlineClient &c : std::as_const(m_clients))
        sendTerminate(c);
}
