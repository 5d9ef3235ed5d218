// A connection that loses its database session (the server ended it, as on a
// restart): it is opened again once and bound again; a statement sent after
// the loss goes to the new session, a read whose session went while it ran
// is repeated, a write never is, and nothing is reopened or repeated inside a
// transaction.
#include "common/database.h"
#include "tests/support/testdb.h"

#include <QtTest>

using testsupport::TestCatalog;

namespace {

// Ends every session of the catalog on the server and waits until they are
// gone, as a database restart does.
void killSessions(const QString &catalog)
{
    const QString db = catalog.toLower();
    testsupport::adminExec(QStringLiteral("select pg_terminate_backend(pid, 20000) from pg_stat_activity "
                                          "where datname = '%1' and pid <> pg_backend_pid()")
                               .arg(db));
}

int count(TestCatalog &cat, const QString &table)
{
    // Made here, never typed.
    return int(cat.db().queryOne(QStringLiteral("select count(*) as n from %1").arg(table))->integer(QStringLiteral("n")));
}

// A catalog with a table the probe functions write to, the functions
// themselves, and a connection under test that reopens after a loss and binds
// its new session to the test's operator, as the client does. The test's own
// connection reopens too, since every session of the catalog is ended.
//   probe_write(n)  writes a row;
//   probe_peek()    only reads (marked stable): the rows written;
//   probe_die(n)    writes a row, counts its run on probe_runs (kept whatever
//                   happens to the transaction) and ends its own session;
//   probe_read(n)   only reads (marked stable) and counts its runs the same
//                   way; the first run ends its own session.
struct Lab {
    TestCatalog cat;
    Database db{QStringLiteral("under-test")};
    Lab()
    {
        cat.db().setReopenOnLoss(true);
        // Created as the administrator: the programs' role makes no objects.
        testsupport::adminExec(QStringLiteral(
            "create table probe_log (id serial primary key, note text);"
            "grant select, insert, update, delete on probe_log to public;"
            "grant usage on sequence probe_log_id_seq to public;"
            "create sequence probe_runs;"
            "grant select, usage on sequence probe_runs to public;"
            "create function probe_write(n text) returns table (errs text, rt integer) language plpgsql as $$ "
            "begin insert into probe_log (note) values (n); return query select '0'::text, 1; end $$;"
            "create function probe_peek() returns table (errs text, rt integer) language sql stable as $$ "
            "select '0'::text, count(*)::integer from probe_log $$;"
            // (security definer: the programs' role may not end a session,
            // not even its own)
            "create function probe_die(n text) returns table (errs text, rt integer) language plpgsql "
            "security definer set search_path = public, pg_temp as $$ "
            "begin insert into probe_log (note) values (n); perform nextval('probe_runs'); "
            "perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(30); "
            "return query select '0'::text, 1; end $$;"
            "create function probe_read(n text) returns table (errs text, rt integer) language plpgsql stable "
            "security definer set search_path = public, pg_temp as $$ "
            "begin if nextval('probe_runs') = 1 then perform pg_terminate_backend(pg_backend_pid()); "
            "perform pg_sleep(30); end if; return query select n, 2; end $$;"
            "grant execute on function probe_write(text), probe_peek(), probe_die(text), probe_read(text) to public"),
            cat.name());
        if (!testsupport::openBound(db, cat.params()))
            qFatal("cannot open the test catalog");
        db.setReopenOnLoss(true);
        db.setAfterReopen([this] { testsupport::bindOperator(db, cat.testOperator().number); });
    }

    // How often probe_die and probe_read ran.
    qint64 runs()
    {
        return cat.db().queryOne(QStringLiteral("select case when is_called then last_value else 0 end as n from probe_runs"))
            ->integer(QStringLiteral("n"));
    }
};

// The kind of the DbError f throws; Failed with a test failure when it
// throws none.
DbError::Kind kindOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const DbError &e) {
        return e.kind();
    }
    qWarning("no DbError thrown");
    return DbError::Kind(-1);
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void plainReads_data();
    void plainReads();
    void readAfterLostSessionSucceeds();
    void eachKindAfterRestart_data();
    void eachKindAfterRestart();
    void writeLostWhileRunningIsNotRepeated_data();
    void writeLostWhileRunningIsNotRepeated();
    void readLostWhileRunningIsRepeated_data();
    void readLostWhileRunningIsRepeated();
    void lossInsideTransaction();
    void beginAfterLostSession();
    void serverStillDown();
    void refreshAfterReopen();
};

