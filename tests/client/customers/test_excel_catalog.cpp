// The catalog side of imported reading sheets, as the programs' role sees
// it: staging under a workstation's key, get_testexcel's verdicts and
// save_tmpToWnum storing the good rows, with two workstations at once.
#include "reading_env.h"
#include "tests/support/workstation.h"


using namespace readtest;
using testsupport::checkLedger;

namespace {

// Two workstation keys. Staged rows, checks and stores are kept apart by this value.
const QString kMacA = QStringLiteral("00-1a-2b-3c-4d-5e");
const QString kMacB = QStringLiteral("00-1a-2b-3c-4d-5f");

// One staged reading: the customer number and the start and end readings.
struct Staged {
    QString usernum;
    qint64 start = 0;
    qint64 end = 0;
};

// Stages rows as the import dialog does: cks 1, the sheet's day and reader.
void stage(Database &db, const QString &mac, const QList<Staged> &rows, const QString &day = kDay,
           const QString &wnum = QStringLiteral("007"))
{
    // Each row goes in with cks 1, an empty lastdate, 用户 plus the number as the name, and W plus
    // the number as the meter number. The day and reader number default to kDay and 007.
    for (const Staged &r : rows)
        db.exec(QStringLiteral("insert into tmp_wnum (usernum, username, watchnum, lastdate, start_num, end_num, "
                               "dates, wnum, cks, mac) values (?, ?, ?, '', ?, ?, ?, ?, 1, ?)"),
                {r.usernum, QStringLiteral("用户") + r.usernum, QStringLiteral("W") + r.usernum, r.start, r.end, day,
                 wnum, mac});
}

// One row of get_testexcel's answer. The default cks of -1 marks a value that was never read.
struct Verdict {
    QString usernum;
    int cks = -1;
    QString reason;
    bool operator==(const Verdict &o) const { return usernum == o.usernum && cks == o.cks && reason == o.reason; }
};

// QTest calls this overload to print a Verdict when a comparison fails. The copy is made with
// qstrdup because QTest deletes the returned string.
char *toString(const Verdict &v)
{
    return qstrdup(QStringLiteral("%1 %2 %3").arg(v.usernum).arg(v.cks).arg(v.reason).toUtf8().constData());
}

// Returns the verdicts in the order get_testexcel gives them, for one key and month.
QList<Verdict> check(Database &db, const QString &mac, const QString &month = kMonth)
{
    QList<Verdict> out;
    for (const Row &r : db.query(QStringLiteral("select * from get_testexcel(?, ?)"), {mac, month}))
        out.append({r.text(QStringLiteral("usernum")), int(r.integer(QStringLiteral("cks"))),
                    r.text(QStringLiteral("reason"))});
    return out;
}

// Holds save_tmpToWnum's answer: rt is the number of rows stored, refused the number turned down,
// and details one line per refusal. Each number is -1 when the result lacks it.
struct Saved {
    QString errs;
    qint64 rt = -1;
    qint64 refused = -1;
    QString details;
};

Saved save(Database &db, const QString &mac)
{
    // Stores the key's rows with reader T01 at a fixed time.
    const ProcResult r = db.callProc(QStringLiteral("save_tmpToWnum"),
                                     {mac, QStringLiteral("T01"), QStringLiteral("2025-03-21 09:00:00")});
    return {r.errs, r.rt.value_or(-1), r.row.integer(QStringLiteral("refused"), -1),
            r.row.raw(QStringLiteral("details"))};
}

// The pending sheets of a customer as "start-end@day/reader", in id order.
QStringList sheets(Env &env, const QString &usernum)
{
    QStringList out;
    for (const Row &r : env.cat.owner().query(QStringLiteral(
             "select start_num, end_num, dates, wnum, ly, rets from wa_wnum where usernum = ? order by nid"),
             {usernum}))
        out << QStringLiteral("%1-%2@%3/%4 ly%5 rets%6")
                   .arg(r.integer(QStringLiteral("start_num")))
                   .arg(r.integer(QStringLiteral("end_num")))
                   .arg(r.text(QStringLiteral("dates")), r.text(QStringLiteral("wnum")))
                   .arg(r.integer(QStringLiteral("ly")))
                   .arg(r.integer(QStringLiteral("rets")));
    return out;
}

qint64 stagedRows(Env &env, const QString &mac)
{
    // The where clause is passed along with the table name, and the key is bound.
    return env.count(QStringLiteral("tmp_wnum where mac = ?"), {mac});
}

} // namespace

class TestExcelCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void verdictsAndStoring();
    void readingEnteredBetweenCheckAndSave();
    void storingChecksAgainWithoutTheCheck();
    void twoWorkstationsKeepApart();
    void oneCustomerFromTwoWorkstationsAtOnce();
};

void TestExcelCatalog::initTestCase()
{
    QNW_REQUIRE_CLUSTER();
}

void TestExcelCatalog::verdictsAndStoring()
{
    Env env;
    Database &db = env.cat.db();
    // Seven customers, each added with 100, the start reading the staged rows are checked against.
    // A005's staged start of 90 is the one that does not match.
    for (const QString &u : {QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003"),
                             QStringLiteral("A004"), QStringLiteral("A005"), QStringLiteral("A006"),
                             QStringLiteral("A007")})
        env.addCustomer(u, 100);
    // A002 was read this month at the counter page; A006's reading of the
    // month is billed already; A004 still has February's sheet to bill; A007
    // has a sheet that came back from a refund.
    QCOMPARE(env.save(QStringLiteral("A002"), 100, 110), QStringLiteral("0"));
    env.cat.owner().exec(QStringLiteral("insert into wa_wnum (usernum, start_num, end_num, dates, ly, rets, wnum) "
                                        "values ('A006', 90, 100, '2025-03-02', 1, 0, '007')"));
    QCOMPARE(env.save(QStringLiteral("A004"), 100, 105, QStringLiteral("2025-02-20")), QStringLiteral("0"));
    env.insertSheet(QStringLiteral("A007"), 80, 100, QStringLiteral("2025-02-18"), 1);

    stage(db, kMacA,
          {{QStringLiteral("A001"), 100, 120},
           {QStringLiteral("ZZZ9"), 100, 120},
           {QStringLiteral("A002"), 100, 120},
           {QStringLiteral("A003"), 100, 130},
           {QStringLiteral("A003"), 100, 131},
           {QStringLiteral("A004"), 100, 120},
           {QStringLiteral("A005"), 90, 120},
           {QStringLiteral("A006"), 100, 120},
           {QStringLiteral("A007"), 100, 125}});
    // cks 1 passes. 2 marks an unknown number, 0 a reading already taken this month or a repeat
    // within the sheet, and 3 a pending sheet or a start that does not match. A003's first row
    // passes and its second is the repeat. A007's refunded sheet (rets1) does not block it, unlike
    // A004's pending one.
    const QList<Verdict> expected{
        {QStringLiteral("A001"), 1, QString()},
        {QStringLiteral("ZZZ9"), 2, QStringLiteral("户号不存在")},
        {QStringLiteral("A002"), 0, QStringLiteral("本月已有抄表记录")},
        {QStringLiteral("A003"), 1, QString()},
        {QStringLiteral("A003"), 0, QStringLiteral("表中重复")},
        {QStringLiteral("A004"), 3, QStringLiteral("该用户还有未提交收费的抄表单,请先提交!")},
        {QStringLiteral("A005"), 3, QStringLiteral("起方与用户当前止方不符")},
        {QStringLiteral("A006"), 0, QStringLiteral("本月已有抄表记录")},
        {QStringLiteral("A007"), 1, QString()},
    };
    QCOMPARE(check(db, kMacA), expected);
    // The check answers the staged cells as they were staged, in sheet order.
    const Rows full = db.query(QStringLiteral("select * from get_testexcel(?, ?)"), {kMacA, kMonth});
    QCOMPARE(full.size(), size_t(9));
    QCOMPARE(full[3].text(QStringLiteral("username")), QStringLiteral("用户A003"));
    QCOMPARE(full[3].text(QStringLiteral("watchnum")), QStringLiteral("WA003"));
    QCOMPARE(full[3].integer(QStringLiteral("start_num")), qint64(100));
    QCOMPARE(full[3].integer(QStringLiteral("end_num")), qint64(130));
    // Checking again gives the same verdicts (the check stores nothing).
    QCOMPARE(check(db, kMacA), expected);

    // Three rows are stored: A001, A003's first row and A007. refused stays 0 because rows the
    // check already marked otherwise are skipped without being counted. All of the key's staging
    // is cleared, including the rejected rows.
    const Saved s = save(db, kMacA);
    QCOMPARE(s.errs, QStringLiteral("0"));
    QCOMPARE(s.rt, qint64(3));
    QCOMPARE(s.refused, qint64(0));
    QCOMPARE(s.details, QString());
    QCOMPARE(sheets(env, QStringLiteral("A001")), QStringList{QStringLiteral("100-120@2025-03-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A003")), QStringList{QStringLiteral("100-130@2025-03-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A007")),
             (QStringList{QStringLiteral("80-100@2025-02-18/007 ly0 rets1"),
                          QStringLiteral("100-125@2025-03-20/007 ly0 rets0")}));
    QCOMPARE(sheets(env, QStringLiteral("A002")), QStringList{QStringLiteral("100-110@2025-03-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A004")), QStringList{QStringLiteral("100-105@2025-02-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A005")), QStringList());
    QCOMPARE(env.count(QStringLiteral("wa_wnum where usernum = 'A006'")), qint64(1));
    QCOMPARE(stagedRows(env, kMacA), qint64(0));
    // Stored sheets bill like entered ones.
    const qint64 nid = env.cat.owner().queryOne(QStringLiteral(
        "select nid from wa_wnum where usernum = 'A001'"))->integer(QStringLiteral("nid"));
    // Submitting the stored A001 sheet moves its last reading to the end reading, 120.
    QCOMPARE(env.submit(nid).errs, QStringLiteral("0"));
    QCOMPARE(env.customer(QStringLiteral("A001")).lastnum, qint64(120));
    QVERIFY(checkLedger(db));
}

