// Workbooks: what the writer stores, what the readers give back, for files
// of this program, of a streaming writer and of LibreOffice: live where
// LibreOffice is installed, and from files it wrote once (fixtures/) in
// every run.
#include "client/foundation/report/workbook.h"
#include "tests/client/foundation/report/libreoffice.h"

#include <QTemporaryDir>
#include <QtTest>

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>
#include <xlsxwriter.h>
#include <zlib.h>

using namespace workbook;

namespace {

// Gives the lowercase word that cellOf and the expected strings use for each kind. The final
// return yields an empty string for a value outside the listed enumerators, and keeps the function
// from ending without a return.
QString kindName(CellKind k)
{
    switch (k) {
    case CellKind::Empty: return QStringLiteral("empty");
    case CellKind::Text: return QStringLiteral("text");
    case CellKind::Number: return QStringLiteral("number");
    case CellKind::Date: return QStringLiteral("date");
    case CellKind::Bool: return QStringLiteral("bool");
    }
    return {};
}

// "text:0012" -- the kind and the text of a cell, for readable comparisons.
QString cellOf(const Sheet &s, int row, int col)
{
    // An unset cell reads as "empty:" because its text is empty, so gaps can be compared like any
    // other cell.
    return kindName(s.kind(row, col)) + u':' + s.text(row, col);
}

// Every non-empty cell of a sheet, row by row: "B3 number:-3".
QStringList cellsOf(const Sheet &s)
{
    QStringList out;
    // Scans the whole rectangle from 1 to usedRows by 1 to usedColumns and skips Empty cells. The
    // column letter is one character counted from 'A', so column 3 prints as C.
    for (int r = 1; r <= s.usedRows(); ++r)
        for (int c = 1; c <= s.usedColumns(); ++c)
            if (s.kind(r, c) != CellKind::Empty)
                out << QStringLiteral("%1%2 %3").arg(QChar(char16_t(u'A' + c - 1))).arg(r).arg(cellOf(s, r, c));
    return out;
}

QString fixture(const QString &name)
{
    // QNW_FIXTURES has to be a string literal, since QStringLiteral pastes it into a literal. It
    // is expected to name the fixtures directory.
    return QDir(QStringLiteral(QNW_FIXTURES)).filePath(name);
}

// A package of the given parts, stored without packing (a zip archive as
// any zip program writes it with -0), so that a test controls every byte of
// every part.
bool writePackage(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &parts)
{
    // out collects the local headers with their data. dir collects the matching central directory
    // entries, and is appended only after the last part so that each entry can already hold its
    // part's offset.
    QByteArray out, dir;
    // Zip fields are little-endian, so u16 writes the low byte first, and u32 writes the low half
    // and then the high half.
    const auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray &b, quint32 v) {
        u16(b, quint16(v & 0xFFFF));
        u16(b, quint16(v >> 16));
    };
    for (const auto &[name, data] : parts) {
        // zlib's crc32 seeded with 0 gives the standard checksum of the stored bytes.
        // refusedPackages relies on a reader checking it.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // The local header's position, which the central directory entry repeats further down.
        const quint32 offset = quint32(out.size());
        // Local file header: version needed 20, no flags, method 0 (stored), then time and date.
        u32(out, 0x04034b50);
        for (quint16 v : {quint16(20), quint16(0), quint16(0), quint16(0), quint16(0x21)})
            u16(out, v); // version, flags, stored, time, date
        u32(out, crc);
        // Compressed and uncompressed sizes are equal because nothing is packed.
        u32(out, quint32(data.size()));
        u32(out, quint32(data.size()));
        u16(out, quint16(name.size()));
        // No extra field, so the name is followed directly by the raw part bytes.
        u16(out, 0);
        out.append(name).append(data);

        // Central directory entry: version made by and version needed, then flags, method, time
        // and date as in the local header.
        u32(dir, 0x02014b50);
        for (quint16 v : {quint16(20), quint16(20), quint16(0), quint16(0), quint16(0), quint16(0x21)})
            u16(dir, v);
        u32(dir, crc);
        u32(dir, quint32(data.size()));
        u32(dir, quint32(data.size()));
        u16(dir, quint16(name.size()));
        for (int i = 0; i < 4; ++i)
            u16(dir, 0); // extra, comment, disk, internal attributes
        // External attributes are 0, and the local header offset follows.
        u32(dir, 0);
        u32(dir, offset);
        dir.append(name);
    }
    // The end record needs the directory's start, which is the length of everything written so
    // far.
    const quint32 dirOffset = quint32(out.size());
    out.append(dir);
    // End of central directory record: disk numbers 0, the entry count twice (this disk and
    // total), the directory size and offset, then an empty archive comment.
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint16(parts.size()));
    u16(out, quint16(parts.size()));
    u32(out, quint32(dir.size()));
    u32(out, dirOffset);
    u16(out, 0);
    QFile f(path);
    // Returns false when the file cannot be opened or when fewer bytes are written than built.
    // QFile closes the file on destruction.
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// A workbook package around one sheet's XML (what goes inside sheetData),
// with shared strings and styles when given, the sheet part at sheetPart.
QList<std::pair<QByteArray, QByteArray>> workbookParts(const QByteArray &rows, const QByteArray &shared = {},
                                                       const QByteArray &styles = {},
                                                       const QByteArray &workbookPr = {},
                                                       const QByteArray &sheetPart = "worksheets/sheet1.xml")
{
    // ns is the SpreadsheetML main namespace used on every workbook, sheet, sst and styleSheet
    // root. rel is the relationship namespace used for r:id and for relationship types.
    const QByteArray ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QList<std::pair<QByteArray, QByteArray>> parts;
    // The content types part declares no types at all.
    parts.emplaceBack("[Content_Types].xml",
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    // The root relationship of type officeDocument names xl/workbook.xml as the workbook part.
    parts.emplaceBack("_rels/.rels",
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                  "</Relationships>");
    // workbookPr goes in before <sheets>, for example the date1904 flag. The single sheet's name,
    // 表一, is what packagesByHand expects back, and its r:id must match an Id in workbook.xml.rels.
    parts.emplaceBack("xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel + "\">" + workbookPr
                                         + "<sheets><sheet name=\"表一\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>");
    // Targets in xl/_rels/workbook.xml.rels are relative to xl/, so sheetPart
    // "worksheets/sheet1.xml" resolves to the xl/worksheets/sheet1.xml added below. The ids rId7
    // to rId9 only need to agree with the r:id in workbook.xml.
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId7\" Type=\"" + rel + "/worksheet\" Target=\"" + sheetPart + "\"/>";
    // The test is isNull, not isEmpty: a default QByteArray leaves out both the relationship and
    // the part, while an empty but non-null array would still add them with no content.
    if (!shared.isNull())
        rels += "<Relationship Id=\"rId8\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!styles.isNull())
        rels += "<Relationship Id=\"rId9\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>";
    parts.emplaceBack("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    // The sheet part's name is built from the same sheetPart, so the relationship target and the
    // archive entry always agree.
    parts.emplaceBack("xl/" + sheetPart, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + ns
                                          + "\"><sheetData>" + rows + "</sheetData></worksheet>");
    if (!shared.isNull())
        parts.emplaceBack("xl/sharedStrings.xml", "<sst xmlns=\"" + ns + "\">" + shared + "</sst>");
    if (!styles.isNull())
        parts.emplaceBack("xl/styles.xml", "<styleSheet xmlns=\"" + ns + "\">" + styles + "</styleSheet>");
    return parts;
}

// One part of an .xlsx package as text.
QString packagePart(const QString &path, const char *part)
{
    // orcus opens the file by a native path, so the QString goes through the local 8-bit file name
    // encoding.
    const QByteArray name = QFile::encodeName(path);
    orcus::zip_archive_stream_fd stream(name.constData());
    orcus::zip_archive zip(&stream);
    zip.load();
    std::vector<unsigned char> buf;
    // A part that is not in the archive gives an empty string, so callers' contains() checks fail
    // instead of throwing.
    if (!zip.read_file_entry(part, buf))
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(buf.data()), qsizetype(buf.size()));
}

} // namespace

