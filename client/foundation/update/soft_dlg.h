#pragma once
// TSoft_Dlg "上传客户端软件": shows the stored client release beside the
// running one, uploads the running program file signed with a secret key file
// the administrator picks, and clears the stored release.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class Session;

class TSoft_Dlg : public QDialog {
    Q_OBJECT
public:
    // programPath: the running program file (the file uploaded). The secret
    // key file is asked of the program's file chooser at each upload.
    TSoft_Dlg(Session &session, QWidget *parent, QString programPath);

    // Refills the display fields (every showing).
    void FormShow();
    // "上传"
    void BitBtn1Click();
    // "取消"
    void BitBtn2Click();
    // "清除已上传软件"
    void BitBtn3Click();

    // Stored release.
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit9;
    // Running client.
    QLineEdit *Edit5, *Edit6, *Edit7, *Edit8;
    QCheckBox *CheckBox2;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearStored();

    Session &m_session;
    QString m_programPath;
};
