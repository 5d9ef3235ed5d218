// Operators and their rights: the family dialog with the password pair and
// the right boxes, against a real catalog and the login's own comparison.
#include "client/foundation/refdata/manager_dlg.h"
#include "common/text.h"
#include "refdata_env.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Builds the separator row of the message texts; numberInUse expects 38 dashes and the delete
// question 31.
QString dashes(int n) { return QString(n, u'-'); }

// How the login server admits an operator: number without regard to case,
// digest as sent (the digest of the trimmed password).
bool loginAccepts(Database &db, const QString &typedNum, const QString &typedPassword)
{
    // The typed number is trimmed and the typed password digested on this side, so each test can
    // pass blanks and mixed case the way a user types them; the single row's ok flag is the
    // answer.
    return db.queryOne("select operator_login_ok(?, ?) as ok",
                       {text::trim(typedNum), text::passwordDigest(typedPassword)})
        ->flag("ok");
}

QString storedDigest(Database &db, const QString &num)
{
    // Reads the digest exactly as stored; the number must match as saved, so
    // newPasswordWorksAtLogin asks for "Ab1", not "ab1".
    return db.queryOne("select mpass from bx_manager where mnum = ?", {num})->raw("mpass");
}

// Drives the dialog as a user would: add, fill every field, type the same password in both boxes
// so the pair check passes, tick each listed right, then save. It checks nothing itself; callers
// read env.fm afterwards.
void addOperator(TManager_dlg &d, const QString &num, const QString &name, const QString &title,
                 const QString &password, QList<int> rights)
{
    d.btn_addClick();
    d.Edit1->setText(num);
    d.Edit2->setText(name);
    d.Edit3->setText(title);
    d.Edit4->setText(password);
    d.Edit5->setText(password);
    for (int n : rights)
        d.CheckBox(n)->setChecked(true);
    d.btn_saveClick();
}

} // namespace

class TestOperators : public QObject {
    Q_OBJECT
private slots:
    void rightBoxes();
    void rightsSavedAndLoaded();
    void passwordKeptWhenUntouched();
    void newPasswordWorksAtLogin();
    void saveChecks_data();
    void saveChecks();
    void numberInUse();
    void deleteAndLogTexts();
    void browseStateLocksRights();
};

// 27 distinct numbers with smallest 1 and largest 27 can only be exactly 1 to 27, so no box number
// is missing or repeated.
void TestOperators::rightBoxes()
{
    QSet<int> numbers;
    for (const auto &r : refdata::rightBoxes())
        numbers.insert(r.number);
    QCOMPARE(numbers.size(), 27);
    QCOMPARE(*std::min_element(numbers.begin(), numbers.end()), 1);
    QCOMPARE(*std::max_element(numbers.begin(), numbers.end()), 27);
}

void TestOperators::rightsSavedAndLoaded()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TManager_dlg d(env.session);
    d.FormShow();
    QCOMPARE(d.windowTitle(), QStringLiteral("管理人员设置"));
    QCOMPARE(d.CheckBox(26)->text(), QStringLiteral("记录汇总查询"));
    const QList<int> rights{1, 5, 14, 21, 23, 27};
    // The name is typed with blanks around it; the row check below expects it stored trimmed.
    addOperator(d, "ab1", " 张三 ", "收费员", "secret1", rights);
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));

    auto row = env.cat.owner().queryOne("select * from bx_manager where mnum = 'ab1'");
    QVERIFY(row);
    QCOMPARE(row->raw("mname"), QStringLiteral("张三"));
    // All 50 columns are checked, so 28 to 50 must be 0 after a save that never offered them.
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(row->integer(QStringLiteral("mck%1").arg(n)), rights.contains(n) ? 1 : 0);

    // Rights 28 to 50 are false after every save, whatever they held.
    env.other().exec("update bx_manager set mck30 = 1, mck50 = 1");
    d.Btn_newClick();
    d.ListView1->selectRow(0);
    for (int n = 1; n <= 27; ++n)
        QCOMPARE(d.CheckBox(n)->isChecked(), rights.contains(n));
    // Edit mode: right 5 is cleared and 22 is set, giving the list in now; mck30 and mck50, set
    // from outside, must come back 0.
    d.btn_upClick();
    d.CheckBox(5)->setChecked(false);
    d.CheckBox(22)->setChecked(true);
    d.btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    row = env.cat.owner().queryOne("select * from bx_manager where mnum = 'ab1'");
    const QList<int> now{1, 14, 21, 22, 23, 27};
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(row->integer(QStringLiteral("mck%1").arg(n)), now.contains(n) ? 1 : 0);

    // What the login loads.
    Session login(QStringLiteral("refdata-login"));
    // A separate session on the same catalog stands in for the login.
    QVERIFY(login.db().open(env.cat.params()));
    // "AB1" in capitals still finds the operator saved as "ab1"; the digest is handed over as the
    // login would send it.
    QVERIFY(login.LoadOperator(QStringLiteral("AB1"), text::passwordDigest("secret1")));
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(login.right(n), now.contains(n));
}

