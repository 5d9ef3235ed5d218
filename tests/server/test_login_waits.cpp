// The login server's own session never waits for long on another one. A lock
// on what the login check does not read, a row held on the operator's
// record, another check of the same operator left open: logins are answered
// as ever. A lock on the operator table itself (only the owner, db/install,
// can take one): the check gives up after the service's bound, the login
// goes unanswered (the workstation says "服务器连接失败!"), and the window
// and the log say why; once the lock is gone the next login is answered and
// the log says so. A session lost while a check runs, or a line that goes
// silent, is said the same way.
#include "shellfixture.h"

#include "tests/support/dbproxy.h"

#include <QLabel>

#include <atomic>
#include <thread>

using namespace proto;
using testsupport::TestCatalog;

namespace {

const QString kBlocked = QStringLiteral("数据库中登录检查所需的数据正被其他会话占用,登录检查等待2秒后放弃,"
                                        "这期间的登录没有应答;占用解除后自动恢复");
const QString kSlow = QStringLiteral("数据库在15秒内没有完成登录检查(数据库过忙),这期间的登录没有应答");
const QString kLost = QStringLiteral("与数据库的连接中断或数据库没有应答,这期间的登录没有应答;"
                                     "收到下一个登录请求时重新连接");
const QString kBack = QStringLiteral("tapserver: 数据库重新应答登录检查,登录恢复正常");

// Every report is one line of the log.
bool oneLineEach(const QStringList &lines)
{
    for (const QString &l : lines)
        if (l.contains(u'\n') || l.contains(u'\r'))
            return false;
    return true;
}

} // namespace

class TestLoginWaits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void lockHeldElsewhere_data();
    void lockHeldElsewhere();
    void statementOutOfTime();
    void sessionLostWhileChecking();
    void silentLine();
};

void TestLoginWaits::lockHeldElsewhere_data()
{
    QTest::addColumn<QString>("holder"); // run in a transaction left open
    QTest::addColumn<bool>("asOwner");   // else the programs' login, bound to nobody
    QTest::addColumn<bool>("blocks");    // the login check needs what it holds

    // Tables the programs' login may lock (it may update them): a
    // workstation reads them after its admission, the login server not.
    for (const char *table : {"bx_setup", "bx_soft", "bx_worker", "bx_type"})
        QTest::newRow(qPrintable(QStringLiteral("%1 locked by the programs' login").arg(QLatin1String(table))))
            << QStringLiteral("lock table %1 in access exclusive mode").arg(QLatin1String(table)) << false << false;
    QTest::newRow("the operator's row held for update")
        << QStringLiteral("select mid from bx_manager where upper(mnum) = 'A01' for update") << true << false;
    QTest::newRow("every operator row held for update")
        << QStringLiteral("select mid from bx_manager for update") << true << false;
    QTest::newRow("a failed check of the same operator left open")
        << QStringLiteral("select operator_login_ok('A01', '%1')").arg(text::passwordDigest(QStringLiteral("wrong")))
        << false << false;
    QTest::newRow("the operator table locked by the owner")
        << QStringLiteral("lock table bx_manager in access exclusive mode") << true << true;
    QTest::newRow("the failure counters locked by the owner")
        << QStringLiteral("lock table operator_guard_bucket in access exclusive mode") << true << true;
}

