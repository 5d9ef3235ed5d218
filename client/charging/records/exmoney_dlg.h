#pragma once
// TEXMONEY_DLG "撤销收费(退费)": undoes a payment chosen on the records page
// (code 61) with a reason: a cash or bank-deduction payment through
// exit_wmoney, a payment from the prepaid balance through exit_inmoney; and
// prints the refund voucher the customer signs. A successful undo removes
// the payment's row from the records list and lowers the "合计:" row.
#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QDialog>
#include <QVariantList>

#include <optional>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ReportList;
class Session;

namespace records {

// The longest refund reason of a payment undo, in GBK bytes (100 Chinese
// characters).
inline constexpr int kReasonBytes = 200;
// The text cut after its last whole character that fits in maxBytes GBK
// bytes; unchanged when it fits.
QString cutToGbkLength(const QString &text, int maxBytes);

// The refund voucher ("[TITLEX]退款单据"): "今退还[Mname]" + what + ... ,
// "合计: [MONEYS]   [LMM]", "用户签名:", "[DATE]". what is the text after
// the customer's name: "（户号:[mnum]）交来的水费及附加费款," or
// "（户号:[mnum]）交来的水费预存款，".
report::ReportDocument refundVoucher(const QString &what, const QString &unitName, const QString &usernum,
                                     const QString &username, Money amount, const QString &amountText);

} // namespace records

class TEXMONEY_DLG : public QDialog {
    Q_OBJECT
public:
    TEXMONEY_DLG(Session &session, ReportList &list, QWidget *parent = nullptr);

    // Loads payment id: every field and the reason emptied first; false,
    // after "你选择的收费记录不存在!" or "数据库异常错误!", when it cannot be read.
    bool LoadPayment(int id);
    bool loaded() const { return m_loaded; }

    // "退费"
    void BitBtn1Click();
    // "打印": the voucher.
    void Button_printClick();
    // "取消"
    void BitBtn2Click();

    // The two undo steps; each answers the procedure's errs ("" after a
    // database failure, which it reports).
    QString RefundPayment();
    QString RefundPrepayDeduction();

    // What the undo hands back: all_money of a payment from the balance,
    // else the cash part (all_money - kf_money; the balance part of a counter
    // payment goes back onto the balance).
    Money refundedAmount() const;
    std::optional<report::ReportDocument> voucher() const;

    int PaymentId = 0;
    Money PaidAmount;    // all_money as loaded

    QGroupBox *Panel1;   // "用户原缴费信息(只读)"
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10, *Edit11,
        *Edit13, *Edit14;
    QPlainTextEdit *Memo1;  // the reason, at most kReasonBytes GBK bytes
    QPushButton *BitBtn1, *Button_print, *BitBtn2;

private:
    void clearFields();
    void limitReason();
    QVariantList undoArguments(bool withKind) const;

    Session &m_session;
    ReportList &m_list;
    bool m_loaded = false;
    Money m_balancePart;  // kf_money as loaded
    int m_type0 = 0;
};