void TestReconnect::plainReads_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("plain");
    QTest::newRow("select") << "select mnum, mname from bx_manager where upper(mnum) = upper(?)" << true;
    QTest::newRow("upper case, blanks first") << "  SELECT count(*) AS n FROM wa_record" << true;
    QTest::newRow("server clock") << "select floor(extract(epoch from clock_timestamp()))::bigint as ti" << true;
    QTest::newRow("subquery and exists") << "select a from t where exists (select 1 from u where u.a = t.a) "
                                            "and b in (1, 2)" << true;
    QTest::newRow("cast with precision") << "select sum(x)::numeric(14,2) as s from t" << true;
    QTest::newRow("qualified built-in") << "select pg_catalog.upper(a) from t" << true;
    QTest::newRow("trailing semicolon") << "select 1 as x;" << true;
    QTest::newRow("function name inside a literal") << "select a from t where b = 'pay(1)' and c = ?" << true;
    QTest::newRow("comment") << "select a -- pay(1)\n from t /* nextval('s') */" << true;
    QTest::newRow("escaped literal") << "select a from t where b = E'it\\'s nextval(' and c = 'x''y'" << true;
    QTest::newRow("procedure in from") << "select * from pay_counter(?, ?, ?)" << false;
    QTest::newRow("procedure, schema named") << "select * from public.pay_counter(?)" << false;
    QTest::newRow("function in the select list") << "select pay_counter(?) as r" << false;
    QTest::newRow("quoted function") << "select \"Pay\"(1)" << false;
    QTest::newRow("sequence") << "select nextval('s') as n" << false;
    QTest::newRow("row lock") << "select * from wa_user where usernum = ? for update" << false;
    QTest::newRow("shared row lock") << "select * from wa_user for no key update" << false;
    QTest::newRow("select into") << "select * into copy from t" << false;
    QTest::newRow("insert") << "insert into t (a) values (1)" << false;
    QTest::newRow("update") << "update t set a = 1" << false;
    QTest::newRow("with") << "with d as (delete from t returning 1) select count(*) as rt from d" << false;
    QTest::newRow("two statements") << "select 1; delete from t" << false;
    QTest::newRow("unfinished literal") << "select 'abc" << false;
    QTest::newRow("dollar quoted") << "select $x$ nextval( $x$ as a" << true;
    QTest::newRow("empty") << "" << false;
}

void TestReconnect::plainReads()
{
    QFETCH(QString, sql);
    QFETCH(bool, plain);
    QCOMPARE(sqltext::isPlainRead(sql), plain);
}

void TestReconnect::readAfterLostSessionSucceeds()
{
    QNW_REQUIRE_CLUSTER();
    Lab lab;
    Database plain(QStringLiteral("never-reopens"));
    QVERIFY(testsupport::openBound(plain, lab.cat.params()));
    QVERIFY(lab.db.queryOne(QStringLiteral("select count(*) as n from bx_manager")));
    const qint64 before = lab.db.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));

    killSessions(lab.cat.name());

    // A connection left as it was fails (the loss is real) ...
    QVERIFY_THROWS_EXCEPTION(DbError, plain.queryOne(QStringLiteral("select count(*) as n from bx_manager")));
    QVERIFY(!plain.isOpen());
    // ... the reopening one answers the same read on a new session.
    const auto row = lab.db.queryOne(QStringLiteral("select count(*) as n from bx_manager where upper(mnum) = upper(?)"),
                                     {QStringLiteral("nobody")});
    QVERIFY(row);
    QCOMPARE(row->integer(QStringLiteral("n")), 0);
    QCOMPARE(lab.db.reopenCount(), 1);
    QVERIFY(lab.db.isOpen());
    QVERIFY(lab.db.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p")) != before);

    // Streaming and the server clock go through the same door.
    killSessions(lab.cat.name());
    QList<qint64> got;
    lab.db.each(QStringLiteral("select 1 as g union all select 2 union all select 3"), {},
                [&](const Row &r) { got << r.integer(QStringLiteral("g")); });
    QCOMPARE(got, (QList<qint64>{1, 2, 3}));
    killSessions(lab.cat.name());
    QVERIFY(qAbs(lab.db.serverNow().secsTo(QDateTime::currentDateTime())) < 300);
    QCOMPARE(lab.db.reopenCount(), 3);
}

