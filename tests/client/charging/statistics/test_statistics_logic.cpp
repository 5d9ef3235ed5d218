// The statistics' arithmetic and tables without a catalog: rates and prices
// as exact text, the arguments sent, the period captions, the column
// setters, the export strings and the print layouts.
#include "client/charging/statistics/statistics_reports.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/reportlist.h"

#include <QtTest>

using namespace statistics;

class TestStatisticsLogic : public QObject {
    Q_OBJECT
private slots:
    void rates_data();
    void rates();
    void prices_data();
    void prices();
    void arguments();
    void periodCaptions();
    void columnSetters();
    void exportStrings();
    void printLayouts();
};

void TestStatisticsLogic::rates_data()
{
    // Each row gives part and whole, and the text that rateText and ledgerRateText must produce
    // for them.
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("ledger");
    // The ledger writes an exact match as "100%", while rateText keeps two decimals.
    QTest::newRow("all") << qint64(6) << qint64(6) << "100.00%" << "100%";
    QTest::newRow("half") << qint64(3) << qint64(6) << "50.00%" << "50.00%";
    // 4/6 = 66.666..% rounds up to 66.67%.
    QTest::newRow("two thirds, rounded up") << qint64(4) << qint64(6) << "66.67%" << "66.67%";
    QTest::newRow("a third, rounded down") << qint64(2) << qint64(6) << "33.33%" << "33.33%";
    QTest::newRow("ledger year") << qint64(46) << qint64(54) << "85.19%" << "85.19%";
    QTest::newRow("ledger month") << qint64(22) << qint64(30) << "73.33%" << "73.33%";
    // 1/8 = 12.5% exactly; 1/20000 = 0.005%, a half rounded away from zero;
    // 1/40000 = 0.0025%.
    QTest::newRow("exact") << qint64(1) << qint64(8) << "12.50%" << "12.50%";
    QTest::newRow("half a hundredth") << qint64(1) << qint64(20000) << "0.01%" << "0.01%";
    QTest::newRow("a quarter of a hundredth") << qint64(1) << qint64(40000) << "0.00%" << "0.00%";
    QTest::newRow("nothing of something") << qint64(0) << qint64(7) << "0.00%" << "0.00%";
    // With nothing due, rateText gives "0.00%" but the ledger gives "100%", the value of an empty
    // ledger month.
    QTest::newRow("nothing of nothing") << qint64(0) << qint64(0) << "0.00%" << "100%";
    QTest::newRow("more than due") << qint64(7) << qint64(6) << "116.67%" << "116.67%";
    // 1199999999/1200000000 = 99.99999992% rounds to 100.00%, and the ledger keeps the decimals
    // because the two counts differ.
    QTest::newRow("large volumes") << qint64(1199999999) << qint64(1200000000) << "100.00%" << "100.00%";
}

void TestStatisticsLogic::rates()
{
    QFETCH(qint64, part);
    QFETCH(qint64, whole);
    QFETCH(QString, rate);
    QFETCH(QString, ledger);
    QCOMPARE(rateText(part, whole), rate);
    QCOMPARE(ledgerRateText(part, whole), ledger);
}

void TestStatisticsLogic::prices_data()
{
    QTest::addColumn<qint64>("fen");
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<QString>("price");
    // 13500 fen is 135.00; 135.00 / 54 = 2.50.
    QTest::newRow("whole") << qint64(13500) << qint64(54) << "2.50";
    QTest::newRow("no volume") << qint64(0) << qint64(0) << "0.00";
    // With no volume the price is "0.00" even when money was charged.
    QTest::newRow("fee without volume") << qint64(500) << qint64(0) << "0.00";
    // 10.00 / 3 = 3.333..; 0.05 / 2 = 0.025, half away from zero.
    QTest::newRow("thirds") << qint64(1000) << qint64(3) << "3.33";
    QTest::newRow("half a fen") << qint64(5) << qint64(2) << "0.03";
}

void TestStatisticsLogic::prices()
{
    QFETCH(qint64, fen);
    QFETCH(qint64, volume);
    QFETCH(QString, price);
    // The amount is given in fen: fromFen(1000) is 10.00, and 10.00 / 3 gives "3.33".
    QCOMPARE(pricePerM3Text(Money::fromFen(fen), volume), price);
}

