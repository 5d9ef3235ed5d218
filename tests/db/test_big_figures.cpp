// No figure beyond its column: billing refuses a bill whose figures do not
// fit numeric(14,2), naming the customer, and bills the rest of the batch; a
// batch that meets a sheet whose billing raises bills the others and names
// that one; the statistics add amounts the catalog took, whatever their sum.
#include "common/money.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace testsupport;

namespace {

const QString kMost = QStringLiteral("999999999999.99");

struct Env {
    TestCatalog cat;

    Env()
    {
        for (int right : {8, 15})
            owner().exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass, mck%1) values (?, ?, ?, 1)").arg(right),
                         {QStringLiteral("R%1").arg(right), QStringLiteral("权限%1").arg(right), testPasswordDigest()});
    }

    Database &db() { return cat.db(); }
    Database &owner() { return cat.owner(); }
    void bindRight(int right) { bindOperator(db(), QStringLiteral("R%1").arg(right)); }
    QString now() { return db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t")); }
    QString today() { return now().left(10); }
    QString text(const QString &sql, const QVariantList &args = {})
    {
        return owner().queryOne(sql, args)->text(QStringLiteral("t"));
    }
    void addCustomer(const QString &usernum, const QString &price)
    {
        seed::addCustomer(owner(), {.usernum = usernum, .price = *Money::parse(price)});
    }
    // A sheet of usernum read on day, from his last reading to end, as the
    // reading-sheet page sends it to billing (no surcharge is active and no
    // late-fee rule set: the rule sent is "off, kind 1, day 1, 0").
    QJsonObject item(const QString &usernum, const QString &day, int end)
    {
        const qint64 nid = seed::addSheet(owner(), usernum, day, end);
        const auto r = owner().queryOne(
            QStringLiteral("select w.end_num - w.start_num as v, p.tmoney::text as price "
                           "from wa_wnum w join wa_user u using (usernum) join bx_type p on p.tid = u.type0 "
                           "where w.nid = ?"),
            {nid});
        QJsonObject o;
        o.insert(QStringLiteral("nid"), QString::number(nid));
        o.insert(QStringLiteral("usernum"), usernum);
        o.insert(QStringLiteral("date"), day);
        o.insert(QStringLiteral("end"), QString::number(end));
        o.insert(QStringLiteral("flag"), QStringLiteral("1"));
        o.insert(QStringLiteral("volume"), r->text(QStringLiteral("v")));
        o.insert(QStringLiteral("price"), r->text(QStringLiteral("price")));
        o.insert(QStringLiteral("surcharge"), QStringLiteral("0.00"));
        o.insert(QStringLiteral("carry"), QStringLiteral("0"));
        o.insert(QStringLiteral("xml"), QString());
        return o;
    }
    // ly_watch_all's answers "nid:errs", in item order.
    QStringList billAll(const QList<QJsonObject> &items)
    {
        QJsonArray a;
        for (const auto &o : items)
            a.append(o);
        bindRight(8);
        QStringList got;
        for (const Row &r : db().query(QStringLiteral("select * from ly_watch_all(?, '0', '1', '1', '0')"),
                                       {QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact))}))
            got << r.text(QStringLiteral("nid")) + QLatin1Char(':') + r.text(QStringLiteral("errs"));
        return got;
    }
    QString billOne(const QJsonObject &o)
    {
        QVariantList args;
        for (const char *k : {"nid", "usernum", "date", "end", "flag", "volume", "price", "surcharge", "carry", "xml"})
            args << o.value(QLatin1String(k)).toString();
        bindRight(8);
        return db().queryOne(QStringLiteral("select errs from ly_watch(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '0', '1', '1', '0')"),
                             args)->text(QStringLiteral("errs"));
    }
    int ly(const QJsonObject &o)
    {
        return text(QStringLiteral("select ly::text as t from wa_wnum where nid = ?::integer"),
                    {o.value(QStringLiteral("nid")).toString()}).toInt();
    }
};

QString nidOf(const QJsonObject &o)
{
    return o.value(QStringLiteral("nid")).toString();
}

} // namespace

class TestBigFigures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void billingRefusesFiguresBeyondTheColumns();
    void batchBillsEverySheetItCan();
    void statisticsAddWhatTheCatalogTook();
};

