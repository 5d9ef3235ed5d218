// Who is at the desk: the programs' login writes nothing unless its session
// is bound to an operator (operator_session_open), and then only what the
// rights map gives that operator's rights, through the catalog's functions
// and the row policies of the tables it writes directly.
#include "common/text.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::TestCatalog;

namespace {

// Checks, against a fresh test catalog, how the role's writes depend on the operator rights map
// (operator_rights) and on the session's bound operator. cases() builds one Case per mapped object
// and action. Each Case has a prepare step run as the owner, a write run on a workstation
// connection, and the tables a refusal must leave unchanged. writesNeedTheRight runs each case
// once per allowing right on three connections: unbound, bound to an operator without the right,
// and bound to one with it. It compares owner-side snapshots between the runs. everyWriteIsMapped
// ties the map to the role's catalog privileges, and binding and
// digestsAreWrittenOnlyThroughFunctions test operator_session_open/close and the password paths.
const QString kRefused = QStringLiteral("你没有此项操作的权限!");
// The errs text a recording function must answer when the session is bound but the operator number
// sent is another's; the mismatch check compares it exactly, so any other wording fails.
const QString kMismatch = QStringLiteral("操作员工号与本机登录的操作员不符,请重新登录!");

// Refused covers a privilege error, the refusal text or zero rows written; Other is any other
// failure, and it fails both the refused and the done checks, so a constraint error is never taken
// for a refusal.
enum class Outcome { Refused, Done, Other };

// One write's result; text carries the error message or errs, which the failing QVERIFY2 prints
// after the round and connection label.
struct Answer {
    Outcome outcome = Outcome::Other;
    QString text;
};

// One write as a workstation makes it, on connection db; `number` is the
// operator the write is meant for (rows that carry an operator's number carry
// his).
using Write = std::function<Answer(Database &db, const QString &number)>;

// A case is found by key(object, action), which must match an operator_rights row for the right
// lookup in writesNeedTheRight to find allowing rights.
struct Case {
    QString object;
    QString action;
    // What the write needs, made by the owner.
    std::function<void(Database &owner)> prepare;
    // Called three or four times per round on different connections, always after prepare, so it
    // must work on the rows prepare left even after refused attempts.
    Write write;
    // The tables a refusal must leave as they were (bx_manager and wa_record
    // are always compared).
    QStringList tables;
    // For a function that records who made the write: the operator number
    // (and name) it recorded, "mnum/man", read by the owner after the write.
    std::function<QString(Database &owner)> recorded = {};
};

// A direct write: refused when the catalog raises the insufficient-privilege
// error or when no row is written (a row policy hides another's rows).
Answer tableWrite(Database &db, const QString &sql, const QVariantList &args = {})
{
    // exec returns the affected row count; an update or delete whose row a policy hides matches
    // nothing and counts as Refused, e.g. NO1 updating the note whose userid is OK1.
    try {
        return db.exec(sql, args) > 0 ? Answer{Outcome::Done, {}} : Answer{Outcome::Refused, QStringLiteral("no row")};
    } catch (const DbError &e) {
        // 42501 is PostgreSQL's insufficient_privilege state; any other SQL error, such as a
        // unique or foreign key violation, is Other so a broken seed cannot pass as a refusal.
        return {e.sqlState() == QLatin1String("42501") ? Outcome::Refused : Outcome::Other, e.message()};
    }
}

// A function with an errs answer.
Answer functionCall(Database &db, const QString &name, const QVariantList &args)
{
    // Refusal counts only through the answer's errs; a success is whatever ProcResult::ok reports.
    try {
        const ProcResult r = db.callProc(name, args);
        if (r.ok())
            return {Outcome::Done, {}};
        // Only errs exactly equal to kRefused is a refusal; kMismatch and other texts come back as
        // Other with the text kept, which the mismatch check reads.
        return {r.errs == kRefused ? Outcome::Refused : Outcome::Other, r.errs};
    } catch (const DbError &e) {
        // A thrown error is Other, so a function that refuses by raising instead of answering errs
        // fails the refused checks.
        return {Outcome::Other, e.message()};
    }
}

// The catalog's clock as the workstations send the server time.
QString nowText(Database &db)
{
    // Read on the write's own connection; several cases pass its first ten characters where a day
    // is expected.
    return db.queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t"));
}

// The figures of a customer's unpaid bills as of `day` as the charging
// functions check them (the owner asks settle_totals), and the cash the
// counter takes after `balance`.
struct Totals {
    // Kept as the query's text so each figure goes back to the functions exactly as settle_totals
    // printed it.
    QString maxNid, count, volume, water, surcharge, lateFee, due, cash;
};
// cash is due minus balance rounded to one decimal: due 25.00 with balance "10" gives "15.0"; with
// balance "0" cash equals due rounded.
Totals totals(Database &owner, const QString &usernum, const QString &day, const QString &balance = QStringLiteral("0"))
{
    const auto r = owner.queryOne(QStringLiteral(
        "select max_nid::text as n, bills::text as c, volume::text as v, water::text as w, surcharge::text as s, "
        "late_fee::text as l, due::text as d, round(due - ?::numeric, 1)::text as cash "
        "from settle_totals(?, ?, 2147483647)"), {balance, usernum, day});
    return {r->text(QStringLiteral("n")), r->text(QStringLiteral("c")), r->text(QStringLiteral("v")),
            r->text(QStringLiteral("w")), r->text(QStringLiteral("s")), r->text(QStringLiteral("l")),
            r->text(QStringLiteral("d")), r->text(QStringLiteral("cash"))};
}

// The collector of the newest row of a ledger table, "mnum/man".
std::function<QString(Database &)> newest(const QString &table, const QString &key)
{
    // The SQL is built with arg, not bound parameters, so table and key must be identifiers fixed
    // by the cases; it returns the newest row's "mnum/man", compared with "OK1/OK1" after a done
    // write.
    return [table, key](Database &owner) {
        // table and key are constants of the cases
        return owner.queryOne(QStringLiteral("select mnum || '/' || man as c from %1 order by %2 desc limit 1")
                                  .arg(table, key))
            ->text(QStringLiteral("c"));
    };
}

// Returns column t of the first row, so every caller aliases its value as t.
QString text(Database &owner, const QString &sql, const QVariantList &args = {})
{
    return owner.queryOne(sql, args)->text(QStringLiteral("t"));
}

// Every write the map names, as the dialogs make it.
QList<Case> cases()
{
    // Case list rebuilt on each call, so the lambdas and their shared Vars are fresh for every
    // test row.
    QList<Case> c;
    // Makes a direct table case: seed, if not empty, is run as the owner to give an update or
    // delete a row to hit; the write runs sql with $op replaced; only table t (plus the two always
    // compared) is snapshotted.
    auto table = [&c](const QString &t, const QString &action, const QString &seed, const QString &sql) {
        c.append({t, action,
                  [seed](Database &owner) {
                      if (!seed.isEmpty())
                          owner.exec(seed);
                  },
                  [sql](Database &db, const QString &number) {
                      // The captured sql is const inside the lambda, so it is copied before
                      // replace; $op becomes the number the round sends, OK1 in every round.
                      return tableWrite(db, QString(sql).replace(QStringLiteral("$op"), number));
                  },
                  {t}});
    };
    // Reference lists and settings.
    const QString street = QStringLiteral("insert into bx_street (sname) values ('老街')");
    // Inserts need no seed; the update and delete below target the seeded row by name, so a
    // session that cannot see it writes nothing.
    table("bx_street", "insert", {}, "insert into bx_street (sname) values ('新街')");
    table("bx_street", "update", street, "update bx_street set sname = '改名' where sname = '老街'");
    table("bx_street", "delete", street, "delete from bx_street where sname = '老街'");
    const QString worker = QStringLiteral("insert into bx_worker (wnum, wname) values ('8', '老王')");
    table("bx_worker", "insert", {}, "insert into bx_worker (wnum, wname) values ('9', '小李')");
    table("bx_worker", "update", worker, "update bx_worker set wname = '王' where wnum = '8'");
    table("bx_worker", "delete", worker, "delete from bx_worker where wnum = '8'");
    const QString type = QStringLiteral("insert into bx_type (tname, tmoney, tmin) values ('旧价', 2.50, 0)");
    table("bx_type", "insert", {}, "insert into bx_type (tname, tmoney, tmin) values ('新价', 3.00, 0)");
    table("bx_type", "update", type, "update bx_type set tmoney = 2.80 where tname = '旧价'");
    table("bx_type", "delete", type, "delete from bx_type where tname = '旧价'");
    const QString other = QStringLiteral("insert into bx_other (oname, omoney, otype) values ('表租', 2.00, 1)");
    table("bx_other", "insert", {}, "insert into bx_other (oname, omoney, otype) values ('污水费', 0.80, 0)");
    table("bx_other", "update", other, "update bx_other set isuse = 0 where oname = '表租'");
    table("bx_other", "delete", other, "delete from bx_other where oname = '表租'");
    table("bx_znj", "insert", {}, "insert into bx_znj (zisuse, ztype, zdate, zmoney) values (1, 1, 10, 0.50)");
    // The update has no where clause and touches every row; the seed gives it exactly one row to
    // change.
    table("bx_znj", "update", "insert into bx_znj (zisuse) values (0)", "update bx_znj set zisuse = 1");
    table("bx_setup", "insert", {}, "insert into bx_setup (homename) values ('岚溪水厂')");
    table("bx_setup", "update", "insert into bx_setup (homename) values ('旧名')", "update bx_setup set homename = '新名'");
    // The same statement serves as the insert write and as the seed for the update and delete that
    // follow.
    const QString soft = QStringLiteral("insert into bx_soft (about, sizes, soft, digest, signature) values "
                                        "(1.0001, 0, '\\x00', md5('\\x00'::bytea), decode(repeat('00', 64), 'hex'))");
    table("bx_soft", "insert", {}, soft);
    table("bx_soft", "update", soft, "update bx_soft set isdown = 1");
    table("bx_soft", "delete", soft, "delete from bx_soft");
    // Customers.
    // Every customer has a price class.
    const QString priceClass = QStringLiteral("insert into bx_type (tname, tmoney) values ('居民', 2.50)");
    // The customer takes min(tid) from bx_type, so the seeded price class supplies the required
    // class.
    table("wa_user", "insert", priceClass,
          "insert into wa_user (usernum, username, type0) select 'N001', '新用户', min(tid) from bx_type");
    // The seed inserts a price class and the customer referring to it in one statement through the
    // returning clause of the CTE.
    table("wa_user", "update",
          "with t as (insert into bx_type (tname, tmoney) values ('居民', 2.50) returning tid) "
          "insert into wa_user (usernum, username, type0) select 'U001', '老用户', tid from t",
          "update wa_user set username = '改名' where usernum = 'U001'");
    // The import's staging rows.
    table("tmp_wnum", "insert", {}, "insert into tmp_wnum (usernum, mac) values ('U001', 'MAC1')");
    table("tmp_wnum", "delete", "insert into tmp_wnum (usernum, mac) values ('U001', 'MAC1')",
          "delete from tmp_wnum where mac = 'MAC1'");
    // The log, notes and notebook: rows of the operator himself.
    table("wa_record", "insert", {},
          "insert into wa_record (dts, mnum, types, doin, texts) values ('2024-01-01 00:00:00', '$op', '人员信息', '登录', 'x')");
    // The seeded note belongs to OK1, so NO1, holding every other right, still changes nothing
    // through a row policy that hides another's rows.
    const QString notes = QStringLiteral("insert into oa_fastbook (userid, texts) values ('OK1', '便笺')");
    table("oa_fastbook", "insert", {}, "insert into oa_fastbook (userid, texts) values ('$op', '便笺')");
    table("oa_fastbook", "update", notes, "update oa_fastbook set texts = '改' where userid = 'OK1'");
    table("oa_fastbook", "delete", notes, "delete from oa_fastbook where userid = 'OK1'");
    const QString note = QStringLiteral(
        "insert into oa_remember (dates, titlex, texts, userid) values ('2024-05-01', '标题', '正文', 'OK1')");
    table("oa_remember", "insert", {},
          "insert into oa_remember (dates, titlex, texts, userid) values ('2024-05-01', '标题', '正文', '$op')");
    table("oa_remember", "update", note, "update oa_remember set titlex = '改' where userid = 'OK1'");
    table("oa_remember", "delete", note, "delete from oa_remember where userid = 'OK1'");
    // The address book.
    const QString contact = QStringLiteral("insert into oa_maninfo (userid, names, types) values ('X01', '张三', 0)");
    table("oa_maninfo", "insert", {}, "insert into oa_maninfo (userid, names, types) values ('$op', '李四', 1)");
    // The update also sets userid to the sent number, so the changed row stays the operator's own.
    table("oa_maninfo", "update", contact, "update oa_maninfo set tel = '138', userid = '$op' where names = '张三'");
    table("oa_maninfo", "delete", contact, "delete from oa_maninfo where names = '张三'");
    // Operators.
    const QString digest = text::passwordDigest(QStringLiteral("secret1"));
    // Operator functions pass no tables: only bx_manager and wa_record are snapshotted, and
    // bx_manager holds what they change.
    c.append({QStringLiteral("operator_add"), QStringLiteral("execute"), [](Database &) {},
              [digest](Database &db, const QString &) {
                  return functionCall(db, QStringLiteral("operator_add"),
                                      {QStringLiteral("N01"), QStringLiteral("新人"), QStringLiteral(""), digest,
                                       QStringLiteral("1"), QStringLiteral("新增工号:N01")});
              },
              {}});
    c.append({QStringLiteral("operator_edit"), QStringLiteral("execute"),
              [](Database &owner) { owner.exec(QStringLiteral("insert into bx_manager (mnum, mname) values ('E01', '张三')")); },
              [digest](Database &db, const QString &) {
                  // The id is looked up on the write's connection at write time, after prepare has
                  // inserted E01 as the owner.
                  const qint64 mid = db.queryOne(QStringLiteral("select mid as id from bx_manager where mnum = 'E01'"))
                                         ->integer(QStringLiteral("id"));
                  return functionCall(db, QStringLiteral("operator_edit"),
                                      {QString::number(mid), QStringLiteral("张三丰"), QStringLiteral(""), digest,
                                       QStringLiteral("11"), QStringLiteral("原工号:E01")});
              },
              {}});
    c.append({QStringLiteral("operator_delete"), QStringLiteral("execute"),
              [](Database &owner) { owner.exec(QStringLiteral("insert into bx_manager (mnum, mname) values ('D01', '王五')")); },
              [](Database &db, const QString &) {
                  const qint64 mid = db.queryOne(QStringLiteral("select mid as id from bx_manager where mnum = 'D01'"))
                                         ->integer(QStringLiteral("id"));
                  return functionCall(db, QStringLiteral("operator_delete"),
                                      {QString::number(mid), QStringLiteral("删除工号:D01")});
              },
              {}});
    // One's own password, with the old one.
    c.append({QStringLiteral("operator_set_password"), QStringLiteral("execute"), [](Database &) {},
              [digest](Database &db, const QString &number) {
                  try {
                      // Returns 1 when changed; a negative answer is taken as refusal and 0 as
                      // Other, which the digests test shows is the answer for a wrong old
                      // password.
                      const qint64 n = db.queryOne(QStringLiteral("select operator_set_password(?, ?, ?) as rt"),
                                                   {number, testsupport::testPasswordDigest(), digest})
                                           ->integer(QStringLiteral("rt"));
                      return n == 1 ? Answer{Outcome::Done, {}}
                                    : Answer{n < 0 ? Outcome::Refused : Outcome::Other, QString::number(n)};
                  } catch (const DbError &e) {
                      return Answer{Outcome::Other, e.message()};
                  }
              },
              {}});

    // ---- the catalog's functions that move money or meter data -------------
    // Customer C0001 (price class 2.50, no late fee), one unpaid bill of 10 m³
    // unless said otherwise. A function that records its collector is sent
    // another name and the bound operator's number in other letters: what
    // is recorded is the bound operator as bx_manager holds him.
    namespace sd = testsupport::seed;
    // Sent as the collector's name by the recording cases; the recorded name must still be the
    // bound operator's, so seeing this name recorded fails the check.
    const QString someone = QStringLiteral("别人");
    const QString c1 = QStringLiteral("C0001");
    // Ledger tables a refused money or meter function must leave unchanged; fn adds bank_line and
    // tmp_wnum to them.
    const QStringList ledger{QStringLiteral("wa_wnum"), QStringLiteral("wa_kkva"), QStringLiteral("wa_mx"),
                             QStringLiteral("na_cbna"), QStringLiteral("na_ckbs"), QStringLiteral("wa_exit"),
                             QStringLiteral("wa_user"), QStringLiteral("wa_chnum")};
    // What a case's prepare step learns for its write (figures, ids).
    using Vars = std::shared_ptr<QHash<QString, QString>>;
    // Adds a function case whose prepare fills a Vars map that the write reads; both lambdas hold
    // the same shared pointer, so copies of the Case made in writesNeedTheRight still share it.
    auto fn = [&c, ledger](const QString &name, std::function<void(Database &, QHash<QString, QString> &)> prepare,
                           std::function<QVariantList(Database &, const QHash<QString, QString> &, const QString &)> args,
                           std::function<QString(Database &)> recorded = {}) {
        const Vars vars = std::make_shared<QHash<QString, QString>>();
        c.append({name, QStringLiteral("execute"), [prepare, vars](Database &owner) { prepare(owner, *vars); },
                  [name, args, vars](Database &db, const QString &number) {
                      // The number is lowered, e.g. OK1 is sent as ok1, so the function must match
                      // operators without regard to case and record the number as bx_manager holds
                      // it.
                      return functionCall(db, name, args(db, *vars, number.toLower()));
                  },
                  ledger + QStringList{QStringLiteral("bank_line"), QStringLiteral("tmp_wnum")}, recorded});
    };
    // The bill set of C0001 as the charging functions check it.
    auto billSet = [c1](Database &owner, QHash<QString, QString> &v, const QString &balance) {
        const Totals t = totals(owner, c1, QDate::currentDate().toString(Qt::ISODate), balance);
        v.insert({{QStringLiteral("max"), t.maxNid}, {QStringLiteral("count"), t.count},
                  {QStringLiteral("volume"), t.volume}, {QStringLiteral("water"), t.water},
                  {QStringLiteral("surcharge"), t.surcharge}, {QStringLiteral("late"), t.lateFee},
                  {QStringLiteral("due"), t.due}, {QStringLiteral("cash"), t.cash},
                  {QStringLiteral("balance"), balance}});
    };
    // Adds customer C0001, a deposit when one is asked for and an unpaid bill, then stores the
    // totals with the deposit's text as the balance.
    auto withBill = [c1, billSet](Money deposit, bool bank = false) {
        return [c1, billSet, deposit, bank](Database &owner, QHash<QString, QString> &v) {
            sd::CustomerSpec spec;
            spec.bankDeduction = bank;
            sd::addCustomer(owner, spec);
            // A zero Money adds no deposit, so the customer pays from cash alone.
            if (!deposit.isZero())
                sd::addDeposit(owner, c1, deposit);
            sd::addUnpaidBill(owner, c1);
            billSet(owner, v, deposit.toString());
        };
    };
    // The counter's argument order, shared by windows_money and win_and_kf_money; the collector is
    // the other name and the lowered bound number.
    auto counterArgs = [c1, someone](Database &db, const QHash<QString, QString> &v, const QString &number) {
        return QVariantList{c1, QString(), QString(), nowText(db), v["water"], v["surcharge"], v["late"], v["due"],
                            v["cash"], v["volume"], QStringLiteral("0"), QString(), someone, number, v["max"],
                            v["count"], v["balance"]};
    };
    const auto payments = newest(QStringLiteral("wa_mx"), QStringLiteral("mid"));
    // Both counter functions are checked by the newest payment row in wa_mx.
    fn(QStringLiteral("windows_money"), withBill(Money()), counterArgs, payments);
    // Same bill with a 10 yuan deposit, so balance is 10 and cash is due less 10, rounded.
    fn(QStringLiteral("win_and_kf_money"), withBill(Money::fromYuan(10)), counterArgs, payments);
    // The 100 yuan deposit is meant to cover the bill; due is sent again in the position that
    // follows it.
    fn(QStringLiteral("inmoney_money"), withBill(Money::fromYuan(100)),
       [c1, someone](Database &db, const QHash<QString, QString> &v, const QString &number) {
           return QVariantList{c1, QString(), QString(), nowText(db), v["water"], v["surcharge"], v["late"],
                               v["due"], v["due"], v["volume"], someone, number, v["max"], v["count"], v["balance"]};
       },
       payments);
    // The customer is marked for bank deduction; the day is the first ten characters of the server
    // time.
    fn(QStringLiteral("bank_money"), withBill(Money(), true),
       [c1, someone](Database &db, const QHash<QString, QString> &v, const QString &number) {
           const QString now = nowText(db);
           return QVariantList{c1, QString(), QString(), now, now.left(10), v["water"], v["surcharge"], v["late"],
                               v["due"], v["due"], v["volume"], someone, number, v["max"], v["count"]};
       },
       payments);
    // Records no collector, so it has no mismatch check; the bank account is the customer number
    // prefixed with 6228, the same text the settle case seeds.
    fn(QStringLiteral("bank_export_line"), withBill(Money(), true),
       [c1](Database &db, const QHash<QString, QString> &v, const QString &) {
           const QString now = nowText(db);
           return QVariantList{now.left(10), c1, QStringLiteral("6228") + c1, QStringLiteral("测试用户"), v["due"],
                               v["max"], v["count"], v["volume"], v["water"], v["surcharge"], v["late"], now};
       });
    // Runs the bill setup, then inserts the line the export would write, dated today, and keeps
    // its lid for the settle call.
    fn(QStringLiteral("bank_settle_line"),
       [withBill](Database &owner, QHash<QString, QString> &v) {
           withBill(Money(), true)(owner, v);
           // The line as the export writes it, as of today.
           v.insert(QStringLiteral("lid"),
                    text(owner, QStringLiteral(
                        "insert into bank_line (asof, usernum, banknum, username, amount, max_nid, bills, volume, "
                        "water, surcharge, late_fee, exported) values (to_char(current_date, 'YYYY-MM-DD'), "
                        "'C0001', '6228C0001', '测试用户', ?, ?, ?, ?, ?, ?, ?, clock_now_text()) "
                        "returning lid::text as t"),
                         {v["due"], v["max"], v["count"], v["volume"], v["water"], v["surcharge"], v["late"]}));
       },
       [someone](Database &db, const QHash<QString, QString> &v, const QString &number) {
           return QVariantList{v["lid"], nowText(db), someone, number};
       },
       payments);
    // The literals follow the bill setup: price 2.50 as the price class, with volume and due from
    // the totals.
    fn(QStringLiteral("ts_money"), withBill(Money()),
       [c1, someone](Database &db, const QHash<QString, QString> &v, const QString &number) {
           const QString now = nowText(db);
           return QVariantList{c1, QString(), QString(), now, now.left(10), v["water"], v["surcharge"], v["late"],
                               v["due"], v["due"], QStringLiteral("0"), QStringLiteral("10"), v["volume"],
                               QStringLiteral("2.50"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"),
                               QStringLiteral("0"), QStringLiteral("0"), QString(), someone, number, v["max"],
                               QStringLiteral("0.00"), QStringLiteral("0"), QString()};
       },
       payments);
    // Deposits and their corrections.
    fn(QStringLiteral("inmoney"), [](Database &owner, QHash<QString, QString> &) { sd::addCustomer(owner); },
       [c1, someone](Database &db, const QHash<QString, QString> &, const QString &number) {
           return QVariantList{c1, QStringLiteral("50.00"), someone, number, nowText(db), QString(), QString(),
                               QString()};
       },
       newest(QStringLiteral("na_cbna"), QStringLiteral("bid")));
    // A customer with a 100 yuan deposit; the deposit's id is kept as bid for the corrections.
    auto withDeposit = [c1](Database &owner, QHash<QString, QString> &v) {
        sd::addCustomer(owner);
        v.insert(QStringLiteral("bid"), QString::number(sd::addDeposit(owner, c1, Money::fromYuan(100))));
    };
    // Corrects the deposit from 100.00 to 80.00; records no collector.
    fn(QStringLiteral("up_inmoney"), withDeposit,
       [c1](Database &, const QHash<QString, QString> &v, const QString &) {
           return QVariantList{v["bid"], c1, QStringLiteral("100.00"), QStringLiteral("80.00"),
                               QStringLiteral("100.00")};
       });
    fn(QStringLiteral("del_inmoney"), withDeposit,
       [c1](Database &, const QHash<QString, QString> &v, const QString &) {
           return QVariantList{v["bid"], c1, QStringLiteral("100.00"), QStringLiteral("100.00")};
       });
    // Payments corrected and undone, balances paid out.
    auto paidBy = [c1](sd::PayBy by, Money deposit) {
        return [c1, by, deposit](Database &owner, QHash<QString, QString> &v) {
            sd::addCustomer(owner);
            if (!deposit.isZero())
                sd::addDeposit(owner, c1, deposit);
            sd::addUnpaidBill(owner, c1);
            sd::PaymentSpec spec;
            spec.by = by;
            const qint64 mid = sd::payUnpaidBills(owner, c1, spec);
            v.insert(QStringLiteral("mid"), QString::number(mid));
            v.insert(QStringLiteral("received"),
                     text(owner, QStringLiteral("select all_money::text as t from wa_mx where mid = ?"), {mid}));
        };
    };
    // Corrects a payment taken from the balance; received is sent back as the amount the payment
    // recorded.
    fn(QStringLiteral("up_inmoney_ly"), paidBy(sd::PayBy::Balance, Money::fromYuan(100)),
       [c1](Database &, const QHash<QString, QString> &v, const QString &) {
           return QVariantList{v["mid"], c1, QStringLiteral("0"), QString(), QStringLiteral("30.00"), v["received"]};
       });
    // The payment dialog's save of a cash payment's amount and invoice.
    fn(QStringLiteral("up_wmoney"), paidBy(sd::PayBy::Cash, Money()),
       [c1](Database &, const QHash<QString, QString> &v, const QString &number) {
           return QVariantList{v["mid"], c1, QStringLiteral("1"), QStringLiteral("123"), v["received"], v["received"],
                               QStringLiteral("0"), QString(), number, QStringLiteral("收费管理"),
                               QStringLiteral("修改"), QStringLiteral("发票号")};
       });
    // Undoing a payment and closing an account are checked by the newest wa_exit row.
    const auto refunds = newest(QStringLiteral("wa_exit"), QStringLiteral("eid"));
    fn(QStringLiteral("exit_wmoney"), paidBy(sd::PayBy::Cash, Money()),
       [someone](Database &db, const QHash<QString, QString> &v, const QString &number) {
           return QVariantList{v["mid"], someone, number, nowText(db), QStringLiteral("0"), QStringLiteral("收错户"),
                               v["received"]};
       },
       refunds);
    fn(QStringLiteral("exit_inmoney"), paidBy(sd::PayBy::Balance, Money::fromYuan(100)),
       [someone](Database &db, const QHash<QString, QString> &v, const QString &number) {
           return QVariantList{v["mid"], someone, number, nowText(db), QStringLiteral("收错户"), v["received"]};
       },
       refunds);
    // Closes the account and returns the 100.00 deposit that withDeposit added.
    fn(QStringLiteral("end_inwmoney"), withDeposit,
       [c1, someone](Database &db, const QHash<QString, QString> &, const QString &number) {
           return QVariantList{c1, QStringLiteral("测试用户"), someone, number, nowText(db), QStringLiteral("建设路1号"),
                               QStringLiteral("销户"), QStringLiteral("100.00")};
       },
       refunds);
    // Customers and meter data.
    fn(QStringLiteral("del_user"), [](Database &owner, QHash<QString, QString> &) { sd::addCustomer(owner); },
       [c1](Database &, const QHash<QString, QString> &, const QString &) { return QVariantList{c1}; });
    // Starts the meter with the literal arguments shown; no collector is recorded.
    fn(QStringLiteral("customer_start_reading"),
       [](Database &owner, QHash<QString, QString> &) { sd::addCustomer(owner); },
       [c1](Database &, const QHash<QString, QString> &, const QString &) { return QVariantList{c1, 0, 7}; });
    // The operator number goes first here; the change row is checked by number alone, which is why
    // a done write expects "OK1/".
    fn(QStringLiteral("change_watch"), [](Database &owner, QHash<QString, QString> &) { sd::addCustomer(owner); },
       [c1](Database &db, const QHash<QString, QString> &, const QString &number) {
           const QString now = nowText(db);
           return QVariantList{number, QStringLiteral("W") + c1, QStringLiteral("N") + c1, QStringLiteral("换表员"),
                               now, QStringLiteral("5"), c1, QStringLiteral("测试用户"), now.left(10)};
       },
       [](Database &owner) {
           return text(owner, QStringLiteral("select mnum || '/' as t from wa_chnum order by hid desc limit 1"));
       });
    // Adds the customer and a reading sheet dated 2025-01-20 with a reading of 10; keeps the
    // customer's reader and the sheet's nid.
    auto withSheet = [c1](Database &owner, QHash<QString, QString> &v) {
        const sd::Customer cu = sd::addCustomer(owner);
        v.insert(QStringLiteral("reader"), cu.reader);
        v.insert(QStringLiteral("nid"), QString::number(sd::addSheet(owner, c1, QStringLiteral("2025-01-20"), 10)));
    };
    // Saves a new reading of 10 from 0 for the same date; needs only the customer's reader.
    fn(QStringLiteral("save_watch"),
       [](Database &owner, QHash<QString, QString> &v) { v.insert(QStringLiteral("reader"), sd::addCustomer(owner).reader); },
       [c1](Database &, const QHash<QString, QString> &v, const QString &) {
           return QVariantList{c1, QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("2025-01-20"), v["reader"]};
       });
    // Moves the seeded sheet to the next day with a reading of 12.
    fn(QStringLiteral("up_watch"), withSheet, [c1](Database &, const QHash<QString, QString> &v, const QString &) {
        return QVariantList{v["nid"], c1, QStringLiteral("2025-01-21"), QStringLiteral("12")};
    });
    // One sheet as text fields; ly_watch takes the fields as positional arguments and ly_watch_all
    // takes an array of such objects.
    auto sheetItem = [c1](const QHash<QString, QString> &v) {
        return QJsonObject{{"nid", v["nid"]},        {"usernum", c1},         {"date", "2025-01-20"},
                           {"end", "10"},            {"flag", "1"},           {"volume", "10"},
                           {"price", "2.50"},        {"surcharge", "0.00"},   {"carry", "0"},
                           {"xml", ""}};
    };
    fn(QStringLiteral("ly_watch"), withSheet, [sheetItem](Database &, const QHash<QString, QString> &v, const QString &) {
        const QJsonObject i = sheetItem(v);
        QVariantList args;
        // The key order here fixes ly_watch's argument order; each value is passed as text.
        for (const char *k : {"nid", "usernum", "date", "end", "flag", "volume", "price", "surcharge", "carry", "xml"})
            args << i.value(QLatin1String(k)).toString();
        return args + QVariantList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")};
    });
    // ly_watch_all answers a row per sheet.
    {
        const Vars vars = std::make_shared<QHash<QString, QString>>();
        // Written by hand because the function answers a row set: errs "0" is done, the refusal
        // text is refused, and no row at all is Other; only the ledger tables are compared.
        c.append({QStringLiteral("ly_watch_all"), QStringLiteral("execute"),
                  [withSheet, vars](Database &owner) { withSheet(owner, *vars); },
                  [sheetItem, vars](Database &db, const QString &) {
                      try {
                          const auto r = db.queryOne(
                              QStringLiteral("select errs from ly_watch_all(?, '0', '1', '1', '0')"),
                              {QString::fromUtf8(QJsonDocument(QJsonArray{sheetItem(*vars)}).toJson())});
                          const QString errs = r ? r->text(QStringLiteral("errs")) : QStringLiteral("no row");
                          return Answer{errs == QLatin1String("0") ? Outcome::Done
                                                                   : errs == kRefused ? Outcome::Refused : Outcome::Other,
                                        errs};
                      } catch (const DbError &e) {
                          return Answer{Outcome::Other, e.message()};
                      }
                  },
                  ledger});
    }
    // del_watch answers only a count: it refuses with an error.
    {
        const Vars vars = std::make_shared<QHash<QString, QString>>();
        // Its refusal is an error, not errs: it counts only when the state is 42501 and the
        // message holds the refusal text; a rt other than 1 is Other.
        c.append({QStringLiteral("del_watch"), QStringLiteral("execute"),
                  [withSheet, vars](Database &owner) { withSheet(owner, *vars); },
                  [vars](Database &db, const QString &) {
                      try {
                          const ProcResult r = db.callProc(QStringLiteral("del_watch"), {vars->value("nid")});
                          return Answer{r.rt.value_or(0) == 1 ? Outcome::Done : Outcome::Other, QString()};
                      } catch (const DbError &e) {
                          return Answer{e.sqlState() == QLatin1String("42501") && e.message().contains(kRefused)
                                            ? Outcome::Refused
                                            : Outcome::Other,
                                        e.message()};
                      }
                  },
                  ledger});
    }
    // The Excel import: the check marks the staged rows, the store makes
    // reading sheets of them.
    // A row staged as the import stages it (cks 1 until checked), or one
    // checked before with a verdict the check will change.
    auto stage = [c1](int cks, const QString &reason) {
        return [c1, cks, reason](Database &owner, QHash<QString, QString> &) {
            const sd::Customer cu = sd::addCustomer(owner);
            owner.exec(QStringLiteral("insert into tmp_wnum (usernum, username, start_num, end_num, dates, wnum, "
                                      "cks, reason, mac) values (?, '测试用户', 0, 10, '2025-01-20', ?, ?, ?, 'MAC1')"),
                       {c1, cu.reader, cks, reason});
        };
    };
    {
        const Vars vars = std::make_shared<QHash<QString, QString>>();
        // A checked row with an old reason is staged so a done check must change the reason, which
        // the snapshot of tmp_wnum sees; the check answers refusal in reason, any other reason
        // counts as done.
        c.append({QStringLiteral("get_testexcel"), QStringLiteral("execute"),
                  [stage, vars](Database &owner) { stage(3, QStringLiteral("旧的结论"))(owner, *vars); },
                  [](Database &db, const QString &) {
                      try {
                          const auto r = db.queryOne(QStringLiteral(
                              "select cks, reason from get_testexcel('MAC1', '2025-01')"));
                          if (!r)
                              return Answer{Outcome::Other, QStringLiteral("no row")};
                          const QString reason = r->text(QStringLiteral("reason"));
                          return Answer{reason == kRefused ? Outcome::Refused : Outcome::Done, reason};
                      } catch (const DbError &e) {
                          return Answer{Outcome::Other, e.message()};
                      }
                  },
                  {QStringLiteral("tmp_wnum")}});
    }
    // Stores the rows staged with mark 1 and an empty reason; the bound number and server time go
    // with the mac.
    fn(QStringLiteral("save_tmptownum"), stage(1, QStringLiteral("")),
       [](Database &db, const QHash<QString, QString> &, const QString &number) {
           return QVariantList{QStringLiteral("MAC1"), number, nowText(db)};
       });
    return c;
}

// Joins object and action with a space; used as both the test row name and the lookup key, so e.g.
// "bx_street insert".
QString key(const QString &object, const QString &action)
{
    return object + QLatin1Char(' ') + action;
}

// The rows of what a refusal must not change, as one text.
QString snapshot(Database &owner, const QStringList &tables)
{
    // bx_manager and wa_record are always compared, then the case's tables; rows are joined in
    // text order, so scan order never changes the result.
    QString all;
    for (const QString &t : QStringList{QStringLiteral("bx_manager"), QStringLiteral("wa_record")} + tables)
        all += owner.queryOne(QStringLiteral("select coalesce(string_agg(x::text, '|' order by x::text), '') as s "
                                             "from %1 x").arg(t))
                   ->raw(QStringLiteral("s"))
            + QLatin1Char('#');
    // Each table ends with '#', and an empty table adds only that mark, so a row moving between
    // tables still changes the text.
    return all;
}

// An operator with the fixture's password and the rights given.
void addOperator(Database &owner, const QString &number, const QList<int> &rights)
{
    // Each right n adds column mckN set to 1: rights {10, 17} give "(mnum, mname, mpass, mck10,
    // mck17) values (?, ?, ?, 1, 1)"; an empty list sets none. The name is the number, so OK1 is
    // recorded as "OK1/OK1".
    QString columns, ones;
    for (int n : rights) {
        columns += QStringLiteral(", mck%1").arg(n);
        ones += QStringLiteral(", 1");
    }
    owner.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass%1) values (?, ?, ?%2)").arg(columns, ones),
               {number, number, testsupport::testPasswordDigest()});
}

