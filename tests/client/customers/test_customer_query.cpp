// The two query dialogs against a real catalog: each condition alone, two
// together, fuzzy tests with typed wildcards, quotes and backslashes, the
// date range, no match, refusals, the dialogs' state between showings and
// database failures.
#include "client/customers/customer_query_dlg.h"
#include "tests/client/foundation/dayfield.h"
#include "customers_env.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace customers;

namespace {

// Customers of every kind the conditions tell apart.
void seedCustomers(Env &env)
{
    // Builds one customer from a row of literals and seeds it; cls, street and reader are entries
    // of the environment's lists, with -1 for none, and isuse and usbank are stored as given.
    auto add = [&env](const char *num, const char *name, const char *meter, const char *address, const char *opened,
                      int type1, int cls, int street, int reader, const char *account, int isuse, int usbank) {
        Seeded c;
        c.usernum = QString::fromUtf8(num);
        c.username = QString::fromUtf8(name);
        c.watchnum = QString::fromUtf8(meter);
        c.homework = QString::fromUtf8(address);
        c.dates = QString::fromUtf8(opened);
        c.type1 = type1;
        c.classIndex = cls;
        c.streetIndex = street;
        c.readerIndex = reader;
        c.banknum = QString::fromUtf8(account);
        c.isuse = isuse;
        c.usbank = usbank;
        // Only customers who pay by bank get a bank name.
        c.bank = usbank ? QStringLiteral("农行") : QString();
        env.seed(c);
    };
    // Each customer differs from the others in at least one condition, so every query below has a
    // known answer.
    add("A001", "张三", "W1", "东大街1号", "2024-03-01", 0, 0, 0, 0, "6228001", 1, 0);
    add("A002", "张三丰", "W2", "西大街2号", "2024-03-05", 1, 1, 1, 1, "6228002", 0, 1);
    // 29 February lies just before the 1–17 March range that FormShow sets, so A010 falls outside
    // the default opening-date query.
    add("A010", "李四", "W10", "东大街10号", "2024-02-29", 0, 2, 1, 2, "6228010", 1, 0);
    // A % in the name, a _ in the meter and a backslash in the address feed the fuzzy tests.
    add("B100", "50%折扣户", "X_1", "path\\dir", "2024-03-17", 0, 0, 2, 0, "7000", 1, 0);
    // Quotes in the name and the address, and the last day of 2023 for the year-end range.
    add("B200", "O'Brien", "XA1", "北街'5'号", "2023-12-31", 1, 0, 0, 1, "8000", 1, 1);
    // No class, street or reader and an empty account: its row must show those cells empty.
    add("C300", "无分类", "W300", "无", "2024-01-15", 0, -1, -1, -1, "", 1, 0);
}

struct Run {
    QStringList listed;
    QStringList messages;
};

} // namespace

class TestCustomerQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNW_REQUIRE_CLUSTER(); }
    void creationAndShow();
    void eachConditionAlone_data();
    void eachConditionAlone();
    void nameAndStreet();
    void fuzzy_data();
    void fuzzy();
    void fuzzyIgnoredOnOtherConditions();
    void dateRange();
    void noMatch();
    void refusals();
    void closesWhenAsked();
    void unknownReferencesShowEmpty();
    void databaseFailure();
};

// The single dialog starts with Opened chosen and the compound one with nothing checked; both
// label their selectors with conditionCaption. CheckBox1 (fuzzy) starts off and CheckBox2 (close
// after a query) starts on.
void TestCustomerQuery::creationAndShow()
{
    Env env;
    TONEQuery_Dlg one(env.session, env.list, &env.countLabel);
    TAllQuery_Dlg all(env.session, env.list, &env.countLabel);
    QCOMPARE(one.windowTitle(), QStringLiteral("用户资料单项查询"));
    QCOMPARE(all.windowTitle(), QStringLiteral("用户资料复合条件查询"));
    QVERIFY(one.selector(Condition::Opened)->isChecked());
    QCOMPARE(one.chosen(), Condition::Opened);
    for (Condition c : allConditions()) {
        QVERIFY(!all.selector(c)->isChecked());
        QCOMPARE(one.selector(c)->text(), conditionCaption(c));
    }
    QVERIFY(!one.CheckBox1->isChecked());
    QVERIFY(one.CheckBox2->isChecked());
    QCOMPARE(one.ComboBox4->currentText(), QStringLiteral("单表"));
    QCOMPARE(one.ComboBox5->itemText(1), QStringLiteral("银行代扣"));

    // Changes made before FormShow show what it resets and what it keeps.
    one.Edit2->setText(QStringLiteral("old"));
    one.selector(Condition::Name)->setChecked(true);
    one.CheckBox1->setChecked(true);
    one.ComboBox4->setCurrentIndex(1);
    one.FormShow();
    QCOMPARE(one.Edit2->text(), QString());
    QCOMPARE(one.Date1->date(), QDate(2024, 3, 1));
    QCOMPARE(one.Date2->date(), QDate(2024, 3, 17));
    // FormShow reloads the street list, three entries with none chosen, and the readers, whose
    // texts use the reader-entry form and whose numbers sit in ComboBox_z3 in the same order as
    // env.readerNums.
    QCOMPARE(one.ComboBox2->count(), 3);
    QCOMPARE(one.ComboBox2->currentIndex(), -1);
    QCOMPARE(one.ComboBox3->itemText(0), QStringLiteral("王五    NO:007"));
    QCOMPARE(one.ComboBox_z3, env.readerNums);
    // Choices, the fuzzy box and the fixed lists keep their state.
    QCOMPARE(one.chosen(), Condition::Name);
    QVERIFY(one.CheckBox1->isChecked());
    QCOMPARE(one.ComboBox4->currentIndex(), 1);
    // Showing the dialog raises no message.
    QVERIFY(env.fm.shown.isEmpty());
}

