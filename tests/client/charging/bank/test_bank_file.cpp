// The bank withholding file end to end on a real catalog: the export from
// the bank-deduction list recorded line by line, the file the bank returns
// imported (our own, shuffled, a committed .xls made by LibreOffice, our own
// re-saved by LibreOffice), the arrears as of the file's day, the field by
// field match, the deduction with its results, and everything that must not
// charge twice: a re-import, a later bill, a second workstation, a bill
// charged in between.
#include "tests/client/charging/special/special_env.h"

#include "client/charging/bank/bank_dlg.h"
#include "client/charging/bank/exbank_dlg.h"
#include "client/charging/bank/bankexport.h"
#include "client/charging/prepaid/feebills_page.h"
#include "client/charging/special/ts_money_dlg.h"
#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/report/libreoffice.h"
#include "tests/client/foundation/shell/shellfakes.h"
#include "tests/support/fakemessenger.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace specialtest;
using testsupport::checkLedger;

namespace {

// The refusal text exportBankFile gives for a list that no longer matches the catalog.
const QString kStale = QStringLiteral("列表已过期,请重新查询");

QString fixture(const QString &name)
{
    // QNW_FIXTURES is a string literal macro, so it joins the slash at compile time.
    return QStringLiteral(QNW_FIXTURES "/") + name;
}

// Answers every progress report without a cancel, or cancels after `stopAt`.
class CountingProgress : public report::Progress {
public:
    int stopAt = -1;
    int begun = 0;
    void begin(const QString &, int) override { ++begun; }
    // With stopAt negative every advance continues; with stopAt 1, advance(0) continues and
    // advance(1) onward cancels, which cancelBetweenCustomers relies on.
    bool advance(int done) override { return stopAt < 0 || done < stopAt; }
    void end() override {}
};

// The world of one test: a catalog, a settable clock, a temporary directory, fakes for messages
// and file choices, and a bank dialog on its own session. Members are built in declaration order,
// so env exists before the session opens on its parameters, and dlg, declared last, is destroyed
// first.
struct Bank {
    Env env;
    TestClock clock;
    QTemporaryDir dir;
    FakeMessenger fm;
    QueuedFileChooser files;
    CountingProgress progress;
    Session session{QStringLiteral("bank-session")};
    ReportList list; // the bank-deduction list (code 35) as the fee-bills page shows it
    std::unique_ptr<TBank_Dlg> dlg;

