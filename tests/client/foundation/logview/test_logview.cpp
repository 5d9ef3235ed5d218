// The operation log viewer: each search condition alone and together, the
// class vocabulary, wildcard characters typed literally, the operator list,
// the detail box and the report's cell values.
#include "client/foundation/logview/logview.h"
#include "client/foundation/logview/rz_dlg.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/testdb.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::TestCatalog;

namespace {

// Pins the session's local clock at 2024-03-17 10:00. The dialog's default range then runs from
// the 1st of that month to that day (creationAndShow expects 2024-03-01 to 2024-03-17), whatever
// the real date is.
class FixedClock : public LocalClock {
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 3, 17), QTime(10, 0, 0)); }
};

// Log rows: texts serve as each row's name in the expectations.
struct Entry {
    // Each field fills the wa_record column of the same name in seed. No two rows share a texts
    // value, so listed() can name rows by it.
    const char *dts, *mnum, *types, *doin, *texts;
};
// The first and last two rows sit one second either side of the default range's ends: 29 Feb
// 23:59:59 and 1 Mar 00:00, then 17 Mar 23:59:59 and 18 Mar 00:00. The pairs "50% off"/"50
// percent", "a_b"/"axb" and "c:\\data"/"c:data" differ only where an unescaped LIKE wildcard or
// escape would make one pattern match both.
const Entry kEntries[] = {
    {"2024-02-29 23:59:59", "A01", "街道设置", "新增街道", "before range"},
    {"2024-03-01 00:00:00", "A01", "街道设置", "新增街道", "first day"},
    {"2024-03-05 12:00:00", "B02", "软件升级", "上传软件", "upload 1.0201"},
    {"2024-03-06 09:00:00", "A01", "人员信息", "登录", "login A01"},
    {"2024-03-07 09:00:00", "B02", "用户管理", "修改用户", "rate 50% off"},
    {"2024-03-08 09:00:00", "B02", "用户管理", "修改用户", "rate 50 percent"},
    {"2024-03-09 09:00:00", "A01", "用户管理", "新增用户", "code a_b"},
    {"2024-03-10 09:00:00", "A01", "用户管理", "新增用户", "code axb"},
    {"2024-03-11 09:00:00", "B02", "基本设置", "重设", "path c:\\data"},
    {"2024-03-12 09:00:00", "B02", "基本设置", "重设", "path c:data"},
    {"2024-03-13 09:00:00", "A01", "收费管理", "修改发票", "name O'Brien"},
    {"2024-03-17 23:59:59", "B02", "软件升级", "清除上传", "last moment"},
    {"2024-03-18 00:00:00", "A01", "软件升级", "上传软件", "after range"},
};

// Written as the owner: the log holds rows of several operators. A01 is the
// catalog's test operator.
void seed(Database &db)
{
    // Gives bx_manager three operators, A01, B02 and C03, which is the list creationAndShow
    // expects. C03 has no log rows, which the "operator without entries" case relies on.
    db.exec(QStringLiteral("update bx_manager set mname = ? where mnum = 'A01'"), {QStringLiteral("员工")});
    for (const char *num : {"B02", "C03"})
        db.exec(QStringLiteral("insert into bx_manager (mnum, mname) values (?, ?)"),
                {QString::fromLatin1(num), QStringLiteral("员工")});
    // Rows go in in array order, so their rid values rise in the same order. The query sorts by
    // rid, so the expected lists in search_data follow this array.
    for (const Entry &e : kEntries)
        db.exec(QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) values (?, ?, ?, ?, ?)"),
                {QString::fromUtf8(e.dts), QString::fromUtf8(e.mnum), QString::fromUtf8(e.types),
                 QString::fromUtf8(e.doin), QString::fromUtf8(e.texts)});
}

