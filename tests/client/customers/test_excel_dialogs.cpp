// The Excel reading sheets offscreen: the writer dialog's workbooks read
// back, filled and imported again; a workbook zipped by hand as another
// program would write it; the import dialog's checks, its two-step save
// against the catalog, and the main window's sheet page after it.
#include "reading_env.h"

#include "client/customers/excel_cb_dlg.h"
#include "client/customers/excel_lo_dlg.h"
#include "client/customers/readingpages.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/client/foundation/report/libreoffice.h"
#include "tests/client/foundation/shell/shellfakes.h"
#include "tests/support/fakemessenger.h"

#include <QBrush>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using namespace readtest;
using testsupport::checkLedger;

namespace {

// Unit name that the writer puts in B1 and that FilledSheet uses by default; Window sets the
// operator's UnitName to the same value, so a sheet whose B1 differs even by a trailing blank is
// refused on load.
const QString kUnit = QStringLiteral("岚溪水厂");
// Reading day used three ways: the test clock's day, the day written into D1, and the date every
// stored sheet carries, which is why sheets() results end in "@2025-03-20".
const QDate kReadDay(2025, 3, 20);

workbook::Cell text(const QString &t)
{
    return {workbook::CellKind::Text, t, 0};
}

// The text part holds workbook::numberText(v), so a number cell can be compared as text, and the
// number part holds the value that writeCell writes.
workbook::Cell number(double v)
{
    return {workbook::CellKind::Number, workbook::numberText(v), v};
}

// The number part is the spreadsheet day serial counted from 1899-12-30; for example, 2025-03-20
// gives 45736.
workbook::Cell date(const QDate &d)
{
    return {workbook::CellKind::Date, d.toString(QStringLiteral("yyyy-MM-dd")), double(QDate(1899, 12, 30).daysTo(d))};
}

// Writes one cell in the kind it carries, so a copy or a filled sheet keeps text as text (for
// example "007" with its zeros) and numbers as numbers.
bool writeCell(workbook::Writer &w, int row, int col, const workbook::Cell &c)
{
    switch (c.kind) {
    case workbook::CellKind::Text: return w.writeText(row, col, c.text);
    case workbook::CellKind::Number: return w.writeNumber(row, col, c.number);
    case workbook::CellKind::Date:
        // The date is parsed back from the first ten characters of the text that date() stored as
        // yyyy-MM-dd.
        return w.writeDate(row, col, QDate::fromString(c.text.left(10), QStringLiteral("yyyy-MM-dd")));
    // Any other kind, Empty included, writes nothing and still reports success, so copying a blank
    // cell leaves it blank instead of failing the copy.
    default: return true;
    }
}

// A filled reading sheet as a reader hands it back.
struct FilledSheet {
    // The defaults describe a sheet the importer accepts for the environment's reader 007 and the
    // name shown beside it; tests replace one of these four cells to get a sheet refused.
    workbook::Cell b1 = text(kUnit);
    workbook::Cell d1 = date(kReadDay);
    workbook::Cell b2 = text(QStringLiteral("张抄表"));
    workbook::Cell d2 = text(QStringLiteral("007"));
    // One data row; usernum also gives the name ("用户" + usernum) and the third column ("W" +
    // usernum), matching what the writer dialog produces for the environment's customers.
    struct Line {
        QString usernum;
        workbook::Cell start, end;
    };
    QList<Line> lines;

    // Writes labels and values in A to D of rows 1 and 2, the eight headers on row 4, and the data
    // lines from kFirstDataRow on; columns D, G and H of data rows stay blank.
    void write(const QString &path) const
    {
        workbook::Writer w(path);
        // QVERIFY returns only from this helper, so the caller keeps running after a failure, but
        // the test is already marked failed.
        QVERIFY(w.isOpen());
        QVERIFY(w.writeText(1, 1, QStringLiteral("单位名称:")) && writeCell(w, 1, 2, b1)
                && w.writeText(1, 3, QStringLiteral("抄表日期")) && writeCell(w, 1, 4, d1)
                && w.writeText(2, 1, QStringLiteral("抄表员")) && writeCell(w, 2, 2, b2)
                && w.writeText(2, 3, QStringLiteral("抄表员工号")) && writeCell(w, 2, 4, d2));
        for (int c = 0; c < 8; ++c)
            QVERIFY(w.writeText(4, c + 1, excelsheet::headers()[c]));
        // kFirstDataRow is row 5 here, as the tooltips in badReadingsKeepTheSheetOut show: the
        // second line is reported as row 6.
        int row = excelsheet::kFirstDataRow;
        for (const Line &l : lines) {
            QVERIFY(w.writeText(row, 1, l.usernum));
            QVERIFY(w.writeText(row, 2, QStringLiteral("用户") + l.usernum));
            QVERIFY(w.writeText(row, 3, QStringLiteral("W") + l.usernum));
            // Start and end readings go to E and F in whatever kind the test chose, so the
            // importer sees numbers, digits typed as text, fractions and dates there.
            QVERIFY(writeCell(w, row, 5, l.start));
            QVERIFY(writeCell(w, row, 6, l.end));
            ++row;
        }
        // The writer's error text is the failure message, so a save that fails says why.
        QVERIFY2(w.save(), qPrintable(w.errorString()));
    }
};

// ---- a workbook zipped by hand ---------------------------------------------------

void put16(QByteArray &b, quint16 v)
{
    char c[2];
    // Zip fields are little-endian, whatever the host's byte order.
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// A zip archive of stored (uncompressed) entries, as the format describes it.
QByteArray zipStored(const QList<QPair<QString, QByteArray>> &entries)
{
    // out takes each local header and its data in turn; central gathers the matching directory
    // records, which are appended only after every entry is written.
    QByteArray out, central;
    for (const auto &[name, data] : entries) {
        const QByteArray n = name.toUtf8();
        // crc32(0, Z_NULL, 0) is zlib's starting value; the checksum covers the raw data because
        // entries are stored and not compressed.
        const quint32 crc = quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                          uInt(data.size())));
        // The local header's offset is taken before it is written, because the central record must
        // point back to it.
        const quint32 offset = quint32(out.size());
        // Local file header signature, then the version needed to extract (2.0).
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800); // names in UTF-8
        put16(out, 0);      // stored
        put16(out, 0);      // time
        put16(out, 0x21);   // date: 1980-01-01
        put32(out, crc);
        // The compressed and uncompressed sizes are equal because the data is stored as it is.
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(n.size()));
        // Extra field length 0, so the name is followed directly by the data.
        put16(out, 0);
        out += n;
        out += data;

        // Central directory header signature, then the version made by and the version needed.
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(data.size()));
        put32(central, quint32(data.size()));
        put16(central, quint16(n.size()));
        // Extra field length, comment length, starting disk, internal attributes and external
        // attributes are all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        // Offset of this entry's local header, recorded above.
        put32(central, offset);
        central += n;
    }
    // The central directory starts where the last entry's data ends; the end record below needs
    // this offset.
    const quint32 centralAt = quint32(out.size());
    out += central;
    // End of central directory record: both disk numbers are 0, the entry count appears twice
    // (this disk and total), then the directory's size, its offset and an empty comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    return out;
}

