#include "gui/Application.h"

#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/Translations.h"

#include <QLocale>

#include <exception>

TApplication::TApplication(int &Argc, char **Argv) : QApplication(Argc, Argv)
{
    setApplicationName(QStringLiteral("Vexlune"));
    // The user's language, as the environment (LANGUAGE, LC_ALL, LANG) names it.
    Translations::Install(*this, QLocale::system());
    Icons::InitTheme();
    setWindowIcon(Icons::ProgramImage());
}

bool TApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception &Failure) {
        Prompts::ShowError(activeWindow(), QString::fromLocal8Bit(Failure.what()));
    } catch (...) {
        Prompts::ShowError(activeWindow(), tr("An unexpected error occurred."));
    }
    return false;
}
