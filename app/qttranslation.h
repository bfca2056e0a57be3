#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

// Where Qt's own Chinese texts are looked for, first first: the system's Qt translations (on
// Linux, Debian's qt6-translations-l10n), then translations/ beside the program and the
// program's folder itself (the Windows zip and installer).
QStringList qtTranslationDirs(const QString &programDir);

// Loads Qt's own texts (the line edit's menu, the file dialog, the standard buttons) in
// Chinese, to sit beside the program's, and the program's own table of what that catalogue
// lacks, with the file dialog's sizes in Chinese units. Returns the file of Qt's loaded, or
// empty when none was found; Qt's texts then stay in English but for the table's, and nothing
// else changes.
QString installQtTranslation(const QString &programDir);

} // namespace ostrel
