#pragma once
// What the edits of the reference dialogs accept, and how a typed amount is
// read. The validators also refuse pasted text that breaks the rule.
#include "common/money.h"

#include <QString>

class QLineEdit;

namespace refdata {

// Limits the edit to texts that match pattern as a whole (and to maxLength
// characters when maxLength > 0).
void restrictEdit(QLineEdit *edit, const QString &pattern, int maxLength = 0);

// Patterns used by the dialogs.
inline const QString kDigits = QStringLiteral("[0-9]*");
inline const QString kDigitsAndPoint = QStringLiteral("[0-9.]*");
inline const QString kLettersAndDigits = QStringLiteral("[A-Za-z0-9]*");
inline const QString kLetters = QStringLiteral("[A-Za-z]*");
inline const QString kNoQuote = QStringLiteral("[^']*");

// A typed amount (a price, a late-fee value): a decimal number with '.' as
// the point ("1.5", "0", ".5", "5."). Amounts travel to billing with two
// decimals, so a third decimal is refused rather than rounded away.
enum class AmountCheck { Ok, NotNumber, TooManyDecimals };
AmountCheck checkAmount(const QString &typed, Money *amount = nullptr);

} // namespace refdata
