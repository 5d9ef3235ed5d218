// The basic settings and the late-fee rule: single-row tables that may start
// empty, remembered old texts for the log, and the session values the
// settings feed.
#include "client/foundation/refdata/setup_dlg.h"
#include "client/foundation/refdata/znj_dlg.h"
#include "refdata_env.h"
#include "tests/support/legacyrows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

// Qt Test runs each private slot as one test, in the order declared; a slot ending in _data fills
// a table whose rows run its namesake once each, read back by column name with QFETCH. Each test
// builds its own RefEnv and expects its tables and log to start empty.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void clientVersion();
    void setupRoundTrip();
    void setupRefusesBlankUnitName();
    void setupPrefixLetters_data();
    void setupPrefixLetters();
    void setupStoredValuesOutOfRange_data();
    void setupStoredValuesOutOfRange();
    void setupSaveFailure();
    void lateFeeEmptyTable();
    void lateFeeKinds_data();
    void lateFeeKinds();
    void lateFeeValueTexts_data();
    void lateFeeValueTexts();
    void lateFeeOffKeepsRule();
    void lateFeeStoredValuesOutOfRange_data();
    void lateFeeStoredValuesOutOfRange();
};

// The integer version and its dotted text must change together: 10201 reads as "1.0201".
void TestSettings::clientVersion()
{
    QCOMPARE(TSETUP_DLG::ClientVersion, 10201);
    QCOMPARE(TSETUP_DLG::ClientVersionText(), QStringLiteral("1.0201"));
}

