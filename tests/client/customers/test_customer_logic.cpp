// The customer register's rules without a database: the number proposal, the
// list row, the query statements, the checks of the query inputs and the
// locate box's search.
#include "client/customers/customer_register.h"
#include "client/foundation/reportlist.h"

#include <QtTest>
#include <optional>

using namespace customers;

// Lets std::optional<qint64> serve as a QTest data column, which proposal_data needs for a largest
// uid that may be absent.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestCustomerLogic : public QObject {
    Q_OBJECT
private slots:
    void proposal_data();
    void proposal();
    void rowCells();
    void queryOrderAndBinding();
    void queryFuzzy_data();
    void queryFuzzy();
    void queryValues();
    void conditionChecks_data();
    void conditionChecks();
    void locate_data();
    void locate();
};

// Each row gives the prefix, the pad width, the table's largest uid if it has rows, and the number
// proposed: the largest uid plus one, zero-padded to the width and put after the prefix, so 41
// with six digits gives "A" + "000042".
void TestCustomerLogic::proposal_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("digits");
    QTest::addColumn<std::optional<qint64>>("maxUid");
    QTest::addColumn<QString>("expected");
    // With no rows the count starts at 1, giving "A001".
    QTest::newRow("empty table") << "A" << 3 << std::optional<qint64>() << "A001";
    QTest::newRow("largest uid 41, six digits") << "A" << 6 << std::optional<qint64>(41) << "A000042";
    // 999 + 1 = 1000 has four digits, more than the three asked for, and is kept whole rather than
    // cut.
    QTest::newRow("longer than the digits, never cut") << "A" << 3 << std::optional<qint64>(999) << "A1000";
    // A present 0 still counts as a largest uid: 0 + 1 = 1 gives "A001", the same as the empty
    // table.
    QTest::newRow("uid 0 is a row") << "A" << 3 << std::optional<qint64>(0) << "A001";
    // A width of 0 pads nothing and an empty prefix adds nothing, so 7 + 1 comes out as plain "8".
    QTest::newRow("no prefix, no padding") << "" << 0 << std::optional<qint64>(7) << "8";
    // The prefix may be longer than one letter, and 9999 + 1 = 10000 again outgrows the four
    // digits.
    QTest::newRow("prefix of two") << "ZX" << 4 << std::optional<qint64>(9999) << "ZX10000";
}

void TestCustomerLogic::proposal()
{
    QFETCH(QString, prefix);
    QFETCH(int, digits);
    QFETCH(std::optional<qint64>, maxUid);
    QFETCH(QString, expected);
    QCOMPARE(proposeCustomerNumber(prefix, digits, maxUid), expected);
}

// Every text field carries leading or trailing spaces or tabs; the row must trim them, turn type1
// into its label and join the reader's name and number.
void TestCustomerLogic::rowCells()
{
    CustomerRowFields f;
    f.dates = QStringLiteral("2024-03-01 ");
    f.usernum = QStringLiteral(" A001");
    f.username = QStringLiteral("\t张三 ");
    f.watchnum = QStringLiteral("W1");
    f.type1 = 1;
    f.priceClass = QStringLiteral(" 居民 ");
    // The reader cell comes out as the trimmed name, four spaces, "NO:" and the trimmed number,
    // here "王五    NO:007".
    f.reader = readerEntry(QStringLiteral(" 王五 "), QStringLiteral("007 "));
    f.street = QStringLiteral("东大街");
    f.bank = QStringLiteral("农行");
    f.banknum = QStringLiteral("0012");
    f.tel = QStringLiteral("139");
    f.homework = QStringLiteral("东大街1号　"); // an ideographic space is content
    // The twelve cells follow the list's columns; type1 1 becomes "总表" in cell 4.
    QCOMPARE(customerRow(f),
             (QStringList{"2024-03-01", "A001", "张三", "W1", "总表", "居民", "王五    NO:007", "东大街", "农行",
                          "0012", "139", "东大街1号　"}));
    // Only 0 and 1 have labels: 0 is "单表", and any other value such as 5 leaves the cell empty.
    f.type1 = 0;
    QCOMPARE(customerRow(f)[4], QStringLiteral("单表"));
    f.type1 = 5;
    QCOMPARE(customerRow(f)[4], QString());
    // The count goes between the brackets as it is, zero included.
    QCOMPARE(countLabelText(0), QStringLiteral("共有[0]条用户记录"));
    QCOMPARE(countLabelText(12), QStringLiteral("共有[12]条用户记录"));
}

