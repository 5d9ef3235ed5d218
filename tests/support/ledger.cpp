/*
 * Checks the money ledger through the database function ledger_violations() and seeds ledger rows
 * with direct SQL for tests. Most seeding helpers run their statements in one Transaction on the
 * owner connection and commit only after the last one. They lock the customer row where a balance
 * or a reading changes. Each helper keeps related tables in step: a bill moves the customer's
 * reading, a payment copies bills from wa_wnum to wa_kkva under a wa_mx row, and a deposit or
 * refund changes umoneys together with its own row. checkLedger turns breaches, or a check that
 * could not run, into a QTest failure at the caller's file and line.
 */
#include "ledger.h"

#include <QtTest>

namespace testsupport {

std::vector<LedgerBreach> ledgerViolations(const Database &db)
{
    std::vector<LedgerBreach> out;
    // Rows are kept in the order the function returns them, and each becomes a LedgerBreach from
    // its three text columns.
    db.each(QStringLiteral("select invariant, customer, detail from ledger_violations()"), {},
            [&out](const Row &r) {
                out.push_back({r.text(QStringLiteral("invariant")), r.text(QStringLiteral("customer")),
                               r.text(QStringLiteral("detail"))});
            });
    return out;
}

bool checkLedger(const Database &db, const char *file, int line)
{
    QString message;
    // DbError is caught so that a check that cannot run fails the test with its message instead of
    // escaping as an exception.
    try {
        const auto breaches = ledgerViolations(db);
        if (breaches.empty())
            return true;
        // Two breaches give a header with (2), then one indented line for each breach: its
        // invariant, customer and detail.
        message = QStringLiteral("the ledger is broken (%1):").arg(breaches.size());
        for (const auto &b : breaches)
            message += QStringLiteral("\n   %1 %2: %3").arg(b.invariant, b.customer, b.detail);
    } catch (const DbError &e) {
        message = QStringLiteral("the ledger check did not run: %1").arg(e.message());
    }
    // qFail records the failure at the given file and line but does not leave the caller. That is
    // why QNW_VERIFY_LEDGER returns when this gives false.
    QTest::qFail(qPrintable(message), file, line);
    return false;
}

namespace seed {

namespace {

// Every seeding statement names its key column id, so this one helper reads them all. For example,
// an insert selecting from wa_user for an unknown usernum returns no row, and that becomes a
// DbError that names the SQL.
qint64 one(const Database &db, const QString &sql, const QVariantList &args = {})
{
    const auto row = db.queryOne(sql, args);
    if (!row)
        throw DbError(QStringLiteral("seed: no row from: %1").arg(sql));
    return row->integer(QStringLiteral("id"));
}

} // namespace

Customer addCustomer(const Database &owner, const CustomerSpec &spec)
{
    Transaction t(owner);
    Customer c;
    c.usernum = spec.usernum;
    // Each customer gets its own price class, street and reader, named after usernum, so customers
    // seeded in the same test share none of them.
    c.priceClass = int(one(owner, QStringLiteral(
        "insert into bx_type (tname, tmoney, tmin) values (?, ?, ?) returning tid as id"),
        {QStringLiteral("水价%1").arg(spec.usernum), spec.price.toSql(), spec.minUse}));
    c.street = int(one(owner, QStringLiteral(
        "insert into bx_street (sname) values (?) returning sid as id"),
        {QStringLiteral("街道%1").arg(spec.usernum)}));
    // The reader number is the highest numeric wnum plus one, as text: with readers 1 and 2 the
    // new one is 3. Every existing wnum must cast to integer. The name is cut to 10 characters.
    c.reader = QString::number(one(owner, QStringLiteral(
        "insert into bx_worker (wnum, wname) "
        "select (coalesce(max(wnum::integer), 0) + 1)::text, ? from bx_worker returning wnum::integer as id"),
        {QStringLiteral("抄表%1").arg(spec.usernum).left(10)}));
    // The typed VALUES list lets the select reuse each value. watchnum becomes W plus usernum,
    // stnum and lastnum both start at the start reading, and the bank name and account are filled
    // only when b is 1.
    owner.exec(QStringLiteral(
        "insert into wa_user (usernum, username, homework, watchnum, stnum, lastnum, type0, streetid, "
        "workerid, dates, usbank, bank, banknum) "
        "select u, n, h, 'W' || u, r, r, p, s, w, '2024-12-01', b, "
        "       case when b = 1 then '农村信用社' else '' end, case when b = 1 then '6228' || u else '' end "
        "from (values (?::varchar, ?::varchar, ?::varchar, ?::integer, ?::integer, ?::integer, ?::varchar, "
        "              ?::smallint)) v (u, n, h, r, p, s, w, b)"),
        {spec.usernum, spec.username, spec.homework, spec.startReading, c.priceClass, c.street, c.reader,
         spec.bankDeduction ? 1 : 0});
    t.commit();
    return c;
}

qint64 addSheet(const Database &owner, const QString &usernum, const QString &date, int endReading)
{
    // The sheet starts at the customer's current lastnum. wa_user is left as it is, so lastnum
    // does not move until a bill is made.
    return one(owner, QStringLiteral(
        "insert into wa_wnum (usernum, start_num, end_num, dates, ly, rets, wnum) "
        "select usernum, lastnum, ?, ?, 0, 0, coalesce(workerid, '') from wa_user where usernum = ? "
        "returning nid as id"),
        {endReading, date, usernum});
}

qint64 addUnpaidBill(const Database &owner, const QString &usernum, const BillSpec &spec)
{
    Transaction t(owner);
    // for update of u locks only the customer row. hid is the highest open meter change, or 0 when
    // there is none.
    const auto c = owner.queryOne(QStringLiteral(
        "select u.lastnum, u.changenum, coalesce(u.workerid, '') as workerid, p.tmoney, p.tmin, "
        "       (select coalesce(max(hid), 0) from wa_chnum h where h.usernum = u.usernum and h.isover = 0) as hid "
        "from wa_user u join bx_type p on p.tid = u.type0 where u.usernum = ? for update of u"),
        {usernum});
    if (!c)
        throw DbError(QStringLiteral("seed: no customer %1 with a price class").arg(usernum));
    const qint64 start = c->integer(QStringLiteral("lastnum"));
    // The volume owed on replaced meters; every change still open is carried
    // by this bill, even one whose final volume is 0.
    const qint64 carried = c->integer(QStringLiteral("changenum"));
    const qint64 lastChange = c->integer(QStringLiteral("hid"));
    // With lastnum 100, endReading 105, tmin 10 and changenum 3, the bill is for max(5, 10) + 3 =
    // 13 m³. A negative difference is raised to tmin.
    const qint64 volume = qMax<qint64>(spec.endReading - start, c->integer(QStringLiteral("tmin"))) + carried;
    // The class's current unit price is copied into the bill, and a null xml becomes an empty
    // string. chg_num records the carried volume and chg_hid the last open change.
    const qint64 nid = one(owner, QStringLiteral(
        "insert into wa_wnum (usernum, start_num, end_num, dates, ly, rets, wnum, use_xt, only_money, "
        "oth_money, zisuse, ztype, zdate, zmoney, xml, chg_num, chg_hid) "
        "values (?, ?, ?, ?, 1, 0, ?, ?, ?, ?, ?, ?, ?, ?, coalesce(?, ''), ?, ?) returning nid as id"),
        {usernum, start, spec.endReading, spec.date, c->text(QStringLiteral("workerid")), volume,
         c->money(QStringLiteral("tmoney")).toSql(), spec.surcharge.toSql(), spec.rule.on ? 1 : 0,
         spec.rule.kind, spec.rule.day, spec.rule.value.toSql(), spec.xml, carried,
         lastChange});
    // Open changes are closed and linked to this bill only when there are some; changenum is
    // cleared below in every case.
    if (lastChange > 0)
        owner.exec(QStringLiteral("update wa_chnum set isover = 1, bill_nid = ? where usernum = ? and isover = 0"),
                   {nid, usernum});
    // lastnum moves to endReading only when lastdate is not later than the bill's date, and
    // lastdate never moves back.
    owner.exec(QStringLiteral(
        "update wa_user set changenum = 0, lastnum = case when lastdate <= ? then ? else lastnum end, "
        "lastdate = greatest(lastdate, ?) where usernum = ?"),
        {spec.date, spec.endReading, spec.date, usernum});
    t.commit();
    return nid;
}

qint64 addDeposit(const Database &owner, const QString &usernum, Money amount, const QString &time)
{
    Transaction t(owner);
    // The na_cbna row and the rise in umoneys are written in the same transaction, by the same
    // amount.
    const qint64 bid = one(owner, QStringLiteral(
        "insert into na_cbna (usernum, username, homework, man, mnum, dates, bmoney) "
        "select usernum, username, homework, '收费员', 'T01', ?, ? from wa_user where usernum = ? "
        "returning bid as id"),
        {time, amount.toSql(), usernum});
    owner.exec(QStringLiteral("update wa_user set umoneys = umoneys + ? where usernum = ?"),
               {amount.toSql(), usernum});
    t.commit();
    return bid;
}

qint64 addMeterChange(const Database &owner, const QString &usernum, int finalVolume, const QString &date)
{
    Transaction t(owner);
    // The new meter number is the old one with N appended. The final volume stays owed until a
    // bill carries it.
    const qint64 hid = one(owner, QStringLiteral(
        "insert into wa_chnum (dates, usernum, username, new_watchnum, old_watchnum, num, isover, chname, mnum) "
        "select ?, usernum, username, watchnum || 'N', watchnum, ?, 0, '换表员', 'T01' "
        "from wa_user where usernum = ? returning hid as id"),
        {date, finalVolume, usernum});
    // lastnum 0 is the new meter's start, so the next bill is end − 0 plus the raised changenum.
    owner.exec(QStringLiteral(
        "update wa_user set changenum = changenum + ?, watchnum = watchnum || 'N', lastnum = 0 "
        "where usernum = ?"),
        {finalVolume, usernum});
    t.commit();
    return hid;
}

qint64 payUnpaidBills(const Database &owner, const QString &usernum, const PaymentSpec &spec)
{
    // An empty lateFeeDay takes the first 10 characters of time, the yyyy-mm-dd part.
    const QString day = spec.lateFeeDay.isEmpty() ? spec.time.left(10) : spec.lateFeeDay;
    Transaction t(owner);
    // The customer row is locked before its balance is read, so the deduction below works from
    // that same value.
    const auto customer = owner.queryOne(QStringLiteral(
        "select umoneys from wa_user where usernum = ? for update"), {usernum});
    if (!customer)
        throw DbError(QStringLiteral("seed: no customer %1").arg(usernum));

    // The bills in ascending nid with the late fee each is charged.
    qint64 volume = 0;
    Money water, surcharge, lateFee;
    // calc_late_fee gets the bill's own rule, its amount (volume × price + surcharge), its date
    // and the day; a null result counts as 0.
    const Rows bills = owner.query(QStringLiteral(
        "select nid, use_xt, use_xt * only_money as water, oth_money, "
        "       coalesce(calc_late_fee(zisuse, ztype, zdate, zmoney, use_xt * only_money + oth_money, dates, ?), 0) "
        "         as late_fee "
        "from wa_wnum where usernum = ? and ly = 1 order by nid"),
        {day, usernum});
    if (bills.empty())
        throw DbError(QStringLiteral("seed: customer %1 has no unpaid bill").arg(usernum));
    for (const Row &b : bills) {
        volume += b.integer(QStringLiteral("use_xt"));
        water += b.money(QStringLiteral("water"));
        surcharge += b.money(QStringLiteral("oth_money"));
        lateFee += b.money(QStringLiteral("late_fee"));
    }
    // For bills of 10 m³ at 2.50 with surcharges 1.00 and 0 and late fees 0.50 and 0: water 50.00,
    // surcharge 1.00, late fee 0.50, due 51.50.
    const Money due = water + surcharge + lateFee;
    const Money balance = customer->money(QStringLiteral("umoneys"));

    // Bank takes nothing from the balance. Cash with a balance of 20.00 against 51.50 takes 20.00;
    // with a zero or negative balance it takes nothing.
    Money fromBalance;
    if (spec.by == PayBy::Balance) {
        if (balance < due)
            throw DbError(QStringLiteral("seed: balance %1 of %2 does not cover %3")
                              .arg(balance.toString(), usernum, due.toString()));
        fromBalance = due;
    } else if (spec.by == PayBy::Cash && balance > Money()) {
        fromBalance = qMin(balance, due);
    }

    // ys_money is the whole due, and all_money is the part not taken from the balance (0 for
    // Balance). kf_money shows the balance part only for Cash. type0 is the PayBy value.
    const qint64 mid = one(owner, QStringLiteral(
        "insert into wa_mx (usernum, username, homework, man, mnum, mdatetime, wa_money, oth_money, znj_money, "
        "wa_num, ys_money, all_money, kf_money, type0, znjdate) "
        "select usernum, username, homework, '收费员', 'T01', ?, ?, ?, ?, ?, ?, ?, ?, ?, ? "
        "from wa_user where usernum = ? returning mid as id"),
        {spec.time, water.toSql(), surcharge.toSql(), lateFee.toSql(), volume, due.toSql(),
         (spec.by == PayBy::Balance ? due : due - fromBalance).toSql(),
         (spec.by == PayBy::Cash ? fromBalance : Money()).toSql(), int(spec.by), day, usernum});
    // The bills are copied before they are deleted, linked to the payment through post_num. The
    // reader's name is empty when no bx_worker row matches.
    owner.exec(QStringLiteral(
        "insert into wa_kkva (nid, post_num, usernum, dates, start_num, end_num, sz_num, only_money, oth_money, "
        "zisuse, ztype, zdate, zmoney, xml, wname, wnum, chg_num, chg_hid) "
        "select w.nid, ?, w.usernum, w.dates, w.start_num, w.end_num, w.use_xt, w.only_money, w.oth_money, "
        "       w.zisuse, w.ztype, w.zdate, w.zmoney, w.xml, coalesce(r.wname, ''), w.wnum, w.chg_num, w.chg_hid "
        "from wa_wnum w left join bx_worker r on r.wnum = w.wnum "
        "where w.usernum = ? and w.ly = 1 order by w.nid"),
        {mid, usernum});
    owner.exec(QStringLiteral("delete from wa_wnum where usernum = ? and ly = 1"), {usernum});
    // The na_ckbs row records the deduction and the balance left after it; for example 20.00 −
    // 20.00 leaves 0.
    if (fromBalance > Money()) {
        owner.exec(QStringLiteral(
            "insert into na_ckbs (usernum, username, homework, man, mnum, dates, moneys, sx_money, mid) "
            "select usernum, username, homework, '收费员', 'T01', ?, ?, ?, ? from wa_user where usernum = ?"),
            {spec.time, fromBalance.toSql(), (balance - fromBalance).toSql(), mid, usernum});
        owner.exec(QStringLiteral("update wa_user set umoneys = umoneys - ? where usernum = ?"),
                   {fromBalance.toSql(), usernum});
    }
    t.commit();
    return mid;
}

qint64 refundBalance(const Database &owner, const QString &usernum, const QString &time)
{
    Transaction t(owner);
    // The lock makes the amount written to wa_exit the same umoneys that is zeroed below.
    owner.exec(QStringLiteral("select 1 from wa_user where usernum = ? for update"), {usernum});
    // The refund row takes whatever umoneys holds at that moment, which can be zero.
    const qint64 eid = one(owner, QStringLiteral(
        "insert into wa_exit (type0, usernum, username, homework, dates, man, mnum, bmoney, texts) "
        "select 99, usernum, username, homework, ?, '收费员', 'T01', umoneys, '退还预存余额' "
        "from wa_user where usernum = ? returning eid as id"),
        {time, usernum});
    owner.exec(QStringLiteral("update wa_user set umoneys = 0 where usernum = ?"), {usernum});
    t.commit();
    return eid;
}

} // namespace seed
} // namespace testsupport
