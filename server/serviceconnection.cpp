#include "serviceconnection.h"

#include "common/text.h"

#include <QStringList>

ServiceConnection::ServiceConnection(QString connectionName)
    : m_db(std::move(connectionName))
{
    m_db.setSilenceBound(kSilenceMs, kProbeMs);
}

ServiceConnection::~ServiceConnection()
{
    close();
}

void ServiceConnection::close()
{
    m_db.close();
}

bool ServiceConnection::switchTo(const QString &connectionString, QString *error)
{
    close();
    m_string = connectionString;
    return ensureOpen(error);
}

bool ServiceConnection::ensureOpen(QString *error)
{
    if (m_db.isOpen())
        return true;
    if (m_string.isEmpty()) {
        if (error)
            *error = QStringLiteral("no connection settings");
        return false;
    }
    QString why;
    const bool opened = m_db.openConnectionString(m_string, &why, kConnectTimeoutSeconds);
    noteConnect(m_db, opened, why);
    if (!opened) {
        if (error)
            *error = why;
        return false;
    }
    try {
        m_db.exec(QStringLiteral("set statement_timeout = %1; set lock_timeout = %2")
                      .arg(kStatementTimeoutMs)
                      .arg(kLockTimeoutMs));
    } catch (const DbError &e) {
        if (error)
            *error = e.message();
        if (!DbError::isSessionLostState(e.sqlState()))
            setLoginState({ProgramLoginState::Unusable, e.message()});
        close();
        return false;
    }
    return true;
}

QString programLoginText(ProgramLoginState::Kind kind)
{
    switch (kind) {
    case ProgramLoginState::Refused:
        return QStringLiteral("数据库拒绝了程序登录(账号或密码不被接受),请以管理员身份重新运行 db/install 恢复");
    case ProgramLoginState::Unusable:
        return QStringLiteral("数据库拒绝了程序登录(登录后的会话无法使用),请以管理员身份重新运行 db/install 恢复");
    case ProgramLoginState::Blocked:
        return QStringLiteral("数据库中登录检查所需的数据正被其他会话占用,登录检查等待%1秒后放弃,"
                              "这期间的登录没有应答;占用解除后自动恢复")
            .arg(ServiceConnection::kLockTimeoutMs / 1000);
    case ProgramLoginState::Slow:
        return QStringLiteral("数据库在%1秒内没有完成登录检查(数据库过忙),这期间的登录没有应答")
            .arg(ServiceConnection::kStatementTimeoutMs / 1000);
    case ProgramLoginState::Lost:
        return QStringLiteral("与数据库的连接中断或数据库没有应答,这期间的登录没有应答;"
                              "收到下一个登录请求时重新连接");
    case ProgramLoginState::Working:
    case ProgramLoginState::Unreachable:
        break;
    }
    return {};
}

QString programLoginBackText(ProgramLoginState::Kind previous)
{
    switch (previous) {
    case ProgramLoginState::Refused:
    case ProgramLoginState::Unusable:
        return QStringLiteral("数据库重新接受了程序登录");
    case ProgramLoginState::Blocked:
    case ProgramLoginState::Slow:
    case ProgramLoginState::Lost:
        return QStringLiteral("数据库重新应答登录检查,登录恢复正常");
    case ProgramLoginState::Working:
    case ProgramLoginState::Unreachable:
        break;
    }
    return {};
}

void ServiceConnection::noteConnect(const Database &db, bool opened, const QString &why)
{
    const ProgramLoginState::Kind was = m_loginState.kind;
    if (opened) {
        // A session that could not be used, or on which the checks could not
        // end, is known to work again only once a login check has run on it.
        if (was != ProgramLoginState::Unusable && was != ProgramLoginState::Blocked
            && was != ProgramLoginState::Slow && was != ProgramLoginState::Lost)
            setLoginState({});
        return;
    }
    switch (db.lastConnectFailure()) {
    case Database::ConnectFailure::Refused:
        setLoginState({ProgramLoginState::Refused, why});
        break;
    case Database::ConnectFailure::Unusable:
        setLoginState({ProgramLoginState::Unusable, why});
        break;
    case Database::ConnectFailure::None:
    case Database::ConnectFailure::Unreachable:
        // A session lost stays said as lost until the checks are answered
        // again.
        if (was != ProgramLoginState::Lost)
            setLoginState({ProgramLoginState::Unreachable, why});
        break;
    }
}

void ServiceConnection::noteStatementError(const DbError &e)
{
    // 25006 a read-only transaction; 42501 no privilege; 42883, 42P01 and
    // 3F000 a function, table or schema not found (a search_path of its
    // own). Timeouts, locks and lost sessions say nothing about the login.
    static const QStringList unusable{QStringLiteral("25006"), QStringLiteral("42501"), QStringLiteral("42883"),
                                      QStringLiteral("42P01"), QStringLiteral("3F000")};
    if (unusable.contains(e.sqlState()))
        setLoginState({ProgramLoginState::Unusable, e.message()});
    else if (e.sqlState() == QLatin1String("55P03"))
        setLoginState({ProgramLoginState::Blocked, e.message()});
    else if (e.sqlState() == QLatin1String("57014"))
        setLoginState({ProgramLoginState::Slow, e.message()});
    else if (e.kind() == DbError::Kind::AnswerLost)
        setLoginState({ProgramLoginState::Lost, e.message()});
}

