#include "capital.h"

namespace {

const QString kDigits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
// Unit of each digit position counted from the right of the two-decimal
// amount: fen, jiao, yuan, then tens up to hundred-billions.
const QString kUnits = QStringLiteral("分角元拾佰仟万拾佰仟亿拾佰仟");

constexpr qint64 kMaxFen = 99999999999999; // 999999999999.99

void dropFirst(QString &text, const QString &what, const QString &by)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.replace(at, what.size(), by);
}

} // namespace

QString MoneyToCapital(Money amount)
{
    const qint64 fen = amount.fen();
    if (fen < 1 || fen > kMaxFen)
        return {};

    // Digit and unit pairs, written from the last digit to the first.
    const QString digits = QString::number(fen).rightJustified(3, u'0');
    QString text;
    for (qsizetype pos = 0; pos < digits.size(); ++pos) {
        const QChar d = digits[digits.size() - 1 - pos];
        text.prepend(kUnits[pos]);
        text.prepend(kDigits[d.unicode() - u'0']);
    }

    // A zero digit carries no unit below the yuan, ten-thousand and
    // hundred-million marks.
    for (const QChar unit : {u'仟', u'佰', u'拾', u'角', u'分'})
        text.replace(QString(u'零') + unit, QStringLiteral("零"));
    while (text.contains(QStringLiteral("零零")))
        dropFirst(text, QStringLiteral("零零"), QStringLiteral("零"));
    dropFirst(text, QStringLiteral("零亿"), QStringLiteral("亿"));
    dropFirst(text, QStringLiteral("零万"), QStringLiteral("万"));
    dropFirst(text, QStringLiteral("零元"), QStringLiteral("元"));
    if (text.endsWith(u'零'))
        text.chop(1);

    // An empty ten-thousands group leaves no 万 behind 亿: the yuan follow
    // directly, or after one 零 when thousands or less remain.
    const qsizetype wan = text.indexOf(QStringLiteral("亿万"));
    if (wan >= 0) {
        const qsizetype next = wan + 2;
        if (next < text.size() && (text[next] == u'元' || text[next] == u'零'))
            text.remove(wan + 1, 1);
        else
            text[wan + 1] = u'零';
    }

    // Below one yuan the text starts at the first non-zero unit.
    if (text.startsWith(u'元'))
        text.remove(0, 1);
    if (text.startsWith(u'零'))
        text.remove(0, 1);

    if (text.endsWith(u'元'))
        text.append(u'整');
    return text;
}
