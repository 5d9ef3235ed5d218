// The correction and refund dialogs offscreen, on a records list filled as
// the records page fills it: their loads, saves, refusals, the list rows and
// totals they correct, the log rows they write, their prints, and a second
// workstation changing the record under them. Every money test ends with
// the ledger check.
#include "records_env.h"

#include "client/charging/records/exmoney_dlg.h"
#include "client/charging/records/exover_dlg.h"
#include "client/charging/records/mx_dlg.h"
#include "client/charging/records/records_page.h"
#include "client/charging/records/recordtotals.h"
#include "client/charging/records/winup_dlg.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/navigation.h"
#include "common/text.h"
#include "tests/client/foundation/report/pdftext.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace recordstest;
using testsupport::checkLedger;

namespace {

const QString kChanged = QStringLiteral("记录已被修改,请重新查询");
const QString kCrLf = QStringLiteral("\r\n");

// A catalog, the records list of a code as the page fills it, the messages.
struct Fixture {
    Env env;
    FakeMessenger fm;
    // The same list a records page would own. Each dialog gets it and is expected to rewrite its
    // rows and totals row in place, so these tests can see the effect on the list without building
    // a page.
    ReportList list;
    // CaptureOutput writes printed files into this temporary directory. The directory is removed
    // with the fixture.
    QTemporaryDir dir;

    // The columns come from shell::pageColumns(4), so the records::cell indexes the tests read
    // point at the same columns the page would fill.
    Fixture() { list.setColumns(shell::pageColumns(4)); }

    // PageCode is set on the session before the query, because the dialogs built afterwards get
    // this session. The filter spans the whole of 2012, the year of every date these tests pass,
    // so each record they make is listed.
    void listRecords(int code)
    {
        env.session.PageCode = code;
        records::RecordFilter f;
        f.from = QDate(2012, 1, 1);
        f.to = QDate(2012, 12, 31);
        fill(records::queryRecords(env.session.db(), code, f), false);
    }
    // Balances are queried with an empty filter. The balances flag makes totalsRow build the
    // totals row the way a balance list has it.
    void listBalances(int code)
    {
        env.session.PageCode = code;
        fill(records::queryBalances(env.session.db(), {}), true);
    }
    // The rows are copied because the Listing is const and addRows takes them by rvalue. The
    // totals row goes in last, and total() and captions() depend on that.
    void fill(const records::Listing &l, bool balances)
    {
        list.clear();
        std::vector<QStringList> rows = l.rows;
        list.addRows(std::move(rows));
        list.setTotalsRow(records::totalsRow(l.total, balances));
    }
    // Matches on the caption, which is the customer number, and returns the first match. It
    // returns -1 when no row has that caption. The totals row's caption is "合计:", so a customer
    // number never matches it.
    int rowOf(const QString &usernum)
    {
        for (int r = 0; r < list.count(); ++r)
            if (list.caption(r) == usernum)
                return r;
        return -1;
    }
    void select(const QString &usernum) { list.selectRow(rowOf(usernum)); }
    // Reads the amount cell of the last row, which fill made the totals row. Its format shows
    // whether a dialog rewrote it: as filled it is padded, like "   38.00", and after a dialog's
    // correction it is short, like "38.5".
    QString total() { return list.cell(list.count() - 1, records::cell::amount); }
    // The totals row is included, so a list that an undo has emptied yields just "合计:".
    QStringList captions()
    {
        QStringList out;
        for (int r = 0; r < list.count(); ++r)
            out << list.caption(r);
        return out;
    }
};

// A: a 38.00 cash payment (bill read 2012-02-25, paid 2012-03-16).
qint64 cashPayment(Env &env, const QString &usernum = QStringLiteral("A001"))
{
    // Adds the customer, bills 10 units read on 2012-02-25, and pays in cash. It returns the id
    // from pay, which tests hand to LoadPayment and compare against Edit12.
    env.addCustomer(usernum, QStringLiteral("张三"));
    env.bill(usernum, QStringLiteral("2012-02-25"), 10);
    return env.pay(usernum, PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
}

// K: deposit 300.00 and a 35.00 bill paid from the balance (265.00 left).
qint64 balancePayment(Env &env, const QString &usernum = QStringLiteral("K001"))
{
    env.addCustomer(usernum, QStringLiteral("李五"));
    // The deposit comes before the bill, so paying by Balance has funds to draw on: 300.00 - 35.00
    // = 265.00.
    env.deposit(usernum, Money::fromYuan(300));
    env.bill(usernum, QStringLiteral("2012-02-20"), 10);
    return env.pay(usernum, PayBy::Balance, QStringLiteral("2012-03-05 10:00:00"));
}

// In a QDialog, a push button that is autoDefault or default is triggered by Enter. The function
// returns false at the first such button, so true means Enter reaches no button and what Enter
// does is left to the dialog.
bool noAutoDefault(const QDialog &d)
{
    for (const QPushButton *b : d.findChildren<QPushButton *>())
        if (b->autoDefault() || b->isDefault())
            return false;
    return true;
}

} // namespace

// Each private slot is one test, and every money test ends with QNW_VERIFY_LEDGER.
// reasonLimitedToGbkBytes_data supplies the rows for reasonLimitedToGbkBytes.
class TestRecordsDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }

    void paymentCorrectedDirectly();
    void directSaveOfAChangedOrGonePayment();
    void invoiceFromCode34();
    void paymentFromTheBalanceThroughTheCatalog();
    void enterInAnAmountBoxCancels();
    void loadsClearFirst();
    void depositEditedAndDeleted();
    void depositDeductedMeanwhile();
    void paymentUndone();
    void undoRefusedOrFailing();
    void reasonLimitedToGbkBytes_data();
    void reasonLimitedToGbkBytes();
    void voucherOfACounterPaymentShowsTheCash();
    void balancePaidOut();
};

