// The window a message box is centred on: the dialog running modally, else
// the active window, else the main window on show, even while no window is
// active (just after a progress window closed).
#include "common/messenger.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTimer>
#include <QtTest>

class TestMessenger : public QObject {
    Q_OBJECT
private slots:
    void noWindowNoParent();
    void modalDialogOverItsWindow();
    void mainWindowWhenNoneIsActive();
};

void TestMessenger::noWindowNoParent()
{
    QCOMPARE(messageParent(), nullptr);
    // A window that is not on show is no parent either.
    QMainWindow hidden;
    QCOMPARE(messageParent(), nullptr);
}

void TestMessenger::modalDialogOverItsWindow()
{
    QMainWindow main;
    main.show();
    QDialog dialog(&main);
    QWidget *inside = nullptr;
    bool nestedOverSecond = false;
    QWidget *afterSecond = nullptr;
    // A message from the handler of a modal dialog belongs to that dialog,
    // and one from a dialog opened by it to the latter.
    QTimer::singleShot(0, &dialog, [&] {
        inside = messageParent();
        QDialog second(&dialog);
        QTimer::singleShot(0, &second, [&] {
            nestedOverSecond = messageParent() == &second;
            second.reject();
        });
        second.exec();
        afterSecond = messageParent();
        dialog.reject();
    });
    dialog.exec();
    QCOMPARE(inside, &dialog);
    QVERIFY(nestedOverSecond);
    QCOMPARE(afterSecond, &dialog);
    // Closed, the dialog leaves the main window.
    QCOMPARE(messageParent(), &main);
}

void TestMessenger::mainWindowWhenNoneIsActive()
{
    QMainWindow main;
    QWidget tool; // another window on show, shown first
    tool.show();
    main.show();
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(QApplication::activeWindow(), nullptr);
    QCOMPARE(messageParent(), &main);
    // An active window of its own wins.
    QApplication::setActiveWindow(&tool);
    QCOMPARE(QApplication::activeWindow(), &tool);
    QCOMPARE(messageParent(), &tool);
    // Without a main window, any window on show.
    main.hide();
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(messageParent(), &tool);
}

QTEST_MAIN(TestMessenger)
#include "test_messenger.moc"
