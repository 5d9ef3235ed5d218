// The deduction dialog offscreen on the fee-bills page: both modes, the
// balance check, a deduction that moves on to the next customer or closes
// after the last, refusals and failures that change nothing, the totals row
// kept right, navigation, the bank confirmation as of a settlement day and
// the receipt.
//
// A deduction is sent with the real server time, so its bills are dated
// from today, under a late-fee rule charged once (the same on any day after
// the fee-free period): a run across midnight changes nothing.
#include "client/charging/prepaid/kf_inmoney_dlg.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "feebills_window.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/support/dbproxy.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace fixture;
using namespace charging;

namespace {

// Charged once, 1.00, after the 10th of the month after the reading.
seed::LateFeeCopy Once() { return {true, lfkMonthly, 10, Money::fromYuan(1)}; }

// The day of the month `back` months before today, on the 10th.
QString monthsAgo(int back)
{
    const QDate d = QDate::currentDate().addMonths(-back);
    return QDate(d.year(), d.month(), 10).toString(QStringLiteral("yyyy-MM-dd"));
}

// A customer with bill A' (100 -> 115 three months ago: 37.50, 14.00, 1.00,
// due 52.50) and the balance given.
void addDebtor(Env &env, const QString &usernum, Money balance, const QString &name = QStringLiteral("张三"))
{
    Database &o = env.owner();
    addCustomer(o, {usernum, name, QStringLiteral("东街") + usernum});
    if (balance > Money())
        seed::addDeposit(o, usernum, balance);
    addBill(o, usernum, monthsAgo(3), 115, 15, Once());
}

struct Page {
    explicit Page(Env &env, int code = 43) : w(env)
    {
        env.setNow(QDateTime::currentDateTime());
        ok = w.list(code);
        dialog = &w.page->deductionDialog();
    }
    // The dialog opened on row `row` as "扣款" opens it (shown, not modal).
    void open(int row)
    {
        w.rows().selectRow(row);
        dialog->setMode(w.form->PageCode == 35 ? TKF_INmoneyDlg::Mode::Bank : TKF_INmoneyDlg::Mode::Deduction);
        dialog->LoadUnpaidBills();
        dialog->show();
    }
    Window w;
    bool ok = false;
    TKF_INmoneyDlg *dialog = nullptr;
};

} // namespace

class TestDeductionDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void modes();
    void loadsTheRow();
    void balanceCheck_data();
    void balanceCheck();
    void deductMovesOn();
    void lastCustomerCloses();
    void refusalChangesNothing();
    void databaseFailure();
    void sessionLost_data();
    void sessionLost();
    void failedLoad();
    void totalsWithZeroVolume();
    void navigation();
    void bankConfirmation();
    void impossibleSettlementDay();
    void receipt();
    void deductButtonOnThePage();
};

void TestDeductionDialog::modes()
{
    Env env;
    Page p(env);
    TKF_INmoneyDlg &d = *p.dialog;
    d.show();
    d.setMode(TKF_INmoneyDlg::Mode::Bank);
    QCOMPARE(d.windowTitle(), QStringLiteral("银行代扣确认"));
    QVERIFY(d.BitBtn4->isVisible() && !d.BitBtn1->isVisible());
    QVERIFY(d.Panel8->isVisible() && !d.Panel3->isVisible());
    QCOMPARE(d.Label10Caption->text(), QStringLiteral("结算日期"));
    QCOMPARE(d.Date1->date(), env.clock.at.date());
    QCOMPARE(d.BitBtn4->text(), QStringLiteral("代扣"));
    d.Date1->setDate(QDate(2011, 8, 20));
    d.setMode(TKF_INmoneyDlg::Mode::Deduction);
    QCOMPARE(d.windowTitle(), QStringLiteral("预存扣款"));
    QVERIFY(!d.BitBtn4->isVisible() && d.BitBtn1->isVisible());
    QVERIFY(!d.Panel8->isVisible() && d.Panel3->isVisible());
    QCOMPARE(d.Label10Caption->text(), QStringLiteral("预存余额"));
    QCOMPARE(d.BitBtn1->text(), QStringLiteral("扣款"));
    // The deduction mode leaves the settlement day alone.
    QCOMPARE(d.Date1->date(), QDate(2011, 8, 20));
    for (QPushButton *b : d.findChildren<QPushButton *>())
        QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
}