// A cash payment corrected under page code 61. The load shows the payment, an amount below the
// bills is refused, and 38.50 with an invoice is saved. The save rewrites the list row and the
// totals row and writes one log row.
void TestRecordsDialogs::paymentCorrectedDirectly()
{
    Fixture f;
    const qint64 mid = cashPayment(f.env);
    f.listRecords(61);
    f.select(QStringLiteral("A001"));
    // Before any dialog runs, the totals row is as fill padded it.
    QCOMPARE(f.total(), QStringLiteral("   38.00"));
    TWinUP_Dlg d(f.env.session, f.list);
    // Order matters: load first, then set the amount box editable, then FormShow. The field states
    // checked below are the ones after FormShow.
    QVERIFY(d.LoadPayment(mid));
    d.setAmountEditable(true);
    d.FormShow();
    QCOMPARE(d.Edit1->text(), QStringLiteral("A001"));
    QCOMPARE(d.Edit2->text(), QStringLiteral("张三"));
    QCOMPARE(d.Edit3->text(), QStringLiteral("收费员"));
    QCOMPARE(d.Edit4->text(), QStringLiteral("2012-03-16 09:00:00"));
    QCOMPARE(d.Edit5->text(), QStringLiteral("幸福路A001"));
    const QStringList amounts{d.Edit6->text(), d.Edit7->text(), d.Edit8->text(), d.Edit9->text(), d.Edit10->text(),
                              d.Edit11->text(), d.Edit15->text()};
    // The first three amounts add up to the total: 25 + 10 + 3 = 38, which is Edit10. Edit11 and
    // Edit15 also show 38. All are shown without trailing zeros.
    QCOMPARE(amounts, (QStringList{"25", "10", "3", "10", "38", "38", "38"}));
    QCOMPARE(d.Edit6->alignment() & Qt::AlignRight, Qt::AlignRight);
    QCOMPARE(d.Edit14->text(), QStringLiteral("现金缴费"));
    QCOMPARE(d.Edit12->text(), QString::number(mid));
    // For a cash payment the invoice combo is enabled and shows "否", and the invoice number stays
    // read-only until "是" is chosen. Label15 is hidden; it is shown for a payment from the
    // balance.
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("否"));
    QVERIFY(d.Edit13->isReadOnly());
    QVERIFY(!d.Edit11->isReadOnly());
    QVERIFY(d.ComboBox1->isEnabled());
    QVERIFY(!d.Label15->isVisibleTo(&d));
    QVERIFY(!d.Panel1->isEnabled());

    // Below what the counter took for the bills (38.00): the catalog refuses,
    // nothing changes and the dialog stays open.
    d.Edit11->setText(QStringLiteral("37.5"));
    // 37.5 is below the 38.00 taken for the bills, so the save is refused with an error. The
    // result staying Rejected means the dialog did not close. Payment, totals and log are all
    // untouched.
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("[实收金额]不能少于38.00元!"));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("错误"));
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(f.env.payment(mid, QStringLiteral("all_money")), QStringLiteral("38.00"));
    QCOMPARE(f.total(), QStringLiteral("   38.00"));
    QCOMPARE(f.env.log().size(), 0);
    // The recorded messages are cleared so the later check can expect none on success.
    f.fm.clear();

    d.Edit11->setText(QStringLiteral("38.5"));
    d.ComboBox1->setCurrentIndex(1);
    // The test calls the combo's change handler itself after setting the index. That handler is
    // what unlocks Edit13 for the invoice number.
    d.ComboBox1Change();
    QVERIFY(!d.Edit13->isReadOnly());
    d.Edit13->setText(QStringLiteral("00123"));
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(f.fm.shown.size(), 0);
    QCOMPARE(f.env.payment(mid, QStringLiteral("all_money")), QStringLiteral("38.50"));
    QCOMPARE(f.env.payment(mid, QStringLiteral("ispx")), QStringLiteral("1"));
    QCOMPARE(f.env.payment(mid, QStringLiteral("fa_num")), QStringLiteral("00123"));
    const int row = f.rowOf(QStringLiteral("A001"));
    // The row's amount comes back padded, while the totals row below is rewritten unpadded as
    // "38.5".
    QCOMPARE(f.list.cell(row, records::cell::amount), QStringLiteral("   38.50"));
    QCOMPARE(f.list.cell(row, records::cell::extra), QStringLiteral("00123"));
    QCOMPARE(f.total(), QStringLiteral("38.5"));
    const QList<LogRow> log = f.env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].types, QStringLiteral("退费管理"));
    QCOMPARE(log[0].doin, QStringLiteral("修改金额"));
    QCOMPARE(log[0].mnum, QStringLiteral("T01"));
    // The log lists, in order: the serial number, the customer, the invoice flag with its old
    // value, the invoice number with its old (empty) value, and the amount. The amount's new value
    // is padded and its old value is unpadded.
    QCOMPARE(log[0].texts, QStringLiteral("流水号[%1] 修改内容").arg(mid) + kCrLf + QStringLiteral("用户信息:[A001][张三]")
                               + kCrLf + QStringLiteral("开发票:是(原:否)") + kCrLf
                               + QStringLiteral("发票号:00123(原:)") + kCrLf
                               + QStringLiteral("实收款:   38.50元 (原:38元)") + kCrLf);
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// The direct save writes only what it loaded: a payment another workstation
// changed meanwhile, or one undone meanwhile, is not written.
void TestRecordsDialogs::directSaveOfAChangedOrGonePayment()
{
    Fixture f;
    const qint64 mid = cashPayment(f.env);
    f.listRecords(61);
    f.select(QStringLiteral("A001"));
    TWinUP_Dlg d(f.env.session, f.list);
    QVERIFY(d.LoadPayment(mid));
    d.setAmountEditable(true);
    // Writes the invoice fields straight into wa_mx, as another workstation would. The dialog
    // still holds its loaded values, so the save sees the change and refuses, even though only the
    // amount was edited in the dialog.
    f.env.cat.owner().exec(QStringLiteral("update wa_mx set fa_num = '777', ispx = 1 where mid = ?"), {mid});
    d.Edit11->setText(QStringLiteral("40"));
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), kChanged);
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("错误"));
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(f.env.payment(mid, QStringLiteral("all_money")), QStringLiteral("38.00"));
    QCOMPARE(f.env.payment(mid, QStringLiteral("fa_num")), QStringLiteral("777"));
    // The row keeps the text the query gave it, and the totals row keeps its padded fill.
    QCOMPARE(f.list.cell(f.rowOf(QStringLiteral("A001")), records::cell::amount), QStringLiteral("38.00"));
    QCOMPARE(f.total(), QStringLiteral("   38.00"));
    QCOMPARE(f.env.log().size(), 0);

    // Reloading picks up "777" and ispx = 1, which shows as "是". Only after this reload does the
    // next save get past the change check.
    QVERIFY(d.LoadPayment(mid));
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("是"));
    QCOMPARE(d.Edit13->text(), QStringLiteral("777"));
    // The log row cannot be written (the catalog's own insert fails): the
    // change is not written either.
    f.env.cat.owner().exec(QStringLiteral("alter table wa_record add constraint no_log check (false) not valid"));
    d.Edit11->setText(QStringLiteral("40"));
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("数据库异常错误,修改失败!"));
    QCOMPARE(f.env.payment(mid, QStringLiteral("all_money")), QStringLiteral("38.00"));
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The constraint is dropped so later log writes and the ledger check work again.
    f.env.cat.owner().exec(QStringLiteral("alter table wa_record drop constraint no_log"));
    f.env.clockAt(QStringLiteral("2012-03-20 10:00:00"));
    // Another workstation undoes the payment through exit_wmoney at the clock set just before. The
    // test requires errs "0" before it goes on.
    const ProcResult r = f.env.cat.db().callProc(
        QStringLiteral("exit_wmoney"), {QString::number(mid), QStringLiteral("李四"), QStringLiteral("T01"),
                                        QStringLiteral("2012-03-20 10:00:00"), QStringLiteral("0"), QStringLiteral("r"),
                                        QStringLiteral("38.00")});
    QCOMPARE(r.errs, QStringLiteral("0"));
    // The dialog still holds the loaded payment. Saving now finds no payment and logs nothing.
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("保存失败,收费记录不存在!"));
    QCOMPARE(f.env.log().size(), 0);
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// "发票号" (code 34): the amount read-only, the invoice flag and number
// saved and logged without an amount line, and the invoice printed.
void TestRecordsDialogs::invoiceFromCode34()
{
    Fixture f;
    const qint64 mid = cashPayment(f.env);
    // The operator name is set before printing so the invoice's payee line shows it.
    f.env.session.OperatorName = QStringLiteral("王收费");
    f.listRecords(34);
    f.select(QStringLiteral("A001"));
    TWinUP_Dlg d(f.env.session, f.list);
    // The title is set here, since the dialog's title is not changed by the calls below.
    d.setWindowTitle(QStringLiteral("修改/打印发票"));
    QVERIFY(d.LoadPayment(mid));
    d.setAmountEditable(false);
    QVERIFY(d.Edit11->isReadOnly());

    // While capture lives, prints become files in dir. files.size() counts the prints.
    report::CaptureOutput capture(f.dir.path());
    d.BitBtn5Click();
    QCOMPARE(capture.files.size(), 1);
    // The PDF text is checked only where a PDF-to-text tool is present. The document variables
    // below are checked either way.
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::compact(testsupport::pdfText(capture.files[0]));
        for (const char *t : {"日期:2012-03-16", "姓名:张三", "户号:A001", "自来水费", "应收合计", "￥38",
                              "实收合计：叁拾捌元整(38元)", "收款人:王收费", "开票单位:岚溪水厂"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), qPrintable(QString::fromUtf8(t) + QStringLiteral(" in ") + text));
    }
    const auto doc = d.invoice();
    QVERIFY(doc);
    // LNUMS and num both carry the 10 units billed.
    QCOMPARE(doc->variables().value(QStringLiteral("LONE")), std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(doc->variables().value(QStringLiteral("LNUMS")), std::optional<QString>(QStringLiteral("10")));
    QCOMPARE(doc->variables().value(QStringLiteral("num")), std::optional<QString>(QStringLiteral("10")));

    d.ComboBox1->setCurrentIndex(1);
    d.ComboBox1Change();
    d.BitBtn1Click();
    // Choosing an invoice without a number is met with an information prompt, not an error, and
    // nothing is saved.
    QCOMPARE(f.fm.lastText(), QStringLiteral("请填写发票号码"));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(f.fm.shown.last().icon, Messenger::Icon::Information);
    d.Edit13->setText(QStringLiteral("555"));
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(f.env.payment(mid, QStringLiteral("fa_num")), QStringLiteral("555"));
    QCOMPARE(f.env.payment(mid, QStringLiteral("all_money")), QStringLiteral("38.00"));
    // The totals row is rewritten as "38" even though the amount did not change.
    QCOMPARE(f.total(), QStringLiteral("38"));
    const QList<LogRow> log = f.env.log();
    QCOMPARE(log.size(), 1);
    // Under code 34 the log goes under "收费管理/修改发票", while under code 61 it goes under "退费管理/修改金额".
    // No amount line is written because the amount box was read-only.
    QCOMPARE(log[0].types, QStringLiteral("收费管理"));
    QCOMPARE(log[0].doin, QStringLiteral("修改发票"));
    QVERIFY(!log[0].texts.contains(QStringLiteral("实收款")));
    QVERIFY(log[0].texts.endsWith(QStringLiteral("发票号:555(原:)") + kCrLf));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// A payment from the balance: the invoice fields locked, an unchanged
// amount sends nothing, a changed one goes through up_inmoney_ly, a refusal
// changes nothing.
void TestRecordsDialogs::paymentFromTheBalanceThroughTheCatalog()
{
    Fixture f;
    const qint64 mid = balancePayment(f.env);
    f.listRecords(61);
    f.select(QStringLiteral("K001"));
    TWinUP_Dlg d(f.env.session, f.list);
    QVERIFY(d.LoadPayment(mid));
    d.setAmountEditable(true);
    d.FormShow();
    // For a payment from the balance, the invoice combo, the invoice number and the print button
    // are disabled, and Label15 is shown.
    QCOMPARE(d.Edit14->text(), QStringLiteral("预存扣款"));
    QVERIFY(!d.ComboBox1->isEnabled());
    QVERIFY(!d.Edit13->isEnabled());
    QVERIFY(!d.BitBtn5->isEnabled());
    QVERIFY(d.Label15->isVisibleTo(&d));

    // Saving with the amount unchanged is accepted. The balance stays 265.00, and one log row is
    // still written.
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(f.env.balance(QStringLiteral("K001")), QStringLiteral("265.00"));
    QCOMPARE(f.env.log().size(), 1);

    // Raised beyond the balance: refused, nothing else happens.
    d.setResult(0);
    QVERIFY(d.LoadPayment(mid));
    // 35.00 was paid, so 300.01 needs another 265.01 from a balance of 265.00, and the save is
    // refused.
    d.Edit11->setText(QStringLiteral("300.01"));
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("用户余额不足"));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("错误"));
    QCOMPARE(d.result(), 0);
    QCOMPARE(f.env.log().size(), 1);
    // "35" is unpadded because the first, unchanged save had already rewritten the totals row.
    QCOMPARE(f.total(), QStringLiteral("35"));

    d.Edit11->setText(QStringLiteral("30"));
    // Lowering 35 to 30 returns 5.00 to the balance: 265.00 + 5.00 = 270.00.
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(f.env.balance(QStringLiteral("K001")), QStringLiteral("270.00"));
    QCOMPARE(f.list.cell(f.rowOf(QStringLiteral("K001")), records::cell::amount), QStringLiteral("   30.00"));
    QCOMPARE(f.total(), QStringLiteral("30"));
    const QList<LogRow> log = f.env.log();
    QCOMPARE(log.size(), 2);
    // As in the cash log, the new amount is padded and the old one is not.
    QVERIFY(log[1].texts.contains(QStringLiteral("实收款:   30.00元 (原:35元)")));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// Enter in the amount box closes without saving; no button takes Enter.
