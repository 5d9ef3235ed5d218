// Paying listed bills from a prepaid balance (inmoney_money) and recording
// them as paid by the bank (bank_money), called as the workstations call
// them: the fixture's cases, every refusal writing nothing, a deposit and a
// deduction racing for one customer, and a seeded random mix of bills,
// deposits, deductions and counter payments on two connections after which
// the ledger is whole. Every case ends with the ledger check.
#include "client/charging/prepaid/feebills_page.h"
#include "feebills_env.h"
#include "tests/support/workstation.h"

#include <QRandomGenerator>

using namespace fixture;

namespace {

const QString kBillSet = QStringLiteral("用户收费单已变化,请重新查询!");
const QString kBalanceChanged = QStringLiteral("用户余额已变化,请重新查询!");
const QString kShort = QStringLiteral("用户余额不足以支付水费!");
const QString kMalformed = QStringLiteral("收费数据格式错误,请重新查询!");

// The 15 texts of inmoney_money.
struct Deduction {
    QString usernum;
    QString time = kServerTime;
    QString water, surcharge, lateFee, due, paid, volume, maxNid, count, balance;

    QVariantList args() const
    {
        return {usernum, QStringLiteral("张三"), QStringLiteral("建设路1号"), time, water, surcharge, lateFee, due, paid,
                volume, QStringLiteral("收费员甲"), QStringLiteral("A01"), maxNid, count, balance};
    }
    ProcResult call(const Database &db) const { return db.callProc(QStringLiteral("inmoney_money"), args()); }
};

// Bill A under R2 as of 2011-08-15: 15, 37.50, 14.00, 0.13, 51.63.
Deduction deductionOfA(const QString &usernum, qint64 nid, const QString &balance)
{
    Deduction d;
    d.usernum = usernum;
    d.water = QStringLiteral("37.50");
    d.surcharge = QStringLiteral("14.00");
    d.lateFee = QStringLiteral("0.13");
    d.due = d.paid = QStringLiteral("51.63");
    d.volume = QStringLiteral("15");
    d.maxNid = QString::number(nid);
    d.count = QStringLiteral("1");
    d.balance = balance;
    return d;
}

// The 15 texts of bank_money.
struct BankCall {
    QString usernum;
    QString time = kServerTime;
    QString day;
    QString water, surcharge, lateFee, due, paid, volume, maxNid, count;

    QVariantList args() const
    {
        return {usernum, QStringLiteral("张三"), QStringLiteral("建设路1号"), time, day, water, surcharge, lateFee, due,
                paid, volume, QStringLiteral("收费员甲"), QStringLiteral("A01"), maxNid, count};
    }
    ProcResult call(const Database &db) const { return db.callProc(QStringLiteral("bank_money"), args()); }
};

// Bill A under R1 settled as of day, whose late fee is lateFee.
BankCall bankOfA(const QString &usernum, qint64 nid, const QString &day, Money lateFee)
{
    BankCall b;
    b.usernum = usernum;
    b.day = day;
    b.water = QStringLiteral("37.50");
    b.surcharge = QStringLiteral("14.00");
    b.lateFee = lateFee.toString();
    b.due = b.paid = (Money::fromFen(5150) + lateFee).toString();
    b.volume = QStringLiteral("15");
    b.maxNid = QString::number(nid);
    b.count = QStringLiteral("1");
    return b;
}

// What a refusal must leave as it was.
QString ledgerState(const Database &o)
{
    return o.queryOne(QStringLiteral(
                          "select concat_ws(' / ', (select count(*) from wa_mx), (select count(*) from wa_kkva), "
                          "(select count(*) from na_ckbs), (select count(*) from na_cbna), "
                          "(select string_agg(nid::text, ',' order by nid) from wa_wnum), "
                          "(select string_agg(usernum || '=' || umoneys, ',' order by usernum) from wa_user)) as s"))
        ->raw(QStringLiteral("s"));
}

// Every deduction names a payment whose part from the balance is the
// deduction's amount; one line per breach.
QStringList deductionsWithoutTheirPayment(const Database &o)
{
    QStringList out;
    o.each(QStringLiteral("select k.kid, k.mid, k.moneys, m.kf_money from na_ckbs k "
                          "left join wa_mx m on m.mid = k.mid where m.mid is null or m.kf_money <> k.moneys"),
           {}, [&out](const Row &r) {
               out << QStringLiteral("deduction %1: payment %2, amount %3, kf_money %4")
                          .arg(r.text(QStringLiteral("kid")), r.text(QStringLiteral("mid")),
                               r.text(QStringLiteral("moneys")), r.text(QStringLiteral("kf_money")));
           });
    return out;
}

} // namespace

class TestPrepaidCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void deduction();
    void oneCentShort();
    void deductionRefusals_data();
    void deductionRefusals();
    void newerBillStaysUnpaid();
    void repeatRefused();
    void bank_data();
    void bank();
    void bankRefusals();
    void depositAndDeductionRace_data();
    void depositAndDeductionRace();
    void randomMix();
};

void TestPrepaidCatalog::deduction()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromFen(5163));
    const qint64 a = addBillA(o, QStringLiteral("0001"), R2());
    const ProcResult r = deductionOfA(QStringLiteral("0001"), a, QStringLiteral("51.63")).call(env.cat.db());
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.raw(QStringLiteral("mtx")), QStringLiteral("0.00"));
    const qint64 mid = r.row.integer(QStringLiteral("mid"));
    const auto m = o.queryOne(QStringLiteral("select * from wa_mx where mid = ?"), {mid});
    QVERIFY(m);
    QCOMPARE(m->integer(QStringLiteral("type0")), 1);
    QCOMPARE(m->money(QStringLiteral("all_money")), Money::fromFen(5163));
    QCOMPARE(m->money(QStringLiteral("ys_money")), Money::fromFen(5163));
    QCOMPARE(m->money(QStringLiteral("kf_money")), Money::fromFen(5163));
    QCOMPARE(m->money(QStringLiteral("znj_money")), Money::fromFen(13));
    QCOMPARE(m->integer(QStringLiteral("wa_num")), 15);
    QCOMPARE(m->text(QStringLiteral("znjdate")), kAsOf);
    QCOMPARE(m->text(QStringLiteral("mdatetime")), kServerTime);
    QCOMPARE(m->raw(QStringLiteral("fa_num")), QString());
    QCOMPARE(m->text(QStringLiteral("man")), QStringLiteral("收费员甲"));
    QCOMPARE(m->text(QStringLiteral("mnum")), QStringLiteral("A01"));
    const auto k = o.queryOne(QStringLiteral("select * from na_ckbs"));
    QCOMPARE(k->money(QStringLiteral("moneys")), Money::fromFen(5163));
    QCOMPARE(k->money(QStringLiteral("sx_money")), Money());
    QCOMPARE(k->integer(QStringLiteral("mid")), mid);
    QCOMPARE(k->text(QStringLiteral("dates")), kServerTime);
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money());
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_kkva where nid = ? and post_num = ?"), {a, mid}), 1);
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_wnum")), 0);
    QVERIFY(deductionsWithoutTheirPayment(o).isEmpty());
    QNW_VERIFY_LEDGER(o);
}

void TestPrepaidCatalog::oneCentShort()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromFen(5162));
    const qint64 a = addBillA(o, QStringLiteral("0001"), R2());
    const QString before = ledgerState(o);
    const ProcResult r = deductionOfA(QStringLiteral("0001"), a, QStringLiteral("51.62")).call(env.cat.db());
    QCOMPARE(r.errs, kShort);
    QVERIFY(r.row.isNull(QStringLiteral("mtx")));
    QCOMPARE(ledgerState(o), before);
    QNW_VERIFY_LEDGER(o);
}

