// What no form could send is refused by the catalog too, whoever writes: the
// reference lists, the late-fee rule, the basic settings and the customer
// register, each written as an operator holding only the right of the form;
// and no bill, payment, deduction or refund is written below zero even from
// rows an older catalog let in (prices, bills and payments planted as such
// rows here).
#include "tests/support/ledger.h"
#include "tests/support/legacyrows.h"
#include "tests/support/testdb.h"

#include <QtTest>

using namespace testsupport;

namespace {

const QString kNegative = QStringLiteral("金额不能为负数!");
// The bills below zero planted here are read on 2011-07-20; the refusal
// sends the operator to special charging for that bill.
const QString kNegativeBill = QStringLiteral("收费单的水价、附加费或滞纳金为负数,不能收费!请在[特殊情况收费]中"
                                             "按更正后的金额收取抄表日期为[2011-07-20]的收费单,再收其余的收费单.");
const QString kNegativePrice = QStringLiteral("水价不能为负数,请检查水价分类设置!");
const QString kNegativeRefund = QStringLiteral("该收费记录的金额为负数,不能退费!");

// The catalog with one customer C001 (price class 居民 2.50, street, reader),
// a surcharge, the late-fee rule and the basic settings, and an operator
// R<n> for each right a form needs, holding that right alone.
struct Env {
    TestCatalog cat;
    seed::Customer customer;

    Env()
    {
        Database &o = cat.owner();
        customer = seed::addCustomer(o, {.usernum = QStringLiteral("C001")});
        o.exec(QStringLiteral("update bx_type set tname = '居民' where tid = ?"), {customer.priceClass});
        o.exec(QStringLiteral("insert into bx_other (oname, omoney, otype, isuse) values ('污水费', 0.80, 0, 1)"));
        o.exec(QStringLiteral("insert into bx_znj (zisuse, ztype, zmoney, zdate) values (0, 1, 0.50, 10)"));
        o.exec(QStringLiteral("insert into bx_setup (homename, monset, dateset, bk1, userzt) values ('水厂', 11, 0, 4, 'A')"));
        for (int right : {1, 3, 8, 10, 14, 15, 18, 21, 23})
            o.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass, mck%1) values (?, ?, ?, 1)").arg(right),
                   {QStringLiteral("R%1").arg(right), QStringLiteral("权限%1").arg(right), testPasswordDigest()});
    }

    Database &db() { return cat.db(); }
    Database &owner() { return cat.owner(); }
    void bindRight(int right) { bindOperator(db(), QStringLiteral("R%1").arg(right)); }
    QString now() { return db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t")); }
    QString errs(const QString &sql, const QVariantList &args)
    {
        return db().queryOne(sql, args)->text(QStringLiteral("errs"));
    }
    QString balance()
    {
        return owner().queryOne(QStringLiteral("select umoneys::text as b from wa_user where usernum = 'C001'"))
            ->text(QStringLiteral("b"));
    }
    qint64 count(const QString &sql)
    {
        return owner().queryOne(sql)->integer(QStringLiteral("n"));
    }
};

} // namespace

class TestFormLimits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void refusedWrites_data();
    void refusedWrites();
    void acceptedEdges_data();
    void acceptedEdges();
    void negativePricePaysNothingOut();
    void legacyRowsRefuseEveryMoneyWrite();
};

