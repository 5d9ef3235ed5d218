// Free text has an end: every free-text column the forms, the programs' login
// or a function writes keeps a limit in the catalog. A text just within it is
// stored; one character (or byte) beyond is refused with the limit's own text
// and nothing is stored, each write made as an operator holding only the
// right of its form; the workstation shows the refusal's text. Longer texts
// an older catalog holds strand no customer.
#include "client/foundation/textlimit.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QRegularExpression>
#include <QtTest>
#include <tuple>

using namespace testsupport;

namespace {

// The refusal of a longer text: SQLSTATE string_data_right_truncation.
const QString kTooLong = QStringLiteral("22001");

struct Env {
    TestCatalog cat;
    qint64 cashMid = 0;
    qint64 balanceMid = 0;

    Env()
    {
        Database &o = cat.owner();
        seed::addCustomer(o, {.usernum = QStringLiteral("C001")});
        seed::addCustomer(o, {.usernum = QStringLiteral("C002")});
        o.exec(QStringLiteral("insert into bx_other (oname, omoney, otype, isuse) values ('污水费', 0.80, 0, 1)"));
        o.exec(QStringLiteral("insert into bx_setup (homename, monset, dateset, bk1, userzt) values ('水厂', 11, 0, 4, 'A')"));
        // R0 holds no right (the log, the notes and the notebook need none);
        // R<n> holds right n alone.
        o.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass) values ('R0', '无权限', ?)"),
               {testPasswordDigest()});
        for (int right : {1, 3, 7, 8, 14, 15, 21, 23, 25})
            o.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass, mck%1) values (?, ?, ?, 1)").arg(right),
                   {QStringLiteral("R%1").arg(right), QStringLiteral("权限%1").arg(right), testPasswordDigest()});
    }

    Database &db() { return cat.db(); }
    Database &owner() { return cat.owner(); }
    void bindRight(int right) { bindOperator(db(), QStringLiteral("R%1").arg(right)); }
    QString now() { return db().queryOne(QStringLiteral("select clock_now_text() as t"))->text(QStringLiteral("t")); }
    QString ownerText(const QString &sql, const QVariantList &args = {})
    {
        return owner().queryOne(sql, args)->text(QStringLiteral("t"));
    }

    // The value a named argument of a case stands for; the rows it needs are
    // made when it is first asked for.
    QVariant value(const QString &name, const QString &text)
    {
        if (name == QLatin1String("text"))
            return text;
        if (name == QLatin1String("now"))
            return now();
        if (name == QLatin1String("digest"))
            return testPasswordDigest();
        if (name == QLatin1String("mid") || name == QLatin1String("received")) {
            if (!cashMid) {
                seed::addUnpaidBill(owner(), QStringLiteral("C001"), {.date = QStringLiteral("2025-01-20"), .endReading = 10});
                cashMid = seed::payUnpaidBills(owner(), QStringLiteral("C001"));
            }
            return name == QLatin1String("mid")
                ? QVariant(QString::number(cashMid))
                : QVariant(ownerText(QStringLiteral("select all_money::text as t from wa_mx where mid = ?"), {cashMid}));
        }
        if (name == QLatin1String("bmid") || name == QLatin1String("breceived")) {
            if (!balanceMid) {
                seed::addDeposit(owner(), QStringLiteral("C002"), Money::fromFen(100000));
                seed::addUnpaidBill(owner(), QStringLiteral("C002"), {.date = QStringLiteral("2025-01-20"), .endReading = 10});
                balanceMid = seed::payUnpaidBills(owner(), QStringLiteral("C002"), {.by = seed::PayBy::Balance});
            }
            return name == QLatin1String("bmid")
                ? QVariant(QString::number(balanceMid))
                : QVariant(ownerText(QStringLiteral("select all_money::text as t from wa_mx where mid = ?"), {balanceMid}));
        }
        if (name == QLatin1String("balance")) {
            if (ownerText(QStringLiteral("select umoneys::text as t from wa_user where usernum = 'C001'")) == QLatin1String("0.00"))
                seed::addDeposit(owner(), QStringLiteral("C001"), Money::fromFen(5000));
            return ownerText(QStringLiteral("select umoneys::text as t from wa_user where usernum = 'C001'"));
        }
        qFatal("no value %s", qPrintable(name));
        return {};
    }

    // sql with its named arguments (":name") as protocol parameters.
    std::pair<QString, QVariantList> statement(const QString &sql, const QString &text)
    {
        static const QRegularExpression named(QStringLiteral("(?<!:):([a-z]+)"));
        QVariantList args;
        QString out;
        qsizetype from = 0;
        for (auto it = named.globalMatch(sql); it.hasNext();) {
            const auto m = it.next();
            out += sql.mid(from, m.capturedStart() - from) + QLatin1Char('?');
            args << value(m.captured(1), text);
            from = m.capturedEnd();
        }
        return {out + sql.mid(from), args};
    }
};

