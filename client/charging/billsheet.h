#pragma once
// The bill sheet: the unpaid bills of one customer, or the paid bills of one
// recorded payment, with the late fee of every bill as of a day, the
// surcharge lines of their details and the totals. The cash-charging, the
// deduction and the bills-of-a-payment dialogs all show, charge and print
// from it, so every one of them shows the same amounts.
//
// Amounts are exact (Money, integer fen):
//   W (water fee) = unit price × billed volume V;
//   S (surcharge) = the bill's stored surcharge amount;
//   L (late fee)  = tariff::CalcLateFee(the bill's rule copy, W + S, reading
//                   date, as-of date); 0 where no fee can be charged (rule
//                   off, a rule that cannot be evaluated);
//   totals are the sums of the per-bill values, Due = Water + Surcharge +
//   LateFee.
// What a dialog shows is what it sends: the payment functions receive the
// totals as Money::toString() texts ("54.00"), and recompute the same figures
// from the same bills as of the same day.
//
// Use:
//     const BillSheet sheet = LoadBillSheet(db, BillSource::UnpaidOfCustomer, usernum, asOf);
//     ShowBillSheet(sheet, *ListView2, *LV_OTHER);   // the two lists
//     if (!sheet.Complete) ... // "数据库异常错误!", nothing may be charged
//     ... sheet.Totals.Due, sheet.MaxBillId(), sheet.BillCount() ...
//     PrintReceipt(sheet, header);                  // receipt.h
// A dialog that loads one sheet after another keeps a BillSheetLoader on
// its connection instead (the same sheets, the query prepared once).
//
// Nothing here needs a window except ShowBillSheet and the column helpers,
// which fill the shared list widget.
#include "client/foundation/reportlist.h"
#include "common/money.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class Database;

namespace charging {

// One bill of a sheet.
struct TSheetBill {
    QString Date;          // reading date "yyyy-mm-dd", trimmed
    qint64 StartNum = 0;   // start reading
    qint64 EndNum = 0;     // end reading
    qint64 Volume = 0;     // billed volume V: use_xt of an unpaid bill, sz_num of a paid one
    Money Price;           // unit price per m³ (only_money)
    Money Water;           // W = Price × Volume
    Money Surcharge;       // S (oth_money)
    Money LateFee;         // L as of the sheet's day
    qint64 Id = 0;         // wa_wnum.nid of an unpaid bill, wa_kkva.kid of a paid one
    QString Reader;        // the meter reader's name; empty when the reader is not found

    Money Subtotal() const { return Water + Surcharge + LateFee; }
    // The bill list's row: caption = Date; sub-items 0 start, 1 end, 2 end -
    // start, 3 V, 4 unit price, 5 W, 6 S, 7 L, 8 W + S + L (two decimals),
    // 9 the bill id.
    QStringList Cells() const;
};

// One line of a bill's surcharge detail, as the surcharge list shows it.
struct TSurchargeLine {
    QString Date;          // the line's date
    QString Name;          // the surcharge's name
    qint64 Quantity = 0;   // V for a line charged per m³ (types "0"), else 1
    QString Price;         // the line's amount text as stored ("0.8", "2")
    Money Amount;          // Quantity × Price

    // Cells "日期", "附加费名称", "数量", "单价", "金额(元)".
    QStringList Cells() const;
};

// The totals of one sheet.
struct TBillTotals {
    qint64 Volume = 0;     // sum of V
    Money Water;           // sum of W
    Money Surcharge;       // sum of S
    Money LateFee;         // sum of L
    Money Due;             // Water + Surcharge + LateFee

    // The totals row: "合计:", "--", "--", "--", Volume, "--", Water,
    // Surcharge, LateFee, Due.
    QStringList Cells() const;
};

// Where the bills of a sheet come from.
enum class BillSource {
    // The customer's unpaid bills (wa_wnum, ly = 1), key = customer number;
    // the reader's name from bx_worker (outer join).
    UnpaidOfCustomer,
    // The paid bills of one payment (wa_kkva, post_num = key, the payment's
    // mid); the reader's name as paid.
    PaidOfPayment,
};

struct BillSheet {
    BillSource Source = BillSource::UnpaidOfCustomer;
    QString Key;                   // customer number or payment id as loaded
    QString AsOf;                  // the day the late fees are computed as of, "yyyy-mm-dd"
    // Loaded as of the catalog's day (LoadUnpaidBillsToday): the catalog's
    // clock as the load read it, "yyyy-mm-dd hh:nn:ss" (AsOf is its day);
    // empty for a sheet loaded as of a day given.
    QString LoadedAt;
    QList<TSheetBill> Bills;       // in reading-date order (then id)
    QList<TSurchargeLine> Surcharges; // bills in list order, lines in detail order
    TBillTotals Totals;
    QString Reader;                // the last bill's reader name
    // True when the whole sheet was read. False after a failure; then:
    //  - the database failed or a stored value does not convert (an amount
    //    that is no number, NaN included; a rule value that is no number):
    //    the sheet is empty (no bill, no line, zero totals);
    //  - a bill's surcharge detail is not well-formed or a line's amount is
    //    no number: the bills and totals are whole, the surcharge lines are
    //    those read before the fault.
    // An incomplete sheet must not be charged.
    bool Complete = false;
    QString Error;                 // why not complete (for the developer)

