// The session services against a real catalog: the operation log, the
// server clock and its fallback, the basic settings, the operator, the
// password change and the lock screen.
#include "shellfakes.h"

#include "client/foundation/shell/form1.h"
#include "client/foundation/shell/lockdlg.h"
#include "client/foundation/shell/passdlg.h"
#include "common/text.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/testdb.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

namespace {

// A session opened on the catalog as the client opens it, its database
// session bound to operator Op7 (whose fields the tests fill as they need).
struct Open {
    testsupport::TestCatalog cat;
    TestClock clock;
    Session session{QStringLiteral("session-under-test")};
    Open()
    {
        session.setLocalClock(&clock);
        cat.owner().exec(QStringLiteral("insert into bx_manager (mnum, mname, mzw, mpass, mck3, mck17, mck50) "
                                        "values ('Op7', '王五', '会计', ?, 1, 1, 1)"),
                         {text::passwordDigest(QStringLiteral("old pw"))});
        if (!session.db().openConnectionString(cat.connectionString()))
            qFatal("cannot open the test catalog");
        if (!session.db().callProc(QStringLiteral("operator_session_open"),
                                   {QStringLiteral("Op7"), text::passwordDigest(QStringLiteral("old pw"))}).ok())
            qFatal("cannot bind the test session");
    }
    QString storedDigest()
    {
        return cat.owner().queryOne(QStringLiteral("select mpass from bx_manager where mnum = 'Op7'"))
            ->text(QStringLiteral("mpass"));
    }
};

// The database goes away and stays away: the server ends the session's
// connection and refuses new ones (the session would otherwise reconnect).
void dropConnection(Open &o)
{
    const auto pid = o.session.db().queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
    testsupport::adminExec(QStringLiteral("alter database %1 allow_connections false").arg(o.cat.name().toLower()));
    testsupport::adminExec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));
}

// Every session of the catalog ends, as when the database server restarts;
// the test's own connection reopens as well.
void restartSessions(Open &o)
{
    o.cat.db().setReopenOnLoss(true);
    testsupport::adminExec(QStringLiteral("select pg_terminate_backend(pid, 20000) from pg_stat_activity "
                                          "where datname = '%1'")
                               .arg(o.cat.name().toLower()));
}

int logCount(Open &o)
{
    return int(o.cat.db().queryOne(QStringLiteral("select count(*) as n from wa_record"))->integer(QStringLiteral("n")));
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void writeLogRow();
    void databaseGone();
    void serverNow();
    void loadSetup_data();
    void loadSetup();
    void loadOperator_data();
    void loadOperator();
    void passwordChange_data();
    void passwordChange();
    void passwordChangeWhileHeld();
    void lockScreen();
    void actionsAfterLostSession();
    void serverNowInWorkstationZone();
};

