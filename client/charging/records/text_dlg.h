#pragma once
// TText_Dlg "本次收费对应的抄表单": the paid bills one recorded payment
// settled, with their late fees as of the payment's late-fee day (so the
// figures are the ones charged, whatever day it is shown), the surcharge
// lines and the totals; steps through the payments of the records list and
// reprints the payment's receipt. It computes and prints through the bill
// sheet and the receipt of the charging dialogs.
#include "client/charging/billsheet.h"
#include "client/charging/receipt.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;
class ReportList;
class Session;

class TText_Dlg : public QDialog {
    Q_OBJECT
public:
    TText_Dlg(Session &session, ReportList &records, QWidget *parent = nullptr);

    // Loads the payment of the records list's selected record row: the
    // header from the row, the bills of the payment (its id, sub-item 10) as
    // of its late-fee day (sub-item 7). False, with every field emptied, when
    // no record row is selected; false after "数据库异常错误!" when the bills
    // cannot be read whole (the receipt then prints nothing).
    bool LoadPaymentBills();

    // First, previous, next, last payment of the records list (never its
    // totals row); each reloads; nothing while no row is selected.
    void SpeedButton5Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton12Click();
    // "打印收据": the receipt of the loaded payment when it has bills.
    void BitBtn1Click();
    // "退出"
    void BitBtn2Click();

    // The loaded sheet and the receipt header it prints with.
    const charging::BillSheet &sheet() const { return m_sheet; }
    charging::ReceiptHeader receiptHeader() const;

    QLineEdit *Edit2;   // "用户户号 "
    QLineEdit *Edit3;   // "用户姓名"
    QLineEdit *Edit17;  // "抄 表 员"
    QLineEdit *Edit8;   // "缴费方式"
    QLineEdit *Edit7;   // "结算日期"
    QLineEdit *Edit5;   // "收 款 员"
    QLineEdit *Edit4;   // "实收金额"
    QLineEdit *Edit1;   // "收款时间"
    QLineEdit *Edit9;   // "使用方量"
    QLineEdit *Edit11;  // "水费金额"
    QLineEdit *Edit10;  // "附 加 费"
    QLineEdit *Edit12;  // "滞 纳 金"
    QLineEdit *Edit6;   // "应收金额"
    ReportList *ListView2;  // the bills
    ReportList *LV_OTHER;   // the surcharge lines
    QToolButton *SpeedButton5, *SpeedButton8, *SpeedButton9, *SpeedButton12;
    QPushButton *BitBtn1, *BitBtn2;

private:
    void clearFields();

    Session &m_session;
    ReportList &m_records;
    charging::BillSheet m_sheet;
};
