// The catalog's argument parsers (db/functions/00_args.sql), which every
// function reads the workstations' texts with: what each takes and what it
// answers for a text that is not what it should be (null, so that the caller
// refuses with its own text). Run as the programs' role, which may call them.
#include "tests/support/testdb.h"

#include <QtTest>

#include <memory>

using testsupport::TestCatalog;

namespace {

// Stands for an SQL null, sent or answered.
const QString kNull = QStringLiteral("<null>");

} // namespace

class TestArgs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void parse_data();
    void parse();
    void parseUnderOtherSessionSettings_data() { parse_data(); }
    void parseUnderOtherSessionSettings();

private:
    std::unique_ptr<TestCatalog> m_cat;
    // A second session of the programs' role that set what it may on itself.
    std::unique_ptr<Database> m_odd;
};

void TestArgs::initTestCase()
{
    if (!testsupport::haveCluster())
        return;
    m_cat = std::make_unique<TestCatalog>();
    m_odd = std::make_unique<Database>(QStringLiteral("args-odd-settings"));
    QString error;
    QVERIFY2(m_cat->open(*m_odd, &error), qPrintable(error));
    for (const char *s : {"set standard_conforming_strings = off", "set datestyle = 'SQL, DMY'",
                          "set intervalstyle = sql_standard", "set timezone = 'XXX+167'"})
        m_odd->exec(QString::fromLatin1(s));
}

void TestArgs::cleanupTestCase()
{
    m_odd.reset();
    m_cat.reset();
}

