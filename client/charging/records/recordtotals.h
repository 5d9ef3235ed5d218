#pragma once
// The rows of the records list (the main window's ListView4) as the records
// page fills them and the correction and refund dialogs read and change
// them: the cells of a record row and of a balance row, the amount texts,
// and the one way the "合计:" row follows a change.
//
// A record row: caption usernum; sub-items 0 username, 1 time, 2 collector
// or operator, 3 amount ("%8.2f" trimmed), 4 invoice number / balance left
// / refund reason, 5 address, 6 payment type text or serial number, 7 the
// late-fee day of a payment ("0" otherwise), 8 and 9 empty, 10 the record id.
// A balance row: caption usernum; sub-items 0 username, 1 meter number,
// 2 last reading, 3 balance, 4 phone, 5 address, 6 last reading day.
#include "common/money.h"

#include <QString>
#include <optional>

class ReportList;

namespace records {

// Cells (cell 0 the caption, cell k + 1 sub-item k).
namespace cell {
inline constexpr int usernum = 0, username = 1, time = 2, man = 3, amount = 4, extra = 5, homework = 6,
                     kind = 7, lateFeeDay = 8, id = 11;
inline constexpr int count = 12;
} // namespace cell
namespace balancecell {
inline constexpr int usernum = 0, username = 1, watchnum = 2, lastnum = 3, balance = 4, tel = 5, homework = 6,
                     lastdate = 7;
inline constexpr int count = 8;
} // namespace balancecell

// An amount as plain decimal text: no blanks, no trailing zeros ("105",
// "1234567.9", "0.2", "0"); what a corrected total, a balance left after a
// deduction and the dialogs' amounts show.
QString plainDecimal(Money amount);

// The amount a cell holds ("  135.00", "105", "0.2"); nullopt for text that
// is no amount.
std::optional<Money> amountOf(const QString &text);

// Adds delta to the amount of the list's "合计:" row (found by its caption,
// the last row) and writes the sum as plain decimal text. False, and nothing
// changed, when the list has no totals row or its amount is no number: then
// only the record row changes.
bool addToTotal(ReportList &list, Money delta);

} // namespace records
