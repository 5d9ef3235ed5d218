#include "serviceconnection.h"

#include "common/text.h"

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
    if (!m_db.openConnectionString(m_string, error, kConnectTimeoutSeconds))
        return false;
    try {
        m_db.exec(QStringLiteral("set statement_timeout = %1").arg(kStatementTimeoutMs));
    } catch (const DbError &e) {
        if (error)
            *error = e.message();
        close();
        return false;
    }
    return true;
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
    // A connection that was open may have been lost meanwhile (database
    // restarted, session ended): then it is made again once at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool wasOpen = m_service.isOpen();
        if (!m_service.ensureOpen())
            return std::nullopt;
        try {
            // The digest is compared inside the catalog; the login cannot read it.
            return m_service.operatorLoginOk(text::upper(name), digest);
        } catch (const DbError &) {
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
    if (requests.size() == 1 && requests.front().from.isEmpty())
        return {admits(requests.front().name, requests.front().digest)};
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
            return std::vector<std::optional<bool>>(found.begin(), found.end());
        } catch (const DbError &) {
            m_service.close();
            if (!wasOpen)
                break;
        }
    }
    return std::vector<std::optional<bool>>(requests.size());
}