void TestSettings::setupRoundTrip()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    // An old unit name sits in the running session, so that the save can be seen to leave it
    // unchanged.
    env.session.UnitName = QStringLiteral("旧单位");
    {
        TSETUP_DLG d(env.session);
        d.FormShow();
        // Empty table: the start values.
        QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("十二月"));
        QCOMPARE(d.ComboBox2->currentText(), QStringLiteral("最后一天"));
        // ComboBox2 holds "最后一天" at index 0 and the days 1 to 31 after it, 32 items in all, so an
        // item's index is its day: index 15 is "15号" and is stored as dateset 15.
        QCOMPARE(d.ComboBox2->count(), 32);
        QCOMPARE(d.ComboBox2->itemText(31), QStringLiteral("31号"));
        // ComboBox3 lists digit counts from "3位" at index 0, and the index is stored as bk1: index
        // 0 means 3 digits, index 7 means 10.
        QCOMPARE(d.ComboBox3->currentText(), QStringLiteral("7位"));
        QVERIFY(d.Edit1->text().isEmpty());
        QVERIFY(d.Edit2->text().isEmpty());

        // Blanks around the unit name are trimmed before storing, while the notice in Memo1 is
        // kept exactly, its line break and trailing blank included.
        d.Edit1->setText(QStringLiteral("  岚溪水务  "));
        // ComboBox1's index is stored as monset as it stands: index 2 reads back as "三月", index 0
        // as "一月".
        d.ComboBox1->setCurrentIndex(2);
        d.ComboBox2->setCurrentIndex(15);
        d.Edit2->setText(QStringLiteral("Ab"));
        d.ComboBox3->setCurrentIndex(0);
        d.Memo1->setPlainText(QStringLiteral("请按时缴费\n谢谢 "));
        d.BitBtn1Click();
        // An unexpected message box fails the test here, with its text printed.
        QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    // bx_setup keeps a single row; a later save overwrites it instead of adding one.
    QCOMPARE(env.count("bx_setup"), 1);
    auto row = env.other().queryOne("select homename, monset, dateset, userzt, bk1, text1 from bx_setup");
    QCOMPARE(row->raw("homename"), QStringLiteral("岚溪水务"));
    QCOMPARE(row->integer("monset"), 2);
    QCOMPARE(row->integer("dateset"), 15);
    QCOMPARE(row->raw("userzt"), QStringLiteral("Ab"));
    QCOMPARE(row->integer("bk1"), 0);
    QCOMPARE(row->raw("text1"), QStringLiteral("请按时缴费\n谢谢 "));
    // The running session takes the numbering rule and the notice at once,
    // the unit name only at the next login.
    QCOMPARE(env.session.UserNumDigits, 3);
    QCOMPARE(env.session.UserNumPrefix, QStringLiteral("Ab"));
    QCOMPARE(env.session.NoticeText, QStringLiteral("请按时缴费\n谢谢 "));
    QCOMPARE(env.session.UnitName, QStringLiteral("旧单位"));
    auto log = env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].types, QStringLiteral("基本设置"));
    QCOMPARE(log[0].doin, QStringLiteral("重设"));
    // After the "新设置:" header, each field is logged as "label:new (原:old)" ending in CRLF, and the
    // first save into an empty table has empty old values. The notice field differs: its new text
    // is followed by CRLF before " (原:...)".
    QCOMPARE(log[0].texts, QStringLiteral("新设置:\r\n"
                                          "单位名称:岚溪水务 (原:)\r\n"
                                          "结算月份:三月 (原:)\r\n"
                                          "结算日期:15号 (原:)\r\n"
                                          "用户前缀:Ab (原:)\r\n"
                                          "数字位数:3位 (原:)\r\n"
                                          "通知内容:请按时缴费\n谢谢 \r\n"
                                          " (原:)\r\n"));

    // The next showing reads the row back and logs it as the old values.
    TSETUP_DLG d(env.session);
    d.FormShow();
    QCOMPARE(d.Edit1->text(), QStringLiteral("岚溪水务"));
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("三月"));
    QCOMPARE(d.ComboBox2->currentText(), QStringLiteral("15号"));
    QCOMPARE(d.Edit2->text(), QStringLiteral("Ab"));
    QCOMPARE(d.ComboBox3->currentText(), QStringLiteral("3位"));
    // OldUnitName is captured at showing and becomes the "原" part of the next log entry.
    QCOMPARE(d.OldUnitName, QStringLiteral("岚溪水务"));
    // Index 7 gives bk1 7, so the session switches to 7 + 3 = 10 digits; clearing the prefix is
    // allowed and leaves the session prefix empty.
    d.ComboBox3->setCurrentIndex(7);
    d.Edit2->clear();
    d.BitBtn1Click();
    QCOMPARE(env.count("bx_setup"), 1);
    QCOMPARE(env.other().queryOne("select bk1 from bx_setup")->integer("bk1"), 7);
    QCOMPARE(env.session.UserNumDigits, 10);
    QCOMPARE(env.session.UserNumPrefix, QString());
    log = env.log();
    QCOMPARE(log.size(), 2);
    QVERIFY(log[1].texts.contains(QStringLiteral("\r\n数字位数:10位 (原:3位)\r\n")));
    QVERIFY(log[1].texts.contains(QStringLiteral("\r\n用户前缀: (原:Ab)\r\n")));
    // A field left unchanged is still logged, with old and new equal.
    QVERIFY(log[1].texts.contains(QStringLiteral("\r\n单位名称:岚溪水务 (原:岚溪水务)\r\n")));

    // At the next login the settings load as bk1 + 3 digits.
    Session next(QStringLiteral("refdata-next-login"));
    // A second session with its own connection name, opened on the same catalog, stands for the
    // next login; only LoadSetup brings in the new unit name.
    QVERIFY(testsupport::openBound(next.db(), env.cat.params()));
    QVERIFY(next.LoadSetup());
    QCOMPARE(next.UserNumDigits, 10);
    QCOMPARE(next.UnitName, QStringLiteral("岚溪水务"));
}

// A unit name that is blank after trimming is refused with an Information message captioned "错误";
// the dialog stays Rejected, and neither the table nor the log is touched.
void TestSettings::setupRefusesBlankUnitName()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TSETUP_DLG d(env.session);
    d.FormShow();
    d.Edit1->setText(QStringLiteral("   "));
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{"请输入收费单位名称!"});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(env.count("bx_setup"), 0);
    QVERIFY(env.log().isEmpty());
}

// A paste into Edit2 is kept only if it is ASCII letters; letters keep their case and anything
// past the third is cut, while a single digit, blank or full-width letter drops the whole paste.
void TestSettings::setupPrefixLetters_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letters in the case typed") << "aBc" << "aBc";
    QTest::newRow("at most three") << "abcd" << "abc";
    QTest::newRow("digit") << "a1" << "";
    QTest::newRow("blank") << "a b" << "";
    QTest::newRow("full-width letter") << "ａ" << "";
}

void TestSettings::setupPrefixLetters()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    RefEnv env;
    TSETUP_DLG d(env.session);
    // No FormShow comes first: the restriction already holds once the dialog is constructed.
    d.Edit2->insert(pasted);
    QCOMPARE(d.Edit2->text(), kept);
}

