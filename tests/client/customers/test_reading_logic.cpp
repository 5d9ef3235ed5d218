// Readings without a window or a database: the reading check, what one sheet
// row bills, the texts the billing functions receive, the log texts, the
// locate search, the summary after "提交全部" and removing billed rows from
// the list in one change.
#include "client/customers/readings.h"
#include "client/customers/sheetsubmit.h"
#include "client/foundation/reportlist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace readings;

namespace {

// The tariff of the cases: class "1" at 2.50 per m³ with minimum 5; "污水费"
// 0.80 per m³ and "表租" 2.00 per bill; the rule on, kind 0, day 10, 0.50.
TariffTables caseTables()
{
    // TariffTables keeps each tariff as parallel lists. PriceIds, PricePerM3 and PriceMinUse share
    // one index, and SurTypes, SurMoneys and SurNames share another. An entry added to one list of
    // a group must be added at the same position in the others. Surcharge amounts stay texts here,
    // which is why a case can later put a text that is no number into them.
    TariffTables t;
    t.PriceIds = {QStringLiteral("1"), QStringLiteral("2")};
    // Money::fromFen counts hundredths: 250 prints as "2.50" and 310 as "3.10", the prices the
    // sheetBill cases expect for classes "1" and "2".
    t.PricePerM3 = {Money::fromFen(250), Money::fromFen(310)};
    // Class "2" has minimum 0, so a row that used nothing bills 0 m³ under it, while class "1"
    // lifts any use below 5 up to 5.
    t.PriceMinUse = {5, 0};
    // Type "0" is charged per m³ and type "1" once per bill, as the cases show: 10 m³ gives 0.8 ×
    // 10 + 2 = 10.00.
    t.SurTypes = {QStringLiteral("0"), QStringLiteral("1")};
    t.SurMoneys = {QStringLiteral("0.8"), QStringLiteral("2")};
    t.SurNames = {QStringLiteral("污水费"), QStringLiteral("表租")};
    // These four rule fields reach the billing call as texts: IsUse "1", Kind "0", Day "10" and
    // Value "    0.50".
    t.LateFeeRule.IsUse = true;
    t.LateFeeRule.Kind = lfkRate;
    t.LateFeeRule.Day = 10;
    t.LateFeeRule.Value = Money::fromFen(50);
    return t;
}

// A sheet row as the listing makes it.
QStringList sheetRow(const QString &start, const QString &end, const QString &carry,
                     const QString &priceClass = QStringLiteral("1"), const QString &lastDate = QString(),
                     const QString &date = QStringLiteral("2025-03-20"), const QString &nid = QStringLiteral("41"))
{
    // The list is made with sheetcell::count empty texts, so any cell not set below stays empty.
    // Indexing by sheetcell names keeps the layout the same as the one billSheet reads.
    QStringList c(sheetcell::count);
    c[sheetcell::usernum] = QStringLiteral("A001");
    c[sheetcell::username] = QStringLiteral("王五");
    c[sheetcell::watchnum] = QStringLiteral("W1");
    c[sheetcell::date] = date;
    c[sheetcell::start] = start;
    c[sheetcell::end] = end;
    c[sheetcell::wname] = QStringLiteral("张抄表");
    c[sheetcell::carry] = carry;
    c[sheetcell::lastdate] = lastDate;
    // Every sheetBill case expects nid 41 from this default. An empty nid is one of the refused
    // rows.
    c[sheetcell::nid] = nid;
    c[sheetcell::priceClass] = priceClass;
    c[sheetcell::wnum] = QStringLiteral("007");
    c[sheetcell::rets] = QStringLiteral("0");
    return c;
}

} // namespace

// QtTest runs these slots in declaration order. A slot ending in _data feeds one row at a time to
// the slot of the same name without the suffix.
class TestReadingLogic : public QObject {
    Q_OBJECT
private slots:
    void readingCheck_data();
    void readingCheck();
    void readingCheckOfNumbers();
    void sheetBill_data();
    void sheetBill();
    void sheetBillRefusesRowsThatAreNoNumbers_data();
    void sheetBillRefusesRowsThatAreNoNumbers();
    void updateLastFlag_data();
    void updateLastFlag();
    void billingArgumentsAsTexts();
    void logTexts();
    void locate_data();
    void locate();
    void summary();
    void removeRowSetIsOneChange();
};