// Namespace shared by the workbook, styles, shared strings and worksheet parts below.
const char *kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A filled reading sheet in the kinds of cell other programs write: shared
// strings (one of them in rich-text runs), inline strings, formula strings
// (t="str"), numbers, and D1 as a date serial under a date format of the
// styles. Row 8 ends the data (its A is blank); row 9 is never read.
QByteArray handMadeWorkbook()
{
    const QByteArray xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    // Gives a content type to every part in the archive: defaults for .rels and .xml files, and
    // overrides for the four spreadsheet parts.
    const QByteArray contentTypes = xmlHead
        + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
          "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
          "<Override PartName=\"/xl/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
          "<Override PartName=\"/xl/sharedStrings.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
          "</Types>";
    // Package root relationship; a reader finds xl/workbook.xml through it.
    const QByteArray rels = xmlHead
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"xl/workbook.xml\"/></Relationships>";
    // One sheet, whose r:id rId1 is resolved through the workbook's own relationships below.
    const QByteArray workbook = xmlHead + "<workbook xmlns=\"" + kMain
        + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"抄表单\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // rId1 leads to the sheet, rId2 to the styles and rId3 to the shared strings.
    const QByteArray workbookRels = xmlHead
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/>"
          "<Relationship Id=\"rId3\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
          "Target=\"sharedStrings.xml\"/></Relationships>";
    // Custom number format 164 is a date format; cellXfs entry 1 applies it, so D1, with s="1", is
    // a date serial and not a plain number.
    const QByteArray styles = xmlHead + "<styleSheet xmlns=\"" + kMain
        + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts>"
          "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
          "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
          "<borders count=\"1\"><border/></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
          "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
          "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
          "</cellXfs></styleSheet>";
    // 0 单位名称:  1 岚溪水厂  2 抄表员工号  3 用户户号 (in runs)  4 0012  5 " 130 "
    const QByteArray shared = xmlHead + "<sst xmlns=\"" + kMain
        + "\" count=\"6\" uniqueCount=\"6\">"
          "<si><t>单位名称:</t></si><si><t>岚溪水厂</t></si><si><t>抄表员工号</t></si>"
          "<si><r><t>用户</t></r><r><rPr><b/></rPr><t>户号</t></r></si>"
          "<si><t>0012</t></si><si><t xml:space=\"preserve\"> 130 </t></si></sst>";
    // Date serial for D1: 45736 for 2025-03-20, written as a bare number that only the style marks
    // as a date.
    const int serial = int(QDate(1899, 12, 30).daysTo(kReadDay));
    // Cells in the sheet below: B2 and D5 carry padding that the list shows trimmed; A5 keeps
    // "0012" through a shared string; E6 and F7 hold digits as text; F6 is the padded shared " 130
    // ". Row 3 is missing, and row 4 has only A4.
    const QByteArray sheet = xmlHead + "<worksheet xmlns=\"" + kMain + "\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>抄表日期</t></is></c>"
        "<c r=\"D1\" s=\"1\"><v>" + QByteArray::number(serial) + "</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"str\"><f>\"抄表员\"</f><v>抄表员</v></c>"
        "<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> 张抄表 </t></is></c>"
        "<c r=\"C2\" t=\"s\"><v>2</v></c><c r=\"D2\" t=\"str\"><v>007</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>3</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>4</v></c><c r=\"B5\" t=\"inlineStr\"><is><t>王五</t></is></c>"
        "<c r=\"C5\" t=\"str\"><v>0099</v></c><c r=\"D5\" t=\"inlineStr\"><is><t> 2025-02-20</t></is></c>"
        "<c r=\"E5\"><v>100</v></c><c r=\"F5\"><v>112</v></c></row>"
        "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>A001</t></is></c>"
        "<c r=\"E6\" t=\"str\"><v>40</v></c><c r=\"F6\" t=\"s\"><v>5</v></c></row>"
        "<row r=\"7\"><c r=\"A7\" t=\"str\"><v>A002</v></c>"
        "<c r=\"E7\"><v>7</v></c><c r=\"F7\" t=\"inlineStr\"><is><t>9</t></is></c></row>"
        "<row r=\"8\"><c r=\"A8\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  </t></is></c>"
        "<c r=\"E8\"><v>1</v></c></row>"
        "<row r=\"9\"><c r=\"A9\" t=\"inlineStr\"><is><t>A009</t></is></c>"
        "<c r=\"E9\"><v>1</v></c><c r=\"F9\"><v>2</v></c></row>"
        "</sheetData></worksheet>";
    // [Content_Types].xml goes first in the archive, as readers of this package format expect.
    return zipStored({{QStringLiteral("[Content_Types].xml"), contentTypes},
                      {QStringLiteral("_rels/.rels"), rels},
                      {QStringLiteral("xl/workbook.xml"), workbook},
                      {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
                      {QStringLiteral("xl/styles.xml"), styles},
                      {QStringLiteral("xl/sharedStrings.xml"), shared},
                      {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}});
}

// ---- the window ------------------------------------------------------------------

// Records progress and cancels at report number cancelAt (0: never).
class RecordingProgress : public report::Progress {
public:
    // Each begin records its label and total, so a test can tell which phase ran and how many
    // steps it announced.
    void begin(const QString &label, int total) override
    {
        labels << label;
        totals << total;
    }
    // Returns false on call number cancelAt: with cancelAt 2, the first call sees size 1 < 2 and
    // goes on, and the second sees 2 < 2 and cancels.
    bool advance(int done) override
    {
        values << done;
        return cancelAt == 0 || values.size() < cancelAt;
    }
    // Counts finished phases, cancelled ones included.
    void end() override { ++ends; }
    QStringList labels;
    QList<int> totals;
    QList<int> values;
    int ends = 0;
    int cancelAt = 0;
};

// The main window of a logged-in operator on a fresh catalog, the clock on
// 2025-03-20; the sheet page's "查询" only counted.
struct Window {
    // Env is built first and torn down last; form, declared last, is destroyed first, so the
    // window never outlives its catalog.
    Env env;
    TestClock clock;
    QTemporaryDir dir;
    // Records every message the code shows, and answers questions from its queued answers.
    FakeMessenger fm;
    // Answers folder and file choices from queued paths, and records each request's kind, caption
    // and filter.
    QueuedFileChooser files;
    RecordingProgress progress;
    std::unique_ptr<TForm1> form;
    // Counts runs of the sheet page's query action, which replaces the real query below.
    int sheetQueries = 0;

    Window()
    {
        // At 10:00 on the reading day, the writer's date picker and the importer's default date
        // both show kReadDay.
        clock.set(QDateTime(kReadDay, QTime(10, 0)));
        // Clears handlers left by other tests, so only the counter below answers P5_BRESET; the
        // destructor clears them again.
        shell::dispatch().clear();
        shell::dispatch().set(QStringLiteral("P5_BRESET"), [this](const shell::ActionContext &) { ++sheetQueries; });
        shell::Services s;
        s.clock = &clock;
        s.programDir = dir.filePath(QStringLiteral("program"));
        // A no-op, so nothing in the window can end the test program.
        s.endProgram = [] {};
        form = std::make_unique<TForm1>(s);
        QString err;
        // Binds the form's database to the test catalog; failing that, DbError ends the test
        // function before any dialog is built.
        if (!testsupport::openBound(form->db(), env.cat.params(), &err))
            throw DbError(err);
        form->OperatorNum = QStringLiteral("T01");
        form->OperatorName = QStringLiteral("李四");
        // Must equal the sheet's B1 for a sheet to load.
        form->UnitName = kUnit;
    }
    ~Window() { shell::dispatch().clear(); }

    QString path(const QString &name) { return dir.filePath(name); }

    // A reader and a customer of that reader.
    void addReader(const QString &wnum, const QString &wname)
    {
        // Adds a reader row that has no customers yet; addCustomerOf links customers to it.
        env.cat.owner().exec(QStringLiteral("insert into bx_worker (wnum, wname) values (?, ?)"), {wnum, wname});
    }
    // Defaults give an active customer opened 2025-01-05, which is before March 2025, so the
    // writer lists it for the reading day.
    void addCustomerOf(const QString &reader, const QString &usernum, qint64 start,
                       const QString &opened = QStringLiteral("2025-01-05"), int active = 1)
    {
        env.addCustomer(usernum, start, QString(), opened, active);
        // Env's addCustomer has no reader argument, so the link is set afterwards with a direct
        // update.
        env.cat.owner().exec(QStringLiteral("update wa_user set workerid = ? where usernum = ?"), {reader, usernum});
    }

    std::unique_ptr<Texcel_cbDlg> writer()
    {
        auto d = std::make_unique<Texcel_cbDlg>(*form);
        // progress must be set before FormShow and before any click that writes workbooks.
        d->progress = &progress;
        // FormShow fills the reader combo and WorkerNums from the catalog.
        d->FormShow();
        return d;
    }
    std::unique_ptr<TExcel_LoDlg> importer(const QString &key = QStringLiteral("00-00-00-00-00-0a"))
    {
        auto d = std::make_unique<TExcel_LoDlg>(*form);
        d->progress = &progress;
        // Counts every host key read; the tests use this to tell a check-only click from a storing
        // click, one read each. The lambda holds this, so the Window must outlive the dialog.
        d->HostKey = [this, key] {
            ++keyReads;
            return key;
        };
        d->FormShow();
        return d;
    }
    int keyReads = 0;

    // Lists a customer's sheets with ly = 0 in insertion order as start-end@date/reader, for
    // example "100-112@2025-03-20/007".
    QStringList sheets(const QString &usernum)
    {
        QStringList out;
        for (const Row &r : env.cat.owner().query(QStringLiteral(
                 "select start_num, end_num, dates, wnum from wa_wnum where usernum = ? and ly = 0 order by nid"),
                 {usernum}))
            out << QStringLiteral("%1-%2@%3/%4")
                       .arg(r.integer(QStringLiteral("start_num")))
                       .arg(r.integer(QStringLiteral("end_num")))
                       .arg(r.text(QStringLiteral("dates")), r.text(QStringLiteral("wnum")));
        return out;
    }
    // Staging rows left in tmp_wnum; each test expects 0 after a save, a refusal, a failure or a
    // cancel.
    qint64 staged() { return env.count(QStringLiteral("tmp_wnum")); }
    qint64 allSheets() { return env.count(QStringLiteral("wa_wnum")); }
};

QStringList captions(const ReportList *l)
{
    QStringList out;
    for (int r = 0; r < l->count(); ++r)
        out << l->caption(r);
    return out;
}

// Reads the foreground of column 0; an unmarked row has no brush and gives an invalid QColor(),
// which the tests compare against.
QColor rowColor(const ReportList *l, int row)
{
    const QVariant v = l->model()->data(l->model()->index(row, 0), Qt::ForegroundRole);
    return v.isValid() ? v.value<QBrush>().color() : QColor();
}

// The reason for a row's mark is the tooltip of column 3.
QString toolTip(const ReportList *l, int row)
{
    return l->model()->data(l->model()->index(row, 3), Qt::ToolTipRole).toString();
}

// A workbook copied cell by cell (kinds kept), with the end readings put in.
void copyWithEnds(const QString &from, const QString &to, const QHash<int, workbook::Cell> &ends)
{
    // Copies columns 1 to 8 of every used row in their own kinds, then writes column 6 again for
    // rows listed in ends; in roundTrip, row 5's 112 and row 6's "45" are what load back.
    const auto sheet = workbook::readFirstSheet(from);
    QVERIFY(sheet);
    workbook::Writer w(to);
    for (int r = 1; r <= sheet->usedRows(); ++r) {
        for (int c = 1; c <= 8; ++c)
            QVERIFY(writeCell(w, r, c, sheet->cell(r, c)));
        if (ends.contains(r))
            QVERIFY(writeCell(w, r, 6, ends[r]));
    }
    QVERIFY(w.save());
}

// Every result message starts with this header; its lines are separated by CRLF.
const QString kResultHead = QStringLiteral("保存结果\r\n------------------\r\n");

} // namespace

