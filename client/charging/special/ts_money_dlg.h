#pragma once
// Special-case charging: TTSMONEY_DLG "特殊情况收费(每次只能收取一条水费单的费用)"
// collects one unpaid bill of one customer with figures the operator may
// change first (readings, billed volume, unit price, surcharge lines, the
// late-fee rule and the day it runs to, payment type, invoice) through
// TS_MONEY. Navigation code 37.
//
// The arithmetic lives beside it in figures.h, without a window.
#include "client/charging/special/figures.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class ReportList;
class Session;
class TDayEdit;
class TTS_PrintDlg;
class TUPOth_dlg;

namespace shell {
class Dispatch;
}

class TTSMONEY_DLG : public QDialog {
    Q_OBJECT
public:
    explicit TTSMONEY_DLG(Session &session, QWidget *parent = nullptr);

    // Every showing starts empty: search field, customer, bills, editor.
    void FormShow();
    // "查询": the customer of Edit1 and his unpaid bills.
    void BitBtn1Click();
    // "提交水费单": the selected bill into the editor.
    void BitBtn2Click();
    // "结算费用": the figures settled from the edited inputs; false when the
    // input was refused (or no bill is taken).
    bool BitBtn3Click();
    // "收费": settle, check the balance, confirm, charge through TS_MONEY.
    void BitBtn4Click();
    // Surcharge lines: "新增", "修改", "删除", "全选".
    void BtnLineAddClick();
    void BtnLineEditClick();
    void BtnLineDeleteClick();
    void BtnLineAllClick();
    // "退出"
    void BitBtn5Click();

    void ResetEditor();
    void UpdateLateFeeLabel();
    void UpdateLateFeeControls();
    void BuildSurchargeXml(QString &Xml) const;

    // The editor's surcharge lines as they stand, and putting lines there.
    QList<special::Line> lines() const;
    void setLines(const QList<special::Line> &lines);

    // search and customer
    QLineEdit *Edit1;                   // customer number, at most 15
    QPushButton *BitBtn1;
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5, *Edit6; // number, name, meter, phone, address
    QLineEdit *Edit16;                  // "预存余额"
    QLineEdit *Edit17;                  // "抄 表 员"
    ReportList *ListView1;              // unpaid bills (cells: see the .cpp)
    QPushButton *BitBtn2;
    // editor
    QGroupBox *EditorPanel;
    QLineEdit *Edit13;                  // "抄表日期"
    QSpinBox *SpinEdit1, *SpinEdit2, *SpinEdit3; // start, end, billed volume
    QLineEdit *Edit7;                   // "单价"
    QCheckBox *CheckBox1;               // "启用滞纳金"
    QComboBox *ComboBox1;               // late-fee kind
    QLabel *RateLabel;                  // the label's text ("利率设置              ‰(/天)", ...)
    QLabel *RatePrefix, *RateSuffix;    // shown: its two ends around Edit8
    QLineEdit *Edit8;                   // late-fee value
    QComboBox *ComboBox2;               // late-fee day "1".."31"
    QTreeWidget *LV_OTHER;              // surcharge lines with check boxes
    QPushButton *BtnLineAdd, *BtnLineEdit, *BtnLineDelete, *BtnLineAll;
    TDayEdit *Date1;                   // "滞纳金截止日期"
    QComboBox *ComboBox3;               // payment type
    QCheckBox *CheckBox2;               // "开发票"
    QLineEdit *Edit15;                  // invoice number
    QLineEdit *Edit14;                  // hidden: the taken bill's id
    // totals
    QLineEdit *Edit9, *Edit10, *Edit11, *Edit12; // water fee, surcharge, late fee, total
    QPushButton *BitBtn3, *BitBtn4, *BitBtn5;

    TTS_PrintDlg *TS_PrintDlg;
    TUPOth_dlg *UPOth_dlg;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addLineRow(const special::Line &line);
    void fillLine(int row, const special::Line &line);
    void search(const QString &usernum);
    bool editorTaken() const;

    Session &m_session;
    QString m_reader;                   // the customer's meter reader, for the receipt
};

// Shows the special-charging dialog of the session (one for the whole run).
void openSpecialCharging(Session &session, QWidget *parent);
// Navigation code 37.
void registerSpecialCharging(shell::Dispatch &dispatch);
