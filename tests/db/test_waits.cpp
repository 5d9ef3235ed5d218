// No wait of a workstation is endless.
//  - A statement that waits for a lock another session holds gives up after
//    the session's lock timeout (SQLSTATE 55P03): nothing of it stays, the
//    operator is told the data is in use elsewhere, and the session goes on.
//  - A line that stays open and says nothing (a proxy between that keeps
//    the connection and passes nothing) is taken as lost within the silence
//    bound, with what a cut connection says of the statement: a read is
//    sent again on a new session, a write is never sent twice, a statement
//    of a transaction did nothing; the connection comes back with the line.
//  - A statement the server works on, or that waits for a lock, is never
//    cut by that bound however long it takes.
// The bounds are set small here; the tests wait for the events they cause.
#include "common/database.h"
#include "common/writefailure.h"
#include "tests/support/dbproxy.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace testsupport;

namespace {

// A catalog and a workstation's connection to it through a proxy: reopened
// after a loss and bound again, as the client's; connects within 1 s,
// silence looked after after silenceMs, a look within probeMs (where a look
// must succeed, a bound a loaded machine keeps).
struct Line {
    TestCatalog cat;
    DbProxy proxy{cat.params().host, cat.params().port};
    Database db{QStringLiteral("through-the-line")};
    explicit Line(int silenceMs = 300, int probeMs = 1000)
    {
        QString err;
        if (!proxy.port() || !db.open(proxy.through(cat.params()), &err, 1))
            qFatal("no session through the proxy: %s", qPrintable(err));
        bindOperator(db, cat.testOperator().number);
        db.setReopenOnLoss(true);
        db.setAfterReopen([this] { bindOperator(db, cat.testOperator().number); });
        db.setSilenceBound(silenceMs, probeMs);
    }
    int streets(const QString &name)
    {
        return int(cat.owner()
                       .queryOne(QStringLiteral("select count(*) as n from bx_street where sname = ?"), {name})
                       ->integer(QStringLiteral("n")));
    }
    qint64 backend() { return db.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p")); }
};

// The DbError f throws; a test failure and an empty error when none.
DbError errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const DbError &e) {
        return e;
    }
    qWarning("no DbError thrown");
    return DbError(QString(), QString(), DbError::Kind(-1));
}

} // namespace

class TestWaits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void keepAlivesAtTheWorkstation();
    void lockWaitGivesUp_data();
    void lockWaitGivesUp();
    void silentLine_data();
    void silentLine();
    void silentAnswerOfAWrite_data();
    void silentAnswerOfAWrite();
    void silentInsideTransaction();
    void streamBlockedWriting();
    void longWorkIsNotCut();
};

// The workstation's end of the connection probes an idle line and gives up
// on one that stops acknowledging (a pulled cable), the session's and a
// reopened one's alike.
void TestWaits::keepAlivesAtTheWorkstation()
{
    Line line;
    const auto check = [&line] {
        // The process's socket connected to the proxy.
        int found = 0;
        for (int fd = 0; fd < 4096; ++fd) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET
                || ntohs(peer.sin_port) != line.proxy.port())
                continue;
            ++found;
            int value = 0;
            socklen_t size = sizeof value;
            QVERIFY(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &size) == 0);
            QCOMPARE(value, 1);
            QVERIFY(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &value, &size) == 0);
            QCOMPARE(value, 10);
            QVERIFY(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &value, &size) == 0);
            QCOMPARE(value, 5);
            QVERIFY(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &value, &size) == 0);
            QCOMPARE(value, 3);
            QVERIFY(::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, &size) == 0);
            QCOMPARE(value, 20000);
        }
        QCOMPARE(found, 1);
    };
    check();
    line.proxy.refuseAll();
    line.proxy.admit();
    QVERIFY(line.db.queryOne(QStringLiteral("select 1 as n")));
    QCOMPARE(line.db.reopenCount(), 1);
    check();
}

void TestWaits::lockWaitGivesUp_data()
{
    // hold: what the second session holds; act: what the workstation does
    // (0 a deposit, 1 a read of the settings, 2 a new street).
    QTest::addColumn<QString>("hold");
    QTest::addColumn<int>("act");
    QTest::newRow("customer's row for update, a deposit")
        << "select 1 from wa_user where usernum = 'C001' for update" << 0;
    QTest::newRow("settings locked, the setup read") << "lock table bx_setup in access exclusive mode" << 1;
    QTest::newRow("streets locked, a new street") << "lock table bx_street in access exclusive mode" << 2;
}

