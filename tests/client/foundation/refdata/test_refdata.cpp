// The four reference lists (streets, meter readers, price classes,
// surcharges) driven through their handlers against a real catalog: one table
// of cases for what they share, and the rules of single members beside it.
#include "client/foundation/refdata/refdata.h"
#include "client/foundation/refdata/reflists.h"
#include "refdata_env.h"
#include "tests/support/legacyrows.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <memory>

namespace {

// Used as an int in data rows and as the index into tableOf, so the order must match that table
// list.
enum Member { Streets, Readers, Classes, Surcharges };

const QString kDbFailure = QStringLiteral("数据库异常错误!");

// Any value other than the first three gives the surcharge dialog.
std::unique_ptr<TRefList_Dlg> makeDialog(int m, Session &s)
{
    switch (m) {
    case Streets: return std::make_unique<TStreet_Dlg>(s);
    case Readers: return std::make_unique<TWorker_Dlg>(s);
    case Classes: return std::make_unique<TTYPE_Dlg>(s);
    default: return std::make_unique<Tother_Dlg>(s);
    }
}

QString tableOf(int m)
{
    // Indexed by Member, so it must follow the enum's order.
    static const QStringList t = {"bx_street", "bx_worker", "bx_type", "bx_other"};
    return t[m];
}

// Looks up a line edit by its object name within the dialog.
QLineEdit *edit(TRefList_Dlg &d, const char *name) { return d.fieldAs<QLineEdit>(QString::fromLatin1(name)); }

// What the operator types for the first row of each member (blanks around
// names on purpose: they are stored trimmed).
void typeFirstRow(int m, TRefList_Dlg &d)
{
    // The expected list cells follow from these values. Classes price "2.5" is listed as "2.50".
    // Surcharge kind index 0 is listed as "按用水量".
    switch (m) {
    case Streets:
        edit(d, "Edit1")->setText(QStringLiteral("  东大街  "));
        break;
    case Readers:
        edit(d, "Edit2")->setText(QStringLiteral("007"));
        edit(d, "Edit1")->setText(QStringLiteral(" 张三 "));
        break;
    case Classes:
        edit(d, "Edit1")->setText(QStringLiteral(" 居民 "));
        edit(d, "Edit2")->setText(QStringLiteral("2.5"));
        d.fieldAs<QSpinBox>(QStringLiteral("SpinEdit3"))->setValue(5);
        d.fieldAs<QPlainTextEdit>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral(" 备注 "));
        break;
    case Surcharges:
        edit(d, "Edit1")->setText(QStringLiteral(" 污水费 "));
        edit(d, "Edit2")->setText(QStringLiteral("0.8"));
        d.fieldAs<QComboBox>(QStringLiteral("ComboBox1"))->setCurrentIndex(0);
        d.fieldAs<QPlainTextEdit>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("说明"));
        break;
    }
}

// What the operator changes on that row.
void typeChange(int m, TRefList_Dlg &d)
{
    // Readers change only the name, because the number field is disabled while modifying. Classes
    // set spin 0 and clear the memo, giving cells "3.00", "0" and "". Surcharges move to kind
    // index 1 and state index 0, listed as "固定金额" and "停用".
    switch (m) {
    case Streets:
        edit(d, "Edit1")->setText(QStringLiteral("西大街"));
        break;
    case Readers:
        edit(d, "Edit1")->setText(QStringLiteral("李四"));
        break;
    case Classes:
        edit(d, "Edit1")->setText(QStringLiteral("商业"));
        edit(d, "Edit2")->setText(QStringLiteral("3"));
        d.fieldAs<QSpinBox>(QStringLiteral("SpinEdit3"))->setValue(0);
        d.fieldAs<QPlainTextEdit>(QStringLiteral("Memo1"))->clear();
        break;
    case Surcharges:
        edit(d, "Edit1")->setText(QStringLiteral("垃圾费"));
        edit(d, "Edit2")->setText(QStringLiteral("2"));
        d.fieldAs<QComboBox>(QStringLiteral("ComboBox1"))->setCurrentIndex(1);
        d.fieldAs<QComboBox>(QStringLiteral("ComboBox2"))->setCurrentIndex(0);
        break;
    }
}

// The same first row stored by another workstation.
void storeFirstRow(int m, Database &db)
{
    // Same values as typeFirstRow, already trimmed. In a fresh catalog this row gets id 1, which
    // the expected boxes rely on.
    switch (m) {
    case Streets: db.exec("insert into bx_street (sname) values ('东大街')"); break;
    case Readers: db.exec("insert into bx_worker (wnum, wname) values ('007', '张三')"); break;
    case Classes: db.exec("insert into bx_type (tname, tmoney, tmin, texts) values ('居民', 2.5, 5, '备注')"); break;
    case Surcharges:
        db.exec("insert into bx_other (oname, omoney, otype, otext, isuse) values ('污水费', 0.8, 0, '说明', 1)");
        break;
    }
}