void TestReadingLogic::readingCheck_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    // The faults are stored as ints so that a single int column can carry them through QTest's
    // data table.
    const auto none = int(ReadingFault::None);
    const auto notWhole = int(ReadingFault::NotWhole);
    const auto range = int(ReadingFault::OutOfRange);
    const auto below = int(ReadingFault::EndBelowStart);
    // The range bounds are inclusive: both 0 and 10000000 pass.
    const QString rangeText = QStringLiteral("读数超出范围(0至10000000)!");
    QTest::newRow("ordinary") << "100" << "110" << none << "";
    QTest::newRow("equal") << "100" << "100" << none << "";
    QTest::newRow("zero") << "0" << "0" << none << "";
    QTest::newRow("top of the range") << "0" << "10000000" << none << "";
    // The texts are trimmed, and a fraction of zeros is accepted as a whole number, so " 12 " and
    // "110.00" both pass while "110.5" is refused.
    QTest::newRow("blanks and a workbook's fraction") << " 12 " << "110.00" << none << "";
    QTest::newRow("one above the range") << "0" << "10000001" << range << rangeText;
    QTest::newRow("start above the range") << "10000001" << "10000002" << range << rangeText;
    QTest::newRow("negative") << "-1" << "5" << range << rangeText;
    QTest::newRow("end below start") << "110" << "100" << below << "止方不能小于起方!";
    QTest::newRow("fraction") << "100" << "110.5" << notWhole << "读数不是整数!";
    QTest::newRow("empty") << "" << "110" << notWhole << "读数不是整数!";
    QTest::newRow("letters") << "100" << "1l0" << notWhole << "读数不是整数!";
    QTest::newRow("exponent") << "100" << "1e3" << notWhole << "读数不是整数!";
    // A number too large to parse is refused as NotWhole, not as OutOfRange, because parsing fails
    // before any range test is made.
    QTest::newRow("huge") << "0" << "99999999999999999999" << notWhole << "读数不是整数!";
    // NotWhole is decided before the two readings are compared, so "abc" against "1" never reaches
    // the EndBelowStart test.
    QTest::newRow("not whole wins over below") << "abc" << "1" << notWhole << "读数不是整数!";
}

void TestReadingLogic::readingCheck()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, fault);
    QFETCH(QString, message);
    const ReadingCheck c = checkReadings(start, end);
    QCOMPARE(int(c.fault), fault);
    // ok() has to agree with the fault, and readingFaultText of None gives the empty text.
    QCOMPARE(c.ok(), fault == int(ReadingFault::None));
    QCOMPARE(readingFaultText(c.fault), message);
    // Only a passing check carries parsed numbers, and these must equal what parseReading makes of
    // each text alone.
    if (c.ok()) {
        QCOMPARE(c.start, *parseReading(start));
        QCOMPARE(c.end, *parseReading(end));
    }
}

void TestReadingLogic::readingCheckOfNumbers()
{
    // The overload that takes numbers keeps the same inclusive bound, kMaxReading.
    QVERIFY(checkReadings(0, kMaxReading).ok());
    QCOMPARE(checkReadings(0, kMaxReading + 1).fault, ReadingFault::OutOfRange);
    QCOMPARE(checkReadings(-1, 0).fault, ReadingFault::OutOfRange);
    QCOMPARE(checkReadings(7, 6).fault, ReadingFault::EndBelowStart);
}

