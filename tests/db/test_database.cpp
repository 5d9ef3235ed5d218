// Database access: connection strings, bound values, exact money, procedure
// answers, errors as the server gives them, streamed rows, the catalog's
// clock and LIKE patterns typed literally.
#include "common/connstring.h"
#include "common/database.h"
#include "tests/support/testdb.h"

#include <QtTest>

using testsupport::TestCatalog;

// Each private slot is one Qt Test case. The slots that start with QNW_REQUIRE_CLUSTER use a live
// TestCatalog session. The connection-string slots only build and parse text.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the server text, login and password passed to build, and the host and port
    // that parse must give back. A server with no ",port" part yields port 0. For example,
    // "db.local,5433" splits into host "db.local" and port 5433.
    void connectionString_data();
    void connectionString();
    void parseRefusesStringsWithoutSource();
    void boundValuesAndTrimmedText();
    void moneyIsExact();
    void procedureAnswer();
    void failingStatementThrows();
    void streamStoppedByTheCaller();
    void serverClock();
    void likeTypedLiterally_data();
    void likeTypedLiterally();
    void passwordCannotInjectSettings();
    void transactionRollsBack();
};

void TestDatabase::connectionString_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("plain") << "10.0.0.5" << "sa" << "secret" << "10.0.0.5" << 0;
    QTest::newRow("host and port") << "db.local,5433" << "sa" << "x" << "db.local" << 5433;
    // The password carries separators and a second Data Source setting. It must come back from
    // parse whole, while the host stays "h".
    QTest::newRow("semicolons in password") << "h" << "sa" << "a;b;Data Source=evil" << "h" << 0;
    QTest::newRow("quotes and blanks") << "h" << "sa" << " it's \"q\" \\ " << "h" << 0;
    QTest::newRow("empty password") << "h" << "sa" << "" << "h" << 0;
    QTest::newRow("chinese") << "h" << "管理" << "密码;1" << "h" << 0;
}

void TestDatabase::connectionString()
{
    QFETCH(QString, server);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, port);
    // build puts Password right after Provider and fixes the catalog to DUVADIVAR. The two prefix
    // checks hold it to that layout before the round trip through parse.
    const QString s = connstring::build(server, login, password);
    QVERIFY(s.startsWith(u"Provider=SQLOLEDB.1;Password="));
    QVERIFY(s.contains(u";Initial Catalog=DUVADIVAR;Data Source="));
    const auto p = connstring::parse(s);
    QVERIFY(p);
    QCOMPARE(p->password, password);
    QCOMPARE(p->user, login);
    QCOMPARE(p->catalog, QStringLiteral("DUVADIVAR"));
    QCOMPARE(p->host, host);
    QCOMPARE(p->port, port);
}

// parse gives an empty result for an empty string, text with no settings, or a string lacking Data
// Source. Settings in another order, with another catalog, still parse, and "h,6000" splits into
// host and port.
void TestDatabase::parseRefusesStringsWithoutSource()
{
    QVERIFY(!connstring::parse(QString()));
    QVERIFY(!connstring::parse(QStringLiteral("garbage")));
    QVERIFY(!connstring::parse(QStringLiteral("Provider=SQLOLEDB.1;Password=x")));
    const auto other = connstring::parse(QStringLiteral("Data Source=h,6000;Initial Catalog=X;User ID=u;Password=p"));
    QVERIFY(other);
    QCOMPARE(other->host, QStringLiteral("h"));
    QCOMPARE(other->port, 6000);
    QCOMPARE(other->catalog, QStringLiteral("X"));
}

