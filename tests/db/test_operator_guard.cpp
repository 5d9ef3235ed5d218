// Passwords cannot be guessed through the catalog: failed checks are counted
// per operator by every function that checks a password, 10 within 10
// minutes lock the operator out (the right password too) until 10 minutes
// after his last failure, with one row in the operation log; the count holds
// whatever the caller's transaction does, and no check waits on another
// session. An administrator's new password lets a locked-out operator in at
// once. The counting makes no database object per operator. And every
// change of an operator or of a password writes its own log row.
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
    // Op2's failures counted, as his row and his bucket's row hold them
    // (failures whose check did not commit its count are the bucket's).
    qint64 counted()
    {
        return owner().queryOne(QStringLiteral("select coalesce(cardinality(g.fails), 0) + cardinality(b.fails) as n "
                                               "from bx_manager m join operator_guard_bucket b on b.bucket = m.mid % 256 "
                                               "left join operator_guard g on g.mid = m.mid where m.mnum = 'Op2'"))
            ->integer(QStringLiteral("n"));
    }
    QString mid(const QString &number)
    {
        return owner().queryOne(QStringLiteral("select mid::text as m from bx_manager where mnum = ?"), {number})
            ->text(QStringLiteral("m"));
    }
    // Adds operators C0000 ... (n of them, with the fixture's password) in
    // one statement, as a large catalog or the presence benchmark does.
    void addOperators(int n)
    {
        owner().exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass) "
                                    "select 'C' || lpad(i::text, 4, '0'), '员工' || i, ? from generate_series(0, ? - 1) i"),
                     {testsupport::testPasswordDigest(), n});
    }
    // Relations and functions of the catalog: what operators could make.
    QString objects()
    {
        return owner().queryOne(QStringLiteral("select (select count(*) from pg_class) || '/' || (select count(*) from pg_proc) as n"))
            ->text(QStringLiteral("n"));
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
    void rightPasswordWritesNothing();
    void checkInProgressBlocksNoOne_data();
    void checkInProgressBlocksNoOne();
    void operatorsInAnyNumber();
    void administratorLetsHimBackIn_data();
    void administratorLetsHimBackIn();
    void lockOutNamesTheLoginServersSender();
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

void TestOperatorGuard::rightPasswordWritesNothing()
{
    // The right password of an operator with nothing new to count is only
    // read: the transaction it runs in is given no transaction id. That holds
    // after his own failure too; a wrong password is written.
    Guard g;
    // "answer/wrote" of one check in a transaction of its own.
    const auto check = [&](const QString &number, const QString &d) {
        g.probe.exec(QStringLiteral("begin"));
        const bool ok = g.loginOk(number, d);
        const bool wrote = !g.probe.queryOne(QStringLiteral("select txid_current_if_assigned() is null as none"))
                                ->flag(QStringLiteral("none"));
        g.probe.exec(QStringLiteral("commit"));
        return QStringLiteral("%1/%2").arg(ok ? u"ok" : u"refused", wrote ? u"wrote" : u"read");
    };
    const QString right = testsupport::testPasswordDigest();
    QCOMPARE(check(QStringLiteral("Op2"), right), QStringLiteral("ok/read"));
    QCOMPARE(check(QStringLiteral("a01"), right), QStringLiteral("ok/read"));
    QCOMPARE(check(QStringLiteral("Op2"), digest(QStringLiteral("wrong"))), QStringLiteral("refused/wrote"));
    QCOMPARE(g.counted(), 1);
    QCOMPARE(check(QStringLiteral("Op2"), right), QStringLiteral("ok/read"));
    QCOMPARE(check(QStringLiteral("A01"), right), QStringLiteral("ok/read"));
}

void TestOperatorGuard::checkInProgressBlocksNoOne_data()
{
    // What a session holds in a transaction it keeps open: failed checks,
    // each "N:number" (number "*": every operator of the catalog, 1,002).
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("op2Admitted"); // Op2's right password, meanwhile
    QTest::addColumn<int>("lockOuts");     // once the holder has rolled back and a check committed

    QTest::newRow("a failure of every operator") << "1:*" << true << 0;
    QTest::newRow("nine of Op2") << "9:Op2" << true << 0;
    QTest::newRow("ten of Op2") << "10:Op2" << false << 1;
    QTest::newRow("ten of Op2, one of every operator") << "10:Op2, 1:*" << false << 1;
}

void TestOperatorGuard::checkInProgressBlocksNoOne()
{
    // Failed checks whose transaction stays open hold rows of the counting:
    // other checks never wait on them (a wait fails here at once instead of
    // hanging) and never fail because of them; what they failed counts at
    // once, and still counts when their transaction rolls back.
    QFETCH(QString, held);
    QFETCH(bool, op2Admitted);
    QFETCH(int, lockOuts);
    Guard g;
    g.addOperators(1000);
    Database holder(QStringLiteral("guard-holder"));
    QVERIFY(holder.open(g.cat.params()));
    holder.begin();
    for (const QString &item : held.split(QStringLiteral(", "))) {
        const QStringList nw = item.split(u':');
        const QString sql = nw[1] == QLatin1String("*")
                                ? QStringLiteral("select bool_or(operator_login_ok(mnum, md5('wrong' || i))) as ok "
                                                 "from bx_manager, generate_series(1, ?) i")
                                : QStringLiteral("select bool_or(operator_login_ok(?, md5('wrong' || i))) as ok "
                                                 "from generate_series(1, ?) i");
        const QVariantList args = nw[1] == QLatin1String("*") ? QVariantList{nw[0].toInt()} : QVariantList{nw[1], nw[0].toInt()};
        QVERIFY(!holder.queryOne(sql, args)->flag(QStringLiteral("ok")));
    }
    g.probe.exec(QStringLiteral("set lock_timeout = '100ms'"));
    const QString right = testsupport::testPasswordDigest();
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(g.loginOk(QStringLiteral("Op2"), right), op2Admitted);
        QVERIFY(g.loginOk(QStringLiteral("A01"), right));
        QVERIFY(g.loginOk(QStringLiteral("C0517"), right));
        QVERIFY(!g.loginOk(QStringLiteral("C0002"), digest(QStringLiteral("wrong again"))));
    }
    Database desk(QStringLiteral("guard-desk"));
    QVERIFY(desk.open(g.cat.params()));
    desk.exec(QStringLiteral("set lock_timeout = '100ms'"));
    QCOMPARE(desk.callProc(QStringLiteral("operator_session_open"), {QStringLiteral("A01"), right}).errs,
             QStringLiteral("0"));
    QVERIFY(g.lockOuts().isEmpty());
    holder.rollback();
    QCOMPARE(g.loginOk(QStringLiteral("Op2"), right), op2Admitted);
    QVERIFY(g.loginOk(QStringLiteral("C0517"), right));
    QCOMPARE(g.lockOuts().size(), lockOuts);
}

