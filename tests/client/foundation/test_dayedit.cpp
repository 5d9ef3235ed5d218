// The client's one date field offscreen: what an operator types stays as
// typed and is no date unless the calendar has that day (month, year), it is
// marked while wrong, an empty field stays empty, the calendar picks, the
// field changes between days, months and years without losing the day, and
// a page's refusal names the field.
#include "dayfield.h"

#include "tests/support/fakemessenger.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using Span = TDayEdit::Span;
Q_DECLARE_METATYPE(TDayEdit::Span)

class TestDayEdit : public QObject {
    Q_OBJECT
private slots:
    void typedAsTyped_data();
    void typedAsTyped();
    void emptyStaysEmpty();
    void calendarPicks();
    void readOnlyShowsOnly();
    void spansKeepTheDay();
    void reportsChanges();
    void refusalNamesTheField();
};

void TestDayEdit::typedAsTyped_data()
{
    QTest::addColumn<Span>("span");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QDate>("date"); // invalid: no date, marked

    QTest::newRow("30 February") << Span::Day << "20260230" << "2026-02-30" << QDate();
    QTest::newRow("32 December") << Span::Day << "20261232" << "2026-12-32" << QDate();
    QTest::newRow("29 February, common year") << Span::Day << "20270229" << "2027-02-29" << QDate();
    QTest::newRow("31 November") << Span::Day << "20261131" << "2026-11-31" << QDate();
    QTest::newRow("year 0") << Span::Day << "00000101" << "0000-01-01" << QDate();
    QTest::newRow("month 13") << Span::Day << "20261301" << "2026-13-01" << QDate();
    QTest::newRow("day 0") << Span::Day << "20260300" << "2026-03-00" << QDate();
    QTest::newRow("day not finished") << Span::Day << "2026032" << "2026-03-2_" << QDate();
    QTest::newRow("29 February, leap year") << Span::Day << "20240229" << "2024-02-29" << QDate(2024, 2, 29);
    QTest::newRow("31 December") << Span::Day << "20261231" << "2026-12-31" << QDate(2026, 12, 31);
    QTest::newRow("month 13 of a month field") << Span::Month << "202613" << "2026年13月" << QDate();
    QTest::newRow("month 0") << Span::Month << "202600" << "2026年00月" << QDate();
    QTest::newRow("month of year 0") << Span::Month << "000001" << "0000年01月" << QDate();
    QTest::newRow("month") << Span::Month << "202602" << "2026年02月" << QDate(2026, 2, 1);
    QTest::newRow("year 0 of a year field") << Span::Year << "0000" << "0000年" << QDate();
    QTest::newRow("year") << Span::Year << "2026" << "2026年" << QDate(2026, 1, 1);
}

void TestDayEdit::typedAsTyped()
{
    QFETCH(Span, span);
    QFETCH(QString, digits);
    QFETCH(QString, shown);
    QFETCH(QDate, date);
    TDayEdit f(span);
    f.setDate(QDate(2025, 7, 9));
    dayfield::type(&f, digits);
    // Exactly what was typed, never another day.
    QCOMPARE(f.displayText(), shown);
    QCOMPARE(f.date(), date);
    QCOMPARE(f.isWrong(), !date.isValid());
    QCOMPARE(f.styleSheet().contains(QStringLiteral("red")), !date.isValid());
    QCOMPARE(f.toolTip().isEmpty(), date.isValid());
    // Leaving the field changes nothing of it.
    QTest::keyClick(&f, Qt::Key_Tab);
    QCOMPARE(f.displayText(), shown);
    QCOMPARE(f.date(), date);
}

void TestDayEdit::emptyStaysEmpty()
{
    TDayEdit f;
    QVERIFY(f.isEmpty());
    QVERIFY(!f.isWrong());
    QVERIFY(!f.date().isValid());
    QVERIFY(!f.styleSheet().contains(QStringLiteral("red")));
    f.setDate(QDate(2025, 3, 20));
    QVERIFY(!f.isEmpty());
    // An invalid date empties the field; it is not marked, for nothing is
    // typed.
    f.setDate(QDate());
    QVERIFY(f.isEmpty());
    QVERIFY(!f.isWrong());
    QVERIFY(!f.styleSheet().contains(QStringLiteral("red")));
    // Typed and rubbed out: empty again, not a day and not wrong.
    dayfield::type(&f, QStringLiteral("2025"));
    QVERIFY(f.isWrong());
    f.selectAll();
    QTest::keyClick(&f, Qt::Key_Delete);
    QVERIFY(f.isEmpty());
    QVERIFY(!f.isWrong());
    QVERIFY(!f.date().isValid());
}

void TestDayEdit::calendarPicks()
{
    QWidget w;
    auto *f = new TDayEdit(&w);
    (new QHBoxLayout(&w))->addWidget(f);
    w.show();
    dayfield::type(f, QStringLiteral("20260230"));
    // F4 opens the calendar; a wrong day leaves it where it was.
    QTest::keyClick(f, Qt::Key_F4);
    QVERIFY(f->calendar()->isVisible());
    emit f->calendar()->clicked(QDate(2026, 2, 28));
    QVERIFY(!f->calendar()->isVisible());
    QCOMPARE(f->text(), QStringLiteral("2026-02-28"));
    QCOMPARE(f->date(), QDate(2026, 2, 28));
    QVERIFY(!f->isWrong());
    // Alt+Down opens it on the day shown; Enter on a day picks it.
    QTest::keyClick(f, Qt::Key_Down, Qt::AltModifier);
    QVERIFY(f->calendar()->isVisible());
    QCOMPARE(f->calendar()->selectedDate(), QDate(2026, 2, 28));
    emit f->calendar()->activated(QDate(2026, 3, 2));
    QVERIFY(!f->calendar()->isVisible());
    QCOMPARE(f->date(), QDate(2026, 3, 2));
    // The button at the right end opens it too.
    const QList<QAction *> actions = f->actions();
    QCOMPARE(actions.size(), 1);
    actions[0]->trigger();
    QVERIFY(f->calendar()->isVisible());
    f->calendar()->parentWidget()->hide();
}

