#pragma once
// Amounts in Chinese capital numerals, as receipts, invoices and refund slips
// print them ("壹仟零壹元零伍分", "壹拾万元整").
#include "common/money.h"

#include <QString>

// The amount in capital numerals. Empty text for 0, for negative amounts and
// for amounts above 999999999999.99. Amounts below one yuan start with their
// first non-zero unit ("伍角", "伍分"); a hundred-million amount whose
// ten-thousands group is zero reads "壹亿元整" / "壹亿零壹仟元整".
QString MoneyToCapital(Money amount);
