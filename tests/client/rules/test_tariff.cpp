// Tariff arithmetic without a database: the late fee of a bill as of a day,
// the surcharge total, the surcharge detail XML both ways and the price
// lookup.
#include "client/rules/tariff.h"

#include <QtTest>

namespace {

// Builds a TariffTables from parallel lists; missing names are filled as "费0", "费1" by position,
// so with two types and no names they become "费0" and "费1".
TariffTables surcharges(const QStringList &types, const QStringList &moneys, const QStringList &names = {})
{
    TariffTables t;
    t.SurTypes = types;
    t.SurMoneys = moneys;
    t.SurNames = names;
    while (t.SurNames.size() < types.size())
        t.SurNames.append(QStringLiteral("费%1").arg(t.SurNames.size()));
    return t;
}

// Joins the four fields with '|' so results compare as strings; empty fields leave bars together,
// as in "1|||2".
QStringList flatten(const QList<Twatch> &items)
{
    QStringList out;
    for (const Twatch &w : items)
        out.append(w.types + u'|' + w.date + u'|' + w.names + u'|' + w.money);
    return out;
}

} // namespace

class TestTariff : public QObject {
    Q_OBJECT
private slots:
    void lateFee_data();
    void lateFee();
    void surchargeTotal_data();
    void surchargeTotal();
    void xmlRoundTrip();
    void xmlWriterKeepsFragmentWellFormed_data();
    void xmlWriterKeepsFragmentWellFormed();
    void parseFragment_data();
    void parseFragment();
    void priceLookup();
};