void TestCustomerLogic::queryOrderAndBinding()
{
    // Given in any order, the conditions are joined in the dialogs' order.
    ConditionValue state{Condition::State, {}, {}, {}, {}, 0};
    // The street's key is the text "4" but is bound as the integer 4; State takes its value from
    // the index, 0 here.
    ConditionValue street{Condition::Street, {}, {}, {}, QStringLiteral("4"), -1};
    // Quotes inside the name are kept and only the outer spaces go; the text reaches the database
    // only as a bound value.
    ConditionValue name{Condition::Name, QStringLiteral(" O'Brien' or '1'='1 "), {}, {}, {}, -1};
    // Dates are bound as ISO text, with both ends of the range included through >= and <=.
    ConditionValue opened{Condition::Opened, {}, QDate(2024, 1, 2), QDate(2024, 2, 3), {}, -1};
    const CustomerQuery q = buildCustomerQuery({state, street, name, opened}, false);
    QVERIFY(q.sql.startsWith(customerListSelect()));
    QVERIFY(q.sql.endsWith(QStringLiteral(" order by u.usernum")));
    const qsizetype n = q.sql.indexOf(QStringLiteral("u.username = ?")),
                    d = q.sql.indexOf(QStringLiteral("u.dates >= ? and u.dates <= ?")),
                    s = q.sql.indexOf(QStringLiteral("u.streetid = ?")),
                    i = q.sql.indexOf(QStringLiteral("u.isuse = ?"));
    // Built from state, street, name and opened, the statement must list them as name, opened,
    // street, state.
    QVERIFY(n > 0 && n < d && d < s && s < i);
    // Four conditions need three joining "and"s, and the date range adds one more inside itself: 3
    // + 1 = 4.
    QCOMPARE(q.sql.count(QStringLiteral(" and ")), 4);
    // Neither the name nor the dates are written into the statement; they exist only in q.args.
    QVERIFY(!q.sql.contains(QStringLiteral("Brien")));
    QVERIFY(!q.sql.contains(QStringLiteral("2024")));
    // The arguments follow the order of the placeholders in the statement, not the order the
    // conditions were given in.
    QCOMPARE(q.args, (QVariantList{QStringLiteral("O'Brien' or '1'='1"), QStringLiteral("2024-01-02"),
                                   QStringLiteral("2024-02-03"), 4, 0}));
    // No condition: every customer.
    QVERIFY(!buildCustomerQuery({}, true).sql.contains(QStringLiteral(" where ")));
}

// The five conditions that are typed as text, and the column each one is compared on.
void TestCustomerLogic::queryFuzzy_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<QString>("column");
    QTest::newRow("number") << int(Condition::Number) << "usernum";
    QTest::newRow("name") << int(Condition::Name) << "username";
    QTest::newRow("meter") << int(Condition::Meter) << "watchnum";
    QTest::newRow("address") << int(Condition::Address) << "homework";
    QTest::newRow("bank account") << int(Condition::BankAccount) << "banknum";
}

