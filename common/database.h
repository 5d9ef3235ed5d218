#pragma once
// Database access through libpq.
//
// Rules kept here so callers cannot forget them:
//  - every value reaches a statement as a protocol parameter ('?'
//    placeholders), never written into the statement's text: any session of
//    the programs' login reads the others' statement texts, and a password
//    digest there would be a key;
//  - numerics are fetched exactly (as their text) and read as Money;
//  - text columns are read trimmed of ASCII blanks unless raw() is asked for;
//  - a failing statement throws DbError, caught by the handler that started
//    the work (which shows "数据库异常错误!" or its own text);
//  - a connection that reopens after a lost session (setReopenOnLoss) sends
//    a statement on the new session when the old one was found lost before
//    the statement left, and repeats one whose session went while it ran
//    only when it only reads, outside a transaction; a write that may have
//    reached the server is never sent twice;
//  - a failure from a lost session says whether the statement had left
//    (DbError::kind): a write that never left did nothing, one whose answer
//    was lost may have been done;
//  - no wait is endless: a lock another session holds is waited for 15 s at
//    most (lock_timeout, SQLSTATE 55P03 then), both ends of every
//    connection use TCP keep-alives and a user timeout, and an answer that
//    stays silent is looked after (setSilenceBound): a line that says
//    nothing is taken as lost within a bound, while work, however long, is
//    waited for to its end.
#include "connstring.h"
#include "money.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct pg_conn;

class DbError : public std::runtime_error {
public:
    // What is known of the statement's effect.
    enum class Kind {
        // The statement itself failed (the server refused it, a value could
        // not be read, ...): the catalog undid whatever it had begun.
        Failed,
        // The session was lost, or could not be opened, before the statement
        // left: nothing of it reached the catalog. A statement inside an
        // explicit transaction whose session went before its commit left is
        // this kind as well: the transaction ended with the session, undone.
        NotSent,
        // The session was lost after the statement had left and before its
        // answer came: the catalog may or may not have done it.
        AnswerLost,
    };

    explicit DbError(const QString &message, QString sqlState = {}, Kind kind = Kind::Failed)
        : std::runtime_error(message.toStdString()), m_message(message),
          m_sqlState(std::move(sqlState)), m_kind(kind) {}
    QString message() const { return m_message; }
    Kind kind() const { return m_kind; }
    // The same error, of another kind.
    DbError withKind(Kind kind) const { return DbError(m_message, m_sqlState, kind); }
    // The server's SQLSTATE ("23505" a unique violation, "23503" a row still
    // referred to); "08006" when the connection failed without the server
    // saying why; empty when the failure did not come from the connection.
    QString sqlState() const { return m_sqlState; }
    // The SQLSTATE of a session that ended: class 08 (connection exception,
    // but for 08P01, a protocol violation the session survives) or
    // 57P01..57P03 (server shut down, crashed or not yet accepting).
    static bool isSessionLostState(const QString &sqlState);

private:
    QString m_message;
    QString m_sqlState;
    Kind m_kind = Kind::Failed;
};

namespace dbdetail {
struct Result; // one answer of the server, shared by its rows
// What the server said when it ended a session.
struct Farewell {
    QString message;
    QString state;
};
} // namespace dbdetail

// One fetched row; columns found by name without regard to case, or by
// position. Values convert by column type: numeric as its exact text, bigint
// as qlonglong, smallint and integer as int, boolean as bool, date as QDate,
// timestamp as QDateTime (local), bytea as QByteArray, everything else as
// text; NULL as a null QVariant.
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const dbdetail::Result> result, int row) : m_result(std::move(result)), m_row(row) {}

    bool has(const QString &col) const { return indexOf(col) >= 0; }
    bool isNull(const QString &col) const { return isNull(indexOrThrow(col)); }
    QVariant value(const QString &col) const { return value(indexOrThrow(col)); }
    // Text trimmed of ASCII blanks; empty for NULL.
    QString text(const QString &col) const;
    // Text as stored.
    QString raw(const QString &col) const;
    qint64 integer(const QString &col, qint64 def = 0) const;
    bool flag(const QString &col) const { return integer(col) != 0; }
    // Exact amount; throws DbError when the column holds no number.
    Money money(const QString &col) const;
    std::optional<Money> moneyOpt(const QString &col) const;

    // By position, for long lists read column after column.
    int count() const;
    bool isNull(int i) const;
    QVariant value(int i) const;
    // The row as a QSqlRecord (names, types and values), made when asked for.
    QSqlRecord record() const;