// Stored values the combos cannot show fall back when the dialog is shown: monset 12 or -1 shows
// "十二月", dateset 32 or -1 shows "最后一天", bk1 8 or -1 shows "7位", while in-range values show as
// their index, e.g. monset 0 as "一月" and bk1 7 as "10位".
void TestSettings::setupStoredValuesOutOfRange_data()
{
    QTest::addColumn<int>("monset");
    QTest::addColumn<int>("dateset");
    QTest::addColumn<int>("bk1");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("digits");
    QTest::newRow("in range") << 0 << 31 << 7 << "一月" << "31号" << "10位";
    QTest::newRow("month 12") << 12 << 5 << 1 << "十二月" << "5号" << "4位";
    QTest::newRow("day 32") << 3 << 32 << 1 << "四月" << "最后一天" << "4位";
    QTest::newRow("digits 8") << 3 << 5 << 8 << "四月" << "5号" << "7位";
    QTest::newRow("negative") << -1 << -1 << -1 << "十二月" << "最后一天" << "7位";
}

void TestSettings::setupStoredValuesOutOfRange()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, monset);
    QFETCH(int, dateset);
    QFETCH(int, bk1);
    QFETCH(QString, month);
    QFETCH(QString, day);
    QFETCH(QString, digits);
    RefEnv env;
    // Values the dialog cannot send, which the catalog refuses now: a row an
    // older catalog kept.
    testsupport::execLegacy(env.cat.owner(),
                            QStringLiteral("insert into bx_setup (homename, monset, dateset, bk1, userzt, text1) "
                                           "values ('单位', ?, ?, ?, 'QX', '通知')"),
                            {monset, dateset, bk1});
    TSETUP_DLG d(env.session);
    d.FormShow();
    QCOMPARE(d.ComboBox1->currentText(), month);
    QCOMPARE(d.ComboBox2->currentText(), day);
    QCOMPARE(d.ComboBox3->currentText(), digits);
    // The rest of the dialog is filled all the same.
    QCOMPARE(d.Edit1->text(), QStringLiteral("单位"));
    QCOMPARE(d.Edit2->text(), QStringLiteral("QX"));
    QCOMPARE(d.Memo1->toPlainText(), QStringLiteral("通知"));
    // OldDigits holds the text shown after the fallback, not the stored number, so the log's old
    // value matches what was on screen.
    QCOMPARE(d.OldDigits, digits);
}

// With the database closed the save fails: "保存失败!" with no icon and only an Ok button, the dialog
// stays Rejected, the session keeps its digit count of 0, and nothing is logged. Had it worked,
// index 1 would have set 4 digits.
void TestSettings::setupSaveFailure()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TSETUP_DLG d(env.session);
    d.FormShow();
    d.Edit1->setText(QStringLiteral("单位"));
    d.ComboBox3->setCurrentIndex(1);
    env.session.db().close();
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{"保存失败!"});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::None);
    QCOMPARE(env.fm.shown[0].buttons, int(Messenger::Ok));
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(env.session.UserNumDigits, 0);
    QVERIFY(env.log().isEmpty());
}

void TestSettings::lateFeeEmptyTable()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    TZNJ_Dlg d(env.session);
    // The unit belongs to the kind shown from the first opening on, not
    // only after a save and a second opening.
    QCOMPARE(d.Label4->text(), QStringLiteral("‰(/天)"));
    // The defaults for an empty bx_znj are: fee off, kind "按利率收取", no value and day "1".
    d.show();
    QVERIFY(!d.CheckBox1->isChecked());
    QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("按利率收取"));
    QVERIFY(d.Edit1->text().isEmpty());
    QCOMPARE(d.ComboBox2->currentText(), QStringLiteral("1"));
    QCOMPARE(d.Label2->text(), QStringLiteral("滞纳金利率设置"));
    QCOMPARE(d.Label4->text(), QStringLiteral("‰(/天)"));
    // Off: kind, value and day locked.
    QVERIFY(!d.ComboBox1->isEnabled());
    QVERIFY(!d.Edit1->isEnabled());
    QVERIFY(!d.ComboBox2->isEnabled());
    // The check box alone enables or locks the kind, value and day controls.
    d.CheckBox1->setChecked(true);
    QVERIFY(d.ComboBox1->isEnabled() && d.Edit1->isEnabled() && d.ComboBox2->isEnabled());

    // The value is required even while the fee is off.
    d.CheckBox1->setChecked(false);
    d.BitBtn1Click();
    // The message is the current value label of Label2 followed by "录入错误!", so it names the chosen
    // kind.
    QCOMPARE(env.fm.texts(), QStringList{"滞纳金利率设置录入错误!"});
    QCOMPARE(env.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(env.count("bx_znj"), 0);

    env.fm.clear();
    // Zero is an accepted value.
    d.Edit1->setText(QStringLiteral("0"));
    d.BitBtn1Click();
    QVERIFY(env.fm.shown.isEmpty());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(env.count("bx_znj"), 1);
    // The first save into the empty table logs empty old values.
    const auto log = env.log();
    QCOMPARE(log.size(), 1);
    // The new value is logged as typed ("0"), and an unchecked box logs "禁用".
    QCOMPARE(log[0].texts, QStringLiteral("新设置:\r\n计费方式:按利率收取 (原:)\r\n利率/价格设置:0 (原:)\r\n"
                                          "计费日期:1 (原:)\r\n状态:禁用 (原:)\r\n"));
}