void TestRecordsDialogs::enterInAnAmountBoxCancels()
{
    Fixture f;
    const qint64 mid = cashPayment(f.env);
    // A deposit for the TMX_Dlg half of this test.
    const qint64 bid = f.env.deposit(QStringLiteral("A001"), Money::fromYuan(80));
    f.listRecords(61);
    f.select(QStringLiteral("A001"));
    TWinUP_Dlg w(f.env.session, f.list);
    QVERIFY(noAutoDefault(w));
    QVERIFY(w.LoadPayment(mid));
    w.setAmountEditable(true);
    w.Edit11->setText(QStringLiteral("1"));
    // Return in Edit11 closes the dialog as Rejected, and the amount 1 is not written.
    QTest::keyClick(w.Edit11, Qt::Key_Return);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(f.env.payment(mid, QStringLiteral("all_money")), QStringLiteral("38.00"));
    // Keys other than digits and "." never reach the box.
    w.Edit11->clear();
    // The keys are typed one by one. The letter and the "-" are dropped, leaving "12.5".
    QTest::keyClicks(w.Edit11, QStringLiteral("1a2-.5"));
    QCOMPARE(w.Edit11->text(), QStringLiteral("12.5"));

    f.listRecords(42);
    f.select(QStringLiteral("A001"));
    TMX_Dlg m(f.env.session, f.list);
    QVERIFY(noAutoDefault(m));
    // The list is relisted under page code 42 and reselected before the deposit is loaded, as in
    // the deposit tests.
    QVERIFY(m.LoadDeposit(int(bid)));
    m.setMode(TMX_Dlg::Mode::Edit);
    m.Edit11->setText(QStringLiteral("10"));
    // Keypad Enter is tried here and Return above. Either way the balance stays 80.00 and no
    // message appears.
    QTest::keyClick(m.Edit11, Qt::Key_Enter);
    QCOMPARE(m.result(), int(QDialog::Rejected));
    QCOMPARE(f.env.balance(QStringLiteral("A001")), QStringLiteral("80.00"));
    QCOMPARE(f.fm.shown.size(), 0);

    // These two dialogs are only constructed, to check their buttons. Nothing is loaded into them.
    TEXMONEY_DLG x(f.env.session, f.list);
    QVERIFY(noAutoDefault(x));
    TEXOVER_Dlg o(f.env.session, f.list);
    QVERIFY(noAutoDefault(o));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// A load empties every field first; nothing works on a failed load.
void TestRecordsDialogs::loadsClearFirst()
{
    Fixture f;
    const qint64 mid = cashPayment(f.env);
    const qint64 bid = f.env.deposit(QStringLiteral("A001"), Money::fromYuan(80));
    f.listRecords(61);
    f.select(QStringLiteral("A001"));
    TWinUP_Dlg w(f.env.session, f.list);
    QVERIFY(w.LoadPayment(mid));
    // A failed load right after a good one shows its error and empties the fields filled by the
    // first load.
    QVERIFY(!w.LoadPayment(999999));
    QCOMPARE(f.fm.lastText(), QStringLiteral("你选择的收费记录不存在!"));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("错误"));
    for (QLineEdit *e : {w.Edit1, w.Edit6, w.Edit11, w.Edit13, w.Edit14, w.Edit15})
        QCOMPARE(e->text(), QString());
    // Edit12 keeps the id that was asked for, even though the load failed.
    QCOMPARE(w.Edit12->text(), QStringLiteral("999999"));
    w.BitBtn1Click();
    report::CaptureOutput capture(f.dir.path());
    // Printing after the failed load produces no file.
    w.BitBtn5Click();
    QCOMPARE(capture.files.size(), 0);

    TMX_Dlg m(f.env.session, f.list);
    QVERIFY(m.LoadDeposit(int(bid)));
    QVERIFY(!m.LoadDeposit(999999));
    QCOMPARE(f.fm.lastText(), QStringLiteral("你选择的存款记录不存在!"));
    QCOMPARE(m.Edit1->text(), QString());
    QCOMPARE(m.Edit8->text(), QString());

    TEXMONEY_DLG x(f.env.session, f.list);
    QVERIFY(x.LoadPayment(int(mid)));
    // The reason is filled before the failed load, to show that the load clears it too.
    x.Memo1->setPlainText(QStringLiteral("原因"));
    QVERIFY(!x.LoadPayment(999999));
    QCOMPARE(x.Edit11->text(), QString());
    QCOMPARE(x.Memo1->toPlainText(), QString());
    // The message count is taken here. Clicking after the failed load must add no message, not
    // even the blank-reason prompt, and must create no refund.
    const int before = f.fm.shown.size();
    x.BitBtn1Click();
    QCOMPARE(f.fm.shown.size(), before);
    QCOMPARE(f.env.refunds().size(), 0);
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// A deposit of 300 of which 200.00 was deducted (balance 100): lowering it
// to 150 is refused before the call, to 200 passes (balance 0.00),
// deleting it is refused before the call; an unused deposit is deleted.
void TestRecordsDialogs::depositEditedAndDeleted()
{
    Fixture f;
    f.env.addCustomer(QStringLiteral("D001"), QStringLiteral("周八"));
    const qint64 bid = f.env.deposit(QStringLiteral("D001"), Money::fromYuan(300));
    f.env.bill(QStringLiteral("D001"), QStringLiteral("2012-01-20"), 60);
    f.env.pay(QStringLiteral("D001"), PayBy::Balance, QStringLiteral("2012-02-05 10:00:00"));
    // The invoice number is set on the deposit directly, so the dialog shows "9001" and the log
    // can give it as the old value.
    f.env.cat.owner().exec(QStringLiteral("update na_cbna set fa_num = '9001' where bid = ?"), {bid});
    f.env.addCustomer(QStringLiteral("E001"), QStringLiteral("吴九"));
    // An unused deposit of 40 at its own time, deleted at the end.
    const qint64 unused = f.env.deposit(QStringLiteral("E001"), Money::fromYuan(40), QStringLiteral("2012-02-06 09:00:00"));
    f.listRecords(42);
    // 300 + 40 = 340, padded as filled.
    QCOMPARE(f.total(), QStringLiteral("  340.00"));
    f.select(QStringLiteral("D001"));
    // The database user the client connects as. reachable grants or revokes the catalog functions
    // for it.
    const QString role = f.env.cat.params().user;
    // While the catalog's functions cannot be reached, only a refusal made
    // before calling them shows its own message.
    auto reachable = [&](bool on) {
        // With the functions revoked, any call to them fails. A message that still appears must
        // therefore come from a check made before the call.
        f.env.cat.owner().exec(
            QStringLiteral("%1 execute on function up_inmoney(text, text, text, text, text, text, text), "
                           "del_inmoney(text, text, text, text, text) %2 %3")
                .arg(on ? QStringLiteral("grant") : QStringLiteral("revoke"),
                     on ? QStringLiteral("to") : QStringLiteral("from"), role));
    };

    TMX_Dlg d(f.env.session, f.list);
    QVERIFY(d.LoadDeposit(int(bid)));
    d.setMode(TMX_Dlg::Mode::Edit);
    // Edit mode: the edit panel, BitBtn1 and BitBtn4 are shown and the delete button BitBtn3 is
    // hidden. Delete mode below turns each of these around.
    QCOMPARE(d.windowTitle(), QStringLiteral("预存金额修改"));
    QVERIFY(d.Panel3->isEnabled());
    QVERIFY(d.BitBtn1->isVisibleTo(&d));
    QVERIFY(d.BitBtn4->isVisibleTo(&d));
    QVERIFY(!d.BitBtn3->isVisibleTo(&d));
    const QStringList shown{d.Edit1->text(), d.Edit2->text(), d.Edit3->text(), d.Edit4->text(), d.Edit5->text(),
                            d.Edit7->text(), d.Edit8->text(), d.Edit11->text(), d.Edit6->text(), d.Edit13->text()};
    // Edit8 is the balance left: 300 - 200 = 100. Edit11 and Edit6 both start at the deposit, 300.
    QCOMPARE(shown, (QStringList{"D001", "周八", "收费员", "2012-01-05 09:00:00", "幸福路D001", "138D001", "100", "300",
                                 "300", "9001"}));

    reachable(false);
    // Lowering to 150 takes 150 back from a balance of 100, leaving -50. The dialog refuses by its
    // own check, since the functions cannot be reached.
    d.Edit11->setText(QStringLiteral("150"));
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费."));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("错误"));
    QCOMPARE(d.result(), 0);
    reachable(true);

    d.Edit11->setText(QStringLiteral("200"));
    d.Edit13->setText(QStringLiteral("9002"));
    // Lowering to 200 takes back 100: 100 - 100 = 0.00. The message gives the new balance.
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(f.fm.lastText(), QStringLiteral("修改完成,[周八]的预存款余额变为:0.00"));
    QCOMPARE(f.env.balance(QStringLiteral("D001")), QStringLiteral("0.00"));
    QCOMPARE(f.env.value(QStringLiteral("select bmoney::text || '/' || fa_num from na_cbna where bid = ?"), {bid}),
             QStringLiteral("200.00/9002"));
    const int row = f.rowOf(QStringLiteral("D001"));
    QCOMPARE(f.list.cell(row, records::cell::amount), QStringLiteral("200.00"));
    QCOMPARE(f.list.cell(row, records::cell::extra), QStringLiteral("9002"));
    // 200 + 40 = 240, unpadded after the rewrite.
    QCOMPARE(f.total(), QStringLiteral("240"));
    QList<LogRow> log = f.env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].types, QStringLiteral("预存管理"));
    QCOMPARE(log[0].doin, QStringLiteral("预存修改"));
    // Unlike the payment logs, the last line here has no trailing CRLF.
    QCOMPARE(log[0].texts, QStringLiteral("[流水号:%1]修改内容:").arg(bid) + kCrLf + QStringLiteral("用户名:周八(D001)")
                               + kCrLf + QStringLiteral("发票号:9002 (原:9001)") + kCrLf
                               + QStringLiteral("本次存款:200.00 (原:300)") + kCrLf
                               + QStringLiteral("预存余额:0.00元  (原:100元)"));
    // checkLedger returns a result that is checked here in the middle of the test.
    // QNW_VERIFY_LEDGER checks again at the end.
    QVERIFY(checkLedger(f.env.cat.db()));

    // Delete mode: the deposit of 200 is used up.
    d.setResult(0);
    QVERIFY(d.LoadDeposit(int(bid)));
    d.setMode(TMX_Dlg::Mode::Delete);
    QCOMPARE(d.windowTitle(), QStringLiteral("删除本次存款记录"));
    QVERIFY(!d.Panel3->isEnabled());
    QVERIFY(!d.BitBtn1->isVisibleTo(&d));
    QVERIFY(!d.BitBtn4->isVisibleTo(&d));
    QVERIFY(d.BitBtn3->isVisibleTo(&d));
    // A queued No answers the confirmation, so nothing is deleted and the result stays 0.
    f.fm.answers << Messenger::No;
    d.BitBtn3Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("你确定要删除此记录吗?"));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(d.result(), 0);
    reachable(false);
    d.BitBtn3Click();
    // Deleting 200 from a balance of 0.00 is refused by the dialog's own check, because the
    // functions are still revoked.
    QCOMPARE(f.fm.lastText(), QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费,不能删除."));
    reachable(true);
    // Both deposits are still present.
    QCOMPARE(f.env.count(QStringLiteral("na_cbna")), 2);

    // The unused one goes: its row leaves the list, the total drops.
    f.select(QStringLiteral("E001"));
    QVERIFY(d.LoadDeposit(int(unused)));
    d.setMode(TMX_Dlg::Mode::Delete);
    d.BitBtn3Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(f.fm.lastText(), QStringLiteral("删除完成,[吴九]的预存款余额变为:0.00"));
    // E001's row leaves the list and only D001 and the totals row remain: 240 - 40 = 200.
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("D001"), QStringLiteral("合计:")}));
    QCOMPARE(f.total(), QStringLiteral("200"));
    log = f.env.log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[1].doin, QStringLiteral("预存删除"));
    QCOMPARE(log[1].texts, QStringLiteral("[流水号:%1]删除预存款:").arg(unused) + kCrLf + QStringLiteral("发票号:")
                               + kCrLf + QStringLiteral("存款金额:40") + kCrLf
                               + QStringLiteral("预存余额:0.00元  (原:40元)"));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// 35.00 deducted, the dialog shows 265; another workstation deducts 200.00;
