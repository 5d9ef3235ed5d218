// Operators and their rights: the family dialog with the password pair and
// the right boxes, against a real catalog and the login's own comparison.
#include "client/foundation/refdata/manager_dlg.h"
#include "common/text.h"
#include "refdata_env.h"
#include "tests/support/workstation.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <optional>

namespace {

// Builds the hyphen rule that the dialog puts inside its message texts; the tests below expect 38
// hyphens in the number-in-use notice and 31 in the delete question.
QString dashes(int n) { return QString(n, u'-'); }

// How the login server admits an operator: number without regard to case,
// digest as sent (the digest of the trimmed password).
bool loginAccepts(Database &db, const QString &typedNum, const QString &typedPassword)
{
    // The answer comes from the catalog's own operator_login_ok function, so a test that passes
    // here has checked the stored row against the same comparison the login makes, not against
    // anything the dialog keeps.
    return db.queryOne("select operator_login_ok(?, ?) as ok",
                       {text::trim(typedNum), text::passwordDigest(typedPassword)})
        ->flag("ok");
}

QString storedDigest(Database &db, const QString &num)
{
    // Matches mnum exactly as given, so callers pass the number in the case it was stored in (e.g.
    // "Ab1" below).
    return db.queryOne("select mpass from bx_manager where mnum = ?", {num})->raw("mpass");
}

// Works the dialog in the order it needs: add first so the edits open, then the fields, the same
// password into both Edit4 and Edit5 so the pair matches, the right boxes, then save. Nothing is
// checked here; callers look at env.fm for any message raised.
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

// Each private slot is a Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name without it.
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
    void lastAdministratorKept();
    void lastAdministratorKeptAcrossWorkstations_data();
    void lastAdministratorKeptAcrossWorkstations();
    void browseStateLocksRights();
};

void TestOperators::rightBoxes()
{
    QSet<int> numbers;
    for (const auto &r : refdata::rightBoxes())
        numbers.insert(r.number);
    // A set of 27 with minimum 1 and maximum 27 holds exactly 1 through 27; a duplicated number in
    // the list would collapse into the set and not be caught here.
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
    // The name has blanks around it; the row check below expects the stored name trimmed to "张三".
    addOperator(d, "ab1", " 张三 ", "收费员", "secret1", rights);
    // An empty shown list means no message box was raised; lastText puts the message into the
    // failure report.
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));

    auto row = env.cat.owner().queryOne("select * from bx_manager where mnum = 'ab1'");
    QVERIFY(row);
    QCOMPARE(row->raw("mname"), QStringLiteral("张三"));
    // All 50 mck columns are checked, so boxes 28 to 50, which the dialog does not show, must be
    // stored as 0.
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(row->integer(QStringLiteral("mck%1").arg(n)), rights.contains(n) ? 1 : 0);

    // Rights 28 to 50 are false after every save, whatever they held. (Row
    // 0 is the test's operator, who works the dialog.)
    env.cat.owner().exec("update bx_manager set mck30 = 1, mck50 = 1");
    d.Btn_newClick();
    // Row 1 is ab1; its boxes must show the rights just saved.
    d.ListView1->selectRow(1);
    for (int n = 1; n <= 27; ++n)
        QCOMPARE(d.CheckBox(n)->isChecked(), rights.contains(n));
    d.btn_upClick();
    d.CheckBox(5)->setChecked(false);
    d.CheckBox(22)->setChecked(true);
    d.btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    row = env.cat.owner().queryOne("select * from bx_manager where mnum = 'ab1'");
    // The rights list with 5 removed and 22 added; mck30 and mck50, set to 1 above, must be back
    // to 0 after this save.
    const QList<int> now{1, 14, 21, 22, 23, 27};
    for (int n = 1; n <= 50; ++n)
        QCOMPARE(row->integer(QStringLiteral("mck%1").arg(n)), now.contains(n) ? 1 : 0);

    // What the login loads.
    Session login(QStringLiteral("refdata-login"));
    // A separate session bound to the same catalog, so the rights are read by the login path and
    // not by the dialog.
    QVERIFY(testsupport::openBound(login.db(), env.cat.params()));
    // "AB1" finds the row stored as "ab1", since the login ignores case; the password is unchanged
    // because only rights were edited.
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
    QCOMPARE(before, text::passwordDigest("secret1"));

    // Row 1 is operator 001; row 0 is the test's own operator.
    d.ListView1->selectRow(1);
    // The digest is in no cell of the list and not in the pair.
    QVERIFY(!d.ListView1->rowCells(1).contains(before));
    d.btn_upClick();
    // In modify mode the password pair opens empty and the number is locked.
    QVERIFY(d.Edit4->text().isEmpty());
    QVERIFY(d.Edit5->text().isEmpty());
    QVERIFY(!d.Edit1->isEnabled());
    d.Edit2->setText(QStringLiteral("张三丰"));
    d.btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    // Saving with an empty pair leaves mpass as it was, and the old password still logs in through
    // the other connection.
    QCOMPARE(storedDigest(env.cat.owner(), "001"), before);
    QVERIFY(loginAccepts(env.other(), "001", "secret1"));
}

