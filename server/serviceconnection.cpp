#include "serviceconnection.h"

#include "common/text.h"

#include <QStringList>

ServiceConnection::ServiceConnection(QString connectionName)
    : m_db(std::move(connectionName))
{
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
        m_db.exec(QStringLiteral("set statement_timeout = %1").arg(kStatementTimeoutMs));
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
    case ProgramLoginState::Working:
    case ProgramLoginState::Unreachable:
        break;
    }
    return {};
}

void ServiceConnection::noteConnect(const Database &db, bool opened, const QString &why)
{
    if (opened) {
        // A session that could not be used is known to work again only once
        // a login check has run on it.
        if (m_loginState.kind != ProgramLoginState::Unusable)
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

std::optional<bool> DbLoginCheck::admitsOne(const QString &name, const QString &digest, const QString &from)
{
    // A connection that was open may have been lost meanwhile (database
    // restarted, session ended): then it is made again once at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool wasOpen = m_service.isOpen();
        if (!m_service.ensureOpen())
            return std::nullopt;
        try {
            // The digest is compared inside the catalog; the login cannot read it.
            const bool found = m_service.operatorLoginOk(text::upper(name), digest, from);
            m_service.noteCheckWorked();
            return found;
        } catch (const DbError &e) {
            m_service.noteStatementError(e);
            m_service.close();
            if (!wasOpen)
                break;
        }
    }
    // No answer this time; the connection is made again for the next request.
    return std::nullopt;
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
    // As admits(): a connection lost meanwhile is made again once at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool wasOpen = m_service.isOpen();
        if (!m_service.ensureOpen())
            break;
        try {
            const std::vector<bool> found = m_service.operatorLoginOk(upper);
            m_service.noteCheckWorked();
            return std::vector<std::optional<bool>>(found.begin(), found.end());
        } catch (const DbError &e) {
            m_service.noteStatementError(e);
            m_service.close();
            if (!wasOpen)
                break;
        }
    }
    return std::vector<std::optional<bool>>(requests.size());
}
