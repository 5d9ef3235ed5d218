#pragma once
// The failed logins the login service answers per source address: at most
// `limit` within any `windowMs`. Logins from an address that has had that
// many are dropped, unchecked and unanswered, until the oldest of them is
// windowMs old, so no one can try passwords at the speed of the network.
// Times are ticks of the service's tick source (milliseconds, modulo 2^32).
//
// Memory stays bounded: an address is kept only while it has a failure
// within the window (prune() forgets the others), and at most maxAddresses
// are kept; a new address beyond that takes the place of the one whose
// latest failure is oldest.
#include <QHash>
#include <QtGlobal>

#include <vector>

class FailedLogins {
public:
    FailedLogins(int limit, quint32 windowMs, int maxAddresses);

    // How many more failed logins from ip may be answered at tick now.
    int room(quint32 ip, quint32 now) const;
    // A login from ip was refused at tick now.
    void record(quint32 ip, quint32 now);
    // Forgets every address without a failure within the window.
    void prune(quint32 now);
    // The addresses kept.
    qsizetype addresses() const { return m_byAddress.size(); }

private:
    bool recent(quint32 tick, quint32 now) const { return quint32(now - tick) < m_windowMs; }

    int m_limit;
    quint32 m_windowMs;
    int m_maxAddresses;
    // Each address's latest failures, oldest first, at most m_limit.
    QHash<quint32, std::vector<quint32>> m_byAddress;
};