void TestReconnect::eachKindAfterRestart_data()
{
    // What runs twice, the database restarting in between; writes: the rows
    // of probe_log each run adds.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("written");
    QTest::newRow("plain read") << 0 << 0;
    QTest::newRow("the cash dialog's search (a listing function, streamed)") << 1 << 0;
    QTest::newRow("read function by callProc") << 2 << 0;
    QTest::newRow("write by exec") << 3 << 1;
    QTest::newRow("write function by callProc") << 4 << 1;
    QTest::newRow("write by a prepared statement") << 5 << 1;
    QTest::newRow("write function by query") << 6 << 1;
    QTest::newRow("transaction") << 7 << 2;
    QTest::newRow("catalog write that needs the bound operator") << 8 << 0;
}

void TestReconnect::eachKindAfterRestart()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, kind);
    QFETCH(int, written);
    Lab lab;
    int run = 0;
    const auto act = [&] {
        const QString note = QStringLiteral("run %1").arg(++run);
        switch (kind) {
        case 0:
            QVERIFY(lab.db.queryOne(QStringLiteral("select count(*) as n from probe_log where note <> ?"), {note}));
            break;
        case 1: {
            int rows = 0;
            lab.db.each(QStringLiteral("select usernum, username, watchnum, tel, homework, type0, umoneys "
                                       "from get_money_name(?)"),
                        {QStringLiteral("%nobody%")}, [&rows](const Row &) { ++rows; });
            QCOMPARE(rows, 0);
            break;
        }
        case 2:
            QVERIFY(lab.db.callProc(QStringLiteral("probe_peek")).ok());
            break;
        case 3:
            QCOMPARE(lab.db.exec(QStringLiteral("insert into probe_log (note) values (?)"), {note}), 1);
            break;
        case 4:
            QVERIFY(lab.db.callProc(QStringLiteral("probe_write"), {note}).ok());
            break;
        case 5:
            QCOMPARE(lab.db.queryPrepared(QStringLiteral("insert into probe_log (note) values (?) returning id"), {note}).size(),
                     size_t(1));
            break;
        case 6:
            QVERIFY(lab.db.queryOne(QStringLiteral("select * from probe_write(?)"), {note}));
            break;
        case 7: {
            Transaction t(lab.db);
            lab.db.exec(QStringLiteral("insert into probe_log (note) values (?)"), {note});
            lab.db.exec(QStringLiteral("insert into probe_log (note) values (?)"), {note + QStringLiteral(" too")});
            t.commit();
            break;
        }
        default:
            QCOMPARE(lab.db.exec(QStringLiteral("insert into bx_street (sname) values (?)"), {note}), 1);
            break;
        }
    };
    act();
    QCOMPARE(count(lab.cat, QStringLiteral("probe_log")), written);
    killSessions(lab.cat.name());
    // The first action after the restart works: nothing of it had left when
    // the session was found gone.
    act();
    QCOMPARE(lab.db.reopenCount(), 1);
    QVERIFY(lab.db.isOpen());
    QCOMPARE(count(lab.cat, QStringLiteral("probe_log")), 2 * written);
    QCOMPARE(lab.db.queryOne(QStringLiteral("select session_operator() as m"))->text(QStringLiteral("m")),
             lab.cat.testOperator().number);
    if (kind == 8)
        QCOMPARE(count(lab.cat, QStringLiteral("bx_street")), 2);
}

void TestReconnect::writeLostWhileRunningIsNotRepeated_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("exec") << 0;
    QTest::newRow("procedure by callProc") << 1;
    QTest::newRow("procedure by query") << 2;
    QTest::newRow("procedure by a prepared statement") << 3;
}