    Bank()
    {
        // Both clocks read 2012-03-15 09:10, the same instant the exports stamp, before the dialog
        // is built.
        setNow(QDateTime(QDate(2012, 3, 15), QTime(9, 10)));
        session.setLocalClock(&clock);
        QString err;
        // A failed connection throws, so no test runs on an unopened session.
        if (!testsupport::openBound(session.db(), env.cat.params(), &err))
            throw DbError(err);
        session.OperatorNum = QStringLiteral("001");
        session.OperatorName = QStringLiteral("王五");
        session.UnitName = QStringLiteral("岚溪水厂");
        dlg = std::make_unique<TBank_Dlg>(session);
        dlg->progress = &progress;
        dlg->FormShow();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The workstation's clock and the catalog's both read t now.
    void setNow(const QDateTime &t)
    {
        clock.set(t);
        // The catalog clock takes the text form, e.g. 2012-03-15 09:10:00.
        env.clockAt(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }

    // The bank-deduction list as of day, as the fee-bills page lists it.
    void listBankCustomers(const QString &day = kAsOf)
    {
        // Code 35 selects the bank-deduction list as of day; the list gets 12 untitled columns,
        // then the rows and the totals row, the shape that exportRows converts.
        const auto l = charging::listFeeBills(session.db(), 35, day);
        list.clear();
        list.setColumns(QList<ReportColumn>(12, ReportColumn{}));
        auto rows = l.rows;
        // l is const, so its rows are copied into a local that addRows can take by move.
        list.addRows(std::move(rows));
        list.setTotalsRow(l.totalsRow());
    }

    // Lists as of day and exports; the outcome of the export.
    bank::ExportOutcome exportFile(const QString &file, const QString &day = kAsOf, QString *refusal = nullptr)
    {
        listBankCustomers(day);
        const auto rows = bank::exportRows(list);
        // A list that does not convert ends the test with a DbError rather than a failed compare.
        if (!rows)
            throw DbError(QStringLiteral("the list does not convert"));
        // The file's day comes from day, while the export time is fixed at 2012-03-15 09:10:00
        // whatever setNow set.
        return bank::exportBankFile(session.db(), file, QDate::fromString(day, QStringLiteral("yyyy-MM-dd")), *rows,
                                    QStringLiteral("2012-03-15 09:10:00"), refusal);
    }

    void import(const QString &file)
    {
        // The queued chooser answers the dialog's file question with this one path.
        files.answers = {file};
        dlg->BitBtn1Click();
    }

    // Imports, compares and answers the results of the import list.
    QStringList importAndCompare(const QString &file)
    {
        import(file);
        // BitBtn2 runs the compare, so the results read after it carry its marks.
        dlg->BitBtn2Click();
        return results();
    }

    QStringList results() const
    {
        QStringList out;
        for (int r = 0; r < dlg->ListView1->count(); ++r)
            out << dlg->ListView1->caption(r) + u' ' + dlg->ListView1->cell(r, 4);
        return out;
    }

    QStringList arrears() const
    {
        QStringList out;
        for (int r = 0; r < dlg->ListView3->count(); ++r)
            out << dlg->ListView3->cell(r, 2) + u' ' + dlg->ListView3->cell(r, 10)
                       + (dlg->passed(r) ? QStringLiteral(" 通过") : QString());
        return out;
    }

    QStringList counters() const
    {
        // The six counter edits in order; after roundTrip's import they read 2, 0, 2, the day, 2,
        // the day.
        return {dlg->Edit1->text(), dlg->Edit2->text(), dlg->Edit3->text(), dlg->Edit4->text(), dlg->Edit5->text(),
                dlg->Edit6->text()};
    }

    // A returned file written by hand: A1 (a date, or a text when a1Text is
    // set), the headings, then the rows given (number, account, name,
    // amount: a number unless it is no plain decimal).
    void writeReturned(const QString &file, const QList<QStringList> &rows, const QString &a1Text = QString(),
                       const QStringList &heads = bank::headings())
    {
        workbook::Writer w(file);
        // Row 1 holds the date merged over columns 1 to 4 in a year-month-day format, as the
        // export writes it; with a1Text set it is plain text instead.
        if (a1Text.isEmpty())
            QVERIFY(w.mergeCentred(1, 1, 1, 4, QDate(2012, 3, 15), QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")));
        else
            QVERIFY(w.writeText(1, 1, a1Text));
        for (int c = 0; c < heads.size(); ++c)
            QVERIFY(w.writeText(2, c + 1, heads[c]));
        // Customer rows start at row 3, below the headings of row 2.
        for (int r = 0; r < rows.size(); ++r) {
            QVERIFY(w.writeText(r + 3, 1, rows[r][0]));
            QVERIFY(w.writeText(r + 3, 2, rows[r][1]));
            QVERIFY(w.writeText(r + 3, 3, rows[r][2]));
            // An amount that parseExact accepts at two places becomes a money cell, e.g. "96.10";
            // anything else, e.g. "三十元", goes in as text.
            const auto m = Money::parseExact(rows[r][3], 2);
            QVERIFY(m ? w.writeMoney(r + 3, 4, *m) : w.writeText(r + 3, 4, rows[r][3]));
        }
        QVERIFY(w.save());
    }

    QStringList lines()
    {
        QStringList out;
        // Lines in recording order (lid); the amount is cast to text to keep two places, and a
        // nonzero mid adds " paid", e.g. "B0001 96.10 1 paid".
        for (const Row &r : env.cat.owner().query(QStringLiteral(
                 "select usernum, amount::text as amount, state, coalesce(mid, 0) as mid from bank_line order by lid")))
            out << QStringLiteral("%1 %2 %3%4")
                       .arg(r.text(QStringLiteral("usernum")), r.text(QStringLiteral("amount")),
                            r.text(QStringLiteral("state")),
                            r.integer(QStringLiteral("mid")) ? QStringLiteral(" paid") : QString());
        return out;
    }

    // Counts every payment in wa_mx, over all customers.
    qint64 payments() { return env.count(QStringLiteral("select count(*) as n from wa_mx")); }
};

// The two rows exactly as the export writes them as of kAsOf, so a file of these passes the
// compare.
const QList<QStringList> kReturned{{"B0001", "6222000011112222", "张三", "96.10"},
                                   {"B0002", "6222000033334444", "钱七", "30.90"}};

} // namespace

class TestBankFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exportWritesAndRecords();
    void exportOfAnEmptyList();
    void exportRefusedWhenTheListIsStale();
    void newerExportReplacesTheOpenLine();
    void roundTrip();
    void undoneBankPaymentSettlesAgain();
    void undoBesideANewerOpenLine();
    void twoEqualLinesOnOneDay();
    void shuffledFileWithFaults();
    void committedXlsMadeByLibreOffice();
    void ourFileResavedByLibreOffice_data();
    void ourFileResavedByLibreOffice();
    void fileRefusals();
    void monthOnlyPassesNobody();
    void unreadableRowsAreReported();
    void billChargedBetweenCompareAndDeduct();
    void secondWorkstationChargesNothing();
    void cancelBetweenCustomers();
    void databaseFailureStopsTheRun();
    void arrearsFoldNeighbours();
    void columnsFitTheirContent();
    void exportButtonOfTheBankList();
    void openedByCode36();
};

void TestBankFile::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

void TestBankFile::exportWritesAndRecords()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    QString error;
    const auto s = workbook::readFirstSheet(file, &error);
    QVERIFY2(s, qPrintable(error));
    // A1 is a date cell holding the file's day.
    QCOMPARE(s->kind(1, 1), workbook::CellKind::Date);
    QCOMPARE(s->date(1, 1), QDate(2012, 3, 15));
    QCOMPARE((QStringList{s->text(2, 1), s->text(2, 2), s->text(2, 3), s->text(2, 4)}), bank::headings());
    // The date row, the heading row and two customer rows make 4 used rows.
    QCOMPARE(s->usedRows(), 4);
    QCOMPARE(s->kind(3, 1), workbook::CellKind::Text);
    // The amount is a number cell, so it reads back as "96.1" while the line keeps "96.10"; the
    // account is a text cell, keeping all 16 digits.
    QCOMPARE((QStringList{s->text(3, 1), s->text(3, 2), s->text(3, 3), s->text(3, 4)}),
             (QStringList{"B0001", "6222000011112222", "张三", "96.1"}));
    QCOMPARE(s->kind(3, 2), workbook::CellKind::Text);
    QCOMPARE(s->kind(3, 4), workbook::CellKind::Number);
    QCOMPARE((QStringList{s->text(4, 1), s->text(4, 2), s->text(4, 3), s->text(4, 4)}),
             (QStringList{"B0002", "6222000033334444", "钱七", "30.9"}));
    // One open line per row with the bill set behind its amount.
    const Rows lines = b.env.cat.owner().query(QStringLiteral(
        "select asof, usernum, banknum, username, amount::text as amount, max_nid, bills, volume, water::text as w, "
        "surcharge::text as s, late_fee::text as l, state from bank_line order by lid"));
    // One line per row, and its parts add up to its amount: 55.00 + 21.60 + 19.50 = 96.10 over 2
    // bills with volume 22, and max_nid is the second of B0001's bills.
    QCOMPARE(lines.size(), size_t(2));
    const Row &l = lines[0];
    QCOMPARE(l.text(QStringLiteral("asof")), kAsOf);
    QCOMPARE(l.text(QStringLiteral("usernum")), QStringLiteral("B0001"));
    QCOMPARE(l.text(QStringLiteral("banknum")), QStringLiteral("6222000011112222"));
    QCOMPARE(l.text(QStringLiteral("username")), QStringLiteral("张三"));
    QCOMPARE(l.text(QStringLiteral("amount")), QStringLiteral("96.10"));
    QCOMPARE(l.integer(QStringLiteral("max_nid")), b.env.bills[QStringLiteral("B0001")][1]);
    QCOMPARE(l.integer(QStringLiteral("bills")), 2);
    QCOMPARE(l.integer(QStringLiteral("volume")), 22);
    QCOMPARE(l.text(QStringLiteral("w")), QStringLiteral("55.00"));
    QCOMPARE(l.text(QStringLiteral("s")), QStringLiteral("21.60"));
    QCOMPARE(l.text(QStringLiteral("l")), QStringLiteral("19.50"));
    QCOMPARE(l.integer(QStringLiteral("state")), 0);
    QCOMPARE(lines[1].text(QStringLiteral("amount")), QStringLiteral("30.90"));
    // Exporting records lines but charges nothing.
    QCOMPARE(b.payments(), 0);
}

void TestBankFile::exportOfAnEmptyList()
{
    Bank b;
    // usbank = 0 takes every customer off the bank list.
    b.env.cat.owner().exec(QStringLiteral("update wa_user set usbank = 0"));
    const QString file = b.path(QStringLiteral("empty.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    const auto s = workbook::readFirstSheet(file);
    QVERIFY(s);
    // Only the date and heading rows are written (2 used rows), and no line is recorded.
    QCOMPARE(s->usedRows(), 2);
    QCOMPARE(s->date(1, 1), QDate(2012, 3, 15));
    QVERIFY(b.lines().isEmpty());
}

void TestBankFile::exportRefusedWhenTheListIsStale()
{
    Bank b;
    // The list is made before the payment below, so its rows no longer match the catalog when
    // exported.
    b.listBankCustomers();
    // B0002's bill is paid after the list was made.
    testsupport::seed::payUnpaidBills(b.env.cat.owner(), QStringLiteral("B0002"),
                                      {testsupport::seed::PayBy::Cash, QStringLiteral("2012-03-15 09:05:00")});
    const auto rows = bank::exportRows(b.list);
    QVERIFY(rows);
    const QString file = b.path(QStringLiteral("stale.xlsx"));
    QString refusal;
    QCOMPARE(bank::exportBankFile(b.session.db(), file, QDate(2012, 3, 15), *rows,
                                  QStringLiteral("2012-03-15 09:10:00"), &refusal),
             bank::ExportOutcome::Stale);
    QCOMPARE(refusal, kStale);
    // A stale export writes neither the file nor any line.
    QVERIFY(!QFile::exists(file));
    QVERIFY(b.lines().isEmpty());
    // A list computed as of another day than the file's is stale too.
    b.listBankCustomers(QStringLiteral("2012-03-14"));
    const auto older = bank::exportRows(b.list);
    QCOMPARE(bank::exportBankFile(b.session.db(), file, QDate(2012, 3, 15), *older,
                                  QStringLiteral("2012-03-15 09:10:00"), &refusal),
             bank::ExportOutcome::Stale);
    QVERIFY(b.lines().isEmpty());
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::newerExportReplacesTheOpenLine()
{
    Bank b;
    QCOMPARE(b.exportFile(b.path(QStringLiteral("1.xlsx"))), bank::ExportOutcome::Written);
    QCOMPARE(b.exportFile(b.path(QStringLiteral("2.xlsx"))), bank::ExportOutcome::Written);
    // The second export turns the first export's open lines to state 2 and records its own in
    // state 0, in lid order.
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 2", "B0002 30.90 2", "B0001 96.10 0", "B0002 30.90 0"}));
    // Either file matches the open lines: the fields are the same.
    QCOMPARE(b.importAndCompare(b.path(QStringLiteral("1.xlsx"))), (QStringList{"B0001 通过", "B0002 通过"}));
}

void TestBankFile::roundTrip()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);

    // The import alone shows no message and leaves the result column empty.
    b.import(file);
    QVERIFY(b.fm.shown.isEmpty());
    QCOMPARE(b.results(), (QStringList{"B0001 ", "B0002 "}));
    QCOMPARE(b.dlg->ListView1->rowCells(0).mid(0, 4), (QStringList{"B0001", "6222000011112222", "张三", "96.10"}));
    QCOMPARE(b.arrears(), (QStringList{"B0001 96.10", "B0002 30.90"}));
    QCOMPARE(b.dlg->ListView3->rowCells(0).mid(0, 11),
             (QStringList{"农村信用社", "6222000011112222", "B0001", "张三", "2012-02-20", "122", "22", "55.00", "21.60",
                          "19.50", "96.10"}));
    QCOMPARE(b.counters(), (QStringList{"2", "0", "2", kAsOf, "2", kAsOf}));

    // The compare marks both rows and both arrears as passed.
    b.dlg->BitBtn2Click();
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次[比较数据]完成!")});
    QCOMPARE(b.results(), (QStringList{"B0001 通过", "B0002 通过"}));
    QCOMPARE(b.arrears(), (QStringList{"B0001 96.10 通过", "B0002 30.90 通过"}));
    QCOMPARE(b.counters().mid(0, 3), (QStringList{"2", "2", "0"}));

    b.fm.clear();
    // BitBtn3 deducts: 2 households, 2 successes, no failure, and the arrears list empties.
    b.dlg->BitBtn3Click();
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次扣款户数:2\r\n成功:2\r\n失败:0")});
    QCOMPARE(b.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(b.results(), (QStringList{"B0001 扣款成功", "B0002 扣款成功"}));
    QCOMPARE(b.dlg->ListView3->count(), 0);
    // Each line is settled (state 1) and linked to its payment through mid.
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 1 paid", "B0002 30.90 1 paid"}));
    const Rows paid = b.env.cat.owner().query(QStringLiteral(
        "select usernum, type0, wa_num, wa_money::text as w, oth_money::text as s, znj_money::text as l, "
        "ys_money::text as due, znjdate, man, mnum from wa_mx order by usernum"));
    QCOMPARE(paid.size(), size_t(2));
    // Both payments have type0 2 and carry the line's water, surcharge and late fee, with the late
    // fee dated as of the file's day.
    QCOMPARE(paid[0].integer(QStringLiteral("type0")), 2);
    QCOMPARE(paid[0].integer(QStringLiteral("wa_num")), 22);
    QCOMPARE(paid[0].text(QStringLiteral("w")), QStringLiteral("55.00"));
    QCOMPARE(paid[0].text(QStringLiteral("s")), QStringLiteral("21.60"));
    QCOMPARE(paid[0].text(QStringLiteral("l")), QStringLiteral("19.50"));
    QCOMPARE(paid[0].text(QStringLiteral("due")), QStringLiteral("96.10"));
    QCOMPARE(paid[0].text(QStringLiteral("znjdate")), kAsOf);
    QCOMPARE(paid[0].text(QStringLiteral("man")), QStringLiteral("王五"));
    // B0001's payment covers its two bills, one wa_kkva row each.
    QCOMPARE(b.env.count(QStringLiteral("select count(*) as n from wa_kkva where usernum = 'B0001'")), 2);
    QCOMPARE(paid[1].integer(QStringLiteral("type0")), 2);
    QCOMPARE(paid[1].text(QStringLiteral("due")), QStringLiteral("30.90"));
    QCOMPARE(paid[1].text(QStringLiteral("znjdate")), kAsOf);
    QVERIFY(checkLedger(b.env.cat.db()));

    // Imported again: every row charged already, nothing charged.
    b.fm.clear();
    // Every row matches a settled line, so the compare marks 已扣款 and the deduction adds no
    // payment.
    QCOMPARE(b.importAndCompare(file), (QStringList{"B0001 已扣款", "B0002 已扣款"}));
    b.dlg->BitBtn3Click();
    QCOMPARE(b.payments(), 2);
    // Also after B0002 has a new bill worth the same as of that day.
    b.env.addBill(QStringLiteral("B0002"), QStringLiteral("2012-02-21"), 116);
    b.fm.clear();
    QCOMPARE(b.importAndCompare(file), (QStringList{"B0001 已扣款", "B0002 已扣款"}));
    QCOMPARE(b.dlg->ListView3->count(), 0);
    b.dlg->BitBtn3Click();
    QCOMPARE(b.payments(), 2);
    // The new bill stays unpaid: exactly one of B0002's bills has ly = 1.
    QCOMPARE(b.env.count(QStringLiteral("select count(*) as n from wa_wnum where usernum = 'B0002' and ly = 1")), 1);
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::columnsFitTheirContent()
{
    // Neither list cuts what it shows: every column is as wide as its widest
    // cell (and its caption), after the import and after the compare.
    Bank b;
    const QString file = b.path(QStringLiteral("long.xlsx"));
    b.writeReturned(file, {{"QH000012345678", "62220202001122334455667788", "欧阳长名字户主", "1234567.80"},
                           {"B0001", "6222000011112222", "张三", "96.10"}});
    // A caption may be exactly as wide as its column, but a cell must be narrower; the first
    // caption or cell that does not fit is returned, or an empty string when all fit.
    auto fits = [](const ReportList *l) {
        const QFontMetrics fm(l->font());
        for (int c = 0; c < l->columnCountShown(); ++c) {
            const int width = l->columnWidth(c);
            if (width < fm.horizontalAdvance(l->column(c).title))
                return QStringLiteral("caption of column %1").arg(c);
            for (int r = 0; r < l->count(); ++r) {
                if (width <= fm.horizontalAdvance(l->cell(r, c)))
                    return QStringLiteral("row %1, column %2: %3").arg(r).arg(c).arg(l->cell(r, c));
            }
        }
        return QString();
    };
    b.import(file);
    QCOMPARE(b.dlg->ListView1->count(), 2);
    QVERIFY(b.dlg->ListView3->count() > 0);
    QCOMPARE(fits(b.dlg->ListView1), QString());
    QCOMPARE(fits(b.dlg->ListView3), QString());
    b.dlg->BitBtn2Click();
    // A row with no exported line gets the longer result text, which must still fit its column.
    QCOMPARE(b.dlg->ListView1->cell(0, 4), bank::result::NoLine);
    QCOMPARE(fits(b.dlg->ListView1), QString());
}

// A bank deduction undone at the records page: its line is open again in the
// same transaction, the file read again settles it once more, and once only.
void TestBankFile::undoneBankPaymentSettlesAgain()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    QCOMPARE(b.importAndCompare(file), (QStringList{"B0001 通过", "B0002 通过"}));
    b.dlg->BitBtn3Click();
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 1 paid", "B0002 30.90 1 paid"}));

    // env.count reads column n, so this gives B0001's payment id.
    const qint64 mid = b.env.count(QStringLiteral("select mid as n from wa_mx where usernum = 'B0001'"));
    // exit_wmoney undoes that payment; errs "0" means it succeeded.
    const ProcResult r = b.session.db().callProc(
        QStringLiteral("exit_wmoney"), {QString::number(mid), QStringLiteral("王五"), QStringLiteral("001"),
                                        b.session.ServerNowText(), QStringLiteral("2"), QStringLiteral("银行扣错"),
                                        QStringLiteral("96.10")});
    QCOMPARE(r.errs, QStringLiteral("0"));
    // The undo reopens B0001's line (state 0, no mid) in the same call, while B0002's stays paid.
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 0", "B0002 30.90 1 paid"}));
    // Only B0002's line still carries a settled mark.
    QCOMPARE(b.env.count(QStringLiteral("select count(*) as n from bank_line where settled <> ''")), 1);
    QVERIFY(checkLedger(b.env.cat.db()));
    // The returned sheets are billed again: the same bills as the line's.
    b.env.rebill(QStringLiteral("B0001"));

    b.fm.clear();
    // Only the reopened line passes; B0002 is already charged and has no arrears row.
    QCOMPARE(b.importAndCompare(file), (QStringList{"B0001 通过", "B0002 已扣款"}));
    QCOMPARE(b.arrears(), (QStringList{"B0001 96.10 通过"}));
    b.fm.clear();
    b.dlg->BitBtn3Click();
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次扣款户数:1\r\n成功:1\r\n失败:0")});
    // One new payment replaces the undone one, so the count is back at 2.
    QCOMPARE(b.payments(), 2);
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 1 paid", "B0002 30.90 1 paid"}));
    // Both payments are linked from a line.
    QCOMPARE(b.env.count(QStringLiteral("select count(*) as n from wa_mx m join bank_line l on l.mid = m.mid")), 2);

    // Once only.
    QCOMPARE(b.importAndCompare(file), (QStringList{"B0001 已扣款", "B0002 已扣款"}));
    b.dlg->BitBtn3Click();
    QCOMPARE(b.payments(), 2);
    QVERIFY(checkLedger(b.env.cat.db()));
}

// The undo of a bank deduction whose customer has a newer open line of the
// same day (at most one open line per customer and day): the newer line
// stands, the undone one counts as replaced.
void TestBankFile::undoBesideANewerOpenLine()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    b.importAndCompare(file);
    b.dlg->BitBtn3Click();
    // A bill of 2012-03-01 changes B0002's due amount to 28.40, so the second export records a new
    // open line beside the paid one.
    b.env.addBill(QStringLiteral("B0002"), QStringLiteral("2012-03-01"), 116);
    QCOMPARE(b.exportFile(b.path(QStringLiteral("second.xlsx"))), bank::ExportOutcome::Written);
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 1 paid", "B0002 30.90 1 paid", "B0002 28.40 0"}));
    const qint64 mid = b.env.count(QStringLiteral("select mid as n from wa_mx where usernum = 'B0002'"));
    QCOMPARE(b.session.db()
                 .callProc(QStringLiteral("exit_wmoney"),
                           {QString::number(mid), QStringLiteral("王五"), QStringLiteral("001"),
                            b.session.ServerNowText(), QStringLiteral("2"), QStringLiteral("银行扣错"),
                            QStringLiteral("30.90")})
                 .errs,
             QStringLiteral("0"));
    // Undone while a newer open line of the same day exists, the old line goes to state 2 instead
    // of reopening.
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 1 paid", "B0002 30.90 2", "B0002 28.40 0"}));
    QVERIFY(checkLedger(b.env.cat.db()));
}

// Two lines of one customer, day, account, name and amount, the first
// settled: a returned row is matched with the open one first, so a second
// deduction of the same day is recorded; a second such row finds the
// settled one.
void TestBankFile::twoEqualLinesOnOneDay()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    b.importAndCompare(file);
    b.dlg->BitBtn3Click();
    QCOMPARE(b.payments(), 2);
    // B0002's new bill comes to the same amount as of that day; exported
    // again the same day.
    b.env.addBill(QStringLiteral("B0002"), QStringLiteral("2012-02-21"), 116);
    QCOMPARE(b.exportFile(b.path(QStringLiteral("second.xlsx"))), bank::ExportOutcome::Written);
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 1 paid", "B0002 30.90 1 paid", "B0002 30.90 0"}));

    const QString returned = b.path(QStringLiteral("returned.xlsx"));
    // The same B0002 row twice.
    b.writeReturned(returned, {kReturned[1], kReturned[1]});
    b.import(returned);
    // Both rows are read, so Edit5 shows 2.
    QCOMPARE(b.dlg->Edit5->text(), QStringLiteral("2"));
    b.dlg->BitBtn2Click();
    // The first row takes the open line; the second finds only settled ones.
    QCOMPARE(b.results(), (QStringList{"B0002 通过", "B0002 已扣款"}));
    b.dlg->BitBtn3Click();
    QCOMPARE(b.payments(), 3);
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 1 paid", "B0002 30.90 1 paid", "B0002 30.90 1 paid"}));
    // Both of B0002's bills are paid now, none left with ly = 1.
    QCOMPARE(b.env.count(QStringLiteral("select count(*) as n from wa_wnum where usernum = 'B0002' and ly = 1")), 0);
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::shuffledFileWithFaults()
{
    Bank b;
    QCOMPARE(b.exportFile(b.path(QStringLiteral("bank.xlsx"))), bank::ExportOutcome::Written);
    const QString returned = b.path(QStringLiteral("returned.xlsx"));
    // In order: an amount 0.01 off, an unknown customer, a correct row, and its duplicate.
    b.writeReturned(returned, {{"B0002", "6222000033334444", "钱七", "30.91"},
                               {"X0009", "6222000099999999", "无名", "10.00"},
                               {"B0001", "6222000011112222", "张三", "96.10"},
                               {"B0001", "6222000011112222", "张三", "96.10"}});
    QCOMPARE(b.importAndCompare(returned),
             (QStringList{"B0002 金额不符", "X0009 无此导出记录", "B0001 通过", "B0001 重复"}));
    // B0002 keeps its arrears row without a pass; only B0001 passes.
    QCOMPARE(b.arrears(), (QStringList{"B0001 96.10 通过", "B0002 30.90"}));
    b.fm.clear();
    b.dlg->BitBtn3Click();
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次扣款户数:1\r\n成功:1\r\n失败:0")});
    QCOMPARE(b.results(), (QStringList{"B0002 金额不符", "X0009 无此导出记录", "B0001 扣款成功", "B0001 重复"}));
    // Only the passed row is charged.
    QCOMPARE(b.payments(), 1);
    QCOMPARE(b.arrears(), (QStringList{"B0002 30.90"}));
    // Account and name are compared on their own.
    b.writeReturned(returned, {{"B0002", "6222000033334445", "钱七", "30.90"},
                               {"B0002", "6222000033334444", "钱 七", "30.90"}});
    QCOMPARE(b.importAndCompare(returned), (QStringList{"B0002 账号不符", "B0002 户名不符"}));
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::committedXlsMadeByLibreOffice()
{
    Bank b;
    QCOMPARE(b.exportFile(b.path(QStringLiteral("bank.xlsx"))), bank::ExportOutcome::Written);
    // B0001's account lost its last digit as a number; B0002's is a number
    // cell of all 16 digits; the "合计:" row is no customer.
    QCOMPARE(b.importAndCompare(fixture(QStringLiteral("bank-returned.xls"))),
             (QStringList{"B0001 账号不符", "B0002 通过"}));
    // The counters show the export's day in both date fields and 2 rows read.
    QCOMPARE(b.counters().mid(3), (QStringList{kAsOf, "2", kAsOf}));
    b.dlg->BitBtn3Click();
    QCOMPARE(b.results(), (QStringList{"B0001 账号不符", "B0002 扣款成功"}));
    // The mismatched B0001 keeps its open line; only B0002 is settled.
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 0", "B0002 30.90 1 paid"}));
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::ourFileResavedByLibreOffice_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("xlsx") << "xlsx";
    QTest::newRow("xls") << "xls";
}

void TestBankFile::ourFileResavedByLibreOffice()
{
    QFETCH(QString, format);
    // Without the converter the test is skipped, not failed.
    if (testsupport::sofficePath().isEmpty())
        QSKIP(testsupport::kNoLibreOffice);
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    const QString out = b.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // The converter writes into out with its own profile directory under the temporary directory;
    // an empty result means no file came out.
    const QString resaved = testsupport::sofficeConvert(file, format, out, b.path(QStringLiteral("profile")));
    QVERIFY2(!resaved.isEmpty(), "LibreOffice did not convert the bank file");
    QCOMPARE(b.importAndCompare(resaved), (QStringList{"B0001 通过", "B0002 通过"}));
    QCOMPARE(b.counters().mid(3), (QStringList{kAsOf, "2", kAsOf}));
}

void TestBankFile::fileRefusals()
{
    Bank b;
    QCOMPARE(b.exportFile(b.path(QStringLiteral("bank.xlsx"))), bank::ExportOutcome::Written);
    const QString returned = b.path(QStringLiteral("returned.xlsx"));
    // A1 holds text that is no date.
    b.writeReturned(returned, kReturned, QStringLiteral("hello"));
    b.import(returned);
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("此文件导出日期格式错误!")});
    QCOMPARE(b.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(b.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(b.dlg->ListView1->count(), 0);
    // Every counter is cleared: three zeros and three empty fields.
    QCOMPARE(b.counters(), (QStringList{"0", "0", "0", "", "", ""}));

    // A refused file after a compared one: its rows and marks are gone, the
    // arrears stay, and a deduction charges nobody.
    b.fm.clear();
    QCOMPARE(b.importAndCompare(b.path(QStringLiteral("bank.xlsx"))), (QStringList{"B0001 通过", "B0002 通过"}));
    // The refused import drops the file rows and their marks, while the arrears list from the
    // earlier import stays.
    b.import(returned);
    QCOMPARE(b.dlg->ListView1->count(), 0);
    QCOMPARE(b.arrears(), (QStringList{"B0001 96.10", "B0002 30.90"}));
    QCOMPARE(b.counters().mid(0, 3), (QStringList{"2", "0", "2"}));
    b.fm.clear();
    b.dlg->BitBtn3Click();
    // With no passed row the deduction counts 0 households.
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次扣款户数:0\r\n成功:0\r\n失败:0")});
    QCOMPARE(b.payments(), 0);

    b.fm.clear();
    // Headings that differ from bank::headings() refuse the file as not in the bank format.
    b.writeReturned(returned, kReturned, QString(),
                    {QStringLiteral("用户编号"), QStringLiteral("账号"), QStringLiteral("用户名称"), QStringLiteral("代收金额")});
    b.import(returned);
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("此文件可能不是有效的银行代扣格式!")});

    b.fm.clear();
    // A comma-separated line under an .xls name cannot be opened as a workbook.
    const QString notABook = b.path(QStringLiteral("notes.xls"));
    {
        QFile f(notABook);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("B0001,6222000011112222,张三,96.10\n");
    }
    b.import(notABook);
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("无法打开excel文件!")});
    // A cancelled choice does nothing; compare needs file rows.
    b.fm.clear();
    // An empty queue cancels the choice; the compare then has no rows and shows nothing.
    b.files.answers.clear();
    b.dlg->BitBtn1Click();
    b.dlg->BitBtn2Click();
    QVERIFY(b.fm.shown.isEmpty());
    // The import's chooser offers both .xls and .xlsx.
    QCOMPARE(b.files.requests.last().filter, QStringLiteral("Excel文件 (*.xls *.xlsx)"));
    QCOMPARE(b.payments(), 0);
    // Deduct needs arrears.
    b.dlg->FormShow();
    b.dlg->BitBtn3Click();
    QVERIFY(b.fm.shown.isEmpty());
}