void TestDatabase::boundValuesAndTrimmedText()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    Database &db = cat.db();
    // Leading and trailing blanks plus quote and comment characters. Bound through "?", the text
    // is stored as typed rather than run as SQL.
    const QString nasty = QStringLiteral("  O'Brien'); drop table wa_record; --  ");
    db.exec(QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) values (?, ?, ?, ?, ?)"),
            {QStringLiteral("2026-01-01 00:00:00"), cat.testOperator().number, QStringLiteral("街道设置"),
             QStringLiteral("新增街道"), nasty});
    const auto row = db.queryOne(QStringLiteral("select texts, types from wa_record where mnum = ?"),
                                 {cat.testOperator().number});
    QVERIFY(row);
    // raw returns the stored value untrimmed. text trims it, and it finds the column whatever the
    // case of the name, as "TEXTS" shows.
    QCOMPARE(row->raw(QStringLiteral("texts")), nasty);
    QCOMPARE(row->text(QStringLiteral("TEXTS")), QStringLiteral("O'Brien'); drop table wa_record; --"));
    QCOMPARE(row->text(QStringLiteral("types")), QStringLiteral("街道设置"));
    // queryOne gives an empty result, not an exception, when no row matches.
    QVERIFY(!db.queryOne(QStringLiteral("select 1 from wa_record where mnum = ?"), {QStringLiteral("nobody")}));
}

void TestDatabase::moneyIsExact()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    // Adding 0.10 a thousand times must give exactly 100.00, and 0.1 + 0.2 exactly 0.30. "big" is
    // the largest numeric(14,2) value and "n" is a null.
    const auto row = cat.db().queryOne(QStringLiteral(
        "select sum(x)::numeric(14,2) as s, 0.1::numeric(14,2) + 0.2::numeric(14,2) as t, "
        "999999999999.99::numeric(14,2) as big, null::numeric as n "
        "from (select 0.10::numeric(14,2) as x from generate_series(1, 1000)) q"));
    QVERIFY(row);
    QCOMPARE(row->money(QStringLiteral("s")).toString(), QStringLiteral("100.00"));
    QCOMPARE(row->money(QStringLiteral("t")).toString(), QStringLiteral("0.30"));
    QCOMPARE(row->money(QStringLiteral("big")).toString(), QStringLiteral("999999999999.99"));
    // For a null, moneyOpt gives an empty result while money throws DbError. An unknown column
    // name also throws.
    QVERIFY(!row->moneyOpt(QStringLiteral("n")));
    QVERIFY_THROWS_EXCEPTION(DbError, row->money(QStringLiteral("n")));
    QVERIFY_THROWS_EXCEPTION(DbError, row->text(QStringLiteral("nosuchcolumn")));
}

void TestDatabase::procedureAnswer()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    Database &db = cat.db();
    // The owner creates the function. The test session then calls it by an upper-case name, and
    // the lower-case function still answers. On success errs is '0', which ok() accepts. On
    // refusal errs carries the message and mtx is null.
    cat.owner().exec(QStringLiteral(
        "create function qnw_probe(a text, b text) returns table (errs text, mtx numeric(14,2), rt integer) "
        "language plpgsql as $$ begin "
        "if a = 'bad' then return query select '余额不足!'::text, null::numeric(14,2), 0; "
        "else return query select '0'::text, b::numeric(14,2), 7; end if; end $$"));
    const ProcResult ok = db.callProc(QStringLiteral("QNW_PROBE"), {QStringLiteral("x"), QStringLiteral("12.35")});
    QVERIFY(ok.ok());
    QVERIFY(ok.mtx);
    QCOMPARE(ok.mtx->toString(), QStringLiteral("12.35"));
    QCOMPARE(ok.rt.value_or(-1), 7);
    const ProcResult refused = db.callProc(QStringLiteral("qnw_probe"), {QStringLiteral("bad"), QStringLiteral("0")});
    QVERIFY(!refused.ok());
    QCOMPARE(refused.errs, QStringLiteral("余额不足!"));
    QVERIFY(!refused.mtx);
    // A name carrying extra statement text is refused with DbError instead of being run.
    QVERIFY_THROWS_EXCEPTION(DbError, db.callProc(QStringLiteral("qnw_probe; drop table x"), {}));
}

