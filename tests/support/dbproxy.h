#pragma once
// A TCP proxy between a workstation's database session and the test's
// PostgreSQL server, to lose a session at a chosen point without waiting on
// any clock:
//  - cutAfter(marker): the next message of the workstation that holds the
//    marker bytes (a value of the statement, such as a customer number or an
//    amount in its Bind message) goes on to the server, and so does what the
//    workstation sends after it; the server's answer is not passed on: at its
//    first bytes both ends are closed, as a network failure after the
//    statement reached the server and before its answer came back would
//    leave them. The server, having read the whole statement, carries it out.
//  - refuseAll(): every relayed connection is closed at once and every new
//    one is closed as soon as it is accepted (the database cannot be
//    reached); admit() lets connections through again.
//  - silence(): a line that stays open and says nothing: from then on
//    nothing passes on the open connections, in either direction, and
//    they stay open (both ends' kernels still take and acknowledge what
//    fits their buffers); new connections are accepted and held as silent
//    too, or pass as usual (newOnesToo false: only the connections open
//    then went silent). silenceAfter(marker) does it from the answer to the
//    next statement that carries marker on (the statement reached the
//    server). speak() ends it: the silent connections are closed, what they
//    held is lost, and new connections pass again.
// Everything else passes unchanged, any number of connections at a time.
//
// It listens on 127.0.0.1 on a port the system picks and runs in a thread of
// its own: libpq's calls block the test's thread, so the proxy cannot wait on
// that thread's event loop.
#include "common/connstring.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class DbProxy {
public:
    DbProxy(const QString &upstreamHost, int upstreamPort);
    ~DbProxy();
    DbProxy(const DbProxy &) = delete;
    DbProxy &operator=(const DbProxy &) = delete;

    // 0 when the proxy could not listen.
    int port() const { return m_port; }
    // The settings of direct (the test's catalog) with the proxy's address.
    ConnParams through(ConnParams direct) const
    {
        direct.host = QStringLiteral("127.0.0.1");
        direct.port = m_port;
        return direct;
    }

    // Loses the answer to the next statement that carries marker (once).
    // refuseAfter: from the cut on, connections are refused as by
    // refuseAll() (the database cannot be reached again at once).
    void cutAfter(const QByteArray &marker, bool refuseAfter = false);
    // How many answers were lost so far.
    int cuts() const { return m_cuts; }

    // Closes every relayed connection and refuses new ones; returns once
    // the connections are closed.
    void refuseAll();
    // Passes connections through again.
    void admit() { m_refuse = false; }
    // How many connections were refused or closed by refuseAll.
    int refused() const { return m_refused; }

    // Silences the open connections and, when newOnesToo, every new one;
    // returns once nothing passes any more.
    void silence(bool newOnesToo = true);
    // Silences as above from the answer to the next statement that carries
    // marker on (once); a statement sent later on the same connection is
    // held as well.
    void silenceAfter(const QByteArray &marker, bool newOnesToo = true);
    // Closes the silent connections and lets new ones pass; returns once done.
    void speak();
    // How many connections were held silent so far (those silenced, and new
    // ones accepted while silent).
    int silenced() const { return m_silenced; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool cutting = false;   // the marked statement went on: lose the answer
        bool silencing = false; // the marked statement went on: silence at the answer
        bool silent = false;    // nothing passes, nothing is read
        QByteArray tail;        // the last bytes of the client's previous chunk
    };
    void run();
    void acceptOne();
    // Passes what one side sent; false when the pair is to be closed.
    bool fromClient(Pair &p);
    bool fromServer(Pair &p);
    static void closePair(Pair &p);
    // Runs what the test's thread asked for (under m_mutex).
    void serveRequests();
    // Makes every open connection silent (under m_mutex).
    void silenceAll(bool newOnesToo);
    // Waits until the proxy's thread took request number asked.
    void waitDone(std::unique_lock<std::mutex> &lock, unsigned asked);

    int m_listen = -1;
    int m_port = 0;
    unsigned m_upAddr = 0; // network order
    int m_upPort = 0;
    std::vector<Pair> m_pairs; // the proxy thread's own
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refuse{false};
    std::atomic<int> m_cuts{0};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_silenced{0};

    std::mutex m_mutex; // guards what follows
    std::condition_variable m_closed;
    QByteArray m_marker;
    bool m_armed = false;
    bool m_refuseAfterCut = false;
    bool m_silenceMarked = false; // the marker silences instead of cutting
    bool m_silenceNewAfter = true;
    bool m_silentNew = false;      // new connections are held silent
    bool m_refuseAsked = false;
    bool m_silenceAsked = false;
    bool m_speakAsked = false;
    unsigned m_closeAsked = 0;
    unsigned m_closeDone = 0;
};

} // namespace testsupport