// Each test function builds its own Window, so catalog rows, files and dispatch handlers do not
// carry over from one test to the next.
class TestExcelDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void roundTrip();
    void writerReadersAndNames();
    void writerAsksBeforeReplacing();
    void writerRefusalsAndCancel();
    void writerWithNobodyToList();

    void handMadeWorkbookImports();
    void libreOfficeCopiesImport();
    void sheetsRefusedOnLoad_data();
    void sheetsRefusedOnLoad();
    void badReadingsKeepTheSheetOut();
    void saveInTwoSteps();
    void otherRefusalsCountedApart();
    void sheetDatedAfterToday();
    void failureInTheMiddleOfStoring();
    void cancelWhileStaging();
    void navigationOpensBothDialogs();
};

void TestExcelDialogs::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

// Writes workbooks for every reader, checks their cells, then fills one in and imports it back
// into the catalog.
void TestExcelDialogs::roundTrip()
{
    Window w;
    w.addReader(QStringLiteral("12"), QStringLiteral("李抄表"));
    // The combo holds the "all readers" entry plus 007 from Env, 12 and 3: four items.
    w.addReader(QStringLiteral("3"), QStringLiteral("王抄表"));
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("0012"), 100, QStringLiteral("2025-02-10"));
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("A001"), 40);
    // Opened in March, A003 is not listed for a March reading day, so 007's workbook has rows 5
    // and 6 only (0012 and A001).
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("A003"), 60, QStringLiteral("2025-03-02"));
    w.addCustomerOf(QStringLiteral("12"), QStringLiteral("B001"), 7, QStringLiteral("2024-12-01"));
    // C001 is inactive, so reader 3 has no one to list and gets no workbook.
    w.addCustomerOf(QStringLiteral("3"), QStringLiteral("C001"), 9, QStringLiteral("2024-12-01"), 0);
    const QString dir = w.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(dir));

    auto writer = w.writer();
    QCOMPARE(writer->ComboBox1->count(), 4);
    QCOMPARE(writer->ComboBox1->itemText(0), QStringLiteral("全部抄表员"));
    QCOMPARE(writer->ComboBox1->itemText(1), QStringLiteral("张抄表    NO:007"));
    // Entry 0, the "all readers" entry, has the number "0".
    QCOMPARE(writer->WorkerNums, (QStringList{QStringLiteral("0"), QStringLiteral("007"), QStringLiteral("12"),
                                              QStringLiteral("3")}));
    QCOMPARE(writer->DateTimePicker1->date(), kReadDay);
    w.files.answers = {dir};
    // The folder chooser's answer lands in Edit1, which BitBtn2Click then writes into.
    writer->BitBtn1Click();
    QCOMPARE(w.files.requests.size(), 1);
    QCOMPARE(w.files.requests[0].kind, QueuedFileChooser::Kind::Directory);
    QCOMPARE(w.files.requests[0].caption, QStringLiteral("请选择"));
    QCOMPARE(writer->Edit1->text(), dir);
    writer->BitBtn2Click();
    QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("EXCEL表格生成完毕,退出吗?")});
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    // The dialog closes as accepted after the finish question.
    QCOMPARE(writer->result(), int(QDialog::Accepted));
    // Readers 007 and 12; reader 3 has no active customer.
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("(007)张抄表.xlsx"), QStringLiteral("(12)李抄表.xlsx")}));
    // Progress counts customers across all workbooks: one phase of 3, for 0012, A001 and B001.
    QCOMPARE(w.progress.totals, QList<int>{3});
    QCOMPARE(w.progress.values, (QList<int>{1, 2, 3}));

    const QString book = QDir(dir).filePath(QStringLiteral("(007)张抄表.xlsx"));
    const auto sheet = workbook::readFirstSheet(book);
    QVERIFY(sheet);
    QCOMPARE(sheet->text(1, 1), QStringLiteral("单位名称:"));
    QCOMPARE(sheet->text(1, 2), kUnit);
    QCOMPARE(sheet->text(1, 3), QStringLiteral("抄表日期"));
    // D1 is a date cell and D2 a text cell, so "007" keeps its leading zeros.
    QCOMPARE(sheet->kind(1, 4), workbook::CellKind::Date);
    QCOMPARE(sheet->date(1, 4), std::optional<QDate>(kReadDay));
    QCOMPARE(sheet->text(2, 2), QStringLiteral("张抄表"));
    QCOMPARE(sheet->kind(2, 4), workbook::CellKind::Text);
    QCOMPARE(sheet->text(2, 4), QStringLiteral("007"));
    QCOMPARE(sheet->text(3, 1), QString());
    for (int c = 0; c < 8; ++c)
        QCOMPARE(sheet->text(4, c + 1), excelsheet::headers()[c]);
    // Six used rows: the header rows 1 to 4, then two data rows.
    QCOMPARE(sheet->usedRows(), 6);
    QCOMPARE(sheet->kind(5, 1), workbook::CellKind::Text);
    QCOMPARE(sheet->text(5, 1), QStringLiteral("0012"));
    QCOMPARE(sheet->text(5, 2), QStringLiteral("用户0012"));
    QCOMPARE(sheet->kind(5, 3), workbook::CellKind::Text);
    QCOMPARE(sheet->text(5, 3), QStringLiteral("W0012"));
    QCOMPARE(sheet->kind(5, 5), workbook::CellKind::Number);
    QCOMPARE(sheet->number(5, 5), std::optional<double>(100));
    // End readings are left empty for the reader to fill; G and H come from the customer's address
    // and phone.
    QCOMPARE(sheet->kind(5, 6), workbook::CellKind::Empty);
    QCOMPARE(sheet->text(5, 7), QStringLiteral("幸福路0012"));
    QCOMPARE(sheet->text(5, 8), QStringLiteral("1380012"));
    QCOMPARE(sheet->text(6, 1), QStringLiteral("A001"));
    QCOMPARE(sheet->number(6, 5), std::optional<double>(40));
    const auto other = workbook::readFirstSheet(QDir(dir).filePath(QStringLiteral("(12)李抄表.xlsx")));
    QVERIFY(other);
    QCOMPARE(other->text(2, 4), QStringLiteral("12"));
    QCOMPARE(other->text(5, 1), QStringLiteral("B001"));
    // Reader 12's workbook has one customer, so its last used row is 5.
    QCOMPARE(other->usedRows(), 5);

    // The unfilled sheet loads with every end reading missing.
    auto import = w.importer();
    w.files.answers = {book};
    import->BitBtn1Click();
    // Opening asks for a file, of either workbook extension.
    QCOMPARE(w.files.requests.last().kind, QueuedFileChooser::Kind::Open);
    QCOMPARE(w.files.requests.last().filter, QStringLiteral("Excel文件 (*.xls *.xlsx)"));
    QCOMPARE(import->Edit1->text(), book);
    QCOMPARE(import->DateEdit1->date(), kReadDay);
    QCOMPARE(import->Edit2->text(), QStringLiteral("张抄表"));
    QCOMPARE(import->Edit3->text(), QStringLiteral("007"));
    QCOMPARE(captions(import->ListView1), (QStringList{QStringLiteral("0012"), QStringLiteral("A001")}));
    // Column D is empty and the end reading is missing in the unfilled sheet.
    QCOMPARE(import->ListView1->rowCells(0).mid(0, 6),
             (QStringList{QStringLiteral("0012"), QStringLiteral("用户0012"), QStringLiteral("W0012"), QString(),
                          QStringLiteral("100"), QString()}));
    // Both rows have no end reading, so each counts as a bad number.
    QCOMPARE(import->BadNumberCount, 2);

    // Filled in (one end reading a number, one typed as text) and read back.
    const QString filled = w.path(QStringLiteral("filled.xlsx"));
    // One end reading is a number and the other is digits stored as text; both must load as
    // readings.
    copyWithEnds(book, filled, {{5, number(112)}, {6, text(QStringLiteral("45"))}});
    import->LoadFile(filled);
    QCOMPARE(import->BadNumberCount, 0);
    QCOMPARE(import->StartAboveEndCount, 0);
    QCOMPARE(import->Label1->text(), QString());
    // Edit4 shows how many rows were loaded.
    QCOMPARE(import->Edit4->text(), QStringLiteral("2"));
    w.fm.clear();
    import->BitBtn2Click();
    // With nothing to report from the check, a single click stores; saveInTwoSteps shows the
    // second step when the check finds problems.
    QCOMPARE(w.fm.texts(),
             QStringList{kResultHead + QStringLiteral("总数据量:2\r\n保存成功:2\r\n重复记录:0\r\n户号错误:0")});
    QCOMPARE(w.sheets(QStringLiteral("0012")), QStringList{QStringLiteral("100-112@2025-03-20/007")});
    QCOMPARE(w.sheets(QStringLiteral("A001")), QStringList{QStringLiteral("40-45@2025-03-20/007")});
    QCOMPARE(w.staged(), qint64(0));
    // The staging table is empty again, and the ledger check still holds after storing.
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestExcelDialogs::writerReadersAndNames()
{
    // Covers how reader names and numbers become workbook file names, and that a single reader
    // numbered "0" is told apart from the "all readers" entry.
    Window w;
    // Names that would climb out of the folder, a reader numbered "0", and
    // "01" beside "1" (two readers, two workbooks).
    w.addReader(QStringLiteral("21"), QStringLiteral("../x"));
    w.addReader(QStringLiteral("22"), QStringLiteral("a/b"));
    w.addReader(QStringLiteral("0"), QStringLiteral("零号"));
    w.addReader(QStringLiteral("01"), QStringLiteral("一号"));
    w.addReader(QStringLiteral("1"), QStringLiteral("壹号"));
    w.addCustomerOf(QStringLiteral("21"), QStringLiteral("X001"), 1);
    w.addCustomerOf(QStringLiteral("22"), QStringLiteral("X002"), 2);
    w.addCustomerOf(QStringLiteral("0"), QStringLiteral("X003"), 3);
    w.addCustomerOf(QStringLiteral("01"), QStringLiteral("X004"), 4);
    w.addCustomerOf(QStringLiteral("1"), QStringLiteral("X005"), 5);
    const QString parent = w.path(QStringLiteral("parent"));
    const QString dir = parent + QStringLiteral("/sheets");
    QVERIFY(QDir().mkpath(dir));

    auto writer = w.writer();
    writer->Edit1->setText(dir);
    writer->BitBtn2Click();
    // Sorted by name: "/" in a name becomes "_", "../x" becomes "_._x", and "01" and "1" get two
    // separate workbooks.
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("(0)零号.xlsx"), QStringLiteral("(01)一号.xlsx"),
                          QStringLiteral("(1)壹号.xlsx"), QStringLiteral("(21)_._x.xlsx"),
                          QStringLiteral("(22)a_b.xlsx")}));
    // Nothing landed beside or above the chosen folder.
    QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("sheets")});
    // No workbook was written into the temp root either.
    QCOMPARE(QDir(w.dir.path()).entryList({QStringLiteral("*.xlsx")}, QDir::Files), QStringList());
    const auto climbed = workbook::readFirstSheet(QDir(dir).filePath(QStringLiteral("(21)_._x.xlsx")));
    QVERIFY(climbed);
    // The workbook keeps the reader's real name inside, even though its file name was changed.
    QCOMPARE(climbed->text(2, 2), QStringLiteral("../x"));
    QCOMPARE(climbed->text(5, 1), QStringLiteral("X001"));

    // Reader "0" alone: its own workbook, not every reader's.
    const QString only = w.path(QStringLiteral("only"));
    QVERIFY(QDir().mkpath(only));
    writer->FormShow();
    // The search starts at 1 to skip the "all readers" entry, whose number is also "0".
    const int zero = writer->WorkerNums.indexOf(QStringLiteral("0"), 1);
    QVERIFY(zero > 0);
    QCOMPARE(writer->ComboBox1->itemText(zero), QStringLiteral("零号    NO:0"));
    writer->ComboBox1->setCurrentIndex(zero);
    writer->Edit1->setText(only);
    writer->BitBtn2Click();
    QCOMPARE(QDir(only).entryList(QDir::Files), QStringList{QStringLiteral("(0)零号.xlsx")});
    // lastWritten lists exactly the one path written for that reader.
    QCOMPARE(writer->lastWritten, QStringList{QDir(only).filePath(QStringLiteral("(0)零号.xlsx"))});
}