// The text of a PDF as pdftotext lays it out.
QString pdfText(const QString &path)
{
    // pdftotext with -layout keeps each table row on one text line, which print() needs to match a
    // row's six cells separated only by whitespace. The "-" argument sends the text to standard
    // output.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // On a 30 s timeout, a missing program or a nonzero exit, the result is a marker text. Every
    // later contains() or match then fails, and the text is printed with the failure.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The footer line: the printing date (a day from `printedFrom` to today) at
// its left end, the page number at its right end; its place in the text (-1
// when there is no such line).
qsizetype footerAt(const QString &text, int page, const QDate &printedFrom)
{
    // Any day from printedFrom through today is accepted, so a run that crosses midnight between
    // printing and checking still matches. printedFrom set to today gives a single choice.
    QStringList days;
    for (QDate d = printedFrom; d <= QDate::currentDate(); d = d.addDays(1))
        days << d.toString(QStringLiteral("yyyy-MM-dd"));
    // Matches a whole line: up to two leading spaces, the label, one of the allowed days, at least
    // 20 spaces, then the page label around the page number. MultilineOption makes ^ and $ apply
    // to each line of the text.
    const QRegularExpression footer(
        QStringLiteral("^ {0,2}打印日期:(?:%1) {20,}第\\s*%2\\s*页 *$").arg(days.join(u'|')).arg(page),
        QRegularExpression::MultilineOption);
    const auto m = footer.match(text);
    // The offset is within the whole text, so callers can compare it with where the rows or the
    // header were found.
    return m.hasMatch() ? m.capturedStart() : -1;
}

// Returns subItem column 4 of each row from top to bottom, which the expectations show to be the
// texts value. Because each seeded texts value is unique, this list names the rows.
QStringList listed(const TRZ_Dlg &dlg)
{
    QStringList out;
    for (int r = 0; r < dlg.ListView1->count(); ++r)
        out << dlg.ListView1->subItem(r, 4);
    return out;
}

} // namespace

class TestLogview : public QObject {
    Q_OBJECT
private slots:
    void classVocabulary();
    void valuesAreBound();
    void creationAndShow();
    void search_data();
    void search();
    void rowsAsWritten();
    void detailFollowsSelection();
    void queryFailure();
    void reportCells();
    void print();
    void printEmpty();
    void exportWorkbook();

private:
    // Gives each session a connection name not yet used in this process. Returns null when the
    // catalog can't be opened, so each test checks QVERIFY(s) first.
    std::unique_ptr<Session> session(TestCatalog &cat);
    FixedClock m_clock;
};

std::unique_ptr<Session> TestLogview::session(TestCatalog &cat)
{
    // The counter keeps rising across tests. Two sessions from one test, or from consecutive
    // tests, never reuse a connection name.
    static int n = 0;
    auto s = std::make_unique<Session>(QStringLiteral("logview_session_%1").arg(++n));
    if (!testsupport::openBound(s->db(), cat.params()))
        return nullptr;
    s->OperatorNum = QStringLiteral("A01");
    s->UnitName = QStringLiteral("岚溪自来水公司");
    // m_clock is a member of the test object, so it outlives every session that points at it.
    s->setLocalClock(&m_clock);
    return s;
}

void TestLogview::classVocabulary()
{
    // The all-classes entry comes first, at index 0. search() relies on that when it requires
    // findText to return more than 0 for a real class.
    const QStringList expected = {"全部分类", "街道设置", "附加费设置", "人员信息", "水价分类设置",
                                  "抄表员设置", "滞纳金设置", "基本设置", "管理人员设置", "软件升级",
                                  "用户管理", "抄表管理", "收费管理", "预存管理", "退费管理"};
    QCOMPARE(logview::classFilterItems(), expected);
}

void TestLogview::valuesAreBound()
{
    // Values are built to show that the SQL text never contains them. The dates, class, operator
    // and text all come back as bound arguments, in that order.
    logview::LogFilter f;
    f.from = QDate(2024, 1, 1);
    f.to = QDate(2024, 1, 31);
    f.types = QStringLiteral("x' or '1'='1");
    f.mnum = QStringLiteral("  A01'--  ");
    f.text = QStringLiteral(" 50%_\\' ");
    const auto q = logview::buildLogQuery(f);
    QVERIFY(!q.sql.contains(u'\'' + QStringLiteral("1")));
    QVERIFY(!q.sql.contains(QStringLiteral("A01")));
    QVERIFY(!q.sql.contains(QStringLiteral("50")));
    QCOMPARE(q.args, (QVariantList{QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"),
                                   QStringLiteral("x' or '1'='1"), QStringLiteral("A01'--"),
                                   QStringLiteral("%50\\%\\_\\\\'%")}));
    QVERIFY(q.sql.endsWith(QStringLiteral("order by rid")));
}

