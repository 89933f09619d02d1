// The main window's commands that show the program's other windows: the
// log window, the settings dialog, the about box and the filters dialog.

#include "core/AppCore.h"
#include "core/filters/CountryDatabase.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "gui/Prompts.h"
#include "gui/fAbout.h"
#include "gui/fFilters.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "gui/fMainPlacement.h"
#include "gui/fSettings.h"
#include "platform/AppDir.h"
#include "ui_fMain.h"

#include <QAction>
#include <QDir>

void TMainForm::actnSettingsLogExecute()
{
    // The action has already flipped its check mark.
    const bool Show = ui->actnSettingsLog->isChecked();
    QString Error;
    bool Kept = false;
    if (!Settings->SaveViewLogShow(Show, &Error, &Kept))
        Prompts::ShowError(this, Error);
    // A file that could not be read stays as it is, so the user's values in
    // it survive; the Settings dialog is the one way to replace it.
    if (Kept && !FLogStateNotSavedSaid) {
        FLogStateNotSavedSaid = true;
        const QString Text =
            tr("%1 could not be read, so whether the log is shown is not saved. The file is "
               "left as it is until you save the settings.")
                .arg(QDir::toNativeSeparators(Settings->FileName));
        Work->Log(Text);
        Prompts::ShowWarning(this, tr("Vexlune"), Text);
    }
    if (!FLogForm)
        return;
    if (!Show) {
        FLogForm->hide();
        return;
    }
    FLogForm->show();
    FPlacement->DockLogWindow(true, true);
    activateWindow();
}

void TMainForm::actnSettingsPreferencesExecute()
{
    if (!FSettingsForm)
        return;
    const QString CountryFile = Settings->CountryFile;
    const bool Countries = Settings->ProxiesCountriesGet;
    const bool Confirmed = FSettingsForm->exec() == QDialog::Accepted;
    Prompts::GiveBackFocus(FSettingsForm.get());
    // Another country database, or countries from now on: the rows follow.
    if (Confirmed && Settings->ProxiesCountriesGet &&
        (!Countries || Settings->CountryFile != CountryFile))
        RefreshCountries();
    // The Log command shows what the settings hold.
    if (Confirmed && ui->actnSettingsLog->isChecked() != Settings->ViewLogShow)
        ui->actnSettingsLog->trigger();
    ui->actnCheckAfterScan->setChecked(Settings->CheckAfterScan);
    UpdateColumns();
}

void TMainForm::RefreshCountries()
{
    if (!Settings->ProxiesCountriesGet || Work->Proxies.Count() == 0)
        return;
    Core.Countries.Start(Settings->CountryFile, AppDir());
}

void TMainForm::actnHelpAboutExecute()
{
    if (!FAboutForm)
        return;
    // The database a scan would use now, by the scan's own rule.
    const TCountryDatabaseFound Found = FindCountryDatabase(Settings->CountryFile, AppDir());
    if (Found.Database)
        FAboutForm->ShowCountryData(CountryDatabaseName(*Found.Database),
                                    Found.Database->FileName(),
                                    CountryDatabaseBuildDate(*Found.Database));
    else
        FAboutForm->ShowCountryData(QString(), QString(), QString());
    FAboutForm->exec();
    Prompts::GiveBackFocus(FAboutForm.get());
}

void TMainForm::actnProxiesFiltersExecute()
{
    // OK re-applies the filters to every stored proxy.
    if (FFiltersForm) {
        FFiltersForm->exec();
        Prompts::GiveBackFocus(FFiltersForm.get());
    }
    UpdateActiveFilters();
}
