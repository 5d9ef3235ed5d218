// The deposit dialog offscreen: the search, the pick, "收款" with its
// question through inmoney, refusals, a database failure, Enter in the
// amount box, and the receipt and invoice.
#include "client/charging/prepaid/inmoney_dlg.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "feebills_env.h"
#include "tests/support/dbproxy.h"
#include "tests/client/foundation/report/pdftext.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QValidator>

using namespace fixture;
using namespace charging;

namespace {

void seedCustomers(Env &env)
{
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0007"), QStringLiteral("张三"), QStringLiteral("东街1号")});
    addCustomer(o, {QStringLiteral("0008"), QStringLiteral("张三丰"), QStringLiteral("东街2号")});
    addCustomer(o, {QStringLiteral("0009"), QStringLiteral("张银行"), QStringLiteral("东街3号"), true});
    o.exec(QStringLiteral("update wa_user set tel = '138' || usernum"));
    seed::addDeposit(o, QStringLiteral("0008"), Money::fromFen(1250));
}

struct Dialog {
    explicit Dialog(Env &env) : d(env.session)
    {
        d.show();
    }
    // Finds by name and picks row `row`.
    void pick(const QString &keyword, int row)
    {
        d.ComboBox1->setCurrentIndex(1);
        d.Edit1->setText(keyword);
        d.BitBtn1Click();
        d.ListView1->selectRow(row);
        d.ListView1DblClick();
    }
    TInmoney_Dlg d;
};

} // namespace

class TestDepositDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void showAndControls();
    void search();
    void deposit();
    void answeredNo();
    void refusedByTheCatalog();
    void nothingPicked();
    void databaseFailure();
    void depositNotSent();
    void lostAnswerDepositsOnce();
    void lostAnswerShownOnceBack();
    void silentLine_data();
    void silentLine();
    void recordedRequestSaysSo();
    void enterDeposits();
    void receiptAndInvoice();
    void registered();
};

void TestDepositDialog::showAndControls()
{
    Env env;
    Dialog t(env);
    TInmoney_Dlg &d = t.d;
    QCOMPARE(d.windowTitle(), QStringLiteral("用户预存水费"));
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("用户姓名"));
    QCOMPARE(d.ListView1->column(2).title, QStringLiteral("现有金额"));
    for (QPushButton *b : d.findChildren<QPushButton *>())
        QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
    // Digits and the point only in the amount, digits only in the invoice
    // number, typed or pasted.
    int pos = 0;
    QString s = QStringLiteral("12.5");
    QCOMPARE(d.Edit8->validator()->validate(s, pos), QValidator::Acceptable);
    s = QStringLiteral("12'5");
    QCOMPARE(d.Edit8->validator()->validate(s, pos), QValidator::Invalid);
    s = QStringLiteral("1.5");
    QCOMPARE(d.Edit10->validator()->validate(s, pos), QValidator::Invalid);
    QTest::keyClicks(d.Edit8, QStringLiteral("1a'2.5-"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("12.5"));

    // A new showing empties everything but the collector.
    d.Edit1->setText(QStringLiteral("x"));
    d.Edit8->setText(QStringLiteral("5"));
    d.Edit9->setText(QStringLiteral("收费员甲"));
    d.ComboBox1->setCurrentIndex(0);
    d.hide();
    d.show();
    QCOMPARE(d.ComboBox1->currentIndex(), 1);
    QVERIFY(d.Edit1->text().isEmpty() && d.Edit8->text().isEmpty());
    QCOMPARE(d.Edit9->text(), QStringLiteral("收费员甲"));
}

