// The cash dialog offscreen against the real catalog: finding customers,
// loading a sheet (and the loads that fail), the cash to pay, the change,
// the prints, charging through windows_money and win_and_kf_money with their
// questions and refusals, and navigation code 31.
//
// The catalog charges as of the server's day, so the bills here are dated
// from today and the session keeps the real clock (except where a test
// moves it on purpose).
#include "charging_env.h"

#include "client/charging/counter/windows_dlg.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/client/foundation/shell/shellfakes.h"
#include "tests/support/dbproxy.h"
#include "tests/support/fakemessenger.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace chargetest;
using charging::changeText;
using charging::counterDue;
using testsupport::checkLedger;

namespace {

// Parses a decimal literal into Money and dereferences the result unchecked, so only literals that
// parse are passed.
Money yuan(const char *text)
{
    return *Money::parse(QString::fromLatin1(text));
}

// Compared whole, including its \r\n line breaks, against what a search with no result shows.
const QString kNothingFound = QStringLiteral("查询不到用户信息,有以下可能:\r\n---------------------------\r\n"
                                             "(1)用户不存在\r\n(2)用户没有抄表单\r\n(1)属于[银行代扣]用户\r\n");
// Shown when a load fails: a bad price, a malformed surcharge detail, or a closed connection.
const QString kDbFailure = QStringLiteral("数据库异常错误!");
// Shown when the charge could not be sent at all; kNotKnown when it was sent but its answer never
// came back.
const QString kNotSaved = QStringLiteral("数据库连接失败,本次操作没有保存,请稍后重试!");
const QString kNotKnown = QStringLiteral("数据库连接中断,无法确认本次操作是否完成,请先查询记录再操作!");
// Shown on load when the balance pays the whole due, in which case charging stays off.
const QString kCovered = QStringLiteral("用户余额足够支付水费,请转到[预存扣款]处执行扣费.");

// The twentieth of the month `back` months before this one.
QString readDay(int back)
{
    // addMonths keeps the date valid and the day is then forced to 20. Every bill is therefore
    // read on the 20th, one or more whole months back from today.
    const QDate d = QDate::currentDate().addMonths(-back);
    return QDate(d.year(), d.month(), 20).toString(QStringLiteral("yyyy-MM-dd"));
}

// Members are built in declaration order, so the catalog exists before the session connects, and
// they are destroyed in reverse. The dialog goes first and the session goes before the proxy it
// may be talking through.
struct Dialog {
    Env env;
    // The session's local clock. workstationCalendarPlaysNoPart moves it by a day to show that
    // only the catalog's clock counts.
    TestClock clock;
    QTemporaryDir dir;
    FakeMessenger fm;
    // Between the session and the catalog when asked for.
    std::unique_ptr<testsupport::DbProxy> proxy;
    Session session{QStringLiteral("cash-dialog-session")};
    std::unique_ptr<TWindows_Dlg> dlg;

    // throughProxy: the session goes through a proxy and is bound as a
    // logged-in workstation's is (again after a reopen).
    explicit Dialog(bool throughProxy = false)
    {
        // Set before any connection, so every reading of the workstation time in the session goes
        // through clock.
        session.setLocalClock(&clock);
        QString err;
        if (throughProxy) {
            // The proxy forwards to the catalog's host and port. through() gives connection
            // parameters that point at the proxy instead.
            proxy = std::make_unique<testsupport::DbProxy>(env.cat.params().host, env.cat.params().port);
            session.OperatorNum = QStringLiteral("T01");
            // BindOperator answers "0" on success. Any other answer, or a failed open, throws, so
            // no test runs with an unbound session.
            if (!session.db().open(proxy->through(env.cat.params()), &err)
                || session.BindOperator(testsupport::testPasswordDigest()) != QLatin1String("0"))
                throw DbError(QStringLiteral("no session through the proxy: ") + err);
        } else if (!testsupport::openBound(session.db(), env.cat.params(), &err)) {
            throw DbError(err);
        }
        // Set before the dialog is built and shown, so the collector field shows 李四 from the
        // start.
        session.OperatorNum = QStringLiteral("T01");
        session.OperatorName = QStringLiteral("李四");
        session.UnitName = QStringLiteral("岚溪水厂");
        dlg = std::make_unique<TWindows_Dlg>(session);
        // FormShow empties the customer fields. Tests call it again after FormClose to see that
        // reset.
        dlg->FormShow();
    }

    // A customer of the fixture with one bill of volume `volume` (no late
    // fee), read last month, and the bill's surcharge; returns the bill's nid.
    qint64 customerWithBill(const QString &usernum, int volume, Money surcharge,
                            const QString &name = QStringLiteral("测试用户"))
    {
        // The address is "幸福路" plus the number, so an address search for "幸福路A00" finds every A00x
        // customer.
        env.addCustomer(usernum, name, QStringLiteral("幸福路") + usernum);
        testsupport::seed::BillSpec spec;
        spec.date = readDay(1);
        // With the opening reading at 100, a volume of 10 ends at 110.
        spec.endReading = 100 + volume;
        spec.surcharge = surcharge;
        return testsupport::seed::addUnpaidBill(env.owner(), usernum, spec);
    }

    // Finds usernum by number and double-clicks its row.
    void load(const QString &usernum)
    {
        // Index 0 searches by customer number, which matches exactly.
        dlg->ComboBox1->setCurrentIndex(0);
        dlg->Edit1->setText(usernum);
        dlg->BitBtn1Click();
        // Selects the row whose caption is usernum. If none matches, nothing is selected here and
        // ListView1Click acts on whatever selection the list already had.
        for (int r = 0; r < dlg->ListView1->count(); ++r)
            if (dlg->ListView1->caption(r) == usernum)
                dlg->ListView1->selectRow(r);
        dlg->ListView1Click();
    }

    bool chargingOn() const
    {
        // Charging is on only when the charge button and both print buttons are enabled.
        // chargingOff needs all three disabled, so a mixed state fails both.
        return dlg->BitBtn4->isEnabled() && dlg->BitBtn5->isEnabled() && dlg->BitBtn6->isEnabled();
    }
    bool chargingOff() const
    {
        return !dlg->BitBtn4->isEnabled() && !dlg->BitBtn5->isEnabled() && !dlg->BitBtn6->isEnabled();
    }

    // The query must name its count column n.
    qint64 count(const QString &sql, const QVariantList &args = {})
    {
        return env.owner().queryOne(sql, args)->integer(QStringLiteral("n"));
    }
    qint64 payments(const QString &usernum)
    {
        return count(QStringLiteral("select count(*) as n from wa_mx where usernum = ?"), {usernum});
    }
    Row payment(const QString &usernum)
    {
        // The newest payment by mid. The row is dereferenced unchecked, so this is called only
        // after a payment exists.
        return *env.owner().queryOne(QStringLiteral("select * from wa_mx where usernum = ? order by mid desc limit 1"),
                                     {usernum});
    }
    // Questions asked so far (messages with Yes and No).
    int questions() const
    {
        // Counts the messages that offered Yes, such as the charge confirmation. Plain notices and
        // errors do not count.
        int n = 0;
        for (const auto &s : fm.shown)
            n += (s.buttons & Messenger::Yes) ? 1 : 0;
        return n;
    }
};

} // namespace

class TestWindowsDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cashToPay_data();
    void cashToPay();
    void change_data();
    void change();
    void controls();
    void search();
    void loadShowsTheSheet();
    void dueAtThreeBalances_data();
    void dueAtThreeBalances();
    void changeInTheDialog();
    void enterInTheReceivedAmountAsksNothing();
    void failedLoads();
    void chargeInCash();
    void chargeWithTheBalance();
    void chargeWithAnInvoice();
    void chargeRefusedKeepsTheSheet();
    void chargeAcrossMidnightReloads();
    void workstationCalendarPlaysNoPart();
    void chargeFailsOnTheDatabase();
    void chargeNotSent();
    void chargeAnswerLost_data();
    void chargeAnswerLost();
    void printsOfTheSheet();
    void openedByCode31();
};

void TestWindowsDlg::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

void TestWindowsDlg::cashToPay_data()
{
    QTest::addColumn<bool>("bills");
    QTest::addColumn<Money>("due");
    QTest::addColumn<Money>("balance");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<bool>("collectable");
    QTest::addColumn<bool>("covers");
    QTest::addColumn<bool>("useBalance");

    // Cash is the due less the balance, to one decimal: 35.26 gives 35.3, 35.26 − 10.00 = 25.26
    // gives 25.3, and 35.26 − 40.00 = −4.74 gives −4.7. A covering balance is not collectable.
    QTest::newRow("35.26, no balance") << true << yuan("35.26") << yuan("0") << "35.3" << true << false << false;
    QTest::newRow("35.26, balance 10") << true << yuan("35.26") << yuan("10.00") << "25.3" << true << false << true;
    QTest::newRow("35.26, balance 40") << true << yuan("35.26") << yuan("40.00") << "-4.7" << false << true << true;
    QTest::newRow("balance equals due") << true << yuan("35.26") << yuan("35.26") << "0.0" << false << true << true;
    // 51.65 rounds up to 51.7.
    QTest::newRow("due 51.65") << true << yuan("51.65") << yuan("0") << "51.7" << true << false << false;
    QTest::newRow("due 51.65, balance 10") << true << yuan("51.65") << yuan("10.00") << "41.7" << true << false << true;
    // Rounded to 0.0 but still due: collected.
    QTest::newRow("due 51.65, balance 51.62") << true << yuan("51.65") << yuan("51.62") << "0.0" << true << false
                                              << true;
    // A zero due without a balance is collected too.
    QTest::newRow("zero due") << true << yuan("0") << yuan("0") << "0.0" << true << false << false;
    // A debt adds to the cash.
    QTest::newRow("debt") << true << yuan("35.26") << yuan("-5.00") << "40.3" << true << false << false;
    // With no bill nothing is collectable. The cash is minus the balance, and the balance is still
    // marked as used.
    QTest::newRow("no bill") << false << yuan("0") << yuan("10.00") << "-10.0" << false << false << true;
}

void TestWindowsDlg::cashToPay()
{
    QFETCH(bool, bills);
    QFETCH(Money, due);
    QFETCH(Money, balance);
    QFETCH(QString, cash);
    QFETCH(bool, collectable);
    QFETCH(bool, covers);
    QFETCH(bool, useBalance);
    // counterDue works on the figures alone, with no database.
    const charging::CounterDue d = counterDue(bills, due, balance);
    QCOMPARE(d.CashText, cash);
    // The text and the amount must agree: CashText parses to Cash.
    QCOMPARE(d.Cash, *Money::parse(cash));
    QCOMPARE(d.Collectable, collectable);
    QCOMPARE(d.BalanceCovers, covers);
    QCOMPARE(d.UseBalance, useBalance);
}

void TestWindowsDlg::change_data()
{
    QTest::addColumn<Money>("received");
    QTest::addColumn<Money>("cash");
    QTest::addColumn<QString>("change");
    // Change is received less cash with trailing zeros dropped: 50 − 35.3 = 14.7, and 60 − 54.0 =
    // 6. An exact sum gives "0"; too little gives no value at all.
    QTest::newRow("50 for 35.3") << yuan("50") << yuan("35.3") << "14.7";
    QTest::newRow("exact") << yuan("35.3") << yuan("35.3") << "0";
    QTest::newRow("60 for 54.0") << yuan("60") << yuan("54.0") << "6";
    QTest::newRow("cents") << yuan("20.05") << yuan("20") << "0.05";
    QTest::newRow("too little") << yuan("30") << yuan("35.3") << "";
}

void TestWindowsDlg::change()
{
    QFETCH(Money, received);
    QFETCH(Money, cash);
    QFETCH(QString, change);
    // The no-value case is compared as an empty string, which is the "too little" row.
    QCOMPARE(changeText(received, cash).value_or(QString()), change);
}

void TestWindowsDlg::controls()
{
    Dialog d;
    TWindows_Dlg &w = *d.dlg;
    QCOMPARE(w.windowTitle(), QStringLiteral("现金收费"));
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("用户姓名"));
    QCOMPARE(w.Edit14->text(), QStringLiteral("李四"));
    // No button is default or auto-default, so Enter in an edit field presses nothing (see
    // enterInTheReceivedAmountAsksNothing).
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
        QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
        QVERIFY(!b->isDefault());
    }
    QVERIFY(d.chargingOff());
    // Every display field is read-only. The received amount Edit12 is the only one the operator
    // types into.
    for (QLineEdit *e : {w.Edit2, w.Edit3, w.Edit4, w.Edit5, w.Edit6, w.Edit7, w.Edit8, w.Edit9, w.Edit10, w.Edit11,
                         w.Edit13, w.Edit14, w.Edit16, w.Edit17})
        QVERIFY(e->isReadOnly());
    QVERIFY(!w.Edit12->isReadOnly());

    // The received amount takes digits and points only, typed or pasted.
    QTest::keyClicks(w.Edit12, QStringLiteral("a1b2.5'x"));
    QCOMPARE(w.Edit12->text(), QStringLiteral("12.5"));
    w.Edit12->clear();
    // A pasted text with any bad character is refused whole: "12abc" leaves the field empty, while
    // typed keys only drop the bad characters.
    w.Edit12->insert(QStringLiteral("12abc"));
    QCOMPARE(w.Edit12->text(), QString());
    w.Edit12->insert(QStringLiteral("3.5"));
    QCOMPARE(w.Edit12->text(), QStringLiteral("3.5"));

    // The invoice number: read-only until "开发票", then digits only, 30 at
    // most; unchecking empties it.
    QVERIFY(w.Edit15->isReadOnly());
    // Checking the invoice box makes the number field editable.
    w.CheckBox1->setChecked(true);
    QVERIFY(!w.Edit15->isReadOnly());
    QTest::keyClicks(w.Edit15, QStringLiteral("12a3.4"));
    QCOMPARE(w.Edit15->text(), QStringLiteral("1234"));
    // Insert is refused whole here too: "x9" adds nothing.
    w.Edit15->insert(QStringLiteral("x9"));
    QCOMPARE(w.Edit15->text(), QStringLiteral("1234"));
    // Forty digits go in; at most thirty stay.
    w.Edit15->insert(QString(40, u'5'));
    QVERIFY(w.Edit15->text().size() <= 30);
    w.CheckBox1->setChecked(false);
    QVERIFY(w.Edit15->isReadOnly());
    QCOMPARE(w.Edit15->text(), QString());
}

