#pragma once
// Small named widgets the reading pages build their controls from (names
// are what tests and the page hooks find them by).
#include <QLineEdit>
#include <QPushButton>

namespace pagewidgets {

inline QLineEdit *readOnlyEdit(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

inline QPushButton *button(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

} // namespace pagewidgets
