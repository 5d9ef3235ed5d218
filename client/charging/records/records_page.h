#pragma once
// The records page of the main window (TabSheet4, ListView4): payments,
// deposits, deductions and refunds found through the filter dialog, the
// customers' prepaid balances, the red "合计:" row, print, export, locate,
// and the dialogs that correct or undo the record under the selection.
//
// Navigation codes: 34 "收费明细查询" and 61 "退还所收水费" (payments, wa_mx),
// 42 "预存明细查询" (deposits, na_cbna), 45 "扣款明细查询" (deductions,
// na_ckbs), 63 "查询退费记录" (refunds, wa_exit), 44 "用户余额表" and
// 62 "退还预存余额" (balances, wa_user). The shell sets the page up for a
// code (title, columns, buttons, empty list); this page carries out its
// buttons, adds "打印" and the locate controls, and fills the list.
//
// The listings themselves need no window (RecordFilter, queryRecords, ...):
// other parts of the client read the records through them too.
#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

class Database;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;
class TForm1;
class TSel_Dlg;
class TUmoneySel_Dlg;
class TWinUP_Dlg;
class TMX_Dlg;
class TEXMONEY_DLG;
class TEXOVER_Dlg;
class TText_Dlg;

namespace shell {
class Dispatch;
}

namespace records {

// TPaymentType: wa_mx.type0 and wa_exit.type0.
enum PaymentType { ptCash = 0, ptPrepayDeduction = 1, ptBankDeduction = 2, ptPrepayment = 99 };

// "现金缴费", "预存扣款", "银行代扣", "预存水费"; any other value as its number.
QString paymentTypeText(int type0);

// What a navigation code lists.
enum class Source { Payments, Deposits, Deductions, Refunds, Balances };
std::optional<Source> sourceOf(int code);
inline bool isRecordCode(int code)
{
    const auto s = sourceOf(code);
    return s && *s != Source::Balances;
}

// The record query's conditions (TSel_Dlg). A text condition is set when
// its box is ticked and holds the text as typed: the column contains it,
// LIKE wildcards typed keep their meaning, case does not count, an empty
// text matches every record. Conditions a source has no column for (an
// invoice number of a deduction or a refund, the payment type of a deposit
// or a deduction) are passed over.
struct RecordFilter {
    QDate from;                       // first day, included
    QDate to;                         // last day, included
    std::optional<QString> usernum;
    std::optional<QString> username;
    std::optional<QString> homework;
    std::optional<QString> man;       // collector or operator name
    std::optional<QString> faNum;     // invoice number
    std::optional<int> kind;          // type0: 0, 1, 2 or 99
};

// The balance query's conditions (TUmoneySel_Dlg). Texts are matched
// trimmed (an empty one sets no condition). Without a range: balances above
// 0; with one: above `lower` and up to `upper`.
struct BalanceFilter {
    QString usernum;
    QString username;
    std::optional<std::pair<qint64, qint64>> range;
};

// One statement with its bound values.
struct Statement {
    QString sql;
    QVariantList args;
};

// The statement of a record listing: the source's table and columns chosen
// from a fixed map by the code, every value bound, sorted by time, customer
// number and id. The result columns: tyx, id, homework, username, usernum,
// man, dates, amoney, fxx, b1. nullopt for a code that lists no records.
std::optional<Statement> recordStatement(int code, const RecordFilter &filter);
Statement balanceStatement(const BalanceFilter &filter);

// A listing read whole: its rows in list order and the sum of the amounts.
struct Listing {
    std::vector<QStringList> rows;
    Money total;
};

// Reads a listing; throws DbError (nothing half-read is returned).
Listing queryRecords(const Database &db, int code, const RecordFilter &filter);
Listing queryBalances(const Database &db, const BalanceFilter &filter);

// The totals row of a listing: "合计:", three empty sub-items, the total
// "%8.2f" (padded to eight characters), then 7 (records) or 3 (balances)
// empty sub-items.
QStringList totalsRow(Money total, bool balances);
// "共查询到数据:N条" and "查询到有存款的用户共:N人".
QString recordCountText(int records);
QString balanceCountText(int customers);

// The print of the list of a code (its title, heads and cells), rows read
// from the list as it stands when printed; nullopt for another code.
std::optional<report::ReportDocument> listReport(const ReportList &list, int code, const QString &unitName);

// The export's widths and text mask of a code; empty texts for another code.
std::pair<QString, QString> exportMasks(int code);

} // namespace records

// The page's controls and handlers. Made once with the main window (by the
// create hook registerRecordsPage adds) together with the dialogs it opens.
class TRecordsPage : public QObject {
    Q_OBJECT
public:
    explicit TRecordsPage(TForm1 &form);
    static TRecordsPage *of(TForm1 &form);

    // "查询" (P4_BQUERY): the filter dialog, then the records it asks for.
    void Button16Click();
    // "查询" (P4_Bresert): the balance filter dialog, then the balances.
    void P4_BresertClick();
    // The listings as the two queries run them: the list and the count label
    // replaced. A database failure empties both and shows "数据库异常错误!";
    // false then.
    bool listRecords(const records::RecordFilter &filter);
    bool listBalances(const records::BalanceFilter &filter);

    // Row operations (each does nothing without a selected record row).
    void P4_BupdateClick();   // "修改": deposit (42) or payment (61)
    void P4_DELClick();       // "删除": deposit (42), right 17
    void P4_BTextClick();     // "单据": bills of the payment (34, 61)
    void P4_FPHClick();       // "发票号": invoice of the payment (34)
    void P4_OutMoneyClick();  // "退款": undo the payment (61)
    void P4_EMONEYClick();    // "退余额": pay out the balance (62)
    void P4_bPRINTClick();    // "打印"
    void P4_ExcelClick();     // "导出"
    void BitBtn2Click();      // "定位"

    ReportList *ListView4;
    QLabel *P4_Label;
    QPushButton *P4_bPRINT;   // "打印", on every code of the page
    QComboBox *p4_ComboBox1;  // "用户户号", "用户姓名"
    QLineEdit *p4_Edit1;
    QPushButton *BitBtn2;     // "定位"

    TSel_Dlg *Sel_Dlg;
    TUmoneySel_Dlg *UmoneySel_Dlg;
    TWinUP_Dlg *WinUP_Dlg;
    TMX_Dlg *MX_Dlg;
    TEXMONEY_DLG *EXMONEY_DLG;
    TEXOVER_Dlg *EXOVER_Dlg;
    TText_Dlg *Text_Dlg;

private:
    // The record id of the selected record row; nullopt when none is
    // selected, the totals row is, or its id is no number.
    std::optional<int> selectedId() const;
    void showListing(const records::Listing &listing, bool balances);
    void failListing();

    TForm1 &m_form;
};

namespace records {
// Fills the main window's entries of the records page (its buttons and the
// create hook that makes the page); once at start-up.
void registerRecordsPage(shell::Dispatch &dispatch);
} // namespace records
