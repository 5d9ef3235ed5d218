#include "qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace qttexts {

namespace {

const QString kFile = QStringLiteral("qtbase_zh_CN");

// The few texts of Qt's standard dialogs that Debian's Chinese translation
// leaves out: the kinds the file dialog lists for folders and drives.
class Supplement : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        struct Text {
            const char *context;
            const char *source;
            const char *chinese;
        };
        static const Text texts[] = {
            {"QAbstractFileIconProvider", "Folder", "文件夹"},
            {"QAbstractFileIconProvider", "Drive", "驱动器"},
            {"QAbstractFileIconProvider", "Unknown", "未知"},
        };
        if (!context || !sourceText)
            return {};
        for (const Text &t : texts)
            if (std::strcmp(context, t.context) == 0 && std::strcmp(sourceText, t.source) == 0)
                return QString::fromUtf8(t.chinese);
        return {};
    }
};

// The form qAddPreRoutine takes.
void loadAtCreation()
{
    loadChinese();
}

} // namespace

QString translationsDirectory()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool loadChinese()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Names Qt takes from the locale rather than from a translation (the
    // months and week days of a date picker's calendar, the kinds of files)
    // in Chinese too. The programs format every date and number they show
    // themselves, so nothing else changes with it.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Both owned by the application, so they go with it. Of several
    // translators the one installed last is asked first.
    auto *translator = new QTranslator(app);
    if (!translator->load(kFile, translationsDirectory()) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        std::fprintf(stderr, "%s: Qt's Chinese texts (%s.qm in %s) are missing; "
                             "scripts/setup installs them (qt6-translations-l10n)\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(kFile),
                     qPrintable(translationsDirectory()));
        return false;
    }
    QCoreApplication::installTranslator(new Supplement(app));
    return true;
}

void useChinese()
{
    // Runs at once when the application exists, and at every creation.
    qAddPreRoutine(loadAtCreation);
}

} // namespace qttexts