// lowering the deposit by 100 is refused by the catalog: 65.00 stays, no
// log row.
void TestRecordsDialogs::depositDeductedMeanwhile()
{
    Fixture f;
    balancePayment(f.env, QStringLiteral("K001"));
    // balancePayment makes the only deposit, so this query finds its bid.
    const qint64 bid = f.env.value(QStringLiteral("select bid from na_cbna")).toLongLong();
    f.listRecords(42);
    f.select(QStringLiteral("K001"));
    TMX_Dlg d(f.env.session, f.list);
    QVERIFY(d.LoadDeposit(int(bid)));
    d.setMode(TMX_Dlg::Mode::Edit);
    // 300 - 35 = 265, as the dialog loaded it.
    QCOMPARE(d.Edit8->text(), QStringLiteral("265"));

    f.env.bill(QStringLiteral("K001"), QStringLiteral("2012-03-20"), 70);
    // A 70-unit bill paid from the balance takes 200.00, leaving 65.00.
    f.env.pay(QStringLiteral("K001"), PayBy::Balance, QStringLiteral("2012-03-25 10:00:00"));
    QCOMPARE(f.env.balance(QStringLiteral("K001")), QStringLiteral("65.00"));

    // Lowering 300 to 200 passes the dialog's own check against the 265 it loaded (265 - 100 =
    // 165). The catalog, holding 65.00, refuses because 65 - 100 < 0.
    d.Edit11->setText(QStringLiteral("200"));
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费."));
    QCOMPARE(d.result(), 0);
    QCOMPARE(f.env.balance(QStringLiteral("K001")), QStringLiteral("65.00"));
    QCOMPARE(f.env.log().size(), 0);
    // The totals row keeps its padded fill because nothing was saved.
    QCOMPARE(f.total(), QStringLiteral("  300.00"));

    // The deposit invoice prints the amount in the box.
    report::CaptureOutput capture(f.dir.path());
    // The deposit invoice prints the 200 in the box, not the stored 300.
    d.BitBtn4Click();
    QCOMPARE(capture.files.size(), 1);
    const auto doc = d.invoice();
    QCOMPARE(doc->variables().value(QStringLiteral("LV_MONEYSS")),
             std::optional<QString>(QStringLiteral("贰佰元整(200.00元)")));
    QCOMPARE(doc->variables().value(QStringLiteral("MONEYSS")), std::optional<QString>(QStringLiteral("200.00元")));
    QCOMPARE(doc->variables().value(QStringLiteral("mans")), std::optional<QString>(QStringLiteral("收费员")));
    // The text is set directly, bypassing typing. Printing is refused with a message and the file
    // count stays 1.
    d.Edit11->setText(QStringLiteral("1.2.3"));
    d.BitBtn4Click();
    QCOMPARE(capture.files.size(), 1);
    QCOMPARE(f.fm.lastText(), QStringLiteral("填写的[本次存款]金额不正确."));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

void TestRecordsDialogs::paymentUndone()
{
    Fixture f;
    const qint64 cash = cashPayment(f.env);
    const qint64 fromBalance = balancePayment(f.env);
    f.listRecords(61);
    // K001 is listed ahead of A001.
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("K001"), QStringLiteral("A001"), QStringLiteral("合计:")}));
    f.select(QStringLiteral("A001"));
    TEXMONEY_DLG d(f.env.session, f.list);
    QVERIFY(d.LoadPayment(int(cash)));
    const QStringList shown{d.Edit6->text(), d.Edit7->text(), d.Edit8->text(), d.Edit9->text(), d.Edit10->text(),
                            d.Edit11->text(), d.Edit14->text()};
    // Here the amounts carry their units, and Edit9 is in "方".
    QCOMPARE(shown, (QStringList{"25元", "10元", "3元", "10方", "38元", "38元", "现金缴费"}));
    QCOMPARE(d.Edit11->alignment() & Qt::AlignRight, Qt::AlignRight);

    // An empty reason and one of only blanks and a tab are both refused with the same prompt.
    for (const char *blank : {"", " \t "}) {
        d.Memo1->setPlainText(QString::fromLatin1(blank));
        d.BitBtn1Click();
        QCOMPARE(f.fm.lastText(), QStringLiteral("请填写[退费原因]!"));
        QCOMPARE(f.fm.shown.last().caption, QStringLiteral("提示"));
    }
    // The apostrophe is stored exactly as typed, as checked against refunds[0].texts below.
    const QString reason = QStringLiteral("客户'重复缴费");
    d.Memo1->setPlainText(reason);
    // No to the confirmation leaves no refund.
    f.fm.answers << Messenger::No;
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("退还水费,是否已收到客户确认回条?"));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("提问"));
    QCOMPARE(f.env.refunds().size(), 0);

    // The operator name has spaces at both ends. The refund's man field gets it trimmed.
    f.env.session.OperatorName = QStringLiteral(" 李四 ");
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QList<Refund> refunds = f.env.refunds();
    QCOMPARE(refunds.size(), 1);
    // A cash undo is stored with type0 0 and one from the balance with type0 1. Undoing writes a
    // refund row and no log row.
    QCOMPARE(refunds[0].type0, 0);
    QCOMPARE(refunds[0].bmoney, QStringLiteral("38.00"));
    QCOMPARE(refunds[0].texts, reason);
    QCOMPARE(refunds[0].man, QStringLiteral("李四"));
    // A001's row leaves the list, and the total falls to K001's 35.
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("K001"), QStringLiteral("合计:")}));
    QCOMPARE(f.total(), QStringLiteral("35"));
    QCOMPARE(f.env.log().size(), 0);

    // A payment from the balance goes through exit_inmoney.
    d.setResult(0);
    f.select(QStringLiteral("K001"));
    // The same dialog is reused. LoadPayment empties the reason left from the cash undo.
    QVERIFY(d.LoadPayment(int(fromBalance)));
    QCOMPARE(d.Memo1->toPlainText(), QString());
    d.Memo1->setPlainText(QStringLiteral("多扣"));
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    refunds = f.env.refunds();
    QCOMPARE(refunds.size(), 2);
    QCOMPARE(refunds[1].type0, 1);
    // The 35.00 goes back: 265.00 + 35.00 = 300.00.
    QCOMPARE(f.env.balance(QStringLiteral("K001")), QStringLiteral("300.00"));
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("合计:")}));
    QCOMPARE(f.total(), QStringLiteral("0"));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