QString roleName()
{
    // The role whose privileges the map is checked against, taken from the environment as it
    // stands.
    return qEnvironmentVariable("QNW_TEST_ROLE");
}

QStringList column(const Rows &rows, const QString &name)
{
    // Collects one named column as text in the query's order, so the QCOMPAREs print what differs.
    QStringList out;
    for (const Row &r : rows)
        out << r.text(name);
    return out;
}

} // namespace

class TestOperatorRights : public QObject {
    Q_OBJECT
private slots:
    void everyWriteIsMapped();
    void writesNeedTheRight_data();
    void writesNeedTheRight();
    void binding();
    void digestsAreWrittenOnlyThroughFunctions();
};

// Ties the map to the catalog both ways: whatever the role may run or write is mapped, whatever is
// mapped the role may do, and every mapped write with a right has a case here.
void TestOperatorRights::everyWriteIsMapped()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    Database &owner = cat.owner();
    // Every function the role may run that is not stable or immutable (so it
    // may write) is in the map: a new function cannot skip it.
    const Rows unmapped = owner.query(QStringLiteral(
        "select p.oid::regprocedure::text as f from pg_proc p "
        "where p.pronamespace = 'public'::regnamespace and p.provolatile = 'v' "
        "  and has_function_privilege(?, p.oid, 'execute') "
        "  and not exists (select 1 from operator_rights r where r.object = p.proname and r.action = 'execute') "
        "order by 1"), {roleName()});
    QCOMPARE(column(unmapped, QStringLiteral("f")), QStringList());
    // So is every table the role may insert into, update or delete from.
    const Rows unmappedTables = owner.query(QStringLiteral(
        "select c.relname || ' ' || a as t from pg_class c, unnest(array['insert', 'update', 'delete']) a "
        "where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p', 'v') "
        "  and (has_table_privilege(?, c.oid, a) or (a <> 'delete' and has_any_column_privilege(?, c.oid, a))) "
        "  and not exists (select 1 from operator_rights r where r.object = c.relname and r.action = a) "
        "order by 1"), {roleName(), roleName()});
    QCOMPARE(column(unmappedTables, QStringLiteral("t")), QStringList());
    // And the map names only what the role may do.
    const Rows stale = owner.query(QStringLiteral(
        "select r.object || ' ' || r.action as t from operator_rights r "
        "where case when r.action = 'execute' then not exists ( "
        "          select 1 from pg_proc p where p.pronamespace = 'public'::regnamespace and p.proname = r.object "
        "            and has_function_privilege(?, p.oid, 'execute')) "
        "      else to_regclass(r.object) is null "
        "           or not (has_table_privilege(?, to_regclass(r.object), r.action) "
        "                   or (r.action <> 'delete' and has_any_column_privilege(?, to_regclass(r.object), r.action))) "
        "      end "
        "order by 1"), {roleName(), roleName(), roleName()});
    QCOMPARE(column(stale, QStringLiteral("t")), QStringList());
    // Every write the map names has its case below.
    QStringList keys;
    for (const Case &c : cases())
        keys << key(c.object, c.action);
    QStringList uncovered;
    // Map rows without a right number need no case; every other object and action must appear
    // among the cases' keys.
    for (const Row &r : owner.query(QStringLiteral("select distinct object, action from operator_rights "
                                                   "where right_no is not null order by 1, 2")))
        if (!keys.contains(key(r.text(QStringLiteral("object")), r.text(QStringLiteral("action")))))
            uncovered << key(r.text(QStringLiteral("object")), r.text(QStringLiteral("action")));
    QCOMPARE(uncovered, QStringList());
    // The rights named where the workstation's page is plain: the counter's,
    // the deposit correction's and the administrator's.
    auto rights = [&](const QString &object) {
        return column(owner.query(QStringLiteral("select right_no::text as r from operator_rights where object = ? "
                                                 "order by right_no"), {object}),
                      QStringLiteral("r"));
    };
    // Each of these must map to exactly the listed right, so a second or changed right fails the
    // comparison.
    QCOMPARE(rights(QStringLiteral("windows_money")), QStringList{"10"});
    QCOMPARE(rights(QStringLiteral("del_inmoney")), QStringList{"17"});
    for (const char *f : {"operator_add", "operator_edit", "operator_delete"})
        QCOMPARE(rights(QString::fromLatin1(f)), QStringList{"23"});
}

