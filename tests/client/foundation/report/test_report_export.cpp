// Export of a shared list to a workbook: file choice, argument check, cell
// kinds and widths, failures, progress and cancel, and what LibreOffice sees.
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "tests/client/foundation/report/libreoffice.h"
#include "tests/support/fakemessenger.h"

#include <QTemporaryDir>
#include <QtTest>

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

using namespace report;

namespace {

// The same message is expected both for an unwritable path and for a width string that breaks off
// at a non-digit.
const QString kFailed = QStringLiteral("对不起，您可能没有安装Excel或文件目录错误!");

// Five headed columns and four rows: a full row, a short row, a row with a sixth cell and a date
// padded with a blank, and a totals row whose fourth cell is empty. In the sheet these are rows 2
// to 5, under the header row 1.
void fillList(ReportList &list)
{
    list.setColumns({{QStringLiteral("用户户号")}, {QStringLiteral("用户姓名")}, {QStringLiteral("余额")},
                     {QStringLiteral("抄表日期")}, {QStringLiteral("用水量")}});
    list.addRow({QStringLiteral("0012"), QStringLiteral("张三"), QStringLiteral("12.30"),
                 QStringLiteral("2011-07-12"), QStringLiteral("15")});
    list.addRow({QStringLiteral("0013"), QStringLiteral("李四")}); // fewer cells than columns
    list.addRow({QStringLiteral("0014"), QStringLiteral("王五"), QStringLiteral("-0.50"),
                 QStringLiteral(" 2011-08-01"), QStringLiteral("0"), QStringLiteral("hidden cell")});
    list.addRow({ReportList::kTotalsCaption, QStringLiteral("--"), QStringLiteral("11.80"), QString(),
                 QStringLiteral("15")});
}

// Opens the written .xlsx as a zip and returns the raw XML of the first worksheet. The width tests
// match regular expressions against this text.
QString sheetXml(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    orcus::zip_archive_stream_fd stream(name.constData());
    orcus::zip_archive zip(&stream);
    zip.load();
    std::vector<unsigned char> buf;
    zip.read_file_entry("xl/worksheets/sheet1.xml", buf);
    return QString::fromUtf8(reinterpret_cast<const char *>(buf.data()), qsizetype(buf.size()));
}

// Records the progress reports; cancels at report number `cancelAt` (0: never).
class RecordingProgress : public Progress {
public:
    // Only records the label and the total, so the tests can count the phases and check the
    // announced totals.
    void begin(const QString &label, int total) override { begins << qMakePair(label, total); }
    // Returning false asks the export to cancel. With cancelAt = 2, the first call holds 1 value
    // (1 < 2, go on), and the second holds 2 (not < 2), so it stops.
    bool advance(int done) override
    {
        values << done;
        return cancelAt == 0 || values.size() < cancelAt;
    }
    void end() override { ++ends; }

    QList<QPair<QString, int>> begins;
    QList<int> values;
    int ends = 0;
    int cancelAt = 0;
};

} // namespace

class TestListExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() { m_messages.clear(); }

    void exportsCellsAndWidths();
    void suffixAdded();
    void cancelledChoice();
    void badArguments_data();
    void badArguments();
    void unwritableFolder();
    void widthNoDigit_data();
    void widthNoDigit();
    void emptyList();
    void progressReported();
    void cancelLeavesNoFile();
    void progressDialogHeadless();
    void longListStreamed();
    void libreOfficeOpensExport();
    void paddedAmountsAreNumbers();

private:
    // One temporary folder holds the files of every test. Each test picks its own file name so
    // that no two tests clash.
    QTemporaryDir m_dir;
    FakeMessenger m_messages;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// Widths "38042" give one column each, at 2 × digit + 10: '3'→16, '8'→26, '0'→10, '4'→18 and
