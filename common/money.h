#pragma once
// Money of the system: an exact count of fen (0.01 yuan). Every amount the
// programs compute, show, send or store passes through this type; binary
// floating point never carries money. Rounding is always half away from zero,
// and a computation rounds once, at its end.
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <optional>

class QVariant;

class Money
{
public:
    constexpr Money() = default;

    static constexpr Money fromFen(qint64 fen) { return Money(fen); }
    static constexpr Money fromYuan(qint64 yuan) { return Money(yuan * 100); }
    constexpr qint64 fen() const { return m_fen; }

    // Text as an operator types it or the database returns it: ASCII blanks
    // around, an optional sign, digits with an optional '.' and any number of
    // decimals (".5" and "5." included). More than two decimals are rounded
    // half away from zero ("0.125" -> 0.13, "-0.125" -> -0.13). No exponents,
    // no group separators. Empty text, anything else, or an amount beyond the
    // range of qint64 fen gives nullopt.
    static std::optional<Money> parse(QStringView text);
    // As parse, but text with more than maxDecimals decimals (0 to 2) is
    // refused instead of rounded: for input limited to whole fen or yuan.
    static std::optional<Money> parseExact(QStringView text, int maxDecimals = 2);
    // A database value read with QSql::HighPrecision: a numeric arrives as
    // text ("12.30", "12.3", "12"), an integer column as an integer. A double
    // is accepted only as a fallback, through its text with six decimals.
    // Null, invalid or unreadable values give nullopt.
    static std::optional<Money> fromVariant(const QVariant &value);

    // amount * numer / denom, computed exactly and rounded once half away
    // from zero. denom must not be 0; the result must fit in qint64 fen.
    // Example: a late fee of rate per mille per day (rate with two decimals,
    // as hundredths r) over d days: scaled(amount, r * d, 100 * 1000).
    static Money scaled(Money amount, qint64 numer, qint64 denom);
    // amount * factor * numer / denom where factor is decimal text in the
    // grammar of parse ("2.35", "0.5"); exact, rounded once. nullopt when the
    // factor is not such text, denom is 0 or the result does not fit.
    static std::optional<Money> mulDecimal(Money amount, QStringView factor,
                                           qint64 numer = 1, qint64 denom = 1);
    // This amount times a whole number (price per cubic metre * volume); the
    // result must fit in qint64 fen.
    Money mulInt(qint64 factor) const { return Money(m_fen * factor); }

    constexpr bool isZero() const { return m_fen == 0; }
    constexpr Money abs() const { return Money(m_fen < 0 ? -m_fen : m_fen); }

    constexpr Money operator-() const { return Money(-m_fen); }
    constexpr Money operator+(Money o) const { return Money(m_fen + o.m_fen); }
    constexpr Money operator-(Money o) const { return Money(m_fen - o.m_fen); }
    constexpr Money &operator+=(Money o) { m_fen += o.m_fen; return *this; }
    constexpr Money &operator-=(Money o) { m_fen -= o.m_fen; return *this; }
    constexpr auto operator<=>(const Money &) const = default;

    // "12.30", "-0.05", "0.00": two decimals, no blanks (what lists show and
    // what is sent as text).
    QString toString() const;
    // The same right-aligned in 8 characters ("   12.30"); longer texts are
    // not cut.
    QString toFixed2Padded() const;
    // One decimal, rounded half away from zero ("0.25" -> "0.3",
    // "-0.05" -> "-0.1"). An amount that rounds to zero prints "0.0".
    QString toFixed1() const;
    // The same right-aligned in 8 characters.
    QString toFixed1Padded() const;
    // Plain decimal text to bind to a numeric(14,2) parameter.
    QString toSql() const { return toString(); }

private:
    constexpr explicit Money(qint64 fen) : m_fen(fen) {}
    qint64 m_fen = 0;
};