// Separator lines inside the expected message texts, 27, 31 or 38 characters long.
QString dashes(int n) { return QString(n, u'-'); }

bool browsing(TRefList_Dlg &d)
{
    // The browsing state: list buttons enabled, save and reset disabled, field group enabled.
    // editing() is its exact opposite, so a half-switched state fails both checks.
    return d.Btn_new->isEnabled() && d.btn_add->isEnabled() && d.btn_up->isEnabled() && d.Btn_del->isEnabled()
        && !d.btn_save->isEnabled() && !d.btn_reset->isEnabled() && d.GroupBox1->isEnabled();
}

bool editing(TRefList_Dlg &d)
{
    return !d.Btn_new->isEnabled() && !d.btn_add->isEnabled() && !d.btn_up->isEnabled() && !d.Btn_del->isEnabled()
        && d.btn_save->isEnabled() && d.btn_reset->isEnabled() && !d.GroupBox1->isEnabled();
}

} // namespace

class TestRefLists : public QObject {
    Q_OBJECT
private slots:
    void emptyTable_data();
    void emptyTable();
    void addModifyDelete_data();
    void addModifyDelete();
    void modifyOfDeletedRow_data();
    void modifyOfDeletedRow();
    void deleteRefusedWhileInUse_data();
    void deleteRefusedWhileInUse();
    void databaseFailureIsShown_data();
    void databaseFailureIsShown();
    void blankNameRefused_data();
    void blankNameRefused();
    void priceTexts_data();
    void priceTexts();
    void duplicateReaderNumber();
    void readerNumberIsText();
    void surchargeStatePresetAndCancel();
    void validatorsStopPastedText_data();
    void validatorsStopPastedText();
    void sameStreetNameTwice();
    void addPutsCursorInFirstField_data();
    void addPutsCursorInFirstField();
    void menuEntryNeedsRightAndLoadsList();
    void menuEntriesCheckTheirRight_data();
    void menuEntriesCheckTheirRight();
};

void TestRefLists::addPutsCursorInFirstField_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("first");
    // Readers start at the number field, Edit2; every other member starts at Edit1.
    QTest::newRow("streets") << int(Streets) << "Edit1";
    QTest::newRow("readers: the number") << int(Readers) << "Edit2";
    QTest::newRow("classes") << int(Classes) << "Edit1";
    QTest::newRow("surcharges") << int(Surcharges) << "Edit1";
}

void TestRefLists::addPutsCursorInFirstField()
{
    QFETCH(int, member);
    QFETCH(QString, first);
    RefEnv env;
    auto d = makeDialog(member, env.session);
    d->FormShow();
    d->btn_addClick();
    // Add must put the cursor in the first field.
    QCOMPARE(d->focusWidget(), d->fieldAs<QWidget>(first));
    // A remarks field passes Tab on instead of taking a tab character.
    if (auto *memo = d->findChild<QPlainTextEdit *>()) {
        // Only classes and surcharges have a memo here. Tab must move focus and leave the memo
        // empty.
        QVERIFY(memo->tabChangesFocus());
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(memo->toPlainText(), QString());
    }
}

void TestRefLists::emptyTable_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("selectToModify");
    QTest::addColumn<QString>("selectToDelete");
    QTest::newRow("streets") << int(Streets) << "请选中要修改的[街道]对应记录!" << "请选择要删除的[街道]对应记录!";
    QTest::newRow("readers") << int(Readers) << "请选中要修改的[抄表员]对应记录!" << "请选择要删除的[抄表员]对应记录!";
    QTest::newRow("classes") << int(Classes) << "请选中要修改的[水价分类]对应记录!"
                             << "请选择要删除的[水价分类]对应记录!";
    QTest::newRow("surcharges") << int(Surcharges) << "请选中要修改的[附加费]对应记录!"
                                << "请选择要删除的[附加费]对应记录!";
}