// When a workbook of the same name already exists, the writer asks first; No keeps the old file
// and writes nothing.
void TestExcelDialogs::writerAsksBeforeReplacing()
{
    Window w;
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("A001"), 40);
    const QString dir = w.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(dir));
    const QString book = QDir(dir).filePath(QStringLiteral("(007)张抄表.xlsx"));
    {
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Any existing file under the target name triggers the question; it does not have to be a
        // workbook.
        f.write("a filled sheet not read back yet");
    }
    auto writer = w.writer();
    writer->Edit1->setText(dir);
    w.fm.answers = {Messenger::No};
    writer->BitBtn2Click();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提问"));
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("目录中已有同名的抄表单,要替换吗?"));
    QCOMPARE(w.fm.shown[0].buttons, int(Messenger::Yes | Messenger::No));
    QVERIFY(writer->lastWritten.isEmpty());
    QFile kept(book);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("a filled sheet not read back yet"));
    kept.close();

    w.fm.clear();
    // Yes replaces the file; No answers the finish question, so the dialog stays open.
    w.fm.answers = {Messenger::Yes, Messenger::No};
    writer->BitBtn2Click();
    QCOMPARE(w.fm.texts(), (QStringList{QStringLiteral("目录中已有同名的抄表单,要替换吗?"),
                                        QStringLiteral("EXCEL表格生成完毕,退出吗?")}));
    const auto sheet = workbook::readFirstSheet(book);
    QVERIFY(sheet);
    QCOMPARE(sheet->text(5, 1), QStringLiteral("A001"));
}

