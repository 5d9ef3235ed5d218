#include "database.h"

#include "text.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlField>
#include <QTimeZone>

#include <algorithm>
#include <utility>
#include <cerrno>

#include <libpq-fe.h>
#include <poll.h>

namespace dbdetail {

// The names and types of an answer's columns, shared by the rows of a
// streamed answer (each row comes in an answer of its own).
struct Columns {
    std::vector<QString> names;
    std::vector<Oid> types;

    explicit Columns(const PGresult *r)
    {
        const int n = PQnfields(r);
        names.reserve(size_t(n));
        types.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            names.push_back(QString::fromUtf8(PQfname(r, i)));
            types.push_back(PQftype(r, i));
        }
    }
};

struct Result {
    PGresult *res;
    std::shared_ptr<const Columns> columns;

    Result(PGresult *r, std::shared_ptr<const Columns> c) : res(r), columns(std::move(c)) {}
    ~Result() { PQclear(res); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

} // namespace dbdetail

using dbdetail::Columns;
using dbdetail::Result;

namespace {

// The built-in types a value is converted by (pg_type's oids).
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

QMetaType metaTypeOf(Oid type)
{
    switch (type) {
    case kBool: return QMetaType::fromType<bool>();
    case kBytea: return QMetaType::fromType<QByteArray>();
    case kInt8:
    case kOid: return QMetaType::fromType<qlonglong>();
    case kInt2:
    case kInt4: return QMetaType::fromType<int>();
    case kFloat4:
    case kFloat8: return QMetaType::fromType<double>();
    case kDate: return QMetaType::fromType<QDate>();
    case kTime: return QMetaType::fromType<QTime>();
    case kTimestamp:
    case kTimestampTz: return QMetaType::fromType<QDateTime>();
    default: return QMetaType::fromType<QString>(); // numeric exact, as its text
    }
}

// "hh:mm:ss[.ffffff]" as the server writes it.
QTime timeOf(const QString &s)
{
    if (s.size() < 8)
        return {};
    QTime t = QTime::fromString(s.left(8), QStringLiteral("HH:mm:ss"));
    if (t.isValid() && s.size() > 9 && s[8] == u'.') {
        QString ms = s.mid(9, 3);
        while (ms.size() < 3)
            ms += u'0';
        t = t.addMSecs(ms.toInt());
    }
    return t;
}

// "yyyy-mm-dd hh:mm:ss[.ffffff][+hh[:mm[:ss]]]" as the server writes a
// timestamp (DateStyle ISO); with an offset (timestamptz) the same instant
// in the workstation's zone, without one the wall time as it stands.
QDateTime dateTimeOf(const QString &s)
{
    if (s.size() < 19)
        return {};
    const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    qsizetype end = 19;
    while (end < s.size() && s[end] != u'+' && s[end] != u'-')
        ++end;
    const QTime t = timeOf(s.mid(11, end - 11));
    if (!d.isValid() || !t.isValid())
        return {};
    if (end >= s.size())
        return QDateTime(d, t);
    const int sign = s[end] == u'-' ? -1 : 1;
    int offset = 0;
    int unit = 3600;
    for (const QString &part : s.mid(end + 1).split(u':')) {
        offset += part.toInt() * unit;
        unit /= 60;
    }
    return QDateTime(d, t, Qt::OffsetFromUTC, sign * offset).toLocalTime();
}

QVariant valueOf(const PGresult *r, int row, int col, Oid type)
{
    if (PQgetisnull(r, row, col))
        return QVariant(metaTypeOf(type));
    const char *v = PQgetvalue(r, row, col);
    const int len = PQgetlength(r, row, col);
    const QByteArray raw = QByteArray::fromRawData(v, len);
    bool ok = false;
    switch (type) {
    case kBool:
        return QVariant(len > 0 && v[0] == 't');
    case kInt8:
    case kOid: {
        const qlonglong n = raw.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(QString::fromLatin1(raw));
    }
    case kInt2:
    case kInt4: {
        const int n = raw.toInt(&ok);
        return ok ? QVariant(n) : QVariant(QString::fromLatin1(raw));
    }
    case kFloat4:
    case kFloat8: {
        const double n = raw.toDouble(&ok);
        return ok ? QVariant(n) : QVariant(QString::fromLatin1(raw));
    }
    case kDate:
        return QVariant(QDate::fromString(QString::fromLatin1(raw), Qt::ISODate));
    case kTime:
        return QVariant(timeOf(QString::fromLatin1(raw)));
    case kTimestamp:
    case kTimestampTz:
        return QVariant(dateTimeOf(QString::fromLatin1(raw)));
    case kBytea: {
        size_t n = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
        if (!bytes)
            throw DbError(QStringLiteral("a bytea value could not be read"));
        const QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(n));
        PQfreemem(bytes);
        return QVariant(out);
    }
    default:
        return QVariant(QString::fromUtf8(v, len));
    }
}

// The values of a statement as libpq takes them: text, except a byte array
// (binary); a null QString, QByteArray, date or time is NULL, as the former
// driver had it.
struct Params {
    std::vector<QByteArray> data;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit Params(const QVariantList &args)
    {
        const size_t n = size_t(args.size());
        data.reserve(n);
        values.reserve(n);
        lengths.reserve(n);
        formats.reserve(n);
        for (const QVariant &a : args)
            add(a);
    }

    static bool isNullValue(const QVariant &v)
    {
        if (!v.isValid() || v.isNull())
            return true;
        switch (v.typeId()) {
        case QMetaType::QString: return static_cast<const QString *>(v.constData())->isNull();
        case QMetaType::QByteArray: return static_cast<const QByteArray *>(v.constData())->isNull();
        case QMetaType::QDate: return static_cast<const QDate *>(v.constData())->isNull();
        case QMetaType::QTime: return !static_cast<const QTime *>(v.constData())->isValid();
        case QMetaType::QDateTime: return !static_cast<const QDateTime *>(v.constData())->isValid();
        default: return false;
        }
    }

