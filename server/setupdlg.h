#pragma once
// The settings dialog "数据库参数设置": the database server's address, login
// and password of Server.ini, the connection test, and the connection string
// that admitted clients receive.
#include "serversettings.h"
#include "serviceconnection.h"

#include "common/database.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;
class QTimer;

class TSetup_Dlg : public QDialog {
    Q_OBJECT
public:
    // catalog: the catalog the connection string names (DUVADIVAR; tests
    // use copies of their own).
    TSetup_Dlg(const SettingsFile &settings, ServiceConnection &service,
               QString catalog = QString::fromLatin1(connstring::kCatalog), QWidget *parent = nullptr);

    QLineEdit *Edit1;        // "SQL服务器IP地址 "
    QLineEdit *Edit2;        // "SQL服务器账号"
    QLineEdit *Edit3;        // "SQL服务器密码 "
    QPushButton *SpeedButton3; // "连接测试"
    QPushButton *SpeedButton1; // "确定"
    QPushButton *SpeedButton2; // "取消"

    // The connection string of the last successful test: what every
    // LOGIN_ACCEPTED reply carries. Empty until a test succeeds.
    QString ConnectionString;

    // Connects the dialog's own connection with the three edits; on success
    // keeps the string in ConnectionString. A string the login reply cannot
    // carry, or a stored password that could not be opened and was not typed
    // again, fails without connecting.
    bool TestConnect();

    // At server start-up (after the socket is bound): reads Server.ini and,
    // when an address is set, tests and connects the service connection.
    // When that fails (or no address is set yet) the stored settings are
    // tried again on a timer until they connect (RetryConnect).
    void FormCreate();

    // The start-up retry: its interval, and where it reports what it does
    // (one line each: waiting and why, a changed reason, connected); lines
    // go to standard error unless report is given. Set before FormCreate.
    static constexpr int kDefaultRetryMs = 30000;
    void setStartupRetry(int intervalMs, std::function<void(const QString &)> report = {});
    bool retrying() const;
    // One retry with the settings stored in Server.ini (not the edits, which
    // the operator may be typing in): a successful test makes its string
    // the one clients receive and connects the service connection, as a
    // successful start-up does, and ends the retries. Run by the timer.
    void RetryConnect();
    // Reads the stored settings into the edits (each time the dialog opens).
    void FormShow();
    void SpeedButton1Click(); // save
    void SpeedButton2Click(); // close without saving
    void SpeedButton3Click(); // test

signals:
    // ConnectionString changed (after a successful test).
    void connectionStringChanged(const QString &connectionString);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void loadEdits();
    void startRetry(const QString &why);
    void stopRetry();
    void report(const QString &line) const;

    const SettingsFile &m_settings;
    ServiceConnection &m_service;
    QString m_catalog;
    Database ADOConnection1;
    bool m_passwordUnreadable = false;
    QString m_lastError; // why the last TestConnect failed
    QTimer *m_retry;
    std::function<void(const QString &)> m_report;
    QString m_reportedWhy;
};
