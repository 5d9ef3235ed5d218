#pragma once
// The batch deduction of the fee-bills page (code 43 "批量扣款"): every
// customer of the prepaid list whose balance covers the due is paid from the
// balance, one inmoney_money call and one transaction per customer.
//
// The run is a plain function of the list rows, the server time (taken once
// at the start and moved on by the time the run has taken, see RunClock) and
// a progress, so that it can be tested with a fixed time. A refusal is counted and named and the run goes on; a cancel stops
// before the next customer; a database failure stops the run there.
#include "client/charging/billsheet.h"

#include <QString>
#include <QStringList>
#include <vector>

class Database;

namespace report {
class Progress;
}

namespace charging {

struct BatchResult {
    int succeeded = 0;
    int failed = 0;            // refused, or the call that failed
    QStringList failures;      // "户号:errs", one per failure, in list order
    bool cancelled = false;    // the operator stopped the run
    bool stopped = false;      // the database failed; the run ended there
    int customers() const { return succeeded + failed; }
};

// Runs the deduction over the fee-bills rows (code 43 layout; a totals row
// among them is passed over): each customer row whose balance (the balance
// cell) is at least its due is sent to inmoney_money with the row's figures,
// the server time, the collector and the operator number. Rows with a short
// balance are skipped and not counted.
BatchResult runBatchDeduction(const Database &db, const std::vector<QStringList> &rows, const QString &serverTime,
                              const QString &collector, const QString &operatorNum, report::Progress &progress);

// The summary: "本次扣款户数:" n, "成功:" s, "失败:" f on three lines, then
// one line per failure.
QString batchSummary(const BatchResult &result);

} // namespace charging
