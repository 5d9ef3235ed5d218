// The Excel reading sheets without a database: the file names the writer
// makes, the reading cells the import takes or refuses, the texts of the
// check and the save, and the row tooltip of the shared list.
#include "client/customers/excel_cb_dlg.h"
#include "client/customers/excel_lo_dlg.h"
#include "client/foundation/reportlist.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Tests, without any database, the pure helpers behind the workbook import of readings.
// excelsheet::sheetFileName and sheetPath build each reader's file name and path; wholeCell and
// checkRow judge a row's start and end cells; rowFaultText, checkSummary and saveResultText build
// the texts shown to the operator; ReportList's row tooltip hook is checked through its model. The
// data-driven slots carry workbook::Cell values made by the helpers below, which is why Cell is
// declared as a metatype. Each slot builds its own objects, so the slots may run in any order.
Q_DECLARE_METATYPE(workbook::Cell)

using excelsheet::RowFault;

namespace {

// A text cell carries number 0, so any value the import takes from it must come from parsing its
// text.
workbook::Cell text(const QString &t)
{
    return {workbook::CellKind::Text, t, 0};
}

// A number cell carries both its value and workbook::numberText's rendering of it, as a read
// workbook cell would, so number(110) and number(110.0) make the same cell.
workbook::Cell number(double v)
{
    return {workbook::CellKind::Number, workbook::numberText(v), v};
}

workbook::Cell date(const QDate &d)
{
    // Spreadsheet day serials count days from 1899-12-30, so 2025-03-01 gives 45717. The date cell
    // keeps that serial as its number, and wholeCell must still refuse it as a reading.
    const double serial = double(QDate(1899, 12, 30).daysTo(d));
    return {workbook::CellKind::Date, workbook::serialDateText(serial), serial};
}

} // namespace

class TestExcelLogic : public QObject {
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void pathsStayInTheChosenDirectory();
    void readingCells_data();
    void readingCells();
    void rowFaults_data();
    void rowFaults();
    void checkAndResultTexts();
    void rowToolTip();
};

void TestExcelLogic::fileNames_data()
{
    QTest::addColumn<QString>("wnum");
    QTest::addColumn<QString>("wname");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "007" << "张抄表" << "(007)张抄表.xlsx";
    // Separators become "_" and a run of dots keeps only its last dot: "../x" becomes "_._x",
    // leaving nothing that names a parent directory.
    QTest::newRow("parent") << "21" << "../x" << "(21)_._x.xlsx";
    QTest::newRow("slash") << "22" << "a/b" << "(22)a_b.xlsx";
    QTest::newRow("backslash") << "23" << "a\\b" << "(23)a_b.xlsx";
    // Each of the seven reserved characters becomes its own "_", so "a:*?\"<>|b" gives seven
    // underscores between a and b.
    QTest::newRow("reserved") << "24" << "a:*?\"<>|b" << "(24)a_______b.xlsx";
    // Tab, NUL and DEL are each replaced by "_" like the reserved characters.
    QTest::newRow("control") << "25" << QStringLiteral("a\tb") + QChar(0) + QStringLiteral("c\x7f") << "(25)a_b_c_.xlsx";
    // "..." keeps only its last dot and becomes "__.", so the name is "(26)__..xlsx": the only
    // ".." left is the one formed with the extension, which the check below leaves out.
    QTest::newRow("three dots") << "26" << "..." << "(26)__..xlsx";
    QTest::newRow("dots inside") << "27" << "a..b" << "(27)a_.b.xlsx";
    QTest::newRow("one dot kept") << "28" << "a.b" << "(28)a.b.xlsx";
    // An empty number and name still give a name that ends ".xlsx", with nothing between the
    // parentheses.
    QTest::newRow("no reader") << "" << "" << "().xlsx";
}

void TestExcelLogic::fileNames()
{
    QFETCH(QString, wnum);
    QFETCH(QString, wname);
    QFETCH(QString, file);
    const QString name = excelsheet::sheetFileName(wnum, wname);
    QCOMPARE(name, file);
    // No part of the name climbs out of the directory: the name holds no
    // separator and no "..", and ends ".xlsx" whatever the reader's name.
    QVERIFY(!name.contains(u'/'));
    QVERIFY(!name.contains(u'\\'));
    // size - 5 drops ".xlsx"; for "(26)__..xlsx" the rest is "(26)__.", which holds no "..".
    QVERIFY(!name.left(name.size() - 5).contains(QLatin1String("..")));
}