    void add(const QVariant &v)
    {
        int format = 0;
        QByteArray b;
        if (isNullValue(v)) {
            data.emplace_back();
            values.push_back(nullptr);
            lengths.push_back(0);
            formats.push_back(0);
            return;
        }
        switch (v.typeId()) {
        case QMetaType::QString: b = v.toString().toUtf8(); break;
        case QMetaType::QByteArray:
            b = v.toByteArray();
            format = 1;
            break;
        case QMetaType::Bool: b = v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); break;
        case QMetaType::QDate: b = v.toDate().toString(Qt::ISODate).toLatin1(); break;
        case QMetaType::QTime: b = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1(); break;
        case QMetaType::QDateTime: {
            const QDateTime t = v.toDateTime();
            b = (t.timeSpec() == Qt::LocalTime ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                               : t.toString(Qt::ISODateWithMs))
                    .toLatin1();
            break;
        }
        default:
            if (!v.canConvert<QString>())
                throw DbError(QStringLiteral("a value of type %1 cannot be sent").arg(QString::fromLatin1(v.typeName())));
            b = v.toString().toUtf8();
            break;
        }
        data.push_back(std::move(b));
        const QByteArray &kept = data.back();
        // An empty text is a value, not NULL: point at the array's own "".
        values.push_back(kept.constData());
        lengths.push_back(int(kept.size()));
        formats.push_back(format);
    }
};

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// The error of a failed statement: the server's text as it gives it (with
// its "ERROR:" and CONTEXT lines) and its SQLSTATE; a connection that failed
// without the server saying why is "08006".
DbError errorOf(const PGresult *r, PGconn *c)
{
    QString state = r ? QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QString();
    QString message = r ? QString::fromUtf8(PQresultErrorMessage(r)) : QString();
    if (message.trimmed().isEmpty())
        message = QString::fromUtf8(PQerrorMessage(c));
    if (!state.isEmpty())
        message += QStringLiteral("(%1)").arg(state);
    else if (PQstatus(c) != CONNECTION_OK)
        state = QStringLiteral("08006");
    message = message.trimmed();
    if (message.isEmpty())
        message = QStringLiteral("the database gave no answer");
    return DbError(message, state);
}

// Sends what a connection (in nonblocking mode) holds for the server and
// waits until its next answer can be read without blocking; false when
// deadline passed first. A connection that failed is ready: its answer is
// the failure.
bool readyBy(PGconn *c, const QDeadlineTimer &deadline)
{
    for (;;) {
        const int flushed = PQflush(c);
        if (flushed < 0 || (flushed == 0 && !PQisBusy(c)))
            return true;
        pollfd p{PQsocket(c), short(POLLIN | (flushed > 0 ? POLLOUT : 0)), 0};
        if (p.fd < 0)
            return true;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        const int n = ::poll(&p, 1, int(left < 0 ? 60000 : qMin<qint64>(left, 60000)));
        if (n < 0 && errno != EINTR)
            return true;
        if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(c))
            return true;
    }
}

const QString kNoAnswerInTime = QStringLiteral("the database did not answer in time");

// Runs one statement on a connection in nonblocking mode, its values apart,
// and waits for its answer until deadline; throws DbError (08006 when the
// answer did not come in time).
ResultPtr execDirect(PGconn *c, const QDeadlineTimer &deadline, const char *sql, const QVariantList &args = {})
{
    const Params p(args);
    if (!PQsendQueryParams(c, sql, int(args.size()), nullptr, p.values.data(), p.lengths.data(), p.formats.data(), 0))
        throw errorOf(nullptr, c);
    const auto failed = [](const PGresult *r) {
        const ExecStatusType s = PQresultStatus(r);
        return s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK;
    };
    ResultPtr out;
    for (;;) {
        if (!readyBy(c, deadline))
            throw DbError(kNoAnswerInTime, QStringLiteral("08006"));
        ResultPtr r(PQgetResult(c));
        if (!r)
            break;
        // The first failure is the answer; else the last result.
        if (!out || !failed(out.get()))
            out = std::move(r);
    }
    if (!out || failed(out.get()))
        throw errorOf(out.get(), c);
    return out;
}

// A fixed offset from UTC in the POSIX form the database takes for TimeZone
// ("<+0800>-08:00" is eight hours east; POSIX counts west).
QString posixZone(int secondsEast)
{
    const int a = qAbs(secondsEast);
    const QString hhmm = QStringLiteral("%1%2").arg(a / 3600, 2, 10, QLatin1Char('0')).arg(a / 60 % 60, 2, 10, QLatin1Char('0'));
    const QString west = QStringLiteral("%1:%2").arg(a / 3600, 2, 10, QLatin1Char('0')).arg(a / 60 % 60, 2, 10, QLatin1Char('0'));
    return secondsEast >= 0 ? QStringLiteral("<+%1>-%2").arg(hhmm, west) : QStringLiteral("<-%1>+%2").arg(hhmm, west);
}

// The database session's offset from UTC now, in seconds east.
int sessionOffset(PGconn *c, const QDeadlineTimer &deadline)
{
    const ResultPtr r = execDirect(c, deadline, "select extract(timezone from clock_timestamp())::integer as o");
    if (PQntuples(r.get()) != 1)
        throw DbError(QStringLiteral("no time zone offset"));
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
}

// Sets the database session's TimeZone to the workstation's: its zone's name
// when the database knows it and agrees on the offset now, else the offset
// now as a fixed zone. Throws DbError when neither can be set (by
// deadline).
void setWorkstationZone(PGconn *c, const QDeadlineTimer &deadline)
{
    static const char *const set = "select set_config('TimeZone', $1, false)";
    const int local = QDateTime::currentDateTime().offsetFromUtc();
    const QString name = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (!name.isEmpty()) {
        try {
            execDirect(c, deadline, set, {name});
            if (sessionOffset(c, deadline) == local)
                return;
        } catch (const DbError &e) {
            // a name the database does not know: the offset below
            if (DbError::isSessionLostState(e.sqlState()) || PQstatus(c) != CONNECTION_OK)
                throw;
        }
    }
    execDirect(c, deadline, set, {posixZone(local)});
    if (sessionOffset(c, deadline) != local)
        throw DbError(QStringLiteral("the session's time zone cannot be set"));
}

// How a connection attempt ended: the message to show (SQLSTATE after it,
// as statements' errors have it) and the SQLSTATE the server gave, if any.
struct ConnectOutcome {
    QString message;
    QString state;
};

