// Login through the presence service, admission, keep-online, terminate
// notice, clock check and every way out, against a fake server and a real
// catalog.
#include "fakeloginserver.h"
#include "shellfakes.h"

#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "client/foundation/shell/form2.h"
#include "client/foundation/shell/lockdlg.h"
#include "common/inifile.h"
#include "common/text.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Answer = FakeLoginServer::Answer;

namespace {

const QString kPassword = QStringLiteral("secret");

// How long the client waits for a login reply: long where a reply comes (it
// ends the wait at once, so a busy machine cannot make it run out), short
// where the wait is meant to run out.
constexpr int kReplyComes = 30000;
constexpr int kRunsOut = 400;
// Conditions that hold after a few event-loop rounds, waited for generously.
constexpr int kSoon = 15000;

void seedOperator(Database &db)
{
    db.exec(QStringLiteral("insert into bx_manager (mnum, mname, mzw, mpass, mck1, mck22) "
                           "values ('ab1', '张三', '收费员', ?, 1, 1)"),
            {text::passwordDigest(kPassword)});
}

// The operator the catalog knows at the client's database session.
QString boundOperator(TForm1 &form)
{
    return form.db().queryOne(QStringLiteral("select session_operator() as o"))->text(QStringLiteral("o"));
}

// The two windows of a client wired to a fake server.
struct Client {
    FakeLoginServer server;
    TestClock clock;
    QTemporaryDir dir;
    RecordingLauncher launcher;
    int ended = 0;
    shell::Services services;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;

    explicit Client(const QString &connectionString, int replyWaitMs = kReplyComes)
    {
        server.connectionString = connectionString;
        services.clock = &clock;
        services.timings = {150, 20, replyWaitMs};
        services.serverPort = server.port();
        services.launcher = &launcher;
        services.programDir = dir.path();
        services.endProgram = [this] { ++ended; };
        form1 = std::make_unique<TForm1>(services);
        form2 = std::make_unique<TForm2>(*form1, services);
        form2->Edtip->setText(QStringLiteral("127.0.0.1"));
        form2->Edit1->setText(QStringLiteral("ab1"));
        form2->Edit2->setText(QStringLiteral(" ") + kPassword + QStringLiteral(" "));
        form2->show();
    }
    ~Client()
    {
        form2.reset();
        form1.reset();
    }

