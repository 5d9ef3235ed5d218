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
            const auto row = m_service.db().queryOne(
                QStringLiteral("select 1 as found from bx_manager where upper(mnum) = ? and mpass = ?"),
                {text::upper(name), digest});
            return row.has_value();
        } catch (const DbError &) {
            m_service.close();
            if (!wasOpen)
                break;
        }
    }
    // No answer this time; the connection is made again for the next request.
    return std::nullopt;
}
