// The programs' login is shared by every workstation, and PostgreSQL lets a
// login change its own defaults (ALTER ROLE ... SET, also IN DATABASE) and
// its own password. Defaults it gave itself change nothing: a login server
// started afterwards admits operators and a workstation's session binds and
// writes, since both programs fix their settings when they connect. A
// password the database no longer takes is said in the login server's
// window and log, naming db/install (tests/db/install_login_reset.sh shows
// that db/install brings the login back).
//
// Each case uses a login of its own, made for this run and dropped after
// it (a member of the programs' role, so it has the same rights): what it
// sets on itself reaches no other test.
#include "serverfakes.h"

#include "server/servershell.h"

#include "tests/support/fakemessenger.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace proto;
using testsupport::TestCatalog;

namespace {

// A login role of this run, with the rights of the programs' role.
class OwnLogin {
public:
    OwnLogin()
    {
        name = QStringLiteral("qnw_self_%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QRandomGenerator::global()->bounded(100000000));
        password = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
        // Made here of letters and digits, never typed: safe in the text.
        testsupport::adminExec(QStringLiteral("create role %1 login password '%2'").arg(name, password));
        testsupport::adminExec(
            QStringLiteral("grant %1 to %2").arg(qEnvironmentVariable("QNW_TEST_ROLE"), name));
        // As db/install has it for the programs' role: the owner sees the
        // login's sessions (the catalog binds a session by its start).
        testsupport::adminExec(
            QStringLiteral("grant %1 to %2").arg(name, qEnvironmentVariable("QNW_TEST_OWNER")));
    }
    ~OwnLogin()
    {
        try {
            testsupport::adminExec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                                  "where usename = '%1'").arg(name));
            testsupport::adminExec(QStringLiteral("drop role if exists %1").arg(name));
        } catch (const DbError &) {
            // left behind in a throwaway cluster
        }
    }
    OwnLogin(const OwnLogin &) = delete;
    OwnLogin &operator=(const OwnLogin &) = delete;

    ConnParams params(const QString &catalog) const
    {
        ConnParams p = testsupport::adminParams(catalog);
        p.user = name;
        p.password = password;
        return p;
    }

    QString name, password;
};

// The login server, started afresh with Server.ini naming the login.
struct Server {
    Server(const TestCatalog &cat, const ConnParams &p)
    {
        QVERIFY(dir.isValid());
        QVERIFY(SettingsFile(dir.path()).save(
            DbSettings{QStringLiteral("%1,%2").arg(p.host).arg(p.port), p.user, p.password}));
        ServerOptions o;
        o.dir = dir.path();
        o.catalog = cat.name();
        o.presence.port = 0;
        o.trayAvailable = false;
        o.connectRetryMs = 60 * 60 * 1000; // no retry within a test
        ServerServices services;
        services.report = [this](const QString &line) { lines << line; };
        shell = std::make_unique<ServerShell>(o, services);
        shell->start();
    }

    std::optional<TLoginReply> login(const QString &number, const QString &password)
    {
        Peer peer;
        peer.send(loginDatagram(number, password), shell->presence.port());
        const auto d = peer.next(20000);
        if (!d)
            return std::nullopt;
        const DecodeResult r = decode(*d, Side::Client);
        if (!r.ok() || r.kind != MSG_LOGIN_REPLY)
            return std::nullopt;
        return std::get<TLoginReply>(r.record);
    }

    QTemporaryDir dir;
    FakeMessenger msg;
    QStringList lines;
    std::unique_ptr<ServerShell> shell;
};

const QString kRefused = QStringLiteral("数据库拒绝了程序登录(账号或密码不被接受),请以管理员身份重新运行 db/install 恢复");

} // namespace

class TestLoginDefaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void ownDefaultsChangeNothing_data();
    void ownDefaultsChangeNothing();
    void refusedLoginIsSaid();
};

void TestLoginDefaults::ownDefaultsChangeNothing_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("inDatabase"); // ALTER ROLE ... IN DATABASE <catalog>
    const QStringList settings{
        QStringLiteral("default_transaction_read_only = on"),
        QStringLiteral("statement_timeout = '1ms'"),
        QStringLiteral("lock_timeout = '1ms'"),
        QStringLiteral("idle_in_transaction_session_timeout = '1ms'"),
        QStringLiteral("search_path = nowhere"),
        QStringLiteral("standard_conforming_strings = off"),
        QStringLiteral("DateStyle = 'SQL, DMY'"),
        QStringLiteral("IntervalStyle = sql_standard"),
        QStringLiteral("default_transaction_isolation = serializable"),
        QStringLiteral("row_security = off"),
        QStringLiteral("bytea_output = escape"),
        QStringLiteral("TimeZone = 'XXX+167'"),
        QStringLiteral("transform_null_equals = on"),
        QStringLiteral("plpgsql.extra_errors = 'all'"),
    };
    for (const QString &s : settings) {
        QTest::newRow(qPrintable(s)) << s << false;
        QTest::newRow(qPrintable(QStringLiteral("in database: ") + s)) << s << true;
    }
}