void TestOperatorGuard::operatorsInAnyNumber()
{
    // A thousand operators added in one statement make no database object,
    // and one of them is locked out as any operator is.
    Guard g;
    const QString before = g.objects();
    g.addOperators(1000);
    QCOMPARE(g.objects(), before);
    const QString right = testsupport::testPasswordDigest();
    for (int i = 0; i < 10; ++i)
        QVERIFY(!g.loginOk(QStringLiteral("c0777"), digest(QStringLiteral("guess%1").arg(i))));
    QVERIFY(!g.loginOk(QStringLiteral("C0777"), right));
    for (const char *other : {"C0776", "C0778", "C0521", "A01", "Op2"})
        QVERIFY2(g.loginOk(QLatin1String(other), right), other);
    QCOMPARE(g.lockOuts().size(), 1);
    QVERIFY(g.lockOuts().first().endsWith(QStringLiteral("|C0777|人员信息|[员工777]工号C0777在10分钟内密码错误10次,已锁定;"
                                                         "最后一次错误10分钟后自动解锁")));
    QCOMPARE(g.objects(), before);
}

void TestOperatorGuard::administratorLetsHimBackIn_data()
{
    // How Op2 was locked out: by checks that committed, or by checks rolled
    // back (counted for his whole bucket, whose operators are then unknown).
    QTest::addColumn<bool>("rolledBack");
    // The administrator's edit: a new password, or none (the password kept).
    QTest::addColumn<bool>("newPassword");
    QTest::newRow("committed failures, new password") << false << true;
    QTest::newRow("rolled-back failures, new password") << true << true;
    QTest::newRow("committed failures, password kept") << false << false;
}

void TestOperatorGuard::administratorLetsHimBackIn()
{
    // An administrator who sets a locked-out operator's password (the
    // operators dialog, operator_edit) lets him in at once with it; later
    // failures count afresh and lock him out again.
    QFETCH(bool, rolledBack);
    QFETCH(bool, newPassword);
    Guard g;
    g.clockAt(at(QStringLiteral("0:00")));
    for (int i = 0; i < 10; ++i) {
        if (rolledBack)
            g.probe.begin();
        QVERIFY(!g.loginOk(QStringLiteral("Op2"), digest(QStringLiteral("guess%1").arg(i))));
        if (rolledBack)
            g.probe.rollback();
    }
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest()));
    g.clockAt(at(QStringLiteral("2:00")));
    const QString next = digest(QStringLiteral("next1"));
    const ProcResult r = g.cat.db().callProc(QStringLiteral("operator_edit"),
                                             {g.mid(QStringLiteral("Op2")), QStringLiteral("王二"), QString(),
                                              newPassword ? next : QString(), QStringLiteral("1")});
    QCOMPARE(r.errs, QStringLiteral("0"));
    g.clockAt(at(QStringLiteral("2:30")));
    QCOMPARE(g.loginOk(QStringLiteral("Op2"), next), newPassword);
    if (!newPassword) {
        QVERIFY(!g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest()));
        return;
    }
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), testsupport::testPasswordDigest())); // the old one: a failure
    QVERIFY(g.loginOk(QStringLiteral("Op2"), next));
    for (int i = 0; i < 8; ++i)
        QVERIFY(!g.loginOk(QStringLiteral("Op2"), digest(QStringLiteral("again%1").arg(i))));
    QVERIFY(g.loginOk(QStringLiteral("Op2"), next)); // nine since the new password
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), digest(QStringLiteral("tenth"))));
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), next));
    QCOMPARE(g.lockOuts().size(), 2);
    g.clockAt(at(QStringLiteral("12:40")));
    QVERIFY(g.loginOk(QStringLiteral("Op2"), next));
}