void TestPrepaidCatalog::deductionRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("errs");
    QTest::newRow("water") << "water" << "37.51" << kBillSet;
    QTest::newRow("surcharge") << "surcharge" << "13.99" << kBillSet;
    QTest::newRow("late fee") << "lateFee" << "0.14" << kBillSet;
    QTest::newRow("due and paid") << "due" << "51.64" << kBillSet;
    QTest::newRow("paid alone") << "paid" << "51.62" << kMalformed;
    QTest::newRow("volume") << "volume" << "16" << kBillSet;
    QTest::newRow("count") << "count" << "2" << kBillSet;
    QTest::newRow("count 0") << "count" << "0" << kBillSet;
    QTest::newRow("largest id lower") << "maxNid" << "-1" << kBillSet;
    QTest::newRow("largest id higher") << "maxNid" << "+1" << kBillSet;
    QTest::newRow("balance listed") << "balance" << "100.01" << kBalanceChanged;
    QTest::newRow("due no number") << "due" << "abc" << kMalformed;
    QTest::newRow("three decimals") << "water" << "37.500" << kMalformed;
    QTest::newRow("time") << "time" << "2011-08-15" << kMalformed;
    // Made the next day (by the catalog's clock too): the late fee has grown.
    QTest::newRow("day of another fee") << "time" << "2011-08-16 09:30:00" << kBillSet;
    // The catalog's clock reads kServerTime: a time far from it is refused.
    const QString clock = QStringLiteral("收费时间与服务器时间不符,请重新查询!");
    QTest::newRow("an hour late") << "clock" << "2011-08-15 10:30:00" << clock;
    QTest::newRow("a day early") << "clock" << "2011-08-14 09:30:00" << clock;
    QTest::newRow("unknown customer") << "usernum" << "0999" << QStringLiteral("用户户号[0999]不存在!");
}

void TestPrepaidCatalog::deductionRefusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, errs);
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromYuan(100));
    const qint64 a = addBillA(o, QStringLiteral("0001"), R2());
    Deduction d = deductionOfA(QStringLiteral("0001"), a, QStringLiteral("100.00"));
    if (field == QLatin1String("water")) d.water = value;
    else if (field == QLatin1String("surcharge")) d.surcharge = value;
    else if (field == QLatin1String("lateFee")) d.lateFee = value;
    else if (field == QLatin1String("due")) d.due = d.paid = value;
    else if (field == QLatin1String("paid")) d.paid = value;
    else if (field == QLatin1String("volume")) d.volume = value;
    else if (field == QLatin1String("count")) d.count = value;
    else if (field == QLatin1String("maxNid")) d.maxNid = QString::number(a + value.toInt());
    else if (field == QLatin1String("balance")) d.balance = value;
    else if (field == QLatin1String("time")) d.time = value;
    else if (field == QLatin1String("clock")) d.time = value;
    else if (field == QLatin1String("usernum")) d.usernum = value;
    // A time sent as the catalog's "now": its clock reads it.
    if (field == QLatin1String("time") && QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        env.setNow(QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QString before = ledgerState(o);
    const ProcResult r = d.call(env.cat.db());
    QCOMPARE(r.errs, errs);
    QCOMPARE(ledgerState(o), before);
    QNW_VERIFY_LEDGER(o);
}

void TestPrepaidCatalog::newerBillStaysUnpaid()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromYuan(100));
    const qint64 a = addBillA(o, QStringLiteral("0001"), R2());
    // Billed after the list was made: a larger id, not in the set.
    const qint64 later = addBill(o, QStringLiteral("0001"), QStringLiteral("2011-08-20"), 120, 5, R2());
    const ProcResult r = deductionOfA(QStringLiteral("0001"), a, QStringLiteral("100.00")).call(env.cat.db());
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.raw(QStringLiteral("mtx")), QStringLiteral("48.37"));
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_wnum where nid = ? and ly = 1"), {later}), 1);
    QNW_VERIFY_LEDGER(o);
}

void TestPrepaidCatalog::repeatRefused()
{
    // The same call again (a retry after a lost answer): the bills are gone.
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromYuan(100));
    const qint64 a = addBillA(o, QStringLiteral("0001"), R2());
    const Deduction d = deductionOfA(QStringLiteral("0001"), a, QStringLiteral("100.00"));
    QCOMPARE(d.call(env.cat.db()).errs, QStringLiteral("0"));
    const QString before = ledgerState(o);
    Deduction again = d;
    again.balance = QStringLiteral("48.37");
    QCOMPARE(again.call(env.cat.db()).errs, kBillSet);
    QCOMPARE(ledgerState(o), before);
    QNW_VERIFY_LEDGER(o);
}

void TestPrepaidCatalog::bank_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<int>("lateFen");
    QTest::newRow("2011-08-20") << "2011-08-20" << 500;
    QTest::newRow("2011-08-10") << "2011-08-10" << 0;
}