void TestSession::writeLogRow()
{
    QNW_REQUIRE_CLUSTER();
    FakeMessenger msg;
    Open o;
    o.session.OperatorNum = QStringLiteral("Op7");
    const QDateTime before = o.cat.db().serverNow();
    o.session.WriteLog(QStringLiteral("人员信息"), QStringLiteral("登录"), QStringLiteral("[王五]登录系统"));
    QVERIFY(msg.shown.isEmpty());
    const auto rows = o.cat.db().query(QStringLiteral("select dts, mnum, types, doin, texts from wa_record"));
    QCOMPARE(rows.size(), size_t(1));
    const Row &r = rows[0];
    const QString dts = r.text(QStringLiteral("dts"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")).match(dts).hasMatch());
    const QDateTime t = QDateTime::fromString(dts, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(before.secsTo(t)) <= 2);
    QCOMPARE(r.text(QStringLiteral("mnum")), QStringLiteral("Op7"));
    QCOMPARE(r.text(QStringLiteral("types")), QStringLiteral("人员信息"));
    QCOMPARE(r.text(QStringLiteral("doin")), QStringLiteral("登录"));
    QCOMPARE(r.text(QStringLiteral("texts")), QStringLiteral("[王五]登录系统"));
}

void TestSession::databaseGone()
{
    QNW_REQUIRE_CLUSTER();
    FakeMessenger msg;
    Open o;
    o.clock.set(QDateTime(QDate(2031, 1, 2), QTime(3, 4, 5)));
    dropConnection(o);
    QCOMPARE(o.session.ServerNow(), QDateTime(QDate(2031, 1, 2), QTime(3, 4, 5)));
    QVERIFY(msg.shown.isEmpty()); // the clock falls back silently
    o.session.WriteLog(QStringLiteral("人员信息"), QStringLiteral("退出"), QStringLiteral("[王五]退出系统"));
    QCOMPARE(msg.texts(), QStringList{QStringLiteral("日志记录失败!")});
    QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(msg.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(o.cat.db().queryOne(QStringLiteral("select count(*) as n from wa_record"))->integer(QStringLiteral("n")), 0);
}

void TestSession::serverNow()
{
    QNW_REQUIRE_CLUSTER();
    Open o;
    o.clock.set(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    // The server's clock, not the workstation's, and not frozen in a transaction.
    o.session.db().begin();
    const QDateTime a = o.session.ServerNow();
    QDateTime b;
    const bool moved = QTest::qWaitFor([&] {
        b = o.session.ServerNow();
        return a.secsTo(b) >= 1;
    }, 15000);
    o.session.db().rollback();
    QVERIFY(a.date().year() > 2001);
    QVERIFY(moved);
    QVERIFY(qAbs(a.secsTo(QDateTime::currentDateTime())) < 60);
}

void TestSession::loadSetup_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<QString>("homename");
    QTest::addColumn<int>("bk1");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("digits");
    QTest::newRow("bk1 0") << true << "清河" << 0 << "清河自来水收费管理系统" << 3;
    QTest::newRow("bk1 7, blanks around the name") << true << "  清河水厂 " << 7 << "清河水厂自来水收费管理系统" << 10;
    QTest::newRow("no settings row") << false << "" << 0 << "岚溪自来水收费管理系统" << 0;
}

void TestSession::loadSetup()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(bool, row);
    QFETCH(QString, homename);
    QFETCH(int, bk1);
    QFETCH(QString, caption);
    QFETCH(int, digits);
    testsupport::TestCatalog cat;
    cat.owner().exec(QStringLiteral("delete from bx_setup"));
    if (row)
        cat.db().exec(QStringLiteral("insert into bx_setup (homename, bk1, userzt, text1) values (?, ?, ' QX ', ' 通知 ')"),
                      {homename, bk1});
    TestClock clock;
    shell::Services s;
    s.clock = &clock;
    s.endProgram = [] {};
    TForm1 f(s);
    QVERIFY(testsupport::openBoundConnectionString(f.db(), cat.connectionString()));
    QCOMPARE(f.LoadSetup(), row);
    QCOMPARE(f.windowTitle(), caption);
    QCOMPARE(f.UserNumDigits, digits);
    if (row) {
        QCOMPARE(f.UnitName, text::trim(homename));
        QCOMPARE(f.UserNumPrefix, QStringLiteral("QX"));
        QCOMPARE(f.NoticeText, QStringLiteral(" 通知 "));
    }
}

void TestSession::loadOperator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("found");
    QTest::newRow("as stored") << "Op7" << "old pw" << true;
    QTest::newRow("other case, blanks around") << " op7 " << "old pw" << true;
    QTest::newRow("wrong password") << "Op7" << "old" << false;
    QTest::newRow("unknown number") << "Op8" << "old pw" << false;
}

void TestSession::loadOperator()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(bool, found);
    Open o;
    QCOMPARE(o.session.LoadOperator(typed, text::passwordDigest(password)), found);
    if (!found) {
        QVERIFY(o.session.OperatorNum.isEmpty());
        return;
    }
    QCOMPARE(o.session.OperatorNum, QStringLiteral("Op7"));
    QCOMPARE(o.session.OperatorName, QStringLiteral("王五"));
    QCOMPARE(o.session.OperatorTitle, QStringLiteral("会计"));
    for (int n = 1; n <= Session::kRights; ++n)
        QCOMPARE(o.session.right(n), n == 3 || n == 17 || n == 50);
}

void TestSession::passwordChange_data()
{
    QTest::addColumn<QString>("oldTyped");
    QTest::addColumn<QString>("newTyped");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message"); // empty: changed
    QTest::newRow("changed") << "old pw" << "new pw" << "new pw" << QString();
    QTest::newRow("blanks around are not part of it") << " old pw " << "new pw " << "new pw " << QString();
    QTest::newRow("confirmation differs") << "old pw" << "new pw" << "new pw2" << "二次新密码不一致!";
    QTest::newRow("wrong old password") << "old" << "new pw" << "new pw" << "原用户密码错误,请重新输入!";
    // The operators dialog's length rule: 5 GBK bytes once trimmed.
    const QString tooShort = QStringLiteral("密码长度不足5位!请重新输入密码.");
    QTest::newRow("empty new password") << "old pw" << "" << "" << tooShort;
    QTest::newRow("four characters") << "old pw" << "abcd" << "abcd" << tooShort;
    QTest::newRow("blanks do not count") << "old pw" << "  abc  " << "  abc  " << tooShort;
    QTest::newRow("two Chinese characters are four bytes") << "old pw" << "岚溪" << "岚溪" << tooShort;
    QTest::newRow("two Chinese characters and a digit") << "old pw" << "岚溪1" << "岚溪1" << QString();
}

