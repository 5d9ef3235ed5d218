// The edit dialog against a real catalog: loading the selected customer,
// stepping through the list, the save with its checks, the last reading's
// rule against the ledger, what other workstations changed meanwhile, and a
// customer deleted under the dialog.
#include "client/customers/upuser_dlg.h"
#include "customers_env.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/support/ledger.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace customers;
namespace seed = testsupport::seed;

namespace {

// Lists every customer in the list, as a query would.
void listAll(Env &env)
{
    fillCustomerList(env.session.db(), buildCustomerQuery({}, false), env.list);
}

// Builds a customer with a distinct value in every field the dialog shows, so loadSelected can
// match each widget to its column. The meter number is derived from the number, so "A001" gives
// "MA001". The three indexes are positions in the seeded reference lists: loadSelected expects
// class index 2 in ComboBox1 and street index 1 in ComboBox2.
Seeded full(const QString &usernum)
{
    Seeded c = Seeded::numbered(usernum);
    c.username = QStringLiteral("王 五");
    c.watchnum = QStringLiteral("M") + usernum;
    c.homework = QStringLiteral("西街9号");
    c.dates = QStringLiteral("2023-07-08");
    c.type1 = 1;
    c.classIndex = 2;
    c.streetIndex = 1;
    c.readerIndex = 1;
    c.bank = QStringLiteral("农行");
    c.banknum = QStringLiteral("0012");
    c.tel = QStringLiteral("139");
    c.mynum = QStringLiteral("1101");
    c.carnum = QStringLiteral("K1");
    c.isuse = 0;
    // With usbank set, saveChecks can show that clearing both bank fields is refused.
    c.usbank = 1;
    // A start reading of 10 is the value that lastReading, startReadingInCatalog and
    // rightTakenAway compare against.
    c.stnum = 10;
    return c;
}

} // namespace

// One slot per scenario. Every test builds its own Env and seeds it itself, so no test depends on
// rows another test left behind.
class TestCustomerEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void loadSelected();
    void goneBeforeLoading();
    void navigation();
    void saveWritesLogsAndRewritesRow();
    void saveChecks();
    void lastReading_data();
    void lastReading();
    void othersChangesKept();
    void goneBeforeSaving();
    void otherWorkstationSaved_data();
    void otherWorkstationSaved();
    void savedTwice();
    void startReadingInCatalog();
    void startReadingLocksCustomer();
    void unreadableOpeningDate();
    void rightTakenAway();
    void keyboard();
};

void TestCustomerEdit::loadSelected()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    // Remarks and house count are set in SQL, not through Seeded. The padding on the remarks lets
    // the Memo1 check show that loading keeps them untrimmed.
    env.cat.owner().exec(QStringLiteral("update wa_user set texts = '  备注 ', homenum = 7 where usernum = 'A001'"));
    listAll(env);
    env.list.selectRow(0);
    // The dialog reads the list's current row only when FormShow runs. goneBeforeLoading and
    // navigation show that construction alone leaves Edit1 empty.
    TUPUSER_Dlg d(env.session, env.list);
    QCOMPARE(d.windowTitle(), QStringLiteral("用户资料修改"));
    QVERIFY(d.Edit1->isReadOnly());
    QVERIFY(d.FormShow());
    QCOMPARE(d.Edit1->text(), QStringLiteral("A001"));
    QCOMPARE(d.Edit2->text(), QStringLiteral("王 五"));
    QCOMPARE(d.Edit3->text(), QStringLiteral("MA001"));
    QCOMPARE(d.Edit4->text(), QStringLiteral("西街9号"));
    QCOMPARE(d.Edit5->text(), QStringLiteral("1101"));
    QCOMPARE(d.Edit6->text(), QStringLiteral("139"));
    QCOMPARE(d.Edit7->text(), QStringLiteral("农行"));
    QCOMPARE(d.Edit8->text(), QStringLiteral("0012"));
    QCOMPARE(d.Edit9->text(), QStringLiteral("K1"));
    QCOMPARE(d.SpinEdit1->value(), 7);
    QCOMPARE(d.SpinEdit2->value(), 10);
    QCOMPARE(d.ComboBox1->currentIndex(), 2);
    QCOMPARE(d.ComboBox2->currentIndex(), 1);
    // The reader entry is compared with its exact padding between the name and "NO:" and the
    // reader number.
    QCOMPARE(d.ComboBox3->currentText(), QStringLiteral("赵六    NO:12"));
    QCOMPARE(d.ComboBox4->currentIndex(), 1);
    QCOMPARE(d.Date1->date(), QDate(2023, 7, 8));
    QCOMPARE(d.ComboBox5->currentIndex(), 0);
    QCOMPARE(d.ComboBox6->currentIndex(), 1);
    QCOMPARE(d.Memo1->toPlainText(), QStringLiteral("  备注 "));
    // A successful load raises no message at all.
    QVERIFY(env.fm.shown.isEmpty());

    // A reference row that is no longer listed chooses no entry.
    // (A customer without a class: a row an older catalog kept.)
    testsupport::execLegacy(env.cat.owner(), QStringLiteral("update wa_user set type0 = null where usernum = 'A001'"));
    // Calling FormShow again on the open dialog rereads the row from the catalog. This is how the
    // cleared class reaches ComboBox1.
    QVERIFY(d.FormShow());
    QCOMPARE(d.ComboBox1->currentIndex(), -1);
}