void TestDeductionDialog::loadsTheRow()
{
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    Database &o = env.owner();
    addBill(o, QStringLiteral("0001"), monthsAgo(2), 118, 5, Once());
    Page p(env);
    QVERIFY(p.ok);
    p.open(0);
    TKF_INmoneyDlg &d = *p.dialog;
    QCOMPARE(d.Edit2->text(), QStringLiteral("0001"));
    QCOMPARE(d.Edit3->text(), QStringLiteral("张三"));
    QCOMPARE(d.Edit4->text(), monthsAgo(2));
    QCOMPARE(d.Edit5->text(), QStringLiteral("抄表0001"));
    QCOMPARE(d.Edit6->text(), QStringLiteral("东街0001"));
    QCOMPARE(d.Edit11->text(), QStringLiteral("收费员甲"));
    QCOMPARE(d.Edit10->text(), QStringLiteral("100.00"));
    // Two bills and the totals row; the surcharge lines of both.
    QCOMPARE(d.ListView2->count(), 3);
    QCOMPARE(d.LV_OTHER->count(), 4);
    QCOMPARE(d.Edit1->text(), QStringLiteral("20"));
    QCOMPARE(d.Edit7->text(), QStringLiteral("50.00"));
    QCOMPARE(d.Edit9->text(), QStringLiteral("20.00"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("2.00"));
    QCOMPARE(d.Edit16->text(), QStringLiteral("72.00"));
    QCOMPARE(d.Edit12->text(), QStringLiteral("100.00-72.00"));
    QCOMPARE(d.Edit13->text(), QStringLiteral("28.00"));
    QVERIFY(d.BitBtn1->isEnabled());
    QVERIFY(!d.Label10->isVisible());
    QVERIFY(env.fm.shown.isEmpty());
}

void TestDeductionDialog::balanceCheck_data()
{
    QTest::addColumn<int>("balanceFen");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("covers") << 10000 << "47.50" << true;
    QTest::newRow("exactly") << 5250 << "0.00" << true;
    QTest::newRow("one cent short") << 5249 << "-0.01" << false;
}

void TestDeductionDialog::balanceCheck()
{
    QFETCH(int, balanceFen);
    QFETCH(QString, remaining);
    QFETCH(bool, enabled);
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromFen(balanceFen));
    Page p(env);
    QVERIFY(p.ok);
    p.open(0);
    TKF_INmoneyDlg &d = *p.dialog;
    QCOMPARE(d.Edit13->text(), remaining);
    QCOMPARE(d.Edit12->text(), Money::fromFen(balanceFen).toString() + QStringLiteral("-52.50"));
    QCOMPARE(d.BitBtn1->isEnabled(), enabled);
    QCOMPARE(d.Label10->isVisible(), !enabled);
    if (enabled)
        return;
    // The handler itself refuses too, and nothing is written.
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("用户余额不足以支付水费!")});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(countOf(env.owner(), QStringLiteral("select count(*) as n from wa_mx")), 0);
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDeductionDialog::deductMovesOn()
{
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    addDebtor(env, QStringLiteral("0002"), Money::fromYuan(60), QStringLiteral("李四"));
    addDebtor(env, QStringLiteral("0003"), Money::fromYuan(70), QStringLiteral("王五"));
    Page p(env);
    QVERIFY(p.ok);
    p.open(1);
    TKF_INmoneyDlg &d = *p.dialog;
    QCOMPARE(d.Edit2->text(), QStringLiteral("0002"));
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("收费完成!")});
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0002")), Money::fromFen(750));
    const auto m = env.owner().queryOne(QStringLiteral("select * from wa_mx"));
    QCOMPARE(m->integer(QStringLiteral("type0")), 1);
    QCOMPARE(m->money(QStringLiteral("kf_money")), Money::fromFen(5250));
    QCOMPARE(m->text(QStringLiteral("znjdate")), m->text(QStringLiteral("mdatetime")).left(10));
    // The settled row is gone, the dialog shows the next customer, the
    // totals row and the count follow.
    ReportList &l = p.w.rows();
    QCOMPARE(l.count(), 3);
    QCOMPARE(l.caption(0), QStringLiteral("0001"));
    QCOMPARE(l.caption(1), QStringLiteral("0003"));
    QCOMPARE(l.currentRow(), 1);
    QCOMPARE(d.Edit2->text(), QStringLiteral("0003"));
    QCOMPARE(d.Edit10->text(), QStringLiteral("70.00"));
    QVERIFY(d.isVisible());
    QCOMPARE(l.cell(2, fb::Volume), QStringLiteral("30"));
    QCOMPARE(l.cell(2, fb::Due), QStringLiteral("105"));
    QCOMPARE(p.w.page->Label31->text(), QStringLiteral("查询到记录:[2]条"));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDeductionDialog::lastCustomerCloses()
{
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    addDebtor(env, QStringLiteral("0002"), Money::fromYuan(60));
    Page p(env);
    QVERIFY(p.ok);
    p.open(1);
    p.dialog->BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("收费完成!")});
    QVERIFY(!p.dialog->isVisible());
    QCOMPARE(p.dialog->result(), int(QDialog::Accepted));
    ReportList &l = p.w.rows();
    QCOMPARE(l.count(), 2);
    QCOMPARE(l.caption(0), QStringLiteral("0001"));
    QVERIFY(l.isTotalsRow(1));
    QCOMPARE(l.cell(1, fb::Due), QStringLiteral("52.5"));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDeductionDialog::refusalChangesNothing()
{
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    addDebtor(env, QStringLiteral("0002"), Money::fromYuan(60));
    Page p(env);
    QVERIFY(p.ok);
    p.open(0);
    // Another workstation took a deposit meanwhile.
    seed::addDeposit(env.owner(), QStringLiteral("0001"), Money::fromYuan(5));
    const QStringList before = p.w.rows().rowCells(2);
    p.dialog->BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("用户余额已变化,请重新查询!")});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(p.w.rows().count(), 3);
    QCOMPARE(p.w.rows().rowCells(2), before);
    QCOMPARE(p.w.rows().currentRow(), 0);
    QCOMPARE(p.dialog->Edit2->text(), QStringLiteral("0001"));
    QVERIFY(p.dialog->isVisible());
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0001")), Money::fromYuan(105));
    QCOMPARE(countOf(env.owner(), QStringLiteral("select count(*) as n from wa_mx")), 0);
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDeductionDialog::databaseFailure()
{
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    Page p(env);
    QVERIFY(p.ok);
    p.open(0);
    Database holder(QStringLiteral("deduction-holder"));
    QString err;
    QVERIFY2(holder.open(env.cat.ownerParams(), &err), qPrintable(err));
    holder.begin();
    holder.exec(QStringLiteral("select 1 from wa_user where usernum = '0001' for update"));
    p.w.form->db().exec(QStringLiteral("set lock_timeout = '100ms'"));
    p.dialog->BitBtn1Click();
    holder.rollback();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("数据正被其他工作站占用,本次操作没有保存,请稍后再试!")});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(p.w.rows().count(), 2);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0001")), Money::fromYuan(100));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDeductionDialog::sessionLost_data()
{
    // answerLost: the connection drops after the deduction reached the
    // catalog; else the database cannot be reached when it is sent.
    QTest::addColumn<bool>("answerLost");
    QTest::newRow("never sent") << false;
    QTest::newRow("answer lost") << true;
}

