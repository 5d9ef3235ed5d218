// No binding, password check or change of an operator waits on another
// session of the programs' login. A second session keeps a transaction open
// holding what the desk's paths could meet: a binding that tidies rows of
// ended backends, a failed check or binding of an administrator who had no
// failure yet, a failed change of one's own password, an operator's log row
// not yet committed. Meanwhile a workstation binds, checks passwords, edits,
// adds and deletes operators and changes a password; its lock_timeout is
// small, so a wait on the holder fails the call instead of hanging. The one
// wait that cannot be avoided (deleting the very operator whom the held
// transaction refers to) ends within that bound with the workstations' text
// for data in use elsewhere, having changed nothing, and succeeds once the
// holder has ended. And the programs' role itself can lock none of the
// tables or rows these paths take.
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include "common/text.h"

#include <QtTest>

using testsupport::TestCatalog;

namespace {

const QString kInUse = QStringLiteral("数据正被其他工作站占用,本次操作没有保存,请稍后再试!");
// The bound of a wait here: a call that waited on the holder fails after it.
const QString kLockTimeout = QStringLiteral("500ms");

QString digest(const QString &password)
{
    return text::passwordDigest(password);
}

// Rights text of the operators dialog with the given rights set.
QString rightsText(const QList<int> &rights)
{
    QString t(27, u'0');
    for (int n : rights)
        t[n - 1] = u'1';
    return t;
}

// A catalog with the fixture's administrator A01, a second administrator
// AD2, a right-3 operator R3 and an operator C01 without rights (all with
// the fixture's password), and on demand bindings left by two ended
// backends: one of A01 under the process id the workstation's session now
// has, one of AD2.
struct Desk {
    TestCatalog cat;
    Database desk{QStringLiteral("waits-desk")};   // the administrator's workstation
    Database probe{QStringLiteral("waits-probe")}; // the login server's checks, bound to no one
    Database other{QStringLiteral("waits-other")}; // the held operator's own workstation
    qint64 deskPid = 0;

    Desk()
    {
        Database &o = cat.owner();
        o.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass, mck3, mck21, mck23) values "
                              "('AD2', '管理二', ?, 0, 1, 1), ('R3', '修改员', ?, 1, 0, 0), ('C01', '收费员', ?, 0, 0, 0)"),
               {testsupport::testPasswordDigest(), testsupport::testPasswordDigest(), testsupport::testPasswordDigest()});
        for (Database *db : {&desk, &probe, &other})
            if (!db->open(cat.params()))
                qFatal("cannot open a connection of the programs' role");
        deskPid = desk.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
    }
    // Bindings as backends that ended without closing leave them (any
    // binding tidies them away).
    void leaveEndedBindings()
    {
        const QString ended = QStringLiteral("insert into operator_session (pid, backend_start, mid) "
                                             "select ?, clock_timestamp() - interval '1 day', mid "
                                             "from bx_manager where mnum = ?");
        cat.owner().exec(ended, {deskPid, QStringLiteral("A01")});
        cat.owner().exec(ended, {-1, QStringLiteral("AD2")});
    }
    qint64 mid(const QString &number)
    {
        const auto r = cat.owner().queryOne(QStringLiteral("select mid from bx_manager where mnum = ?"), {number});
        return r ? r->integer(QStringLiteral("mid")) : 0;
    }
    int deletionsLogged(const QString &number)
    {
        return int(cat.owner()
                       .queryOne(QStringLiteral("select count(*) as n from wa_record "
                                                "where types = '管理人员设置' and doin = '删除人员' and texts like ?"),
                                 {QStringLiteral("删除工号:") + number + QStringLiteral(",%")})
                       ->integer(QStringLiteral("n")));
    }
    // Bindings whose backend has ended.
    int endedBindings()
    {
        return int(cat.owner()
                       .queryOne(QStringLiteral("select count(*) as n from operator_session s where not exists "
                                                "(select 1 from pg_stat_activity a "
                                                " where a.pid = s.pid and a.backend_start = s.backend_start)"))
                       ->integer(QStringLiteral("n")));
    }
};

// The first column of statement sql's answer as text; a failure (a wait
// that gave up: SQLSTATE 55P03) as "DbError" with its state and message.
QString ask(const Database &db, const QString &sql, const QVariantList &args = {})
{
    try {
        const auto r = db.queryOne(sql, args);
        return r ? r->value(0).toString() : QStringLiteral("(no row)");
    } catch (const DbError &e) {
        return QStringLiteral("DbError %1: %2").arg(e.sqlState(), e.message());
    }
}