void TestCustomerEdit::goneBeforeLoading()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    // The row is deleted after it was listed and selected, so the list still shows a customer the
    // catalog no longer holds.
    env.cat.owner().exec(QStringLiteral("delete from wa_user"));
    TUPUSER_Dlg d(env.session, env.list);
    // A failed load returns false, shows one error box captioned 提示 and fills no field.
    QVERIFY(!d.FormShow());
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("无法找到对应的[用户资料]，它可能已经被其他人删除了。")});
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(d.Edit1->text(), QString());
}

void TestCustomerEdit::navigation()
{
    Env env;
    for (const char *n : {"A001", "A002", "A003"})
        env.seed(full(QString::fromLatin1(n)));
    listAll(env);
    TUPUSER_Dlg d(env.session, env.list);

    // Nothing selected: the buttons do nothing.
    d.SpeedButton9Click();
    // The four record buttons are exercised below: SpeedButton9 moves to the next row, 8 to the
    // previous, 5 to the first and 12 to the last.
    QCOMPARE(env.list.currentRow(), -1);
    QCOMPARE(d.Edit1->text(), QString());

    env.list.selectRow(1);
    QVERIFY(d.FormShow());
    QCOMPARE(d.Edit1->text(), QStringLiteral("A002"));
    d.SpeedButton9Click();
    QCOMPARE(env.list.currentRow(), 2);
    QCOMPARE(d.Edit1->text(), QStringLiteral("A003"));
    // "Next" on the last row reloads the same customer.
    env.cat.owner().exec(QStringLiteral("update wa_user set username = '新名' where usernum = 'A003'"));
    // The name was changed in the catalog just before. Seeing 新名 proves that "next" on the last
    // row rereads the database rather than keeping what was on screen.
    d.SpeedButton9Click();
    QCOMPARE(env.list.currentRow(), 2);
    QCOMPARE(d.Edit2->text(), QStringLiteral("新名"));
    d.SpeedButton8Click();
    QCOMPARE(env.list.currentRow(), 1);
    QCOMPARE(d.Edit1->text(), QStringLiteral("A002"));
    d.SpeedButton5Click();
    QCOMPARE(env.list.currentRow(), 0);
    QCOMPARE(d.Edit1->text(), QStringLiteral("A001"));
    // "Previous" on the first row reloads it too.
    d.Edit2->setText(QStringLiteral("typed"));
    // The typed "typed" is lost. Reloading the first row discards unsaved input without asking.
    d.SpeedButton8Click();
    QCOMPARE(env.list.currentRow(), 0);
    QCOMPARE(d.Edit2->text(), QStringLiteral("王 五"));
    d.SpeedButton12Click();
    QCOMPARE(env.list.currentRow(), 2);
    QCOMPARE(d.Edit1->text(), QStringLiteral("A003"));
    QVERIFY(env.fm.shown.isEmpty());
}

