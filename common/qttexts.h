#pragma once
// Qt's own texts (the standard buttons "Yes", "No", "OK", the file, print and
// print preview dialogs) in Chinese, whatever the machine's locale: both
// programs speak Chinese only, and their own texts are written in it.
#include <QString>

namespace qttexts {

// Where Qt's translation files are looked for (Debian's qt6-translations-l10n
// puts them there).
QString translationsDirectory();

// Loads Qt's zh_CN translation into the running application, with the few
// texts it lacks, and makes Chinese the default locale (for the names Qt
// takes from it: months, week days, kinds of files); false, with a warning
// on standard error, when the application object does not exist yet or the
// translation file is missing.
bool loadChinese();

// Makes every application object of the program load it: the current one at
// once, and any made later as it is created. Call first thing in main().
void useChinese();

} // namespace qttexts
