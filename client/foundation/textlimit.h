#pragma once
// The catalog's refusal of a free text beyond its limit (SQLSTATE 22001,
// db/schema/23_text_limits.sql): raised with the text the operator is shown,
// such as "用户备注最多2000个字!". A page that saves a free text shows it
// instead of its general failure text.
#include "common/database.h"

#include <QString>
#include <optional>

namespace textlimit {

// The text to show for e, or nothing when e is no such refusal (another
// failure, or a column's own length limit, which no form reaches: its
// server text is not the operator's).
inline std::optional<QString> refusal(const DbError &e)
{
    if (e.sqlState() != QLatin1String("22001"))
        return std::nullopt;
    // The server's message as DbError keeps it: "ERROR:  <text>", then
    // further lines (CONTEXT, the SQLSTATE).
    QString line = e.message().section(QLatin1Char('\n'), 0, 0);
    const qsizetype mark = line.indexOf(QLatin1String(":  "));
    if (mark >= 0)
        line = line.mid(mark + 3);
    line = line.trimmed();
    bool wordedHere = false;
    for (const QChar c : line)
        wordedHere = wordedHere || c.unicode() > 0x7f;
    if (!wordedHere)
        return std::nullopt;
    return line;
}

} // namespace textlimit