void TestExcelCatalog::readingEnteredBetweenCheckAndSave()
{
    Env env;
    Database &db = env.cat.db();
    env.addCustomer(QStringLiteral("A001"), 100);
    env.addCustomer(QStringLiteral("A002"), 40);
    env.addCustomer(QStringLiteral("A003"), 70);
    stage(db, kMacA,
          {{QStringLiteral("A001"), 100, 120}, {QStringLiteral("A002"), 40, 60}, {QStringLiteral("A003"), 70, 80}});
    QCOMPARE(check(db, kMacA),
             (QList<Verdict>{{QStringLiteral("A001"), 1, {}}, {QStringLiteral("A002"), 1, {}},
                             {QStringLiteral("A003"), 1, {}}}));
    // Meanwhile A002 is read at the entry page, and A003's last reading
    // moves (its earlier sheet billed).
    QCOMPARE(env.save(QStringLiteral("A002"), 40, 55), QStringLiteral("0"));
    env.cat.owner().exec(QStringLiteral("update wa_user set lastnum = 75 where usernum = 'A003'"));

    // The store checks again. A002 now has this month's reading, and A003's start of 70 no longer
    // matches 75, so only A001 is stored. details holds one "number:reason" line per refusal, in
    // sheet order.
    const Saved s = save(db, kMacA);
    QCOMPARE(s.errs, QStringLiteral("0"));
    QCOMPARE(s.rt, qint64(1));
    QCOMPARE(s.refused, qint64(2));
    QCOMPARE(s.details, QStringLiteral("A002:本月已有抄表记录\nA003:起方与用户当前止方不符"));
    QCOMPARE(sheets(env, QStringLiteral("A001")), QStringList{QStringLiteral("100-120@2025-03-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A002")), QStringList{QStringLiteral("40-55@2025-03-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A003")), QStringList());
    QCOMPARE(stagedRows(env, kMacA), qint64(0));
    QVERIFY(checkLedger(db));
}