void TestPrepaidCatalog::bank()
{
    QFETCH(QString, day);
    QFETCH(int, lateFen);
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001"), QStringLiteral("张三"), QStringLiteral("建设路1号"), true});
    // A balance the bank payment leaves alone.
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromYuan(10));
    const qint64 a = addBillA(o, QStringLiteral("0001"), R1());
    const ProcResult r = bankOfA(QStringLiteral("0001"), a, day, Money::fromFen(lateFen)).call(env.cat.db());
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.raw(QStringLiteral("mtx")), QStringLiteral("10.00"));
    const auto m = o.queryOne(QStringLiteral("select * from wa_mx"));
    QCOMPARE(m->integer(QStringLiteral("type0")), 2);
    QCOMPARE(m->text(QStringLiteral("znjdate")), day);
    QCOMPARE(m->text(QStringLiteral("mdatetime")), kServerTime);
    QCOMPARE(m->money(QStringLiteral("znj_money")), Money::fromFen(lateFen));
    QCOMPARE(m->money(QStringLiteral("ys_money")), Money::fromFen(5150 + lateFen));
    QCOMPARE(m->money(QStringLiteral("all_money")), Money::fromFen(5150 + lateFen));
    QCOMPARE(m->money(QStringLiteral("kf_money")), Money());
    QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromYuan(10));
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from na_ckbs")), 0);
    QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_kkva where nid = ?"), {a}), 1);
    QNW_VERIFY_LEDGER(o);
}

void TestPrepaidCatalog::bankRefusals()
{
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001"), QStringLiteral("张三"), QStringLiteral("建设路1号"), true});
    addCustomer(o, {QStringLiteral("0002")});
    const qint64 a = addBillA(o, QStringLiteral("0001"), R1());
    const qint64 b = addBillA(o, QStringLiteral("0002"), R1());
    const QString before = ledgerState(o);
    const Database &db = env.cat.db();
    // The fee of 08-20 sent with the day 08-15.
    QCOMPARE(bankOfA(QStringLiteral("0001"), a, kAsOf, Money::fromFen(500)).call(db).errs, kBillSet);
    // Days that are no days.
    for (const char *day : {"2011-02-30", "2011-8-20", "", "2011-08-20 00:00:00"})
        QCOMPARE(bankOfA(QStringLiteral("0001"), a, QString::fromLatin1(day), Money::fromFen(500)).call(db).errs,
                 QStringLiteral("银行代扣结算日期不正确!"));
    // A customer who pays otherwise.
    QCOMPARE(bankOfA(QStringLiteral("0002"), b, QStringLiteral("2011-08-20"), Money::fromFen(500)).call(db).errs,
             QStringLiteral("用户不属于[银行代扣]用户!"));
    // Paid differs from due.
    BankCall c = bankOfA(QStringLiteral("0001"), a, QStringLiteral("2011-08-20"), Money::fromFen(500));
    c.paid = QStringLiteral("56.40");
    QCOMPARE(c.call(db).errs, kMalformed);
    // The settlement day is the operator's choice; the moment of the record
    // is the catalog's "now" (its clock reads kServerTime).
    c.paid = c.due;
    for (const char *time : {"2011-08-15 10:30:00", "2011-08-14 09:30:00", "2011-08-20 09:30:00"}) {
        BankCall late = c;
        late.time = QString::fromLatin1(time);
        QCOMPARE(late.call(db).errs, QStringLiteral("收费时间与服务器时间不符,请重新查询!"));
    }
    QCOMPARE(ledgerState(o), before);
    // Right once, refused the second time.
    QCOMPARE(c.call(db).errs, QStringLiteral("0"));
    QCOMPARE(c.call(db).errs, kBillSet);
    QNW_VERIFY_LEDGER(o);
}

void TestPrepaidCatalog::depositAndDeductionRace_data()
{
    QTest::addColumn<bool>("deductionFirst");
    QTest::newRow("deduction first") << true;
    QTest::newRow("deposit first") << false;
}

