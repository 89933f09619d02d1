#include "gui/Application.h"

#include "core/scan/uWork.h"
#include "gui/fFilters.h"
#include "core/filters/uFilters.h"
#include "gui/fSettings.h"
#include "core/settings/uSettings.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/fAbout.h"
#include "gui/fLog.h"
#include "gui/fMain.h"

#include <exception>

TApplication::TApplication(int &Argc, char **Argv) : QApplication(Argc, Argv)
{
    setApplicationName(QStringLiteral("Vexlune"));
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

void CreateForms()
{
    TLogForm::KeepEarlyLines();
    MainForm = new TMainForm;
    SettingsForm = new TSettingsForm(Settings, MainForm);
    AboutForm = new TAboutForm(MainForm);
    LogForm = new TLogForm(MainForm);
    // Reads filters.xml; a file it cannot read leaves the lists empty.
    FiltersForm = new TFiltersForm(Filters, &Work->Proxies, MainForm);
}

void DestroyForms()
{
    delete FiltersForm;
    delete LogForm;
    delete AboutForm;
    delete SettingsForm;
    delete MainForm;
    // The program-wide objects outlive the windows.
    delete Settings;
    Settings = nullptr;
    delete Work;
    Work = nullptr;
    delete Filters;
    Filters = nullptr;
}