void TestWindowsDlg::search()
{
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, Money(), QStringLiteral("王五"));
    d.customerWithBill(QStringLiteral("A002"), 10, Money(), QStringLiteral("王%六"));
    // 赵王 ends in 王, so the name search below matches anywhere in the name, not only at its start.
    d.customerWithBill(QStringLiteral("B100"), 10, Money(), QStringLiteral("赵王"));
    // Without an unpaid bill, and paid by the bank: never listed.
    d.env.addCustomer(QStringLiteral("A003"), QStringLiteral("王七"));
    testsupport::seed::CustomerSpec bank;
    bank.usernum = QStringLiteral("A004");
    bank.username = QStringLiteral("王八");
    bank.bankDeduction = true;
    testsupport::seed::addCustomer(d.env.owner(), bank);
    testsupport::seed::addUnpaidBill(d.env.owner(), QStringLiteral("A004"));
    testsupport::seed::addDeposit(d.env.owner(), QStringLiteral("A002"), yuan("10.00"));
    TWindows_Dlg &w = *d.dlg;

    w.Edit1->setText(QStringLiteral("   "));
    w.BitBtn1Click();
    // A keyword of spaces only counts as empty and gets this notice.
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("请输入查询关键字!")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Information);

    d.fm.clear();
    // Spaces around the keyword are trimmed. Three customers match; A003 (no unpaid bill) and A004
    // (bank deduction) do not.
    w.Edit1->setText(QStringLiteral(" 王 "));
    w.BitBtn1Click();
    QCOMPARE(d.fm.shown.size(), 0);
    QCOMPARE(w.ListView1->count(), 3);
    QCOMPARE(w.ListView1->caption(0), QStringLiteral("A001"));
    QCOMPARE(w.ListView1->caption(1), QStringLiteral("A002"));
    QCOMPARE(w.ListView1->caption(2), QStringLiteral("B100"));
    // Number, name, meter, phone, address shown; class and balance hidden.
    const QStringList row = w.ListView1->rowCells(1);
    QCOMPARE(row.mid(0, 2), (QStringList{QStringLiteral("A002"), QStringLiteral("王%六")}));
    QCOMPARE(row[4], QStringLiteral("幸福路A002"));
    // Hidden column 6 still holds the balance, 10.00 from the deposit.
    QCOMPARE(row[6], QStringLiteral("10.00"));
    // Five columns are shown, although the row holds more.
    QCOMPARE(w.ListView1->columnCountShown(), 5);

    // A typed wildcard stays one.
    w.Edit1->setText(QStringLiteral("王%六"));
    w.BitBtn1Click();
    QCOMPARE(w.ListView1->count(), 1);

    // Index 2 searches the address. "路B1" occurs only in 幸福路B100.
    w.ComboBox1->setCurrentIndex(2);
    w.Edit1->setText(QStringLiteral("路B1"));
    w.BitBtn1Click();
    QCOMPARE(w.ListView1->count(), 1);
    QCOMPARE(w.ListView1->caption(0), QStringLiteral("B100"));

    // By number: exactly that customer.
    w.ComboBox1->setCurrentIndex(0);
    // A number search needs the whole number: "A00" finds nobody and shows kNothingFound.
    w.Edit1->setText(QStringLiteral("A00"));
    d.fm.clear();
    w.BitBtn1Click();
    QCOMPARE(w.ListView1->count(), 0);
    QCOMPARE(d.fm.texts(), QStringList{kNothingFound});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    // Neither hidden customer is found by its exact number either.
    for (const QString &hidden : {QStringLiteral("A003"), QStringLiteral("A004")}) {
        w.Edit1->setText(hidden);
        w.BitBtn1Click();
        QCOMPARE(w.ListView1->count(), 0);
    }
    w.Edit1->setText(QStringLiteral("A001"));
    w.BitBtn1Click();
    QCOMPARE(w.ListView1->count(), 1);

    // A new search empties the loaded customer; closing empties the search.
    w.ListView1->selectRow(0);
    w.ListView1Click();
    QCOMPARE(w.Edit2->text(), QStringLiteral("A001"));
    w.Edit1->setText(QStringLiteral("B100"));
    w.BitBtn1Click();
    QCOMPARE(w.Edit2->text(), QString());
    QCOMPARE(w.ListView2->count(), 0);
    // −1 means no customer row is loaded.
    QCOMPARE(w.CustomerRowIndex, -1);
    w.FormClose();
    // FormClose empties the result list and the keyword.
    QCOMPARE(w.ListView1->count(), 0);
    QCOMPARE(w.Edit1->text(), QString());
}