// "choice" is the entry to pick in the condition's list; the expected numbers follow the seeded
// indices, e.g. street 1 is held by A002 and A010.
void TestCustomerQuery::eachConditionAlone_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("choice"); // list entry, or -1
    QTest::addColumn<QStringList>("expected");
    // Spaces around the number are trimmed before the exact comparison.
    QTest::newRow("number") << int(Condition::Number) << " A002 " << -1 << QStringList{"A002"};
    // Matching is exact by default: "张三" finds A001 but not A002's "张三丰".
    QTest::newRow("name") << int(Condition::Name) << "张三" << -1 << QStringList{"A001"};
    QTest::newRow("meter") << int(Condition::Meter) << "W10" << -1 << QStringList{"A010"};
    // Both ends count: 1 March (A001) and 17 March (B100) are in, 29 February (A010) is out.
    QTest::newRow("opened (1 to 17 March)") << int(Condition::Opened) << "" << -1
                                            << QStringList{"A001", "A002", "B100"};
    QTest::newRow("address") << int(Condition::Address) << "path\\dir" << -1 << QStringList{"B100"};
    QTest::newRow("bank account") << int(Condition::BankAccount) << "7000" << -1 << QStringList{"B100"};
    QTest::newRow("street") << int(Condition::Street) << "" << 1 << QStringList{"A002", "A010"};
    QTest::newRow("reader") << int(Condition::Reader) << "" << 1 << QStringList{"A002", "B200"};
    QTest::newRow("meter type") << int(Condition::MeterType) << "" << 1 << QStringList{"A002", "B200"};
    // With no date condition on, price class 0 also includes B200, which was opened in 2023.
    QTest::newRow("price class") << int(Condition::PriceClass) << "" << 0 << QStringList{"A001", "B100", "B200"};
    QTest::newRow("pay method") << int(Condition::PayMethod) << "" << 1 << QStringList{"A002", "B200"};
    // State index 0 matches isuse 0, which only A002 has.
    QTest::newRow("state") << int(Condition::State) << "" << 0 << QStringList{"A002"};
}

void TestCustomerQuery::eachConditionAlone()
{
    QFETCH(int, condition);
    QFETCH(QString, text);
    QFETCH(int, choice);
    QFETCH(QStringList, expected);
    Env env;
    seedCustomers(env);
    const Condition c = Condition(condition);
    // Null entries mark conditions with no edit or list; Opened has neither and runs on the dates
    // FormShow set.
    QLineEdit *edits[kConditionCount] = {};
    QComboBox *lists[kConditionCount] = {};

    for (bool compound : {false, true}) {
        // Cleared so the second pass cannot pass on rows left by the first.
        env.list.clear();
        std::unique_ptr<TCustomerQueryDlg> d;
        if (compound)
            d = std::make_unique<TAllQuery_Dlg>(env.session, env.list, &env.countLabel);
        else
            d = std::make_unique<TONEQuery_Dlg>(env.session, env.list, &env.countLabel);
        d->FormShow();
        edits[int(Condition::Number)] = d->Edit1;
        edits[int(Condition::Name)] = d->Edit2;
        edits[int(Condition::Meter)] = d->Edit3;
        edits[int(Condition::Address)] = d->Edit4;
        edits[int(Condition::BankAccount)] = d->Edit5;
        lists[int(Condition::Street)] = d->ComboBox2;
        lists[int(Condition::Reader)] = d->ComboBox3;
        lists[int(Condition::MeterType)] = d->ComboBox4;
        lists[int(Condition::PriceClass)] = d->ComboBox1;
        lists[int(Condition::PayMethod)] = d->ComboBox5;
        lists[int(Condition::State)] = d->ComboBox6;
        if (edits[condition])
            edits[condition]->setText(text);
        if (lists[condition])
            lists[condition]->setCurrentIndex(choice);
        // In the single dialog this replaces the default Opened choice; in the compound one
        // nothing else is checked yet.
        d->selector(c)->setChecked(true);
        d->BitBtn1Click();
        // On failure, the last message shown is printed.
        QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
        QCOMPARE(env.listed(), expected);
        QCOMPARE(env.countLabel.text(), countLabelText(int(expected.size())));
        // CheckBox2 is on by default, so a successful query accepts the dialog.
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }
}