void TestDepositDialog::search()
{
    Env env;
    seedCustomers(env);
    Dialog t(env);
    TInmoney_Dlg &d = t.d;
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("请输入查询关键字!"));
    QCOMPARE(env.fm.shown.last().caption, QStringLiteral("提示"));

    // Bank customers are never found.
    env.fm.clear();
    d.Edit1->setText(QStringLiteral(" 张 "));
    d.BitBtn1Click();
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(d.ListView1->count(), 2);
    QCOMPARE(d.ListView1->rowCells(1), (QStringList{QStringLiteral("0008"), QStringLiteral("张三丰"),
                                                    QStringLiteral("12.50"), QStringLiteral("1380008"),
                                                    QStringLiteral("东街2号"), QStringLiteral("W0008")}));
    d.Edit1->setText(QStringLiteral("张银行"));
    d.BitBtn1Click();
    QCOMPARE(d.ListView1->count(), 0);
    QCOMPARE(env.fm.lastText(), QStringLiteral("用户不存在或属于[银行代扣]用户!"));
    QCOMPARE(env.fm.shown.last().icon, Messenger::Icon::Information);

    // By number and by address; a typed wildcard stays a wildcard.
    d.ComboBox1->setCurrentIndex(0);
    d.Edit1->setText(QStringLiteral("0_07"));
    d.BitBtn1Click();
    QCOMPARE(d.ListView1->count(), 1);
    d.ComboBox1->setCurrentIndex(2);
    d.Edit1->setText(QStringLiteral("东街%号"));
    d.BitBtn1Click();
    QCOMPARE(d.ListView1->count(), 2);

    // A pick fills the right half; a new search drops it.
    d.ListView1->selectRow(1);
    d.ListView1DblClick();
    QCOMPARE(d.Edit2->text(), QStringLiteral("0008"));
    QCOMPARE(d.Edit3->text(), QStringLiteral("张三丰"));
    QCOMPARE(d.Edit4->text(), QStringLiteral("W0008"));
    QCOMPARE(d.Edit5->text(), QStringLiteral("1380008"));
    QCOMPARE(d.Edit6->text(), QStringLiteral("东街2号"));
    QCOMPARE(d.Edit7->text(), QStringLiteral("12.50"));
    QCOMPARE(d.Edit9->text(), QStringLiteral("收费员甲"));
    QCOMPARE(d.CustomerRowIndex, 1);
    d.BitBtn1Click();
    QVERIFY(d.Edit2->text().isEmpty() && d.Edit7->text().isEmpty());
}

void TestDepositDialog::deposit()
{
    Env env;
    seedCustomers(env);
    Dialog t(env);
    TInmoney_Dlg &d = t.d;
    t.pick(QStringLiteral("张三丰"), 0);
    d.Edit8->setText(QStringLiteral("100"));
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    const auto &question = env.fm.shown[0];
    QCOMPARE(question.caption, QStringLiteral("提示"));
    QCOMPARE(question.icon, Messenger::Icon::Information);
    QCOMPARE(question.buttons, int(Messenger::Yes | Messenger::No));
    QCOMPARE(question.text, QStringLiteral("你确定收到用户交来的钱,共计[  100.00]元了吗?\r\n") + QString(50, u'-')
                                + QStringLiteral("\r\n用户户号:0008\r\n用户姓名:张三丰\r\n水表编号:W0008\r\n"
                                                 "联系电话:1380008\r\n家庭住址:东街2号\r\n原有余额:12.50"));
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Information);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("预存收费完成!\r\n用户[张三丰]目前共有预存款:112.50元"));
    // The row shows the new balance; the right half is empty.
    QCOMPARE(d.ListView1->subItem(0, 1), QStringLiteral("112.50"));
    for (QLineEdit *e : {d.Edit2, d.Edit3, d.Edit4, d.Edit5, d.Edit6, d.Edit7, d.Edit8, d.Edit9, d.Edit10})
        QVERIFY(e->text().isEmpty());
    const auto row = env.owner().queryOne(QStringLiteral("select * from na_cbna where usernum = '0008' order by bid desc limit 1"));
    QCOMPARE(row->money(QStringLiteral("bmoney")), Money::fromYuan(100));
    QCOMPARE(row->raw(QStringLiteral("fa_num")), QString());
    QCOMPARE(row->text(QStringLiteral("man")), QStringLiteral("收费员甲"));
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0008")), Money::fromFen(11250));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDepositDialog::answeredNo()
{
    Env env;
    seedCustomers(env);
    Dialog t(env);
    t.pick(QStringLiteral("张三"), 0);
    t.d.Edit8->setText(QStringLiteral("20.5"));
    t.d.Edit10->setText(QStringLiteral("0042"));
    env.fm.answers << Messenger::No;
    t.d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 1);
    QCOMPARE(t.d.Edit8->text(), QStringLiteral("   20.50"));
    QCOMPARE(t.d.Edit2->text(), QStringLiteral("0007"));
    QCOMPARE(countOf(env.owner(), QStringLiteral("select count(*) as n from na_cbna where usernum = '0007'")), 0);
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDepositDialog::refusedByTheCatalog()
{
    Env env;
    seedCustomers(env);
    Dialog t(env);
    TInmoney_Dlg &d = t.d;
    t.pick(QStringLiteral("张三"), 0);
    // 0 passes the dialog and is refused by the catalog; 0.001 reads as 0.
    for (const char *amount : {"0", "0.001"}) {
        env.fm.clear();
        d.Edit8->setText(QString::fromLatin1(amount));
        d.BitBtn2Click();
        QCOMPARE(env.fm.shown.size(), 2);
        QCOMPARE(d.Edit8->text(), QStringLiteral("    0.00"));
        QCOMPARE(env.fm.shown[1].caption, QStringLiteral("错误"));
        QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Error);
        QCOMPARE(env.fm.shown[1].text, QStringLiteral("填写的[本次存款]金额不正确."));
        QCOMPARE(d.Edit2->text(), QStringLiteral("0007"));
    }
    // Not a number: refused before the question.
    env.fm.clear();
    d.Edit8->setText(QStringLiteral("1.2.3"));
    d.BitBtn2Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("填写的[本次存款]金额不正确.")});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    // Turned into a bank customer meanwhile: the catalog's text.
    env.owner().exec(QStringLiteral("update wa_user set usbank = 1 where usernum = '0007'"));
    env.fm.clear();
    d.Edit8->setText(QStringLiteral("10"));
    d.BitBtn2Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("银行代扣用户不能预存!"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("   10.00"));
    QCOMPARE(countOf(env.owner(), QStringLiteral("select count(*) as n from na_cbna where usernum = '0007'")), 0);
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDepositDialog::nothingPicked()
{
    Env env;
    seedCustomers(env);
    Dialog t(env);
    t.d.Edit8->setText(QStringLiteral("100"));
    t.d.BitBtn2Click();
    t.d.BitBtn6Click();
    t.d.BitBtn5Click();
    QCOMPARE(env.fm.texts(), QStringList(3, QStringLiteral("请双击左边的用户表选中相应的用户!")));
    for (const auto &s : env.fm.shown) {
        QCOMPARE(s.caption, QStringLiteral("错误"));
        QCOMPARE(s.icon, Messenger::Icon::Error);
    }
}

