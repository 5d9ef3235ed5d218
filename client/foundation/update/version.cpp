/*
 * Converts client versions held as whole ten-thousandths to and from decimal text. parse accepts
 * at most five digits before the point, so its largest result, 99999.9999, becomes 999999999 and
 * still fits an int.
 */
#include "version.h"

#include "common/text.h"

namespace clientversion {

QString text(int v)
{
    // 10201 gives 1 and 201; the second is padded to "0201".
    return QStringLiteral("%1.%2").arg(v / 10000).arg(v % 10000, 4, 10, QLatin1Char('0'));
}

QString shortText(int v)
{
    QString s = text(v);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

std::optional<int> parse(const QString &s)
{
    const QString t = text::trim(s);
    const qsizetype dot = t.indexOf(u'.');
    const QString whole = dot < 0 ? t : t.left(dot);
    const QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    if (whole.isEmpty() || whole.size() > 5 || frac.size() > 4)
        return std::nullopt;
    auto digits = [](const QString &d) {
        for (QChar c : d)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    if (!digits(whole) || !digits(frac))
        return std::nullopt;
    // "1.1" pads its fraction "1" to "1000", giving 10000 + 1000 = 11000.
    return whole.toInt() * 10000 + frac.leftJustified(4, u'0').toInt();
}

} // namespace clientversion