// The fee column is the exact text: "0" when the rule is off or nothing can be computed, a padded
// "    0.00" when a fee is computed and comes to zero.
void TestTariff::lateFee_data()
{
    QTest::addColumn<bool>("isUse");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("readDate");
    QTest::addColumn<QString>("asOf");
    QTest::addColumn<QString>("fee");

    // Rule off: "0" whatever the dates, even dates that are none.
    QTest::newRow("off") << false << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2012-07-20" << "0";
    QTest::newRow("off, bad dates") << false << 0 << 10 << "0.50" << "100.00" << "x" << "" << "0";

    // Reading 2011-07-20, day 10: due 2011-08-10, charged from 2011-08-11.
    QTest::newRow("before due day") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-09" << "    0.00";
    QTest::newRow("on due day") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-10" << "    0.00";
    QTest::newRow("as of before reading") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-01-01" << "    0.00";
    QTest::newRow("fixed, first overdue day") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-11" << "    0.50";
    // Kind 1 charges the value per overdue day: 2011-08-11 to 2011-08-31 is 21 days, 21 × 0.50 =
    // 10.50.
    QTest::newRow("fixed, 21 days") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-31" << "   10.50";

    // Kind 0 is a per-mille rate per day: 100 × 0.50 × 10 / 1000 = 0.50 for 2011-08-11 to
    // 2011-08-20.
    QTest::newRow("rate, 10 days") << true << 0 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-20" << "    0.50";
    QTest::newRow("rate, on due day") << true << 0 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-08-10" << "    0.00";
    // 105 * 0.5 * 10 / 1000 = 0.525 and 201 * ... = 1.005: halves go up.
    QTest::newRow("rate, tie 0.525") << true << 0 << 10 << "0.50" << "105.00" << "2011-07-20" << "2011-08-20" << "    0.53";
    QTest::newRow("rate, tie 1.005") << true << 0 << 10 << "0.50" << "201.00" << "2011-07-20" << "2011-08-20" << "    1.01";
    // A negative half rounds away from zero: -0.525 becomes -0.53.
    QTest::newRow("rate, negative tie") << true << 0 << 10 << "0.50" << "-105.00" << "2011-07-20" << "2011-08-20" << "   -0.53";
    // The amount is not rounded to a fen before the rate: 104.995 gives
    // 0.5249875, not the 0.53 of 105.00.
    QTest::newRow("rate, unrounded amount") << true << 0 << 10 << "0.50" << "104.995" << "2011-07-20" << "2011-08-20" << "    0.52";

    QTest::newRow("monthly, on due day") << true << 2 << 10 << "5" << "100.00" << "2011-07-20" << "2011-08-10" << "    0.00";
    // Kind 2 charges the value once when overdue and does not grow: a year later it is still 5.00.
    QTest::newRow("monthly, first overdue day") << true << 2 << 10 << "5" << "100.00" << "2011-07-20" << "2011-08-11" << "    5.00";
    QTest::newRow("monthly, a year on") << true << 2 << 10 << "5" << "100.00" << "2011-07-20" << "2012-08-11" << "    5.00";

    // Day 31 after a reading in January 2011: Feb 1 + 30 days = 2011-03-03.
    QTest::newRow("day 31, end of February") << true << 1 << 31 << "1" << "100.00" << "2011-01-15" << "2011-02-28" << "    0.00";
    // Due day 2011-03-03 itself costs nothing.
    QTest::newRow("day 31, spilled due day") << true << 1 << 31 << "1" << "100.00" << "2011-01-15" << "2011-03-03" << "    0.00";
    // A reading on January 31 has the same due day, so March 4 is one day late: 1 × 1 = 1.00.
    QTest::newRow("day 31, day after") << true << 1 << 31 << "1" << "100.00" << "2011-01-31" << "2011-03-04" << "    1.00";
    // February 2012 has 29 days, so Feb 1 + 30 days is 2012-03-02 and March 3 is one day late.
    QTest::newRow("day 31, leap year") << true << 1 << 31 << "1" << "100.00" << "2012-01-10" << "2012-03-03" << "    1.00";
    // April's next month is May, which has a 31st, so the due day does not spill.
    QTest::newRow("day 31 in May, due day") << true << 1 << 31 << "1" << "100.00" << "2011-04-30" << "2011-05-31" << "    0.00";
    QTest::newRow("day 31 in May, day after") << true << 1 << 31 << "1" << "100.00" << "2011-04-30" << "2011-06-01" << "    1.00";

    // December: the next month is January of the next year.
    QTest::newRow("December, due day") << true << 1 << 10 << "0.50" << "100.00" << "2011-12-20" << "2012-01-10" << "    0.00";
    QTest::newRow("December, day after") << true << 1 << 10 << "0.50" << "100.00" << "2011-12-31" << "2012-01-11" << "    0.50";

    // Nothing computable: "0", never an error.
    QTest::newRow("unknown kind") << true << 7 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-09-20" << "0";
    QTest::newRow("negative kind") << true << -1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-09-20" << "0";
    // Dates must be real calendar days written yyyy-MM-dd with two-digit month and day and no sign
    // or time part; anything else gives "0".
    QTest::newRow("reading date no date") << true << 1 << 10 << "0.50" << "100.00" << "abc" << "2011-09-20" << "0";
    QTest::newRow("reading date empty") << true << 1 << 10 << "0.50" << "100.00" << "" << "2011-09-20" << "0";
    QTest::newRow("reading month 13") << true << 1 << 10 << "0.50" << "100.00" << "2011-13-01" << "2011-09-20" << "0";
    QTest::newRow("reading Feb 30") << true << 1 << 10 << "0.50" << "100.00" << "2011-02-30" << "2011-09-20" << "0";
    QTest::newRow("reading without dashes") << true << 1 << 10 << "0.50" << "100.00" << "20110720" << "2011-09-20" << "0";
    QTest::newRow("reading year with sign") << true << 1 << 10 << "0.50" << "100.00" << "-2011-07-20" << "2011-09-20" << "0";
    QTest::newRow("reading timestamp") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20 08:00:00" << "2011-09-20" << "0";
    QTest::newRow("as-of no date") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011/09/20" << "0";
    QTest::newRow("as-of one-digit month") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "2011-9-20" << "0";
    QTest::newRow("as-of year with sign") << true << 1 << 10 << "0.50" << "100.00" << "2011-07-20" << "+2011-09-20" << "0";
    // Blanks around a date are no part of it.
    QTest::newRow("blanks around dates") << true << 1 << 10 << "0.50" << "100.00" << " 2011-07-20\t" << "2011-08-11 " << "    0.50";
    // With kind 0 the amount must be a number; "12a" and empty give "0".
    QTest::newRow("amount no number") << true << 0 << 10 << "0.50" << "12a" << "2011-07-20" << "2011-09-20" << "0";
    QTest::newRow("amount empty") << true << 0 << 10 << "0.50" << "" << "2011-07-20" << "2011-09-20" << "0";
}

