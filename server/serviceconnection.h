#pragma once
// The service connection: the login server's own database connection, used
// for the login check and for backups. Its connection string is set at
// start-up and by a saved change of the settings; when the connection is
// lost it is opened again with the same string the next time it is needed.
#include "presence.h"

#include "common/database.h"

#include <QString>

#include <functional>

// Whether the database takes the programs' login and answers the login
// checks, as the login server last found it (its service connection, the
// start-up and its retries).
struct ProgramLoginState {
    enum Kind {
        Working,     // a session was opened and set up
        Unreachable, // no database reached (nothing says the login is wrong)
        Refused,     // the database refused the login (its password, mostly)
        Unusable,    // it let the login in, but the session could not be used
        // A login check gave up: another session holds a lock the check
        // needs, for longer than the service waits (kLockTimeoutMs).
        Blocked,
        // A login check did not end within the statement's time
        // (kStatementTimeoutMs).
        Slow,
        // The session went silent or was cut while a check ran, or ended and
        // could not be made again.
        Lost,
    };
    Kind kind = Working;
    QString detail; // the database's own words; never a password
    bool operator==(const ProgramLoginState &o) const { return kind == o.kind && detail == o.detail; }
};

// The text the service window and the log give for a refused or unusable
// login (both name db/install, which sets the login's password again and
// removes the defaults it gave itself) and for a check that could not end
// (a lock held elsewhere, a slow or silent database); empty for Working and
// Unreachable.
QString programLoginText(ProgramLoginState::Kind kind);
// The line the log gives when the checks are answered again after a state
// with a text.
QString programLoginBackText(ProgramLoginState::Kind previous);

class ServiceConnection {
public:
    explicit ServiceConnection(QString connectionName = QStringLiteral("tapserver-service"));
    ~ServiceConnection();

    // Disconnects, takes the new string and connects. The string is kept even
    // when connecting fails (it is tried again when next needed).
    bool switchTo(const QString &connectionString, QString *error = nullptr);
    const QString &connectionString() const { return m_string; }
    bool hasConnectionString() const { return !m_string.isEmpty(); }

    // Connects with the kept string unless connected; false when there is no
    // string or the database cannot be reached.
    bool ensureOpen(QString *error = nullptr);
    bool isOpen() const { return m_db.isOpen(); }
    void close();
    Database &db() { return m_db; }

    // Whether an operator row matches (operator_login_ok). The statement is
    // prepared once per session and run again for every login: one round
    // trip each. Throws DbError when it cannot run.
    // from: the sender's address, named in the log row of a lock-out.
    bool operatorLoginOk(const QString &upperName, const QString &digest, const QString &from = {});
    // The same for many at once, in one statement: the answers in their order.
    std::vector<bool> operatorLoginOk(const std::vector<LoginCheck::Request> &upperNamesAndDigests);

    // What the last connection attempt or login check found of the
    // programs' login; listen() hears every change.
    const ProgramLoginState &loginState() const { return m_loginState; }
    void listen(std::function<void(const ProgramLoginState &)> fn) { m_listener = std::move(fn); }
    // Takes what a connection attempt of db found (opened: it succeeded).
    void noteConnect(const Database &db, bool opened, const QString &why);
    // Takes a statement's failure on an open session: one that shows the
    // login's session cannot do what the login server needs of it (a
    // read-only session, functions or tables out of its reach) makes the
    // state Unusable; a lock waited for too long makes it Blocked, the
    // statement's time running out Slow, and a session lost while the
    // statement ran (its answer never came) Lost.
    void noteStatementError(const DbError &e);
    // The session was lost and could not be made again (why: the reason).
    void noteLost(const QString &why);
    // Whether e is a wait that ran out (a lock held elsewhere, the
    // statement's time): the session itself is as it was.
    static bool waitRanOut(const DbError &e);
    // A login check ran: the login works.
    void noteCheckWorked();

    static constexpr int kConnectTimeoutSeconds = 5;
    static constexpr int kStatementTimeoutMs = 15000;
    // How long a login check waits for a lock another session holds. The
    // check itself never waits on another check; only a lock on the
    // operator tables (the owner's, db/install's) holds it up. A workstation
    // waits 2000 ms for its answer: one given later reaches nobody, while
    // the service's one thread (every other login and keep-online, the
    // window) stands still for as long as the check waits.
    static constexpr int kLockTimeoutMs = 2000;
    // A check whose answer does not come: after kSilenceMs of silence the
    // session's server process is looked at (a connection of its own,
    // kProbeMs to connect and ask); a line that says nothing is taken as
    // lost within 1.5 kSilenceMs + 2 kProbeMs (8.5 s). A check answers in
    // milliseconds, and waits for a lock 2 s at most: 3 s of silence is
    // already a line in trouble.
    static constexpr int kSilenceMs = 3000;
    static constexpr int kProbeMs = 2000;

private:
    void setLoginState(ProgramLoginState state);

    QString m_string;
    Database m_db;
    ProgramLoginState m_loginState;
    std::function<void(const ProgramLoginState &)> m_listener;
};

// The login check on the operator table: a row whose number equals the
// requested name (operator numbers are codes without regard to case, as the
// catalog's unique index on upper(mnum) has them) and whose stored digest
// equals the received one.
class DbLoginCheck : public LoginCheck {
public:
    explicit DbLoginCheck(ServiceConnection &service) : m_service(service) {}
    std::optional<bool> admits(const QString &name, const QString &digest) override;
    // Several logins in one round trip to the catalog.
    std::vector<std::optional<bool>> admitsAll(const std::vector<Request> &requests) override;

private:
    // One login; from is the sender's address, named in a lock-out's log row.
    std::optional<bool> admitsOne(const QString &name, const QString &digest, const QString &from);
    // Runs check on the service connection, made again once at once when
    // it was open and is found ended; nullopt when no answer can be had.
    template <typename T, typename Check>
    std::optional<T> run(Check check);
    ServiceConnection &m_service;
};