void TestSession::passwordChange()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, oldTyped);
    QFETCH(QString, newTyped);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    FakeMessenger msg;
    Open o;
    o.session.OperatorNum = QStringLiteral("Op7");
    const QString before = o.storedDigest();
    Tpass_Dlg dlg(o.session);
    dlg.Edit1->setText(QStringLiteral("left over"));
    dlg.FormShow();
    QVERIFY(dlg.Edit1->text().isEmpty());
    dlg.Edit1->setText(oldTyped);
    dlg.Edit2->setText(newTyped);
    dlg.Edit3->setText(confirm);
    dlg.SpeedButton1Click();
    if (!message.isEmpty()) {
        QCOMPARE(msg.texts(), QStringList{message});
        QCOMPARE(msg.shown[0].icon, Messenger::Icon::Information);
        QCOMPARE(o.storedDigest(), before);
        return;
    }
    QVERIFY(msg.shown.isEmpty());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // What is stored is what the login sends for the password typed.
    QCOMPARE(o.storedDigest(), text::passwordDigest(newTyped));
    Session check(QStringLiteral("check"));
    QVERIFY(testsupport::openBoundConnectionString(check.db(), o.cat.connectionString()));
    QVERIFY(check.LoadOperator(QStringLiteral("Op7"), text::passwordDigest(text::trim(newTyped))));
    // The catalog logs the change; the dialog writes no row of its own.
    const Rows log = o.cat.owner().query(QStringLiteral("select mnum, doin from wa_record"));
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].text(QStringLiteral("mnum")), QStringLiteral("Op7"));
    QCOMPARE(log[0].text(QStringLiteral("doin")), QStringLiteral("修改密码"));
}


// Another session holds the operator's row longer than this one waits for
// a lock: the operator is told the data is in use elsewhere, nothing was
// changed and the dialog stays.
void TestSession::passwordChangeWhileHeld()
{
    QNW_REQUIRE_CLUSTER();
    FakeMessenger msg;
    Open o;
    o.session.OperatorNum = QStringLiteral("Op7");
    const QString before = o.storedDigest();
    Database holder(QStringLiteral("password-holder"));
    QString err;
    QVERIFY2(holder.open(o.cat.ownerParams(), &err), qPrintable(err));
    holder.begin();
    holder.exec(QStringLiteral("select 1 from bx_manager where mnum = 'Op7' for update"));
    o.session.db().exec(QStringLiteral("set lock_timeout = '100ms'"));
    Tpass_Dlg dlg(o.session);
    dlg.FormShow();
    dlg.Edit1->setText(QStringLiteral("old pw"));
    dlg.Edit2->setText(QStringLiteral("new pw"));
    dlg.Edit3->setText(QStringLiteral("new pw"));
    dlg.SpeedButton1Click();
    holder.rollback();
    QCOMPARE(msg.texts(), QStringList{QStringLiteral("数据正被其他工作站占用,本次操作没有保存,请稍后再试!")});
    QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(msg.shown[0].icon, Messenger::Icon::Error);
    QVERIFY(dlg.result() != int(QDialog::Accepted));
    QCOMPARE(o.storedDigest(), before);
}

void TestSession::lockScreen()
{
    QNW_REQUIRE_CLUSTER();
    FakeMessenger msg;
    Open o;
    o.session.OperatorNum = QStringLiteral("Op7");
    int exits = 0;
    TLock_Dlg dlg(o.session, [&] { ++exits; });
    for (int round = 0; round < 2; ++round) {
        msg.clear();
        dlg.show();
        QVERIFY(!dlg.Unlocked);
        QVERIFY(dlg.Edit1->text().isEmpty());
        // Neither Escape nor the frame closes it while locked.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(!dlg.close());
        QVERIFY(dlg.isVisible());
        dlg.Edit1->setText(QStringLiteral("wrong"));
        dlg.SpeedButton1Click();
        QCOMPARE(msg.texts(), QStringList{QStringLiteral("原用户密码错误,请重新输入!")});
        QVERIFY(dlg.isVisible());
        // The password with blanks around it unlocks, as at the login.
        dlg.Edit1->setText(QStringLiteral(" old pw "));
        dlg.SpeedButton1Click();
        QVERIFY(dlg.Unlocked);
        QVERIFY(!dlg.isVisible());
        // Locking and unlocking leave the catalog's binding as it was.
        QCOMPARE(o.session.db().queryOne(QStringLiteral("select session_operator() as o"))->text(QStringLiteral("o")),
                 QStringLiteral("Op7"));
    }
    // The database gone: nothing said, still locked.
    dlg.show();
    dropConnection(o);
    msg.clear();
    dlg.Edit1->setText(QStringLiteral("old pw"));
    dlg.SpeedButton1Click();
    QVERIFY(!dlg.Unlocked);
    QVERIFY(dlg.isVisible());
    QVERIFY(msg.shown.isEmpty());
    QCOMPARE(exits, 0);
}

