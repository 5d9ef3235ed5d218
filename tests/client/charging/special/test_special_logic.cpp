// The arithmetic of special-case charging without a window: settling the
// edited figures, the surcharge lines as taken from a bill and as the line
// editor fills them, and the detail sent with the charge.
#include "client/charging/special/figures.h"

#include <QtTest>

using special::Line;

namespace {

// Reading date shared by the stored detail, the settle input and the built XML; the late-fee cases
// count their days from it.
const QString kRead = QStringLiteral("2012-02-25");

// Two surcharge blocks: kind 0 (污水费 at 0.8, charged by volume) and kind 1 (表租 at 2, a fixed line).
// This is the detail the other cases compare against.
QString detail()
{
    return tariff::surchargeXmlBlock(QStringLiteral("0"), kRead, QStringLiteral("污水费"), QStringLiteral("0.8"))
           + tariff::surchargeXmlBlock(QStringLiteral("1"), kRead, QStringLiteral("表租"), QStringLiteral("2"));
}

// Settle input for one customer: 2.50 per m³ and a late fee of 0.50 a day from day 10. The reading
// is 2012-02-25 and the cut-off 2012-03-15, so the fee runs 5 days, from 03-10 to 03-15, and comes
// to 2.50.
special::SettleInput c0001(qint64 volume)
{
    special::SettleInput in;
    in.volume = volume;
    in.price = QStringLiteral("2.50");
    in.lateFeeOn = true;
    in.kind = lfkFixedPerDay;
    in.day = 10;
    in.rate = QStringLiteral("0.50");
    in.readDate = kRead;
    in.cutoff = QStringLiteral("2012-03-15");
    // The lines are always taken at volume 10, whatever `volume` is. This lets the settle cases
    // show that settle recomputes by-volume lines from in.volume rather than keeping the stored
    // quantity.
    in.lines = *special::linesFromDetail(detail(), 10);
    return in;
}

} // namespace

// Needed so QTest::addColumn and QFETCH can carry a SettleInput as a data column.
Q_DECLARE_METATYPE(special::SettleInput)

class TestSpecialLogic : public QObject {
    Q_OBJECT
private slots:
    void linesOfAStoredDetail();
    void detailsThatCannotBeTaken_data();
    void detailsThatCannotBeTaken();
    void lineEditor_data();
    void lineEditor();
    void settle_data();
    void settle();
    void settleRefusesWhatIsNoAmount_data();
    void settleRefusesWhatIsNoAmount();
    void detailOfTheCheckedLines();
    void previousMonth();
};

void TestSpecialLogic::linesOfAStoredDetail()
{
    // Volume 12 gives the kind-0 line a quantity of 12 and an amount of 12 × 0.8 = 9.60. The
    // kind-1 line keeps quantity 1 and amount 2.00.
    const auto lines = special::linesFromDetail(detail(), 12);
    QVERIFY(lines);
    QCOMPARE(lines->size(), 2);
    QCOMPARE((*lines)[0], (Line{true, QStringLiteral("污水费"), QStringLiteral("12"), QStringLiteral("0.8"),
                                QStringLiteral("9.60"), QStringLiteral("0")}));
    QCOMPARE((*lines)[1], (Line{true, QStringLiteral("表租"), QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("2.00"), QStringLiteral("1")}));
    // An empty or blank detail is not a failure: it yields an engaged, empty list, which is why
    // the result is dereferenced without a check.
    QVERIFY(special::linesFromDetail(QString(), 12)->isEmpty());
    QVERIFY(special::linesFromDetail(QStringLiteral("  \r\n"), 12)->isEmpty());
}

void TestSpecialLogic::detailsThatCannotBeTaken_data()
{
    QTest::addColumn<QString>("xml");
    QTest::newRow("not well-formed") << QStringLiteral("<watch types=\"0\"><money>0.8</money>");
    QTest::newRow("amount no number") << tariff::surchargeXmlBlock(QStringLiteral("1"), kRead, QStringLiteral("表租"),
                                                                   QStringLiteral("两元"));
    QTest::newRow("amount of three decimals")
        << tariff::surchargeXmlBlock(QStringLiteral("0"), kRead, QStringLiteral("污水费"), QStringLiteral("0.805"));
    QTest::newRow("negative amount")
        << tariff::surchargeXmlBlock(QStringLiteral("1"), kRead, QStringLiteral("表租"), QStringLiteral("-2"));
    QTest::newRow("no amount") << QStringLiteral("<watch types=\"1\"><names>表租</names></watch>");
}

