#pragma once
// TUmoneySel_Dlg "查询条件": the conditions of the records page's balance
// query (codes 44 and 62).
#include "client/charging/records/records_page.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TUmoneySel_Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TUmoneySel_Dlg(QWidget *parent = nullptr);

    // Every showing: both texts emptied, "用户余额" unticked, the bounds 0
    // and 1000, Confirmed cleared.
    void FormShow();
    // "查询": refuses an upper bound below the lower one, else confirms and
    // closes.
    void BitBtn1Click();
    // "取消"
    void BitBtn2Click();

    records::BalanceFilter filter() const;

    bool Confirmed = false;
    QLineEdit *Edit1, *Edit2;     // "用户户号", "用户姓名"
    QCheckBox *CheckBox3;         // "用户余额"
    QSpinBox *SpinEdit1;          // lower bound, no limits
    QSpinBox *SpinEdit2;          // upper bound, 0 to 1000000
    QPushButton *BitBtn1, *BitBtn2;

protected:
    void showEvent(QShowEvent *event) override;
};