// Drives a connection started with PQconnectStartParams to its end, by
// deadline. The error texts of a verbose connection are read for their
// SQLSTATE ("FATAL:  28P01:  password ..."); the LOCATION lines are left
// out of the message.
ConnectOutcome finishConnect(PGconn *c, const QDeadlineTimer &deadline)
{
    ConnectOutcome out;
    PostgresPollingStatusType st = PQstatus(c) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    bool timedOut = false;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        pollfd p{PQsocket(c), short(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (p.fd < 0)
            break;
        const qint64 left = deadline.remainingTime();
        const int n = left == 0 ? 0 : ::poll(&p, 1, int(qMin<qint64>(left, 60000)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        if (n != 0)
            st = PQconnectPoll(c);
    }
    if (st == PGRES_POLLING_OK && PQstatus(c) == CONNECTION_OK)
        return out;
    if (timedOut) {
        out.message = QStringLiteral("timeout expired");
        return out;
    }
    // The SQLSTATE follows the severity: "...failed: FATAL:  28P01:  password
    // authentication failed ..." (every SQLSTATE holds a digit; "FATAL" and
    // its translations do not).
    static const QRegularExpression stated(QStringLiteral(":\\s+(?=[A-Z]*[0-9])([0-9A-Z]{5}):\\s+"));
    QStringList lines;
    for (const QString &line : QString::fromUtf8(PQerrorMessage(c)).split(u'\n')) {
        if (line.startsWith(QLatin1String("LOCATION:")) || line.trimmed().isEmpty())
            continue;
        QString text = line;
        const QRegularExpressionMatch m = stated.match(line);
        if (m.hasMatch() && out.state.isEmpty()) {
            out.state = m.captured(1);
            text = line.left(m.capturedStart(0) + 1) + QStringLiteral("  ") + line.mid(m.capturedEnd(0));
        }
        lines << text.trimmed();
    }
    out.message = lines.join(u'\n');
    if (!out.state.isEmpty())
        out.message += QStringLiteral("(%1)").arg(out.state);
    if (out.message.isEmpty())
        out.message = QStringLiteral("the database could not be reached");
    return out;
}

// TCP keep-alives and the user timeout of the workstation's end of every
// connection: an idle connection is probed after 10 s, every 5 s, and given
// up after 3 probes unanswered; data not acknowledged for 20 s ends it. The
// server's end gets the same (dbsession::options()).
constexpr const char *kKeepalivesIdle = "10";
constexpr const char *kKeepalivesInterval = "5";
constexpr const char *kKeepalivesCount = "3";
constexpr const char *kTcpUserTimeoutMs = "20000";

// Starts a connection with p, each setting handed to libpq as its own
// keyword and value (nothing in a password or a name can add a setting;
// empty values take libpq's defaults), and the session settings of
// dbsession::options(). Null when libpq has no memory for it.
PGconn *startConnection(const ConnParams &params, int timeoutSeconds)
{
    const QByteArray host = params.host.toUtf8();
    const QByteArray port = params.port > 0 ? QByteArray::number(params.port) : QByteArray();
    const QByteArray user = params.user.toUtf8();
    const QByteArray password = params.password.toUtf8();
    const QByteArray dbname = params.catalog.toUtf8();
    const QByteArray timeout = QByteArray::number(qMax(1, timeoutSeconds));
    // TimeZone is not among them: Database::connect sets it in the session
    // (which wins over any default too) to the workstation's zone by its
    // name, which the server may not know at connect.
    const QByteArray options = dbsession::options();
    const char *const keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", "client_encoding",
                                "options", "keepalives", "keepalives_idle", "keepalives_interval",
                                "keepalives_count", "tcp_user_timeout", nullptr};
    const char *const values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                                  dbname.constData(), timeout.constData(), "UTF8", options.constData(), "1",
                                  kKeepalivesIdle, kKeepalivesInterval, kKeepalivesCount, kTcpUserTimeoutMs,
                                  nullptr};
    return PQconnectStartParams(keys, values, 0);
}

// Keeps what the server says when it ends the session (a FATAL message
// that arrives while no statement runs); other notices are not shown.
void onNotice(void *arg, const PGresult *r)
{
    const char *severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!severity || (qstrcmp(severity, "FATAL") != 0 && qstrcmp(severity, "PANIC") != 0))
        return;
    auto *f = static_cast<dbdetail::Farewell *>(arg);
    f->message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    f->state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
}

// Sets a flag for the life of a scope.
class Flag {
public:
    explicit Flag(bool &f) : m_f(f) { m_f = true; }
    ~Flag() { m_f = false; }
    Flag(const Flag &) = delete;
    Flag &operator=(const Flag &) = delete;

private:
    bool &m_f;
};

const QString kNotOpen = QStringLiteral("database not open");

} // namespace

// ---- Row -----------------------------------------------------------------

int Row::count() const
{
    return m_result ? int(m_result->columns->names.size()) : 0;
}