void TestRefLists::emptyTable()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    QFETCH(QString, selectToModify);
    QFETCH(QString, selectToDelete);
    RefEnv env;
    auto d = makeDialog(member, env.session);
    d->FormShow();
    QCOMPARE(d->ListView1->count(), 0);
    QVERIFY(browsing(*d));
    // With nothing selected, modify and then delete each give one information box in that order.
    // The state doesn't change and nothing is logged.
    d->btn_upClick();
    d->Btn_delClick();
    QCOMPARE(env.fm.texts(), QStringList({selectToModify, selectToDelete}));
    for (const auto &s : env.fm.shown) {
        QCOMPARE(s.caption, QStringLiteral("提示"));
        QCOMPARE(s.icon, Messenger::Icon::Information);
    }
    QVERIFY(browsing(*d));
    QVERIFY(env.log().isEmpty());
}

void TestRefLists::addModifyDelete_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QStringList>("addedCells");
    QTest::addColumn<QStringList>("addLog");
    QTest::addColumn<QStringList>("changedCells");
    QTest::addColumn<QStringList>("modifyLog");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QStringList>("deleteLog");

    // List cells, log rows and confirmation differ per member. In the modify log, old values
    // appear as listed ("2.50", "0.80") and new values as typed ("3", "2"). The surcharge state
    // listed as "停用" is logged as "禁用".
    QTest::newRow("streets")
        << int(Streets) << QStringList{"1", "东大街"}
        << QStringList{"街道设置", "新增街道", "新增加名为[东大街]的街道"} << QStringList{"1", "西大街"}
        << QStringList{"街道设置", "修改街道", "街道名称由[东大街]修改为[西大街]"}
        << "你确定要删除以下[街道]吗?\r\n" + dashes(27) + "\r\n编号:1\r\n名称:西大街"
        << QStringList{"街道设置", "删除街道", "删除名为[西大街]的街道"};
    QTest::newRow("readers")
        << int(Readers) << QStringList{"007", "张三", "1"}
        << QStringList{"抄表员设置", "新增抄表员", "新增抄表员,工号:007 姓名:张三"} << QStringList{"007", "李四", "1"}
        << QStringList{"抄表员设置", "修改信息", "原工号:007 原姓名:张三,现修改为工号:007 姓名:李四"}
        << "你确定要删除以下[抄表员]吗?\r\n" + dashes(27) + "\r\n工号:007\r\n姓名:李四"
        << QStringList{"抄表员设置", "删除抄表员", "删除工号[007],姓名:李四"};
    // The add log writes the price as typed, "2.5元", while the list shows "2.50".
    QTest::newRow("classes")
        << int(Classes) << QStringList{"1", "居民", "2.50", "5", "备注"}
        << QStringList{"水价分类设置", "新增分类", "新增名称:居民,价格:2.5元,水损:5方"}
        << QStringList{"1", "商业", "3.00", "0", ""}
        << QStringList{"水价分类设置", "修改分类",
                       "原名称:居民,价格:2.50元,水损:5方,现修改为名称:商业,价格:3元,水损:0方"}
        << "你确定要删除以下[水价分类]记录吗?\r\n" + dashes(27) + "\r\n编号:1\r\n名称:商业\r\n价格:3.00\r\n水损:0\r\n"
        << QStringList{"水价分类设置", "删除分类", "删除名称:商业,价格:3.00元,水损:0方的水价分类信息"};
    // A surcharge's first cell is its state. The confirmation separator is 31 dashes, not 27.
    QTest::newRow("surcharges")
        << int(Surcharges) << QStringList{"启用", "污水费", "按用水量", "0.80", "0", "说明", "1", "1"}
        << QStringList{"附加费设置", "新增附加费", "新增名称:污水费,计费方式:按用水量,价格:0.8元,状态:启用"}
        << QStringList{"停用", "垃圾费", "固定金额", "2.00", "1", "说明", "1", "0"}
        << QStringList{"附加费设置", "修改附加费",
                       "原名称:污水费,计费方式:按用水量,价格:0.80元,状态:启用\r\n"
                       "现修改为名称:垃圾费,计费方式:固定金额,价格:2元,状态:禁用"}
        << "你确定要删除以下[附加费]记录吗?\r\n" + dashes(31)
               + "\r\n编号:1\r\n名称:垃圾费\r\n计费方式:固定金额\r\n价格:2.00\r\n"
        << QStringList{"附加费设置", "删除附加费", "删除附加费:垃圾费,计费方式:固定金额,价格:2.00元"};
}