QString times(const QString &s, int n)
{
    return s.repeated(n);
}

} // namespace

class TestTextLimits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void limits_data();
    void limits();
    void olderLongTextsStrandNothing();
};

// Each case: the right of its form, the write (":text" the text, other names
// as Env::value gives them), a text just within the limit and one just
// beyond, the refusal (a function's errs, or the raised error's text of a
// direct write) and a count of the rows holding a text (":text").
void TestTextLimits::limits_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("function");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("within");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("stored");
    const auto row = [](const char *name, int right, bool function, const char *sql, const QString &within,
                        const char *refusal, const char *stored) {
        QTest::newRow(name) << right << function << QString::fromUtf8(sql) << within << QString::fromUtf8(refusal)
                            << QString::fromUtf8(stored);
    };
    const QString remark = times(QStringLiteral("备注"), 1000);
    row("new customer's remarks", 1, false,
        "insert into wa_user (usernum, username, watchnum, type0, texts) "
        "select 'C009', '新', 'W9', max(tid), :text from bx_type",
        remark, "用户备注最多2000个字!", "select count(*) as n from wa_user where texts = :text");
    row("customer's remarks edited", 3, false, "update wa_user set texts = :text where usernum = 'C001'", remark,
        "用户备注最多2000个字!", "select count(*) as n from wa_user where texts = :text");
    row("new price class's remarks", 21, false,
        "insert into bx_type (tname, tmoney, tmin, texts) values ('新类', 1.00, 0, :text)", remark,
        "水价分类备注最多2000个字!", "select count(*) as n from bx_type where texts = :text");
    row("price class's remarks edited", 21, false,
        "update bx_type set texts = :text where tid = (select min(tid) from bx_type)", remark,
        "水价分类备注最多2000个字!", "select count(*) as n from bx_type where texts = :text");
    row("surcharge's remarks", 21, false, "update bx_other set otext = :text", remark, "附加费备注最多2000个字!",
        "select count(*) as n from bx_other where otext = :text");
    row("login notice", 23, false, "update bx_setup set text1 = :text", times(QStringLiteral("通知"), 1000),
        "水费收费通知单内容最多2000个字!", "select count(*) as n from bx_setup where text1 = :text");
    row("operation log", 0, false,
        "insert into wa_record (dts, mnum, types, doin, texts) values ('', 'R0', '测试', '写入', :text)",
        times(QStringLiteral("日志"), 2500), "操作日志内容最多5000个字!",
        "select count(*) as n from wa_record where texts = :text");
    row("sticky notes", 0, false,
        "insert into oa_fastbook (userid, texts) values ('R0', :text) "
        "on conflict (userid) do update set texts = excluded.texts",
        times(QStringLiteral("便笺\r\n"), 5000), "便笺内容最多20000个字!",
        "select count(*) as n from oa_fastbook where texts = :text");
    row("notebook title", 0, false,
        "insert into oa_remember (dates, titlex, texts, userid) values ('2025-01-01', :text, '', 'R0')",
        times(QStringLiteral("标题"), 100), "记事本标题最多200个字!",
        "select count(*) as n from oa_remember where titlex = :text");
    row("notebook body", 0, false,
        "insert into oa_remember (dates, titlex, texts, userid) values ('2025-01-01', '题', :text, 'R0')",
        times(QStringLiteral("正文ab"), 25000), "记事本正文最多100000个字!",
        "select count(*) as n from oa_remember where texts = :text");
    row("staged workbook cell", 7, false,
        "insert into tmp_wnum (usernum, username, watchnum, lastdate, start_num, end_num, dates, wnum, cks, mac) "
        "values ('C001', :text, 'W1', '', 0, 10, '2025-01-20', '1', 1, 'K1')",
        times(QStringLiteral("名"), 2000), "导入的用户名最多2000个字!",
        "select count(*) as n from tmp_wnum where username = :text");
    row("operator_add's log detail", 23, true,
        "select errs from operator_add('N01', '新人', '', :digest, '1', :text)", times(QStringLiteral("新增"), 2500),
        "操作日志内容最多5000个字!", "select count(*) as n from wa_record where texts = :text");
    // The payment undo's box holds 200 GBK bytes: 100 Chinese characters.
    row("exit_wmoney's reason", 14, true,
        "select errs from exit_wmoney(:mid, '', 'R14', :now, '0', :text, :received)", times(QStringLiteral("退"), 100),
        "退费原因最多200个字节(100个汉字)!", "select count(*) as n from wa_exit where texts = :text");
    row("exit_inmoney's reason", 14, true,
        "select errs from exit_inmoney(:bmid, '', 'R14', :now, :text, :breceived)",
        times(QStringLiteral("ab"), 100), "退费原因最多200个字节(100个汉字)!",
        "select count(*) as n from wa_exit where texts = :text");
    row("end_inwmoney's reason", 25, true,
        "select errs from end_inwmoney('C001', '测试用户', '', 'R25', :now, '建设路1号', :text, :balance)",
        times(QStringLiteral("原因"), 1000), "退费原因最多2000个字!",
        "select count(*) as n from wa_exit where texts = :text");
}