void TestCustomerEdit::saveWritesLogsAndRewritesRow()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    env.seed(full(QStringLiteral("A002")));
    listAll(env);
    env.list.selectRow(1);
    // The row that is not selected is captured so the end of the test can show that a save
    // rewrites only the selected list row.
    const QStringList other = env.list.rowCells(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    d.Edit2->setText(QStringLiteral(" 赵 七 "));
    d.Edit3->setText(QStringLiteral("MA001")); // the edit does not check meters for duplicates
    d.Edit4->setText(QStringLiteral("东街1号"));
    // A cleared bank field is stored as an empty string, not as null, as the raw check below
    // expects.
    d.Edit7->clear();
    d.SpinEdit1->setValue(4);
    // Each combo index maps to a stored value. Class 0 becomes classIds[0] and street 2 becomes
    // streetIds[2]. Reader 2 becomes workerid 300, type 0 becomes type1 0, and ComboBox5 index 1
    // becomes isuse 1.
    d.ComboBox1->setCurrentIndex(0);
    d.ComboBox2->setCurrentIndex(2);
    d.ComboBox3->setCurrentIndex(2);
    d.ComboBox4->setCurrentIndex(0);
    d.ComboBox5->setCurrentIndex(1);
    d.Date1->setDate(QDate(2024, 1, 2));
    d.Memo1->setPlainText(QStringLiteral(" 新备注"));
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("保存成功了!")});
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);

    const auto r = env.customer(QStringLiteral("A002"));
    // The name is stored trimmed (" 赵 七 " becomes "赵 七"). The remarks keep their leading space,
    // and the log text below keeps the name exactly as typed.
    QCOMPARE(r->raw(QStringLiteral("username")), QStringLiteral("赵 七"));
    QCOMPARE(r->raw(QStringLiteral("watchnum")), QStringLiteral("MA001"));
    QCOMPARE(r->raw(QStringLiteral("bank")), QString(""));
    QCOMPARE(r->integer(QStringLiteral("homenum")), 4);
    QCOMPARE(r->text(QStringLiteral("type0")), env.classIds[0]);
    QCOMPARE(r->text(QStringLiteral("streetid")), env.streetIds[2]);
    QCOMPARE(r->raw(QStringLiteral("workerid")), QStringLiteral("300"));
    QCOMPARE(r->integer(QStringLiteral("type1")), 0);
    QCOMPARE(r->integer(QStringLiteral("isuse")), 1);
    QCOMPARE(r->raw(QStringLiteral("dates")), QStringLiteral("2024-01-02"));
    QCOMPARE(r->raw(QStringLiteral("texts")), QStringLiteral(" 新备注"));

    const auto log = env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].types, QStringLiteral("用户管理"));
    QCOMPARE(log[0].doin, QStringLiteral("修改用户"));
    // The log line embeds the untrimmed name, so its trailing space after 赵 七 is part of the
    // expected text.
    QCOMPARE(log[0].texts, QStringLiteral("修改了该用户的资料,户号:A002,姓名: 赵 七 "));

    // The selected row shows what was saved, as a query lists it; the other
    // row stays; the dialog stays open.
    QCOMPARE(env.list.rowCells(0), other);
    // Expected cells in list column order: opening date, number, name, meter, type, class, reader,
    // street, bank, account, phone and address.
    const QStringList saved = env.list.rowCells(1);
    QCOMPARE(saved, (QStringList{"2024-01-02", "A002", "赵 七", "MA001", "单表", "居民", "钱七    NO:300", "南大街", "",
                                 "0012", "139", "东街1号"}));
    listAll(env);
    // Relisting from the catalog yields the same cells. The in-place rewrite therefore formats the
    // row the way the query does.
    QCOMPARE(env.list.rowCells(1), saved);
    // Saving does not accept or close the dialog; it stays open for further edits.
    QVERIFY(d.result() != QDialog::Accepted);
}

void TestCustomerEdit::saveChecks()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    // A name of only spaces counts as missing, so the required-field check trims before testing.
    d.Edit2->setText(QStringLiteral("  "));
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("没有完整填写用户资料,红色字标注部分是必填项."));
    d.Edit2->setText(QStringLiteral("x"));
    // With no reader chosen, the same required-field message appears as for an empty name.
    d.ComboBox3->setCurrentIndex(-1);
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("没有完整填写用户资料,红色字标注部分是必填项."));
    d.ComboBox3->setCurrentIndex(0);
    // Reader restored and bank name and account cleared: because this customer has bank debit on,
    // the bank check refuses the save.
    d.Edit7->clear();
    d.Edit8->clear();
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("该用户[启用]银行代扣,但银行信息没有完整填写!"));
    // None of the three refused saves wrote the row or a log entry.
    QCOMPARE(env.customer(QStringLiteral("A001"))->text(QStringLiteral("username")), QStringLiteral("王 五"));
    QVERIFY(env.log().isEmpty());
}