void TestOperators::newPasswordWorksAtLogin()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TManager_dlg d(env.session);
    d.FormShow();
    addOperator(d, "Ab1", "张三", "", "secret1", {});
    d.ListView1->selectRow(1);
    d.btn_upClick();
    // Blanks around the new password: the login sends the digest of the
    // trimmed text, so the stored digest must be of the trimmed text too.
    d.Edit4->setText(QStringLiteral(" 岚溪2024 "));
    d.Edit5->setText(QStringLiteral(" 岚溪2024 "));
    d.btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    // The stored digest equals the md5 hex of the trimmed text, matching what the login sends.
    QCOMPARE(storedDigest(env.cat.owner(), "Ab1"), text::md5Hex(QStringLiteral("岚溪2024")));
    QVERIFY(loginAccepts(env.other(), "ab1", QStringLiteral("岚溪2024")));
    // Blanks around the number and before the password, plus an upper-case number, are still
    // accepted; the old password no longer is.
    QVERIFY(loginAccepts(env.other(), " AB1 ", QStringLiteral(" 岚溪2024")));
    QVERIFY(!loginAccepts(env.other(), "Ab1", "secret1"));
}

void TestOperators::saveChecks_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("num");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    // An empty message means the save must succeed and raise nothing.
    QTest::addColumn<QString>("message"); // empty: saved

    QTest::newRow("add: pair differs") << true << "002" << "李四" << "abcde" << "abcde " << "两次密码不一致!请重新输入密码.";
    // Seven characters as typed but four after trimming, so the length rule counts the trimmed
    // text.
    QTest::newRow("add: four characters and blanks") << true << "002" << "李四" << " abcd  " << " abcd  "
                                                     << "密码长度不足5位!请重新输入密码.";
    QTest::newRow("add: five characters") << true << "002" << "李四" << "abcde" << "abcde" << "";
    // By these rows each Chinese character counts as two toward the minimum of 5: two give 4 and
    // are refused, three give 6 and pass.
    QTest::newRow("add: two Chinese characters are four bytes") << true << "002" << "李四" << "岚溪" << "岚溪"
                                                                << "密码长度不足5位!请重新输入密码.";
    QTest::newRow("add: three Chinese characters") << true << "002" << "李四" << "岚溪水" << "岚溪水" << "";
    QTest::newRow("add: no password") << true << "002" << "李四" << "" << "" << "密码长度不足5位!请重新输入密码.";
    QTest::newRow("add: blank name") << true << "002" << "  " << "abcde" << "abcde" << "管理人员的名字没有填写.";
    QTest::newRow("add: empty number") << true << "" << "李四" << "abcde" << "abcde" << "管理人员工号没有填写.";
    // On modify, an empty pair keeps the stored password and is not held to the length rule.
    QTest::newRow("modify: empty pair keeps") << false << "001" << "李四" << "" << "" << "";
    // An empty password with a filled confirmation is refused as a mismatch, not as too short.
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
    // Seeds operator 001 so the modify rows have a row 1 to edit; with the test's operator this
    // makes the 2 rows counted after a refusal.
    env.cat.owner().exec("insert into bx_manager (mnum, mname, mzw, mpass) values ('001', '张三', '站长', ?)",
                         {text::passwordDigest("secret1")});
    TManager_dlg d(env.session);
    d.FormShow();
    // Only the adding path types a number, since modify mode locks Edit1.
    if (adding) {
        d.btn_addClick();
        d.Edit1->setText(num);
    } else {
        d.ListView1->selectRow(1);
        d.btn_upClick();
    }
    d.Edit2->setText(name);
    d.Edit4->setText(password);
    d.Edit5->setText(confirm);
    d.btn_saveClick();
    if (message.isEmpty()) {
        QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
        // An enabled add button shows the dialog went back to browsing after the save.
        QVERIFY(d.btn_add->isEnabled());
        // Both successful modify rows leave the pair empty, so there the old password must still
        // work.
        if (adding)
            QVERIFY(loginAccepts(env.other(), num, password));
        else
            QVERIFY(loginAccepts(env.other(), "001", "secret1"));
        return;
    }
    // Exactly one message, shown as an error box.
    QCOMPARE(env.fm.texts(), QStringList{message});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    // A refusal leaves the dialog in edit mode, adds no row, keeps 001's digest and writes no log
    // row.
    QVERIFY(d.btn_save->isEnabled()); // still editing
    QCOMPARE(env.count("bx_manager"), 2);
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
    env.cat.owner().exec("insert into bx_manager (mnum, mname) values ('AB1', '王五')");
    addOperator(d, "ab1", "张三", "收费员", "secret1", {2});
    // The notice names the row already stored (its upper-case number and its name), not what was
    // typed.
    QCOMPARE(env.fm.texts(), QStringList{"保存错误,这个[管理人员]的工号已在用!\r\n" + dashes(38)
                                         + "\r\n工号:AB1\r\n姓名:王五\r\n"});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    // After the notice the dialog stays in add mode with the number, its case and the ticked box
    // kept for another try.
    QVERIFY(d.btn_save->isEnabled());
    QVERIFY(d.Edit1->isEnabled());
    QCOMPARE(d.Edit1->text(), QStringLiteral("ab1"));
    QVERIFY(d.CheckBox(2)->isChecked());
    QCOMPARE(env.count("bx_manager"), 2);
    QVERIFY(env.log().isEmpty());
}