private:
    int indexOf(const QString &col) const;
    int indexOrThrow(const QString &col) const;
    std::shared_ptr<const dbdetail::Result> m_result;
    int m_row = 0;
};

using Rows = std::vector<Row>;

// The one-row answer of a procedure that moves money or meter data.
struct ProcResult {
    QString errs;                 // "0" on success, else the text to show
    std::optional<Money> mtx;     // a changed prepaid balance, where given
    std::optional<qint64> rt;     // a count or flag, where given
    Row row;                      // the whole answer row
    bool ok() const { return errs == QLatin1String("0"); }
};

class Database {
public:
    // name: what the connection is called in messages; one per program connection.
    explicit Database(QString connectionName = QStringLiteral("qnw"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens with the parts given; each value is handed to libpq on its own
    // (keyword and value), so nothing in a password can change other
    // settings. Every session starts with the settings of
    // dbsession::options(), whatever defaults the login or the database
    // gave itself. The session's TimeZone is set to the workstation's zone
    // (its name, or the offset now when the database does not know the
    // name), here and at every reopen; the catalog's clock does not depend
    // on it.
    bool open(const ConnParams &p, QString *error = nullptr, int timeoutSeconds = 5);
    // Opens with the connection string form the login server hands out.
    bool openConnectionString(const QString &s, QString *error = nullptr, int timeoutSeconds = 5);
    void close();
    // Why the last connection attempt (open or a reopen) failed.
    enum class ConnectFailure {
        None,        // it did not fail
        Unreachable, // no answer from a database server at the address
        Refused,     // the server refused the login (password, role, database)
        Unusable,    // logged in, but the session could not be set up
    };
    ConnectFailure lastConnectFailure() const { return m_connectFailure; }
    // Opened, and its session not known to be lost.
    bool isOpen() const;
    QString connectionName() const { return m_name; }

    // Runs a statement and returns all its rows.
    Rows query(const QString &sql, const QVariantList &args = {}) const;
    // The first row, or nullopt when there is none.
    std::optional<Row> queryOne(const QString &sql, const QVariantList &args = {}) const;
    // Streams the rows one by one as the server sends them, for long lists
    // (no statement may run on this connection inside fn).
    void each(const QString &sql, const QVariantList &args,
              const std::function<void(const Row &)> &fn) const;
    // The same, for lists read by column position (r.value(i)).
    void eachQuery(const QString &sql, const QVariantList &args,
                   const std::function<void(const Row &)> &fn) const;
    // Runs a statement without rows; returns the rows affected.
    int exec(const QString &sql, const QVariantList &args = {}) const;
    // query and exec through a statement prepared once per session and text:
    // one exchange with the server a run after the first, for statements a
    // page runs again and again (sql: a program constant).
    Rows queryPrepared(const QString &sql, const QVariantList &args = {}) const;
    int execPrepared(const QString &sql, const QVariantList &args = {}) const;
    // select * from name(?, ?, ...) and its first row read as a ProcResult.
    // name is a program constant, checked to be a plain identifier. The
    // statement is prepared once per session and name and number of
    // arguments (one round trip a call after the first, as a counter charge
    // needs).
    ProcResult callProc(const QString &name, const QVariantList &args = {}) const;

    // The catalog's clock as it reads it (clock_now_text(): its wall clock,
    // "yyyy-mm-dd hh:nn:ss" in the catalog's own time zone) taken as a local
    // date and time, whatever zone the session or the workstation is in;
    // whole seconds. Throws on failure.
    QDateTime serverNow() const;

    // Transactions go through these (or Transaction) so the connection
    // knows when one is open.
    void begin() const;
    void commit() const;
    void rollback() const;
    bool inTransaction() const { return m_inTransaction; }

    // Reopening after a lost session (the database server restarted, the
    // session was ended on the server, the network failed). Off unless set.
    // When on, every statement first looks whether the server ended the
    // session meanwhile (it says so and closes the connection): then the
    // connection is opened again at once with the settings it was opened
    // with, and the statement goes to the new session, a write too (nothing
    // of it reached the old one). When the session goes while a statement
    // runs, the connection is opened again as well, and the statement is run
    // a second time only when it only reads: query, queryOne, each and their
    // prepared forms when sqltext::isPlainRead holds for the text, callProc
    // when the function is one that only reads; a write throws DbError of kind
    // AnswerLost (whether it reached the server cannot be known), after the
    // connection was opened again when it could be. A statement that finds
    // no session to send on (lost, and reopening failed or not allowed)
    // throws kind NotSent. A function
    // only reads when declareReadFunction named it or the catalog marks it
    // stable or immutable (read from the catalog once per session when first
    // needed). Inside a transaction nothing is reopened: its remaining
    // statements fail and the connection is opened again by the first
    // statement or begin() after it ended. One reopen per statement; when it
    // fails, the next statement tries again. close() ends all of this until
    // the next open().
    void setReopenOnLoss(bool on) { m_reopenOnLoss = on; }
    bool reopenOnLoss() const { return m_reopenOnLoss; }
    // How often the connection was opened again after a loss.
    int reopenCount() const { return m_reopens; }
    // A catalog function that only answers (a comparison, a lookup) and so
    // keeps a select that calls it a plain read; never one that writes.
    void declareReadFunction(const QString &name) { m_readFunctions.insert(name.toLower()); }
    // Run on the new session right after every reopen, before the statement
    // that found the session lost is sent (the client binds the new session
    // to its operator again). What it throws is ignored; while it runs a lost
    // session is not reopened again.
    void setAfterReopen(std::function<void()> fn) { m_afterReopen = std::move(fn); }
    // Runs fn once on the next new session, right after the step above (a
    // dialog reads again what a write whose answer was lost may have
    // changed, as soon as the catalog can be reached). Dropped when owner is
    // destroyed first; a later call for the same owner replaces it. When fn
    // throws DbError it runs again after the reopen after that.
    void refreshAfterReopen(const QObject *owner, std::function<void()> fn) const;
    // Whether a refresh of owner is still waiting for a new session.
    bool refreshPending(const QObject *owner) const;

    // A line that stays open and says nothing. Keep-alives do not find it
    // when something between (a router, a proxy) still answers them, so the
    // wait for an answer is looked after here. When nothing has come for
    // silenceMs, a short connection of its own (the same settings, probeMs
    // to connect and ask) looks at the session's server process: while it
    // works on the statement (or waits for a lock, which lock_timeout
    // bounds) the wait goes on, looked at again after silenceMs. When that
    // connection cannot be made, or the process is gone or idle and its
    // answer has not come silenceMs / 2 later, or it is blocked writing to
    // this side at two looks silenceMs / 2 apart, the session is lost: it is
    // dropped and the statement fails with SQLSTATE 08006 as on a cut
    // connection (the kinds and the reopening described above). A look that
    // cannot tell (the server refuses the login or has no session free)
    // lets the wait go on. The bound is on silence, never on work: a
    // statement the server works on runs to its end. Defaults kSilenceMs
    // and kProbeMs: a line over which the server cannot be reached at all
    // is lost within silenceMs + probeMs (15 s; no reopen is tried then,
    // the statement fails at once), any silent line within 1.5 silenceMs +
    // 2 probeMs (25 s), to which the reopen adds at most the connect
    // timeout.
    static constexpr int kSilenceMs = 10000;
    static constexpr int kProbeMs = 5000;
    void setSilenceBound(int silenceMs, int probeMs);
    int silenceMs() const { return m_silenceMs; }
    int probeMs() const { return m_probeMs; }

private:
    enum class Repeat { Never, PlainRead, ReadFunction, Always };
    struct Attempt;
    // Runs one statement as described at setReopenOnLoss; rows go to fn when
    // given (streamed), else the whole answer is returned.
    std::shared_ptr<const dbdetail::Result> run(const QString &sql, const QVariantList &args, Repeat repeat,
                                                bool prepared, const std::function<void(const Row &)> *fn,
                                                const QString &function = {}) const;
    // Sends one statement on the current session and reads its answer.
    std::shared_ptr<const dbdetail::Result> send(const QString &sql, const QVariantList &args, bool prepared,
                                                 const std::function<void(const Row &)> *fn, Attempt &a) const;
    // Whether a statement whose session went while it ran may run again.
    bool mayRepeat(const QString &sql, Repeat repeat, const QString &function) const;
    // The current session, opened again first when it was found lost and
    // may be; throws DbError when there is none to use.
    pg_conn *session() const;
    // Whether the server has ended the session (reads what it sent meanwhile).
    bool sessionGone() const;
    // The error of a lost session.
    DbError lostError() const;
    // A lost session may be opened again now.
    bool reopenable() const;
    // Opens the lost connection again; false (no session) when the server
    // cannot be reached.
    bool reopen(QString *error = nullptr) const;
    // Connects with the kept settings and sets the session up; null (with
    // the reason) on failure.
    pg_conn *connect(QString *error) const;
    // Sends what the session still holds for the server and waits until
    // its next answer can be read without blocking, within the bound of
    // setSilenceBound; throws DbError (08006) with the session dropped when
    // the line is found lost.
    void awaitAnswer() const;
    // What a look at the session's server process found: it works on the
    // statement; it is blocked sending the answer; it is done or gone (its
    // answer or end went); the server cannot be reached; the look could not
    // tell.
    enum class Look { Working, Writing, Answered, Lost, Undecided };
    Look lookAtSession() const;
    // Ends the current session (if any) and forgets what belonged to it.
    void dropSession() const;
    // Runs the refreshes waiting for a new session (refreshAfterReopen).
    void runRefreshes() const;
    // The catalog's functions marked stable or immutable, read once per session.
    const QSet<QString> &catalogReadFunctions() const;

    QString m_name;
    ConnParams m_params;
    int m_timeoutSeconds = 5;
    int m_silenceMs = kSilenceMs;
    int m_probeMs = kProbeMs;
    bool m_opened = false; // by open(), until close()
    bool m_reopenOnLoss = false;
    QSet<QString> m_readFunctions;
    std::function<void()> m_afterReopen;
    struct Refresh {
        QPointer<const QObject> owner;
        std::function<void()> fn;
    };
    mutable std::vector<Refresh> m_refreshes;
    mutable pg_conn *m_conn = nullptr;
    mutable bool m_inAfterReopen = false;
    // A silent session was just given up because the server could not be
    // reached at all: the statement's failure does not wait for a reopen.
    mutable bool m_serverUnreached = false;
    mutable bool m_inTransaction = false;
    mutable bool m_busy = false; // a statement's answer is being read
    mutable int m_reopens = 0;
    mutable ConnectFailure m_connectFailure = ConnectFailure::None;
    // What the server said when it ended the session, if it did.
    mutable dbdetail::Farewell m_farewell;
    // Statements prepared in the current session: name by text.
    mutable QHash<QString, QByteArray> m_prepared;
    mutable std::optional<QSet<QString>> m_catalogReads;
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(const Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction();
    void commit();

private:
    const Database &m_db;
    bool m_done = false;
};

namespace dbsession {
// The session settings both programs rely on, as libpq's "options" value
// ("-c name=value ..."): writable transactions in read committed, no
// statement or idle timeout, a lock waited for 15 s at most, the server's
// end of the connection probed by keep-alives and closed when the
// workstation stops acknowledging (its locks freed), search_path public, pg_temp (pg_catalog before them),
// standard strings, ISO dates, postgres intervals, hex bytea, row security
// on and PL/pgSQL's extra checks off. Database::open passes them at every
// connect and then sets the session's TimeZone itself (the workstation's);
// the login server's backup and restore tools get them as PGOPTIONS.
QByteArray options();
} // namespace dbsession

namespace sqltext {
// A statement that may run twice without effect beyond its answer: a single
// select (no with, no into, no row locks) whose every call is one of a
// fixed list of built-in functions (aggregates, text, date and number
// functions, clock_timestamp) or a keyword before a parenthesis. Any other
// function call, a procedure in the from list ("select * from name(?)")
// included, makes it no plain read. Literals, quoted names and comments are
// passed over. Unsure cases answer false. readFunctions: more functions
// (lower case) that only answer.
bool isPlainRead(const QString &sql, const QSet<QString> &readFunctions = {});
// The statement with its '?' placeholders numbered ($1, $2, ...) as the
// server takes them; a '?' inside a literal, a quoted name or a comment
// stays. count: the number of placeholders.
QString numberPlaceholders(const QString &sql, int *count = nullptr);
// Escapes a text for use inside a LIKE pattern with "escape '\'".
QString likeEscape(const QString &s);
// "%" + escaped + "%": contains-pattern for "like ? escape '\'".
QString likeContains(const QString &s);
} // namespace sqltext