// A deduction that never left changes nothing and says so; once the database
// is back it goes once. One whose answer was lost is stored once, the dialog
// says the result is not known and shows the catalog's state (the balance,
// no bills left, the row gone from the list), and "扣款" again deducts
// nothing.
void TestDeductionDialog::sessionLost()
{
    QFETCH(bool, answerLost);
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    addDebtor(env, QStringLiteral("0002"), Money::fromYuan(60), QStringLiteral("李四"));
    Page p(env);
    QVERIFY(p.ok);
    testsupport::DbProxy proxy(env.cat.params().host, env.cat.params().port);
    QString err;
    QVERIFY2(p.w.form->db().open(proxy.through(env.cat.params()), &err), qPrintable(err));
    QCOMPARE(p.w.form->BindOperator(testsupport::testPasswordDigest()), QStringLiteral("0"));
    p.open(0);
    TKF_INmoneyDlg &d = *p.dialog;
    QCOMPARE(d.Edit2->text(), QStringLiteral("0001"));
    QVERIFY(d.BitBtn1->isEnabled());
    const auto payments = [&env] { return countOf(env.owner(), QStringLiteral("select count(*) as n from wa_mx")); };
    if (answerLost)
        proxy.cutAfter("0001");
    else
        proxy.refuseAll();
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{answerLost ? QStringLiteral("数据库连接中断,无法确认本次操作是否完成,请先查询记录再操作!")
                                                    : QStringLiteral("数据库连接失败,本次操作没有保存,请稍后重试!")});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    ReportList &l = p.w.rows();
    if (!answerLost) {
        QCOMPARE(payments(), 0);
        QCOMPARE(balanceOf(env.owner(), QStringLiteral("0001")), Money::fromYuan(100));
        QCOMPARE(l.count(), 3);
        QCOMPARE(d.Edit2->text(), QStringLiteral("0001"));
        QCOMPARE(d.sheet().BillCount(), 1);
        QVERIFY(d.BitBtn1->isEnabled());
        proxy.admit();
        env.fm.clear();
        d.BitBtn1Click();
        QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("收费完成!")});
        QCOMPARE(payments(), 1);
        QCOMPARE(balanceOf(env.owner(), QStringLiteral("0001")), Money::fromFen(4750));
        QNW_VERIFY_LEDGER(env.owner());
        return;
    }
    QCOMPARE(proxy.cuts(), 1);
    QCOMPARE(payments(), 1);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0001")), Money::fromFen(4750));
    // The catalog's state on screen: the balance, no bill left to settle,
    // the row gone from the list with its totals.
    QCOMPARE(d.Edit2->text(), QStringLiteral("0001"));
    QCOMPARE(d.Edit10->text(), QStringLiteral("47.50"));
    QVERIFY(d.sheet().Complete && !d.sheet().HasBills());
    QVERIFY(!d.BitBtn1->isEnabled());
    QCOMPARE(l.count(), 2);
    QCOMPARE(l.caption(0), QStringLiteral("0002"));
    QVERIFY(l.isTotalsRow(1));
    QCOMPARE(l.cell(1, fb::Due), QStringLiteral("52.5"));
    env.fm.clear();
    d.BitBtn1Click();
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(payments(), 1);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0001")), Money::fromFen(4750));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDeductionDialog::failedLoad()
{
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    addDebtor(env, QStringLiteral("0002"), Money::fromYuan(100));
    Page p(env);
    QVERIFY(p.ok);
    p.open(0);
    QVERIFY(p.dialog->BitBtn1->isEnabled());
    // The second customer's bill became unreadable after the listing.
    env.owner().exec(QStringLiteral("update wa_wnum set only_money = 'NaN' where usernum = '0002'"));
    p.dialog->SpeedButton9Click();
    QCOMPARE(p.dialog->Edit2->text(), QStringLiteral("0002"));
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("数据库异常错误!")});
    // Nothing of the first customer stays, nothing can be settled.
    QCOMPARE(p.dialog->ListView2->count(), 0);
    QVERIFY(p.dialog->Edit16->text().isEmpty());
    QVERIFY(!p.dialog->BitBtn1->isEnabled());
    QVERIFY(!p.dialog->BitBtn5->isEnabled());
}

