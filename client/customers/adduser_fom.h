#pragma once
// TAdduser_FOM "用户资料录入": registers new customers one after another,
// proposing each new customer number, and appends each to the customer list.
#include "customer_form.h"

class QCheckBox;
class QLabel;

class TAdduser_FOM : public customers::TCustomerForm {
    Q_OBJECT
public:
    // list and countLabel: the customers page's list and its count label.
    TAdduser_FOM(Session &session, ReportList &list, QLabel *countLabel, QWidget *parent = nullptr);

    // Every showing: empties the fields, refills the lookup lists and
    // proposes a number. The opening date, meter type, state and bank choice
    // keep what they held.
    void FormShow();
    // "自动编号": the proposed next customer number into Edit1.
    void BitBtn3Click();
    // "保存": checks and inserts the customer, appends the list row, logs.
    void BitBtn1Click();
    // "退出"
    void BitBtn2Click();

    QPushButton *BitBtn3;
    QCheckBox *CheckBox1;

private:
    void FormCreate();
    // The message of a duplicate number or meter, empty when there is none;
    // throws DbError.
    QString duplicateMessage(const customers::CustomerInput &in) const;

    QLabel *m_countLabel;
};
