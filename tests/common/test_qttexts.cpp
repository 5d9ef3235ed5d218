// Qt's own buttons and dialogs read in Chinese on a machine whose locale is
// not Chinese, loaded the way both programs load them: asked for before the
// application object exists.
#include "common/qttexts.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// True when s holds at least one Han ideograph, so a text passes as soon as any part of it is
// translated, even if ASCII such as a shortcut marker stays around it.
bool chinese(const QString &s)
{
    // Static, so the pattern is built once and shared by every check in the run.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return s.contains(han);
}

} // namespace

class TestQtTexts : public QObject {
    Q_OBJECT
private slots:
    void loadedAtCreation();
    void messageBoxButtons_data();
    void messageBoxButtons();
    void fileDialog();
    void printDialogs();
};

// Checks what the other slots rely on: the translation file is installed, the system locale is not
// Chinese (so any Chinese text must come from the loaded translations), and both translators were
// in place once the application existed.
void TestQtTexts::loadedAtCreation()
{
    QVERIFY2(QFileInfo::exists(qttexts::translationsDirectory() + QStringLiteral("/qtbase_zh_CN.qm")),
             "scripts/setup installs Qt's translations (qt6-translations-l10n)");
    QVERIFY(QLocale::system().language() != QLocale::Chinese);
    // Loaded once, by the application's creation: Qt's own translation and
    // the few texts it lacks.
    QCOMPARE(QApplication::instance()->findChildren<QTranslator *>().size(), 2);
    // The default QLocale, unlike the system one checked above, is Chinese; main forces the system
    // locale to English through the environment.
    QCOMPARE(QLocale().language(), QLocale::Chinese);
}

void TestQtTexts::messageBoxButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("Yes") << int(QMessageBox::Yes);
    QTest::newRow("No") << int(QMessageBox::No);
    QTest::newRow("OK") << int(QMessageBox::Ok);
    QTest::newRow("Cancel") << int(QMessageBox::Cancel);
    QTest::newRow("Save") << int(QMessageBox::Save);
    QTest::newRow("Close") << int(QMessageBox::Close);
}

// The box is given only the row's standard button, so button() finds exactly that one; for example
// the row "Save" reads the text Qt put on QMessageBox::Save.
void TestQtTexts::messageBoxButtons()
{
    QFETCH(int, button);
    QMessageBox box(QMessageBox::Question, QStringLiteral("提问"), QStringLiteral("你确定吗?"),
                    QMessageBox::StandardButton(button));
    const QString text = box.button(QMessageBox::StandardButton(button))->text();
    QVERIFY2(chinese(text), qPrintable(text));
}

void TestQtTexts::fileDialog()
{
    QFileDialog dialog(nullptr, QStringLiteral("保存为PDF"));
    // Qt's own widget dialog, whose labels are child widgets that findChild can reach by object
    // name; a native dialog offers none.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label, name);
        QVERIFY2(chinese(label->text()), qPrintable(label->text()));
    }
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    // Every button the box holds must read in Chinese, however many accept mode added.
    for (QAbstractButton *b : buttons->buttons())
        QVERIFY2(chinese(b->text()), qPrintable(b->text()));
    // The kinds of the listed entries: a folder's, which Qt's translation
    // lacks, and a file's, named by the locale.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("a.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    // type() names the kind of each entry: the folder first, then the PDF file just written with
    // its header line.
    QAbstractFileIconProvider kinds;
    for (const QString &path : {dir.path(), pdf}) {
        const QString kind = kinds.type(QFileInfo(path));
        QVERIFY2(chinese(kind), qPrintable(kind));
    }
}

void TestQtTexts::printDialogs()
{
    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    QVERIFY2(chinese(preview.windowTitle()), qPrintable(preview.windowTitle()));
    int actions = 0;
    for (QAction *a : preview.findChildren<QAction *>()) {
        if (a->text().isEmpty())
            continue;
        ++actions;
        QVERIFY2(chinese(a->text()), qPrintable(a->text()));
    }
    // A lower bound, so the check cannot pass with few or no actions found; empty-text actions,
    // such as separators, were skipped above.
    QVERIFY(actions >= 10);

    QPrintDialog print(&printer);
    QVERIFY2(chinese(print.windowTitle()), qPrintable(print.windowTitle()));
}

int main(int argc, char **argv)
{
    // A machine set up in English.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    // LANGUAGE is set as well, so no language list from the environment names Chinese either.
    qputenv("LANGUAGE", "en_US");
    // Called before QApplication exists, the order both programs use; loadedAtCreation then counts
    // the translators the application's creation installed.
    qttexts::useChinese();
    QApplication app(argc, argv);
    TestQtTexts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_qttexts.moc"
