#pragma once
// TSel_Dlg "查询条件": the period and the conditions of the records page's
// record query. Which conditions it offers follows the page's code.
#include "client/charging/records/records_page.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Session;
class TDayEdit;

class TSel_Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TSel_Dlg(Session &session, QWidget *parent = nullptr);

    // Every showing: the period from the first of this month to today (the
    // workstation's clock), the operators' names offered, every box unticked
    // but "用户姓名", the texts emptied, no payment type chosen, Confirmed
    // cleared; the invoice and payment-type conditions offered by the code.
    void FormShow();
    // "查询": refuses a start after the end, else confirms and closes.
    void BitBtn1Click();
    // "放弃"
    void BitBtn2Click();

    // The conditions as they stand.
    records::RecordFilter filter() const;

    bool Confirmed = false;
    TDayEdit *Date1, *Date2;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit5;
    QComboBox *ComboBox1;  // operators' names, editable
    QComboBox *ComboBox2;  // "现金缴费", "预存扣款", "银行代扣" (+ "预存余额" on code 63)
    QPushButton *BitBtn1, *BitBtn2;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Session &m_session;
};
