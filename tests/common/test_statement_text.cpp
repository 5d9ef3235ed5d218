// What other sessions of the programs' login can read: every session's
// statement text in pg_stat_activity. A workstation bound to its operator and
// the login server that has just admitted one leave no password digest there;
// values travel apart from the text and come back as they went.
#include "common/database.h"
#include "server/serviceconnection.h"
#include "tests/support/testdb.h"

#include <QtTest>

using testsupport::TestCatalog;

namespace {

// Reads pg_backend_pid(), the id under which pg_stat_activity lists this session, so db's
// statement text can be looked up later.
qint64 backendPid(const Database &db)
{
    return db.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
}

// The statement texts of the catalog's other sessions, by process id, as a
// session of the programs' login reads them.
QHash<qint64, QString> statementTexts(const Database &observer)
{
    QHash<qint64, QString> texts;
    // Limited to the current database and leaving out the observer's own session, so its own query
    // never appears among the texts it reads.
    observer.each(QStringLiteral("select pid, query from pg_stat_activity "
                                 "where datname = current_database() and pid <> pg_backend_pid()"),
                  {}, [&texts](const Row &r) { texts.insert(r.integer(QStringLiteral("pid")), r.raw(QStringLiteral("query"))); });
    return texts;
}

} // namespace

class TestStatementText : public QObject {
    Q_OBJECT
private slots:
    void noDigestInOtherSessionsTexts();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void placeholders_data();
    void placeholders();
};

// An observer session reads every other session's last statement text after each step; the digest
// must never appear, compared case-insensitively so a hex digest in either case is caught, while
// the function names must, which shows the texts were read and only the values kept apart.
void TestStatementText::noDigestInOtherSessionsTexts()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    const QString number = cat.testOperator().number;
    const QString digest = testsupport::testPasswordDigest();
    Database observer(QStringLiteral("statement-text-observer"));
    QVERIFY(observer.open(cat.params()));
    // Gives the first session whose text holds the digest, with that text, or an empty string when
    // none does; called after each step because a later statement replaces a session's text.
    const auto noDigest = [&] {
        const QHash<qint64, QString> texts = statementTexts(observer);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            if (it.value().contains(digest, Qt::CaseInsensitive))
                return QStringLiteral("session %1 shows: %2").arg(it.key()).arg(it.value());
        return QString();
    };

    // A workstation's connection whose last statement bound it to its operator.
    Database client(QStringLiteral("statement-text-client"));
    QVERIFY(client.open(cat.params()));
    // Taken before the binding, so this pid identifies the client's session in the texts read
    // afterwards.
    const qint64 clientPid = backendPid(client);
    testsupport::bindOperator(client, number);

    // The login server's service connection that has just admitted him,
    // among others at once, then alone.
    ServiceConnection service(QStringLiteral("statement-text-service"));
    QVERIFY(service.switchTo(cat.connectionString()));
    const qint64 servicePid = backendPid(service.db());
    DbLoginCheck check(service);
    // One known operator and one unknown number in a single call; the answers come back in the
    // same order, true then false.
    const std::vector<std::optional<bool>> many =
        check.admitsAll({{number, digest}, {QStringLiteral("NOBODY"), digest}});
    QCOMPARE(many, (std::vector<std::optional<bool>>{true, false}));
    QString seen = noDigest();
    QVERIFY2(seen.isEmpty(), qPrintable(seen));
    // Run after the batch, so the service's last statement text is the single check's.
    QCOMPARE(check.admits(number, digest), std::optional<bool>(true));

    // The statements are there to be read, without the values.
    const QHash<qint64, QString> texts = statementTexts(observer);
    QVERIFY2(texts.value(clientPid).contains(QLatin1String("operator_session_open")), qPrintable(texts.value(clientPid)));
    QVERIFY2(texts.value(servicePid).contains(QLatin1String("operator_login_ok")), qPrintable(texts.value(servicePid)));
    seen = noDigest();
    QVERIFY2(seen.isEmpty(), qPrintable(seen));
    // The binding held: the digest went where it was meant to.
    QCOMPARE(client.queryOne(QStringLiteral("select session_operator() as m"))->text(QStringLiteral("m")), number);
}

