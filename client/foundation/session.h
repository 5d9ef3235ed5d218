#pragma once
// The session context every dialog of the client works in: the one database
// connection, the logged-in operator with the rights, the basic settings and
// the list page on show. The main window owns the one instance (Form1's
// session); dialogs are given a reference to it.
#include "common/database.h"

#include <QDateTime>
#include <QString>
#include <array>

class Session {
public:
    static constexpr int kRights = 50;

    explicit Session(QString connectionName = QStringLiteral("qnwatch"));
    virtual ~Session() = default;

    Database &db() { return m_db; }
    const Database &db() const { return m_db; }

    // The operator (filled at login).
    QString OperatorNum;
    QString OperatorName;
    QString OperatorTitle;
    // Rights 1..50; index 0 unused.
    std::array<bool, kRights + 1> Rights{};
    bool right(int n) const { return n >= 1 && n <= kRights && Rights[size_t(n)]; }

    // Basic settings (filled by LoadSetup).
    QString UnitName;
    QString NoticeText;
    int UserNumDigits = 0;
    QString UserNumPrefix;

    // Navigation code of the list page last set up; month of the reading page.
    int PageCode = 0;
    QString MonthLabel;
    // Close without asking (set by a terminate notice or an update).
    bool ForceClose = false;

    // The database server's time; the local clock when the server cannot say.
    QDateTime ServerNow();
    // ServerNow as "yyyy-MM-dd HH:mm:ss".
    QString ServerNowText();
    // Appends one operation-log row; shows "日志记录失败!" when it cannot.
    void WriteLog(const QString &types, const QString &doin, const QString &texts);
    // Reads bx_setup into the fields above; false when there is no row or the
    // database fails (the fields then keep their values).
    bool LoadSetup();

private:
    Database m_db;
};