    bool logIn()
    {
        form2->SpeedButton1Click();
        return QTest::qWaitFor([this] { return form2->sessionLive(); }, kSoon);
    }
};

int logRows(Database &db, const QString &doin)
{
    return int(db.queryOne(QStringLiteral("select count(*) as n from wa_record where types = '人员信息' and doin = ?"),
                           {doin})->integer(QStringLiteral("n")));
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void loginFormAtCreation_data();
    void loginFormAtCreation();
    void accepted();
    void refusedOrUnanswered_data();
    void refusedOrUnanswered();
    void hostNameIsNotLookedUp();
    void foreignDatagramsIgnored();
    void lateRepliesIgnored_data();
    void lateRepliesIgnored();
    void lateAdmissionLeavesEveryNameAsked();
    void failureAfterAdmission_data();
    void failureAfterAdmission();
    void repliesAfterAdmissionIgnored();
    void terminateNoticeClosesWithoutQuestion();
    void updateEndsTheShow();
    void closeQuestion();
    void clockCheck_data();
    void clockCheck();
    void lockScreenExit();
};

void TestLogin::loginFormAtCreation_data()
{
    QTest::addColumn<QString>("config"); // config.ini beside the program; empty: none
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::newRow("no config.ini") << QString() << "127.0.0.1" << "";
    QTest::newRow("last login kept")
        << "[Config]\r\nServer=192.168.0.8\r\nName=ab1\r\nBackMap=/tmp/x.jpg\r\n" << "192.168.0.8" << "ab1";
    QTest::newRow("keys in another case") << "[config]\r\nserver=10.0.0.2\r\nNAME=zz\r\n" << "10.0.0.2" << "zz";
}

void TestLogin::loginFormAtCreation()
{
    QFETCH(QString, config);
    QFETCH(QString, server);
    QFETCH(QString, name);
    QTemporaryDir dir;
    if (!config.isEmpty()) {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("config.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(config.toUtf8());
    }
    TestClock clock;
    clock.set(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    shell::Services s;
    s.clock = &clock;
    s.programDir = dir.path();
    s.endProgram = [] {};
    TForm1 form1(s);
    TForm2 form2(form1, s);
    QCOMPARE(form2.windowTitle(), QStringLiteral("岚溪自来水收费管理系统"));
    QCOMPARE(form2.Edtip->text(), server);
    QCOMPARE(form2.Edtip->maxLength(), 50);
    // With the last operator remembered, the cursor waits in the password.
    if (!name.isEmpty())
        QCOMPARE(form2.focusWidget(), form2.Edit2);
    else
        QVERIFY(form2.focusWidget() != form2.Edit2);
    QCOMPARE(form2.Edit1->text(), name);
    QCOMPARE(form2.Edit1->maxLength(), 10);
    QCOMPARE(form2.Edit2->echoMode(), QLineEdit::Password);
    // The workstation's time when the form was made; it is not kept running.
    QCOMPARE(form2.Label3->text(), QStringLiteral("本机时间:2024-05-06 07:08:09"));
    clock.set(QDateTime(QDate(2024, 5, 6), QTime(7, 20, 0)));
    QTest::qWait(50);
    QCOMPARE(form2.Label3->text(), QStringLiteral("本机时间:2024-05-06 07:08:09"));
}

void TestLogin::accepted()
{
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString());
    // Leading blank in the name: the login carries it, keep-online carries
    // the operator number.
    c.form2->Edit1->setText(QStringLiteral(" ab1"));

    c.form2->SpeedButton1Click();
    QVERIFY(!c.form2->SpeedButton1->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return c.form2->sessionLive(); }, kSoon));

    const auto logins = c.server.of(proto::MSG_LOGIN);
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins[0].name, QStringLiteral(" AB1"));
    QCOMPARE(logins[0].password, text::md5Hex(kPassword));

    QCOMPARE(c.form1->OperatorNum, QStringLiteral("ab1"));
    QCOMPARE(c.form1->OperatorName, QStringLiteral("张三"));
    QVERIFY(c.form1->right(1) && c.form1->right(22) && !c.form1->right(2));
    QVERIFY(c.form1->isVisible());
    QVERIFY(!c.form2->isVisible());
    QVERIFY(msg.shown.isEmpty());
    QCOMPARE(logRows(cat.db(), QStringLiteral("登录")), 1);
    const auto row = cat.db().queryOne(QStringLiteral("select mnum, texts from wa_record where doin = '登录'"));
    QCOMPARE(row->text(QStringLiteral("mnum")), QStringLiteral("ab1"));
    QCOMPARE(row->text(QStringLiteral("texts")), QStringLiteral("[张三]登录系统"));
    // The catalog knows who is at the desk.
    QCOMPARE(boundOperator(*c.form1), QStringLiteral("ab1"));

    // Keep-online: the operator number in upper case, from the login's port.
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_KEEP_ONLINE) >= 2; }, kSoon));
    for (const auto &k : c.server.of(proto::MSG_KEEP_ONLINE)) {
        QCOMPARE(k.name, QStringLiteral("AB1"));
        QCOMPARE(k.port, logins[0].port);
    }

    // The server address and the name as typed are kept; the connection
    // string is not written anywhere.
    IniFile ini(c.services.configPath());
    QVERIFY(ini.load());
    QCOMPARE(ini.value(QStringLiteral("Config"), QStringLiteral("Server")), QStringLiteral("127.0.0.1"));
    QCOMPARE(ini.value(QStringLiteral("Config"), QStringLiteral("Name")), QStringLiteral("ab1"));
    QFile f(c.services.configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(f.readAll());
    QVERIFY(!saved.contains(testsupport::roleParams(cat.name()).password));
    QVERIFY(!saved.contains(QStringLiteral("Password")));
    QCOMPARE(c.ended, 0);
}

