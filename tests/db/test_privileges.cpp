// What the programs' role may write, read from the catalog itself as that
// role (information_schema and has_*_privilege), so that a later grant
// cannot give it back a direct write to the ledger: no insert, update,
// delete or truncate of any ledger table, no update of the columns only the
// catalog's functions move, no row-level policy left on the payments, the
// catalog's clock out of its reach, and no other session ended or
// cancelled. No temporary table of the role's can
// reach a function of the catalog: the role makes none, and every function's
// search_path names pg_temp last.
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QRegularExpression>
#include <QtTest>

using namespace testsupport;

namespace {

const QStringList kLedger{QStringLiteral("wa_wnum"), QStringLiteral("wa_kkva"), QStringLiteral("wa_mx"),
                          QStringLiteral("na_cbna"), QStringLiteral("na_ckbs"), QStringLiteral("wa_exit"),
                          QStringLiteral("wa_chnum"), QStringLiteral("bank_line"),
                          // written by the catalog's functions alone too
                          QStringLiteral("deposit_request"), QStringLiteral("catalog_clock")};

// The '...' texts of a function's source (SQL or PL/pgSQL) that hold a
// backslash and are not E'...' texts, each as it starts. Such a text reads
// one way with standard_conforming_strings on and another with it off.
// Comments, quoted names and dollar-quoted texts are passed over; a text
// continued on a later line ('a'<newline>'b') is one text, as PostgreSQL
// reads it.
QStringList plainTextsWithBackslash(const QString &s)
{
    QStringList found;
    const qsizetype n = s.size();
    const auto word = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    static const QRegularExpression dollarTag(QStringLiteral("\\$([A-Za-z_][A-Za-z0-9_]*)?\\$"));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            i = s.indexOf(u'\n', i);
            if (i < 0)
                break;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            int depth = 0;
            do {
                if (s.mid(i, 2) == QLatin1String("/*")) {
                    ++depth;
                    i += 2;
                } else if (s.mid(i, 2) == QLatin1String("*/")) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (depth > 0 && i < n);
        } else if (c == u'"') {
            qsizetype j = i + 1;
            while (j < n && !(s[j] == u'"' && (j + 1 >= n || s[j + 1] != u'"')))
                j += s[j] == u'"' ? 2 : 1;
            i = j + 1;
        } else if (c == u'$' && (i == 0 || !word(s[i - 1]))
                   && dollarTag.match(s, i, QRegularExpression::NormalMatch,
                                      QRegularExpression::AnchorAtOffsetMatchOption).hasMatch()) {
            const QString tag = dollarTag.match(s, i, QRegularExpression::NormalMatch,
                                                QRegularExpression::AnchorAtOffsetMatchOption).captured(0);
            const qsizetype end = s.indexOf(tag, i + tag.size());
            i = end < 0 ? n : end + tag.size();
        } else if (c == u'\'') {
            const bool escaped = i > 0 && (s[i - 1] == u'E' || s[i - 1] == u'e') && (i < 2 || !word(s[i - 2]));
            bool backslash = false;
            qsizetype j = i + 1;
            while (j < n) {
                if (s[j] == u'\\') {
                    if (escaped) {
                        j += 2;
                        continue;
                    }
                    backslash = true;
                }
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    qsizetype k = j + 1;
                    bool newline = false;
                    while (k < n && s[k].isSpace())
                        newline |= s[k++] == u'\n';
                    if (newline && k < n && s[k] == u'\'') {
                        j = k + 1;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            if (backslash)
                found << s.mid(i, qMin<qsizetype>(j - i + 1, 60));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return found;
}

} // namespace

class TestPrivileges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void noWriteOnTheLedger();
    void customerColumnsOfTheCatalog_data();
    void customerColumnsOfTheCatalog();
    void directWritesRefused();
    void clockIsTheOwners();
    void noTemporaryTables();
    void everyPathEndsInPgTemp();
    void newCustomerStartsAsTheCatalogSays();
    void backslashFinder_data();
    void backslashFinder();
    void noFunctionReadsTheSessionsStringSetting();
    void noLargeObjects();
    void noSessionEndedByTheRole();
    void logRowsTheRoleMayAdd();
};

// Every privilege the role holds on a ledger table, as the catalog lists it
// (granted to the role or to everyone, on the table or on a column), and
// as the privilege functions answer (which also count roles it belongs to).
void TestPrivileges::noWriteOnTheLedger()
{
    TestCatalog cat;
    const Database &db = cat.db();
    QStringList granted;
    for (const Row &r : db.query(QStringLiteral(
             "select table_name || ' ' || privilege_type as g from information_schema.table_privileges "
             "where table_schema = 'public' and grantee in (current_user, 'PUBLIC') and table_name = any(?::text[]) "
             "  and privilege_type <> 'SELECT' "
             "union all "
             "select table_name || '.' || column_name || ' ' || privilege_type from information_schema.column_privileges "
             "where table_schema = 'public' and grantee in (current_user, 'PUBLIC') and table_name = any(?::text[]) "
             "  and privilege_type <> 'SELECT' "
             "order by 1"),
             {QStringLiteral("{%1}").arg(kLedger.join(u',')), QStringLiteral("{%1}").arg(kLedger.join(u','))}))
        granted << r.text(QStringLiteral("g"));
    QCOMPARE(granted, QStringList());

    for (const QString &t : kLedger) {
        const auto r = db.queryOne(QStringLiteral(
            "select has_table_privilege(c.oid, 'insert') as i, has_table_privilege(c.oid, 'update') as u, "
            "       has_table_privilege(c.oid, 'delete') as d, has_table_privilege(c.oid, 'truncate') as t, "
            "       has_any_column_privilege(c.oid, 'insert') as ci, has_any_column_privilege(c.oid, 'update') as cu, "
            "       has_table_privilege(c.oid, 'select') as s "
            "from pg_class c where c.oid = to_regclass(?)"),
            {t});
        QVERIFY2(r, qPrintable(t + QStringLiteral(": no such table")));
        for (const char *p : {"i", "u", "d", "t", "ci", "cu"})
            QVERIFY2(!r->flag(QLatin1String(p)), qPrintable(t + QStringLiteral(": ") + QLatin1String(p)));
        QVERIFY2(r->flag(QStringLiteral("s")), qPrintable(t + QStringLiteral(" is not read")));
    }
    // The payments have no row-level security left to lean on.
    QCOMPARE(db.queryOne(QStringLiteral("select count(*) as n from pg_policies where tablename = 'wa_mx'"))
                 ->integer(QStringLiteral("n")),
             0);
    QVERIFY(!db.queryOne(QStringLiteral("select relrowsecurity as r from pg_class where oid = 'wa_mx'::regclass"))
                 ->flag(QStringLiteral("r")));
}

void TestPrivileges::customerColumnsOfTheCatalog_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("insertToo");
    QTest::newRow("umoneys (the balance)") << "umoneys" << true;
    QTest::newRow("changenum (the meter-change volume owed)") << "changenum" << true;
    QTest::newRow("lastdate (the last billed day)") << "lastdate" << true;
    // A new customer's lastnum is his stnum, set by the catalog at insert.
    QTest::newRow("lastnum (the start of the next billed volume)") << "lastnum" << true;
}

// The customer columns only the catalog's functions move.
void TestPrivileges::customerColumnsOfTheCatalog()
{
    QFETCH(QString, column);
    QFETCH(bool, insertToo);
    TestCatalog cat;
    const Database &db = cat.db();
    const auto r = db.queryOne(QStringLiteral(
        "select has_column_privilege('wa_user', ?, 'update') as u, has_column_privilege('wa_user', ?, 'insert') as i, "
        "       exists (select 1 from information_schema.column_privileges where table_schema = 'public' "
        "               and table_name = 'wa_user' and column_name = ? and privilege_type = 'UPDATE' "
        "               and grantee in (current_user, 'PUBLIC')) as listed"),
        {column, column, column});
    QVERIFY(!r->flag(QStringLiteral("u")));
    QVERIFY(!r->flag(QStringLiteral("listed")));
    if (insertToo)
        QVERIFY(!r->flag(QStringLiteral("i")));
}

// What the grants say, tried: each write is refused for want of the
// privilege (SQLSTATE 42501) and changes nothing.
void TestPrivileges::directWritesRefused()
{
    TestCatalog cat;
    const QString num = QStringLiteral("A001");
    seed::addCustomer(cat.owner(), {.usernum = num});
    seed::addDeposit(cat.owner(), num, Money::fromYuan(10));
    seed::addUnpaidBill(cat.owner(), num);
    seed::payUnpaidBills(cat.owner(), num);
    const Database &db = cat.db();
    const QStringList writes{
        QStringLiteral("update wa_mx set all_money = -500, fa_num = 'abc'"),
        QStringLiteral("update wa_mx set all_money = all_money where type0 = 0"),
        QStringLiteral("insert into wa_mx (usernum, mdatetime, znjdate) values ('A001', '2026-01-01 00:00:00', "
                       "'2026-01-01')"),
        QStringLiteral("delete from wa_kkva"),
        QStringLiteral("update wa_wnum set ly = 1"),
        QStringLiteral("insert into na_cbna (usernum, dates, bmoney) values ('A001', '2026-01-01 00:00:00', 5)"),
        QStringLiteral("update na_ckbs set moneys = 0"),
        QStringLiteral("delete from wa_exit"),
        QStringLiteral("update wa_chnum set isover = 0"),
        QStringLiteral("delete from bank_line"),
        QStringLiteral("truncate wa_mx"),
        QStringLiteral("update wa_user set umoneys = 1000"),
        QStringLiteral("update wa_user set changenum = 0"),
        QStringLiteral("update wa_user set lastdate = '2001-01-01'"),
        QStringLiteral("delete from deposit_request"),
    };
    const auto snapshot = [&cat] {
        return cat.owner().queryOne(QStringLiteral(
            "select concat_ws('/', (select string_agg(m::text, ',') from wa_mx m), "
            "(select string_agg(k::text, ',') from wa_kkva k), (select string_agg(u.umoneys::text, ',') from wa_user u), "
            "(select count(*) from na_cbna), (select count(*) from na_ckbs)) as s"))->raw(QStringLiteral("s"));
    };
    const QString before = snapshot();
    for (const QString &sql : writes) {
        try {
            db.exec(sql);
            QFAIL(qPrintable(QStringLiteral("the programs' role ran: ") + sql));
        } catch (const DbError &e) {
            QVERIFY2(e.sqlState() == QLatin1String("42501"), qPrintable(sql + QStringLiteral(": ") + e.message()));
        }
    }
    QCOMPARE(snapshot(), before);
    QNW_VERIFY_LEDGER(db);
}

// The catalog's clock: read by everyone, set by the owner alone.
void TestPrivileges::clockIsTheOwners()
{
    TestCatalog cat;
    const Database &db = cat.db();
    QVERIFY(!db.queryOne(QStringLiteral("select has_function_privilege('clock_set(text)', 'execute') as x"))
                 ->flag(QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(DbError, db.queryOne(QStringLiteral("select clock_set('2001-01-01 00:00:00')")));
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec(QStringLiteral("update catalog_clock set shift = interval '1 day'")));
    // A setting of the session moves nothing.
    db.exec(QStringLiteral("set timezone = 'UTC'"));
    const QString shift = db.queryOne(QStringLiteral("select shift::text as s from catalog_clock"))->text(QStringLiteral("s"));
    QCOMPARE(shift, QStringLiteral("00:00:00"));
    // The owner moves it; the role reads the moved clock.
    cat.owner().exec(QStringLiteral("select clock_set(?)"), {QStringLiteral("2012-03-15 10:00:00")});
    const QDateTime now = db.serverNow();
    QVERIFY(qAbs(now.secsTo(QDateTime(QDate(2012, 3, 15), QTime(10, 0)))) < 300);
    cat.owner().exec(QStringLiteral("select clock_set(null)"));
    QVERIFY(qAbs(db.serverNow().secsTo(QDateTime::currentDateTime())) < 300);
}

// The role makes no temporary table: not in the catalog db/install laid down
// (the copy a test works on has its own database privileges), nor through
// PUBLIC, and trying is refused for want of the privilege.
void TestPrivileges::noTemporaryTables()
{
    TestCatalog cat;
    const Database &db = cat.db();
    const QString installed = qEnvironmentVariable("QNW_TEST_CATALOG");
    QVERIFY(!installed.isEmpty());
    for (const QString &catalog : {installed, cat.name()}) {
        const auto r = db.queryOne(QStringLiteral(
            "select has_database_privilege(current_user, ?, 'temporary') as role, "
            "       has_database_privilege('public', ?, 'temporary') as everyone"),
            {catalog, catalog});
        QVERIFY2(!r->flag(QStringLiteral("role")), qPrintable(catalog));
        QVERIFY2(!r->flag(QStringLiteral("everyone")), qPrintable(catalog));
    }
    for (const QString &sql : {QStringLiteral("create temp table na_cbna (like public.na_cbna including defaults)"),
                               QStringLiteral("create temporary table x (a integer)"),
                               QStringLiteral("create table pg_temp.x (a integer)")}) {
        try {
            db.exec(sql);
            QFAIL(qPrintable(QStringLiteral("the programs' role ran: ") + sql));
        } catch (const DbError &e) {
            QVERIFY2(e.sqlState() == QLatin1String("42501"), qPrintable(sql + QStringLiteral(": ") + e.message()));
        }
    }
}

// Every function of the catalog, as pg_proc lists it: PostgreSQL searches
// pg_temp first for tables unless the path names it, so a search_path must
// name it last; a security definer function without a path of its own runs
// on the caller's.
void TestPrivileges::everyPathEndsInPgTemp()
{
    TestCatalog cat;
    QStringList pathNotEndingInPgTemp, definerWithoutPath, definerTheRoleRuns;
    for (const Row &r : cat.db().query(QStringLiteral(
             "select p.oid::regprocedure::text as f, p.prosecdef as definer, "
             "       has_function_privilege(p.oid, 'execute') as runs, "
             "       (select substr(c, length('search_path=') + 1) from unnest(p.proconfig) c "
             "        where c like 'search_path=%') as path "
             "from pg_proc p where p.pronamespace = 'public'::regnamespace order by 1"))) {
        const QString f = r.text(QStringLiteral("f"));
        const bool definer = r.flag(QStringLiteral("definer"));
        if (r.isNull(QStringLiteral("path"))) {
            if (definer)
                definerWithoutPath << f;
            continue;
        }
        QStringList schemas = r.raw(QStringLiteral("path")).split(u',');
        for (QString &s : schemas)
            s = s.trimmed().remove(u'"');
        if (schemas.last() != QLatin1String("pg_temp"))
            pathNotEndingInPgTemp << f + QStringLiteral(": ") + r.raw(QStringLiteral("path"));
        if (definer && r.flag(QStringLiteral("runs")))
            definerTheRoleRuns << f;
    }
    QCOMPARE(pathNotEndingInPgTemp, QStringList());
    QCOMPARE(definerWithoutPath, QStringList());
    // Every security definer function the role may run came through the
    // checks above with a path ending in pg_temp (the ledger's writers among
    // them).
    for (const char *f : {"del_inmoney(text,text,text,text,text)", "save_watch(text,text,text,text,text)"})
        QVERIFY2(definerTheRoleRuns.contains(QLatin1String(f)), f);
    QVERIFY(definerTheRoleRuns.size() > 20);
}

// A customer added through the role's insert starts at his start reading
// with no billed day, no balance and no meter-change volume owed, whatever
// is sent: the columns are not the role's to write, and were one granted
// by mistake, the catalog still sets them. The owner (install, restore,
// seeding) writes rows as they are.
void TestPrivileges::newCustomerStartsAsTheCatalogSays()
{
    TestCatalog cat;
    const Database &db = cat.db();
    const auto start = [&cat](const QString &usernum) {
        const auto r = cat.owner().queryOne(QStringLiteral(
            "select concat_ws('/', stnum, lastnum, '[' || lastdate || ']', umoneys, changenum) as s from wa_user "
            "where usernum = ?"), {usernum});
        return r ? r->raw(QStringLiteral("s")) : QString();
    };
    for (const char *sql : {"insert into wa_user (usernum, stnum, lastnum) values ('N001', 500, 0)",
                            "insert into wa_user (usernum, stnum, umoneys) values ('N001', 500, 1000000)",
                            "insert into wa_user (usernum, stnum, changenum) values ('N001', 500, 30)",
                            "insert into wa_user (usernum, stnum, lastdate) values ('N001', 500, '2099-12-31')"}) {
        try {
            db.exec(QString::fromLatin1(sql));
            QFAIL(sql);
        } catch (const DbError &e) {
            QCOMPARE(e.sqlState(), QStringLiteral("42501"));
        }
    }
    // Every customer has a price class (the statements above are refused for
    // their columns before that).
    cat.owner().exec(QStringLiteral("insert into bx_type (tname, tmoney) values ('居民', 2.50)"));
    QCOMPARE(db.exec(QStringLiteral("insert into wa_user (usernum, username, stnum, type0) "
                                    "values ('N001', '新户', 500, (select min(tid) from bx_type))")),
             1);
    QCOMPARE(start(QStringLiteral("N001")), QStringLiteral("500/500/[]/0.00/0"));

    // A grant given by mistake does not let the values through.
    cat.owner().exec(QStringLiteral("grant insert (lastnum, lastdate, umoneys, changenum) on wa_user to %1")
                         .arg(qEnvironmentVariable("QNW_TEST_ROLE")));
    QCOMPARE(db.exec(QStringLiteral("insert into wa_user (usernum, stnum, lastnum, lastdate, umoneys, changenum, type0) "
                                    "values ('N002', 500, 0, '2099-12-31', 1000000, 30, (select min(tid) from bx_type))")),
             1);
    QCOMPARE(start(QStringLiteral("N002")), QStringLiteral("500/500/[]/0.00/0"));
    QCOMPARE(db.exec(QStringLiteral("insert into wa_user (usernum, stnum, lastnum, type0) "
                                    "select 'N' || g, g, 0, (select min(tid) from bx_type) from generate_series(3, 4) g")),
             2);
    QCOMPARE(start(QStringLiteral("N4")), QStringLiteral("4/4/[]/0.00/0"));
    // The trigger's function is no function of the role's.
    QVERIFY_THROWS_EXCEPTION(DbError, db.queryOne(QStringLiteral("select customer_new_start()")));

    // The owner's rows are his: a seeded or restored customer keeps his history.
    cat.owner().exec(QStringLiteral("insert into wa_user (usernum, stnum, lastnum, lastdate, umoneys, changenum, type0) "
                                    "values ('O001', 500, 620, '2012-02-25', 0, 0, (select min(tid) from bx_type))"));
    QCOMPARE(start(QStringLiteral("O001")), QStringLiteral("500/620/[2012-02-25]/0.00/0"));
    QNW_VERIFY_LEDGER(db);
}

void TestPrivileges::backslashFinder_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("found");
    const auto row = [](const char *name, const char *source, const QStringList &found) {
        QTest::newRow(name) << QString::fromUtf8(source) << found;
    };
    row("no texts", "select 1", {});
    row("a plain pattern", "select t ~ '^[0-9]+\\.[0-9]$'", {"'^[0-9]+\\.[0-9]$'"});
    row("an E text", "select btrim(t, E' \\t\\r\\n'), E'a\\\\x01\\'b'", {});
    row("a doubled quote", "select 'it''s \\n'", {"'it''s \\n'"});
    row("after an E text", "select e'\\'' || 'x\\y'", {"'x\\y'"});
    row("a text continued on a line", "select E'\\t'\n    'a\\.b', 'c'\n 'd\\e'", {"'c'\n 'd\\e'"});
    row("a name ending in e", "select date'2020\\01'", {"'2020\\01'"});
    row("comments", "-- 'a\\b'\nselect /* '\\' /* nested */ '\\' */ 1", {});
    row("a quoted name", "select \"a'\\\" from t", {});
    row("a dollar-quoted text", "execute format($f$select '\\.'$f$) || $$\\$$", {});
    row("a parameter is no quote", "select $1 || 'a\\b'", {"'a\\b'"});
}

// The finder the next test relies on.
void TestPrivileges::backslashFinder()
{
    QFETCH(QString, source);
    QFETCH(QStringList, found);
    QCOMPARE(plainTextsWithBackslash(source), found);
}

// Every function of the catalog reads its arguments the same whatever the
// session set: none has a backslash in a plain '...' text (a pattern's "\."
// is "any character" with standard_conforming_strings off, which any
// session of the programs' login may set), unless it fixes the setting
// itself.
void TestPrivileges::noFunctionReadsTheSessionsStringSetting()
{
    TestCatalog cat;
    QStringList offending;
    int checked = 0;
    for (const Row &r : cat.db().query(QStringLiteral(
             "select p.oid::regprocedure::text as f, p.prosrc as src, "
             "       coalesce('standard_conforming_strings=on' = any(p.proconfig), false) as pinned "
             "from pg_proc p join pg_language l on l.oid = p.prolang "
             "where p.pronamespace = 'public'::regnamespace and l.lanname in ('sql', 'plpgsql') order by 1"))) {
        ++checked;
        if (r.flag(QStringLiteral("pinned")))
            continue;
        for (const QString &t : plainTextsWithBackslash(r.raw(QStringLiteral("src"))))
            offending << r.text(QStringLiteral("f")) + QStringLiteral(": ") + t;
    }
    QVERIFY2(offending.isEmpty(), qPrintable(offending.join(u'\n')));
    QVERIFY(checked > 100);
}

// Nothing of the programs stores large objects: the role creates none, by
// any of PostgreSQL's functions, and neither may everyone; the owner keeps
// them.
void TestPrivileges::noLargeObjects()
{
    TestCatalog cat;
    const Database &db = cat.db();
    const QStringList creators{QStringLiteral("lo_creat(integer)"), QStringLiteral("lo_create(oid)"),
                               QStringLiteral("lo_from_bytea(oid, bytea)"), QStringLiteral("lo_import(text)"),
                               QStringLiteral("lo_import(text, oid)")};
    for (const QString &f : creators) {
        const auto r = db.queryOne(QStringLiteral(
            "select has_function_privilege(?, 'execute') as role, has_function_privilege('public', ?, 'execute') as everyone"),
            {f, f});
        QVERIFY2(!r->flag(QStringLiteral("role")), qPrintable(f));
        QVERIFY2(!r->flag(QStringLiteral("everyone")), qPrintable(f));
    }
    for (const QString &sql : {QStringLiteral("select lo_from_bytea(0, 'x')"), QStringLiteral("select lo_creat(-1)"),
                               QStringLiteral("select lo_create(0)")}) {
        try {
            db.exec(sql);
            QFAIL(qPrintable(QStringLiteral("the programs' role ran: ") + sql));
        } catch (const DbError &e) {
            QVERIFY2(e.sqlState() == QLatin1String("42501"), qPrintable(sql + QStringLiteral(": ") + e.message()));
        }
    }
    QCOMPARE(cat.owner().queryOne(QStringLiteral("select count(*) as n from pg_largeobject_metadata"))
                 ->integer(QStringLiteral("n")),
             0);
    cat.owner().exec(QStringLiteral("select lo_unlink(lo_from_bytea(0, 'x'))"));
}

// Every workstation has the same login, and PostgreSQL lets a login end or
// cancel any session of its own role: in the catalog the role may do
// neither, nor may everyone; the other session lives on. The owner keeps
// both (the login server's restore ends the workstations' sessions).
void TestPrivileges::noSessionEndedByTheRole()
{
    TestCatalog cat;
    const Database &db = cat.db();
    Database other(QStringLiteral("other-workstation"));
    QVERIFY(cat.open(other));
    const qint64 otherPid = other.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
    for (const QString &f : {QStringLiteral("pg_terminate_backend(integer, bigint)"), QStringLiteral("pg_cancel_backend(integer)")}) {
        const auto r = db.queryOne(QStringLiteral(
            "select has_function_privilege(?, 'execute') as role, has_function_privilege('public', ?, 'execute') as everyone"),
            {f, f});
        QVERIFY2(!r->flag(QStringLiteral("role")), qPrintable(f));
        QVERIFY2(!r->flag(QStringLiteral("everyone")), qPrintable(f));
    }
    for (const QString &sql : {QStringLiteral("select pg_terminate_backend(?::integer)"),
                               QStringLiteral("select pg_terminate_backend(?::integer, 1000)"),
                               QStringLiteral("select pg_cancel_backend(?::integer)")}) {
        try {
            db.queryOne(sql, {otherPid});
            QFAIL(qPrintable(QStringLiteral("the programs' role ran: ") + sql));
        } catch (const DbError &e) {
            QVERIFY2(e.sqlState() == QLatin1String("42501"), qPrintable(sql + QStringLiteral(": ") + e.message()));
        }
    }
    QCOMPARE(other.queryOne(QStringLiteral("select 1 as one"))->integer(QStringLiteral("one")), 1);

    QVERIFY(cat.owner().queryOne(QStringLiteral("select pg_terminate_backend(?::integer, 20000) as ended"), {otherPid})
                ->flag(QStringLiteral("ended")));
    QVERIFY_THROWS_EXCEPTION(DbError, other.queryOne(QStringLiteral("select 1 as one")));
}

// The role adds operation-log rows (the client's log), under its bound
// operator; whatever time it sends, in whatever zone its session is, the
// row takes the catalog's clock, and the texts stay as sent. The owner's
// own rows (a restored log) keep their times.
void TestPrivileges::logRowsTheRoleMayAdd()
{
    TestCatalog cat;
    const Database &db = cat.db();
    const QString op = cat.testOperator().number;
    QVERIFY(db.queryOne(QStringLiteral("select has_table_privilege('wa_record', 'insert') as i"))->flag(QStringLiteral("i")));
    db.exec(QStringLiteral("set timezone = 'XXX+167'"));
    const auto now = [&cat] {
        return cat.owner().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t"));
    };
    const QString before = now();
    for (const QString &sent : {QStringLiteral("2020-01-01 00:00:00"), QStringLiteral("not a time at all"),
                                QStringLiteral(""), QStringLiteral("2099-12-31 23:59:59")})
        QCOMPARE(db.exec(QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) values (?, ?, ?, ?, ?)"),
                         {sent, op, QStringLiteral(" 人员信息"), QStringLiteral("登录 "), QStringLiteral("  [") + sent + u']'}),
                 1);
    QCOMPARE(db.exec(QStringLiteral("insert into wa_record (mnum, texts) values (?, 'no time')"), {op}), 1);
    const QString after = now();
    const Rows rows = cat.owner().query(QStringLiteral("select dts, types, doin, texts from wa_record order by rid"));
    QCOMPARE(rows.size(), size_t(5));
    for (const Row &r : rows) {
        const QString dts = r.raw(QStringLiteral("dts"));
        QVERIFY2(before <= dts && dts <= after, qPrintable(before + u' ' + dts + u' ' + after));
    }
    QCOMPARE(rows[0].raw(QStringLiteral("types")), QStringLiteral(" 人员信息"));
    QCOMPARE(rows[0].raw(QStringLiteral("doin")), QStringLiteral("登录 "));
    QCOMPARE(rows[1].raw(QStringLiteral("texts")), QStringLiteral("  [not a time at all]"));

    // The owner's rows are his: a restored log keeps its times.
    cat.owner().exec(QStringLiteral("insert into wa_record (dts, mnum, texts) values ('2020-01-01 00:00:00', ?, 'old')"),
                     {op});
    QCOMPARE(cat.owner().queryOne(QStringLiteral("select dts from wa_record where texts = 'old'"))->raw(QStringLiteral("dts")),
             QStringLiteral("2020-01-01 00:00:00"));
    // The trigger's function is no function of the role's.
    QVERIFY_THROWS_EXCEPTION(DbError, db.queryOne(QStringLiteral("select record_stamp()")));
}

QTEST_GUILESS_MAIN(TestPrivileges)
#include "test_privileges.moc"
