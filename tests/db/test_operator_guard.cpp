// Passwords cannot be guessed through the catalog: failed checks are counted
// per operator by every function that checks a password, 10 within 10
// minutes lock the operator out (the right password too) until 10 minutes
// after his last failure, with one row in the operation log; the count holds
// whatever the caller's transaction does. And every change of an operator
// or of a password writes its own log row.
#include "tests/support/testdb.h"

#include "common/text.h"

#include <QtTest>

using testsupport::TestCatalog;

namespace {

const QString kWrongLogin = QStringLiteral("用户名或密码错误,请重新输入!");
const QString kLockedText = QStringLiteral("[王二]工号Op2在10分钟内密码错误10次,已锁定;最后一次错误10分钟后自动解锁");
const QString kBase = QStringLiteral("2031-05-01 08:00:00");

QString digest(const QString &password)
{
    return text::passwordDigest(password);
}

// The catalog's time kBase + "m:ss".
QString at(const QString &offset)
{
    const QStringList ms = offset.split(u':');
    return QDateTime::fromString(kBase, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .addSecs(ms[0].toInt() * 60 + ms[1].toInt())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A catalog with operator Op2 (王二, the fixture's password) beside the
// fixture's A01, and a connection of the programs' role that is bound to no
// one, as the login server's.
struct Guard {
    TestCatalog cat;
    Database probe{QStringLiteral("guard-probe")};
    Guard()
    {
        cat.owner().exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass, mck1) values ('Op2', '王二', ?, 1)"),
                         {testsupport::testPasswordDigest()});
        if (!probe.open(cat.params()))
            qFatal("cannot open the probe connection");
    }
    Database &owner() { return cat.owner(); }
    void clockAt(const QString &time) { owner().queryOne(QStringLiteral("select clock_set(?) as t"), {time}); }
    bool loginOk(Database &db, const QString &number, const QString &d)
    {
        return db.queryOne(QStringLiteral("select operator_login_ok(?, ?) as ok"), {number, d})->flag(QStringLiteral("ok"));
    }
    bool loginOk(const QString &number, const QString &d) { return loginOk(probe, number, d); }
    // The lock-out rows of the log, oldest first: "dts|mnum|types|texts".
    QStringList lockOuts()
    {
        QStringList out;
        for (const Row &r : owner().query(QStringLiteral("select dts, mnum, types, texts from wa_record "
                                                         "where doin = '密码错误锁定' order by rid")))
            out << QStringList{r.text(QStringLiteral("dts")), r.text(QStringLiteral("mnum")),
                               r.text(QStringLiteral("types")), r.text(QStringLiteral("texts"))}
                       .join(u'|');
        return out;
    }
    // Op2's failures counted within the window, as his row holds them.
    qint64 counted()
    {
        return owner().queryOne(QStringLiteral("select cardinality(g.fails) as n from operator_guard g "
                                               "join bx_manager m using (mid) where m.mnum = 'Op2'"))
            ->integer(QStringLiteral("n"));
    }
    QString storedDigest(const QString &number)
    {
        return owner().queryOne(QStringLiteral("select mpass from bx_manager where mnum = ?"), {number})
            ->text(QStringLiteral("mpass"));
    }
};

} // namespace

class TestOperatorGuard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void lockOut_data();
    void lockOut();
    void everyCheckCountsAndIsRefused();
    void rolledBackChecksCount_data();
    void rolledBackChecksCount();
    void readOnlyTransactionPassesNoCheck();
    void checkInProgressBlocksNoOne();
    void unknownNumbersAndTheProgramsRole();
    void setPassword_data();
    void setPassword();
    void operatorChangesLogThemselves_data();
    void operatorChangesLogThemselves();
};