void TestLogin::refusedOrUnanswered_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text"); // empty: no message at all
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("wait"); // the client's reply wait
    // The wait of the rows that run it out is also the time the retry's
    // reply has: the production value, not the shortest one.
    const int runsOut = shell::Timings().replyWaitMs;
    QTest::newRow("rejected") << int(Answer::Reject) << QStringLiteral("用户名或密码错误!") << int(Messenger::Icon::Error)
                              << kReplyComes;
    QTest::newRow("already online") << int(Answer::AlreadyOnline) << QStringLiteral("此用户正在登录中!")
                                    << int(Messenger::Icon::Error) << kReplyComes;
    QTest::newRow("no answer") << int(Answer::Silent) << QStringLiteral("服务器连接失败!") << int(Messenger::Icon::Error)
                               << runsOut;
    // A reply one byte short is dropped: the wait runs out.
    QTest::newRow("malformed reply") << int(Answer::Malformed) << QStringLiteral("服务器连接失败!")
                                     << int(Messenger::Icon::Error) << runsOut;
    // A status the protocol does not know ends the wait quietly.
    QTest::newRow("unknown status") << int(Answer::UnknownStatus) << QString() << 0 << kReplyComes;
}

void TestLogin::refusedOrUnanswered()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, answer);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(int, wait);
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString(), wait);
    c.server.answer = Answer(answer);

    c.form2->SpeedButton1Click();
    QVERIFY(!c.form2->SpeedButton1->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return c.form2->SpeedButton1->isEnabled(); }, wait + kSoon));
    // The wait is over (a reply ended it, or it ran out) ...
    QCOMPARE(c.form2->client().state(), shell::LoginClient::State::Idle);
    // ... and a wait that ran out says so once.
    if (wait != kReplyComes)
        QTest::qWait(wait + 100);
    if (text.isEmpty()) {
        QVERIFY(msg.shown.isEmpty());
    } else {
        QCOMPARE(msg.texts(), QStringList{text});
        QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(int(msg.shown[0].icon), icon);
    }
    QVERIFY(!c.form2->sessionLive());
    QVERIFY(!c.form1->isVisible());
    QVERIFY(!c.form1->db().isOpen());
    QCOMPARE(c.server.count(proto::MSG_KEEP_ONLINE), 0);
    QCOMPARE(c.server.count(proto::MSG_LOGOUT), 0);
    QCOMPARE(c.server.count(proto::MSG_LOGIN), 1);
    QCOMPARE(logRows(cat.db(), QStringLiteral("登录")), 0);

    // The operator can try again.
    c.server.answer = Answer::Accept;
    QVERIFY(c.logIn());
}

void TestLogin::hostNameIsNotLookedUp()
{
    FakeMessenger msg;
    Client c(QString(), kRunsOut);
    c.form2->Edtip->setText(QStringLiteral("localhost"));
    c.form2->SpeedButton1Click();
    QVERIFY(QTest::qWaitFor([&] { return !msg.shown.isEmpty(); }, kSoon));
    QCOMPARE(msg.lastText(), QStringLiteral("服务器连接失败!"));
    QVERIFY(c.server.received.isEmpty());
}