// Each private slot is a QtTest case. Every file lives in m_dir, which QTemporaryDir removes
// together with its contents when the test object is destroyed.
class TestWorkbook : public QObject {
    Q_OBJECT
private slots:
    // Fails the whole run early, since every case writes its files under m_dir.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // By QtTest's naming rule, each X_data slot supplies the rows that the slot X runs once per
    // row.
    void typedInput_data();
    void typedInput();
    void numberTexts_data();
    void numberTexts();
    void serialDates_data();
    void serialDates();
    void dateFormats_data();
    void dateFormats();
    void dateTexts_data();
    void dateTexts();

    void roundTrip_data();
    void roundTrip();
    void formulaResults();
    void mergedHeaderAndWidths();
    void readerChosenByContent();
    void unwritablePath();
    void fixtureWorkbooks_data();
    void fixtureWorkbooks();
    void packagesByHand_data();
    void packagesByHand();
    void refusedPackages_data();
    void refusedPackages();
    void cellsSetInAnyOrder();
    void libreOfficeWorkbooks_data();
    void libreOfficeWorkbooks();
    void libreOfficeTinyXls();

private:
    QTemporaryDir m_dir;
    // A file name inside the temporary directory. Several cases reuse a name, so later rows
    // overwrite earlier files.
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// Rows for classifyTyped. number and decimals only matter for number rows, and the others carry
// zeros.
void TestWorkbook::typedInput_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("decimals");

    QTest::newRow("integer") << "120" << "number" << 120.0 << 0;
    // decimals counts the digits written after the point, so "12.30" gives 2 while the number
    // itself is 12.3.
    QTest::newRow("money") << "12.30" << "number" << 12.3 << 2;
    QTest::newRow("negative") << "-3.5" << "number" << -3.5 << 1;
    QTest::newRow("leading zeros") << "0012" << "number" << 12.0 << 0;
    QTest::newRow("15 digits") << "123456789012345" << "number" << 123456789012345.0 << 0;
    // Fifteen digits still read as a number, but sixteen or more stay text, so account numbers
    // keep every digit.
    QTest::newRow("16 digits stay text") << "1234567890123456" << "text" << 0.0 << 0;
    QTest::newRow("bank account stays text") << "6222020200112233445" << "text" << 0.0 << 0;
    QTest::newRow("small fraction") << "0.0000123" << "number" << 0.0000123 << 7;
    QTest::newRow("date") << "2011-07-12" << "date" << 0.0 << 0;
    QTest::newRow("date and time") << "2011-07-12 08:30:05" << "date" << 0.0 << 0;
    QTest::newRow("no such date") << "2011-02-30" << "text" << 0.0 << 0;
    // Blanks around a number are trimmed (see "blank before"), but a blank in front of a date
    // keeps the whole value as text.
    QTest::newRow("blank keeps a date text") << " 2011-07-12" << "text" << 0.0 << 0;
    QTest::newRow("month") << "2011-07" << "text" << 0.0 << 0;
    QTest::newRow("dashes") << "--" << "text" << 0.0 << 0;
    QTest::newRow("trailing point") << "12." << "text" << 0.0 << 0;
    QTest::newRow("exponent") << "1e5" << "text" << 0.0 << 0;
    QTest::newRow("blank before") << " 12" << "number" << 12.0 << 0;
    QTest::newRow("padded amount") << "  390.15" << "number" << 390.15 << 2;
    QTest::newRow("padded negative") << "   -0.50" << "number" << -0.5 << 2;
    QTest::newRow("blank after") << "12 " << "number" << 12.0 << 0;
    QTest::newRow("blanks only") << "   " << "text" << 0.0 << 0;
    QTest::newRow("blank inside") << "1 2" << "text" << 0.0 << 0;
    QTest::newRow("padded account stays text") << "  6222020200112233445" << "text" << 0.0 << 0;
    QTest::newRow("totals caption") << "合计:" << "text" << 0.0 << 0;
    // Only the empty string gives the empty kind; blanks alone are text.
    QTest::newRow("empty") << "" << "empty" << 0.0 << 0;
}