void TestSpecialLogic::detailsThatCannotBeTaken()
{
    QFETCH(QString, xml);
    // Each row must give a disengaged result rather than a partial list.
    QVERIFY(!special::linesFromDetail(xml, 10));
}

void TestSpecialLogic::lineEditor_data()
{
    QTest::addColumn<bool>("byVolume");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("kind");
    // By volume: 8 × 0.35 = 2.80 with quantity 8 and kind "0". Fixed: quantity 1, the amount is
    // the price written with two decimals, and kind "1".
    QTest::newRow("by volume") << true << "0.35" << "8" << "2.80" << "0";
    QTest::newRow("fixed") << false << "3.5" << "1" << "3.50" << "1";
    QTest::newRow("by volume, price 0") << true << "0" << "8" << "0.00" << "0";
    // An empty kind marks rows where makeLine must refuse: the price has three decimals, is not a
    // number, or is empty.
    QTest::newRow("three decimals") << true << "0.355" << "" << "" << "";
    QTest::newRow("no number") << false << "." << "" << "" << "";
    QTest::newRow("empty") << false << "" << "" << "" << "";
}

void TestSpecialLogic::lineEditor()
{
    QFETCH(bool, byVolume);
    QFETCH(QString, price);
    QFETCH(QString, quantity);
    QFETCH(QString, amount);
    QFETCH(QString, kind);
    const auto l = special::makeLine(QStringLiteral("水资源费"), byVolume, price, 8);
    // Whether makeLine gives a line at all must match whether the row expects a kind.
    QCOMPARE(bool(l), !kind.isEmpty());
    if (!l)
        return;
    QCOMPARE(l->name, QStringLiteral("水资源费"));
    QCOMPARE(l->money, price);
    QCOMPARE(l->quantity, quantity);
    QCOMPARE(l->amount, amount);
    QCOMPARE(l->kind, kind);
    QVERIFY(l->checked);
}

void TestSpecialLogic::settle_data()
{
    QTest::addColumn<special::SettleInput>("in");
    QTest::addColumn<QString>("water");
    QTest::addColumn<QString>("surcharge");
    QTest::addColumn<QString>("lateFee");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QStringList>("quantities");

    // Water 10 × 2.50 = 25.00, surcharge 8.00 + 2.00 = 10.00, and the late fee 2.50 over 5 days
    // give 37.50.
    QTest::newRow("as billed") << c0001(10) << "25.00" << "10.00" << "2.50" << "37.50" << QStringList{"10", "1"};
    auto in = c0001(8);
    // An unchecked line leaves the surcharge but still comes back in s->lines, so its quantity "1"
    // is still listed.
    in.lines[1].checked = false;
    QTest::newRow("volume 8, fixed line left out") << in << "20.00" << "6.40" << "2.50" << "28.90"
                                                   << QStringList{"8", "1"};
    in = c0001(8);
    in.cutoff = QStringLiteral("2012-03-20");
    // Cut-off 03-20 makes 10 days at 0.50, so 5.00. The surcharge 6.40 + 2.00 is unchanged from
    // the 03-15 cut-off with the same volume.
    QTest::newRow("a later cut-off: the late fee only") << in << "20.00" << "8.40" << "5.00" << "33.40"
                                                         << QStringList{"8", "1"};
    in = c0001(10);
    in.lateFeeOn = false;
    // With the fee off, the text is "0", not "0.00" as in the last-free-day row below.
    QTest::newRow("late fee off") << in << "25.00" << "10.00" << "0" << "35.00" << QStringList{"10", "1"};
    in = c0001(10);
    in.kind = lfkRate;
    in.rate = QStringLiteral("2");
    // Rate kind: 0.35 agrees with 2‰ of the 35.00 due, that is 0.07, for each of the 5 days.
    QTest::newRow("per mille") << in << "25.00" << "10.00" << "0.35" << "35.35" << QStringList{"10", "1"};
    in = c0001(10);
    in.price = QStringLiteral("3");
    in.lines[1] = *special::makeLine(QStringLiteral("表租"), true, QStringLiteral("0.20"), 10);
    // Replacing the fixed line with a by-volume one at 0.20 makes its quantity 10 and its amount
    // 2.00, so the surcharge stays 10.00.
    QTest::newRow("fixed line turned by volume") << in << "30.00" << "10.00" << "2.50" << "42.50"
                                                 << QStringList{"10", "10"};
    in = c0001(0);
    in.lines.clear();
    // With nothing due, the fixed per-day fee is still charged: 2.50.
    QTest::newRow("no lines, volume 0") << in << "0.00" << "0.00" << "2.50" << "2.50" << QStringList{};
    in = c0001(10);
    in.day = 20;
    // The free period ends on 03-20, after the 03-15 cut-off, so no fee days are counted; the fee
    // shows "0.00".
    QTest::newRow("on the last free day") << in << "25.00" << "10.00" << "0.00" << "35.00" << QStringList{"10", "1"};
}

