// TS_MONEY in the catalog: the edited bill charged with what it is sent when
// every figure agrees to the cent, the payment's late-fee day and the paid
// bill that reproduce the late fee, the deduction from the balance, the last
// reading, and every refusal writing nothing; two workstations on one bill.
#include "special_env.h"

#include "tests/support/workstation.h"
#include "client/charging/billsheet.h"

#include <QtTest>

using namespace specialtest;
using testsupport::checkLedger;

namespace {

// The 26 texts of one TS_MONEY call; the defaults charge C0001's bill with
// billed volume 8, the fixed line left out and the late fee to 2012-03-15.
struct Call {
    QString usernum = QStringLiteral("C0001"), name = QStringLiteral("赵六"), address = QStringLiteral("幸福路C0001");
    QString time = QStringLiteral("2012-03-15 10:20:30"), cutoff = kAsOf;
    QString water = QStringLiteral("20.00"), surcharge = QStringLiteral("6.40"), lateFee = QStringLiteral("2.50");
    QString due = QStringLiteral("28.90"), received = QStringLiteral("28.90");
    QString start = QStringLiteral("50"), end = QStringLiteral("58"), volume = QStringLiteral("8");
    QString price = QStringLiteral("2.50");
    QString zisuse = QStringLiteral("1"), ztype = QStringLiteral("1"), zdate = QStringLiteral("10");
    QString zmoney = QStringLiteral("0.50");
    QString invoice = QStringLiteral("0"), invoiceNum = QStringLiteral("");
    QString man = QStringLiteral("王五"), mnum = QStringLiteral("001");
    QString nid;
    QString balance = QStringLiteral("0.00"), type = QStringLiteral("0");
    QString xml = tariff::surchargeXmlBlock(QStringLiteral("0"), QStringLiteral("2012-02-25"), QStringLiteral("污水费"),
                                            QStringLiteral("0.8"));

    explicit Call(const Env &e) : nid(QString::number(e.bills.value(QStringLiteral("C0001")).value(0))) {}

    QString *field(const QString &name)
    {
        const QHash<QString, QString *> fields{
            {QStringLiteral("usernum"), &usernum}, {QStringLiteral("time"), &time},
            {QStringLiteral("cutoff"), &cutoff},   {QStringLiteral("water"), &water},
            {QStringLiteral("surcharge"), &surcharge}, {QStringLiteral("lateFee"), &lateFee},
            {QStringLiteral("due"), &due},         {QStringLiteral("received"), &received},
            {QStringLiteral("start"), &start},     {QStringLiteral("end"), &end},
            {QStringLiteral("volume"), &volume},   {QStringLiteral("price"), &price},
            {QStringLiteral("zisuse"), &zisuse},   {QStringLiteral("ztype"), &ztype},
            {QStringLiteral("zdate"), &zdate},     {QStringLiteral("zmoney"), &zmoney},
            {QStringLiteral("invoice"), &invoice}, {QStringLiteral("invoiceNum"), &invoiceNum},
            {QStringLiteral("man"), &man},         {QStringLiteral("mnum"), &mnum},
            {QStringLiteral("nid"), &nid},
            {QStringLiteral("balance"), &balance}, {QStringLiteral("type"), &type},
            {QStringLiteral("xml"), &xml}};
        return fields.value(name);
    }

    QVariantList args() const
    {
        return {usernum, name, address, time, cutoff, water, surcharge, lateFee, due, received, start, end, volume,
                price, zisuse, ztype, zdate, zmoney, invoice, invoiceNum, man, mnum, nid, balance, type, xml};
    }

    ProcResult run(const Database &db) const { return db.callProc(QStringLiteral("TS_MONEY"), args()); }
};

// A catalog whose clock reads the calls' time.
struct ClockedEnv : Env {
    ClockedEnv() { clockAt(QStringLiteral("2012-03-15 10:20:30")); }
};

} // namespace

class TestSpecialCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void chargesTheEditedBill();
    void lateFeeRulesAndKinds_data();
    void lateFeeRulesAndKinds();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void editedLinesAreTheBillsDetail_data();
    void editedLinesAreTheBillsDetail();
    void aBillIsChargedOnce();
    void fromTheBalance();
    void balanceRefusals();
    void lastReadingOnlyForTheLatest();
    void twoWorkstationsOneBill();
    void counterAndSpecialOnOneBill_data();
    void counterAndSpecialOnOneBill();
};