void TestOperators::deleteAndLogTexts()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env; // at the desk: A01, an administrator
    TManager_dlg d(env.session);
    d.FormShow();
    // The job title carries blanks: the add log keeps them as typed, while the modify log shows
    // the stored old title trimmed, the new name trimmed and the new title's trailing blank kept.
    addOperator(d, "001", "张三", " 站长 ", "secret1", {21, 23});
    d.ListView1->selectRow(1);
    d.btn_upClick();
    d.Edit2->setText(QStringLiteral(" 张三丰 "));
    d.Edit3->setText(QStringLiteral("所长 "));
    d.btn_saveClick();

    // The logged-in operator can be deleted while another administrator
    // remains; the catalog logs it under his number before his row goes.
    d.ListView1->selectRow(0);
    d.Btn_delClick();
    // The question lists A01 with an empty job title and a 31-hyphen rule.
    QCOMPARE(env.fm.texts(), QStringList{"你确定要删除以下[管理人员]记录吗?\r\n" + dashes(31)
                                         + "\r\n工号:A01\r\n名字:测试员\r\n职务:\r\n"});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提问"));
    QCOMPARE(env.count("bx_manager"), 1);
    QCOMPARE(d.ListView1->count(), 1);

    const auto log = env.log();
    // Three rows in order (add, modify, delete), each under the desk operator's number A01.
    QCOMPARE(log.size(), 3);
    for (const auto &l : log) {
        QCOMPARE(l.types, QStringLiteral("管理人员设置"));
        QCOMPARE(l.mnum, QStringLiteral("A01"));
    }
    QCOMPARE(log[0].doin, QStringLiteral("新增员工"));
    QCOMPARE(log[0].texts, QStringLiteral("新增工号:001,姓名:张三,职务: 站长 "));
    QCOMPARE(log[1].doin, QStringLiteral("修改信息"));
    QCOMPARE(log[1].texts, QStringLiteral("原工号:001,姓名:张三,职务:站长,现修改为工号:001,姓名:张三丰,职务:所长 "));
    QCOMPARE(log[2].doin, QStringLiteral("删除人员"));
    QCOMPARE(log[2].texts, QStringLiteral("删除工号:A01,姓名:测试员,职务:的员工信息"));

    // That was his last write: the catalog no longer knows him at this desk.
    env.fm.clear();
    d.ListView1->selectRow(0);
    d.Btn_delClick();
    // Two messages: the question first, then the refusal in shown[1]; the last row and the log
    // stay as they were.
    QCOMPARE(env.fm.texts().size(), 2);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("你没有此项操作的权限!"));
    QCOMPARE(env.count("bx_manager"), 1);
    QCOMPARE(env.log().size(), 3);
}

