// Reading sheets to bills at scale: 100,000 customers, each month one
// pending sheet each (every 25th with a meter change to carry), listed on the
// reading-sheet page and submitted through its "提交全部", chunk by chunk.
//
// One month is billed per round, at one chunk size a round; the chunk sizes
// run there and back (100, 500, 2,000, 2,000, 500, 100 by default), so that
// the growth of the tables from month to month weighs on every size alike.
//
// Baseline, measured again before every round: a committed single-row INSERT
// (prepared, autocommit) into a table of the same catalog, by the same login,
// in the same cluster, which runs with fsync and synchronous_commit on
// (bench/billing/run). Printed per round: the chunk size, µs per bill, the
// INSERT's µs and their ratio; then per chunk size the best and median of its
// rounds (the best round's µs per bill with that same round's INSERT and
// ratio, never a time of one round against another round's baseline), the
// spread of the sizes' best per-bill costs (goal: within 15 %) and each
// size's median ratio against the goal (at most 0.8), every figure judged
// printed on the line of its verdict; the list and submission times and the
// peak RSS. After every round the result is checked: every sheet billed, one
// log row each, the ledger whole; a failed check ends the program with a
// status other than 0.
//
// The catalog is reached through the variables bench/billing/run exports
// (QNW_TEST_PGHOST, QNW_TEST_PGPORT, QNW_TEST_CATALOG, QNW_TEST_ROLE,
// QNW_TEST_ROLE_PASSWORD, QNW_TEST_OWNER, QNW_TEST_OWNER_PASSWORD).
#include "client/customers/readingpages.h"
#include "client/customers/readingsheets.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "common/database.h"
#include "common/messenger.h"
#include "common/runtimedir.h"
#include "common/text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// The benchmark's operator B01 收费员, every right, the fixed password below:
// the catalog takes a write only from a session bound to an operator who
// holds the right for it.
QString benchOperator(const Database &owner)
{
    const QString digest = text::passwordDigest(QStringLiteral("bench-operator"));
    owner.exec(QStringLiteral("insert into bx_manager (mnum, mname) select 'B01', '收费员' "
                              "where not exists (select 1 from bx_manager where upper(mnum) = 'B01')"));
    QStringList rights;
    for (int n = 1; n <= 27; ++n)
        rights << QStringLiteral("mck%1 = 1").arg(n);
    owner.exec(QStringLiteral("update bx_manager set mpass = ?, %1 where mnum = 'B01'").arg(rights.join(u',')),
               {digest});
    return digest;
}

ConnParams params(const char *user, const char *password)
{
    ConnParams p;
    p.host = qEnvironmentVariable("QNW_TEST_PGHOST");
    p.port = qEnvironmentVariable("QNW_TEST_PGPORT").toInt();
    p.catalog = qEnvironmentVariable("QNW_TEST_CATALOG");
    p.user = qEnvironmentVariable(user);
    p.password = qEnvironmentVariable(password);
    return p;
}

// Peak resident set of the process so far, in MB.
double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Answers every question with Yes and keeps the last message.
class YesMessenger : public Messenger {
public:
    Button show(const QString &, Icon, const QString &text, int buttons, Button) override
    {
        last = text;
        return (buttons & Yes) ? Yes : Ok;
    }
    QString last;
};

class Counting : public report::Progress {
public:
    void begin(const QString &, int) override {}
    bool advance(int done) override
    {
        last = done;
        ++chunks;
        return true;
    }
    void end() override {}
    int last = 0;
    int chunks = 0;
};

void seed(const Database &o, int customers)
{
    Transaction t(o);
    o.exec(QStringLiteral("insert into bx_type (tname, tmoney, tmin) values ('居民生活用水', 2.50, 5), ('商业经营用水', 3.80, 0)"));
    o.exec(QStringLiteral("insert into bx_other (oname, omoney, otype, isuse) values "
                          "('污水处理费', 0.80, 0, 1), ('水表维护费', 2.00, 1, 1), ('停用', 9, 1, 0)"));
    o.exec(QStringLiteral("insert into bx_znj (zisuse, ztype, zdate, zmoney) values (1, 0, 10, 0.50)"));
    o.exec(QStringLiteral("insert into bx_worker (wnum, wname) select lpad(g::text, 3, '0'), '抄表员' || g "
                          "from generate_series(1, 20) g"));
    o.exec(QStringLiteral(
        "insert into wa_user (usernum, username, tel, homework, watchnum, stnum, lastnum, type0, workerid, dates, "
        "lastdate) "
        "select 'U' || lpad(g::text, 7, '0'), '用户' || g, '1380000' || lpad((g % 10000)::text, 4, '0'), "
        "       '岚溪镇' || (g % 50 + 1) || '号街' || g || '号', 'W' || g, 100 + g % 50, 100 + g % 50, "
        "       (select min(tid) from bx_type) + g % 2, lpad((g % 20 + 1)::text, 3, '0'), '2024-01-05', "
        "       '2025-02-' || lpad((g % 28 + 1)::text, 2, '0') "
        "from generate_series(1, %1) g").arg(customers));
    // The baseline's table.
    o.exec(QStringLiteral("create table bench_insert (id serial primary key, usernum varchar(15) not null, "
                          "dts varchar(19) not null, n integer not null)"));
    o.exec(QStringLiteral("grant insert on bench_insert to %1").arg(qEnvironmentVariable("QNW_TEST_ROLE")));
    o.exec(QStringLiteral("grant usage on sequence bench_insert_id_seq to %1").arg(qEnvironmentVariable("QNW_TEST_ROLE")));
    t.commit();
}

