#pragma once
// Every message box of both programs goes through one Messenger, so tests can
// record what would have been shown and answer questions.
#include <QString>

class Messenger {
public:
    enum class Icon { None, Information, Warning, Error, Question };
    enum Button { Ok = 0x1, Yes = 0x2, No = 0x4, Cancel = 0x8 };

    virtual ~Messenger() = default;
    // Shows one message and returns the button pressed.
    virtual Button show(const QString &caption, Icon icon, const QString &text,
                        int buttons, Button defaultButton) = 0;

    // Shorthands for the usual kinds.
    void info(const QString &caption, const QString &text) { show(caption, Icon::Information, text, Ok, Ok); }
    void warn(const QString &caption, const QString &text) { show(caption, Icon::Warning, text, Ok, Ok); }
    void error(const QString &caption, const QString &text) { show(caption, Icon::Error, text, Ok, Ok); }
    // Yes/No question; true for "Yes".
    bool ask(const QString &caption, const QString &text, Icon icon = Icon::Question,
             Button defaultButton = Yes)
    {
        return show(caption, icon, text, Yes | No, defaultButton) == Yes;
    }
};

// The message boxes on screen. Where no box can be seen (see
// messagesVisible()) the caption and text go to standard error instead, and
// the call does not wait for an answer nobody can give: it answers as a box
// closed with Escape would, Ok when offered, else Cancel, else No.
class QtMessenger : public Messenger {
public:
    Button show(const QString &caption, Icon icon, const QString &text, int buttons,
                Button defaultButton) override;
};

class QWidget;

// The window a message box belongs to, centred on it: the dialog running
// modally (a box from a dialog's handler shows over that dialog), else the
// active window, else the program's main window on show. nullptr only when
// no window is on show.
QWidget *messageParent();

// Whether a message box can be seen: false without a GUI application and on
// the platforms that draw nowhere ("offscreen", "minimal").
bool messagesVisible();

// The program's messenger: a QtMessenger unless a test installed another.
Messenger &messenger();
// Installs m (not owned); nullptr puts the on-screen one back.
void setMessenger(Messenger *m);
