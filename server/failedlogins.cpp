/*
 * Counts refused logins per source address and keeps the table bounded. room() counts an address's
 * ticks inside the window against the limit. record() makes room when a new address arrives: it
 * first prunes stale addresses, then evicts the one idle longest. It then drops the address's
 * stale ticks, appends the new one and keeps only the latest m_limit.
 */
#include "failedlogins.h"

#include <algorithm>

// Clamping keeps m_limit non-negative and at least one address allowed, so eviction in record()
// always has an entry to remove.
FailedLogins::FailedLogins(int limit, quint32 windowMs, int maxAddresses)
    : m_limit(std::max(limit, 0)), m_windowMs(windowMs), m_maxAddresses(std::max(maxAddresses, 1))
{
}

int FailedLogins::room(quint32 ip, quint32 now) const
{
    const auto it = m_byAddress.constFind(ip);
    if (it == m_byAddress.constEnd())
        return m_limit;
    const auto recentOnes = std::count_if(it->begin(), it->end(), [&](quint32 t) { return recent(t, now); });
    // With limit 5 and three ticks within the window, room is 2.
    return std::max(m_limit - int(recentOnes), 0);
}

void FailedLogins::record(quint32 ip, quint32 now)
{
    // With no limit nothing is kept, and room() answers 0 for every address.
    if (m_limit == 0)
        return;
    auto it = m_byAddress.find(ip);
    if (it == m_byAddress.end()) {
        if (m_byAddress.size() >= m_maxAddresses)
            prune(now);
        if (m_byAddress.size() >= m_maxAddresses) {
            // The address whose latest failure is oldest gives way.
            auto oldest = m_byAddress.begin();
            for (auto i = m_byAddress.begin(); i != m_byAddress.end(); ++i)
                if (quint32(now - i->back()) > quint32(now - oldest->back()))
                    oldest = i;
            m_byAddress.erase(oldest);
        }
        it = m_byAddress.insert(ip, {});
    }
    std::vector<quint32> &ticks = *it;
    // Ticks are oldest first, so the stale ones form a prefix.
    ticks.erase(ticks.begin(), std::find_if(ticks.begin(), ticks.end(), [&](quint32 t) { return recent(t, now); }));
    ticks.push_back(now);
    if (ticks.size() > size_t(m_limit))
        ticks.erase(ticks.begin(), ticks.end() - m_limit);
}

void FailedLogins::prune(quint32 now)
{
    for (auto it = m_byAddress.begin(); it != m_byAddress.end();) {
        if (recent(it->back(), now))
            ++it;
        else
            it = m_byAddress.erase(it);
    }
}
