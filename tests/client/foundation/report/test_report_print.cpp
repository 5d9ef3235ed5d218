// The report engine: templates, rows answered as Cell names, list and form
// layouts rendered to PDF and read back as text.
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "tests/client/foundation/report/pdftext.h"

#include <QApplication>
#include <QAction>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace report;
using testsupport::PdfWord;
using testsupport::pdfText;
using testsupport::pdfTextIn;
using testsupport::squeezed;

// Tests that read a PDF back need pdftotext.
#define REQUIRE_PDFTOTEXT()                                                                   \
    do {                                                                                      \
        if (!testsupport::havePdfToText())                                                    \
            QSKIP("pdftotext (poppler-utils) is not installed: scripts/setup installs it");  \
    } while (false)

namespace {

// A fixed print time, so [DATE] and [TIME] expand to 2024-05-06 and 09:30:15.
const QDateTime kPrinted(QDate(2024, 5, 6), QTime(9, 30, 15));

// Four columns with widths and alignments, and rows numbered from 1. For example, i = 2 gives code
// K00002 and amount "2.50".
void fillCustomerList(ReportList &list, int rows)
{
    list.setColumns({{QStringLiteral("用户户号"), 90, Qt::AlignLeft},
                     {QStringLiteral("用户姓名"), 90, Qt::AlignLeft},
                     {QStringLiteral("家庭住址"), 160, Qt::AlignLeft},
                     {QStringLiteral("余额"), 80, Qt::AlignRight}});
    std::vector<QStringList> cells;
    for (int i = 1; i <= rows; ++i)
        cells.push_back({QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                         QStringLiteral("张三%1").arg(i), QStringLiteral("北街%1号").arg(i),
                         QStringLiteral("%1.50").arg(i)});
    list.addRows(std::move(cells));
}

// A remark far longer than a line: words, its own line break, and a number
// too long for a line by itself.
QString longRemark(int parts)
{
    // The text begins with REMARK-START and ends with 结束 after a CRLF and 120 sevens. Tests search
    // for these two markers to find where the remark starts and ends.
    QString s = QStringLiteral("REMARK-START ");
    for (int i = 1; i <= parts; ++i)
        s += QStringLiteral("第%1段:用户反映水表走字异常,已派员上门检查 meter checked ok. ").arg(i, 3, 10, QLatin1Char('0'));
    s += QStringLiteral("\r\n户号") + QString(120, u'7') + QStringLiteral("结束");
    return s;
}

// A log-like list: number, time, operator and remark, equal weights, so
// that only the texts can make the widths differ.
ListLayout remarkLayout()
{
    // Four columns of weight 100 each, with the header texts and CELL1 to CELL4 as their
    // templates.
    ListLayout l;
    l.title = QStringLiteral("[TITLEX] 日志信息");
    l.columns = {{QStringLiteral("编号"), QStringLiteral("[CELL1]"), 100},
                 {QStringLiteral("日志时间"), QStringLiteral("[CELL2]"), 100},
                 {QStringLiteral("操作人"), QStringLiteral("[CELL3]"), 100},
                 {QStringLiteral("备注"), QStringLiteral("[CELL4]"), 100}};
    return l;
}

// Returns the first word whose text matches exactly, or nullptr. The pointer is only valid while
// the words list lives.
const PdfWord *findWord(const QList<PdfWord> &words, const QString &text)
{
    for (const PdfWord &w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

} // namespace

class TestReportPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void expand_data();
    void expand();
    void cellRows();

    void listPrint();
    void listPagesRepeatHeads();
    void emptyListPrintsHeads();
    void listColumnsFollowTheirTexts();
    void longRowGoesOnOverPages();
    void receiptForm();
    void formGridContinuesOnNewPage();
    void captureThroughShow();
    void saveAsPdf();
    void previewRenders();

private:
    QTemporaryDir m_dir;
    // Returns an empty string when writePdf fails, so callers can check isEmpty.
    QString pdf(const ReportDocument &doc, const QString &name);
};

void TestReportPrint::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QNW_KEEP_PDF=1 keeps the PDFs for a look.
    if (qEnvironmentVariableIsSet("QNW_KEEP_PDF")) {
        m_dir.setAutoRemove(false);
        qInfo() << m_dir.path();
    }
}