void TestBankFile::monthOnlyPassesNobody()
{
    Bank b;
    QCOMPARE(b.exportFile(b.path(QStringLiteral("bank.xlsx"))), bank::ExportOutcome::Written);
    const QString returned = b.path(QStringLiteral("returned.xlsx"));
    // A month without a day is read as the 1st of that month.
    b.writeReturned(returned, kReturned, QStringLiteral("2012年3月"));
    // The lines are dated the 15th, so no row finds a line of the 1st.
    QCOMPARE(b.importAndCompare(returned), (QStringList{"B0001 无此导出记录", "B0002 无此导出记录"}));
    // The arrears as of the 1st.
    QCOMPARE(b.arrears(), (QStringList{"B0001 86.60", "B0002 28.40"}));
    // Both date counters show 2012-03-01.
    QCOMPARE(b.counters(), (QStringList{"2", "0", "2", "2012-03-01", "2", "2012-03-01"}));
    b.dlg->BitBtn3Click();
    QCOMPARE(b.payments(), 0);
}

void TestBankFile::unreadableRowsAreReported()
{
    Bank b;
    QCOMPARE(b.exportFile(b.path(QStringLiteral("bank.xlsx"))), bank::ExportOutcome::Written);
    const QString returned = b.path(QStringLiteral("returned.xlsx"));
    // A three-place amount, a missing customer number, words for an amount, and a totals row.
    b.writeReturned(returned, {{"B0001", "6222000011112222", "张三", "96.105"},
                               {"", "6222000033334444", "钱七", "30.90"},
                               {"B0002", "6222000033334444", "钱七", "三十元"},
                               {"合计:", "", "", "127.00"}});
    b.import(returned);
    // "已扣户数" counts the rows that were read: none here.
    QCOMPARE(b.dlg->Edit5->text(), QStringLiteral("0"));
    // Only three results: the "合计:" row is not listed.
    QCOMPARE(b.results(), (QStringList{"B0001 无法读取", " 无法读取", "B0002 无法读取"}));
    b.dlg->BitBtn2Click();
    QCOMPARE(b.results(), (QStringList{"B0001 无法读取", " 无法读取", "B0002 无法读取"}));
    // The compare leaves unreadable rows as they are and passes nobody.
    QCOMPARE(b.dlg->Edit2->text(), QStringLiteral("0"));

    // One row read among the unreadable: one counted, and it passes.
    b.writeReturned(returned, {{"B0001", "6222000011112222", "张三", "96.105"},
                               {"B0002", "6222000033334444", "钱七", "30.90"},
                               {"", "", "", "x"}});
    // The last row, blank but for "x", is unreadable too; only B0002 is read, and it passes.
    b.import(returned);
    QCOMPARE(b.dlg->Edit5->text(), QStringLiteral("1"));
    b.dlg->BitBtn2Click();
    QCOMPARE(b.results(), (QStringList{"B0001 无法读取", "B0002 通过", " 无法读取"}));
}

