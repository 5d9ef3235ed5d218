// The late-fee rule is written twice, in the client (tariff::CalcLateFee) and
// in the catalog (calc_late_fee): one table of cases drives both, and both
// must give every row's fee, to the fen.
#include "client/rules/tariff.h"
#include "tests/support/testdb.h"

#include <QtTest>

#include <memory>

using testsupport::TestCatalog;

class TestLateFee : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameFee_data();
    void sameFee();
    void billColumnsBindDirectly();

private:
    // Null when no test cluster is reachable: sameFee then checks only the client and skips the
    // catalog half, so the client half of every row still runs on a machine without a database.
    std::unique_ptr<TestCatalog> m_cat;
};

void TestLateFee::initTestCase()
{
    if (testsupport::haveCluster())
        m_cat = std::make_unique<TestCatalog>();
}

void TestLateFee::cleanupTestCase()
{
    m_cat.reset();
}

void TestLateFee::sameFee_data()
{
    // Amounts and dates stay text, so the client and the catalog parse the very same strings. The
    // four rule columns mirror TLateFeeRule and the catalog's first three arguments.
    QTest::addColumn<bool>("isUse");
    // Kinds as the rows use them: 0 charges amount × value per mille for each day late, 1 charges
    // value for each day late, and 2 charges value once, however late and whatever the amount.
    QTest::addColumn<int>("kind");
    // The due day counts from the first of the month after the reading: due = that first + (day −
    // 1) days. So day 10 after 2011-07-20 gives 2011-08-10, and day 31 after a January reading
    // gives 3 March.
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("readDate");
    QTest::addColumn<QString>("asOf");
    // "%8.2f" of the fee; "0" when no fee can be charged (null in SQL).
    QTest::addColumn<QString>("fee");

    // Rule off: nothing, whatever the dates.
    QTest::newRow("off") << false << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2012-07-20" << "0";
    // With the rule off the result is null even for dates that could never parse, so the dates are
    // not looked at first.
    QTest::newRow("off, bad dates") << false << 0 << 10 << "0.50" << "100.00" << "x" << "" << "0";

    // Reading 2011-07-20, day 10: the last fee-free day is 2011-08-10.
    QTest::newRow("as of before the reading") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-01-01" << "    0.00";
    // Neither 2011-08-09 nor the due day 2011-08-10 is late, since only days after the due day
    // count. An as-of date before the reading, as in the row above, gives 0.00 rather than a
    // negative count of days.
    QTest::newRow("before due day") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-09" << "    0.00";
    QTest::newRow("on due day") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-10" << "    0.00";
    // One day late at 0.50 a day.
    QTest::newRow("fixed, day after") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-11" << "    0.50";
    // 2011-08-10 to 2011-08-31 is 21 days, and 21 × 0.50 = 10.50.
    QTest::newRow("fixed, 21 days") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-31" << "   10.50";
    // 2011-08-10 to 2012-08-10 spans 29 February 2012, so it is 366 days, and 366 × 0.20 = 73.20.
    QTest::newRow("fixed, a year on") << true << 1 << 10 << "0.20" << "100.00" << "2011-07-20" << "2012-08-10" << "   73.20";

    QTest::newRow("rate, on due day") << true << 0 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-10" << "    0.00";
    // 2011-08-10 to 2011-08-20 is 10 days, and 100.00 × 0.50 × 10 / 1000 = 0.50.
    QTest::newRow("rate, 10 days") << true << 0 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-20" << "    0.50";
    // 105 * 0.5 * 10 / 1000 = 0.525 and 201 * ... = 1.005: halves go away
    // from zero, in both directions.
    QTest::newRow("rate, tie 0.525") << true << 0 << 10 << "0.50" << "105.00" << "2011-07-20" << "2011-08-20" << "    0.53";
    QTest::newRow("rate, tie 1.005") << true << 0 << 10 << "0.50" << "201.00" << "2011-07-20" << "2011-08-20" << "    1.01";
    QTest::newRow("rate, negative tie") << true << 0 << 10 << "0.50" << "-105.00" << "2011-07-20" << "2011-08-20" << "   -0.53";
    // 104.99 × 0.5 × 10 / 1000 = 0.52495, so it rounds down.
    QTest::newRow("rate, just below a tie") << true << 0 << 10 << "0.50" << "104.99" << "2011-07-20" << "2011-08-20" << "    0.52";
    // The amount is not rounded to the fen before the rate applies.
    QTest::newRow("rate, unrounded amount") << true << 0 << 10 << "0.50" << "104.995" << "2011-07-20" << "2011-08-20" << "    0.52";
    // In the row above, 104.995 gives 0.524975 and so 0.52, whereas rounding the amount first to
    // 105.00 would give 0.53. Here day 1 puts the due day on 2011-08-01, 10 days before 08-11, and
    // 10.005 × 1.00 × 10 / 1000 = 0.10005 gives 0.10.
    QTest::newRow("rate, three-decimal amount") << true << 0 << 1 << "1.00" << "10.005" << "2011-07-20" << "2011-08-11" << "    0.10";
    // Day 15 after 2011-03-20 is due 2011-04-15. To 2011-06-30 is 15 + 31 + 30 = 76 days, and
    // 1234.56 × 0.37 × 76 / 1000 = 34.7158…, which rounds to 34.72.
    QTest::newRow("rate, odd values") << true << 0 << 15 << "0.37" << "1234.56" << "2011-03-20" << "2011-06-30" << "   34.72";
    // A zero amount still gives a fee of 0.00, not null.
    QTest::newRow("rate, zero amount") << true << 0 << 10 << "0.50" << "0" << "2011-07-20" << "2011-09-20" << "    0.00";

    // Kind 2 charges nothing on the due day itself either.
    QTest::newRow("monthly, on due day") << true << 2 << 10 << "5" << "100.00" << "2011-07-20" << "2011-08-10" << "    0.00";
    QTest::newRow("monthly, day after") << true << 2 << 10 << "5" << "100.00" << "2011-07-20" << "2011-08-11" << "    5.00";
    // A year late is still the one flat 5.00.
    QTest::newRow("monthly, a year on") << true << 2 << 10 << "5" << "100.00" << "2011-07-20" << "2012-08-11" << "    5.00";
    // The amount of 0.01 plays no part; the value is charged as given, to the fen.
    QTest::newRow("monthly, amount no matter") << true << 2 << 10 << "12.34" << "0.01" << "2011-07-20" << "2011-09-01" << "   12.34";

    // Day 31 after a January reading: 1 February + 30 days = 3 March.
    QTest::newRow("day 31, end of February") << true << 1 << 31 << "1" << "100.00" << "2011-01-15" << "2011-02-28" << "    0.00";
    // 2011-03-03 is the spilled due day itself, so it is still 0.00, while 2011-02-28 above is
    // before it.
    QTest::newRow("day 31, spilled due day") << true << 1 << 31 << "1" << "100.00" << "2011-01-15" << "2011-03-03" << "    0.00";
    // A reading on 31 January starts from the same 1 February as a mid-January one, so 4 March is
    // one day late.
    QTest::newRow("day 31, day after") << true << 1 << 31 << "1" << "100.00" << "2011-01-31" << "2011-03-04" << "    1.00";
    // In 2012 February has 29 days, so 1 February + 30 days is 2 March, and 3 March is the first
    // late day.
    QTest::newRow("day 31, leap year") << true << 1 << 31 << "1" << "100.00" << "2012-01-10" << "2012-03-03" << "    1.00";
    // 1 February 2012 + 29 days = 1 March, so 2 March is one day late.
    QTest::newRow("day 30 in a leap February") << true << 1 << 30 << "1" << "100.00" << "2012-01-10" << "2012-03-02" << "    1.00";
    // A reading on 30 April gives 1 May + 30 days = 31 May as the due day.
    QTest::newRow("day 31 in May, due day") << true << 1 << 31 << "1" << "100.00" << "2011-04-30" << "2011-05-31" << "    0.00";
    QTest::newRow("day 31 in May, day after") << true << 1 << 31 << "1" << "100.00" << "2011-04-30" << "2011-06-01" << "    1.00";
    // Days outside 1..31 follow the same arithmetic.
    QTest::newRow("day 0") << true << 1 << 0 << "1" << "100.00" << "2011-07-20" << "2011-08-01" << "    1.00";
    // Day 0 gives 1 August − 1 day = 31 July, one day late by 1 August. Day −5 gives 1 August − 6
    // days = 26 July, 6 days late, and 6 × 1 = 6.00.
    QTest::newRow("day -5") << true << 1 << -5 << "1" << "100.00" << "2011-07-20" << "2011-08-01" << "    6.00";
    // 1 August + 44 days = 14 September as the due day, so 15 September is one day late.
    QTest::newRow("day 45") << true << 1 << 45 << "1" << "100.00" << "2011-07-20" << "2011-09-15" << "    1.00";

    // December: the next month is January of the next year.
    QTest::newRow("December, due day") << true << 1 << 10 << "0.50" << "100.00" << "2011-12-20" << "2012-01-10" << "    0.00";
    // 1 January 2012 + 9 days = 10 January; the 11th is one day late.
    QTest::newRow("December, day after") << true << 1 << 10 << "0.50" << "100.00" << "2011-12-31" << "2012-01-11" << "    0.50";
    // Due 2012-01-10, so 10 days to 01-20, and 105.00 × 0.5 × 10 / 1000 = 0.525, which rounds to
    // 0.53.
    QTest::newRow("December, rate") << true << 0 << 10 << "0.50" << "105.00" << "2011-12-01" << "2012-01-20" << "    0.53";
    // 1 January 2012 + 30 days = 31 January, so 1 February is one day late.
    QTest::newRow("December, day 31") << true << 1 << 31 << "1" << "100.00" << "2011-12-05" << "2012-02-01" << "    1.00";
    // The due day falls in January of year 10000; the result is still a computed 0.00, not null,
    // as of 9999-12-31.
    QTest::newRow("December 9999") << true << 1 << 10 << "1" << "100.00" << "9999-12-20" << "9999-12-31" << "    0.00";

    // Nothing computable.
    QTest::newRow("unknown kind") << true << 7 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-09-20" << "0";
    // A kind outside 0..2 gives null whatever its sign.
    QTest::newRow("negative kind") << true << -1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-09-20" << "0";
    // The reading must be a real calendar date written exactly as YYYY-MM-DD; any other text gives
    // null.
    QTest::newRow("reading no date") << true << 1 << 10 << "0.50" << "100.00" << "abc" << "2011-09-20" << "0";
    QTest::newRow("reading empty") << true << 1 << 10 << "0.50" << "100.00" << "" << "2011-09-20" << "0";
    QTest::newRow("reading month 13") << true << 1 << 10 << "0.50" << "100.00" << "2011-13-01" << "2011-09-20" << "0";
    QTest::newRow("reading month 00") << true << 1 << 10 << "0.50" << "100.00" << "2011-00-10" << "2011-09-20" << "0";
    QTest::newRow("reading Feb 29, no leap year") << true << 1 << 10 << "0.50" << "100.00" << "2011-02-29" << "2011-09-20" << "0";
    // 29 February 2012 exists; the due day is 10 March, so 11 March is one day late.
    QTest::newRow("reading Feb 29, leap year") << true << 1 << 10 << "0.50" << "100.00" << "2012-02-29" << "2012-03-11" << "    0.50";
    // 1900 is a century year not divisible by 400, so it has no 29 February; 2000, in the next
    // row, has one.
    QTest::newRow("reading Feb 29, 1900") << true << 1 << 10 << "0.50" << "100.00" << "1900-02-29" << "1900-09-20" << "0";
    QTest::newRow("reading Feb 29, 2000") << true << 1 << 10 << "0.50" << "100.00" << "2000-02-29" << "2000-03-11" << "    0.50";
    QTest::newRow("reading April 31") << true << 1 << 10 << "0.50" << "100.00" << "2011-04-31" << "2011-09-20" << "0";
    QTest::newRow("reading day 00") << true << 1 << 10 << "0.50" << "100.00" << "2011-04-00" << "2011-09-20" << "0";
    // Year 0000 is refused like any other impossible date.
    QTest::newRow("reading year 0000") << true << 1 << 10 << "0.50" << "100.00" << "0000-07-20" << "2011-09-20" << "0";
    QTest::newRow("reading without dashes") << true << 1 << 10 << "0.50" << "100.00" << "20110720" << "2011-09-20" << "0";
    QTest::newRow("reading year with sign") << true << 1 << 10 << "0.50" << "100.00" << "-2011-07-20" << "2011-09-20" << "0";
    // A time after the date makes the whole text no date.
    QTest::newRow("reading timestamp") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20 08:00:00" << "2011-09-20" << "0";
    // Only ASCII digits count.
    QTest::newRow("reading full-width digits") << true << 1 << 10 << "0.50" << "100.00" << "２０１１-07-20" << "2011-09-20" << "0";
    // The as-of date is held to the same strict form as the reading.
    QTest::newRow("as-of slashes") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011/09/20" << "0";
    QTest::newRow("as-of one-digit month") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-9-20" << "0";
    QTest::newRow("as-of year with sign") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "+2011-09-20" << "0";
    QTest::newRow("as-of June 31") << true << 1 << 10 << "0.50" << "100.00" << "2011-05-20" << "2011-06-31" << "0";
    // ASCII blanks around a date are no part of it; an ideographic blank is.
    QTest::newRow("blanks around dates") << true << 1 << 10 << "0.50" << "100.00" << " 2011-07-20\t" << "\r\n2011-08-11 " << "    0.50";
    QTest::newRow("ideographic blank") << true << 1 << 10 << "0.50" << "100.00" << "\u30002011-07-20" << "2011-08-11" << "0";
    // A fee beyond what a count of fen holds is none either.
    QTest::newRow("fee beyond any amount") << true << 1 << 10 << "999999999999.99" << "100.00" << "2011-07-20" << "9999-12-31" << "0";
}

