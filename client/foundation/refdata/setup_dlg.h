#pragma once
// The basic settings of the site (table bx_setup, one row) and the client's
// own version number.
#include "client/foundation/update/version.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Session;

class TSETUP_DLG : public QDialog {
    Q_OBJECT
public:
    // The running client's version in ten-thousandths (1.0201), so versions
    // compare exactly; the self-update compares it with the stored release.
    static constexpr int ClientVersion = clientversion::kClientVersion;
    // The same as shown, four decimals.
    static QString ClientVersionText();

    explicit TSETUP_DLG(Session &session, QWidget *parent = nullptr);

    QLineEdit *Edit1;      // "收费单位名称:"
    QComboBox *ComboBox1;  // "每年结算月份:"
    QComboBox *ComboBox2;  // "每月结算日期:"
    QLineEdit *Edit2;      // "用户号前缀:"
    QComboBox *ComboBox3;  // "用户数字号位数:"
    QPlainTextEdit *Memo1; // "水费收费通知单内容"
    QPushButton *Btn_new;  // "刷新"
    QPushButton *BitBtn1;  // "保存"
    QPushButton *BitBtn2;  // "退出"

    // The texts shown at the last refresh that found a row (for the log).
    QString OldUnitName, OldMonth, OldDay, OldPrefix, OldDigits, OldNotice;

    void FormShow();
    void Btn_newClick();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Session &m_session;
};