void TestOperators::passwordKeptWhenUntouched()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TManager_dlg d(env.session);
    d.FormShow();
    addOperator(d, "001", "张三", "", "secret1", {23});
    const QString before = storedDigest(env.cat.owner(), "001");
    // The first save stores text::passwordDigest of the typed password.
    QCOMPARE(before, text::passwordDigest("secret1"));

    d.ListView1->selectRow(0);
    // The digest is in no cell of the list and not in the pair.
    QVERIFY(!d.ListView1->rowCells(0).contains(before));
    d.btn_upClick();
    // Modifying shows an empty pair, and saving with an empty pair leaves the stored digest as it
    // was (checked after the save).
    QVERIFY(d.Edit4->text().isEmpty());
    QVERIFY(d.Edit5->text().isEmpty());
    // The number cannot be changed while modifying.
    QVERIFY(!d.Edit1->isEnabled());
    d.Edit2->setText(QStringLiteral("张三丰"));
    d.btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    QCOMPARE(storedDigest(env.cat.owner(), "001"), before);
    QVERIFY(loginAccepts(env.other(), "001", "secret1"));
}

void TestOperators::newPasswordWorksAtLogin()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TManager_dlg d(env.session);
    d.FormShow();
    // The number is kept in the case it was typed; the digest lookup below uses "Ab1".
    addOperator(d, "Ab1", "张三", "", "secret1", {});
    d.ListView1->selectRow(0);
    d.btn_upClick();
    // Blanks around the new password: the login sends the digest of the
    // trimmed text, so the stored digest must be of the trimmed text too.
    d.Edit4->setText(QStringLiteral(" 岚溪2024 "));
    d.Edit5->setText(QStringLiteral(" 岚溪2024 "));
    d.btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    // The stored digest equals md5Hex of the trimmed text, which is what passwordDigest of the
    // padded text must also give for the login checks below.
    QCOMPARE(storedDigest(env.cat.owner(), "Ab1"), text::md5Hex(QStringLiteral("岚溪2024")));
    QVERIFY(loginAccepts(env.other(), "ab1", QStringLiteral("岚溪2024")));
    QVERIFY(loginAccepts(env.other(), " AB1 ", QStringLiteral(" 岚溪2024")));
    // After the change the old password is refused.
    QVERIFY(!loginAccepts(env.other(), "Ab1", "secret1"));
}