void TestStatisticsLogic::arguments()
{
    // Day and month arguments are zero-padded ISO text.
    QCOMPARE(dayArg(QDate(2012, 3, 5)), QStringLiteral("2012-03-05"));
    QCOMPARE(monthArg(QDate(2012, 3, 5)), QStringLiteral("2012-03"));
    QCOMPARE(yearArg(2012), QStringLiteral("2012"));
    QCOMPARE(yearArg(1000), QStringLiteral("1000"));
    QCOMPARE(yearArg(9999), QStringLiteral("9999"));
    // Only four-digit years, 1000 to 9999, give text; every other year, negative ones included,
    // gives an empty string.
    for (int bad : {0, 12, 999, 10000, -2012})
        QVERIFY2(yearArg(bad).isEmpty(), qPrintable(QString::number(bad)));
    QVERIFY(dayArg(QDate()).isEmpty());
    QVERIFY(monthArg(QDate()).isEmpty());
    // A valid date whose year has three digits is refused like an invalid date.
    QVERIFY(dayArg(QDate(999, 1, 1)).isEmpty());
}

void TestStatisticsLogic::periodCaptions()
{
    // Unlike dayArg, the captions do not pad month or day: 3月6日.
    QCOMPARE(periodCaption(QDate(2012, 3, 6), Period::Day), QStringLiteral("2012年3月6日"));
    QCOMPARE(periodCaption(QDate(2012, 11, 16), Period::Day), QStringLiteral("2012年11月16日"));
    QCOMPARE(periodCaption(QDate(2012, 3, 16), Period::Month), QStringLiteral("2012年3月"));
    QCOMPARE(periodCaption(QDate(2012, 3, 16), Period::Year), QStringLiteral("2012年"));
}

