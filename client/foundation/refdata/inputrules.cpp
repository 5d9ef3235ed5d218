#include "inputrules.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace refdata {

void restrictEdit(QLineEdit *edit, const QString &pattern, int maxLength)
{
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    if (!pattern.isEmpty())
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

AmountCheck checkAmount(const QString &typed, Money *amount)
{
    // Only digits and one point; no sign, no blanks, no exponent.
    static const QRegularExpression form(QStringLiteral("^(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    if (!form.match(typed).hasMatch())
        return AmountCheck::NotNumber;
    const auto m = Money::parse(typed);
    // numeric(14,2) holds at most twelve digits before the point.
    if (!m || m->fen() > 99999999999999LL)
        return AmountCheck::NotNumber;
    const auto exact = Money::parseExact(typed, 2);
    if (!exact)
        return AmountCheck::TooManyDecimals;
    if (amount)
        *amount = *exact;
    return AmountCheck::Ok;
}

} // namespace refdata