void TestPrepaidCatalog::depositAndDeductionRace()
{
    // Deposit 50.00 and a deduction of 51.63 sent with the balance 100.00,
    // on the balance 100.00; the second waits on the first's row lock. (Both
    // workstations are operator A01's.)
    QFETCH(bool, deductionFirst);
    Env env;
    Database &o = env.owner();
    addCustomer(o, {QStringLiteral("0001")});
    seed::addDeposit(o, QStringLiteral("0001"), Money::fromYuan(100));
    const qint64 a = addBillA(o, QStringLiteral("0001"), R2());
    const Deduction d = deductionOfA(QStringLiteral("0001"), a, QStringLiteral("100.00"));
    auto deposit = [](const Database &db) {
        return db.callProc(QStringLiteral("inmoney"), {QStringLiteral("0001"), QStringLiteral("   50.00"),
                                                       QStringLiteral("收费员甲"), QStringLiteral("A01"), kServerTime,
                                                       QString(), QString(), QString()});
    };

    const Database &first = env.cat.db();
    first.begin();
    const ProcResult firstResult = deductionFirst ? d.call(first) : deposit(first);
    QCOMPARE(firstResult.errs, QStringLiteral("0"));
    testsupport::OtherWorkstation second(env.cat.params(), [&](Database &db) {
        const ProcResult r = deductionFirst ? deposit(db) : d.call(db);
        return r.errs + QLatin1Char('/') + r.row.raw(QStringLiteral("mtx"));
    });
    QVERIFY(second.waitUntilWaiting(o));
    first.commit();
    if (deductionFirst) {
        QCOMPARE(second.result(), QStringLiteral("0/98.37"));
        QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromFen(9837));
    } else {
        QCOMPARE(second.result(), kBalanceChanged + QStringLiteral("/"));
        QCOMPARE(balanceOf(o, QStringLiteral("0001")), Money::fromYuan(150));
        QCOMPARE(countOf(o, QStringLiteral("select count(*) as n from wa_mx")), 0);
    }
    QNW_VERIFY_LEDGER(o);

    if (deductionFirst) {
        // A deposit brings the balance back to what the deduction was sent
        // with: the bills are paid, so the repeat is refused.
        QCOMPARE(first.callProc(QStringLiteral("inmoney"), {QStringLiteral("0001"), QStringLiteral("1.63"),
                                                            QStringLiteral("收费员甲"), QStringLiteral("A01"),
                                                            kServerTime, QString(), QString(), QString()})
                     .row.raw(QStringLiteral("mtx")),
                 QStringLiteral("100.00"));
        const QString before = ledgerState(o);
        QCOMPARE(d.call(first).errs, kBillSet);
        QCOMPARE(ledgerState(o), before);
        QNW_VERIFY_LEDGER(o);
    }
}