void TestSpecialCatalog::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

void TestSpecialCatalog::chargesTheEditedBill()
{
    ClockedEnv e;
    const Call c(e);
    const ProcResult r = c.run(e.cat.db());
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.mtx, std::optional<Money>(Money()));
    const qint64 mid = r.row.integer(QStringLiteral("mid"));
    QVERIFY(mid > 0);

    const auto m = e.cat.owner().queryOne(QStringLiteral(
        "select usernum, username, homework, man, mnum, mdatetime, wa_money::text as w, oth_money::text as s, "
        "znj_money::text as l, wa_num, ys_money::text as due, all_money::text as got, kf_money::text as kf, "
        "fa_num, ispx, type0, znjdate from wa_mx where mid = ?"), {mid});
    QVERIFY(m);
    QCOMPARE(m->text(QStringLiteral("usernum")), QStringLiteral("C0001"));
    QCOMPARE(m->text(QStringLiteral("username")), QStringLiteral("赵六"));
    QCOMPARE(m->text(QStringLiteral("man")), QStringLiteral("王五"));
    QCOMPARE(m->text(QStringLiteral("mnum")), QStringLiteral("001"));
    QCOMPARE(m->text(QStringLiteral("mdatetime")), QStringLiteral("2012-03-15 10:20:30"));
    QCOMPARE(m->text(QStringLiteral("w")), QStringLiteral("20.00"));
    QCOMPARE(m->text(QStringLiteral("s")), QStringLiteral("6.40"));
    QCOMPARE(m->text(QStringLiteral("l")), QStringLiteral("2.50"));
    QCOMPARE(m->integer(QStringLiteral("wa_num")), 8);
    QCOMPARE(m->text(QStringLiteral("due")), QStringLiteral("28.90"));
    QCOMPARE(m->text(QStringLiteral("got")), QStringLiteral("28.90"));
    QCOMPARE(m->text(QStringLiteral("kf")), QStringLiteral("0.00"));
    QCOMPARE(m->integer(QStringLiteral("type0")), 0);
    QCOMPARE(m->text(QStringLiteral("znjdate")), kAsOf);

    // The bill moved under its own id with the edited figures, rule and detail.
    const qint64 nid = e.bills[QStringLiteral("C0001")][0];
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_wnum where nid = ?"), {nid}), 0);
    const auto k = e.cat.owner().queryOne(QStringLiteral(
        "select post_num, usernum, dates, start_num, end_num, sz_num, only_money::text as price, "
        "oth_money::text as s, zisuse, ztype, zdate, zmoney::text as zmoney, xml, wname, wnum from wa_kkva where nid = ?"),
        {nid});
    QVERIFY(k);
    QCOMPARE(k->integer(QStringLiteral("post_num")), mid);
    QCOMPARE(k->text(QStringLiteral("dates")), QStringLiteral("2012-02-25"));
    QCOMPARE(k->integer(QStringLiteral("start_num")), 50);
    QCOMPARE(k->integer(QStringLiteral("end_num")), 58);
    QCOMPARE(k->integer(QStringLiteral("sz_num")), 8);
    QCOMPARE(k->text(QStringLiteral("price")), QStringLiteral("2.50"));
    QCOMPARE(k->text(QStringLiteral("s")), QStringLiteral("6.40"));
    QCOMPARE(k->text(QStringLiteral("wname")), QStringLiteral("李抄表"));
    QCOMPARE(k->raw(QStringLiteral("xml")), c.xml);
    QList<Twatch> lines;
    QVERIFY(tariff::ParseSurchargeXml(lines, k->raw(QStringLiteral("xml"))));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].names, QStringLiteral("污水费"));

    // The bills of the payment recomputed as of its late-fee day give the
    // late fee charged.
    const auto again = e.cat.owner().queryOne(QStringLiteral(
        "select sum(coalesce(calc_late_fee(k.zisuse, k.ztype, k.zdate, k.zmoney, k.sz_num * k.only_money + k.oth_money, "
        "k.dates, m.znjdate), 0))::text as l from wa_kkva k join wa_mx m on m.mid = k.post_num where m.mid = ?"),
        {mid});
    QCOMPARE(again->text(QStringLiteral("l")), QStringLiteral("2.50"));
    // And so do the bills of the payment as the workstations show them.
    const charging::BillSheet sheet = charging::LoadPaymentBills(e.cat.db(), mid, kAsOf);
    QVERIFY(sheet.Complete);
    QCOMPARE(sheet.BillCount(), 1);
    QCOMPARE(sheet.Totals.Volume, 8);
    QCOMPARE(sheet.Totals.Water.toString(), QStringLiteral("20.00"));
    QCOMPARE(sheet.Totals.Surcharge.toString(), QStringLiteral("6.40"));
    QCOMPARE(sheet.Totals.LateFee.toString(), QStringLiteral("2.50"));
    QCOMPARE(sheet.Totals.Due.toString(), QStringLiteral("28.90"));
    // It was the customer's latest reading: the edited end reading is his last.
    QCOMPARE(e.count(QStringLiteral("select lastnum as n from wa_user where usernum = 'C0001'")), 58);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::lateFeeRulesAndKinds_data()
{
    QTest::addColumn<QString>("zisuse");
    QTest::addColumn<QString>("ztype");
    QTest::addColumn<QString>("zdate");
    QTest::addColumn<QString>("zmoney");
    QTest::addColumn<QString>("cutoff");
    QTest::addColumn<QString>("lateFee");
    // W + S = 26.40; reading 2012-02-25.
    QTest::newRow("rule off") << "0" << "1" << "10" << "0.50" << kAsOf << "0.00";
    QTest::newRow("per mille, 5 days") << "1" << "0" << "10" << "2.00" << kAsOf << "0.26";
    QTest::newRow("monthly") << "1" << "2" << "10" << "5.00" << kAsOf << "5.00";
    QTest::newRow("on the last free day") << "1" << "1" << "15" << "0.50" << kAsOf << "0.00";
    QTest::newRow("day 31") << "1" << "1" << "31" << "1.00" << "2012-04-03" << "3.00";
}