void TestLateFee::sameFee()
{
    QFETCH(bool, isUse);
    QFETCH(int, kind);
    QFETCH(int, day);
    QFETCH(QString, value);
    QFETCH(QString, amount);
    QFETCH(QString, readDate);
    QFETCH(QString, asOf);
    QFETCH(QString, fee);

    // Every row's value is a plain decimal, so parse yields a value for each row of this table.
    TLateFeeRule rule;
    rule.IsUse = isUse;
    rule.Kind = kind;
    rule.Day = day;
    rule.Value = *Money::parse(value);

    // The client: from texts, and from an exact amount where it is whole fen.
    QCOMPARE(tariff::CalcLateFeeText(readDate, asOf, amount, rule), fee);
    // parseExact gives nothing for amounts finer than the fen, such as 104.995 and 10.005, so
    // those rows check only the text path.
    if (const auto exact = Money::parseExact(amount))
        QCOMPARE(tariff::lateFeeText(tariff::CalcLateFee(rule, *exact, readDate, asOf)), fee);

    // The catalog, with the rule as a bill's columns hold it.
    if (!m_cat)
        QSKIP("no test cluster: run through scripts/test");
    // The dates go in as text, so the catalog parses the same strings as the client. The ::numeric
    // casts keep the value and amount decimal, and isUse goes as 1/0, as a bill's smallint flag
    // holds it.
    const auto row = m_cat->db().queryOne(
        QStringLiteral("select calc_late_fee(?, ?, ?, ?::numeric, ?::numeric, ?, ?) as fee"),
        {isUse ? 1 : 0, kind, day, value, amount, readDate, asOf});
    QVERIFY(row);
    // A SQL null comes back as no value; the comparison holds only if lateFeeText renders that as
    // the table's "0".
    QCOMPARE(tariff::lateFeeText(row->moneyOpt(QStringLiteral("fee"))), fee);
}