// Each write as the operator holding the one right its form needs; stored:
// a count, read as the owner afterwards, of the rows the write would have
// left, which must stay 0.
void TestFormLimits::refusedWrites_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("stored");
    const auto row = [](const char *name, int right, const char *sql, const char *stored) {
        QTest::newRow(name) << right << QString::fromUtf8(sql) << QString::fromUtf8(stored);
    };
    // price classes (水价分类设置, right 21)
    row("negative price", 21, "insert into bx_type (tname, tmoney, tmin) values ('负价', -100.00, 0)",
        "select count(*) as n from bx_type where tname = '负价'");
    row("price changed to -1.00", 21, "update bx_type set tmoney = -1.00", "select count(*) as n from bx_type where tmoney < 0");
    row("price no number", 21, "insert into bx_type (tname, tmoney, tmin) values ('空', 'NaN', 0)",
        "select count(*) as n from bx_type where tname = '空'");
    row("minimum -5", 21, "update bx_type set tmin = -5", "select count(*) as n from bx_type where tmin < 0");
    row("minimum above the spin box", 21, "update bx_type set tmin = 10000001",
        "select count(*) as n from bx_type where tmin > 10000000");
    row("class without a name", 21, "insert into bx_type (tname, tmoney, tmin) values ('  ', 1, 0)",
        "select count(*) as n from bx_type where btrim(tname) = ''");
    // surcharges (附加费设置, right 21)
    row("surcharge -5.00", 21, "update bx_other set omoney = -5.00", "select count(*) as n from bx_other where omoney < 0");
    row("surcharge kind 2", 21, "insert into bx_other (oname, omoney, otype, isuse) values ('甲', 1, 2, 1)",
        "select count(*) as n from bx_other where oname = '甲'");
    row("surcharge kind -1", 21, "update bx_other set otype = -1", "select count(*) as n from bx_other where otype < 0");
    row("surcharge state 2", 21, "update bx_other set isuse = 2", "select count(*) as n from bx_other where isuse = 2");
    // the late-fee rule (滞纳金设置, right 21)
    row("late-fee kind 3", 21, "update bx_znj set ztype = 3", "select count(*) as n from bx_znj where ztype = 3");
    row("late-fee kind -1", 21, "update bx_znj set ztype = -1", "select count(*) as n from bx_znj where ztype = -1");
    row("late-fee day 0", 21, "update bx_znj set zdate = 0", "select count(*) as n from bx_znj where zdate = 0");
    row("late-fee day 32", 21, "insert into bx_znj (zisuse, ztype, zmoney, zdate) values (1, 0, 0.5, 32)",
        "select count(*) as n from bx_znj where zdate = 32");
    row("late-fee value -0.01", 21, "update bx_znj set zmoney = -0.01", "select count(*) as n from bx_znj where zmoney < 0");
    row("late-fee switch 2", 21, "update bx_znj set zisuse = 2", "select count(*) as n from bx_znj where zisuse = 2");
    // streets and meter readers (right 21)
    row("street name of blanks", 21, "insert into bx_street (sname) values ('   ')",
        "select count(*) as n from bx_street where btrim(sname) = ''");
    row("reader name with a blank at the end", 21, "insert into bx_worker (wnum, wname) values ('55', '王五 ')",
        "select count(*) as n from bx_worker where wnum = '55'");
    // the basic settings (基本参数设置, right 23)
    row("settlement month 12", 23, "update bx_setup set monset = 12", "select count(*) as n from bx_setup where monset = 12");
    row("settlement day 32", 23, "update bx_setup set dateset = 32", "select count(*) as n from bx_setup where dateset = 32");
    row("digit count 8", 23, "update bx_setup set bk1 = 8", "select count(*) as n from bx_setup where bk1 = 8");
    row("prefix with a digit", 23, "update bx_setup set userzt = 'A1'", "select count(*) as n from bx_setup where userzt = 'A1'");
    // the customer register (新增: right 1, 修改: right 3)
    row("new customer without a price class", 1,
        "insert into wa_user (usernum, username, watchnum, type0) values ('C002', '新', 'W2', null)",
        "select count(*) as n from wa_user where usernum = 'C002'");
    row("new customer of an unknown class", 1,
        "insert into wa_user (usernum, username, watchnum, type0) values ('C002', '新', 'W2', 999999)",
        "select count(*) as n from wa_user where usernum = 'C002'");
    row("class taken away", 3, "update wa_user set type0 = null", "select count(*) as n from wa_user where type0 is null");
    row("class changed to an unknown one", 3, "update wa_user set type0 = 999999",
        "select count(*) as n from wa_user where type0 = 999999");
    row("customer number with a blank at the end", 1,
        "insert into wa_user (usernum, username, watchnum, type0) select 'C002 ', '新', 'W2', tid from bx_type",
        "select count(*) as n from wa_user where usernum like 'C002%'");
    row("customer number with a tab", 1,
        "insert into wa_user (usernum, username, watchnum, type0) select E'C\\t09', '新', 'W2', tid from bx_type",
        "select count(*) as n from wa_user where usernum like 'C%09'");
    row("customer number with a blank in front", 1,
        "insert into wa_user (usernum, username, watchnum, type0) select ' C002', '新', 'W2', tid from bx_type",
        "select count(*) as n from wa_user where usernum like '%C002'");
    row("meter number with a blank in front", 3, "update wa_user set watchnum = ' W1'",
        "select count(*) as n from wa_user where watchnum = ' W1'");
    row("meter number with a line break", 3, "update wa_user set watchnum = E'W\\n1'",
        "select count(*) as n from wa_user where watchnum = E'W\\n1'");
    row("meter number with a line separator", 1,
        "insert into wa_user (usernum, username, watchnum, type0) select 'C003', '新', U&'W\\20281', tid from bx_type",
        "select count(*) as n from wa_user where usernum = 'C003'");
}

