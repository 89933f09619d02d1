// The main window following the scan: the scan commands, the controller's
// events and the root section's counters, the progress bar, the paused look
// the scan's end and the connection probe's failure.

#include "core/AppCore.h"
#include "core/scan/uWork.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/fMain.h"
#include "gui/fMainStatusBar.h"
#include "gui/fSettings.h"
#include "platform/Log.h"
#include "ui_fMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>

void TMainForm::actnScanCheckedExecute()
{
    Work->StartScan(smChecked, saFetch | saParse);
}

void TMainForm::actnScanSelectedExecute()
{
    Work->StartScan(smSelected, saFetch | saParse);
}

void TMainForm::actnScanPauseExecute()
{
    if (Work->InState(wsPaused))
        Work->ResumeScan();
    else
        Work->PauseScan();
}

void TMainForm::actnScanStopExecute()
{
    Work->StopScan();
}

void TMainForm::RootCounterChanged(TSectionCounter Counter, qint32 Value)
{
    FStatusBar->ShowCounter(Counter, Value);
    switch (Counter) {
    case cTotal:
    case cChecked:
    case cSelected:
        UpdateActions();
        break;
    case cScanned: {
        const qint32 ForScan = Work->Sources.Root()->Counters()->ForScan();
        // Before anything is queued there is nothing to show.
        ShowProgress(ForScan > 0 ? int(double(Value) / ForScan * 100) : 0);
        break;
    }
    default:
        break;
    }
}

void TMainForm::ShowProgress(int Percent)
{
    // A progress bar paints at once when its value moves, and with it
    // whatever else of the window waits to be painted: once per source in a
    // scan. Its update waits for the event loop like any other.
    QProgressBar *Bar = ui->prgrssbrProgress;
    Bar->setUpdatesEnabled(false);
    Bar->setValue(qBound(0, Percent, 100));
    Bar->setUpdatesEnabled(true);
}

void TMainForm::SetPauseLook(bool Paused)
{
    QAction *Pause = ui->actnScanPause;
    Pause->setIcon(Icons::ToolbarImage(Paused ? Icons::tiResumeScan : Icons::tiPauseScan));
    const QString Text = Paused ? tr("Resume scan") : tr("Pause scan");
    Pause->setText(Paused ? tr("&Resume scan") : tr("&Pause scan"));
    Pause->setToolTip(Text);
    Pause->setStatusTip(Text);
    ShowPausedInTitle(Paused);
}

void TMainForm::WorkIdle()
{
    UpdateActions();
    if (FCloseWhenIdle) {
        FCloseWhenIdle = false;
        // From the event loop, after the scan's end event.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void TMainForm::WorkScanStart()
{
    UpdateActions();
    FStatusBar->ShowScanMessage(QString());
    // "New in this scan" starts over.
    Core.Actions.ScanStart();
    FProxiesModel->Refilter();
}

void TMainForm::WorkPause()
{
    SetPauseLook(true);
    FStatusBar->ShowScanMessage(tr("Paused"), true);
}

void TMainForm::WorkResume()
{
    SetPauseLook(false);
    FStatusBar->ShowScanMessage(QString());
}

void TMainForm::WorkStop()
{
    UpdateActions();
    FStatusBar->ShowScanMessage(QString());
}

void TMainForm::WorkScanEnd()
{
    SetPauseLook(false);
    // Also in the log: the message area may be too narrow to show it whole.
    Log(FStatusBar->ShowScanSummary(Work->LastScan(), Work->Sources.QueueCount(),
                                    qsizetype(FProxiesModel->ShownProxies().size())));
    // A scan with network data brings its columns.
    UpdateColumns();
    UpdateActions();
    Core.Actions.CheckAfterScan();
}

void TMainForm::WorkProbeFailed()
{
    // A stop during the probe is the user's own doing.
    if (Work->ProbeStopped())
        return;
    // From the event loop: the probe's end hook is still on the stack here.
    const QString Url = Work->ProbeUrl();
    QMetaObject::invokeMethod(this, [this, Url] { ShowProbeFailure(Url); }, Qt::QueuedConnection);
}

void TMainForm::ShowProbeFailure(const QString &Url)
{
    // Named as the Settings dialog names it, so the user finds it there.
    QString Option = tr("Check internet connection");
    QString Group = tr("Internet");
    QPointer<QAbstractButton> Check;
    if (FSettingsForm) {
        Check = FSettingsForm->findChild<QAbstractButton *>(
            QStringLiteral("chkbxInetCheckConnection"));
        if (Check)
            Option = Check->text().remove(u'&');
        if (const auto *Frame = FSettingsForm->findChild<QGroupBox *>(QStringLiteral("grpbxInet")))
            Group = Frame->title().remove(u'&');
    }
    const QString Text =
        tr("The internet connection check could not reach\n%1\n\n"
           "The scan did not start, so no source was scanned.\n\n"
           "To scan without this check (offline, or only files), turn off \"%2\" in "
           "Settings (%3).")
            .arg(Url, Option, Group);
    if (Prompts::Offer(this, QMessageBox::Warning, tr("Connection check failed"), Text,
                       tr("Open &Settings..."))) {
        // The option the message names has the keyboard once the dialog shows.
        QMetaObject::invokeMethod(
            this,
            [Check] {
                if (Check)
                    Check->setFocus(Qt::TabFocusReason);
            },
            Qt::QueuedConnection);
        ui->actnSettingsPreferences->trigger();
    }
}

void TMainForm::ProxiesFoundChanged(qint32 Value)
{
    FStatusBar->ShowFound(Value);
}

void TMainForm::ProxiesAllowedChanged(qint32 Value)
{
    FStatusBar->ShowAllowed(Value);
    // The filters were applied again, or rows came.
    UpdateActiveFilters();
    UpdateActions();
}