// '2'→14. Mask "11" marks columns 1 and 2 as text.
void TestListExport::exportsCellsAndWidths()
{
    ReportList list;
    fillList(list);
    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("list.xlsx"));
    chooser.answers << file;

    // One width digit per column; the mask covers the first two columns only.
    QCOMPARE(ExportListViewToExcel(list, QStringLiteral("38042"), QStringLiteral("11")),
             ExportResult::Written);
    QVERIFY(m_messages.shown.isEmpty());
    // Exactly one file request: an .xlsx filter, a default suffix, and no overwrite confirmation
    // from the chooser.
    QCOMPARE(chooser.requests.size(), 1);
    QCOMPARE(chooser.requests[0].filter, QStringLiteral("EXCEL文件 (*.xlsx)"));
    QCOMPARE(chooser.requests[0].defaultSuffix, QStringLiteral("xlsx"));
    QVERIFY(!chooser.requests[0].confirmOverwrite);

    QString error;
    const auto sheet = workbook::readFirstSheet(file, &error);
    QVERIFY2(sheet, qPrintable(error));
    const workbook::Sheet &s = *sheet;
    // Five rows are the header plus four list rows. Five columns means the sixth cell of the third
    // list row was dropped.
    QCOMPARE(s.usedRows(), 5);
    QCOMPARE(s.usedColumns(), 5); // hidden cells are not exported
    const QStringList heads{QStringLiteral("用户户号"), QStringLiteral("用户姓名"), QStringLiteral("余额"),
                            QStringLiteral("抄表日期"), QStringLiteral("用水量")};
    for (int c = 1; c <= 5; ++c)
        QCOMPARE(s.text(1, c), heads[c - 1]);

    // Masked columns stay text; the others are stored as typed input.
    QCOMPARE(s.text(2, 1), QStringLiteral("0012"));
    QCOMPARE(s.kind(2, 1), workbook::CellKind::Text);
    // Column 3 is unmasked, so "12.30" is stored as a number and reads back as "12.3".
    QCOMPARE(s.kind(2, 3), workbook::CellKind::Number);
    QCOMPARE(s.text(2, 3), QStringLiteral("12.3"));
    QCOMPARE(s.kind(2, 4), workbook::CellKind::Date);
    QCOMPARE(s.text(2, 4), QStringLiteral("2011-07-12"));
    QCOMPARE(s.text(2, 5), QStringLiteral("15"));
    // The short row: its missing cells are empty, and the rows after it are there.
    QCOMPARE(s.text(3, 2), QStringLiteral("李四"));
    QCOMPARE(s.kind(3, 3), workbook::CellKind::Empty);
    QCOMPARE(s.kind(3, 5), workbook::CellKind::Empty);
    QCOMPARE(s.text(4, 3), QStringLiteral("-0.5"));
    // The same column holds a Date in row 2, but " 2011-08-01" has a leading blank and stays text
    // as shown.
    QCOMPARE(s.kind(4, 4), workbook::CellKind::Text);
    QCOMPARE(s.text(4, 4), QStringLiteral(" 2011-08-01"));
    // The totals row is written too.
    QCOMPARE(s.text(5, 1), ReportList::kTotalsCaption);
    QCOMPARE(s.text(5, 3), QStringLiteral("11.8"));

    // Widths 2 * digit + 10; A to N at least 10.
    const QString xml = sheetXml(file);
    const QList<QPair<int, int>> widths{{1, 16}, {2, 26}, {3, 10}, {4, 18}, {5, 14}};
    for (const auto &[col, width] : widths)
        QVERIFY2(xml.contains(QRegularExpression(
                     QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\\.[0-9]+\"").arg(col).arg(width))),
                 qPrintable(QStringLiteral("column %1").arg(col)));
    // Columns 6 to 14 get the minimum width 10 even though the list has only five, and no col
    // element goes past 14.
    for (int col = 6; col <= 14; ++col)
        QVERIFY(xml.contains(QRegularExpression(
            QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"10\\.[0-9]+\"").arg(col))));
    QVERIFY(!xml.contains(QStringLiteral("<col min=\"15\"")));
}

// The chosen path has no extension, and the file appears with .xlsx added.
void TestListExport::suffixAdded()
{
    ReportList list;
    fillList(list);
    QueuedFileChooser chooser;
    chooser.answers << path(QStringLiteral("noext"));
    QCOMPARE(ExportListViewToExcel(list, QStringLiteral("00000"), QStringLiteral("00000")),
             ExportResult::Written);
    QVERIFY(QFile::exists(path(QStringLiteral("noext.xlsx"))));
}

void TestListExport::cancelledChoice()
{
    ReportList list;
    fillList(list);
    // An empty answer queue stands for the operator closing the chooser. The result is Cancelled
    // and no message is shown.
    QueuedFileChooser chooser; // no answer: the operator cancels
    QCOMPARE(ExportListViewToExcel(list, QStringLiteral("00000"), QStringLiteral("00000")),
             ExportResult::Cancelled);
    QVERIFY(m_messages.shown.isEmpty());
}