void TestRecordsDialogs::undoRefusedOrFailing()
{
    Fixture f;
    const qint64 cash = cashPayment(f.env);
    f.listRecords(61);
    f.select(QStringLiteral("A001"));
    TEXMONEY_DLG d(f.env.session, f.list);
    QVERIFY(d.LoadPayment(int(cash)));
    d.Memo1->setPlainText(QStringLiteral("r"));
    // Another workstation corrected the amount meanwhile.
    f.env.cat.owner().exec(QStringLiteral("update wa_mx set all_money = 37 where mid = ?"), {cash});
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), kChanged);
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("错误"));
    QCOMPARE(d.result(), 0);
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("A001"), QStringLiteral("合计:")}));
    QCOMPARE(f.env.refunds().size(), 0);

    // The reload reads 37 and empties the reason, so the reason is typed again.
    QVERIFY(d.LoadPayment(int(cash)));
    d.Memo1->setPlainText(QStringLiteral("r"));
    // With exit_wmoney revoked the call fails, and the dialog shows its generic data error while
    // the row stays.
    f.env.cat.owner().exec(QStringLiteral("revoke execute on function exit_wmoney(text, text, text, text, text, text, "
                                          "text) from %1").arg(f.env.cat.params().user));
    d.BitBtn1Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("数据错误!请重新查询."));
    QCOMPARE(f.fm.shown.last().caption, QStringLiteral("错误"));
    QCOMPARE(d.result(), 0);
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("A001"), QStringLiteral("合计:")}));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

