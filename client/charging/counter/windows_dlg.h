#pragma once
// TWindows_Dlg "现金收费": the counter. The operator finds a customer who has
// unpaid bills, loads the bill sheet (late fees as of today), sees the cash
// still to pay after the prepaid balance, works out the change, prints a
// receipt or an invoice and charges every listed bill with one call of
// windows_money (no balance) or win_and_kf_money (the balance pays part).
#include "client/charging/billsheet.h"

#include "common/money.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;

namespace shell {
class Dispatch;
}

namespace charging {

// What the counter offers for a loaded sheet.
struct CounterDue {
    Money Cash;             // due - balance, one decimal (half away from zero)
    QString CashText;       // Cash as shown: "35.3", "-4.7", "0.0"
    // Charging and the two prints are offered: the sheet has a bill and the
    // balance does not cover the due (due above the balance, or no positive
    // balance at all, so a zero due is collected too).
    bool Collectable = false;
    // The balance covers the sheet: the customer belongs to the prepaid
    // deduction (a positive balance of at least the due).
    bool BalanceCovers = false;
    // win_and_kf_money (a positive balance pays part), else windows_money.
    bool UseBalance = false;
};
CounterDue counterDue(bool hasBills, Money due, Money balance);

// The change: received - cash, in its shortest decimal form ("14.7", "6",
// "0"); nullopt when it would be negative.
std::optional<QString> changeText(Money received, Money cash);

} // namespace charging

class TWindows_Dlg : public QDialog {
    Q_OBJECT
public:
    TWindows_Dlg(Session &session, QWidget *parent = nullptr);

    // "查询": the customers with unpaid bills whose number is the keyword, or
    // whose name or address contains it.
    void BitBtn1Click();
    // Double-click on a found customer: loads the customer's bill sheet.
    void ListView1Click();
    // "计算找补": the change.
    void BitBtn2Click();
    // "收费": charges every listed bill.
    void BitBtn4Click();
    // "打印收据", "打印发票": prints of the loaded sheet.
    void BitBtn6Click();
    void BitBtn5Click();
    // "退出"
    void BitBtn3Click();
    // "开发票" checked or not.
    void CheckBox1Click();
    // Empties the customer, the sheet, the amounts and the invoice; leaves the
    // keyword, the collector and the customers list.
    void ClearFields();
    void FormShow();
    void FormClose();

    // The index in ListView1 of the customer whose sheet is loaded (-1: none).
    int CustomerRowIndex = -1;
    // The sheet loaded (empty after a charge or a new search).
    const charging::BillSheet &Sheet() const { return m_sheet; }

    QComboBox *ComboBox1;                 // "用户户号", "用户姓名", "家庭住址"
    QLineEdit *Edit1;                     // keyword
    QPushButton *BitBtn1;                 // "查询"
    ReportList *ListView1;                // customers found
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5, *Edit6; // number, name, meter, phone, address
    ReportList *ListView2;                // bills
    ReportList *LV_OTHER;                 // surcharge lines
    QLineEdit *Edit17, *Edit14;           // reader, collector
    QLineEdit *Edit7, *Edit9, *Edit8, *Edit16; // water, surcharge, late fee, volume
    QLabel *Panel4;                       // due
    QLineEdit *Edit10, *Edit11;           // balance, cash to pay
    QLineEdit *Edit12, *Edit13;           // received, change
    QCheckBox *CheckBox1;                 // "开发票"
    QLineEdit *Edit15;                    // invoice number
    QPushButton *BitBtn2, *BitBtn6, *BitBtn5, *BitBtn4, *BitBtn3;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormCreate();
    // Loads the sheet of customers-list row `row` (the load of ListView1Click).
    void loadCustomer(int row);
    // The customer's row and, while he is shown, his sheet read again from
    // the catalog (after a charge whose answer was lost); a customer with
    // nothing left to charge leaves the list. Throws DbError when the
    // catalog cannot be read.
    void refreshCustomer(const QString &usernum);
    void clearSheet();
    void setCharging(bool on);

    Session &m_session;
    charging::BillSheetLoader m_loader;
    charging::BillSheet m_sheet;
    // The catalog's clock as the sheet's load read it, moved on since: the
    // time "收费" sends, without a round trip of its own.
    std::optional<charging::RunClock> m_clock;
    Money m_balance;
    charging::CounterDue m_due;
};

// Shows the cash dialog of the session (one for the whole run). A customer
// number, when given, is looked up first ("用户户号" and "查询").
void openCashDialog(Session &session, QWidget *parent, const QString &customer = QString());

namespace charging {
// Navigation code 31 "现金收费".
void registerCounter(shell::Dispatch &dispatch);
} // namespace charging