void TestRefLists::addModifyDelete()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    QFETCH(QStringList, addedCells);
    QFETCH(QStringList, addLog);
    QFETCH(QStringList, changedCells);
    QFETCH(QStringList, modifyLog);
    QFETCH(QString, confirm);
    QFETCH(QStringList, deleteLog);
    RefEnv env;
    auto d = makeDialog(member, env.session);
    d->FormShow();

    // Add.
    d->btn_addClick();
    // EditAction is 0 while adding and -1 while modifying (checked below).
    QVERIFY(editing(*d));
    QCOMPARE(d->EditAction, 0);
    typeFirstRow(member, *d);
    d->btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    QVERIFY(browsing(*d));
    QCOMPARE(d->ListView1->count(), 1);
    QCOMPARE(d->ListView1->rowCells(0), addedCells);
    // After a save, the list has no current row and the fields are empty.
    QCOMPARE(d->ListView1->currentRow(), -1);
    QVERIFY(edit(*d, "Edit1")->text().isEmpty());
    auto log = env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(QStringList({log[0].types, log[0].doin, log[0].texts}), addLog);
    // The log row carries the session's OperatorNum.
    QCOMPARE(log[0].mnum, QStringLiteral("A01"));

    // A fresh dialog (another showing) reads the same row back.
    auto again = makeDialog(member, env.session);
    // A second dialog on the same session reads the table, so the stored row matches what was
    // listed.
    again->FormShow();
    QCOMPARE(again->ListView1->rowCells(0), addedCells);

    // Modify.
    d->ListView1->selectRow(0);
    // Modify needs a selected row. For readers the number field is disabled.
    d->btn_upClick();
    QVERIFY(editing(*d));
    QCOMPARE(d->EditAction, -1);
    if (member == Readers)
        QVERIFY(!edit(*d, "Edit2")->isEnabled()); // the number never changes
    typeChange(member, *d);
    d->btn_saveClick();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    QVERIFY(browsing(*d));
    QCOMPARE(d->ListView1->rowCells(0), changedCells);
    QCOMPARE(d->ListView1->currentRow(), -1);
    QVERIFY(edit(*d, "Edit1")->text().isEmpty());
    log = env.log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(QStringList({log[1].types, log[1].doin, log[1].texts}), modifyLog);

    // Delete: "No" keeps the row, "Yes" deletes it.
    d->ListView1->selectRow(0);
    // The first question is answered No, and the table keeps its row.
    env.fm.answers = {Messenger::No};
    d->Btn_delClick();
    QCOMPARE(env.count(tableOf(member)), 1);
    QCOMPARE(env.fm.shown.size(), 1);
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提问"));
    QCOMPARE(env.fm.shown[0].text, confirm);
    // Both Yes and No are offered.
    QCOMPARE(env.fm.shown[0].buttons, int(Messenger::Yes | Messenger::No));
    env.fm.clear();
    // Called again with no answer queued, the delete is expected to go through, show the same
    // question once, and log one row.
    d->Btn_delClick();
    QCOMPARE(env.fm.texts(), QStringList{confirm});
    QCOMPARE(env.count(tableOf(member)), 0);
    QCOMPARE(d->ListView1->count(), 0);
    log = env.log();
    QCOMPARE(log.size(), 3);
    QCOMPARE(QStringList({log[2].types, log[2].doin, log[2].texts}), deleteLog);
}

void TestRefLists::modifyOfDeletedRow_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("box");
    // The box shows the row's values as loaded, such as "2.50" and "0.80", not the values just
    // typed.
    QTest::newRow("streets") << int(Streets)
                             << "保存错误,这个[街道]的记录已经被删除了!\r\n" + dashes(38)
                                    + "\r\n编号:1\r\n街道名称:东大街\r\n";
    QTest::newRow("readers") << int(Readers)
                             << "保存错误,这个[抄表员]的记录已经被删除了!\r\n" + dashes(38)
                                    + "\r\n工号:007\r\n姓名:张三\r\n";
    QTest::newRow("classes") << int(Classes)
                             << "保存错误,这个[水价分类]的记录已经被删除了!\r\n" + dashes(38)
                                    + "\r\n编号:1\r\n名称:居民\r\n价格:2.50\r\n水损:5\r\n";
    QTest::newRow("surcharges") << int(Surcharges)
                                << "保存错误,这个[附加费]的记录已经被删除了!\r\n" + dashes(38)
                                       + "\r\n编号:1\r\n名称:污水费\r\n计费方式:按用水量\r\n价格:0.80\r\n";
}

void TestRefLists::modifyOfDeletedRow()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    QFETCH(QString, box);
    RefEnv env;
    storeFirstRow(member, env.other());
    auto d = makeDialog(member, env.session);
    d->FormShow();
    QCOMPARE(d->ListView1->count(), 1);
    d->ListView1->selectRow(0);
    d->btn_upClick();
    typeChange(member, *d);
    // Another connection deletes the row after editing began. Save then finds no row, reloads an
    // empty list, writes nothing and logs nothing.
    env.other().exec(QStringLiteral("delete from %1").arg(tableOf(member)));
    d->btn_saveClick();
    QCOMPARE(env.fm.texts(), QStringList{box});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QVERIFY(browsing(*d));
    QCOMPARE(d->ListView1->count(), 0);
    QCOMPARE(env.count(tableOf(member)), 0); // nothing written back
    QVERIFY(env.log().isEmpty());
}