void TestCustomerEdit::lastReading_data()
{
    // history names the ledger rows seeded before the edit. Each case then saves a start reading
    // of 25.
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("stnum");     // start (and last) reading before
    QTest::addColumn<int>("lastAfter"); // -1: the new start reading
    // With no readings at all, the last reading follows the start reading: both go from 10 to 25.
    QTest::newRow("no reading yet: both move") << "none" << 10 << -1;
    // After a bill ending at 40, the last reading stays 40 while the start reading becomes 25.
    QTest::newRow("a submitted reading") << "bill" << 10 << 40;
    // A bill whose end reading equals the start (10 to 10) still counts as history: lastnum stays
    // 10 instead of following to 25.
    QTest::newRow("a zero-consumption bill") << "zero bill" << 10 << 10;
    QTest::newRow("a zero-consumption bill, paid") << "zero bill paid" << 10 << 10;
    // A pending sheet reading 40 also holds the last reading at 10; its own reading is not copied
    // in.
    QTest::newRow("a pending sheet") << "sheet" << 10 << 10;
    // After a meter change, a customer with start and last reading 0 keeps lastnum 0 although the
    // start moves to 25.
    QTest::newRow("a meter change at reading 0") << "meter change" << 0 << 0;
}

void TestCustomerEdit::lastReading()
{
    QFETCH(QString, history);
    QFETCH(int, stnum);
    QFETCH(int, lastAfter);
    Env env;
    Seeded c = full(QStringLiteral("A001"));
    c.stnum = stnum;
    env.seed(c);
    const Database &o = env.cat.owner();
    // This spec ends at the start reading, so its bill has zero consumption.
    seed::BillSpec zero;
    zero.endReading = stnum;
    if (history == QLatin1String("bill")) {
        seed::BillSpec b;
        b.endReading = 40;
        seed::addUnpaidBill(o, c.usernum, b);
    } else if (history == QLatin1String("zero bill")) {
        seed::addUnpaidBill(o, c.usernum, zero);
    } else if (history == QLatin1String("zero bill paid")) {
        seed::addUnpaidBill(o, c.usernum, zero);
        seed::payUnpaidBills(o, c.usernum);
    } else if (history == QLatin1String("sheet")) {
        seed::addSheet(o, c.usernum, QStringLiteral("2025-01-20"), 40);
    } else if (history == QLatin1String("meter change")) {
        seed::addMeterChange(o, c.usernum, 5);
    }
    const auto before = env.customer(c.usernum);
    listAll(env);
    env.list.selectRow(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    d.SpinEdit2->setValue(25);
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    const auto after = env.customer(c.usernum);
    QCOMPARE(after->integer(QStringLiteral("stnum")), 25);
    // -1 in the data means the new start reading itself, 25.
    QCOMPARE(after->integer(QStringLiteral("lastnum")), qint64(lastAfter < 0 ? 25 : lastAfter));
    // The save leaves the last reading's date, the meter-change carry and the balance exactly as
    // seeded.
    QCOMPARE(after->raw(QStringLiteral("lastdate")), before->raw(QStringLiteral("lastdate")));
    QCOMPARE(after->raw(QStringLiteral("changenum")), before->raw(QStringLiteral("changenum")));
    QCOMPARE(after->raw(QStringLiteral("umoneys")), before->raw(QStringLiteral("umoneys")));
    // After the edit, the catalog's ledger must still pass the shared consistency checks.
    testsupport::checkLedger(env.cat.owner());
}

void TestCustomerEdit::othersChangesKept()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    // Another workstation's functions move the balance, the last reading and
    // its day and the meter-change carry while the dialog is open.
    env.cat.owner().exec(QStringLiteral(
        "update wa_user set umoneys = 12.34, lastnum = 77, lastdate = '2024-03-10', changenum = 4"
        " where usernum = 'A001'"));
    // These columns were changed behind the dialog. They are not among the fields the dialog
    // compares, so this save is not refused.
    d.Edit2->setText(QStringLiteral("改名"));
    d.SpinEdit2->setValue(30);
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    const auto r = env.customer(QStringLiteral("A001"));
    QCOMPARE(r->raw(QStringLiteral("username")), QStringLiteral("改名"));
    QCOMPARE(r->integer(QStringLiteral("stnum")), 30);
    // The save writes only the dialog's own fields. The other workstation's balance, last reading,
    // day and carry survive, and lastnum stays 77 although stnum becomes 30.
    QCOMPARE(r->raw(QStringLiteral("umoneys")), QStringLiteral("12.34"));
    QCOMPARE(r->integer(QStringLiteral("lastnum")), 77);
    QCOMPARE(r->raw(QStringLiteral("lastdate")), QStringLiteral("2024-03-10"));
    QCOMPARE(r->integer(QStringLiteral("changenum")), 4);
}

