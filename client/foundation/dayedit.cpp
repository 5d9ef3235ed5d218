#include "dayedit.h"

#include "common/messenger.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The small downward arrow a drop-down shows, in the text colour.
QIcon dropArrow(const QColor &color)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(4, 6);
    arrow.lineTo(12, 6);
    arrow.lineTo(8, 11);
    arrow.closeSubpath();
    p.fillPath(arrow, color);
    return QIcon(pm);
}

// Digits in the places of the year, month and day; the rest stays.
QString maskOf(TDayEdit::Span span)
{
    switch (span) {
    case TDayEdit::Span::Day: return QStringLiteral("0000-00-00;_");
    case TDayEdit::Span::Month: return QStringLiteral("0000年00月;_");
    case TDayEdit::Span::Year: return QStringLiteral("0000年;_");
    }
    return {};
}

// Whether a and b lie in the same month or year, as the span counts.
bool sameSpan(const QDate &a, const QDate &b, TDayEdit::Span span)
{
    switch (span) {
    case TDayEdit::Span::Day: return a == b;
    case TDayEdit::Span::Month: return a.year() == b.year() && a.month() == b.month();
    case TDayEdit::Span::Year: return a.year() == b.year();
    }
    return false;
}

} // namespace

TDayEdit::TDayEdit(QWidget *parent) : TDayEdit(Span::Day, parent) {}

TDayEdit::TDayEdit(Span span, QWidget *parent) : QLineEdit(parent), m_span(span)
{
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setGridVisible(true);
    auto *v = new QVBoxLayout(m_popup);
    v->setContentsMargins(1, 1, 1, 1);
    v->addWidget(m_calendar);
    auto picked = [this](const QDate &d) {
        setDate(d);
        m_popup->hide();
        setFocus(Qt::PopupFocusReason);
    };
    connect(m_calendar, &QCalendarWidget::clicked, this, picked);
    connect(m_calendar, &QCalendarWidget::activated, this, picked);

    m_open = addAction(dropArrow(palette().color(QPalette::Text)), QLineEdit::TrailingPosition);
    m_open->setToolTip(QStringLiteral("选择日期"));
    connect(m_open, &QAction::triggered, this, &TDayEdit::showCalendar);
    connect(this, &QLineEdit::textChanged, this, &TDayEdit::textWasChanged);
    applySpan();
}

QString TDayEdit::format(Span span)
{
    switch (span) {
    case Span::Day: return QStringLiteral("yyyy-MM-dd");
    case Span::Month: return QStringLiteral("yyyy年MM月");
    case Span::Year: return QStringLiteral("yyyy年");
    }
    return {};
}

QDate TDayEdit::parse(const QString &text, Span span)
{
    // Every digit written: a form with a place left open is no date.
    static const QRegularExpression day(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    static const QRegularExpression month(QStringLiteral("^([0-9]{4})年([0-9]{2})月$"));
    static const QRegularExpression year(QStringLiteral("^([0-9]{4})年$"));
    const QRegularExpression &form = span == Span::Day ? day : span == Span::Month ? month : year;
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    const int y = m.captured(1).toInt();
    const int mo = span == Span::Year ? 1 : m.captured(2).toInt();
    const int d = span == Span::Day ? m.captured(3).toInt() : 1;
    // No year 0; QDate takes it for 1 BC and the catalog takes no such day.
    if (y < 1)
        return {};
    return QDate(y, mo, d); // invalid when the calendar has no such day
}

void TDayEdit::applySpan()
{
    const QString sample = QDate(2000, 12, 31).toString(format(m_span));
    const int w = fontMetrics().horizontalAdvance(sample);
    setMinimumWidth(w + 40);
    setMaximumWidth(w + 48);
    setInputMask(maskOf(m_span));
}

void TDayEdit::setSpan(Span span)
{
    if (span == m_span)
        return;
    const QDate shown = date();
    const QDate kept = m_day;
    m_span = span;
    {
        // The text of the old form means nothing in the new one.
        const QSignalBlocker quiet(this);
        applySpan();
        clear();
    }
    m_day = kept;
    if (shown.isValid())
        setDate(shown);
    else
        textWasChanged();
}

QDate TDayEdit::date() const
{
    return m_valid ? m_day : QDate();
}

void TDayEdit::setDate(const QDate &d)
{
    if (d.isValid())
        m_day = d;
    // An unchanged text reports nothing by itself.
    const QString text = d.isValid() ? d.toString(format(m_span)) : QString();
    if (text == this->text())
        textWasChanged();
    else
        setText(text);
}

bool TDayEdit::isEmpty() const
{
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    return !text().contains(digit);
}

bool TDayEdit::isWrong() const
{
    return !m_valid && !isEmpty();
}

void TDayEdit::setReadOnly(bool readOnly)
{
    QLineEdit::setReadOnly(readOnly);
    m_open->setVisible(!readOnly);
    if (readOnly)
        m_popup->hide();
    updateLook();
}

void TDayEdit::updateLook()
{
    // Red while the operator's text is no date: what he sees is what he
    // typed, and it will not be used. A read-only day sits on the window's
    // colour, as a shown value rather than a field to fill.
    const bool bad = isWrong();
    QString style;
    if (bad)
        style = QStringLiteral("QLineEdit { color: red; border: 1px solid red; }");
    else if (isReadOnly())
        style = QStringLiteral("QLineEdit { background: palette(window); }");
    setStyleSheet(style);
    setToolTip(bad ? QStringLiteral("不是有效日期") : m_toolTip);
}

void TDayEdit::setShownToolTip(const QString &text)
{
    m_toolTip = text;
    updateLook();
}

void TDayEdit::showCalendar()
{
    if (isReadOnly())
        return;
    const QDate d = date();
    if (d.isValid())
        m_calendar->setSelectedDate(d);
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void TDayEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F4
        || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDayEdit::textWasChanged()
{
    const QDate read = parse(text(), m_span);
    m_valid = read.isValid();
    // A month or a year keeps the day it was set with while it lies in it.
    if (m_valid && !(m_day.isValid() && sameSpan(m_day, read, m_span)))
        m_day = read;
    updateLook();
    const QDate now = date();
    if (now != m_shown) {
        m_shown = now;
        emit dateChanged(now);
    }
}

bool acceptDay(TDayEdit *field, const QString &refusal, const QString &caption)
{
    if (field->date().isValid())
        return true;
    messenger().error(caption, refusal);
    field->setFocus();
    return false;
}