void TestTariff::lateFee()
{
    QFETCH(bool, isUse);
    QFETCH(int, kind);
    QFETCH(int, day);
    QFETCH(QString, value);
    QFETCH(QString, amount);
    QFETCH(QString, readDate);
    QFETCH(QString, asOf);
    QFETCH(QString, fee);

    TLateFeeRule rule;
    rule.IsUse = isUse;
    rule.Kind = kind;
    rule.Day = day;
    // Every row's value parses, so dereferencing is safe here.
    rule.Value = *Money::parse(value);

    QCOMPARE(tariff::CalcLateFeeText(readDate, asOf, amount, rule), fee);

    // The exact form the charging lists use gives the same fee for an amount
    // in whole fen.
    const auto exact = Money::parseExact(amount);
    // Rows whose amount parseExact rejects skip this comparison; for the others, including off and
    // bad-date rows, lateFeeText must also render the no-fee case as "0" and a computed fee
    // padded.
    if (exact) {
        const auto m = tariff::CalcLateFee(rule, *exact, readDate, asOf);
        QCOMPARE(tariff::lateFeeText(m), fee);
    }
}

void TestTariff::surchargeTotal_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("moneys");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("total");

    // Type "0" is per cubic metre and is multiplied by the volume; other types are fixed amounts;
    // totals are padded to eight characters.
    QTest::newRow("none") << QStringList() << QStringList() << "15" << "    0.00";
    // 0.8 × 15 + 2 = 14.00.
    QTest::newRow("per m3 and fixed") << QStringList{"0", "1"} << QStringList{"0.8", "2"} << "15" << "   14.00";
    // 1.15 × 3 is exactly 3.45, with no binary rounding that would give 3.44.
    QTest::newRow("per m3, exact product") << QStringList{"0"} << QStringList{"1.15"} << "3" << "    3.45";
    QTest::newRow("fixed of any other kind") << QStringList{"5"} << QStringList{"3"} << "100" << "    3.00";
    // 0.8 × 15 + 0.15 × 15 + 2 + 10 = 12 + 2.25 + 12 = 26.25.
    QTest::newRow("several") << QStringList{"0", "0", "1", "2"} << QStringList{"0.8", "0.15", "2", "10"} << "15"
                             << "   26.25";
    QTest::newRow("volume 0 keeps fixed") << QStringList{"0", "1"} << QStringList{"0.8", "2"} << "0" << "    2.00";
    // The padding is a minimum width: nine characters are kept whole.
    QTest::newRow("wider than eight") << QStringList{"1"} << QStringList{"123456.78"} << "1" << "123456.78";
    // The volume must be a whole number; "1.5", "abc" or empty give "0", as does any amount that
    // is not a number.
    QTest::newRow("volume no number") << QStringList{"0"} << QStringList{"0.8"} << "abc" << "0";
    QTest::newRow("volume empty") << QStringList{"0"} << QStringList{"0.8"} << "" << "0";
    QTest::newRow("volume not whole") << QStringList{"0"} << QStringList{"0.8"} << "1.5" << "0";
    QTest::newRow("amount no number") << QStringList{"0", "1"} << QStringList{"0.8", "x"} << "15" << "0";
}

void TestTariff::surchargeTotal()
{
    QFETCH(QStringList, types);
    QFETCH(QStringList, moneys);
    QFETCH(QString, volume);
    QFETCH(QString, total);

    const TariffTables t = surcharges(types, moneys);
    QCOMPARE(t.CalcSurcharge(volume), total);
}