void TestLoginWaits::lockHeldElsewhere()
{
    QFETCH(QString, holder);
    QFETCH(bool, asOwner);
    QFETCH(bool, blocks);
    TestCatalog cat;
    const QString number = cat.testOperator().number;
    QCOMPARE(number, QStringLiteral("A01"));
    ShellUnderTest server(cat);
    QVERIFY(server.shell->service.isOpen());

    Database other(QStringLiteral("holder"));
    QString err;
    QVERIFY2(other.open(asOwner ? cat.ownerParams() : cat.params(), &err), qPrintable(err));
    other.begin();
    other.query(holder);

    if (!blocks) {
        QCOMPARE(server.login(number, QStringLiteral("wrong")), LOGIN_REJECTED);
        QCOMPARE(server.login(number, testsupport::testPassword()), LOGIN_ACCEPTED);
        QVERIFY(server.shell->MainForm.LabelDb->isHidden());
        QCOMPARE(server.lines.size(), 1); // the refused login
        QVERIFY2(server.lines[0].contains(QStringLiteral("login refused")), qPrintable(server.lines[0]));
        other.rollback();
        return;
    }

    // The check waits for the lock, gives up, and the login goes unanswered.
    Peer &peer = server.send(number, testsupport::testPassword());
    QTRY_VERIFY_WITH_TIMEOUT(server.shell->presence.counters().unanswered >= 1, 30000);
    QVERIFY(peer.silentFor(50));
    QCOMPARE(server.shell->service.loginState().kind, ProgramLoginState::Blocked);
    QVERIFY(server.shell->MainForm.LabelDb->isVisibleTo(&server.shell->MainForm));
    QCOMPARE(server.shell->MainForm.LabelDb->text(), kBlocked);
    QVERIFY2(server.shell->MainForm.LabelDb->toolTip().contains(QStringLiteral("lock timeout")),
             qPrintable(server.shell->MainForm.LabelDb->toolTip()));
    QCOMPARE(server.lines.size(), 1);
    QVERIFY2(server.lines[0].startsWith(QStringLiteral("tapserver: ") + kBlocked + QStringLiteral(": ")),
             qPrintable(server.lines[0]));
    // The service's session itself is sound: still open, not made again.
    QVERIFY(server.shell->service.isOpen());
    // A second login meanwhile: the same, and said once only.
    Peer &again = server.send(number, testsupport::testPassword());
    QTRY_VERIFY_WITH_TIMEOUT(server.shell->presence.counters().unanswered >= 2, 30000);
    QVERIFY(again.silentFor(50));
    QCOMPARE(server.lines.size(), 1);

    // The holder ends: the next login is answered, the window's line goes
    // and the log says the checks are answered again.
    other.rollback();
    QCOMPARE(server.login(number, testsupport::testPassword()), LOGIN_ACCEPTED);
    QVERIFY(server.shell->MainForm.LabelDb->isHidden());
    QCOMPARE(server.lines.size(), 2);
    QCOMPARE(server.lines[1], kBack);
    QVERIFY(oneLineEach(server.lines));
    // Neither unanswered login was counted as a failure, nor admitted.
    QCOMPARE(server.shell->presence.counters().rejected, quint64(0));
    QCOMPARE(server.shell->presence.clients().size(), 1);
}

void TestLoginWaits::statementOutOfTime()
{
    // A check that does not end within the statement's time (here: one
    // waiting without a lock bound, its time made short) is said as a
    // database too busy, on a session that stays.
    TestCatalog cat;
    const QString number = cat.testOperator().number;
    ShellUnderTest server(cat);
    QVERIFY(server.shell->service.isOpen());
    server.shell->service.db().exec(QStringLiteral("set lock_timeout = 0; set statement_timeout = 300"));
    Database other(QStringLiteral("holder"));
    QVERIFY(other.open(cat.ownerParams()));
    other.begin();
    other.exec(QStringLiteral("lock table bx_manager in access exclusive mode"));

    Peer &peer = server.send(number, testsupport::testPassword());
    QTRY_VERIFY_WITH_TIMEOUT(server.shell->presence.counters().unanswered >= 1, 30000);
    QVERIFY(peer.silentFor(50));
    QCOMPARE(server.shell->service.loginState().kind, ProgramLoginState::Slow);
    QCOMPARE(server.shell->MainForm.LabelDb->text(), kSlow);
    QCOMPARE(server.lines.size(), 1);
    QVERIFY2(server.lines[0].startsWith(QStringLiteral("tapserver: ") + kSlow + QStringLiteral(": ")),
             qPrintable(server.lines[0]));
    QVERIFY(server.shell->service.isOpen());

    other.rollback();
    QCOMPARE(server.login(number, testsupport::testPassword()), LOGIN_ACCEPTED);
    QVERIFY(server.shell->MainForm.LabelDb->isHidden());
    QCOMPARE(server.lines, (QStringList{server.lines[0], kBack}));
}