void TestLogin::foreignDatagramsIgnored()
{
    // An "accepted" from another port of the server's address is not the
    // server's: it is dropped and the wait runs out.
    FakeMessenger msg;
    Client c(QStringLiteral("whatever"), kRunsOut);
    c.server.answer = Answer::Silent;
    FakeLoginServer impostor;
    c.server.afterLogin = [&](const FakeLoginServer::Received &r) {
        impostor.reply(proto::LOGIN_ACCEPTED, QStringLiteral("Data Source=10.9.9.9;Initial Catalog=x"), r.port);
        impostor.terminate(r.port);
    };
    c.form2->SpeedButton1Click();
    QVERIFY(QTest::qWaitFor([&] { return !msg.shown.isEmpty(); }, kSoon));
    QCOMPARE(msg.texts(), QStringList{QStringLiteral("服务器连接失败!")});
    QVERIFY(!c.form2->sessionLive());
    QCOMPARE(c.ended, 0);
}

void TestLogin::lateRepliesIgnored_data()
{
    QTest::addColumn<int>("first");  // how the login ended: a refusal or the wait running out
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("late");   // the status of the reply that follows
    const QString timeout = QStringLiteral("服务器连接失败!");
    const QString refused = QStringLiteral("用户名或密码错误!");
    QTest::newRow("accepted after the wait") << int(Answer::Silent) << timeout << int(proto::LOGIN_ACCEPTED);
    QTest::newRow("rejected after the wait") << int(Answer::Silent) << timeout << int(proto::LOGIN_REJECTED);
    QTest::newRow("already online after the wait") << int(Answer::Silent) << timeout
                                                   << int(proto::LOGIN_ALREADY_ONLINE);
    QTest::newRow("accepted after a refusal") << int(Answer::Reject) << refused << int(proto::LOGIN_ACCEPTED);
    QTest::newRow("rejected again") << int(Answer::Reject) << refused << int(proto::LOGIN_REJECTED);
}

void TestLogin::lateRepliesIgnored()
{
    // A reply that is no longer awaited changes nothing here: no login, no
    // message. A late admission is left again at once with a logout from
    // the request's port, so the server drops the entry nobody uses.
    QFETCH(int, first);
    QFETCH(QString, text);
    QFETCH(int, late);
    FakeMessenger msg;
    Client c(QStringLiteral("Provider=SQLOLEDB.1;Password=x;Persist Security Info=False;User ID=sa;"
                            "Initial Catalog=DUVADIVAR;Data Source=127.0.0.1,1"),
             first == int(Answer::Silent) ? kRunsOut : kReplyComes);
    c.server.answer = Answer(first);
    c.form2->SpeedButton1Click();
    QVERIFY(QTest::qWaitFor([&] { return !msg.shown.isEmpty(); }, kSoon));
    QCOMPARE(msg.texts(), QStringList{text});
    QVERIFY(c.form2->SpeedButton1->isEnabled());

    const quint16 requestPort = c.server.clientPort();
    c.server.reply(late, c.server.connectionString, requestPort);
    if (late == proto::LOGIN_ACCEPTED) {
        QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 1; }, 30000));
        const auto logout = c.server.of(proto::MSG_LOGOUT)[0];
        QCOMPARE(logout.name, QStringLiteral("AB1"));
        QCOMPARE(logout.port, requestPort);
    }
    QTest::qWait(c.services.timings.keepOnlineMs * 2);
    QCOMPARE(msg.texts(), QStringList{text});
    QCOMPARE(c.form2->client().state(), shell::LoginClient::State::Idle);
    QVERIFY(!c.form2->sessionLive());
    QVERIFY(c.form2->SpeedButton1->isEnabled());
    QVERIFY(!c.form1->db().isOpen());
    QCOMPARE(c.server.count(proto::MSG_KEEP_ONLINE), 0);
    QCOMPARE(c.server.count(proto::MSG_LOGOUT), late == proto::LOGIN_ACCEPTED ? 1 : 0);
    QVERIFY(!QFile::exists(c.services.configPath()));
}

