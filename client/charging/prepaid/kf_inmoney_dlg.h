#pragma once
// TKF_INmoneyDlg: settles all unpaid bills of the customer selected on the
// fee-bills list with one call, in one of two modes:
//   - prepayment deduction ("预存扣款", code 43): paid from the prepaid
//     balance through inmoney_money, late fees as of the workstation's day,
//     offered only when the balance covers the due;
//   - bank-withholding confirmation ("银行代扣确认", code 35): recorded as
//     deducted by the bank through bank_money, late fees as of a settlement
//     day the operator picks.
// After a success the customer's row leaves the fee-bills list (its totals
// row corrected) and the dialog moves on to the next customer, or closes
// after the last one.
#include "client/charging/billsheet.h"

#include <QDialog>
#include <QVariantList>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;
class DbError;
class ReportList;
class Session;
class TDayEdit;

namespace charging {

// One call of inmoney_money: the customer's listed bills paid from the
// balance. The texts in the order the function takes them.
struct DeductionCall {
    QString usernum, name, address;
    QString serverTime;                    // "yyyy-mm-dd hh:nn:ss"; its day is the as-of day
    QString water, surcharge, lateFee, due; // the due is sent twice (amount paid)
    QString volume;
    QString collector, operatorNum;
    QString maxBillId, billCount;          // the bill set
    QString balance;                       // as listed
    QVariantList args() const;
};

// One call of bank_money: the customer's listed bills paid by the bank as of
// the settlement day.
struct BankCall {
    QString usernum, name, address;
    QString serverTime;
    QString day;                           // settlement day "yyyy-mm-dd"
    QString water, surcharge, lateFee, due;
    QString volume;
    QString collector, operatorNum;
    QString maxBillId, billCount;
    QVariantList args() const;
};

class TKF_INmoneyDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Deduction, Bank };

    // feeBills: the main window's fee-bills list the dialog reads and keeps
    // in step (must outlive the dialog).
    TKF_INmoneyDlg(Session &session, ReportList &feeBills, QWidget *parent = nullptr);

    // The opening settings of a mode (buttons, panels, label of Edit10,
    // caption; in bank mode the settlement day becomes today).
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }

    // Loads the customer of the selected fee-bills row (a customer row; the
    // callers check). False when the sheet could not be read completely
    // ("数据库异常错误!" shown, nothing can be settled).
    bool LoadUnpaidBills();

    // "扣款"
    void BitBtn1Click();
    // "代扣"
    void BitBtn4Click();
    // "计算": the sheet again as of the settlement day picked.
    void BitBtn3Click();
    // "取消"
    void BitBtn2Click();
    // "打印收据"
    void BitBtn5Click();
    // First, previous, next and last customer of the fee-bills list.
    void SpeedButton5Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton12Click();

    const BillSheet &sheet() const { return m_sheet; }
    // Called after a settled row left the fee-bills list (the page's count).
    std::function<void()> onListChanged;

    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit11;
    QLabel *Label10Caption;  // "预存余额" / "结算日期"
    QLineEdit *Edit10;       // the balance, or the settlement day
    ReportList *ListView2, *LV_OTHER;
    QLineEdit *Edit1, *Edit7, *Edit9, *Edit8, *Edit16; // volume, water, surcharge, late fee, due
    QWidget *Panel3;         // the balance check
    QLineEdit *Edit12, *Edit13;
    QLabel *Label10;         // "用户预存余额不够支付本次收费！"
    QWidget *Panel8;         // the settlement day
    TDayEdit *Date1;
    QPushButton *BitBtn3;    // "计算"
    QPushButton *BitBtn1;    // "扣款"
    QPushButton *BitBtn4;    // "代扣"
    QPushButton *BitBtn5, *BitBtn2; // "打印收据", "取消"
    QToolButton *SpeedButton5, *SpeedButton8, *SpeedButton9, *SpeedButton12;

private:
    void clearSheet();
    // The settled row leaves the list; the next customer is loaded, or the
    // dialog closes after the last.
    void listUpkeep();
    void navigate(int (ReportList::*move)());
    // A settle that failed with a lost session: what is known said, and
    // after a lost answer the customer read again (refreshCustomer) as soon
    // as the catalog can be reached. False for an ordinary failure.
    bool reportLost(const DbError &e);
    // The customer's balance into his fee-bills row and, while the dialog
    // shows that row, his sheet again; a customer with nothing left to
    // settle leaves the list. Throws DbError when the catalog cannot be read.
    void refreshCustomer(const QString &usernum);

    Session &m_session;
    ReportList &m_list;
    Mode m_mode = Mode::Deduction;
    BillSheet m_sheet;
};

} // namespace charging