void TestDepositDialog::databaseFailure()
{
    Env env;
    seedCustomers(env);
    Dialog t(env);
    TInmoney_Dlg &d = t.d;
    t.pick(QStringLiteral("张三"), 0);
    QCOMPARE(d.Edit7->text(), QStringLiteral("0.00"));
    // Another workstation deposited meanwhile and now holds the customer's
    // row longer than this one waits for it.
    seed::addDeposit(env.owner(), QStringLiteral("0007"), Money::fromYuan(30));
    Database holder(QStringLiteral("deposit-holder"));
    QString err;
    QVERIFY2(holder.open(env.cat.ownerParams(), &err), qPrintable(err));
    holder.begin();
    holder.exec(QStringLiteral("select 1 from wa_user where usernum = '0007' for update"));
    env.session.db().exec(QStringLiteral("set lock_timeout = '100ms'"));
    d.Edit8->setText(QStringLiteral("100"));
    d.BitBtn2Click();
    holder.rollback();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("数据正被其他工作站占用,本次操作没有保存,请稍后再试!"));
    // The balance as the catalog holds it, in the row and the field.
    QCOMPARE(d.Edit7->text(), QStringLiteral("30.00"));
    QCOMPARE(d.ListView1->subItem(0, 1), QStringLiteral("30.00"));
    QCOMPARE(d.Edit2->text(), QStringLiteral("0007"));
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(30));
    QNW_VERIFY_LEDGER(env.owner());
}