void TestWindowsDlg::loadShowsTheSheet()
{
    Dialog d;
    d.env.addCustomer(QStringLiteral("A001"), QStringLiteral("王五"), QStringLiteral("幸福路A001"));
    // Two bills from today: the older one late under R1.
    const qint64 older = d.env.addBill(QStringLiteral("A001"), readDay(3), 115, R1());
    const qint64 newer = d.env.addBill(QStringLiteral("A001"), readDay(1), 118, NoFee());
    d.load(QStringLiteral("A001"));
    TWindows_Dlg &w = *d.dlg;
    QCOMPARE(d.fm.shown.size(), 0);
    QCOMPARE(w.CustomerRowIndex, 0);
    QCOMPARE(w.Edit2->text(), QStringLiteral("A001"));
    QCOMPARE(w.Edit3->text(), QStringLiteral("王五"));
    QCOMPARE(w.Edit4->text(), QStringLiteral("WA001"));
    QCOMPARE(w.Edit6->text(), QStringLiteral("幸福路A001"));
    QCOMPARE(w.Edit10->text(), QStringLiteral("0.00"));
    QCOMPARE(w.Edit17->text(), QStringLiteral("抄表A001"));
    QCOMPARE(w.Edit14->text(), QStringLiteral("李四"));

    // The late fee as of today, by the rule's own arithmetic.
    const QDate read = QDate::fromString(readDay(3), QStringLiteral("yyyy-MM-dd"));
    // The free period ends on the 10th of the month after the reading (the 1st plus nine days).
    // Five days past that, the fee is 5 × 0.50 = 2.50.
    const QDate free = QDate(read.addMonths(1).year(), read.addMonths(1).month(), 1).addDays(9);
    // Before the free day the day count is negative; qMax makes it no fee.
    const Money fee = Money::fromFen(50).mulInt(qMax<qint64>(0, free.daysTo(QDate::currentDate())));
    const Money due = yuan("37.50") + yuan("14.00") + fee + yuan("12.50") + yuan("6.00");
    // The sheet is dated today. The catalog and the workstation agree here because the session
    // keeps the real clock.
    QCOMPARE(w.Sheet().AsOf, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(w.Edit7->text(), QStringLiteral("50.00"));
    // Surcharges are 14.00 + 6.00 = 20.00. Water, shown in Edit7, is 37.50 + 12.50 = 50.00.
    QCOMPARE(w.Edit9->text(), QStringLiteral("20.00"));
    QCOMPARE(w.Edit8->text(), fee.toString());
    QCOMPARE(w.Edit16->text(), QStringLiteral("20"));
    QCOMPARE(w.Panel4->text(), due.toString());
    // No balance, so the cash field is the due rounded to one decimal.
    QCOMPARE(w.Edit11->text(), due.toFixed1());
    QVERIFY(d.chargingOn());

    QCOMPARE(w.ListView2->count(), 3);
    // Column 9 holds each bill's nid, oldest bill first.
    QCOMPARE(w.ListView2->subItem(0, 9), QString::number(older));
    QCOMPARE(w.ListView2->subItem(1, 9), QString::number(newer));
    QCOMPARE(w.ListView2->column(6).title, QStringLiteral("水费"));
    // The totals row follows the two bills, at index 2. Its column 8 is the due.
    QCOMPARE(w.ListView2->totalsRow(), 2);
    QCOMPARE(w.ListView2->subItem(2, 8), due.toString());
    QCOMPARE(w.LV_OTHER->count(), 4);
    // A surcharge line of the newer bill: 5 × 0.8 = 4.00.
    QCOMPARE(w.LV_OTHER->rowCells(2), (QStringList{readDay(1), QStringLiteral("污水费"), QStringLiteral("5"),
                                                   QStringLiteral("0.8"), QStringLiteral("4.00")}));
    // Closing keeps the customer's fields for the next showing to clear,
    // but the surcharge lines go.
    w.FormClose();
    QCOMPARE(w.LV_OTHER->count(), 0);
    // Showing again empties the customer and leaves charging off.
    w.FormShow();
    QCOMPARE(w.Edit2->text(), QString());
    QCOMPARE(w.ListView2->count(), 0);
    QVERIFY(d.chargingOff());
}

void TestWindowsDlg::dueAtThreeBalances_data()
{
    QTest::addColumn<Money>("balance");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<bool>("collected");
    // The same arithmetic as the cashToPay rows, now through the dialog and the catalog.
    QTest::newRow("no balance") << yuan("0") << "35.3" << true;
    QTest::newRow("balance 10.00") << yuan("10.00") << "25.3" << true;
    QTest::newRow("balance 40.00") << yuan("40.00") << "-4.7" << false;
}

void TestWindowsDlg::dueAtThreeBalances()
{
    QFETCH(Money, balance);
    QFETCH(QString, cash);
    QFETCH(bool, collected);
    Dialog d;
    // V 10: W 25.00, S 10.26, no late fee: due 35.26.
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    // A deposit is added only when the balance is positive; the "no balance" row adds none.
    if (balance > Money())
        testsupport::seed::addDeposit(d.env.owner(), QStringLiteral("A001"), balance);
    d.load(QStringLiteral("A001"));
    TWindows_Dlg &w = *d.dlg;
    QCOMPARE(w.Panel4->text(), QStringLiteral("35.26"));
    QCOMPARE(w.Edit10->text(), balance.toString());
    QCOMPARE(w.Edit11->text(), cash);
    if (!collected) {
        QVERIFY(d.chargingOff());
        QCOMPARE(d.fm.texts(), QStringList{kCovered});
        QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
        // "收费" does nothing then.
        d.fm.clear();
        w.BitBtn4Click();
        QCOMPARE(d.fm.shown.size(), 0);
        QCOMPARE(d.payments(QStringLiteral("A001")), 0);
        return;
    }
    QVERIFY(d.chargingOn());
    QCOMPARE(d.fm.shown.size(), 0);
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("收费完成!"));
    const Row p = d.payment(QStringLiteral("A001"));
    QCOMPARE(p.money(QStringLiteral("ys_money")), yuan("35.26"));
    QCOMPARE(p.money(QStringLiteral("kf_money")), balance);
    // Balance plus cash: 10.00 + 25.3 = 35.3, which is the 35.26 due rounded to one decimal.
    QCOMPARE(p.money(QStringLiteral("all_money")), balance + *Money::parse(cash));
    // The ::integer cast rounds, so the few fen left over from rounding the cash read as 0.
    QCOMPARE(d.count(QStringLiteral("select umoneys::integer as n from wa_user where usernum = 'A001'")), 0);
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestWindowsDlg::changeInTheDialog()
{
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    TWindows_Dlg &w = *d.dlg;
    // Nothing loaded: no change is worked out.
    w.Edit12->setText(QStringLiteral("50"));
    w.BitBtn2Click();
    QCOMPARE(w.Edit13->text(), QString());
    QCOMPARE(d.fm.shown.size(), 0);

    d.load(QStringLiteral("A001"));
    QCOMPARE(w.Edit11->text(), QStringLiteral("35.3"));
    w.Edit12->setText(QStringLiteral("50"));
    w.BitBtn2Click();
    QCOMPARE(w.Edit13->text(), QStringLiteral("14.7"));
    w.Edit12->setText(QStringLiteral("35.3"));
    w.BitBtn2Click();
    QCOMPARE(w.Edit13->text(), QStringLiteral("0"));

    // Too little received: an error, and Edit13 keeps its last value "0".
    w.Edit12->setText(QStringLiteral("30"));
    w.BitBtn2Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("[收到用户金额]比[实收金额]少,计算错误.")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(w.Edit13->text(), QStringLiteral("0"));
    d.fm.clear();
    // Empty text, two points and a lone point each give one error, three in all.
    for (const QString &bad : {QStringLiteral(""), QStringLiteral("1.2.3"), QStringLiteral(".")}) {
        w.Edit12->setText(bad);
        w.BitBtn2Click();
    }
    QCOMPARE(d.fm.texts(), QStringList(3, QStringLiteral("[收到用户金额]一项填写错误!")));
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
}

void TestWindowsDlg::enterInTheReceivedAmountAsksNothing()
{
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    TWindows_Dlg &w = *d.dlg;
    // Key events need the dialog shown and exposed, since focus decides where Enter goes.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    d.load(QStringLiteral("A001"));
    QVERIFY(d.chargingOn());
    // The charge button had the focus last: Enter still does not press it.
    w.BitBtn4->setFocus();
    w.Edit12->setFocus();
    // One spy per button, each counting its own clicked signal.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (QPushButton *b : w.findChildren<QPushButton *>())
        clicks.push_back(std::make_unique<QSignalSpy>(b, &QPushButton::clicked));
    QTest::keyClicks(w.Edit12, QStringLiteral("50"));
    QTest::keyClick(w.Edit12, Qt::Key_Return);
    // Both Return and the keypad Enter are tried. The change still appears: 50 − 35.3 = 14.7.
    QTest::keyClick(w.Edit12, Qt::Key_Enter);
    QCOMPARE(w.Edit13->text(), QStringLiteral("14.7"));
    // No button of the dialog was pressed, not even "计算找补".
    for (const auto &spy : clicks)
        QCOMPARE(spy->count(), 0);
    QCOMPARE(d.questions(), 0);
    QCOMPARE(d.fm.shown.size(), 0);
    QCOMPARE(d.payments(QStringLiteral("A001")), 0);
    QVERIFY(w.isVisible());
    w.hide();
}

void TestWindowsDlg::failedLoads()
{
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    d.env.addCustomer(QStringLiteral("A002"));
    d.env.addBill(QStringLiteral("A002"), readDay(2), 110, NoFee());
    // The second bill's nid, used below to spoil it and then to mend it.
    const qint64 second = d.env.addBill(QStringLiteral("A002"), readDay(1), 120, NoFee());
    TWindows_Dlg &w = *d.dlg;

    // A whole sheet first; then a customer whose second bill's price is NaN:
    // nothing of either sheet is shown, nothing can be charged.
    d.load(QStringLiteral("A001"));
    QVERIFY(d.chargingOn());
    // A NaN price on A002's second bill makes the next load fail.
    d.env.owner().exec(QStringLiteral("update wa_wnum set only_money = 'NaN' where nid = ?"), {second});
    d.load(QStringLiteral("A002"));
    // The number of the customer who failed to load is shown, but no amounts are.
    QCOMPARE(w.Edit2->text(), QStringLiteral("A002"));
    QCOMPARE(w.ListView2->count(), 0);
    QCOMPARE(w.LV_OTHER->count(), 0);
    for (QLineEdit *e : {w.Edit7, w.Edit8, w.Edit9, w.Edit11, w.Edit16})
        QCOMPARE(e->text(), QString());
    QCOMPARE(w.Panel4->text(), QString());
    QVERIFY(d.chargingOff());
    QCOMPARE(d.fm.texts(), QStringList{kDbFailure});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    // Both buttons are disabled; clicking them anyway asks nothing.
    w.BitBtn4Click();
    w.BitBtn6Click();
    QCOMPARE(d.questions(), 0);

    // A malformed surcharge detail: the bills and the lines read so far are
    // shown, but the load has failed.
    d.fm.clear();
    // A surcharge detail that stops midway. Its bill has a valid price again, so only the detail
    // fails.
    d.env.owner().exec(QStringLiteral("update wa_wnum set only_money = 2.50, xml = ? where nid = ?"),
                       {QStringLiteral("<watch types=\"0\"><date>x</date>"), second});
    d.load(QStringLiteral("A002"));
    // Both bills and the totals row are listed, and two surcharge lines, yet charging stays off.
    QCOMPARE(w.ListView2->count(), 3);
    QCOMPARE(w.LV_OTHER->count(), 2);
    QVERIFY(d.chargingOff());
    QCOMPARE(d.fm.texts(), QStringList{kDbFailure});

    // Mended: the same customer loads whole.
    d.fm.clear();
    // An empty detail is read as no surcharge lines, and the load succeeds.
    d.env.owner().exec(QStringLiteral("update wa_wnum set xml = '' where nid = ?"), {second});
    d.load(QStringLiteral("A002"));
    QCOMPARE(d.fm.shown.size(), 0);
    QVERIFY(d.chargingOn());
    QCOMPARE(w.LV_OTHER->count(), 2);

    // The database gone: the same message.
    d.session.db().close();
    // The same row is clicked again on the closed connection.
    w.ListView1->selectRow(0);
    w.ListView1Click();
    QCOMPARE(d.fm.texts(), QStringList{kDbFailure});
    QCOMPARE(w.ListView2->count(), 0);
    QVERIFY(d.chargingOff());
}

void TestWindowsDlg::chargeInCash()
{
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    d.env.addCustomer(QStringLiteral("A002"), QStringLiteral("王五"), QStringLiteral("幸福路A002"));
    d.env.addBill(QStringLiteral("A002"), readDay(3), 115, R1());
    d.env.addBill(QStringLiteral("A002"), readDay(2), 118, R3());
    TWindows_Dlg &w = *d.dlg;
    // An address search finds A001 and A002; row 1 is A002.
    w.ComboBox1->setCurrentIndex(2);
    w.Edit1->setText(QStringLiteral("幸福路A00"));
    w.BitBtn1Click();
    QCOMPARE(w.ListView1->count(), 2);
    w.ListView1->selectRow(1);
    w.ListView1Click();
    // The sheet is copied before charging so the stored payment can be compared with exactly what
    // was shown.
    const charging::BillSheet sheet = w.Sheet();
    QCOMPARE(sheet.BillCount(), 2);

    // No: nothing happens.
    d.fm.answers = {Messenger::No};
    w.BitBtn4Click();
    QCOMPARE(d.fm.shown.size(), 1);
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Information);
    // The question shows the cash field's value, a line of 50 dashes, and the customer's details.
    // The phone number is empty here.
    QCOMPARE(d.fm.shown[0].text,
             QStringLiteral("你确定收到用户交来的钱,共计[") + w.Edit11->text() + QStringLiteral("]元了吗?\r\n")
                 + QString(50, u'-')
                 + QStringLiteral("\r\n用户户号:A002\r\n用户姓名:王五\r\n水表编号:WA002\r\n联系电话:\r\n家庭住址:幸福路A002"));
    QCOMPARE(d.payments(QStringLiteral("A002")), 0);

    // Yes: charged as shown.
    d.fm.clear();
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("收费完成!"));
    QCOMPARE(d.fm.shown.last().caption, QStringLiteral("提示"));
    const Row p = d.payment(QStringLiteral("A002"));
    QCOMPARE(p.money(QStringLiteral("wa_money")), sheet.Totals.Water);
    QCOMPARE(p.money(QStringLiteral("oth_money")), sheet.Totals.Surcharge);
    QCOMPARE(p.money(QStringLiteral("znj_money")), sheet.Totals.LateFee);
    QVERIFY(sheet.Totals.LateFee > Money());
    QCOMPARE(p.money(QStringLiteral("ys_money")), sheet.Totals.Due);
    // all_money is the cash collected: the due rounded to one decimal.
    QCOMPARE(p.money(QStringLiteral("all_money")), *Money::parse(sheet.Totals.Due.toFixed1()));
    QCOMPARE(p.money(QStringLiteral("kf_money")), Money());
    QCOMPARE(p.integer(QStringLiteral("wa_num")), sheet.Totals.Volume);
    // The late-fee day stored is the day the sheet was loaded as of.
    QCOMPARE(p.text(QStringLiteral("znjdate")), sheet.AsOf);
    QCOMPARE(p.text(QStringLiteral("man")), QStringLiteral("李四"));
    QCOMPARE(p.text(QStringLiteral("mnum")), QStringLiteral("T01"));
    QCOMPARE(p.text(QStringLiteral("fa_num")), QString());
    QCOMPARE(p.integer(QStringLiteral("ispx")), 0);
    // One wa_kkva row for each of the two charged bills, tied to the payment's mid.
    QCOMPARE(d.count(QStringLiteral("select count(*) as n from wa_kkva where post_num = ?"),
                     {p.integer(QStringLiteral("mid"))}),
             2);
    // The payment's bills as of its day are the sheet that was charged.
    const charging::BillSheet paid =
        charging::LoadPaymentBills(d.env.db(), p.integer(QStringLiteral("mid")), p.text(QStringLiteral("znjdate")));
    // Reloading the payment as of its day gives back the same due and late fee.
    QCOMPARE(paid.Totals.Due, sheet.Totals.Due);
    QCOMPARE(paid.Totals.LateFee, sheet.Totals.LateFee);

    // The customer left the list; the dialog is empty again.
    QCOMPARE(w.ListView1->count(), 1);
    QCOMPARE(w.ListView1->caption(0), QStringLiteral("A001"));
    QCOMPARE(w.CustomerRowIndex, -1);
    for (QLineEdit *e : {w.Edit2, w.Edit7, w.Edit10, w.Edit11, w.Edit12, w.Edit13})
        QCOMPARE(e->text(), QString());
    QCOMPARE(w.ListView2->count(), 0);
    QVERIFY(d.chargingOff());
    QCOMPARE(w.Edit14->text(), QStringLiteral("李四"));
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestWindowsDlg::chargeWithTheBalance()
{
    Dialog d;
    d.env.addCustomer(QStringLiteral("A001"));
    d.env.addBill(QStringLiteral("A001"), readDay(1), 115, NoFee());
    testsupport::seed::addDeposit(d.env.owner(), QStringLiteral("A001"), yuan("10.00"));
    d.load(QStringLiteral("A001"));
    TWindows_Dlg &w = *d.dlg;
    // Due 51.50 against a 10.00 balance leaves 41.5 cash.
    QCOMPARE(w.Panel4->text(), QStringLiteral("51.50"));
    QCOMPARE(w.Edit11->text(), QStringLiteral("41.5"));
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("收费完成!"));
    const Row p = d.payment(QStringLiteral("A001"));
    QCOMPARE(p.money(QStringLiteral("kf_money")), yuan("10.00"));
    // 10.00 from the balance plus 41.5 in cash = 51.50.
    QCOMPARE(p.money(QStringLiteral("all_money")), yuan("51.50"));
    // The balance's deduction of 10.00 is recorded against the same payment mid.
    const Row k = *d.env.owner().queryOne(QStringLiteral("select moneys, sx_money, mid from na_ckbs where usernum = 'A001'"));
    QCOMPARE(k.money(QStringLiteral("moneys")), yuan("10.00"));
    QCOMPARE(k.money(QStringLiteral("sx_money")), Money());
    QCOMPARE(k.integer(QStringLiteral("mid")), p.integer(QStringLiteral("mid")));
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestWindowsDlg::chargeWithAnInvoice()
{
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    d.load(QStringLiteral("A001"));
    TWindows_Dlg &w = *d.dlg;
    // With the box checked and no number, the charge is refused before any question and nothing is
    // stored.
    w.CheckBox1->setChecked(true);
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("请填写发票号码!")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(d.payments(QStringLiteral("A001")), 0);

    d.fm.clear();
    // Leading zeros are kept, since the number is stored as text.
    w.Edit15->setText(QStringLiteral("00012345"));
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("收费完成!"));
    const Row p = d.payment(QStringLiteral("A001"));
    QCOMPARE(p.text(QStringLiteral("fa_num")), QStringLiteral("00012345"));
    QCOMPARE(p.integer(QStringLiteral("ispx")), 1);
    // After the charge the invoice box is unchecked and its number emptied.
    QVERIFY(!w.CheckBox1->isChecked());
    QCOMPARE(w.Edit15->text(), QString());
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestWindowsDlg::chargeRefusedKeepsTheSheet()
{
    Dialog d;
    d.env.addCustomer(QStringLiteral("A001"));
    d.env.addBill(QStringLiteral("A001"), readDay(2), 115, NoFee());
    d.load(QStringLiteral("A001"));
    TWindows_Dlg &w = *d.dlg;
    // The shown row is kept to prove later that the refusal leaves the screen as it was.
    const QStringList shown = w.ListView2->rowCells(0);
    // Another workstation charged the bill meanwhile.
    testsupport::seed::payUnpaidBills(d.env.owner(), QStringLiteral("A001"));
    // A bill added after the other payment means the sheet the dialog holds is no longer the
    // unpaid set.
    d.env.addBill(QStringLiteral("A001"), readDay(1), 120, NoFee());
    w.BitBtn4Click();
    // Two messages: the confirmation question, then the refusal.
    QCOMPARE(d.fm.shown.size(), 2);
    QCOMPARE(d.fm.shown[1].caption, QStringLiteral("错误"));
    QCOMPARE(d.fm.shown[1].icon, Messenger::Icon::Error);
    QCOMPARE(d.fm.shown[1].text, QStringLiteral("用户收费单已变化,请重新查询!"));
    // The one payment is the other workstation's, so this charge stored nothing.
    QCOMPARE(d.payments(QStringLiteral("A001")), 1);
    // Everything stays for another try.
    QCOMPARE(w.Edit2->text(), QStringLiteral("A001"));
    QCOMPARE(w.ListView2->rowCells(0), shown);
    QCOMPARE(w.ListView1->count(), 1);
    QVERIFY(d.chargingOn());

    // The balance changed meanwhile: refused too.
    d.fm.clear();
    // Reloading picks up the new bill. The deposit added after that makes the balance stale
    // instead.
    w.ListView1Click();
    testsupport::seed::addDeposit(d.env.owner(), QStringLiteral("A001"), yuan("5.00"));
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("用户余额已变化,请重新查询!"));
    QCOMPARE(d.payments(QStringLiteral("A001")), 1);
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestWindowsDlg::chargeAcrossMidnightReloads()
{
    Dialog d;
    d.env.addCustomer(QStringLiteral("A001"));
    d.env.addBill(QStringLiteral("A001"), readDay(2), 115, R1());
    // The sheet was loaded a second before midnight by the catalog's clock
    // (the workstation's own calendar plays no part); "收费" comes after
    // midnight.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // The catalog's clock starts one second before midnight and keeps running from there.
    d.env.clockAt(QDateTime(yesterday, QTime(23, 59, 59)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    d.load(QStringLiteral("A001"));
    TWindows_Dlg &w = *d.dlg;
    QCOMPARE(w.Sheet().AsOf, yesterday.toString(QStringLiteral("yyyy-MM-dd")));
    const QString yesterdaysDue = w.Panel4->text();
    d.env.addBill(QStringLiteral("A001"), readDay(1), 120, NoFee());
    // Waits up to ten seconds until the catalog's clock is past midnight.
    QVERIFY(QTest::qWaitFor([&] { return d.session.ServerNow() >= QDateTime(yesterday.addDays(1), QTime(0, 0, 1)); },
                            10000));
    // The sheet was of yesterday; the charge is refused and the dialog reloads by itself.
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("用户收费单已变化,请重新查询!"));
    QCOMPARE(d.payments(QStringLiteral("A001")), 0);
    // Loaded again: the bill added meanwhile is listed.
    QCOMPARE(w.ListView2->count(), 3);
    // The due changes because the new bill is added and the late fee runs a day longer.
    QVERIFY(w.Panel4->text() != yesterdaysDue);

    // The new day's sheet is charged.
    w.ListView1Click();
    d.fm.clear();
    w.BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("收费完成!"));
    QCOMPARE(d.payments(QStringLiteral("A001")), 1);
    QVERIFY(checkLedger(d.env.cat.db()));
}