void TestSettings::lateFeeKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("valueLabel");
    QTest::addColumn<QString>("unitLabel");
    QTest::addColumn<QString>("stored");
    // The kind's index is stored as ztype and picks both labels; zmoney keeps two decimals, so
    // "0.5" reads back as "0.50".
    QTest::newRow("rate") << 0 << "0.5" << 10 << "滞纳金利率设置" << "‰(/天)" << "0.50";
    QTest::newRow("fixed per day") << 1 << "2" << 1 << "滞纳金固定金额" << "元(/天)" << "2.00";
    QTest::newRow("monthly") << 2 << "12.34" << 31 << "滞纳金按月收取" << "元(/月)" << "12.34";
}

void TestSettings::lateFeeKinds()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, kind);
    QFETCH(QString, value);
    QFETCH(int, day);
    QFETCH(QString, valueLabel);
    QFETCH(QString, unitLabel);
    QFETCH(QString, stored);
    RefEnv env;
    // A rule stored before: kind 1, 3.00 yuan, day 5, on.
    env.other().exec("insert into bx_znj (zisuse, ztype, zmoney, zdate) values (1, 1, 3, 5)");
    TZNJ_Dlg d(env.session);
    d.FormShow();
    QVERIFY(d.CheckBox1->isChecked());
    // The stored 3 shows as "3.00".
    QCOMPARE(d.Edit1->text(), QStringLiteral("3.00"));
    QCOMPARE(d.ComboBox2->currentText(), QStringLiteral("5"));
    QCOMPARE(d.Label2->text(), QStringLiteral("滞纳金固定金额"));

    // Changing the kind relabels Label2 and Label4 at once, before any save.
    d.ComboBox1->setCurrentIndex(kind);
    QCOMPARE(d.Label2->text(), valueLabel);
    QCOMPARE(d.Label4->text(), unitLabel);
    d.Edit1->setText(value);
    // ComboBox2 lists days from "1", so day d is index d - 1.
    d.ComboBox2->setCurrentIndex(day - 1);
    d.BitBtn1Click();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    QCOMPARE(env.count("bx_znj"), 1);
    const auto row = env.other().queryOne("select zisuse, ztype, zmoney::text as v, zdate from bx_znj");
    QCOMPARE(row->integer("zisuse"), 1);
    QCOMPARE(row->integer("ztype"), kind);
    QCOMPARE(row->text("v"), stored);
    QCOMPARE(row->integer("zdate"), day);
    const auto log = env.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].types, QStringLiteral("滞纳金设置"));
    QCOMPARE(log[0].doin, QStringLiteral("重设"));
    // Old values are logged as they were shown (kind text "按固定金额", "3.00") and new ones as typed,
    // so "0.5" is logged although "0.50" is stored.
    QCOMPARE(log[0].texts, QStringLiteral("新设置:\r\n计费方式:%1 (原:按固定金额)\r\n利率/价格设置:%2 (原:3.00)\r\n"
                                          "计费日期:%3 (原:5)\r\n状态:启用 (原:启用)\r\n")
                               .arg(d.ComboBox1->currentText(), value)
                               .arg(day));

    // Read back by the next showing.
    TZNJ_Dlg again(env.session);
    again.FormShow();
    QCOMPARE(again.ComboBox1->currentIndex(), kind);
    QCOMPARE(again.Label2->text(), valueLabel);
    QCOMPARE(again.Label4->text(), unitLabel);
    // The reopened dialog shows the value formatted from the row, not as it was typed.
    QCOMPARE(again.Edit1->text(), stored);
}