void TestOperatorGuard::lockOut_data()
{
    // A script of checks of Op2, each step "m:ss" after kBase and what is
    // checked: "w" a wrong password (N times: "w9"; always refused), "r+"
    // the right one answered true, "r-" refused. Numbers go in other letters
    // in turn: they count as one operator's.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lockOutsAt"); // the log rows' minutes, "m:ss" of the locking failure

    QTest::newRow("nine failures leave the password")
        << "0:00 w9, 0:30 r+" << QStringList{};
    QTest::newRow("the tenth locks, the right password too, for 10 minutes")
        << "0:00 w10, 0:30 r-, 9:30 r-, 10:30 r+" << QStringList{"0:00"};
    QTest::newRow("right passwords while locked do not extend it")
        << "0:00 w10, 3:00 r-, 6:00 r-, 9:30 r-, 10:30 r+" << QStringList{"0:00"};
    QTest::newRow("a failure while locked extends it")
        << "0:00 w10, 5:00 w, 10:30 r-, 14:30 r-, 15:30 r+" << QStringList{"0:00"};
    QTest::newRow("ten within ten minutes")
        << "0:00 w5, 9:00 w5, 9:30 r-, 18:30 r-, 19:30 r+" << QStringList{"9:00"};
    QTest::newRow("failures older than ten minutes no longer count")
        << "0:00 w9, 10:30 w9, 11:00 r+" << QStringList{};
    // (Counted from the first failure on, 10:30 would start a new count.)
    QTest::newRow("a window that slides")
        << "0:00 w4, 6:00 w5, 10:30 w, 11:00 r+, 12:00 w4, 12:30 r-, 21:30 r-, 22:30 r+" << QStringList{"12:00"};
    QTest::newRow("after a lock-out the count starts afresh")
        << "0:00 w10, 10:30 w9, 11:00 r+, 11:10 w, 11:20 r-, 21:30 r+" << QStringList{"0:00", "11:10"};
}

void TestOperatorGuard::lockOut()
{
    QFETCH(QString, script);
    QFETCH(QStringList, lockOutsAt);
    Guard g;
    const QStringList spellings{QStringLiteral("Op2"), QStringLiteral("OP2"), QStringLiteral("op2")};
    int n = 0;
    for (const QString &step : script.split(QStringLiteral(", "))) {
        const QStringList parts = step.split(u' ');
        g.clockAt(at(parts[0]));
        const QString what = parts[1];
        if (what.startsWith(u'w')) {
            const int times = what.size() > 1 ? what.mid(1).toInt() : 1;
            for (int i = 0; i < times; ++i, ++n)
                QVERIFY2(!g.loginOk(spellings[n % 3], digest(QStringLiteral("guess%1").arg(n))), qPrintable(step));
        } else {
            QVERIFY2(g.loginOk(spellings[n++ % 3], testsupport::testPasswordDigest()) == (what == QLatin1String("r+")),
                     qPrintable(step));
        }
        // Another operator is never touched.
        QVERIFY(g.loginOk(QStringLiteral("A01"), testsupport::testPasswordDigest()));
    }
    // One row per lock-out, at its failure, under the number as stored.
    QStringList expected;
    for (const QString &m : lockOutsAt)
        expected << at(m).left(16) + QStringLiteral("|Op2|人员信息|") + kLockedText;
    QStringList rows = g.lockOuts();
    for (QString &r : rows)
        r.remove(16, 3); // the seconds
    QCOMPARE(rows, expected);
}

void TestOperatorGuard::everyCheckCountsAndIsRefused()
{
    // The login server's and the lock screen's check, the binding of a
    // session and the old password of a password change count together,
    // malformed digests as well; locked out, each refuses the right password.
    Guard g;
    Database desk(QStringLiteral("guard-desk"));
    QVERIFY(desk.open(g.cat.params()));
    g.cat.bindAs(desk, QStringLiteral("Op2"));
    const QString right = testsupport::testPasswordDigest();
    const QString wrong = digest(QStringLiteral("wrong"));
    const QString next = digest(QStringLiteral("next1"));
    auto setPassword = [&](const QString &old) {
        return desk.queryOne(QStringLiteral("select operator_set_password(?, ?, ?) as rt"), {QStringLiteral("Op2"), old, next})
            ->integer(QStringLiteral("rt"));
    };
    auto open = [&](const QString &d) {
        return g.probe.callProc(QStringLiteral("operator_session_open"), {QStringLiteral("op2"), d}).errs;
    };

    for (int i = 0; i < 3; ++i)
        QVERIFY(!g.loginOk(QStringLiteral("OP2"), wrong));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(open(wrong), kWrongLogin);
    QCOMPARE(setPassword(wrong), 0);
    QCOMPARE(setPassword(wrong), 0);
    QCOMPARE(setPassword(QStringLiteral("not a digest")), -1);
    QCOMPARE(g.counted(), 9);
    QVERIFY(g.lockOuts().isEmpty());
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), right.toUpper())); // the tenth: no digest either
    QCOMPARE(g.lockOuts().size(), 1);

    QVERIFY(!g.loginOk(QStringLiteral("Op2"), right));
    QCOMPARE(open(right), kWrongLogin);
    QCOMPARE(g.probe.queryOne(QStringLiteral("select session_operator() as o"))->text(QStringLiteral("o")), QString());
    QCOMPARE(setPassword(right), 0);
    QCOMPARE(g.storedDigest(QStringLiteral("Op2")), right);
    QCOMPARE(g.lockOuts().size(), 1);
}