void TestCustomerEdit::goneBeforeSaving()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    const QStringList row = env.list.rowCells(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    // The deletion happens after a successful load, so the dialog holds a customer that is gone.
    env.cat.owner().exec(QStringLiteral("delete from wa_user"));
    d.Edit2->setText(QStringLiteral("改名"));
    d.BitBtn1Click();
    // The refusal is informational, not an error. No row is recreated, nothing is logged and the
    // listed row keeps its old cells.
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("此用户已删除,无法保存!")});
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(env.count(QStringLiteral("wa_user")), 0);
    QVERIFY(env.log().isEmpty());
    QCOMPARE(env.list.rowCells(0), row);
}

namespace {

// The dialog and the catalog function customer_start_reading return the same refusal text;
// startReadingInCatalog compares the function's errs with it.
const QString kChanged = QStringLiteral("此用户资料已被其他工作站修改,请重新打开后再修改!");

// A second workstation on the same catalog: its own connection, list and
// edit dialog.
struct Workstation {
    // The connection name is made distinct with the object's address so it does not clash with
    // Env's own session.
    explicit Workstation(Env &env) : session(QStringLiteral("customers-other-%1").arg(quintptr(this)))
    {
        QString err;
        // An unopenable catalog throws DbError from the constructor instead of returning a
        // half-built workstation.
        if (!env.cat.open(session.db(), &err))
            throw DbError(err);
        // Both workstations read the same test clock.
        session.setLocalClock(&env.clock);
        // Both workstations log in as the same operator, so only the connections differ.
        session.OperatorNum = env.cat.testOperator().number;
        list.setColumns(shell::pageColumns(1));
        fillCustomerList(session.db(), buildCustomerQuery({}, false), list);
        // The first row is selected so B's dialog opens the same customer A did.
        list.selectRow(0);
    }
    Session session;
    ReportList list;
};

} // namespace

void TestCustomerEdit::otherWorkstationSaved_data()
{
    QTest::addColumn<QString>("change"); // what workstation B saves first
    QTest::addColumn<bool>("refused");   // whether A's later save is refused
    // B changes one field per row. Any field A loaded that differs at A's save refuses it, even a
    // field A never touched.
    QTest::newRow("phone") << "tel" << true;
    QTest::newRow("start reading") << "stnum" << true;
    QTest::newRow("remarks") << "texts" << true;
    QTest::newRow("opening date") << "dates" << true;
    // B saves with nothing changed. Identical values do not count as a change, so A's later save
    // goes through.
    QTest::newRow("nothing changed") << "none" << false;
}

void TestCustomerEdit::otherWorkstationSaved()
{
    QFETCH(QString, change);
    QFETCH(bool, refused);
    Env env;
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    // A opens the customer first.
    TUPUSER_Dlg a(env.session, env.list);
    // The order matters: A must load before B saves for A's view to be out of date.
    QVERIFY(a.FormShow());

    Workstation other(env);
    TUPUSER_Dlg b(other.session, other.list);
    QVERIFY(b.FormShow());
    if (change == QLatin1String("tel"))
        b.Edit6->setText(QStringLiteral("13800000000"));
    else if (change == QLatin1String("stnum"))
        b.SpinEdit2->setValue(44);
    else if (change == QLatin1String("texts"))
        b.Memo1->setPlainText(QStringLiteral("B的备注"));
    else if (change == QLatin1String("dates"))
        b.Date1->setDate(QDate(2020, 1, 1));
    b.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    const auto afterB = env.customer(QStringLiteral("A001"));

    // A changes only the name.
    a.Edit2->setText(QStringLiteral("甲改名"));
    // A also changes the house count, which must be rolled back along with the name if the save is
    // refused.
    a.SpinEdit1->setValue(6);
    // The list row is captured before A's save to prove that a refusal does not rewrite it.
    const QStringList rowBefore = env.list.rowCells(0);
    a.BitBtn1Click();
    const auto afterA = env.customer(QStringLiteral("A001"));
    if (!refused) {
        QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
        QCOMPARE(afterA->raw(QStringLiteral("username")), QStringLiteral("甲改名"));
        return;
    }
    QCOMPARE(env.fm.lastText(), kChanged);
    QCOMPARE(env.fm.shown.last().icon, Messenger::Icon::Information);
    // Nothing of A's is stored, B's save stands, A's typing stays on screen.
    for (const char *c : {"username", "homenum", "tel", "stnum", "lastnum", "texts", "dates"})
        QCOMPARE(afterA->raw(QString::fromLatin1(c)), afterB->raw(QString::fromLatin1(c)));
    QCOMPARE(a.Edit2->text(), QStringLiteral("甲改名"));
    QCOMPARE(a.SpinEdit1->value(), 6);
    QCOMPARE(env.list.rowCells(0), rowBefore);
    // Only B's save was logged; the refused save logs nothing.
    QCOMPARE(env.log().size(), 1); // B's only

    // Opened again, A sees B's save and can change the name on top of it.
    QVERIFY(a.FormShow());
    a.Edit2->setText(QStringLiteral("甲改名"));
    a.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    const auto last = env.customer(QStringLiteral("A001"));
    QCOMPARE(last->raw(QStringLiteral("username")), QStringLiteral("甲改名"));
    // A's second save keeps B's phone, start reading, remarks and date while storing A's name.
    for (const char *c : {"tel", "stnum", "texts", "dates"})
        QCOMPARE(last->raw(QString::fromLatin1(c)), afterB->raw(QString::fromLatin1(c)));
}