void TestLoginWaits::sessionLostWhileChecking()
{
    // The service's session ends while its check waits (as a silent line
    // declared lost, or a cut one, ends it): the login goes unanswered at
    // once (not asked again: the workstation stopped waiting), the window
    // and the log say the database is lost, and the next login connects
    // again and is answered.
    TestCatalog cat;
    const QString number = cat.testOperator().number;
    ShellUnderTest server(cat);
    QVERIFY(server.shell->service.isOpen());
    // This session waits for the lock until it is ended.
    server.shell->service.db().exec(QStringLiteral("set lock_timeout = 0"));

    std::atomic<bool> locked{false}, release{false}, ended{false};
    std::atomic<int> terminated{0};
    std::thread holder([&] {
        Database owner(QStringLiteral("holder"));
        Database admin(QStringLiteral("admin"));
        if (!owner.open(cat.ownerParams()) || !admin.open(testsupport::adminParams(cat.name())))
            return;
        try {
            owner.begin();
            owner.exec(QStringLiteral("lock table bx_manager in access exclusive mode"));
            locked = true;
            // The service's session waiting on the lock is ended; a minute
            // without it lets the lock go (the test then fails, but ends).
            for (int i = 0; i < 3000 && terminated == 0; ++i) {
                const Rows r = admin.query(QStringLiteral(
                    "select pg_terminate_backend(pid) as t from pg_stat_activity "
                    "where datname = ? and wait_event_type = 'Lock' and pid <> pg_backend_pid()"),
                    {cat.name().toLower()});
                terminated = int(r.size());
                if (terminated == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            while (!release && terminated > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            owner.rollback();
        } catch (const DbError &) {
        }
        ended = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(locked || ended, 30000);
    QVERIFY(locked);

    Peer &peer = server.send(number, testsupport::testPassword());
    QTRY_VERIFY_WITH_TIMEOUT(server.shell->presence.counters().unanswered >= 1, 90000);
    release = true;
    holder.join();
    QCOMPARE(terminated.load(), 1);
    QVERIFY(peer.silentFor(50));
    QCOMPARE(server.shell->service.loginState().kind, ProgramLoginState::Lost);
    QVERIFY(!server.shell->service.isOpen());
    QCOMPARE(server.shell->MainForm.LabelDb->text(), kLost);
    QVERIFY(server.shell->MainForm.LabelDb->isVisibleTo(&server.shell->MainForm));
    QCOMPARE(server.lines.size(), 1);
    QVERIFY2(server.lines[0].startsWith(QStringLiteral("tapserver: ") + kLost + QStringLiteral(": ")),
             qPrintable(server.lines[0]));

    QCOMPARE(server.login(number, testsupport::testPassword()), LOGIN_ACCEPTED);
    QVERIFY(server.shell->service.isOpen());
    QVERIFY(server.shell->MainForm.LabelDb->isHidden());
    QCOMPARE(server.lines.size(), 2);
    QCOMPARE(server.lines[1], kBack);
    QVERIFY(oneLineEach(server.lines));
}

void TestLoginWaits::silentLine()
{
    // The line to the database stays open and says nothing (a proxy, a
    // router): the check is declared lost within the service's bound, the
    // login goes unanswered, and the window and the log say so; once the
    // line speaks again the next login connects again and is answered.
    TestCatalog cat;
    const QString number = cat.testOperator().number;
    const ConnParams p = cat.params();
    testsupport::DbProxy proxy(p.host, p.port);
    QVERIFY(proxy.port() != 0);
    ShellUnderTest server(DbSettings{QStringLiteral("127.0.0.1,%1").arg(proxy.port()), p.user, p.password},
                          cat.name());
    QVERIFY(server.shell->service.isOpen());
    QCOMPARE(server.login(number, testsupport::testPassword()), LOGIN_ACCEPTED);
    cat.bindAs(cat.db(), QStringLiteral("B02")); // a second operator

    proxy.silence();
    Peer &peer = server.send(QStringLiteral("B02"), testsupport::testPassword());
    QTRY_VERIFY_WITH_TIMEOUT(server.shell->presence.counters().unanswered >= 1, 60000);
    QVERIFY(peer.silentFor(50));
    QCOMPARE(server.shell->service.loginState().kind, ProgramLoginState::Lost);
    QVERIFY(!server.shell->service.isOpen());
    QCOMPARE(server.shell->MainForm.LabelDb->text(), kLost);
    QCOMPARE(server.lines.size(), 1);
    QVERIFY2(server.lines[0].startsWith(QStringLiteral("tapserver: ") + kLost + QStringLiteral(": ")),
             qPrintable(server.lines[0]));

    // Still silent: the next login is not answered either, and not said
    // again.
    Peer &again = server.send(QStringLiteral("B02"), testsupport::testPassword());
    QTRY_VERIFY_WITH_TIMEOUT(server.shell->presence.counters().unanswered >= 2, 60000);
    QVERIFY(again.silentFor(50));
    QCOMPARE(server.lines.size(), 1);

    proxy.speak();
    QCOMPARE(server.login(QStringLiteral("B02"), testsupport::testPassword()), LOGIN_ACCEPTED);
    QVERIFY(server.shell->MainForm.LabelDb->isHidden());
    QCOMPARE(server.lines, (QStringList{server.lines[0], kBack}));
    QVERIFY(oneLineEach(server.lines));
}

QTEST_MAIN(TestLoginWaits)
#include "test_login_waits.moc"
