#include "serviceconnection.h"

#include "common/text.h"

ServiceConnection::ServiceConnection(QString connectionName)
    : m_db(std::move(connectionName))
{
}

bool ServiceConnection::switchTo(const QString &connectionString, QString *error)
{
    m_db.close();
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
        m_db.close();
        return false;
    }
    return true;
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
            const auto row = m_service.db().queryOne(QStringLiteral("select operator_login_ok(?, ?) as found"),
                                                     {text::upper(name), digest});
            return row && row->flag(QStringLiteral("found"));
        } catch (const DbError &) {
            m_service.close();
            if (!wasOpen)
                break;
        }
    }
    // No answer this time; the connection is made again for the next request.
    return std::nullopt;
}
