// The statistics agree with the records page, read through the records
// page's own listing code: per day, collector and kind the collections are
// the payments listed under code 34, the deposits those of code 42, the
// balance refunds those of code 63 with "预存余额", the window cash the cash
// payments less their balance parts; per month the yearly ledger's columns
// are the month's payments, bank payments and deductions (code 45). An undone
// payment leaves both alike.
#include "statistics_env.h"

#include "client/charging/records/records_page.h"
#include "client/charging/statistics/statistics_reports.h"

#include <QtTest>

#include <map>

using namespace stattest;
using namespace statistics;

namespace {

using Key = std::pair<QString, QString>; // collector name, kind text
using Sums = std::map<Key, Money>;

// Cells of a records row: 0 customer, 3 collector, 4 amount, 7 kind text.
constexpr int kMan = 3, kAmount = 4, kKind = 7;

// The amounts a records listing of one code shows for [from, to], summed
// by collector and, where the code has one, kind.
Sums listed(const Database &db, int code, const QDate &from, const QDate &to, std::optional<int> kind = {})
{
    records::RecordFilter f;
    f.from = from;
    f.to = to;
    f.kind = kind;
    Sums sums;
    for (const QStringList &row : records::queryRecords(db, code, f).rows) {
        const bool kinds = code == 34 || code == 61 || code == 63;
        const Key key{row.value(kMan), kinds ? row.value(kKind) : QString()};
        sums[key] += Money::parse(row.value(kAmount)).value_or(Money::fromFen(-999999999));
    }
    return sums;
}

// The sums of one collector over every kind, or of one kind.
Money collector(const Sums &s, const QString &man, const QString &kind = QString())
{
    Money m;
    for (const auto &[key, amount] : s)
        if (key.first == man && (kind.isEmpty() || key.second == kind))
            m += amount;
    return m;
}

Money total(const Sums &s, const QString &kind = QString())
{
    Money m;
    for (const auto &[key, amount] : s)
        if (kind.isEmpty() || key.second == kind)
            m += amount;
    return m;
}

Money money(const QString &text) { return Money::parse(text).value_or(Money::fromFen(-888888888)); }

// Reconciles every day of the month of `month` and the month itself; what
// does not agree is returned as text (empty: all agree). `seen` counts the
// report rows compared.
QStringList reconcile(const Database &db, const QDate &month, int *seen = nullptr)
{
    QStringList faults;
    const auto check = [&faults](const QString &what, Money report, Money records) {
        if (report != records)
            faults << QStringLiteral("%1: report %2, records %3").arg(what, report.toString(), records.toString());
    };
    const QString cash = records::paymentTypeText(records::ptCash);
    const QString deduction = records::paymentTypeText(records::ptPrepayDeduction);
    const QString bank = records::paymentTypeText(records::ptBankDeduction);
    const QDate first(month.year(), month.month(), 1);
    const QDate last = first.addMonths(1).addDays(-1);
    int rows = 0;

    // Collections per day, collector and kind: every listed payment and no
    // other.
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        const Sums payments = listed(db, 34, d, d);
        Sums reported;
        for (const QStringList &r : collectionRows(db, d, Period::Day)) {
            if (r[0] == ReportList::kTotalsCaption)
                continue;
            reported[{r[2], r[3]}] += money(r[7]);
            ++rows;
        }
        for (const auto &[key, amount] : payments)
            check(QStringLiteral("%1 %2 %3 allmn").arg(d.toString(Qt::ISODate), key.first, key.second),
                  reported.count(key) ? reported.at(key) : Money(), amount);
        for (const auto &[key, amount] : reported)
            if (!payments.count(key))
                check(QStringLiteral("%1 %2 %3 allmn").arg(d.toString(Qt::ISODate), key.first, key.second), amount,
                      Money());
    }