// One test row per case, named by its key; the key is the only data, so the case is rebuilt in the
// test body.
void TestOperatorRights::writesNeedTheRight_data()
{
    QTest::addColumn<QString>("name");
    for (const Case &c : cases())
        QTest::newRow(qPrintable(key(c.object, c.action))) << key(c.object, c.action);
}

// Runs one case once per right that allows it, each round in a new catalog so rounds share no
// rows.
void TestOperatorRights::writesNeedTheRight()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, name);
    // cases() is rebuilt for this row, so this Case's Vars are its own; the last case with a
    // matching key wins.
    Case c;
    for (const Case &each : cases())
        if (key(each.object, each.action) == name)
            c = each;

    // The rights that allow this write, as the map says.
    QList<int> allowing;
    {
        // A separate catalog read only for the map; it is gone before the rounds start.
        TestCatalog probe;
        for (const Row &r : probe.owner().query(QStringLiteral("select right_no from operator_rights "
                                                               "where object = ? and action = ? order by right_no"),
                                                {c.object, c.action}))
            allowing << int(r.integer(QStringLiteral("right_no")));
    }
    QVERIFY2(!allowing.isEmpty(), "the map does not name this write");

    // Each round tests one allowing right alone: OK1 holds it, NO1 holds none of the allowing
    // ones.
    for (int right : allowing) {
        const QString round = QStringLiteral("right %1: ").arg(right);
        // OK1 holds this right alone (a write of any bound operator: none);
        // NO1 holds every other right (for a row of one's own: every right,
        // but the row is OK1's).
        TestCatalog cat;
        Database &owner = cat.owner();
        // A right number of 0 or less gives OK1 no rights at all, for a write any bound operator
        // may make.
        addOperator(owner, QStringLiteral("OK1"), right > 0 ? QList<int>{right} : QList<int>{});
        QList<int> others;
        // Rights run from 1 to 27; NO1 gets each one the map does not list for this write.
        for (int n = 1; n <= 27; ++n)
            if (!allowing.contains(n))
                others << n;
        addOperator(owner, QStringLiteral("NO1"), others);
        // Prepare runs after both operators exist, so seeds naming OK1 are in place.
        c.prepare(owner);

        // Three connections on the same catalog: one never bound, one bound to NO1, one bound to
        // OK1.
        Database unbound(QStringLiteral("rights-unbound"));
        QVERIFY(unbound.open(cat.params()));
        Database without(QStringLiteral("rights-without"));
        QVERIFY(without.open(cat.params()));
        testsupport::bindOperator(without, QStringLiteral("NO1"));
        Database with(QStringLiteral("rights-with"));
        QVERIFY(with.open(cat.params()));
        testsupport::bindOperator(with, QStringLiteral("OK1"));

        // Taken after prepare, so the seed rows are part of what must not change.
        const QString before = snapshot(owner, c.tables);
        // The unbound and NO1 connections both send OK1's number, so the refusals cannot come from
        // a number mismatch.
        const Answer a = c.write(unbound, QStringLiteral("OK1"));
        QVERIFY2(a.outcome == Outcome::Refused, qPrintable(round + QStringLiteral("unbound: ") + a.text));
        const Answer b = c.write(without, QStringLiteral("OK1"));
        QVERIFY2(b.outcome == Outcome::Refused, qPrintable(round + QStringLiteral("without the right: ") + b.text));
        // Both refusals together must leave every compared table exactly as before.
        QCOMPARE(snapshot(owner, c.tables), before);
        // Only recording functions are checked for the mismatch: sending NO1 (lowered to no1)
        // while bound as OK1 must answer the exact mismatch text and change nothing.
        if (c.recorded) {
            // Bound with the right, sending another operator's number.
            const Answer m = c.write(with, QStringLiteral("NO1"));
            QVERIFY2(m.text == kMismatch, qPrintable(round + QStringLiteral("another's number: ") + m.text));
            QCOMPARE(snapshot(owner, c.tables), before);
        }
        // Done must change at least one compared table, so a function that answers success without
        // writing fails.
        const Answer d = c.write(with, QStringLiteral("OK1"));
        QVERIFY2(d.outcome == Outcome::Done, qPrintable(round + QStringLiteral("with the right: ") + d.text));
        QVERIFY(snapshot(owner, c.tables) != before);
        // Recorded: his number and his name (OK1 is named OK1), whatever was sent.
        if (c.recorded)
            QCOMPARE(c.recorded(owner), c.object == QLatin1String("change_watch") ? QStringLiteral("OK1/")
                                                                                 : QStringLiteral("OK1/OK1"));
        // The owner's ledger check after every round.
        QNW_VERIFY_LEDGER(owner);
    }
}