void TestSpecialCatalog::lateFeeRulesAndKinds()
{
    QFETCH(QString, zisuse);
    QFETCH(QString, ztype);
    QFETCH(QString, zdate);
    QFETCH(QString, zmoney);
    QFETCH(QString, cutoff);
    QFETCH(QString, lateFee);
    ClockedEnv e;
    Call c(e);
    c.zisuse = zisuse;
    c.ztype = ztype;
    c.zdate = zdate;
    c.zmoney = zmoney;
    c.cutoff = cutoff;
    c.lateFee = lateFee;
    c.due = c.received = (Money::fromFen(2640) + *Money::parse(lateFee)).toString();
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("0"));
    const auto k = e.cat.owner().queryOne(QStringLiteral(
        "select k.zisuse, k.ztype, k.zdate, k.zmoney::text as zmoney, m.znj_money::text as l, m.znjdate "
        "from wa_kkva k join wa_mx m on m.mid = k.post_num"));
    QCOMPARE(k->text(QStringLiteral("zisuse")), zisuse);
    QCOMPARE(k->text(QStringLiteral("ztype")), ztype);
    QCOMPARE(k->text(QStringLiteral("zdate")), zdate);
    QCOMPARE(k->text(QStringLiteral("zmoney")), zmoney);
    QCOMPARE(k->text(QStringLiteral("l")), lateFee);
    QCOMPARE(k->text(QStringLiteral("znjdate")), cutoff);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::refusalsWriteNothing_data()
{
    QTest::addColumn<QStringList>("changes"); // field=value pairs
    QTest::addColumn<QString>("errs");
    const QString sums = QStringLiteral("应收金额与收费单不符,请重新结算!");
    const QString rule = QStringLiteral("滞纳金设置不正确!");
    const QString args = QStringLiteral("收费参数错误,请重新结算!");
    const QString gone = QStringLiteral("该水费单已收费或不存在");
    QTest::newRow("water fee a cent low") << QStringList{"water=19.99"} << sums;
    QTest::newRow("water fee a cent high") << QStringList{"water=20.01"} << sums;
    QTest::newRow("surcharge a cent off") << QStringList{"surcharge=6.39"} << sums;
    QTest::newRow("late fee a cent off") << QStringList{"lateFee=2.51"} << sums;
    QTest::newRow("due a cent off") << QStringList{"due=28.91", "received=28.91"} << sums;
    QTest::newRow("received a cent off") << QStringList{"received=28.89"} << sums;
    QTest::newRow("volume not the one computed") << QStringList{"volume=9"} << sums;
    QTest::newRow("late fee of another day") << QStringList{"cutoff=2012-03-16"} << sums;
    QTest::newRow("the fixed line sent too")
        << QStringList{QStringLiteral("xml=") + detail(QStringLiteral("2012-02-25"))} << sums;
    QTest::newRow("kind 3") << QStringList{"ztype=3"} << rule;
    QTest::newRow("kind no number") << QStringList{"ztype=x"} << rule;
    QTest::newRow("day 0") << QStringList{"zdate=0"} << rule;
    QTest::newRow("day 32") << QStringList{"zdate=32"} << rule;
    QTest::newRow("fee flag 2") << QStringList{"zisuse=2"} << rule;
    QTest::newRow("fee value of three decimals") << QStringList{"zmoney=0.505"} << rule;
    QTest::newRow("price of three decimals") << QStringList{"price=2.505"} << args;
    // Nothing below zero: a price that pays money out says so.
    const QString negative = QStringLiteral("金额不能为负数!");
    QTest::newRow("negative price") << QStringList{"price=-2.50"} << negative;
    QTest::newRow("negative water fee") << QStringList{"water=-20.00"} << negative;
    QTest::newRow("negative due") << QStringList{"due=-28.90", "received=-28.90"} << negative;
    QTest::newRow("negative late-fee value") << QStringList{"zmoney=-0.50"} << QStringLiteral("滞纳金设置不能为负数!");
    QTest::newRow("payment type 3") << QStringList{"type=3"} << args;
    QTest::newRow("invoice number without invoice") << QStringList{"invoiceNum=123"} << args;
    // The collector recorded is the operator the session is bound to (001):
    // another one's number is refused, whatever name comes with it.
    QTest::newRow("another collector")
        << QStringList{"mnum=002"} << QStringLiteral("操作员工号与本机登录的操作员不符,请重新登录!");
    QTest::newRow("no collector") << QStringList{"man=", "mnum="}
                                  << QStringLiteral("操作员工号与本机登录的操作员不符,请重新登录!");
    // The invoice as the counter takes it.
    QTest::newRow("invoice without number") << QStringList{"invoice=1"} << QStringLiteral("请填写发票号码!");
    const QString digits = QStringLiteral("发票号码只能是30位以内的数字!");
    QTest::newRow("invoice of letters") << QStringList{"invoice=1", "invoiceNum=12a"} << digits;
    QTest::newRow("invoice of 31 digits") << QStringList{"invoice=1", QStringLiteral("invoiceNum=") + QString(31, u'1')}
                                          << digits;
    // The moment of the payment is the catalog's "now"; the cut-off day is
    // the operator's choice.
    const QString clock = QStringLiteral("收费时间与服务器时间不符,请重新查询!");
    QTest::newRow("an hour late") << QStringList{"time=2012-03-15 11:20:30"} << clock;
    QTest::newRow("a day early") << QStringList{"time=2012-03-14 10:20:30"} << clock;
    QTest::newRow("reading out of range") << QStringList{"end=10000001"} << QStringLiteral("读数超出范围(0至10000000)!");
    QTest::newRow("no time") << QStringList{"time=2012-03-15"} << QStringLiteral("收费日期或滞纳金截止日期不正确!");
    QTest::newRow("cut-off no day") << QStringList{"cutoff=2012-02-30"}
                                    << QStringLiteral("收费日期或滞纳金截止日期不正确!");
    QTest::newRow("detail not well-formed") << QStringList{"xml=<watch types=\"0\"><money>0.8</money>"}
                                            << QStringLiteral("附加费明细格式错误!");
    QTest::newRow("detail amount of three decimals")
        << QStringList{"xml=<watch types=\"0\"><money>0.805</money></watch>"} << QStringLiteral("附加费明细格式错误!");
    QTest::newRow("detail with a DTD")
        << QStringList{"xml=<!DOCTYPE r [<!ENTITY a \"0.8\">]><watch types=\"0\"><money>&a;</money></watch>"}
        << QStringLiteral("附加费明细格式错误!");
    // The detail stored is the bill's own, in the catalog's form: lines of
    // the bill's reading day, kinds that are numbers, names a surcharge can
    // hold, and nothing else.
    const QString notTheBills = QStringLiteral("附加费明细与水费单不符,请重新提交水费单!");
    const auto line = [](const QString &types, const QString &date, const QString &name) {
        return tariff::surchargeXmlBlock(types, date, name, QStringLiteral("0.8"));
    };
    const QString own = line(QStringLiteral("0"), QStringLiteral("2012-02-25"), QStringLiteral("污水费"));
    QTest::newRow("detail of another bill's day")
        << QStringList{QStringLiteral("xml=") + line(QStringLiteral("0"), QStringLiteral("2012-02-20"),
                                                     QStringLiteral("污水费"))}
        << notTheBills;
    QTest::newRow("detail with free text after its line")
        << QStringList{QStringLiteral("xml=") + own + QString(10000, u'x')} << notTheBills;
    QTest::newRow("free text for a detail") << QStringList{QStringLiteral("xml=") + QString(10000, u'x')}
                                            << notTheBills;
    QTest::newRow("detail with an element of its own")
        << QStringList{QStringLiteral("xml=<note>") + QString(10000, u'x') + QStringLiteral("</note>") + own}
        << notTheBills;
    QTest::newRow("detail with a note inside its line")
        << QStringList{QStringLiteral("xml=") + QString(own).replace(QStringLiteral("</watch>"),
                                                                     QStringLiteral("<note>x</note></watch>"))}
        << notTheBills;
    QTest::newRow("detail without its line ends")
        << QStringList{QStringLiteral("xml=") + QString(own).remove(QStringLiteral("\r\n"))} << notTheBills;
    QTest::newRow("detail line of a kind that is no number")
        << QStringList{QStringLiteral("xml=") + line(QStringLiteral("0x"), QStringLiteral("2012-02-25"),
                                                     QStringLiteral("污水费"))}
        << notTheBills;
    QTest::newRow("detail line of a name of 21 characters")
        << QStringList{QStringLiteral("xml=") + line(QStringLiteral("0"), QStringLiteral("2012-02-25"),
                                                     QString(21, u'费'))}
        << notTheBills;
    QTest::newRow("no such bill") << QStringList{"nid=999999"} << gone;
    QTest::newRow("bill id no number") << QStringList{"nid=abc"} << gone;
    QTest::newRow("no such customer") << QStringList{"usernum=X0009"} << gone;
    QTest::newRow("someone else's bill") << QStringList{"usernum=B0002"} << gone;
}