// A workstation whose calendar is a day ahead (or behind) lists and charges
// as of the catalog's day: the late fee of a bill charged by the day is the
// catalog's, and the payment is dated by the catalog's clock.
void TestWindowsDlg::workstationCalendarPlaysNoPart()
{
    // Once a day ahead and once a day behind.
    for (int days : {1, -1}) {
        Dialog d;
        d.env.addCustomer(QStringLiteral("A001"));
        d.env.addBill(QStringLiteral("A001"), readDay(2), 115, R1());
        // Only the workstation clock moves; the catalog keeps its own.
        d.clock.set(QDateTime::currentDateTime().addDays(days));
        d.load(QStringLiteral("A001"));
        TWindows_Dlg &w = *d.dlg;
        // Today is the catalog's day, read through the session's ServerNow.
        const QString today = d.session.ServerNow().date().toString(QStringLiteral("yyyy-MM-dd"));
        // The sheet is loaded directly as of that day to give the expected late fee and due.
        const charging::BillSheet s = charging::LoadUnpaidBills(d.env.db(), QStringLiteral("A001"), today);
        QCOMPARE(w.Edit8->text(), s.Totals.LateFee.toString());
        QCOMPARE(w.Panel4->text(), s.Totals.Due.toString());
        w.BitBtn4Click();
        QCOMPARE(d.fm.texts().last(), QStringLiteral("收费完成!"));
        const Row p = d.payment(QStringLiteral("A001"));
        QCOMPARE(p.text(QStringLiteral("znjdate")), today);
        QCOMPARE(p.money(QStringLiteral("znj_money")), s.Totals.LateFee);
        QVERIFY(checkLedger(d.env.cat.db()));
    }
}