void TestExcelCatalog::storingChecksAgainWithoutTheCheck()
{
    // Rows staged with cks 1 that were never checked: storing refuses what
    // the check would have, and stores a customer once.
    Env env;
    Database &db = env.cat.db();
    // A001 is stored once: its second row is refused as already read this month, because the first
    // was stored in the same call.
    env.addCustomer(QStringLiteral("A001"), 100);
    env.addCustomer(QStringLiteral("A002"), 100);
    stage(db, kMacA,
          {{QStringLiteral("A001"), 100, 120},
           {QStringLiteral("ZZZ9"), 100, 120},
           {QStringLiteral("A001"), 100, 121},
           {QStringLiteral("A002"), 100, 90},
           {QStringLiteral("A002"), 100, 10000001}});
    // An impossible day, and below it a bad reader number, each on an otherwise good A002 row.
    stage(db, kMacA, {{QStringLiteral("A002"), 100, 130}}, QStringLiteral("2025-02-30"));
    stage(db, kMacA, {{QStringLiteral("A002"), 100, 130}}, kDay, QStringLiteral("123456"));
    const Saved s = save(db, kMacA);
    QCOMPARE(s.errs, QStringLiteral("0"));
    QCOMPARE(s.rt, qint64(1));
    // Six refusals: ZZZ9 unknown, A001's repeat, A002's start 100 above its end 90, an end of
    // 10000001 above 10000000, the bad day, and the bad reader. None of A002's rows is stored.
    QCOMPARE(s.refused, qint64(6));
    QCOMPARE(s.details.split(u'\n'),
             (QStringList{QStringLiteral("ZZZ9:户号不存在"), QStringLiteral("A001:本月已有抄表记录"),
                          QStringLiteral("A002:起方大于止方"),
                          QStringLiteral("A002:起方或止方不是0到10000000之间的整数"),
                          QStringLiteral("A002:抄表日期不正确!"), QStringLiteral("A002:抄表员编号不正确!")}));
    QCOMPARE(sheets(env, QStringLiteral("A001")), QStringList{QStringLiteral("100-120@2025-03-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A002")), QStringList());
    // No key, nothing done.
    QCOMPARE(save(db, QString()).errs, QStringLiteral("工作站标识不正确!"));
    QVERIFY(checkLedger(db));
}

