// The bills of a recorded payment (TText_Dlg) offscreen: the figures
// recomputed as of the payment's late-fee day equal what was charged, the
// receipt reprinted, and the navigation through the records list.
#include "records_env.h"

#include "client/charging/records/records_page.h"
#include "client/charging/records/recordtotals.h"
#include "client/charging/records/text_dlg.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/navigation.h"
#include "tests/client/foundation/report/pdftext.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace recordstest;

namespace {

// Each test builds its own Fixture, so catalogs, lists and captured files are never shared between
// tests. The late-fee kind goes to Env unchanged: bankPaymentAsSettled uses the default 1 and
// rateLateFeesAsCharged passes 0.
struct Fixture {
    explicit Fixture(int lateFeeKind = 1) : env(lateFeeKind) { list.setColumns(shell::pageColumns(4)); }

    // Fills list the way the records page does: page code 34 on the session and in the query,
    // every payment from 2011-01-01 to 2012-12-31, then one totals row. With n payments listed,
    // the totals row sits at index n. That is why navigation selects row 3 after listing three
    // payments.
    void listPayments()
    {
        env.session.PageCode = 34;
        records::RecordFilter f;
        f.from = QDate(2011, 1, 1);
        f.to = QDate(2012, 12, 31);
        const records::Listing l = records::queryRecords(env.session.db(), 34, f);
        list.clear();
        // l is const, so its rows are copied into a local that addRows can take by move.
        std::vector<QStringList> rows = l.rows;
        list.addRows(std::move(rows));
        // Appended after the record rows, so it is always the last row.
        list.setTotalsRow(records::totalsRow(l.total, false));
    }

    // The totals fields: volume, water, surcharge, late fee, due.
    static QStringList totals(const TText_Dlg &d)
    {
        // Same order as stored(), so the two lists compare field by field.
        return {d.Edit9->text(), d.Edit11->text(), d.Edit10->text(), d.Edit12->text(), d.Edit6->text()};
    }
    // The same figures as the payment stores them.
    QStringList stored(qint64 mid)
    {
        // Read back from the stored payment. When this equals totals(), the figures the dialog
        // recomputed match what was charged.
        return {env.payment(mid, QStringLiteral("wa_num")), env.payment(mid, QStringLiteral("wa_money")),
                env.payment(mid, QStringLiteral("oth_money")), env.payment(mid, QStringLiteral("znj_money")),
                env.payment(mid, QStringLiteral("ys_money"))};
    }

    Env env;
    // Its shown list must stay empty in navigation: selecting the totals row shows no message.
    FakeMessenger fm;
    ReportList list;
    // CaptureOutput writes the printed receipts here; the directory is removed with the fixture.
    QTemporaryDir dir;
};

} // namespace

class TestRecordsBills : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. Every test needs the database cluster this macro checks for.
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }

    void bankPaymentAsSettled();
    void rateLateFeesAsCharged();
    void navigation();
    void paymentWithoutBills();
};

