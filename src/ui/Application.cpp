/*
 * Sets up the application object, turns exceptions from event handlers into error messages, and
 * builds and frees the program-wide objects. CreateForms needs a TApplication first, and
 * DestroyForms undoes it after the event loop.
 */
#include "ui/Application.h"

#include "engine/uGlobal.h"
#include "engine/uWork.h"
#include "filters/uFilters.h"
#include "settings/uSettings.h"
#include "ui/Icons.h"
#include "ui/Prompts.h"
#include "ui/fAbout.h"
#include "ui/fLog.h"
#include "ui/fMain.h"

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
        // Every event passes here, so an exception stops at this point instead of unwinding
        // through Qt's event loop.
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
    // The settings dialog is created here.
    AboutForm = new TAboutForm(MainForm);
    LogForm = new TLogForm(MainForm);
    // The filters dialog is created here; it reads filters.xml when created.
    QString Error;
    QStringList Warnings;
    if (!Filters->LoadFromFile(&Error, &Warnings))
        Prompts::ShowError(MainForm, Error);
    for (const QString &Warning : std::as_const(Warnings))
        Log(Warning);
}

void DestroyForms()
{
    // Windows made with MainForm as parent go before it: a Qt parent deletes its remaining
    // children, and these would then be deleted twice.
    delete LogForm;
    delete AboutForm;
    delete MainForm;
    // The program-wide objects outlive the windows.
    delete Settings;
    Settings = nullptr;
    delete Work;
    Work = nullptr;
    delete Filters;
    Filters = nullptr;
}