void TestLogview::creationAndShow()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    // Before FormShow the dates already come from the fixed clock. Both combo boxes refuse typing,
    // so only listed classes and operators can be chosen.
    QCOMPARE(dlg.windowTitle(), QStringLiteral("日志管理"));
    QCOMPARE(dlg.Date1->date(), QDate(2024, 3, 1));
    QCOMPARE(dlg.Date2->date(), QDate(2024, 3, 17));
    QCOMPARE(dlg.ComboBox1->currentIndex(), 0);
    QCOMPARE(dlg.ComboBox1->currentText(), QStringLiteral("全部分类"));
    QVERIFY(!dlg.ComboBox1->isEditable());
    QVERIFY(!dlg.ComboBox2->isEditable());
    QCOMPARE(dlg.ListView1->listModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("编号"));
    QCOMPARE(dlg.ListView1->listModel()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("备注"));

    // Stale state is planted before FormShow. This shows that showing rebuilds the operator list
    // and clears the text field, but keeps the class choice.
    dlg.ComboBox2->addItem(QStringLiteral("stale"));
    dlg.Edit1->setText(QStringLiteral("old text"));
    dlg.ComboBox1->setCurrentIndex(3);
    dlg.FormShow();
    // "stale" is gone, and only the three bx_manager rows remain, starting with A01 and ending
    // with C03.
    QCOMPARE(dlg.ComboBox2->count(), 3);
    QCOMPARE(dlg.ComboBox2->itemText(0), QStringLiteral("A01"));
    QCOMPARE(dlg.ComboBox2->itemText(2), QStringLiteral("C03"));
    // Index -1 means no operator is chosen, so no operator filter applies.
    QCOMPARE(dlg.ComboBox2->currentIndex(), -1);
    QCOMPARE(dlg.Edit1->text(), QString());
    // The class filter keeps its choice between showings.
    QCOMPARE(dlg.ComboBox1->currentIndex(), 3);
}

void TestLogview::search_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("types");   // empty: 全部分类
    QTest::addColumn<QString>("mnum");    // empty: none chosen
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // The default range, matching the clock-derived dates from creationAndShow.
    const QDate d1(2024, 3, 1), d2(2024, 3, 17);
    // Both ends count as whole days. 1 Mar 00:00:00 and 17 Mar 23:59:59 are listed; 29 Feb
    // 23:59:59 and 18 Mar 00:00:00 are not.
    QTest::newRow("date range only, both ends") << d1 << d2 << "" << "" << ""
        << QStringList{"first day", "upload 1.0201", "login A01", "rate 50% off", "rate 50 percent",
                       "code a_b", "code axb", "path c:\\data", "path c:data", "name O'Brien", "last moment"};
    QTest::newRow("one day") << QDate(2024, 3, 6) << QDate(2024, 3, 6) << "" << "" << ""
        << QStringList{"login A01"};
    // Ends given backwards are not swapped and raise no message (search requires no box). The list
    // is simply empty.
    QTest::newRow("from after to") << d2 << d1 << "" << "" << "" << QStringList{};
    QTest::newRow("class") << d1 << d2 << "软件升级" << "" << ""
        << QStringList{"upload 1.0201", "last moment"};
    QTest::newRow("operator") << d1 << d2 << "" << "A01" << ""
        << QStringList{"first day", "login A01", "code a_b", "code axb", "name O'Brien"};
    QTest::newRow("operator without entries") << d1 << d2 << "" << "C03" << "" << QStringList{};
    QTest::newRow("text") << d1 << d2 << "" << "" << "rate"
        << QStringList{"rate 50% off", "rate 50 percent"};
    // Blanks around the text are trimmed before matching.
    QTest::newRow("text trimmed") << d1 << d2 << "" << "" << "  login  " << QStringList{"login A01"};
    // Text of blanks only adds no condition, so the one-day range alone decides the result.
    QTest::newRow("text of blanks is no filter") << QDate(2024, 3, 6) << QDate(2024, 3, 6) << "" << ""
        << "   " << QStringList{"login A01"};
    // Each of the next four cases types a character with a meaning in LIKE. "50%" must not match
    // "50 percent", "a_b" must not match "axb", and "c:\\d" must not match "c:data". The quote
    // must simply be found.
    QTest::newRow("percent typed") << d1 << d2 << "" << "" << "50%" << QStringList{"rate 50% off"};
    QTest::newRow("underscore typed") << d1 << d2 << "" << "" << "a_b" << QStringList{"code a_b"};
    QTest::newRow("backslash typed") << d1 << d2 << "" << "" << "c:\\d" << QStringList{"path c:\\data"};
    QTest::newRow("quote typed") << d1 << d2 << "" << "" << "O'B" << QStringList{"name O'Brien"};
    // Every condition narrows the result. The range up to 10 Mar, the class, operator A01 and
    // "code" leave only the two code rows.
    QTest::newRow("all together") << d1 << QDate(2024, 3, 10) << "用户管理" << "A01" << "code"
        << QStringList{"code a_b", "code axb"};
    // B02 has rows of this class, but none contains "code", so the conditions combine with AND.
    QTest::newRow("all together, none") << d1 << d2 << "用户管理" << "B02" << "code" << QStringList{};
}