int Row::indexOf(const QString &col) const
{
    if (!m_result)
        return -1;
    const std::vector<QString> &names = m_result->columns->names;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].compare(col, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int Row::indexOrThrow(const QString &col) const
{
    const int i = indexOf(col);
    if (i < 0)
        throw DbError(QStringLiteral("no column %1").arg(col));
    return i;
}

bool Row::isNull(int i) const
{
    if (i < 0 || i >= count())
        throw DbError(QStringLiteral("no column %1").arg(i));
    return PQgetisnull(m_result->res, m_row, i) != 0;
}

QVariant Row::value(int i) const
{
    if (i < 0 || i >= count())
        throw DbError(QStringLiteral("no column %1").arg(i));
    return valueOf(m_result->res, m_row, i, m_result->columns->types[size_t(i)]);
}

QSqlRecord Row::record() const
{
    QSqlRecord rec;
    for (int i = 0; i < count(); ++i) {
        QSqlField f(m_result->columns->names[size_t(i)], metaTypeOf(m_result->columns->types[size_t(i)]));
        f.setValue(value(i));
        rec.append(f);
    }
    return rec;
}

QString Row::raw(const QString &col) const
{
    const QVariant v = value(col);
    return v.isNull() ? QString() : v.toString();
}

QString Row::text(const QString &col) const
{
    return text::trim(raw(col));
}

qint64 Row::integer(const QString &col, qint64 def) const
{
    const QVariant v = value(col);
    if (v.isNull())
        return def;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const QString s = text::trim(v.toString());
    const qint64 m = s.toLongLong(&ok);
    return ok ? m : def;
}

std::optional<Money> Row::moneyOpt(const QString &col) const
{
    const QVariant v = value(col);
    if (v.isNull())
        return std::nullopt;
    return Money::fromVariant(v);
}

Money Row::money(const QString &col) const
{
    const auto m = moneyOpt(col);
    if (!m)
        throw DbError(QStringLiteral("column %1 holds no amount").arg(col));
    return *m;
}

// ---- Database ------------------------------------------------------------

// How far one sending of a statement got.
struct Database::Attempt {
    bool sent = false;  // something of it may have reached the server
    int delivered = 0;  // rows handed to the caller
};

Database::Database(QString connectionName) : m_name(std::move(connectionName))
{
    // The catalog's clock only answers; serverNow reads it.
    m_readFunctions.insert(QStringLiteral("clock_now"));
    m_readFunctions.insert(QStringLiteral("clock_now_text"));
}

Database::~Database()
{
    close();
}

bool DbError::isSessionLostState(const QString &sqlState)
{
    // 08P01 (a message the server did not take) leaves the session as it was.
    return (sqlState.startsWith(QLatin1String("08")) && sqlState != QLatin1String("08P01"))
        || sqlState == QLatin1String("57P01")
        || sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03");
}

PGconn *Database::connect(QString *error) const
{
    m_connectFailure = ConnectFailure::None;
    // The connection and the session's set-up together within the timeout.
    const QDeadlineTimer deadline(qint64(qMax(1, m_timeoutSeconds)) * 1000);
    PGconn *c = startConnection(m_params, m_timeoutSeconds);
    if (!c) {
        if (error)
            *error = QStringLiteral("out of memory");
        m_connectFailure = ConnectFailure::Unreachable;
        return nullptr;
    }
    // While connecting, the server's refusal carries its SQLSTATE, which
    // tells a refused login from a server that cannot take one now.
    PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
    const ConnectOutcome outcome = finishConnect(c, deadline);
    PQsetErrorVerbosity(c, PQERRORS_DEFAULT);
    if (PQstatus(c) != CONNECTION_OK) {
        if (error)
            *error = outcome.message;
        // A wrong password, a role that may not log in (28...), or an
        // address the server lets no session in from: the login itself is
        // refused. Anything else (no server, a catalog closed for a restore,
        // too many sessions, a server starting) is a database not reached.
        m_connectFailure = outcome.state.startsWith(QLatin1String("28")) ? ConnectFailure::Refused
                                                                         : ConnectFailure::Unreachable;
        PQfinish(c);
        return nullptr;
    }
    m_farewell = {};
    PQsetNoticeReceiver(c, onNotice, &m_farewell);
    // Nothing blocks on the socket: every wait for the server is a poll
    // with a bound (awaitAnswer).
    PQsetnonblocking(c, 1);
    try {
        setWorkstationZone(c, deadline);
    } catch (const DbError &e) {
        if (error)
            *error = e.message();
        // A session lost at once is a connection that failed; one that
        // answers but cannot run the set-up is of no use to the programs.
        m_connectFailure = DbError::isSessionLostState(e.sqlState()) || PQstatus(c) != CONNECTION_OK
                               ? ConnectFailure::Unreachable
                               : ConnectFailure::Unusable;
        PQfinish(c);
        return nullptr;
    }
    return c;
}

bool Database::open(const ConnParams &p, QString *error, int timeoutSeconds)
{
    close();
    m_params = p;
    m_timeoutSeconds = timeoutSeconds;
    m_conn = connect(error);
    m_opened = m_conn != nullptr;
    return m_opened;
}

bool Database::openConnectionString(const QString &s, QString *error, int timeoutSeconds)
{
    const auto p = connstring::parse(s);
    if (!p) {
        if (error)
            *error = QStringLiteral("connection string not understood");
        close();
        return false;
    }
    return open(*p, error, timeoutSeconds);
}

void Database::dropSession() const
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_busy = false;
    m_farewell = {};
    // Its prepared statements went with it.
    m_prepared.clear();
    m_catalogReads.reset();
}

void Database::close()
{
    dropSession();
    m_opened = false;
    m_inTransaction = false;
}

bool Database::isOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK && m_farewell.message.isEmpty();
}

bool Database::sessionGone() const
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return true;
    // A session the server ended while this side was idle has its last word
    // (a FATAL message) and the connection's end waiting on the socket.
    for (int k = 0; k < 8 && m_farewell.message.isEmpty(); ++k) {
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        if (p.fd < 0)
            return true;
        if (::poll(&p, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(m_conn))
            break; // the connection ended: its status says so
        PQisBusy(m_conn); // reads what came (a notice, the last word)
        while (PGnotify *n = PQnotifies(m_conn))
            PQfreemem(n);
    }
    return PQstatus(m_conn) != CONNECTION_OK || !m_farewell.message.isEmpty();
}

DbError Database::lostError() const
{
    if (!m_opened)
        return DbError(kNotOpen);
    if (!m_farewell.message.isEmpty())
        return DbError(m_farewell.message,
                       m_farewell.state.isEmpty() ? QStringLiteral("08006") : m_farewell.state);
    const QString why = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString();
    return DbError(why.isEmpty() ? QStringLiteral("the database session was lost") : why, QStringLiteral("08006"));
}

void Database::setSilenceBound(int silenceMs, int probeMs)
{
    m_silenceMs = qMax(1, silenceMs);
    m_probeMs = qMax(1, probeMs);
}

void Database::awaitAnswer() const
{
    PGconn *const c = m_conn;
    QElapsedTimer quiet; // since the server last sent something
    quiet.start();
    qint64 lookAt = m_silenceMs;
    int writing = 0;       // looks in a row that found the process blocked writing
    bool answered = false; // the last look found the process done: its answer is due
    for (;;) {
        // 0: all sent; 1: more to send when the socket takes it.
        const int flushed = PQflush(c);
        if (flushed < 0 || (flushed == 0 && !PQisBusy(c)))
            return; // a failed connection's answer is its failure
        pollfd p{PQsocket(c), short(POLLIN | (flushed > 0 ? POLLOUT : 0)), 0};
        if (p.fd < 0)
            return;
        const qint64 left = lookAt - quiet.elapsed();
        const int n = left > 0 ? ::poll(&p, 1, int(qMin<qint64>(left, 60000))) : 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (n > 0) {
            // Only what comes from the server counts as heard: a socket
            // that takes what is sent may be a proxy's or a router's.
            if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
                if (!PQconsumeInput(c))
                    return;
                quiet.restart();
                lookAt = m_silenceMs;
                writing = 0;
                answered = false;
            }
            continue;
        }
        if (quiet.elapsed() < lookAt)
            continue;
        // The process was done at the last look and its answer has not
        // come since: lost, though the server can be reached.
        const Look look = answered ? Look::Lost : lookAtSession();
        switch (look) {
        case Look::Working:
            writing = 0;
            lookAt = quiet.elapsed() + m_silenceMs;
            break;
        case Look::Undecided:
            lookAt = quiet.elapsed() + m_silenceMs;
            break;
        case Look::Answered:
            // It may have finished just now, its answer on the way.
            answered = true;
            lookAt = quiet.elapsed() + qMax(1, m_silenceMs / 2);
            break;
        case Look::Writing:
            if (++writing < 2) {
                lookAt = quiet.elapsed() + qMax(1, m_silenceMs / 2);
                break;
            }
            [[fallthrough]];
        case Look::Lost: {
            const DbError lost(QStringLiteral("the database sent nothing for %1 s and the session was found lost")
                                   .arg(double(quiet.elapsed()) / 1000.0, 0, 'f', 1),
                               QStringLiteral("08006"));
            dropSession();
            // The look could not reach the server: no new session can be
            // opened now either, and trying would only keep the operator
            // waiting for the connect timeout.
            m_serverUnreached = look == Look::Lost && !answered;
            throw lost;
        }
        }
    }
}

