// The yearly ledgers at scale: a catalog of bench/data/generate (100,000
// customers, a year of monthly bills and the year before it) read by the
// statistics page's two ledgers of one year, each as the page runs it
// (statistics::ledgerRows: the catalog function and the rows of the list).
//
// Baseline: one bare statement over the same rows, summing the year's
// billed volumes (paid and unpaid bills) and the amounts of its payments,
// run by the same login in the same session. Each of the three is run once
// to warm up, then `rounds` times in turn; printed: the median of each,
// and each ledger's median over the baseline's with its verdict (goal: at
// most 1.0, no slower than the bare aggregate). The check: both ledgers'
// totals rows carry the year's volumes (billed, paid, unpaid) the bare
// aggregate finds, and the charges ledger the amount received; when they
// do not, the program ends with status 1.
//
// The catalog is reached through the variables bench/statistics/run exports
// (QNW_TEST_PGHOST, QNW_TEST_PGPORT, QNW_TEST_CATALOG, QNW_TEST_ROLE,
// QNW_TEST_ROLE_PASSWORD).
#include "client/charging/statistics/statistics_reports.h"
#include "common/database.h"
#include "common/runtimedir.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

ConnParams params()
{
    ConnParams p;
    p.host = qEnvironmentVariable("QNW_TEST_PGHOST");
    p.port = qEnvironmentVariable("QNW_TEST_PGPORT").toInt();
    p.catalog = qEnvironmentVariable("QNW_TEST_CATALOG");
    p.user = qEnvironmentVariable("QNW_TEST_ROLE");
    p.password = qEnvironmentVariable("QNW_TEST_ROLE_PASSWORD");
    return p;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    runtimedir::ensure(); // Qt wants a private run-time directory
    QCoreApplication app(argc, argv);
    const int year = argc > 1 ? atoi(argv[1]) : 2024;
    const int rounds = argc > 2 ? atoi(argv[2]) : 9;
    Database db(QStringLiteral("bench"));
    QString error;
    if (!db.open(params(), &error)) {
        std::fprintf(stderr, "cannot open the catalog: %s\n", qPrintable(error));
        return 1;
    }
    const QString from = QStringLiteral("%1-01-01").arg(year);
    const QString to = QStringLiteral("%1-01-01").arg(year + 1);
    const QString bare = QStringLiteral(
        "select (select sum(sz_num) from wa_kkva where dates >= ? and dates < ?) as paid_volume, "
        "       (select sum(use_xt) from wa_wnum where ly = 1 and dates >= ? and dates < ?) as unpaid_volume, "
        "       (select sum(all_money) from wa_mx where mdatetime >= ? and mdatetime < ?) as received");

    struct Case {
        const char *name;
        std::function<QString()> run; // a figure to print, so the work is not idle
        std::vector<double> ms;
    };
    // What the bare aggregate finds: the year's paid and unpaid volume and
    // the amount received; the ledgers' totals rows are checked against it.
    QString paidVolume, unpaidVolume, received;
    QStringList chargesTotals, volumesTotals;
    std::vector<Case> cases;
    cases.push_back({"bare aggregate", [&] {
                         const auto r = db.queryOne(bare, {from, to, from, to, from, to});
                         paidVolume = r->text(QStringLiteral("paid_volume"));
                         unpaidVolume = r->text(QStringLiteral("unpaid_volume"));
                         received = r->text(QStringLiteral("received"));
                         return QStringLiteral("volume %1 + %2, received %3")
                             .arg(r->text(QStringLiteral("paid_volume")), r->text(QStringLiteral("unpaid_volume")),
                                  r->text(QStringLiteral("received")));
                     }, {}});
    cases.push_back({"tj_yearall", [&] {
                         const auto rows = statistics::ledgerRows(db, year, statistics::LedgerView::Charges);
                         chargesTotals = rows.back();
                         return rows.back().join(u' ');
                     }, {}});
    cases.push_back({"tj_yearall2", [&] {
                         const auto rows = statistics::ledgerRows(db, year, statistics::LedgerView::Volumes);
                         volumesTotals = rows.back();
                         return rows.back().join(u' ');
                     }, {}});

    try {
        for (Case &c : cases)
            std::printf("%-15s %s\n", c.name, qPrintable(c.run()));
        for (int i = 0; i < rounds; ++i) {
            for (Case &c : cases) {
                QElapsedTimer t;
                t.start();
                c.run();
                c.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "database failure: %s\n", qPrintable(e.message()));
        return 1;
    }

    constexpr double kGoal = 1.0;
    std::printf("\nyear %d, %d rounds, median ms:\n", year, rounds);
    const double base = median(cases[0].ms);
    for (const Case &c : cases) {
        const double ratio = median(c.ms) / base;
        std::printf("  %-15s %9.1f ms   ratio %.2f", c.name, median(c.ms), ratio);
        if (&c == &cases[0])
            std::printf("\n");
        else
            std::printf("  (goal <= %.1f x the bare aggregate: %s)\n", kGoal, ratio <= kGoal ? "met" : "NOT met");
    }

    // Totals rows: caption, billed volume, paid volume, unpaid volume, ...;
    // the charges ledger's eighth column is the amount received.
    const QString billed = QString::number(paidVolume.toLongLong() + unpaidVolume.toLongLong());
    const auto volumesAgree = [&](const QStringList &t) {
        return t.size() > 3 && t[1] == billed && t[2] == paidVolume && t[3] == unpaidVolume;
    };
    const bool ok = volumesAgree(chargesTotals) && volumesAgree(volumesTotals) && chargesTotals.size() > 7
        && chargesTotals[7] == received;
    std::printf("\ncheck: the ledgers' totals against the bare aggregate (volume %s = %s + %s, received %s): %s\n",
                qPrintable(billed), qPrintable(paidVolume), qPrintable(unpaidVolume), qPrintable(received),
                ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