void TestRefLists::deleteRefusedWhileInUse_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("box");
    // Surcharges have no case here; only streets, readers and classes are checked for use by
    // customers.
    QTest::newRow("streets") << int(Streets) << "此[街道名称]正在使用,不能删除!";
    QTest::newRow("readers") << int(Readers) << "此[抄表员]正在使用,不能删除!";
    QTest::newRow("classes") << int(Classes) << "此[水价分类]信息正在使用,不能删除!";
}

void TestRefLists::deleteRefusedWhileInUse()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    QFETCH(QString, box);
    RefEnv env;
    storeFirstRow(member, env.other());
    auto d = makeDialog(member, env.session);
    d->FormShow();
    d->ListView1->selectRow(0);
    // Another workstation registers a customer on the row after this list
    // was loaded; an inactive customer counts too.
    const QString column = member == Streets ? "streetid" : member == Readers ? "workerid" : "type0";
    const QVariant ref = member == Readers ? QVariant(QStringLiteral("007")) : QVariant(1);
    // (Without a price class when the row is a street's or a reader's: a
    // row an older catalog kept.)
    testsupport::execLegacy(env.cat.owner(),
                            QStringLiteral("insert into wa_user (usernum, isuse, %1) values ('0000001', 0, ?)").arg(column),
                            {ref});
    // The customer row appears after the list was loaded, so the use check must read the table
    // when delete is clicked.
    d->Btn_delClick();
    // With no answer queued, the question is followed by the refusal. Row, list and log stay
    // unchanged.
    QCOMPARE(env.fm.texts().size(), 2); // the question, then the refusal
    QCOMPARE(env.fm.shown[1].text, box);
    QCOMPARE(env.fm.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[1].icon, Messenger::Icon::Information);
    QCOMPARE(env.count(tableOf(member)), 1);
    QCOMPARE(d->ListView1->count(), 1);
    QVERIFY(env.log().isEmpty());
}

void TestRefLists::databaseFailureIsShown_data()
{
    QTest::addColumn<int>("member");
    QTest::newRow("streets") << int(Streets);
    QTest::newRow("readers") << int(Readers);
    QTest::newRow("classes") << int(Classes);
    QTest::newRow("surcharges") << int(Surcharges);
}

void TestRefLists::databaseFailureIsShown()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    RefEnv env;
    storeFirstRow(member, env.other());
    auto d = makeDialog(member, env.session);
    d->FormShow();
    d->ListView1->selectRow(0);
    // Only the session's connection is closed. env.other() stays open for counting rows and
    // reading the log.
    env.session.db().close();

    d->Btn_delClick();
    // A failed delete shows the database text with an error icon.
    QCOMPARE(env.fm.lastText(), kDbFailure);
    QCOMPARE(env.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown.last().icon, Messenger::Icon::Error);

    env.fm.clear();
    d->btn_upClick();
    typeChange(member, *d);
    d->btn_saveClick();
    QCOMPARE(env.fm.texts(), QStringList{kDbFailure});
    // A failed save stays in editing mode, and the typed values stay in the fields.
    QVERIFY(editing(*d)); // the typed values stay for another try
    QCOMPARE(edit(*d, "Edit1")->text(), member == Streets ? QStringLiteral("西大街")
                                        : member == Readers ? QStringLiteral("李四")
                                        : member == Classes ? QStringLiteral("商业")
                                                            : QStringLiteral("垃圾费"));

    env.fm.clear();
    d->btn_resetClick();
    // After reset, reloading the list fails the same way. The table keeps its one row.
    d->Btn_newClick();
    QCOMPARE(env.fm.texts(), QStringList{kDbFailure});
    QCOMPARE(env.count(tableOf(member)), 1);
    QVERIFY(env.log().isEmpty());
}

void TestRefLists::blankNameRefused_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("message");
    QTest::newRow("streets") << int(Streets) << "请填写街道名称.";
    QTest::newRow("readers") << int(Readers) << "抄表员姓名和工号必须完整填写!";
    QTest::newRow("classes") << int(Classes) << "请填写类别名称.";
    QTest::newRow("surcharges") << int(Surcharges) << "请填写附加费名称.";
}