// A deposit on a session that goes through a proxy, bound as a logged-in
// workstation is (a session opened again after a loss is bound again).
struct ProxiedDeposit {
    explicit ProxiedDeposit(Env &env, int connectSeconds = 5)
        : env(env), proxy(env.cat.params().host, env.cat.params().port), d(env.session)
    {
        QString err;
        if (!proxy.port() || !env.session.db().open(proxy.through(env.cat.params()), &err, connectSeconds)
            || env.session.BindOperator(testsupport::testPasswordDigest()) != QLatin1String("0"))
            throw DbError(QStringLiteral("no session through the proxy: ") + err);
        d.show();
    }
    // Customer 0007 found by number and picked, 20.00 to deposit.
    void pick()
    {
        d.ComboBox1->setCurrentIndex(0);
        d.Edit1->setText(QStringLiteral("0007"));
        d.BitBtn1Click();
        d.ListView1->selectRow(0);
        d.ListView1DblClick();
        d.Edit8->setText(QStringLiteral("20"));
    }
    qint64 deposits() const
    {
        return countOf(env.owner(), QStringLiteral("select count(*) as n from na_cbna where usernum = '0007'"));
    }
    Env &env;
    testsupport::DbProxy proxy;
    TInmoney_Dlg d;
};

const QString kDeposited20 = QStringLiteral("预存收费完成!\r\n用户[张三]目前共有预存款:20.00元");
// What "收款" says when the catalog had recorded the request already.
QString recorded(const QString &balance)
{
    return QStringLiteral("本笔预存款已经记录,没有重复收款!\r\n用户[张三]目前共有预存款:") + balance
        + QStringLiteral("元");
}

// The database cannot be reached when "收款" is pressed: nothing was sent,
// the dialog says nothing was saved and keeps customer and amount; once the
// database is back, "收款" deposits once.
void TestDepositDialog::depositNotSent()
{
    Env env;
    seedCustomers(env);
    ProxiedDeposit t(env);
    TInmoney_Dlg &d = t.d;
    t.pick();
    t.proxy.refuseAll();
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("数据库连接失败,本次操作没有保存,请稍后重试!"));
    QVERIFY(t.proxy.refused() > 0);
    QCOMPARE(t.deposits(), 0);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money());
    QCOMPARE(d.Edit2->text(), QStringLiteral("0007"));
    QCOMPARE(d.Edit7->text(), QStringLiteral("0.00"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("   20.00"));

    t.proxy.admit();
    env.fm.clear();
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].text, kDeposited20);
    QCOMPARE(t.deposits(), 1);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(20));
    QNW_VERIFY_LEDGER(env.owner());
}

// The answer of a recorded deposit is lost on the way (the connection drops
// after the statement reached the catalog): the dialog says the result is
// not known, shows the balance the catalog holds (read on the session opened
// again) and keeps customer, amount and request key. "收款" again, in the
// same showing or after the dialog was closed and opened again for the same
// customer and amount, deposits nothing and says the deposit was recorded
// already. The next deposit has a key of its own.
void TestDepositDialog::lostAnswerDepositsOnce()
{
    Env env;
    seedCustomers(env);
    ProxiedDeposit t(env);
    TInmoney_Dlg &d = t.d;
    t.pick();
    t.proxy.cutAfter("0007");
    d.BitBtn2Click();
    QCOMPARE(t.proxy.cuts(), 1);
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("数据库连接中断,无法确认本次操作是否完成,请先查询记录再操作!"));
    QCOMPARE(t.deposits(), 1);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(20));
    QCOMPARE(d.Edit7->text(), QStringLiteral("20.00"));
    QCOMPARE(d.ListView1->subItem(0, 1), QStringLiteral("20.00"));
    QCOMPARE(d.Edit2->text(), QStringLiteral("0007"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("   20.00"));
    const QString key = d.RequestKey();
    QVERIFY(!key.isEmpty());

    // Again in the same showing.
    env.fm.clear();
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].text, recorded(QStringLiteral("20.00")));
    QCOMPARE(t.deposits(), 1);
    QVERIFY(d.RequestKey().isEmpty());

    // Lost again; the operator closes the dialog, opens it, finds the
    // customer and takes the same amount.
    env.fm.clear();
    t.pick();
    t.proxy.cutAfter("0007");
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("数据库连接中断,无法确认本次操作是否完成,请先查询记录再操作!"));
    QCOMPARE(t.deposits(), 2);
    const QString second = d.RequestKey();
    QVERIFY(!second.isEmpty() && second != key);
    d.BitBtn3Click();
    QVERIFY(!d.isVisible());
    d.show();
    QCOMPARE(d.Edit2->text(), QString());
    env.fm.clear();
    t.pick();
    QCOMPARE(d.Edit7->text(), QStringLiteral("40.00"));
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown[1].text, recorded(QStringLiteral("40.00")));
    QCOMPARE(t.deposits(), 2);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(40));
    QCOMPARE(countOf(env.owner(), QStringLiteral("select count(*) as n from deposit_request")), 2);
    QCOMPARE(countOf(env.owner(), QStringLiteral("select count(*) as n from deposit_request where request_key = ?"),
                     {key}),
             1);
    QNW_VERIFY_LEDGER(env.owner());
}

