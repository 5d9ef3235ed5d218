#pragma once
// Tariffs of the client: the water price classes, the active surcharges and
// the late-fee rule as billing loads them; the price lookup, the surcharge
// total, the surcharge detail XML stored with every bill, and the late fee of
// a bill as of a day. Nothing here needs a window.
//
// Money is exact (Money, integer fen, rounded half away from zero once);
// texts handed on to statements and lists are "%8.2f" (Money::toFixed2Padded)
// unless a caller trims them.
#include "common/money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;
class Row;

// BX_other.otype and the attribute "types" of the surcharge detail: 0 is
// charged per cubic metre of billed volume, every other value once per bill.
enum TSurchargeKind { skByVolume = 0, skFixed = 1 };

// BX_ZNJ.ztype, copied onto every bill.
enum TLateFeeKind {
    lfkRate = 0,        // "按利率收取": per mille of the amount per day
    lfkFixedPerDay = 1, // "按固定金额": yuan per day
    lfkMonthly = 2,     // "按月收取": yuan, charged once
};

// The late-fee rule: the row of bx_znj, or the copy a bill carries in its
// zisuse, ztype, zdate and zmoney. The defaults are the rule billing uses
// when bx_znj holds no row: fee off, kind 1, day 1, value 0.
struct TLateFeeRule {
    bool IsUse = false;
    int Kind = lfkFixedPerDay;
    // Day of the month after the reading on which the fee-free period ends.
    int Day = 1;
    // Per mille per day (lfkRate), yuan per day (lfkFixedPerDay) or yuan
    // once (lfkMonthly); two decimals, as numeric(14,2) stores it.
    Money Value;

    static bool isKnownKind(int kind) { return kind >= lfkRate && kind <= lfkMonthly; }
};

// One line of a bill's surcharge detail, all text as stored in the XML.
struct Twatch {
    QString types; // "0" per cubic metre, other text fixed per bill
    QString date;  // reading date of the bill, "yyyy-mm-dd"
    QString names; // surcharge name
    QString money; // amount per cubic metre or per bill, e.g. "0.8", "2"

    bool operator==(const Twatch &) const = default;
};

// The tariff tables billing works from, loaded afresh at every submission.
// The three arrays of a group always have the same length; index i of each
// describes the same row. A load that fails leaves its group empty and says
// so: billing must then refuse instead of billing at price 0 or without
// surcharges.
class TariffTables {
public:
    // Price classes of bx_type, in key order.
    QStringList PriceIds;      // tid as text (a customer's type0)
    QList<Money> PricePerM3;   // tmoney, yuan per cubic metre
    QList<int> PriceMinUse;    // tmin, smallest volume billed for one reading

    // Active surcharges of bx_other (isuse = 1), in key order; that order is
    // the order of the blocks in every surcharge detail written.
    QStringList SurTypes;      // otype as text: "0" per cubic metre, else fixed
    QStringList SurMoneys;     // omoney in its shortest decimal form ("2.5", "10")
    QStringList SurNames;      // oname, trimmed

    // The late-fee rule of bx_znj (the no-row defaults when it holds none).
    TLateFeeRule LateFeeRule;

    // Each load returns false and leaves its part empty (the rule: the no-row
    // defaults) when the database fails or a stored value cannot be used (an
    // amount that is not a number, a late-fee kind other than 0, 1 or 2).
    // error, when given, receives the reason.
    bool LoadPriceClasses(const Database &db, QString *error = nullptr);
    bool LoadSurcharges(const Database &db, QString *error = nullptr);
    bool LoadLateFeeRule(const Database &db, QString *error = nullptr);
    // The three loads in the order billing needs them; stops at the first
    // failure.
    bool LoadAll(const Database &db, QString *error = nullptr);
    // Empties every table and resets the rule (the main window's close).
    // Inline, so that a holder of the tables needs nothing else of this
    // library for it.
    void Clear() { *this = TariffTables(); }