// Tests how a session is bound, unbound and rebound, and that bx_street insert follows the bound
// operator's right 21.
void TestOperatorRights::binding()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat; // A01, every right
    Database &owner = cat.owner();
    Database db(QStringLiteral("rights-binding"));
    QVERIFY(db.open(cat.params()));
    // Empty text when the session has no operator.
    auto bound = [&] {
        return db.queryOne(QStringLiteral("select session_operator() as o"))->text(QStringLiteral("o"));
    };
    // Returns the errs text; "0" means the session is now bound.
    auto open = [&](const QString &number, const QString &digest) {
        return db.callProc(QStringLiteral("operator_session_open"), {number, digest}).errs;
    };
    auto addStreet = [&] {
        return tableWrite(db, QStringLiteral("insert into bx_street (sname) values ('街')")).outcome;
    };
    const QString wrongLogin = QStringLiteral("用户名或密码错误,请重新输入!");
    QCOMPARE(bound(), QString());
    QCOMPARE(addStreet(), Outcome::Refused);

    // Checked as the login checks: number without regard to case, the digest
    // exactly; the number as bx_manager holds it.
    QCOMPARE(open(QStringLiteral("a01"), testsupport::testPasswordDigest()), QStringLiteral("0"));
    QCOMPARE(bound(), QStringLiteral("A01"));
    QCOMPARE(addStreet(), Outcome::Done);
    // A failed binding leaves the session unbound, not bound as before.
    QCOMPARE(open(QStringLiteral("A01"), text::passwordDigest(QStringLiteral("wrong"))), wrongLogin);
    QCOMPARE(bound(), QString());
    QCOMPARE(addStreet(), Outcome::Refused);
    // An operator without a password cannot be bound with an empty digest.
    owner.exec(QStringLiteral("insert into bx_manager (mnum, mname, mck21) values ('NP1', '无密码', 1)"));
    QCOMPARE(open(QStringLiteral("NP1"), QString()), wrongLogin);
    QCOMPARE(open(QStringLiteral("NP1"), QStringLiteral("")), wrongLogin);
    QCOMPARE(bound(), QString());

    // Rights are read at every check: taken away, they count at once.
    QCOMPARE(open(QStringLiteral("A01"), testsupport::testPasswordDigest()), QStringLiteral("0"));
    // Clearing right 21 refuses the next insert at once on the same bound session, and setting it
    // again allows it.
    owner.exec(QStringLiteral("update bx_manager set mck21 = 0 where mnum = 'A01'"));
    QCOMPARE(addStreet(), Outcome::Refused);
    owner.exec(QStringLiteral("update bx_manager set mck21 = 1 where mnum = 'A01'"));
    QCOMPARE(addStreet(), Outcome::Done);

    // A binding belongs to its backend: a row left by an ended backend whose
    // process id this one reuses binds nothing.
    const qint64 pid = db.queryOne(QStringLiteral("select pg_backend_pid() as p"))->integer(QStringLiteral("p"));
    owner.exec(QStringLiteral("update operator_session set backend_start = backend_start - interval '1 hour' "
                              "where pid = ?"), {pid});
    QCOMPARE(bound(), QString());
    QCOMPARE(addStreet(), Outcome::Refused);
    // ... and the next binding replaces it.
    QCOMPARE(open(QStringLiteral("A01"), testsupport::testPasswordDigest()), QStringLiteral("0"));
    QCOMPARE(bound(), QStringLiteral("A01"));
    // Rebinding leaves exactly one row for this pid.
    QCOMPARE(owner.queryOne(QStringLiteral("select count(*) as n from operator_session where pid = ?"), {pid})
                 ->integer(QStringLiteral("n")), 1);

    // Closing ends it; so does deleting the operator.
    QCOMPARE(db.callProc(QStringLiteral("operator_session_close")).errs, QStringLiteral("0"));
    QCOMPARE(bound(), QString());
    QCOMPARE(open(QStringLiteral("A01"), testsupport::testPasswordDigest()), QStringLiteral("0"));
    owner.exec(QStringLiteral("delete from bx_manager where mnum = 'A01'"));
    QCOMPARE(bound(), QString());
    QCOMPARE(addStreet(), Outcome::Refused);

    // The bindings are the owner's alone.
    QVERIFY_THROWS_EXCEPTION(DbError, db.query(QStringLiteral("select * from operator_session")));
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec(QStringLiteral(
        "insert into operator_session (pid, backend_start, mid) values (pg_backend_pid(), now(), 1)")));
}

