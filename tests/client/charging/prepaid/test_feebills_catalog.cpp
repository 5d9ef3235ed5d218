// The catalog's side of fee bills and deposits, called as the workstations
// call it (the programs' role): the three list functions and inmoney.
#include "feebills_env.h"

using namespace fixture;

namespace {

// One row of a list function's result, with every column read as text, so the tests compare the
// catalog's own formatting, such as "37.50" for an amount or "" for a reader with no name.
struct Listed {
    QString usernum, username, dx, wname, mn, mx, oth, bk, homework, end_num, idd, bank, banknum;
};

// Runs select * from the named function and keeps the rows in the order the function returns them,
// so a comparison also checks the function's sorting.
QList<Listed> listed(const Database &db, const QString &function)
{
    QList<Listed> out;
    // function is a constant of the test
    db.each(QStringLiteral("select * from %1()").arg(function), {}, [&out](const Row &r) {
        auto t = [&r](const char *c) { return r.text(QString::fromLatin1(c)); };
        out.append({t("usernum"), t("username"), t("dx"), t("wname"), t("mn"), t("mx"), t("oth"), t("bk"),
                     t("homework"), t("end_num"), t("idd"), t("bank"), t("banknum")});
    });
    return out;
}

// Reduces each row to "usernum/dx", for example "0100/2011-06-20", so one QStringList comparison
// checks both which bills are listed and their order.
QStringList ids(const QList<Listed> &rows)
{
    QStringList out;
    for (const Listed &l : rows)
        out << l.usernum + QLatin1Char('/') + l.dx;
    return out;
}

// Calls inmoney with eight arguments in this order: customer, amount text, operator, the value
// stored as mnum, time, invoice, name and address. The time defaults to kServerTime, which matches
// the catalog's clock, and the invoice defaults to empty, which reads back as an empty fa_num.
ProcResult deposit(const Database &db, const QString &usernum, const QString &amount,
                   const QString &time = kServerTime, const QString &invoice = {})
{
    return db.callProc(QStringLiteral("inmoney"), {usernum, amount, QStringLiteral("收费员甲"), QStringLiteral("A01"),
                                                   time, invoice, QStringLiteral("张三"), QStringLiteral("建设路1号")});
}

} // namespace

// Each slot builds its own Env, so no slot sees another slot's customers, bills or deposits.
class TestFeeBillsCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void listsByKind();
    void listColumns();
    void depositAdds();
    void depositRefusals_data();
    void depositRefusals();
    void depositsAddUp();
    void depositRequestKey();
};

void TestFeeBillsCatalog::listsByKind()
{
    Env env;
    Database &o = env.owner();
    // Out of number order on purpose: the lists sort by customer number.
    addCustomer(o, {QStringLiteral("0300"), QStringLiteral("现金户")});
    addCustomer(o, {QStringLiteral("0100"), QStringLiteral("预存户")});
    addCustomer(o, {QStringLiteral("0200"), QStringLiteral("银行户"), QStringLiteral("银行路"), true});
    // 0400 has bills but no deposit, which keeps it off the prepaid list although it is on the
    // general list.
    addCustomer(o, {QStringLiteral("0400"), QStringLiteral("零余额")});
    addCustomer(o, {QStringLiteral("0500"), QStringLiteral("无欠费")});
    // 0100 has a balance and bills, so it is on the prepaid list. 0500 has a balance but no bill,
    // so it is on no list at all.
    seed::addDeposit(o, QStringLiteral("0100"), Money::fromYuan(10));
    seed::addDeposit(o, QStringLiteral("0500"), Money::fromYuan(10));
    // 0100's July bill is made before its June bill: reading day first.
    addBillA(o, QStringLiteral("0100"), R2(), QStringLiteral("2011-07-20"));
    addBill(o, QStringLiteral("0100"), QStringLiteral("2011-06-20"), 120, 5, R2());
    addBillA(o, QStringLiteral("0200"), R1());
    addBillA(o, QStringLiteral("0300"), R1());
    addBillA(o, QStringLiteral("0400"), R1());
    // A reading sheet not yet billed is no fee bill.
    seed::addSheet(o, QStringLiteral("0300"), QStringLiteral("2011-08-20"), 130);

    // Reads through the catalog's connection, as a workstation does, while all the seeding above
    // went through the owner.
    const Database &db = env.cat.db();
    // Sorted by customer number and then by reading day within a customer. 0500, which has no
    // bill, and 0300's unbilled August sheet do not appear.
    const QStringList all{QStringLiteral("0100/2011-06-20"), QStringLiteral("0100/2011-07-20"),
                          QStringLiteral("0200/2011-07-20"), QStringLiteral("0300/2011-07-20"),
                          QStringLiteral("0400/2011-07-20")};
    QCOMPARE(ids(listed(db, QStringLiteral("get_lywnum"))), all);
    // Both spellings the workstations use reach the one function.
    QCOMPARE(ids(listed(db, QStringLiteral("get_lyWnum"))), all);
    // Only the customer created with the bank flag set.
    QCOMPARE(ids(listed(db, QStringLiteral("get_bankuser"))), QStringList{QStringLiteral("0200/2011-07-20")});
    const auto prepaid = listed(db, QStringLiteral("get_inmoneyls"));
    QCOMPARE(ids(prepaid), (QStringList{QStringLiteral("0100/2011-06-20"), QStringLiteral("0100/2011-07-20")}));
    // bk is the balance on the prepaid list, the telephone elsewhere.
    QCOMPARE(prepaid[0].bk, QStringLiteral("10.00"));
    // No customer in this slot has a telephone set, so bk on the general list is empty.
    QCOMPARE(listed(db, QStringLiteral("get_lywnum"))[0].bk, QString());
}

