/*
 * Runs the prepaid batch deduction. Rows are first filtered down to those whose balance cell and
 * due cell both parse and whose balance is at least the due. Each kept row is then sent in turn to
 * the Inmoney_MONEY procedure, with a time read from a single RunClock, and its outcome is tallied
 * in a BatchResult. The progress begins with the kept count and is advanced before each customer,
 * so it can cancel the run; a DbError ends the run. batchSummary turns the result into
 * CRLF-separated message text.
 */
#include "batchdeduct.h"

#include "client/charging/prepaid/feebills_page.h"
#include "client/charging/prepaid/kf_inmoney_dlg.h"

#include "client/foundation/report/listexport.h"
#include "client/foundation/reportlist.h"
#include "common/database.h"
#include "common/money.h"
#include "common/text.h"
#include "common/writefailure.h"

namespace charging {

BatchResult runBatchDeduction(const Database &db, const std::vector<QStringList> &rows, const QString &serverTime,
                              const QString &collector, const QString &operatorNum, report::Progress &progress)
{
    // The customers whose balance covers the due, in list order.
    std::vector<const QStringList *> due;
    for (const QStringList &row : rows) {
        // Short rows would be indexed out of range below; the totals row is recognised by its
        // caption in the customer cell.
        if (row.size() < fb::Count || row[fb::Usernum] == ReportList::kTotalsCaption)
            continue;
        // On this layout the balance sits in the fb::Phone cell. For example, a balance of 50.00
        // against a due of 35.30 is kept, while 20.00 against 35.30, or an unparsable cell, is
        // dropped and never counted.
        const auto balance = Money::parse(row[fb::Phone]);
        const auto amount = Money::parse(row[fb::Due]);
        if (balance && amount && *balance >= *amount)
            due.push_back(&row);
    }

    const RunClock clock(serverTime);
    BatchResult result;
    progress.begin(QStringLiteral("批量扣款"), int(due.size()));
    for (size_t i = 0; i < due.size(); ++i) {
        // Advanced with the index before each customer, so a cancel means customer i is not sent.
        if (!progress.advance(int(i))) {
            result.cancelled = true;
            break;
        }
        const QStringList &row = *due[i];
        DeductionCall call;
        call.usernum = row[fb::Usernum];
        call.name = row[fb::Name];
        call.address = row[fb::Address];
        call.serverTime = clock.now();
        call.water = row[fb::Water];
        call.surcharge = row[fb::Surcharge];
        call.lateFee = row[fb::LateFee];
        call.due = row[fb::Due];
        call.volume = row[fb::Volume];
        call.collector = collector;
        call.operatorNum = operatorNum;
        call.maxBillId = row[fb::BillId];
        call.billCount = row[fb::BillCount];
        call.balance = row[fb::Phone];
        try {
            // Outside a transaction of the caller: each customer commits or
            // fails on its own.
            const ProcResult r = db.callProc(QStringLiteral("Inmoney_MONEY"), call.args());
            const QString errs = text::trim(r.errs);
            // Only a trimmed errs of "0" is success; any other text is recorded as "usernum:errs"
            // and the loop goes on.
            if (errs == QLatin1String("0")) {
                ++result.succeeded;
            } else {
                ++result.failed;
                result.failures << call.usernum + QLatin1Char(':') + errs;
            }
        } catch (const DbError &e) {
            // This customer counts as failed, and every later customer is neither sent nor
            // counted.
            ++result.failed;
            result.failures << call.usernum + QLatin1Char(':') + writefailure::text(e);
            result.stopped = true;
            break;
        }
    }
    // Only a run that went through every customer moves the progress to the full count.
    if (!result.cancelled && !result.stopped)
        progress.advance(int(due.size()));
    progress.end();
    return result;
}

QString batchSummary(const BatchResult &result)
{
    const QString crlf = QStringLiteral("\r\n");
    QString s = QStringLiteral("本次扣款户数:") + QString::number(result.customers()) + crlf + QStringLiteral("成功:")
                + QString::number(result.succeeded) + crlf + QStringLiteral("失败:") + QString::number(result.failed);
    for (const QString &f : result.failures)
        s += crlf + f;
    return s;
}

} // namespace charging