// Refusals come before any writing: a blank folder, a missing folder, and impossible typed days;
// then a cancel partway through.
void TestExcelDialogs::writerRefusalsAndCancel()
{
    Window w;
    w.addReader(QStringLiteral("12"), QStringLiteral("李抄表"));
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("A001"), 40);
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("A002"), 41);
    w.addCustomerOf(QStringLiteral("12"), QStringLiteral("B001"), 42);
    w.addCustomerOf(QStringLiteral("12"), QStringLiteral("B002"), 43);
    auto writer = w.writer();

    // A path of only spaces counts as no path.
    writer->Edit1->setText(QStringLiteral("   "));
    writer->BitBtn2Click();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("请选择存放Excel文件的路径!"));

    // A folder that is not there: nothing can be written.
    w.fm.clear();
    writer->Edit1->setText(w.path(QStringLiteral("missing")));
    writer->BitBtn2Click();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("对不起，您可能没有安装Excel或文件目录错误!"));
    // The missing folder is not created.
    QVERIFY(!QFileInfo::exists(w.path(QStringLiteral("missing"))));

    // A reading day the calendar has not, typed, writes no sheet for
    // another day: nothing is written, and the day stays as typed.
    const QString refused = w.path(QStringLiteral("refused"));
    QVERIFY(QDir().mkpath(refused));
    writer->Edit1->setText(refused);
    // Each impossible day is refused with the same message, and the field keeps the digits as
    // typed instead of moving to a nearby valid day.
    for (const QString &digits : dayfield::kImpossibleDays) {
        w.fm.clear();
        dayfield::type(writer->DateTimePicker1, digits);
        writer->BitBtn2Click();
        QCOMPARE(w.fm.texts(), QStringList{QStringLiteral("抄表日期不正确!")});
        QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
        QCOMPARE(writer->DateTimePicker1->text(), dayfield::dayText(digits));
    }
    QCOMPARE(QDir(refused).entryList(QDir::Files), QStringList());
    writer->DateTimePicker1->setDate(kReadDay);

    // Cancelled in the second workbook: the first stays, the second is not
    // written, and nothing more is asked.
    w.fm.clear();
    const QString dir = w.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(dir));
    writer->Edit1->setText(dir);
    w.progress.values.clear();
    // Two customers per reader and counting across workbooks: calls 1 and 2 cover 007's workbook,
    // and call 3, the first row of reader 12's, cancels.
    w.progress.cancelAt = 3;
    writer->BitBtn2Click();
    // After a cancel, no finish question is shown.
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("(007)张抄表.xlsx")});
    QVERIFY(workbook::readFirstSheet(QDir(dir).filePath(QStringLiteral("(007)张抄表.xlsx"))));
    QCOMPARE(w.progress.ends, 2);
}

// Covers the writer when the chosen reader or all readers have no one to list.
void TestExcelDialogs::writerWithNobodyToList()
{
    // No workbook is written and the operator is told so, with the reason;
    // the dialog stays open.
    Window w;
    w.addReader(QStringLiteral("12"), QStringLiteral("李抄表"));
    // A001, opened 2025-01-05, counts only for reading months after January; A002 is inactive.
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("A001"), 40, QStringLiteral("2025-01-05"));
    w.addCustomerOf(QStringLiteral("007"), QStringLiteral("A002"), 41, QStringLiteral("2024-01-05"), 0);
    const QString dir = w.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(dir));
    auto writer = w.writer();
    writer->Edit1->setText(dir);

    struct Case {
        QString reader;  // empty: every reader
        QDate day;
        QString text;
    };
    // Reader 12 has no customers at all on 2025-03-01. For all readers on 2025-01-31, A001 was
    // opened in January, not before it, and A002 is inactive, so no one is listed.
    const Case cases[] = {
        {QStringLiteral("12"), QDate(2025, 3, 1),
         QStringLiteral("没有生成EXCEL抄表单:抄表员[李抄表    NO:12]没有在2025年3月以前建档的启用用户!")},
        {QString(), QDate(2025, 1, 31), QStringLiteral("没有生成EXCEL抄表单:没有在2025年1月以前建档的启用用户!")},
    };
    for (const Case &c : cases) {
        w.fm.clear();
        // An empty reader selects entry 0, "all readers"; otherwise the reader's index in
        // WorkerNums selects the combo item.
        writer->ComboBox1->setCurrentIndex(c.reader.isEmpty() ? 0 : int(writer->WorkerNums.indexOf(c.reader)));
        writer->DateTimePicker1->setDate(c.day);
        writer->BitBtn2Click();
        QCOMPARE(w.fm.texts(), QStringList{c.text});
        QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
        // An information message, not an error, and the dialog is not accepted.
        QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Information);
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
        QVERIFY(writer->lastWritten.isEmpty());
        QVERIFY(writer->result() != QDialog::Accepted);
    }
}

// Imports the hand-zipped workbook built by handMadeWorkbook and stores all three rows.
void TestExcelDialogs::handMadeWorkbookImports()
{
    Window w;
    w.env.addCustomer(QStringLiteral("0012"), 100);
    w.env.addCustomer(QStringLiteral("A001"), 40);
    w.env.addCustomer(QStringLiteral("A002"), 7);
    // A009 exists in the catalog, but its row 9 is past the blank A8, so no sheet is stored for
    // it.
    w.env.addCustomer(QStringLiteral("A009"), 1);
    const QString path = w.path(QStringLiteral("handmade.xlsx"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(handMadeWorkbook());
    }
    auto import = w.importer();
    // Before a sheet is loaded the reading date shows no day.
    QVERIFY(import->DateEdit1->isEmpty());
    import->LoadFile(path);
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(import->Label1->text(), QString());
    QCOMPARE(import->DateEdit1->date(), kReadDay);
    // The date serial in D1 shows as the day in yyyy-MM-dd.
    QCOMPARE(import->DateEdit1->text(), QStringLiteral("2025-03-20"));
    QCOMPARE(import->Edit2->text(), QStringLiteral("张抄表"));
    QCOMPARE(import->Edit3->text(), QStringLiteral("007"));
    // Row 8's blank A ends the data.
    QCOMPARE(import->ListView1->count(), 3);
    // A5 through the shared string keeps "0012", and D5's leading blank is trimmed.
    QCOMPARE(import->ListView1->rowCells(0).mid(0, 6),
             (QStringList{QStringLiteral("0012"), QStringLiteral("王五"), QStringLiteral("0099"),
                          QStringLiteral("2025-02-20"), QStringLiteral("100"), QStringLiteral("112")}));
    // F6, the shared " 130 ", loads as 130.
    QCOMPARE(import->ListView1->rowCells(1).mid(0, 6),
             (QStringList{QStringLiteral("A001"), QString(), QString(), QString(), QStringLiteral("40"),
                          QStringLiteral("130")}));
    QCOMPARE(import->ListView1->rowCells(2).mid(0, 6),
             (QStringList{QStringLiteral("A002"), QString(), QString(), QString(), QStringLiteral("7"),
                          QStringLiteral("9")}));
    QCOMPARE(import->BadNumberCount, 0);
    QCOMPARE(import->StartAboveEndCount, 0);
    import->BitBtn2Click();
    QCOMPARE(w.fm.texts(),
             QStringList{kResultHead + QStringLiteral("总数据量:3\r\n保存成功:3\r\n重复记录:0\r\n户号错误:0")});
    QCOMPARE(w.sheets(QStringLiteral("0012")), QStringList{QStringLiteral("100-112@2025-03-20/007")});
    QCOMPARE(w.sheets(QStringLiteral("A001")), QStringList{QStringLiteral("40-130@2025-03-20/007")});
    QCOMPARE(w.sheets(QStringLiteral("A002")), QStringList{QStringLiteral("7-9@2025-03-20/007")});
    QCOMPARE(w.sheets(QStringLiteral("A009")), QStringList());
    QVERIFY(checkLedger(w.env.cat.db()));
}

// Reads workbooks that LibreOffice converted from a FilledSheet, in both xlsx and xls; the test is
// skipped when soffice is not found.
void TestExcelDialogs::libreOfficeCopiesImport()
{
    if (testsupport::sofficePath().isEmpty())
        QSKIP(testsupport::kNoLibreOffice);
    Window w;
    w.env.addCustomer(QStringLiteral("0012"), 100);
    w.env.addCustomer(QStringLiteral("A001"), 40);
    FilledSheet s;
    s.lines = {{QStringLiteral("0012"), number(100), number(112)},
               {QStringLiteral("A001"), number(40), text(QStringLiteral("45"))}};
    const QString source = w.path(QStringLiteral("filled.xlsx"));
    s.write(source);
    // One profile folder is shared by both conversions.
    const QString profile = w.path(QStringLiteral("profile"));
    for (const QString &format : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
        const QString out = w.path(QStringLiteral("lo-") + format);
        QVERIFY(QDir().mkpath(out));
        // Returns an empty path when the conversion fails; the failure message names the format.
        const QString copy = testsupport::sofficeConvert(source, format, out, profile);
        QVERIFY2(!copy.isEmpty(), qPrintable(format));
        auto import = w.importer();
        import->LoadFile(copy);
        QCOMPARE(import->Label1->text(), QString());
        QCOMPARE(import->DateEdit1->date(), kReadDay);
        QCOMPARE(import->Edit3->text(), QStringLiteral("007"));
        QCOMPARE(captions(import->ListView1), (QStringList{QStringLiteral("0012"), QStringLiteral("A001")}));
        QCOMPARE(import->BadNumberCount, 0);
        // The end reading typed as text survives both conversions as "45".
        QCOMPARE(import->ListView1->cell(1, TExcel_LoDlg::cEnd), QStringLiteral("45"));
    }
    // The .xls copy is stored; the .xlsx one was only read.
    auto import = w.importer();
    import->LoadFile(QDir(w.path(QStringLiteral("lo-xls"))).filePath(QStringLiteral("filled.xls")));
    import->BitBtn2Click();
    QCOMPARE(w.sheets(QStringLiteral("0012")), QStringList{QStringLiteral("100-112@2025-03-20/007")});
    QCOMPARE(w.sheets(QStringLiteral("A001")), QStringList{QStringLiteral("40-45@2025-03-20/007")});
}

// which selects the one cell sheetsRefusedOnLoad spoils; an empty error means the sheet must load.
void TestExcelDialogs::sheetsRefusedOnLoad_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("error");
    QTest::newRow("another unit") << 0 << QStringLiteral("文件不是有效的抄表单格式!");
    QTest::newRow("unit with a blank") << 1 << QStringLiteral("文件不是有效的抄表单格式!");
    QTest::newRow("no date") << 2 << QStringLiteral("抄表日期格式不对,格式需如:2011-07-12");
    QTest::newRow("impossible date") << 3 << QStringLiteral("抄表日期格式不对,格式需如:2011-07-12");
    QTest::newRow("reader number") << 4 << QStringLiteral("抄表员姓名和工号不存在或没有对应上");
    QTest::newRow("reader name") << 5 << QStringLiteral("抄表员姓名和工号不存在或没有对应上");
    // A slashed date as text and a reader name and number padded with blanks are still accepted.
    QTest::newRow("date as text, reader in blanks") << 6 << QString();
}