// Checks that the role cannot change a password by writing bx_manager, whoever is bound, and that
// the functions change only one's own password.
void TestOperatorRights::digestsAreWrittenOnlyThroughFunctions()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat; // the role's connection db() is bound as A01, an administrator
    Database &owner = cat.owner();
    owner.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass) values ('C01', '收费员', ?)"),
               {text::passwordDigest(QStringLiteral("cash1"))});
    const QString takeover = text::passwordDigest(QStringLiteral("x"));
    // Asks through the administrator's connection whether a number and digest would log in; used
    // to show A01's password stayed the same.
    auto loginOk = [&](const QString &number, const QString &digest) {
        return cat.db().queryOne(QStringLiteral("select operator_login_ok(?, ?) as ok"), {number, digest})
            ->flag(QStringLiteral("ok"));
    };

    // A cashier bound at his desk cannot take over the administrator.
    Database cashier(QStringLiteral("rights-cashier"));
    QVERIFY(cashier.open(cat.params()));
    QCOMPARE(cashier.callProc(QStringLiteral("operator_session_open"),
                              {QStringLiteral("C01"), text::passwordDigest(QStringLiteral("cash1"))}).errs,
             QStringLiteral("0"));
    // Both the cashier and the administrator's connection must fail the direct update, insert and
    // delete of bx_manager.
    for (Database *db : {&cashier, &cat.db()}) {
        QVERIFY_THROWS_EXCEPTION(DbError, db->exec(QStringLiteral("update bx_manager set mpass = ? where mnum = 'A01'"),
                                                   {takeover}));
        QVERIFY_THROWS_EXCEPTION(DbError, db->exec(QStringLiteral("insert into bx_manager (mnum, mpass, mck23) "
                                                                  "values ('Z99', ?, 1)"), {takeover}));
        QVERIFY_THROWS_EXCEPTION(DbError, db->exec(QStringLiteral("delete from bx_manager where mnum = 'A01'")));
    }
    QVERIFY(!loginOk(QStringLiteral("A01"), takeover));
    QVERIFY(loginOk(QStringLiteral("A01"), testsupport::testPasswordDigest()));
    // Nor change it through the password function: only his own, with the old one.
    auto setPassword = [](Database &db, const QString &number, const QString &old, const QString &now) {
        return db.queryOne(QStringLiteral("select operator_set_password(?, ?, ?) as rt"), {number, old, now})
            ->integer(QStringLiteral("rt"));
    };
    QCOMPARE(setPassword(cashier, QStringLiteral("A01"), testsupport::testPasswordDigest(), takeover), -1);
    // The lowered number is accepted as C01's own, but a wrong old digest changes nothing.
    QCOMPARE(setPassword(cashier, QStringLiteral("c01"), text::passwordDigest(QStringLiteral("wrong")), takeover), 0);
    QVERIFY(!loginOk(QStringLiteral("A01"), takeover));
    QVERIFY(!loginOk(QStringLiteral("C01"), takeover));
    // With the right old digest the cashier changes his own password, and only his.
    QCOMPARE(setPassword(cashier, QStringLiteral("c01"), text::passwordDigest(QStringLiteral("cash1")), takeover), 1);
    QVERIFY(loginOk(QStringLiteral("C01"), takeover));
    // Nor through the operators functions, which need right 23.
    const qint64 admin = cat.db().queryOne(QStringLiteral("select mid from bx_manager where mnum = 'A01'"))
                             ->integer(QStringLiteral("mid"));
    // C01 holds no right 23, so operator_edit refuses and A01 keeps the fixture password.
    QCOMPARE(cashier.callProc(QStringLiteral("operator_edit"),
                              {QString::number(admin), QStringLiteral("管理员"), QString(), takeover,
                               QString(27, u'1')}).errs,
             kRefused);
    QVERIFY(!loginOk(QStringLiteral("A01"), takeover));
}

// Qt Test entry point running the private slots of this class in order.
QTEST_MAIN(TestOperatorRights)
#include "test_operator_rights.moc"
