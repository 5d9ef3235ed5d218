#pragma once
// The bank withholding file: the workbook that goes to the bank with one row
// per bank-deduction customer and comes back listing the customers whose
// accounts the bank debited, the export lines the catalog keeps of it
// (bank_line), the arrears it is matched against and the match itself.
// Nothing here needs a window; TForm1.ExportBankExcel and TBank_Dlg read
// their widgets into these.
//
// The file: one sheet. A1, merged over A1:D1 and centred, is the day the
// listed amounts were computed as of, a date cell shown "yyyy年m月d日"; row 2
// holds the headings "用户编号", "用户账号", "用户名称", "代收金额"; from row 3
// one customer per row: number, account and name as text, the amount as a
// number of two decimals. Columns A to D are 15 characters wide.
#include "common/money.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class Database;
class ReportList;

namespace bank {

const QStringList &headings();

// Results of a file row after a compare or a deduction.
namespace result {
inline const QString Passed = QStringLiteral("通过");
inline const QString Charged = QStringLiteral("扣款成功");
inline const QString AlreadyCharged = QStringLiteral("已扣款");
inline const QString NoLine = QStringLiteral("无此导出记录");
inline const QString Account = QStringLiteral("账号不符");
inline const QString Name = QStringLiteral("户名不符");
inline const QString Amount = QStringLiteral("金额不符");
inline const QString Duplicate = QStringLiteral("重复");
inline const QString Unreadable = QStringLiteral("无法读取");
// An open line whose bills are no longer what was exported (the same text
// the bank deduction refuses with).
inline const QString BillsChanged = QStringLiteral("用户收费单已变化,请重新查询!");
} // namespace result

// ---- export ------------------------------------------------------------

// One customer of the file and the bill set behind its amount.
struct ExportRow {
    QString usernum, account, name;
    Money amount;
    qint64 maxNid = 0, bills = 0, volume = 0;
    Money water, surcharge, lateFee;
};

// The customer rows of a fee-bills list of code 35 (rows captioned "合计:"
// left out). nullopt, with the reason in *error, when a figure of a row does
// not convert.
std::optional<std::vector<ExportRow>> exportRows(const ReportList &list, QString *error = nullptr);

// Writes the workbook. False, with the reason in *error, when it cannot be
// written.
bool writeBankFile(const QString &path, const QDate &asOf, const std::vector<ExportRow> &rows,
                   QString *error = nullptr);

enum class ExportOutcome { Written, Stale, DatabaseFailed, FileFailed };

// The export: every row recorded with bank_export_line inside one
// transaction, the file written, and the lines committed only then. Stale
// (no file, nothing recorded; *refusal the catalog's text) when a row no
// longer agrees with the catalog as of asOf. serverTime "yyyy-mm-dd
// hh:nn:ss". A file written for a transaction that then fails is removed.
ExportOutcome exportBankFile(const Database &db, const QString &path, const QDate &asOf,
                             const std::vector<ExportRow> &rows, const QString &serverTime,
                             QString *refusal = nullptr);

// ---- the returned file -------------------------------------------------

struct FileRow {
    int sheetRow = 0;
    QString usernum, account, name;
    QString amountText;     // as read
    std::optional<Money> amount;
    bool readable() const { return !usernum.isEmpty() && amount.has_value(); }
};

struct ReturnedFile {
    QDate date;
    std::vector<FileRow> rows;
};

enum class ReadResult { Read, CannotOpen, BadDate, BadHeadings };

// Reads a returned file (.xlsx or .xls, by its content). A1 must be a date
// cell or a date text; row 2 the four headings (trimmed). Every row from 3
// on is a file row except rows captioned "合计:" and empty rows; cells are
// compared as trimmed text (a number cell through the reader's text) and the
// amount must be a number of at most two decimals, else the row is kept as
// unreadable.
ReadResult readBankFile(const QString &path, ReturnedFile &out, QString *error = nullptr);

// ---- lines and arrears -------------------------------------------------

// One bank_line of a day that counts (open or settled).
struct Line {
    qint64 lid = 0;
    QString usernum, account, name;
    Money amount;
    qint64 maxNid = 0, bills = 0;
    bool settled = false;
};

// The open and settled lines of a day, in export order. Throws DbError.
std::vector<Line> loadLines(const Database &db, const QDate &day);

// One row of the arrears list: a bank-deduction customer's consecutive
// unpaid bills as of a day.
struct Arrears {
    QString bank, account, usernum, name;
    QString lastDate;        // the reading day of the last bill
    qint64 endReading = 0;   // the highest
    qint64 volume = 0;
    Money water, surcharge, lateFee, amount;
    QString phone, address;
    qint64 maxNid = 0, bills = 0;
};

// get_bankuser's bills with the late fee as of day, a customer's bills up to
// the largest bill id of his line of that day (all of them without a line),
// neighbouring rows of one customer folded into one. Throws DbError.
std::vector<Arrears> loadArrears(const Database &db, const QDate &day, const std::vector<Line> &lines);

// The list cells of an arrears row (caption bank; account, number, name,
// last reading day, end reading, volume, water fee, surcharge, late fee,
// amount shown; phone, address, largest bill id and count hidden).
QStringList arrearsCells(const Arrears &a);

// ---- the match ---------------------------------------------------------

struct Match {
    std::vector<QString> results;   // per file row
    std::vector<qint64> passedLine; // per arrears row: the line it passed with, 0 when not passed
    std::vector<int> fileRowOfLine; // per arrears row: the file row behind its pass, -1 when none
    int passed() const;
};

// Field by field, never a concatenated key: a file row matches the line of
// its customer whose account, name and amount equal its own, an open line
// before a settled one (each kind in export order); each line and each file
// row is used once. A matched settled line is "已扣款"; a matched
// open line passes the arrears row of its customer whose amount, largest
// bill id and count agree with it ("通过"), or is "用户收费单已变化,请重新
// 查询!" when there is none. A file row that matches no line is "重复" when
// the line it equals was taken by an earlier row, else names the first field
// that differs from its customer's line ("账号不符", "户名不符", "金额不符"),
// or "无此导出记录" when its customer has no line.
Match compare(const std::vector<FileRow> &rows, const std::vector<Line> &lines,
              const std::vector<Arrears> &arrears);

} // namespace bank