void TestSession::actionsAfterLostSession()
{
    QNW_REQUIRE_CLUSTER();
    FakeMessenger msg;
    Open o;
    o.clock.set(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    o.cat.owner().exec(QStringLiteral("delete from bx_setup"));
    o.cat.db().exec(QStringLiteral("insert into bx_setup (homename, bk1) values ('清河', 2)"));
    // Admitted as the login admits: the operator loaded, the session bound.
    QVERIFY(o.session.LoadOperator(QStringLiteral("Op7"), text::passwordDigest(QStringLiteral("old pw"))));
    QCOMPARE(o.session.BindOperator(text::passwordDigest(QStringLiteral("old pw"))), QStringLiteral("0"));

    // Each action after a restart of the sessions works, the first included
    // (a new session is bound again before anything else).
    restartSessions(o);
    QVERIFY(o.session.LoadSetup());
    QCOMPARE(o.session.UserNumDigits, 5);
    restartSessions(o);
    QVERIFY(o.session.ServerNow().date().year() > 2001); // the server's clock, not the fallback
    restartSessions(o);
    o.session.WriteLog(QStringLiteral("人员信息"), QStringLiteral("登录"), QStringLiteral("[王五]登录系统"));
    QVERIFY2(msg.shown.isEmpty(), qPrintable(msg.lastText()));
    QCOMPARE(logCount(o), 1);

    // A write sent after the restart goes to the new, bound session once
    // (nothing of it had left when the old one was found gone); the next
    // action works.
    restartSessions(o);
    QCOMPARE(o.session.db().exec(
                 QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) values (?, ?, ?, ?, ?)"),
                 {o.session.LocalNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("Op7"),
                  QStringLiteral("人员信息"), QStringLiteral("退出"), QStringLiteral("[王五]退出系统")}),
             1);
    QCOMPARE(logCount(o), 2);
    o.session.WriteLog(QStringLiteral("人员信息"), QStringLiteral("退出"), QStringLiteral("[王五]退出系统"));
    QVERIFY2(msg.shown.isEmpty(), qPrintable(msg.lastText()));
    QCOMPARE(logCount(o), 3);
    QCOMPARE(o.session.db().reopenCount(), 4);
}

void TestSession::serverNowInWorkstationZone()
{
    QNW_REQUIRE_CLUSTER();
    FakeMessenger msg;
    Open o;
    o.session.OperatorNum = QStringLiteral("Op7");
    // The database session in a zone hours away from the workstation's.
    const int localOffset = QDateTime::currentDateTime().offsetFromUtc();
    const QString zone = localOffset > 0 ? QStringLiteral("Pacific/Honolulu") : QStringLiteral("Pacific/Kiritimati");
    o.session.db().exec(QStringLiteral("set timezone = '%1'").arg(zone));
    const QDateTime now = o.session.ServerNow();
    QCOMPARE(now.timeSpec(), Qt::LocalTime);
    QVERIFY2(qAbs(now.secsTo(QDateTime::currentDateTime())) < 300, qPrintable(now.toString(Qt::ISODate)));
    // What the log stores is the workstation's reading of that instant.
    o.session.WriteLog(QStringLiteral("人员信息"), QStringLiteral("登录"), QStringLiteral("[王五]登录系统"));
    const QString dts = o.cat.db().queryOne(QStringLiteral("select dts from wa_record"))->text(QStringLiteral("dts"));
    QVERIFY2(qAbs(QDateTime::fromString(dts, QStringLiteral("yyyy-MM-dd HH:mm:ss")).secsTo(QDateTime::currentDateTime()))
                 < 300,
             qPrintable(dts));
}

QTEST_MAIN(TestSession)
#include "test_session.moc"