void TestExcelDialogs::sheetsRefusedOnLoad()
{
    QFETCH(int, which);
    QFETCH(QString, error);
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 40);
    FilledSheet s;
    s.lines = {{QStringLiteral("A001"), number(40), number(50)}};
    // Case 1 pads the unit with a blank, which is enough for a refusal; case 6 pads the reader
    // fields, which is not.
    switch (which) {
    case 0: s.b1 = text(QStringLiteral("别的水厂")); break;
    case 1: s.b1 = text(kUnit + QStringLiteral(" ")); break;
    case 2: s.d1 = text(QStringLiteral("三月二十日")); break;
    case 3: s.d1 = text(QStringLiteral("2025-02-30")); break;
    case 4: s.d2 = text(QStringLiteral("008")); break;
    case 5: s.b2 = text(QStringLiteral("张三")); break;
    case 6:
        s.d1 = text(QStringLiteral("2025/3/20"));
        s.b2 = text(QStringLiteral(" 张抄表 "));
        s.d2 = text(QStringLiteral(" 007"));
        break;
    }
    const QString path = w.path(QStringLiteral("sheet.xlsx"));
    s.write(path);
    auto import = w.importer();
    // Rows of an earlier sheet do not survive a refused one.
    FilledSheet earlier;
    earlier.lines = {{QStringLiteral("A001"), number(40), number(45)}};
    earlier.write(w.path(QStringLiteral("earlier.xlsx")));
    import->LoadFile(w.path(QStringLiteral("earlier.xlsx")));
    QCOMPARE(import->ListView1->count(), 1);
    import->BitBtn2->setText(QStringLiteral("继续保存"));
    import->DateEdit1->setDate(QDate(2000, 1, 1));

    import->LoadFile(path);
    // Load refusals show in Label1, not as messages.
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(import->Label1->text(), error);
    // Any load puts the button back to its first step.
    QCOMPARE(import->BitBtn2->text(), QStringLiteral("保存"));
    if (error.isEmpty()) {
        QCOMPARE(import->DateEdit1->date(), kReadDay);
        QCOMPARE(captions(import->ListView1), QStringList{QStringLiteral("A001")});
        return;
    }
    QCOMPARE(import->ListView1->count(), 0);
    // A date refusal leaves today's date; a unit refusal shows no day at all; the reader cases are
    // not checked.
    if (which == 2 || which == 3)
        QCOMPARE(import->DateEdit1->date(), kReadDay); // today
    else if (which < 2)
        QVERIFY(import->DateEdit1->isEmpty()); // no day from another unit's sheet
    import->BitBtn2Click();
    // With the list emptied, save is refused before anything is staged.
    QCOMPARE(import->Label1->text(), QStringLiteral("列表中没有数据,无法保存!"));
    QCOMPARE(w.staged(), qint64(0));
    QCOMPARE(w.allSheets(), qint64(0));
}