void TestBankFile::billChargedBetweenCompareAndDeduct()
{
    Bank b;
    QCOMPARE(b.exportFile(b.path(QStringLiteral("bank.xlsx"))), bank::ExportOutcome::Written);
    QCOMPARE(b.importAndCompare(b.path(QStringLiteral("bank.xlsx"))), (QStringList{"B0001 通过", "B0002 通过"}));
    // One of B0001's bills is charged at the counter meanwhile.
    const qint64 nid = b.env.bills[QStringLiteral("B0001")][1];
    // Only the catalog clock moves to 09:30 for the counter payment; the workstation clock stays.
    b.env.clockAt(QStringLiteral("2012-03-15 09:30:00"));
    // TS_MONEY charges that bill at the counter: 30.00 + 11.60 + 2.50 = 44.10.
    const ProcResult r = b.session.db().callProc(
        QStringLiteral("TS_MONEY"),
        {QStringLiteral("B0001"), QStringLiteral("张三"), QString(), QStringLiteral("2012-03-15 09:30:00"), kAsOf,
         QStringLiteral("30.00"), QStringLiteral("11.60"), QStringLiteral("2.50"), QStringLiteral("44.10"),
         QStringLiteral("44.10"), 110, 122, 12, QStringLiteral("2.50"), 1, 1, 10, QStringLiteral("0.50"), 0, QString(),
         QStringLiteral("王五"), QStringLiteral("001"), nid, QStringLiteral("0.00"), 0,
         detail(QStringLiteral("2012-02-20"))});
    QCOMPARE(r.errs, QStringLiteral("0"));
    b.fm.clear();
    b.dlg->BitBtn3Click();
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次扣款户数:2\r\n成功:1\r\n失败:1")});
    const QStringList results = b.results();
    QCOMPARE(results[1], QStringLiteral("B0002 扣款成功"));
    // B0001's result is some failure text; only its prefix, that it is not success, and that it is
    // not empty are fixed.
    QVERIFY2(results[0].startsWith(QStringLiteral("B0001 ")) && results[0] != QStringLiteral("B0001 扣款成功")
                 && results[0].size() > 6,
             qPrintable(results[0]));
    // B0001's line stays open; the two payments are the counter one and B0002's.
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 0", "B0002 30.90 1 paid"}));
    // B0001 keeps his other bill, unpaid.
    QCOMPARE(b.env.count(QStringLiteral("select count(*) as n from wa_wnum where usernum = 'B0001' and ly = 1")), 1);
    QCOMPARE(b.payments(), 2);
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::secondWorkstationChargesNothing()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    // A second session on the same catalog and clock, with its own dialog.
    Session other{QStringLiteral("bank-session-2")};
    other.setLocalClock(&b.clock);
    QVERIFY(testsupport::openBound(other.db(), b.env.cat.params()));
    other.OperatorNum = QStringLiteral("001");
    other.OperatorName = QStringLiteral("王五");
    TBank_Dlg second(other);
    second.progress = &b.progress;
    second.FormShow();
    // Both compare the same file; the first deducts, then the second.
    QCOMPARE(b.importAndCompare(file), (QStringList{"B0001 通过", "B0002 通过"}));
    // The same chooser queue answers the second dialog's question too.
    b.files.answers = {file};
    second.BitBtn1Click();
    second.BitBtn2Click();
    // Both have compared; the first deducts, and the second then finds every line settled.
    b.dlg->BitBtn3Click();
    b.fm.clear();
    second.BitBtn3Click();
    // The second run counts both households as failures and charges nothing.
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次扣款户数:2\r\n成功:0\r\n失败:2")});
    QCOMPARE(second.ListView1->cell(0, 4), QStringLiteral("已扣款"));
    QCOMPARE(second.ListView1->cell(1, 4), QStringLiteral("已扣款"));
    QCOMPARE(b.payments(), 2);
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::cancelBetweenCustomers()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    b.importAndCompare(file);
    // advance answers false from done 1 on, so the run ends after the first customer.
    b.progress.stopAt = 1;
    b.fm.clear();
    b.dlg->BitBtn3Click();
    QCOMPARE(b.fm.texts(), QStringList{QStringLiteral("本次扣款户数:1\r\n成功:1\r\n失败:0")});
    // B0002 keeps its pass and its arrears row.
    QCOMPARE(b.results(), (QStringList{"B0001 扣款成功", "B0002 通过"}));
    QCOMPARE(b.arrears(), (QStringList{"B0002 30.90"}));
    QCOMPARE(b.payments(), 1);
    QVERIFY(checkLedger(b.env.cat.db()));
}

