// The receipt and the invoice of a bill sheet: their variables, and the
// prints as pdftotext reads them back.
#include "charging_env.h"

#include "client/charging/billsheet.h"
#include "client/charging/receipt.h"
#include "client/foundation/report/reportoutput.h"
#include "tests/client/foundation/report/pdftext.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace chargetest;
using namespace charging;
using testsupport::compact;
using testsupport::squeezed;

namespace {

// Parses a decimal literal into Money and dereferences the result without a check, so callers pass
// only texts that parse, such as "54.00" or "41.6".
Money yuan(const char *text)
{
    return *Money::parse(QString::fromLatin1(text));
}

// Looks a report variable up by name and turns an absent one into "<unset>". A missing variable
// therefore fails the QCOMPARE with a readable value instead of matching an expected empty string.
QString variable(const report::ReportDocument &doc, const QString &name)
{
    return doc.variables().value(name).value_or(QStringLiteral("<unset>"));
}

// Builds the header the counter would fill in. The names carry apostrophes so the tests can see
// that quotes reach the print unchanged. Amount and Reader come from the sheet, and the pay type
// is the one for a zero balance.
ReceiptHeader counterHeader(const BillSheet &sheet)
{
    ReceiptHeader h;
    h.UnitName = QStringLiteral("岚溪水厂");
    h.CustomerNum = QStringLiteral("C0001");
    h.CustomerName = QStringLiteral("O'Neil王");
    h.Amount = sheet.Totals.Due;
    h.Collector = QStringLiteral("李'四");
    h.Reader = sheet.Reader;
    // A zero balance gives the cash text, as payTypes checks.
    h.PayType = CounterPayType(Money());
    return h;
}

} // namespace

class TestReceipt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void payTypes();
    void receiptVariables();
    void receiptPrinted();
    void receiptOfARecordedPayment();
    void invoiceVariables();
    void invoicePrinted();
    void nothingWithoutABill();

private:
    // Set once in initTestCase. Tests that read printed text back skip when it is false, or stop
    // after their variable checks.
    bool m_pdf = false;
};

void TestReceipt::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
    // Probed once per run, not in every test that prints.
    m_pdf = testsupport::havePdfToText();
}

void TestReceipt::payTypes()
{
    // Zero and negative balances both give the cash text. Any positive amount, even one fen, gives
    // the deduction text.
    QCOMPARE(CounterPayType(Money()), QStringLiteral("现金收费"));
    QCOMPARE(CounterPayType(Money::fromFen(-500)), QStringLiteral("现金收费"));
    QCOMPARE(CounterPayType(Money::fromFen(1)), QStringLiteral("预存扣款"));
}

void TestReceipt::receiptVariables()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addBC(QStringLiteral("C0001"), R2());
    // The sheet is loaded as of a fixed day, so the late fees in the rows below are the same on
    // every run.
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-15"));
    const report::ReportDocument doc = ReceiptDocument(counterHeader(s), BuildReceiptRows(s));
    QCOMPARE(variable(doc, QStringLiteral("TITLEX")), QStringLiteral("岚溪水厂"));
    QCOMPARE(variable(doc, QStringLiteral("MNUM")), QStringLiteral("C0001"));
    // Printed as given: no quotes around, an apostrophe once.
    QCOMPARE(variable(doc, QStringLiteral("mname")), QStringLiteral("O'Neil王"));
    QCOMPARE(variable(doc, QStringLiteral("MANS")), QStringLiteral("李'四"));
    // The total of the two bill rows: 52.43 + 18.55 = 70.98, which is sheet.Totals.Due via
    // h.Amount, in words and in digits.
    QCOMPARE(variable(doc, QStringLiteral("MONEYSS")), QStringLiteral("柒拾元玖角捌分"));
    QCOMPARE(variable(doc, QStringLiteral("MYDY")), QStringLiteral("70.98"));
    QCOMPARE(variable(doc, QStringLiteral("MXX")), QStringLiteral("现金收费"));
    QCOMPARE(variable(doc, QStringLiteral("worker")), QStringLiteral("抄表C0001"));
    // With no PaymentTime in the header no date variable is set. receiptOfARecordedPayment sees
    // DATEX once a payment time is given.
    QVERIFY(!doc.variables().contains(QStringLiteral("dateX")));
    // Three rows: the opening reading line (printed as "2011-05 100") and then the two bills.
    QCOMPARE(doc.rows()->count(), 3);
    QCOMPARE(doc.rows()->value(1, QStringLiteral("CELL1")).value_or(QString()), QStringLiteral("2011-06"));
    QCOMPARE(doc.rows()->value(1, QStringLiteral("CELL8")).value_or(QString()), QStringLiteral("52.43"));
    QCOMPARE(doc.rows()->value(2, QStringLiteral("CELL7")).value_or(QString()), QStringLiteral("0.05"));
}