// The answer is lost and the database cannot be reached right after: the
// balance on screen is read again on the first new session, whatever
// statement of the workstation opens it.
void TestDepositDialog::lostAnswerShownOnceBack()
{
    Env env;
    seedCustomers(env);
    ProxiedDeposit t(env);
    TInmoney_Dlg &d = t.d;
    t.pick();
    t.proxy.cutAfter("0007", true);
    d.BitBtn2Click();
    QCOMPARE(t.proxy.cuts(), 1);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("数据库连接中断,无法确认本次操作是否完成,请先查询记录再操作!"));
    QCOMPARE(t.deposits(), 1);
    QCOMPARE(d.Edit7->text(), QStringLiteral("0.00"));
    QVERIFY(env.session.db().refreshPending(&d));

    t.proxy.admit();
    QVERIFY(env.session.db().queryOne(QStringLiteral("select 1 as n")));
    QCOMPARE(d.Edit7->text(), QStringLiteral("20.00"));
    QCOMPARE(d.ListView1->subItem(0, 1), QStringLiteral("20.00"));
    QVERIFY(!env.session.db().refreshPending(&d));
    QCOMPARE(env.fm.shown.size(), 2);
    QNW_VERIFY_LEDGER(env.owner());
}

// "收款" again after a lost answer, when the catalog had recorded the
// deposit: the operator is told so, with the balance as it stands now (here
// moved by another workstation meanwhile), in a hint like a deposit's, and
// nothing is stored again; the dialog is done with that deposit. An operator
// who then really takes the same amount again is told "预存收费完成!".
void TestDepositDialog::recordedRequestSaysSo()
{
    Env env;
    seedCustomers(env);
    ProxiedDeposit t(env);
    TInmoney_Dlg &d = t.d;
    t.pick();
    t.proxy.cutAfter("0007");
    d.BitBtn2Click();
    QCOMPARE(t.proxy.cuts(), 1);
    QCOMPARE(t.deposits(), 1);
    seed::addDeposit(env.owner(), QStringLiteral("0007"), Money::fromYuan(5));

    env.fm.clear();
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Information);
    QCOMPARE(env.fm.shown[1].text, recorded(QStringLiteral("25.00")));
    QVERIFY(!env.fm.shown[1].text.contains(QStringLiteral("完成")));
    QCOMPARE(t.deposits(), 2); // the dialog's and the other workstation's
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(25));
    QCOMPARE(d.ListView1->subItem(0, 1), QStringLiteral("25.00"));
    QVERIFY(d.RequestKey().isEmpty());
    for (QLineEdit *e : {d.Edit2, d.Edit7, d.Edit8})
        QVERIFY(e->text().isEmpty());

    // A second deposit of the same amount, really taken.
    env.fm.clear();
    t.pick();
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("预存收费完成!\r\n用户[张三]目前共有预存款:45.00元"));
    QCOMPARE(t.deposits(), 3);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(45));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDepositDialog::silentLine_data()
{
    // newOnesToo: the database cannot be reached on new connections either
    // (a pulled cable); else only the open connection went silent.
    QTest::addColumn<bool>("newOnesToo");
    QTest::newRow("nothing passes") << true;
    QTest::newRow("new connections pass") << false;
}

