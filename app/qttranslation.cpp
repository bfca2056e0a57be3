#include "app/qttranslation.h"

#include "app/qtmissingtexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ostrel {
namespace {

const QString kQtCatalog = QStringLiteral("qtbase");
// The interface is Chinese whatever the system's language, so Qt's texts are too.
const QLocale kLanguage(QLocale::Chinese, QLocale::China);

} // namespace

QStringList qtTranslationDirs(const QString &programDir)
{
    const QDir program(programDir);
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            program.filePath(QStringLiteral("translations")), program.path()};
}

QString installQtTranslation(const QString &programDir)
{
    QString loaded;
    for (const QString &dir : qtTranslationDirs(programDir)) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(kLanguage, kQtCatalog, QStringLiteral("_"), dir)
            && QCoreApplication::installTranslator(translator)) {
            loaded = translator->filePath();
            break;
        }
        delete translator;
    }
    // After Qt's, so that it is asked first; with or without Qt's catalogue.
    QCoreApplication::installTranslator(new QtMissingTexts(QCoreApplication::instance()));
    QCoreApplication::instance()->installEventFilter(
        new FileDialogSizes(QCoreApplication::instance()));
    return loaded;
}

} // namespace ostrel