void TestLogview::search()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, types);
    QFETCH(QString, mnum);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    dlg.FormShow();
    dlg.Date1->setDate(from);
    dlg.Date2->setDate(to);
    if (!types.isEmpty()) {
        // A result greater than 0 ensures a real class was found rather than the all-classes entry
        // at index 0.
        const int i = dlg.ComboBox1->findText(types);
        QVERIFY(i > 0);
        dlg.ComboBox1->setCurrentIndex(i);
    }
    if (!mnum.isEmpty()) {
        const int i = dlg.ComboBox2->findText(mnum);
        QVERIFY(i >= 0);
        dlg.ComboBox2->setCurrentIndex(i);
    }
    dlg.Edit1->setText(text);
    // Records message boxes instead of showing them, so no box can block the test. A search with
    // valid input must show none.
    FakeMessenger fake;
    dlg.BitBtn1Click();
    QVERIFY(fake.shown.isEmpty());
    QCOMPARE(listed(dlg), expected);
}

void TestLogview::rowsAsWritten()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    // Inserted after seed, this row has the largest rid, which is read back below. Its padded
    // values must be listed trimmed.
    cat.owner().exec(QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) "
                                    "values ('2024-03-02 08:00:00', ' A01 ', ' 街道设置 ', ' 修改街道 ', '  padded  ')"));
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    // FormShow is not called here, so the query works from the date fields alone.
    dlg.Date1->setDate(QDate(2024, 3, 2));
    dlg.Date2->setDate(QDate(2024, 3, 2));
    dlg.BitBtn1Click();
    QCOMPARE(dlg.ListView1->count(), 1);
    const QString rid = cat.db().queryOne(QStringLiteral("select max(rid) as r from wa_record"))->text(QStringLiteral("r"));
    QCOMPARE(dlg.ListView1->rowCells(0),
             (QStringList{rid, "2024-03-02 08:00:00", "A01", "街道设置", "修改街道", "padded"}));

    // A new query replaces the list; the old one stays until then.
    dlg.Date1->setDate(QDate(2024, 3, 1));
    // Setting dates alone doesn't change the list; only the click that follows replaces it.
    dlg.Date2->setDate(QDate(2024, 3, 1));
    dlg.BitBtn1Click();
    QCOMPARE(listed(dlg), QStringList{"first day"});

    // A day the calendar has not, at either end, is refused as typed: the
    // list keeps its entries, none of days nobody asked for.
    FakeMessenger fake;
    // Each end has its own refusal text. After its cases, the field is set back to 1 Mar, so the
    // other field is tested with a valid opposite end.
    for (TDayEdit *field : {dlg.Date1, dlg.Date2}) {
        const QString refusal =
            field == dlg.Date1 ? QStringLiteral("查询起始日期不正确!") : QStringLiteral("查询终止日期不正确!");
        for (const QString &digits : dayfield::kImpossibleDays) {
            // Cleared for each day, so each click must produce exactly one box.
            fake.clear();
            dayfield::type(field, digits);
            dlg.BitBtn1Click();
            QCOMPARE(fake.texts(), QStringList{refusal});
            QCOMPARE(fake.shown[0].caption, QStringLiteral("错误"));
            // The field keeps what was typed, in the field's own layout, rather than being
            // corrected. For example, "20270229" stays as "2027-02-29".
            QCOMPARE(field->text(), dayfield::dayText(digits));
            QCOMPARE(listed(dlg), QStringList{"first day"});
        }
        field->setDate(QDate(2024, 3, 1));
    }
}