void TestOperators::lastAdministratorKept()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env; // at the desk: A01, who holds every right
    TManager_dlg d(env.session);
    d.FormShow();
    // 001 holds right 23, the administrator right; 002 does not.
    addOperator(d, "001", "张三", "站长", "secret1", {1, 23});
    addOperator(d, "002", "李四", "", "secret2", {1, 2, 21});
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    // Reads through the other connection in mid order, so the result is what the catalog holds,
    // not what the list shows.
    auto numbers = [&] {
        QStringList n;
        for (const Row &r : env.other().query("select mnum from bx_manager order by mid"))
            n << r.text("mnum");
        return n;
    };
    // Clears the messages first so every count after a call covers that one attempt only.
    auto deleteRow = [&](int row) {
        env.fm.clear();
        d.ListView1->selectRow(row);
        d.Btn_delClick();
    };

    // An administrator goes while another one remains.
    deleteRow(1);
    QCOMPARE(env.fm.shown.size(), 1); // the question only
    QCOMPARE(numbers(), QStringList({"A01", "002"}));

    // The last one stays, and says why (here the operator at the desk); the
    // list and the log are unchanged.
    const int logRows = int(env.log().size());
    deleteRow(0);
    QCOMPARE(env.fm.texts().size(), 2);
    // Comparing with both the constant and the literal pins the constant's text.
    QCOMPARE(env.fm.shown[1].text, refdata::kLastAdministrator);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("不能删除最后一个系统管理员!"));
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].buttons, int(Messenger::Ok));
    QCOMPARE(numbers(), QStringList({"A01", "002"}));
    QCOMPARE(d.ListView1->count(), 2);
    QCOMPARE(env.log().size(), logRows);

    // Nor can his right 23 be taken away.
    env.fm.clear();
    d.ListView1->selectRow(0);
    d.btn_upClick();
    d.CheckBox(23)->setChecked(false);
    // Unticking right 23 on the last administrator is refused at save and the dialog stays in edit
    // mode; reset then leaves it.
    d.btn_saveClick();
    QCOMPARE(env.fm.texts(), QStringList{"不能取消最后一个系统管理员的[系统管理员]权限!"});
    QVERIFY(d.btn_save->isEnabled()); // still editing
    QCOMPARE(env.cat.owner().queryOne("select mck23 from bx_manager where mnum = 'A01'")->integer("mck23"), 1);
    QCOMPARE(env.log().size(), logRows);
    d.btn_resetClick();

    // Other operators go as before.
    deleteRow(1);
    QCOMPARE(env.fm.shown.size(), 1);
    QCOMPARE(numbers(), QStringList({"A01"}));
    QCOMPARE(env.log().constLast().texts, QStringLiteral("删除工号:002,姓名:李四,职务:的员工信息"));

    // Without right 23 (taken away since the login) the catalog writes no
    // operator, whatever the workstation still shows.
    env.cat.owner().exec("update bx_manager set mck23 = 0");
    d.Btn_newClick();
    env.fm.clear();
    addOperator(d, "003", "王五", "", "secret3", {1});
    // The refusal comes from the catalog checking the stored rights at write time.
    QCOMPARE(env.fm.texts(), QStringList{"你没有此项操作的权限!"});
    d.btn_resetClick();
    // The delete is refused the same way, after the question, and A01 stays.
    deleteRow(0);
    QCOMPARE(env.fm.texts().size(), 2);
    QCOMPARE(env.fm.shown[1].text, QStringLiteral("你没有此项操作的权限!"));
    QCOMPARE(numbers(), QStringList({"A01"}));
}

void TestOperators::lastAdministratorKeptAcrossWorkstations_data()
{
    QTest::addColumn<bool>("firstCommits");
    QTest::addColumn<QStringList>("left");
    // left is the numbers remaining afterwards; refused says whether the second workstation's
    // delete came back with a refusal.
    QTest::addColumn<bool>("refused");
    // Two workstations delete the last two administrators at once: the
    // second waits for the first and then counts without its row.
    QTest::newRow("first commits") << true << QStringList{"B02"} << true;
    QTest::newRow("first rolls back") << false << QStringList{"A01"} << false;
}