void TestBigFigures::billingRefusesFiguresBeyondTheColumns()
{
    Env e;
    const QString beyond = QStringLiteral("用户[A001]的水费或附加费超出金额上限(%1元),不能提交收费,请检查水价分类和读数!").arg(kMost);
    const QString total = QStringLiteral("用户[A003]的未缴水费合计将超出金额上限(%1元),请先收费再提交!").arg(kMost);
    e.addCustomer(QStringLiteral("A001"), kMost);
    e.addCustomer(QStringLiteral("A002"), QStringLiteral("2.50"));
    e.addCustomer(QStringLiteral("A003"), QStringLiteral("600000000000.00"));
    // One reading a month: the first of two bills is read in the month before.
    const QString lastMonth = e.text(QStringLiteral("select (date_trunc('month', ?::date) - interval '1 day')::date::text as t"),
                                     {e.today()});

    // 10 m³ at the largest price the form takes: 9,999,999,999,999.90 is no
    // amount of the ledger. The customer is named; the other one in the same
    // batch is billed.
    const QJsonObject a1 = e.item(QStringLiteral("A001"), e.today(), 10);
    const QJsonObject a2 = e.item(QStringLiteral("A002"), e.today(), 10);
    QCOMPARE(e.billAll({a1, a2}), (QStringList{nidOf(a1) + QLatin1Char(':') + beyond, nidOf(a2) + QStringLiteral(":0")}));
    QCOMPARE(e.ly(a1), 0);
    QCOMPARE(e.ly(a2), 1);
    QCOMPARE(e.text(QStringLiteral("select (use_xt * only_money)::text as t from wa_wnum where nid = ?::integer"),
                    {nidOf(a2)}),
             QStringLiteral("25.00"));
    QCOMPARE(e.billOne(a1), beyond);
    // 1 m³ at that price fits, and is billed.
    e.owner().exec(QStringLiteral("delete from wa_wnum where nid = ?::integer"), {nidOf(a1)});
    QCOMPARE(e.billOne(e.item(QStringLiteral("A001"), e.today(), 1)), QStringLiteral("0"));

    // Each of two bills fits, but the counter charges them at once: the
    // second is refused while the first is unpaid.
    QCOMPARE(e.billOne(e.item(QStringLiteral("A003"), lastMonth, 1)), QStringLiteral("0"));
    const QJsonObject a3 = e.item(QStringLiteral("A003"), e.today(), 2);
    QCOMPARE(e.billOne(a3), total);
    QCOMPARE(e.ly(a3), 0);
    QNW_VERIFY_LEDGER(e.db());
}

// A sheet whose customer row cannot be written (planted here: a trigger of
// the owner's that raises for B002) is named; the others in the batch, before
// and after it, are billed.
void TestBigFigures::batchBillsEverySheetItCan()
{
    Env e;
    for (const char *u : {"B001", "B002", "B003"})
        e.addCustomer(QString::fromLatin1(u), QStringLiteral("2.50"));
    e.owner().exec(QStringLiteral(
        "create function planted_refusal() returns trigger language plpgsql as $$ "
        "begin raise exception 'planted: row % cannot be written', old.usernum; end $$"));
    e.owner().exec(QStringLiteral("create trigger planted_refusal before update on wa_user for each row "
                                  "when (old.usernum = 'B002') execute function planted_refusal()"));
    const QString failed = QStringLiteral("用户[B002]的抄表单提交收费时出错,没有提交:planted: row B002 cannot be written");

    const QJsonObject b1 = e.item(QStringLiteral("B001"), e.today(), 10);
    const QJsonObject b2 = e.item(QStringLiteral("B002"), e.today(), 10);
    const QJsonObject b3 = e.item(QStringLiteral("B003"), e.today(), 10);
    QCOMPARE(e.billAll({b1, b2, b3}), (QStringList{nidOf(b1) + QStringLiteral(":0"), nidOf(b2) + QLatin1Char(':') + failed,
                                                   nidOf(b3) + QStringLiteral(":0")}));
    QCOMPARE(e.ly(b1), 1);
    QCOMPARE(e.ly(b2), 0);
    QCOMPARE(e.ly(b3), 1);
    QCOMPARE(e.billOne(b2), failed);
    QCOMPARE(e.ly(b2), 0);
    QCOMPARE(e.text(QStringLiteral("select string_agg(usernum || '=' || lastnum || '/' || lastdate, ',' order by usernum) "
                                   "as t from wa_user")),
             QStringLiteral("B001=10/%1,B002=0/,B003=10/%1").arg(e.today()));
    QNW_VERIFY_LEDGER(e.db());
}