void TestWorkbook::typedInput()
{
    QFETCH(QString, value);
    QFETCH(QString, kind);
    QFETCH(double, number);
    QFETCH(int, decimals);
    const TypedValue v = classifyTyped(value);
    QCOMPARE(kindName(v.kind), kind);
    if (v.kind == CellKind::Number) {
        // QCOMPARE on doubles is a fuzzy comparison, so 0.0000123 parsed from text compares equal
        // to the literal.
        QCOMPARE(v.number, number);
        QCOMPARE(v.decimals, decimals);
    }
}

// numberText gives the shortest form of up to 15 significant digits. Whole numbers up to 2^53 are
// written out in full, and beyond that the form switches to an exponent.
void TestWorkbook::numberTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 25.0 << "25";
    QTest::newRow("fraction") << 25.5 << "25.5";
    QTest::newRow("negative") << -3.0 << "-3";
    // 0.1 + 0.2 is 0.30000000000000004 as a binary double. Rounding to 15 significant digits
    // prints it as 0.3.
    QTest::newRow("binary sum") << 0.1 + 0.2 << "0.3";
    QTest::newRow("large whole") << 123456789012345.0 << "123456789012345";
    QTest::newRow("16-digit account") << 6222000011112222.0 << "6222000011112222";
    QTest::newRow("2^53") << 9007199254740992.0 << "9007199254740992";
    QTest::newRow("negative 2^53") << -9007199254740992.0 << "-9007199254740992";
    // 2^53 + 2 is no longer printed as a whole number. It gets 15 significant digits with an
    // exponent: 9.00719925474099e+15.
    QTest::newRow("beyond 2^53") << 9007199254740994.0 << "9.00719925474099e+15";
    QTest::newRow("zero") << 0.0 << "0";
}

void TestWorkbook::numberTexts()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(numberText(value), text);
}

// Serials count days in the 1900 system, and the fraction is the time of day. 0.354224537 × 86400
// ≈ 30605 seconds, which is 08:30:05.
void TestWorkbook::serialDates_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<QString>("text");
    QTest::newRow("date") << 40736.0 << "2011-07-12";
    QTest::newRow("date and time") << 40736.354224537 << "2011-07-12 08:30:05";
    // A serial below 1 has no day part and prints as a time alone.
    QTest::newRow("time alone") << 0.5 << "12:00:00";
    QTest::newRow("1900-01-01") << 1.0 << "1900-01-01";
    // Serial 1 is the first day of 1900, yet serial 61 is the first of March. January and a 28-day
    // February leave only 59 days before March, so the conversion has to count one extra February
    // day.
    QTest::newRow("1900-03-01") << 61.0 << "1900-03-01";
}

void TestWorkbook::serialDates()
{
    QFETCH(double, serial);
    QFETCH(QString, text);
    QCOMPARE(serialDateText(serial), text);
}

// Ids below 164 are built-in formats and are judged by id alone, with an empty code. From 164 on,
// the code string decides.
void TestWorkbook::dateFormats_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date");
    QTest::newRow("general") << 0 << "" << false;
    QTest::newRow("two decimals") << 2 << "" << false;
    QTest::newRow("built-in date") << 14 << "" << true;
    QTest::newRow("built-in time") << 21 << "" << true;
    QTest::newRow("chinese built-in") << 31 << "" << true;
    QTest::newRow("iso") << 164 << "yyyy-mm-dd" << true;
    QTest::newRow("escaped iso") << 165 << "yyyy\\-mm\\-dd" << true;
    QTest::newRow("chinese month") << 166 << "yyyy\"年\"m\"月\"" << true;
    QTest::newRow("locale prefix") << 167 << "[$-804]yyyy年m月d日" << true;
    // The elapsed-hours bracket counts as a date/time token, while other bracketed parts such as
    // [Red] or [$-804] do not.
    QTest::newRow("elapsed hours") << 168 << "[h]:mm:ss" << true;
    QTest::newRow("custom general") << 169 << "General" << false;
    QTest::newRow("text") << 170 << "@" << false;
    QTest::newRow("scientific") << 171 << "0.00E+00" << false;
    QTest::newRow("red negatives") << 172 << "#,##0.00_);[Red](#,##0.00)" << false;
    // Letters inside quotes are literal text, so the d in " days" does not make this a date
    // format.
    QTest::newRow("quoted letters") << 173 << "0.00\" days\"" << false;
}

void TestWorkbook::dateFormats()
{
    QFETCH(int, id);
    QFETCH(QString, code);
    QFETCH(bool, date);
    QCOMPARE(isDateFormat(id, code), date);
}

// Rows for parseDate. A month without a day gives the first of that month, a time after the date
// is dropped, and blanks around the text are trimmed, unlike in classifyTyped.
void TestWorkbook::dateTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("iso") << "2011-07-12" << QDate(2011, 7, 12);
    QTest::newRow("short") << "2012-3-1" << QDate(2012, 3, 1);
    QTest::newRow("slashes") << "2012/03/01" << QDate(2012, 3, 1);
    QTest::newRow("with time") << "2011-07-12 08:30:00" << QDate(2011, 7, 12);
    QTest::newRow("chinese month") << "2012年3月" << QDate(2012, 3, 1);
    QTest::newRow("chinese day") << "2012年3月5日" << QDate(2012, 3, 5);
    QTest::newRow("blanks around") << " 2011-07-12 " << QDate(2011, 7, 12);
    QTest::newRow("no such day") << "2011-02-30" << QDate();
    QTest::newRow("words") << "三月" << QDate();
    QTest::newRow("number") << "40736" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestWorkbook::dateTexts()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    // value_or(QDate()) maps "no date" to an invalid QDate, so the rows can write QDate() for a
    // refusal.
    QCOMPARE(parseDate(text).value_or(QDate()), date);
}

// The writer has two modes: by the row names, shared strings when constantMemory is false, and a
// streaming mode with inline strings when it is true.
void TestWorkbook::roundTrip_data()
{
    QTest::addColumn<bool>("constantMemory");
    QTest::newRow("shared strings") << false;
    QTest::newRow("streamed, inline strings") << true;
}