void TestReceipt::receiptPrinted()
{
    if (!m_pdf)
        QSKIP("pdftotext (poppler-utils) is not installed: scripts/setup installs it");
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addBC(QStringLiteral("C0001"), R2());
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-15"));
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    ReceiptHeader h = counterHeader(s);
    // The pay type for a positive balance replaces the cash one, so the print must show that text
    // without quotes around it (checked at the end).
    h.PayType = CounterPayType(Money::fromYuan(10));
    QVERIFY(PrintReceipt(s, h));
    QCOMPARE(capture.files.size(), 1);
    QCOMPARE(capture.pageCounts[0], 1);
    const QString text = squeezed(testsupport::pdfText(capture.files[0]));
    // The header has no payment time, so the printed date is today's.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Row arithmetic as printed: 15 × 2.50 = 37.50, and 37.50 + 14.00 + 0.93 = 52.43; 5 × 2.50 =
    // 12.50, and 12.50 + 6.00 + 0.05 = 18.55.
    for (const QString &want :
         {QStringLiteral("岚溪水厂收款收据"), QStringLiteral("姓名:O'Neil王(户号:C0001 )"), QStringLiteral("日期:") + today,
          QStringLiteral("缴费方式:预存扣款"), QStringLiteral("月份 抄见读数 使用方量 单价(元) 金额(元) 附加费(元) 滞纳金(元) 小计(元)"),
          QStringLiteral("2011-05 100"), QStringLiteral("2011-06 115 15 2.50 37.50 14.00 0.93 52.43"),
          QStringLiteral("2011-07 118 5 2.50 12.50 6.00 0.05 18.55"), QStringLiteral("合计：柒拾元玖角捌分"),
          QStringLiteral("￥70.98"), QStringLiteral("抄表员:抄表C0001 收款员:李'四 岚溪水厂")})
        QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral("\n---\n") + text));
    // No doubled apostrophe anywhere: names and the collector print as given.
    QVERIFY(!text.contains(QStringLiteral("''")));
    QVERIFY(!text.contains(QStringLiteral("'预存扣款'")));
}

void TestReceipt::receiptOfARecordedPayment()
{
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addA(QStringLiteral("C0001"), R1());
    testsupport::seed::PaymentSpec pay;
    pay.time = QStringLiteral("2011-08-15 09:30:00");
    // The seeded payment is timed 09:30 on the sheet's day. Its mid is returned so the paid bills
    // can be read back.
    const qint64 mid = testsupport::seed::payUnpaidBills(env.owner(), QStringLiteral("C0001"), pay);
    // Reloads the bills of that payment as of the same day. The late fee is then 2.50, and 37.50 +
    // 14.00 + 2.50 = 54.00.
    const BillSheet s = LoadPaymentBills(env.db(), mid, QStringLiteral("2011-08-15"));
    QCOMPARE(s.Totals.Due, yuan("54.00"));
    ReceiptHeader h = counterHeader(s);
    h.Amount = yuan("54.00");
    h.PayType = QStringLiteral("现金收费");
    h.PaymentTime = QStringLiteral("2011-08-15 09:30:00");
    const report::ReportDocument doc = ReceiptDocument(h, BuildReceiptRows(s));
    // DATEX is taken from PaymentTime, not from today.
    QCOMPARE(variable(doc, QStringLiteral("DATEX")), QStringLiteral("2011-08-15"));
    // A whole-yuan amount is written in words ending in the whole-yuan mark, with no 角 or 分 part.
    QCOMPARE(variable(doc, QStringLiteral("MONEYSS")), QStringLiteral("伍拾肆元整"));
    QVERIFY(testsupport::checkLedger(env.db()));
    // Without pdftotext the variable and ledger checks above still run, and only the print is left
    // out.
    if (!m_pdf)
        return;
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    QVERIFY(PrintReceipt(s, h));
    const QString text = squeezed(testsupport::pdfText(capture.files[0]));
    QVERIFY2(text.contains(QStringLiteral("日期:2011-08-15")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("2011-06 100")));
    QVERIFY(text.contains(QStringLiteral("2011-07 115 15 2.50 37.50 14.00 2.50 54.00")));
    QVERIFY(text.contains(QStringLiteral("合计：伍拾肆元整")));
}