void TestSettings::lateFeeValueTexts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // With kind 1 the messages start with that kind's label "滞纳金固定金额"; more than two decimals has
    // its own message, and any refusal leaves Edit1's text and the table as they were.
    QTest::newRow("lone point") << "." << "滞纳金固定金额录入错误!";
    QTest::newRow("two points") << "1.2.3" << "滞纳金固定金额录入错误!";
    QTest::newRow("third decimal") << "0.005" << "滞纳金固定金额录入错误,最多两位小数!";
    QTest::newRow("too large") << "99999999999999" << "滞纳金固定金额录入错误!";
}

void TestSettings::lateFeeValueTexts()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(QString, value);
    QFETCH(QString, message);
    RefEnv env;
    TZNJ_Dlg d(env.session);
    d.FormShow();
    d.CheckBox1->setChecked(true);
    d.ComboBox1->setCurrentIndex(1);
    d.Edit1->setText(value);
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{message});
    QCOMPARE(env.count("bx_znj"), 0);
    QCOMPARE(d.Edit1->text(), value);
}

// Turning the fee off changes only zisuse to 0; the kind, value and day stay as stored, and the
// log's last line records "状态:禁用 (原:启用)".
void TestSettings::lateFeeOffKeepsRule()
{
    QNW_REQUIRE_CLUSTER();
    RefEnv env;
    env.other().exec("insert into bx_znj (zisuse, ztype, zmoney, zdate) values (1, 0, 0.5, 10)");
    TZNJ_Dlg d(env.session);
    d.FormShow();
    d.CheckBox1->setChecked(false);
    d.BitBtn1Click();
    const auto row = env.other().queryOne("select zisuse, ztype, zmoney::text as v, zdate from bx_znj");
    QCOMPARE(row->integer("zisuse"), 0);
    QCOMPARE(row->integer("ztype"), 0);
    QCOMPARE(row->text("v"), QStringLiteral("0.50"));
    QCOMPARE(row->integer("zdate"), 10);
    QVERIFY(env.log().constLast().texts.endsWith(QStringLiteral("状态:禁用 (原:启用)\r\n")));
}

// A stored zdate outside 1 to 31 shows as day "1", and a ztype past the three kinds shows as
// "按利率收取"; the check box and value still load.
void TestSettings::lateFeeStoredValuesOutOfRange_data()
{
    QTest::addColumn<int>("ztype");
    QTest::addColumn<int>("zdate");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("day");
    QTest::newRow("day 0") << 2 << 0 << "按月收取" << "1";
    QTest::newRow("day 32") << 2 << 32 << "按月收取" << "1";
    QTest::newRow("kind 5") << 5 << 20 << "按利率收取" << "20";
}

void TestSettings::lateFeeStoredValuesOutOfRange()
{
    QNW_REQUIRE_CLUSTER();
    QFETCH(int, ztype);
    QFETCH(int, zdate);
    QFETCH(QString, kind);
    QFETCH(QString, day);
    RefEnv env;
    // A kind or day the dialog cannot send, which the catalog refuses now: a
    // row an older catalog kept.
    testsupport::execLegacy(env.cat.owner(), QStringLiteral("insert into bx_znj (zisuse, ztype, zmoney, zdate) values (1, ?, 1.5, ?)"),
               {ztype, zdate});
    TZNJ_Dlg d(env.session);
    d.FormShow();
    QCOMPARE(d.ComboBox1->currentText(), kind);
    QCOMPARE(d.ComboBox2->currentText(), day);
    QVERIFY(d.CheckBox1->isChecked());
    QCOMPARE(d.Edit1->text(), QStringLiteral("1.50"));
    // OldDay holds the fallback day, so that is what the log reports as old.
    QCOMPARE(d.OldDay, day);
    // Saving from there stores a usable rule.
    d.BitBtn1Click();
    QVERIFY(env.fm.shown.isEmpty());
    const auto row = env.other().queryOne("select ztype, zdate from bx_znj");
    QVERIFY(row->integer("ztype") >= 0 && row->integer("ztype") <= 2);
    QCOMPARE(row->integer("zdate"), day.toInt());
}

// QTEST_MAIN supplies main(), which creates the application and runs every private slot of
// TestSettings.
QTEST_MAIN(TestSettings)
#include "test_refdata_settings.moc"
