/*
 * Parses, scales and formats Money amounts with integer arithmetic only. Text is split by
 * splitDecimal into sign, whole digits and fraction digits. parseDecimal or mulDecimal then
 * accumulates these in a 128-bit integer, so intermediate products fit until fenOf checks the
 * final range. divRound does the single half-away-from-zero rounding, and fixed with magnitude
 * builds the output text.
 */
#include "money.h"

#include <QMetaType>
#include <QVariant>

#include <limits>

namespace {

using i128 = __int128;

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    // Only these ASCII blanks are trimmed; other spaces make the text invalid.
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n';
}

bool isDigit(QChar c)
{
    // ASCII digits only, so the later digit arithmetic of c - '0' holds.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A plain decimal split into its parts: sign, digits before and after '.'.
struct DecimalText
{
    bool negative = false;
    QStringView whole;
    QStringView fraction;
};

std::optional<DecimalText> splitDecimal(QStringView s)
{
    // Blanks are allowed only around the whole text, not between the sign and the digits.
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);

    DecimalText d;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        d.negative = s[i] == u'-';
        ++i;
    }
    const qsizetype wholeStart = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    d.whole = s.mid(wholeStart, i - wholeStart);
    if (i < s.size() && s[i] == u'.') {
        const qsizetype fracStart = ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        d.fraction = s.mid(fracStart, i - fracStart);
    }
    // Leftover characters such as a second '.', letters or an exponent are refused, as is a lone
    // sign or "."; "5." and ".5" pass.
    if (i != s.size() || (d.whole.isEmpty() && d.fraction.isEmpty()))
        return std::nullopt;
    return d;
}

// Appends decimal digits to a non-negative accumulator; false on passing limit.
bool appendDigits(i128 &acc, QStringView digits, i128 limit)
{
    for (QChar c : digits) {
        acc = acc * 10 + (c.unicode() - u'0');
        // Checked after each digit; the accumulator never exceeds the limit before multiplying, so
        // it cannot overflow 128 bits.
        if (acc > limit)
            return false;
    }
    return true;
}

// n / d rounded half away from zero; d != 0.
i128 divRound(i128 n, i128 d)
{
    // With d positive, C++ truncation makes q round toward zero and r take n's sign.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    i128 q = n / d;
    i128 r = n % d;
    if (r < 0)
        r = -r;
    // Tests 2r >= d without doubling r. Example: n=-5, d=2 gives q=-2, r=1; since 1 >= 1, q
    // becomes -3.
    if (r >= d - r)
        q += n < 0 ? -1 : 1;
    return q;
}

std::optional<Money> fenOf(i128 v)
{
    if (v > kMax || v < kMin)
        return std::nullopt;
    return Money::fromFen(qint64(v));
}

std::optional<Money> parseDecimal(QStringView text, int maxDecimals)
{
    const auto d = splitDecimal(text);
    if (!d || (maxDecimals >= 0 && d->fraction.size() > maxDecimals))
        return std::nullopt;

    // Magnitudes up to |qint64 min| are kept; the sign is applied at the end.
    const i128 limit = i128(kMax) + 1;
    i128 fen = 0;
    if (!appendDigits(fen, d->whole, limit / 100))
        return std::nullopt;
    for (int k = 0; k < 2; ++k)
        fen = fen * 10 + (k < d->fraction.size() ? d->fraction[k].unicode() - u'0' : 0);
    // Only the third decimal decides, since a digit below 5 leaves less than half a fen: "0.125"
    // gives 13 and "0.1249" gives 12.
    if (d->fraction.size() > 2 && d->fraction[2].unicode() >= u'5')
        ++fen; // the rest is >= half a fen: away from zero
    return fenOf(d->negative ? -fen : fen);
}

