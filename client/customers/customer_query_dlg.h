#pragma once
// The customer queries of the customers page: TONEQuery_Dlg "用户资料单项查询"
// (one condition, chosen by radio buttons) and TAllQuery_Dlg
// "用户资料复合条件查询" (any conditions, joined by AND). Both refill the
// customer list and its count label; they keep their choices between
// showings.
#include "customer_register.h"

#include <QDialog>
#include <QMap>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;
class TDayEdit;

namespace customers {

class TCustomerQueryDlg : public QDialog {
    Q_OBJECT
public:
    // Every showing: empties the five text edits, "from" the first of this
    // month and "to" today, refills the street, reader and class lists
    // (nothing chosen). Choices, the fuzzy box and the fixed lists stay.
    void FormShow();
    // "查询"
    virtual void BitBtn1Click() = 0;
    // "取消"
    void BitBtn2Click();

    // The radio button or check box of a condition.
    QAbstractButton *selector(Condition c) const { return m_selectors.value(int(c)); }
    // What is typed or chosen for a condition.
    ConditionValue valueOf(Condition c) const;

    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
    TDayEdit *Date1, *Date2;
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6;
    QStringList ComboBox_z1, ComboBox_z2, ComboBox_z3;
    QCheckBox *CheckBox1;  // "模糊查询"
    QCheckBox *CheckBox2;  // "查询完自动退出"
    QPushButton *BitBtn1, *BitBtn2;

protected:
    TCustomerQueryDlg(Session &session, ReportList &list, QLabel *countLabel, bool single, QWidget *parent);

    // Refuses the value with its message; true when it may be queried.
    bool accepted(const ConditionValue &v) const;
    // Runs the query into the list and the count label, closing when asked
    // to. A database failure shows "数据库异常错误!" and keeps the rows read.
    void run(const QList<ConditionValue> &conditions);

    Session &m_session;
    ReportList &m_list;
    QLabel *m_countLabel;
    QMap<int, QAbstractButton *> m_selectors;
};

} // namespace customers

class TONEQuery_Dlg : public customers::TCustomerQueryDlg {
    Q_OBJECT
public:
    TONEQuery_Dlg(Session &session, ReportList &list, QLabel *countLabel, QWidget *parent = nullptr);
    void BitBtn1Click() override;
    // The condition whose radio button is on.
    customers::Condition chosen() const;

private:
    QButtonGroup *m_group;
};

class TAllQuery_Dlg : public customers::TCustomerQueryDlg {
    Q_OBJECT
public:
    TAllQuery_Dlg(Session &session, ReportList &list, QLabel *countLabel, QWidget *parent = nullptr);
    void BitBtn1Click() override;
};