void TestTextLimits::limits()
{
    QFETCH(int, right);
    QFETCH(bool, function);
    QFETCH(QString, sql);
    QFETCH(QString, within);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);
    Env e;
    const auto count = [&](const QString &text) {
        const auto [q, args] = e.statement(stored, text);
        return e.owner().queryOne(q, args)->integer(QStringLiteral("n"));
    };

    // One more character beyond (an ASCII one: one more GBK byte too).
    const QString beyond = within + QLatin1Char('x');
    {
        const auto [q, args] = e.statement(sql, beyond);
        e.bindRight(right);
        if (function) {
            QCOMPARE(e.db().queryOne(q, args)->text(QStringLiteral("errs")), refusal);
        } else {
            bool refused = false;
            try {
                e.db().exec(q, args);
            } catch (const DbError &err) {
                refused = true;
                QCOMPARE(err.sqlState(), kTooLong);
                // What the workstation shows of it.
                QCOMPARE(textlimit::refusal(err).value_or(err.message()), refusal);
            }
            QVERIFY(refused);
        }
        QCOMPARE(count(beyond), qint64(0));
    }
    // Just within: stored as sent.
    {
        const auto [q, args] = e.statement(sql, within);
        e.bindRight(right);
        if (function)
            QCOMPARE(e.db().queryOne(q, args)->text(QStringLiteral("errs")), QStringLiteral("0"));
        else
            QCOMPARE(e.db().exec(q, args), 1);
        QVERIFY(count(within) >= 1);
    }
    QNW_VERIFY_LEDGER(e.db());
}

// Remarks and a notice longer than today's limits, kept from an older
// catalog: the customer is still billed, takes deposits and is edited with
// his remarks as loaded; the settings are saved with the notice as loaded;
// only a new over-long text is refused.
void TestTextLimits::olderLongTextsStrandNothing()
{
    Env e;
    const QString longRemark = times(QStringLiteral("旧备注"), 1000);
    const QString longNotice = times(QStringLiteral("旧通知"), 1000);
    for (const auto &[table, sql, text] :
         {std::tuple{QStringLiteral("wa_user"), QStringLiteral("update wa_user set texts = ? where usernum = 'C001'"), longRemark},
          std::tuple{QStringLiteral("bx_setup"), QStringLiteral("update bx_setup set text1 = ?"), longNotice}}) {
        e.owner().exec(QStringLiteral("alter table %1 disable trigger %1_text_limits").arg(table));
        e.owner().exec(sql, {text});
        e.owner().exec(QStringLiteral("alter table %1 enable trigger %1_text_limits").arg(table));
    }

    e.bindRight(15);
    QCOMPARE(e.db().queryOne(QStringLiteral("select errs from inmoney('C001', '50.00', '', 'R15', ?, '', '', '')"),
                             {e.now()})->text(QStringLiteral("errs")),
             QStringLiteral("0"));
    const qint64 sheet = seed::addSheet(e.owner(), QStringLiteral("C001"), e.now().left(10), 20);
    e.bindRight(8);
    QCOMPARE(e.db().queryOne(QStringLiteral("select errs from ly_watch(?, 'C001', ?, '20', '1', '20', '2.50', "
                                            "'16.00', '0', ?, '0', '1', '1', '0')"),
                             {QString::number(sheet), e.now().left(10),
                              e.owner().queryOne(QStringLiteral("select readings_surcharge_xml(?) as x"),
                                                 {e.now().left(10)})->raw(QStringLiteral("x"))})
                 ->text(QStringLiteral("errs")),
             QStringLiteral("0"));

    e.bindRight(3);
    QCOMPARE(e.db().exec(QStringLiteral("update wa_user set username = '新名', texts = ? where usernum = 'C001'"),
                         {longRemark}),
             1);
    QVERIFY_THROWS_EXCEPTION(DbError, e.db().exec(QStringLiteral("update wa_user set texts = ? where usernum = 'C001'"),
                                                  {longRemark + QLatin1Char('x')}));
    QCOMPARE(e.db().exec(QStringLiteral("update wa_user set texts = '短' where usernum = 'C001'")), 1);

    e.bindRight(23);
    QCOMPARE(e.db().exec(QStringLiteral("update bx_setup set homename = '新水厂', text1 = ?"), {longNotice}), 1);
    QCOMPARE(e.ownerText(QStringLiteral("select umoneys::text as t from wa_user where usernum = 'C001'")),
             QStringLiteral("50.00"));
    QCOMPARE(e.ownerText(QStringLiteral("select ly::text as t from wa_wnum where nid = ?"), {sheet}), QStringLiteral("1"));
    QNW_VERIFY_LEDGER(e.db());
}

QTEST_GUILESS_MAIN(TestTextLimits)
#include "test_text_limits.moc"