void TestLateFee::billColumnsBindDirectly()
{
    // The charging functions call it on a bill's own columns (smallint flags,
    // numeric(14,2) amounts, varchar days): no cast needed, nulls give null.
    QNW_REQUIRE_CLUSTER();
    // The amount expression is 42 × 2.50 + 0.00 = 105.00, the tie row's amount. The reading of
    // 2011-07-20 with day 10 makes the 20 August as-of date 10 days late.
    const auto row = m_cat->db().queryOne(QStringLiteral(
        "select calc_late_fee(b.zisuse, b.ztype, b.zdate, b.zmoney, b.use_xt * b.only_money + b.oth_money, "
        "                     b.dates, '2011-08-20') as fee, "
        "       calc_late_fee(null, 0, 10, 0.5, 100, '2011-07-20', '2011-08-20') is null as off_when_null, "
        "       calc_late_fee(1, 0, 10, 0.5, 100, null, '2011-08-20') is null as none_without_date "
        "from (select 1::smallint as zisuse, 0::smallint as ztype, 10 as zdate, 0.50::numeric(14,2) as zmoney, "
        "             42 as use_xt, 2.50::numeric(14,2) as only_money, 0.00::numeric(14,2) as oth_money, "
        "             '2011-07-20'::varchar(10) as dates) b"));
    QVERIFY(row);
    // 105.00 * 0.5 per mille * 10 days = 0.525
    QCOMPARE(row->money(QStringLiteral("fee")).toString(), QStringLiteral("0.53"));
    // A null switch counts as off, not as an error.
    QVERIFY(row->flag(QStringLiteral("off_when_null")));
    QVERIFY(row->flag(QStringLiteral("none_without_date")));
}

QTEST_GUILESS_MAIN(TestLateFee)
#include "test_late_fee.moc"