void TestOperatorGuard::rolledBackChecksCount_data()
{
    // Ways for a caller to have the answer and roll the check's transaction
    // back. The failures count all the same: the eleventh check refuses the
    // right password, and the lock-out is logged once a check commits.
    QTest::addColumn<QString>("way");
    QTest::newRow("explicit rollback") << "rollback";
    QTest::newRow("an error after the answer") << "error";
    QTest::newRow("an error later in the transaction") << "later";
}

void TestOperatorGuard::rolledBackChecksCount()
{
    QFETCH(QString, way);
    Guard g;
    Database &db = g.probe;
    auto check = [&](const QString &d) -> std::optional<bool> {
        if (way == QLatin1String("error")) {
            try {
                db.queryOne(QStringLiteral("select case when operator_login_ok('Op2', ?) then 1 "
                                           "else 1 / (random() * 0)::integer end as r"), {d});
                return true;
            } catch (const DbError &) {
                return false;
            }
        }
        db.begin();
        const bool ok = g.loginOk(db, QStringLiteral("Op2"), d);
        if (way == QLatin1String("later")) {
            try {
                db.exec(QStringLiteral("insert into wa_record (dts) values ('x')")); // refused: no one bound
                return std::nullopt;
            } catch (const DbError &) {
            }
        }
        db.rollback();
        return ok;
    };
    for (int i = 0; i < 10; ++i)
        QCOMPARE(check(digest(QStringLiteral("guess%1").arg(i))), std::optional<bool>(false));
    QCOMPARE(check(testsupport::testPasswordDigest()), std::optional<bool>(false));
    QVERIFY(g.lockOuts().isEmpty()); // rolled back with its check
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest()));
    QCOMPARE(g.lockOuts().size(), 1);
    QVERIFY(g.lockOuts().first().endsWith(kLockedText));
}

void TestOperatorGuard::readOnlyTransactionPassesNoCheck()
{
    // A read-only transaction could not count a failure: no check passes in
    // one, so it cannot tell a right password from a wrong one.
    Guard g;
    g.probe.exec(QStringLiteral("set default_transaction_read_only = on"));
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest()));
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), digest(QStringLiteral("wrong"))));
    g.probe.exec(QStringLiteral("set default_transaction_read_only = off"));
    QVERIFY(g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest()));
    QCOMPARE(g.counted(), 0);
}

void TestOperatorGuard::checkInProgressBlocksNoOne()
{
    // A failed check whose transaction stays open holds Op2's row: other
    // checks of Op2 are refused at once instead of waiting on it (the login
    // server must not stand still), and the failure counts once the row is
    // free, even though its transaction rolls back.
    Guard g;
    Database holder(QStringLiteral("guard-holder"));
    QVERIFY(holder.open(g.cat.params()));
    holder.begin();
    QVERIFY(!g.loginOk(holder, QStringLiteral("Op2"), digest(QStringLiteral("wrong"))));
    g.probe.exec(QStringLiteral("set statement_timeout = '60s'")); // a wait would fail, not hang
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest()));
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), digest(QStringLiteral("wrong again"))));
    QVERIFY(g.loginOk(QStringLiteral("A01"), testsupport::testPasswordDigest()));
    holder.rollback();
    QVERIFY(g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest()));
    QCOMPARE(g.counted(), 2);
}