void TestDayEdit::readOnlyShowsOnly()
{
    QWidget w;
    auto *f = new TDayEdit(&w);
    (new QHBoxLayout(&w))->addWidget(f);
    f->setDate(QDate(2026, 3, 20));
    f->setReadOnly(true);
    w.show();
    QVERIFY(!f->actions().at(0)->isVisible());
    QTest::keyClick(f, Qt::Key_F4);
    QVERIFY(!f->calendar()->isVisible());
    dayfield::type(f, QStringLiteral("20250101"));
    QCOMPARE(f->text(), QStringLiteral("2026-03-20"));
    // Its day still changes from the program's side.
    f->setDate(QDate(2026, 3, 21));
    QCOMPARE(f->text(), QStringLiteral("2026-03-21"));
}

void TestDayEdit::spansKeepTheDay()
{
    TDayEdit f;
    f.setDate(QDate(2012, 3, 16));
    f.setSpan(Span::Month);
    QCOMPARE(f.text(), QStringLiteral("2012年03月"));
    QCOMPARE(f.date(), QDate(2012, 3, 16));
    f.setSpan(Span::Year);
    QCOMPARE(f.text(), QStringLiteral("2012年"));
    QCOMPARE(f.date(), QDate(2012, 3, 16));
    f.setSpan(Span::Day);
    QCOMPARE(f.text(), QStringLiteral("2012-03-16"));
    // Another month typed is that month, from its first day.
    f.setSpan(Span::Month);
    dayfield::type(&f, QStringLiteral("201202"));
    QCOMPARE(f.date(), QDate(2012, 2, 1));
    // The same month typed again keeps the day it was set with.
    f.setDate(QDate(2012, 2, 29));
    dayfield::type(&f, QStringLiteral("201202"));
    QCOMPARE(f.date(), QDate(2012, 2, 29));
    // A wrong text means nothing in another span: the field empties and
    // gives no date, never one of its own making.
    dayfield::type(&f, QStringLiteral("201213"));
    QVERIFY(f.isWrong());
    f.setSpan(Span::Day);
    QVERIFY(f.isEmpty());
    QVERIFY(!f.date().isValid());
    // The forms of each span.
    QCOMPARE(TDayEdit::parse(QStringLiteral("2012-03-16")), QDate(2012, 3, 16));
    QCOMPARE(TDayEdit::parse(QStringLiteral("2012-3-16")), QDate());
    QCOMPARE(TDayEdit::parse(QStringLiteral("2012年03月"), Span::Month), QDate(2012, 3, 1));
    QCOMPARE(TDayEdit::parse(QStringLiteral("2012年3月"), Span::Month), QDate());
    QCOMPARE(TDayEdit::parse(QStringLiteral("2012年"), Span::Year), QDate(2012, 1, 1));
    QCOMPARE(TDayEdit::parse(QStringLiteral("2012-03-16"), Span::Year), QDate());
}

void TestDayEdit::reportsChanges()
{
    TDayEdit f;
    f.setDate(QDate(2026, 2, 27));
    QSignalSpy spy(&f, &TDayEdit::dateChanged);
    dayfield::type(&f, QStringLiteral("20260228"));
    // Typing passes through days that are none ("2_..."): each change of the
    // date is reported once, the last one the day typed.
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(0).toDate(), QDate(2026, 2, 28));
    spy.clear();
    dayfield::type(&f, QStringLiteral("20260230"));
    QCOMPARE(spy.last().at(0).toDate(), QDate());
    const qsizetype reports = spy.size();
    // The same date set again is no change.
    dayfield::type(&f, QStringLiteral("20260231"));
    QCOMPARE(spy.size(), reports);
    f.setDate(QDate(2026, 3, 1));
    QCOMPARE(spy.last().at(0).toDate(), QDate(2026, 3, 1));
}

void TestDayEdit::refusalNamesTheField()
{
    FakeMessenger fm;
    QWidget w;
    auto *f = new TDayEdit(&w);
    auto *other = new TDayEdit(&w);
    auto *h = new QHBoxLayout(&w);
    h->addWidget(f);
    h->addWidget(other);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    f->setDate(QDate(2026, 3, 20));
    QVERIFY(acceptDay(f, QStringLiteral("滞纳金截止日期不正确!")));
    QVERIFY(fm.shown.isEmpty());
    for (const QString &digits : dayfield::kImpossibleDays) {
        dayfield::type(f, digits);
        other->setFocus();
        fm.clear();
        QVERIFY(!acceptDay(f, QStringLiteral("滞纳金截止日期不正确!"), QStringLiteral("提示")));
        QCOMPARE(fm.texts(), QStringList{QStringLiteral("滞纳金截止日期不正确!")});
        QCOMPARE(fm.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(fm.shown[0].icon, Messenger::Icon::Error);
        // The cursor goes back to the wrong day, which stays as typed.
        QCOMPARE(QApplication::focusWidget(), f);
        QCOMPARE(f->text(), dayfield::dayText(digits));
    }
    // An empty field is no day either.
    f->setDate(QDate());
    fm.clear();
    QVERIFY(!acceptDay(f, QStringLiteral("抄表日期不正确!")));
    QCOMPARE(fm.shown.size(), 1);
    QCOMPARE(fm.shown[0].caption, QStringLiteral("错误"));
}

QTEST_MAIN(TestDayEdit)
#include "test_dayedit.moc"