// Each mode writes its own file. The inner scope destroys the Writer after save() and before the
// file is read back.
void TestWorkbook::roundTrip()
{
    QFETCH(bool, constantMemory);
    const QString file = path(constantMemory ? QStringLiteral("stream.xlsx") : QStringLiteral("shared.xlsx"));
    {
        Writer w(file, Writer::Options{constantMemory});
        QVERIFY(w.isOpen());
        // writeText keeps "0012" as text, while writeTyped turns the same value into the number 12
        // (compare A1:B1 with A3 below).
        QVERIFY(w.writeText(1, 1, QStringLiteral("单位名称:")));
        QVERIFY(w.writeText(1, 2, QStringLiteral("0012")));
        QVERIFY(w.writeNumber(1, 3, 25));
        // The extra argument 2 is a count of decimals for display. The value still reads back in
        // its shortest form, 25.5.
        QVERIFY(w.writeNumber(1, 4, 25.5, 2));
        // Money::parse gives an optional-like value that is dereferenced here, and the money cell
        // reads back as the number 12.3.
        QVERIFY(w.writeMoney(2, 1, *Money::parse(u"12.30")));
        QVERIFY(w.writeDate(2, 2, QDate(2011, 7, 12)));
        QVERIFY(w.writeDateTime(2, 3, QDateTime(QDate(2011, 7, 12), QTime(8, 30, 5))));
        QVERIFY(w.writeTyped(2, 4, QStringLiteral("2011-07-12")));
        QVERIFY(w.writeTyped(3, 1, QStringLiteral("0012")));
        QVERIFY(w.writeTyped(3, 2, QStringLiteral(" 2011-07-12")));
        QVERIFY(w.writeTyped(3, 3, QStringLiteral("6222020200112233445")));
        QVERIFY(w.writeTyped(3, 4, QStringLiteral("-3.50")));
        // XML special characters have to be escaped by the writer and restored by the reader, as
        // checked for E3.
        QVERIFY(w.writeText(3, 5, QStringLiteral("<a & \"b\">")));
        QVERIFY(w.writeText(5, 1, QStringLiteral("第五行")));
        // Rows start at 1: row 0 is refused with false, yet the writer stays usable and save()
        // still succeeds.
        QVERIFY(!w.writeText(0, 1, QStringLiteral("x")));
        QVERIFY(w.save());
    }

    QString error;
    // readFirstSheet gives an optional-like sheet and fills error when it fails.
    const auto sheet = readFirstSheet(file, &error);
    QVERIFY2(sheet, qPrintable(error));
    const Sheet &s = *sheet;
    QCOMPARE(cellOf(s, 1, 1), QStringLiteral("text:单位名称:"));
    QCOMPARE(cellOf(s, 1, 2), QStringLiteral("text:0012"));
    QCOMPARE(cellOf(s, 1, 3), QStringLiteral("number:25"));
    QCOMPARE(cellOf(s, 1, 4), QStringLiteral("number:25.5"));
    QCOMPARE(cellOf(s, 2, 1), QStringLiteral("number:12.3"));
    QCOMPARE(cellOf(s, 2, 2), QStringLiteral("date:2011-07-12"));
    QCOMPARE(cellOf(s, 2, 3), QStringLiteral("date:2011-07-12 08:30:05"));
    QCOMPARE(cellOf(s, 2, 4), QStringLiteral("date:2011-07-12"));
    QCOMPARE(cellOf(s, 3, 1), QStringLiteral("number:12"));
    QCOMPARE(cellOf(s, 3, 2), QStringLiteral("text: 2011-07-12"));
    QCOMPARE(cellOf(s, 3, 3), QStringLiteral("text:6222020200112233445"));
    QCOMPARE(cellOf(s, 3, 4), QStringLiteral("number:-3.5"));
    QCOMPARE(cellOf(s, 3, 5), QStringLiteral("text:<a & \"b\">"));
    // Row 4 was never written, and the unwritten (9, 9) outside the used range also reads as empty
    // without any error.
    QCOMPARE(cellOf(s, 4, 1), QStringLiteral("empty:"));
    QCOMPARE(cellOf(s, 5, 1), QStringLiteral("text:第五行"));
    QCOMPARE(cellOf(s, 9, 9), QStringLiteral("empty:"));
    // usedRows is the highest row written (5, counting the empty row 4), and usedColumns comes
    // from E3.
    QCOMPARE(s.usedRows(), 5);
    QCOMPARE(s.usedColumns(), 5);
    QCOMPARE(s.date(2, 2), QDate(2011, 7, 12));
    // date() also parses a text cell: parseDate trims the leading blank that kept the value text.
    QCOMPARE(s.date(3, 2), QDate(2011, 7, 12)); // text that reads as a date
    QCOMPARE(s.number(1, 2), 12.0);              // text that reads as a number
    QCOMPARE(s.number(1, 1), std::nullopt);
}

