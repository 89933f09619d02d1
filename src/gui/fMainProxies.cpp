// The main window's handlers of the proxies list: saving and copying what it
// shows, removing rows, and checking them.

#include "core/AppCore.h"
#include "core/CheckWork.h"
#include "core/proxies/uProxiesExport.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "gui/Prompts.h"
#include "gui/fMain.h"
#include "gui/fMainStatusBar.h"
#include "ui_fMain.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStatusBar>

bool TMainForm::ExportProxies(TExportMode Mode)
{
    // The rows as the command starts: a scan may add more while the dialog is open.
    const TActions::TSaveRows Rows = Core.Actions.RowsToSave(Mode);
    QFileDialog *Dialog = FProxiesSaveDialog;
    // Choosing a folder leaves the dialog's list of types at "Directories":
    // it opens again on files, in the last file format saved in.
    Dialog->setOption(QFileDialog::ShowDirsOnly, false);
    Dialog->setFileMode(QFileDialog::AnyFile);
    Dialog->setNameFilters(FProxiesSaveFilters);
    Dialog->selectNameFilter(FProxiesSaveFilters.value(FProxiesSaveFilter));
    Dialog->setDefaultSuffix(SaveFilterSuffix(FProxiesSaveFilter));
    Dialog->setWindowTitle(Rows.Filtered ? tr("Save proxies: the %n row(s) the filter shows",
                                              nullptr, int(Rows.Rows.size()))
                                         : tr("Save proxies"));
    const QString FileName = Prompts::ChooseFile(Dialog);
    if (FileName.isEmpty())
        return false;
    QString Error;
    const int Filter = int(Dialog->nameFilters().indexOf(Dialog->selectedNameFilter()));
    if (Filter >= 0 && !SaveFilterIsFolder(Filter))
        FProxiesSaveFilter = Filter;
    if (!Core.Actions.SaveProxies(Rows, FileName, Filter, &Error)) {
        ReportFailure(false, Error);
        return false;
    }
    // Every proxy shown is in the file: nothing of them is lost on closing.
    if (Mode == emShown && !Rows.Filtered)
        Work->Proxies.SetUnsaved(false);
    // What went where, since the dialog's choices are gone once it closes.
    const TSavePlan Plan = SavePlanOf(FileName, Filter, Rows.Filtered);
    const QString Where = QDir::toNativeSeparators(FileName);
    const qsizetype Count = qsizetype(Rows.Rows.size());
    QString Text;
    if (Plan.PerProtocol) {
        Text = tr("Saved %1 in %2, one file per protocol").arg(ProxiesCount(Count), Where);
    } else {
        QString Format;
        switch (Plan.Format) {
        case TListFormat::Csv:
            Format = tr("CSV");
            break;
        case TListFormat::Json:
            Format = tr("JSON");
            break;
        case TListFormat::Url:
            Format = tr("URL lines");
            break;
        case TListFormat::Proxychains:
            Format = tr("a proxychains list");
            break;
        case TListFormat::Pac:
            Format = tr("a PAC file");
            break;
        case TListFormat::Text:
            Format = tr("text, host:port lines");
            break;
        }
        Text = tr("Saved %1 to %2 (%3)").arg(ProxiesCount(Count), Where, Format);
    }
    ShowDone(Text);
    return true;
}

QString TMainForm::ProxiesCount(qsizetype Count)
{
    return Count == 1 ? tr("1 proxy") : tr("%1 proxies").arg(Count);
}

void TMainForm::ShowDone(const QString &Text)
{
    Work->Log(Text);
    ui->sttsbrSources->showMessage(Text, DoneMessageMs);
}

void TMainForm::actnProxiesSaveExecute()
{
    ExportProxies(emShown);
}

void TMainForm::actnProxiesDeleteExecute()
{
    const QList<TProxyData *> Selected = FProxiesModel->SelectedProxies();
    RemoveProxies({Selected.cbegin(), Selected.cend()});
}

void TMainForm::actnProxiesRemoveNotWorkingExecute()
{
    RemoveProxies(Work->Proxies.NotWorking());
}