void TestFeeBillsCatalog::listColumns()
{
    Env env;
    Database &o = env.owner();
    // The name is stored with spaces around it, and the list returns it trimmed.
    const auto c = addCustomer(o, {QStringLiteral("0007"), QStringLiteral(" 李四 "), QStringLiteral("河西路2号"), true});
    // On the bank list, bk carries this telephone.
    o.exec(QStringLiteral("update wa_user set tel = '0571-1' where usernum = '0007'"));
    // addBill returns the bill's id, which is compared with idd below, so idd identifies the bill
    // rather than the customer.
    const qint64 b = addBill(o, QStringLiteral("0007"), QStringLiteral("2011-06-20"), 115, 15, R2());
    const qint64 cc = addBill(o, QStringLiteral("0007"), QStringLiteral("2011-07-20"), 118, 5, R2());
    // A price that makes volume x price carry more than two decimals never
    // happens (prices have two); a reader who left the list gives no name.
    o.exec(QStringLiteral("update wa_wnum set wnum = '99999' where nid = ?"), {cc});

    const auto rows = listed(env.cat.db(), QStringLiteral("get_bankuser"));
    QCOMPARE(rows.size(), 2);
    const Listed &first = rows[0];
    QCOMPARE(first.usernum, QStringLiteral("0007"));
    QCOMPARE(first.username, QStringLiteral("李四"));
    QCOMPARE(first.dx, QStringLiteral("2011-06-20"));
    QCOMPARE(first.wname, QStringLiteral("抄表0007"));
    // mn is the volume and mx the water charge. A volume of 15 gives 37.50 and the second bill's 5
    // gives 12.50, which is the same price per unit.
    QCOMPARE(first.mn, QStringLiteral("15"));
    QCOMPARE(first.mx, QStringLiteral("37.50"));
    QCOMPARE(first.oth, QStringLiteral("14.00"));
    QCOMPARE(first.bk, QStringLiteral("0571-1"));
    QCOMPARE(first.homework, QStringLiteral("河西路2号"));
    QCOMPARE(first.end_num, QStringLiteral("115"));
    QCOMPARE(first.idd, QString::number(b));
    QCOMPARE(first.bank, QStringLiteral("农村信用社"));
    QCOMPARE(first.banknum, QStringLiteral("62280007"));
    QCOMPARE(rows[1].mx, QStringLiteral("12.50"));
    QCOMPARE(rows[1].oth, QStringLiteral("6.00"));
    QCOMPARE(rows[1].wname, QString());
    QCOMPARE(rows[1].idd, QString::number(cc));
    Q_UNUSED(c);
    // The rule the bill carries comes along.
    const auto rule = env.cat.db().queryOne(QStringLiteral("select zisuse, ztype, zdate, zmoney from get_bankuser() limit 1"));
    QCOMPARE(rule->integer(QStringLiteral("zisuse")), 1);
    QCOMPARE(rule->integer(QStringLiteral("ztype")), 0);
    QCOMPARE(rule->integer(QStringLiteral("zdate")), 10);
    QCOMPARE(rule->money(QStringLiteral("zmoney")), Money::fromFen(50));
}