QString fixed(quint64 units, int decimals, bool negative)
{
    // Callers pass only 1 or 2 decimals.
    quint64 scale = decimals == 2 ? 100 : 10;
    QString s = QString::number(units / scale) + u'.'
        + QString::number(units % scale).rightJustified(decimals, u'0');
    // Zero units never print as "-0.00" or "-0.0".
    if (negative && units != 0)
        s.prepend(u'-');
    return s;
}

quint64 magnitude(qint64 fen)
{
    // Subtracting in unsigned arithmetic handles qint64 min, whose signed negation would overflow.
    return fen < 0 ? 0 - quint64(fen) : quint64(fen);
}

} // namespace

std::optional<Money> Money::parse(QStringView text)
{
    return parseDecimal(text, -1);
}

std::optional<Money> Money::parseExact(QStringView text, int maxDecimals)
{
    // Clamped to 0..2; parseDecimal treats -1 as no limit.
    return parseDecimal(text, qBound(0, maxDecimals, 2));
}

std::optional<Money> Money::fromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return parse(value.toString());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        // Integers are whole yuan; the product is formed in 128 bits so fenOf can range-check it.
        return fenOf(i128(value.toLongLong()) * 100);
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return fenOf(i128(value.toULongLong()) * 100);
    case QMetaType::Double:
    case QMetaType::Float:
        // Only when a numeric was fetched without QSql::HighPrecision.
        return parse(QString::number(value.toDouble(), 'f', 6));
    default:
        return std::nullopt;
    }
}

Money Money::scaled(Money amount, qint64 numer, qint64 denom)
{
    Q_ASSERT_X(denom != 0, "Money::scaled", "zero denominator");
    // Example: 100.00 yuan (10000 fen) with numer 150 and denom 100000 gives 1500000 / 100000 = 15
    // fen.
    const i128 q = divRound(i128(amount.m_fen) * numer, denom);
    Q_ASSERT_X(q <= kMax && q >= kMin, "Money::scaled", "result out of range");
    return Money(qint64(q));
}

std::optional<Money> Money::mulDecimal(Money amount, QStringView factor, qint64 numer, qint64 denom)
{
    const auto d = splitDecimal(factor);
    if (!d || denom == 0)
        return std::nullopt;
    QStringView fraction = d->fraction;
    // Trailing zeros are dropped, so "2.50" scales by 10 rather than 100.
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    // Keeps the scale at no more than 10^18.
    if (fraction.size() > 18)
        return std::nullopt;

    i128 units = 0;
    // Whole and fraction digits join into one integer: "2.35" gives units 235 with scale 100.
    if (!appendDigits(units, d->whole, kMax) || !appendDigits(units, fraction, kMax))
        return std::nullopt;
    i128 scale = 1;
    for (qsizetype k = 0; k < fraction.size(); ++k)
        scale *= 10;

    i128 n = 0;
    i128 den = 0;
    // The GCC/Clang builtin reports a 128-bit overflow instead of wrapping. Example: 1000 fen
    // times 2.35 gives 1000*235 / 100 = 2350 fen.
    if (__builtin_mul_overflow(i128(amount.m_fen), d->negative ? -units : units, &n)
        || __builtin_mul_overflow(n, i128(numer), &n)
        || __builtin_mul_overflow(scale, i128(denom), &den))
        return std::nullopt;
    return fenOf(divRound(n, den));
}

QString Money::toString() const
{
    return fixed(magnitude(m_fen), 2, m_fen < 0);
}

QString Money::toFixed2Padded() const
{
    // rightJustified pads but does not truncate longer text.
    return toString().rightJustified(8, u' ');
}

QString Money::toFixed1() const
{
    // Rounds the magnitude half up and restores the sign later, which is half away from zero: 25
    // fen gives 3 tenths, "0.3".
    const quint64 tenths = (magnitude(m_fen) + 5) / 10;
    return fixed(tenths, 1, m_fen < 0);
}

QString Money::toFixed1Padded() const
{
    return toFixed1().rightJustified(8, u' ');
}