// A row with adding set creates operator 002; otherwise it modifies the seeded 001; an empty
// message means the save must succeed.
void TestOperators::saveChecks_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("num");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message"); // empty: saved

    QTest::newRow("add: pair differs") << true << "002" << "李四" << "abcde" << "abcde " << "两次密码不一致!请重新输入密码.";
    // After trimming, " abcd  " has four characters, so blanks do not count toward the five.
    QTest::newRow("add: four characters and blanks") << true << "002" << "李四" << " abcd  " << " abcd  "
                                                     << "密码长度不足5位!请重新输入密码.";
    QTest::newRow("add: five characters") << true << "002" << "李四" << "abcde" << "abcde" << "";
    // Length is counted in bytes: two of these characters make four bytes and fail, while three
    // (row below) pass.
    QTest::newRow("add: two Chinese characters are four bytes") << true << "002" << "李四" << "岚溪" << "岚溪"
                                                                << "密码长度不足5位!请重新输入密码.";
    QTest::newRow("add: three Chinese characters") << true << "002" << "李四" << "岚溪水" << "岚溪水" << "";
    QTest::newRow("add: no password") << true << "002" << "李四" << "" << "" << "密码长度不足5位!请重新输入密码.";
    QTest::newRow("add: blank name") << true << "002" << "  " << "abcde" << "abcde" << "管理人员的名字没有填写.";
    QTest::newRow("add: empty number") << true << "" << "李四" << "abcde" << "abcde" << "管理人员工号没有填写.";
    // An empty pair while modifying keeps the password instead of failing the length check.
    QTest::newRow("modify: empty pair keeps") << false << "001" << "李四" << "" << "" << "";
    // Only the confirmation filled counts as a mismatch, not as keeping the password.
    QTest::newRow("modify: confirmation only") << false << "001" << "李四" << "" << "abcde"
                                               << "两次密码不一致!请重新输入密码.";
    QTest::newRow("modify: short new password") << false << "001" << "李四" << "abc" << "abc"
                                                << "密码长度不足5位!请重新输入密码.";
    QTest::newRow("modify: blank name") << false << "001" << " " << "" << "" << "管理人员的名字没有填写.";
}

void TestOperators::saveChecks()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(bool, adding);
    QFETCH(QString, num);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    RefEnv env;
    // Operator 001 is seeded before FormShow, so it is row 0 of the list.
    env.other().exec("insert into bx_manager (mnum, mname, mzw, mpass) values ('001', '张三', '站长', ?)",
                     {text::passwordDigest("secret1")});
    TManager_dlg d(env.session);
    d.FormShow();
    if (adding) {
        d.btn_addClick();
        d.Edit1->setText(num);
    } else {
        d.ListView1->selectRow(0);
        d.btn_upClick();
    }
    d.Edit2->setText(name);
    d.Edit4->setText(password);
    d.Edit5->setText(confirm);
    d.btn_saveClick();
    // Success: btn_add enabled again shows the dialog is back out of editing; an add must log in
    // with what was typed, a modify must leave secret1 working.
    if (message.isEmpty()) {
        QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
        QVERIFY(d.btn_add->isEnabled());
        if (adding)
            QVERIFY(loginAccepts(env.other(), num, password));
        else
            QVERIFY(loginAccepts(env.other(), "001", "secret1"));
        return;
    }
    // Failure: exactly one error message; the dialog stays in editing, the table still has only
    // 001 with its old digest, and nothing is logged.
    QCOMPARE(env.fm.texts(), QStringList{message});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QVERIFY(d.btn_save->isEnabled()); // still editing
    QCOMPARE(env.count("bx_manager"), 1);
    QCOMPARE(storedDigest(env.cat.owner(), "001"), text::passwordDigest("secret1"));
    QVERIFY(env.log().isEmpty());
}

void TestOperators::numberInUse()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TManager_dlg d(env.session);
    d.FormShow();
    // Stored by another workstation after the list was loaded.
    env.other().exec("insert into bx_manager (mnum, mname) values ('AB1', '王五')");
    addOperator(d, "ab1", "张三", "收费员", "secret1", {2});
    // The message shows the number and name stored in the table, not the ones typed.
    QCOMPARE(env.fm.texts(), QStringList{"保存错误,这个[管理人员]的工号已在用!\r\n" + dashes(38)
                                         + "\r\n工号:AB1\r\n姓名:王五\r\n"});
    // An information message, not an error; the dialog keeps the add state, the typed number and
    // the ticked box, and adds no row or log entry.
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QVERIFY(d.btn_save->isEnabled());
    QVERIFY(d.Edit1->isEnabled());
    QCOMPARE(d.Edit1->text(), QStringLiteral("ab1"));
    QVERIFY(d.CheckBox(2)->isChecked());
    QCOMPARE(env.count("bx_manager"), 1);
    QVERIFY(env.log().isEmpty());
}

