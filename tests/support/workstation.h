#pragma once
// A second workstation for tests of what two workstations do at once: a call
// made on a database connection of its own, in a thread of its own, so that
// it can wait on a lock the test's connection holds. The test holds the lock,
// starts the other workstation, waits until its connection waits for the
// lock (waitUntilWaiting), lets the lock go and reads what the call answered
// (result).
#include "common/database.h"

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace testsupport {

// True when backend pid waits for a lock, as observer sees pg_locks.
bool backendWaitsForLock(const Database &observer, qint64 pid);

class OtherWorkstation {
public:
    // Opens a connection with params (openBound: bound as the test's operator
    // on a TestCatalog's catalog), named prefix-N with N unique in the
    // program, and runs work on it in a new thread. work's answer is the
    // result; a DbError it throws gives "failed: " and its message, a failed
    // open "open: " and the reason.
    OtherWorkstation(const ConnParams &params, std::function<QString(Database &)> work,
                     const QString &prefix = QStringLiteral("other-workstation"));
    // Waits for the thread.
    ~OtherWorkstation();
    OtherWorkstation(const OtherWorkstation &) = delete;
    OtherWorkstation &operator=(const OtherWorkstation &) = delete;

    const QString &connectionName() const { return m_name; }
    // The connection's backend process id: 0 until it is open, -1 when
    // opening it failed.
    qint64 pid() const { return m_pid; }
    // True once the thread has ended (the call answered or the open failed).
    bool finished() const { return m_finished; }
    // True once the connection waits for a lock, as observer sees it. A
    // failed open counts as waiting, so that a wait on it ends and the result
    // tells.
    bool waiting(const Database &observer) const;
    // Polls waiting(observer) until it holds (true) or the thread has ended
    // without waiting (false, with the result in a warning); the bound of
    // timeoutMs is only there so that a fault fails instead of hanging.
    bool waitUntilWaiting(const Database &observer, int timeoutMs = 60000);
    void join();
    // What the call answered; waits for the thread first.
    QString result();

private:
    QString m_name;
    std::atomic<qint64> m_pid{0};
    std::atomic<bool> m_finished{false};
    QString m_result;
    std::thread m_thread;
};

} // namespace testsupport
