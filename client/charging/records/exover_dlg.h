#pragma once
// TEXOVER_Dlg "退还用户预存余额": pays out the whole prepaid balance of the
// customer chosen on the balance list (code 62) through end_inwmoney, with a
// reason, and prints the acknowledgement voucher. A successful refund
// removes the customer's row from the list and lowers the "合计:" row.
#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QDialog>

#include <optional>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ReportList;
class Session;

class TEXOVER_Dlg : public QDialog {
    Q_OBJECT
public:
    TEXOVER_Dlg(Session &session, ReportList &list, QWidget *parent = nullptr);

    // Fills the fields from the selected balance row of the list (the reason
    // keeps what was typed at the last use); false when no customer row is
    // selected or its balance is no amount.
    bool LoadFromBalanceList();
    bool loaded() const { return m_loaded; }

    // "打印回条"
    void BitBtn1Click();
    // "确定"
    void BitBtn2Click();
    // "取消"
    void BitBtn3Click();

    std::optional<report::ReportDocument> voucher() const;

    Money Balance;        // the balance of the selected row
    QGroupBox *Panel1;    // "用户信息"
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7;
    QPlainTextEdit *Memo1;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

private:
    Session &m_session;
    ReportList &m_list;
    bool m_loaded = false;
    QString m_balanceText;  // sub-item 3 as listed
};