void TestLogview::detailFollowsSelection()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    // Written as the owner, whose rows keep the time given (a row of the
    // programs' role takes the catalog's clock).
    cat.owner().exec(QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) values (?, ?, ?, ?, ?)"),
                     {QStringLiteral("2024-03-03 08:00:00"), QStringLiteral("A01"), QStringLiteral("软件升级"),
                      QStringLiteral("上传软件"), QStringLiteral("原版本:0.0000\r\n新版本:1.0201,选择升级")});
    // The stored detail has CRLF line breaks. The detail box is expected to show the same text
    // with only LF breaks.
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    dlg.Date1->setDate(QDate(2024, 3, 3));
    dlg.Date2->setDate(QDate(2024, 3, 3));
    dlg.BitBtn1Click();
    QCOMPARE(dlg.ListView1->count(), 1);
    dlg.ListView1->selectRow(0);
    QCOMPARE(dlg.RichEdit1->toPlainText(), QStringLiteral("原版本:0.0000\n新版本:1.0201,选择升级"));
    // Clearing the selection empties the detail box.
    dlg.ListView1->clearSelectionRow();
    QCOMPARE(dlg.RichEdit1->toPlainText(), QString());
}

void TestLogview::queryFailure()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    // The clock's default range holds seeded rows, so the list is filled before the failure.
    dlg.BitBtn1Click();
    QVERIFY(dlg.ListView1->count() > 0);
    // Renaming the table makes the next query fail on the session's connection.
    cat.owner().exec(QStringLiteral("alter table wa_record rename to wa_record_gone"));
    FakeMessenger fake;
    dlg.BitBtn1Click();
    QCOMPARE(fake.shown.size(), 1);
    QCOMPARE(fake.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(fake.shown[0].icon, Messenger::Icon::None);
    QCOMPARE(fake.shown[0].text, QStringLiteral("数据库异常错误!"));
    QCOMPARE(fake.shown[0].buttons, int(Messenger::Ok));
    // After a failed query the old rows are gone. This differs from a refused date, which keeps
    // the list.
    QCOMPARE(dlg.ListView1->count(), 0);
}

void TestLogview::reportCells()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    dlg.Date1->setDate(QDate(2024, 3, 5));
    dlg.Date2->setDate(QDate(2024, 3, 6));
    dlg.BitBtn1Click();
    // 5 and 6 March hold the upload row and the login row.
    QCOMPARE(dlg.ListView1->count(), 2);
    // Cell names match without regard to case. Cell1 to Cell6 give columns 0 to 5 of the given
    // row. The rid isn't known in advance, so it is compared with the list's caption.
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("CELL1"), 1), dlg.ListView1->caption(1));
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("cell2"), 0), std::optional<QString>("2024-03-05 12:00:00"));
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("Cell3"), 0), std::optional<QString>("B02"));
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("Cell4"), 1), std::optional<QString>("人员信息"));
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("Cell5"), 1), std::optional<QString>("登录"));
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("Cell6"), 1), std::optional<QString>("login A01"));
    // A name past Cell6, an unknown name, or a row past the last (row 2 of 2) gives no value.
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("Cell7"), 0), std::nullopt);
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("TITLEX"), 0), std::nullopt);
    QCOMPARE(dlg.frReport1GetValue(QStringLiteral("Cell1"), 2), std::nullopt);
}