void ServiceConnection::noteLost(const QString &why)
{
    setLoginState({ProgramLoginState::Lost, why});
}

bool ServiceConnection::waitRanOut(const DbError &e)
{
    // 55P03 a lock not had within lock_timeout; 57014 the statement's time
    // out (or a cancel).
    return e.sqlState() == QLatin1String("55P03") || e.sqlState() == QLatin1String("57014");
}

void ServiceConnection::noteCheckWorked()
{
    setLoginState({});
}

void ServiceConnection::setLoginState(ProgramLoginState state)
{
    if (state == m_loginState)
        return;
    m_loginState = std::move(state);
    if (m_listener)
        m_listener(m_loginState);
}

bool ServiceConnection::operatorLoginOk(const QString &upperName, const QString &digest, const QString &from)
{
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("database not open"));
    const Rows found = m_db.queryPrepared(QStringLiteral("select operator_login_ok(?, ?, ?) as found"),
                                          {upperName, digest, from.isEmpty() ? QVariant() : QVariant(from)});
    return !found.empty() && found.front().value(0).toBool();
}

namespace {

// A text[] literal of the texts, each quoted, for one bound parameter.
QString textArray(const std::vector<LoginCheck::Request> &requests, QString LoginCheck::Request::*field)
{
    QString out = QStringLiteral("{");
    for (size_t i = 0; i < requests.size(); ++i) {
        if (i > 0)
            out += u',';
        out += u'"';
        for (const QChar c : requests[i].*field) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    out += u'}';
    return out;
}

} // namespace

std::vector<bool> ServiceConnection::operatorLoginOk(const std::vector<LoginCheck::Request> &requests)
{
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("database not open"));
    const Rows rows = m_db.queryPrepared(QStringLiteral("select operator_login_ok(n, d, nullif(f, '')) as found"
                                                        " from unnest(?::text[], ?::text[], ?::text[])"
                                                        " with ordinality as t(n, d, f, i) order by i"),
                                         {textArray(requests, &LoginCheck::Request::name),
                                          textArray(requests, &LoginCheck::Request::digest),
                                          textArray(requests, &LoginCheck::Request::from)});
    std::vector<bool> found;
    found.reserve(rows.size());
    for (const Row &r : rows)
        found.push_back(r.value(0).toBool());
    if (found.size() != requests.size())
        throw DbError(QStringLiteral("operator_login_ok: %1 answers to %2 logins").arg(found.size()).arg(requests.size()));
    return found;
}

std::optional<bool> DbLoginCheck::admits(const QString &name, const QString &digest)
{
    return admitsOne(name, digest, {});
}

template <typename T, typename Check>
std::optional<T> DbLoginCheck::run(Check check)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool wasOpen = m_service.isOpen();
        QString why;
        if (!m_service.ensureOpen(&why)) {
            // It was there a moment ago: said as lost, not only as a
            // database not reached (a refused login is said as refused).
            if (attempt > 0 && m_service.loginState().kind == ProgramLoginState::Unreachable)
                m_service.noteLost(why);
            return std::nullopt;
        }
        try {
            T found = check();
            m_service.noteCheckWorked();
            return found;
        } catch (const DbError &e) {
            m_service.noteStatementError(e);
            // A lock held elsewhere, a statement out of time: the session is
            // sound and asking again at once would only wait again.
            if (ServiceConnection::waitRanOut(e))
                return std::nullopt;
            m_service.close();
            // A connection that was open may have been ended meanwhile
            // (database restarted, session ended): then it is made again once
            // at once. One lost while the check ran (a silent or cut line)
            // is not: the check may have counted a failure, and the
            // workstation stopped waiting long ago.
            if (!wasOpen || e.kind() == DbError::Kind::AnswerLost)
                break;
        }
    }
    // No answer this time; the connection is made again for the next request.
    return std::nullopt;
}

std::optional<bool> DbLoginCheck::admitsOne(const QString &name, const QString &digest, const QString &from)
{
    // The digest is compared inside the catalog; the login cannot read it.
    return run<bool>([&] { return m_service.operatorLoginOk(text::upper(name), digest, from); });
}

std::vector<std::optional<bool>> DbLoginCheck::admitsAll(const std::vector<Request> &requests)
{
    if (requests.empty())
        return {};
    // One login (the usual case) takes the plain call, not the arrays.
    if (requests.size() == 1)
        return {admitsOne(requests.front().name, requests.front().digest, requests.front().from)};
    std::vector<Request> upper;
    upper.reserve(requests.size());
    for (const Request &r : requests)
        upper.push_back({text::upper(r.name), r.digest, r.from});
    const auto found = run<std::vector<bool>>([&] { return m_service.operatorLoginOk(upper); });
    if (!found)
        return std::vector<std::optional<bool>>(requests.size());
    return std::vector<std::optional<bool>>(found->begin(), found->end());
}