void TestExcelLogic::pathsStayInTheChosenDirectory()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("sheets"));
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("/etc/passwd"),
                                QStringLiteral(".."), QStringLiteral("..\\..\\x")}) {
        // The path is optional, so the test needs one for every name here, even "/etc/passwd" and
        // "..", and its directory must be the chosen one.
        const auto path = excelsheet::sheetPath(dir, QStringLiteral("1"), name);
        QVERIFY2(path, qPrintable(name));
        // Both sides go through cleanPath, so a doubled separator or "." part cannot make equal
        // directories compare unequal.
        QCOMPARE(QDir::cleanPath(QFileInfo(*path).absolutePath()), QDir::cleanPath(QDir(dir).absolutePath()));
    }
    // A directory typed with a trailing separator or "." parts is the same
    // directory.
    QCOMPARE(*excelsheet::sheetPath(dir + QStringLiteral("/"), QStringLiteral("007"), QStringLiteral("张")),
             QDir(dir).filePath(QStringLiteral("(007)张.xlsx")));
    QVERIFY(excelsheet::sheetPath(dir + QStringLiteral("/./"), QStringLiteral("007"), QStringLiteral("张")));
}

void TestExcelLogic::readingCells_data()
{
    QTest::addColumn<workbook::Cell>("cell");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<qint64>("value");
    QTest::newRow("number") << number(110) << true << qint64(110);
    QTest::newRow("number zero") << number(0) << true << qint64(0);
    // A number cell is judged by its value, so 110.0 is the whole number 110, while the text
    // "110.0" below is refused.
    QTest::newRow("number written 110.0") << number(110.0) << true << qint64(110);
    QTest::newRow("number fraction") << number(12.5) << false << qint64(0);
    // wholeCell takes a negative number cell; the range 0 to 10000000 is enforced by checkRow, not
    // here.
    QTest::newRow("number negative") << number(-5) << true << qint64(-5);
    QTest::newRow("digits") << text(QStringLiteral("110")) << true << qint64(110);
    // Blanks around digits are dropped and leading zeros read as the number, so " 007 " gives 7.
    QTest::newRow("digits in blanks") << text(QStringLiteral(" 007 ")) << true << qint64(7);
    QTest::newRow("text fraction") << text(QStringLiteral("12.5")) << false << qint64(0);
    QTest::newRow("text 110.0") << text(QStringLiteral("110.0")) << false << qint64(0);
    // Text is taken only as plain decimal digits: a sign, a point, letters or full-width digits
    // refuse it.
    QTest::newRow("text sign") << text(QStringLiteral("-5")) << false << qint64(0);
    QTest::newRow("text plus") << text(QStringLiteral("+5")) << false << qint64(0);
    QTest::newRow("letters") << text(QStringLiteral("12a")) << false << qint64(0);
    QTest::newRow("full-width digits") << text(QStringLiteral("１２")) << false << qint64(0);
    QTest::newRow("blank text") << text(QStringLiteral("  ")) << false << qint64(0);
    QTest::newRow("empty") << workbook::Cell{} << false << qint64(0);
    // A date cell carries a number (its day serial) but is refused as a reading.
    QTest::newRow("date") << date(QDate(2025, 3, 1)) << false << qint64(0);
    QTest::newRow("bool") << workbook::Cell{workbook::CellKind::Bool, QStringLiteral("TRUE"), 1} << false << qint64(0);
    // Twenty-three digits are more than qint64 holds (its largest value has 19 digits), so the
    // text is refused rather than read as some other number.
    QTest::newRow("many digits") << text(QStringLiteral("99999999999999999999999")) << false << qint64(0);
}

void TestExcelLogic::readingCells()
{
    QFETCH(workbook::Cell, cell);
    QFETCH(bool, whole);
    QFETCH(qint64, value);
    const auto v = excelsheet::wholeCell(cell);
    // Presence is compared first; the value is read only when a number is expected, since an empty
    // answer cannot be dereferenced.
    QCOMPARE(bool(v), whole);
    if (whole)
        QCOMPARE(*v, value);
}

void TestExcelLogic::rowFaults_data()
{
    QTest::addColumn<workbook::Cell>("start");
    QTest::addColumn<workbook::Cell>("end");
    QTest::addColumn<int>("fault");
    // The enum is carried as int in the columns and compared as int in rowFaults.
    const int none = int(RowFault::None), bad = int(RowFault::BadNumber), order = int(RowFault::StartAboveEnd);
    QTest::newRow("good numbers") << number(100) << number(110) << none;
    QTest::newRow("good text") << text(QStringLiteral("100")) << text(QStringLiteral(" 110")) << none;
    QTest::newRow("equal") << number(100) << number(100) << none;
    // Both ends of the range are taken: 0 and 10000000; 10000001 is refused below.
    QTest::newRow("upper bound") << number(0) << number(10000000) << none;
    QTest::newRow("end empty") << number(100) << workbook::Cell{} << bad;
    QTest::newRow("start 12a") << text(QStringLiteral("12a")) << number(110) << bad;
    QTest::newRow("end 12.5") << number(10) << number(12.5) << bad;
    // An end of -5 is a BadNumber and not StartAboveEnd, though 0 is above -5: the number check
    // comes before the order check.
    QTest::newRow("end negative") << number(0) << number(-5) << bad;
    QTest::newRow("start negative") << number(-5) << number(5) << bad;
    QTest::newRow("end a date") << number(100) << date(QDate(2025, 3, 1)) << bad;
    QTest::newRow("end above range") << number(100) << number(10000001) << bad;
    // Both readings above the range and the start above the end: BadNumber is reported, again
    // before the order.
    QTest::newRow("above range and below start") << number(10000002) << number(10000001) << bad;
    QTest::newRow("end below start") << number(110) << number(100) << order;
    // As text "110" sorts before "99"; StartAboveEnd shows the cells are compared as numbers, 110
    // > 99.
    QTest::newRow("end below start as text") << text(QStringLiteral("110")) << text(QStringLiteral("99")) << order;
}

