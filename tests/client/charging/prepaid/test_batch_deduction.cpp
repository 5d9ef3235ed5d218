// The batch deduction: the run over a listed prepaid list with a fixed server
// time (successes, short balances passed over, a refusal in the middle, a
// database failure that stops the run, a cancel), and the page's handler
// (the question, a list of an earlier day made again first, the list made
// again afterwards, the summary).
#include "client/charging/prepaid/batchdeduct.h"
#include "client/foundation/report/listexport.h"
#include "feebills_window.h"

#include <QLabel>

using namespace fixture;
using namespace charging;

namespace {

// Answers advance() from a list (true when it runs out); records the calls.
class ScriptedProgress : public report::Progress {
public:
    void begin(const QString &label, int total) override
    {
        this->label = label;
        this->total = total;
    }
    bool advance(int done) override
    {
        advanced << done;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void end() override { ended = true; }

    QString label;
    int total = -1;
    QList<int> advanced;
    QList<bool> answers;
    bool ended = false;
};

// Three customers with bill A under R2 (due 51.63 as of 2011-08-15) and the
// balances 100.00, 51.63 and 51.62.
void seedThree(Env &env)
{
    Database &o = env.owner();
    const int balances[] = {10000, 5163, 5162};
    for (int i = 0; i < 3; ++i) {
        const QString c = QStringLiteral("000%1").arg(i + 1);
        addCustomer(o, {c});
        seed::addDeposit(o, c, Money::fromFen(balances[i]));
        addBillA(o, c, R2());
    }
}

std::vector<QStringList> prepaidRows(const Database &db)
{
    return listFeeBills(db, 43, kAsOf).rows;
}

BatchResult run(Env &env, const std::vector<QStringList> &rows, report::Progress &progress)
{
    return runBatchDeduction(env.cat.db(), rows, kServerTime, QStringLiteral("收费员甲"), QStringLiteral("A01"),
                             progress);
}

// Charged once (1.00) after the fee-free period: the same on any later day.
seed::LateFeeCopy Once() { return {true, lfkMonthly, 10, Money::fromYuan(1)}; }

QString monthsAgo(int back)
{
    const QDate d = QDate::currentDate().addMonths(-back);
    return QDate(d.year(), d.month(), 10).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

class TestBatchDeduction : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void deductsWhoCanPay();
    void refusalInTheMiddle();
    void failureStops();
    void cancel();
    void summary();
    void pageRun();
    void pageRelistsAnEarlierList();
    void pageAnsweredNo();
    void pageFailureStops();
};

void TestBatchDeduction::deductsWhoCanPay()
{
    Env env;
    seedThree(env);
    const auto rows = prepaidRows(env.cat.db());
    QCOMPARE(rows.size(), size_t(3));
    ScriptedProgress progress;
    const BatchResult r = run(env, rows, progress);
    QCOMPARE(r.succeeded, 2);
    QCOMPARE(r.failed, 0);
    QVERIFY(r.failures.isEmpty());
    QVERIFY(!r.cancelled && !r.stopped);
    // The third, one cent short, was never sent.
    QCOMPARE(progress.total, 2);
    QVERIFY(progress.ended);
    Database &o = env.owner();
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromFen(4837));
    QCOMPARE(balanceOf(o, QStringLiteral("0002")), Money());
    QCOMPARE(balanceOf(o, QStringLiteral("0003")), Money::fromFen(5162));
    // The list made again: the third only.
    const FeeBillsListing after = listFeeBills(env.cat.db(), 43, kAsOf);
    QCOMPARE(after.rows.size(), size_t(1));
    QCOMPARE(after.rows[0][fb::Usernum], QStringLiteral("0003"));
    QCOMPARE(after.volume, 15);
    QCOMPARE(after.due, Money::fromFen(5163));
    // The first customer's old figures again: refused, the balance stays.
    const BatchResult again = run(env, {rows[0]}, progress);
    QCOMPARE(again.succeeded, 0);
    QCOMPARE(again.failed, 1);
    QCOMPARE(again.failures, QStringList{QStringLiteral("0001:用户收费单已变化,请重新查询!")});
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromFen(4837));
    QNW_VERIFY_LEDGER(o);
}