void TestReadingLogic::sheetBill_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("surcharge");
    QTest::addColumn<QString>("water");
    // water = volume * price; surcharge = 0.80 * volume + 2.00
    QTest::newRow("100 to 110") << sheetRow("100", "110", "0") << qint64(10) << "2.50" << "10.00" << "25.00";
    // A use of 3 is lifted to the minimum 5 before anything else. Water is 12.50, and the
    // surcharge is also figured on the lifted 5: 4.00 + 2.00 = 6.00.
    QTest::newRow("below the minimum") << sheetRow("100", "103", "0") << qint64(5) << "2.50" << "6.00" << "12.50";
    QTest::newRow("no water") << sheetRow("100", "100", "0") << qint64(5) << "2.50" << "6.00" << "12.50";
    // The minimum is tested on the reading difference alone, and the carry is added afterwards: 12
    // stays 12, plus 7 is 19. Water is 47.50 and the surcharge is 0.80 × 19 + 2.00 = 17.20.
    QTest::newRow("carry added after the minimum") << sheetRow("0", "12", "7") << qint64(19) << "2.50" << "17.20"
                                                   << "47.50";
    // A difference of 1 is first lifted to 5 and then the carry 7 is added, giving 12. Water is
    // 30.00 and the surcharge is 9.60 + 2.00 = 11.60.
    QTest::newRow("carry on a small reading") << sheetRow("100", "101", "7") << qint64(12) << "2.50" << "11.60"
                                              << "30.00";
    // With minimum 0 the volume stays 0, so only the per-bill 2.00 surcharge remains.
    QTest::newRow("class without minimum") << sheetRow("100", "100", "0", "2") << qint64(0) << "3.10" << "2.00"
                                           << "0.00";
    // An unknown class still bills: price 0.00, no minimum (4 stays 4), and surcharge 0.80 × 4 +
    // 2.00 = 5.20.
    QTest::newRow("class not found") << sheetRow("100", "104", "0", "9") << qint64(4) << "0.00" << "5.20" << "0.00";
    // Top of the range: 10000000 × 2.50 = 25000000.00 and 0.80 × 10000000 + 2.00 = 8000002.00,
    // both printed without grouping.
    QTest::newRow("top reading") << sheetRow("0", "10000000", "0") << qint64(10000000) << "2.50" << "8000002.00"
                                 << "25000000.00";
}

void TestReadingLogic::sheetBill()
{
    QFETCH(QStringList, row);
    QFETCH(qint64, volume);
    QFETCH(QString, price);
    QFETCH(QString, surcharge);
    QFETCH(QString, water);
    const TariffTables t = caseTables();
    // billSheet returns an empty result only on rows or tables that are no numbers. Every case
    // here must give a bill.
    const auto b = billSheet(t, row);
    QVERIFY(b);
    QCOMPARE(b->volume, volume);
    QCOMPARE(b->price.toString(), price);
    QCOMPARE(b->surcharge.toString(), surcharge);
    // The bill holds no water amount. The expected water is price × volume, worked out through
    // Money.
    QCOMPARE(b->price.mulInt(b->volume).toString(), water);
    QCOMPARE(b->nid, qint64(41));
    QCOMPARE(b->usernum, QStringLiteral("A001"));
    QCOMPARE(b->date, QStringLiteral("2025-03-20"));
    QCOMPARE(b->carry, row[sheetcell::carry].toLongLong());
    // The detail: the active surcharges in table order, dated with the reading.
    QCOMPARE(b->xml, t.BuildSurchargeXml(QStringLiteral("2025-03-20")));
    QList<Twatch> items;
    // Parsing the detail back yields one item per surcharge, in table order, each with its type,
    // the reading date, its name and the amount text as stored.
    QVERIFY(tariff::ParseSurchargeXml(items, b->xml));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0], (Twatch{QStringLiteral("0"), QStringLiteral("2025-03-20"), QStringLiteral("污水费"),
                               QStringLiteral("0.8")}));
    QCOMPARE(items[1], (Twatch{QStringLiteral("1"), QStringLiteral("2025-03-20"), QStringLiteral("表租"),
                               QStringLiteral("2")}));
}