void TestLogin::lateAdmissionLeavesEveryNameAsked()
{
    // Two requests under different names ran out; the admission that comes
    // late may answer either, so both are logged out.
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString(), kRunsOut);
    c.server.answer = Answer::Silent;
    c.form2->Edit1->setText(QStringLiteral("zz9"));
    c.form2->SpeedButton1Click();
    QVERIFY(QTest::qWaitFor([&] { return msg.shown.size() == 1; }, kSoon));
    c.form2->Edit1->setText(QStringLiteral("ab1"));
    c.form2->SpeedButton1Click();
    QVERIFY(QTest::qWaitFor([&] { return msg.shown.size() == 2; }, kSoon));
    QCOMPARE(c.server.count(proto::MSG_LOGIN), 2);

    c.server.reply(proto::LOGIN_ACCEPTED, c.server.connectionString, c.server.clientPort());
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 2; }, 30000));
    QStringList names;
    for (const auto &l : c.server.of(proto::MSG_LOGOUT))
        names << l.name;
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("AB1"), QStringLiteral("ZZ9")}));
    QVERIFY(!c.form2->sessionLive());
    // Ready for the next attempt (this client's reply wait is short, so a
    // login through it is not tried here: lateRepliesIgnored covers that).
    QCOMPARE(c.form2->client().state(), shell::LoginClient::State::Idle);
    QVERIFY(c.form2->SpeedButton1->isEnabled());
}

void TestLogin::failureAfterAdmission_data()
{
    QTest::addColumn<bool>("badConnection");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("database does not open") << true << QStringLiteral("数据库连接失败!") << int(Messenger::Icon::Error);
    QTest::newRow("no such operator") << false << QStringLiteral("用户名或密码错误,请重新输入!")
                                      << int(Messenger::Icon::Information);
}

void TestLogin::failureAfterAdmission()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(bool, badConnection);
    QFETCH(QString, text);
    QFETCH(int, icon);
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    ConnParams bad = testsupport::roleParams(cat.name());
    const QString badString = connstring::build(QStringLiteral("%1,%2").arg(bad.host).arg(bad.port), bad.user,
                                                bad.password + QStringLiteral("x"), cat.name());
    Client c(badConnection ? badString : cat.connectionString());
    if (!badConnection)
        c.form2->Edit2->setText(QStringLiteral("wrong")); // the server admits anyway

    c.form2->SpeedButton1Click();
    QVERIFY(QTest::qWaitFor([&] { return !msg.shown.isEmpty(); }, kSoon));
    QCOMPARE(msg.texts(), QStringList{text});
    QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(int(msg.shown[0].icon), icon);
    // The client left the server's list and is back on the login form.
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 1; }, kSoon));
    QCOMPARE(c.server.of(proto::MSG_LOGOUT)[0].name, QStringLiteral("AB1"));
    QTest::qWait(c.services.timings.keepOnlineMs * 3);
    QCOMPARE(c.server.count(proto::MSG_KEEP_ONLINE), 0);
    QVERIFY(c.form2->SpeedButton1->isEnabled());
    QVERIFY(c.form2->isVisible());
    QVERIFY(!c.form1->isVisible());
    QVERIFY(!c.form1->db().isOpen());
    QVERIFY(c.form1->OperatorNum.isEmpty());
    QCOMPARE(c.ended, 0);

    // And logs in cleanly once things are right.
    c.server.connectionString = cat.connectionString();
    c.form2->Edit2->setText(kPassword);
    QVERIFY(c.logIn());
    QCOMPARE(c.form1->OperatorNum, QStringLiteral("ab1"));
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_KEEP_ONLINE) >= 1; }, kSoon));
    QCOMPARE(c.server.of(proto::MSG_KEEP_ONLINE)[0].name, QStringLiteral("AB1"));
}