QString TestReportPrint::pdf(const ReportDocument &doc, const QString &name)
{
    const QString path = m_dir.filePath(name + QStringLiteral(".pdf"));
    if (!writePdf(doc, path))
        return {};
    return path;
}

void TestReportPrint::expand_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("text");

    // Names are replaced by variable values, matched without regard to case ("Mname" finds
    // "mname"). Blanks inside the brackets are ignored.
    QTest::newRow("variable") << "[TITLEX]收款收据" << "岚溪'水务收款收据";
    // Doubled brackets leave just the value, with no brackets around it.
    QTest::newRow("double brackets") << "  [[TITLEX]]" << "  岚溪'水务";
    QTest::newRow("any case") << "姓名:[Mname](户号:[mnum] )" << "姓名:李四(户号:0012 )";
    QTest::newRow("blanks in brackets") << "第 [ PAGE#] 页" << "第 3 页";
    QTest::newRow("engine values") << "[DATE] [TIME] [TOTALPAGES]" << "2024-05-06 09:30:15 7";
    // An unknown name expands to nothing, while an unclosed bracket keeps the template text as it
    // is.
    QTest::newRow("unknown name") << "a[NOSUCH]b" << "ab";
    QTest::newRow("no closing bracket") << "a[TITLEX" << "a[TITLEX";
    // With an extra opening bracket, one "[" is kept in front of the value.
    QTest::newRow("unbalanced opening") << "[[TITLEX]" << "[岚溪'水务";
    QTest::newRow("quotes unchanged") << "[MXX]" << "'预存扣款'";
    QTest::newRow("no names") << "合计：" << "合计：";
}

void TestReportPrint::expand()
{
    QFETCH(QString, tmpl);
    QFETCH(QString, text);
    ReportDocument doc(FormLayout{});
    doc.setPrintTime(kPrinted);
    doc.setVariable(QStringLiteral("TITLEX"), QStringLiteral("岚溪'水务"));
    doc.setVariable(QStringLiteral("mname"), QStringLiteral("李四"));
    doc.setVariable(QStringLiteral("Mnum"), QStringLiteral("0012"));
    doc.setVariable(QStringLiteral("MXX"), QStringLiteral("'预存扣款'"));
    QCOMPARE(doc.expand(tmpl, -1, 3, 7), text);
}