void TestWaits::lockWaitGivesUp()
{
    QFETCH(QString, hold);
    QFETCH(int, act);
    Line line(300, 10000);
    seed::addCustomer(line.cat.owner(), {.usernum = QStringLiteral("C001")});
    const QString op = line.cat.testOperator().number;
    const QString now = line.db.serverNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Database holder(QStringLiteral("holder"));
    QString err;
    QVERIFY2(holder.open(line.cat.ownerParams(), &err), qPrintable(err));
    holder.begin();
    holder.exec(hold);
    // Longer than the silence bound: a wait for a lock is no silent line.
    line.db.exec(QStringLiteral("set lock_timeout = '1s'"));
    const qint64 pid = line.backend();
    const DbError e = errorOf([&] {
        switch (act) {
        case 0:
            line.db.callProc(QStringLiteral("inmoney"), {QStringLiteral("C001"), QStringLiteral("20.00"),
                                                         QStringLiteral("收费员"), op, now, QString(),
                                                         QStringLiteral("测试用户"), QStringLiteral("建设路1号")});
            break;
        case 1:
            line.db.queryOne(QStringLiteral("select homename from bx_setup"));
            break;
        default:
            line.db.exec(QStringLiteral("insert into bx_street (sname) values ('held')"));
            break;
        }
    });
    holder.rollback();
    QCOMPARE(e.sqlState(), QStringLiteral("55P03"));
    QCOMPARE(e.kind(), DbError::Kind::Failed);
    QVERIFY(writefailure::inUse(e));
    QCOMPARE(writefailure::text(e), writefailure::kInUse);
    QCOMPARE(writefailure::text(e, QStringLiteral("保存失败,请刷新数据!")), writefailure::kInUse);
    // The same session goes on; nothing of the statement stayed.
    QCOMPARE(line.backend(), pid);
    QCOMPARE(line.db.reopenCount(), 0);
    QCOMPARE(line.cat.owner().queryOne(QStringLiteral("select count(*) as n from na_cbna"))->integer(QStringLiteral("n")), 0);
    QCOMPARE(line.streets(QStringLiteral("held")), 0);

    // A dialog says so and reads again at once what it shows.
    FakeMessenger fm;
    int reloads = 0;
    QObject owner;
    QVERIFY(writefailure::reportLost(line.db, e, QStringLiteral("提示"), &owner, [&] { ++reloads; }));
    QCOMPARE(fm.shown.size(), 1);
    QCOMPARE(fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(fm.shown[0].text, QStringLiteral("数据正被其他工作站占用,本次操作没有保存,请稍后再试!"));
    QCOMPARE(reloads, 1);
    QVERIFY(!line.db.refreshPending(&owner));
    // Any other failure is the dialog's own to tell.
    QVERIFY(!writefailure::reportLost(line.db, DbError(QStringLiteral("x"), QStringLiteral("23505")),
                                      QStringLiteral("提示"), &owner, [&] { ++reloads; }));
    QCOMPARE(fm.shown.size(), 1);
    QNW_VERIFY_LEDGER(line.cat.owner());
}

void TestWaits::silentLine_data()
{
    // newOnesToo: new connections are held silent as well (a pulled cable,
    // the database's host gone), or pass (only the open connection died).
    QTest::addColumn<bool>("newOnesToo");
    QTest::addColumn<bool>("write");
    QTest::newRow("read, nothing passes") << true << false;
    QTest::newRow("read, new connections pass") << false << false;
    QTest::newRow("write, nothing passes") << true << true;
    QTest::newRow("write, new connections pass") << false << true;
}

// The line goes silent before the statement leaves: it never reaches the
// server. Taken as lost; a read is answered on a new session as soon as one
// can be opened, a write is reported as of unknown outcome and not sent
// again (and, the line having held it, was not done).
void TestWaits::silentLine()
{
    QFETCH(bool, newOnesToo);
    QFETCH(bool, write);
    Line line;
    const qint64 before = line.backend();
    line.proxy.silence(newOnesToo);
    const auto act = [&] {
        if (write)
            line.db.exec(QStringLiteral("insert into bx_street (sname) values ('silent')"));
        else
            QCOMPARE(line.db.queryOne(QStringLiteral("select count(*) as n from bx_street where sname = ?"),
                                      {QStringLiteral("x")})
                         ->integer(QStringLiteral("n")),
                     0);
    };
    if (!newOnesToo && !write) {
        // Read again at once on a new session.
        act();
        QCOMPARE(line.db.reopenCount(), 1);
    } else {
        const DbError e = errorOf(act);
        QVERIFY2(DbError::isSessionLostState(e.sqlState()), qPrintable(e.sqlState() + e.message()));
        QCOMPARE(e.kind(), DbError::Kind::AnswerLost);
        QCOMPARE(writefailure::text(e), writefailure::kNotKnown);
        QCOMPARE(line.db.reopenCount(), newOnesToo ? 0 : 1);
        QCOMPARE(line.db.isOpen(), !newOnesToo);
    }
    QVERIFY(line.proxy.silenced() >= (newOnesToo ? 2 : 1));
    line.proxy.speak();
    QCOMPARE(line.streets(QStringLiteral("silent")), 0);
    // The line is back: the next statement goes on a new session, bound.
    QVERIFY(line.backend() != before);
    QCOMPARE(line.db.reopenCount(), 1);
    QCOMPARE(line.db.queryOne(QStringLiteral("select session_operator() as m"))->text(QStringLiteral("m")),
             line.cat.testOperator().number);
    QCOMPARE(line.db.exec(QStringLiteral("insert into bx_street (sname) values ('after')")), 1);
    QCOMPARE(line.streets(QStringLiteral("silent")), 0);
    QCOMPARE(line.streets(QStringLiteral("after")), 1);
}

void TestWaits::silentAnswerOfAWrite_data()
{
    QTest::addColumn<bool>("newOnesToo");
    QTest::newRow("nothing passes") << true;
    QTest::newRow("new connections pass") << false;
}

// The write reached the server and was done; its answer is held by the
// silent line. Reported as of unknown outcome, done once.
void TestWaits::silentAnswerOfAWrite()
{
    QFETCH(bool, newOnesToo);
    Line line;
    line.proxy.silenceAfter("marked street", newOnesToo);
    const DbError e = errorOf([&] {
        line.db.exec(QStringLiteral("insert into bx_street (sname) values (?)"), {QStringLiteral("marked street")});
    });
    QVERIFY2(DbError::isSessionLostState(e.sqlState()), qPrintable(e.sqlState() + e.message()));
    QCOMPARE(e.kind(), DbError::Kind::AnswerLost);
    QCOMPARE(line.streets(QStringLiteral("marked street")), 1);
    line.proxy.speak();
    QCOMPARE(line.db.exec(QStringLiteral("insert into bx_street (sname) values ('after')")), 1);
    QCOMPARE(line.db.reopenCount(), 1);
    QCOMPARE(line.streets(QStringLiteral("marked street")), 1);
}

// Inside a transaction the silent statement did nothing: its transaction
// went with the session.
void TestWaits::silentInsideTransaction()
{
    Line line;
    {
        Transaction t(line.db);
        line.db.exec(QStringLiteral("insert into bx_street (sname) values ('first half')"));
        line.proxy.silence(false);
        const DbError e = errorOf([&] { line.db.exec(QStringLiteral("insert into bx_street (sname) values ('second')")); });
        QVERIFY2(DbError::isSessionLostState(e.sqlState()), qPrintable(e.sqlState() + e.message()));
        QCOMPARE(e.kind(), DbError::Kind::NotSent);
        QCOMPARE(writefailure::text(e), writefailure::kNotSaved);
        QCOMPARE(DbError::Kind::NotSent, errorOf([&] { t.commit(); }).kind());
    }
    QCOMPARE(line.db.reopenCount(), 0);
    QCOMPARE(line.db.queryOne(QStringLiteral("select count(*) as n from bx_street where sname in ('first half', 'second')"))
                 ->integer(QStringLiteral("n")),
             0);
    QCOMPARE(line.db.reopenCount(), 1);
}

// A long list streamed to the workstation when the line goes silent: the
// server's process is left blocked writing to it, which no look takes for
// work. Lost, not sent again (rows were handed on already).
void TestWaits::streamBlockedWriting()
{
    Line line;
    int rows = 0;
    const DbError e = errorOf([&] {
        line.db.each(QStringLiteral("select repeat('x', 500) as t from generate_series(1, 200000)"), {},
                     [&](const Row &) {
                         if (++rows == 1)
                             line.proxy.silence(false);
                     });
    });
    QVERIFY2(DbError::isSessionLostState(e.sqlState()), qPrintable(e.sqlState() + e.message()));
    QVERIFY(rows > 0 && rows < 200000);
    QCOMPARE(line.db.reopenCount(), 1);
    QVERIFY(line.db.isOpen());
    int again = 0;
    line.db.each(QStringLiteral("select g from generate_series(1, 1000) g"), {}, [&](const Row &) { ++again; });
    QCOMPARE(again, 1000);
}

// Work longer than the silence bound, a read and a write, runs to its end on
// the same session, however often it is looked at.
void TestWaits::longWorkIsNotCut()
{
    Line line(500, 10000);
    const qint64 pid = line.backend();
    QCOMPARE(line.db.queryOne(QStringLiteral("select 7 as n from pg_sleep(1.2)"))->integer(QStringLiteral("n")), 7);
    QCOMPARE(line.db.exec(QStringLiteral("insert into bx_street (sname) select ? from pg_sleep(1.2)"),
                          {QStringLiteral("slow")}),
             1);
    int rows = 0;
    line.db.each(QStringLiteral("select g, pg_sleep(case when g = 2 then 1.2 else 0 end) from generate_series(1, 3) g"),
                 {}, [&](const Row &) { ++rows; });
    QCOMPARE(rows, 3);
    QCOMPARE(line.streets(QStringLiteral("slow")), 1);
    QCOMPARE(line.db.reopenCount(), 0);
    QCOMPARE(line.backend(), pid);
}

QTEST_GUILESS_MAIN(TestWaits)
#include "test_waits.moc"
