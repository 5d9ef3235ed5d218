// The catalog's corrections and refunds called as the dialogs call them, on
// the programs' role: the cases' figures, every refusal writing nothing, an
// undo and a new charge giving the same figures, two workstations at once,
// and what the programs' role may not do. Every money test ends with the
// ledger check.
#include "records_env.h"

#include <QtTest>

#include <memory>

using namespace recordstest;
using testsupport::checkLedger;

namespace {

// The messages the procedures return in errs on a refusal. They are compared exactly, as "0" is on
// success.
const QString kChanged = QStringLiteral("记录已被修改,请重新查询");
const QString kMismatch = QStringLiteral("操作员工号与本机登录的操作员不符,请重新登录!");
const QString kNoPayment = QStringLiteral("你选择的收费记录不存在!");
const QString kNoDeposit = QStringLiteral("你选择的存款记录不存在!");
// The moment clockAt sets the catalog's clock to; refunds made after it must carry this time.
const QString kTime = QStringLiteral("2012-03-20 10:00:00");

// Ids are passed to the procedures as text, like every other argument.
QString id(qint64 v)
{
    return QString::number(v);
}

// The whole ledger as one text: a refusal must leave it exactly as it was.
QString ledgerSnapshot(Env &env)
{
    // Each of the eight tables gives one md5: its rows as text, sorted so that row order plays no
    // part. coalesce gives a table with no rows the digest of an empty string. The digests are
    // joined with ';', so adding, removing or changing a row changes that table's part.
    QString out;
    for (const char *table : {"wa_user", "wa_wnum", "wa_kkva", "wa_mx", "na_cbna", "na_ckbs", "wa_exit", "wa_chnum"})
        out += env.value(QStringLiteral("select md5(coalesce(string_agg(t::text, '|' order by t::text), '')) from %1 t")
                             .arg(QLatin1String(table)))
            + QLatin1Char(';');
    return out;
}

// A connection of the programs' role bound as operator number (named name),
// who holds exactly the rights given.
std::unique_ptr<Database> operatorWith(Env &env, const QString &number, const QString &name, const QList<int> &rights)
{
    // Each right n becomes a column mckn set to 1. For example, rights {13, 14} give ", mck13,
    // mck14" and ", 1, 1". The rights are ints, so they go into the text, while number, name and
    // password digest are bound.
    QString columns, ones;
    for (int n : rights) {
        columns += QStringLiteral(", mck%1").arg(n);
        ones += QStringLiteral(", 1");
    }
    env.cat.owner().exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass%1) values (?, ?, ?%2)")
                             .arg(columns, ones),
                         {number, name, testsupport::testPasswordDigest()});
    // Counts across the whole run, so each connection opened here gets its own name:
    // records-operator-1, -2 and so on.
    static int seq = 0;
    auto db = std::make_unique<Database>(QStringLiteral("records-operator-%1").arg(++seq));
    QString err;
    // A failed open throws DbError with the message, ending the current test row.
    if (!env.cat.open(*db, &err))
        throw DbError(err);
    // Binds the session to this operator number. The procedures compare the operator number sent
    // with it.
    testsupport::bindOperator(*db, number);
    return db;
}

} // namespace

class TestRecordsCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }

    void prepayDeductionCorrectedAndUndone();
    void cashPaymentUndone();
    void bankPaymentUndoneByItsKind();
    void counterPaymentWithBalancePartUndone();
    void depositCorrections();
    void balancePaidOut();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void undoThenChargeAgain_data();
    void undoThenChargeAgain();
    void secondUndoWaitsAndIsRefused();
    void depositDeleteRacesDeduction_data();
    void depositDeleteRacesDeduction();
    void whatTheRoleMayNotDo();
    void paymentSaved();
    void paymentSaveRefusals_data();
    void paymentSaveRefusals();
    void amountReceivedNeedsTheRefundRight_data();
    void amountReceivedNeedsTheRefundRight();
    void correctionsWriteTheirLogRow_data();
    void correctionsWriteTheirLogRow();

private:
    // The payments the up_wmoney cases work on (one catalog for the table).
    struct Payments {
        Env env;
        // Ids of the four payments, zero until the constructor has made them.
        qint64 cash = 0, withBalance = 0, bank = 0, fromBalance = 0;
        Payments();
    };
    // Created by the first paymentSaveRefusals row and reused by the rest. paymentSaved builds its
    // own.
    std::unique_ptr<Payments> m_payments;
};

// C001 cash 38.00 (due 38.00); M001 cash 41.50 and 10.00 from the balance
// (51.50, due 51.50); B001 bank 96.10; K001 35.00 from the balance.
TestRecordsCatalog::Payments::Payments()
{
    env.addCustomer(QStringLiteral("C001"));
    env.bill(QStringLiteral("C001"), QStringLiteral("2012-02-25"), 10);
    cash = env.pay(QStringLiteral("C001"), PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
    env.addCustomer(QStringLiteral("M001"));
    env.deposit(QStringLiteral("M001"), Money::fromYuan(10));
    env.bill(QStringLiteral("M001"), QStringLiteral("2012-01-20"), 15);
    withBalance = env.pay(QStringLiteral("M001"), PayBy::Cash, QStringLiteral("2012-02-05 10:00:00"));
    env.addCustomer(QStringLiteral("B001"), QString(), 0, true);
    env.bill(QStringLiteral("B001"), QStringLiteral("2012-01-20"), 12);
    env.bill(QStringLiteral("B001"), QStringLiteral("2012-02-20"), 22);
    bank = env.pay(QStringLiteral("B001"), PayBy::Bank, QStringLiteral("2012-03-15 16:00:00"));
    env.addCustomer(QStringLiteral("K001"));
    env.deposit(QStringLiteral("K001"), Money::fromYuan(300));
    env.bill(QStringLiteral("K001"), QStringLiteral("2012-01-20"), 10);
    fromBalance = env.pay(QStringLiteral("K001"), PayBy::Balance, QStringLiteral("2012-02-05 10:00:00"));
    // Set last. The payments carry their own times, while the corrections the tests make
    // afterwards are timed by the clock at kTime.
    env.clockAt(kTime);
}

// P: deposit 300.00, a 35.00 bill deducted, the amount lowered and raised,
// then the payment undone.
void TestRecordsCatalog::prepayDeductionCorrectedAndUndone()
{
    Env env;
    env.addCustomer(QStringLiteral("P001"));
    env.deposit(QStringLiteral("P001"), Money::fromYuan(300));
    const qint64 nid = env.bill(QStringLiteral("P001"), QStringLiteral("2012-01-20"), 10);
    const qint64 mid = env.pay(QStringLiteral("P001"), PayBy::Balance, QStringLiteral("2012-02-05 10:00:00"));
    // The 300.00 deposit less the 35.00 bill leaves 265.00.
    QCOMPARE(env.payment(mid, QStringLiteral("all_money")), QStringLiteral("35.00"));
    QCOMPARE(env.balance(QStringLiteral("P001")), QStringLiteral("265.00"));
    Database &db = env.cat.db();
    env.clockAt(kTime);
    // Arguments: payment id, customer, invoice flag, invoice number, new amount, and the amount as
    // loaded. The procedure uses the amount as loaded to detect a stale screen.
    auto correct = [&](const QString &next, const QString &before) {
        return db.callProc(QStringLiteral("up_inmoney_ly"),
                           {id(mid), QStringLiteral("P001"), QStringLiteral("0"), QString(), next, before});
    };

    // Leading blanks are accepted. Lowering 35.00 to 30.00 returns 5.00: 265.00 + 5.00 = 270.00,
    // which the procedure reports back as mtx.
    ProcResult r = correct(QStringLiteral("   30.00"), QStringLiteral("35.00"));
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.text(QStringLiteral("mtx")), QStringLiteral("270.00"));
    QCOMPARE(env.balance(QStringLiteral("P001")), QStringLiteral("270.00"));
    // The deduction row, the payment's amount and its balance part all follow the new 30.00.
    QCOMPARE(env.value(QStringLiteral("select moneys::text from na_ckbs where mid = ?"), {mid}), QStringLiteral("30.00"));
    QCOMPARE(env.payment(mid, QStringLiteral("all_money")), QStringLiteral("30.00"));
    QCOMPARE(env.payment(mid, QStringLiteral("kf_money")), QStringLiteral("30.00"));
    QVERIFY(checkLedger(db));

    // The same correction again: the amount before no longer holds.
    const QString before = ledgerSnapshot(env);
    QCOMPARE(correct(QStringLiteral("   30.00"), QStringLiteral("35.00")).errs, kChanged);
    // A rise beyond the balance: 270.01 more than the 270.00 left.
    QCOMPARE(correct(QStringLiteral("  300.01"), QStringLiteral("30.00")).errs, QStringLiteral("用户余额不足"));
    QCOMPARE(ledgerSnapshot(env), before);
    // Undone only as what it is.
    QCOMPARE(db.callProc(QStringLiteral("exit_wmoney"), {id(mid), QStringLiteral("李四"), QStringLiteral("T01"), kTime,
                                                         QStringLiteral("0"), QStringLiteral("退"), QStringLiteral("30.00")})
                 .errs,
             QStringLiteral("退费方式与收费方式不符,请重新查询!"));
    QCOMPARE(ledgerSnapshot(env), before);

    // Quotes of both kinds, stored exactly as given (checked through refunds below).
    const QString reason = QStringLiteral("客户'搬家\"退费");
    auto undo = [&] {
        return db.callProc(QStringLiteral("exit_Inmoney"), {id(mid), QStringLiteral("李四"), QStringLiteral("T01"), kTime,
                                                            reason, QStringLiteral("30.00")});
    };
    // The 30.00 goes back: 270.00 + 30.00 = 300.00, the whole deposit.
    r = undo();
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.text(QStringLiteral("mtx")), QStringLiteral("300.00"));
    QCOMPARE(env.balance(QStringLiteral("P001")), QStringLiteral("300.00"));
    const QList<Refund> refunds = env.refunds();
    QCOMPARE(refunds.size(), 1);
    // Kind 1 marks the payment from the balance. mdatetime keeps the payment's own time and dates
    // keeps the refund's.
    QCOMPARE(refunds[0].type0, 1);
    QCOMPARE(refunds[0].bmoney, QStringLiteral("30.00"));
    QCOMPARE(refunds[0].texts, reason);
    QCOMPARE(refunds[0].mid, mid);
    QCOMPARE(refunds[0].mdatetime, QStringLiteral("2012-02-05 10:00:00"));
    QCOMPARE(refunds[0].dates, kTime);
    QCOMPARE(refunds[0].man, QStringLiteral("李四"));
    QCOMPARE(refunds[0].mnum, QStringLiteral("T01"));
    // The payment, its wa_kkva rows and its deduction row are all gone.
    QCOMPARE(env.count(QStringLiteral("wa_mx")), 0);
    QCOMPARE(env.count(QStringLiteral("wa_kkva")), 0);
    QCOMPARE(env.count(QStringLiteral("na_ckbs")), 0);
    // The bill sheet remains, with its id, readings 0 to 10, date and wnum, now flagged ly 0 and
    // rets 1.
    const QList<Sheet> sheets = env.sheets(QStringLiteral("P001"));
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0].nid, nid);
    QCOMPARE(sheets[0].ly, 0);
    QCOMPARE(sheets[0].rets, 1);
    QCOMPARE(sheets[0].start, 0);
    QCOMPARE(sheets[0].end, 10);
    QCOMPARE(sheets[0].date, QStringLiteral("2012-01-20"));
    QCOMPARE(sheets[0].wnum, QStringLiteral("007"));

    // Again: the payment is gone.
    const QString after = ledgerSnapshot(env);
    // The undone payment no longer exists, so a second undo gets kNoPayment and changes nothing.
    QCOMPARE(undo().errs, kNoPayment);
    QCOMPARE(ledgerSnapshot(env), after);
    QNW_VERIFY_LEDGER(db);
}