void TestBankFile::databaseFailureStopsTheRun()
{
    Bank b;
    const QString file = b.path(QStringLiteral("bank.xlsx"));
    QCOMPARE(b.exportFile(file), bank::ExportOutcome::Written);
    b.importAndCompare(file);
    // Revoking execute on the settle function from the test role makes the first settlement fail
    // in the database.
    b.env.cat.owner().exec(QStringLiteral("revoke execute on function bank_settle_line(text, text, text, text) from %1")
                               .arg(QString::fromLocal8Bit(qgetenv("QNW_TEST_ROLE"))));
    b.fm.clear();
    b.dlg->BitBtn3Click();
    // An error box comes before the summary, which counts nothing charged.
    QCOMPARE(b.fm.texts(), (QStringList{QStringLiteral("数据库异常错误!"),
                                        QStringLiteral("本次扣款户数:0\r\n成功:0\r\n失败:0")}));
    // The arrears were loaded again: nobody passed now.
    QCOMPARE(b.arrears(), (QStringList{"B0001 96.10", "B0002 30.90"}));
    QCOMPARE(b.payments(), 0);
}

void TestBankFile::arrearsFoldNeighbours()
{
    Bank b;
    // A third bill of B0001, billed after the export: not part of its line.
    QCOMPARE(b.exportFile(b.path(QStringLiteral("bank.xlsx"))), bank::ExportOutcome::Written);
    // The third bill is billed after the export, so it is not in B0001's line.
    b.env.addBill(QStringLiteral("B0001"), QStringLiteral("2012-03-10"), 130);
    QCOMPARE(b.importAndCompare(b.path(QStringLiteral("bank.xlsx"))), (QStringList{"B0001 通过", "B0002 通过"}));
    // Columns 2 to 14 show only the line's bills: max nid is still the second bill and the count
    // is 2.
    QCOMPARE(b.dlg->ListView3->rowCells(0).mid(2, 13),
             (QStringList{"B0001", "张三", "2012-02-20", "122", "22", "55.00", "21.60", "19.50", "96.10", "138B0001",
                          "幸福路B0001", QString::number(b.env.bills[QStringLiteral("B0001")][1]), "2"}));
    b.dlg->BitBtn3Click();
    // The third bill is left unpaid.
    QCOMPARE(b.env.count(QStringLiteral("select count(*) as n from wa_wnum where usernum = 'B0001' and ly = 1")), 1);
    QVERIFY(checkLedger(b.env.cat.db()));
}