Database::Look Database::lookAtSession() const
{
    const int pid = PQbackendPID(m_conn);
    const QDeadlineTimer deadline(m_probeMs);
    PGconn *c = startConnection(m_params, (m_probeMs + 999) / 1000);
    if (!c)
        return Look::Undecided;
    PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
    const ConnectOutcome outcome = finishConnect(c, deadline);
    Look look = Look::Undecided;
    if (PQstatus(c) != CONNECTION_OK) {
        // No server answered in time, none listens, or it is shutting down:
        // the line or the server is gone. A server that answered with a
        // refusal (the login, too many sessions) tells nothing of the
        // session.
        if (outcome.state.isEmpty() || outcome.state.startsWith(QLatin1String("57P")))
            look = Look::Lost;
    } else {
        PQsetnonblocking(c, 1);
        try {
            // A login sees the state of its own sessions.
            const ResultPtr r = execDirect(c, deadline,
                                           "select state, wait_event from pg_catalog.pg_stat_activity where pid = $1",
                                           {pid});
            if (PQntuples(r.get()) == 0) {
                look = Look::Answered; // the process ended, its last word may be on the way
            } else {
                const QByteArray state = PQgetvalue(r.get(), 0, 0);
                const QByteArray wait = PQgetvalue(r.get(), 0, 1);
                if (state == "active")
                    look = wait == "ClientWrite" ? Look::Writing : Look::Working;
                else if (state.startsWith("idle"))
                    look = Look::Answered; // its answer went, or the statement never reached it
                // else not told (activity not tracked): undecided
            }
        } catch (const DbError &e) {
            if (DbError::isSessionLostState(e.sqlState()) || PQstatus(c) != CONNECTION_OK)
                look = Look::Lost;
        }
    }
    PQfinish(c);
    return look;
}

bool Database::reopenable() const
{
    return m_opened && m_reopenOnLoss && !m_inTransaction && !m_inAfterReopen;
}

bool Database::reopen(QString *error) const
{
    dropSession();
    QString why;
    m_conn = connect(&why);
    if (!m_conn) {
        if (error)
            *error = why.isEmpty() ? kNotOpen : why;
        return false;
    }
    ++m_reopens;
    if (!m_inAfterReopen) {
        Flag running(m_inAfterReopen);
        if (m_afterReopen) {
            try {
                m_afterReopen();
            } catch (const DbError &) {
                // the statement that follows meets the same trouble, if any
            }
        }
        runRefreshes();
    }
    return true;
}

void Database::refreshAfterReopen(const QObject *owner, std::function<void()> fn) const
{
    std::erase_if(m_refreshes, [owner](const Refresh &r) { return !r.owner || r.owner == owner; });
    m_refreshes.push_back({QPointer<const QObject>(owner), std::move(fn)});
}

bool Database::refreshPending(const QObject *owner) const
{
    return std::any_of(m_refreshes.begin(), m_refreshes.end(),
                       [owner](const Refresh &r) { return r.owner && r.owner == owner; });
}

void Database::runRefreshes() const
{
    std::vector<Refresh> due;
    due.swap(m_refreshes);
    for (Refresh &r : due) {
        if (!r.owner)
            continue;
        try {
            r.fn();
        } catch (const DbError &) {
            // Not read this time: again after the next reopen, unless its
            // owner asked for another refresh meanwhile.
            if (!refreshPending(r.owner))
                m_refreshes.push_back(std::move(r));
        } catch (const std::exception &) {
        }
    }
}

PGconn *Database::session() const
{
    if (m_busy)
        throw DbError(QStringLiteral("a statement was sent while another's rows were being read"));
    // Nothing of the statement has left yet: whatever fails here, it did
    // nothing.
    if (!m_opened)
        throw DbError(kNotOpen, {}, DbError::Kind::NotSent);
    if (!sessionGone())
        return m_conn;
    if (!reopenable())
        throw lostError().withKind(DbError::Kind::NotSent);
    // It goes to the new session.
    QString why;
    if (!reopen(&why))
        throw DbError(why, QStringLiteral("08006"), DbError::Kind::NotSent);
    return m_conn;
}

std::shared_ptr<const Result> Database::send(const QString &sql, const QVariantList &args, bool prepared,
                                             const std::function<void(const Row &)> *fn, Attempt &a) const
{
    PGconn *c = m_conn;
    const Params p(args);
    const int n = int(args.size());
    int sent = 0;
    if (prepared) {
        QByteArray name = m_prepared.value(sql);
        if (name.isEmpty()) {
            // Preparing runs nothing: a session lost here lost no statement.
            name = QByteArrayLiteral("qnw_") + QByteArray::number(m_prepared.size() + 1);
            if (!PQsendPrepare(c, name.constData(), sqltext::numberPlaceholders(sql).toUtf8().constData(), 0, nullptr))
                throw errorOf(nullptr, c).withKind(DbError::Kind::NotSent);
            ResultPtr r;
            for (;;) {
                awaitAnswer(); // a line found lost: NotSent, as a.sent is not set yet
                ResultPtr next(PQgetResult(c));
                if (!next)
                    break;
                if (!r || PQresultStatus(r.get()) == PGRES_COMMAND_OK)
                    r = std::move(next);
            }
            if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
                const DbError e = errorOf(r.get(), c);
                if (PQstatus(c) != CONNECTION_OK || DbError::isSessionLostState(e.sqlState()))
                    throw e.withKind(DbError::Kind::NotSent);
                throw e;
            }
            m_prepared.insert(sql, name);
        }
        sent = PQsendQueryPrepared(c, name.constData(), n, p.values.data(), p.lengths.data(), p.formats.data(), 0);
    } else if (n == 0) {
        // Without values the statement goes as it is (it may be a utility
        // statement, or several).
        sent = PQsendQuery(c, sql.toUtf8().constData());
    } else {
        sent = PQsendQueryParams(c, sqltext::numberPlaceholders(sql).toUtf8().constData(), n, nullptr,
                                 p.values.data(), p.lengths.data(), p.formats.data(), 0);
    }
    // A statement that could not be sent did not run: without its closing
    // message nothing of it is carried out.
    if (!sent)
        throw errorOf(nullptr, c).withKind(DbError::Kind::NotSent);
    a.sent = true;
    if (fn)
        PQsetSingleRowMode(c);

    Flag busy(m_busy);
    std::shared_ptr<const Columns> columns;
    std::shared_ptr<const Result> last;
    std::optional<DbError> failure;
    std::exception_ptr thrown;
    // Every answer is read to the end, whatever fails on the way, so the
    // session is ready for the next statement. A line found lost on the
    // way ends it with the session dropped.
    for (;;) {
        awaitAnswer();
        PGresult *r = PQgetResult(c);
        if (!r)
            break;
        switch (PQresultStatus(r)) {
        case PGRES_SINGLE_TUPLE: {
            if (!columns)
                columns = std::make_shared<const Columns>(r);
            const auto row = std::make_shared<const Result>(r, columns);
            if (!failure && !thrown) {
                try {
                    (*fn)(Row(row, 0));
                    ++a.delivered;
                } catch (...) {
                    thrown = std::current_exception();
                }
            }
            break;
        }
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            last = std::make_shared<const Result>(r, std::make_shared<const Columns>(r));
            break;
        case PGRES_COPY_IN:
            PQputCopyEnd(c, "not taken");
            PQclear(r);
            break;
        case PGRES_COPY_OUT:
            for (char *buffer = nullptr; PQgetCopyData(c, &buffer, 0) > 0; buffer = nullptr)
                PQfreemem(buffer);
            PQclear(r);
            if (!failure)
                failure = DbError(QStringLiteral("copy is not taken here"));
            break;
        default:
            if (!failure)
                failure = errorOf(r, c);
            PQclear(r);
            break;
        }
    }
    if (thrown)
        std::rethrow_exception(thrown);
    if (failure) {
        // A statement of a session that no longer knows it, or whose plan no
        // longer fits the tables, is prepared anew next time.
        if (prepared && (failure->sqlState() == QLatin1String("26000") || failure->sqlState() == QLatin1String("0A000")))
            m_prepared.remove(sql);
        throw *failure;
    }
    if (!last)
        throw DbError(QStringLiteral("the database gave no answer"));
    return last;
}