void TestOperatorGuard::unknownNumbersAndTheProgramsRole()
{
    Guard g;
    // Operators, their rows, their registers.
    auto objects = [&] {
        return g.owner().queryOne(QStringLiteral("select (select count(*) from bx_manager) || '/' || "
                                                 "(select count(*) from operator_guard) || '/' || "
                                                 "(select count(*) from pg_class where relkind = 'S' "
                                                 " and relname like 'operator\\_fail%') as n"))
            ->text(QStringLiteral("n"));
    };
    const qint64 operators = g.owner().queryOne(QStringLiteral("select count(*) as n from bx_manager"))
                                 ->integer(QStringLiteral("n"));
    const auto made = [](qint64 n) { return QStringLiteral("%1/%1/%2").arg(n).arg(2 * n); };
    // Each operator has his row and his two registers; guessing at numbers
    // no operator has makes nothing.
    QCOMPARE(objects(), made(operators));
    for (int i = 0; i < 30; ++i)
        QVERIFY(!g.loginOk(QStringLiteral("N%1").arg(i), digest(QStringLiteral("x"))));
    QCOMPARE(objects(), made(operators));
    QVERIFY(g.lockOuts().isEmpty());
    // Deleting an operator takes them with him.
    g.owner().exec(QStringLiteral("delete from bx_manager where mnum = 'Op2'"));
    QCOMPARE(objects(), made(operators - 1));

    // The programs' role reads none of it, writes none of it, and reaches
    // the check only through the functions that answer it.
    QVERIFY(!g.loginOk(QStringLiteral("A01"), digest(QStringLiteral("x"))));
    const qint64 mid = g.probe.queryOne(QStringLiteral("select mid from bx_manager where mnum = 'A01'"))
                           ->integer(QStringLiteral("mid"));
    for (const QString &sql :
         {QStringLiteral("select * from operator_guard"),
          QStringLiteral("update operator_guard set seen = 0, fails = '{}', locked_until = null"),
          QStringLiteral("delete from operator_guard"),
          QStringLiteral("select last_value from operator_fails_%1").arg(mid),
          QStringLiteral("select setval('operator_fails_%1', 0)").arg(mid),
          QStringLiteral("select setval('operator_failed_at_%1', 0)").arg(mid),
          QStringLiteral("select pg_sequence_last_value('operator_fails_%1')").arg(mid),
          QStringLiteral("select operator_check('A01', 'x')"),
          QStringLiteral("select operator_guard_sequence('operator_fails_%1')").arg(mid),
          QStringLiteral("drop sequence operator_fails_%1").arg(mid)})
        QVERIFY_THROWS_EXCEPTION(DbError, g.probe.exec(sql));
    QCOMPARE(g.owner().queryOne(QStringLiteral("select seen from operator_guard where mid = ?"), {mid})
                 ->integer(QStringLiteral("seen")),
             1);
}

void TestOperatorGuard::setPassword_data()
{
    QTest::addColumn<QString>("number"); // sent by the desk bound as Op2
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("rt");
    QTest::addColumn<int>("counted"); // failed checks it leaves

    const QString right = testsupport::testPasswordDigest();
    const QString next = digest(QStringLiteral("next1"));
    QTest::newRow("changed") << "op2" << right << next << 1 << 0;
    QTest::newRow("wrong old password") << "Op2" << digest(QStringLiteral("wrong")) << next << 0 << 1;
    QTest::newRow("old not a digest") << "Op2" << QStringLiteral("secret") << next << -1 << 1;
    QTest::newRow("old in capitals") << "Op2" << right.toUpper() << next << -1 << 1;
    QTest::newRow("old empty") << "Op2" << QString() << next << -1 << 1;
    QTest::newRow("new not a digest") << "Op2" << right << QStringLiteral("next1") << -1 << 0;
    QTest::newRow("new too short") << "Op2" << right << next.left(31) << -1 << 0;
    QTest::newRow("new empty") << "Op2" << right << QString() << -1 << 0;
    QTest::newRow("both malformed") << "Op2" << QStringLiteral("x") << QStringLiteral("y") << -1 << 1;
    QTest::newRow("another operator's number") << "A01" << right << next << -1 << 0;
}

void TestOperatorGuard::setPassword()
{
    QFETCH(QString, number);
    QFETCH(QString, old);
    QFETCH(QString, now);
    QFETCH(int, rt);
    QFETCH(int, counted);
    Guard g;
    Database desk(QStringLiteral("guard-desk"));
    QVERIFY(desk.open(g.cat.params()));
    g.cat.bindAs(desk, QStringLiteral("Op2"));
    const qint64 logBefore = g.owner().queryOne(QStringLiteral("select count(*) as n from wa_record"))->integer(QStringLiteral("n"));

    QCOMPARE(desk.queryOne(QStringLiteral("select operator_set_password(?, ?, ?) as rt"), {number, old, now})
                 ->integer(QStringLiteral("rt")),
             rt);
    QCOMPARE(g.storedDigest(QStringLiteral("Op2")), rt == 1 ? now : testsupport::testPasswordDigest());
    QCOMPARE(g.storedDigest(QStringLiteral("A01")), testsupport::testPasswordDigest());
    QCOMPARE(g.counted(), counted);
    // A change is logged, once, under him; nothing else is.
    const Rows log = g.owner().query(QStringLiteral("select mnum, types, doin, texts from wa_record order by rid offset ?"),
                                     {logBefore});
    QCOMPARE(log.size(), size_t(rt == 1 ? 1 : 0));
    if (rt == 1) {
        QCOMPARE(log[0].text(QStringLiteral("mnum")), QStringLiteral("Op2"));
        QCOMPARE(log[0].text(QStringLiteral("types")), QStringLiteral("人员信息"));
        QCOMPARE(log[0].text(QStringLiteral("doin")), QStringLiteral("修改密码"));
        QCOMPARE(log[0].text(QStringLiteral("texts")), QStringLiteral("[王二]修改登录密码"));
    }
}

