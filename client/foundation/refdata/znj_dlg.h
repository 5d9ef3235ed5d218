#pragma once
// The late-fee rule (table bx_znj, one row): whether late fees are charged,
// how, the value, and the day of the following month from which they count.
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Session;

class TZNJ_Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TZNJ_Dlg(Session &session, QWidget *parent = nullptr);

    QCheckBox *CheckBox1; // "启用滞纳金管理"
    QComboBox *ComboBox1; // "滞纳金计费方式 "
    QLabel *Label2;       // the value's label, by the kind
    QLineEdit *Edit1;     // the value
    QLabel *Label4;       // the value's unit, by the kind
    QComboBox *ComboBox2; // the day, "1" to "31"
    QPushButton *Btn_new; // "刷新"
    QPushButton *BitBtn1; // "保存"
    QPushButton *BitBtn2; // "退出"

    // The texts shown at the last refresh that found a row (for the log).
    QString OldKind, OldValue, OldDay, OldState;

    void FormShow();
    void Btn_newClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void ComboBox1Change();
    void CheckBox1Click();
    void UpdateRuleControls();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showKindLabels(int kind);
    Session &m_session;
};