void TestCustomerEdit::savedTwice()
{
    // The dialog's own save is what it compares the next one with.
    Env env;
    // The first save changes phone, start reading and class. The second save must then compare
    // against those saved values, not the ones loaded at open, or it would be refused.
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    d.Edit6->setText(QStringLiteral(" 1 "));
    d.SpinEdit2->setValue(12);
    d.ComboBox1->setCurrentIndex(-1);
    // Passing through -1 and back to 1 leaves class 1 selected, and the check below expects
    // classIds[1].
    d.ComboBox1->setCurrentIndex(1);
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    d.Edit6->setText(QStringLiteral("2"));
    d.SpinEdit2->setValue(13);
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    const auto r = env.customer(QStringLiteral("A001"));
    QCOMPARE(r->raw(QStringLiteral("tel")), QStringLiteral("2"));
    QCOMPARE(r->integer(QStringLiteral("stnum")), 13);
    // With no reading history, the last reading follows the second start reading to 13.
    QCOMPARE(r->integer(QStringLiteral("lastnum")), 13);
    QCOMPARE(r->text(QStringLiteral("type0")), env.classIds[1]);
}

void TestCustomerEdit::startReadingInCatalog()
{
    // As the programs' role: the catalog keeps the rule whatever the caller
    // sends, and a refusal changes nothing.
    Env env;
    // A001 has no readings. A002 gets an unpaid bill ending at 40, so the two rules for the last
    // reading can be compared.
    Seeded c = full(QStringLiteral("A001"));
    c.stnum = 10;
    env.seed(c);
    Seeded billed = full(QStringLiteral("A002"));
    billed.stnum = 10;
    env.seed(billed);
    seed::BillSpec b;
    b.endReading = 40;
    seed::addUnpaidBill(env.cat.owner(), billed.usernum, b);
    const Database &db = env.session.db();
    // Calls the catalog function directly with the number, the start reading the caller last saw
    // and the new start reading. It returns the errs column, which is "0" on success.
    auto call = [&](const QVariant &usernum, const QVariant &seen, const QVariant &stnum) {
        return db.queryOne(QStringLiteral("select errs from customer_start_reading(?, ?, ?)"), {usernum, seen, stnum})
            ->text(QStringLiteral("errs"));
    };
    struct Case {
        const char *usernum;
        QVariant seen, stnum;
        QString errs;
    };
    // A typed null int, sent where a number is expected.
    const QVariant none(QMetaType(QMetaType::Int));
    // The refusals are: a seen reading of 9 against the stored 10, a null seen reading, a new
    // reading of -1 or 10000001 outside the stated range, a null new reading, and an unknown
    // customer.
    const Case refusals[] = {
        {"A001", 9, 20, kChanged},
        {"A001", none, 20, kChanged},
        {"A001", 10, -1, QStringLiteral("水表起方必须在0到10000000之间!")},
        {"A001", 10, 10000001, QStringLiteral("水表起方必须在0到10000000之间!")},
        {"A001", 10, none, QStringLiteral("水表起方必须在0到10000000之间!")},
        {"Z999", 10, 20, QStringLiteral("此用户已删除,无法保存!")},
    };
    // After every refusal, A001 still holds 10 for both start and last reading.
    for (const Case &k : refusals) {
        QCOMPARE(call(QString::fromLatin1(k.usernum), k.seen, k.stnum), k.errs);
        const auto r = env.customer(QStringLiteral("A001"));
        QCOMPARE(r->integer(QStringLiteral("stnum")), 10);
        QCOMPARE(r->integer(QStringLiteral("lastnum")), 10);
    }
    // 0 is accepted as the lower bound, and with no history the last reading follows it to 0.
    QCOMPARE(call(QStringLiteral("A001"), 10, 0), QStringLiteral("0"));
    QCOMPARE(env.customer(QStringLiteral("A001"))->integer(QStringLiteral("lastnum")), 0);
    // A billed customer's last reading stays where billing put it.
    QCOMPARE(call(QStringLiteral("A002"), 10, 0), QStringLiteral("0"));
    const auto r = env.customer(QStringLiteral("A002"));
    QCOMPARE(r->integer(QStringLiteral("stnum")), 0);
    // For the billed customer the start reading moves to 0 while lastnum keeps the bill's 40.
    QCOMPARE(r->integer(QStringLiteral("lastnum")), 40);
    testsupport::checkLedger(env.cat.owner());
}

