#pragma once
// The version window "服务器": the server's main window, without a title bar,
// shown at start and hidden after a moment; it owns the tray icon and the
// tray menu. Where the desktop has no notification area the window stays on
// screen and carries the same menu itself.
#include <QPixmap>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // trayAvailable: whether there is a notification area
    // (QSystemTrayIcon::isSystemTrayAvailable()); hideAfterMs: Timer1.
    explicit TForm1(bool trayAvailable, int hideAfterMs = 3000, QWidget *parent = nullptr);

    QLabel *Label1;          // banner
    QLabel *Label2;          // version text
    QPixmap Image2;          // the tray icon's picture
    QTimer *Timer1;
    QMenu *Menu1;
    QAction *N1;             // "显示主窗口"
    QAction *SQL1;           // "SQL参数设置"
    QAction *N3;             // "备份数据库"
    QAction *N5;             // "还原数据库"
    QAction *N2;             // "版本"
    QAction *N7;             // "退出"
    QSystemTrayIcon *TrayIcon = nullptr; // only with a notification area
    QPushButton *MenuButton = nullptr;   // only without one

    bool hasTray() const { return TrayIcon != nullptr; }

    void FormCreate();
    void Timer1Timer();
    void Label1Click();
    void N1Click();
    void SQL1Click();
    void N3Click();
    void N5Click();
    void N2Click();
    // Asks "你确定要退出吗?"; unless answered "否" the server ends.
    void N7Click();
    // Ends the server without asking (after a restore).
    void closeServer();
    bool isClosing() const { return m_closing; }

signals:
    void showServiceWindow();
    void openSettings();
    void openBackup();
    void openRestore();
    // The version window closed: the server ends.
    void serverClosing();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void trayActivated(int reason);

    bool m_trayAvailable;
    bool m_closing = false;
};