QString open(const Database &db, const QString &number, const QString &d)
{
    return ask(db, QStringLiteral("select errs from operator_session_open(?, ?)"), {number, d});
}

QString loginOk(const Database &db, const QString &number, const QString &d)
{
    return ask(db, QStringLiteral("select operator_login_ok(?, ?)::text"), {number, d});
}

} // namespace

class TestSessionWaits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void deskNeverWaitsOnAHolder_data();
    void deskNeverWaitsOnAHolder();
    void roleLocksNothingTheDeskTakes_data();
    void roleLocksNothingTheDeskTakes();
};

void TestSessionWaits::deskNeverWaitsOnAHolder_data()
{
    // What the holder keeps open, as statements of its transaction
    // ("?wrong": a wrong password's digest); bound: the holder is bound as
    // R3 (a right-3 operator) first, else bound to no one.
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("heldOperator"); // whom the held transaction refers to
    QTest::addColumn<bool>("deleteWaits");     // deleting him must wait for the holder

    const QString tidying = QStringLiteral("select * from operator_session_open('ZZZZZ', 'x')");
    const QString check = QStringLiteral("select operator_login_ok('AD2', ?wrong)");
    const QString binding = QStringLiteral("select * from operator_session_open('AD2', ?wrong)");
    for (bool bound : {false, true}) {
        const char *who = bound ? "bound R3: " : "unbound: ";
        // The ended backends' bindings it tidied, one of them AD2's.
        QTest::addRow("%sa binding that tidied ended backends' bindings", who)
            << bound << QStringList{tidying} << "AD2" << true;
        // AD2 holds right 23 and had no failure row.
        QTest::addRow("%sa failed check of an administrator", who) << bound << QStringList{check} << "AD2" << true;
        QTest::addRow("%sa failed binding of an administrator", who) << bound << QStringList{binding} << "AD2" << true;
    }
    QTest::newRow("bound R3: a failed change of his own password")
        << true << QStringList{QStringLiteral("select operator_set_password('R3', ?wrong, md5('new'))")} << "R3" << true;
    QTest::newRow("bound R3: his log row, not yet committed")
        << true
        << QStringList{QStringLiteral("lock table wa_record in row exclusive mode"),
                       QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) "
                                      "values ('', 'R3', '人员信息', '登录', 'held')")}
        << "R3" << false;
}