// libxlsxwriter is used directly, so the file holds formula cells with stored results that Writer
// itself does not produce.
void TestWorkbook::formulaResults()
{
    // Formula cells keep their last result (t="str" for text results).
    const QString file = path(QStringLiteral("formulas.xlsx"));
    const QByteArray name = QFile::encodeName(file);
    lxw_workbook *book = workbook_new(name.constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    // libxlsxwriter counts rows and columns from 0, so (0, 0) is the reader's (1, 1). "0012" is
    // stored as the formula's last result.
    worksheet_write_formula_str(sheet, 0, 0, "=\"00\"&\"12\"", nullptr, "0012");
    worksheet_write_formula_num(sheet, 0, 1, "=1+2", nullptr, 3);
    worksheet_write_boolean(sheet, 0, 2, 1, nullptr);
    worksheet_write_string(sheet, 1, 0, "二", nullptr);
    // workbook_close writes the file and frees the book. Its lxw_error result is compared as an
    // int.
    QCOMPARE(int(workbook_close(book)), int(LXW_NO_ERROR));
    // Confirms the text result really is stored with t="str", so the reader's handling of that
    // cell type is exercised.
    QVERIFY(packagePart(file, "xl/worksheets/sheet1.xml").contains(QStringLiteral("t=\"str\"")));

    const auto s = readFirstSheet(file);
    QVERIFY(s);
    QCOMPARE(cellOf(*s, 1, 1), QStringLiteral("text:0012"));
    QCOMPARE(cellOf(*s, 1, 2), QStringLiteral("number:3"));
    QCOMPARE(cellOf(*s, 1, 3), QStringLiteral("bool:TRUE"));
    QCOMPARE(cellOf(*s, 2, 1), QStringLiteral("text:二"));
}

// Checks the written XML directly for merges, column widths and alignment, then reads the merged
// date header back.
void TestWorkbook::mergedHeaderAndWidths()
{
    const QString file = path(QStringLiteral("bank.xlsx"));
    {
        Writer w(file);
        // The arguments are first row, first column, last row, last column: (1, 1, 1, 4) becomes
        // A1:D1 and (2, 1, 2, 2) becomes A2:B2. The quoted 年/月 code still counts as a date format,
        // so A1 reads back as a date.
        QVERIFY(w.mergeCentred(1, 1, 1, 4, QDate(2012, 3, 1), QStringLiteral("yyyy\"年\"m\"月\"")));
        QVERIFY(w.mergeCentred(2, 1, 2, 2, QStringLiteral("标题")));
        // Two overloads: a column range (1 to 4) with one width, or a single column with its
        // width.
        QVERIFY(w.setColumnWidth(1, 4, 15));
        QVERIFY(w.setColumnWidth(5, 26));
        QVERIFY(w.save());
    }
    const QString xml = packagePart(file, "xl/worksheets/sheet1.xml");
    QVERIFY(xml.contains(QStringLiteral("<mergeCell ref=\"A1:D1\"/>")));
    QVERIFY(xml.contains(QStringLiteral("<mergeCell ref=\"A2:B2\"/>")));
    // Column widths in characters (the file adds the usual padding).
    for (int col = 1; col <= 4; ++col)
        QVERIFY(xml.contains(QRegularExpression(
            QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"15\\.[0-9]+\"").arg(col))));
    QVERIFY(xml.contains(QRegularExpression(QStringLiteral("<col min=\"5\" max=\"5\" width=\"26\\.[0-9]+\""))));
    // Centring shows up as a horizontal alignment in the styles part.
    QVERIFY(packagePart(file, "xl/styles.xml").contains(QStringLiteral("horizontal=\"center\"")));

    const auto s = readFirstSheet(file);
    QVERIFY(s);
    QCOMPARE(cellOf(*s, 1, 1), QStringLiteral("date:2012-03-01"));
    QCOMPARE(s->date(1, 1), QDate(2012, 3, 1));
    QCOMPARE(cellOf(*s, 2, 1), QStringLiteral("text:标题"));
}

void TestWorkbook::readerChosenByContent()
{
    // An .xlsx under an .xls name is read as .xlsx.
    const QString misnamed = path(QStringLiteral("really-xlsx.xls"));
    {
        Writer w(misnamed);
        QVERIFY(w.writeText(1, 1, QStringLiteral("户号")));
        QVERIFY(w.save());
    }
    QFile f(misnamed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Only the first eight bytes decide the format, so the .xls name is ignored.
    QCOMPARE(detectFormat(f.read(8)), Format::Xlsx);
    f.close();
    const auto s = readFirstSheet(misnamed);
    QVERIFY(s);
    QCOMPARE(s->text(1, 1), QStringLiteral("户号"));

    // These eight bytes are taken as Xls and CSV text as Unknown, whatever the file name.
    QCOMPARE(detectFormat(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)), Format::Xls);
    QCOMPARE(detectFormat(QByteArray("用户编号,金额")), Format::Unknown);

    struct Bad {
        const char *name;
        QByteArray content;
    };
    // Each of these files must give no sheet and a non-empty error: text under an .xlsx name, a
    // zip signature with garbage after it, a legacy signature with nothing after it, and an empty
    // file.
    const Bad bad[] = {
        {"text.xlsx", QByteArray("用户编号,金额\n0012,25\n")},
        {"broken-zip.xlsx", QByteArray("PK\x03\x04 not really a zip archive", 33)},
        {"broken-ole.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 truncated", 18)},
        {"empty.xlsx", QByteArray()},
    };
    for (const Bad &b : bad) {
        QFile out(path(QString::fromLatin1(b.name)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(b.content);
        out.close();
        QString error;
        QVERIFY2(!readFirstSheet(out.fileName(), &error), b.name);
        QVERIFY2(!error.isEmpty(), b.name);
    }
    QString error;
    // A missing file is reported through error too.
    QVERIFY(!readFirstSheet(path(QStringLiteral("no-such-file.xlsx")), &error));
    QVERIFY(!error.isEmpty());
}

void TestWorkbook::unwritablePath()
{
    // The directory does not exist. Cells are still accepted, and the failure shows up only at
    // save().
    Writer w(path(QStringLiteral("no-such-dir/book.xlsx")));
    QVERIFY(w.writeText(1, 1, QStringLiteral("x")));
    QVERIFY(!w.save());
    QVERIFY(!w.errorString().isEmpty());
    // After save() the writer is closed, even when saving failed, so later writes return false.
    QVERIFY(!w.writeText(1, 1, QStringLiteral("y"))); // closed after save
}

void TestWorkbook::fixtureWorkbooks_data()
{
    // format is kept as an int, and the test compares it with int(detectFormat(...)).
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<QStringList>("cells"); // every non-empty cell, row by row

    // A CSV file converted by LibreOffice: customer numbers in a general
    // column (they lost their leading zeros), meter numbers and names as text,
    // amounts, a date and a date with time.
    QTest::newRow("legacy.xls") << "legacy.xls" << int(Format::Xls) << "legacy"
        << QStringList{
               "A1 text:用户编号", "B1 text:水表编号", "C1 text:用户姓名", "D1 text:金额", "E1 text:抄表日期",
               "F1 text:交费时间", "G1 text:备注",
               "A2 number:12", "B2 text:000123", "C2 text:张三", "D2 number:25.5", "E2 date:2011-07-12",
               "F2 date:2011-07-12 08:30:05", "G2 text:2012年3月",
               "A3 number:107", "B3 text:000124", "C3 text:李,四", "D3 number:-3", "E3 date:2012-03-01",
               "A4 number:100", "C4 text:王五", "D4 number:1000000"};
    // The smallest legacy file LibreOffice writes: one text cell.
    QTest::newRow("tiny.xls") << "tiny.xls" << int(Format::Xls) << "tiny" << QStringList{"A1 text:户号"};
    // A workbook of this program opened and saved again by LibreOffice:
    // shared strings, its own date formats (the month header's is
    // yyyy\年m\月), the merged header's empty cells, a typed "0013"
    // that became a number.
    QTest::newRow("exported.xlsx") << "exported.xlsx" << int(Format::Xlsx) << "Sheet1"
        << QStringList{
               "A1 date:2012-03-01",
               "A2 text:用户编号", "B2 text:用户姓名", "C2 text:金额", "D2 text:抄表日期", "E2 text:交费时间",
               "F2 text:备注",
               "A3 text:0012", "B3 text:张三", "C3 number:12.3", "D3 date:2011-07-12",
               "E3 date:2011-07-12 08:30:05", "F3 text:<a & \"b\">",
               "A4 number:13", "B4 text: 李四", "C4 number:-3.5", "D4 date:2012-03-01",
               "F4 text:6222020200112233445",
               "A6 text:第六行", "C6 number:1000000", "D6 number:25.5"};
    // Inline strings as streaming writers store them, in a first sheet whose
    // part is not sheet1.xml; rows and cells without addresses, rich-text runs
    // with a phonetic run, a formula's text result, a boolean.
    QTest::newRow("inline-strings.xlsx") << "inline-strings.xlsx" << int(Format::Xlsx) << "导入"
        << QStringList{
               "A1 text:用户编号", "B1 text:金额", "C1 text:日期", "D1 text:备注",
               "A2 text:0012", "B2 number:25.5", "C2 date:2011-07-12", "D2 text:李 四",
               "A3 text:<a & \"b\">", "B3 number:-3", "C3 date:2011-07-12 08:30:05", "D3 text:0013",
               "C5 text:第五行", "D5 bool:TRUE"};
}

// Each fixture is checked for its detected format, then read both under its own name and under a
// copy carrying the other format's extension. Both reads must give the same name and cells.
void TestWorkbook::fixtureWorkbooks()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    QFETCH(QString, sheetName);
    QFETCH(QStringList, cells);

    QFile f(fixture(file));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    QCOMPARE(int(detectFormat(f.read(8))), format);
    f.close();
    // Chosen by content: the same file under the other format's name reads
    // the same.
    const QString renamed = path(QStringLiteral("fixture-") + QFileInfo(file).completeBaseName()
                                 + (format == int(Format::Xls) ? QStringLiteral(".xlsx") : QStringLiteral(".xls")));
    // QFile::copy does not overwrite, so any older copy is removed first.
    QFile::remove(renamed);
    QVERIFY(QFile::copy(f.fileName(), renamed));

    for (const QString &name : {f.fileName(), renamed}) {
        QString error;
        const auto sheet = readFirstSheet(name, &error);
        QVERIFY2(sheet, qPrintable(error));
        const Sheet &s = *sheet;
        QCOMPARE(s.name, sheetName);
        QCOMPARE(cellsOf(s), cells);
        // A date cell holds its serial day number, and date() gives its day.
        for (int r = 1; r <= s.usedRows(); ++r) {
            for (int c = 1; c <= s.usedColumns(); ++c) {
                if (s.kind(r, c) != CellKind::Date)
                    continue;
                const Cell &cell = s.cell(r, c);
                QCOMPARE(serialDateText(cell.number), cell.text);
                QCOMPARE(s.date(r, c), QDate::fromString(cell.text.left(10), QStringLiteral("yyyy-MM-dd")));
            }
        }
    }
}

