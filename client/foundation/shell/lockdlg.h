#pragma once
// "用户锁定中......": the lock screen. It closes only when the operator's
// password is given, or ends the program through "退出系统".
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class Session;

class TLock_Dlg : public QDialog {
    Q_OBJECT
public:
    // exitProgram: logs out and ends the program (no exit row is written).
    TLock_Dlg(Session &session, std::function<void()> exitProgram, QWidget *parent = nullptr);

    QLineEdit *Edit1;          // "请输入用户密码解锁 "
    QPushButton *SpeedButton1; // "确定"
    QPushButton *SpeedButton2; // "退出系统"
    bool Unlocked = false;

    void FormShow();
    bool FormCloseQuery() const { return Unlocked || m_exiting; }
    void SpeedButton1Click();
    void SpeedButton2Click();

    // Escape and the window frame do nothing while locked.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Session &m_session;
    std::function<void()> m_exitProgram;
    bool m_exiting = false;
};