const QSet<QString> &Database::catalogReadFunctions() const
{
    if (m_catalogReads)
        return *m_catalogReads;
    // The functions of the catalog's schemas whose every form is marked
    // stable or immutable: the server refuses writes inside them.
    static const QString sql = QStringLiteral(
        "select p.proname from pg_catalog.pg_proc p join pg_catalog.pg_namespace n on n.oid = p.pronamespace "
        "where n.nspname = any (pg_catalog.current_schemas(false)) "
        "group by p.proname having bool_and(p.provolatile in ('s', 'i'))");
    QSet<QString> names;
    try {
        if (!isOpen())
            return m_readFunctions; // asked again on the next session
        Attempt a;
        const auto r = send(sql, {}, false, nullptr, a);
        for (int i = 0; i < PQntuples(r->res); ++i)
            names.insert(QString::fromUtf8(PQgetvalue(r->res, i, 0)).toLower());
    } catch (const DbError &) {
        if (!isOpen())
            return m_readFunctions;
    }
    m_catalogReads = std::move(names);
    return *m_catalogReads;
}

bool Database::mayRepeat(const QString &sql, Repeat repeat, const QString &function) const
{
    switch (repeat) {
    case Repeat::Never:
        return false;
    case Repeat::Always:
        return true;
    case Repeat::ReadFunction: {
        const QString name = function.toLower();
        return m_readFunctions.contains(name) || catalogReadFunctions().contains(name);
    }
    case Repeat::PlainRead:
        if (sqltext::isPlainRead(sql, m_readFunctions))
            return true;
        return sqltext::isPlainRead(sql, m_readFunctions + catalogReadFunctions());
    }
    return false;
}

std::shared_ptr<const Result> Database::run(const QString &sql, const QVariantList &args, Repeat repeat,
                                            bool prepared, const std::function<void(const Row &)> *fn,
                                            const QString &function) const
{
    for (bool again = false;; again = true) {
        session();
        Attempt a;
        // A statement of an explicit transaction takes effect only with its
        // commit: lost before that, the transaction went with the session.
        const bool inTransaction = m_inTransaction;
        m_serverUnreached = false;
        try {
            return send(sql, args, prepared, fn, a);
        } catch (const DbError &e) {
            const bool lost = !isOpen() || DbError::isSessionLostState(e.sqlState());
            if (!lost)
                throw; // an ordinary failure of the statement itself
            const DbError failure = e.withKind(a.sent && !inTransaction ? DbError::Kind::AnswerLost
                                                                        : DbError::Kind::NotSent);
            if (again || !reopenable() || std::exchange(m_serverUnreached, false))
                throw failure;
            // The connection is opened again, for this statement or the next.
            if (!reopen())
                throw failure;
            // Whether a write reached the server before the session went
            // cannot be known: only what reads is sent again, and only when
            // none of its rows was handed on yet.
            if (a.sent && (a.delivered > 0 || !mayRepeat(sql, repeat, function)))
                throw failure;
        }
    }
}

Rows Database::query(const QString &sql, const QVariantList &args) const
{
    const auto r = run(sql, args, Repeat::PlainRead, false, nullptr);
    Rows rows;
    const int n = PQntuples(r->res);
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.emplace_back(r, i);
    return rows;
}

Rows Database::queryPrepared(const QString &sql, const QVariantList &args) const
{
    const auto r = run(sql, args, Repeat::PlainRead, true, nullptr);
    Rows rows;
    const int n = PQntuples(r->res);
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.emplace_back(r, i);
    return rows;
}

std::optional<Row> Database::queryOne(const QString &sql, const QVariantList &args) const
{
    const auto r = run(sql, args, Repeat::PlainRead, false, nullptr);
    if (PQntuples(r->res) == 0)
        return std::nullopt;
    return Row(r, 0);
}

void Database::each(const QString &sql, const QVariantList &args, const std::function<void(const Row &)> &fn) const
{
    run(sql, args, Repeat::PlainRead, false, &fn);
}

void Database::eachQuery(const QString &sql, const QVariantList &args,
                         const std::function<void(const Row &)> &fn) const
{
    run(sql, args, Repeat::PlainRead, false, &fn);
}

int Database::exec(const QString &sql, const QVariantList &args) const
{
    const auto r = run(sql, args, Repeat::Never, false, nullptr);
    return QByteArray(PQcmdTuples(r->res)).toInt();
}

int Database::execPrepared(const QString &sql, const QVariantList &args) const
{
    const auto r = run(sql, args, Repeat::Never, true, nullptr);
    return QByteArray(PQcmdTuples(r->res)).toInt();
}