void TestReceipt::invoiceVariables()
{
    // A, R2, balance 10.00: due 51.63, cash 41.6, P 51.60.
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addA(QStringLiteral("C0001"), R2());
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-15"));
    QCOMPARE(s.Totals.Due, yuan("51.63"));
    InvoiceHeader h;
    h.UnitName = QStringLiteral("岚溪水厂");
    h.CustomerNum = QStringLiteral("C0001");
    h.CustomerName = QStringLiteral("O'Neil王");
    h.Collector = QStringLiteral("李四");
    h.Balance = yuan("10.00");
    h.Cash = yuan("41.6");
    // Received is balance plus cash: 10.00 + 41.6 = 51.60. That is three fen short of the due of
    // 51.63, which is why MYDT and MYDY differ.
    QCOMPARE(InvoiceReceived(h), yuan("51.60"));
    const report::ReportDocument doc = InvoiceDocument(s, h);
    // The invoice of a single bill puts that bill's fields into variables: 15 × 2.50 = 37.50, and
    // 37.50 + 14.00 + 0.13 = 51.63.
    const std::pair<const char *, const char *> want[] = {
        {"TITLEX", "岚溪水厂"}, {"Mnum", "C0001"},   {"mname", "O'Neil王"},
        {"MONEYSS", "伍拾壹元陆角(   51.60元)"},     {"WINS", "41.6"},     {"KF", "10.00"},
        {"MANS", "李四"},       {"MYDT", "51.63"},    {"MYDY", "   51.60"}, {"LNUMS", "115"},
        {"LONE", "100"},        {"money", "37.50"},   {"znj", "0.13"},      {"other", "14.00"},
        {"num", "15"}};
    // The expected pairs are UTF-8 literals, hence fromUtf8 for both name and value.
    for (const auto &[name, value] : want)
        QCOMPARE(variable(doc, QString::fromUtf8(name)), QString::fromUtf8(value));
    // The invoice has no row table; everything it prints is a variable.
    QVERIFY(!doc.rows());
}

void TestReceipt::invoicePrinted()
{
    if (!m_pdf)
        QSKIP("pdftotext (poppler-utils) is not installed: scripts/setup installs it");
    Env env;
    env.addCustomer(QStringLiteral("C0001"));
    env.addBC(QStringLiteral("C0001"), R2());
    const BillSheet s = LoadUnpaidBills(env.db(), QStringLiteral("C0001"), QStringLiteral("2011-08-15"));
    InvoiceHeader h;
    h.UnitName = QStringLiteral("岚溪水厂");
    h.CustomerNum = QStringLiteral("C0001");
    h.CustomerName = QStringLiteral("王'五");
    h.Collector = QStringLiteral("李四");
    // No balance is set, so received is the cash alone: 71.00 against a due of 70.98.
    h.Cash = yuan("71.0");
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    QVERIFY(PrintInvoice(s, h));
    QCOMPARE(capture.files.size(), 1);
    const QString text = squeezed(testsupport::pdfText(capture.files[0]));
    for (const QString &want :
         {QStringLiteral(" 岚溪水厂\n"), QStringLiteral("姓名:王'五(户号:C0001 )"), QStringLiteral("费用名称 起方 止方 数量 金额(元)"),
          QStringLiteral("自来水费 100 118 20 50.00"), QStringLiteral("附加费 1 20.00"), QStringLiteral("滞纳金 1 0.98"),
          QStringLiteral("应收合计 ￥70.98"), QStringLiteral("收款人:李四")})
        QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral("\n---\n") + text));
    QVERIFY2(compact(text).contains(QStringLiteral("实收合计：柒拾壹元整(71.00元)")), qPrintable(text));
}

void TestReceipt::nothingWithoutABill()
{
    QTemporaryDir dir;
    report::CaptureOutput capture(dir.path());
    BillSheet empty;
    // Complete is set so that both refusals below come from the sheet having no bill, not from an
    // unfinished load.
    empty.Complete = true;
    QVERIFY(!PrintReceipt(empty, ReceiptHeader()));
    QVERIFY(!PrintInvoice(empty, InvoiceHeader()));
    // A refused print leaves no file in the capture directory.
    QCOMPARE(capture.files.size(), 0);
}

QTEST_MAIN(TestReceipt)
#include "test_receipt.moc"