// The first query finds "张" anywhere in the name (A001 and A002; A010 is 李四). The name stays
// checked, and adding street 1 leaves only A002, because A010 has the street but not the name.
void TestCustomerQuery::nameAndStreet()
{
    Env env;
    seedCustomers(env);
    TAllQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    d.CheckBox1->setChecked(true);
    d.Edit2->setText(QStringLiteral("张"));
    d.selector(Condition::Name)->setChecked(true);
    d.BitBtn1Click();
    QCOMPARE(env.listed(), (QStringList{"A001", "A002"}));
    d.ComboBox2->setCurrentIndex(1);
    d.selector(Condition::Street)->setChecked(true);
    d.BitBtn1Click();
    QCOMPARE(env.listed(), QStringList{"A002"});
}

// With fuzzy on, the text is bound as "%" + text + "%" and typed % and _ stay wildcards, so "张%丰"
// reaches "张三丰" and "X_1" also reaches "XA1"; with fuzzy off, the same texts match only literally.
void TestCustomerQuery::fuzzy_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fuzzy");
    QTest::addColumn<QStringList>("expected");
    const int name = int(Condition::Name), meter = int(Condition::Meter), address = int(Condition::Address),
              number = int(Condition::Number);
    QTest::newRow("contains") << name << "三" << true << QStringList{"A001", "A002"};
    QTest::newRow("typed % is a wildcard") << name << "张%丰" << true << QStringList{"A002"};
    QTest::newRow("typed % exact") << name << "张%丰" << false << QStringList{};
    QTest::newRow("typed _ is one character") << meter << "X_1" << true << QStringList{"B100", "B200"};
    QTest::newRow("typed _ exact") << meter << "X_1" << false << QStringList{"B100"};
    // The bound text is "%50%%"; the typed % is itself a wildcard, so the row matches because it
    // contains "50".
    QTest::newRow("50% literally contains 50") << name << "50%" << true << QStringList{"B100"};
    QTest::newRow("quote") << name << "O'Brien" << true << QStringList{"B200"};
    QTest::newRow("quotes in an address") << address << "'5'" << true << QStringList{"B200"};
    // The C++ literal is h\d; with no escape character, the backslash matches itself inside
    // "path\dir".
    QTest::newRow("backslash is a character") << address << "h\\d" << true << QStringList{"B100"};
    // A trailing backslash escapes nothing and causes no error.
    QTest::newRow("trailing backslash") << address << "path\\" << true << QStringList{"B100"};
    // Case counts both ways: neither "a001" nor "a00" reaches "A001".
    QTest::newRow("case counts, exact") << number << "a001" << false << QStringList{};
    QTest::newRow("case counts, fuzzy") << number << "a00" << true << QStringList{};
}

void TestCustomerQuery::fuzzy()
{
    QFETCH(int, condition);
    QFETCH(QString, text);
    QFETCH(bool, fuzzy);
    QFETCH(QStringList, expected);
    Env env;
    seedCustomers(env);
    TONEQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    d.CheckBox1->setChecked(fuzzy);
    // Number is the only other condition in the data, so it falls through to Edit1.
    QLineEdit *edit = condition == int(Condition::Name)      ? d.Edit2
                      : condition == int(Condition::Meter)   ? d.Edit3
                      : condition == int(Condition::Address) ? d.Edit4
                                                             : d.Edit1;
    edit->setText(text);
    d.selector(Condition(condition))->setChecked(true);
    d.BitBtn1Click();
    QVERIFY2(env.fm.shown.isEmpty(), qPrintable(env.fm.lastText()));
    QCOMPARE(env.listed(), expected);
}