// The readings of month ("yyyy-mm"): every 25th customer had his meter
// replaced on the last day of the month before (the final volume is owed,
// the new meter starts at 0), then every customer gets one pending sheet from
// his last reading, read in the month.
void seedMonth(const Database &o, const QString &month)
{
    Transaction t(o);
    const QString changeDay = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"))
                                  .addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    o.exec(QStringLiteral(
        "insert into wa_chnum (dates, optime, usernum, username, new_watchnum, old_watchnum, num, isover, chname, mnum) "
        "select ?, ? || ' 10:00:00', usernum, username, watchnum || 'N', watchnum, uid % 9, 0, '换表员', 'B01' "
        "from wa_user where uid % 25 = 0"),
        {changeDay, changeDay});
    o.exec(QStringLiteral(
        "update wa_user u set watchnum = c.new_watchnum, lastnum = 0, changenum = changenum + c.num "
        "from wa_chnum c where c.usernum = u.usernum and c.isover = 0 and c.dates = ?"),
        {changeDay});
    o.exec(QStringLiteral(
        "insert into wa_wnum (usernum, start_num, end_num, dates, ly, rets, wnum) "
        "select usernum, lastnum, lastnum + uid % 30, ? || '-' || lpad((uid % 28 + 1)::text, 2, '0'), 0, 0, "
        "       workerid from wa_user"),
        {month});
    t.commit();
    o.exec(QStringLiteral("analyze wa_user, wa_wnum, wa_chnum"));
}

// µs per committed single-row insert: prepared once, autocommit, the best
// of three runs of `count`.
double insertMicros(const Database &db, int count)
{
    const QString sql = QStringLiteral("insert into bench_insert (usernum, dts, n) values (?, ?, ?)");
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < count; ++i)
            db.execPrepared(sql, {QStringLiteral("U%1").arg(i, 7, 10, QLatin1Char('0')),
                                  QStringLiteral("2025-03-20 10:00:00"), i});
        best = qMin(best, double(t.nsecsElapsed()) / 1000.0 / count);
    }
    return best;
}

qint64 one(const Database &db, const QString &sql)
{
    return db.queryOne(sql)->integer(QStringLiteral("n"));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Round {
    int chunk = 0;
    QString month;
    double insertUs = 0;
    double billUs = 0;
    double listMs = 0;
    double submitS = 0;
};

} // namespace

