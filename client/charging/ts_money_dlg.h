#pragma once
// Special-case charging: TTSMONEY_DLG "特殊情况收费(每次只能收取一条水费单的费用)"
// collects one unpaid bill of one customer with figures the operator may
// change first (readings, billed volume, unit price, surcharge lines, the
// late-fee rule and the day it runs to, payment type, invoice) through
// TS_MONEY. Navigation code 37.
//
// The arithmetic lives in namespace special, without a window: the
// surcharge lines of the bill being edited, the settle of the edited figures
// and the surcharge detail sent with the charge. TS_MONEY in the catalog
// checks the same sums again.
#include "client/customers/tariff.h"
#include "common/money.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

namespace special {

// One line of the editor's surcharge list.
struct Line {
    bool checked = true;
    QString name;
    QString quantity; // the billed volume (kind "0") or "1"
    QString money;    // per m³ (kind "0") or per bill, as typed or stored
    QString amount;   // quantity * money, two decimals
    QString kind;     // "0" per m³, any other text fixed

    bool byVolume() const { return kind == QLatin1String("0"); }
    bool operator==(const Line &) const = default;
};

// Amounts the editor accepts: a decimal number of at most two decimals that
// is not negative (a unit price, a late-fee value, a surcharge price).
std::optional<Money> parseAmount(const QString &text);

// A line as the line editor fills it: by volume, quantity = the billed
// volume and amount = volume * price, kind "0"; fixed, quantity "1" and
// amount = price, kind "1". nullopt when the price is no amount.
std::optional<Line> makeLine(const QString &name, bool byVolume, const QString &price, qint64 volume,
                             bool checked = true);

// The lines of a bill's stored surcharge detail, every one checked, for the
// billed volume. nullopt when the detail does not parse or a line's amount
// is no amount (charging would lose or misread it).
std::optional<QList<Line>> linesFromDetail(const QString &xml, qint64 volume);

struct SettleInput {
    qint64 volume = 0;
    QString price;     // unit price as typed
    bool lateFeeOn = false;
    int kind = lfkRate;
    int day = 1;
    QString rate;      // late-fee value as typed
    QString readDate;  // the bill's reading date, "yyyy-mm-dd"
    QString cutoff;    // the day the late fee runs to, "yyyy-mm-dd"
    QList<Line> lines;
};

struct Settled {
    Money water;
    Money surcharge;
    Money lateFee;
    QString lateFeeText; // "0" when no fee can be charged, else two decimals
    Money total;
    QList<Line> lines;   // by-volume lines recomputed for the volume
};

// The settle of the edited figures. nullopt when the unit price or the
// late-fee value is no amount.
std::optional<Settled> settle(const SettleInput &in);

// The surcharge detail of the checked lines, in list order (the blocks of
// tariff::surchargeXmlBlock with the reading date); empty when none is
// checked.
QString buildSurchargeXml(const QList<Line> &lines, const QString &readDate);

// The month before the reading month, "yyyy-mm" (the receipt's previous
// reading line); empty for a day that is no date.
QString previousMonth(const QString &readDate);

} // namespace special

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class ReportList;
class Session;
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
    QDateEdit *Date1;                   // "滞纳金截止日期"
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