void TestFeeBillsCatalog::depositAdds()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0007")});
    // Leading spaces in the amount are accepted. An errs of "0" means success, and mtx holds the
    // customer's balance after the deposit.
    const ProcResult r = deposit(env.cat.db(), QStringLiteral("0007"), QStringLiteral("  100.00"));
    QCOMPARE(r.errs, QStringLiteral("0"));
    QVERIFY(r.mtx);
    QCOMPARE(*r.mtx, Money::fromYuan(100));
    const auto row = o.queryOne(QStringLiteral("select * from na_cbna"));
    QVERIFY(row);
    QCOMPARE(row->text(QStringLiteral("usernum")), QStringLiteral("0007"));
    QCOMPARE(row->money(QStringLiteral("bmoney")), Money::fromYuan(100));
    // Without an invoice number, fa_num reads back empty.
    QCOMPARE(row->raw(QStringLiteral("fa_num")), QString());
    QCOMPARE(row->text(QStringLiteral("man")), QStringLiteral("收费员甲"));
    QCOMPARE(row->text(QStringLiteral("mnum")), QStringLiteral("A01"));
    QCOMPARE(row->text(QStringLiteral("dates")), kServerTime);
    QCOMPARE(row->text(QStringLiteral("username")), QStringLiteral("张三"));
    QCOMPARE(balanceOf(o, QStringLiteral("0007")), Money::fromYuan(100));

    // A second deposit with an invoice number adds to the balance.
    const ProcResult second = deposit(env.cat.db(), QStringLiteral("0007"), QStringLiteral("0.5"), kServerTime,
                                      QStringLiteral("000123"));
    QCOMPARE(second.errs, QStringLiteral("0"));
    // mtx is the new balance, not the amount deposited: 100.00 + 0.50 = 100.50, which is 10050
    // fen.
    QCOMPARE(*second.mtx, Money::fromFen(10050));
    // bid desc picks the newest row, which is the second deposit.
    QCOMPARE(o.queryOne(QStringLiteral("select fa_num from na_cbna order by bid desc limit 1"))->text(QStringLiteral("fa_num")),
             QStringLiteral("000123"));
    QNW_VERIFY_LEDGER(o);
}

void TestFeeBillsCatalog::depositRefusals_data()
{
    QTest::addColumn<QString>("usernum");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("invoice");
    QTest::addColumn<QString>("errs");
    // Every malformed amount gets this same message, whatever the reason it fails.
    const QString bad = QStringLiteral("填写的[本次存款]金额不正确.");
    const QString u = QStringLiteral("0007");
    // The amount rows cover zero, text, a third decimal, a sign, an exponent, too many digits and
    // no text at all, and each expects the message in bad.
    QTest::newRow("zero") << u << QStringLiteral("    0.00") << kServerTime << QString() << bad;
    QTest::newRow("not a number") << u << QStringLiteral("abc") << kServerTime << QString() << bad;
    QTest::newRow("three decimals") << u << QStringLiteral("0.001") << kServerTime << QString() << bad;
    QTest::newRow("negative") << u << QStringLiteral("-5.00") << kServerTime << QString() << bad;
    QTest::newRow("exponent") << u << QStringLiteral("1e3") << kServerTime << QString() << bad;
    // numeric(14,2) holds at most 12 digits before the point, and this amount has 13.
    QTest::newRow("beyond numeric(14,2)") << u << QStringLiteral("1000000000000.00") << kServerTime << QString() << bad;
    QTest::newRow("empty") << u << QString() << kServerTime << QString() << bad;
    // depositRefusals creates 0008 as a bank customer, and a bank customer may not deposit.
    QTest::newRow("bank customer") << QStringLiteral("0008") << QStringLiteral("100.00") << kServerTime << QString()
                                   << QStringLiteral("银行代扣用户不能预存!");
    // 0999 is never created.
    QTest::newRow("unknown customer") << QStringLiteral("0999") << QStringLiteral("100.00") << kServerTime << QString()
                                      << QStringLiteral("用户[0999]不存在!");
    QTest::newRow("no customer") << QString() << QStringLiteral("100.00") << kServerTime << QString()
                                 << QStringLiteral("请双击左边的用户表选中相应的用户!");
    // February 30 does not exist, so this time is refused as malformed rather than as off the
    // clock.
    QTest::newRow("time no time") << u << QStringLiteral("100.00") << QStringLiteral("2011-02-30 09:00:00") << QString()
                                  << QStringLiteral("收款时间不正确!");
    const QString digits = QStringLiteral("发票编号只能是30位以内的数字!");
    // 31 digits, one more than the limit the message states.
    QTest::newRow("invoice too long") << u << QStringLiteral("100.00") << kServerTime << QString(31, u'1') << digits;
    QTest::newRow("invoice with letters") << u << QStringLiteral("100.00") << kServerTime << QStringLiteral("12a")
                                          << digits;
    // Text that would end the statement is refused by the digits rule. depositRefusals then checks
    // that no row was added.
    QTest::newRow("invoice of SQL text") << u << QStringLiteral("100.00") << kServerTime
                                         << QStringLiteral("0'); delete from wa_mx; --") << digits;
    // The moment of the deposit is the catalog's "now" (its clock reads
    // kServerTime here).
    const QString clock = QStringLiteral("收费时间与服务器时间不符,请重新查询!");
    QTest::newRow("an hour late") << u << QStringLiteral("100.00") << QStringLiteral("2011-08-15 10:30:00") << QString()
                                  << clock;
    QTest::newRow("a day early") << u << QStringLiteral("100.00") << QStringLiteral("2011-08-14 09:30:00") << QString()
                                 << clock;
    // Whether the gap is an hour, a day or years, any distance from the catalog's now is refused
    // with the same message.
    QTest::newRow("years early") << u << QStringLiteral("100.00") << QStringLiteral("2001-01-01 09:30:00") << QString()
                                 << clock;
    // 0009 starts at 0.01. Adding 999999999999.99 would give 1000000000000.00, one fen past the
    // largest numeric(14,2) value, so the balance check refuses it even though the amount alone
    // fits.
    QTest::newRow("balance beyond numeric(14,2)") << QStringLiteral("0009") << QStringLiteral("999999999999.99")
                                                  << kServerTime << QString() << QStringLiteral("预存后的余额超出范围!");
}