void TestArgs::parse_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    auto row = [](const char *name, const char *parser, const QString &text, const QString &value) {
        QTest::newRow(name) << QString::fromLatin1(parser) << text << value;
    };

    // Whole numbers: up to 15 digits, a minus sign, ASCII blanks around.
    row("int: plain", "arg_int", QStringLiteral("42"), QStringLiteral("42"));
    row("int: blanks, minus", "arg_int", QStringLiteral(" \t-7\r\n"), QStringLiteral("-7"));
    row("int: leading zeros", "arg_int", QStringLiteral(" 0012 "), QStringLiteral("12"));
    row("int: 15 digits", "arg_int", QStringLiteral("999999999999999"), QStringLiteral("999999999999999"));
    row("int: 16 digits", "arg_int", QStringLiteral("1000000000000000"), kNull);
    row("int: plus sign", "arg_int", QStringLiteral("+1"), kNull);
    row("int: decimals", "arg_int", QStringLiteral("1.0"), kNull);
    row("int: blank inside", "arg_int", QStringLiteral("1 2"), kNull);
    row("int: full-width digit", "arg_int", QStringLiteral("１"), kNull);
    row("int: ideographic space", "arg_int", QStringLiteral("\u30001"), kNull);
    row("int: empty", "arg_int", QStringLiteral(""), kNull);
    row("int: blanks only", "arg_int", QStringLiteral("  "), kNull);
    row("int: null", "arg_int", kNull, kNull);

    // Record ids: 1 to 2147483647, else null (never an error).
    row("id: one", "arg_id", QStringLiteral(" 1 "), QStringLiteral("1"));
    row("id: largest", "arg_id", QStringLiteral("2147483647"), QStringLiteral("2147483647"));
    row("id: beyond integer", "arg_id", QStringLiteral("2147483648"), kNull);
    row("id: 15 digits", "arg_id", QStringLiteral("999999999999999"), kNull);
    row("id: zero", "arg_id", QStringLiteral("0"), kNull);
    row("id: negative", "arg_id", QStringLiteral("-5"), kNull);
    row("id: letters", "arg_id", QStringLiteral("abc"), kNull);
    row("id: null", "arg_id", kNull, kNull);

    // Amounts: at most 12 digits and 2 decimals, a minus sign, as written.
    row("money: blanks", "arg_money", QStringLiteral("   12.30"), QStringLiteral("12.30"));
    row("money: one decimal", "arg_money", QStringLiteral("2.5"), QStringLiteral("2.5"));
    row("money: negative", "arg_money", QStringLiteral("-3"), QStringLiteral("-3"));
    row("money: largest", "arg_money", QStringLiteral("999999999999.99"), QStringLiteral("999999999999.99"));
    row("money: 13 digits", "arg_money", QStringLiteral("1000000000000"), kNull);
    row("money: three decimals", "arg_money", QStringLiteral("1.234"), kNull);
    row("money: no digit before the point", "arg_money", QStringLiteral(".5"), kNull);
    row("money: point without decimals", "arg_money", QStringLiteral("5."), kNull);
    row("money: exponent", "arg_money", QStringLiteral("1e3"), kNull);
    row("money: NaN", "arg_money", QStringLiteral("NaN"), kNull);
    row("money: infinity", "arg_money", QStringLiteral("Infinity"), kNull);
    row("money: comma", "arg_money", QStringLiteral("1,5"), kNull);
    row("money: a letter for the point", "arg_money", QStringLiteral("1x5"), kNull);
    row("money: a backslash before the point", "arg_money", QStringLiteral("1\\.5"), kNull);
    row("money: empty", "arg_money", QStringLiteral(""), kNull);
    row("money: null", "arg_money", kNull, kNull);

    // Days by the calendar, answered without the blanks around.
    row("day: leap day", "arg_day", QStringLiteral(" 2024-02-29 "), QStringLiteral("2024-02-29"));
    row("day: no leap day", "arg_day", QStringLiteral("2023-02-29"), kNull);
    row("day: 30 February", "arg_day", QStringLiteral("2026-02-30"), kNull);
    row("day: 31 April", "arg_day", QStringLiteral("2026-04-31"), kNull);
    row("day: 31 December", "arg_day", QStringLiteral("2026-12-31"), QStringLiteral("2026-12-31"));
    row("day: month 13", "arg_day", QStringLiteral("2026-13-01"), kNull);
    row("day: year 0", "arg_day", QStringLiteral("0000-01-01"), kNull);
    row("day: short month", "arg_day", QStringLiteral("2026-2-01"), kNull);
    row("day: with a time", "arg_day", QStringLiteral("2026-02-01 10:00:00"), kNull);
    row("day: null", "arg_day", kNull, kNull);

    // Times whose day is a day of the calendar.
    row("time: plain", "arg_time", QStringLiteral("\t2024-02-29 23:59:59 "), QStringLiteral("2024-02-29 23:59:59"));
    row("time: no leap day", "arg_time", QStringLiteral("2023-02-29 10:00:00"), kNull);
    row("time: year 0", "arg_time", QStringLiteral("0000-01-01 10:00:00"), kNull);
    row("time: hour 24", "arg_time", QStringLiteral("2026-01-01 24:00:00"), kNull);
    row("time: minute 60", "arg_time", QStringLiteral("2026-01-01 10:60:00"), kNull);
    row("time: T between", "arg_time", QStringLiteral("2026-01-01T10:00:00"), kNull);
    row("time: no seconds", "arg_time", QStringLiteral("2026-01-01 10:00"), kNull);
    row("time: a day only", "arg_time", QStringLiteral("2026-01-01"), kNull);
    row("time: null", "arg_time", kNull, kNull);
}

void TestArgs::parse()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, parser);
    QFETCH(QString, text);
    QFETCH(QString, value);
    // The parser's name comes from the table above, never from input.
    const QVariant arg = text == kNull ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    const auto r = m_cat->db().queryOne(
        QStringLiteral("select coalesce(%1(?::text)::text, '%2') as v").arg(parser, kNull), {arg});
    QVERIFY(r);
    QCOMPARE(r->raw(QStringLiteral("v")), value);
}

// The same texts read the same on a session with standard_conforming_strings
// off, days written "dd/mm/yyyy", sql_standard intervals and a far zone.
void TestArgs::parseUnderOtherSessionSettings()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, parser);
    QFETCH(QString, text);
    QFETCH(QString, value);
    const QVariant arg = text == kNull ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    const auto r = m_odd->queryOne(
        QStringLiteral("select coalesce(%1(?::text)::text, '%2') as v").arg(parser, kNull), {arg});
    QVERIFY(r);
    QCOMPARE(r->raw(QStringLiteral("v")), value);
}

QTEST_GUILESS_MAIN(TestArgs)
#include "test_args.moc"