void TestRecordsDialogs::reasonLimitedToGbkBytes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // 100 Han characters at 2 GBK bytes each make exactly 200 bytes, which fits.
    const QString han100 = QString(100, QChar(0x6C34)); // 水
    QTest::newRow("fits") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("100 characters") << han100 << han100;
    // The 101st character would need bytes 201 and 202, so it is cut.
    QTest::newRow("101 characters") << han100 + QStringLiteral("水") << han100;
    // 199 + 2 = 201 bytes, so the whole character goes. It is not replaced by anything.
    QTest::newRow("199 ASCII and one character") << QString(199, u'a') + QStringLiteral("水") << QString(199, u'a');
    // The first "a" is byte 200 and is kept. The "b" would be byte 201.
    QTest::newRow("199 ASCII and two") << QString(199, u'a') + QStringLiteral("ab") << QString(199, u'a') + u'a';
    // Outside GBK: one byte ("?"), never half a pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji is outside GBK, counted as one byte, and is a surrogate pair in QString. 199 + 1 =
    // 200 keeps the first whole, and the second goes whole.
    QTest::newRow("a pair at the end") << QString(199, u'a') + emoji + emoji << QString(199, u'a') + emoji;
}

// The undo's reason: typed or pasted, cut after the last whole character
// that fits in 200 GBK bytes.
void TestRecordsDialogs::reasonLimitedToGbkBytes()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    // The cut is checked directly first, and then through the memo, which applies the same limit
    // to inserted text.
    QCOMPARE(records::cutToGbkLength(typed, records::kReasonBytes), kept);
    QVERIFY(text::gbkLength(kept) <= records::kReasonBytes);
    Fixture f;
    TEXMONEY_DLG d(f.env.session, f.list);
    // Inserted as a paste would be. The memo applies the cut to it.
    d.Memo1->insertPlainText(typed);
    QCOMPARE(d.Memo1->toPlainText(), kept);
    // Typing on at the end: a letter goes in while a byte is left.
    QTest::keyClicks(d.Memo1, QStringLiteral("z"));
    // "z" is one byte, so it is appended only while the kept text is under 200 bytes: "abc"
    // becomes "abcz", while 100 Han characters stay as they are.
    QCOMPARE(d.Memo1->toPlainText(),
             text::gbkLength(kept) < records::kReasonBytes ? kept + QStringLiteral("z") : kept);
}