void TestWindowsDlg::chargeFailsOnTheDatabase()
{
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    d.load(QStringLiteral("A001"));
    // Another workstation holds the customer's row longer than this one waits.
    Database holder(QStringLiteral("cash-holder"));
    QString err;
    QVERIFY2(holder.open(d.env.cat.ownerParams(), &err), qPrintable(err));
    // The holder locks the customer row inside an open transaction.
    holder.begin();
    holder.exec(QStringLiteral("select 1 from wa_user where usernum = 'A001' for update"));
    // The lock wait is limited to 100 ms, so the charge fails quickly instead of blocking the
    // test.
    d.session.db().exec(QStringLiteral("set lock_timeout = '100ms'"));
    d.dlg->BitBtn4Click();
    // The click has returned once the lock wait ran out; only then is the lock released.
    holder.rollback();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("数据正被其他工作站占用,本次操作没有保存,请稍后再试!"));
    QCOMPARE(d.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown.last().icon, Messenger::Icon::Error);
    // The customer stays loaded after the refusal.
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A001"));
    QCOMPARE(d.payments(QStringLiteral("A001")), 0);

    // A connection closed: nothing was sent.
    d.session.db().close();
    d.fm.clear();
    // With the connection closed nothing is sent, so the message is kNotSaved.
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), kNotSaved);
    QCOMPARE(d.fm.shown.last().icon, Messenger::Icon::Error);
    QCOMPARE(d.payments(QStringLiteral("A001")), 0);
}

