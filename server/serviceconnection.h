#pragma once
// The service connection: the login server's own database connection, used
// for the login check and for backups. Its connection string is set at
// start-up and by a saved change of the settings; when the connection is
// lost it is opened again with the same string the next time it is needed.
#include "presence.h"

#include "common/database.h"

#include <QString>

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

    static constexpr int kConnectTimeoutSeconds = 5;
    static constexpr int kStatementTimeoutMs = 15000;

private:
    QString m_string;
    Database m_db;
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
    ServiceConnection &m_service;
};