void TestReportPrint::cellRows()
{
    // Cell1 is the caption, CellN sub-item N - 2; an absent cell is empty,
    // other names are left to the variables.
    CellRows rows({{QStringLiteral("2010-01"), QStringLiteral("120"), QStringLiteral("15")},
                   {ReportList::kTotalsCaption}});
    // CELL1 is the first cell and CELL3 the third ("15").
    QCOMPARE(rows.value(0, QStringLiteral("CELL1")), QStringLiteral("2010-01"));
    QCOMPARE(rows.value(0, QStringLiteral("CELL3")), QStringLiteral("15"));
    // CELL12 is past the row's cells, so it gives an empty string. MNUM and a bare CELL give
    // nullopt, leaving them to the variables.
    QCOMPARE(rows.value(0, QStringLiteral("CELL12")), QString(""));
    QCOMPARE(rows.value(0, QStringLiteral("MNUM")), std::nullopt);
    QCOMPARE(rows.value(0, QStringLiteral("CELL")), std::nullopt);
    QVERIFY(!rows.isTotals(0));
    // The row whose first cell is kTotalsCaption counts as the totals row.
    QVERIFY(rows.isTotals(1));

    // A print of its own order: Cell1 = cell 2, Cell2 = cell 0.
    CellRows mapped({{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}, {2, 0});
    QCOMPARE(mapped.value(0, QStringLiteral("CELL1")), QStringLiteral("c"));
    QCOMPARE(mapped.value(0, QStringLiteral("CELL2")), QStringLiteral("a"));
    QCOMPARE(mapped.value(0, QStringLiteral("CELL3")), QString(""));

    // A list is read as it is when printed.
    ReportList list;
    fillCustomerList(list, 2);
    // ListRows reads the model when asked, so the setCell made after it was built shows in its
    // value.
    ListRows live(*list.listModel());
    QCOMPARE(live.count(), 2);
    QCOMPARE(live.value(1, QStringLiteral("CELL4")), QStringLiteral("2.50"));
    list.setCell(1, 3, QStringLiteral("9.00"));
    QCOMPARE(live.value(1, QStringLiteral("CELL4")), QStringLiteral("9.00"));

    // Names are given to the rows in upper case whatever the template says.
    ReportDocument doc(FormLayout{});
    doc.setRows(std::make_shared<CellRows>(std::vector<QStringList>{{QStringLiteral("x")}}));
    // Lower-case and mixed-case names both reach the rows and resolve to "x".
    QCOMPARE(doc.expand(QStringLiteral("[cell1]/[Cell1]"), 0), QStringLiteral("x/x"));
}

void TestReportPrint::listPrint()
{
    REQUIRE_PDFTOTEXT();
    ReportList list;
    fillCustomerList(list, 3);
    // A totals row with an empty third cell. The print shows it as "合计: -- 7.50".
    list.addRow({ReportList::kTotalsCaption, QStringLiteral("--"), QString(), QStringLiteral("7.50")});

    ReportDocument doc = listReport(*list.listModel(), QStringLiteral("[TITLEX]用户清单"),
                                    QStringLiteral("岚溪'水务"), QStringLiteral("用户清单"));
    doc.setPrintTime(kPrinted);
    // pageCount is taken from the layout before any PDF is written, and the PDF must agree with
    // it.
    QCOMPARE(doc.pageCount(), 1);

    const QString path = pdf(doc, QStringLiteral("list"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(testsupport::pdfPages(path), 1);
    const QString text = squeezed(pdfText(path));
    // The unit name prints as it is: one apostrophe, no quotes around.
    QVERIFY2(text.contains(QStringLiteral("岚溪'水务用户清单")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("打印日期:2024-05-06")));
    QVERIFY(text.contains(QStringLiteral("用户户号 用户姓名 家庭住址 余额")));
    QVERIFY(text.contains(QStringLiteral("K00002 张三2 北街2号 2.50")));
    QVERIFY(text.contains(QStringLiteral("合计: -- 7.50")));
    QVERIFY(testsupport::compact(text).contains(QStringLiteral("第1页")));
}

void TestReportPrint::listPagesRepeatHeads()
{
    REQUIRE_PDFTOTEXT();
    ReportList list;
    fillCustomerList(list, 150);
    // Building the layout from the model and setting rows by hand is the longer form of
    // listReport.
    ReportDocument doc(ListLayout::fromList(*list.listModel(), QStringLiteral("[TITLEX]用户清单")));
    doc.setVariable(QStringLiteral("TITLEX"), QStringLiteral("岚溪水务"));
    doc.setRows(std::make_shared<ListRows>(*list.listModel()));
    const int pages = doc.pageCount();
    // 150 rows do not fit two pages. The exact count is read from the document and then matched
    // against the PDF.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));

    const QString path = pdf(doc, QStringLiteral("long"));
    QCOMPARE(testsupport::pdfPages(path), pages);
    int seen = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = squeezed(pdfText(path, page, page));
        QVERIFY2(text.contains(QStringLiteral("岚溪水务用户清单")), qPrintable(QString::number(page)));
        QVERIFY(text.contains(QStringLiteral("用户户号 用户姓名 家庭住址 余额")));
        QVERIFY(testsupport::compact(text).contains(QStringLiteral("第%1页").arg(page)));
        // Counts row codes per page. A total of 150 means no row was lost or printed twice at a
        // page break.
        seen += int(text.count(QRegularExpression(QStringLiteral("K\\d{5} "))));
    }
    // Every row printed once, in order across the pages.
    QCOMPARE(seen, 150);
    const QString all = pdfText(path);
    QVERIFY(all.indexOf(QStringLiteral("K00001")) < all.indexOf(QStringLiteral("K00150")));
}

void TestReportPrint::emptyListPrintsHeads()
{
    REQUIRE_PDFTOTEXT();
    ReportList list;
    fillCustomerList(list, 0);
    ListLayout layout = ListLayout::fromList(*list.listModel(), QStringLiteral("[TITLEX]用户清单"));
    // [COUNT] is answered by the variable "count" set below, since name matching ignores case.
    layout.summary = {QStringLiteral("共 [COUNT] 户")};
    ReportDocument doc(layout);
    doc.setVariable(QStringLiteral("TITLEX"), QStringLiteral("岚溪水务"));
    doc.setVariable(QStringLiteral("count"), QStringLiteral("0"));
    doc.setRows(std::make_shared<ListRows>(*list.listModel()));
    // An empty list still gives one page, with the column heads and the summary.
    QCOMPARE(doc.pageCount(), 1);
    const QString text = squeezed(pdfText(pdf(doc, QStringLiteral("empty"))));
    QVERIFY(text.contains(QStringLiteral("用户户号 用户姓名 家庭住址 余额")));
    QVERIFY(testsupport::compact(text).contains(QStringLiteral("共0户")));
}

void TestReportPrint::listColumnsFollowTheirTexts()
{
    REQUIRE_PDFTOTEXT();
    // Only row 5 carries the long remark. The other eleven rows read "登录", and all twelve must fit
    // on one page.
    const QString remark = longRemark(8);
    std::vector<QStringList> rows;
    for (int i = 1; i <= 12; ++i)
        rows.push_back({QString::number(i), QStringLiteral("2024-05-06 09:30:15"), QStringLiteral("张三"),
                        i == 5 ? remark : QStringLiteral("登录")});
    ReportDocument doc(remarkLayout());
    doc.setVariable(QStringLiteral("TITLEX"), QStringLiteral("岚溪水务"));
    doc.setRows(std::make_shared<CellRows>(rows));
    QCOMPARE(doc.pageCount(), 1);
    const QString path = pdf(doc, QStringLiteral("remarks"));
    QCOMPARE(testsupport::pdfPages(path), 1);

    const QList<PdfWord> words = testsupport::pdfWords(path, 1);
    const PdfWord *start = findWord(words, QStringLiteral("REMARK-START"));
    const PdfWord *five = findWord(words, QStringLiteral("5"));
    const PdfWord *login = findWord(words, QStringLiteral("登录"));
    QVERIFY(start && five && login);
    QList<double> times;
    for (const PdfWord &w : words)
        if (w.text == QLatin1String("2024-05-06"))
            times << w.box.left();
    QCOMPARE(times.size(), 12);
    // PDF coordinates are in points, 72 per inch, and an inch is 25.4 mm, so one mm is about 2.835
    // points.
    constexpr double mm = 72 / 25.4;
    // The number column is about as wide as "编号" (equal weights would make
    // it a quarter of the page), and the remarks begin where the times and
    // names end, not three quarters across the page.
    QVERIFY2(times.first() - five->box.left() < 15 * mm, qPrintable(QString::number(times.first() - five->box.left())));
    QVERIFY2(start->box.left() < 100 * mm, qPrintable(QString::number(start->box.left())));
    // The remark prints whole in its column, at the size of the others.
    const QString column =
        testsupport::compact(pdfTextIn(path, 1, QRectF(QPointF(start->box.left() - 2, 0), QSizeF(600, 900))));
    QVERIFY2(column.contains(testsupport::compact(remark)), qPrintable(column));
    QVERIFY(!column.contains(u'…'));
    // The remark's glyph height must be within 5 % of a short remark's, which shows it was not
    // shrunk to fit.
    QVERIFY(qAbs(start->box.height() - login->box.height()) < 0.05 * login->box.height());
    const QString all = squeezed(pdfText(path));
    QVERIFY(all.contains(QStringLiteral("4 2024-05-06 09:30:15 张三 登录")));
    QVERIFY(all.contains(QStringLiteral("12 2024-05-06 09:30:15 张三 登录")));
}

void TestReportPrint::longRowGoesOnOverPages()
{
    REQUIRE_PDFTOTEXT();
    // One remark longer than a page's rows can hold, between two short rows.
    const QString remark = longRemark(300);
    ReportDocument doc(remarkLayout());
    doc.setVariable(QStringLiteral("TITLEX"), QStringLiteral("岚溪水务"));
    doc.setRows(std::make_shared<CellRows>(std::vector<QStringList>{
        {QStringLiteral("1"), QStringLiteral("2024-05-06 09:30:15"), QStringLiteral("张三"), QStringLiteral("FIRST-ROW")},
        {QStringLiteral("2"), QStringLiteral("2024-05-06 09:31:00"), QStringLiteral("张三"), remark},
        {QStringLiteral("3"), QStringLiteral("2024-05-06 09:32:00"), QStringLiteral("张三"), QStringLiteral("LAST-ROW")}}));
    const int pages = doc.pageCount();
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    const QString path = pdf(doc, QStringLiteral("longrow"));
    QCOMPARE(testsupport::pdfPages(path), pages);

    const QList<PdfWord> first = testsupport::pdfWords(path, 1);
    const PdfWord *start = findWord(first, QStringLiteral("REMARK-START"));
    QVERIFY(start);
    QString column;
    for (int page = 1; page <= pages; ++page) {
        // Every page repeats the heads and the title.
        const QString text = squeezed(pdfText(path, page, page));
        QVERIFY(text.contains(QStringLiteral("编号 日志时间 操作人")));
        QVERIFY(testsupport::compact(text).contains(QStringLiteral("第%1页").arg(page)));
        // The remark column between the heads and the footer.
        const QList<PdfWord> words = testsupport::pdfWords(path, page);
        const PdfWord *head = findWord(words, QStringLiteral("备注"));
        // The footer's "第" marks the bottom limit. The text between the heads and that footer is
        // collected page by page.
        const PdfWord *footer = findWord(words, QStringLiteral("第"));
        QVERIFY(head && footer);
        column += pdfTextIn(path, page, QRectF(QPointF(start->box.left() - 2, head->box.bottom() + 1),
                                               QPointF(600, footer->box.top() - 1)));
    }
    column = testsupport::compact(column);
    // Nothing lost at the page ends, and the rows keep their order.
    QVERIFY(column.contains(testsupport::compact(remark)));
    QVERIFY(column.indexOf(QStringLiteral("FIRST-ROW")) < column.indexOf(QStringLiteral("REMARK-START")));
    // The remark's end comes before the third row, so the row was continued and not overtaken by
    // the rows after it.
    QVERIFY(column.indexOf(QStringLiteral("结束")) < column.indexOf(QStringLiteral("LAST-ROW")));
}

void TestReportPrint::receiptForm()
{
    REQUIRE_PDFTOTEXT();
    // A receipt as the charging dialogs lay it out.
    FormLayout f;
    // An exact 241 × 140 mm page. The 225-wide boxes equal 241 minus the 8 mm left and right
    // margins.
    f.pageSize = QPageSize(QSizeF(241, 140), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    f.orientation = QPageLayout::Portrait;
    f.margins = QMarginsF(8, 6, 8, 6);
    f.addText({0, 0, 225, 9}, QStringLiteral("[TITLEX]收款收据"), 15, Qt::AlignCenter, true);
    f.addText({0, 11, 120, 6}, QStringLiteral("姓名:[Mname](户号:[mnum] )"));
    f.addText({130, 11, 95, 6}, QStringLiteral("日期:[DATE]"));
    f.addText({0, 17, 120, 6}, QStringLiteral("缴费方式:[MXX]"));
    FormGrid g;
    g.topLeft = {0, 24};
    g.rowsPerPage = 6;
    const QStringList heads{QStringLiteral("月份"), QStringLiteral("抄见读数"), QStringLiteral("使用方量"),
                            QStringLiteral("单价(元)"), QStringLiteral("金额(元)"),
                            QStringLiteral("附加费(元)"), QStringLiteral("滞纳金(元)"),
                            QStringLiteral("小计(元)")};
    // Eight columns of width 28 with templates CELL1 to CELL8. Only the first column is left
    // aligned.
    for (int i = 0; i < heads.size(); ++i)
        g.columns.append({heads[i], QStringLiteral("[CELL%1]").arg(i + 1), 28,
                          i == 0 ? Qt::AlignLeft : Qt::AlignRight});
    f.grid = g;
    // These texts have small y values (2, 9, 16) yet print below the grid rows, as the final order
    // check shows.
    f.addText({0, 2, 150, 6}, QStringLiteral("      合计：[moneyss]")).afterGrid = true;
    f.addText({150, 2, 75, 6}, QStringLiteral("￥[MYDy]")).afterGrid = true;
    f.addText({0, 9, 100, 6}, QStringLiteral("抄表员:[worker]")).afterGrid = true;
    f.addText({100, 9, 100, 6}, QStringLiteral("收款员:[MANS]")).afterGrid = true;
    f.addText({0, 16, 225, 6}, QStringLiteral("  [[TITLEX]]"), 10.5, Qt::AlignRight).afterGrid = true;

    ReportDocument doc(f, QStringLiteral("收款收据"));
    doc.setPrintTime(kPrinted);
    doc.setVariable(QStringLiteral("TITLEX"), QStringLiteral("岚溪'水务"));
    doc.setVariable(QStringLiteral("Mname"), QStringLiteral("李四"));
    doc.setVariable(QStringLiteral("Mnum"), QStringLiteral("0012"));
    doc.setVariable(QStringLiteral("MXX"), QStringLiteral("现金收费"));
    // The template writes [moneyss] and [MYDy] while the variables are set in another case. Both
    // still resolve.
    doc.setVariable(QStringLiteral("MONEYSS"), QStringLiteral("壹拾元伍角"));
    doc.setVariable(QStringLiteral("MYDY"), QStringLiteral("10.50"));
    doc.setVariable(QStringLiteral("worker"), QStringLiteral("王五"));
    doc.setVariable(QStringLiteral("MANS"), QStringLiteral("赵六"));
    // The first row has only two cells, so its other grid cells print empty.
    doc.setRows(std::make_shared<CellRows>(std::vector<QStringList>{
        {QStringLiteral("2009-12"), QStringLiteral("100")},
        {QStringLiteral("2010-01"), QStringLiteral("110"), QStringLiteral("10"), QStringLiteral("0.80"),
         QStringLiteral("8.00"), QStringLiteral("2.00"), QStringLiteral("0.50"), QStringLiteral("10.50")}}));
    QCOMPARE(doc.pageCount(), 1);

    const QString text = squeezed(pdfText(pdf(doc, QStringLiteral("receipt"))));
    QVERIFY2(text.contains(QStringLiteral("岚溪'水务收款收据")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("姓名:李四(户号:0012 )")));
    QVERIFY(text.contains(QStringLiteral("日期:2024-05-06")));
    QVERIFY(text.contains(QStringLiteral("缴费方式:现金收费")));
    QVERIFY(text.contains(QStringLiteral("月份 抄见读数 使用方量 单价(元) 金额(元) 附加费(元) 滞纳金(元) 小计(元)")));
    QVERIFY(text.contains(QStringLiteral("2009-12 100")));
    QVERIFY(text.contains(QStringLiteral("2010-01 110 10 0.80 8.00 2.00 0.50 10.50")));
    QVERIFY(text.contains(QStringLiteral("合计：壹拾元伍角")));
    QVERIFY(text.contains(QStringLiteral("￥10.50")));
    QVERIFY(text.contains(QStringLiteral("抄表员:王五")));
    QVERIFY(text.contains(QStringLiteral("收款员:赵六")));
    // The totals follow the grid.
    QVERIFY(text.indexOf(QStringLiteral("2010-01 110")) < text.indexOf(QStringLiteral("合计：")));
}

void TestReportPrint::formGridContinuesOnNewPage()
{
    REQUIRE_PDFTOTEXT();
    FormLayout f;
    f.addText({0, 0, 150, 8}, QStringLiteral("[TITLEX]退费凭证 第[PAGE#]页"));
    FormGrid g;
    g.topLeft = {0, 10};
    // Four rows per page and nine rows give pages of 4, 4 and 1 rows, so three pages.
    g.rowsPerPage = 4;
    // [LINE#] keeps counting across pages: page 1 ends at 4, and page 3 holds 9.
    g.columns = {{QStringLiteral("序号"), QStringLiteral("[LINE#]"), 20},
                 {QStringLiteral("日期"), QStringLiteral("[CELL1]"), 40}};
    f.grid = g;
    f.addText({0, 1, 100, 6}, QStringLiteral("经办人:[MANS]")).afterGrid = true;
    FormText &noticeBox = f.addText({0, 8, 60, 30}, QStringLiteral("[NOTICE]"));
    noticeBox.wrap = true;
    noticeBox.afterGrid = true;

    std::vector<QStringList> rows;
    for (int i = 1; i <= 9; ++i)
        rows.push_back({QStringLiteral("2011-%1-01").arg(i, 2, 10, QLatin1Char('0'))});
    ReportDocument doc(f);
    doc.setVariable(QStringLiteral("TITLEX"), QStringLiteral("岚溪水务"));
    doc.setVariable(QStringLiteral("MANS"), QStringLiteral("赵六"));
    const QString notice = QStringLiteral("请于每月二十五日前到营业厅缴纳水费，逾期将按规定收取滞纳金。");
    doc.setVariable(QStringLiteral("NOTICE"), notice);
    doc.setRows(std::make_shared<CellRows>(rows));
    QCOMPARE(doc.pageCount(), 3);

    const QString path = pdf(doc, QStringLiteral("voucher"));
    const QString page1 = squeezed(pdfText(path, 1, 1));
    const QString page3 = squeezed(pdfText(path, 3, 3));
    QVERIFY(page1.contains(QStringLiteral("岚溪水务退费凭证 第1页")));
    QVERIFY(page1.contains(QStringLiteral("4 2011-04-01")));
    QVERIFY(!page1.contains(QStringLiteral("2011-05-01")));
    // The texts marked afterGrid appear only on the page where the grid ends.
    QVERIFY(!page1.contains(QStringLiteral("经办人")));
    QVERIFY(page3.contains(QStringLiteral("岚溪水务退费凭证 第3页")));
    QVERIFY(page3.contains(QStringLiteral("9 2011-09-01")));
    QVERIFY(page3.contains(QStringLiteral("经办人:赵六")));
    // A long text breaks into lines within its box, nothing cut.
    QVERIFY(testsupport::compact(page3).contains(notice));
    // The whole notice is found once spaces are compacted, but not as one run. This shows it was
    // broken into lines inside its box.
    QVERIFY(!page3.contains(notice));
}

void TestReportPrint::captureThroughShow()
{
    // While capture lives it is the output that reportOutput returns, as the last check shows.
    // show therefore writes through it.
    CaptureOutput capture(m_dir.filePath(QStringLiteral("capture")));
    ReportDocument doc(FormLayout{}, QStringLiteral("通知单"));
    doc.variables().set(QStringLiteral("TITLEX"), QStringLiteral("岚溪水务"));
    QVERIFY(show(doc));
    QCOMPARE(capture.files.size(), 1);
    // Each shown document is recorded under its name, here the title given to the ReportDocument.
    QCOMPARE(capture.names, QStringList{QStringLiteral("通知单")});
    QVERIFY(QFileInfo::exists(capture.files.first()));
    QCOMPARE(&reportOutput(), static_cast<ReportOutput *>(&capture));
}

void TestReportPrint::saveAsPdf()
{
    REQUIRE_PDFTOTEXT();
    ReportList list;
    fillCustomerList(list, 2);
    const ReportDocument doc = listReport(*list.listModel(), QStringLiteral("[TITLEX]用户清单"),
                                          QStringLiteral("岚溪水务"));
    QueuedFileChooser chooser;
    const QString file = m_dir.filePath(QStringLiteral("saved"));
    // The first request gets a path without extension, which becomes saved.pdf. The second gets an
    // empty answer, which cancels.
    chooser.answers << file << QString();
    SavePdfOutput save;
    QVERIFY(save.output(doc));
    QCOMPARE(chooser.requests.first().filter, QStringLiteral("PDF文件 (*.pdf)"));
    QVERIFY(squeezed(pdfText(file + QStringLiteral(".pdf"))).contains(QStringLiteral("K00002 张三2")));
    QVERIFY(!save.output(doc)); // cancelled
}

void TestReportPrint::previewRenders()
{
    // The preview window draws the pages (closed again at once).
    int asked = 0;
    FormLayout f;
    FormGrid g;
    g.columns = {{QStringLiteral("日期"), QStringLiteral("[CELL1]"), 40}};
    f.grid = g;
    ReportDocument doc(f);
    // Three rows answered by a function that counts its calls. asked reaching at least 3 proves
    // the preview asked the rows for their cells.
    doc.setRows(std::make_shared<FunctionRows>(3, [&](int, const QString &) -> std::optional<QString> {
        ++asked;
        return QStringLiteral("x");
    }));
    // It opens with the pages fitted to its width, the tool bar saying so.
    bool fittedToWidth = false;
    // The zero timer fires once the preview's modal loop is running. It inspects the open dialog,
    // then rejects it so output can return.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QPrintPreviewDialog *>(w)) {
                auto *view = d->findChild<QPrintPreviewWidget *>();
                auto *fit = d->findChild<QAction *>(QStringLiteral("fitWidthAction"));
                fittedToWidth = view && view->zoomMode() == QPrintPreviewWidget::FitToWidth && fit && fit->isChecked();
                d->reject();
            }
    });
    PreviewOutput preview;
    // output still reports success after the dialog is rejected.
    QVERIFY(preview.output(doc));
    QVERIFY(asked >= 3);
    // fittedToWidth only becomes true if the timer found the dialog open in fit-to-width mode,
    // with its fit-width action checked.
    QVERIFY(fittedToWidth);
}

QTEST_MAIN(TestReportPrint)
#include "test_report_print.moc"