void TestFormLimits::refusedWrites()
{
    QFETCH(int, right);
    QFETCH(QString, sql);
    QFETCH(QString, stored);
    Env e;
    e.bindRight(right);
    bool refused = false;
    try {
        e.db().exec(sql);
    } catch (const DbError &err) {
        refused = true;
        // A check or a foreign key refuses it, not a missing right.
        QVERIFY2(err.sqlState() == QLatin1String("23514") || err.sqlState() == QLatin1String("23503"),
                 qPrintable(err.sqlState() + QLatin1Char(' ') + err.message()));
    }
    QVERIFY(refused);
    QCOMPARE(e.count(stored), 0);
}

// What the forms can send is still taken, at both ends of every range.
void TestFormLimits::acceptedEdges_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("sql");
    const auto row = [](const char *name, int right, const char *sql) {
        QTest::newRow(name) << right << QString::fromUtf8(sql);
    };
    row("price 0, minimum 10000000", 21, "insert into bx_type (tname, tmoney, tmin) values ('零', 0, 10000000)");
    row("largest price", 21, "update bx_type set tmoney = 999999999999.99, tmin = 0");
    row("surcharge 0 per m3", 21, "insert into bx_other (oname, omoney, otype, isuse) values ('零', 0, 0, 0)");
    row("surcharge kind 1", 21, "update bx_other set otype = 1, isuse = 1");
    row("late-fee kind 0 day 1", 21, "update bx_znj set zisuse = 1, ztype = 0, zdate = 1, zmoney = 0");
    row("late-fee kind 2 day 31", 21, "update bx_znj set ztype = 2, zdate = 31, zmoney = 999999999999.99");
    row("street with an inner blank", 21, "insert into bx_street (sname) values ('东 大街')");
    row("first month, last day, 3 digits, no prefix", 23, "update bx_setup set monset = 0, dateset = 0, bk1 = 0, userzt = ''");
    row("last month, day 31, 10 digits, 3 letters", 23, "update bx_setup set monset = 11, dateset = 31, bk1 = 7, userzt = 'abC'");
    row("customer number with an inner blank", 1,
        "insert into wa_user (usernum, username, watchnum, type0) select 'C 002', '新', 'W 2', tid from bx_type");
    row("another class", 3,
        "update wa_user set type0 = (select max(tid) from bx_type), watchnum = 'W-9'");
}

void TestFormLimits::acceptedEdges()
{
    QFETCH(int, right);
    QFETCH(QString, sql);
    Env e;
    e.bindRight(right);
    QCOMPARE(e.db().exec(sql), 1);
}

// The scenario of a negative price: refused as the price class is written;
// planted as an older catalog's row, it bills nothing, and a bill planted
// with it is neither charged at the counter nor deducted from a balance.
void TestFormLimits::negativePricePaysNothingOut()
{
    Env e;
    e.bindRight(21);
    QVERIFY_THROWS_EXCEPTION(DbError,
                             e.db().exec(QStringLiteral("insert into bx_type (tname, tmoney, tmin) values ('负价', -100.00, 0)")));
    execLegacy(e.owner(), QStringLiteral("update bx_type set tmoney = -100.00 where tid = ?"), {e.customer.priceClass});

    // Read 20 m³ and billed: refused, the sheet stays a sheet.
    const qint64 sheet = seed::addSheet(e.owner(), QStringLiteral("C001"), QStringLiteral("2011-07-20"), 20);
    e.bindRight(8);
    QCOMPARE(e.errs(QStringLiteral("select * from ly_watch(?, 'C001', '2011-07-20', '20', '1', '20', '-100.00', "
                                   "'16.00', '0', '', '0', '1', '10', '0.50')"),
                    {QString::number(sheet)}),
             kNegativePrice);
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_wnum where ly = 1")), 0);

    // A bill an older catalog made of it: the counter refuses it, whether
    // it is sent as it comes to or as nothing.
    e.owner().exec(QStringLiteral("delete from wa_wnum"));
    const qint64 bill = seed::addUnpaidBill(e.owner(), QStringLiteral("C001"),
                                            {.date = QStringLiteral("2011-07-20"), .endReading = 20});
    const QString windows = QStringLiteral("select * from windows_money('C001', '测试用户', '建设路1号', ?, ?, '0.00', "
                                           "'0.00', ?, ?, '20', '0', '', '权限10', 'R10', ?, '1', '0.00')");
    e.bindRight(10);
    QCOMPARE(e.errs(windows, {e.now(), QStringLiteral("-2000.00"), QStringLiteral("-2000.00"),
                              QStringLiteral("-2000.0"), QString::number(bill)}),
             kNegative);
    QCOMPARE(e.errs(windows, {e.now(), QStringLiteral("0.00"), QStringLiteral("0.00"), QStringLiteral("0.0"),
                              QString::number(bill)}),
             kNegativeBill);

    // Through a balance: a deposit of 10.00, then a deduction of the bill.
    e.bindRight(15);
    QCOMPARE(e.errs(QStringLiteral("select * from inmoney('C001', '10.00', '', 'R15', ?, '', '', '')"), {e.now()}),
             QStringLiteral("0"));
    const QString deduct = QStringLiteral("select * from inmoney_money('C001', '测试用户', '建设路1号', ?, ?, '0.00', "
                                          "'0.00', ?, ?, '20', '', 'R18', ?, '1', '10.00')");
    e.bindRight(18);
    QCOMPARE(e.errs(deduct, {e.now(), QStringLiteral("-1000.00"), QStringLiteral("-1000.00"),
                             QStringLiteral("-1000.00"), QString::number(bill)}),
             kNegative);
    QCOMPARE(e.errs(deduct, {e.now(), QStringLiteral("0.00"), QStringLiteral("0.00"), QStringLiteral("0.00"),
                             QString::number(bill)}),
             kNegativeBill);
    e.bindRight(15);
    QCOMPARE(e.errs(QStringLiteral("select * from inmoney('C001', '-5.00', '', 'R15', ?, '', '', '')"), {e.now()}),
             QStringLiteral("填写的[本次存款]金额不正确."));

    QCOMPARE(e.balance(), QStringLiteral("10.00"));
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_mx")), 0);
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from na_ckbs")), 0);
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_wnum where ly = 1")), 1);
    QNW_VERIFY_LEDGER(e.db());
}

