#pragma once
// Readings to bills without a window: the reading check every way a reading
// comes in (entry, sheet correction, workbook import), what one reading sheet
// bills (volume, unit price, surcharges and their detail, the late-fee rule),
// the arguments of the billing functions, the operation-log texts, and the
// locate search of the reading lists.
#include "client/rules/tariff.h"
#include "common/money.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

#include <optional>

class ReportListModel;

namespace readings {

// Meter readings are whole numbers from 0 to this.
inline constexpr qint64 kMaxReading = 10000000;

// ---- the reading check -------------------------------------------------------

enum class ReadingFault {
    None,
    NotWhole,      // a text that is no whole number
    OutOfRange,    // below 0 or above kMaxReading
    EndBelowStart, // the end reading is below the start reading
};

struct ReadingCheck {
    ReadingFault fault = ReadingFault::None;
    qint64 start = 0;
    qint64 end = 0;
    bool ok() const { return fault == ReadingFault::None; }
};

// A reading written as a whole number: decimal digits with an optional
// minus sign, ASCII blanks around, and, as a workbook writes whole numbers,
// an optional fraction of zeros ("110.0"). nullopt for anything else.
std::optional<qint64> parseReading(QStringView text);

// Both readings whole numbers within 0..kMaxReading and the end not below
// the start: the one check of every reading the system takes in. Faults in
// this order: NotWhole, OutOfRange (either reading), EndBelowStart.
ReadingCheck checkReadings(qint64 start, qint64 end);
ReadingCheck checkReadings(QStringView start, QStringView end);

// The message of a fault: "读数不是整数!", "读数超出范围(0至10000000)!",
// "止方不能小于起方!"; empty for None. (The entry page says the end-below-start
// fault its own way: "本月起方不能大于止方!".)
QString readingFaultText(ReadingFault fault);

// ---- one sheet's bill --------------------------------------------------------

// Cells of a reading-sheet list row (cell 0 the caption, cell k + 1 sub-item k).
namespace sheetcell {
inline constexpr int usernum = 0, username = 1, watchnum = 2, date = 3, start = 4, end = 5, wname = 6,
                     tel = 7, homework = 8, carry = 9, lastdate = 10, nid = 11, priceClass = 12, wnum = 13,
                     rets = 14;
inline constexpr int count = 15;
} // namespace sheetcell

// The listing of the reading-sheet page: the pending sheets (ly 0) with
// their customer and reader, whose field contains one bound text (field: 0
// the customer number, 1 the customer's name, 2 the reader's name, 3 the
// meter number, 4 the phone, 5 the address; a field without a value never
// matches), in customer number order. nullopt for another field. The
// columns come in row cell order, named by sheetColumns().
std::optional<QString> sheetListQuery(int field);
const QStringList &sheetColumns();

// What billing a sheet sends.
struct SheetBill {
    qint64 nid = 0;
    QString usernum;
    QString username;
    QString date;        // reading day "yyyy-mm-dd"
    qint64 start = 0;
    qint64 end = 0;
    bool updateLast = false;
    qint64 volume = 0;   // max(end - start, minimum) + carry
    Money price;         // per cubic metre
    Money surcharge;     // total of the active surcharges for the volume
    qint64 carry = 0;    // volume still owed on a replaced meter
    QString xml;         // surcharge detail of the reading day
};

// The billed volume: end - start, raised to the class's minimum, plus the
// volume carried over from a meter change.
qint64 billedVolume(qint64 start, qint64 end, qint64 minUse, qint64 carry);

// The update-last flag: the customer's last reading day is not later than
// the sheet's (compared as texts; an empty last day counts as earlier).
bool updateLastFlag(const QString &lastDate, const QString &date);

// The bill of one sheet row under the loaded tables. nullopt, with the
// reason in error, when the id, a reading or the carry is no whole number or
// the surcharge total cannot be computed.
std::optional<SheetBill> billSheet(const TariffTables &tables, const QStringList &cells,
                                   QString *error = nullptr);

// The 14 arguments of ly_watch, in order, as the texts the function takes.
QVariantList lyWatchArgs(const SheetBill &bill, const TLateFeeRule &rule);

// One item of ly_watch_all: its first ten arguments as strings under the
// keys nid, usernum, date, end, flag, volume, price, surcharge, carry, xml
// (strings throughout: a JSON number is a double to the reader).
QJsonObject lyWatchItem(const SheetBill &bill);

// The arguments of ly_watch_all: the items as compact JSON text, then the
// rule's four texts.
QVariantList lyWatchAllArgs(const QJsonArray &items, const TLateFeeRule &rule);

// ---- operation log -----------------------------------------------------------

inline const QString kLogClass = QStringLiteral("抄表管理");

// "用户户号:U,姓名:N,抄表时间:D,本月起方:S,止方:E"
QString readingLogText(const QString &usernum, const QString &name, const QString &date,
                       const QString &start, const QString &end);

// ",用户上次更换水表[流水号:H] 所欠最后水量[V方]本次补回" when hid is above 0,
// else empty: what the submission's log row adds for a carried meter change.
QString meterCarrySentence(qint64 hid, qint64 volume);
// The same sentence with "%1" for H and "%2" for V (for a statement that
// fills it in from the catalog's answer).
QString meterCarryPattern();

// ---- locate ------------------------------------------------------------------

struct LocateResult {
    int select = -1;      // the row to select; -1: leave the selection alone
    bool found = false;   // select is a row whose cell contains the text
};

// The locate search of the reading-entry list: nothing for an empty text
// (ASCII blanks trimmed) or an empty list. From the row after `selected`, or
// from the first row (which is then selected) when none or the last row is
// selected, the first row whose cell `cell` contains the text (exact,
// case-sensitive).
LocateResult locateRow(const ReportListModel &model, int cell, const QString &text, int selected);

} // namespace readings