void TestExcelCatalog::twoWorkstationsKeepApart()
{
    Env env;
    Database &db = env.cat.db();
    env.addCustomer(QStringLiteral("A001"), 100);
    env.addCustomer(QStringLiteral("A002"), 100);
    env.addCustomer(QStringLiteral("A003"), 100);
    stage(db, kMacA, {{QStringLiteral("A001"), 100, 110}, {QStringLiteral("A002"), 100, 111}});
    // A002 is staged under both keys.
    stage(db, kMacB, {{QStringLiteral("A002"), 100, 120}, {QStringLiteral("A003"), 100, 121}});
    // Each sees its own rows; B's A002 is no duplicate of A's.
    QCOMPARE(check(db, kMacA),
             (QList<Verdict>{{QStringLiteral("A001"), 1, {}}, {QStringLiteral("A002"), 1, {}}}));
    QCOMPARE(check(db, kMacB),
             (QList<Verdict>{{QStringLiteral("A002"), 1, {}}, {QStringLiteral("A003"), 1, {}}}));
    // Clearing one key (as the dialog does) leaves the other's rows.
    db.exec(QStringLiteral("delete from tmp_wnum where mac = ?"), {kMacA});
    QCOMPARE(stagedRows(env, kMacA), qint64(0));
    QCOMPARE(stagedRows(env, kMacB), qint64(2));
    stage(db, kMacA, {{QStringLiteral("A001"), 100, 110}});
    QCOMPARE(check(db, kMacA), (QList<Verdict>{{QStringLiteral("A001"), 1, {}}}));

    // Storing one key's rows stores and clears only those.
    const Saved a = save(db, kMacA);
    QCOMPARE(a.rt, qint64(1));
    QCOMPARE(stagedRows(env, kMacB), qint64(2));
    QCOMPARE(sheets(env, QStringLiteral("A002")), QStringList());
    const Saved b = save(db, kMacB);
    QCOMPARE(b.rt, qint64(2));
    QCOMPARE(sheets(env, QStringLiteral("A002")), QStringList{QStringLiteral("100-120@2025-03-20/007 ly0 rets0")});
    QCOMPARE(env.count(QStringLiteral("tmp_wnum")), qint64(0));

    // The programs' role sets no verdict itself: cks is the check's.
    bool refused = false;
    try {
        db.exec(QStringLiteral("update tmp_wnum set cks = 1"));
    } catch (const DbError &) {
        refused = true;
    }
    // exec throws DbError when the programs' role tries to update cks in tmp_wnum.
    QVERIFY(refused);
    QVERIFY(checkLedger(db));
}

void TestExcelCatalog::oneCustomerFromTwoWorkstationsAtOnce()
{
    Env env;
    Database &db = env.cat.db();
    env.addCustomer(QStringLiteral("A001"), 100);
    env.addCustomer(QStringLiteral("A002"), 100);
    stage(db, kMacA, {{QStringLiteral("A001"), 100, 110}});
    stage(db, kMacB, {{QStringLiteral("A002"), 100, 120}, {QStringLiteral("A001"), 100, 130}});
    QCOMPARE(check(db, kMacA), (QList<Verdict>{{QStringLiteral("A001"), 1, {}}}));
    QCOMPARE(check(db, kMacB),
             (QList<Verdict>{{QStringLiteral("A002"), 1, {}}, {QStringLiteral("A001"), 1, {}}}));

    // Workstation A stores and has not committed yet; B's storing waits on
    // A001's row lock.
    db.begin();
    const Saved a = save(db, kMacA);
    QCOMPARE(a.rt, qint64(1));
    // B stores on its own connection and returns its result as one line: errs, rt, refused,
    // details.
    testsupport::OtherWorkstation other(env.cat.params(), [](Database &b) {
        const Saved s = save(b, kMacB);
        return QStringLiteral("%1 %2 %3 %4").arg(s.errs).arg(s.rt).arg(s.refused).arg(s.details);
    });
    // Returns once B is blocked on the lock A holds.
    QVERIFY(other.waitUntilWaiting(env.cat.owner()));
    // Nothing of B is stored while it waits.
    QCOMPARE(env.count(QStringLiteral("wa_wnum where usernum = 'A002'")), qint64(0));
    db.commit();
    // After A commits, B stores A002 and refuses A001 as already read this month. B's store
    // therefore checks A001 again after getting the lock, and A001 keeps A's 100-110 sheet.
    QCOMPARE(other.result(), QStringLiteral("0 1 1 A001:本月已有抄表记录"));
    QCOMPARE(sheets(env, QStringLiteral("A001")), QStringList{QStringLiteral("100-110@2025-03-20/007 ly0 rets0")});
    QCOMPARE(sheets(env, QStringLiteral("A002")), QStringList{QStringLiteral("100-120@2025-03-20/007 ly0 rets0")});
    // Both keys' staging is empty once each store has finished.
    QCOMPARE(env.count(QStringLiteral("tmp_wnum")), qint64(0));
    QVERIFY(checkLedger(db));
}

QTEST_MAIN(TestExcelCatalog)
#include "test_excel_catalog.moc"