// Covers bad readings: red for values that are not whole numbers from 0 to 10000000, green for a
// start above the end, and no save until the sheet is corrected.
void TestExcelDialogs::badReadingsKeepTheSheetOut()
{
    Window w;
    for (int i = 1; i <= 8; ++i)
        w.env.addCustomer(QStringLiteral("A00%1").arg(i), 100);
    FilledSheet s;
    // Bad numbers are "12a", 12.5, a date, -5 and 10000001; A006 has its start above its end; the
    // blank user number on the eighth line ends the data, so A008 is never read.
    s.lines = {{QStringLiteral("A001"), number(100), number(110)},
               {QStringLiteral("A002"), text(QStringLiteral("12a")), number(110)},
               {QStringLiteral("A003"), number(100), number(12.5)},
               {QStringLiteral("A004"), number(100), date(QDate(2025, 3, 1))},
               {QStringLiteral("A005"), number(100), number(-5)},
               {QStringLiteral("A006"), number(110), number(100)},
               {QStringLiteral("A007"), number(100), number(10000001)},
               {QString(), number(1), number(2)},
               {QStringLiteral("A008"), number(100), number(110)}};
    const QString path = w.path(QStringLiteral("bad.xlsx"));
    s.write(path);
    auto import = w.importer();
    import->LoadFile(path);
    const ReportList *l = import->ListView1;
    QCOMPARE(captions(l), (QStringList{QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003"),
                                       QStringLiteral("A004"), QStringLiteral("A005"), QStringLiteral("A006"),
                                       QStringLiteral("A007")}));
    QCOMPARE(import->Edit4->text(), QStringLiteral("7"));
    // Five red rows (indexes 1, 2, 3, 4 and 6) and one green row (index 5).
    QCOMPARE(import->BadNumberCount, 5);
    QCOMPARE(import->StartAboveEndCount, 1);
    QCOMPARE(import->Label1->text(), QStringLiteral("录入错误[红字]=5,起方>止方错误[绿字]=1"));
    QCOMPARE(rowColor(l, 0), QColor());
    for (int r : {1, 2, 3, 4, 6})
        QCOMPARE(rowColor(l, r), QColor(Qt::red));
    QCOMPARE(rowColor(l, 5), QColor(0, 128, 0));
    QCOMPARE(toolTip(l, 0), QString());
    // Tooltips give the sheet's row: the second data line is row 5 + 1 = 6, A006 is row 10 and
    // A007 row 11.
    QCOMPARE(toolTip(l, 1), QStringLiteral("第6行:起方或止方不是0到10000000之间的整数"));
    QCOMPARE(toolTip(l, 5), QStringLiteral("第10行:起方大于止方"));
    QCOMPARE(toolTip(l, 6), QStringLiteral("第11行:起方或止方不是0到10000000之间的整数"));
    // An end reading given as a date shows as its day text.
    QCOMPARE(l->cell(3, TExcel_LoDlg::cEnd), QStringLiteral("2025-03-01"));
    // The first marked row is selected.
    QCOMPARE(l->currentRow(), 1);

    import->BitBtn2Click();
    QCOMPARE(import->Label1->text(), QStringLiteral("起/止方错误,不能保存!"));
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(w.staged(), qint64(0));
    QCOMPARE(w.allSheets(), qint64(0));
    // The save is refused before any progress phase begins.
    QCOMPARE(w.progress.totals, QList<int>());

    // A corrected sheet loads clean and is stored.
    s.lines = {{QStringLiteral("A001"), number(100), number(110)},
               {QStringLiteral("A002"), text(QStringLiteral("100")), number(110)}};
    s.write(path);
    import->LoadFile(path);
    QCOMPARE(import->BadNumberCount, 0);
    QCOMPARE(import->StartAboveEndCount, 0);
    QCOMPARE(import->Label1->text(), QString());
    QCOMPARE(rowColor(import->ListView1, 1), QColor());
    import->BitBtn2Click();
    QCOMPARE(w.sheets(QStringLiteral("A002")), QStringList{QStringLiteral("100-110@2025-03-20/007")});

    // A file that is no workbook.
    w.fm.clear();
    auto again = w.importer();
    const QString junk = w.path(QStringLiteral("junk.xlsx"));
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    f.close();
    // A good load first, so the failed load below is seen to clear the two rows it leaves behind.
    again->LoadFile(path);
    QCOMPARE(again->ListView1->count(), 2);
    again->LoadFile(junk);
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    // A file that is not a workbook is reported as a message, not in Label1.
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("无法打开excel文件!"));
    QCOMPARE(again->ListView1->count(), 0);
    QVERIFY(checkLedger(w.env.cat.db()));
}

// When the check finds problems, the first click only checks and marks the rows; the second click
// stores the rows that passed.
void TestExcelDialogs::saveInTwoSteps()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100);
    w.env.addCustomer(QStringLiteral("A002"), 100);
    w.env.addCustomer(QStringLiteral("A003"), 100);
    // A002 already has a sheet this month, so the sheet's A002 row is a duplicate.
    QCOMPARE(w.env.save(QStringLiteral("A002"), 100, 105), QStringLiteral("0"));
    FilledSheet s;
    s.lines = {{QStringLiteral("A001"), number(100), number(110)},
               {QStringLiteral("A002"), number(100), number(120)},
               {QStringLiteral("ZZZ9"), number(5), number(6)},
               {QStringLiteral("A003"), number(100), number(125)}};
    const QString path = w.path(QStringLiteral("sheet.xlsx"));
    s.write(path);
    w.form->showPage(TForm1::PageHome);
    auto import = w.importer();
    import->LoadFile(path);

    import->BitBtn2Click();
    // One host key read, for the check.
    QCOMPARE(w.keyReads, 1);
    QCOMPARE(w.fm.texts(), QStringList());
    QCOMPARE(import->Label1->text(), QStringLiteral("发现重复记录=1,户号错误记录=1"));
    QCOMPARE(import->BitBtn2->text(), QStringLiteral("继续保存"));
    // The check stages nothing and stores nothing; the one sheet is A002's earlier one.
    QCOMPARE(w.staged(), qint64(0));
    QCOMPARE(w.allSheets(), qint64(1));
    QCOMPARE(w.progress.labels, QStringList{QStringLiteral("正在检查抄表数据...")});
    QCOMPARE(w.progress.totals, QList<int>{4});
    // The list is the check's answer, each row marked by its verdict.
    const ReportList *l = import->ListView1;
    QCOMPARE(captions(l), (QStringList{QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("ZZZ9"),
                                       QStringLiteral("A003")}));
    QStringList verdicts;
    for (int r = 0; r < l->count(); ++r) {
        verdicts << l->cell(r, TExcel_LoDlg::cCks);
        QVERIFY(!l->model()->data(l->model()->index(r, 0), Qt::DecorationRole).value<QIcon>().isNull());
    }
    // Verdicts in column cCks: "1" passed, "0" duplicate, "2" no such user number.
    QCOMPARE(verdicts, (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2"),
                                    QStringLiteral("1")}));
    QCOMPARE(toolTip(l, 0), QString());
    QCOMPARE(toolTip(l, 1), QStringLiteral("本月已有抄表记录"));
    QCOMPARE(toolTip(l, 2), QStringLiteral("户号不存在"));
    // The unknown user's row keeps the sheet's own cells.
    QCOMPARE(l->rowCells(2).mid(0, 6),
             (QStringList{QStringLiteral("ZZZ9"), QStringLiteral("用户ZZZ9"), QStringLiteral("WZZZ9"), QString(),
                          QStringLiteral("5"), QStringLiteral("6")}));
    QCOMPARE(w.form->currentPage(), int(TForm1::PageHome));
    // The check alone does not change page or run the sheet query.
    QCOMPARE(w.sheetQueries, 0);

    import->BitBtn2Click();
    // A second host key read, for storing.
    QCOMPARE(w.keyReads, 2);
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(w.fm.shown[0].text,
             kResultHead + QStringLiteral("总数据量:4\r\n保存成功:2\r\n重复记录:1\r\n户号错误:1"));
    // Two rows were stored: A001 and A003.
    QCOMPARE(import->lastSave.stored, 2);
    // After storing, the main window shows the sheet page and runs its query once.
    QCOMPARE(w.form->currentPage(), int(TForm1::PageSheets));
    QCOMPARE(w.sheetQueries, 1);
    QCOMPARE(import->result(), int(QDialog::Accepted));
    QCOMPARE(w.sheets(QStringLiteral("A001")), QStringList{QStringLiteral("100-110@2025-03-20/007")});
    // The duplicate was skipped, so A002 keeps its earlier 100-105.
    QCOMPARE(w.sheets(QStringLiteral("A002")), QStringList{QStringLiteral("100-105@2025-03-20/007")});
    QCOMPARE(w.sheets(QStringLiteral("A003")), QStringList{QStringLiteral("100-125@2025-03-20/007")});
    QCOMPARE(w.staged(), qint64(0));

    // Showing the dialog again starts over.
    import->FormShow();
    // FormShow clears the list, the button text and the file path.
    QCOMPARE(import->ListView1->count(), 0);
    QCOMPARE(import->BitBtn2->text(), QStringLiteral("保存"));
    QCOMPARE(import->Edit1->text(), QString());
    QVERIFY(checkLedger(w.env.cat.db()));
}

