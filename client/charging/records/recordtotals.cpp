/*
 * Converts between Money and the amount texts of the records list, and corrects the "合计:" row:
 * addToTotal reads its amount cell, adds the delta and writes the sum back as plain decimal.
 */
#include "recordtotals.h"

#include "client/rules/tariff.h"
#include "client/foundation/reportlist.h"

namespace records {

QString plainDecimal(Money amount)
{
    return tariff::shortDecimal(amount);
}

std::optional<Money> amountOf(const QString &text)
{
    return Money::parse(text);
}

bool addToTotal(ReportList &list, Money delta)
{
    const int row = list.totalsRow();
    if (row < 0)
        return false;
    const auto total = amountOf(list.cell(row, cell::amount));
    if (!total)
        return false;
    list.setCell(row, cell::amount, plainDecimal(*total + delta));
    return true;
}

} // namespace records