void TMainForm::actnProxiesClearExecute()
{
    const qsizetype Count = Work->Proxies.Count();
    if (Count == 0)
        return;
    if (Prompts::Ask(this, QMessageBox::Question, tr("Clear list"),
                     tr("Remove all %n proxies from the list?", nullptr, int(Count)),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    RemoveProxies(Work->Proxies.Proxies());
}

void TMainForm::RemoveProxies(const std::vector<TProxyData *> &Proxies)
{
    if (Core.Check.Running() || Proxies.empty())
        return;
    // The store's own order is what it walks: a copy, as it changes.
    const std::vector<TProxyData *> Taken = Proxies;
    const qsizetype Removed = Work->Proxies.Remove(Taken);
    Work->Log(tr("%n proxies removed from the list", nullptr, int(Removed)));
    UpdateShownCount();
    UpdateActions();
}

void TMainForm::actnProxiesSaveSelectedExecute()
{
    ExportProxies(emSelected);
}

void TMainForm::actnProxiesCopyToClipboardExecute()
{
    QString Error;
    QString Text;
    if (Core.Actions.CopyProxies(&Text, &Error)) {
        QGuiApplication::clipboard()->setText(Text);
        ShowDone(tr("Copied %1 to the clipboard (text, host:port lines)")
                     .arg(ProxiesCount(qsizetype(Core.Actions.Rows(emClipboard).size()))));
    } else
        ReportFailure(false, Error);
}

// ---------------------------------------------------------------- checking

void TMainForm::ShowCheckAllText()
{
    // Under a view filter Check all takes only what it lets through: the
    // text says how many, so that no row is skipped unseen.
    QAction *All = ui->actnCheckAll;
    if (!FProxiesModel->ViewFilter().Active()) {
        All->setText(tr("Check &all"));
        All->setToolTip(tr("Check the proxies shown"));
    } else {
        const int Rows = FProxiesModel->rowCount();
        All->setText(Rows == 1 ? tr("Check &all: the one row shown")
                               : tr("Check &all %1 rows shown").arg(Rows));
        All->setToolTip(Rows == 1 ? tr("Check the one row the view filter shows")
                                  : tr("Check the %1 rows the view filter shows").arg(Rows));
    }
    All->setStatusTip(All->toolTip());
}

void TMainForm::actnCheckAllExecute()
{
    // The rows shown: under a filter, the rows it lets through. The
    // action's text and the log say which.
    const std::vector<TProxyData *> Rows = Core.Actions.Rows(emShown);
    if (!Core.Actions.StartCheck(Rows))
        return;
    const qsizetype Left = Work->Proxies.AllowedCount - qsizetype(Rows.size());
    if (FProxiesModel->ViewFilter().Active() && Left > 0)
        Work->Log(tr("Checking the rows shown: %1; the view filter leaves out %2 more")
                      .arg(Rows.size())
                      .arg(Left));
    else
        Work->Log(tr("Checking all rows shown: %1").arg(Rows.size()));
}

void TMainForm::actnCheckSelectedExecute()
{
    Core.Actions.StartCheck(Core.Actions.Rows(emSelected));
}

void TMainForm::actnCheckStopExecute()
{
    // The verdicts received stay; the end comes as Finished.
    Core.Check.Stop();
    UpdateActions();
}

void TMainForm::actnCheckAfterScanExecute()
{
    Settings->CheckAfterScan = ui->actnCheckAfterScan->isChecked();
    // A file that could not be read is left for the user to mend.
    QString Error;
    if (!Settings->Unread() && !Settings->Save(&Error))
        Prompts::ShowError(this, Error);
}

void TMainForm::CheckVerdicts(const std::vector<TProxyData *> &Checked)
{
    const bool First = !FProxiesModel->AnyVerdict();
    FProxiesModel->VerdictsChanged(Checked);
    if (First)
        UpdateColumns();
    UpdateCheckStatus();
}

void TMainForm::CheckFinished(const QString &Error)
{
    FCheckTimer->stop();
    FProxiesModel->VerdictsSettled();
    UpdateColumns();
    ui->vstProxies->horizontalHeader()->setSortIndicator(FProxiesModel->SortColumn(),
                                                         FProxiesModel->SortOrder());
    UpdateCheckStatus();
    UpdateActions();
    UpdateShownCount();
    if (!Error.isEmpty())
        Prompts::ShowError(this, Error);
}

void TMainForm::UpdateCheckStatus()
{
    const TCheckWork::TProgress P = Core.Check.Progress();
    FStatusBar->ShowCheck(P.Checked, P.Working, Core.Check.Running() ? P.InFlight : 0);
    // The bar is the scan's while one runs.
    if (Work->IsIdle() && P.Total > 0)
        ShowProgress(int(double(P.Checked) / double(P.Total) * 100));
}
