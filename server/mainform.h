#pragma once
// The service window "岚溪水费收费系统服务器": shows the online list of the
// presence service, the start time, and ends a selected client.
#include "presence.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(PresenceService &service, QWidget *parent = nullptr);
    ~TMainForm() override;

    QTableWidget *ListView1; // "账号", "IP地址", "本机端口", "更新时间"
    QLineEdit *Edit1;        // "启动时间:"
    QLabel *LabelDb;         // the database's refusal of the programs' login, when it refuses
    QPushButton *SpeedButton2; // "结束进程"
    QPushButton *SpeedButton1; // "关闭窗口"

    // Binds the service's socket (at start-up, before the database settings
    // are read); a port that cannot be had is reported and the server goes
    // on without a login service.
    void FormCreate();
    // Rebuilds the list, one row per listed client, in list order, every row
    // stamped with the time.
    void RefreshClientList();
    // Ends the selected client after confirmation.
    void SpeedButton2Click();
    // Hides the window; the service goes on.
    void SpeedButton1Click();

    // Shows text above the list (red, the database's words as its tip);
    // an empty text hides the line.
    void showDatabaseState(const QString &text, const QString &detail = QString());

    // The local date and time as the list and the start time show it.
    static QString timeText(const QDateTime &t);

private:
    void stampTimes();
    // A client admitted: its row added at the end; a client gone: its row
    // removed. Either leaves the list as a rebuild would (no row selected,
    // every row stamped with the time) without making every row again.
    void addLastClient();
    void removeClientRow(int row);
    // The time on every row, again when the second has changed.
    void restampIfStale();

    PresenceService &m_service;
    QString m_stamp;          // the time every row shows
    qint64 m_stampSecs = -1;  // the second it was taken in, -1: not known
    bool m_changeShown = false; // the change announced next is shown already
};