// Rows an older catalog let in stop every money write that would carry them
// on: a customer without a class is not billed, a surcharge or late-fee value
// below zero bills nothing, and a payment below zero is not refunded.
void TestFormLimits::legacyRowsRefuseEveryMoneyWrite()
{
    Env e;
    const qint64 sheet = seed::addSheet(e.owner(), QStringLiteral("C001"), QStringLiteral("2011-07-20"), 20);
    const QString billing = QStringLiteral("select * from ly_watch(?, 'C001', '2011-07-20', '20', '1', '20', '2.50', "
                                           "'16.00', '0', '', '0', '1', '10', '0.50')");
    const QVariantList args{QString::number(sheet)};

    execLegacy(e.owner(), QStringLiteral("update wa_user set type0 = null"));
    e.bindRight(8);
    QCOMPARE(e.errs(billing, args), QStringLiteral("该用户没有水价类别,请在用户资料中选择水价类别后再提交!"));
    e.owner().exec(QStringLiteral("update wa_user set type0 = ?"), {e.customer.priceClass});

    execLegacy(e.owner(), QStringLiteral("update bx_other set omoney = -0.80"));
    QCOMPARE(e.errs(billing, args), QStringLiteral("附加费不能为负数,请检查附加费设置!"));
    e.owner().exec(QStringLiteral("update bx_other set omoney = 0.80"));

    execLegacy(e.owner(), QStringLiteral("update bx_znj set zmoney = -0.50"));
    QCOMPARE(e.errs(billing, args), QStringLiteral("滞纳金设置不能为负数,请检查滞纳金设置!"));
    e.owner().exec(QStringLiteral("update bx_znj set zmoney = 0.50"));
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_wnum where ly = 1")), 0);

    // A payment below zero made before: refunding it would hand money back
    // the wrong way.
    e.owner().exec(QStringLiteral("delete from wa_wnum"));
    e.owner().exec(QStringLiteral("update bx_type set tmoney = 2.50"));
    execLegacy(e.owner(), QStringLiteral("update bx_type set tmoney = -100.00"));
    seed::addUnpaidBill(e.owner(), QStringLiteral("C001"), {.date = QStringLiteral("2011-07-20"), .endReading = 20});
    const qint64 mid = seed::payUnpaidBills(e.owner(), QStringLiteral("C001"),
                                            {.time = QStringLiteral("2011-08-01 10:00:00")});
    const QString received = e.owner()
                                 .queryOne(QStringLiteral("select all_money::text as a from wa_mx where mid = ?"), {mid})
                                 ->text(QStringLiteral("a"));
    e.bindRight(14);
    QCOMPARE(e.errs(QStringLiteral("select * from exit_wmoney(?, '', 'R14', ?, '0', '退费', ?)"),
                    {QString::number(mid), e.now(), received}),
             kNegativeRefund);
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_exit")), 0);
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_mx")), 1);
    QCOMPARE(e.balance(), QStringLiteral("0.00"));
}

QTEST_GUILESS_MAIN(TestFormLimits)
#include "test_form_limits.moc"
