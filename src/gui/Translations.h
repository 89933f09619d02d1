#pragma once

class QCoreApplication;
class QLocale;

namespace Translations {

// Installs the program's translation and Qt's own (its dialogs' buttons) for
// the languages Locale asks for; English, or a language without a
// translation, installs none. Returns whether the program's own was found.
bool Install(QCoreApplication &App, const QLocale &Locale);

} // namespace Translations