// All three rows are rejected: a widths string shorter than the five columns, with a mask of
// either length, and both strings empty. widthNoDigit shows that a mask shorter than the column
// count alone is accepted.
void TestListExport::badArguments_data()
{
    QTest::addColumn<QString>("widths");
    QTest::addColumn<QString>("mask");
    QTest::newRow("neither fits") << "38" << "111";
    QTest::newRow("equal but short") << "3804" << "1111";
    QTest::newRow("empty") << "" << "";
}

void TestListExport::badArguments()
{
    QFETCH(QString, widths);
    QFETCH(QString, mask);
    ReportList list;
    fillList(list);
    QueuedFileChooser chooser;
    // The data tag makes the file name unique per row. The file must not exist afterwards, so the
    // arguments are checked before anything is written.
    const QString file = path(QStringLiteral("bad-%1.xlsx").arg(QTest::currentDataTag()));
    chooser.answers << file;
    QCOMPARE(ExportListViewToExcel(list, widths, mask), ExportResult::BadArguments);
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(m_messages.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(m_messages.shown[0].text, QStringLiteral("入参错误!"));
    QVERIFY(!QFile::exists(file));
}

void TestListExport::unwritableFolder()
{
    ReportList list;
    fillList(list);
    QueuedFileChooser chooser;
    // The sub-folder is never created, so saving into it fails after the file choice.
    chooser.answers << path(QStringLiteral("no-such-folder/list.xlsx"));
    QCOMPARE(ExportListViewToExcel(list, QStringLiteral("00000"), QStringLiteral("11111")),
             ExportResult::Failed);
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(m_messages.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(m_messages.shown[0].text, kFailed);
}

void TestListExport::widthNoDigit_data()
{
    QTest::addColumn<QString>("widths");
    QTest::addColumn<QString>("mask");
    // The count of header cells the sheet keeps: "3804x" stops at column 5 (4 heads), "38 42" at
    // the blank in column 3 (2), and "x8042" at column 1 (0).
    QTest::addColumn<int>("headers"); // header cells written before the bad width
    QTest::newRow("last column") << "3804x" << "11111" << 4;
    QTest::newRow("third column, mask shorter") << "38 42" << "11" << 2;
    QTest::newRow("first column") << "x8042" << "1" << 0;
}

void TestListExport::widthNoDigit()
{
    // Passes the argument check, fails at the column without a width digit:
    // the failure message, and the workbook saved as far as it was filled.
    QFETCH(QString, widths);
    QFETCH(QString, mask);
    QFETCH(int, headers);
    ReportList list;
    fillList(list);
    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("nodigit-%1.xlsx").arg(QTest::currentDataTag()));
    chooser.answers << file;
    QCOMPARE(ExportListViewToExcel(list, widths, mask), ExportResult::Failed);
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(m_messages.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(m_messages.shown[0].text, kFailed);

    QString error;
    const auto sheet = workbook::readFirstSheet(file, &error);
    QVERIFY2(sheet, qPrintable(error));
    // Even with no header written, the file is saved and readable, and it reports no used rows.
    QCOMPARE(sheet->usedRows(), headers > 0 ? 1 : 0);
    QCOMPARE(sheet->usedColumns(), headers);
    if (headers > 0)
        QCOMPARE(sheet->text(1, headers), list.listModel()->columns()[headers - 1].title);
}

void TestListExport::emptyList()
{
    ReportList list;
    fillList(list);
    // clear removes the rows but keeps the columns, so only the header row is written.
    list.clear();
    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("empty.xlsx"));
    chooser.answers << file;
    QCOMPARE(ExportListViewToExcel(list, QStringLiteral("11111"), QStringLiteral("11111")),
             ExportResult::Written);
    const auto s = workbook::readFirstSheet(file);
    QVERIFY(s);
    QCOMPARE(s->usedRows(), 1);
    QCOMPARE(s->text(1, 5), QStringLiteral("用水量"));
}

// 3000 rows with a report every 500 rows. This gives six row reports, then a second begin for the
// saving phase.
void TestListExport::progressReported()
{
    ReportListModel model;
    model.setColumns({{QStringLiteral("用户户号")}, {QStringLiteral("余额")}});
    std::vector<QStringList> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({QString::number(i), QStringLiteral("1.00")});
    model.appendRows(std::move(rows));

    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("progress.xlsx"));
    chooser.answers << file;
    RecordingProgress progress;
    ExportOptions options;
    options.progress = &progress;
    QCOMPARE(ExportListViewToExcel(model, QStringLiteral("00"), QStringLiteral("10"), nullptr, options),
             ExportResult::Written);
    // Two begins but one end: the row phase and the saving phase share a single end call.
    QCOMPARE(progress.begins.size(), 2);
    QCOMPARE(progress.begins[0].second, 3000);
    QCOMPARE(progress.begins[1].first, QStringLiteral("正在保存文件..."));
    // Only the first seven values are fixed: the six row steps and a 3000 that follows them. Later
    // saving values are not checked.
    QCOMPARE(progress.values.mid(0, 7), (QList<int>{500, 1000, 1500, 2000, 2500, 3000, 3000}));
    QCOMPARE(progress.ends, 1);
    const auto s = workbook::readFirstSheet(file);
    QVERIFY(s);
    // 3001 is the header plus 3000 rows. The last row holds i = 2999.
    QCOMPARE(s->usedRows(), 3001);
    QCOMPARE(s->text(3001, 1), QStringLiteral("2999"));
}