void TestStatementText::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("sent");
    QTest::addColumn<QVariant>("expected");

    // All 256 byte values, zero and those invalid as UTF-8 included, so any text conversion on the
    // way would show.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // The milliseconds check that sub-second precision survives.
    const QDateTime wall(QDate(2026, 2, 28), QTime(23, 59, 58, 125));
    // Quotes, a backslash, "$1" and "?" that look like placeholders, comment markers, LIKE
    // wildcards and Chinese; passed as a value, none of it may change the statement.
    const QString tricky = QStringLiteral("O'Brien \\ \" '' $1 ? -- /* 岚溪 */ %_");

    QTest::newRow("numeric, exact") << "numeric(14,2)" << QVariant(QStringLiteral("999999999999.99"))
                                    << QVariant(QStringLiteral("999999999999.99"));
    // 22 decimal places, more than a double's precision holds, so the value must travel exactly.
    QTest::newRow("numeric, more digits than a double") << "numeric" << QVariant(QStringLiteral("0.1000000000000000000001"))
                                                        << QVariant(QStringLiteral("0.1000000000000000000001"));
    // 2^53 + 1, the smallest positive integer a double cannot hold exactly.
    QTest::newRow("bigint beyond a double") << "bigint" << QVariant(qlonglong(9007199254740993LL))
                                            << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("bigint, negative") << "bigint" << QVariant(qlonglong(-5)) << QVariant(qlonglong(-5));
    QTest::newRow("integer") << "integer" << QVariant(int(-2147483647)) << QVariant(int(-2147483647));
    QTest::newRow("smallint") << "smallint" << QVariant(7) << QVariant(7);
    QTest::newRow("boolean true") << "boolean" << QVariant(true) << QVariant(true);
    QTest::newRow("boolean false") << "boolean" << QVariant(false) << QVariant(false);
    QTest::newRow("bytea, every byte") << "bytea" << QVariant(everyByte) << QVariant(everyByte);
    QTest::newRow("date") << "date" << QVariant(QDate(2026, 2, 28)) << QVariant(QDate(2026, 2, 28));
    QTest::newRow("timestamp") << "timestamp" << QVariant(wall) << QVariant(wall);
    // Sent as UTC; expected back as the same instant in local time.
    QTest::newRow("timestamptz from UTC") << "timestamptz"
                                          << QVariant(QDateTime(QDate(2026, 2, 28), QTime(1, 2, 3), Qt::UTC))
                                          << QVariant(QDateTime(QDate(2026, 2, 28), QTime(1, 2, 3), Qt::UTC).toLocalTime());
    QTest::newRow("text, quotes, backslash, Chinese") << "text" << QVariant(tricky) << QVariant(tricky);
    // An empty string must stay distinct from NULL, unlike the null QString in the next row.
    QTest::newRow("empty text is no NULL") << "text" << QVariant(QStringLiteral("")) << QVariant(QStringLiteral(""));
    QTest::newRow("null text") << "text" << QVariant(QString()) << QVariant();
    QTest::newRow("null") << "integer" << QVariant() << QVariant();
    // A null QVariant that still carries the QByteArray type.
    QTest::newRow("null bytea") << "bytea" << QVariant(QMetaType(QMetaType::QByteArray)) << QVariant();
    // An int sent where text is cast comes back as its decimal string, 42 as "42".
    QTest::newRow("number as text") << "text" << QVariant(42) << QVariant(QStringLiteral("42"));
}