    // The price class with exactly this id (case-sensitive, not trimmed).
    // True when found; otherwise minUse and price are 0.
    bool FindPriceClass(const QString &id, int &minUse, Money &price) const;

    // Sum over the active surcharges: amount * volume for kind "0", the
    // amount once for every other kind. nullopt when a stored amount is no
    // number or the sum does not fit.
    std::optional<Money> SurchargeTotal(qint64 volume) const;
    // The same with the volume as text (an integer): "%8.2f", or "0" when
    // the volume or an amount is no number.
    QString CalcSurcharge(const QString &volume) const;

    // The surcharge detail of a bill read on date: one block per active
    // surcharge in table order; empty with no active surcharge.
    QString BuildSurchargeXml(const QString &date) const;
};

namespace tariff {

// Ampersand, less-than, greater-than and the double quote as entity
// references; what XML cannot carry in any form (a control character other
// than tab, line feed and carriage return; U+FFFE, U+FFFF) as '?';
// everything else unchanged.
QString xmlEscape(const QString &value);

// One block of the surcharge detail, five lines each ended by CR LF:
//   <watch types="T">, <date>D</date>, <names>N</names>, <money>M</money>,
//   </watch>
// Every writer of the format (billing, special-case charging) uses it.
QString surchargeXmlBlock(const QString &types, const QString &date,
                          const QString &names, const QString &money);

// Reads a surcharge detail fragment and appends one Twatch per <watch>
// element in document order. Returns false (with the reason in error) when
// the fragment is not well-formed or declares a DTD; the items completed
// before the fault stay appended. An empty fragment appends nothing.
bool ParseSurchargeXml(QList<Twatch> &items, const QString &xml, QString *error = nullptr);

// The rule read from a row with the columns zisuse, ztype, zdate and zmoney
// (bx_znj, or the copy on a bill). nullopt when zmoney holds no number; the
// kind is taken as stored (CalcLateFee charges nothing for an unknown kind).
// Throws DbError when a column is missing.
std::optional<TLateFeeRule> lateFeeRuleFromRow(const Row &row);

// A date written exactly "yyyy-mm-dd", four, two and two digits (ASCII
// blanks around are ignored).
std::optional<QDate> parseDate(const QString &text);

// The last fee-free day of a bill read on readDate: the first day of the
// following month plus (day - 1) days, by plain day arithmetic, so a day
// beyond that month's end spills into the month after (day 31 after a
// reading in January 2011 gives 2011-03-03).
QDate lateFeeDueDate(const QDate &readDate, int day);

// Days charged as of asOf: days after the due date, 0 on it or before.
qint64 lateFeeDays(const QDate &readDate, const QDate &asOf, int day);

// The late fee of a bill of amount (the amount the rate applies to), read on
// readDate, as of asOf ("yyyy-mm-dd" texts), under rule:
//   rule off -> nullopt;
//   a date that does not parse, a kind other than 0..2 -> nullopt;
//   on or before the due date -> 0.00;
//   lfkRate: amount * Value * days / 1000; lfkFixedPerDay: days * Value;
//   lfkMonthly: Value once.
// Rounded once, half away from zero. nullopt means "no fee can be charged";
// lists take it as 0.
std::optional<Money> CalcLateFee(const TLateFeeRule &rule, Money amount,
                                 const QString &readDate, const QString &asOf);

// The fee as text: "0" for nullopt (rule off, not computable), else "%8.2f"
// ("    0.00" for a computed zero).
QString lateFeeText(const std::optional<Money> &fee);

// The whole computation from texts: amount is decimal text (any number of
// decimals; it is not rounded before the rate applies). "0" when the rule is
// off or any text does not parse, else "%8.2f".
QString CalcLateFeeText(const QString &readDate, const QString &today,
                        const QString &amount, const TLateFeeRule &rule);

// A stored amount in its shortest decimal form: 2.50 -> "2.5", 10.00 -> "10".
QString shortDecimal(Money amount);

} // namespace tariff