void TestCustomerLogic::queryFuzzy()
{
    QFETCH(int, condition);
    QFETCH(QString, column);
    ConditionValue v;
    v.condition = Condition(condition);
    // Outer spaces to be trimmed, plus %, _, a backslash and a quote that must pass through
    // unchanged.
    v.text = QStringLiteral("  5%_\\'x ");
    QVERIFY(isTextCondition(v.condition));
    const CustomerQuery exact = buildCustomerQuery({v}, false);
    // Without fuzzy, the trimmed text is compared with "=" and bound exactly as typed.
    QVERIFY(exact.sql.contains(QStringLiteral(" where u.%1 = ? order").arg(column)));
    QCOMPARE(exact.args, QVariantList{QStringLiteral("5%_\\'x")});
    const CustomerQuery fuzzy = buildCustomerQuery({v}, true);
    // With fuzzy, the comparison is like with an empty escape, so a backslash is an ordinary
    // character while typed % and _ keep their wildcard meaning; the bound text gets one % at each
    // end.
    QVERIFY(fuzzy.sql.contains(QStringLiteral(" where u.%1 like ? escape '' order").arg(column)));
    QCOMPARE(fuzzy.args, QVariantList{QStringLiteral("%5%_\\'x%")});
}

void TestCustomerLogic::queryValues()
{
    // The list conditions compare exactly whether or not fuzzy is on.
    const QList<ConditionValue> values{
        {Condition::Opened, {}, QDate(2024, 3, 1), QDate(2024, 3, 1), {}, -1},
        {Condition::Street, {}, {}, {}, QStringLiteral("7"), -1},
        {Condition::Reader, {}, {}, {}, QStringLiteral("007"), -1},
        {Condition::MeterType, {}, {}, {}, {}, 1},
        {Condition::PriceClass, {}, {}, {}, QStringLiteral("3"), -1},
        {Condition::PayMethod, {}, {}, {}, {}, 1},
        {Condition::State, {}, {}, {}, {}, 0},
    };
    // Both settings must produce the very same statement and arguments.
    for (bool fuzzy : {false, true}) {
        const CustomerQuery q = buildCustomerQuery(values, fuzzy);
        QVERIFY(!q.sql.contains(QStringLiteral("like")));
        // Reader compares u.workerid, meter type u.type1, price class u.type0, pay method u.usbank
        // and state u.isuse.
        QVERIFY(q.sql.contains(QStringLiteral(
            " where u.dates >= ? and u.dates <= ? and u.streetid = ? and u.workerid = ? and u.type1 = ?"
            " and u.type0 = ? and u.usbank = ? and u.isuse = ? order by u.usernum")));
        // The street and price class keys become integers ("7" → 7, "3" → 3), while the reader's
        // "007" stays text with its zeros; list indices are bound as they are, and a one-day range
        // binds the same date twice.
        QCOMPARE(q.args, (QVariantList{QStringLiteral("2024-03-01"), QStringLiteral("2024-03-01"), 7,
                                       QStringLiteral("007"), 1, 3, 1, 0}));
    }
}

// A null message means the condition is accepted. Text conditions are refused when blank after
// trimming, key lists when no key is set, and index lists at -1, while index 0 is a valid choice.
void TestCustomerLogic::conditionChecks_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    // One null string serves both as "no key" and as "no message".
    const QString none;
    QTest::newRow("number empty") << int(Condition::Number) << " \t" << none << -1 << "请输入要查询的[用户号]!";
    QTest::newRow("number given") << int(Condition::Number) << "A" << none << -1 << none;
    QTest::newRow("name empty") << int(Condition::Name) << "" << none << -1 << "请输入要查询的[用户名]!";
    QTest::newRow("meter empty") << int(Condition::Meter) << " " << none << -1 << "请输入要查询的[水表编号]!";
    QTest::newRow("address empty") << int(Condition::Address) << "" << none << -1 << "请输入要查询的[家庭住址]!";
    QTest::newRow("account empty") << int(Condition::BankAccount) << "" << none << -1 << "请输入要查询的[银行卡号]!";
    QTest::newRow("no street") << int(Condition::Street) << "" << none << -1 << "请选择要查询的[街道名称]!";
    QTest::newRow("street") << int(Condition::Street) << "" << "1" << -1 << none;
    QTest::newRow("no reader") << int(Condition::Reader) << "" << none << -1 << "请选择要查询的[抄表员]!";
    QTest::newRow("no type") << int(Condition::MeterType) << "" << none << -1 << "请选择要查询的[水表类型]!";
    QTest::newRow("type 0") << int(Condition::MeterType) << "" << none << 0 << none;
    QTest::newRow("no class") << int(Condition::PriceClass) << "" << none << -1 << "请选择要查询的[水价类别]!";
    QTest::newRow("no method") << int(Condition::PayMethod) << "" << none << -1 << "请选择要查询的[缴费方式]!";
    QTest::newRow("no state") << int(Condition::State) << "" << none << -1 << "请选择用户状态[禁用/启用]!";
}

