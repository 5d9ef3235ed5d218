#pragma once
// The login form: the program's first window. It logs the operator in
// through the login server, opens the database with the connection string of
// the reply, loads the operator into the main window's session, shows the
// main window and checks the clocks. Closing it ends the program.
#include "loginclient.h"
#include "services.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TForm1;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    TForm2(TForm1 &form1, shell::Services services = {}, QWidget *parent = nullptr);
    ~TForm2() override;

    QLineEdit *Edtip;          // "服务器IP"
    QLineEdit *Edit1;          // "用户名"
    QLineEdit *Edit2;          // "密码  "
    QLabel *Label3;            // "本机时间:" ...
    QPushButton *SpeedButton1; // "确定"
    QPushButton *SpeedButton2; // "取消"

    shell::LoginClient &client() { return *m_client; }
    // True from the moment the main window is shown after a login.
    bool sessionLive() const { return m_live; }

    void SpeedButton1Click();
    void SpeedButton2Click();
    // After LOGIN_ACCEPTED: config.ini, database, operator, main window, log
    // row, clock check.
    void ConnectDatabase(const QString &connectionString);
    // Sends the logout datagram and closes the socket.
    void Logout();
    // The server's terminate notice.
    void TerminateNotice();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void readConfig();
    void writeConfig();
    // Admission could not be completed: leave the server's list and go back
    // to the login form.
    void abandonAdmission(const QString &text, bool errorIcon);
    void replyEnded();

    TForm1 &m_form1;
    shell::Services m_services;
    shell::LoginClient *m_client;
    QString m_digest; // of the password of the login under way
    bool m_live = false;
};

// The login form of the running client.
extern TForm2 *Form2;