ProcResult Database::callProc(const QString &name, const QVariantList &args) const
{
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!ident.match(name).hasMatch())
        throw DbError(QStringLiteral("not a procedure name: %1").arg(name));
    QStringList marks;
    for (qsizetype i = 0; i < args.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("select * from %1(%2)").arg(name.toLower(), marks.join(u','));
    const auto res = run(sql, args, Repeat::ReadFunction, true, nullptr, name);
    if (PQntuples(res->res) == 0)
        throw DbError(QStringLiteral("%1 gave no answer").arg(name));
    const Row row(res, 0);
    ProcResult r;
    r.row = row;
    if (row.has(QStringLiteral("errs")))
        r.errs = row.text(QStringLiteral("errs"));
    if (row.has(QStringLiteral("mtx")) && !row.isNull(QStringLiteral("mtx")))
        r.mtx = row.moneyOpt(QStringLiteral("mtx"));
    if (row.has(QStringLiteral("rt")) && !row.isNull(QStringLiteral("rt")))
        r.rt = row.integer(QStringLiteral("rt"));
    return r;
}

QDateTime Database::serverNow() const
{
    // The catalog's wall clock as it writes times (db/functions/00_args.sql),
    // taken as it reads: no instant converted between zones.
    const auto row = queryOne(QStringLiteral("select clock_now_text() as t"));
    if (!row || row->isNull(QStringLiteral("t")))
        throw DbError(QStringLiteral("no server time"));
    const QDateTime t = QDateTime::fromString(row->text(QStringLiteral("t")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        throw DbError(QStringLiteral("server time not understood: %1").arg(row->text(QStringLiteral("t"))));
    return t;
}

void Database::begin() const
{
    // Nothing is under way yet: a begin whose session went may simply be
    // sent again on a new one.
    run(QStringLiteral("begin"), {}, Repeat::Always, false, nullptr);
    m_inTransaction = true;
}

void Database::commit() const
{
    // Whatever the answer, the transaction is over; a lost session is not
    // opened again here (its transaction went with it).
    m_inTransaction = false;
    if (m_busy)
        throw DbError(QStringLiteral("a statement was sent while another's rows were being read"));
    // A transaction whose session went before the commit left was undone
    // with it; one whose commit left and whose answer was lost may or may
    // not have been committed.
    if (!m_opened || sessionGone())
        throw lostError().withKind(DbError::Kind::NotSent);
    Attempt a;
    std::shared_ptr<const Result> r;
    try {
        r = send(QStringLiteral("commit"), {}, false, nullptr, a);
    } catch (const DbError &e) {
        if (!isOpen() || DbError::isSessionLostState(e.sqlState()))
            throw e.withKind(a.sent ? DbError::Kind::AnswerLost : DbError::Kind::NotSent);
        throw;
    }
    // A transaction that failed earlier ends in a rollback.
    if (qstrcmp(PQcmdStatus(r->res), "ROLLBACK") == 0)
        throw DbError(QStringLiteral("the transaction could not be committed: it was rolled back"));
}

void Database::rollback() const
{
    m_inTransaction = false;
    if (!m_conn || m_busy || PQstatus(m_conn) != CONNECTION_OK)
        return;
    if (!PQsendQuery(m_conn, "rollback"))
        return;
    try {
        for (;;) {
            awaitAnswer();
            PGresult *r = PQgetResult(m_conn);
            if (!r)
                break;
            PQclear(r);
        }
    } catch (const DbError &) {
        // the session was lost, and its transaction with it
    }
}

Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

namespace sqltext {

namespace {

struct Word {
    QString text; // lower case; a quoted name keeps its quotes
    bool call;    // followed by "("
};

bool isWordStart(QChar c)
{
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c.unicode() > 127;
}

bool isWordChar(QChar c)
{
    return isWordStart(c) || (c >= u'0' && c <= u'9') || c == u'$';
}

// The words of a statement, literals and comments left out; false when the
// text holds more than one statement or does not end where it should.
bool words(const QString &sql, std::vector<Word> &out)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    const auto skipBlanks = [&](qsizetype k) {
        while (k < n && sql[k].isSpace())
            ++k;
        return k;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 2;
        } else if (c == u'\'') {
            // E'...' lets a backslash escape the next character.
            const bool escapes = !out.empty() && out.back().text == QLatin1String("e") && i > 0
                && (sql[i - 1] == u'e' || sql[i - 1] == u'E');
            if (escapes)
                out.pop_back();
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (escapes && sql[i] == u'\\') {
                    i += 2;
                } else if (sql[i] == u'\'') {
                    if (i + 1 < n && sql[i + 1] == u'\'') {
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    ++i;
                }
            }
        } else if (c == u'"') {
            const qsizetype start = i++;
            for (;;) {
                if (i >= n)
                    return false;
                if (sql[i] == u'"') {
                    if (i + 1 < n && sql[i + 1] == u'"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            const qsizetype next = skipBlanks(i);
            out.push_back({sql.mid(start, i - start), next < n && sql[next] == u'('});
        } else if (c == u'$') {
            if (i + 1 < n && sql[i + 1].isDigit()) {
                i += 2; // a numbered parameter
                while (i < n && sql[i].isDigit())
                    ++i;
                continue;
            }
            // $tag$ ... $tag$
            const qsizetype tagEnd = sql.indexOf(u'$', i + 1);
            if (tagEnd < 0)
                return false;
            const QString tag = sql.mid(i, tagEnd - i + 1);
            const qsizetype close = sql.indexOf(tag, tagEnd + 1);
            if (close < 0)
                return false;
            i = close + tag.size();
        } else if (c.isDigit()) {
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'.'))
                ++i;
        } else if (isWordStart(c)) {
            const qsizetype start = i;
            while (i < n && isWordChar(sql[i]))
                ++i;
            const qsizetype next = skipBlanks(i);
            out.push_back({sql.mid(start, i - start).toLower(), next < n && sql[next] == u'('});
        } else if (c == u';') {
            // One statement only: nothing but blanks may follow.
            return skipBlanks(i + 1) == n;
        } else {
            ++i;
        }
    }
    return true;
}

} // namespace

bool isPlainRead(const QString &sql, const QSet<QString> &readFunctions)
{
    // Names that may stand before a parenthesis in a read: keywords, type
    // names of casts, and built-in functions without effects.
    static const QSet<QString> allowed = [] {
        QSet<QString> s;
        for (const char *w : {
                 // keywords
                 "select", "from", "where", "and", "or", "not", "in", "exists", "any", "all", "some",
                 "as", "on", "join", "using", "when", "then", "else", "case", "is", "distinct", "by",
                 "over", "filter", "within", "having", "union", "except", "intersect", "between",
                 "like", "ilike", "values", "row", "array", "limit", "offset", "cast", "lateral",
                 // types
                 "numeric", "decimal", "varchar", "char", "character", "varying", "timestamp", "time",
                 "interval", "bit", "float",
                 // aggregates and window functions
                 "count", "sum", "min", "max", "avg", "string_agg", "array_agg", "bool_and", "bool_or",
                 "row_number", "rank", "dense_rank",
                 // values and text
                 "coalesce", "nullif", "greatest", "least", "upper", "lower", "trim", "btrim", "ltrim",
                 "rtrim", "length", "char_length", "octet_length", "substr", "substring", "left", "right",
                 "position", "strpos", "replace", "concat", "concat_ws", "lpad", "rpad", "split_part",
                 "md5", "encode", "decode", "convert_to", "convert_from", "regexp_replace", "array_length",
                 // numbers, dates, the clock
                 "abs", "round", "trunc", "floor", "ceil", "ceiling", "mod", "sign", "to_char", "to_date",
                 "to_number", "to_timestamp", "extract", "date_part", "date_trunc", "age",
                 "clock_timestamp", "now"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    std::vector<Word> ws;
    if (!words(sql, ws) || ws.empty() || ws.front().text != QLatin1String("select"))
        return false;
    for (size_t k = 0; k < ws.size(); ++k) {
        const Word &w = ws[k];
        if (w.text == QLatin1String("into"))
            return false; // select ... into makes a table
        if (w.text == QLatin1String("for") && k + 1 < ws.size()) {
            const QString &next = ws[k + 1].text;
            if (next == QLatin1String("update") || next == QLatin1String("share") || next == QLatin1String("no")
                || next == QLatin1String("key"))
                return false; // row locks
        }
        if (w.call && !allowed.contains(w.text) && !readFunctions.contains(w.text))
            return false;
    }
    return true;
}

QString numberPlaceholders(const QString &sql, int *count)
{
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    const qsizetype len = sql.size();
    qsizetype i = 0;
    // Copies sql[i, end) as it stands and moves on.
    const auto copyTo = [&](qsizetype end) {
        end = qMin(end, len);
        out += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < len) {
        const QChar c = sql[i];
        if (c == u'\'') {
            // E'...' lets a backslash escape the next character.
            const bool escapes = i > 0 && (sql[i - 1] == u'e' || sql[i - 1] == u'E')
                && (i < 2 || !isWordChar(sql[i - 2]));
            qsizetype j = i + 1;
            while (j < len) {
                if (escapes && sql[j] == u'\\') {
                    j += 2;
                } else if (sql[j] == u'\'') {
                    if (j + 1 < len && sql[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                } else {
                    ++j;
                }
            }
            copyTo(j);
        } else if (c == u'"') {
            qsizetype j = i + 1;
            while (j < len) {
                if (sql[j] == u'"') {
                    if (j + 1 < len && sql[j + 1] == u'"') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            copyTo(j);
        } else if (c == u'-' && i + 1 < len && sql[i + 1] == u'-') {
            const qsizetype eol = sql.indexOf(u'\n', i);
            copyTo(eol < 0 ? len : eol);
        } else if (c == u'/' && i + 1 < len && sql[i + 1] == u'*') {
            // Block comments nest.
            int depth = 0;
            qsizetype j = i;
            while (j < len) {
                if (sql[j] == u'/' && j + 1 < len && sql[j + 1] == u'*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == u'*' && j + 1 < len && sql[j + 1] == u'/') {
                    j += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++j;
                }
            }
            copyTo(j);
        } else if (c == u'$' && !(i + 1 < len && sql[i + 1].isDigit())) {
            // $tag$ ... $tag$ (a $ inside a name was taken with the name)
            qsizetype j = i + 1;
            while (j < len && isWordChar(sql[j]) && sql[j] != u'$')
                ++j;
            if (j < len && sql[j] == u'$') {
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                copyTo(close < 0 ? len : close + tag.size());
            } else {
                copyTo(i + 1);
            }
        } else if (isWordStart(c) || c.isDigit()) {
            qsizetype j = i + 1;
            while (j < len && isWordChar(sql[j]))
                ++j;
            copyTo(j);
        } else if (c == u'?') {
            out += u'$';
            out += QString::number(++n);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    if (count)
        *count = n;
    return out;
}

QString likeEscape(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        if (c == u'\\' || c == u'%' || c == u'_')
            r += u'\\';
        r += c;
    }
    return r;
}

QString likeContains(const QString &s)
{
    return u'%' + likeEscape(s) + u'%';
}

} // namespace sqltext

namespace dbsession {

QByteArray options()
{
    // libpq's "options": command-line switches of the server process, split
    // at blanks (a blank inside a value is escaped with a backslash). Given
    // at connect, each wins over the defaults of the role (ALTER ROLE ... SET,
    // also IN DATABASE) and of the database; a session's own SET still wins.
    static const char *const settings[] = {
        // Writes are possible and work is never cut short (long batches and
        // statistics run to their end), but no statement waits longer than
        // 15 s for a lock another session holds: it fails then (SQLSTATE
        // 55P03) and the operator is told the data is in use elsewhere.
        "default_transaction_read_only=off",
        "default_transaction_isolation=read\\ committed",
        "default_transaction_deferrable=off",
        "statement_timeout=0",
        "lock_timeout=15s",
        "idle_in_transaction_session_timeout=0",
        // The server's end of the connection: probed by keep-alives when
        // idle, and closed when the workstation stops acknowledging for
        // 20 s, so the session of a workstation that vanished ends and
        // frees its locks.
        "tcp_keepalives_idle=10",
        "tcp_keepalives_interval=5",
        "tcp_keepalives_count=3",
        "tcp_user_timeout=20000",
        // The catalog's tables and functions by their plain names: the
        // built-in ones first (pg_catalog unnamed is searched first), then
        // public, where a plain CREATE lands too, and temporary objects last.
        "search_path=public,pg_temp",
        // How texts, dates, times and values are read and written.
        "standard_conforming_strings=on",
        "backslash_quote=safe_encoding",
        "DateStyle=ISO,MDY",
        "IntervalStyle=postgres",
        "timezone_abbreviations=Default",
        "bytea_output=hex",
        "extra_float_digits=1",
        "array_nulls=on",
        "transform_null_equals=off",
        // The row policies hold for the programs' login: a session that
        // turned them off would read nothing instead of what it may.
        "row_security=on",
        // How the catalog's functions are compiled and run.
        "plpgsql.extra_errors=none",
        "check_function_bodies=on",
    };
    QByteArray out;
    for (const char *s : settings) {
        if (!out.isEmpty())
            out += ' ';
        out += "-c ";
        out += s;
    }
    return out;
}

} // namespace dbsession
