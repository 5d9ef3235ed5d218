// What the customers page's own query path costs over fetching its rows.
//
// Registers 100,000 customers as the workstations' role (inside a
// transaction rolled back at the end) and measures, best and median of
// several runs:
//   fetch: the bare fetch of the page's query, every column read as text;
//   list:  the same fetch filling the shown list cell by cell, as any page
//          of the shared list does (for reference);
//   page:  the single-condition dialog's query (the opening date over a range
//          that every customer falls in) filling the shown customer list and
//          its count label, as "查询" does;
// and the same two for a fuzzy name query ("模糊查询" on "用户12"). Prints
// the ratio page / fetch; the goal is at most 1.25 (median) on the query of
// every customer. The fuzzy query's 1,111 rows are shown for reference: on
// so few rows the list's painting, a fixed cost, outweighs the rows. Never
// fails on a time; fails (exit status 1) when a list misses a row.
//
// The catalog is reached through the variables bench/customers_page/run
// exports (QNW_TEST_PGHOST, QNW_TEST_PGPORT, QNW_TEST_ROLE,
// QNW_TEST_ROLE_PASSWORD, QNW_TEST_CATALOG); the session is bound to the
// operator QNW_BENCH_OPERATOR with the password QNW_BENCH_OPERATOR_PASSWORD
// before it writes, as the client binds it at login.
#include "client/customers/customer_query_dlg.h"
#include "client/customers/customer_register.h"
#include "client/foundation/dayedit.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/navigation.h"
#include "common/text.h"
#include "common/runtimedir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>

using namespace customers;

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 7;
volatile qint64 g_sink = 0; // keeps the fetch from being optimised away

void seed(const Database &db)
{
    db.exec(QStringLiteral("insert into bx_street (sname) select '街道' || g from generate_series(1, 50) g"));
    db.exec(QStringLiteral("insert into bx_type (tname, tmoney, tmin) select '类别' || g, 2.50, 3 from generate_series(1, 5) g"));
    db.exec(QStringLiteral("insert into bx_worker (wnum, wname) select lpad(g::text, 3, '0'), '抄表员' || g from generate_series(1, 20) g"));
    db.exec(QStringLiteral(
        "insert into wa_user (usernum, username, mynum, tel, homework, watchnum, type0, streetid, workerid,"
        " type1, dates, bank, banknum)"
        " select 'U' || lpad(g::text, 7, '0'), '用户' || g, '', '1380000' || lpad((g % 10000)::text, 4, '0'),"
        " '岚溪镇' || (g % 50 + 1) || '号街' || g || '号', 'W' || g,"
        " (select min(tid) from bx_type) + g % 5, (select min(sid) from bx_street) + g % 50,"
        " lpad((g % 20 + 1)::text, 3, '0'), g % 2, '2024-' || lpad((g % 12 + 1)::text, 2, '0') || '-'"
        " || lpad((g % 28 + 1)::text, 2, '0'), '农村信用社', '6228' || lpad(g::text, 12, '0')"
        " from generate_series(1, %1) g").arg(kRows));
}

// The bare fetch of a query: every cell read as text, nothing kept.
qint64 fetchOnly(const Database &db, const CustomerQuery &q, int &rows)
{
    QElapsedTimer t;
    t.start();
    rows = 0;
    qint64 chars = 0;
    db.eachQuery(q.sql, q.args, [&](const Row &r) {
        const int cols = r.count();
        for (int c = 0; c < cols; ++c)
            chars += r.value(c).toString().size();
        ++rows;
    });
    g_sink = g_sink + chars;
    return t.nsecsElapsed();
}

// The same fetch straight into the shown list, painted once.
qint64 listFill(const Database &db, const CustomerQuery &q, ReportList &list)
{
    QElapsedTimer t;
    t.start();
    list.clear();
    ReportListBatch batch(list);
    db.eachQuery(q.sql, q.args, [&batch](const Row &r) {
        const int cols = r.count();
        for (int c = 0; c < cols; ++c)
            batch.cell(r.value(c).toString());
        batch.endRow();
    });
    batch.commit();
    list.selectRow(0);
    QCoreApplication::processEvents();
    return t.nsecsElapsed();
}

// The dialog's "查询" into the shown list, painted once.
qint64 pageQuery(TONEQuery_Dlg &d, ReportList &list)
{
    QElapsedTimer t;
    t.start();
    d.BitBtn1Click();
    list.selectRow(0);
    QCoreApplication::processEvents();
    return t.nsecsElapsed();
}

struct Figures {
    qint64 best = 0, median = 0;
};

