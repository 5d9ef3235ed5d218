#pragma once
// TInmoney_Dlg "用户预存水费" (navigation code 41): finds a customer who does
// not pay by bank deduction, takes a deposit onto the prepaid balance through
// the catalog's inmoney, and prints a receipt or an invoice for it.
#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;

namespace shell {
class Dispatch;
}

namespace charging {

// What a deposit's receipt and invoice print.
struct DepositSlip {
    QString unitName;   // TITLEX
    QString usernum;    // Mnum
    QString username;   // mname
    QString collector;  // mans
    Money amount;       // MONEYSS in capital numerals
    QString amountText; // as the amount box shows it, blanks trimmed
};

// The receipt: "[TITLEX]收款收据", the day, the customer, one line
// "水费预存款" with the amount (texts), "合计：" in capital numerals with the
// amount (MONEYSS), the collector and the issuing unit.
report::ReportDocument depositReceipt(const DepositSlip &slip);
// The invoice: the day, the customer, the line "水费预存款" with the amount
// and "元" (MONEY), "实收合计：" (MONEYSS), the collector and the unit.
report::ReportDocument depositInvoice(const DepositSlip &slip);

class TInmoney_Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TInmoney_Dlg(Session &session, QWidget *parent = nullptr);

    // Every showing: "用户姓名" chosen, the search and the deposit emptied
    // (the collector stays until the next pick).
    void FormShow();
    // "查询": customers (not paid by bank deduction) whose chosen column
    // contains the keyword.
    void BitBtn1Click();
    // Double-click on a found customer: into the deposit fields.
    void ListView1DblClick();
    // "收款": the deposit, after a question.
    void BitBtn2Click();
    // "打印收据"
    void BitBtn6Click();
    // "打印发票"
    void BitBtn5Click();
    // "退出"
    void BitBtn3Click();
    // Empties Edit2 to Edit10.
    void ClearFields();

    QComboBox *ComboBox1;     // "查询选项": "用户户号", "用户姓名", "家庭住址"
    QLineEdit *Edit1;         // "关 键 字"
    QPushButton *BitBtn1;     // "查询"
    ReportList *ListView1;    // found customers; hidden cell: the meter number
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5, *Edit6; // customer, name, meter, phone, address
    QLineEdit *Edit7;         // "原有余额"
    QLineEdit *Edit9;         // "收费员"
    QLineEdit *Edit8;         // "本次存款"
    QLineEdit *Edit10;        // "发票编号"
    QPushButton *BitBtn2, *BitBtn6, *BitBtn5, *BitBtn3;
    // The found row that was picked, to show its new balance.
    int CustomerRowIndex = -1;
    // The key of the deposit "收款" sends (iNMONEY's ninth argument): the same
    // for every try of one customer and amount until one succeeds, so that a
    // try after a lost answer of a recorded deposit deposits nothing and is
    // told so ("本笔预存款已经记录,没有重复收款!" with the balance); a new one
    // for another customer or amount and after a success.
    QString RequestKey() const { return m_requestKey; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Steps shared by "收款" and the prints: a picked customer and an amount
    // that reads as a number, written back with two decimals.
    std::optional<Money> checkDeposit();
    DepositSlip slip(Money amount) const;
    // The customer's balance as the catalog holds it into his rows of the
    // list, and into Edit7 while it shows him; answers it (empty when the
    // customer is gone); throws DbError.
    QString readBalance(const QString &usernum);
    // After a failed call: readBalance of the customer shown, failures
    // passed over.
    void rereadBalance();
    // The request key for this customer and amount (a new one when either
    // changed since the key was made).
    QString requestKeyFor(const QString &usernum, const QString &amount);

    Session &m_session;
    QString m_requestKey, m_keyCustomer, m_keyAmount;
};

// Shows the deposit dialog of the session (one for the whole run).
void openDepositDialog(Session &session, QWidget *parent);
// Fills navigation code 41.
void registerDeposit(shell::Dispatch &dispatch);

} // namespace charging
