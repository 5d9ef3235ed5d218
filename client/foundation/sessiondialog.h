#pragma once
// A dialog kept for the whole run: made at its first showing for a session
// (parented to the given window) and shown modally every time after, so what
// it remembers between showings lives on. A showing for another session
// makes it anew.
#include <QPointer>

#include <utility>

class QWidget;
class Session;

// Shows the Dlg of this session, made as new Dlg(session, parent, extra...).
template <class Dlg, class... Extra>
void execSessionDialog(Session &session, QWidget *parent, Extra &&...extra)
{
    static QPointer<Dlg> dialog;
    static Session *owner = nullptr;
    if (!dialog || owner != &session) {
        delete dialog.data();
        dialog = new Dlg(session, parent, std::forward<Extra>(extra)...);
        owner = &session;
    }
    dialog->exec();
}