void TestOperatorGuard::lockOutNamesTheLoginServersSender()
{
    // The login server passes the address a login came from: the lock-out
    // row names it. Other callers pass none.
    Guard g;
    for (int i = 0; i < 10; ++i)
        QVERIFY(!g.probe.queryOne(QStringLiteral("select operator_login_ok('OP2', ?, ?) as ok"),
                                  {digest(QStringLiteral("guess%1").arg(i)), QStringLiteral("192.168.7.21")})
                     ->flag(QStringLiteral("ok")));
    QCOMPARE(g.lockOuts().size(), 1);
    QVERIFY2(g.lockOuts().first().endsWith(kLockedText + QStringLiteral("(来自192.168.7.21)")), qPrintable(g.lockOuts().first()));
}

void TestOperatorGuard::unknownNumbersAndTheProgramsRole()
{
    Guard g;
    // Guessing at numbers no operator has makes nothing, and neither does
    // deleting one; his rows go with him.
    const QString before = g.objects();
    auto rows = [&] {
        return g.owner().queryOne(QStringLiteral("select (select count(*) from operator_guard) || '/' || "
                                                 "(select count(*) from operator_guard_reset) || '/' || "
                                                 "(select count(*) from operator_guard_bucket) || '/' || "
                                                 "(select sum(pg_sequence_last_value(count_reg)) from operator_guard_bucket) as n"))
            ->text(QStringLiteral("n"));
    };
    const QString rowsBefore = rows();
    for (int i = 0; i < 30; ++i)
        QVERIFY(!g.loginOk(QStringLiteral("N%1").arg(i), digest(QStringLiteral("x"))));
    QCOMPARE(g.objects(), before);
    QCOMPARE(rows(), rowsBefore);
    QVERIFY(g.lockOuts().isEmpty());
    QVERIFY(!g.loginOk(QStringLiteral("Op2"), digest(QStringLiteral("x"))));
    g.owner().exec(QStringLiteral("insert into operator_guard_reset (mid, cleared_at) "
                                  "select mid, now() from bx_manager where mnum = 'Op2'"));
    g.owner().exec(QStringLiteral("delete from bx_manager where mnum = 'Op2'"));
    QCOMPARE(g.objects(), before);
    QCOMPARE(g.owner().queryOne(QStringLiteral("select count(*) as n from operator_guard g "
                                               "where not exists (select 1 from bx_manager m where m.mid = g.mid)"))
                 ->integer(QStringLiteral("n")),
             0);
    QCOMPARE(g.owner().queryOne(QStringLiteral("select count(*) as n from operator_guard_reset"))->integer(QStringLiteral("n")), 0);

    // The programs' role reads none of it, writes none of it, and reaches
    // the check only through the functions that answer it.
    QVERIFY(!g.loginOk(QStringLiteral("A01"), digest(QStringLiteral("x"))));
    const qint64 mid = g.probe.queryOne(QStringLiteral("select mid from bx_manager where mnum = 'A01'"))
                           ->integer(QStringLiteral("mid"));
    const qint64 bucket = mid % 256;
    for (const QString &sql :
         {QStringLiteral("select * from operator_guard"),
          QStringLiteral("update operator_guard set fails = '{}', locked_until = null"),
          QStringLiteral("delete from operator_guard"),
          QStringLiteral("select * from operator_guard_bucket"),
          QStringLiteral("update operator_guard_bucket set seen = 0, fails = '{}', locked_until = null"),
          QStringLiteral("select * from operator_guard_reset"),
          QStringLiteral("insert into operator_guard_reset values (%1, now())").arg(mid),
          QStringLiteral("select last_value from operator_guard_count_%1").arg(bucket),
          QStringLiteral("select setval('operator_guard_count_%1', 0)").arg(bucket),
          QStringLiteral("select setval('operator_guard_last_%1', 0)").arg(bucket),
          QStringLiteral("select pg_sequence_last_value('operator_guard_count_%1')").arg(bucket),
          QStringLiteral("select operator_check('A01', 'x')"),
          QStringLiteral("select operator_guard_clear(%1)").arg(mid),
          QStringLiteral("select operator_guard_log(%1, now(), 'x')").arg(mid),
          QStringLiteral("select * from operator_guard_step('{}', null, null, now(), 1)"),
          QStringLiteral("select operator_guard_refuses(null, null, '{}', null, now())"),
          QStringLiteral("select * from operator_guard_cleared('{}', null, null, now())"),
          QStringLiteral("drop sequence operator_guard_count_%1").arg(bucket)})
        QVERIFY_THROWS_EXCEPTION(DbError, g.probe.exec(sql));
    QCOMPARE(g.owner().queryOne(QStringLiteral("select cardinality(fails) as n from operator_guard where mid = ?"), {mid})
                 ->integer(QStringLiteral("n")),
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
