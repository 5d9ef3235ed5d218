#pragma once
// The fee-bills page of the main window (TabSheet3): the unpaid bills of
// navigation codes 32 "水费单列表", 33 "欠费用户表", 35 "银行代扣用户" and
// 43 "预存扣款" with their late fees as of the workstation's day, merged per
// customer on 33, 35 and 43, with a red totals row; locate, the bill-list
// prints, the payment notices, the export, the deduction dialog, the batch
// deduction and the cash dialog on a double-click.
//
// The listing, the locate walk, the prints and the upkeep of the totals row
// are plain functions over a list; the page's handlers carry the main
// window's names.
#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class Database;
class QLabel;
class QPushButton;
class ReportList;
class TForm1;

namespace shell {
class Dispatch;
}

namespace report {
class Progress;
}

namespace charging {

class TKF_INmoneyDlg;

// Cells of a fee-bills row (cell 0 is the caption, cell k + 1 sub-item k).
namespace fb {
enum Cell {
    Usernum = 0,     // "用户户号"
    Name = 1,        // "用户姓名"
    Day = 2,         // "抄表日期": the reading day (of the last bill when merged)
    Reader = 3,      // "抄表员"
    Volume = 4,      // "用量(方)"
    Water = 5,       // "水费(元)"
    Surcharge = 6,   // "附加费(元)"
    LateFee = 7,     // "滞纳金(元)"
    Due = 8,         // "应收金额"
    Phone = 9,       // "联系电话", or "用户余额(元)" (code 43: the balance)
    Address = 10,    // "家庭住址"
    EndReading = 11, // " 止方": the highest
    BillId = 12,     // hidden: the highest bill id (wa_wnum.nid)
    BillCount = 13,  // hidden: the number of bills
    Bank = 14,       // hidden
    BankAccount = 15,// hidden
    Count = 16
};
} // namespace fb

// The list procedure of a code (32 "get_lyWnum", 33 "get_lywnum" (the same
// function), 35 "get_bankuser", 43 "get_inmoneyls"); empty for other codes.
QString feeBillsProcedure(int code);
// Whether a code merges each customer's consecutive rows (33, 35, 43).
bool feeBillsMerged(int code);

// One listing: the rows in list order and the totals over every bill.
struct FeeBillsListing {
    std::vector<QStringList> rows;  // fb::Count cells each
    qint64 volume = 0;
    Money due;
    // The "合计:" row: the total volume and the total due, all else empty.
    QStringList totalsRow() const;
};

// Runs the code's procedure and makes its rows: each bill's late fee as of
// `today` ("yyyy-mm-dd") by tariff::CalcLateFeeText, the due W + S + L, and
// the merge of a customer's consecutive rows where the code merges. Throws
// DbError when the database fails or a value does not convert.
FeeBillsListing listFeeBills(const Database &db, int code, const QString &today);

// "查询到记录:[n]条"
QString feeBillsCountText(int rows);

// The locate walk: from the row after `selected` (from row 0, with
// *restart, when nothing or the totals row is selected) to the end, the
// first data row whose cell `field` (0 the customer number, 1 the name, 2
// the reading day, 3 the reader) contains the trimmed text, case-sensitive.
// -1 when none; an empty text or list does nothing (no restart).
int locateFeeBill(const ReportList &list, int selected, int field, const QString &text, bool *restart);

// The bill-list print of the page's code: "[TITLEX][MXT]" (MXT
// "水费单列表", "欠费用户名单", "银行代扣水费单") or, for code 43,
// "[TITLEX] 预存扣款用户名单" with the balance column; every list row, the
// totals row last.
report::ReportDocument feeBillsReport(const ReportList &list, int code, const QString &unitName);
// The payment notices: one page per customer row, never the totals row.
report::ReportDocument noticesReport(const ReportList &list, const QString &unitName);
// Width digits and text masks of the export.
inline constexpr const char *kExportWidths = "010000000380";
inline constexpr const char *kExportMask = "101000000100";
inline constexpr const char *kExportWidths43 = "010000000280";
inline constexpr const char *kExportMask43 = "101000000000";

// List upkeep after one customer's row was settled: the totals row loses the
// row's volume and due (exactly, as Money; the due written by
// tariff::shortDecimal). False when the list has no totals row or a figure
// does not convert (the totals row then stays as it was).
bool subtractFromTotals(ReportList &list, int row);

// What the export of code 35 does first: a chooser of the bank exchange may
// be installed (it writes the bank file itself when the operator picks the
// bank format). Without one the export is plain, as on codes 32 and 33.
enum class BankExportChoice { Plain, Done, Cancelled };
using BankExportChooser = std::function<BankExportChoice(TForm1 &form)>;
void setBankExportChooser(BankExportChooser chooser);

class TFeeBillsPage : public QObject {
    Q_OBJECT
public:
    explicit TFeeBillsPage(TForm1 &form);

    // The page of a main window (made by its create hook); nullptr when none.
    static TFeeBillsPage *of(const TForm1 &form);

    // "查询": the listing of the page's code. False (list and count emptied,
    // "数据库异常错误!" shown) when the database failed or a value did not
    // convert.
    bool P3_BResetClick();
    // Double-click: the cash dialog (code 31) on the row's customer, on
    // codes 32 and 33 with right 10 only; never on the totals row.
    void ListView3DblClick();
    // "扣款": the deduction dialog on the selected customer row, in bank
    // mode on code 35 (codes 35 and 43 only).
    void P3_BKFClick();
    // "定位"
    void BitBtn3Click();
    // "打印"
    void P3_bprintClick();
    // "通知单"
    void P3_PRINT2Click();
    // "导出"
    void BitBtn11Click();
    // "批量扣款" (code 43): after the question, a list made on an earlier
    // day is made again first; every customer whose balance covers the due
    // is deducted on its own (runBatchDeduction, one server time for the
    // run); then the list is made again and the summary shown.
    void P3_BAllKFClick();

    // The day the list on show was made (invalid: none yet).
    QDate listedOn() const { return m_listedOn; }
    // Updates the count label to the list as it stands.
    void updateCount();
    // The deduction dialog of the page (made at its first use).
    TKF_INmoneyDlg &deductionDialog();

    QPushButton *P3_BReset = nullptr;  // "查询"
    QPushButton *P3_bprint = nullptr;  // "打印"
    QPushButton *BitBtn11 = nullptr;   // "导出"
    QPushButton *BitBtn3 = nullptr;    // "定位"
    QLabel *Label31 = nullptr;         // "查询到记录:[n]条"
    // Progress of the batch deduction; nullptr: a progress dialog.
    report::Progress *progress = nullptr;

private:
    TForm1 &m_form;
    QDate m_listedOn;
    TKF_INmoneyDlg *m_deduction = nullptr;
};

// Fills the main window's entries of the page: the create hook that adds
// "查询", "打印", "导出", "定位" and the count label, the buttons "扣款",
// "通知单", "批量扣款" and the list's double-click.
void registerFeeBills(shell::Dispatch &dispatch);

} // namespace charging