void TestLogview::print()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    dlg.Date1->setDate(QDate(2024, 3, 5));
    dlg.Date2->setDate(QDate(2024, 3, 11));
    dlg.BitBtn1Click();
    // 5 to 11 March holds seven rows, from "upload 1.0201" through "path c:\\data".
    QCOMPARE(dlg.ListView1->count(), 7);

    QTemporaryDir dir;
    // Collects what the print button produces into files under dir, along with page counts. One
    // file of one page is expected.
    report::CaptureOutput capture(dir.path());
    // Taken before printing, so footerAt's range starts no later than the date on the page.
    const QDate printed = QDate::currentDate();
    dlg.BitBtn2Click();
    QCOMPARE(capture.files.size(), 1);
    QCOMPARE(capture.pageCounts, QList<int>{1});
    const QString text = pdfText(capture.files[0]);
    QVERIFY2(text.contains(QStringLiteral("岚溪自来水公司 日志信息")), qPrintable(text));
    for (const char *head : {"日志时间", "操作人", "功能分类", "操作任务", "备注"})
        QVERIFY2(text.contains(QString::fromUtf8(head)), head);
    // The printing date and the page number share the footer line, left and right.
    const qsizetype footer = footerAt(text, 1, printed);
    // The footer must exist and appear exactly once: one print date for one page.
    QVERIFY2(footer > 0, qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("打印日期:")), 1);
    // Every listed row, in the list's order, with its number, time, operator,
    // class, action and detail on one line.
    qsizetype at = 0;
    // `at` moves past each match, so rows must appear in list order. Escaping keeps characters
    // such as "." and "\\" in the cells literal.
    for (int r = 0; r < dlg.ListView1->count(); ++r) {
        const QStringList cells = dlg.ListView1->rowCells(r);
        const QRegularExpression line(QRegularExpression::escape(cells[0]) + QStringLiteral("\\s+")
                                      + QRegularExpression::escape(cells[1]) + QStringLiteral("\\s+")
                                      + QRegularExpression::escape(cells[2]) + QStringLiteral("\\s+")
                                      + QRegularExpression::escape(cells[3]) + QStringLiteral("\\s+")
                                      + QRegularExpression::escape(cells[4]) + QStringLiteral("\\s+")
                                      + QRegularExpression::escape(cells[5]));
        const auto m = line.match(text, at);
        QVERIFY2(m.hasMatch(), qPrintable(cells.join(u' ')));
        at = m.capturedEnd();
    }
    // All rows sit above the footer. A row outside the range must not appear.
    QVERIFY(at < footer);
    QVERIFY(!text.contains(QStringLiteral("before range")));
}

void TestLogview::printEmpty()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    // No seed, so the list is empty. Printing must still produce the title, the header and the
    // footer.
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    dlg.BitBtn1Click();
    QCOMPARE(dlg.ListView1->count(), 0);
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    const QDate printed = QDate::currentDate();
    dlg.BitBtn2Click();
    QCOMPARE(capture.files.size(), 1);
    const QString text = pdfText(capture.files[0]);
    QVERIFY2(text.contains(QStringLiteral("日志信息")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("操作任务")));
    // The footer must come after the header. If either is missing, both sides are -1 and the check
    // fails.
    QVERIFY2(footerAt(text, 1, printed) > text.indexOf(QStringLiteral("操作任务")), qPrintable(text));
}

void TestLogview::exportWorkbook()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    seed(cat.owner());
    auto s = session(cat);
    QVERIFY(s);
    TRZ_Dlg dlg(*s);
    dlg.Date1->setDate(QDate(2024, 3, 7));
    dlg.Date2->setDate(QDate(2024, 3, 13));
    dlg.BitBtn1Click();
    // 7 to 13 March holds seven rows, "rate 50% off" through "name O'Brien".
    QCOMPARE(dlg.ListView1->count(), 7);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    // Answers the save-file question with `path`, so no dialog waits for input.
    QueuedFileChooser chooser;
    chooser.answers << path;
    FakeMessenger fake;
    dlg.BitBtn19Click();
    QVERIFY2(fake.shown.isEmpty(), qPrintable(fake.lastText()));
    const auto sheet = workbook::readFirstSheet(path);
    QVERIFY(sheet);
    // One header row plus seven data rows. The sheet counts rows and columns from 1, while the
    // list counts from 0.
    QCOMPARE(sheet->usedRows(), 8);
    const QStringList heads = {"编号", "日志时间", "操作人", "功能分类", "操作任务", "备注"};
    for (int c = 1; c <= 6; ++c)
        QCOMPARE(sheet->text(1, c), heads[c - 1]);
    for (int r = 0; r < dlg.ListView1->count(); ++r)
        for (int c = 1; c <= 6; ++c)
            QCOMPARE(sheet->text(r + 2, c), dlg.ListView1->cell(r, c - 1));
    // The log time and the detail are written as text; the number as a number.
    QCOMPARE(sheet->kind(2, 1), workbook::CellKind::Number);
    // The first data row's detail "rate 50% off" must arrive as the same text, not as a converted
    // value.
    QCOMPARE(sheet->kind(2, 2), workbook::CellKind::Text);
    QCOMPARE(sheet->kind(2, 6), workbook::CellKind::Text);
    QCOMPARE(sheet->text(2, 6), QStringLiteral("rate 50% off"));
}

QTEST_MAIN(TestLogview)
#include "test_logview.moc"
