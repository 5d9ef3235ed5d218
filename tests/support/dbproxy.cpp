/*
 * Relays TCP connections from a loopback port to an upstream IPv4 address on one background
 * thread, while the test's thread cuts, refuses or silences them. The constructor binds the
 * listener and starts run(). Each round of run() serves pending requests under m_mutex, then polls
 * the listener and every pair that is not silent for 20 ms, then accepts new connections and
 * forwards data. A pair whose read or send fails is dropped. refuseAll, silence and speak each
 * raise m_closeAsked and wait in waitDone until serveRequests raises m_closeDone to match.
 * cutAfter and silenceAfter only arm a marker, which fromClient and fromServer act on later.
 */
#include "dbproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// send may write fewer bytes than asked, so this loops until all are sent. MSG_NOSIGNAL turns a
// write to a closed peer into an error instead of a SIGPIPE in the test process. A zero or
// negative result gives up, and the caller then closes the pair.
bool sendAll(int fd, const char *data, ssize_t n)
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

} // namespace

DbProxy::DbProxy(const QString &upstreamHost, int upstreamPort) : m_upPort(upstreamPort)
{
    in_addr up{};
    // inet_pton does no name lookup, so a host that is not a dotted IPv4 address falls back to
    // 127.0.0.1.
    if (inet_pton(AF_INET, upstreamHost.toLatin1().constData(), &up) != 1)
        inet_pton(AF_INET, "127.0.0.1", &up);
    m_upAddr = up.s_addr;
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then reads back the chosen port into
    // a.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // On any failure the constructor returns with m_port 0 and no thread. port() reports that 0,
    // and waitDone has nothing to wait for.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

DbProxy::~DbProxy()
{
    // The thread sees m_stop within one 20 ms poll. The pairs are closed only after the join,
    // because m_pairs belongs to that thread while it runs.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (Pair &p : m_pairs)
        closePair(p);
    if (m_listen >= 0)
        ::close(m_listen);
}

void DbProxy::cutAfter(const QByteArray &marker, bool refuseAfter)
{
    // The mutex is needed because fromClient reads these fields on the proxy thread. Arming again
    // before a match replaces the earlier marker.
    std::lock_guard lock(m_mutex);
    m_marker = marker;
    m_armed = true;
    m_refuseAfterCut = refuseAfter;
    m_silenceMarked = false;
}

void DbProxy::waitDone(std::unique_lock<std::mutex> &lock, unsigned asked)
{
    // With no thread, nothing would ever raise m_closeDone, so the wait would never end.
    if (!m_thread.joinable())
        return;
    // If two calls ask in turn, the second waits for number 2. serveRequests sets m_closeDone to 2
    // only after it has handled every flag set so far. The wait releases the mutex so the proxy
    // thread can take it.
    m_closed.wait(lock, [this, asked] { return m_closeDone >= asked; });
}

void DbProxy::refuseAll()
{
    std::unique_lock lock(m_mutex);
    m_refuse = true;
    m_refuseAsked = true;
    // m_refuse is atomic, so acceptOne rejects new clients at once; the open pairs close on the
    // next round.
    waitDone(lock, ++m_closeAsked);
}

void DbProxy::silence(bool newOnesToo)
{
    std::unique_lock lock(m_mutex);
    m_silenceAsked = true;
    // silence and speak set separate flags, so when both are pending in the same round,
    // serveRequests silences first and then speak closes those pairs.
    m_silenceNewAfter = newOnesToo;
    waitDone(lock, ++m_closeAsked);
}

void DbProxy::silenceAfter(const QByteArray &marker, bool newOnesToo)
{
    std::lock_guard lock(m_mutex);
    m_marker = marker;
    m_armed = true;
    m_refuseAfterCut = false;
    // Unlike silence(), this returns at once. The silencing happens when the server's answer to
    // the marked statement arrives.
    m_silenceMarked = true;
    m_silenceNewAfter = newOnesToo;
}

void DbProxy::speak()
{
    std::unique_lock lock(m_mutex);
    m_speakAsked = true;
    waitDone(lock, ++m_closeAsked);
}

void DbProxy::silenceAll(bool newOnesToo)
{
    // The caller holds m_mutex. A pair that is already silent is not counted a second time.
    for (Pair &p : m_pairs) {
        if (!p.silent)
            ++m_silenced;
        p.silent = true;
    }
    m_silentNew = newOnesToo;
}

void DbProxy::serveRequests()
{
    if (m_closeDone >= m_closeAsked)
        return;
    if (m_refuseAsked) {
        for (Pair &p : m_pairs) {
            // Each pair closed here counts as refused, the same as a client closed at accept.
            closePair(p);
            ++m_refused;
        }
        m_pairs.clear();
        m_refuseAsked = false;
    }
    if (m_silenceAsked) {
        silenceAll(m_silenceNewAfter);
        m_silenceAsked = false;
    }
    if (m_speakAsked) {
        std::erase_if(m_pairs, [](Pair &p) {
            if (p.silent)
                closePair(p);
            return p.silent;
        });
        m_silentNew = false;
        m_speakAsked = false;
    }
    // The mutex is held for the whole function, so this covers exactly the requests handled above.
    m_closeDone = m_closeAsked;
    m_closed.notify_all();
}

void DbProxy::closePair(Pair &p)
{
    if (p.client >= 0)
        ::close(p.client);
    if (p.server >= 0)
        ::close(p.server);
    p.client = p.server = -1;
}

void DbProxy::acceptOne()
{
    const int client = ::accept(m_listen, nullptr, nullptr);
    if (client < 0)
        return;
    // The refused client sees its connection close right after it connects.
    if (m_refuse) {
        ::close(client);
        ++m_refused;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // A silent new client gets no upstream socket. p.server stays -1, which closePair skips.
        if (m_silentNew) {
            // Taken, and never answered: not even passed on to the server.
            Pair p;
            p.client = client;
            p.silent = true;
            m_pairs.push_back(p);
            ++m_silenced;
            return;
        }
    }
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = m_upAddr;
    a.sin_port = htons(quint16(m_upPort));
    // If the server cannot be reached, the client is closed so that it sees a lost connection. The
    // connect call blocks the proxy thread while it runs.
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    Pair p;
    p.client = client;
    p.server = server;
    m_pairs.push_back(p);
}

bool DbProxy::fromClient(Pair &p)
{
    char buf[65536];
    const ssize_t n = ::read(p.client, buf, sizeof buf);
    // A closed or failed read, or a failed send, ends the pair. The chunk is forwarded before the
    // marker check, so the marked statement always reaches the server.
    if (n <= 0 || !sendAll(p.server, buf, n))
        return false;
    const QByteArray chunk(buf, n);
    {
        std::lock_guard lock(m_mutex);
        // The marker may straddle two reads: the end of the previous one is
        // looked at with this one.
        if (m_armed && !m_marker.isEmpty() && (p.tail + chunk).contains(m_marker)) {
            // Disarming makes the marker fire once across all pairs. Only the pair that carried it
            // is flagged.
            m_armed = false;
            (m_silenceMarked ? p.silencing : p.cutting) = true;
        }
        // With a 6-byte marker, the last 5 bytes of this chunk are kept. A marker split over two
        // reads is then found in tail plus the next chunk.
        if (!m_marker.isEmpty())
            p.tail = chunk.right(m_marker.size() - 1);
    }
    return true;
}

bool DbProxy::fromServer(Pair &p)
{
    char buf[65536];
    const ssize_t n = ::read(p.server, buf, sizeof buf);
    if (n <= 0)
        return false;
    // Returning true keeps both sockets open. The bytes just read are dropped, and from the next
    // round the pair is left out of poll.
    if (p.silencing) {
        // The answer to the marked statement, and everything after it on
        // every connection, is held.
        std::lock_guard lock(m_mutex);
        p.silencing = false;
        silenceAll(m_silenceNewAfter);
        return true;
    }
    if (p.cutting) {
        // The answer to the marked statement: it never reaches the client.
        {
            std::lock_guard lock(m_mutex);
            // m_refuse is set before run closes this pair, so a reconnect after the cut is
            // refused.
            if (m_refuseAfterCut)
                m_refuse = true;
        }
        // Returning false makes run close both ends, so the client never gets the answer.
        ++m_cuts;
        return false;
    }
    return sendAll(p.client, buf, n);
}

void DbProxy::run()
{
    while (!m_stop) {
        {
            std::lock_guard lock(m_mutex);
            // Serving requests first in each round releases a waiting caller within about one poll
            // period.
            serveRequests();
        }
        // A silent pair is not read: what its ends send stays in the
        // kernels' buffers until they are full.
        std::vector<pollfd> fds;
        fds.push_back({m_listen, POLLIN, 0});
        for (const Pair &p : m_pairs) {
            // poll ignores negative descriptors, which keeps entries 1+2i and 2+2i in line with
            // m_pairs[i].
            fds.push_back({p.silent ? -1 : p.client, POLLIN, 0});
            fds.push_back({p.silent ? -1 : p.server, POLLIN, 0});
        }
        // After a timeout or an error nothing is read, and the loop checks m_stop and the requests
        // again.
        if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0)
            continue;
        // acceptOne may append to m_pairs, so the count is taken first; only these pairs had
        // entries in this poll.
        const size_t polled = m_pairs.size();
        if (fds[0].revents)
            acceptOne();
        std::vector<Pair> kept;
        for (size_t i = 0; i < polled; ++i) {
            Pair &p = m_pairs[i];
            bool alive = true;
            if (!p.silent && fds[1 + 2 * i].revents)
                alive = fromClient(p);
            if (alive && !p.silent && fds[2 + 2 * i].revents)
                alive = fromServer(p);
            // Pair holds plain descriptors, so keeping a copy keeps the connection. A pair that is
            // not kept has both ends closed before the swap drops it.
            if (alive)
                kept.push_back(p);
            else
                closePair(p);
        }
        // Pairs accepted in this round were not polled yet: they stay too.
        for (size_t i = polled; i < m_pairs.size(); ++i)
            kept.push_back(m_pairs[i]);
        m_pairs.swap(kept);
    }
}

} // namespace testsupport
