// Reading what LibreOffice writes: whole numbers up to 2^53 read with every
// digit (a 16-digit account that a spreadsheet stored as a number), a date
// cell in A1, the committed bank file as a bank might return it.
#include "client/foundation/report/workbook.h"
#include "tests/client/foundation/report/libreoffice.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace workbook;

namespace {

// Builds a path under the QNW_FIXTURES directory, where the committed spreadsheets the tests read
// are kept.
QString fixture(const QString &name)
{
    return QStringLiteral(QNW_FIXTURES "/") + name;
}

// Puts a cell's kind and its text into one string, so a single comparison checks both the type and
// every digit, e.g. "number:96.1".
QString cellOf(const Sheet &s, int row, int col)
{
    // Indexed by the integer value of the cell kind, so this order is taken to be the order of the
    // kinds counting from zero.
    static const char *kinds[] = {"empty", "text", "number", "date", "bool"};
    return QString::fromLatin1(kinds[int(s.kind(row, col))]) + u':' + s.text(row, col);
}

} // namespace

class TestBankWorkbook : public QObject {
    Q_OBJECT
private slots:
    void wholeNumbersOfLibreOfficeFiles_data();
    void wholeNumbersOfLibreOfficeFiles();
    void returnedBankFile();
    void ourNumbersThroughLibreOffice_data();
    void ourNumbersThroughLibreOffice();

private:
    // Holds the workbooks these tests write, LibreOffice's converted copies and its profile; names
    // carry the format so data rows do not overwrite each other.
    QTemporaryDir m_dir;
};

void TestBankWorkbook::wholeNumbersOfLibreOfficeFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("cells");
    // A legacy file keeps the binary value: all 16 digits.
    QTest::newRow("xls") << "accounts.xls"
                         << QStringList{"number:6222000011112222", "number:9007199254740992", "number:96.1"};
    // LibreOffice writes .xlsx numbers with 15 significant digits: what is
    // read is what the file holds, a number that lost its last digit.
    QTest::newRow("xlsx") << "accounts.xlsx"
                          << QStringList{"number:6222000011112220", "number:9007199254740990", "number:96.1"};
    // A hand-made xlsx keeps all 16 digits, which shows the loss in the row above comes from the
    // file and not from the reader.
    QTest::newRow("hand-made xlsx") << "accounts-input.xlsx"
                                    << QStringList{"number:6222000011112222", "number:9007199254740992", "number:96.1"};
}

void TestBankWorkbook::wholeNumbersOfLibreOfficeFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, cells);
    QString error;
    // Cells are addressed from 1, so (1, 1) is A1; on failure the result is null and error says
    // why.
    const auto s = readFirstSheet(fixture(file), &error);
    QVERIFY2(s, qPrintable(error));
    QCOMPARE((QStringList{cellOf(*s, 1, 1), cellOf(*s, 1, 2), cellOf(*s, 1, 3)}), cells);
}

void TestBankWorkbook::returnedBankFile()
{
    QString error;
    const auto s = readFirstSheet(fixture(QStringLiteral("bank-returned.xls")), &error);
    QVERIFY2(s, qPrintable(error));
    // Five rows: the date, the header, two payments and the total line.
    QCOMPARE(s->usedRows(), 5);
    QCOMPARE(cellOf(*s, 1, 1), QStringLiteral("date:2012-03-15"));
    QCOMPARE(s->date(1, 1), QDate(2012, 3, 15));
    QCOMPARE((QStringList{s->text(2, 1), s->text(2, 2), s->text(2, 3), s->text(2, 4)}),
             (QStringList{"用户编号", "用户账号", "用户名称", "代收金额"}));
    // The account reads back with a trailing 0, as stored in the returned file, not as
    // 6222000011112222.
    QCOMPARE((QStringList{cellOf(*s, 3, 1), cellOf(*s, 3, 2), cellOf(*s, 3, 3), cellOf(*s, 3, 4)}),
             (QStringList{"text:B0001", "number:6222000011112220", "text:张三", "number:96.1"}));
    QCOMPARE((QStringList{cellOf(*s, 4, 1), cellOf(*s, 4, 2), cellOf(*s, 4, 3), cellOf(*s, 4, 4)}),
             (QStringList{"text:B0002", "number:6222000033334444", "text:钱七", "number:30.9"}));
    QCOMPARE(cellOf(*s, 5, 1), QStringLiteral("text:合计:"));
}

void TestBankWorkbook::ourNumbersThroughLibreOffice_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("account");
    QTest::newRow("xls") << "xls" << "6222000011112222";
    QTest::newRow("xlsx") << "xlsx" << "6222000011112220";
}

void TestBankWorkbook::ourNumbersThroughLibreOffice()
{
    QFETCH(QString, format);
    QFETCH(QString, account);
    // Without a LibreOffice executable this test is skipped rather than failed.
    if (testsupport::sofficePath().isEmpty())
        QSKIP(testsupport::kNoLibreOffice);
    const QString source = m_dir.filePath(QStringLiteral("numbers-%1.xlsx").arg(format));
    {
        // The Writer sits in its own scope, so it is gone before LibreOffice opens the file.
        Writer w(source);
        QVERIFY(w.writeNumber(1, 1, 6222000011112222.0));
        // This value has exactly 15 digits, so it should survive both formats unchanged and serves
        // as a control beside the 16-digit account.
        QVERIFY(w.writeNumber(1, 2, 123456789012345.0));
        QVERIFY(w.save());
    }
    const QString outDir = m_dir.filePath(QStringLiteral("out-%1").arg(format));
    QVERIFY(QDir().mkpath(outDir));
    // The xlsx source is converted into the row's format; an empty path means the conversion
    // failed.
    const QString out = testsupport::sofficeConvert(source, format, outDir, m_dir.filePath(QStringLiteral("profile")));
    QVERIFY2(!out.isEmpty(), "LibreOffice did not convert the workbook");
    QString error;
    const auto s = readFirstSheet(out, &error);
    QVERIFY2(s, qPrintable(error));
    // Expected text comes from the data row: 16 digits through xls, a last digit of 0 through
    // xlsx.
    QCOMPARE(cellOf(*s, 1, 1), QStringLiteral("number:") + account);
    QCOMPARE(cellOf(*s, 1, 2), QStringLiteral("number:123456789012345"));
}

QTEST_GUILESS_MAIN(TestBankWorkbook)
#include "test_bank_workbook.moc"
