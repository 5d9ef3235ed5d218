#pragma once
// TDayEdit: the one date field of the client. A day typed as "yyyy-mm-dd"
// (or a month "yyyy年mm月", or a year "yyyy年"), or picked from the calendar
// beside it, that is never changed behind the operator's back.
//
// The stock date editor turns a typed day that the month does not have into
// another one (2026-02-30 becomes 2026-02-03 or 2026-02-28, 2027-02-29
// becomes 2026-02-28) and the wrong day is stored or asked for. Here the text
// stays exactly as typed; while it is no day of the calendar it is drawn red
// and date() is invalid, so the page refuses the action (acceptDay) until the
// operator types or picks a real day. An empty field stays empty.
#include <QDate>
#include <QLineEdit>

class QAction;
class QCalendarWidget;
class QFrame;

class TDayEdit : public QLineEdit {
    Q_OBJECT
public:
    // What the field holds.
    enum class Span {
        Day,   // "yyyy-mm-dd"
        Month, // "yyyy年mm月"
        Year,  // "yyyy年"
    };

    explicit TDayEdit(QWidget *parent = nullptr);
    explicit TDayEdit(Span span, QWidget *parent = nullptr);

    Span span() const { return m_span; }
    // Holds another span from now on: a date on show is written in the new
    // form (its day kept for a later return to days); a text that is no date
    // empties the field.
    void setSpan(Span span);

    // The date shown; an invalid date while the text is none (empty,
    // incomplete, 2026-02-30, year 0000, month 13). A month or a year gives
    // the day it was set with when that day lies in it, else its first day.
    QDate date() const;
    // Shows d (an invalid date empties the field).
    void setDate(const QDate &d);
    // Nothing typed.
    bool isEmpty() const;
    // Something typed that is no date: drawn red.
    bool isWrong() const;

    // The calendar opened by the button at the right end (or F4, Alt+Down):
    // picking a day shows it and closes the calendar. A read-only field has
    // neither button nor calendar.
    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }
    // Read-only: shows a date nobody changes here (no calendar either).
    void setReadOnly(bool readOnly);
    // The tooltip while the text is a date (a wrong one says so instead).
    void setShownToolTip(const QString &text);

    // The text form of a span.
    static QString format(Span span = Span::Day);
    // The date read from text written exactly as format(span) (the first day
    // of a month or a year); invalid otherwise.
    static QDate parse(const QString &text, Span span = Span::Day);

protected:
    // F4 or Alt+Down opens the calendar, as on a drop-down.
    void keyPressEvent(QKeyEvent *event) override;

signals:
    // A new date in the field (also an invalid date when the text stops being
    // one).
    void dateChanged(const QDate &date);

private:
    void applySpan();
    void textWasChanged();
    void updateLook();

    Span m_span = Span::Day;
    QFrame *m_popup;
    QCalendarWidget *m_calendar;
    QAction *m_open;
    QDate m_day;      // the day behind the text (the last one set or typed)
    bool m_valid = false;
    QDate m_shown;    // what dateChanged last reported
    QString m_toolTip;
};

// True when the field holds a date. Otherwise shows `refusal` (the page's own
// text naming the field, such as "滞纳金截止日期不正确!") under `caption` with
// the error icon, puts the cursor into the field and answers false: the
// caller stops before anything is sent or stored.
bool acceptDay(TDayEdit *field, const QString &refusal, const QString &caption = QStringLiteral("错误"));