void TestDatabase::failingStatementThrows()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    try {
        // 42P01 is PostgreSQL's SQLSTATE for an undefined table. The message must still name the
        // table.
        cat.db().query(QStringLiteral("select * from no_such_table where a = ?"), {1});
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.sqlState(), QStringLiteral("42P01"));
        QVERIFY2(e.message().contains(QLatin1String("no_such_table")), qPrintable(e.message()));
    }
    // The catalog's refusals reach the caller with their own text.
    Database unbound(QStringLiteral("unbound"));
    // A second session opened on the same parameters. The catalog refuses its insert with SQLSTATE
    // 42501 and the catalog's own message text.
    QVERIFY(unbound.open(cat.params()));
    try {
        unbound.exec(QStringLiteral("insert into bx_street (sname) values (?)"), {QStringLiteral("x")});
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.sqlState(), QStringLiteral("42501"));
        QVERIFY2(e.message().contains(QStringLiteral("你没有此项操作的权限!")), qPrintable(e.message()));
    }
    // The session is still good after a failure.
    QCOMPARE(cat.db().queryOne(QStringLiteral("select ?::integer + 1 as n"), {1})->integer(QStringLiteral("n")), 2);
    // A Database that was never opened throws DbError for both queries and serverNow rather than
    // returning empty.
    Database closed(QStringLiteral("never-opened"));
    QVERIFY_THROWS_EXCEPTION(DbError, closed.query(QStringLiteral("select 1")));
    QVERIFY_THROWS_EXCEPTION(DbError, closed.serverNow());
}

void TestDatabase::streamStoppedByTheCaller()
{
    // A caller that stops reading a long list midway, or sends another
    // statement while reading, leaves the session ready for the next one.
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    Database &db = cat.db();
    const QString list = QStringLiteral("select g from generate_series(1, ?::integer) g");
    int seen = 0;
    try {
        // each calls the lambda once per row. Throwing on the tenth row must end the loop and
        // carry the exception out unchanged, so seen stays 10 and the message is "10".
        db.each(list, {100000}, [&seen](const Row &r) {
            if (++seen == 10)
                throw std::runtime_error(std::to_string(r.value(0).toInt()));
        });
        QFAIL("the caller's exception did not come through");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("10"));
    }
    QCOMPARE(seen, 10);
    // The same session answers a fresh statement after the abandoned stream.
    QCOMPARE(db.queryOne(QStringLiteral("select count(*) as n from generate_series(1, 5)"))->integer(QStringLiteral("n")), 5);
    // Sending a statement from inside an each callback, while rows are still streaming, throws
    // DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, db.each(list, {3}, [&db](const Row &) { db.query(QStringLiteral("select 1")); }));
    qint64 sum = 0;
    // eachQuery must deliver every row: 1 + 2 + … + 100 = 5050.
    db.eachQuery(list, {100}, [&sum](const Row &r) { sum += r.value(0).toLongLong(); });
    QCOMPARE(sum, qint64(5050));
}

void TestDatabase::serverClock()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    // A session in a zone hours away from the workstation's: the clock shown
    // is the catalog's clock as it reads it, taken as a local time.
    const int localOffset = QDateTime::currentDateTime().offsetFromUtc();
    // A workstation east of UTC gets Honolulu (UTC−10), otherwise Kiritimati (UTC+14), so the
    // session zone lies hours from the local one.
    const QString zone = localOffset > 0 ? QStringLiteral("Pacific/Honolulu") : QStringLiteral("Pacific/Kiritimati");
    cat.db().exec(QStringLiteral("set timezone = '%1'").arg(zone));
    // serverNow is bracketed between two readings of the catalog's clock text. That text is parsed
    // without a zone, so it reads as local time. t must fall inside that bracket, which means the
    // wall-clock text is taken as-is and not shifted by the zone gap.
    const QDateTime before = QDateTime::fromString(
        cat.db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t")),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime t = cat.db().serverNow();
    const QDateTime after = QDateTime::fromString(
        cat.db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t")),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(before.isValid() && after.isValid());
    QVERIFY2(before <= t && t <= after, qPrintable(t.toString(Qt::ISODate) + QStringLiteral(" not in ")
                                                   + before.toString(Qt::ISODate) + QStringLiteral("..")
                                                   + after.toString(Qt::ISODate)));
    // The clock text has whole seconds, so the result has LocalTime spec and zero milliseconds.
    QCOMPARE(t.timeSpec(), Qt::LocalTime);
    QCOMPARE(t.time().msec(), 0);
}

void TestDatabase::likeTypedLiterally_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("matches");
    // Each typed text must match only the row holding it literally. "50%" must not also match
    // "rate 500 off", "a_b" must not match "axb", and "c\d" must not match "cd".
    QTest::newRow("percent") << "50%" << 1;
    QTest::newRow("underscore") << "a_b" << 1;
    QTest::newRow("backslash") << "c\\d" << 1;
    QTest::newRow("plain") << "水费" << 1;
    QTest::newRow("nothing") << "zz" << 0;
}