void TestReadingLogic::sheetBillRefusesRowsThatAreNoNumbers_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<bool>("badTables");
    QTest::newRow("end no number") << sheetRow("100", "abc", "0") << false;
    QTest::newRow("start empty") << sheetRow("", "110", "0") << false;
    QTest::newRow("carry no number") << sheetRow("100", "110", "x") << false;
    QTest::newRow("carry negative") << sheetRow("100", "110", "-7") << false;
    // The positional defaults are repeated only so that the last argument, nid, can be given as
    // empty.
    QTest::newRow("id no number") << sheetRow("100", "110", "0", "1", "", "2025-03-20", "") << false;
    QTest::newRow("surcharge amount no number") << sheetRow("100", "110", "0") << true;
}

void TestReadingLogic::sheetBillRefusesRowsThatAreNoNumbers()
{
    QFETCH(QStringList, row);
    QFETCH(bool, badTables);
    TariffTables t = caseTables();
    // Only the first surcharge amount is spoiled. The row itself is good, so the refusal can come
    // only from the tables.
    if (badTables)
        t.SurMoneys[0] = QStringLiteral("NaN");
    QString error;
    // Every refusal must also fill the error text, which callers then show.
    QVERIFY(!billSheet(t, row, &error));
    QVERIFY(!error.isEmpty());
}

void TestReadingLogic::updateLastFlag_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("flag");
    // The flag is true when there is no last date or the last date is not after the reading date,
    // and false only when the last reading is later.
    QTest::newRow("no last reading") << "" << "2025-03-20" << true;
    QTest::newRow("same day") << "2025-03-20" << "2025-03-20" << true;
    QTest::newRow("earlier") << "2025-02-20" << "2025-03-20" << true;
    QTest::newRow("later") << "2025-03-21" << "2025-03-20" << false;
}

void TestReadingLogic::updateLastFlag()
{
    QFETCH(QString, last);
    QFETCH(QString, date);
    QFETCH(bool, flag);
    QCOMPARE(readings::updateLastFlag(last, date), flag);
    // billSheet works the flag out from the row's lastdate and date cells by the same rule as
    // updateLastFlag.
    const auto b = billSheet(caseTables(), sheetRow("100", "110", "0", "1", last, date));
    QVERIFY(b);
    QCOMPARE(b->updateLast, flag);
}

void TestReadingLogic::billingArgumentsAsTexts()
{
    const TariffTables t = caseTables();
    // Carry 7 with 0→12 gives volume 19, and the earlier last date makes the flag "1".
    const auto b = billSheet(t, sheetRow("0", "12", "7", "1", "2025-02-20"));
    QVERIFY(b);
    // Fourteen arguments in a fixed order: the bill's ten values followed by the four late-fee
    // rule values. Each one is a QString.
    const QVariantList args = lyWatchArgs(*b, t.LateFeeRule);
    QCOMPARE(args.size(), 14);
    // Money is right-aligned to eight characters: "2.50" becomes "    2.50" and "17.20" becomes "
    // 17.20". Whole numbers go out without padding.
    const QStringList expected{QStringLiteral("41"),       QStringLiteral("A001"),     QStringLiteral("2025-03-20"),
                               QStringLiteral("12"),       QStringLiteral("1"),        QStringLiteral("19"),
                               QStringLiteral("    2.50"), QStringLiteral("   17.20"), QStringLiteral("7"),
                               b->xml,                     QStringLiteral("1"),        QStringLiteral("0"),
                               QStringLiteral("10"),       QStringLiteral("    0.50")};
    for (int i = 0; i < 14; ++i) {
        QCOMPARE(args[i].typeId(), int(QMetaType::QString));
        QCOMPARE(args[i].toString(), expected[i]);
    }

    // The same values in a chunk item, every one a JSON string.
    QJsonArray items{lyWatchItem(*b)};
    // The chunk call has five arguments: the array as JSON text, then the same four rule texts as
    // lyWatchArgs.
    const QVariantList all = lyWatchAllArgs(items, t.LateFeeRule);
    QCOMPARE(all.size(), 5);
    const QJsonArray back = QJsonDocument::fromJson(all[0].toString().toUtf8()).array();
    QCOMPARE(back.size(), 1);
    const QJsonObject o = back[0].toObject();
    const QStringList keys{QStringLiteral("nid"),   QStringLiteral("usernum"), QStringLiteral("date"),
                           QStringLiteral("end"),   QStringLiteral("flag"),    QStringLiteral("volume"),
                           QStringLiteral("price"), QStringLiteral("surcharge"), QStringLiteral("carry"),
                           QStringLiteral("xml")};
    // The object has exactly the ten keys, each a JSON string equal to the matching positional
    // argument, so both forms carry the same texts.
    QCOMPARE(o.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QVERIFY2(o.value(keys[i]).isString(), qPrintable(keys[i]));
        QCOMPARE(o.value(keys[i]).toString(), expected[i]);
    }
    QCOMPARE((QStringList{all[1].toString(), all[2].toString(), all[3].toString(), all[4].toString()}),
             (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("    0.50")}));

    // With the rule off the kind, day and value go as stored.
    TLateFeeRule off = t.LateFeeRule;
    // Switching the rule off changes only IsUse (index 10) to "0". Kind, day and value (indexes 11
    // to 13) still go out as stored.
    off.IsUse = false;
    QCOMPARE(lyWatchArgs(*b, off)[10].toString(), QStringLiteral("0"));
    QCOMPARE(lyWatchArgs(*b, off)[13].toString(), QStringLiteral("    0.50"));
}