// Fuzzy applies only to text conditions: the same list conditions give the same rows whether
// CheckBox1 is on or off.
void TestCustomerQuery::fuzzyIgnoredOnOtherConditions()
{
    Env env;
    seedCustomers(env);
    TAllQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    // Keeps the dialog open so the second click runs on the same choices.
    d.CheckBox2->setChecked(false);
    d.ComboBox1->setCurrentIndex(0);
    d.ComboBox3->setCurrentIndex(0);
    d.ComboBox4->setCurrentIndex(0);
    d.ComboBox6->setCurrentIndex(1);
    // From 1 January to the 17 March set by FormShow, which drops B200 (2023-12-31).
    d.Date1->setDate(QDate(2024, 1, 1));
    for (Condition c : {Condition::Opened, Condition::Reader, Condition::MeterType, Condition::PriceClass,
                        Condition::State})
        d.selector(c)->setChecked(true);
    d.BitBtn1Click();
    const QStringList exact = env.listed();
    // Price class 0 leaves A001, B100 and B200; reader 0 removes B200; meter type 0 and state
    // index 1 (isuse 1) keep A001 and B100, and both lie inside the dates.
    QCOMPARE(exact, (QStringList{"A001", "B100"}));
    d.CheckBox1->setChecked(true);
    d.BitBtn1Click();
    QCOMPARE(env.listed(), exact);
}

// Opened is the single dialog's default choice, so only the dates need setting.
void TestCustomerQuery::dateRange()
{
    Env env;
    seedCustomers(env);
    TONEQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    d.CheckBox2->setChecked(false);
    d.Date1->setDate(QDate(2024, 3, 5));
    d.Date2->setDate(QDate(2024, 3, 5));
    // Both ends are inclusive: 5 March to 5 March finds A002.
    d.BitBtn1Click();
    QCOMPARE(env.listed(), QStringList{"A002"});
    // "to" one day before "from": refused without an icon, the list kept.
    d.Date2->setDate(QDate(2024, 3, 4));
    d.BitBtn1Click();
    QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("查询的起始日期不能大于结束日期!")});
    // This refusal shows no icon and only an OK button, unlike the condition refusals.
    QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::None);
    QCOMPARE(env.fm.shown[0].buttons, int(Messenger::Ok));
    QCOMPARE(env.listed(), QStringList{"A002"});
    // Year ends.
    d.Date1->setDate(QDate(2023, 12, 31));
    d.Date2->setDate(QDate(2024, 1, 15));
    d.BitBtn1Click();
    // Both ends stay inclusive across the year: B200 on 2023-12-31 and C300 on 2024-01-15.
    QCOMPARE(env.listed(), (QStringList{"B200", "C300"}));

    // A day the calendar has not, at either end and in either dialog, is
    // refused as typed: no query is run for days nobody asked for, and the
    // list keeps what it showed.
    TAllQuery_Dlg all(env.session, env.list, &env.countLabel);
    all.FormShow();
    all.CheckBox2->setChecked(false);
    all.selector(Condition::Opened)->setChecked(true);
    // Each of the four fields gets every impossible day while the other field holds a valid date.
    for (TCustomerQueryDlg *dlg : {static_cast<TCustomerQueryDlg *>(&d), static_cast<TCustomerQueryDlg *>(&all)}) {
        for (TDayEdit *field : {dlg->Date1, dlg->Date2}) {
            const QString refusal = field == dlg->Date1 ? QStringLiteral("查询的起始日期不正确!")
                                                        : QStringLiteral("查询的结束日期不正确!");
            for (const QString &digits : dayfield::kImpossibleDays) {
                env.fm.clear();
                dayfield::type(field, digits);
                dlg->BitBtn1Click();
                QCOMPARE(env.fm.texts(), QStringList{refusal});
                QCOMPARE(env.fm.shown[0].caption, QStringLiteral("提示"));
                // The field keeps what was typed rather than being corrected.
                QCOMPARE(field->text(), dayfield::dayText(digits));
                QCOMPARE(env.listed(), (QStringList{"B200", "C300"}));
            }
            // Set right again before the next field is tried, so only one end is ever wrong.
            field->setDate(QDate(2024, 1, 15));
        }
    }
    // The count still reflects the last query that actually ran.
    QCOMPARE(env.countLabel.text(), QStringLiteral("共有[2]条用户记录"));
}

// A row left from before must go even though the query finds nothing, and an empty result raises
// no message.
void TestCustomerQuery::noMatch()
{
    Env env;
    seedCustomers(env);
    env.list.addRow({QStringLiteral("old")});
    TONEQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    d.Edit1->setText(QStringLiteral("Z999"));
    d.selector(Condition::Number)->setChecked(true);
    d.BitBtn1Click();
    QCOMPARE(env.list.count(), 0);
    QCOMPARE(env.countLabel.text(), QStringLiteral("共有[0]条用户记录"));
    QVERIFY(env.fm.shown.isEmpty());
}