// A counter payment that took 10.00 from the balance: the voucher tells the
// cash handed back, in words and in figures.
void TestRecordsDialogs::voucherOfACounterPaymentShowsTheCash()
{
    Fixture f;
    f.env.addCustomer(QStringLiteral("M001"), QStringLiteral("张三"));
    f.env.deposit(QStringLiteral("M001"), Money::fromYuan(10));
    f.env.bill(QStringLiteral("M001"), QStringLiteral("2012-01-20"), 15);
    // Paid in cash after the 10.00 deposit, with 10.00 of the bill taken from the balance.
    const qint64 mid = f.env.pay(QStringLiteral("M001"), PayBy::Cash, QStringLiteral("2012-02-05 10:00:00"));
    f.listRecords(61);
    f.select(QStringLiteral("M001"));
    TEXMONEY_DLG d(f.env.session, f.list);
    QVERIFY(d.LoadPayment(int(mid)));
    QCOMPARE(d.Edit11->text(), QStringLiteral("51.5元"));
    // Edit11 shows the whole 51.5. The refunded amount is 4150 fen: 51.50 - 10.00 taken from the
    // balance = 41.50.
    QCOMPARE(d.refundedAmount(), Money::fromFen(4150));
    report::CaptureOutput capture(f.dir.path());
    d.Button_printClick();
    QCOMPARE(capture.files.size(), 1);
    const auto doc = d.voucher();
    // The voucher gives the amount in words in MONEYS and in figures, in parentheses, in LMM.
    QCOMPARE(doc->variables().value(QStringLiteral("MONEYS")), std::optional<QString>(QStringLiteral("肆拾壹元伍角")));
    QCOMPARE(doc->variables().value(QStringLiteral("LMM")), std::optional<QString>(QStringLiteral("(41.5元)")));
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::compact(testsupport::pdfText(capture.files[0]));
        for (const char *t : {"岚溪水厂退款单据", "今退还张三（户号:M001）交来的水费及附加费款,", "合计:肆拾壹元伍角(41.5元)",
                              "用户签名:"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), qPrintable(QString::fromUtf8(t) + QStringLiteral(" in ") + text));
    }
    // Printing the voucher creates no refund.
    QCOMPARE(f.env.refunds().size(), 0);
}