Figures figures(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

constexpr double kGoal = 1.25;

void report(const char *what, int rows, const Figures &fetch, const Figures &list, const Figures &page,
            bool goal)
{
    std::printf("%s: %d rows\n", what, rows);
    std::printf("                     best of %d   median\n", kRuns);
    std::printf("  fetch only         %8.1f ms %8.1f ms\n", fetch.best / 1e6, fetch.median / 1e6);
    std::printf("  fetch + list fill  %8.1f ms %8.1f ms\n", list.best / 1e6, list.median / 1e6);
    std::printf("  page query + fill  %8.1f ms %8.1f ms\n", page.best / 1e6, page.median / 1e6);
    std::printf("  page / list fill   %8.2f    %8.2f\n", double(page.best) / double(list.best),
                double(page.median) / double(list.median));
    const double median = double(page.median) / double(fetch.median);
    std::printf("  ratio              %8.2f    %8.2f", double(page.best) / double(fetch.best), median);
    if (goal)
        std::printf("   (goal <= %.2f on the median: %s)\n", kGoal, median <= kGoal ? "met" : "NOT met");
    else
        std::printf("   (for reference)\n");
}

} // namespace

int main(int argc, char **argv)
{
    runtimedir::ensure(); // Qt wants a private run-time directory
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    ConnParams p;
    p.host = qEnvironmentVariable("QNW_TEST_PGHOST", QStringLiteral("127.0.0.1"));
    p.port = qEnvironmentVariableIntValue("QNW_TEST_PGPORT");
    p.user = qEnvironmentVariable("QNW_TEST_ROLE", QStringLiteral("sa"));
    p.password = qEnvironmentVariable("QNW_TEST_ROLE_PASSWORD");
    p.catalog = qEnvironmentVariable("QNW_TEST_CATALOG", QStringLiteral("DUVADIVAR"));
    Session session(QStringLiteral("bench"));
    const Database &db = session.db();
    QString err;
    if (!session.db().open(p, &err, 10)) {
        std::fprintf(stderr, "customers_page: cannot open the catalog: %s\n", qPrintable(err));
        return 2;
    }
    // The catalog takes writes only from a session bound to an operator who
    // holds the right for them.
    session.OperatorNum = qEnvironmentVariable("QNW_BENCH_OPERATOR");
    try {
        const QString bound =
            session.BindOperator(text::passwordDigest(qEnvironmentVariable("QNW_BENCH_OPERATOR_PASSWORD")));
        if (bound != QLatin1String("0"))
            throw DbError(bound);
    } catch (const DbError &e) {
        std::fprintf(stderr, "customers_page: cannot bind operator \"%s\": %s\n", qPrintable(session.OperatorNum),
                     qPrintable(e.message()));
        return 2;
    }

    try {
        db.begin();
        seed(db);

        ReportList list;
        list.setColumns(shell::pageColumns(1));
        list.resize(1200, 800);
        list.show();
        QLabel count;
        TONEQuery_Dlg dlg(session, list, &count);
        dlg.FormShow();
        dlg.CheckBox2->setChecked(false);

        // Every customer by the opening date.
        dlg.selector(Condition::Opened)->setChecked(true);
        dlg.Date1->setDate(QDate(2024, 1, 1));
        dlg.Date2->setDate(QDate(2024, 12, 31));
        const CustomerQuery all = buildCustomerQuery({dlg.valueOf(Condition::Opened)}, false);
        int rows = 0;
        fetchOnly(db, all, rows); // warm the server's cache
        std::vector<qint64> fetch, fill, page;
        for (int i = 0; i < kRuns; ++i) {
            fetch.push_back(fetchOnly(db, all, rows));
            fill.push_back(listFill(db, all, list));
            page.push_back(pageQuery(dlg, list));
        }
        const int listed = list.count();
        report("opening date, every customer", rows, figures(fetch), figures(fill), figures(page), true);

        // A fuzzy name.
        dlg.selector(Condition::Name)->setChecked(true);
        dlg.CheckBox1->setChecked(true);
        dlg.Edit2->setText(QStringLiteral("用户12"));
        const CustomerQuery fuzzy = buildCustomerQuery({dlg.valueOf(Condition::Name)}, true);
        fetch.clear();
        fill.clear();
        page.clear();
        for (int i = 0; i < kRuns; ++i) {
            fetch.push_back(fetchOnly(db, fuzzy, rows));
            fill.push_back(listFill(db, fuzzy, list));
            page.push_back(pageQuery(dlg, list));
        }
        report("fuzzy name \"用户12\"", rows, figures(fetch), figures(fill), figures(page), false);
        std::printf("count label: %s\n", qPrintable(count.text()));
        db.rollback();
        const bool ok = listed == kRows && list.count() == rows;
        std::printf("check: every customer listed %d of %d, fuzzy name %d of %d: %s\n", listed, kRows, list.count(),
                    rows, ok ? "passed" : "FAILED");
        return ok ? 0 : 1;
    } catch (const DbError &e) {
        db.rollback();
        std::fprintf(stderr, "customers_page: %s\n", qPrintable(e.message()));
        return 2;
    }
}
