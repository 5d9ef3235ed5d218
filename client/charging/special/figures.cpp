/*
 * Validates and computes the figures of special-case charging without a window: amounts are
 * accepted only through parseAmount, surcharge lines are built from the line editor or from a
 * bill's stored detail, and settle recomputes the by-volume lines and totals. Every function that
 * reads an amount returns nullopt as soon as one amount fails, so the caller either gets all
 * figures or none.
 */
#include "figures.h"

#include "common/text.h"

namespace special {

std::optional<Money> parseAmount(const QString &text)
{
    // Accepts at most two decimals; anything below a default Money is refused, so a negative
    // amount never reaches a line or a total.
    const auto m = Money::parseExact(text, 2);
    if (!m || *m < Money())
        return std::nullopt;
    return m;
}

std::optional<Line> makeLine(const QString &name, bool byVolume, const QString &price, qint64 volume,
                             bool checked)
{
    const auto p = parseAmount(price);
    if (!p)
        return std::nullopt;
    Line l;
    l.checked = checked;
    l.name = name;
    // money keeps the trimmed text as typed, while amount is the parsed price formatted by Money;
    // for example price "2.5" by volume 12 gives quantity "12" and amount 2.5 * 12.
    l.money = text::trim(price);
    if (byVolume) {
        l.quantity = QString::number(volume);
        l.amount = p->mulInt(volume).toString();
        l.kind = QStringLiteral("0");
    } else {
        l.quantity = QStringLiteral("1");
        l.amount = p->toString();
        l.kind = QStringLiteral("1");
    }
    return l;
}

std::optional<QList<Line>> linesFromDetail(const QString &xml, qint64 volume)
{
    QList<Twatch> items;
    if (!tariff::ParseSurchargeXml(items, text::trim(xml)))
        return std::nullopt;
    QList<Line> lines;
    for (const Twatch &w : items) {
        const auto p = parseAmount(w.money);
        // One line whose price is no amount rejects the whole detail rather than dropping that
        // line.
        if (!p)
            return std::nullopt;
        Line l;
        l.name = w.names;
        l.money = w.money;
        l.kind = w.types;
        // Quantity follows the stored kind, so any kind other than "0" is billed once at its
        // price.
        l.quantity = l.byVolume() ? QString::number(volume) : QStringLiteral("1");
        l.amount = (l.byVolume() ? p->mulInt(volume) : *p).toString();
        lines.append(l);
    }
    return lines;
}

std::optional<Settled> settle(const SettleInput &in)
{
    const auto price = parseAmount(in.price);
    const auto rate = parseAmount(in.rate);
    if (!price || !rate)
        return std::nullopt;
    Settled s;
    s.water = price->mulInt(in.volume);
    s.lines = in.lines;
    // By-volume lines are recomputed for the edited volume whether or not they are checked, but
    // only checked lines add to the surcharge; fixed lines keep their stored amount.
    for (Line &l : s.lines) {
        if (l.byVolume()) {
            const auto m = parseAmount(l.money);
            if (!m)
                return std::nullopt;
            l.quantity = QString::number(in.volume);
            l.amount = m->mulInt(in.volume).toString();
        }
        if (l.checked) {
            // The amount is read with Money::parse, not parseAmount, because it was produced by
            // Money or read back from the list.
            const auto a = Money::parse(l.amount);
            if (!a)
                return std::nullopt;
            s.surcharge += *a;
        }
    }
    TLateFeeRule rule;
    rule.IsUse = in.lateFeeOn;
    rule.Kind = in.kind;
    rule.Day = in.day;
    rule.Value = *rate;
    // The late fee is charged on water plus the checked surcharges, from the reading date to the
    // cutoff; for example water 30.00 and surcharge 5.00 give a base of 35.00. When CalcLateFee
    // gives no fee, zero is added and the text is "0".
    const auto fee = tariff::CalcLateFee(rule, s.water + s.surcharge, in.readDate, in.cutoff);
    s.lateFee = fee.value_or(Money());
    s.lateFeeText = fee ? fee->toString() : QStringLiteral("0");
    s.total = s.water + s.surcharge + s.lateFee;
    return s;
}

QString buildSurchargeXml(const QList<Line> &lines, const QString &readDate)
{
    QString xml;
    // Unchecked lines are left out, so an empty result means no checked line.
    for (const Line &l : lines)
        if (l.checked)
            xml += tariff::surchargeXmlBlock(l.kind, readDate, l.name, l.money);
    return xml;
}

QString previousMonth(const QString &readDate)
{
    const auto d = tariff::parseDate(readDate);
    if (!d)
        return {};
    // addMonths(-1) crosses the year, so a reading in the first month gives the last month of the
    // year before.
    return d->addMonths(-1).toString(QStringLiteral("yyyy-MM"));
}

} // namespace special