// The database cannot be reached when "收费" is pressed: nothing was sent,
// the sheet stays, and once the database is back the charge goes once.
void TestWindowsDlg::chargeNotSent()
{
    // This test runs through the proxy, so the database can be refused and then admitted again.
    Dialog d(true);
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    d.load(QStringLiteral("A001"));
    QVERIFY(d.chargingOn());
    // Every connection is refused, so the charge never reaches the catalog.
    d.proxy->refuseAll();
    d.fm.clear();
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), kNotSaved);
    QCOMPARE(d.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown.last().icon, Messenger::Icon::Error);
    QCOMPARE(d.payments(QStringLiteral("A001")), 0);
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A001"));
    // The sheet stays whole, ready to be charged again.
    QCOMPARE(d.dlg->Sheet().BillCount(), 1);
    QVERIFY(d.chargingOn());

    // Once connections are admitted, the next charge reconnects and is stored once.
    d.proxy->admit();
    d.fm.clear();
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts().last(), QStringLiteral("收费完成!"));
    QCOMPARE(d.payments(QStringLiteral("A001")), 1);
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestWindowsDlg::chargeAnswerLost_data()
{
    // reachable: the database answers again right after the cut.
    QTest::addColumn<bool>("reachable");
    QTest::newRow("reopened at once") << true;
    QTest::newRow("down for a while") << false;
}