void TestWorkbook::packagesByHand_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QByteArray>("shared");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("workbookPr");
    QTest::addColumn<QStringList>("cells"); // every non-empty cell, row by row

    // A null array, so workbookParts leaves out that part and its relationship.
    const QByteArray none;
    // cellXfs index 0 uses built-in 14, index 1 uses 0, index 2 the custom 164 date, index 3
    // built-in 22, and index 4 the custom 165 "0.00", which is not a date.
    const QByteArray styles =
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/></numFmts>"
        "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
        "<cellXfs><xf numFmtId=\"14\"/><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/>"
        "<xf numFmtId=\"165\"/></cellXfs>";

    // Runs one after another, phonetic runs left out; an empty item is an
    // empty cell; an index names an item or nothing.
    QTest::newRow("shared strings")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c>"
                      "<c r=\"F1\" t=\"s\"><v>5</v></c><c r=\"G1\" t=\"s\"><v>6</v></c><c r=\"H1\" t=\"s\"><v>x</v></c>"
                      "<c r=\"I1\" t=\"s\"><v> 1 </v></c><c r=\"J1\" t=\"s\"><v>-1</v></c></row>")
        << QByteArray("<si><t>零</t></si><si><r><t>富</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> 文本</t></r></si>"
                      "<si><t>ph</t><rPh sb=\"0\" eb=\"1\"><t>PHON</t></rPh></si><si/><si><t/></si>"
                      "<si><t>a&amp;b&#x4E2D;&#10;</t></si>")
        << none << none
        << QStringList{"A1 text:零", "B1 text:富 文本", "C1 text:ph", "F1 text:a&b中\n", "I1 text:富 文本"};
    // Plain text, a formula's text, boolean and number results, inline
    // strings with a phonetic run, errors and ISO dates (nothing), numbers
    // with blanks around them or an exponent, a value that is no number.
    QTest::newRow("kinds of cells")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>0012</v></c><c r=\"B1\" t=\"str\"><f>A1</f><v>=x</v></c>"
                      "<c r=\"C1\" t=\"inlineStr\"><is><r><t>日</t></r><rPh><t>ri</t></rPh><r><t>期</t></r></is></c>"
                      "<c r=\"D1\" t=\"b\"><f>TRUE()</f><v>1</v></c><c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                      "<c r=\"F1\" t=\"d\"><v>2011-07-12</v></c><c r=\"G1\"><v> 12 </v></c>"
                      "<c r=\"H1\"><f>A2*3</f><v>1.5E+3</v></c><c r=\"I1\"><v>abc</v></c><c r=\"J1\" t=\"b\"><v>0</v></c>"
                      "<c r=\"K1\"><f>X</f></c><c r=\"L1\" t=\"inlineStr\"><v>7</v></c><c r=\"M1\"><v>6222000011112222</v></c>"
                      "<c r=\"N1\" t=\"str\"><v></v></c></row>")
        << none << none << none
        << QStringList{"A1 text:0012", "B1 text:=x", "C1 text:日期", "D1 bool:TRUE", "G1 number:12", "H1 number:1500",
                       "J1 bool:FALSE", "M1 number:6222000011112222"};
    // Rows and cells without addresses follow the one before; a row listed
    // late goes in its place; of a cell given twice the last one counts;
    // addresses in any letter case, with "$"; beyond column XFD nothing.
    QTest::newRow("addresses")
        << QByteArray("<row><c><v>1</v></c><c r=\"C1\"><v>3</v></c><c><v>4</v></c></row>"
                      "<row r=\"4\"><c r=\"b4\"><v>5</v></c><c r=\"$C$4\"><v>6</v></c><c r=\"C4\"><v>7</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"XFE2\"><v>9</v></c></row>"
                      "<row><c t=\"inlineStr\"><is><t>五</t></is></c></row><row r=\"9\"/>")
        << none << none << none
        << QStringList{"A1 number:1", "C1 number:3", "D1 number:4", "A2 number:2", "A3 text:五", "B4 number:5",
                       "C4 number:7"};
    // A number is a date when its cell format shows one, the first cell
    // format (0) and a missing one excepted.
    QTest::newRow("dates by cell format")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><v>40736</v></c><c r=\"B1\" s=\"0\"><v>40736</v></c>"
                      "<c r=\"C1\" s=\"1\"><v>40736</v></c><c r=\"D1\" s=\"2\"><v>40969</v></c>"
                      "<c r=\"E1\" s=\"3\"><v>40736.354224537</v></c><c r=\"F1\" s=\"4\"><v>40736</v></c>"
                      "<c r=\"G1\" s=\"9\"><v>40736</v></c><c r=\"H1\" s=\"3\"><v>0.5</v></c></row>")
        << none << styles << none
        << QStringList{"A1 number:40736", "B1 number:40736", "C1 number:40736", "D1 date:2012-03-01",
                       "E1 date:2011-07-12 08:30:05", "F1 number:40736", "G1 number:40736", "H1 date:12:00:00"};
    // Serial numbers counted from 1904-01-01.
    QTest::newRow("1904 date system")
        << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"2\"><v>0</v></c><c r=\"B1\" s=\"3\"><v>39274.354224537</v></c>"
                      "<c r=\"C1\" s=\"1\"><v>39273</v></c></row>")
        << none << styles << QByteArray("<workbookPr date1904=\"1\"/>")
        << QStringList{"A1 date:1904-01-01", "B1 date:2011-07-12 08:30:05", "C1 number:39273"};
    // Elements of the sheet's namespace under a prefix of their own, CDATA,
    // comments and processing instructions among the cells.
    QTest::newRow("prefixes and CDATA")
        << QByteArray("<x:row xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" r=\"1\">"
                      "<!-- a comment --><?pi here?><x:c r=\"A1\"><x:v>5</x:v></x:c>"
                      "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t><![CDATA[<a & b>]]></x:t></x:is></x:c></x:row>")
        << none << none << none << QStringList{"A1 number:5", "B1 text:<a & b>"};
}