// Refused queries leave the list as it was and the dialog unaccepted; with nothing checked, the
// dialog first asks for at least one option.
void TestCustomerQuery::refusals()
{
    Env env;
    seedCustomers(env);
    env.list.addRow({QStringLiteral("kept")});
    TAllQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("请选中至少一个选项!"));
    // The first failing condition in the table's order speaks.
    d.selector(Condition::State)->setChecked(true);
    d.ComboBox6->setCurrentIndex(-1);
    d.selector(Condition::Street)->setChecked(true);
    d.selector(Condition::Address)->setChecked(true);
    d.BitBtn1Click();
    // Ticked as state, street and address, the address is reported first, then the street, then
    // the state.
    QCOMPARE(env.fm.lastText(), QStringLiteral("请输入要查询的[家庭住址]!"));
    d.Edit4->setText(QStringLiteral("街"));
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("请选择要查询的[街道名称]!"));
    // Street index 0 is a real choice, which leaves the state, set to -1, as the last refusal.
    d.ComboBox2->setCurrentIndex(0);
    d.BitBtn1Click();
    QCOMPARE(env.fm.lastText(), QStringLiteral("请选择用户状态[禁用/启用]!"));
    // Every refusal here has the caption "提示" and the information icon.
    for (const auto &s : env.fm.shown) {
        QCOMPARE(s.caption, QStringLiteral("提示"));
        QCOMPARE(s.icon, Messenger::Icon::Information);
    }
    QCOMPARE(env.list.caption(0), QStringLiteral("kept"));
    QVERIFY(d.result() != QDialog::Accepted);
}

// Runs on the default Opened choice: with CheckBox2 off the query runs but the dialog stays
// unaccepted, and with it on the dialog is accepted.
void TestCustomerQuery::closesWhenAsked()
{
    Env env;
    seedCustomers(env);
    TONEQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    d.CheckBox2->setChecked(false);
    d.BitBtn1Click();
    QVERIFY(d.result() != QDialog::Accepted);
    d.CheckBox2->setChecked(true);
    d.BitBtn1Click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

// A customer whose class, street, reader and bank are unset shows empty cells, and the next query
// shows A002 with the looked-up names.
void TestCustomerQuery::unknownReferencesShowEmpty()
{
    Env env;
    seedCustomers(env);
    TONEQuery_Dlg d(env.session, env.list, &env.countLabel);
    d.FormShow();
    d.Edit1->setText(QStringLiteral("C300"));
    d.selector(Condition::Number)->setChecked(true);
    d.BitBtn1Click();
    QCOMPARE(env.list.rowCells(0),
             (QStringList{"2024-01-15", "C300", "无分类", "W300", "单表", "", "", "", "", "", "", "无"}));
    d.Edit1->setText(QStringLiteral("A002"));
    d.BitBtn1Click();
    // The telephone cell is empty because seedCustomers gives no telephone.
    QCOMPARE(env.list.rowCells(0),
             (QStringList{"2024-03-05", "A002", "张三丰", "W2", "总表", "商业", "赵六    NO:12", "西大街", "农行",
                          "6228002", "", "西大街2号"}));
}

// With the connection closed, each dialog's query shows one "数据库异常错误!" with the error icon and
// stays unaccepted, and showing it again reports the same failure.
void TestCustomerQuery::databaseFailure()
{
    Env env;
    seedCustomers(env);
    TONEQuery_Dlg one(env.session, env.list, &env.countLabel);
    TAllQuery_Dlg all(env.session, env.list, &env.countLabel);
    one.FormShow();
    all.FormShow();
    // The compound dialog needs a ticked condition to get past its own check and reach the
    // database.
    all.selector(Condition::Opened)->setChecked(true);
    env.session.db().close();
    for (TCustomerQueryDlg *d : {static_cast<TCustomerQueryDlg *>(&one), static_cast<TCustomerQueryDlg *>(&all)}) {
        env.fm.clear();
        d->BitBtn1Click();
        QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("数据库异常错误!")});
        QCOMPARE(env.fm.shown[0].icon, Messenger::Icon::Error);
        QVERIFY(d->result() != QDialog::Accepted);
        env.fm.clear();
        d->FormShow();
        QCOMPARE(env.fm.texts(), QStringList{QStringLiteral("数据库异常错误!")});
    }
}

QTEST_MAIN(TestCustomerQuery)
#include "test_customer_query.moc"
