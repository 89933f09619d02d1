#include "gui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {

bool Install(QCoreApplication &App, const QLocale &Locale)
{
    // The program's translations are built into it; Qt's lie where the
    // system's Qt keeps them.
    auto *Program = new QTranslator(&App);
    const bool Found = Program->load(Locale, QStringLiteral("vexlune"), QStringLiteral("_"),
                                     QStringLiteral(":/i18n"));
    if (Found)
        App.installTranslator(Program);
    else
        delete Program;
    auto *Qt = new QTranslator(&App);
    if (Qt->load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        App.installTranslator(Qt);
    else
        delete Qt;
    return Found;
}

} // namespace Translations
