// Amounts in capital numerals.
#include "client/foundation/report/capital.h"

#include <QtTest>

// Data-driven QtTest case: capital_data fills a table of amount and text rows, and QtTest runs
// capital once for each row.
class TestCapital : public QObject {
    Q_OBJECT
private slots:
    void capital_data();
    void capital();
};

// Each row pairs a decimal string, which Money::parse must accept, with the exact capital text
// expected for it. An empty expected text marks an amount that parses but that the converter
// rejects.
void TestCapital::capital_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("text");

    // Worked results every receipt relies on.
    QTest::newRow("1001.05") << "1001.05" << "壹仟零壹元零伍分";
    // When both jiao and fen are zero the text ends in 整, and the run of zero digits before 元 adds
    // no 零.
    QTest::newRow("100000.00") << "100000.00" << "壹拾万元整";
    QTest::newRow("10.50") << "10.50" << "壹拾元伍角";
    // A zero jiao before a non-zero fen adds 零 after 元 (10.05), while 10.50 simply stops at 伍角
    // with no 整.
    QTest::newRow("10.05") << "10.05" << "壹拾元零伍分";
    QTest::newRow("101.00") << "101.00" << "壹佰零壹元整";
    QTest::newRow("1010.10") << "1010.10" << "壹仟零壹拾元壹角";
    QTest::newRow("12000.34") << "12000.34" << "壹万贰仟元叁角肆分";
    QTest::newRow("1001001.00") << "1001001.00" << "壹佰万壹仟零壹元整";
    QTest::newRow("100010000.50") << "100010000.50" << "壹亿零壹万元伍角";
    QTest::newRow("123456789.12") << "123456789.12" << "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分";
    QTest::newRow("largest") << "999999999999.99"
                             << "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分";
    QTest::newRow("1.00") << "1.00" << "壹元整";
    QTest::newRow("100100.00") << "100100.00" << "壹拾万零壹佰元整";
    QTest::newRow("100000.05") << "100000.05" << "壹拾万元零伍分";

    // Outside the range: empty.
    QTest::newRow("zero") << "0.00" << "";
    // This is one more than the largest accepted amount, 999999999999.99, two rows up.
    QTest::newRow("too large") << "1000000000000.00" << "";
    QTest::newRow("negative cent") << "-0.01" << "";
    QTest::newRow("negative") << "-125.50" << "";

    // Below one yuan the text starts at the first non-zero unit.
    QTest::newRow("0.01") << "0.01" << "壹分";
    QTest::newRow("0.05") << "0.05" << "伍分";
    QTest::newRow("0.10") << "0.10" << "壹角";
    QTest::newRow("0.50") << "0.50" << "伍角";
    QTest::newRow("0.99") << "0.99" << "玖角玖分";

    // No 万 right after 亿 when the ten-thousands group is zero.
    QTest::newRow("100000000.00") << "100000000.00" << "壹亿元整";
    QTest::newRow("100001000.00") << "100001000.00" << "壹亿零壹仟元整";
    QTest::newRow("100000001.00") << "100000001.00" << "壹亿零壹元整";
    QTest::newRow("100000000.50") << "100000000.50" << "壹亿元伍角";
    QTest::newRow("200000000.01") << "200000000.01" << "贰亿元零壹分";
    QTest::newRow("1000000000.00") << "1000000000.00" << "壹拾亿元整";
    QTest::newRow("500000000010.00") << "500000000010.00" << "伍仟亿零壹拾元整";
}

void TestCapital::capital()
{
    QFETCH(QString, amount);
    QFETCH(QString, text);
    // QVERIFY stops the row when parsing fails, so *m is only read for a parsed amount.
    const auto m = Money::parse(amount);
    QVERIFY(m.has_value());
    QCOMPARE(MoneyToCapital(*m), text);
}

QTEST_GUILESS_MAIN(TestCapital)
#include "test_report_capital.moc"