// Every row overwrites by-hand.xlsx: QFile's WriteOnly truncates the old content.
void TestWorkbook::packagesByHand()
{
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, shared);
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, workbookPr);
    QFETCH(QStringList, cells);
    const QString file = path(QStringLiteral("by-hand.xlsx"));
    QVERIFY(writePackage(file, workbookParts(rows, shared, styles, workbookPr)));
    QString error;
    const auto sheet = readFirstSheet(file, &error);
    QVERIFY2(sheet, qPrintable(error));
    QCOMPARE(sheet->name, QStringLiteral("表一"));
    QCOMPARE(cellsOf(*sheet), cells);
}

// Rows that make the reader refuse the whole sheet instead of skipping a cell.
void TestWorkbook::refusedPackages_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QByteArray>("damage"); // bytes of the sheet part changed to "#"

    // Rows are numbered from 1, so r="0" is refused.
    QTest::newRow("row 0") << QByteArray("<row r=\"0\"><c><v>1</v></c></row>") << QByteArray();
    QTest::newRow("row without a number") << QByteArray("<row r=\"x\"><c><v>1</v></c></row>") << QByteArray();
    // A cell address must lie in its own row: A3 inside row 2 is refused.
    QTest::newRow("cell outside its row") << QByteArray("<row r=\"2\"><c r=\"A3\"><v>1</v></c></row>") << QByteArray();
    QTest::newRow("no cell address") << QByteArray("<row r=\"2\"><c r=\"2\"><v>1</v></c></row>") << QByteArray();
    QTest::newRow("malformed XML") << QByteArray("<row r=\"1\"><c><v>1</v></row>") << QByteArray();
    // Parts are stored unpacked, so the text "12345" appears in the file as it is and can be found
    // and changed there.
    QTest::newRow("damaged part") << QByteArray("<row r=\"1\"><c><v>12345</v></c></row>") << QByteArray("12345");
}

void TestWorkbook::refusedPackages()
{
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, damage);
    const QString file = path(QStringLiteral("refused.xlsx"));
    QVERIFY(writePackage(file, workbookParts(rows)));
    if (!damage.isEmpty()) {
        // A byte changed after the archive was made: its checksum no longer fits.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // indexOf gives the first match. at > 0 checks that a match was found, since the archive
        // opens with a header and never with sheet text.
        const qsizetype at = bytes.indexOf(damage);
        QVERIFY(at > 0);
        // One byte of the stored sheet data changes while the checksum in both headers stays as it
        // was.
        bytes[at] = '9';
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
    }
    QString error;
    QVERIFY(!readFirstSheet(file, &error));
    // Refusals from the .xlsx reader carry the "xlsx: " prefix.
    QVERIFY(error.startsWith(QStringLiteral("xlsx: ")));

    // The same package, undamaged and with its sheet where its relationship
    // says, but that part missing.
    if (damage.isEmpty()) {
        auto parts = workbookParts(QByteArray("<row r=\"1\"><c><v>1</v></c></row>"));
        parts.removeIf([](const auto &p) { return p.first.startsWith("xl/worksheets/"); });
        QVERIFY(writePackage(file, parts));
        QVERIFY(!readFirstSheet(file, &error));
        QVERIFY(!error.isEmpty());
    }
}

