// A workstation in a zone far from the database server's (this program runs
// as if in Pacific/Kiritimati, UTC+14, the catalog's own zone here; the
// throwaway cluster keeps its own zone): its database session takes the
// workstation's zone at every connect and reconnect, the catalog's clock is
// the ServerNow the operator sees, and the counter charges with the late fee
// of the catalog's day.
#include "charging_env.h"

#include "client/charging/counter/windows_dlg.h"
#include "client/foundation/session.h"
#include "tests/support/fakemessenger.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <ctime>

using namespace chargetest;
using testsupport::checkLedger;

namespace {

const char *const kZone = "Pacific/Kiritimati";
const int kOffset = 14 * 3600;

// The session's zone setting and its offset from UTC now.
QPair<QString, int> sessionZone(const Database &db)
{
    const auto r = db.queryOne(QStringLiteral(
        "select current_setting('TimeZone') as z, extract(timezone from clock_timestamp())::integer as o"));
    return {r->text(QStringLiteral("z")), int(r->integer(QStringLiteral("o")))};
}

} // namespace

class TestFarZone : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void zoneAtEveryConnect();
    void chargesWithTheRightDay();
};

void TestFarZone::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), kOffset);
}

void TestFarZone::zoneAtEveryConnect()
{
    Env env;
    // ServerNow is the catalog's wall clock: a catalog kept in the
    // workstation's zone reads as the workstation's clock.
    env.owner().exec(QStringLiteral("update catalog_clock set zone = ?"), {QString::fromLatin1(kZone)});
    Session session(QStringLiteral("far-zone-session"));
    QString err;
    QVERIFY2(session.db().open(env.cat.params(), &err), qPrintable(err));
    QCOMPARE(sessionZone(session.db()), qMakePair(QString::fromLatin1(kZone), kOffset));
    // Every connection of this program takes it (the test's owner connection
    // too); the server's own zone, which a session starts in, is another.
    QCOMPARE(sessionZone(env.owner()).second, kOffset);
    Database plain(QStringLiteral("far-zone-plain"));
    QVERIFY(plain.open(env.cat.params()));
    plain.exec(QStringLiteral("reset timezone"));
    QVERIFY(sessionZone(plain).second != kOffset);

    // The session ended on the server: the connection opened again takes the
    // workstation's zone again.
    const qint64 pid = session.db().queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
    env.owner().exec(QStringLiteral("select pg_terminate_backend(?)"), {pid});
    QTRY_VERIFY(env.owner().queryOne(QStringLiteral("select count(*) as n from pg_stat_activity where pid = ?"),
                                     {pid})->integer(QStringLiteral("n")) == 0);
    const QDateTime now = session.ServerNow();
    QCOMPARE(session.db().reopenCount(), 1);
    QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTime())) < 300);
    QCOMPARE(sessionZone(session.db()), qMakePair(QString::fromLatin1(kZone), kOffset));
}

// 05:00 on 2012-03-15 in Kiritimati is still the 14th in UTC (and in
// most of the world): the counter lists and charges as of the 15th, the
// workstation's and the catalog's day, not the server zone's.
void TestFarZone::chargesWithTheRightDay()
{
    Env env;
    env.owner().exec(QStringLiteral("update catalog_clock set zone = ?"), {QString::fromLatin1(kZone)});
    env.addCustomer(QStringLiteral("A001"));
    // Read 2012-02-20, 0.50 a day from 2012-03-11: 2.50 as of the 15th,
    // 2.00 as of the 14th.
    env.addBill(QStringLiteral("A001"), QStringLiteral("2012-02-20"), 115, R1());
    env.clockAt(QStringLiteral("2012-03-15 05:00:00"));

    FakeMessenger fm;
    Session session(QStringLiteral("far-zone-counter"));
    QString err;
    QVERIFY2(env.cat.open(session.db(), &err), qPrintable(err));
    session.OperatorNum = env.cat.testOperator().number;
    session.OperatorName = env.cat.testOperator().name;
    TWindows_Dlg dlg(session);
    dlg.FormShow();
    dlg.ComboBox1->setCurrentIndex(0);
    dlg.Edit1->setText(QStringLiteral("A001"));
    dlg.BitBtn1Click();
    dlg.ListView1->selectRow(0);
    dlg.ListView1Click();
    QCOMPARE(dlg.Edit8->text(), QStringLiteral("2.50"));
    QCOMPARE(dlg.Panel4->text(), QStringLiteral("54.00"));
    dlg.BitBtn4Click();
    QCOMPARE(fm.texts().last(), QStringLiteral("收费完成!"));
    const auto p = env.owner().queryOne(QStringLiteral("select mdatetime, znjdate, znj_money::text as l from wa_mx"));
    QVERIFY(p);
    QCOMPARE(p->text(QStringLiteral("znjdate")), QStringLiteral("2012-03-15"));
    QCOMPARE(p->text(QStringLiteral("l")), QStringLiteral("2.50"));
    QVERIFY(p->text(QStringLiteral("mdatetime")).startsWith(QStringLiteral("2012-03-15 05:0")));
    QVERIFY(checkLedger(env.db()));

    // A session left in UTC sending its own wall time (the catalog's instant
    // in UTC) is refused: that is fourteen hours behind the catalog's clock.
    env.addBill(QStringLiteral("A001"), QStringLiteral("2012-03-01"), 120, NoFee());
    Database utc(QStringLiteral("far-zone-utc"));
    QVERIFY(env.cat.open(utc));
    utc.exec(QStringLiteral("set timezone = 'UTC'"));
    QVERIFY(session.ServerNowText().startsWith(QStringLiteral("2012-03-15 05:0")));
    const QString wall = utc.queryOne(QStringLiteral("select to_char(clock_now(), 'YYYY-MM-DD HH24:MI:SS') as t"))
                             ->text(QStringLiteral("t"));
    QVERIFY2(wall.startsWith(QStringLiteral("2012-03-14 15:0")), qPrintable(wall));
    const auto t = env.owner().queryOne(QStringLiteral(
        "select bills, max_nid, volume, water::text as w, surcharge::text as s, late_fee::text as l, due::text as d "
        "from settle_totals('A001', '2012-03-15', 2147483647)"));
    const Money due = *Money::parse(t->text(QStringLiteral("d")));
    const ProcResult r = utc.callProc(
        QStringLiteral("windows_money"),
        {QStringLiteral("A001"), QStringLiteral("测试用户"), QStringLiteral("建设路1号"), wall, t->text(QStringLiteral("w")),
         t->text(QStringLiteral("s")), t->text(QStringLiteral("l")), t->text(QStringLiteral("d")), due.toFixed1(),
         t->text(QStringLiteral("volume")), QStringLiteral("0"), QString(), env.cat.testOperator().name,
         env.cat.testOperator().number, t->text(QStringLiteral("max_nid")), t->text(QStringLiteral("bills")), QStringLiteral("0.00")});
    QCOMPARE(r.errs, QStringLiteral("收费时间与服务器时间不符,请重新查询!"));
    QCOMPARE(env.owner().queryOne(QStringLiteral("select count(*) as n from wa_mx"))->integer(QStringLiteral("n")), 1);
    QVERIFY(checkLedger(env.db()));
}

int main(int argc, char **argv)
{
    // The workstation's zone, before anything reads the local time.
    qputenv("TZ", kZone);
    tzset();
    QApplication app(argc, argv);
    TestFarZone t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_far_zone.moc"