void TestCustomerEdit::startReadingLocksCustomer()
{
    // The function holds the customer row until its transaction ends: a
    // second connection cannot lock it meanwhile.
    Env env;
    // A second connection to the same catalog acts as the probe.
    env.seed(full(QStringLiteral("A001")));
    const Database &db = env.session.db();
    Database other(QStringLiteral("customers-lock-probe"));
    QString err;
    QVERIFY2(env.cat.open(other, &err), qPrintable(err));
    {
        // The function runs inside an explicit transaction on the session's connection, so any row
        // lock it takes lasts until the transaction ends.
        Transaction tx(db);
        QCOMPARE(db.queryOne(QStringLiteral("select errs from customer_start_reading('A001', 10, 11)"))
                     ->text(QStringLiteral("errs")),
                 QStringLiteral("0"));
        try {
            // nowait makes the probe fail at once instead of waiting on the held row.
            other.queryOne(QStringLiteral("select usernum from wa_user where usernum = 'A001' for update nowait"));
            QFAIL("the customer row was not locked");
        } catch (const DbError &e) {
            // The test expects the specific SQL state that a refused nowait lock raises.
            QCOMPARE(e.sqlState(), QStringLiteral("55P03"));
        }
    } // rolled back
    // The transaction left its scope without committing. The lock is gone and the probe now gets
    // the row.
    QVERIFY(other.queryOne(QStringLiteral("select usernum from wa_user where usernum = 'A001' for update nowait")));
    // The rolled-back call left the stored start reading at 10.
    QCOMPARE(env.customer(QStringLiteral("A001"))->integer(QStringLiteral("stnum")), 10);
}

// The opening date as stored, typed or chosen: never another day.
void TestCustomerEdit::unreadableOpeningDate()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    Seeded bad = full(QStringLiteral("A002"));
    // February 30 is not a calendar day, so this stored date cannot be read.
    bad.dates = QStringLiteral("2023-02-30");
    env.seed(bad);
    listAll(env);
    env.list.selectRow(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    // The first customer loads with a valid date, which must not carry over to the next one.
    QCOMPARE(d.Date1->date(), QDate(2023, 7, 8));
    // The next customer's date does not read: no date is shown, not the
    // one of the customer before.
    d.SpeedButton9Click();
    QCOMPARE(d.Edit1->text(), QStringLiteral("A002"));
    // The date field is left empty rather than marked wrong, and input() reports the date as an
    // empty string.
    QVERIFY(d.Date1->isEmpty());
    QVERIFY(!d.Date1->isWrong());
    QCOMPARE(d.input().dates, QString(""));
    d.Edit2->setText(QStringLiteral("改名"));
    d.BitBtn1Click();
    // Saving with no date is refused. The stored text "2023-02-30" and the name stay as they were.
    QCOMPARE(env.fm.lastText(), QStringLiteral("建档日期无效,请重新选择[建档日期]!"));
    QCOMPARE(env.fm.shown.last().icon, Messenger::Icon::Information);
    QCOMPARE(env.customer(QStringLiteral("A002"))->raw(QStringLiteral("dates")), QStringLiteral("2023-02-30"));
    QCOMPARE(env.customer(QStringLiteral("A002"))->raw(QStringLiteral("username")), QStringLiteral("王 五"));
    QVERIFY(env.log().isEmpty());
    // A day the calendar has not, typed, is refused as typed: the row, the
    // list and the log stay as they were.
    const QStringList listed = env.list.rowCells(1);
    // Each impossible day is typed in turn. The messenger is cleared every round so texts() holds
    // only this attempt's message.
    for (const QString &digits : dayfield::kImpossibleDays) {
        env.fm.clear();
        dayfield::type(d.Date1, digits);
        d.BitBtn1Click();
        QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("建档日期无效,请重新选择[建档日期]!")});
        // The field keeps the typed text after the refusal, so the user sees what was rejected.
        QCOMPARE(d.Date1->text(), dayfield::dayText(digits));
        QCOMPARE(env.customer(QStringLiteral("A002"))->raw(QStringLiteral("dates")), QStringLiteral("2023-02-30"));
        QCOMPARE(env.customer(QStringLiteral("A002"))->raw(QStringLiteral("username")), QStringLiteral("王 五"));
    }
    // Across all attempts the list row and the log stayed untouched.
    QCOMPARE(env.list.rowCells(1), listed);
    QVERIFY(env.log().isEmpty());
    // A chosen date saves.
    d.Date1->setDate(QDate(2023, 3, 1));
    // A date picked from the calendar replaces the unreadable stored text.
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    QCOMPARE(env.customer(QStringLiteral("A002"))->raw(QStringLiteral("dates")), QStringLiteral("2023-03-01"));
}