void TestSpecialCatalog::refusalsWriteNothing()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, errs);
    ClockedEnv e;
    Call c(e);
    for (const QString &change : changes) {
        const qsizetype eq = change.indexOf(u'=');
        QString *f = c.field(change.left(eq));
        QVERIFY2(f, qPrintable(change));
        *f = change.mid(eq + 1);
    }
    const QString before = e.ledgerCounts();
    QCOMPARE(c.run(e.cat.db()).errs, errs);
    QCOMPARE(e.ledgerCounts(), before);
    QVERIFY(checkLedger(e.cat.db()));
}

// The lines the operator kept, edited or added are the bill's detail when
// they are written as the catalog writes them for the bill's day: stored as
// sent, and the surcharge their sum.
void TestSpecialCatalog::editedLinesAreTheBillsDetail_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("surcharge");
    const QString day = QStringLiteral("2012-02-25");
    QTest::newRow("no line") << QString() << QStringLiteral("0.00");
    QTest::newRow("the bill's own lines") << detail(day) << QStringLiteral("8.40");
    QTest::newRow("a line added, its name of 20 characters with markup in it")
        << tariff::surchargeXmlBlock(QStringLiteral("0"), day, QStringLiteral("污水费"), QStringLiteral("0.8"))
               + tariff::surchargeXmlBlock(QStringLiteral("1"), day, QStringLiteral("<新>&\"") + QString(15, u'费'),
                                           QStringLiteral("1.5"))
        << QStringLiteral("7.90");
}