void TestOperators::deleteAndLogTexts()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    // The logged-in operator's number becomes the mnum of each log entry below.
    env.session.OperatorNum = QStringLiteral("001");
    TManager_dlg d(env.session);
    d.FormShow();
    addOperator(d, "001", "张三", " 站长 ", "secret1", {23});
    d.ListView1->selectRow(0);
    d.btn_upClick();
    d.Edit2->setText(QStringLiteral(" 张三丰 "));
    d.Edit3->setText(QStringLiteral("所长 "));
    d.btn_saveClick();

    // The logged-in operator, the last one of the table, can be deleted.
    d.ListView1->selectRow(0);
    d.Btn_delClick();
    // The question shows the stored, trimmed title, though "所长 " was typed; the row is expected
    // gone once it has been shown.
    QCOMPARE(env.fm.texts(), QStringList{"你确定要删除以下[管理人员]记录吗?\r\n" + dashes(31)
                                         + "\r\n工号:001\r\n名字:张三丰\r\n职务:所长\r\n"});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提问"));
    QCOMPARE(env.count("bx_manager"), 0);
    QCOMPARE(d.ListView1->count(), 0);

    const auto log = env.log();
    // One entry each for the add, the modify and the delete, in that order.
    QCOMPARE(log.size(), 3);
    for (const auto &l : log) {
        QCOMPARE(l.types, QStringLiteral("管理人员设置"));
        QCOMPARE(l.mnum, QStringLiteral("001"));
    }
    QCOMPARE(log[0].doin, QStringLiteral("新增员工"));
    // The add entry keeps the title as typed, blanks included, while the modify entry's old values
    // come from the stored, trimmed row and its new title keeps the trailing blank.
    QCOMPARE(log[0].texts, QStringLiteral("新增工号:001,姓名:张三,职务: 站长 "));
    QCOMPARE(log[1].doin, QStringLiteral("修改信息"));
    QCOMPARE(log[1].texts, QStringLiteral("原工号:001,姓名:张三,职务:站长,现修改为工号:001,姓名:张三丰,职务:所长 "));
    QCOMPARE(log[2].doin, QStringLiteral("删除人员"));
    QCOMPARE(log[2].texts, QStringLiteral("删除工号:001,姓名:张三丰,职务:所长的员工信息"));
}

void TestOperators::browseStateLocksRights()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TManager_dlg d(env.session);
    d.FormShow();
    // Titles are taken in child order; GroupBox1 is left out, so the list holds only the six right
    // groups.
    auto groups = d.findChildren<QGroupBox *>();
    QStringList titles;
    for (auto *g : groups)
        if (g != d.GroupBox1)
            titles << g->title();
    QCOMPARE(titles, QStringList({"用户管理", "抄表管理", "收费管理", "预存管理", "退费管理", "其他"}));
    // isEnabledTo(&d) judges each box relative to the dialog, so the result does not depend on the
    // dialog being shown.
    for (int n = 1; n <= 27; ++n)
        QVERIFY(!d.CheckBox(n)->isEnabledTo(&d));
    for (auto *e : {d.Edit1, d.Edit2, d.Edit3, d.Edit4, d.Edit5})
        QVERIFY(!e->isEnabled());
    d.btn_addClick();
    for (int n = 1; n <= 27; ++n)
        QVERIFY(d.CheckBox(n)->isEnabledTo(&d));
    QVERIFY(d.Edit1->isEnabled());
    // The password boxes hide what is typed.
    QCOMPARE(d.Edit4->echoMode(), QLineEdit::Password);
    // Reset returns to browse, locking boxes and number again.
    d.btn_resetClick();
    QVERIFY(!d.CheckBox(1)->isEnabledTo(&d));
    QVERIFY(!d.Edit1->isEnabled());
}

// QTEST_MAIN provides the application object the dialog's widgets need.
QTEST_MAIN(TestOperators)
#include "test_refdata_operators.moc"
