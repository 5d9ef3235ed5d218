#pragma once
// The figures of special-case charging, without a window: the surcharge
// lines of the bill being edited, the settle of the edited figures (water,
// surcharges, late fee, total) and the surcharge detail sent with the
// charge. The dialog (ts_money_dlg.h) shows and charges them; TS_MONEY in
// the catalog checks the same sums again.
#include "client/rules/tariff.h"
#include "common/money.h"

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