void TestSpecialCatalog::editedLinesAreTheBillsDetail()
{
    QFETCH(QString, xml);
    QFETCH(QString, surcharge);
    ClockedEnv e;
    Call c(e);
    c.xml = xml;
    c.surcharge = surcharge;
    c.due = c.received = (Money::fromYuan(20) + *Money::parse(surcharge) + Money::fromFen(250)).toString();
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("0"));
    const auto k = e.cat.owner().queryOne(QStringLiteral("select xml, oth_money::text as s from wa_kkva where nid = ?"),
                                          {c.nid});
    QCOMPARE(k->raw(QStringLiteral("xml")), xml);
    QCOMPARE(k->text(QStringLiteral("s")), surcharge);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::aBillIsChargedOnce()
{
    ClockedEnv e;
    const Call c(e);
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("0"));
    const QString after = e.ledgerCounts();
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("该水费单已收费或不存在"));
    QCOMPARE(e.ledgerCounts(), after);
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_mx")), 1);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::fromTheBalance()
{
    ClockedEnv e;
    testsupport::seed::addDeposit(e.cat.owner(), QStringLiteral("C0001"), Money::fromYuan(50));
    Call c(e);
    c.type = QStringLiteral("1");
    c.balance = QStringLiteral("50.00");
    c.invoice = QStringLiteral("1");
    c.invoiceNum = QStringLiteral("00012345");
    const ProcResult r = c.run(e.cat.db());
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.mtx, std::optional<Money>(Money::fromFen(2110)));
    const qint64 mid = r.row.integer(QStringLiteral("mid"));
    const auto m = e.cat.owner().queryOne(QStringLiteral(
        "select type0, ispx, fa_num, all_money::text as got, kf_money::text as kf from wa_mx where mid = ?"), {mid});
    QCOMPARE(m->integer(QStringLiteral("type0")), 1);
    QCOMPARE(m->text(QStringLiteral("kf")), QStringLiteral("28.90"));
    QCOMPARE(m->integer(QStringLiteral("ispx")), 1);
    QCOMPARE(m->text(QStringLiteral("fa_num")), QStringLiteral("00012345"));
    QCOMPARE(m->text(QStringLiteral("got")), QStringLiteral("28.90"));
    const auto k = e.cat.owner().queryOne(QStringLiteral(
        "select moneys::text as m, sx_money::text as left, mid from na_ckbs where usernum = 'C0001'"));
    QVERIFY(k);
    QCOMPARE(k->text(QStringLiteral("m")), QStringLiteral("28.90"));
    QCOMPARE(k->text(QStringLiteral("left")), QStringLiteral("21.10"));
    QCOMPARE(k->integer(QStringLiteral("mid")), mid);
    QCOMPARE(e.cat.owner().queryOne(QStringLiteral("select umoneys::text as b from wa_user where usernum = 'C0001'"))
                 ->text(QStringLiteral("b")),
             QStringLiteral("21.10"));
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::balanceRefusals()
{
    ClockedEnv e;
    Database &o = e.cat.owner();
    testsupport::seed::addDeposit(o, QStringLiteral("C0001"), Money::fromYuan(50));
    // The balance went (paid out) after the workstation showed 50.00.
    testsupport::seed::refundBalance(o, QStringLiteral("C0001"));
    Call c(e);
    c.type = QStringLiteral("1");
    c.balance = QStringLiteral("50.00");
    QString before = e.ledgerCounts();
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("用户余额已变化,请重新查询!"));
    QCOMPARE(e.ledgerCounts(), before);

    // A balance that is what was shown but does not cover the due.
    testsupport::seed::addDeposit(o, QStringLiteral("C0001"), Money::fromFen(2889));
    c.balance = QStringLiteral("28.89");
    before = e.ledgerCounts();
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("用户可用的余额[28.89元]不足以支付应收款[28.90元]"));
    QCOMPARE(e.ledgerCounts(), before);
    // Cash and bank do not look at the balance.
    c.type = QStringLiteral("2");
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("0"));
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from na_ckbs")), 0);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::lastReadingOnlyForTheLatest()
{
    ClockedEnv e;
    e.addBill(QStringLiteral("C0001"), QStringLiteral("2012-03-25"), 70);
    Call c(e);
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("0"));
    QCOMPARE(e.count(QStringLiteral("select lastnum as n from wa_user where usernum = 'C0001'")), 70);
    // The later bill, charged as read, is the latest.
    c.nid = QString::number(e.bills[QStringLiteral("C0001")][1]);
    c.time = QStringLiteral("2012-04-20 09:00:00");
    e.clockAt(c.time);
    c.cutoff = QStringLiteral("2012-04-20");
    c.start = QStringLiteral("60");
    c.end = QStringLiteral("69");
    c.volume = QStringLiteral("9");
    c.water = QStringLiteral("22.50");
    c.surcharge = QStringLiteral("7.20");
    c.lateFee = QStringLiteral("5.00"); // due 2012-04-10, 10 days
    c.due = c.received = QStringLiteral("34.70");
    c.xml = tariff::surchargeXmlBlock(QStringLiteral("0"), QStringLiteral("2012-03-25"), QStringLiteral("污水费"),
                                      QStringLiteral("0.80"));
    QCOMPARE(c.run(e.cat.db()).errs, QStringLiteral("0"));
    QCOMPARE(e.count(QStringLiteral("select lastnum as n from wa_user where usernum = 'C0001'")), 69);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::twoWorkstationsOneBill()
{
    ClockedEnv e;
    const Call c(e);
    Database &first = e.cat.db();
    first.begin();
    QCOMPARE(c.run(first).errs, QStringLiteral("0"));
    // The second workstation waits on the customer's lock, then finds the
    // bill paid.
    testsupport::OtherWorkstation second(e.cat.params(), [&c](Database &db) { return c.run(db).errs; });
    QVERIFY(second.waitUntilWaiting(e.cat.owner()));
    first.commit();
    QCOMPARE(second.result(), QStringLiteral("该水费单已收费或不存在"));
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_mx")), 1);
    QVERIFY(checkLedger(e.cat.db()));
}

