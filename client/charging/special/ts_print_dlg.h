#pragma once
// TTS_PrintDlg "特殊情况收费清单": the settled figures of a special charge for
// a last look, with the invoice and the receipt printed from them. The caller
// fills the list with one row and Figures with the charge as last settled,
// shows it modally and charges only when Confirmed is set.
#include "client/foundation/report/reportdocument.h"

#include <QDialog>

class QPushButton;
class ReportList;

class TTS_PrintDlg : public QDialog {
    Q_OBJECT
public:
    // What the prints read: the special-charging dialog's figures.
    struct Figures {
        QString unitName;
        QString usernum, username;
        QString operatorName;
        QString reader;       // the customer's meter reader
        QString paymentText;  // "现金缴费", "预存扣款" or "银行代扣"
        QString readDate;     // "yyyy-mm-dd"
        QString start, end, volume;
        QString price, water, surcharge, lateFee, total; // two-decimal texts
    };

    explicit TTS_PrintDlg(QWidget *parent = nullptr);

    // One row: reading date, start, end, usage, billed volume, unit price,
    // water fee, surcharge, late fee, total.
    void setRow(const QStringList &cells);

    // "打印发票", "打印收据" (the receipt only while the list has its row),
    // "确定", "取消".
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();

    // The two prints as documents (what the buttons hand to the output).
    report::ReportDocument invoice() const;
    report::ReportDocument receipt() const;

    bool Confirmed = false;
    Figures figures;
    ReportList *ListView1;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4;

protected:
    void showEvent(QShowEvent *event) override;
};