void TestFeeBillsCatalog::depositRefusals()
{
    QFETCH(QString, usernum);
    QFETCH(QString, amount);
    QFETCH(QString, time);
    QFETCH(QString, invoice);
    QFETCH(QString, errs);
    // A fresh Env for each row, so every row starts from the same three customers.
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0007")});
    addCustomer(o, {QStringLiteral("0008"), QStringLiteral("银行户"), QStringLiteral("银行路"), true});
    addCustomer(o, {QStringLiteral("0009")});
    // This is the ledger's only deposit before the call. The count of 1 and 0009's 0.01 afterwards
    // show that the refused call wrote nothing.
    seed::addDeposit(o, QStringLiteral("0009"), Money::fromFen(1));
    const ProcResult r = deposit(env.cat.db(), usernum, amount, time, invoice);
    QCOMPARE(r.errs, errs);
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from na_cbna")), 1);
    QCOMPARE(balanceOf(o, QStringLiteral("0007")), Money());
    QCOMPARE(balanceOf(o, QStringLiteral("0008")), Money());
    QCOMPARE(balanceOf(o, QStringLiteral("0009")), Money::fromFen(1));
    QNW_VERIFY_LEDGER(o);
}

void TestFeeBillsCatalog::depositsAddUp()
{
    // Two workstations depositing for one customer at once: the second waits
    // on the first's row lock and adds to what the first left.
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0007")});
    // A second connection to the same catalog stands for the other workstation.
    Database second(QStringLiteral("feebills-second"));
    QString err;
    QVERIFY2(testsupport::openBound(second, env.cat.params(), &err), qPrintable(err));
    const Database &first = env.cat.db();
    // The first deposit runs inside an open transaction, so its row lock lasts until commit.
    first.begin();
    QCOMPARE(deposit(first, QStringLiteral("0007"), QStringLiteral("50.00")).errs, QStringLiteral("0"));
    // Both connections run on this one thread. Without the timeout, the second call would wait on
    // a lock that only this thread's later commit can release, and the slot would hang.
    second.exec(QStringLiteral("set lock_timeout = '100ms'"));
    // The second is held by the lock while the first is open.
    QVERIFY_THROWS_EXCEPTION(DbError, deposit(second, QStringLiteral("0007"), QStringLiteral("20.00")));
    first.commit();
    // After the commit, the second connection sees 50.00 and adds 20.00 to it, giving 70.00, so
    // neither deposit is lost.
    const ProcResult r = deposit(second, QStringLiteral("0007"), QStringLiteral("20.00"));
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(*r.mtx, Money::fromYuan(70));
    QNW_VERIFY_LEDGER(o);
}