// Q: a balance of 50.00 paid out from the balance list.
void TestRecordsDialogs::balancePaidOut()
{
    Fixture f;
    f.env.addCustomer(QStringLiteral("Q001"), QStringLiteral("钱七"));
    f.env.deposit(QStringLiteral("Q001"), Money::fromYuan(50));
    f.env.addCustomer(QStringLiteral("D001"), QStringLiteral("周八"));
    // A second customer whose row stays on the list after the pay-out.
    f.env.deposit(QStringLiteral("D001"), Money::fromYuan(1000));
    f.listBalances(62);
    // D001 is listed ahead of Q001.
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("D001"), QStringLiteral("Q001"), QStringLiteral("合计:")}));
    f.select(QStringLiteral("Q001"));
    TEXOVER_Dlg d(f.env.session, f.list);
    // No id is passed: the customer comes from the list's selected row.
    QVERIFY(d.LoadFromBalanceList());
    QCOMPARE(d.Edit1->text(), QStringLiteral("Q001"));
    QCOMPARE(d.Edit2->text(), QStringLiteral("钱七"));
    QCOMPARE(d.Edit3->text(), QStringLiteral("WQ001"));
    QCOMPARE(d.Edit4->text(), QStringLiteral("138Q001"));
    QCOMPARE(d.Edit5->text(), QStringLiteral("幸福路Q001"));
    QCOMPARE(d.Edit6->text(), QStringLiteral("50.00元"));
    QCOMPARE(d.Edit7->text(), QStringLiteral("李四"));

    report::CaptureOutput capture(f.dir.path());
    // The voucher can be printed before the pay-out. Its words and figures are the 50.00 balance.
    d.BitBtn1Click();
    QCOMPARE(capture.files.size(), 1);
    const auto doc = d.voucher();
    QCOMPARE(doc->variables().value(QStringLiteral("MONEYS")), std::optional<QString>(QStringLiteral("伍拾元整")));
    QCOMPARE(doc->variables().value(QStringLiteral("LMM")), std::optional<QString>(QStringLiteral("(50.00元)")));
    if (testsupport::havePdfToText()) {
        const QString text = testsupport::compact(testsupport::pdfText(capture.files[0]));
        QVERIFY2(text.contains(QStringLiteral("今退还钱七（户号:Q001）交来的水费预存款，")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("合计:伍拾元整(50.00元)")), qPrintable(text));
    }

    // Without a reason, the prompt is shown. With a reason and a queued No, nothing is refunded.
    d.BitBtn2Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("请填写[退费原因]!"));
    d.Memo1->setPlainText(QStringLiteral("销户"));
    f.fm.answers << Messenger::No;
    d.BitBtn2Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("你确定退还用户预存额吗(不可恢复)?"));
    QCOMPARE(f.env.refunds().size(), 0);
    d.BitBtn2Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const QList<Refund> refunds = f.env.refunds();
    QCOMPARE(refunds.size(), 1);
    // A balance pay-out is stored with type0 99, next to 0 and 1 for the undo dialog.
    QCOMPARE(refunds[0].type0, 99);
    QCOMPARE(refunds[0].bmoney, QStringLiteral("50.00"));
    QCOMPARE(refunds[0].texts, QStringLiteral("销户"));
    QCOMPARE(f.env.balance(QStringLiteral("Q001")), QStringLiteral("0.00"));
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("D001"), QStringLiteral("合计:")}));
    // Q001's row leaves the list, and the total is D001's 1000.
    QCOMPARE(f.total(), QStringLiteral("1000"));
    QVERIFY(checkLedger(f.env.cat.db()));

    // The reason stays for the next customer; a balance changed since the
    // list is refused; a database failure is said.
    d.setResult(0);
    f.select(QStringLiteral("D001"));
    QVERIFY(d.LoadFromBalanceList());
    QCOMPARE(d.Memo1->toPlainText(), QStringLiteral("销户"));
    // One fen makes the balance 1000.01, which differs from the 1000.00 listed, so the pay-out is
    // refused.
    f.env.deposit(QStringLiteral("D001"), Money::fromFen(1));
    d.BitBtn2Click();
    QCOMPARE(f.fm.lastText(), kChanged);
    QCOMPARE(d.result(), 0);
    // With end_inwmoney revoked, the call fails. The row stays, and the balance is still 1000.01.
    f.env.cat.owner().exec(QStringLiteral("revoke execute on function end_inwmoney(text, text, text, text, text, text, "
                                          "text, text) from %1").arg(f.env.cat.params().user));
    d.BitBtn2Click();
    QCOMPARE(f.fm.lastText(), QStringLiteral("数据库异常错误!"));
    QCOMPARE(f.captions(), (QStringList{QStringLiteral("D001"), QStringLiteral("合计:")}));
    QCOMPARE(f.env.balance(QStringLiteral("D001")), QStringLiteral("1000.01"));
    QNW_VERIFY_LEDGER(f.env.cat.db());
}

// QTEST_MAIN builds the application object the widgets need and runs the slots. The .moc include
// is there because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestRecordsDialogs)
#include "test_records_dialogs.moc"