void TestReadingLogic::logTexts()
{
    // The log text is the customer number, name, reading date, start and end, joined in this fixed
    // wording.
    QCOMPARE(readingLogText(QStringLiteral("A001"), QStringLiteral("王五"), QStringLiteral("2025-03-20"),
                            QStringLiteral("100"), QStringLiteral("110")),
             QStringLiteral("用户户号:A001,姓名:王五,抄表时间:2025-03-20,本月起方:100,止方:110"));
    // A change number of 0 gives no sentence even with a carry of 7. Any other number gives the
    // sentence, even with a carry of 0.
    QCOMPARE(meterCarrySentence(0, 7), QString());
    QCOMPARE(meterCarrySentence(12, 7), QStringLiteral(",用户上次更换水表[流水号:12] 所欠最后水量[7方]本次补回"));
    QCOMPARE(meterCarrySentence(3, 0), QStringLiteral(",用户上次更换水表[流水号:3] 所欠最后水量[0方]本次补回"));
    SheetBill b;
    b.usernum = QStringLiteral("A001");
    b.username = QStringLiteral("王五");
    b.date = QStringLiteral("2025-04-20");
    b.start = 0;
    b.end = 12;
    // logText appends meterCarrySentence(5, 7) to the reading text built from the bill's own
    // fields.
    QCOMPARE(SheetSubmitter::logText(b, 5, 7),
             QStringLiteral("用户户号:A001,姓名:王五,抄表时间:2025-04-20,本月起方:0,止方:12"
                            ",用户上次更换水表[流水号:5] 所欠最后水量[7方]本次补回"));
}

void TestReadingLogic::locate_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("select");
    QTest::addColumn<bool>("found");
    // Rows: A001 王五 / A002 王六 / B003 李四 / A004 王五 (names in cell 1)
    QTest::newRow("no selection: from the first row") << 1 << "王五" << -1 << 0 << true;
    QTest::newRow("after the selected row") << 1 << "王五" << 0 << 3 << true;
    // With row 3, the last, selected, the scan wraps straight to row 0.
    QTest::newRow("last row selected wraps to the first") << 1 << "王五" << 3 << 0 << true;
    // Matching is by substring: from row 1, "00" is next found in "B003" at row 2.
    QTest::newRow("substring of the number") << 0 << "00" << 1 << 2 << true;
    // Matching is case-sensitive, so "b003" finds nothing. With no selection the result still
    // selects row 0.
    QTest::newRow("case counts") << 0 << "b003" << -1 << 0 << false;
    // Row 2 holds the only match but is the selected row. The scan 3, 0, 1 misses, and select −1
    // means the selection stays as it is.
    QTest::newRow("no match after the selection leaves it") << 1 << "李四" << 2 << -1 << false;
    QTest::newRow("no match from the top selects the first row") << 1 << "赵" << -1 << 0 << false;
    // The text is trimmed first, and blank text searches nothing at all.
    QTest::newRow("empty text does nothing") << 1 << "  " << 1 << -1 << false;
}