// The answer of a recorded charge is lost: the dialog says the result is not
// known; the charge is stored once, and the list shows the catalog's state as
// soon as it can be read (the customer, with nothing left to pay, leaves
// it). "收费" again charges nothing more: the catalog refuses the same bills
// twice.
void TestWindowsDlg::chargeAnswerLost()
{
    QFETCH(bool, reachable);
    Dialog d(true);
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    d.customerWithBill(QStringLiteral("A002"), 12, yuan("11.60"));
    d.dlg->ComboBox1->setCurrentIndex(2);
    d.dlg->Edit1->setText(QStringLiteral("幸福路A00"));
    d.dlg->BitBtn1Click();
    QCOMPARE(d.dlg->ListView1->count(), 2);
    d.dlg->ListView1->selectRow(0);
    d.dlg->ListView1Click();
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A001"));
    // The proxy cuts the connection after A001's charge has gone through, so the catalog records
    // it but the answer is lost. The second argument is true only in the "down for a while" row,
    // which needs admit() later.
    d.proxy->cutAfter("A001", !reachable);
    d.fm.clear();
    d.dlg->BitBtn4Click();
    // Exactly one cut happened.
    QCOMPARE(d.proxy->cuts(), 1);
    QCOMPARE(d.fm.texts().last(), kNotKnown);
    QCOMPARE(d.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown.last().icon, Messenger::Icon::Error);
    // The charge was stored once although its answer never came back.
    QCOMPARE(d.payments(QStringLiteral("A001")), 1);
    if (!reachable) {
        // Nothing could be read yet: the screen is as it was; "收费" again
        // opens a new session, which reads the customer first, and the
        // charge it sends is refused.
        QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("A001"));
        QCOMPARE(d.dlg->ListView1->count(), 2);
        QVERIFY(d.chargingOn());
        d.proxy->admit();
        d.fm.clear();
        // After admit, the new session reads the customer, and the repeated charge is refused with
        // an error.
        d.dlg->BitBtn4Click();
        QCOMPARE(d.fm.shown.last().caption, QStringLiteral("错误"));
        QVERIFY(d.fm.texts().last() != QStringLiteral("收费完成!"));
    }
    // The customer left the list; the dialog is empty.
    QCOMPARE(d.dlg->ListView1->count(), 1);
    QCOMPARE(d.dlg->ListView1->caption(0), QStringLiteral("A002"));
    QCOMPARE(d.dlg->CustomerRowIndex, -1);
    QCOMPARE(d.dlg->Edit2->text(), QString());
    QCOMPARE(d.dlg->ListView2->count(), 0);
    QVERIFY(d.chargingOff());
    d.fm.clear();
    // With no customer loaded, "收费" shows nothing.
    d.dlg->BitBtn4Click();
    QVERIFY(d.fm.shown.isEmpty());
    QCOMPARE(d.payments(QStringLiteral("A001")), 1);
    // Still one wa_kkva row: the bill was charged once.
    QCOMPARE(d.count(QStringLiteral("select count(*) as n from wa_kkva where usernum = 'A001'")), 1);
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestWindowsDlg::printsOfTheSheet()
{
    Dialog d;
    d.env.addCustomer(QStringLiteral("A001"), QStringLiteral("O'Neil王"));
    d.env.addBill(QStringLiteral("A001"), readDay(1), 115, NoFee());
    testsupport::seed::addDeposit(d.env.owner(), QStringLiteral("A001"), yuan("10.00"));
    // Prints go to files in the fixture's temporary directory.
    report::CaptureOutput capture(d.dir.path());
    TWindows_Dlg &w = *d.dlg;
    // Nothing loaded: nothing printed.
    w.BitBtn6Click();
    w.BitBtn5Click();
    QCOMPARE(capture.files.size(), 0);

    d.load(QStringLiteral("A001"));
    // BitBtn6 prints the receipt and BitBtn5 the invoice, in the order of the captured names.
    w.BitBtn6Click();
    w.BitBtn5Click();
    QCOMPARE(capture.files.size(), 2);
    QCOMPARE(capture.names, (QStringList{QStringLiteral("收款收据"), QStringLiteral("发票")}));
    if (!testsupport::havePdfToText())
        return;
    const QString receipt = testsupport::squeezed(testsupport::pdfText(capture.files[0]));
    // The positive balance makes the receipt show the deduction pay type. 51.50 is written out in
    // words.
    for (const QString &want : {QStringLiteral("岚溪水厂收款收据"), QStringLiteral("姓名:O'Neil王(户号:A001 )"),
                                QStringLiteral("缴费方式:预存扣款"), QStringLiteral("合计：伍拾壹元伍角"),
                                QStringLiteral("￥51.50"), QStringLiteral("收款员:李四")})
        QVERIFY2(receipt.contains(want), qPrintable(want + QStringLiteral("\n---\n") + receipt));
    const QString invoice = testsupport::compact(testsupport::pdfText(capture.files[1]));
    for (const QString &want : {QStringLiteral("姓名:O'Neil王(户号:A001)"), QStringLiteral("应收合计￥51.50"),
                                QStringLiteral("实收合计：伍拾壹元伍角(51.50元)"), QStringLiteral("收款人:李四")})
        QVERIFY2(invoice.contains(want), qPrintable(want + QStringLiteral("\n---\n") + invoice));
}

void TestWindowsDlg::openedByCode31()
{
    // The dispatch table is emptied so only the counter is registered. It is emptied again at the
    // end so later tests see none of it.
    shell::dispatch().clear();
    charging::registerCounter(shell::dispatch());
    QVERIFY(shell::dispatch().hasCode(31));
    Dialog d;
    d.customerWithBill(QStringLiteral("A001"), 10, yuan("10.26"));
    d.customerWithBill(QStringLiteral("A002"), 10, yuan("10.26"));
    shell::Services s;
    s.clock = &d.clock;
    s.programDir = d.dir.path();
    s.endProgram = [] {};
    TForm1 form(s);
    QVERIFY(testsupport::openBound(form.db(), d.env.cat.params()));
    form.OperatorName = QStringLiteral("王收费");
    // Holds what the dialog showed while it was open as a modal window.
    struct Seen {
        QString title, field, keyword, collector;
        QStringList listed;
    } seen;
    // Runs inside the modal loop that runCode starts: it reads the modal dialog's fields, then
    // clicks BitBtn3 so that runCode can return.
    auto look = [&seen] {
        if (auto *dlg = qobject_cast<TWindows_Dlg *>(QApplication::activeModalWidget())) {
            seen.title = dlg->windowTitle();
            seen.field = dlg->ComboBox1->currentText();
            seen.keyword = dlg->Edit1->text();
            seen.collector = dlg->Edit14->text();
            seen.listed.clear();
            for (int r = 0; r < dlg->ListView1->count(); ++r)
                seen.listed << dlg->ListView1->caption(r);
            dlg->BitBtn3->click();
        }
    };
    // A zero-delay timer fires only once the modal loop is running.
    QTimer::singleShot(0, look);
    // With the customer A002 in the context, the dialog searches by number and lists only A002.
    QVERIFY(shell::dispatch().runCode(31, form.context(31, QStringLiteral("现金收费"), QStringLiteral("A002"))));
    QCOMPARE(seen.title, QStringLiteral("现金收费"));
    QCOMPARE(seen.field, QStringLiteral("用户户号"));
    QCOMPARE(seen.keyword, QStringLiteral("A002"));
    QCOMPARE(seen.listed, QStringList{QStringLiteral("A002")});
    // The collector comes from the form's OperatorName, not from the fixture's session.
    QCOMPARE(seen.collector, QStringLiteral("王收费"));

    // Opened again without a customer: the same dialog, its search emptied
    // when it closed.
    seen = {};
    QTimer::singleShot(0, look);
    // Run again without a customer: the dialog that opens has an empty keyword and list, because
    // closing emptied its search.
    QVERIFY(shell::dispatch().runCode(31, form.context(31, QStringLiteral("现金收费"))));
    QCOMPARE(seen.title, QStringLiteral("现金收费"));
    QCOMPARE(seen.keyword, QString());
    QCOMPARE(seen.listed, QStringList());
    shell::dispatch().clear();
}

QTEST_MAIN(TestWindowsDlg)
#include "test_windows_dlg.moc"
