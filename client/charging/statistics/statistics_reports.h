#pragma once
// The five reports of the statistics page without a window: the column set
// of each, the catalog calls (db/functions/statistics.sql) and the list rows
// they make, rates and prices as exact text, the export strings and the
// print layouts.
//
// A report's rows are cells as ReportList takes them (cell 0 the caption,
// then columns 1 to 9), ten per row, the "合计:" row last where the report
// has one. Money is read and summed as Money and shown with two decimals
// ("%8.2f" with the blanks trimmed); rates are part * 100 / whole with two
// decimals, rounded half away from zero.
#include "client/foundation/report/reportdocument.h"
#include "common/database.h"
#include "common/money.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class ReportList;

namespace statistics {

// Navigation codes of the reports.
constexpr int kUsers = 51;      // "用户统计报表"
constexpr int kReadings = 52;   // "月抄表统计"
constexpr int kCollection = 53; // "水费扣款报表"
constexpr int kCash = 54;       // "现金收费统计表"
constexpr int kLedger = 55;     // "收费年台账"

inline bool isStatisticsCode(int code) { return code >= kUsers && code <= kLedger; }

constexpr int kColumns = 10;

// A day, a month or a year: the periods of the collection and cash reports.
enum class Period { Day = 0, Month = 1, Year = 2 };
// The two views of the yearly ledger.
enum class LedgerView { Charges = 0, Volumes = 1 };
// "按月实际收费统计", "按月实际用水量统计"
QString ledgerViewCaption(LedgerView view);

using Captions = std::array<QString, kColumns>;
using Widths = std::array<int, kColumns>;
// Alignment of columns 1 to 8: -1 left, 0 centre, 1 right; any other value
// leaves the column as it is.
using Aligns = std::array<int, 8>;

struct ColumnSet {
    Captions captions;
    Widths widths{};
    Aligns aligns{};
    // Alignment of column 9 as in Aligns; the column setters leave it, so
    // applyColumnSet sets it where a report shows an amount there.
    int align9 = 2;
};

// The column set of a report (code 51 to 55; the ledger's by its view).
ColumnSet columnSet(int code, LedgerView view = LedgerView::Charges);

// The list's three column setters: captions of columns 0 to 9, widths of
// columns 0 to 9 in pixels, alignments of columns 1 to 8. Column 0 stays
// left-aligned, column 9's alignment is not touched.
void SetListColCaptions(ReportList &list, const Captions &captions);
void SetListColWidths(ReportList &list, const Widths &widths);
void SetListColAligns(ReportList &list, const Aligns &aligns);
// All three, then column 9's alignment where the set gives one.
void applyColumnSet(ReportList &list, const ColumnSet &set);

// Groupings of the user statistics, 0 to 4: "按抄表员", "按街道", "按水价类别",
// "按用户状态", "按收费方式".
QStringList userGroupings();
// Captions of columns 0 and 1 for a grouping: "工号", "抄表员"; "编号", "街道名称"; ...
std::pair<QString, QString> userGroupingCaptions(int grouping);

// part * 100 / whole with two decimals and "%" ("66.67%"); "0.00%" when
// whole is 0.
QString rateText(qint64 part, qint64 whole);
// The ledger's rate: "100%" when paid equals billed (0 included), else as
// rateText.
QString ledgerRateText(qint64 paid, qint64 billed);
// fee / volume with two decimals ("2.50"); "0.00" when volume is 0.
QString pricePerM3Text(Money fee, qint64 volume);

// The arguments as the catalog takes them, or empty when the value cannot be
// one: a valid date, a year of four digits (1000 to 9999).
QString dayArg(const QDate &date);
QString monthArg(const QDate &date);
QString yearArg(int year);

// The collection report's caption of a period: "2012年3月16日", "2012年3月",
// "2012年".
QString periodCaption(const QDate &date, Period period);

using ReportRows = std::vector<QStringList>;

// The reports. Each runs one catalog function on db and returns the rows
// for the list; a database failure throws DbError, and an argument that
// cannot be sent throws std::invalid_argument (nothing is run).
// User statistics: opening days from..to, grouping 0 to 4; no totals row.
ReportRows userRows(const Database &db, const QDate &from, const QDate &to, int grouping);
// Reading statistics of all readers in the month of `month`, with a totals
// row when there is a row.
ReportRows readingMonthRows(const Database &db, const QDate &month);
// Reading statistics of one reader (number) over a year; no totals row.
ReportRows readingYearRows(const Database &db, int year, const QString &reader);
// Collection report of the day, month or year of `date`, totals row always.
ReportRows collectionRows(const Database &db, const QDate &date, Period period);
// Cash report: by day of the month of `date`, by month or for the year of
// it; totals row always.
ReportRows cashRows(const Database &db, const QDate &date, Period period);
// Yearly ledger of a year in one of its views; totals row always.
ReportRows ledgerRows(const Database &db, int year, LedgerView view);

// The export's width digits and text mask of a report (ten columns).
struct ExportFormat {
    QString widths;
    QString mask;
};
ExportFormat exportFormat(int code);

// The print of a report: frReport61 to frReport65. Its variables (TITLEX,
// and X1..X9 for 61, DATES, C1..C9 and TEXTSS for 65) are set by
// printVariables; rows are the list's cells, CellN = cell N - 1.
report::ListLayout printLayout(int code);
QString printName(int code);
// The variables of a print of `list` besides TITLEX: 61 X1..X9 = captions
// of columns 0 to 8; 65 DATES = the first four characters of the first
// row's caption, C1..C9 = captions of columns 0 to 8, TEXTSS = the view's
// caption.
std::vector<std::pair<QString, QString>> printVariables(int code, const ReportList &list, LedgerView view);

} // namespace statistics
