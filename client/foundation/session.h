#pragma once
// The session context every dialog of the client works in: the one database
// connection (opened again by itself after a lost session), the logged-in operator with the rights, the basic settings and
// the list page on show. The main window (Form1, class TForm1 in
// client/foundation/shell) is the one Session of a running client; dialogs
// are given a reference to it.
#include "client/rules/tariff.h"
#include "common/database.h"
#include "common/money.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// The workstation's clock. Production reads the system clock; tests install
// one of their own so clock checks and fallbacks can be driven exactly.
class LocalClock {
public:
    virtual ~LocalClock() = default;
    virtual QDateTime now() const = 0;
};
// The system clock (QDateTime::currentDateTime()).
const LocalClock &systemClock();

class Session {
public:
    static constexpr int kRights = 50;

    explicit Session(QString connectionName = QStringLiteral("qnwatch"));
    virtual ~Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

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

    // The price classes, active surcharges and late-fee rule billing loads
    // (PriceIds, PricePerM3, PriceMinUse, SurTypes, SurMoneys, SurNames).
    // Emptied when the main window closes.
    TariffTables Tariffs;
    void ReleaseTariffTables() { Tariffs.Clear(); }

    // The database server's time in the workstation's time zone (the server
    // clock is read as an instant, so the database session's zone does not
    // matter); the local clock when the server cannot say.
    QDateTime ServerNow();
    // ServerNow as "yyyy-MM-dd HH:mm:ss".
    QString ServerNowText();
    // Appends one operation-log row; shows "日志记录失败!" when it cannot.
    void WriteLog(const QString &types, const QString &doin, const QString &texts);
    // Reads bx_setup into the fields above; false when there is no row or the
    // database fails (the fields then keep their values).
    bool LoadSetup();

    // Reads the operator whose number is num (blanks at both ends removed,
    // compared without regard to case) and whose stored digest is digest into
    // OperatorNum/OperatorName/OperatorTitle/Rights. False when there is no
    // such operator (the fields then stay as they were); throws DbError.
    bool LoadOperator(const QString &num, const QString &digest);

    // The catalog knows who is at the desk: binds the database session to
    // the operator OperatorNum with his password digest (right after the
    // admission), and binds it again after every reopen of the connection.
    // Answers the catalog's errs, "0" when bound; throws DbError.
    QString BindOperator(const QString &digest);
    // Ends the binding (at logout); failures are swallowed.
    void UnbindOperator();
    // The operator changed his own password: a later binding uses the new one.
    void OperatorPasswordChanged(const QString &digest);

    // The workstation's IPv4 address, host name and hardware address
    // ("00-1a-2b-3c-4d-5e"). Outputs that cannot be found keep their values,
    // except MAC, which then becomes a text stable for the workstation.
    void GetHostInfo(QString &IP, QString &HostName, QString &MAC) const;

    // The workstation's clock (the system clock unless a test set another).
    QDateTime LocalNow() const { return m_clock->now(); }
    void setLocalClock(const LocalClock *clock) { m_clock = clock ? clock : &systemClock(); }

protected:
    // Called after LoadSetup read a row (the main window retitles itself).
    virtual void setupLoaded() {}

private:
    Database m_db;
    const LocalClock *m_clock = &systemClock();
    // The digest the session was bound with, kept for binding again after a
    // reopen; empty while unbound.
    QString m_bindDigest;
};

// How GetHostInfo picks the workstation's identity; separate so the choice
// can be tested with made-up interfaces.
namespace hostinfo {

struct Interface {
    QString name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    QString hardwareAddress;      // as Qt gives it, "00:1A:2B:3C:4D:5E"; may be empty
    QList<QHostAddress> addresses;
};

struct Choice {
    QString ip;   // empty when no interface qualifies
    QString mac;  // empty when the chosen interface has no hardware address
};

// The last IPv4 address of the interfaces that are up, running and not
// loopback, in the order given, with that interface's hardware address.
Choice choose(const QList<Interface> &interfaces);
// The interfaces of this workstation.
QList<Interface> systemInterfaces();
// "00:1A:2B:3C:4D:5E" as "00-1a-2b-3c-4d-5e"; empty for a missing or all-zero
// address or one that is not six bytes.
QString formatMac(const QString &hardwareAddress);
// A hardware-address-shaped text derived from the machine id (the first six
// bytes of its MD5), stable for one workstation; empty when no id is given.
QString macFromMachineId(const QString &machineId);
// The machine id of this workstation (/etc/machine-id, then
// /var/lib/dbus/machine-id), else the host name.
QString machineId();

} // namespace hostinfo