// Besides its own case, every row also runs the opening-date check.
void TestCustomerLogic::conditionChecks()
{
    QFETCH(int, condition);
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(int, index);
    QFETCH(QString, message);
    ConditionValue v;
    v.condition = Condition(condition);
    v.text = text;
    v.key = key;
    v.index = index;
    QCOMPARE(checkCondition(v), message);

    // The opening date: from = to accepted, to before from refused.
    ConditionValue d{Condition::Opened, {}, QDate(2024, 3, 5), QDate(2024, 3, 5), {}, -1};
    QCOMPARE(checkCondition(d), QString());
    // A "to" only one day before "from" is already refused.
    d.to = QDate(2024, 3, 4);
    QCOMPARE(checkCondition(d), QStringLiteral("查询的起始日期不能大于结束日期!"));
}

// The search looks in the given column from the row after the selected one, matching the trimmed
// text anywhere in a cell, with case. "restart" is true when the search began at the top, with
// nothing selected or the last row selected. Otherwise it stops at the end without going round,
// which is why selecting row 3 misses the "B" in row 1.
void TestCustomerLogic::locate_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<int>("found");
    // Rows: captions D0..D4, sub-item 0 the numbers below.
    QTest::newRow("nothing selected, match in row 0") << -1 << 1 << "A00" << true << 0;
    QTest::newRow("last row selected starts again") << 4 << 1 << "B" << true << 1;
    QTest::newRow("row 3 selected, only match in row 1") << 3 << 1 << "B" << false << -1;
    QTest::newRow("continues after the found row") << 1 << 1 << "X" << false << 3;
    QTest::newRow("caption column") << -1 << 0 << "D2" << true << 2;
    QTest::newRow("case counts") << -1 << 1 << "a00" << true << -1;
    // Text that trims to nothing finds no row.
    QTest::newRow("blank text finds nothing") << 2 << 1 << "   " << false << -1;
    // " X " trims to "X", which is first found inside "BX1" in row 1, so a match need not start at
    // the beginning of the cell.
    QTest::newRow("trimmed text") << -1 << 1 << " X " << true << 1;
}

void TestCustomerLogic::locate()
{
    QFETCH(int, selected);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, restart);
    QFETCH(int, found);
    ReportList list;
    list.setColumns({{QStringLiteral("c"), 50}, {QStringLiteral("n"), 50}});
    const char *numbers[] = {"A001", "BX1", "C3", "DX4", "E5"};
    for (int i = 0; i < 5; ++i)
        list.addRow({QStringLiteral("D%1").arg(i), QString::fromLatin1(numbers[i])});
    const LocateResult r = locateRow(list, selected, column, text);
    QCOMPARE(r.restart, restart);
    QCOMPARE(r.found, found);

    // An empty list reports no restart, even with nothing selected.
    ReportList empty;
    QCOMPARE(locateRow(empty, -1, 1, QStringLiteral("A")).restart, false);
}

QTEST_MAIN(TestCustomerLogic)
#include "test_customer_logic.moc"