void TestSpecialLogic::settle()
{
    QFETCH(special::SettleInput, in);
    QFETCH(QString, water);
    QFETCH(QString, surcharge);
    QFETCH(QString, lateFee);
    QFETCH(QString, total);
    QFETCH(QStringList, quantities);
    const auto s = special::settle(in);
    QVERIFY(s);
    QCOMPARE(s->water.toString(), water);
    QCOMPARE(s->surcharge.toString(), surcharge);
    // The late fee is compared as its text, not as Money, so the "0" of a disabled fee can be told
    // apart from "0.00".
    QCOMPARE(s->lateFeeText, lateFee);
    QCOMPARE(s->total.toString(), total);
    QStringList q;
    for (const Line &l : s->lines)
        q << l.quantity;
    QCOMPARE(q, quantities);
    // Fixed lines keep their amount; by-volume lines follow the volume.
    for (int i = 0; i < s->lines.size(); ++i) {
        const Line &l = s->lines[i];
        if (l.byVolume())
            QCOMPARE(l.amount, Money::parse(l.money)->mulInt(in.volume).toString());
        else
            QCOMPARE(l.amount, in.lines[i].amount);
    }
}

void TestSpecialLogic::settleRefusesWhatIsNoAmount_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("rate");
    // Each row breaks the price or the rate, so settle must refuse whether or not the late fee is
    // on.
    QTest::newRow("price of three decimals") << "2.505" << "0.50";
    QTest::newRow("price empty") << "" << "0.50";
    QTest::newRow("price two points") << "2..5" << "0.50";
    QTest::newRow("rate of three decimals") << "2.50" << "0.125";
    QTest::newRow("rate empty") << "2.50" << "";
    QTest::newRow("rate a point") << "2.50" << ".";
}

void TestSpecialLogic::settleRefusesWhatIsNoAmount()
{
    QFETCH(QString, price);
    QFETCH(QString, rate);
    auto in = c0001(10);
    in.price = price;
    in.rate = rate;
    QVERIFY(!special::settle(in));
    // Even with the fee off the value must be an amount: it is sent.
    in.lateFeeOn = false;
    QVERIFY(!special::settle(in));
}

void TestSpecialLogic::detailOfTheCheckedLines()
{
    auto lines = *special::linesFromDetail(detail(), 10);
    // With every line checked, building the XML reproduces the stored detail exactly.
    QCOMPARE(special::buildSurchargeXml(lines, kRead), detail());
    lines[0].checked = false;
    QCOMPARE(special::buildSurchargeXml(lines, kRead),
             tariff::surchargeXmlBlock(QStringLiteral("1"), kRead, QStringLiteral("表租"), QStringLiteral("2")));
    lines[1].checked = false;
    // With no line checked, the result is the empty string, not an empty wrapper.
    QCOMPARE(special::buildSurchargeXml(lines, kRead), QString());
    // Markup in a typed name is escaped, and what is written reads back.
    lines.append(*special::makeLine(QStringLiteral("<排污> & \"费\""), false, QStringLiteral("1.5"), 10));
    const QString xml = special::buildSurchargeXml(lines, kRead);
    QVERIFY(xml.contains(QStringLiteral("&lt;排污&gt; &amp; &quot;费&quot;")));
    const auto back = special::linesFromDetail(xml, 10);
    QVERIFY(back);
    // Only the typed line is checked, so it is the only one written and read back. Its fixed price
    // 1.5 reads back as amount 1.50.
    QCOMPARE(back->size(), 1);
    QCOMPARE((*back)[0].name, QStringLiteral("<排污> & \"费\""));
    QCOMPARE((*back)[0].amount, QStringLiteral("1.50"));
}

void TestSpecialLogic::previousMonth()
{
    QCOMPARE(special::previousMonth(QStringLiteral("2012-02-25")), QStringLiteral("2012-01"));
    // The year rolls back when the month is January.
    QCOMPARE(special::previousMonth(QStringLiteral("2010-01-15")), QStringLiteral("2009-12"));
    // The day of a month's end does not spill over into the month before.
    QCOMPARE(special::previousMonth(QStringLiteral("2010-03-31")), QStringLiteral("2010-02"));
    // Text that is not a date gives an empty string.
    QCOMPARE(special::previousMonth(QStringLiteral("bad")), QString());
}

// The tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestSpecialLogic)
#include "test_special_logic.moc"