void TestDatabase::likeTypedLiterally()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, typed);
    QFETCH(int, matches);
    TestCatalog cat;
    Database &db = cat.db();
    for (const QString &t : {QStringLiteral("rate 50% off"), QStringLiteral("rate 500 off"),
                             QStringLiteral("a_b"), QStringLiteral("axb"), QStringLiteral("c\\d"),
                             QStringLiteral("cd"), QStringLiteral("交水费")})
        db.exec(QStringLiteral("insert into wa_record (dts, mnum, texts) values ('x', ?, ?)"),
                {cat.testOperator().number, t});
    // likeContains escapes the typed text with backslash, matching the backslash given as the
    // escape character in this query.
    const auto row = db.queryOne(QStringLiteral("select count(*) as rt from wa_record where texts like ? escape '\\'"),
                                 {sqltext::likeContains(typed)});
    QCOMPARE(row->integer(QStringLiteral("rt")), matches);
}

void TestDatabase::passwordCannotInjectSettings()
{
    QNW_REQUIRE_CLUSTER();
    // A role whose password is full of separators and quotes still logs in,
    // and a wrong one with a trailing setting does not.
    const QString role = QStringLiteral("qnw_inject_%1").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("p;w' x\\\" dbname=postgres user=postgres");
    Database admin(QStringLiteral("admin-inject"));
    QVERIFY(admin.open(testsupport::adminParams()));
    // The password reaches the server as a bound value in a session setting. format with %L then
    // quotes it as a literal into create role, so no client-side quoting is involved.
    admin.exec(QStringLiteral("select 1 from (select set_config('qnw.pw', ?, false)) s"), {password});
    admin.exec(QStringLiteral("do $$ begin execute format('create role %I login password %L', '%1', current_setting('qnw.pw')); end $$")
                   .arg(role));
    ConnParams p = testsupport::adminParams(QStringLiteral("postgres"));
    // The fourth argument sets the catalog to postgres. The server text is host and port joined by
    // a comma, as build expects.
    const QString s = connstring::build(QStringLiteral("%1,%2").arg(p.host).arg(p.port), role, password,
                                        QStringLiteral("postgres"));
    {
        Database db(QStringLiteral("inject-ok"));
        QString err;
        QVERIFY2(db.openConnectionString(s), qPrintable(err));
        const auto who = db.queryOne(QStringLiteral("select current_user as u"));
        // Logging in as the new role proves the password's "user=postgres" text did not become a
        // setting.
        QCOMPARE(who->text(QStringLiteral("u")), role);
    }
    {
        // A wrong password that ends in a user setting must fail to open, not log in as another
        // user.
        const QString wrong = connstring::build(QStringLiteral("%1,%2").arg(p.host).arg(p.port), role,
                                                QStringLiteral("x' user='postgres"), QStringLiteral("postgres"));
        Database db(QStringLiteral("inject-bad"));
        QVERIFY(!db.openConnectionString(wrong));
    }
    // The role is dropped so later runs start without it.
    admin.exec(QStringLiteral("drop role %1").arg(role));
}

void TestDatabase::transactionRollsBack()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    Database &db = cat.db();
    {
        // A Transaction that leaves scope without commit rolls its insert back. The one that calls
        // commit keeps its row.
        Transaction t(db);
        db.exec(QStringLiteral("insert into bx_street (sname) values ('rolled back')"));
    }
    {
        Transaction t(db);
        db.exec(QStringLiteral("insert into bx_street (sname) values ('kept')"));
        t.commit();
    }
    const auto rows = db.query(QStringLiteral("select sname from bx_street order by sid"));
    // Exactly one street row is expected, so the fresh catalog must hold no street before this
    // test.
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].text(QStringLiteral("sname")), QStringLiteral("kept"));
}

// Builds a main without a GUI application that runs every slot. The moc include is needed because
// Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
