#pragma once
// TWinUP_Dlg: corrects a payment chosen on the records page: whether an
// invoice was issued, the invoice number and, when opened for correction
// ("修改收费金额", code 61), the amount received; prints the payment's
// invoice. A cash or bank-deduction payment is written here directly (the
// one direct write of a workstation to a payment); a payment from the
// prepaid balance goes through up_inmoney_ly, since the balance moves with
// it. After a change the selected row and the "合计:" row of the records
// list are corrected and one operation-log row is written (by the catalog
// with the change, or here when a payment from the balance was saved with
// its amount unchanged and nothing was sent).
#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;

class TWinUP_Dlg : public QDialog {
    Q_OBJECT
public:
    TWinUP_Dlg(Session &session, ReportList &list, QWidget *parent = nullptr);

    // Loads payment id: every field emptied first; false, after
    // "你选择的收费记录不存在!" or "数据库异常错误!", when it cannot be read.
    bool LoadPayment(int id);
    // Whether the amount received may be changed (set by the opener).
    void setAmountEditable(bool editable);
    bool loaded() const { return m_loaded; }

    // Enables the invoice fields for a cash or bank-deduction payment; for a
    // payment from the balance disables them and shows the note.
    void FormShow();
    // "否" empties the invoice number and makes it read-only; "是" opens it.
    void ComboBox1Change();
    // "保存"
    void BitBtn1Click();
    // "打印发票"
    void BitBtn5Click();
    // "取消" (and Enter in the amount box)
    void BitBtn2Click();

    // The direct save of a cash or bank-deduction payment: the three columns
    // written only while the payment is as loaded, together with the log row
    // in one transaction. Reports its own failures; false on failure.
    bool SaveToPaymentTable();
    // The save of a payment from the balance through up_inmoney_ly, which
    // writes the log row with the change (nothing is sent when the amount is
    // unchanged). Reports its own failures.
    bool SaveThroughProcedure();

    // The invoice of the loaded payment as "打印发票" prints it; nullopt when
    // nothing is loaded or the amount is no number.
    std::optional<report::ReportDocument> invoice() const;

    // Kept at load for the log text and the totals correction.
    QString OldInvoiceFlag, OldInvoiceNumber, OldAmount;

    QGroupBox *Panel1;  // "用户原缴费信息(只读)"
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10, *Edit14;
    QLineEdit *Edit12;  // hidden: the payment id
    QLineEdit *Edit15;  // hidden: the amount received as loaded
    QComboBox *ComboBox1;  // "是否开票": "否", "是"
    QLineEdit *Edit13;  // "发票编号"
    QLineEdit *Edit11;  // "实收金额"
    QLabel *Label15;    // "注:预存扣款发票不在此处开据."
    QPushButton *BitBtn1, *BitBtn2, *BitBtn5;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearFields();
    bool prepayment() const;
    // The selected row of the records list when it is the loaded payment's.
    int listRow() const;
    QString logText(bool withAmount) const;

    Session &m_session;
    ReportList &m_list;
    bool m_loaded = false;
    int m_id = 0;
    // The payment as stored when loaded: what the direct save requires.
    Money m_storedAmount;
    int m_storedIspx = 0;
    QString m_storedInvoice;
};