// B: bills read 2012-01-20 and 2012-02-20, settled by the bank on
// 2012-03-15; shown any day later, the late fees are those of 2012-03-15.
void TestRecordsBills::bankPaymentAsSettled()
{
    Fixture f;
    f.env.addCustomer(QStringLiteral("B001"), QStringLiteral("王五"), 0, true);
    f.env.bill(QStringLiteral("B001"), QStringLiteral("2012-01-20"), 12);
    f.env.bill(QStringLiteral("B001"), QStringLiteral("2012-02-20"), 22);
    const qint64 mid = f.env.pay(QStringLiteral("B001"), PayBy::Bank, QStringLiteral("2012-03-15 16:00:00"));
    f.listPayments();
    // The one payment is row 0; row 1 is the totals row.
    f.list.selectRow(0);
    TText_Dlg d(f.env.session, f.list);
    QVERIFY(d.LoadPaymentBills());
    const QStringList header{d.Edit2->text(), d.Edit3->text(), d.Edit17->text(), d.Edit8->text(), d.Edit7->text(),
                             d.Edit5->text(), d.Edit4->text(), d.Edit1->text()};
    // The due, 96.10, also appears in the header next to the settlement day and time.
    QCOMPARE(header, (QStringList{"B001", "王五", "张抄表", "银行代扣", "2012-03-15", "收费员", "96.10",
                                  "2012-03-15 16:00:00"}));
    // 55.00 + 21.60 + 19.50 = 96.10.
    QCOMPARE(Fixture::totals(d), (QStringList{"22", "55.00", "21.60", "19.50", "96.10"}));
    QCOMPARE(Fixture::totals(d), f.stored(mid));
    // Two bills plus the totals row. The per-bill late fees in column 8, 17.00 + 2.50, give the
    // 19.50 above.
    QCOMPARE(d.ListView2->count(), 3);
    QCOMPARE(d.ListView2->cell(0, 8), QStringLiteral("17.00"));
    QCOMPARE(d.ListView2->cell(1, 8), QStringLiteral("2.50"));
    QVERIFY(d.ListView2->isTotalsRow(2));
    QCOMPARE(d.LV_OTHER->count(), 4);
    QVERIFY(d.BitBtn1->isEnabled());
    // Every money field of the dialog is right-aligned.
    for (QLineEdit *e : {d.Edit4, d.Edit6, d.Edit9, d.Edit10, d.Edit11, d.Edit12})
        QCOMPARE(e->alignment() & Qt::AlignRight, Qt::AlignRight);

    // Printing while capture lives writes into the fixture's directory, and capture.files lists
    // what was written.
    report::CaptureOutput capture(f.dir.path());
    d.BitBtn1Click();
    QCOMPARE(capture.files.size(), 1);
    const charging::ReceiptHeader h = d.receiptHeader();
    // The receipt amount in fen: 9610 fen is the 96.10 due.
    QCOMPARE(h.Amount, Money::fromFen(9610));
    QCOMPARE(h.PayType, QStringLiteral("银行代扣"));
    // The receipt's text is checked only where the PDF-to-text tool exists. Elsewhere, the file
    // count above is the whole check on the receipt.
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::compact(testsupport::pdfText(capture.files[0]));
        for (const char *t : {"岚溪水厂收款收据", "姓名:王五", "日期:2012-03-15", "缴费方式:银行代扣", "2011-12",
                              "玖拾陆元壹角", "抄表员:张抄表", "收款员:收费员"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), qPrintable(QString::fromUtf8(t) + QStringLiteral(" in ") + text));
    }
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// Bills of 51.50 and 18.50 (water and surcharge), 36 and 5 days late at 0.50
// per mille a day: 0.93 + 0.05 = 0.98, as charged.
void TestRecordsBills::rateLateFeesAsCharged()
{
    // Late-fee kind 0 gives the rate-based fees of the comment above.
    Fixture f(0);
    f.env.addCustomer(QStringLiteral("R001"), QString(), 100);
    f.env.bill(QStringLiteral("R001"), QStringLiteral("2011-06-20"), 115);
    f.env.bill(QStringLiteral("R001"), QStringLiteral("2011-07-20"), 118);
    const qint64 mid = f.env.pay(QStringLiteral("R001"), PayBy::Cash, QStringLiteral("2011-08-15 09:30:00"));
    // This is what was charged, read before the dialog recomputes anything.
    QCOMPARE(f.env.payment(mid, QStringLiteral("znj_money")), QStringLiteral("0.98"));
    f.listPayments();
    f.list.selectRow(0);
    TText_Dlg d(f.env.session, f.list);
    QVERIFY(d.LoadPaymentBills());
    // Per-bill late fees in column 8, recomputed as of the payment day: 0.93 + 0.05 = 0.98.
    QCOMPARE(d.ListView2->cell(0, 8), QStringLiteral("0.93"));
    QCOMPARE(d.ListView2->cell(1, 8), QStringLiteral("0.05"));
    QCOMPARE(d.ListView2->cell(0, 6) , QStringLiteral("37.50"));
    // 50.00 + 20.00 + 0.98 = 70.98, equal to the stored figures below.
    QCOMPARE(Fixture::totals(d), (QStringList{"20", "50.00", "20.00", "0.98", "70.98"}));
    QCOMPARE(Fixture::totals(d), f.stored(mid));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// First, previous, next and last move through the record rows, never onto
// the totals row, and reload; nothing moves while no row is selected.
void TestRecordsBills::navigation()
{
    Fixture f;
    for (const char *u : {"N001", "N002", "N003"}) {
        const QString usernum = QString::fromLatin1(u);
        f.env.addCustomer(usernum);
        // Readings 11, 12 and 13, paid on 1, 2 and 3 March, list as rows 0 to 2. The volume shown
        // tells which payment is loaded: 12 for N002.
        f.env.bill(usernum, QStringLiteral("2012-02-20"), 10 + usernum.right(1).toInt());
        f.env.pay(usernum, PayBy::Cash, QStringLiteral("2012-03-0%1 10:00:00").arg(usernum.right(1)));
    }
    f.listPayments();
    TText_Dlg d(f.env.session, f.list);
    // The customer number field, which is empty whenever nothing is loaded.
    auto shown = [&d] { return d.Edit2->text(); };

    // With no row selected, first (5), last (12) and next (9) leave the selection at -1 and load
    // nothing.
    f.list.clearSelectionRow();
    d.SpeedButton5Click();
    d.SpeedButton12Click();
    d.SpeedButton9Click();
    QCOMPARE(f.list.currentRow(), -1);
    QCOMPARE(shown(), QString());

    f.list.selectRow(1);
    QVERIFY(d.LoadPaymentBills());
    QCOMPARE(shown(), QStringLiteral("N002"));
    QCOMPARE(d.Edit9->text(), QStringLiteral("12"));
    // Previous (8) from row 1 loads N001 with its volume 11.
    d.SpeedButton8Click();
    QCOMPARE(shown(), QStringLiteral("N001"));
    QCOMPARE(d.Edit9->text(), QStringLiteral("11"));
    // Previous on the first row stays on row 0.
    d.SpeedButton8Click();
    QCOMPARE(f.list.currentRow(), 0);
    QCOMPARE(shown(), QStringLiteral("N001"));
    // Last stops at row 2, the last payment, not at the totals row 3.
    d.SpeedButton12Click();
    QCOMPARE(f.list.currentRow(), 2);
    QCOMPARE(shown(), QStringLiteral("N003"));
    // Clearing the field first shows whether next at the last row reloads. The field stays empty,
    // so nothing moved and nothing loaded.
    d.Edit2->clear();
    d.SpeedButton9Click();
    QCOMPARE(f.list.currentRow(), 2);
    QCOMPARE(shown(), QString());
    // First (5) returns to row 0 and reloads; next (9) then moves on to N002.
    d.SpeedButton5Click();
    QCOMPARE(f.list.currentRow(), 0);
    QCOMPARE(shown(), QStringLiteral("N001"));
    d.SpeedButton9Click();
    QCOMPARE(shown(), QStringLiteral("N002"));

    // The totals row selected is no payment.
    f.list.selectRow(3);
    // LoadPaymentBills returns false, clears the header, disables printing and shows no message.
    QVERIFY(!d.LoadPaymentBills());
    QCOMPARE(shown(), QString());
    QVERIFY(!d.BitBtn1->isEnabled());
    QCOMPARE(f.fm.shown.size(), 0);
}

// A payment without paid bills shows the totals row alone and prints nothing.
void TestRecordsBills::paymentWithoutBills()
{
    Fixture f;
    f.env.addCustomer(QStringLiteral("E001"));
    // A payment row written through the owner connection, with all_money 5 but no paid bills
    // behind it.
    f.env.cat.owner().exec(QStringLiteral(
        "insert into wa_mx (usernum, username, homework, man, mnum, mdatetime, type0, znjdate, all_money) "
        "values ('E001', 'e', 'h', '收费员', 'T01', '2012-03-01 10:00:00', 0, '2012-03-01', 5)"));
    f.listPayments();
    f.list.selectRow(0);
    TText_Dlg d(f.env.session, f.list);
    QVERIFY(d.LoadPaymentBills());
    QCOMPARE(d.ListView2->count(), 1);
    QVERIFY(d.ListView2->isTotalsRow(0));
    // The figures come from the bills, not from all_money, so every one of them is zero.
    QCOMPARE(Fixture::totals(d), (QStringList{"0", "0.00", "0.00", "0.00", "0.00"}));
    report::CaptureOutput capture(f.dir.path());
    // With no bills, printing writes no file and the print button stays disabled.
    d.BitBtn1Click();
    QCOMPARE(capture.files.size(), 0);
    QVERIFY(!d.BitBtn1->isEnabled());
    // The hand-written payment is removed before the ledger check.
    f.env.cat.owner().exec(QStringLiteral("delete from wa_mx"));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// QTEST_MAIN, because the dialog's widgets need an application object.
QTEST_MAIN(TestRecordsBills)
#include "test_records_bills.moc"