void TestReconnect::writeLostWhileRunningIsNotRepeated()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, way);
    Lab lab;
    const QString note = QStringLiteral("lost");
    const auto write = [&] {
        switch (way) {
        case 0:
            lab.db.exec(QStringLiteral("select * from probe_die(?)"), {note});
            break;
        case 1:
            lab.db.callProc(QStringLiteral("probe_die"), {note});
            break;
        case 2:
            lab.db.queryOne(QStringLiteral("select * from probe_die(?)"), {note});
            break;
        default:
            lab.db.queryPrepared(QStringLiteral("select * from probe_die(?)"), {note});
            break;
        }
    };
    // The session goes while the call runs: the failure is reported as one
    // whose outcome is not known, the call is not sent again ...
    QCOMPARE(kindOf(write), DbError::Kind::AnswerLost);
    QCOMPARE(lab.runs(), 1);
    QCOMPARE(count(lab.cat, QStringLiteral("probe_log")), 0);
    // ... and the connection is already open again, and bound, for the next action.
    QCOMPARE(lab.db.reopenCount(), 1);
    QVERIFY(lab.db.isOpen());
    QVERIFY(lab.db.callProc(QStringLiteral("probe_write"), {QStringLiteral("next")}).ok());
    QCOMPARE(lab.db.exec(QStringLiteral("insert into bx_street (sname) values ('next')")), 1);
    QCOMPARE(count(lab.cat, QStringLiteral("probe_log")), 1);
    QCOMPARE(lab.db.reopenCount(), 1);
}

void TestReconnect::readLostWhileRunningIsRepeated_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("callProc") << 0;
    QTest::newRow("query") << 1;
    QTest::newRow("streamed") << 2;
    QTest::newRow("prepared statement") << 3;
}

void TestReconnect::readLostWhileRunningIsRepeated()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, way);
    Lab lab;
    const QString sql = QStringLiteral("select errs, rt from probe_read(?)");
    const QVariantList args{QStringLiteral("answer")};
    QString answer;
    switch (way) {
    case 0:
        answer = lab.db.callProc(QStringLiteral("probe_read"), args).errs;
        break;
    case 1:
        answer = lab.db.queryOne(sql, args)->text(QStringLiteral("errs"));
        break;
    case 2:
        lab.db.each(sql, args, [&answer](const Row &r) { answer += r.text(QStringLiteral("errs")); });
        break;
    default:
        answer = lab.db.queryPrepared(sql, args).at(0).text(QStringLiteral("errs"));
        break;
    }
    // The catalog marks it stable: it ran again, once, on the new session.
    QCOMPARE(answer, QStringLiteral("answer"));
    QCOMPARE(lab.runs(), 2);
    QCOMPARE(lab.db.reopenCount(), 1);
}

void TestReconnect::lossInsideTransaction()
{
    QNW_REQUIRE_CLUSTER();
    Lab lab;
    {
        Transaction t(lab.db);
        lab.db.exec(QStringLiteral("insert into probe_log (note) values ('in transaction')"));
        QVERIFY(lab.db.inTransaction());
        killSessions(lab.cat.name());
        // Neither repeated nor reopened: the rest of the transaction would
        // otherwise run on a session without its first half.
        // Nothing of the transaction stays: every failure says nothing was
        // done.
        QCOMPARE(kindOf([&] { lab.db.queryOne(QStringLiteral("select count(*) as n from probe_log")); }),
                 DbError::Kind::NotSent);
        QCOMPARE(kindOf([&] { lab.db.exec(QStringLiteral("insert into probe_log (note) values ('after')")); }),
                 DbError::Kind::NotSent);
        QCOMPARE(lab.db.reopenCount(), 0);
        QVERIFY(!lab.db.isOpen());
        QCOMPARE(kindOf([&] { t.commit(); }), DbError::Kind::NotSent);
    }
    QVERIFY(!lab.db.inTransaction());
    QCOMPARE(count(lab.cat, QStringLiteral("probe_log")), 0);
    // The next action after the transaction opens a new session.
    QCOMPARE(lab.db.queryOne(QStringLiteral("select count(*) as n from probe_log"))->integer(QStringLiteral("n")), 0);
    QCOMPARE(lab.db.reopenCount(), 1);
    lab.db.exec(QStringLiteral("insert into probe_log (note) values ('later')"));
    QCOMPARE(count(lab.cat, QStringLiteral("probe_log")), 1);
}