void TestLogin::repliesAfterAdmissionIgnored()
{
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString());
    // A second reply right behind the first, as after a double click.
    c.server.afterLogin = [&](const FakeLoginServer::Received &r) {
        c.server.reply(proto::LOGIN_ALREADY_ONLINE, {}, r.port);
        c.server.reply(proto::LOGIN_REJECTED, {}, r.port);
    };
    c.form2->SpeedButton1Click();
    c.form2->SpeedButton1Click(); // ignored while the reply is awaited
    QVERIFY(QTest::qWaitFor([&] { return c.form2->sessionLive(); }, kSoon));
    QTest::qWait(300);
    QCOMPARE(c.server.count(proto::MSG_LOGIN), 1);
    QVERIFY(msg.shown.isEmpty());
    QVERIFY(c.form1->isVisible());
    QCOMPARE(c.form2->client().state(), shell::LoginClient::State::Admitted);
}

void TestLogin::terminateNoticeClosesWithoutQuestion()
{
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString());
    QVERIFY(c.logIn());
    c.form1->Tariffs.SurNames << QStringLiteral("排污费");

    c.server.terminate(c.server.clientPort());
    QVERIFY(QTest::qWaitFor([&] { return c.ended > 0; }, kSoon));
    QCOMPARE(msg.texts(), QStringList{QStringLiteral("收到服务器发来的结束命令,必须结束程序的运行.")});
    QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(msg.shown[0].icon, Messenger::Icon::Information);
    QVERIFY(c.form1->ForceClose);
    QVERIFY(!c.form1->isVisible());
    QCOMPARE(logRows(cat.db(), QStringLiteral("退出")), 1);
    QVERIFY(c.form1->Tariffs.SurNames.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 1; }, kSoon));
    QCOMPARE(c.server.of(proto::MSG_LOGOUT)[0].name, QStringLiteral("AB1"));
    QCOMPARE(c.ended, 1);
}

void TestLogin::updateEndsTheShow()
{
    // A mandatory update closes the main window from its show handler: the
    // program ends there, with nothing shown or logged after the exit.
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString());
    c.clock.set(cat.db().serverNow().addDays(1)); // a date check would end it too, with a message
    shell::dispatch().set(shell::key::CheckUpdate, [](const shell::ActionContext &ctx) {
        ctx.form.ForceClose = true;
        ctx.form.close();
    });
    c.form2->SpeedButton1Click();
    const bool ended = QTest::qWaitFor([&] { return c.ended > 0; }, kSoon);
    shell::dispatch().clear();
    QVERIFY(ended);
    QTest::qWait(50);
    QCOMPARE(c.ended, 1);
    QVERIFY(msg.shown.isEmpty());
    QVERIFY(!c.form1->isVisible());
    QVERIFY(!c.form2->sessionLive());
    QCOMPARE(logRows(cat.db(), QStringLiteral("退出")), 1);
    QCOMPARE(logRows(cat.db(), QStringLiteral("登录")), 0);
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 1; }, kSoon));
    QTest::qWait(c.services.timings.keepOnlineMs * 2);
    QCOMPARE(c.server.count(proto::MSG_LOGOUT), 1);
}

void TestLogin::closeQuestion()
{
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString());
    QVERIFY(c.logIn());
    c.form1->Tariffs.PriceIds << QStringLiteral("1");
    c.form1->clickNavCode(32);
    const int page = c.form1->currentPage();

    // "否": everything stays as it was.
    msg.answers << Messenger::No;
    QVERIFY(!c.form1->close());
    QCOMPARE(msg.lastText(), QStringLiteral("你确定要退出吗?"));
    QCOMPARE(msg.shown.last().buttons, int(Messenger::Yes | Messenger::No));
    QCOMPARE(msg.shown.last().icon, Messenger::Icon::Information);
    QVERIFY(c.form1->isVisible());
    QCOMPARE(c.form1->currentPage(), page);
    QCOMPARE(c.form1->Tariffs.PriceIds, QStringList{QStringLiteral("1")});
    QCOMPARE(logRows(cat.db(), QStringLiteral("退出")), 0);
    QCOMPARE(boundOperator(*c.form1), QStringLiteral("ab1"));
    QTest::qWait(c.services.timings.keepOnlineMs * 2);
    QCOMPARE(c.server.count(proto::MSG_LOGOUT), 0);
    QVERIFY(c.form2->client().keepOnlineActive());
    QCOMPARE(c.ended, 0);

    // "是": the exit row, the logout, the end.
    QVERIFY(c.form1->close());
    QCOMPARE(logRows(cat.db(), QStringLiteral("退出")), 1);
    const auto row = cat.db().queryOne(QStringLiteral("select texts from wa_record where doin = '退出'"));
    QCOMPARE(row->text(QStringLiteral("texts")), QStringLiteral("[张三]退出系统"));
    // The exit row was the binding's last write: the logout ends it.
    QCOMPARE(boundOperator(*c.form1), QString());
    QVERIFY(c.form1->Tariffs.PriceIds.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 1; }, kSoon));
    QVERIFY(!c.form2->client().keepOnlineActive());
    QCOMPARE(c.ended, 1);
}