void TestRefLists::blankNameRefused()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    QFETCH(QString, message);
    RefEnv env;
    auto d = makeDialog(member, env.session);
    d->FormShow();
    d->btn_addClick();
    typeFirstRow(member, *d);
    // Blanks only count as a blank name. The reader message covers both name and number.
    edit(*d, "Edit1")->setText(QStringLiteral("   "));
    d->btn_saveClick();
    QCOMPARE(env.fm.texts(), QStringList{message});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
    QVERIFY(editing(*d));
    QCOMPARE(env.count(tableOf(member)), 0);
}

void TestRefLists::priceTexts_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("stored");

    const int info = int(Messenger::Icon::Information);
    const int error = int(Messenger::Icon::Error);
    // Classes and surcharges refuse prices with different texts and icons. Icon 0 is unused for
    // accepted rows. The value stored is read back as text, so ".5" must be "0.50".
    QTest::newRow("class zero") << int(Classes) << "0" << "" << 0 << "0.00";
    QTest::newRow("class point five") << int(Classes) << ".5" << "" << 0 << "0.50";
    QTest::newRow("class two decimals") << int(Classes) << "1.25" << "" << 0 << "1.25";
    QTest::newRow("class empty") << int(Classes) << "" << "[价格]填写错误!" << info << "";
    QTest::newRow("class lone point") << int(Classes) << "." << "[价格]填写错误!" << info << "";
    QTest::newRow("class two points") << int(Classes) << "1.2.3" << "[价格]填写错误!" << info << "";
    QTest::newRow("class third decimal") << int(Classes) << "1.255" << "[价格]填写错误,最多两位小数!" << info << "";
    // A 14-digit price is refused with the general class price text.
    QTest::newRow("class too large") << int(Classes) << "10000000000000" << "[价格]填写错误!" << info << "";
    QTest::newRow("surcharge zero") << int(Surcharges) << "0" << "" << 0 << "0.00";
    QTest::newRow("surcharge empty") << int(Surcharges) << "" << "请填写价格." << error << "";
    QTest::newRow("surcharge lone point") << int(Surcharges) << "." << "[价格]填写格式错误" << error << "";
    QTest::newRow("surcharge two points") << int(Surcharges) << "1.2.3" << "[价格]填写格式错误" << error << "";
    QTest::newRow("surcharge third decimal") << int(Surcharges) << "0.125" << "[价格]填写格式错误,最多两位小数!"
                                             << error << "";
}

void TestRefLists::priceTexts()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    QFETCH(QString, price);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(QString, stored);
    RefEnv env;
    auto d = makeDialog(member, env.session);
    d->FormShow();
    d->btn_addClick();
    typeFirstRow(member, *d);
    edit(*d, "Edit2")->setText(price);
    d->btn_saveClick();
    if (message.isEmpty()) {
        QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
        const QString column = member == Classes ? "tmoney" : "omoney";
        // The cast to text shows the stored scale: "0" comes back as "0.00".
        QCOMPARE(env.other().queryOne(QStringLiteral("select %1::text as p from %2").arg(column, tableOf(member)))
                     ->text("p"),
                 stored);
        return;
    }
    QCOMPARE(env.fm.texts(), QStringList{message});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(int(env.fm.shown[0].icon), icon);
    QVERIFY(editing(*d));
    // A refused price stays in the field for correction, and nothing is stored.
    QCOMPARE(edit(*d, "Edit2")->text(), price);
    QCOMPARE(env.count(tableOf(member)), 0);
}

void TestRefLists::duplicateReaderNumber()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TWorker_Dlg d(env.session);
    d.FormShow();
    // Another workstation stores the number after this list was loaded.
    env.other().exec("insert into bx_worker (wnum, wname) values ('007', '王五')");
    // The number was stored after this list loaded, so the duplicate check must read the table at
    // save. The box shows the stored row's name, not the typed one.
    d.btn_addClick();
    d.Edit2->setText(QStringLiteral("007"));
    d.Edit1->setText(QStringLiteral("张三"));
    d.btn_saveClick();
    QCOMPARE(env.fm.texts(), QStringList{"保存错误,这个[抄表员]的工号已在用!\r\n" + dashes(38)
                                         + "\r\n工号:007\r\n姓名:王五\r\n"});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QVERIFY(editing(*&d));
    // Still adding, so the number field stays enabled for correction.
    QVERIFY(d.Edit2->isEnabled());
    QCOMPARE(d.Edit2->text(), QStringLiteral("007"));
    QCOMPARE(d.Edit1->text(), QStringLiteral("张三"));
    QVERIFY(env.log().isEmpty());

    // Corrected, the same dialog stores it.
    env.fm.clear();
    // Changing only the number lets the same dialog save, giving two rows.
    d.Edit2->setText(QStringLiteral("008"));
    d.btn_saveClick();
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(env.count("bx_worker"), 2);
}

