#pragma once
// Typing into the client's date field as an operator does, and the dates the
// calendar has not that every page must refuse as typed.
#include "client/foundation/dayedit.h"

#include <QStringList>
#include <QTest>

namespace dayfield {

// Days the calendar has not, as the digits an operator types (the field's
// hyphens stay): the 32nd, 29 February of a common year, 31 November,
// 30 February, and year 0.
inline const QStringList kImpossibleDays{QStringLiteral("20261232"), QStringLiteral("20270229"),
                                         QStringLiteral("20261131"), QStringLiteral("20260230"),
                                         QStringLiteral("00000101")};

// The text the field shows for typed digits of a day.
inline QString dayText(const QString &digits)
{
    return digits.left(4) + u'-' + digits.mid(4, 2) + u'-' + digits.mid(6);
}

// Selects the whole field and types `digits` into it.
inline void type(TDayEdit *field, const QString &digits)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, digits);
}

} // namespace dayfield