void TestOperatorGuard::operatorChangesLogThemselves_data()
{
    // Each change of an operator writes one log row under the bound
    // operator (A01), with the detail the dialog sent, or the same words
    // made from the row when it sent none. A refusal writes nothing.
    QTest::addColumn<QString>("call"); // add, edit, delete, or "add taken" (a refusal)
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("doin");
    QTest::addColumn<QString>("texts");

    QTest::newRow("add, detail sent") << "add" << "新增工号:N01,姓名:新人,职务: 站长 " << "新增员工"
                                      << "新增工号:N01,姓名:新人,职务: 站长 ";
    QTest::newRow("add, no detail") << "add" << "" << "新增员工" << "新增工号:N01,姓名:新人,职务:站长";
    QTest::newRow("edit, detail sent") << "edit" << "原工号:E01" << "修改信息" << "原工号:E01";
    QTest::newRow("edit, no detail") << "edit" << "" << "修改信息"
                                     << "原工号:E01,姓名:张三,职务:会计,现修改为工号:E01,姓名:张三丰,职务:所长";
    QTest::newRow("delete, detail sent") << "delete" << "删除工号:E01" << "删除人员" << "删除工号:E01";
    QTest::newRow("delete, no detail") << "delete" << "" << "删除人员" << "删除工号:E01,姓名:张三,职务:会计的员工信息";
    QTest::newRow("add refused") << "add taken" << "" << "" << "";
}

void TestOperatorGuard::operatorChangesLogThemselves()
{
    QFETCH(QString, call);
    QFETCH(QString, sent);
    QFETCH(QString, doin);
    QFETCH(QString, texts);
    Guard g;
    g.owner().exec(QStringLiteral("insert into bx_manager (mnum, mname, mzw) values ('E01', '张三', '会计')"));
    const QString mid = g.owner().queryOne(QStringLiteral("select mid::text as m from bx_manager where mnum = 'E01'"))
                            ->text(QStringLiteral("m"));
    const QString rights(27, u'1');
    Database &db = g.cat.db(); // bound as A01, an administrator
    ProcResult r;
    if (call == QLatin1String("add"))
        r = db.callProc(QStringLiteral("operator_add"),
                        {QStringLiteral(" N01 "), QStringLiteral(" 新人"), QStringLiteral(" 站长 "), digest(QStringLiteral("new01")),
                         rights, sent});
    else if (call == QLatin1String("add taken"))
        r = db.callProc(QStringLiteral("operator_add"),
                        {QStringLiteral("e01"), QStringLiteral("重号"), QString(), digest(QStringLiteral("new01")), rights});
    else if (call == QLatin1String("edit"))
        r = db.callProc(QStringLiteral("operator_edit"),
                        {mid, QStringLiteral("张三丰 "), QStringLiteral("所长"), QString(), rights, sent});
    else
        r = db.callProc(QStringLiteral("operator_delete"), {mid, sent});
    QCOMPARE(r.ok(), !doin.isEmpty());

    QStringList rows;
    for (const Row &l : g.owner().query(QStringLiteral("select mnum, types, doin, texts from wa_record order by rid")))
        rows << QStringList{l.raw(QStringLiteral("mnum")), l.raw(QStringLiteral("types")), l.raw(QStringLiteral("doin")),
                            l.raw(QStringLiteral("texts"))}
                    .join(u'|');
    QCOMPARE(rows, doin.isEmpty() ? QStringList{}
                                  : QStringList{QStringLiteral("A01|管理人员设置|") + doin + u'|' + texts});
}

QTEST_MAIN(TestOperatorGuard)
#include "test_operator_guard.moc"