void TestBatchDeduction::refusalInTheMiddle()
{
    Env env;
    seedThree(env);
    Database &o = env.owner();
    seed::addDeposit(o, QStringLiteral("0003"), Money::fromFen(1));
    auto rows = prepaidRows(env.cat.db());
    // The second customer's bills change after the listing: another
    // workstation paid them.
    seed::payUnpaidBills(o, QStringLiteral("0002"), {seed::PayBy::Cash, kServerTime});
    ScriptedProgress progress;
    const BatchResult r = run(env, rows, progress);
    QCOMPARE(r.succeeded, 2);
    QCOMPARE(r.failed, 1);
    QCOMPARE(r.failures, QStringList{QStringLiteral("0002:用户收费单已变化,请重新查询!")});
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromFen(4837));
    QCOMPARE(balanceOf(o, QStringLiteral("0003")), Money());
    QNW_VERIFY_LEDGER(o);
}

void TestBatchDeduction::failureStops()
{
    Env env;
    seedThree(env);
    Database &o = env.owner();
    seed::addDeposit(o, QStringLiteral("0003"), Money::fromFen(1));
    const auto rows = prepaidRows(env.cat.db());
    // Another connection holds the second customer's row; the run's
    // connection gives up waiting quickly.
    Database holder(QStringLiteral("batch-holder"));
    QString err;
    QVERIFY2(holder.open(env.cat.ownerParams(), &err), qPrintable(err));
    holder.begin();
    holder.exec(QStringLiteral("select 1 from wa_user where usernum = '0002' for update"));
    env.cat.db().exec(QStringLiteral("set lock_timeout = '100ms'"));
    ScriptedProgress progress;
    const BatchResult r = run(env, rows, progress);
    holder.rollback();
    QVERIFY(r.stopped);
    QCOMPARE(r.succeeded, 1);
    QCOMPARE(r.failed, 1);
    QCOMPARE(r.failures, QStringList{QStringLiteral("0002:数据正被其他工作站占用,本次操作没有保存,请稍后再试!")});
    QVERIFY(progress.ended);
    // The first is deducted, the third never tried.
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromFen(4837));
    QCOMPARE(balanceOf(o, QStringLiteral("0002")), Money::fromFen(5163));
    QCOMPARE(balanceOf(o, QStringLiteral("0003")), Money::fromFen(5163));
    QNW_VERIFY_LEDGER(o);
}

void TestBatchDeduction::cancel()
{
    Env env;
    seedThree(env);
    Database &o = env.owner();
    const auto rows = prepaidRows(env.cat.db());
    ScriptedProgress progress;
    // Cancelled while the first is being deducted: it completes, the second
    // is never started.
    progress.answers = {true, false};
    const BatchResult r = run(env, rows, progress);
    QVERIFY(r.cancelled);
    QCOMPARE(r.succeeded, 1);
    QCOMPARE(r.failed, 0);
    QCOMPARE(progress.advanced, (QList<int>{0, 1}));
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromFen(4837));
    QCOMPARE(balanceOf(o, QStringLiteral("0002")), Money::fromFen(5163));
    QNW_VERIFY_LEDGER(o);
}

void TestBatchDeduction::summary()
{
    BatchResult r;
    r.succeeded = 3;
    r.failed = 2;
    r.failures = {QStringLiteral("0002:用户收费单已变化,请重新查询!"), QStringLiteral("0005:数据库异常错误!")};
    QCOMPARE(batchSummary(r), QStringLiteral("本次扣款户数:5\r\n成功:3\r\n失败:2\r\n"
                                             "0002:用户收费单已变化,请重新查询!\r\n0005:数据库异常错误!"));
    QCOMPARE(batchSummary(BatchResult{}), QStringLiteral("本次扣款户数:0\r\n成功:0\r\n失败:0"));
}