void TestOperators::lastAdministratorKeptAcrossWorkstations()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(bool, firstCommits);
    QFETCH(QStringList, left);
    QFETCH(bool, refused);
    RefEnv env; // A01, the test's operator, is an administrator
    Database &first = env.other();
    // B02 becomes the second administrator through mck23 = 1.
    env.cat.owner().exec("insert into bx_manager (mnum, mname, mck23) values ('B02', '李四', 1)");
    const qint64 a = first.queryOne("select mid from bx_manager where mnum = 'A01'")->integer("mid");
    const qint64 b = first.queryOne("select mid from bx_manager where mnum = 'B02'")->integer("mid");

    // The second workstation, on a connection of its own thread, is bound
    // (as A01 too) before anything else happens.
    const refdata::ListDescriptor operators = refdata::managerList();
    // Holds the second thread back until the first workstation's delete is open and uncommitted.
    std::atomic<bool> go{false};
    std::optional<refdata::Refusal> answer;
    // The thread deletes B02 on its own connection; answer is set only when deleteRow returns a
    // refusal, and an empty result string means the thread itself raised no error.
    testsupport::OtherWorkstation second(env.cat.params(), [&](Database &db) {
        while (!go)
            QThread::msleep(5);
        answer = operators.deleteRow(db, b, QStringLiteral("删除工号:B02"));
        return QString();
    });
    bool firstOpen = false;
    // Whatever fails below, the first one ends before the thread is waited
    // for.
    auto end = qScopeGuard([&] {
        go = true;
        if (firstOpen)
            first.rollback();
    });
    // Waits up to 60 s for the thread's connection; a negative pid means binding failed and
    // result() gives the reason.
    QTRY_VERIFY_WITH_TIMEOUT(second.pid() != 0, 60000);
    if (second.pid() < 0)
        QFAIL(qPrintable(second.result()));

    // The first workstation has deleted A01 and not yet committed.
    first.begin();
    firstOpen = true;
    // Deletes A01 inside the open transaction; errs "0" reports no error from the procedure.
    QCOMPARE(first.callProc("operator_delete", {QString::number(a)}).errs, QStringLiteral("0"));

    // The second deletes B02 and waits on the first one's lock.
    go = true;
    // Confirms the second delete is blocked on the first one's lock before the first ends, so the
    // order of the two is fixed.
    QVERIFY(second.waitUntilWaiting(first));
    // Cleared before the commit or rollback so the scope guard does not roll back a finished
    // transaction.
    firstOpen = false;
    if (firstCommits)
        first.commit();
    else
        first.rollback();
    QCOMPARE(second.result(), QString());
    QCOMPARE(answer.has_value(), refused);
    if (refused)
        QCOMPARE(answer->text, refdata::kLastAdministrator);
    QStringList numbers;
    for (const Row &r : first.query("select mnum from bx_manager order by mid"))
        numbers << r.text("mnum");
    QCOMPARE(numbers, left);
}

void TestOperators::browseStateLocksRights()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TManager_dlg d(env.session);
    d.FormShow();
    // GroupBox1 is left out; the other six titles are compared in the order findChildren returns
    // them.
    auto groups = d.findChildren<QGroupBox *>();
    QStringList titles;
    for (auto *g : groups)
        if (g != d.GroupBox1)
            titles << g->title();
    QCOMPARE(titles, QStringList({"用户管理", "抄表管理", "收费管理", "预存管理", "退费管理", "其他"}));
    // isEnabledTo(&d) also counts a disabled group box between a right box and the dialog, so a
    // box locked through its group counts as locked.
    for (int n = 1; n <= 27; ++n)
        QVERIFY(!d.CheckBox(n)->isEnabledTo(&d));
    for (auto *e : {d.Edit1, d.Edit2, d.Edit3, d.Edit4, d.Edit5})
        QVERIFY(!e->isEnabled());
    d.btn_addClick();
    for (int n = 1; n <= 27; ++n)
        QVERIFY(d.CheckBox(n)->isEnabledTo(&d));
    QVERIFY(d.Edit1->isEnabled());
    // The password edit hides what is typed.
    QCOMPARE(d.Edit4->echoMode(), QLineEdit::Password);
    // Reset returns the dialog to browsing, which locks the right boxes and the number again.
    d.btn_resetClick();
    QVERIFY(!d.CheckBox(1)->isEnabledTo(&d));
    QVERIFY(!d.Edit1->isEnabled());
}

// Provides main() for the test binary; the moc include after it supplies the meta-object code for
// the Q_OBJECT class.
QTEST_MAIN(TestOperators)
#include "test_refdata_operators.moc"