void TestLoginDefaults::ownDefaultsChangeNothing()
{
    QFETCH(QString, setting);
    QFETCH(bool, inDatabase);
    TestCatalog cat;
    OwnLogin own;
    const testsupport::seed::Customer c = testsupport::seed::addCustomer(cat.owner());

    // The login sets its default on itself, in a session of its own.
    {
        Database self(QStringLiteral("self-%1").arg(own.name));
        QString err;
        QVERIFY2(self.open(own.params(cat.name()), &err), qPrintable(err));
        // PL/pgSQL's own settings are known once it is loaded.
        self.exec(QStringLiteral("do $$ begin end $$"));
        self.exec(QStringLiteral("alter role %1%2 set %3")
                      .arg(own.name, inDatabase ? QStringLiteral(" in database ") + cat.name() : QString(), setting));
    }
    // The default is there for the login's next sessions.
    const auto stored = cat.owner().queryOne(
        QStringLiteral("select count(*) as n from pg_db_role_setting s join pg_roles r on r.oid = s.setrole "
                       "where r.rolname = ?"),
        {own.name});
    QCOMPARE(stored->integer(QStringLiteral("n")), 1);

    // A login server started now admits the operator.
    Server server(cat, own.params(cat.name()));
    QVERIFY2(server.msg.shown.isEmpty(), qPrintable(server.msg.lastText()));
    QVERIFY(server.shell->service.isOpen());
    const auto reply = server.login(cat.testOperator().number, testsupport::testPassword());
    QVERIFY(reply);
    QCOMPARE(reply->Status, LOGIN_ACCEPTED);
    QCOMPARE(server.shell->service.loginState().kind, ProgramLoginState::Working);
    QVERIFY(server.shell->MainForm.LabelDb->isHidden());
    QVERIFY2(server.lines.isEmpty(), qPrintable(server.lines.join(u'\n')));

    // A workstation's session with the login it was handed binds, reads the
    // catalog's clock and writes: a street, a deposit.
    Database ws(QStringLiteral("ws-%1").arg(own.name));
    QString err;
    QVERIFY2(ws.openConnectionString(reply->ConnectionString, &err), qPrintable(err));
    testsupport::bindOperator(ws, cat.testOperator().number);
    const QDateTime now = ws.serverNow();
    QVERIFY(now.isValid());
    const auto street = ws.queryOne(QStringLiteral("insert into bx_street (sname) values (?) returning sid"),
                                    {QStringLiteral("新街")});
    QVERIFY(street);
    const ProcResult r = ws.callProc(
        QStringLiteral("inmoney"),
        {c.usernum, QStringLiteral("20.00"), cat.testOperator().name, cat.testOperator().number,
         now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString(), QStringLiteral("测试用户"),
         QStringLiteral("建设路1号")});
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(cat.owner().queryOne(QStringLiteral("select umoneys::text as m from wa_user where usernum = ?"),
                                  {c.usernum})->text(QStringLiteral("m")),
             QStringLiteral("20.00"));
    // A transaction with a pause in it is not ended under the session.
    {
        Transaction t(ws);
        ws.exec(QStringLiteral("select pg_sleep(0.05)"));
        ws.exec(QStringLiteral("update bx_street set sname = ? where sid = ?"),
                {QStringLiteral("新街二"), street->value(QStringLiteral("sid"))});
        t.commit();
    }
    QVERIFY(testsupport::checkLedger(cat.owner()));
}

void TestLoginDefaults::refusedLoginIsSaid()
{
    // The login changes its own password: a login server started afterwards
    // with the old one says so in its window and log, naming db/install, and
    // answers no login; once the password is the stored one again, the
    // retry connects and the window's line goes.
    TestCatalog cat;
    OwnLogin own;
    {
        Database self(QStringLiteral("self-pw-%1").arg(own.name));
        QString err;
        QVERIFY2(self.open(own.params(cat.name()), &err), qPrintable(err));
        self.exec(QStringLiteral("alter role %1 password 'changed-by-itself'").arg(own.name));
    }
    Server server(cat, own.params(cat.name()));
    QVERIFY(!server.shell->service.isOpen());
    QCOMPARE(server.shell->service.loginState().kind, ProgramLoginState::Refused);
    QVERIFY(server.shell->MainForm.LabelDb->isVisibleTo(&server.shell->MainForm));
    QCOMPARE(server.shell->MainForm.LabelDb->text(), kRefused);
    QVERIFY(server.shell->MainForm.LabelDb->toolTip().contains(QStringLiteral("28P01")));
    QVERIFY(!server.lines.isEmpty());
    QVERIFY2(server.lines.first().startsWith(QStringLiteral("tapserver: ") + kRefused),
             qPrintable(server.lines.join(u'\n')));
    QVERIFY(server.lines.first().contains(QStringLiteral("28P01")));
    for (const QString &line : server.lines)
        QVERIFY2(!line.contains(own.password) && !line.contains(QStringLiteral("changed-by-itself")),
                 qPrintable(line));
    Peer peer;
    peer.send(loginDatagram(cat.testOperator().number, testsupport::testPassword()), server.shell->presence.port());
    QTRY_VERIFY_WITH_TIMEOUT(server.shell->presence.counters().unanswered >= 1, 20000);

    // The administrator's way back sets the stored password again.
    testsupport::adminExec(QStringLiteral("alter role %1 password '%2'").arg(own.name, own.password));
    server.shell->Setup_Dlg.RetryConnect();
    QVERIFY(server.shell->service.isOpen());
    QCOMPARE(server.shell->service.loginState().kind, ProgramLoginState::Working);
    QVERIFY(server.shell->MainForm.LabelDb->isHidden());
    QVERIFY2(server.lines.contains(QStringLiteral("tapserver: 数据库重新接受了程序登录")),
             qPrintable(server.lines.join(u'\n')));
    const auto reply = server.login(cat.testOperator().number, testsupport::testPassword());
    QVERIFY(reply);
    QCOMPARE(reply->Status, LOGIN_ACCEPTED);
}

QTEST_MAIN(TestLoginDefaults)
#include "test_login_defaults.moc"
