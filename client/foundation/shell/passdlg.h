#pragma once
// "密码维护": the logged-in operator changes the password.
#include <QDialog>

class QLineEdit;
class QPushButton;
class Session;

class Tpass_Dlg : public QDialog {
    Q_OBJECT
public:
    explicit Tpass_Dlg(Session &session, QWidget *parent = nullptr);

    QLineEdit *Edit1; // "请输入原密码 "
    QLineEdit *Edit2; // "请输入新密码 "
    QLineEdit *Edit3; // "确认入新密码 "
    QPushButton *SpeedButton1; // "确定"
    QPushButton *SpeedButton2; // "取消"

    void FormShow();
    void SpeedButton1Click();
    void SpeedButton2Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Session &m_session;
};
