// The benchmarks' data generator (bench/data/generate) at a small size: its
// catalog passes the ledger check, holds every kind of row the benchmarks
// need, charges the late fee the catalog's rule gives, and a second run into
// a filled catalog is refused.
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QProcess>
#include <QtTest>

using namespace testsupport;

namespace {

// Runs the generator against catalog db as the catalog's owner,
// the password in the environment only.
int generate(const QString &db, const QStringList &args, QString *output)
{
    const ConnParams p = ownerParams(db);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), p.host);
    env.insert(QStringLiteral("PGPORT"), QString::number(p.port));
    env.insert(QStringLiteral("PGUSER"), p.user);
    env.insert(QStringLiteral("PGPASSWORD"), p.password);
    env.insert(QStringLiteral("PGDATABASE"), db);
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral("bash"), QStringList{QStringLiteral(QNW_GENERATOR)} + args);
    if (!proc.waitForFinished(300000))
        return -1;
    *output = QString::fromUtf8(proc.readAll());
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}

qint64 count(const Database &db, const QString &sql)
{
    return db.queryOne(sql)->integer(QStringLiteral("n"));
}

} // namespace

class TestLedgerGenerator : public QObject {
    Q_OBJECT
private slots:
    void smallCatalogIsWhole();
};

void TestLedgerGenerator::smallCatalogIsWhole()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    QString out;
    QCOMPARE(generate(cat.name(), {QStringLiteral("200"), QStringLiteral("3")}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("generated in")), qPrintable(out));

    const Database &db = cat.db();
    QNW_VERIFY_LEDGER(db);

    // Every kind of row, and the figures the header of generate.sql promises.
    QCOMPARE(count(db, QStringLiteral("select count(*) as n from wa_user")), 200);
    QCOMPARE(count(db, QStringLiteral("select count(*) as n from wa_wnum where ly = 0 and rets = 0")), 50);
    QCOMPARE(count(db, QStringLiteral("select count(*) as n from wa_wnum where ly = 0 and rets = 1")), 4);
    QCOMPARE(count(db, QStringLiteral("select count(*) as n from wa_wnum where ly = 1")), 70);
    QCOMPARE(count(db, QStringLiteral("select count(*) as n from wa_kkva")) + 124, 200 * 3);
    for (int type : {0, 1, 2})
        QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_mx where type0 = %1").arg(type)) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_mx where type0 = 0 and kf_money > 0")) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_mx where ispx = 1 and fa_num <> ''")) > 0);
    // Payments of two bills, and late fees charged.
    QVERIFY(count(db, QStringLiteral("select count(*) as n from (select post_num from wa_kkva group by post_num "
                                     "having count(*) > 1) p")) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_mx where znj_money > 0")) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from na_cbna")) > 0);
    QCOMPARE(count(db, QStringLiteral("select count(*) as n from na_ckbs where mid is null")), 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_exit where type0 = 99")) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_exit where type0 <> 99 and mid is not null")) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_chnum where isover = 0")) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_chnum where isover = 1")) > 0);
    QVERIFY(count(db, QStringLiteral("select count(*) as n from wa_user where umoneys > 0")) > 0);

    // Each payment's late fee is what the catalog's rule gives its bills as
    // of its late-fee day, to the fen.
    QCOMPARE(count(db, QStringLiteral(
                 "select count(*) as n from wa_mx m join (select k.post_num, "
                 "  sum(coalesce(calc_late_fee(k.zisuse, k.ztype, k.zdate, k.zmoney, k.sz_num * k.only_money "
                 "    + k.oth_money, k.dates, x.znjdate), 0)) as fee "
                 "  from wa_kkva k join wa_mx x on x.mid = k.post_num group by k.post_num) f on f.post_num = m.mid "
                 "where f.fee <> m.znj_money")),
             0);
    // New rows continue after the generated ids (the sequence is the owner's).
    QVERIFY(count(cat.owner(), QStringLiteral(
                "select (select last_value from wa_wnum_nid_seq) - greatest((select max(nid) from wa_wnum), "
                "(select max(nid) from wa_kkva)) as n")) >= 0);

    // A filled catalog is refused, and stays as it was.
    const qint64 payments = count(db, QStringLiteral("select count(*) as n from wa_mx"));
    QCOMPARE(generate(cat.name(), {QStringLiteral("10"), QStringLiteral("1")}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("already holds customers")), qPrintable(out));
    QCOMPARE(count(db, QStringLiteral("select count(*) as n from wa_mx")), payments);
    // So are figures that are no counts.
    QCOMPARE(generate(cat.name(), {QStringLiteral("0"), QStringLiteral("3")}, &out), 2);
    QCOMPARE(generate(cat.name(), {QStringLiteral("10"), QStringLiteral("x")}, &out), 2);
}

QTEST_GUILESS_MAIN(TestLedgerGenerator)
#include "test_ledger_generator.moc"
