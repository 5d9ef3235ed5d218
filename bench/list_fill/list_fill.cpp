// How much filling the shared report list adds to fetching its rows.
//
// Makes 100,000 customers in a catalog (inside a transaction rolled back at
// the end), runs the customers page's twelve-column query and measures
//   fetch: the bare fetch, every column of every row read as text;
//   fill:  the same fetch filling a ReportList row by row (ReportListBatch),
//          the old rows dropped first, the new ones shown and painted once;
//          like the pages, it cannot know the number of rows beforehand and
//          reserves nothing.
// Prints the best and median of several runs of each and the ratio fill /
// fetch; the goal is at most 1.25 (median). Never fails on a time; fails
// (exit status 1) when the list does not hold every row.
//
// The catalog is reached through the variables scripts/test exports
// (QNW_TEST_PGHOST, QNW_TEST_PGPORT, QNW_TEST_ROLE, QNW_TEST_ROLE_PASSWORD,
// QNW_TEST_CATALOG); the session is bound to the operator
// QNW_BENCH_OPERATOR with the password QNW_BENCH_OPERATOR_PASSWORD before it
// writes. bench/list_fill/run starts a throwaway cluster with that operator.
#include "client/foundation/reportlist.h"
#include "common/database.h"
#include "common/runtimedir.h"
#include "common/text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 7;

const char *kQuery =
    "select u.dates, u.usernum, u.username, u.watchnum,"
    " case u.type1 when 1 then '总表' else '单表' end as tx, t.tname,"
    " w.wname || '    NO:' || w.wnum as wx, s.sname, u.bank, u.banknum, u.tel, u.homework"
    " from wa_user u left join bx_type t on t.tid = u.type0"
    " left join bx_worker w on w.wnum = u.workerid"
    " left join bx_street s on s.sid = u.streetid order by u.usernum";

QList<ReportColumn> customerColumns()
{
    QList<ReportColumn> c;
    for (const char *t : {"建档日期", "用户户号", "用户姓名", "水表编号", "水表类型", "水价类别", "抄表员",
                          "街道名称", "开户银行", "银行卡号", "联系电话", "家庭住址"})
        c.append({QString::fromUtf8(t), 100, Qt::AlignLeft});
    return c;
}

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
        " lpad((g % 20 + 1)::text, 3, '0'), g % 2, '2024-01-' || lpad((g % 28 + 1)::text, 2, '0'),"
        " '农村信用社', '6228' || lpad(g::text, 12, '0')"
        " from generate_series(1, %1) g").arg(kRows));
}

// The bare fetch: every cell read as text, nothing kept.
qint64 fetchOnly(const Database &db, qint64 &chars)
{
    QElapsedTimer t;
    t.start();
    chars = 0;
    db.eachQuery(QString::fromLatin1(kQuery), {}, [&chars](const Row &r) {
        const int cols = r.count();
        for (int c = 0; c < cols; ++c)
            chars += r.value(c).toString().size();
    });
    return t.nsecsElapsed();
}

// The same fetch filling the list and showing it.
qint64 fetchAndFill(const Database &db, ReportList &list, int &rows)
{
    QElapsedTimer t;
    t.start();
    list.clear();
    ReportListBatch batch(list);
    db.eachQuery(QString::fromLatin1(kQuery), {}, [&batch](const Row &r) {
        const int cols = r.count();
        for (int c = 0; c < cols; ++c)
            batch.cell(r.value(c).toString());
        batch.endRow();
    });
    batch.commit();
    list.selectRow(0);
    QCoreApplication::processEvents();
    rows = list.count();
    return t.nsecsElapsed();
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
    Database db(QStringLiteral("bench"));
    QString err;
    if (!db.open(p, &err, 10)) {
        std::fprintf(stderr, "list_fill: cannot open the catalog: %s\n", qPrintable(err));
        return 2;
    }
    // The catalog takes writes only from a session bound to an operator who
    // holds the right for them.
    const QString number = qEnvironmentVariable("QNW_BENCH_OPERATOR");
    try {
        const ProcResult bound =
            db.callProc(QStringLiteral("operator_session_open"),
                        {number, text::passwordDigest(qEnvironmentVariable("QNW_BENCH_OPERATOR_PASSWORD"))});
        if (!bound.ok())
            throw DbError(bound.errs);
    } catch (const DbError &e) {
        std::fprintf(stderr, "list_fill: cannot bind operator \"%s\": %s\n", qPrintable(number),
                     qPrintable(e.message()));
        return 2;
    }

    try {
        db.begin();
        seed(db);

        ReportList list;
        list.setColumns(customerColumns());
        list.resize(1200, 800);
        list.show();

        qint64 chars = 0;
        int rows = 0;
        fetchOnly(db, chars); // warm the server's cache
        std::vector<qint64> fetch, fill;
        for (int i = 0; i < kRuns; ++i) {
            fetch.push_back(fetchOnly(db, chars));
            fill.push_back(fetchAndFill(db, list, rows));
        }
        db.rollback();
        std::sort(fetch.begin(), fetch.end());
        std::sort(fill.begin(), fill.end());
        const qint64 bestFetch = fetch.front(), bestFill = fill.front();
        const qint64 midFetch = fetch[fetch.size() / 2], midFill = fill[fill.size() / 2];

        std::printf("list_fill: %d rows x %d columns (%lld characters)\n", rows, list.columnCountShown(),
                    static_cast<long long>(chars));
        std::printf("                     best of %d   median\n", kRuns);
        std::printf("  fetch only         %8.1f ms %8.1f ms\n", bestFetch / 1e6, midFetch / 1e6);
        std::printf("  fetch + list fill  %8.1f ms %8.1f ms\n", bestFill / 1e6, midFill / 1e6);
        const double median = double(midFill) / double(midFetch);
        std::printf("  ratio              %8.2f    %8.2f   (goal <= 1.25 on the median: %s)\n",
                    double(bestFill) / double(bestFetch), median, median <= 1.25 ? "met" : "NOT met");
        std::printf("check: %d of %d rows listed: %s\n", rows, kRows, rows == kRows ? "passed" : "FAILED");
        return rows == kRows ? 0 : 1;
    } catch (const DbError &e) {
        db.rollback();
        std::fprintf(stderr, "list_fill: %s\n", qPrintable(e.message()));
        return 2;
    }
}
