#pragma once
// Records every message instead of showing it, and answers questions from a
// queue (Yes when the queue is empty).
#include "common/messenger.h"

#include <QList>
#include <QString>

class FakeMessenger : public Messenger {
public:
    struct Shown {
        QString caption;
        Icon icon;
        QString text;
        int buttons;
    };

    FakeMessenger() { setMessenger(this); }
    ~FakeMessenger() override { setMessenger(nullptr); }

    Button show(const QString &caption, Icon icon, const QString &text, int buttons,
                Button) override
    {
        shown.append({caption, icon, text, buttons});
        if (!answers.isEmpty())
            return answers.takeFirst();
        if (buttons & Yes)
            return Yes;
        return Ok;
    }

    // Texts shown so far, in order.
    QStringList texts() const
    {
        QStringList t;
        for (const auto &s : shown)
            t << s.text;
        return t;
    }
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    void clear() { shown.clear(); answers.clear(); }

    QList<Shown> shown;
    QList<Button> answers;
};