// C: a bill read 2012-02-25 paid in cash on 2012-03-16 (6 days late).
void TestRecordsCatalog::cashPaymentUndone()
{
    Env env;
    env.addCustomer(QStringLiteral("C001"));
    env.bill(QStringLiteral("C001"), QStringLiteral("2012-02-25"), 10);
    const qint64 mid = env.pay(QStringLiteral("C001"), PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
    // Six days late: 3.00 of the 38.00 is late fee.
    QCOMPARE(env.payment(mid, QStringLiteral("znj_money")), QStringLiteral("3.00"));
    QCOMPARE(env.payment(mid, QStringLiteral("all_money")), QStringLiteral("38.00"));
    env.clockAt(kTime);
    const ProcResult r = env.cat.db().callProc(
        QStringLiteral("exit_wmoney"), {id(mid), QStringLiteral("李四"), QStringLiteral("T01"), kTime,
                                        QStringLiteral("0"), QStringLiteral("收错户"), QStringLiteral("38.00")});
    QCOMPARE(r.errs, QStringLiteral("0"));
    // The customer had no balance, and a cash undo leaves it at 0.00.
    QCOMPARE(r.row.text(QStringLiteral("mtx")), QStringLiteral("0.00"));
    const QList<Refund> refunds = env.refunds();
    QCOMPARE(refunds.size(), 1);
    // Kind 0 for a cash payment, with the whole 38.00 handed back.
    QCOMPARE(refunds[0].type0, 0);
    QCOMPARE(refunds[0].bmoney, QStringLiteral("38.00"));
    QCOMPARE(refunds[0].mdatetime, QStringLiteral("2012-03-16 09:00:00"));
    QCOMPARE(env.balance(QStringLiteral("C001")), QStringLiteral("0.00"));
    QNW_VERIFY_LEDGER(env.cat.db());
}

// B: bills read 2012-01-20 and 2012-02-20, deducted by the bank, settled
// 2012-03-15 (96.10): kind 0 is refused, kind 2 undoes it.
void TestRecordsCatalog::bankPaymentUndoneByItsKind()
{
    Env env;
    env.addCustomer(QStringLiteral("B001"), QString(), 0, true);
    env.bill(QStringLiteral("B001"), QStringLiteral("2012-01-20"), 12);
    env.bill(QStringLiteral("B001"), QStringLiteral("2012-02-20"), 22);
    const qint64 mid = env.pay(QStringLiteral("B001"), PayBy::Bank, QStringLiteral("2012-03-15 16:00:00"));
    QCOMPARE(env.payment(mid, QStringLiteral("ys_money")), QStringLiteral("96.10"));
    Database &db = env.cat.db();
    env.clockAt(kTime);
    // The kind is sent as text: 0 is the cash undo, 2 the bank one.
    auto undo = [&](const char *kind) {
        return db.callProc(QStringLiteral("exit_wmoney"), {id(mid), QStringLiteral("李四"), QStringLiteral("T01"), kTime,
                                                           QString::fromLatin1(kind), QStringLiteral("银行扣错"),
                                                           QStringLiteral("96.10")});
    };
    const QString before = ledgerSnapshot(env);
    // Kind 0 on a bank payment is refused and writes nothing.
    QCOMPARE(undo("0").errs, QStringLiteral("退费方式与收费方式不符,请重新查询!"));
    QCOMPARE(ledgerSnapshot(env), before);
    QCOMPARE(undo("2").errs, QStringLiteral("0"));
    const QList<Refund> refunds = env.refunds();
    QCOMPARE(refunds.size(), 1);
    QCOMPARE(refunds[0].type0, 2);
    QCOMPARE(refunds[0].bmoney, QStringLiteral("96.10"));
    const QList<Sheet> sheets = env.sheets(QStringLiteral("B001"));
    // Both sheets remain, flagged alike, with their readings still contiguous at 12.
    QCOMPARE(sheets.size(), 2);
    for (const Sheet &s : sheets) {
        QCOMPARE(s.ly, 0);
        QCOMPARE(s.rets, 1);
    }
    QCOMPARE(sheets[0].end, 12);
    QCOMPARE(sheets[1].start, 12);
    QNW_VERIFY_LEDGER(db);
}

// A counter payment that took 10.00 from the balance (all_money the whole
// amount received, kf_money the balance part): the balance part goes back
// onto the balance, the refund hands back the cash part.
void TestRecordsCatalog::counterPaymentWithBalancePartUndone()
{
    Env env;
    env.addCustomer(QStringLiteral("M001"));
    env.deposit(QStringLiteral("M001"), Money::fromYuan(10));
    env.bill(QStringLiteral("M001"), QStringLiteral("2012-01-20"), 15);
    const qint64 mid = env.pay(QStringLiteral("M001"), PayBy::Cash, QStringLiteral("2012-02-05 10:00:00"));
    // The 51.50 was received as 10.00 from the deposit and 41.50 in cash, which leaves the balance
    // at 0.00.
    QCOMPARE(env.payment(mid, QStringLiteral("all_money")), QStringLiteral("51.50"));
    QCOMPARE(env.payment(mid, QStringLiteral("kf_money")), QStringLiteral("10.00"));
    QCOMPARE(env.balance(QStringLiteral("M001")), QStringLiteral("0.00"));
    env.clockAt(kTime);
    const ProcResult r = env.cat.db().callProc(
        QStringLiteral("exit_wmoney"), {id(mid), QStringLiteral("李四"), QStringLiteral("T01"), kTime,
                                        QStringLiteral("0"), QStringLiteral("重复收费"), QStringLiteral("51.50")});
    QCOMPARE(r.errs, QStringLiteral("0"));
    // mtx and the balance are 10.00 again, and the refund is 51.50 − 10.00 = 41.50 in cash.
    QCOMPARE(r.row.text(QStringLiteral("mtx")), QStringLiteral("10.00"));
    QCOMPARE(env.balance(QStringLiteral("M001")), QStringLiteral("10.00"));
    QCOMPARE(env.refunds().value(0).bmoney, QStringLiteral("41.50"));
    QCOMPARE(env.count(QStringLiteral("na_ckbs")), 0);
    QNW_VERIFY_LEDGER(env.cat.db());
}

// A deposit of 300 of which 200.00 was deducted: lowering it to 150 would
// take back 150 of a balance of 100; to 200 takes exactly the 100; deleting
// the 200 left is refused. A deposit not yet used is deleted.
void TestRecordsCatalog::depositCorrections()
{
    Env env;
    env.addCustomer(QStringLiteral("D001"));
    const qint64 bid = env.deposit(QStringLiteral("D001"), Money::fromYuan(300));
    env.bill(QStringLiteral("D001"), QStringLiteral("2012-01-20"), 60);
    // Reading 60 is billed and paid from the balance: 300.00 − 200.00 = 100.00 left.
    env.pay(QStringLiteral("D001"), PayBy::Balance, QStringLiteral("2012-02-05 10:00:00"));
    QCOMPARE(env.balance(QStringLiteral("D001")), QStringLiteral("100.00"));
    Database &db = env.cat.db();
    // Arguments: deposit id, customer, balance as the dialog saw it, new amount, amount as loaded,
    // invoice number.
    auto edit = [&](const QString &next, const QString &before, const QString &invoice = QStringLiteral("8801")) {
        return db.callProc(QStringLiteral("up_Inmoney"), {id(bid), QStringLiteral("D001"), QStringLiteral("100"), next,
                                                          before, invoice});
    };

    QString before = ledgerSnapshot(env);
    // Lowering 300 to 150 would take back 150 of a balance of 100, so it is refused. An amount
    // before of 299.99 does not match the stored 300, so that call is stale.
    QCOMPARE(edit(QStringLiteral("  150.00"), QStringLiteral("300")).errs,
             QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费."));
    QCOMPARE(edit(QStringLiteral("  200.00"), QStringLiteral("299.99")).errs, kChanged);
    QCOMPARE(ledgerSnapshot(env), before);

    // Lowering to 200 takes exactly the 100 left. The balance becomes 0.00, and the invoice is
    // stored with the new amount.
    ProcResult r = edit(QStringLiteral("  200.00"), QStringLiteral("300"));
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.text(QStringLiteral("mtx")), QStringLiteral("0.00"));
    QCOMPARE(env.value(QStringLiteral("select bmoney::text || '/' || fa_num from na_cbna where bid = ?"), {bid}),
             QStringLiteral("200.00/8801"));
    QVERIFY(checkLedger(db));

    before = ledgerSnapshot(env);
    // Del_Inmoney arguments: deposit id, customer, balance, amount as loaded. Deleting the 200
    // would take it from a balance of 0.
    QCOMPARE(db.callProc(QStringLiteral("Del_Inmoney"), {id(bid), QStringLiteral("D001"), QStringLiteral("0"),
                                                         QStringLiteral("200.00")}).errs,
             QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费,不能删除."));
    QCOMPARE(ledgerSnapshot(env), before);

    // Raising always passes; a second deposit comes and goes.
    QCOMPARE(edit(QStringLiteral("  250.00"), QStringLiteral("200.00"), QStringLiteral("")).errs, QStringLiteral("0"));
    // Raising 200 to 250 adds 50 to a balance of 0, and the empty invoice clears fa_num.
    QCOMPARE(env.balance(QStringLiteral("D001")), QStringLiteral("50.00"));
    QCOMPARE(env.value(QStringLiteral("select fa_num from na_cbna where bid = ?"), {bid}), QString());
    // A new 40.00 makes the balance 90.00. Deleting it returns the balance to 50.00 and leaves the
    // first deposit as the only row.
    const qint64 second = env.deposit(QStringLiteral("D001"), Money::fromYuan(40));
    r = db.callProc(QStringLiteral("Del_Inmoney"), {id(second), QStringLiteral("D001"), QStringLiteral("90"),
                                                    QStringLiteral("40")});
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.text(QStringLiteral("mtx")), QStringLiteral("50.00"));
    QCOMPARE(env.count(QStringLiteral("na_cbna")), 1);
    // Deleting the same deposit again finds no deposit.
    QCOMPARE(db.callProc(QStringLiteral("Del_Inmoney"), {id(second), QStringLiteral("D001"), QStringLiteral("50"),
                                                         QStringLiteral("40")}).errs,
             kNoDeposit);
    QNW_VERIFY_LEDGER(db);
}

// Q: a balance of 50.00 paid out, then again, then with a stale figure.
void TestRecordsCatalog::balancePaidOut()
{
    Env env;
    env.addCustomer(QStringLiteral("Q001"), QStringLiteral("钱七"));
    env.deposit(QStringLiteral("Q001"), Money::fromYuan(50));
    // An unpaid bill does not keep the balance from being paid out.
    env.bill(QStringLiteral("Q001"), QStringLiteral("2012-01-20"), 10);
    Database &db = env.cat.db();
    // Arguments: customer, name, operator name and number, time, address, reason, balance as seen.
    // The clock is reset on every call because the time sent must match the catalog's now.
    auto payOut = [&](const QString &balance) {
        env.clockAt(kTime);
        return db.callProc(QStringLiteral("end_Inwmoney"),
                           {QStringLiteral("Q001"), QStringLiteral("钱七"), QStringLiteral("李四"), QStringLiteral("T01"),
                            kTime, QStringLiteral("幸福路Q001"), QStringLiteral("销户"), balance});
    };
    // All 50.00 is paid out, so mtx and the balance fall to 0.00.
    ProcResult r = payOut(QStringLiteral("50.00"));
    QCOMPARE(r.errs, QStringLiteral("0"));
    QCOMPARE(r.row.text(QStringLiteral("mtx")), QStringLiteral("0.00"));
    QCOMPARE(env.balance(QStringLiteral("Q001")), QStringLiteral("0.00"));
    QList<Refund> refunds = env.refunds();
    QCOMPARE(refunds.size(), 1);
    // Kind 99, tied to no payment: mid 0 and no payment time.
    QCOMPARE(refunds[0].type0, 99);
    QCOMPARE(refunds[0].bmoney, QStringLiteral("50.00"));
    QCOMPARE(refunds[0].username, QStringLiteral("钱七"));
    QCOMPARE(refunds[0].texts, QStringLiteral("销户"));
    QCOMPARE(refunds[0].mid, 0);
    QCOMPARE(refunds[0].mdatetime, QString());
    QVERIFY(checkLedger(db));

    QString before = ledgerSnapshot(env);
    // With no balance left, a second pay-out is refused and writes nothing.
    QCOMPARE(payOut(QStringLiteral("50.00")).errs, QStringLiteral("该用户没有可退的预存余额"));
    QCOMPARE(ledgerSnapshot(env), before);

    // A fresh 50.00 is deposited, but the call says 49.99, so it is stale.
    env.deposit(QStringLiteral("Q001"), Money::fromYuan(50));
    before = ledgerSnapshot(env);
    QCOMPARE(payOut(QStringLiteral("49.99")).errs, kChanged);
    QCOMPARE(ledgerSnapshot(env), before);
    QNW_VERIFY_LEDGER(db);
}

void TestRecordsCatalog::refusalsWriteNothing_data()
{
    QTest::addColumn<QString>("proc");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("errs");
    // In the arguments "MID" is the cash payment, "KMID" the payment from the
    // balance, "BID" the deposit.
    const QString t = kTime;
    // One row: a name, the procedure, its arguments as text, and the errs expected.
    auto row = [](const char *name, const char *proc, const QStringList &args, const QString &errs) {
        QTest::newRow(name) << QString::fromLatin1(proc) << args << errs;
    };
    // The message for arguments that do not parse: a non-numeric id, a date that does not exist, a
    // non-numeric amount.
    const QString badData = QStringLiteral("退费数据错误,请重新查询!");
    row("exit_wmoney: no such payment", "exit_wmoney", {"999999", "李四", "T01", t, "0", "r", "38.00"}, kNoPayment);
    row("exit_wmoney: amount changed", "exit_wmoney", {"MID", "李四", "T01", t, "0", "r", "37.99"}, kChanged);
    row("exit_wmoney: blank reason", "exit_wmoney", {"MID", "李四", "T01", t, "0", " \t ", "38.00"},
        QStringLiteral("请填写[退费原因]!"));
    // Kind 1 with exit_wmoney is bad data. Kind 2 parses but does not match a cash payment.
    row("exit_wmoney: kind 1", "exit_wmoney", {"MID", "李四", "T01", t, "1", "r", "38.00"}, badData);
    row("exit_wmoney: kind 2 of cash", "exit_wmoney", {"MID", "李四", "T01", t, "2", "r", "38.00"},
        QStringLiteral("退费方式与收费方式不符,请重新查询!"));
    row("exit_wmoney: id abc", "exit_wmoney", {"abc", "李四", "T01", t, "0", "r", "38.00"}, badData);
    row("exit_wmoney: time no time", "exit_wmoney", {"MID", "李四", "T01", "2012-02-30 10:00:00", "0", "r", "38.00"},
        badData);
    row("exit_wmoney: amount abc", "exit_wmoney", {"MID", "李四", "T01", t, "0", "r", "abc"}, badData);
    // Who refunds is the operator the session is bound to (T01).
    row("exit_wmoney: another operator", "exit_wmoney", {"MID", "王收费", "T02", t, "0", "r", "38.00"}, kMismatch);
    // Blanks for both operator name and number count as another operator.
    row("exit_wmoney: no operator", "exit_wmoney", {"MID", " ", " ", t, "0", "r", "38.00"}, kMismatch);
    // The moment of a refund is the catalog's "now" (its clock reads kTime).
    const QString clock = QStringLiteral("收费时间与服务器时间不符,请重新查询!");
    // An hour or a day off either way is refused, for each of the three refund procedures.
    row("exit_wmoney: an hour late", "exit_wmoney", {"MID", "李四", "T01", "2012-03-20 11:00:00", "0", "r", "38.00"},
        clock);
    row("exit_wmoney: a day early", "exit_wmoney", {"MID", "李四", "T01", "2012-03-19 10:00:00", "0", "r", "38.00"},
        clock);
    row("exit_inmoney: an hour early", "exit_Inmoney", {"KMID", "李四", "T01", "2012-03-20 09:00:00", "r", "35.00"},
        clock);
    row("exit_inmoney: a day late", "exit_Inmoney", {"KMID", "李四", "T01", "2012-03-21 10:00:00", "r", "35.00"},
        clock);
    row("end_inwmoney: an hour late", "end_Inwmoney", {"K001", "n", "李四", "T01", "2012-03-20 11:00:00", "a", "r",
                                                        "265.00"}, clock);
    row("end_inwmoney: a day early", "end_Inwmoney", {"K001", "n", "李四", "T01", "2012-03-19 10:00:00", "a", "r",
                                                       "265.00"}, clock);
    // exit_Inmoney takes only payments from the balance.
    row("exit_inmoney: of cash", "exit_Inmoney", {"MID", "李四", "T01", t, "r", "38.00"},
        QStringLiteral("退费方式与收费方式不符,请重新查询!"));
    row("exit_inmoney: amount changed", "exit_Inmoney", {"KMID", "李四", "T01", t, "r", "35.01"}, kChanged);
    // Amounts must be above zero, with at most two decimals.
    row("up_inmoney_ly: zero", "up_inmoney_ly", {"KMID", "K001", "0", "", "0.00", "35.00"},
        QStringLiteral("[实收金额]填写不正确!"));
    row("up_inmoney_ly: negative", "up_inmoney_ly", {"KMID", "K001", "0", "", "-1", "35.00"},
        QStringLiteral("[实收金额]填写不正确!"));
    row("up_inmoney_ly: three decimals", "up_inmoney_ly", {"KMID", "K001", "0", "", "30.001", "35.00"},
        QStringLiteral("[实收金额]填写不正确!"));
    // The payment id together with another customer's number is not found.
    row("up_inmoney_ly: another customer", "up_inmoney_ly", {"KMID", "C001", "0", "", "30", "35.00"}, kNoPayment);
    // up_inmoney_ly corrects only payments from the balance.
    row("up_inmoney_ly: a cash payment", "up_inmoney_ly", {"MID", "C001", "0", "", "30", "38.00"},
        QStringLiteral("该收费记录不是预存扣款,不能在此修改!"));
    row("up_inmoney_ly: invoice without number", "up_inmoney_ly", {"KMID", "K001", "1", "", "30", "35.00"},
        QStringLiteral("请填写发票号码"));
    // K001 has 265.00 left. Raising 35.00 to 300.01 needs 265.01 more.
    row("up_inmoney_ly: rise beyond the balance", "up_inmoney_ly", {"KMID", "K001", "0", "", "300.01", "35.00"},
        QStringLiteral("用户余额不足"));
    // up_Inmoney arguments: deposit id, customer, balance, new amount, amount as loaded, invoice.
    row("up_inmoney: zero", "up_Inmoney", {"BID", "K001", "265", "0", "300", ""},
        QStringLiteral("填写的[本次存款]金额不正确."));
    row("up_inmoney: letters in the invoice", "up_Inmoney", {"BID", "K001", "265", "310", "300", "12a"},
        QStringLiteral("发票号码不正确!"));
    row("up_inmoney: another customer", "up_Inmoney", {"BID", "C001", "265", "310", "300", ""}, kNoDeposit);
    row("up_inmoney: unknown customer", "up_Inmoney", {"BID", "X999", "265", "310", "300", ""}, kNoDeposit);
    // 35.00 of the 300.00 was deducted. Lowering to 34.99 would take back 265.01 of a balance of
    // 265.00.
    row("up_inmoney: below the deducted", "up_Inmoney", {"BID", "K001", "265", "34.99", "300", ""},
        QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费."));
    // Del_Inmoney arguments: deposit id, customer, balance, amount as loaded; 299 does not match
    // the stored 300.
    row("del_inmoney: amount changed", "Del_Inmoney", {"BID", "K001", "265", "299"}, kChanged);
    row("del_inmoney: another customer", "Del_Inmoney", {"BID", "C001", "265", "300"}, kNoDeposit);
    row("del_inmoney: unknown customer", "Del_Inmoney", {"BID", "X999", "265", "300"}, kNoDeposit);
    // Deleting the 300.00 would take it from a balance of 265.00.
    row("del_inmoney: used", "Del_Inmoney", {"BID", "K001", "265", "300"},
        QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费,不能删除."));
    // C001 has no deposit to pay out.
    row("end_inwmoney: none", "end_Inwmoney", {"C001", "n", "李四", "T01", t, "a", "r", "0.00"},
        QStringLiteral("该用户没有可退的预存余额"));
    row("end_inwmoney: unknown", "end_Inwmoney", {"X999", "n", "李四", "T01", t, "a", "r", "1.00"},
        QStringLiteral("用户不存在,请重新查询!"));
    row("end_inwmoney: no reason", "end_Inwmoney", {"K001", "n", "李四", "T01", t, "a", "", "265.00"},
        QStringLiteral("请填写[退费原因]!"));
    row("end_inwmoney: amount abc", "end_Inwmoney", {"K001", "n", "李四", "T01", t, "a", "r", "abc"}, badData);
}

void TestRecordsCatalog::refusalsWriteNothing()
{
    QFETCH(QString, proc);
    QFETCH(QStringList, args);
    QFETCH(QString, errs);
    // A fresh catalog for every row: C001's cash payment of 38.00, plus K001's deposit of 300.00
    // with 35.00 paid from it (balance 265.00).
    Env env;
    env.addCustomer(QStringLiteral("C001"));
    env.bill(QStringLiteral("C001"), QStringLiteral("2012-02-25"), 10);
    const qint64 cash = env.pay(QStringLiteral("C001"), PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
    env.addCustomer(QStringLiteral("K001"));
    const qint64 bid = env.deposit(QStringLiteral("K001"), Money::fromYuan(300));
    env.bill(QStringLiteral("K001"), QStringLiteral("2012-01-20"), 10);
    const qint64 fromBalance = env.pay(QStringLiteral("K001"), PayBy::Balance, QStringLiteral("2012-02-05 10:00:00"));
    // Placeholders become this catalog's ids; every other argument goes as given.
    QVariantList values;
    for (const QString &a : args) {
        if (a == QLatin1String("MID"))
            values << id(cash);
        else if (a == QLatin1String("KMID"))
            values << id(fromBalance);
        else if (a == QLatin1String("BID"))
            values << id(bid);
        else
            values << a;
    }
    // Taken before the clock is set and the call is made. The refused call must leave all eight
    // tables as they were.
    const QString before = ledgerSnapshot(env);
    env.clockAt(kTime);
    QCOMPARE(env.cat.db().callProc(proc, values).errs, errs);
    QCOMPARE(ledgerSnapshot(env), before);
    QNW_VERIFY_LEDGER(env.cat.db());
}

// Two bills: volume 22 gives water 55.00 (2.50 a cubic metre), and 55.00 + 21.60 + 19.50 = 96.10.
// Meter change: 10 + 5 = 15 m³ gives 37.50, and 37.50 + 14.00 + 2.50 = 54.00.
void TestRecordsCatalog::undoThenChargeAgain_data()
{
    QTest::addColumn<bool>("meterChange");
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<QString>("water");
    QTest::addColumn<QString>("surcharge");
    QTest::addColumn<QString>("lateFee");
    QTest::addColumn<QString>("due");
    // B's two bills as of 2012-03-15.
    QTest::newRow("two bills") << false << qint64(22) << QStringLiteral("55.00") << QStringLiteral("21.60")
                               << QStringLiteral("19.50") << QStringLiteral("96.10");
    // One bill read 2012-02-20 on a new meter (10 m³) carrying 5 m³ of the
    // old one, 5 days late.
    QTest::newRow("meter change") << true << qint64(15) << QStringLiteral("37.50") << QStringLiteral("14.00")
                                  << QStringLiteral("2.50") << QStringLiteral("54.00");
}

// An undone payment's sheets billed again and charged again on the same day
// give the same figures; a carried meter-change volume is owed again in
// between and carried again.
void TestRecordsCatalog::undoThenChargeAgain()
{
    QFETCH(bool, meterChange);
    QFETCH(qint64, volume);
    QFETCH(QString, water);
    QFETCH(QString, surcharge);
    QFETCH(QString, lateFee);
    QFETCH(QString, due);
    Env env;
    const QString u = QStringLiteral("R001");
    env.addCustomer(u, QString(), 100);
    if (meterChange) {
        // Five cubic metres from the old meter are carried into the 2012-02-20 bill.
        env.changeMeter(u, 5, QStringLiteral("2012-02-01"));
        env.bill(u, QStringLiteral("2012-02-20"), 10);
    } else {
        env.bill(u, QStringLiteral("2012-01-20"), 112);
        env.bill(u, QStringLiteral("2012-02-20"), 122);
    }
    const QString day = QStringLiteral("2012-03-15 11:00:00");
    // The five stored figures, in the order of the data columns.
    auto figures = [&](qint64 mid) {
        return QStringList{env.payment(mid, QStringLiteral("wa_num")), env.payment(mid, QStringLiteral("wa_money")),
                           env.payment(mid, QStringLiteral("oth_money")), env.payment(mid, QStringLiteral("znj_money")),
                           env.payment(mid, QStringLiteral("ys_money"))};
    };
    const QStringList expected{QString::number(volume), water, surcharge, lateFee, due};
    const qint64 first = env.pay(u, PayBy::Cash, day);
    QCOMPARE(figures(first), expected);
    // The customer's meter-change rows (none without a change). Paying marks every one of them
    // isover 1.
    const qint64 changes = env.count(QStringLiteral("wa_chnum where usernum = ?"), {u});
    QCOMPARE(env.count(QStringLiteral("wa_chnum where usernum = ? and isover = 1"), {u}), changes);

    // Undone on the same day, with the due as the amount before.
    const ProcResult r = env.cat.db().callProc(
        QStringLiteral("exit_wmoney"),
        {id(first), QStringLiteral("李四"), QStringLiteral("T01"), day, QStringLiteral("0"), QStringLiteral("重收"), due});
    QCOMPARE(r.errs, QStringLiteral("0"));
    // The carried 5 m³ is owed on the customer again, and each change row is open again and tied
    // to no bill.
    QCOMPARE(env.customerInt(u, QStringLiteral("changenum")), meterChange ? 5 : 0);
    QCOMPARE(env.count(QStringLiteral("wa_chnum where usernum = ? and isover = 0 and bill_nid is null"), {u}), changes);
    QVERIFY(checkLedger(env.cat.db()));

    // Resubmitting every sheet bills the carried volume again and clears changenum.
    for (const Sheet &s : env.sheets(u))
        env.submit(s.nid);
    QCOMPARE(env.customerInt(u, QStringLiteral("changenum")), 0);
    // Charged again on the same day: the same five figures, and the change rows closed again.
    const qint64 second = env.pay(u, PayBy::Cash, day);
    QCOMPARE(figures(second), expected);
    QCOMPARE(env.count(QStringLiteral("wa_chnum where usernum = ? and isover = 1"), {u}), changes);
    QNW_VERIFY_LEDGER(env.cat.db());
}

// Two workstations undo the same payment: the second waits on the first's
// lock of the customer and, once the first has committed, finds no payment.
void TestRecordsCatalog::secondUndoWaitsAndIsRefused()
{
    Env env;
    env.addCustomer(QStringLiteral("C001"));
    env.bill(QStringLiteral("C001"), QStringLiteral("2012-02-25"), 10);
    const qint64 mid = env.pay(QStringLiteral("C001"), PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
    const QVariantList args{id(mid), QStringLiteral("李四"), QStringLiteral("T01"), kTime, QStringLiteral("0"),
                            QStringLiteral("r"), QStringLiteral("38.00")};
    env.clockAt(kTime);
    Database &first = env.cat.db();
    // The first workstation's transaction stays open over the undo, holding the customer's lock.
    first.begin();
    QCOMPARE(first.callProc(QStringLiteral("exit_wmoney"), args).errs, QStringLiteral("0"));
    // Runs the same undo on its own connection, opened from the catalog's parameters.
    testsupport::OtherWorkstation second(env.cat.params(), [args](Database &db) {
        return db.callProc(QStringLiteral("exit_wmoney"), args).errs;
    });
    // Checks through the owner connection that the second call is blocked before the first
    // commits.
    QVERIFY(second.waitUntilWaiting(env.cat.owner()));
    first.commit();
    // Once the first commits, the second finds the payment gone: one refund and one sheet in all.
    QCOMPARE(second.result(), kNoPayment);
    QCOMPARE(env.refunds().size(), 1);
    QCOMPARE(env.count(QStringLiteral("wa_wnum where usernum = 'C001'")), 1);
    QNW_VERIFY_LEDGER(first);
}

void TestRecordsCatalog::depositDeleteRacesDeduction_data()
{
    QTest::addColumn<bool>("deductionFirst");
    QTest::newRow("deduction first") << true;
    QTest::newRow("delete first") << false;
}

// A deposit of 300.00 deleted while 200.00 is deducted from the balance:
// whichever comes second sees what the first did, and the balance never
// goes below 0.
void TestRecordsCatalog::depositDeleteRacesDeduction()
{
    QFETCH(bool, deductionFirst);
    Env env;
    env.addCustomer(QStringLiteral("D001"));
    const qint64 bid = env.deposit(QStringLiteral("D001"), Money::fromYuan(300));
    env.bill(QStringLiteral("D001"), QStringLiteral("2012-01-20"), 60);
    // Delete arguments: deposit id, customer, then balance and amount, both 300.00 as seen before
    // any deduction.
    const QVariantList del{id(bid), QStringLiteral("D001"), QStringLiteral("300.00"), QStringLiteral("300.00")};
    const QString time = QStringLiteral("2012-02-05 10:00:00");
    env.clockAt(time);
    Database &db = env.cat.db();
    // Whichever call comes first runs inside this open transaction, and the other workstation
    // blocks until the commit.
    db.begin();
    if (deductionFirst) {
        // The deduction holds the customer's lock while the delete comes in.
        env.pay(QStringLiteral("D001"), PayBy::Balance, time, &db);
        testsupport::OtherWorkstation other(env.cat.params(), [del](Database &o) {
            return o.callProc(QStringLiteral("Del_Inmoney"), del).errs;
        });
        QVERIFY(other.waitUntilWaiting(env.cat.owner()));
        db.commit();
        // The delete sees the deduction: 300.00 − 200.00 = 100.00 left, and the deposit is kept.
        QCOMPARE(other.result(), QStringLiteral("该用户的余额不足,预存款可能已用于扣除水费,不能删除."));
        QCOMPARE(env.balance(QStringLiteral("D001")), QStringLiteral("100.00"));
        QCOMPARE(env.count(QStringLiteral("na_cbna")), 1);
    } else {
        // Deleted inside the open transaction; the deduction then waits for it.
        QCOMPARE(db.callProc(QStringLiteral("Del_Inmoney"), del).errs, QStringLiteral("0"));
        testsupport::OtherWorkstation other(env.cat.params(), [&env, time](Database &o) {
            env.pay(QStringLiteral("D001"), PayBy::Balance, time, &o);
            return QStringLiteral("deducted");
        });
        QVERIFY(other.waitUntilWaiting(env.cat.owner()));
        db.commit();
        // The pay helper's failure text carries the procedure's message that the balance changed.
        // No payment is written and the balance is 0.00.
        QCOMPARE(other.result(), QStringLiteral("failed: paying D001: 用户余额已变化,请重新查询!"));
        QCOMPARE(env.balance(QStringLiteral("D001")), QStringLiteral("0.00"));
        QCOMPARE(env.count(QStringLiteral("wa_mx")), 0);
    }
    QNW_VERIFY_LEDGER(env.cat.db());
}

// The programs' role writes no payment (the payment dialog's amount and
// invoice go through up_wmoney) and reaches the undo and the deposit's lock
// only through their functions.
void TestRecordsCatalog::whatTheRoleMayNotDo()
{
    Env env;
    env.addCustomer(QStringLiteral("C001"));
    env.bill(QStringLiteral("C001"), QStringLiteral("2012-02-25"), 10);
    const qint64 cash = env.pay(QStringLiteral("C001"), PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
    env.addCustomer(QStringLiteral("K001"));
    env.deposit(QStringLiteral("K001"), Money::fromYuan(300));
    env.bill(QStringLiteral("K001"), QStringLiteral("2012-01-20"), 10);
    const qint64 fromBalance = env.pay(QStringLiteral("K001"), PayBy::Balance, QStringLiteral("2012-02-05 10:00:00"));
    Database &db = env.cat.db();

    // Every payment is read.
    QCOMPARE(db.queryOne(QStringLiteral("select count(*) as n from wa_mx"))->integer(QStringLiteral("n")), 2);
    // Every write below must throw and leave the snapshot unchanged.
    const QString before = ledgerSnapshot(env);
    // A direct update of a payment is refused, even one with a negative amount and letters as
    // invoice.
    for (const qint64 mid : {cash, fromBalance})
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec(QStringLiteral("update wa_mx set all_money = -500, fa_num = 'abc' "
                                                                 "where mid = ?"),
                                                  {mid}));
    // Also refused: bulk writes on the payment, deduction and refund tables, and direct calls of
    // the undo and lock functions.
    for (const char *sql : {"update wa_mx set kf_money = 0", "update wa_mx set type0 = 2", "delete from wa_mx",
                            "update na_ckbs set moneys = 0", "update wa_exit set bmoney = 0",
                            "select * from records_undo_payment(1, 'a', 'b', '2012-01-01 00:00:00', 'r')",
                            "select * from records_lock_payment(1)",
                            "select * from records_lock_deposit(1, 'K001', 300)"})
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec(QString::fromLatin1(sql)));
    QCOMPARE(ledgerSnapshot(env), before);
    QNW_VERIFY_LEDGER(db);
}

// The payment dialog's save of a cash or bank-deduction payment: amount
// received and invoice with the log row, in one transaction, stamped by the
// catalog's clock; the payment may show more than the counter took, or the
// least the counter itself records, never less.
void TestRecordsCatalog::paymentSaved()
{
    Payments p;
    Env &env = p.env;
    Database &db = env.cat.db();
    // One save: the values sent, and what the payment must store afterwards.
    struct Case {
        const char *name;
        qint64 mid;
        QString usernum, ispx, invoice, amount, before;
        QString storedAmount, storedInvoice;
    };
    // The cases run in order on shared payments: the second lowers the 40.00 the first raised back
    // to the due, 38.00.
    const QList<Case> cases{
        {"cash: raised, an invoice", p.cash, QStringLiteral("C001"), QStringLiteral("1"), QStringLiteral(" 0012 "),
         QStringLiteral("40.00"), QStringLiteral("38.00"), QStringLiteral("40.00"), QStringLiteral("0012")},
        {"cash: down to the due, the invoice taken back", p.cash, QStringLiteral("C001"), QStringLiteral("0"),
         QStringLiteral("0012"), QStringLiteral("38"), QStringLiteral("40.00"), QStringLiteral("38.00"), QString()},
        {"with the balance part: the least the counter records", p.withBalance, QStringLiteral("M001"),
         QStringLiteral("0"), QString(), QStringLiteral("51.50"), QStringLiteral("51.50"), QStringLiteral("51.50"),
         QString()},
        {"bank: an invoice of 30 digits", p.bank, QStringLiteral("B001"), QStringLiteral("1"), QString(30, u'7'),
         QStringLiteral("96.10"), QStringLiteral("96.10"), QStringLiteral("96.10"), QString(30, u'7')},
    };
    // Each successful save adds exactly one log row.
    int logs = env.count(QStringLiteral("wa_record"));
    for (const Case &c : cases) {
        // Invoice flag and number as loaded, read fresh each time because an earlier case may have
        // changed them.
        const QString ispxBefore = env.payment(c.mid, QStringLiteral("ispx"));
        const QString invoiceBefore = env.payment(c.mid, QStringLiteral("fa_num"));
        // Arguments: id, customer, new flag, invoice, amount, amount before, flag before, invoice
        // before, then operator, types, doin and log text.
        const ProcResult r = db.callProc(
            QStringLiteral("up_wmoney"),
            {id(c.mid), c.usernum, c.ispx, c.invoice, c.amount, c.before, ispxBefore, invoiceBefore,
             QStringLiteral("T01"), QStringLiteral("退费管理"), QStringLiteral("修改金额"), QStringLiteral("流水号")});
        QVERIFY2(r.errs == QLatin1String("0"), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), r.errs)));
        // Stored amounts are normalized ("38" becomes "38.00") and the invoice is trimmed; flag 0
        // clears the invoice.
        QCOMPARE(env.payment(c.mid, QStringLiteral("all_money")), c.storedAmount);
        QCOMPARE(env.payment(c.mid, QStringLiteral("fa_num")), c.storedInvoice);
        QCOMPARE(env.payment(c.mid, QStringLiteral("ispx")), c.ispx);
        QCOMPARE(env.count(QStringLiteral("wa_record")), ++logs);
    }
    // The log row: as sent, by the catalog's clock (it reads kTime and on).
    const auto log = env.cat.owner().queryOne(QStringLiteral(
        "select dts, mnum, types, doin, texts from wa_record order by rid desc limit 1"));
    QCOMPARE(log->text(QStringLiteral("mnum")), QStringLiteral("T01"));
    QCOMPARE(log->text(QStringLiteral("types")), QStringLiteral("退费管理"));
    QCOMPARE(log->text(QStringLiteral("doin")), QStringLiteral("修改金额"));
    QCOMPARE(log->raw(QStringLiteral("texts")), QStringLiteral("流水号"));
    const QDateTime dts = QDateTime::fromString(log->text(QStringLiteral("dts")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(dts.isValid());
    // Within 300 seconds of kTime, because the catalog's clock runs on from it.
    QVERIFY(qAbs(dts.secsTo(QDateTime::fromString(kTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")))) < 300);
    // The undo of the raised and lowered cash payment hands back what it shows.
    QCOMPARE(db.callProc(QStringLiteral("exit_wmoney"), {id(p.cash), QStringLiteral("李四"), QStringLiteral("T01"),
                                                         env.value(QStringLiteral("select clock_now_text()")),
                                                         QStringLiteral("0"), QStringLiteral("r"),
                                                         QStringLiteral("38.00")})
                 .errs,
             QStringLiteral("0"));
    // The refund is the 38.00 the payment shows after the second save. Its time came from
    // clock_now_text(), the catalog's own now.
    QCOMPARE(env.refunds().last().bmoney, QStringLiteral("38.00"));
    QNW_VERIFY_LEDGER(db);
}

void TestRecordsCatalog::paymentSaveRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("errs");
    // "MID" the cash payment (38.00), "MMID" the cash payment with 10.00 from
    // the balance (51.50), "BMID" the bank payment (96.10), "KMID" the payment
    // from the balance. Arguments after the two before: operator, types,
    // doin, text, always "T01", "收费管理", "修改发票", "t".
    const auto row = [](const char *name, const QStringList &args, const QString &errs) {
        QTest::newRow(name) << args << errs;
    };
    // Messages for a bad amount, bad data, an invoice that is not at most 30 digits, and a payment
    // not found.
    const QString amount = QStringLiteral("[实收金额]填写不正确!");
    const QString data = QStringLiteral("修改数据错误,请重新查询!");
    const QString digits = QStringLiteral("发票号码只能是30位以内的数字!");
    const QString none = QStringLiteral("保存失败,收费记录不存在!");
    row("negative", {"MID", "C001", "0", "", "-500", "38.00", "0", ""}, amount);
    row("not a number", {"MID", "C001", "0", "", "abc", "38.00", "0", ""}, amount);
    row("three decimals", {"MID", "C001", "0", "", "38.001", "38.00", "0", ""}, amount);
    row("NaN", {"MID", "C001", "0", "", "NaN", "38.00", "0", ""}, amount);
    // 38.00 is C001's due. A fen less, or zero, is refused with that minimum named.
    row("a fen below the due", {"MID", "C001", "0", "", "37.99", "38.00", "0", ""},
        QStringLiteral("[实收金额]不能少于38.00元!"));
    row("zero", {"MID", "C001", "0", "", "0", "38.00", "0", ""}, QStringLiteral("[实收金额]不能少于38.00元!"));
    // For M001 the least is 41.50 in cash plus 10.00 from the balance, 51.50. The balance part
    // alone falls short of it.
    row("below the cash the counter took plus the balance part", {"MMID", "M001", "0", "", "51.49", "51.50", "0", ""},
        QStringLiteral("[实收金额]不能少于51.50元!"));
    row("the balance part alone", {"MMID", "M001", "0", "", "10.00", "51.50", "0", ""},
        QStringLiteral("[实收金额]不能少于51.50元!"));
    row("bank below the due", {"BMID", "B001", "0", "", "96.00", "96.10", "0", ""},
        QStringLiteral("[实收金额]不能少于96.10元!"));
    // Flag 1 with a blank invoice number.
    row("invoice without number", {"MID", "C001", "1", " ", "38.00", "38.00", "0", ""},
        QStringLiteral("请填写发票号码!"));
    row("invoice of letters", {"MID", "C001", "1", "abc", "38.00", "38.00", "0", ""}, digits);
    // Any invoice that is not at most 30 digits fails the same check, whatever text it holds, and
    // nothing is written.
    row("invoice of SQL text", {"MID", "C001", "1", "0'); delete from wa_mx; --", "38.00", "38.00", "0", ""}, digits);
    row("invoice of 31 digits", {"MID", "C001", "1", QString(31, u'1'), "38.00", "38.00", "0", ""}, digits);
    // Flag 2 is neither 0 nor 1.
    row("invoice flag 2", {"MID", "C001", "2", "1", "38.00", "38.00", "0", ""}, data);
    // 39.00 would be accepted here. Only the stale amount before (37.00), or the stale flag and
    // invoice before (1, 12), refuse it.
    row("amount before changed", {"MID", "C001", "0", "", "39.00", "37.00", "0", ""},
        QStringLiteral("记录已被修改,请重新查询"));
    row("invoice before changed", {"MID", "C001", "0", "", "39.00", "38.00", "1", "12"},
        QStringLiteral("记录已被修改,请重新查询"));
    // Payments from the balance are corrected through up_inmoney_ly instead.
    row("from the balance", {"KMID", "K001", "0", "", "35.00", "35.00", "0", ""},
        QStringLiteral("该收费记录是预存扣款,不能在此修改!"));
    // Id and customer must belong together; otherwise the payment is not found.
    row("another customer's", {"MID", "M001", "0", "", "38.00", "38.00", "0", ""}, none);
    row("no such payment", {"999999", "C001", "0", "", "38.00", "38.00", "0", ""}, none);
    row("no such customer", {"MID", "X999", "0", "", "38.00", "38.00", "0", ""}, none);
    row("id abc", {"abc", "C001", "0", "", "38.00", "38.00", "0", ""}, data);
}

void TestRecordsCatalog::paymentSaveRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, errs);
    // Built once for all rows. Sharing holds because each row checks that it wrote nothing.
    if (!m_payments)
        m_payments = std::make_unique<Payments>();
    Payments &p = *m_payments;
    QVariantList values;
    for (const QString &a : args) {
        if (a == QLatin1String("MID"))
            values << id(p.cash);
        else if (a == QLatin1String("MMID"))
            values << id(p.withBalance);
        else if (a == QLatin1String("BMID"))
            values << id(p.bank);
        else if (a == QLatin1String("KMID"))
            values << id(p.fromBalance);
        else
            values << a;
    }
    // The four trailing arguments shared by every row.
    values << QStringLiteral("T01") << QStringLiteral("收费管理") << QStringLiteral("修改发票") << QStringLiteral("t");
    const QString before = ledgerSnapshot(p.env);
    // A refusal must add no log row either.
    const int logs = p.env.count(QStringLiteral("wa_record"));
    QCOMPARE(p.env.cat.db().callProc(QStringLiteral("up_wmoney"), values).errs, errs);
    QCOMPARE(ledgerSnapshot(p.env), before);
    QCOMPARE(p.env.count(QStringLiteral("wa_record")), logs);
    QNW_VERIFY_LEDGER(p.env.cat.db());
}

// The payments query (right 13) saves a payment's invoice with its amount
// as loaded; only the refunds page (right 14) changes the amount received.
// C001's cash payment of 38.00, saved by an operator holding only the
// rights given.
void TestRecordsCatalog::amountReceivedNeedsTheRefundRight_data()
{
    QTest::addColumn<QList<int>>("rights");
    QTest::addColumn<QString>("ispx");
    QTest::addColumn<QString>("invoice");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("errs");
    const QString notHis = QStringLiteral("你没有修改[实收金额]的权限!");
    const QString ok = QStringLiteral("0");
    // With right 13 the amount may be written otherwise ("  38") as long as it equals 38.00; a fen
    // more, or a million, is refused.
    QTest::newRow("13: the invoice, the amount as loaded") << QList<int>{13} << "1" << "0088" << "38.00" << ok;
    QTest::newRow("13: the amount as loaded, written otherwise") << QList<int>{13} << "1" << "0088" << "  38" << ok;
    QTest::newRow("13: a million received") << QList<int>{13} << "0" << "" << "1000000.00" << notHis;
    QTest::newRow("13: a fen more, with an invoice") << QList<int>{13} << "1" << "0088" << "38.01" << notHis;
    // Right 14 alone may change the amount. Holding neither 13 nor 14 refuses even a plain invoice
    // save.
    QTest::newRow("14: the amount") << QList<int>{14} << "0" << "" << "40.00" << ok;
    QTest::newRow("13 and 14: the amount and the invoice") << QList<int>{13, 14} << "1" << "0088" << "40.00" << ok;
    QTest::newRow("neither: the invoice") << QList<int>{10, 11, 17} << "1" << "0088" << "38.00"
                                          << QStringLiteral("你没有此项操作的权限!");
}

void TestRecordsCatalog::amountReceivedNeedsTheRefundRight()
{
    QFETCH(QList<int>, rights);
    QFETCH(QString, ispx);
    QFETCH(QString, invoice);
    QFETCH(QString, amount);
    QFETCH(QString, errs);
    Env env;
    env.addCustomer(QStringLiteral("C001"));
    env.bill(QStringLiteral("C001"), QStringLiteral("2012-02-25"), 10);
    const qint64 mid = env.pay(QStringLiteral("C001"), PayBy::Cash, QStringLiteral("2012-03-16 09:00:00"));
    env.clockAt(kTime);
    // Operator R01, on its own connection, holding only this row's rights.
    const auto db = operatorWith(env, QStringLiteral("R01"), QStringLiteral("出纳"), rights);
    const QString before = ledgerSnapshot(env);
    const qint64 logs = env.count(QStringLiteral("wa_record"));

    // Amount before 38.00, flag before 0 and no invoice before, as loaded from the cash payment.
    const ProcResult r = db->callProc(
        QStringLiteral("up_wmoney"),
        {id(mid), QStringLiteral("C001"), ispx, invoice, amount, QStringLiteral("38.00"), QStringLiteral("0"),
         QString(), QStringLiteral("R01"), QStringLiteral("收费管理"), QStringLiteral("修改发票"), QStringLiteral("t")});
    QCOMPARE(r.errs, errs);
    if (errs != QLatin1String("0")) {
        QCOMPARE(ledgerSnapshot(env), before);
        QCOMPARE(env.count(QStringLiteral("wa_record")), logs);
    } else {
        // On success the amount is normalized ("  38" parses to 38.00), flag and invoice are
        // stored as sent, and one log row is written under R01.
        QCOMPARE(env.payment(mid, QStringLiteral("all_money")), Money::parse(amount)->toString());
        QCOMPARE(env.payment(mid, QStringLiteral("ispx")), ispx);
        QCOMPARE(env.payment(mid, QStringLiteral("fa_num")), invoice);
        QCOMPARE(env.count(QStringLiteral("wa_record where mnum = 'R01'")), logs + 1);
    }
    QNW_VERIFY_LEDGER(env.cat.db());
}

// The three corrections that once left no trace write their log row
// themselves, under the bound operator (T01), whatever text the workstation
// sends: a text of blanks or none gets the one the dialogs write. K001: a
// deposit of 300.00 (no invoice), a bill of 35.00 paid from it (balance
// 265.00), and a second deposit of 40.00 (balance 305.00).
void TestRecordsCatalog::correctionsWriteTheirLogRow_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariant>("sent");
    QTest::addColumn<QString>("doin");
    QTest::addColumn<QString>("text"); // %1: the record's id; empty: the text sent
    const QString crlf = QStringLiteral("\r\n");
    // up_inmoney_ly's own text: amounts exactly as sent, the new 30.00 with its blanks and the
    // before 35, each line ended by CRLF.
    const QString payment = QStringLiteral("流水号[%1] 修改内容") + crlf + QStringLiteral("用户信息:[K001][用户K001]")
        + crlf + QStringLiteral("开发票:否(原:否)") + crlf + QStringLiteral("发票号:(原:)") + crlf
        + QStringLiteral("实收款:   30.00元 (原:35元)") + crlf;
    // up_inmoney's: lowering the deposit from 300 to 280 takes 20 from 305.00, leaving 285.00.
    const QString edited = QStringLiteral("[流水号:%1]修改内容:") + crlf + QStringLiteral("用户名:用户K001(K001)") + crlf
        + QStringLiteral("发票号:77 (原:)") + crlf + QStringLiteral("本次存款:280.00 (原:300)") + crlf
        + QStringLiteral("预存余额:285.00元  (原:305元)");
    // Del_Inmoney's: with the second deposit of 40 gone, 305.00 − 40 = 265.00.
    const QString deleted = QStringLiteral("[流水号:%1]删除预存款:") + crlf + QStringLiteral("发票号:") + crlf
        + QStringLiteral("存款金额:40") + crlf + QStringLiteral("预存余额:265.00元  (原:305元)");
    // A QVariant typed QString but holding no value: the no-text case.
    const QVariant none{QMetaType(QMetaType::QString)};
    QTest::newRow("up_inmoney_ly, no text") << "up_inmoney_ly" << none << "修改金额" << payment;
    // Blanks and line breaks count as no text, and so does the empty string below.
    QTest::newRow("up_inmoney_ly, blanks") << "up_inmoney_ly" << QVariant(QStringLiteral(" \r\n")) << "修改金额"
                                            << payment;
    QTest::newRow("up_inmoney_ly, the dialog's text") << "up_inmoney_ly" << QVariant(QStringLiteral("改为30元"))
                                                       << "修改金额" << QString();
    QTest::newRow("up_inmoney, no text") << "up_inmoney" << none << "预存修改" << edited;
    QTest::newRow("up_inmoney, empty") << "up_inmoney" << QVariant(QStringLiteral("")) << "预存修改" << edited;
    QTest::newRow("up_inmoney, a text") << "up_inmoney" << QVariant(QStringLiteral("改")) << "预存修改" << QString();
    QTest::newRow("del_inmoney, no text") << "del_inmoney" << none << "预存删除" << deleted;
    QTest::newRow("del_inmoney, a text") << "del_inmoney" << QVariant(QStringLiteral("删")) << "预存删除" << QString();
}

void TestRecordsCatalog::correctionsWriteTheirLogRow()
{
    QFETCH(QString, function);
    QFETCH(QVariant, sent);
    QFETCH(QString, doin);
    QFETCH(QString, text);
    Env env;
    const QString k = QStringLiteral("K001");
    env.addCustomer(k);
    const qint64 bid = env.deposit(k, Money::fromYuan(300));
    env.bill(k, QStringLiteral("2012-01-20"), 10);
    const qint64 mid = env.pay(k, PayBy::Balance, QStringLiteral("2012-02-05 10:00:00"));
    // The second deposit comes after the payment: 265.00 + 40.00 = 305.00.
    const qint64 second = env.deposit(k, Money::fromYuan(40), QStringLiteral("2012-02-06 09:00:00"));
    env.clockAt(kTime);
    Database &db = env.cat.db();

    // The call as the dialog makes it; stale: with an amount before that no
    // longer holds (refused, no row).
    auto call = [&](bool stale) {
        // One call shape per function. A stale call sends 34.00, 299 or 41 where 35.00, 300 or 40
        // is stored.
        if (function == QLatin1String("up_inmoney_ly"))
            return db.callProc(function, {id(mid), k, QStringLiteral("0"), QString(), QStringLiteral("   30.00"),
                                          stale ? QStringLiteral("34.00") : QStringLiteral("35.00"), sent});
        if (function == QLatin1String("up_inmoney"))
            return db.callProc(function, {id(bid), k, QStringLiteral("305"), QStringLiteral("  280.00"),
                                          stale ? QStringLiteral("299") : QStringLiteral("300"), QStringLiteral("77"),
                                          sent});
        return db.callProc(function, {id(second), k, QStringLiteral("305"),
                                      stale ? QStringLiteral("41") : QStringLiteral("40"), sent});
    };
    // Log rows so far; the stale call must add none.
    const qint64 logs = env.count(QStringLiteral("wa_record"));
    QCOMPARE(call(true).errs, kChanged);
    QCOMPARE(env.count(QStringLiteral("wa_record")), logs);

    QCOMPARE(call(false).errs, QStringLiteral("0"));
    // The rows after the earlier ones. The successful call wrote exactly one.
    const Rows rows = env.cat.owner().query(
        QStringLiteral("select dts, mnum, types, doin, texts from wa_record order by rid offset ?"), {logs});
    QCOMPARE(rows.size(), 1);
    const Row &row = rows[0];
    QCOMPARE(row.text(QStringLiteral("mnum")), QStringLiteral("T01"));
    // up_inmoney_ly's row carries one types value, and the two deposit corrections share another.
    QCOMPARE(row.raw(QStringLiteral("types")),
             function == QLatin1String("up_inmoney_ly") ? QStringLiteral("退费管理") : QStringLiteral("预存管理"));
    QCOMPARE(row.raw(QStringLiteral("doin")), doin);
    // The id that %1 in the expected text takes: the payment, the first deposit or the second
    // deposit.
    const qint64 record = function == QLatin1String("up_inmoney_ly") ? mid
                          : function == QLatin1String("up_inmoney")  ? bid
                                                                     : second;
    // An empty expected text means the text sent is stored as is.
    QCOMPARE(row.raw(QStringLiteral("texts")), text.isEmpty() ? sent.toString() : text.arg(record));
    // Stamped by the catalog's clock (which reads kTime and runs on).
    const QDateTime dts = QDateTime::fromString(row.text(QStringLiteral("dts")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(dts.secsTo(QDateTime::fromString(kTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")))) < 300);
    QNW_VERIFY_LEDGER(db);
}

// No widgets here, so QTEST_GUILESS_MAIN runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestRecordsCatalog)
#include "test_records_catalog.moc"
