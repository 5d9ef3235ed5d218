/*
 * Routes each message either to a QMessageBox or, when no box could be seen, to a line on standard
 * error. messagesVisible chooses between the two, and messageParent picks the window the box
 * centres on. QtMessenger::show maps Messenger's icons and button flags to QMessageBox and back.
 * messenger and setMessenger hold the process-wide instance that callers go through.
 */
#include "messenger.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

bool messagesVisible()
{
    // A console QCoreApplication, or no application at all, has no widgets to show.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    // These Qt platform plugins draw to no screen.
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QWidget *messageParent()
{
    // The QApplication window queries below need a widget application.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // A dialog shown modally holds the operator's attention even while no
    // window is active (just after a progress window closed, before the
    // window manager passes the focus on).
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible())
        return modal->window();
    if (QWidget *active = QApplication::activeWindow())
        return active;
    // No window active: the main window, or else any window on show.
    QWidget *any = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        // Hidden and minimized windows, and window types other than plain windows and dialogs, are
        // skipped.
        if (!w->isVisible() || w->isMinimized() || (w->windowType() != Qt::Window && w->windowType() != Qt::Dialog))
            continue;
        // A main window wins over any window found before it; otherwise the first one that
        // qualifies, in topLevelWidgets order, is used.
        if (w->inherits("QMainWindow"))
            return w;
        if (!any)
            any = w;
    }
    return any;
}

namespace {

// One line per message: "program: caption: text".
void writeUnseen(const QString &caption, const QString &text)
{
    const QString program = QCoreApplication::applicationName();
    // Example: "app: Save: Disk full".
    QString line = caption + QStringLiteral(": ") + text + u'\n';
    if (!program.isEmpty())
        line.prepend(program + QStringLiteral(": "));
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

Messenger::Button QtMessenger::show(const QString &caption, Icon icon, const QString &text,
                                    int buttons, Button defaultButton)
{
    if (!messagesVisible()) {
        writeUnseen(caption, text);
        // With Yes|No offered this answers No.
        return (buttons & Ok) ? Ok : (buttons & Cancel) ? Cancel : No;
    }
    QMessageBox box(messageParent());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons sb;
    if (buttons & Ok) sb |= QMessageBox::Ok;
    if (buttons & Yes) sb |= QMessageBox::Yes;
    if (buttons & No) sb |= QMessageBox::No;
    if (buttons & Cancel) sb |= QMessageBox::Cancel;
    box.setStandardButtons(sb);
    // Every value other than Yes, No and Cancel, including Ok, maps to QMessageBox::Ok.
    auto toStd = [](Button b) {
        switch (b) {
        case Yes: return QMessageBox::Yes;
        case No: return QMessageBox::No;
        case Cancel: return QMessageBox::Cancel;
        default: return QMessageBox::Ok;
        }
    };
    box.setDefaultButton(toStd(defaultButton));
    switch (box.exec()) {
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    case QMessageBox::Cancel: return Cancel;
    // Ok, and any other result from exec, gets the same answer as the unseen path.
    default: return (buttons & Ok) ? Ok : (buttons & Cancel) ? Cancel : No;
    }
}

namespace {
// Not owned; stays null until setMessenger installs one.
Messenger *g_installed = nullptr;
}

Messenger &messenger()
{
    // Built on the first call and used whenever nothing is installed.
    static QtMessenger screen;
    return g_installed ? *g_installed : screen;
}

void setMessenger(Messenger *m)
{
    g_installed = m;
}
