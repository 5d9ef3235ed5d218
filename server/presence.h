#pragma once
// The login and presence service: the UDP socket on SERVER_PORT, the check
// of each login request against the operator table, the list of online
// clients kept alive by their keep-online datagrams, expiry of silent
// clients, the terminate notices, and the limit of failed logins answered
// per address. No widgets: the service window only shows the list.
#include "failedlogins.h"

#include "protocol/protocol.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QTimer;
class QUdpSocket;

// The system's millisecond tick count: it runs on from an arbitrary start and
// wraps around at 2^32, so differences are taken modulo 2^32.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual quint32 ticks() = 0;
};

// Milliseconds of the monotonic clock, cut to 32 bits.
class SystemTicks : public TickSource {
public:
    quint32 ticks() override;
};

// Whether an operator may log in.
class LoginCheck {
public:
    virtual ~LoginCheck() = default;
    // name: the requested name with blanks at both ends removed; digest: the
    // password digest as received. true when an operator row matches, false
    // when none does, nullopt when the check could not run (no database
    // settings yet, database unreachable, a failing query).
    virtual std::optional<bool> admits(const QString &name, const QString &digest) = 0;

    struct Request {
        QString name, digest;
        // The sender's address ("a.b.c.d"), which the catalog names in the
        // log row of a lock-out the login causes; empty when unknown.
        QString from = {};
    };
    // The same for the logins of one read of the socket, answers in their
    // order. The service asks this way when several logins arrive together;
    // by default each is asked on its own.
    virtual std::vector<std::optional<bool>> admitsAll(const std::vector<Request> &requests);
};

// One admitted client.
struct TOnlineClient {
    QByteArray UserName;  // the request's UserName as received (GBK, up to its NUL)
    quint32 IP = 0;       // the request's source IPv4 address
    quint16 Port = 0;     // the request's source UDP port
    quint32 LastTick = 0; // tick at admission, renewed by each matching keep-online

    QString name() const;          // UserName as text
    QHostAddress address() const;  // IP as an address
};

struct PresenceOptions {
    // Tests and the benchmark bind another port; the program always uses SERVER_PORT.
    quint16 port = proto::SERVER_PORT;
    int expiryIntervalMs = 30000;  // how often the list is checked
    quint32 silenceLimitMs = 30000; // a client silent for longer is dropped
    // Failed logins answered per source address: at most failedLoginLimit
    // within failedLoginWindowMs; further logins from that address are
    // dropped without a check or an answer (FailedLogins). At most
    // failedLoginAddresses addresses are kept.
    int failedLoginLimit = 20;
    quint32 failedLoginWindowMs = 60000;
    int failedLoginAddresses = 4096;
};

class PresenceService : public QObject {
    Q_OBJECT
public:
    PresenceService(LoginCheck &check, TickSource &ticks, PresenceOptions options = {},
                    QObject *parent = nullptr);
    // Ends the service as stop() does.
    ~PresenceService() override;

    // Binds the socket to the port on every local IPv4 address, not shared
    // with any other socket, and starts the expiry check. false (and the
    // socket closed) when the port cannot be had.
    bool start();
    bool isListening() const;
    quint16 port() const; // the port bound, or the one asked for
    quint16 requestedPort() const { return m_options.port; }

    // Sends MSG_TERMINATE to every listed client, frees the list and closes
    // the socket. Safe to call twice.
    void stop();

    // The online list in order of admission.
    const QList<TOnlineClient> &clients() const { return m_clients; }

    // The connection string that LOGIN_ACCEPTED replies carry.
    void setHandoutString(const QString &s) { m_handout = s; }
    QString handoutString() const { return m_handout; }

    // The expiry check (run by the timer every expiryIntervalMs).
    void checkExpiry();
    // Sends MSG_TERMINATE to the client at index and drops it from the list.
    bool terminateAt(int index);
    // The same for the entry listed under exactly this name, address and
    // port; false when it is no longer listed.
    bool terminateClient(const QByteArray &name, quint32 ip, quint16 port);
    // Sends MSG_TERMINATE to every listed client, in list order.
    void notifyAllClients();

    struct Counters {
        quint64 datagrams = 0;  // received
        quint64 dropped = 0;    // malformed or of a kind the server does not take
        quint64 unanswered = 0; // logins whose check could not run
        quint64 accepted = 0, alreadyOnline = 0, rejected = 0;
        quint64 expired = 0;
        quint64 renewed = 0;    // keep-online datagrams that matched a listed client
        quint64 throttled = 0;  // logins dropped: their address had too many failed ones
    };
    const Counters &counters() const { return m_counters; }
    // The failed logins counted per address (the expiry check forgets the
    // addresses whose minute is over).
    const FailedLogins &failedLogins() const { return m_failedLogins; }

signals:
    // A client was admitted: it is the last one of clients(). clientsChanged
    // follows at once.
    void clientAdded();
    // The client that was at this index of clients() left (logout, or ended
    // from the window). clientsChanged follows at once.
    void clientRemoved(int index);
    // The list changed: the shown list is rebuilt from clients().
    void clientsChanged();
    // An expiry check ran (whether or not it dropped anyone).
    void expiryChecked();
    // A login was refused (wrong number or password, or locked out): the
    // name as received, and the sender's address and port.
    void loginRefused(const QString &name, const QHostAddress &address, quint16 port);

private:
    void readPending();
    // A datagram received, decoded; a login's check is made for all the
    // logins of one read at once (checked, below), before any is handled.
    struct Received {
        proto::DecodeResult record;
        quint32 ip = 0;
        quint16 port = 0;
        bool usable = false; // decoded, from an IPv4 address
        bool failed = false; // its handling failed: nothing more is done
        bool throttled = false; // a login from an address with too many failed ones
        std::optional<bool> checked;
    };
    void handle(const Received &d);
    void login(const proto::TLoginRequest &r, std::optional<bool> found, quint32 ip, quint16 port);
    void logout(const QByteArray &name, quint32 ip, quint16 port);
    void keepOnline(const QByteArray &name, quint32 ip, quint16 port);
    void sendTerminate(const TOnlineClient &c);

    // The list is indexed by name (logins) and by name, address and port
    // (keep-online, logout, ending a client), both giving an entry's
    // admission number; m_admitted holds the admission numbers of the list
    // in its order (ascending), so an entry is found in logarithmic time
    // whatever the list's length. Names are listed at most once: a login
    // under a listed name is "already online".
    struct Key {
        QByteArray name;
        quint32 ip = 0;
        quint16 port = 0;
        bool operator==(const Key &o) const { return ip == o.ip && port == o.port && name == o.name; }
    };
    friend size_t qHash(const Key &k, size_t seed) noexcept
    {
        return qHashMulti(seed, k.name, k.ip, k.port);
    }
    // The index in m_clients of the entry listed under this name, address
    // and port, or -1.
    qsizetype indexOf(const QByteArray &name, quint32 ip, quint16 port) const;
    void append(const TOnlineClient &c);
    void removeAt(qsizetype i);
    void clearList();

    LoginCheck &m_check;
    TickSource &m_ticks;
    PresenceOptions m_options;
    QUdpSocket *m_socket = nullptr;
    QTimer *m_timer = nullptr;
    QList<TOnlineClient> m_clients;
    std::vector<quint64> m_admitted;
    QHash<QByteArray, quint64> m_byName;
    QHash<Key, quint64> m_byAddress;
    quint64 m_nextAdmission = 0;
    QString m_handout;
    Counters m_counters;
    FailedLogins m_failedLogins;
};