void TestLogin::clockCheck_data()
{
    QTest::addColumn<int>("shiftMinutes"); // 0: same time; else the local clock is that far off
    QTest::addColumn<bool>("otherDay");
    QTest::addColumn<QString>("caption"); // empty: no message
    QTest::newRow("clocks agree") << 0 << false << QString();
    QTest::newRow("same day, 150 minutes apart") << 150 << false << QStringLiteral("注意");
    QTest::newRow("another day") << 0 << true << QStringLiteral("严重错误");
}

void TestLogin::clockCheck()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, shiftMinutes);
    QFETCH(bool, otherDay);
    QFETCH(QString, caption);
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString());
    // The local clock is set from one reading of the server's: a login that
    // crossed midnight after it would see another day.
    QDateTime server;
    QVERIFY(QTest::qWaitFor([&] {
        server = cat.db().serverNow();
        return server.time() < QTime(23, 59);
    }, 120000));
    QDateTime local = server;
    if (shiftMinutes)
        local = server.time().hour() < 12 ? server.addSecs(shiftMinutes * 60) : server.addSecs(-shiftMinutes * 60);
    if (otherDay)
        local = server.addDays(1);
    c.clock.set(local);

    QVERIFY(c.logIn());
    QTest::qWait(50);
    if (caption.isEmpty()) {
        QVERIFY(msg.shown.isEmpty());
        QCOMPARE(c.ended, 0);
        return;
    }
    QCOMPARE(msg.shown.size(), 1);
    QCOMPARE(msg.shown[0].caption, caption);
    QCOMPARE(msg.shown[0].icon, Messenger::Icon::Error);
    QVERIFY(msg.shown[0].text.contains(QStringLiteral("本地机时间:") + local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    QCOMPARE(logRows(cat.db(), QStringLiteral("登录")), 1);
    if (caption == QStringLiteral("注意")) {
        QCOMPARE(c.ended, 0);
        QVERIFY(c.form1->isVisible());
        QVERIFY(c.form2->client().keepOnlineActive());
    } else {
        QVERIFY(msg.shown[0].text.startsWith(QStringLiteral("服务器日期与本机日期不同\n")));
        QCOMPARE(c.ended, 1);
        QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 1; }, kSoon));
        QCOMPARE(logRows(cat.db(), QStringLiteral("退出")), 0);
    }
}

void TestLogin::lockScreenExit()
{
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    seedOperator(cat.owner());
    FakeMessenger msg;
    Client c(cat.connectionString());
    QVERIFY(c.logIn());
    msg.answers << Messenger::No;
    c.form1->Lock_Dlg->SpeedButton2Click();
    QCOMPARE(c.ended, 0);
    c.form1->Lock_Dlg->SpeedButton2Click();
    QCOMPARE(msg.shown.last().text, QStringLiteral("你确定要退出吗?"));
    QCOMPARE(c.ended, 1);
    QVERIFY(QTest::qWaitFor([&] { return c.server.count(proto::MSG_LOGOUT) == 1; }, kSoon));
    QCOMPARE(logRows(cat.db(), QStringLiteral("退出")), 0);
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