void TestRefLists::readerNumberIsText()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    env.other().exec("insert into bx_worker (wnum, wname) values ('007', '王五')");
    TWorker_Dlg d(env.session);
    d.FormShow();
    d.btn_addClick();
    // "7" and "007" differ as text, so no duplicate is found and both rows are listed.
    d.Edit2->setText(QStringLiteral("7"));
    d.Edit1->setText(QStringLiteral("张三"));
    d.btn_saveClick();
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(d.ListView1->count(), 2);
    QCOMPARE(d.ListView1->caption(1), QStringLiteral("7"));
}

void TestRefLists::surchargeStatePresetAndCancel()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    Tother_Dlg d(env.session);
    // Before showing, the kind box shows fixed amount and the state box shows nothing. Add presets
    // the state to active.
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("固定金额"));
    QCOMPARE(d.ComboBox2->currentIndex(), -1);
    d.FormShow();
    d.btn_addClick();
    QCOMPARE(d.ComboBox2->currentText(), QStringLiteral("启用"));
    d.ComboBox2->setCurrentIndex(0);
    d.ComboBox1->setCurrentIndex(0);
    // Reset restores both boxes and disables them. The name field is read-only while browsing.
    d.btn_resetClick();
    QVERIFY(browsing(d));
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("固定金额"));
    QCOMPARE(d.ComboBox2->currentText(), QStringLiteral("启用"));
    QVERIFY(!d.ComboBox1->isEnabled());
    QVERIFY(!d.ComboBox2->isEnabled());
    QVERIFY(d.Edit1->isReadOnly());

    // Saved without touching the state box: stored active.
    d.btn_addClick();
    // Saving with the boxes as preset stores isuse 1 and otype 1. Kind index 0 is stored as 0, as
    // storeFirstRow shows.
    d.Edit1->setText(QStringLiteral("水资源费"));
    d.Edit2->setText(QStringLiteral("1"));
    d.btn_saveClick();
    QVERIFY(env.fm.shown.isEmpty());
    const auto row = env.other().queryOne("select isuse, otype from bx_other");
    QCOMPARE(row->integer("isuse"), 1);
    QCOMPARE(row->integer("otype"), 1);

    // A kind other than 0 stored elsewhere (a row an older catalog kept; the
    // catalog refuses it now) shows and edits as fixed.
    testsupport::execLegacy(env.cat.owner(), QStringLiteral("update bx_other set otype = 7"));
    // Reloads the list so the changed kind is read. Kind 7 must show as fixed amount and keep
    // state active.
    d.Btn_newClick();
    d.ListView1->selectRow(0);
    QCOMPARE(d.ListView1->subItem(0, 1), QStringLiteral("固定金额"));
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("固定金额"));
    QCOMPARE(d.ComboBox2->currentText(), QStringLiteral("启用"));
}

void TestRefLists::validatorsStopPastedText_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    // A character the field refuses drops the whole paste. Too long a paste is cut to the field's
    // length: "123456" keeps 5 digits, and the long name keeps 10 characters.
    QTest::newRow("reader number letters") << int(Readers) << "Edit2" << "12a" << "";
    QTest::newRow("reader number long") << int(Readers) << "Edit2" << "123456" << "12345";
    QTest::newRow("reader number digits") << int(Readers) << "Edit2" << "0042" << "0042";
    QTest::newRow("reader name quote") << int(Readers) << "Edit1" << "O'Neil" << "";
    QTest::newRow("reader name long") << int(Readers) << "Edit1" << "一二三四五六七八九十十一" << "一二三四五六七八九十";
    QTest::newRow("class price sign") << int(Classes) << "Edit2" << "-1" << "";
    QTest::newRow("class price blank") << int(Classes) << "Edit2" << "1 5" << "";
    QTest::newRow("class price ok") << int(Classes) << "Edit2" << "12.5" << "12.5";
    QTest::newRow("surcharge price letters") << int(Surcharges) << "Edit2" << "1e3" << "";
    // The street name takes any character, quotes included.
    QTest::newRow("street name any") << int(Streets) << "Edit1" << "O'Neil路" << "O'Neil路";
}