// Right 3 taken from the bound operator after his login (by an
// administrator's session): the save is refused with the catalog's text and
// nothing is stored, logged or listed.
void TestCustomerEdit::rightTakenAway()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    const QStringList row = env.list.rowCells(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    // The right is removed from the operator in the catalog after the dialog has loaded. Only the
    // save can notice it.
    env.cat.owner().exec(QStringLiteral("update bx_manager set mck3 = 0 where mnum = ?"),
                         {env.cat.testOperator().number});
    d.Edit2->setText(QStringLiteral("改名"));
    d.SpinEdit2->setValue(12);
    d.BitBtn1Click();
    // The single message is the catalog's refusal, captioned 提示.
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("你没有此项操作的权限!")});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    const auto r = env.customer(QStringLiteral("A001"));
    QCOMPARE(r->raw(QStringLiteral("username")), QStringLiteral("王 五"));
    // Neither the name nor the start reading was stored, and the list row keeps its cells.
    QCOMPARE(r->integer(QStringLiteral("stnum")), 10);
    QVERIFY(env.log().isEmpty());
    QCOMPARE(env.list.rowCells(0), row);
}

void TestCustomerEdit::keyboard()
{
    Env env;
    env.seed(full(QStringLiteral("A001")));
    listAll(env);
    env.list.selectRow(0);
    TUPUSER_Dlg d(env.session, env.list);
    QVERIFY(d.FormShow());
    // Tab follows the form: row by row, left to right, the remarks, the
    // record buttons, then 保存 and 退出.
    const QList<QWidget *> visual{d.Edit1,     d.Edit2,     d.Edit5,     d.SpinEdit1,    d.Edit6,
                                  d.Edit4,     d.Edit3,     d.ComboBox4, d.ComboBox1,    d.ComboBox2,
                                  d.SpinEdit2, d.ComboBox3, d.Date1,     d.Edit7,        d.Edit8,
                                  d.Edit9,     d.ComboBox5, d.ComboBox6, d.Memo1,        d.SpeedButton5,
                                  d.SpeedButton8, d.SpeedButton9, d.SpeedButton12, d.BitBtn1, d.BitBtn2};
    // tabOrder walks the focus chain from Edit1. The test expects exactly this order.
    QCOMPARE(tabOrder(d.Edit1, visual), visual);
    // Tab in the remarks moves on instead of typing a tab.
    d.Memo1->setPlainText(QStringLiteral("备注"));
    // A Tab key press in the remarks must leave their text as it was.
    QTest::keyClick(d.Memo1, Qt::Key_Tab);
    QCOMPARE(d.Memo1->toPlainText(), QStringLiteral("备注"));
    // Control characters that reach the remarks otherwise (pasted) are not
    // stored; line breaks are.
    d.Memo1->setPlainText(QStringLiteral("\t\t一\u0007行\n第二行\t"));
    // The remarks hold tabs and a bell character. Saving must drop them and keep the line break,
    // so "一行\n第二行" is stored.
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("保存成功了!"));
    QCOMPARE(env.customer(QStringLiteral("A001"))->raw(QStringLiteral("texts")), QStringLiteral("一行\n第二行"));
}

QTEST_MAIN(TestCustomerEdit)
#include "test_customer_edit.moc"