// A deposit of the largest amount and one of 10.00 by another customer the
// same day; two counter payments of 600,000,000,000.00: every report of the
// day, month and year answers the exact sum, with two decimals, and the
// workstation reads it as an amount.
void TestBigFigures::statisticsAddWhatTheCatalogTook()
{
    Env e;
    e.addCustomer(QStringLiteral("S001"), QStringLiteral("2.50"));
    e.addCustomer(QStringLiteral("S002"), QStringLiteral("2.50"));
    e.bindRight(15);
    for (const auto &[usernum, amount] : {std::pair{QStringLiteral("S001"), kMost},
                                          std::pair{QStringLiteral("S002"), QStringLiteral("10.00")}})
        QCOMPARE(e.db().queryOne(QStringLiteral("select errs from inmoney(?, ?, '', 'R15', ?, '', '', '')"),
                                 {usernum, amount, e.now()})->text(QStringLiteral("errs")),
                 QStringLiteral("0"));
    const QString day = e.today();
    const Money deposits = *Money::parse(QStringLiteral("1000000000009.99"));
    const QList<std::pair<QString, QVariantList>> cash{
        {QStringLiteral("select * from tj_cash(?, 10)"), {day}},
        {QStringLiteral("select * from tj_daymoney(?)"), {day.left(7)}},
        {QStringLiteral("select * from tj_monmoney(?)"), {day.left(4)}},
        {QStringLiteral("select * from tj_yearmoney(?)"), {day.left(4)}}};
    for (const auto &[sql, args] : cash) {
        const Rows rows = e.db().query(sql, args);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].text(QStringLiteral("inmoneys")), QStringLiteral("1000000000009.99"));
        QCOMPARE(rows[0].money(QStringLiteral("inmoneys")), deposits);
        QCOMPARE(rows[0].integer(QStringLiteral("innums")), qint64(2));
        QCOMPARE(rows[0].text(QStringLiteral("wmoneys")), QStringLiteral("0.00"));
        QCOMPARE(rows[0].text(QStringLiteral("outmoneys")), QStringLiteral("0.00"));
    }

    // Counter payments: bills of January 2025 paid on 2025-02-20.
    for (const char *u : {"P001", "P002"}) {
        const QString usernum = QString::fromLatin1(u);
        e.addCustomer(usernum, QStringLiteral("600000000000.00"));
        seed::addUnpaidBill(e.owner(), usernum, {.date = QStringLiteral("2025-01-20"), .endReading = 1});
        seed::payUnpaidBills(e.owner(), usernum, {.time = QStringLiteral("2025-02-20 10:00:00")});
    }
    const QString paid = QStringLiteral("1200000000000.00");
    const Rows money = e.db().query(QStringLiteral("select * from tj_money('2025-02-20', 4)"));
    QCOMPARE(money.size(), size_t(1));
    QCOMPARE(money[0].text(QStringLiteral("wmn")), paid);
    QCOMPARE(money[0].text(QStringLiteral("allmn")), paid);
    const auto counter = e.db().queryOne(QStringLiteral("select * from tj_monmoney('2025') where tt = '2025-02'"));
    QVERIFY(counter);
    QCOMPARE(counter->text(QStringLiteral("wmoneys")), paid);
    QCOMPARE(counter->money(QStringLiteral("wmoneys")), *Money::parse(paid));
    QCOMPARE(counter->integer(QStringLiteral("wnums")), qint64(2));
    const auto month = [&](const QString &fn, const QString &mon) {
        return *e.db().queryOne(QStringLiteral("select * from %1('2025') where dts = ?").arg(fn), {mon});
    };
    const Row all = month(QStringLiteral("tj_yearall"), QStringLiteral("2025-02"));
    QCOMPARE(all.text(QStringLiteral("m1")), paid);
    QCOMPARE(all.text(QStringLiteral("m4")), paid);
    QCOMPARE(all.text(QStringLiteral("m2")), QStringLiteral("0.00"));
    QCOMPARE(all.money(QStringLiteral("m4")), *Money::parse(paid));
    const Row all2 = month(QStringLiteral("tj_yearall2"), QStringLiteral("2025-01"));
    QCOMPARE(all2.text(QStringLiteral("m1")), paid);
    QCOMPARE(all2.text(QStringLiteral("m2")), paid);
    QCOMPARE(all2.text(QStringLiteral("m3")), QStringLiteral("0.00"));
    QNW_VERIFY_LEDGER(e.db());
}

QTEST_GUILESS_MAIN(TestBigFigures)
#include "test_big_figures.moc"