namespace {

// The main window with the fee-bills page and the bank exchange's entries.
struct Window {
    explicit Window(Bank &b)
    {
        // The dispatch table is shared by the process, so it is cleared before registering and
        // again in the destructor, and no test sees another's entries.
        shell::dispatch().clear();
        charging::registerFeeBills(shell::dispatch());
        registerBankExchange(shell::dispatch());
        shell::Services s;
        s.clock = &b.clock;
        s.programDir = b.dir.path();
        // endProgram does nothing, so the window cannot end the test process.
        s.endProgram = [] {};
        form = std::make_unique<TForm1>(s);
        if (!testsupport::openBound(form->db(), b.env.cat.params()))
            throw DbError(QStringLiteral("no connection"));
        form->Rights[24] = true;
        form->Rights[12] = true;
        form->FormShow();
        form->OperatorNum = QStringLiteral("001");
        form->OperatorName = QStringLiteral("王五");
        // The fee-bills page of this window, from which the bank list is exported.
        page = charging::TFeeBillsPage::of(*form);
    }
    ~Window() { shell::dispatch().clear(); }

    std::unique_ptr<TForm1> form;
    charging::TFeeBillsPage *page = nullptr;
};

// Answers the format chooser: confirmed with the bank or the plain format,
// or given up; records that it was shown with the bank format chosen.
void chooseFormat(int choice, bool *bankPreset)
{
    // Runs once the event loop turns, that is inside the modal dialog the next call opens; a modal
    // of another kind is closed so the test does not hang.
    QTimer::singleShot(0, [choice, bankPreset] {
        auto *d = qobject_cast<TExBank_dlg *>(QApplication::activeModalWidget());
        if (!d) {
            if (auto *other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        *bankPreset = d->windowTitle() == QStringLiteral("导出格式") && d->RadioButton1->isChecked();
        // 0 confirms the default, 1 switches to the plain format first, and anything else cancels.
        if (choice == 0) {
            d->BitBtn1->click();
        } else if (choice == 1) {
            d->RadioButton2->setChecked(true);
            d->BitBtn1->click();
        } else {
            d->BitBtn2->click();
        }
    });
}

} // namespace

void TestBankFile::exportButtonOfTheBankList()
{
    Bank b;
    Window w(b);
    // Opens the bank list by its code and fills it as of the 15th.
    QVERIFY(w.form->clickNavCode(35));
    QVERIFY(w.page->P3_BResetClick());
    // Exported the next day: the file and its lines are as of the list's day.
    b.setNow(QDateTime(QDate(2012, 3, 16), QTime(8, 0)));
    const QString file = b.path(QStringLiteral("from-the-page.xlsx"));
    b.files.answers = {file};
    bool bankPreset = false;
    chooseFormat(0, &bankPreset);
    w.page->BitBtn11Click();
    QVERIFY(bankPreset);
    QCOMPARE(b.files.requests.size(), 1);
    // Only .xlsx is offered here, unlike the import's filter.
    QCOMPARE(b.files.requests[0].filter, QStringLiteral("EXCEL文件 (*.xlsx)"));
    QVERIFY(b.fm.shown.isEmpty());
    const auto s = workbook::readFirstSheet(file);
    QVERIFY(s);
    QCOMPARE(s->date(1, 1), QDate(2012, 3, 15));
    QCOMPARE(s->text(3, 1), QStringLiteral("B0001"));
    QCOMPARE(s->text(4, 4), QStringLiteral("30.9"));
    QCOMPARE(b.lines(), (QStringList{"B0001 96.10 0", "B0002 30.90 0"}));

    // The plain format exports the list as it is shown.
    const QString plain = b.path(QStringLiteral("plain.xlsx"));
    b.files.answers = {plain};
    chooseFormat(1, &bankPreset);
    w.page->BitBtn11Click();
    // The dialog again opened with the bank format preset, after the plain choice before it.
    QVERIFY(bankPreset);
    const auto p = workbook::readFirstSheet(plain);
    QVERIFY(p);
    QCOMPARE(p->text(1, 1), QStringLiteral("用户户号"));
    QCOMPARE(p->text(2, 1), QStringLiteral("B0001"));
    // The plain export records no lines: still 2.
    QCOMPARE(b.lines().size(), 2);

    // Given up: nothing is asked or written.
    b.files.requests.clear();
    chooseFormat(2, &bankPreset);
    w.page->BitBtn11Click();
    // Cancelling the format asks for no file.
    QVERIFY(b.files.requests.isEmpty());

    // A list that went stale: refused, no file.
    testsupport::seed::payUnpaidBills(b.env.cat.owner(), QStringLiteral("B0002"),
                                      {testsupport::seed::PayBy::Cash, QStringLiteral("2012-03-16 08:05:00")});
    const QString stale = b.path(QStringLiteral("stale.xlsx"));
    b.files.answers = {stale};
    chooseFormat(0, &bankPreset);
    w.page->BitBtn11Click();
    // The stale list is refused with kStale in an error box, and no file is written.
    QCOMPARE(b.fm.texts(), QStringList{kStale});
    QCOMPARE(b.fm.shown[0].caption, QStringLiteral("错误"));
    QVERIFY(!QFile::exists(stale));
    QCOMPARE(b.lines().size(), 2);
}

void TestBankFile::openedByCode36()
{
    Bank b;
    Window w(b);
    QVERIFY(shell::dispatch().hasCode(36));
    QString shown;
    // Once the bank dialog is the active modal, takes its title and closes it through BitBtn4.
    QTimer::singleShot(0, [&shown] {
        if (auto *dlg = qobject_cast<TBank_Dlg *>(QApplication::activeModalWidget())) {
            shown = dlg->windowTitle();
            dlg->BitBtn4->click();
        }
    });
    // Code 36 opens the bank dialog titled with the context's caption.
    QVERIFY(shell::dispatch().runCode(36, w.form->context(36, QStringLiteral("银行批量扣款"))));
    QCOMPARE(shown, QStringLiteral("银行批量扣款"));
}

QTEST_MAIN(TestBankFile)
#include "test_bank_file.moc"
