#pragma once
// The catalog's refusals of a save that the operator is told in its own
// words, whatever page made the save: the bound operator lacks the right
// (SQLSTATE 42501; the rights loaded at login may have been taken away
// since), a free text beyond the catalog's limit, or data another session
// held longer than a lock is waited for.
#include "client/foundation/textlimit.h"
#include "common/database.h"
#include "common/writefailure.h"

#include <QString>
#include <optional>

namespace saverefusal {

inline const QString kNoRight = QStringLiteral("你没有此项操作的权限!");

inline bool forRight(const DbError &e)
{
    return e.sqlState() == QLatin1String("42501");
}

// The text to show for e, or nothing when e is another failure (the page
// says what it always said).
inline std::optional<QString> text(const DbError &e)
{
    if (forRight(e))
        return kNoRight;
    if (auto limit = textlimit::refusal(e))
        return limit;
    if (writefailure::inUse(e))
        return writefailure::kInUse;
    return std::nullopt;
}

} // namespace saverefusal