    // Cash per day and collector.
    Money windowCash;
    for (const QStringList &r : cashRows(db, first, Period::Day)) {
        if (r[0] == ReportList::kTotalsCaption) {
            windowCash = money(r[4]);
            continue;
        }
        ++rows;
        const QDate d = QDate::fromString(r[0], Qt::ISODate);
        const QString man = r[2];
        const QString day = r[0];
        const Sums payments = listed(db, 34, d, d);
        // What the collector's deductions took from balances, less the
        // payments made from a balance: the balance parts of counter payments.
        const Money balanceParts = collector(listed(db, 45, d, d), man) - collector(payments, man, deduction);
        check(day + u' ' + man + QStringLiteral(" Wmoneys"), money(r[4]), collector(payments, man, cash) - balanceParts);
        check(day + u' ' + man + QStringLiteral(" Inmoneys"), money(r[6]), collector(listed(db, 42, d, d), man));
        check(day + u' ' + man + QStringLiteral(" Outmoneys"), -money(r[8]),
              collector(listed(db, 63, d, d, int(records::ptPrepayment)), man));
    }

    // The month in the yearly ledger.
    const ReportRows ledger = ledgerRows(db, month.year(), LedgerView::Charges);
    const QStringList &m = ledger[size_t(month.month() - 1)];
    const Sums payments = listed(db, 34, first, last);
    check(QStringLiteral("m4"), money(m[7]), total(payments));
    check(QStringLiteral("m3"), money(m[6]), total(payments, bank));
    check(QStringLiteral("m2"), money(m[5]), total(listed(db, 45, first, last)));
    check(QStringLiteral("m1"), money(m[4]), windowCash);
    if (seen)
        *seen = rows;
    return faults;
}

} // namespace

class TestStatisticsReconcile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void reportsAgreeWithTheRecords();
};

void TestStatisticsReconcile::reportsAgreeWithTheRecords()
{
    Env env;
    env.fixture();
    const Database &db = env.cat.db();
    const QDate march(2012, 3, 1);
    int seen = 0;
    QCOMPARE(reconcile(db, march, &seen), QStringList());
    // Four collections and three cash rows were compared.
    QCOMPARE(seen, 7);

    // 王五's cash payment of C0001 undone on the 17th: it leaves the
    // collections, the cash and the ledger of the 16th as it leaves the
    // records, and the refund of it is no balance refund.
    const auto mid = db.queryOne(QStringLiteral("select mid, all_money::text as amount from wa_mx where usernum = 'C0001'"));
    QVERIFY(mid);
    env.clockAt(QStringLiteral("2012-03-17 09:00:00"));
    const ProcResult r = db.callProc(
        QStringLiteral("exit_wmoney"),
        {mid->text(QStringLiteral("mid")), kWang.name, kWang.mnum, QStringLiteral("2012-03-17 09:00:00"),
         QStringLiteral("0"), QStringLiteral("抄表错误"), mid->text(QStringLiteral("amount"))});
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(reconcile(db, march, &seen), QStringList());
    QCOMPARE(seen, 6);
    QCOMPARE(joined(cashRows(db, march, Period::Day)).last(), QStringLiteral("合计:///1/10.20/3/355.00/1/-50.00/315.20"));
    QCOMPARE(joined(collectionRows(db, QDate(2012, 3, 16), Period::Day)).last(),
             QStringLiteral("合计:////35.00/15.20/0.00/50.20/14/"));
    // Its bill is a reading sheet again: no longer billed in February.
    const QStringList ledger = joined(ledgerRows(db, 2012, LedgerView::Charges));
    QCOMPARE(ledger.at(1), QStringLiteral("2012-02/20/12/8/0.00/0.00/0.00/0.00/60.00%/"));
    QCOMPARE(ledger.at(2), QStringLiteral("2012-03/14/14/0/10.20/40.00/96.10/146.30/100%/"));
    QNW_VERIFY_LEDGER(env.cat.owner());
}

QTEST_GUILESS_MAIN(TestStatisticsReconcile)
#include "test_statistics_reconcile.moc"