void TestListExport::cancelLeavesNoFile()
{
    ReportListModel model;
    model.setColumns({{QStringLiteral("用户户号")}});
    std::vector<QStringList> rows(2000, QStringList{QStringLiteral("0012")});
    model.appendRows(std::move(rows));

    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("cancelled.xlsx"));
    chooser.answers << file;
    RecordingProgress progress;
    // The second advance call, at 1000 rows, returns false, so only 500 and 1000 are recorded.
    progress.cancelAt = 2;
    ExportOptions options;
    options.progress = &progress;
    QCOMPARE(ExportListViewToExcel(model, QStringLiteral("0"), QStringLiteral("1"), nullptr, options),
             ExportResult::Cancelled);
    QCOMPARE(progress.values, (QList<int>{500, 1000}));
    // end is still called once on cancel, the partly written file is removed, and a cancel shows
    // no message.
    QCOMPARE(progress.ends, 1);
    QVERIFY(!QFile::exists(file));
    QVERIFY(m_messages.shown.isEmpty());
}

void TestListExport::progressDialogHeadless()
{
    // Past the threshold the export shows its own progress dialog.
    ReportListModel model;
    model.setColumns({{QStringLiteral("用户户号")}});
    std::vector<QStringList> rows(1200, QStringList{QStringLiteral("0012")});
    model.appendRows(std::move(rows));
    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("dialog.xlsx"));
    chooser.answers << file;
    ExportOptions options;
    // The threshold is lowered below the 1200 rows, so the export takes the path where it makes
    // its own progress dialog. Only the written file is checked.
    options.progressRows = 1000;
    QCOMPARE(ExportListViewToExcel(model, QStringLiteral("0"), QStringLiteral("1"), nullptr, options),
             ExportResult::Written);
    QVERIFY(QFile::exists(file));
}

// writeListWorkbook takes the path directly, with no chooser. 25000 rows plus a totals row plus
// the header gives the 25002 used rows.
void TestListExport::longListStreamed()
{
    // Long lists are written row by row; the workbook reads the same.
    ReportListModel model;
    model.setColumns({{QStringLiteral("用户户号")}, {QStringLiteral("用户姓名")}, {QStringLiteral("余额")}});
    std::vector<QStringList> rows;
    for (int i = 0; i < 25000; ++i)
        rows.push_back({QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("用户%1").arg(i),
                        QStringLiteral("%1.05").arg(i)});
    rows.push_back({ReportList::kTotalsCaption});
    model.appendRows(std::move(rows));
    const QString file = path(QStringLiteral("long.xlsx"));
    QString error;
    QCOMPARE(writeListWorkbook(model, QStringLiteral("000"), QStringLiteral("11"), file, nullptr, &error),
             ExportResult::Written);
    const auto s = workbook::readFirstSheet(file, &error);
    QVERIFY2(s, qPrintable(error));
    QCOMPARE(s->usedRows(), 25002);
    // Row 2 is i = 0, zero-padded to six digits. Column 1 is masked, so the padding survives as
    // text.
    QCOMPARE(s->text(2, 1), QStringLiteral("000000"));
    QCOMPARE(s->text(25001, 2), QStringLiteral("用户24999"));
    // Column 3 is outside the two-column mask, so "24999.05" is stored as a number and reads back
    // unchanged.
    QCOMPARE(s->text(25001, 3), QStringLiteral("24999.05"));
    QCOMPARE(s->text(25002, 1), ReportList::kTotalsCaption);
}