void TestReconnect::beginAfterLostSession()
{
    QNW_REQUIRE_CLUSTER();
    Lab lab;
    killSessions(lab.cat.name());
    // Nothing was under way: the transaction starts on a new session.
    {
        Transaction t(lab.db);
        lab.db.exec(QStringLiteral("insert into probe_log (note) values ('a')"));
        lab.db.exec(QStringLiteral("insert into probe_log (note) values ('b')"));
        t.commit();
    }
    QCOMPARE(lab.db.reopenCount(), 1);
    QCOMPARE(count(lab.cat, QStringLiteral("probe_log")), 2);
}

void TestReconnect::serverStillDown()
{
    // The server refuses new sessions for a while: each action fails with
    // one attempt, and the first one after it is back succeeds.
    QNW_REQUIRE_CLUSTER();
    Lab lab;
    const QString db = lab.cat.name().toLower();
    testsupport::adminExec(QStringLiteral("alter database %1 allow_connections false").arg(db));
    killSessions(lab.cat.name());
    // Nothing could be sent: a write says so too.
    QCOMPARE(kindOf([&] { lab.db.queryOne(QStringLiteral("select count(*) as n from probe_log")); }),
             DbError::Kind::NotSent);
    QCOMPARE(kindOf([&] { lab.db.callProc(QStringLiteral("probe_write"), {QStringLiteral("down")}); }),
             DbError::Kind::NotSent);
    QCOMPARE(kindOf([&] { lab.db.begin(); }), DbError::Kind::NotSent);
    QVERIFY(!lab.db.inTransaction());
    QCOMPARE(lab.db.reopenCount(), 0);
    testsupport::adminExec(QStringLiteral("alter database %1 allow_connections true").arg(db));
    QCOMPARE(lab.db.queryOne(QStringLiteral("select count(*) as n from probe_log"))->integer(QStringLiteral("n")), 0);
    QCOMPARE(lab.db.reopenCount(), 1);
    // A statement the server refuses is an ordinary failure.
    QCOMPARE(kindOf([&] { lab.db.exec(QStringLiteral("insert into no_such_table values (1)")); }),
             DbError::Kind::Failed);
}

// A refresh waits for the next new session, runs once there (after the
// binding), is tried again after a later reopen when it failed, and is
// dropped with its owner.
void TestReconnect::refreshAfterReopen()
{
    QNW_REQUIRE_CLUSTER();
    Lab lab;
    QObject owner;
    QStringList seen;
    lab.db.refreshAfterReopen(&owner, [&] {
        // Bound already: the write needs the operator.
        lab.db.callProc(QStringLiteral("probe_write"), {QStringLiteral("refreshed")});
        seen << QStringLiteral("ran");
    });
    QVERIFY(lab.db.refreshPending(&owner));
    lab.db.queryOne(QStringLiteral("select 1 as n"));
    QVERIFY(seen.isEmpty());
    killSessions(lab.cat.name());
    QCOMPARE(lab.db.queryOne(QStringLiteral("select count(*) as n from probe_log"))->integer(QStringLiteral("n")), 1);
    QCOMPARE(seen, QStringList{QStringLiteral("ran")});
    QVERIFY(!lab.db.refreshPending(&owner));
    killSessions(lab.cat.name());
    lab.db.queryOne(QStringLiteral("select 1 as n"));
    QCOMPARE(seen.size(), 1);

    // Failing, it waits for the reopen after.
    int tries = 0;
    lab.db.refreshAfterReopen(&owner, [&] {
        if (++tries == 1)
            throw DbError(QStringLiteral("not read"));
    });
    killSessions(lab.cat.name());
    lab.db.queryOne(QStringLiteral("select 1 as n"));
    QCOMPARE(tries, 1);
    QVERIFY(lab.db.refreshPending(&owner));
    killSessions(lab.cat.name());
    lab.db.queryOne(QStringLiteral("select 1 as n"));
    QCOMPARE(tries, 2);
    QVERIFY(!lab.db.refreshPending(&owner));

    // Its owner gone, it never runs.
    auto gone = std::make_unique<QObject>();
    lab.db.refreshAfterReopen(gone.get(), [&] { ++tries; });
    gone.reset();
    killSessions(lab.cat.name());
    lab.db.queryOne(QStringLiteral("select 1 as n"));
    QCOMPARE(tries, 2);
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "test_reconnect.moc"