void TestBatchDeduction::pageRun()
{
    // Through the page with the real server time: bills whose late fee is
    // the same on any day after the fee-free period.
    Env env;
    Database &o = env.owner();
    const int balances[] = {10000, 5250, 5249};
    for (int i = 0; i < 3; ++i) {
        const QString c = QStringLiteral("000%1").arg(i + 1);
        addCustomer(o, {c});
        seed::addDeposit(o, c, Money::fromFen(balances[i]));
        addBill(o, c, monthsAgo(3), 115, 15, Once());
    }
    env.setNow(QDateTime::currentDateTime());
    Window w(env);
    ScriptedProgress progress;
    w.page->progress = &progress;
    QVERIFY(w.list(43));
    w.page->P3_BAllKFClick();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示:数据量大时较慢"));
    QCOMPARE(env.fm.shown[0].text, QStringLiteral("你确定要执行[批量扣款]吗?"));
    QCOMPARE(env.fm.shown[0].buttons, int(Messenger::Yes | Messenger::No));
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Information);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("本次扣款户数:2\r\n成功:2\r\n失败:0"));
    // The list made again: the one short customer.
    QCOMPARE(w.rows().count(), 2);
    QCOMPARE(w.rows().caption(0), QStringLiteral("0003"));
    QCOMPARE(w.page->Label31->text(), QStringLiteral("查询到记录:[1]条"));
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromYuan(100) - Money::fromFen(5250));
    const auto days = o.queryOne(QStringLiteral("select count(distinct mdatetime) as n, min(mdatetime) as t from wa_mx"));
    // One server time for the whole run.
    QCOMPARE(days->integer(QStringLiteral("n")), 1);
    QNW_VERIFY_LEDGER(o);
}

void TestBatchDeduction::pageRelistsAnEarlierList()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromFen(5249));
    addBill(o, QStringLiteral("0001"), monthsAgo(3), 115, 15, Once());
    Window w(env);
    ScriptedProgress progress;
    w.page->progress = &progress;
    // Listed yesterday: one cent short then.
    env.setNow(QDateTime::currentDateTime().addDays(-1));
    QVERIFY(w.list(43));
    QCOMPARE(w.rows().cell(0, fb::Phone), QStringLiteral("52.49"));
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromFen(1));
    env.setNow(QDateTime::currentDateTime());
    w.page->P3_BAllKFClick();
    // Made again before the run, the customer is deducted.
    QCOMPARE(env.fm.lastText(), QStringLiteral("本次扣款户数:1\r\n成功:1\r\n失败:0"));
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money());
    QCOMPARE(w.rows().count(), 1);
    QCOMPARE(w.page->listedOn(), env.clock.at.date());
    QNW_VERIFY_LEDGER(o);
}

void TestBatchDeduction::pageAnsweredNo()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromYuan(100));
    addBill(o, QStringLiteral("0001"), monthsAgo(3), 115, 15, Once());
    env.setNow(QDateTime::currentDateTime());
    Window w(env);
    ScriptedProgress progress;
    w.page->progress = &progress;
    QVERIFY(w.list(43));
    env.fm.answers << Messenger::No;
    w.page->P3_BAllKFClick();
    QCOMPARE(env.fm.shown.size(), 1);
    QCOMPARE(progress.total, -1);
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromYuan(100));
    // Not on another code.
    QVERIFY(w.list(33));
    env.fm.clear();
    w.page->P3_BAllKFClick();
    QVERIFY(env.fm.shown.isEmpty());
}

void TestBatchDeduction::pageFailureStops()
{
    Env env;
    Database &o = env.owner();
    for (const char *c : {"0001", "0002", "0003"}) {
        addCustomer(o, {QString::fromLatin1(c)});
        seed::addDeposit(o, QString::fromLatin1(c), Money::fromYuan(100));
        addBill(o, QString::fromLatin1(c), monthsAgo(3), 115, 15, Once());
    }
    env.setNow(QDateTime::currentDateTime());
    Window w(env);
    ScriptedProgress progress;
    w.page->progress = &progress;
    QVERIFY(w.list(43));
    Database holder(QStringLiteral("batch-page-holder"));
    QString err;
    QVERIFY2(holder.open(env.cat.ownerParams(), &err), qPrintable(err));
    holder.begin();
    holder.exec(QStringLiteral("select 1 from wa_user where usernum = '0002' for update"));
    w.form->db().exec(QStringLiteral("set lock_timeout = '100ms'"));
    w.page->P3_BAllKFClick();
    holder.rollback();
    QCOMPARE(env.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown.last().icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.lastText(),
             QStringLiteral("本次扣款户数:2\r\n成功:1\r\n失败:1\r\n0002:数据正被其他工作站占用,本次操作没有保存,请稍后再试!"));
    // Listed again after the stop: the two not deducted.
    QCOMPARE(w.rows().count(), 3);
    QCOMPARE(w.rows().caption(0), QStringLiteral("0002"));
    QCOMPARE(w.rows().caption(1), QStringLiteral("0003"));
    QNW_VERIFY_LEDGER(o);
}

QTEST_MAIN(TestBatchDeduction)
#include "test_batch_deduction.moc"