void TestSpecialCatalog::counterAndSpecialOnOneBill_data()
{
    QTest::addColumn<bool>("specialFirst");
    QTest::newRow("special first, counter waits") << true;
    QTest::newRow("counter first, special waits") << false;
}

void TestSpecialCatalog::counterAndSpecialOnOneBill()
{
    QFETCH(bool, specialFirst);
    ClockedEnv e;
    const Call special(e);
    // The counter's charge of the same bill as listed on 2012-03-15.
    const QVariantList counter{QStringLiteral("C0001"), QStringLiteral("赵六"), QStringLiteral("幸福路C0001"),
                               QStringLiteral("2012-03-15 10:21:00"), QStringLiteral("25.00"), QStringLiteral("10.00"),
                               QStringLiteral("2.50"), QStringLiteral("37.50"), QStringLiteral("37.5"),
                               QStringLiteral("10"), QStringLiteral("0"), QString(), QStringLiteral("王五"),
                               QStringLiteral("001"), special.nid, QStringLiteral("1"), QStringLiteral("0.00")};
    auto runCounter = [&counter](const Database &db) {
        return db.callProc(QStringLiteral("WINDOWS_MONEY"), counter).errs;
    };
    Database &first = e.cat.db();
    first.begin();
    QCOMPARE(specialFirst ? special.run(first).errs : runCounter(first), QStringLiteral("0"));
    testsupport::OtherWorkstation second(e.cat.params(), [&](Database &db) {
        return specialFirst ? runCounter(db) : special.run(db).errs;
    });
    QVERIFY(second.waitUntilWaiting(e.cat.owner()));
    first.commit();
    const QString refused = second.result();
    QVERIFY2(refused != QStringLiteral("0") && !refused.startsWith(QStringLiteral("failed")), qPrintable(refused));
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_mx")), 1);
    QCOMPARE(e.count(QStringLiteral("select count(*) as n from wa_mx where type0 = 0 and ys_money = ?::numeric"),
                     {specialFirst ? QStringLiteral("28.90") : QStringLiteral("37.50")}),
             1);
    QVERIFY(checkLedger(e.cat.db()));
}

QTEST_GUILESS_MAIN(TestSpecialCatalog)
#include "test_special_catalog.moc"