void TestTariff::xmlRoundTrip()
{
    const TariffTables t = surcharges({"0", "1"}, {"0.8", "2"},
                                      {QStringLiteral("排污&<费>"), QStringLiteral("表\"租\"'一'")});
    // Each block is written in the order of the types, with CRLF line ends, the money text as
    // given and &, <, > and " escaped while ' stays.
    const QString xml = t.BuildSurchargeXml(QStringLiteral("2011-07-20"));

    const QString expected = QStringLiteral(
        "<watch types=\"0\">\r\n"
        "<date>2011-07-20</date>\r\n"
        "<names>排污&amp;&lt;费&gt;</names>\r\n"
        "<money>0.8</money>\r\n"
        "</watch>\r\n"
        "<watch types=\"1\">\r\n"
        "<date>2011-07-20</date>\r\n"
        "<names>表&quot;租&quot;'一'</names>\r\n"
        "<money>2</money>\r\n"
        "</watch>\r\n");
    QCOMPARE(xml, expected);

    // Items are appended after what the caller's list already holds.
    QList<Twatch> items{Twatch{QStringLiteral("9"), {}, QStringLiteral("earlier"), {}}};
    QString error;
    QVERIFY2(tariff::ParseSurchargeXml(items, xml, &error), qPrintable(error));
    QCOMPARE(flatten(items), (QStringList{
                                 QStringLiteral("9||earlier|"),
                                 QStringLiteral("0|2011-07-20|排污&<费>|0.8"),
                                 QStringLiteral("1|2011-07-20|表\"租\"'一'|2"),
                             }));

    // No active surcharge: an empty detail, read back as no line.
    const TariffTables none;
    // Tables with no surcharges build an empty detail, and their total is a padded zero.
    QCOMPARE(none.BuildSurchargeXml(QStringLiteral("2011-07-20")), QString());
    QCOMPARE(none.CalcSurcharge(QStringLiteral("15")), QStringLiteral("    0.00"));
}

void TestTariff::xmlWriterKeepsFragmentWellFormed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("markup") << QStringLiteral("a&<>\"'b") << QStringLiteral("a&<>\"'b");
    QTest::newRow("tab kept") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    QTest::newRow("ideographic space kept") << QStringLiteral("\u3000费") << QStringLiteral("\u3000费");
    QTest::newRow("outside the BMP kept") << QString::fromUcs4(U"a\U0001F600") << QString::fromUcs4(U"a\U0001F600");
    // Characters XML cannot carry at all: a stored one would make every
    // later reading of the bill's detail fail.
    QTest::newRow("control character") << QStringLiteral("a\u0001b") << QStringLiteral("a?b");
    QTest::newRow("vertical tab and escape") << QStringLiteral("\u000b\u001b") << QStringLiteral("??");
    // U+FFFE and U+FFFF are written as '?' like the control characters.
    QTest::newRow("non-characters") << QStringLiteral("a\uFFFE\uFFFF") << QStringLiteral("a??");
}

// The name is also passed as the date, so both fields are checked for the same replacement.
void TestTariff::xmlWriterKeepsFragmentWellFormed()
{
    QFETCH(QString, name);
    QFETCH(QString, readBack);

    const TariffTables t = surcharges({QStringLiteral("1")}, {QStringLiteral("2")}, {name});
    QList<Twatch> items;
    QString error;
    QVERIFY2(tariff::ParseSurchargeXml(items, t.BuildSurchargeXml(name), &error), qPrintable(error));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].types, QStringLiteral("1"));
    QCOMPARE(items[0].date, readBack);
    QCOMPARE(items[0].names, readBack);
    QCOMPARE(items[0].money, QStringLiteral("2"));
}