void TestPrepaidCatalog::randomMix()
{
    // A few customers, a few hundred steps on two workstations: new bills,
    // deposits, deductions from a list that may be stale or a figure off,
    // counter payments with and without a balance part. Every answer is
    // checked against what the step expected, and the ledger at the end.
    const quint32 seedValue = qEnvironmentVariableIsSet("QNW_SEED") ? quint32(qEnvironmentVariableIntValue("QNW_SEED"))
                                                                     : QRandomGenerator::global()->generate();
    const QByteArray seedText = "random mix seed " + QByteArray::number(seedValue) + " (QNW_SEED reruns it)";
    QRandomGenerator rng(seedValue);
    Env env;
    Database &o = env.owner();
    Database other(QStringLiteral("feebills-mix-second"));
    QString err;
    QVERIFY2(testsupport::openBound(other, env.cat.params(), &err), qPrintable(err));
    const Database *workstations[] = {&env.cat.db(), &other};

    const QStringList customers{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"),
                                QStringLiteral("0004")};
    QHash<QString, int> month;
    for (const QString &c : customers) {
        addCustomer(o, {c});
        month[c] = 0;
    }
    const seed::LateFeeCopy rules[] = {R1(), R2(), R3(), seed::LateFeeCopy{}};
    auto pickMoney = [&](int maxYuan) { return Money::fromFen(1 + qint64(rng.bounded(maxYuan * 100))); };

    charging::FeeBillsListing listed;
    auto relist = [&] { listed = charging::listFeeBills(*workstations[rng.bounded(2)], 33, kAsOf); };
    auto rowOf = [&](const QString &c) -> const QStringList * {
        for (const QStringList &r : listed.rows)
            if (r[charging::fb::Usernum] == c)
                return &r;
        return nullptr;
    };
    int deducted = 0, charged = 0, refused = 0;
    for (int step = 0; step < 300; ++step) {
        const QString c = customers[int(rng.bounded(customers.size()))];
        const Database &db = *workstations[rng.bounded(2)];
        const int kind = int(rng.bounded(100));
        const QByteArray where = seedText + " step " + QByteArray::number(step);
        if (kind < 20) {
            // A new bill, a month after the customer's last.
            const int m = month[c]++;
            const QString day = QDate(2010, 1, 10).addMonths(m).toString(QStringLiteral("yyyy-MM-dd"));
            const qint64 last = o.queryOne(QStringLiteral("select lastnum from wa_user where usernum = ?"), {c})
                                    ->integer(QStringLiteral("lastnum"));
            const int used = int(rng.bounded(30));
            addBill(o, c, day, int(last) + used, std::max(used, 5), rules[rng.bounded(4)]);
        } else if (kind < 40) {
            const Money amount = pickMoney(150);
            const Money before = balanceOf(o, c);
            const ProcResult r = db.callProc(QStringLiteral("inmoney"),
                                             {c, amount.toFixed2Padded(), QStringLiteral("收费员甲"),
                                              QStringLiteral("A01"), kServerTime, QString(), QString(), QString()});
            QVERIFY2(r.ok(), where + " deposit: " + r.errs.toUtf8());
            QVERIFY2(*r.mtx == before + amount, where);
        } else {
            if (rng.bounded(2) == 0 || listed.rows.empty())
                relist();
            const QStringList *row = rowOf(c);
            if (!row)
                continue;
            namespace fb = charging::fb;
            const Money due = *Money::parse((*row)[fb::Due]);
            const Money stored = balanceOf(o, c);
            // What the workstation believes: mostly right, now and then off.
            QString dueText = (*row)[fb::Due];
            QString balanceText = stored.toString();
            const int fault = int(rng.bounded(10));
            if (fault == 0)
                dueText = (due + Money::fromFen(1)).toString();
            else if (fault == 1)
                balanceText = (stored + Money::fromFen(1)).toString();
            const QString before = ledgerState(o);
            ProcResult r;
            Money expected;
            bool mayPass = fault > 1;
            if (kind < 70) {
                r = db.callProc(QStringLiteral("inmoney_money"),
                                {c, (*row)[fb::Name], (*row)[fb::Address], kServerTime, (*row)[fb::Water],
                                 (*row)[fb::Surcharge], (*row)[fb::LateFee], dueText, dueText, (*row)[fb::Volume],
                                 QStringLiteral("收费员甲"), QStringLiteral("A01"), (*row)[fb::BillId],
                                 (*row)[fb::BillCount], balanceText});
                mayPass = mayPass && stored >= due;
                expected = stored - due;
            } else {
                const QString function = stored > Money() ? QStringLiteral("win_and_kf_money")
                                                          : QStringLiteral("windows_money");
                r = db.callProc(function,
                                {c, (*row)[fb::Name], (*row)[fb::Address], kServerTime, (*row)[fb::Water],
                                 (*row)[fb::Surcharge], (*row)[fb::LateFee], dueText, (due - stored).toFixed1(),
                                 (*row)[fb::Volume], QStringLiteral("0"), QString(), QStringLiteral("收费员甲"),
                                 QStringLiteral("A01"), (*row)[fb::BillId], (*row)[fb::BillCount], balanceText});
                mayPass = mayPass && stored < due;
                expected = Money();
            }
            if (r.ok()) {
                QVERIFY2(mayPass, where + " passed a call that had to be refused");
                QVERIFY2(*r.mtx == expected, where);
                QCOMPARE(balanceOf(o, c), expected);
                (kind < 70 ? deducted : charged) += 1;
                // The bills are paid: the list is stale from here on.
            } else {
                QVERIFY2(ledgerState(o) == before, where + " a refusal wrote: " + r.errs.toUtf8());
                ++refused;
            }
        }
    }
    qInfo("%s: %d deductions, %d counter payments, %d refusals", seedText.constData(), deducted, charged, refused);
    const QStringList unlinked = deductionsWithoutTheirPayment(o);
    QVERIFY2(unlinked.isEmpty(), seedText + ": " + unlinked.join(QLatin1Char('\n')).toUtf8());
    if (!testsupport::checkLedger(o))
        QFAIL(seedText.constData());
}

QTEST_GUILESS_MAIN(TestPrepaidCatalog)
#include "test_prepaid_catalog.moc"