int main(int argc, char **argv)
{
    runtimedir::ensure(); // Qt wants a private run-time directory
    QApplication app(argc, argv);
    const int customers = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.empty())
        sizes = {100, 500, 2000};
    if (customers <= 0 || std::any_of(sizes.begin(), sizes.end(), [](int c) { return c <= 0; })) {
        std::fprintf(stderr, "usage: billing [CUSTOMERS [CHUNK...]]\n");
        return 2;
    }
    // There and back: each size once while the tables are small, once while
    // they are large.
    std::vector<int> order = sizes;
    order.insert(order.end(), sizes.rbegin(), sizes.rend());
    constexpr double kRatioGoal = 0.8;
    constexpr double kSpreadGoal = 1.15;

    try {
        Database owner(QStringLiteral("bench-owner"));
        QString err;
        if (!owner.open(params("QNW_TEST_OWNER", "QNW_TEST_OWNER_PASSWORD"), &err))
            throw DbError(err);
        std::printf("seeding %d customers...\n", customers);
        std::fflush(stdout);
        seed(owner, customers);

        readings::registerPages(shell::dispatch());
        QTemporaryDir dir;
        shell::Services services;
        services.programDir = dir.path();
        services.endProgram = [] {};
        TForm1 form(services);
        if (!form.db().open(params("QNW_TEST_ROLE", "QNW_TEST_ROLE_PASSWORD"), &err))
            throw DbError(err);
        form.OperatorNum = QStringLiteral("B01");
        if (form.BindOperator(benchOperator(owner)) != QLatin1String("0"))
            throw DbError(QStringLiteral("B01 not bound"));
        YesMessenger yes;
        setMessenger(&yes);
        TSheetPage *page = TSheetPage::of(form);
        Counting progress;
        page->progress = &progress;
        const double rssStart = peakRssMb();

        std::vector<Round> rounds;
        bool ok = true;
        QDate month(2025, 3, 1);
        std::printf("%-6s %-8s %10s %10s %8s %9s %9s\n", "round", "month", "chunk", "us/bill", "INSERT",
                    "ratio", "submit");
        for (size_t i = 0; i < order.size(); ++i, month = month.addMonths(1)) {
            Round r;
            r.chunk = order[i];
            r.month = month.toString(QStringLiteral("yyyy-MM"));
            seedMonth(owner, r.month);
            const qint64 billsBefore = one(owner, QStringLiteral("select count(*) as n from wa_wnum where ly = 1"));
            const qint64 logsBefore = one(owner, QStringLiteral("select count(*) as n from wa_record where doin = '提交收费'"));

            r.insertUs = insertMicros(form.db(), 1000);
            page->chunkSize = r.chunk;
            progress.chunks = 0;
            QElapsedTimer t;
            t.start();
            if (!page->ListSheets(0, QString()))
                throw DbError(QStringLiteral("listing failed"));
            r.listMs = double(t.nsecsElapsed()) / 1e6;
            const int listed = page->ListView5->count();
            t.restart();
            page->BitBtn7Click();
            const double submitNs = double(t.nsecsElapsed());
            r.submitS = submitNs / 1e9;
            r.billUs = submitNs / 1000.0 / qMax(1, listed);
            rounds.push_back(r);
            std::printf("%-6zu %-8s %10d %8.1f us %7.1f us %8.3f %8.1f s\n", i + 1, qPrintable(r.month), r.chunk,
                        r.billUs, r.insertUs, r.billUs / r.insertUs, r.submitS);
            std::fflush(stdout);

            const qint64 bills = one(owner, QStringLiteral("select count(*) as n from wa_wnum where ly = 1")) - billsBefore;
            const qint64 logs =
                one(owner, QStringLiteral("select count(*) as n from wa_record where doin = '提交收费'")) - logsBefore;
            const bool roundOk = listed == customers && bills == customers && logs == customers
                && page->ListView5->count() == 0 && page->lastSubmit.refused.isEmpty();
            if (!roundOk) {
                std::printf("  CHECK FAILED: listed %d, billed %lld, log rows %lld, left listed %d\n", listed, bills,
                            logs, page->ListView5->count());
                std::printf("  last message: %s\n", qPrintable(yes.last.left(2000)));
                ok = false;
                break;
            }
        }
        const double rssEnd = peakRssMb();

        // Per chunk size: the best round (its µs per bill, its own INSERT and
        // their ratio) and the medians of µs per bill and of the rounds'
        // ratios.
        std::printf("\n%-10s %12s %12s %11s %12s %13s\n", "chunk", "best us", "its INSERT", "its ratio",
                    "median us", "median ratio");
        std::map<int, double> bestUs, medianRatio;
        for (int size : sizes) {
            std::vector<double> us, ratio;
            const Round *bestRound = nullptr;
            for (const Round &r : rounds)
                if (r.chunk == size) {
                    us.push_back(r.billUs);
                    ratio.push_back(r.billUs / r.insertUs);
                    if (!bestRound || r.billUs < bestRound->billUs)
                        bestRound = &r;
                }
            if (!bestRound)
                continue;
            bestUs[size] = bestRound->billUs;
            medianRatio[size] = median(ratio);
            std::printf("%-10d %9.1f us %9.1f us %11.3f %9.1f us %13.3f\n", size, bestRound->billUs,
                        bestRound->insertUs, bestRound->billUs / bestRound->insertUs, median(us), medianRatio[size]);
        }
        double lo = 1e300, hi = 0;
        for (const auto &[size, us] : bestUs) {
            lo = qMin(lo, us);
            hi = qMax(hi, us);
        }
        const double spread = bestUs.empty() ? 0 : hi / lo;
        std::printf("spread of the sizes' best us per bill: %.3f  (goal <= %.2f: %s)\n", spread, kSpreadGoal,
                    !bestUs.empty() && spread <= kSpreadGoal ? "met" : "NOT met");
        // The goal holds at every size, so the largest median ratio is the one judged.
        QStringList perSize;
        double worst = 0;
        for (const auto &[size, ratio] : medianRatio) {
            perSize << QStringLiteral("%1: %2").arg(size).arg(ratio, 0, 'f', 3);
            worst = qMax(worst, ratio);
        }
        std::printf("median ratio bill / INSERT, largest %.3f (%s)  (goal <= %.1f at every size: %s)\n", worst,
                    qPrintable(perSize.join(QStringLiteral(", "))), kRatioGoal,
                    !medianRatio.empty() && worst <= kRatioGoal ? "met" : "NOT met");
        std::printf("peak RSS: start %.1f MB, end %.1f MB\n", rssStart, rssEnd);

        const qint64 breaches = one(owner, QStringLiteral("select count(*) as n from ledger_violations()"));
        const qint64 carried = one(owner, QStringLiteral("select count(*) as n from wa_chnum where isover = 1"));
        const qint64 open = one(owner, QStringLiteral("select count(*) as n from wa_chnum where isover = 0"));
        std::printf("check: %zu rounds of %d bills, %lld meter changes carried (%lld open), %lld ledger breaches\n",
                    rounds.size(), customers, carried, open, breaches);
        ok = ok && breaches == 0 && open == 0;
        std::printf("%s\n", ok ? "check passed" : "CHECK FAILED");
        setMessenger(nullptr);
        return ok ? 0 : 1;
    } catch (const DbError &e) {
        std::fprintf(stderr, "billing: %s\n", qPrintable(e.message()));
        return 1;
    }
}