void TestDeductionDialog::totalsWithZeroVolume()
{
    // What stays after a settle has volume 0 but a fixed surcharge: the
    // totals row keeps that customer's due.
    Env env;
    Database &o = env.owner();
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    seed::CustomerSpec s;
    s.usernum = QStringLiteral("0002");
    s.startReading = 100;
    seed::addCustomer(o, s);
    seed::addDeposit(o, QStringLiteral("0002"), Money::fromYuan(10));
    seed::BillSpec b;
    b.date = monthsAgo(3);
    b.endReading = 100;
    b.surcharge = Money::fromYuan(2);
    b.rule = Once();
    seed::addUnpaidBill(o, QStringLiteral("0002"), b);
    Page p(env);
    QVERIFY(p.ok);
    ReportList &l = p.w.rows();
    QCOMPARE(l.cell(2, fb::Volume), QStringLiteral("15"));
    QCOMPARE(l.cell(1, fb::Due), QStringLiteral("3.00"));
    p.open(0);
    p.dialog->BitBtn1Click();
    QCOMPARE(l.count(), 2);
    QCOMPARE(l.cell(1, fb::Volume), QStringLiteral("0"));
    QCOMPARE(l.cell(1, fb::Due), QStringLiteral("3"));
    QCOMPARE(p.dialog->Edit2->text(), QStringLiteral("0002"));
    QNW_VERIFY_LEDGER(o);
}