void TestRefLists::validatorsStopPastedText()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, member);
    QFETCH(QString, field);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    RefEnv env;
    auto d = makeDialog(member, env.session);
    d->FormShow();
    d->btn_addClick();
    auto *e = d->fieldAs<QLineEdit>(field);
    e->clear();
    // insert goes through the validator and the length limit as a paste does; setText would skip
    // the validator.
    e->insert(pasted); // what a paste does
    QCOMPARE(e->text(), kept);
}

void TestRefLists::sameStreetNameTwice()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TStreet_Dlg d(env.session);
    d.FormShow();
    // The same name saved twice raises no box. The second row gets id 2.
    for (int i = 0; i < 2; ++i) {
        d.btn_addClick();
        d.Edit1->setText(QStringLiteral("东大街"));
        d.btn_saveClick();
    }
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(d.ListView1->count(), 2);
    QCOMPARE(d.ListView1->caption(1), QStringLiteral("2"));
}

void TestRefLists::menuEntryNeedsRightAndLoadsList()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    storeFirstRow(Streets, env.other());
    QWidget window;
    // Without right 21 nothing is shown.
    openStreetDialog(env.session, &window);
    // Without right 21 no dialog is created under `window`.
    QVERIFY(window.findChildren<TStreet_Dlg *>().isEmpty());

    env.session.Rights[21] = true;
    int rows = -1;
    // The zero timer runs only once the modal dialog's event loop spins, while openStreetDialog is
    // still blocked. It reads the loaded list and exits.
    QTimer::singleShot(0, [&rows] {
        auto *d = qobject_cast<TStreet_Dlg *>(QApplication::activeModalWidget());
        QVERIFY(d);
        rows = d->ListView1->count(); // the showing loaded the list
        d->btn_exitClick();
    });
    openStreetDialog(env.session, &window);
    QCOMPARE(rows, 1);
    // The same dialog serves the next showing.
    QCOMPARE(window.findChildren<TStreet_Dlg *>().size(), 1);
    // A second showing adds no dialog, so one child remains under `window`.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    openStreetDialog(env.session, &window);
    QCOMPARE(window.findChildren<TStreet_Dlg *>().size(), 1);
}

using OpenEntry = void (*)(Session &, QWidget *);
// Lets a function pointer be a test data column.
Q_DECLARE_METATYPE(OpenEntry)

void TestRefLists::menuEntriesCheckTheirRight_data()
{
    QTest::addColumn<OpenEntry>("open");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("caption");
    // The five reference-data entries need right 21; basic settings and operators need 23.
    QTest::newRow("streets") << OpenEntry(openStreetDialog) << 21 << "街道名称设置";
    QTest::newRow("readers") << OpenEntry(openWorkerDialog) << 21 << "抄表员信息设置";
    QTest::newRow("price classes") << OpenEntry(openTypeDialog) << 21 << "水价分类设置";
    QTest::newRow("surcharges") << OpenEntry(openOtherDialog) << 21 << "附加费设置";
    QTest::newRow("late fee") << OpenEntry(openZnjDialog) << 21 << "滞纳金设置";
    QTest::newRow("basic settings") << OpenEntry(openSetupDialog) << 23 << "基本参数设置";
    QTest::newRow("operators") << OpenEntry(openManagerDialog) << 23 << "管理人员设置";
}

void TestRefLists::menuEntriesCheckTheirRight()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(OpenEntry, open);
    QFETCH(int, right);
    QFETCH(QString, caption);
    RefEnv env;
    // Every right from 1 to 50 is granted except the entry's own. An entry that checked some other
    // right would then show its dialog.
    QWidget window;
    // Every right but the entry's own: nothing is shown.
    for (int n = 1; n <= 50; ++n)
        env.session.Rights[n] = n != right;
    bool shownWithout = false;
    // If a dialog opens anyway, the zero timer fires inside its loop, records it and closes it. If
    // none opens, stop() cancels the timer before it fires.
    QTimer guard; // closes a dialog shown by mistake, so the test goes on
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [&shownWithout] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            shownWithout = true;
            w->close();
        }
    });
    guard.start(0);
    open(env.session, &window);
    guard.stop();
    QVERIFY(!shownWithout);
    // No dialog may be left as a child of `window`.
    QVERIFY(window.findChildren<QDialog *>().isEmpty());

    env.session.Rights[right] = true;
    QString shown;
    // With the right granted, the dialog's title must be the entry's caption. It is closed so the
    // call returns.
    QTimer::singleShot(0, [&shown] {
        QWidget *w = QApplication::activeModalWidget();
        QVERIFY(w);
        shown = w->windowTitle();
        w->close();
    });
    open(env.session, &window);
    QCOMPARE(shown, caption);
}

QTEST_MAIN(TestRefLists)
#include "test_refdata.moc"