// The deposit reaches the catalog and the line goes silent: no answer, and
// the connection stays open. After the silence bound (small here) the
// dialog says the result is not known, keeps customer, amount and request
// key, and shows the balance the catalog holds as soon as it can be read
// (at once, or when the line is back). "收款" again deposits nothing.
void TestDepositDialog::silentLine()
{
    QFETCH(bool, newOnesToo);
    Env env;
    seedCustomers(env);
    ProxiedDeposit t(env, 1);
    env.session.db().setSilenceBound(300, 1000);
    TInmoney_Dlg &d = t.d;
    t.pick();
    t.proxy.silenceAfter("0007", newOnesToo);
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("数据库连接中断,无法确认本次操作是否完成,请先查询记录再操作!"));
    QCOMPARE(t.deposits(), 1);
    QCOMPARE(d.Edit2->text(), QStringLiteral("0007"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("   20.00"));
    QVERIFY(!d.RequestKey().isEmpty());
    QCOMPARE(env.session.db().refreshPending(&d), newOnesToo);
    QCOMPARE(d.Edit7->text(), newOnesToo ? QStringLiteral("0.00") : QStringLiteral("20.00"));

    t.proxy.speak();
    env.fm.clear();
    d.BitBtn2Click();
    QCOMPARE(env.fm.shown.size(), 2);
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Information);
    QVERIFY(env.fm.shown[1].text.endsWith(QStringLiteral("\r\n用户[张三]目前共有预存款:20.00元")));
    QCOMPARE(t.deposits(), 1);
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(20));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDepositDialog::enterDeposits()
{
    Env env;
    seedCustomers(env);
    Dialog t(env);
    t.pick(QStringLiteral("张三"), 0);
    t.d.Edit8->setFocus();
    QTest::keyClicks(t.d.Edit8, QStringLiteral("100"));
    QTest::keyClick(t.d.Edit8, Qt::Key_Return);
    QCOMPARE(env.fm.shown.size(), 2);
    QVERIFY(env.fm.shown[0].text.startsWith(QStringLiteral("你确定收到用户交来的钱,共计[  100.00]元了吗?")));
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(100));
    // Enter in the invoice number does nothing.
    env.fm.clear();
    t.pick(QStringLiteral("张三"), 0);
    t.d.Edit8->setText(QStringLiteral("5"));
    QTest::keyClick(t.d.Edit10, Qt::Key_Return);
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(balanceOf(env.owner(), QStringLiteral("0007")), Money::fromYuan(100));
    QNW_VERIFY_LEDGER(env.owner());
}

void TestDepositDialog::receiptAndInvoice()
{
    if (!testsupport::havePdfToText())
        QSKIP("pdftotext is missing");
    Env env;
    seedCustomers(env);
    env.owner().exec(QStringLiteral("update wa_user set username = 'O''Neil' where usernum = '0007'"));
    Dialog t(env);
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    t.pick(QStringLiteral("Neil"), 0);
    t.d.Edit8->setText(QStringLiteral("100"));
    t.d.BitBtn6Click();
    t.d.BitBtn5Click();
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(capture.files.size(), 2);
    // Nothing was deposited by printing.
    QCOMPARE(countOf(env.owner(), QStringLiteral("select count(*) as n from na_cbna where usernum = '0007'")), 0);

    const QString receipt = testsupport::compact(testsupport::pdfText(capture.files[0]));
    for (const char *s : {"岚溪自来水公司收款收据", "姓名:O'Neil(户号:0007)", "收费名称", "金额(元)", "水费预存款100.00",
                          "合计：壹佰元整(100.00元)", "收款人:收费员甲", "开票单位:岚溪自来水公司"})
        QVERIFY2(receipt.contains(QString::fromUtf8(s)), qPrintable(QString::fromUtf8(s) + QLatin1Char('\n') + receipt));
    QVERIFY(receipt.contains(QRegularExpression(QStringLiteral("日期:[0-9]{4}-[0-9]{2}-[0-9]{2}"))));

    const QString invoice = testsupport::compact(testsupport::pdfText(capture.files[1]));
    for (const char *s : {"姓名:O'Neil", "户号:0007", "费用名称", "水费预存款100.00元", "实收合计：壹佰元整(100.00元)",
                          "收款人:收费员甲", "开票单位:岚溪自来水公司"})
        QVERIFY2(invoice.contains(QString::fromUtf8(s)), qPrintable(QString::fromUtf8(s) + QLatin1Char('\n') + invoice));
    QVERIFY(!invoice.contains(QStringLiteral("收款收据")));
}

void TestDepositDialog::registered()
{
    shell::dispatch().clear();
    registerDeposit(shell::dispatch());
    QVERIFY(shell::dispatch().hasCode(41));
    shell::dispatch().clear();
}

QTEST_MAIN(TestDepositDialog)
#include "test_deposit_dialog.moc"