void TestDeductionDialog::navigation()
{
    Env env;
    for (const char *c : {"0001", "0002", "0003"})
        addDebtor(env, QString::fromLatin1(c), Money::fromYuan(100));
    Page p(env);
    QVERIFY(p.ok);
    TKF_INmoneyDlg &d = *p.dialog;
    ReportList &l = p.w.rows();
    // Nothing selected: the buttons do nothing.
    l.clearSelectionRow();
    d.SpeedButton12Click();
    QCOMPARE(l.currentRow(), -1);
    QVERIFY(d.Edit2->text().isEmpty());
    p.open(1);
    d.SpeedButton9Click();
    QCOMPARE(d.Edit2->text(), QStringLiteral("0003"));
    // No further than the last customer, never onto the totals row.
    d.SpeedButton9Click();
    QCOMPARE(l.currentRow(), 2);
    d.SpeedButton5Click();
    QCOMPARE(d.Edit2->text(), QStringLiteral("0001"));
    d.SpeedButton8Click();
    QCOMPARE(l.currentRow(), 0);
    d.SpeedButton12Click();
    QCOMPARE(d.Edit2->text(), QStringLiteral("0003"));
    d.SpeedButton8Click();
    QCOMPARE(d.Edit2->text(), QStringLiteral("0002"));
    QCOMPARE(d.SpeedButton5->objectName(), QStringLiteral("SpeedButton5"));
    QVERIFY(env.fm.shown.isEmpty());
}

void TestDeductionDialog::bankConfirmation()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001"), QStringLiteral("张三"), QStringLiteral("东街1号"), true});
    addCustomer(o, {QStringLiteral("0002"), QStringLiteral("李四"), QStringLiteral("东街2号"), true});
    const qint64 a = addBillA(o, QStringLiteral("0001"), R1());
    addBillA(o, QStringLiteral("0002"), R1());
    Page p(env, 35);
    QVERIFY(p.ok);
    p.open(0);
    TKF_INmoneyDlg &d = *p.dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("银行代扣确认"));
    QCOMPARE(d.Edit10->text(), env.clock.at.date().toString(QStringLiteral("yyyy-MM-dd")));
    // A settlement day picked, then "计算": the late fee follows it.
    d.Date1->setDate(QDate(2011, 8, 20));
    d.BitBtn3Click();
    QCOMPARE(d.Edit10->text(), QStringLiteral("2011-08-20"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("5.00"));
    QCOMPARE(d.Edit16->text(), QStringLiteral("56.50"));
    d.Date1->setDate(QDate(2011, 8, 10));
    d.BitBtn3Click();
    QCOMPARE(d.Edit8->text(), QStringLiteral("0.00"));
    d.Date1->setDate(QDate(2011, 8, 20));
    d.BitBtn3Click();
    QVERIFY(d.BitBtn4->isEnabled());
    d.BitBtn4Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("银行代扣确认完成!")});
    const auto m = o.queryOne(QStringLiteral("select * from wa_mx"));
    QCOMPARE(m->integer(QStringLiteral("type0")), 2);
    QCOMPARE(m->text(QStringLiteral("znjdate")), QStringLiteral("2011-08-20"));
    QCOMPARE(m->money(QStringLiteral("znj_money")), Money::fromYuan(5));
    QCOMPARE(m->money(QStringLiteral("all_money")), Money::fromFen(5650));
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_kkva where nid = ?"), {a}), 1);
    // On to the next customer, as of the same settlement day.
    QCOMPARE(d.Edit2->text(), QStringLiteral("0002"));
    QCOMPARE(d.Edit16->text(), QStringLiteral("56.50"));
    QCOMPARE(p.w.rows().count(), 2);
    QNW_VERIFY_LEDGER(o);
}