void TestListExport::libreOfficeOpensExport()
{
    if (testsupport::sofficePath().isEmpty())
        QSKIP(testsupport::kNoLibreOffice);
    ReportList list;
    fillList(list);
    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("forlo.xlsx"));
    chooser.answers << file;
    QCOMPARE(ExportListViewToExcel(list, QStringLiteral("38042"), QStringLiteral("11")),
             ExportResult::Written);

    // Converts the export to CSV with the given filter options. Output and profile get their own
    // folders under the temporary folder.
    const QString csv = testsupport::sofficeConvert(
        file, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"), path(QStringLiteral("lo")),
        path(QStringLiteral("lo-profile")));
    QVERIFY2(!csv.isEmpty(), "LibreOffice did not open the export");
    const QList<QStringList> rows = testsupport::readCsv(csv);

    // What LibreOffice shows is what the list shows.
    QList<QStringList> expected{{QStringLiteral("用户户号"), QStringLiteral("用户姓名"), QStringLiteral("余额"),
                                 QStringLiteral("抄表日期"), QStringLiteral("用水量")}};
    // The expected rows come from list.cell over the five columns. The sixth cell of the third row
    // is left out, and the short row's missing cells are whatever list.cell returns for them.
    for (int r = 0; r < list.count(); ++r) {
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << list.cell(r, c);
        expected << cells;
    }
    // The expected cells are the list's own texts, such as "0012" and "12.30", so the CSV must
    // show those, not "12.3".
    QCOMPARE(rows, expected);
}

void TestListExport::paddedAmountsAreNumbers()
{
    // Lists show amounts padded to a width ("%8.2f"), the totals row among
    // them: they go out as numbers like the rows above them, in our reading
    // of the file and in LibreOffice's.
    ReportList list;
    list.setColumns({{QStringLiteral("用户户号")}, {QStringLiteral("金额")}, {QStringLiteral("余额")}});
    list.addRow({QStringLiteral("0012"), QStringLiteral("  390.15"), QStringLiteral("12.30")});
    list.addRow({QStringLiteral("0013"), QStringLiteral("   -0.50"), QStringLiteral(" 2011-08-01")});
    list.addRow({ReportList::kTotalsCaption, QStringLiteral("  389.65"), QStringLiteral("12.30")});
    QueuedFileChooser chooser;
    const QString file = path(QStringLiteral("padded.xlsx"));
    chooser.answers << file;
    // Mask "100" keeps only column 1 as text. Columns 2 and 3 go out as typed input, padded or
    // not.
    QCOMPARE(ExportListViewToExcel(list, QStringLiteral("000"), QStringLiteral("100")), ExportResult::Written);

    const QList<std::tuple<int, int, QString>> numbers{
        {2, 2, QStringLiteral("390.15")}, {3, 2, QStringLiteral("-0.5")}, {4, 2, QStringLiteral("389.65")},
        {2, 3, QStringLiteral("12.3")}, {4, 3, QStringLiteral("12.3")}};
    // The same checks run on our own reading and, further down, on LibreOffice's re-saved copy.
    auto check = [&](const workbook::Sheet &s) {
        for (const auto &[row, col, text] : numbers) {
            QCOMPARE(s.kind(row, col), workbook::CellKind::Number);
            QCOMPARE(s.text(row, col), text);
        }
        QCOMPARE(s.kind(2, 1), workbook::CellKind::Text);
        QCOMPARE(s.kind(4, 1), workbook::CellKind::Text);
    };
    QString error;
    const auto sheet = workbook::readFirstSheet(file, &error);
    QVERIFY2(sheet, qPrintable(error));
    check(*sheet);
    // " 2011-08-01" in column 3 keeps its blank and stays text, unlike the padded amounts above
    // it.
    QCOMPARE(sheet->kind(3, 3), workbook::CellKind::Text); // a padded date stays as the list shows it

    // Without LibreOffice the test skips only after our own reading has been checked.
    if (testsupport::sofficePath().isEmpty())
        QSKIP(testsupport::kNoLibreOffice);
    // LibreOffice opens the file and saves it again: the cells are still numbers.
    const QString resaved = testsupport::sofficeConvert(file, QStringLiteral("xlsx"), path(QStringLiteral("lo-padded")),
                                                        path(QStringLiteral("lo-padded-profile")));
    QVERIFY2(!resaved.isEmpty(), "LibreOffice did not open the export");
    const auto again = workbook::readFirstSheet(resaved, &error);
    QVERIFY2(again, qPrintable(error));
    check(*again);
}

QTEST_MAIN(TestListExport)
#include "test_report_export.moc"