void TestStatementText::valuesRoundTrip()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, type);
    QFETCH(QVariant, sent);
    QFETCH(QVariant, expected);
    TestCatalog cat;
    const Database &db = cat.db();
    // Made here from the table's type names, never typed.
    const QString sql = QStringLiteral("select ?::%1 as v, ?::%1 is null as n").arg(type);
    const QVariantList args{sent, sent};
    std::vector<Row> rows;
    // One row from each path: queryOne, queryPrepared twice so the second reuses the prepared
    // statement, and each.
    rows.push_back(*db.queryOne(sql, args));
    rows.push_back(db.queryPrepared(sql, args).at(0));
    rows.push_back(db.queryPrepared(sql, args).at(0)); // the prepared statement again
    db.each(sql, args, [&rows](const Row &r) { rows.push_back(r); });
    for (const Row &r : rows) {
        const QVariant v = r.value(QStringLiteral("v"));
        // n is decided on the server, so a NULL that arrived as an empty value would fail here.
        QCOMPARE(r.flag(QStringLiteral("n")), expected.isNull());
        QCOMPARE(v.isNull(), expected.isNull());
        if (expected.isNull())
            continue;
        QCOMPARE(v.typeId(), expected.typeId());
        QCOMPARE(v, expected);
        // Date-times come back in local time, timestamptz included.
        if (v.typeId() == QMetaType::QDateTime)
            QCOMPARE(v.toDateTime().timeSpec(), Qt::LocalTime);
    }
    // For numeric(14,2) the money accessor must also give the exact text, "999999999999.99".
    if (type == QLatin1String("numeric(14,2)"))
        QCOMPARE(rows.front().money(QStringLiteral("v")).toString(), expected.toString());
}

// Each row pairs a statement with its expected form: ? becomes $1, $2 in order of appearance,
// while a ? inside literals, quoted names, comments and dollar quotes stays as it is.
void TestStatementText::placeholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    QTest::addColumn<int>("count");
    QTest::newRow("plain") << "select * from f(?, ?)" << "select * from f($1, $2)" << 2;
    QTest::newRow("none") << "select 1" << "select 1" << 0;
    QTest::newRow("in a literal") << "select '?', ? from t where a = 'x?''?'" << "select '?', $1 from t where a = 'x?''?'" << 1;
    // In an E'' literal a backslash escapes the quote, so the literal ends only after the ?.
    QTest::newRow("escaped literal") << "select E'\\'?', ?" << "select E'\\'?', $1" << 1;
    // In a plain literal a backslash escapes nothing, so '\' ends at its second quote and both
    // later ? are numbered.
    QTest::newRow("backslash in a plain literal") << "select a like ? escape '\\' and b = ?"
                                                  << "select a like $1 escape '\\' and b = $2" << 2;
    QTest::newRow("quoted name") << "select \"a?\"\"?\" from t where b = ?" << "select \"a?\"\"?\" from t where b = $1" << 1;
    QTest::newRow("line comment") << "select ? -- why?\n, ?" << "select $1 -- why?\n, $2" << 2;
    QTest::newRow("nested block comment") << "select /* a /* ? */ ? */ ?" << "select /* a /* ? */ ? */ $1" << 1;
    // $x$ ... $x$ and $$...$$ are dollar-quoted strings whose ? stay; only the last ? becomes $1.
    QTest::newRow("dollar quoted") << "select $x$ ? $x$, $$?$$, ?" << "select $x$ ? $x$, $$?$$, $1" << 1;
    QTest::newRow("casts") << "select ?::text[], ?::numeric(14,2)" << "select $1::text[], $2::numeric(14,2)" << 2;
    // A $ inside a name begins no dollar quote, so the ? after it is still numbered.
    QTest::newRow("dollar inside a name") << "select a$b, ?" << "select a$b, $1" << 1;
}

void TestStatementText::placeholders()
{
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QFETCH(int, count);
    // Starts at -1, so a call that never sets the count fails even the row that expects 0.
    int n = -1;
    QCOMPARE(sqltext::numberPlaceholders(sql, &n), numbered);
    QCOMPARE(n, count);
}

QTEST_GUILESS_MAIN(TestStatementText)
#include "test_statement_text.moc"