// A settlement day the calendar has not, typed as the operator types it,
// computes nothing: "计算" keeps the sheet of the day it was computed for
// (the day a confirmation sends), the next customer gets no sheet to
// confirm, and nothing is recorded under a day nobody chose.
void TestDeductionDialog::impossibleSettlementDay()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001"), QStringLiteral("张三"), QStringLiteral("东街1号"), true});
    addCustomer(o, {QStringLiteral("0002"), QStringLiteral("李四"), QStringLiteral("东街2号"), true});
    addBillA(o, QStringLiteral("0001"), R1());
    addBillA(o, QStringLiteral("0002"), R1());
    Page p(env, 35);
    QVERIFY(p.ok);
    p.open(0);
    TKF_INmoneyDlg &d = *p.dialog;
    d.Date1->setDate(QDate(2011, 8, 20));
    d.BitBtn3Click();
    QCOMPARE(d.Edit10->text(), QStringLiteral("2011-08-20"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("5.00"));
    for (const QString &digits : dayfield::kImpossibleDays) {
        env.fm.clear();
        dayfield::type(d.Date1, digits);
        d.BitBtn3Click();
        QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("银行代扣结算日期不正确!")});
        QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
        QCOMPARE(d.Date1->text(), dayfield::dayText(digits));
        QVERIFY(d.Date1->isWrong());
        QCOMPARE(d.Edit10->text(), QStringLiteral("2011-08-20"));
        QCOMPARE(d.Edit8->text(), QStringLiteral("5.00"));
        QCOMPARE(d.Edit16->text(), QStringLiteral("56.50"));
    }
    // The next customer is not reckoned as of a day nobody chose: he shows
    // with no sheet, and there is nothing to confirm.
    env.fm.clear();
    d.SpeedButton9Click();
    QCOMPARE(d.Edit2->text(), QStringLiteral("0002"));
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("银行代扣结算日期不正确!")});
    QCOMPARE(d.ListView2->count(), 0);
    QCOMPARE(d.Edit16->text(), QString());
    QVERIFY(!d.BitBtn4->isEnabled());
    d.BitBtn4Click();
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_mx")), 0);
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_kkva")), 0);
    // A real day typed computes again.
    dayfield::type(d.Date1, QStringLiteral("20110820"));
    d.BitBtn3Click();
    QCOMPARE(d.Edit10->text(), QStringLiteral("2011-08-20"));
    QCOMPARE(d.Edit16->text(), QStringLiteral("56.50"));
    QVERIFY(d.BitBtn4->isEnabled());
    QNW_VERIFY_LEDGER(o);
}

void TestDeductionDialog::receipt()
{
    if (!testsupport::havePdfToText())
        QSKIP("pdftotext is missing");
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0002"), QStringLiteral("李四"), QStringLiteral("东街2号"), true});
    addBill(o, QStringLiteral("0002"), monthsAgo(3), 115, 15, Once());
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    {
        Page p(env);
        QVERIFY(p.ok);
        p.open(0);
        p.dialog->BitBtn5Click();
    }
    {
        Page p(env, 35);
        QVERIFY(p.ok);
        p.open(0);
        p.dialog->BitBtn5Click();
    }
    QCOMPARE(capture.files.size(), 2);
    const QString deduction = testsupport::compact(testsupport::pdfText(capture.files[0]));
    for (const char *s : {"岚溪自来水公司收款收据", "姓名:张三(户号:0001)", "缴费方式:预存扣款", "合计：伍拾贰元伍角",
                          "￥52.50", "抄表员:抄表0001", "收款员:收费员甲"})
        QVERIFY2(deduction.contains(QString::fromUtf8(s)), qPrintable(QString::fromUtf8(s) + u'\n' + deduction));
    const QString bank = testsupport::compact(testsupport::pdfText(capture.files[1]));
    QVERIFY2(bank.contains(QStringLiteral("缴费方式:银行代扣")), qPrintable(bank));
    QVERIFY(bank.contains(QStringLiteral("姓名:李四(户号:0002)")));
}

void TestDeductionDialog::deductButtonOnThePage()
{
    // "扣款" opens the dialog on a customer row only; the row's customer
    // comes up in the mode of the code.
    Env env;
    addDebtor(env, QStringLiteral("0001"), Money::fromYuan(100));
    Page p(env);
    QVERIFY(p.ok);
    QVERIFY(shell::dispatch().has(QStringLiteral("P3_BKF")));
    QVERIFY(shell::dispatch().has(QStringLiteral("P3_BAllKF")));
    QString title, customer;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (p.dialog->isVisible()) {
            title = p.dialog->windowTitle();
            customer = p.dialog->Edit2->text();
            p.dialog->reject();
        }
    });
    // The totals row selected: nothing opens.
    p.w.rows().selectRow(1);
    p.w.page->P3_BKFClick();
    QVERIFY(title.isEmpty());
    p.w.rows().selectRow(0);
    closer.start();
    p.w.page->P3_BKFClick();
    closer.stop();
    QCOMPARE(title, QStringLiteral("预存扣款"));
    QCOMPARE(customer, QStringLiteral("0001"));
}

QTEST_MAIN(TestDeductionDialog)
#include "test_deduction_dialog.moc"