void TestReadingLogic::locate()
{
    QFETCH(int, cell);
    QFETCH(QString, text);
    QFETCH(int, selected);
    QFETCH(int, select);
    QFETCH(bool, found);
    ReportListModel m;
    m.setColumns({{QStringLiteral("用户户号")}, {QStringLiteral("用户姓名")}});
    m.appendRows({{QStringLiteral("A001"), QStringLiteral("王五")},
                  {QStringLiteral("A002"), QStringLiteral("王六")},
                  {QStringLiteral("B003"), QStringLiteral("李四")},
                  {QStringLiteral("A004"), QStringLiteral("王五")}});
    const LocateResult r = locateRow(m, cell, text, selected);
    QCOMPARE(r.select, select);
    QCOMPARE(r.found, found);
    ReportListModel empty;
    // An empty list gives −1 even with no selection, not row 0.
    QCOMPARE(locateRow(empty, 0, QStringLiteral("A"), -1).select, -1);
}

void TestReadingLogic::summary()
{
    SubmitResult r;
    r.submitted = 2;
    // With nothing refused, the summary is the single count line.
    QCOMPARE(submitSummary(r), QStringLiteral("提交完成:成功2条,失败0条"));
    r.refused.append({QStringLiteral("A002"), QStringLiteral("王六"), QStringLiteral("2025-03-20"),
                      QStringLiteral("用户换表欠量已变化,请刷新抄表单!")});
    r.refused.append({QStringLiteral("A003"), QStringLiteral("李四"), QStringLiteral("2025-03-21"), kSubmitDataError});
    // Each refused row becomes one "number | name | date | reason" line under a header, with lines
    // ended by "\r\n".
    const QString s = submitSummary(r);
    QVERIFY(s.startsWith(QStringLiteral("提交完成:成功2条,失败2条\r\n")));
    QVERIFY(s.contains(QStringLiteral("户号 | 姓名 | 抄表日期 | 原因")));
    QVERIFY(s.contains(QStringLiteral("A002 | 王六 | 2025-03-20 | 用户换表欠量已变化,请刷新抄表单!\r\n")));
    QVERIFY(s.contains(QStringLiteral("A003 | 李四 | 2025-03-21 | 数据异常错误,提交可能失败,请刷新数据.\r\n")));
    // A long list names the first rows and how many more.
    const QString shortened = submitSummary(r, 1);
    QVERIFY(shortened.contains(QStringLiteral("A002 | ")));
    QVERIFY(!shortened.contains(QStringLiteral("A003 | ")));
    QVERIFY(shortened.contains(QStringLiteral("另有1条")));
}

void TestReadingLogic::removeRowSetIsOneChange()
{
    ReportListModel m;
    m.setColumns({{QStringLiteral("n")}});
    std::vector<QStringList> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({QString::number(i)});
    m.appendRows(std::move(rows));
    // The spies count both ways a model can announce a removal, so each call can be checked to use
    // just one of them.
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);

    // Consecutive rows: one removal.
    m.removeRowSet({7, 9, 8});
    QCOMPARE(removed.size(), 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(m.rowCount(), 7);

    // Scattered rows, repeats and rows that are not there: one reset.
    m.removeRowSet({5, 1, 1, 3, 42, -1});
    QCOMPARE(removed.size(), 1);
    QCOMPARE(reset.size(), 1);
    QStringList left;
    // What remains is 0, 2, 4, 6: rows 1, 3 and 5 are gone and nothing else moved.
    for (int r = 0; r < m.rowCount(); ++r)
        left << m.cell(r, 0);
    QCOMPARE(left, (QStringList{QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6")}));

    // Nothing named: no change at all.
    m.removeRowSet({});
    QCOMPARE(removed.size() + reset.size(), 2);
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application, which is enough because only models
// and plain functions are used.
QTEST_GUILESS_MAIN(TestReadingLogic)
#include "test_reading_logic.moc"