void TestExcelLogic::rowFaults()
{
    QFETCH(workbook::Cell, start);
    QFETCH(workbook::Cell, end);
    QFETCH(int, fault);
    QCOMPARE(int(excelsheet::checkRow(start, end)), fault);
}

void TestExcelLogic::checkAndResultTexts()
{
    QCOMPARE(excelsheet::rowFaultText(7, RowFault::BadNumber),
             QStringLiteral("第7行:起方或止方不是0到10000000之间的整数"));
    QCOMPARE(excelsheet::rowFaultText(7, RowFault::StartAboveEnd), QStringLiteral("第7行:起方大于止方"));
    // No fault gives a null QString, not a text.
    QCOMPARE(excelsheet::rowFaultText(7, RowFault::None), QString());

    excelsheet::CheckCounts c;
    c.duplicates = 1;
    c.unknown = 1;
    // With other at 0 the summary has no third part at all.
    QCOMPARE(excelsheet::checkSummary(c), QStringLiteral("发现重复记录=1,户号错误记录=1"));
    c.other = 2;
    c.otherReasons = {QStringLiteral("起方与用户当前止方不符"), QStringLiteral("该用户还有未提交收费的抄表单,请先提交!")};
    // Reasons follow the count in parentheses, joined by ";".
    QCOMPARE(excelsheet::checkSummary(c),
             QStringLiteral("发现重复记录=1,户号错误记录=1,其他错误记录=2(起方与用户当前止方不符;"
                            "该用户还有未提交收费的抄表单,请先提交!)"));

    excelsheet::CheckCounts plain;
    plain.duplicates = 1;
    plain.unknown = 2;
    // The lines are joined by "\r\n"; with other at 0 and no refused rows there is no line for
    // either.
    QCOMPARE(excelsheet::saveResultText(6, plain, {3, {}}),
             QStringLiteral("保存结果\r\n------------------\r\n总数据量:6\r\n保存成功:3\r\n重复记录:1\r\n户号错误:2"));
    excelsheet::SaveAnswer refused{1, {QStringLiteral("A001:本月已有抄表记录")}};
    // SaveAnswer holds the saved count and the refused rows' texts: the refusals are counted and
    // then listed one per line.
    QCOMPARE(excelsheet::saveResultText(5, c, refused),
             QStringLiteral("保存结果\r\n------------------\r\n总数据量:5\r\n保存成功:1\r\n重复记录:1\r\n户号错误:1\r\n"
                            "其他错误:2\r\n保存时拒绝:1\r\nA001:本月已有抄表记录"));
}

void TestExcelLogic::rowToolTip()
{
    ReportList list;
    list.setColumns({{QStringLiteral("a"), 50}, {QStringLiteral("b"), 50}});
    // The third value lies beyond the two columns, so it is held by the model but not shown as a
    // column.
    list.addRow({QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("tip of x")});
    list.addRow({QStringLiteral("y"), QStringLiteral("2"), QString()});
    QAbstractItemModel *m = list.model();
    // Without a hook no cell has a tooltip, not even an empty one.
    QVERIFY(!m->data(m->index(0, 0), Qt::ToolTipRole).isValid());
    // The hook gets the model and row and answers the text; here it reads the hidden third cell.
    list.setRowToolTip([](const ReportListModel &model, int row) { return model.cell(row, 2); });
    // Every cell of the row shows it; an empty text shows none.
    QCOMPARE(m->data(m->index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral("tip of x"));
    QCOMPARE(m->data(m->index(0, 1), Qt::ToolTipRole).toString(), QStringLiteral("tip of x"));
    // Row 1's hidden cell is empty, so no tooltip is shown at all.
    QVERIFY(!m->data(m->index(1, 0), Qt::ToolTipRole).isValid());
    // It follows the row's cells.
    list.setCell(1, 2, QStringLiteral("now y"));
    QCOMPARE(m->data(m->index(1, 1), Qt::ToolTipRole).toString(), QStringLiteral("now y"));
}

QTEST_MAIN(TestExcelLogic)
#include "test_excel_logic.moc"