void TestStatisticsLogic::columnSetters()
{
    ReportList list;
    // Ten centred columns of width 50 titled "x", so every change made by the column set shows.
    list.setColumns(QList<ReportColumn>(kColumns, ReportColumn{QStringLiteral("x"), 50, Qt::AlignHCenter}));
    applyColumnSet(list, columnSet(kReadings));
    QCOMPARE(list.column(0).title, QStringLiteral("统计月份"));
    QCOMPARE(list.column(7).title, QStringLiteral("抄表率"));
    // The reading set has no tenth caption and gives that column width 0.
    QCOMPARE(list.column(9).title, QString());
    QCOMPARE(list.column(0).width, 70);
    QCOMPARE(list.column(9).width, 0);
    // Column 0 is set left; columns 1 to 8 take the set's aligns, -1 left, 0 centre, 1 right.
    QCOMPARE(list.column(0).align, Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(list.column(1).align, Qt::Alignment(Qt::AlignHCenter));
    QCOMPARE(list.column(3).align, Qt::Alignment(Qt::AlignRight));
    // Column 9 keeps its alignment; a value other than -1, 0, 1 changes nothing.
    QCOMPARE(list.column(9).align, Qt::Alignment(Qt::AlignHCenter));
    // Element k aligns column k + 1: -1 makes column 1 left, 7 leaves column 2 centred, and 0
    // turns column 3 from right to centre.
    SetListColAligns(list, {-1, 7, 0, 0, 0, 0, 0, 0});
    QCOMPARE(list.column(1).align, Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(list.column(2).align, Qt::Alignment(Qt::AlignHCenter));
    QCOMPARE(list.column(3).align, Qt::Alignment(Qt::AlignHCenter));
    // The cash report's subtotal is an amount: right-aligned like the others.
    applyColumnSet(list, columnSet(kCash));
    QCOMPARE(list.column(9).title, QStringLiteral("小计(元)"));
    QCOMPARE(list.column(9).align, Qt::Alignment(Qt::AlignRight));
    // Every report has ten captions; the ledger's two views differ in 4 to 7.
    for (int code = kUsers; code <= kLedger; ++code)
        QVERIFY(!columnSet(code).captions[0].isEmpty());
    // Two views of the same ledger: their captions must match outside columns 4 to 7 and differ
    // inside.
    const ColumnSet charges = columnSet(kLedger, LedgerView::Charges);
    const ColumnSet volumes = columnSet(kLedger, LedgerView::Volumes);
    for (int k = 0; k < kColumns; ++k)
        QCOMPARE(charges.captions[size_t(k)] == volumes.captions[size_t(k)], k < 4 || k > 7);
}

void TestStatisticsLogic::exportStrings()
{
    // Ten digits and ten flags for a ten-column list; the nine of each that
    // a list of ten columns would refuse are the first nine here.
    const QList<std::pair<int, QString>> nine{{kUsers, QStringLiteral("017000302")},
                                              {kReadings, QStringLiteral("000000000")},
                                              {kCollection, QStringLiteral("100033333")},
                                              {kCash, QStringLiteral("100333330")},
                                              {kLedger, QStringLiteral("111111111")}};
    // For each report the width and mask strings cover all ten columns, and their first nine
    // characters alone are refused as export arguments.
    for (const auto &[code, widths9] : nine) {
        const ExportFormat f = exportFormat(code);
        QCOMPARE(f.widths.size(), kColumns);
        QCOMPARE(f.mask.size(), kColumns);
        QCOMPARE(f.widths.left(9), widths9);
        QVERIFY(report::exportArgumentsValid(kColumns, f.widths, f.mask));
        QVERIFY(!report::exportArgumentsValid(kColumns, widths9, f.mask.left(9)));
    }
    // The cash report's tenth width, which the nine-character table above leaves out.
    QCOMPARE(exportFormat(kCash).widths.right(1), QStringLiteral("3"));
    // Only the first two columns of the collection report are marked; the page test reads its
    // second column back as text with a leading zero.
    QCOMPARE(exportFormat(kCollection).mask, QStringLiteral("1100000000"));
    QCOMPARE(exportFormat(kUsers).mask, QStringLiteral("1010000000"));
}

void TestStatisticsLogic::printLayouts()
{
    // One print layout per report: title, printed column count, and the first and last heading.
    struct Case {
        int code;
        QString title;
        int columns;
        QString firstHead, lastHead;
    };
    const QList<Case> cases{
        {kUsers, QStringLiteral("[TITLEX]用户统计表"), 7, QStringLiteral("[X1]"), QStringLiteral("[X7]")},
        {kReadings, QStringLiteral("[TITLEX]抄表统计"), 8, QStringLiteral("统计月份"), QStringLiteral("抄表率")},
        {kCollection, QStringLiteral("[TITLEX]水费扣款统计"), 9, QStringLiteral("收费日期"), QStringLiteral("水量(方)")},
        {kCash, QStringLiteral("[TITLEX]现金收费统计"), 10, QStringLiteral("收费日期"), QStringLiteral("小计(元)")},
        {kLedger, QStringLiteral("[TITLEX]（[DATES]年）收费台账统计"), 9, QStringLiteral("[C1]"), QStringLiteral("[C9]")},
    };
    for (const Case &c : cases) {
        const report::ListLayout l = printLayout(c.code);
        QCOMPARE(l.title, c.title);
        // Each layout prints a different number of columns: users 7, readings 8, collection and
        // ledger 9, cash 10.
        QCOMPARE(l.columns.size(), c.columns);
        QCOMPARE(l.columns.first().head, c.firstHead);
        QCOMPARE(l.columns.last().head, c.lastHead);
        for (int k = 0; k < l.columns.size(); ++k)
            QCOMPARE(l.columns[k].value, QStringLiteral("[CELL%1]").arg(k + 1));
        QCOMPARE(l.footer, QStringLiteral("第 [ PAGE#] 页"));
        QVERIFY(l.headerLines.contains(QStringLiteral("打印日期:[DATE]")));
    }
    QCOMPARE(printLayout(kLedger).headerLines.first(), QStringLiteral("统计方式：[TEXTSS]"));

    // The variables: 61 the captions of columns 0 to 8 as X1..X9; 65 the year
    // of the first row, C1..C9 and the view.
    ReportList list;
    list.setColumns(QList<ReportColumn>(kColumns, ReportColumn{}));
    applyColumnSet(list, columnSet(kLedger, LedgerView::Volumes));
    list.addRow({QStringLiteral("2012-01"), QStringLiteral("10")});
    // The ledger gives DATES from the first row's first cell ("2012-01" → "2012"), then C1 to C9
    // from columns 0 to 8, then TEXTSS for the view: 11 pairs.
    auto vars = printVariables(kLedger, list, LedgerView::Volumes);
    QCOMPARE(vars.size(), size_t(11));
    QCOMPARE(vars.front(), std::make_pair(QStringLiteral("DATES"), QStringLiteral("2012")));
    // vars[5] is C5, the caption of column 4 in the volume view.
    QCOMPARE(vars[5], std::make_pair(QStringLiteral("C5"), QStringLiteral("应收水费(元)")));
    QCOMPARE(vars.back(), std::make_pair(QStringLiteral("TEXTSS"), QStringLiteral("按月实际用水量统计")));
    applyColumnSet(list, columnSet(kUsers));
    vars = printVariables(kUsers, list, LedgerView::Charges);
    // The users give nine pairs, X1 to X9; X9 is empty because that set has no caption for column
    // 8.
    QCOMPARE(vars.size(), size_t(9));
    QCOMPARE(vars[6], std::make_pair(QStringLiteral("X7"), QStringLiteral("分类/水厂户数比例")));
    QCOMPARE(vars[8], std::make_pair(QStringLiteral("X9"), QString()));
    // Cash prints fixed headings, so it has no variables.
    QVERIFY(printVariables(kCash, list, LedgerView::Charges).empty());
}

QTEST_MAIN(TestStatisticsLogic)
#include "test_statistics_logic.moc"