// Refusals other than duplicates and unknown users are counted apart, with their reasons joined in
// the label and shown per row in tooltips.
void TestExcelDialogs::otherRefusalsCountedApart()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100);
    w.env.addCustomer(QStringLiteral("A002"), 100);
    w.env.addCustomer(QStringLiteral("A003"), 100);
    // A002 still has February's sheet; A003's meter was read again since
    // the sheet was written (its start no longer holds); A004's April
    // reading is billed already (the sheet's March is behind it); A005 was
    // opened after the sheet's day.
    QCOMPARE(w.env.save(QStringLiteral("A002"), 100, 104, QStringLiteral("2025-02-20")), QStringLiteral("0"));
    w.env.addCustomer(QStringLiteral("A004"), 100);
    testsupport::seed::BillSpec april;
    april.date = QStringLiteral("2025-04-02");
    april.endReading = 130;
    // A004's April reading ends at 130, so a start of 130 matches, but March is not after April.
    testsupport::seed::addUnpaidBill(w.env.cat.owner(), QStringLiteral("A004"), april);
    // A005 was opened on 2025-03-25, after the sheet's day.
    w.env.addCustomer(QStringLiteral("A005"), 100, QString(), QStringLiteral("2025-03-25"));
    FilledSheet s;
    // A001 appears twice; the second line is the duplicate, reported as repeated within the sheet.
    s.lines = {{QStringLiteral("A001"), number(100), number(110)},
               {QStringLiteral("A001"), number(100), number(111)},
               {QStringLiteral("A002"), number(100), number(120)},
               {QStringLiteral("A003"), number(90), number(125)},
               {QStringLiteral("A004"), number(130), number(140)},
               {QStringLiteral("A005"), number(100), number(101)}};
    const QString path = w.path(QStringLiteral("sheet.xlsx"));
    s.write(path);
    auto import = w.importer();
    import->LoadFile(path);
    import->BitBtn2Click();
    QCOMPARE(import->Label1->text(),
             QStringLiteral("发现重复记录=1,户号错误记录=0,其他错误记录=4(该用户还有未提交收费的抄表单,请先提交!;"
                            "起方与用户当前止方不符;抄表日期不晚于上次抄表日期;抄表日期早于用户建档日期)"));
    QCOMPARE(toolTip(import->ListView1, 1), QStringLiteral("表中重复"));
    QCOMPARE(toolTip(import->ListView1, 3), QStringLiteral("起方与用户当前止方不符"));
    QCOMPARE(toolTip(import->ListView1, 4), QStringLiteral("抄表日期不晚于上次抄表日期"));
    QCOMPARE(toolTip(import->ListView1, 5), QStringLiteral("抄表日期早于用户建档日期"));
    import->BitBtn2Click();
    QCOMPARE(w.fm.texts(), QStringList{kResultHead
                                       + QStringLiteral("总数据量:6\r\n保存成功:1\r\n重复记录:1\r\n户号错误:0\r\n"
                                                        "其他错误:4")});
    QCOMPARE(w.sheets(QStringLiteral("A001")), QStringList{QStringLiteral("100-110@2025-03-20/007")});
    // A002 keeps its February sheet, and no March sheet is added.
    QCOMPARE(w.sheets(QStringLiteral("A002")), QStringList{QStringLiteral("100-104@2025-02-20/007")});
    QCOMPARE(w.sheets(QStringLiteral("A003")), QStringList());
    QCOMPARE(w.sheets(QStringLiteral("A004")), QStringList());
    QCOMPARE(w.sheets(QStringLiteral("A005")), QStringList());
    QVERIFY(checkLedger(w.env.cat.db()));
}

// A sheet dated after the catalog's today: every row is refused with the
// catalog's reason, shown where the operator looks, and nothing is stored.
void TestExcelDialogs::sheetDatedAfterToday()
{
    Window w;
    // Only the catalog's clock moves back a day; the Window's clock stays on the 20th, so the
    // sheet still loads and is refused only by the catalog's check.
    w.env.cat.owner().exec(QStringLiteral("select clock_set(?)"), {kReadDay.addDays(-1).toString(Qt::ISODate)
                                                                    + QStringLiteral(" 10:00:00")});
    w.env.addCustomer(QStringLiteral("A001"), 100);
    w.env.addCustomer(QStringLiteral("A002"), 100);
    FilledSheet s;
    s.lines = {{QStringLiteral("A001"), number(100), number(110)}, {QStringLiteral("A002"), number(100), number(120)}};
    const QString path = w.path(QStringLiteral("sheet.xlsx"));
    s.write(path);
    auto import = w.importer();
    import->LoadFile(path);
    import->BitBtn2Click();
    QCOMPARE(import->Label1->text(),
             QStringLiteral("发现重复记录=0,户号错误记录=0,其他错误记录=2(抄表日期晚于今天)"));
    QCOMPARE(toolTip(import->ListView1, 0), QStringLiteral("抄表日期晚于今天"));
    import->BitBtn2Click();
    QCOMPARE(w.sheets(QStringLiteral("A001")), QStringList());
    QCOMPARE(w.sheets(QStringLiteral("A002")), QStringList());
    QCOMPARE(w.env.count(QStringLiteral("wa_wnum")), qint64(0));
}

void TestExcelDialogs::failureInTheMiddleOfStoring()
{
    Window w;
    w.env.addCustomer(QStringLiteral("A001"), 100);
    w.env.addCustomer(QStringLiteral("A002"), 100);
    w.env.addCustomer(QStringLiteral("A003"), 100);
    // Storing runs as the catalog's owner: a trigger (not a revoked
    // privilege) makes the second sheet fail.
    Database &o = w.env.cat.owner();
    // The sequence counts inserts into wa_wnum, so the trigger raises on the second one.
    o.exec(QStringLiteral("create sequence test_sheet_inserts"));
    o.exec(QStringLiteral(
        "create function test_fail_second_sheet() returns trigger language plpgsql as $$ "
        "begin if nextval('test_sheet_inserts') = 2 then raise exception 'test: the second sheet fails'; end if; "
        "return new; end $$"));
    o.exec(QStringLiteral("create trigger test_fail_second before insert on wa_wnum "
                          "for each row execute function test_fail_second_sheet()"));
    FilledSheet s;
    s.lines = {{QStringLiteral("A001"), number(100), number(110)},
               {QStringLiteral("A002"), number(100), number(120)},
               {QStringLiteral("A003"), number(100), number(130)}};
    const QString path = w.path(QStringLiteral("sheet.xlsx"));
    s.write(path);
    auto import = w.importer();
    import->LoadFile(path);
    import->BitBtn2Click();
    QCOMPARE(w.fm.shown.size(), 1);
    QCOMPARE(w.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(w.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(w.fm.shown[0].text, QStringLiteral("数据库异常错误!"));
    // Nothing from the first sheet remains either: storing is all or nothing.
    QCOMPARE(w.allSheets(), qint64(0));
    QCOMPARE(w.staged(), qint64(0));
    QCOMPARE(w.sheetQueries, 0);
    QVERIFY(import->result() != int(QDialog::Accepted));
    // No problems were found, so the first click went straight to storing and read the key once.
    QCOMPARE(w.keyReads, 1);
    QVERIFY(checkLedger(w.env.cat.db()));
}

void TestExcelDialogs::cancelWhileStaging()
{
    Window w;
    for (int i = 1; i <= 5; ++i)
        w.env.addCustomer(QStringLiteral("A00%1").arg(i), 100);
    FilledSheet s;
    for (int i = 1; i <= 5; ++i)
        s.lines.append({QStringLiteral("A00%1").arg(i), number(100), number(100 + i)});
    const QString path = w.path(QStringLiteral("sheet.xlsx"));
    s.write(path);
    auto import = w.importer();
    import->chunkSize = 2;
    import->LoadFile(path);
    // Cancels at the second report, after 4 rows are staged.
    w.progress.cancelAt = 2;
    import->BitBtn2Click();
    QCOMPARE(w.progress.values, (QList<int>{2, 4}));
    QCOMPARE(w.fm.texts(), QStringList());
    // The cancel leaves nothing staged or stored, the button on its first step, and all five rows
    // in the list.
    QCOMPARE(w.staged(), qint64(0));
    QCOMPARE(w.allSheets(), qint64(0));
    QCOMPARE(import->BitBtn2->text(), QStringLiteral("保存"));
    QCOMPARE(import->ListView1->count(), 5);

    // Staged in chunks, the rows keep the sheet's order.
    w.progress.cancelAt = 0;
    w.progress.values.clear();
    import->BitBtn2Click();
    // Without a cancel, the reports are 2, 4 and 5, and A005, the last row, is stored with its own
    // reading.
    QCOMPARE(w.progress.values, (QList<int>{2, 4, 5}));
    QCOMPARE(import->lastSave.stored, 5);
    QCOMPARE(w.sheets(QStringLiteral("A005")), QStringList{QStringLiteral("100-105@2025-03-20/007")});
}

void TestExcelDialogs::navigationOpensBothDialogs()
{
    // A fresh Dispatch, so only what registerPages adds is checked.
    shell::Dispatch d;
    readings::registerPages(d);
    QVERIFY(d.hasCode(23));
    QVERIFY(d.hasCode(25));
}

// Because the test class is declared in this .cpp, its moc output is included below.
QTEST_MAIN(TestExcelDialogs)
#include "test_excel_dialogs.moc"