void TestSessionWaits::deskNeverWaitsOnAHolder()
{
    QFETCH(bool, bound);
    QFETCH(QStringList, held);
    QFETCH(QString, heldOperator);
    QFETCH(bool, deleteWaits);
    Desk d;
    const QString right = testsupport::testPasswordDigest();
    const QString wrong = digest(QStringLiteral("wrong"));
    const QString p2 = digest(QStringLiteral("second"));
    const QString p3 = digest(QStringLiteral("third"));
    const QString heldRights = heldOperator == QLatin1String("AD2") ? rightsText({21, 23}) : rightsText({3});

    Database holder(QStringLiteral("waits-holder"));
    QVERIFY(holder.open(d.cat.params()));
    if (bound)
        testsupport::bindOperator(holder, QStringLiteral("R3"));
    d.leaveEndedBindings();
    holder.begin();
    for (QString sql : held) {
        QVariantList args;
        if (sql.contains(QLatin1String("?wrong"))) {
            sql.replace(QLatin1String("?wrong"), QLatin1String("?"));
            args << wrong;
        }
        holder.query(sql, args);
    }

    // Every call below fails rather than wait longer than the bound.
    for (Database *db : {&d.desk, &d.probe, &d.other})
        db->exec(QStringLiteral("set lock_timeout = '%1'").arg(kLockTimeout));

    // Binding: the administrator at the desk, and the held operator at his own.
    QCOMPARE(open(d.desk, QStringLiteral("A01"), right), QStringLiteral("0"));
    QCOMPARE(open(d.other, heldOperator, right), QStringLiteral("0"));
    // Checks, the login server's way.
    QCOMPARE(loginOk(d.probe, QStringLiteral("A01"), right), QStringLiteral("true"));
    QCOMPARE(loginOk(d.probe, heldOperator, right), QStringLiteral("true"));
    QCOMPARE(loginOk(d.probe, QStringLiteral("C01"), wrong), QStringLiteral("false"));

    // Edits: the held operator's password reset (the way back from a
    // lock-out), another operator's rights, the second administrator's
    // right 23 taken away and given back.
    auto edit = [&](const QString &number, const QString &newDigest, const QString &rights) {
        return ask(d.desk, QStringLiteral("select errs || '|' || rt from operator_edit(?, ?, ?, ?, ?)"),
                   {QString::number(d.mid(number)), QStringLiteral("名字"), QString(), newDigest, rights});
    };
    auto remove = [&](qint64 mid) {
        return ask(d.desk, QStringLiteral("select errs || '|' || rt from operator_delete(?)"), {QString::number(mid)});
    };
    QCOMPARE(edit(heldOperator, p2, heldRights), QStringLiteral("0|1"));
    QCOMPARE(edit(QStringLiteral("C01"), QString(), rightsText({10})), QStringLiteral("0|1"));
    QCOMPARE(edit(QStringLiteral("AD2"), QString(), rightsText({21})), QStringLiteral("0|1"));
    QCOMPARE(edit(QStringLiteral("AD2"), QString(), rightsText({21, 23})), QStringLiteral("0|1"));
    // The held operator changes his own password at his workstation.
    QCOMPARE(ask(d.other, QStringLiteral("select operator_set_password(?, ?, ?)"), {heldOperator, p2, p3}),
             QStringLiteral("1"));
    QCOMPARE(loginOk(d.probe, heldOperator, p3), QStringLiteral("true"));
    // An operator added, another deleted.
    QCOMPARE(ask(d.desk, QStringLiteral("select errs from operator_add(?, ?, ?, ?, ?)"),
                 {QStringLiteral("N01"), QStringLiteral("新员工"), QString(), p2, rightsText({2})}),
             QStringLiteral("0"));
    QCOMPARE(remove(d.mid(QStringLiteral("C01"))), QStringLiteral("0|1"));

    // Deleting the operator the held transaction refers to.
    const qint64 heldMid = d.mid(heldOperator);
    if (deleteWaits) {
        QCOMPARE(remove(heldMid), kInUse + QStringLiteral("|0"));
        QCOMPARE(d.mid(heldOperator), heldMid);
        QCOMPARE(d.deletionsLogged(heldOperator), 0);
        // The session goes on, and once the holder has ended the delete is made.
        QCOMPARE(ask(d.desk, QStringLiteral("select session_operator()")), QStringLiteral("A01"));
        holder.rollback();
        QCOMPARE(remove(heldMid), QStringLiteral("0|1"));
    } else {
        QCOMPARE(remove(heldMid), QStringLiteral("0|1"));
        holder.rollback();
    }
    QCOMPARE(d.mid(heldOperator), 0);
    QCOMPARE(d.deletionsLogged(heldOperator), 1);
    QCOMPARE(d.deletionsLogged(QStringLiteral("C01")), 1);
    QCOMPARE(ask(d.desk, QStringLiteral("select errs from operator_session_close()")), QStringLiteral("0"));

    // What the holder left is tidied by the next binding.
    QCOMPARE(open(d.desk, QStringLiteral("A01"), right), QStringLiteral("0"));
    QCOMPARE(d.endedBindings(), 0);
    QCOMPARE(ask(d.desk, QStringLiteral("select session_operator()")), QStringLiteral("A01"));
    QNW_VERIFY_LEDGER(d.cat.db());
}

void TestSessionWaits::roleLocksNothingTheDeskTakes_data()
{
    // The tables a binding, a password check or a change of an operator
    // reads or writes. The role may read some of them and add log rows
    // (which locks nothing those paths take); it may lock none of them
    // against a write, nor lock any of their rows.
    QTest::addColumn<QString>("table");
    for (const char *t : {"bx_manager", "operator_session", "operator_rights", "operator_guard",
                          "operator_guard_bucket", "operator_guard_reset", "catalog_clock", "wa_record"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TestSessionWaits::roleLocksNothingTheDeskTakes()
{
    QFETCH(QString, table);
    TestCatalog cat;
    Database unbound(QStringLiteral("waits-unbound"));
    QVERIFY(unbound.open(cat.params()));
    for (Database *db : {&unbound, &cat.db()}) {
        for (const QString &sql : {QStringLiteral("lock table %1 in share mode"),
                                   QStringLiteral("lock table %1 in exclusive mode"),
                                   QStringLiteral("lock table %1 in access exclusive mode"),
                                   QStringLiteral("select 1 from %1 limit 1 for key share")}) {
            const QString statement = sql.arg(table);
            db->begin();
            QString state;
            try {
                db->query(statement);
            } catch (const DbError &e) {
                state = e.sqlState();
            }
            db->rollback();
            QVERIFY2(state == QLatin1String("42501"), qPrintable(statement + QStringLiteral(": ") + state));
        }
    }
}

QTEST_MAIN(TestSessionWaits)
#include "test_session_waits.moc"
