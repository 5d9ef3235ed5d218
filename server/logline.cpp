#include "logline.h"

#include <cstdio>

namespace logline {

namespace {

bool turnsDirection(char16_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

} // namespace

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\\':
            out += QLatin1String("\\\\");
            // continue skips the hex checks below for the four named escapes.
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            out += QLatin1String("\\x") + hex(c, 2);
        else if (c == 0x2028 || c == 0x2029 || turnsDirection(c))
            out += QLatin1String("\\u") + hex(c, 4);
        else
            out += qc;
    }
    return out;
}

void write(const QString &line, const std::function<void(const QString &)> &sink)
{
    const QString one = escaped(line);
    if (sink) {
        sink(one);
        return;
    }
    const QByteArray bytes = one.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // Flushing puts each line in the log at once rather than when the buffer fills.
    std::fflush(stderr);
}

} // namespace logline