void TestTariff::parseFragment_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("items");

    const QString block1 = QStringLiteral("<watch types=\"0\">\r\n<date>2011-07-20</date>\r\n<names>排污费</names>\r\n"
                                          "<money>0.8</money>\r\n</watch>\r\n");
    const QString item1 = QStringLiteral("0|2011-07-20|排污费|0.8");

    // An empty detail parses and yields no items.
    QTest::newRow("empty") << QString() << true << QStringList();
    QTest::newRow("one block") << block1 << true << QStringList{item1};
    // Only top-level watch elements and their direct children count: the watch inside note and the
    // names inside extra are skipped.
    QTest::newRow("other elements skipped")
        << QStringLiteral("<note>x<watch types=\"5\"/></note>") + block1
               + QStringLiteral("<watch types=\"1\"><extra><names>no</names></extra><money>2</money></watch>")
        << true << QStringList{item1, QStringLiteral("1|||2")};
    // Names are matched exactly, prefix included.
    QTest::newRow("prefixed watch skipped")
        << QStringLiteral("<x:watch xmlns:x=\"urn:x\" types=\"1\"><names>n</names></x:watch>") + block1 << true
        << QStringList{item1};
    QTest::newRow("prefixed child ignored")
        << QStringLiteral("<watch types=\"1\"><x:names xmlns:x=\"urn:x\">n</x:names><money>2</money></watch>")
        << true << QStringList{QStringLiteral("1|||2")};
    // A missing types attribute leaves that field empty.
    QTest::newRow("no types attribute") << QStringLiteral("<watch><names>n</names></watch>") << true
                                        << QStringList{QStringLiteral("||n|")};
    QTest::newRow("later child wins") << QStringLiteral("<watch types=\"1\"><names>a</names><names>b</names></watch>")
                                      << true << QStringList{QStringLiteral("1||b|")};
    // Attribute entities, CDATA, character references and the text of inner elements are all
    // decoded and joined: "a<b", "A" and "c" give "a<bAc".
    QTest::newRow("entities, CDATA, inner markup")
        << QStringLiteral("<watch types=\"&quot;\"><names><![CDATA[a<b]]>&#x41;<i>c</i></names></watch>") << true
        << QStringList{QStringLiteral("\"||a<bAc|")};

    // Faults: the blocks completed before the fault stay.
    QTest::newRow("unclosed second block") << block1 + QStringLiteral("<watch types=\"1\"><names>x</names>") << false
                                           << QStringList{item1};
    // The fault is inside the first block, so nothing is kept.
    QTest::newRow("mismatched tag") << QStringLiteral("<watch types=\"0\"><date>d</names></watch>") << false
                                    << QStringList();
    QTest::newRow("bare ampersand") << block1 + QStringLiteral("<watch><names>a & b</names></watch>") << false
                                    << QStringList{item1};
    QTest::newRow("undeclared entity") << QStringLiteral("<watch><names>&x;</names></watch>") << false
                                       << QStringList();
    // A document type declaration is refused even where the entity it declares would resolve.
    QTest::newRow("DTD") << QStringLiteral("<!DOCTYPE x [<!ENTITY a \"b\">]><watch><names>&a;</names></watch>")
                         << false << QStringList();
    // An end tag for the element named in the row title counts as a fault; the self-closed watch
    // after it is not added.
    QTest::newRow("wrapper closed early") << block1 + QStringLiteral("</收费单><watch types=\"1\"/>") << false
                                          << QStringList{item1};
    // An XML declaration is refused at the start of the detail.
    QTest::newRow("declaration inside") << QStringLiteral("<?xml version=\"1.0\"?>") + block1 << false
                                        << QStringList();
}

void TestTariff::parseFragment()
{
    QFETCH(QString, xml);
    QFETCH(bool, ok);
    QFETCH(QStringList, items);

    QList<Twatch> got;
    QString error;
    QCOMPARE(tariff::ParseSurchargeXml(got, xml, &error), ok);
    // The error text is filled exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
    QCOMPARE(flatten(got), items);
}

void TestTariff::priceLookup()
{
    TariffTables t;
    t.PriceIds = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("12")};
    t.PricePerM3 = {*Money::parse(u"2.35"), *Money::parse(u"1.8"), *Money::parse(u"3")};
    t.PriceMinUse = {5, 0, 10};

    int minUse = -1;
    // The outputs are preset to other values so the test can see the lookup overwrite them.
    Money price = Money::fromYuan(9);
    QVERIFY(t.FindPriceClass(QStringLiteral("2"), minUse, price));
    QCOMPARE(minUse, 0);
    QCOMPARE(price.toFixed2Padded(), QStringLiteral("    1.80"));
    // "12" is matched as a whole string, not as "1" or "2".
    QVERIFY(t.FindPriceClass(QStringLiteral("12"), minUse, price));
    QCOMPARE(minUse, 10);
    QCOMPARE(price.toFixed2Padded(), QStringLiteral("    3.00"));

    // Unknown class, or an id not exactly as stored: minimum 0, price 0.
    for (const QString &id : {QStringLiteral("3"), QStringLiteral(" 1"), QStringLiteral("01"), QString()}) {
        minUse = -1;
        price = Money::fromYuan(9);
        QVERIFY2(!t.FindPriceClass(id, minUse, price), qPrintable(id));
        QCOMPARE(minUse, 0);
        QCOMPARE(price.toFixed2Padded(), QStringLiteral("    0.00"));
    }
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestTariff)
#include "test_tariff.moc"