    bool HasBills() const { return !Bills.isEmpty(); }
    int BillCount() const { return int(Bills.size()); }
    // The largest bill id (0 when there is none): with BillCount() what the
    // payment functions check the bill set by.
    qint64 MaxBillId() const;
    // The bill list's rows: one per bill, then the totals row. A failed
    // sheet without bills has no rows at all; a complete sheet without bills
    // only the totals row.
    std::vector<QStringList> BillRows() const;
    std::vector<QStringList> SurchargeRows() const;
};

// The catalog's time through a run of many calls or a dialog that stays
// open: read once at the start, then moved on by the elapsed time of the
// workstation's monotonic clock, so that every call sends the moment it is
// made (the catalog refuses one far from its clock) without a round trip of
// its own. A text that is no time is passed on as it is.
class RunClock {
public:
    explicit RunClock(const QString &serverTime);
    // "yyyy-MM-dd HH:mm:ss": the start time plus the whole seconds since.
    QString now() const;

private:
    QString m_text;
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

// Reads the bills of the source (key: customer number or payment id, a
// bound parameter) and computes the sheet as of asOf ("yyyy-mm-dd"; a day
// that is not one fails the load). Never throws: failures are told by
// Complete and Error.
BillSheet LoadBillSheet(const Database &db, BillSource source, const QString &key, const QString &asOf);

// Shorthands.
inline BillSheet LoadUnpaidBills(const Database &db, const QString &usernum, const QString &asOf)
{
    return LoadBillSheet(db, BillSource::UnpaidOfCustomer, usernum, asOf);
}
inline BillSheet LoadPaymentBills(const Database &db, qint64 mid, const QString &asOf)
{
    return LoadBillSheet(db, BillSource::PaidOfPayment, QString::number(mid), asOf);
}

// The customer's unpaid bills as of the catalog's day, read with the
// catalog's clock in the same statement (one exchange with the server):
// LoadedAt is the clock, AsOf its day. Never throws, as LoadBillSheet.
BillSheet LoadUnpaidBillsToday(const Database &db, const QString &usernum);

// Loads sheet after sheet on one connection, each query prepared once per
// session (Database::queryPrepared; what a dialog that loads one customer
// after another keeps): a load is then one exchange with the server. The
// results are LoadBillSheet's. The loader must not outlive the connection's
// Database.
class BillSheetLoader {
public:
    explicit BillSheetLoader(const Database &db);
    BillSheetLoader(const BillSheetLoader &) = delete;
    BillSheetLoader &operator=(const BillSheetLoader &) = delete;

    BillSheet Load(BillSource source, const QString &key, const QString &asOf);
    BillSheet LoadUnpaidBills(const QString &usernum, const QString &asOf)
    {
        return Load(BillSource::UnpaidOfCustomer, usernum, asOf);
    }
    BillSheet LoadPaymentBills(qint64 mid, const QString &asOf)
    {
        return Load(BillSource::PaidOfPayment, QString::number(mid), asOf);
    }
    // LoadUnpaidBillsToday's sheet, its statement prepared once.
    BillSheet LoadUnpaidBillsToday(const QString &usernum);

private:
    const Database &m_db;
};

// The receipt's print rows (caption and sub-items 0 to 6, the receipt's
// Cell1 to Cell8): an opening row with the month before the first bill's
// reading month ("yyyy-mm") and the first bill's start reading, then one row
// per bill: month (first 7 characters of the reading date), end reading, V,
// unit price, W, S, L, subtotal. Empty when the sheet has no bill or the
// first reading date is no date (then nothing is printed).
std::vector<QStringList> BuildReceiptRows(const BillSheet &sheet);

// The bill list's columns: "抄表日期", "起方", "止方", "用水量", "使用方量",
// "单价", waterTitle ("水费" in the cash dialog, "水费金额" in the others),
// "附加费", "滞纳金", "小计(元)"; the bill id is a hidden cell.
QList<ReportColumn> BillListColumns(const QString &waterTitle);
// "日期", "附加费名称", "数量", "单价", "金额(元)".
QList<ReportColumn> SurchargeListColumns();
// Empties both lists and fills them from the sheet (BillRows, SurchargeRows).
void ShowBillSheet(const BillSheet &sheet, ReportList &bills, ReportList &surcharges);

} // namespace charging
