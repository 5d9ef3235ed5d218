#include "writefailure.h"

#include "messenger.h"

namespace writefailure {

QString text(const DbError &e, const QString &otherwise)
{
    switch (e.kind()) {
    case DbError::Kind::NotSent: return kNotSaved;
    case DbError::Kind::AnswerLost: return kNotKnown;
    case DbError::Kind::Failed: break;
    }
    return otherwise;
}

bool reportLost(const Database &db, const DbError &e, const QString &caption, const QObject *owner,
                std::function<void()> reload)
{
    if (e.kind() == DbError::Kind::Failed)
        return false;
    messenger().error(caption, text(e));
    if (e.kind() != DbError::Kind::AnswerLost || !reload)
        return true;
    if (db.isOpen()) {
        try {
            reload();
            return true;
        } catch (const DbError &) {
            // lost again: read when the next session opens
        }
    }
    db.refreshAfterReopen(owner, std::move(reload));
    return true;
}

} // namespace writefailure