// The ninth argument: a deposit's request key. The first call deposits and
// keeps its balance; a repeat of the key deposits nothing and says the
// deposit was recorded already, with that balance whatever the balance has
// become; the key for another customer or amount is refused; a malformed
// key is refused; without a key every call deposits (the eight arguments of
// older workstations).
void TestFeeBillsCatalog::depositRequestKey()
{
    Env env;
    Database &o = env.owner();
    const Database &db = env.cat.db();
    addCustomer(o, {QStringLiteral("0007")});
    addCustomer(o, {QStringLiteral("0008")});
    // The nine-argument form, with the key passed as a QVariant in the ninth place.
    const auto call = [&](const QString &usernum, const QString &amount, const QVariant &key) {
        return db.callProc(QStringLiteral("inmoney"),
                           {usernum, amount, QStringLiteral("收费员甲"), QStringLiteral("A01"), kServerTime, QString(),
                            QStringLiteral("张三"), QStringLiteral("建设路1号"), key});
    };
    const QString key = QStringLiteral("5f0c3a52-6d1e-4b8e-9a53-0c2b7d1e9f01");
    // The balance after this first keyed deposit is 100.00, and every repeat of the key must
    // return it.
    const ProcResult first = call(QStringLiteral("0007"), QStringLiteral("100.00"), key);
    QCOMPARE(first.errs, QStringLiteral("0"));
    QCOMPARE(*first.mtx, Money::fromYuan(100));
    // The balance moves on meanwhile.
    QCOMPARE(deposit(db, QStringLiteral("0007"), QStringLiteral("5.00")).errs, QStringLiteral("0"));

    // One row of the table below. An empty mtx means the call returns no balance.
    struct Case {
        const char *name;
        QString usernum, amount;
        QVariant key;
        QString errs;
        std::optional<Money> mtx;
    };
    const QString other = QStringLiteral("收款请求编号已用于另一笔存款,请重新收款!");
    const QString recorded = QStringLiteral("本笔预存款已经记录,没有重复收款!");
    // " 100" equals 100.00 as an amount, so it counts as the same deposit. 100.01, or customer
    // 0008, reuses the key for a different deposit.
    const QList<Case> cases{
        {"the repeat", QStringLiteral("0007"), QStringLiteral("100.00"), key, recorded, Money::fromYuan(100)},
        {"the repeat, amount written otherwise", QStringLiteral("0007"), QStringLiteral(" 100"), key, recorded,
         Money::fromYuan(100)},
        {"another amount", QStringLiteral("0007"), QStringLiteral("100.01"), key, other, std::nullopt},
        {"another customer", QStringLiteral("0008"), QStringLiteral("100.00"), key, other, std::nullopt},
        {"a key of SQL text", QStringLiteral("0007"), QStringLiteral("1.00"), QStringLiteral("x'; delete from na_cbna; --"),
         QStringLiteral("收款请求编号不正确!"), std::nullopt},
        {"a key too long", QStringLiteral("0007"), QStringLiteral("1.00"), QString(65, u'a'),
         QStringLiteral("收款请求编号不正确!"), std::nullopt},
    };
    for (const Case &c : cases) {
        const ProcResult r = call(c.usernum, c.amount, c.key);
        // The case name is the failure text, so a failure says which case went wrong.
        QVERIFY2(r.errs == c.errs, c.name);
        QVERIFY2(r.mtx == c.mtx, c.name);
    }
    // Only the first keyed deposit and the plain 5.00 deposit were written: 100 + 5 = 105.00, and
    // nothing reached 0008.
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from na_cbna")), 2);
    QCOMPARE(balanceOf(o, QStringLiteral("0007")), Money::fromYuan(105));
    QCOMPARE(balanceOf(o, QStringLiteral("0008")), Money());

    // No key, an empty key: every call deposits.
    QCOMPARE(call(QStringLiteral("0008"), QStringLiteral("1.00"), QString()).errs, QStringLiteral("0"));
    QCOMPARE(call(QStringLiteral("0008"), QStringLiteral("1.00"), QString()).errs, QStringLiteral("0"));
    QCOMPARE(balanceOf(o, QStringLiteral("0008")), Money::fromYuan(2));
    // A new key deposits again.
    QCOMPARE(call(QStringLiteral("0007"), QStringLiteral("100.00"), QStringLiteral("k2")).errs, QStringLiteral("0"));
    QCOMPARE(balanceOf(o, QStringLiteral("0007")), Money::fromYuan(205));
    QNW_VERIFY_LEDGER(o);
}

// These slots touch only the database, so no widget application is created.
QTEST_GUILESS_MAIN(TestFeeBillsCatalog)
#include "test_feebills_catalog.moc"