// Exercises Sheet::set directly, without a file.
void TestWorkbook::cellsSetInAnyOrder()
{
    // The way the readers fill a sheet: in any order, a cell set again
    // replacing the one before, empty ones not kept.
    Sheet s;
    s.set(3, 2, Cell{CellKind::Text, QStringLiteral("c"), 0});
    s.set(1, 5, Cell{CellKind::Number, QStringLiteral("15"), 15});
    s.set(3, 1, Cell{CellKind::Date, QStringLiteral("2011-07-12"), 40736});
    s.set(1, 2, Cell{CellKind::Text, QStringLiteral("b"), 0});
    s.set(1, 5, Cell{CellKind::Text, QStringLiteral("again"), 0});
    s.set(2, 9, Cell{CellKind::Text, QString(), 0});       // no text: not kept
    s.set(2, 8, Cell{CellKind::Empty, QStringLiteral("x"), 0}); // empty: not kept
    s.set(1, 2, Cell{CellKind::Text, QString(), 0});       // leaves "b" as it was
    // Row 0 is ignored like the empty cells above, so it affects neither the cells nor the used
    // range.
    s.set(0, 1, Cell{CellKind::Text, QStringLiteral("x"), 0});
    // usedRows stays 3, because nothing in row 2 was kept. usedColumns is 5 from E1, not 9,
    // because (2, 9) was dropped.
    QCOMPARE(s.usedRows(), 3);
    QCOMPARE(s.usedColumns(), 5);
    QCOMPARE(cellsOf(s), (QStringList{"B1 text:b", "E1 text:again", "A3 date:2011-07-12", "B3 text:c"}));
    QCOMPARE(s.cell(3, 1).number, 40736.0);
    QCOMPARE(s.date(3, 1), QDate(2011, 7, 12));
    QCOMPARE(s.kind(2, 1), CellKind::Empty);
    // Reading outside the used range gives a null string, not a failure.
    QCOMPARE(s.text(4, 1), QString());
}

void TestWorkbook::libreOfficeWorkbooks_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("xlsx") << "xlsx";
    QTest::newRow("xls") << "xls";
}

// Runs only where testsupport finds a soffice program. Otherwise it is skipped with testsupport's
// message.
void TestWorkbook::libreOfficeWorkbooks()
{
    QFETCH(QString, format);
    if (testsupport::sofficePath().isEmpty())
        QSKIP(testsupport::kNoLibreOffice);

    const QString csv = path(QStringLiteral("lo-%1.csv").arg(format));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A UTF-8 CSV: a quoted field holding a comma, an empty first field and empty trailing
        // fields.
        f.write("用户编号,金额,日期,名称,月份\n"
                "0012,25.50,2011-07-12,张三,2012年3月\n"
                "0013,-3,2012-03-01,\"李,四\",\n"
                ",1000000,,王五,\n");
    }
    // UTF-8, first column as text, the others as the import sees them.
    const QString out = testsupport::sofficeConvert(csv, format, m_dir.path(), path(QStringLiteral("lo-profile")),
                                                    QStringLiteral("CSV:44,34,76,1,1/2/2/1/3/1/4/1/5/1"));
    QVERIFY2(!out.isEmpty(), "LibreOffice did not convert the CSV file");

    // Chosen by content: the same file under the other format's name.
    const QString renamed = out + (format == QLatin1String("xls") ? QStringLiteral(".xlsx") : QStringLiteral(".xls"));
    QVERIFY(QFile::copy(out, renamed));
    for (const QString &file : {out, renamed}) {
        QString error;
        const auto sheet = readFirstSheet(file, &error);
        QVERIFY2(sheet, qPrintable(error));
        const Sheet &s = *sheet;
        // usedRows counts row 4 although A4 is empty, and usedColumns counts column 5 although
        // only rows 1 and 2 fill it.
        QCOMPARE(s.usedRows(), 4);
        QCOMPARE(s.usedColumns(), 5);
        QCOMPARE(cellOf(s, 1, 1), QStringLiteral("text:用户编号"));
        QCOMPARE(cellOf(s, 1, 5), QStringLiteral("text:月份"));
        QCOMPARE(cellOf(s, 2, 1), QStringLiteral("text:0012"));
        QCOMPARE(cellOf(s, 2, 2), QStringLiteral("number:25.5"));
        QCOMPARE(cellOf(s, 2, 3), QStringLiteral("date:2011-07-12"));
        QCOMPARE(cellOf(s, 2, 4), QStringLiteral("text:张三"));
        QCOMPARE(cellOf(s, 2, 5), QStringLiteral("text:2012年3月"));
        // The month header stays text, and date() still parses it to the first of that month.
        QCOMPARE(s.date(2, 5), QDate(2012, 3, 1));
        QCOMPARE(cellOf(s, 3, 2), QStringLiteral("number:-3"));
        QCOMPARE(cellOf(s, 3, 3), QStringLiteral("date:2012-03-01"));
        QCOMPARE(cellOf(s, 3, 4), QStringLiteral("text:李,四"));
        QCOMPARE(cellOf(s, 4, 1), QStringLiteral("empty:"));
        QCOMPARE(cellOf(s, 4, 2), QStringLiteral("number:1000000"));
        QCOMPARE(cellOf(s, 4, 4), QStringLiteral("text:王五"));
    }
}

void TestWorkbook::libreOfficeTinyXls()
{
    // A one-cell sheet: the smallest legacy file LibreOffice writes.
    if (testsupport::sofficePath().isEmpty())
        QSKIP(testsupport::kNoLibreOffice);
    const QString csv = path(QStringLiteral("tiny.csv"));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("户号\n");
    }
    // A single column, so only the encoding options are passed and no column types.
    const QString out = testsupport::sofficeConvert(csv, QStringLiteral("xls"), m_dir.path(),
                                                    path(QStringLiteral("lo-profile")),
                                                    QStringLiteral("CSV:44,34,76,1"));
    QVERIFY(!out.isEmpty());
    QString error;
    const auto s = readFirstSheet(out, &error);
    QVERIFY2(s, qPrintable(error));
    QCOMPARE(s->usedRows(), 1);
    QCOMPARE(cellOf(*s, 1, 1), QStringLiteral("text:户号"));
}

// QTEST_GUILESS_MAIN runs the test object under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "test_report_workbook.moc"
