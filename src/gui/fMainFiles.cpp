// The main window's handling of the sources list as a file: New list, Open,
// Save, Import and Export, the unsaved-changes question, the title, recent
// lists, drops from other programs, the empty tree's hint and the extra scan
// shortcuts.

#include "core/AppCore.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/WindowKit.h"
#include "gui/fMain.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Version.h"
#include "ui_fMain.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QUrl>

namespace {

// The one key shared by SetupFiles, which reads the list, and by RememberList and ForgetList,
// which write it. Changing it would lose the lists users already have stored.
QString RecentListsKey()
{
    return QStringLiteral("Files/RecentLists");
}

// For text shown to the user only; paths are stored and compared in Qt's form with forward
// slashes.
QString Native(const QString &FileName)
{
    return QDir::toNativeSeparators(FileName);
}

// Gives the action's first shortcut in the platform's notation, or an empty text when it has none.
QString KeyText(const QAction *Action)
{
    return Action->shortcut().toString(QKeySequence::NativeText);
}

} // namespace

void TMainForm::SetupFiles()
{
    ui->actnFileNew->setIcon(Icons::NewListImage());

    // Desktop habits beside the given shortcuts.
    ui->actnScanChecked->setShortcuts(ui->actnScanChecked->shortcuts() << QKeySequence(Qt::Key_F5));
    ui->actnScanStop->setShortcuts(ui->actnScanStop->shortcuts() << QKeySequence(Qt::Key_Escape));

    // Recent lists go between Export and Exit.
    QMenu *File = ui->mnFile;
    for (int I = 0; I < MaxRecentLists; ++I) {
        auto *Action = new QAction(this);
        Action->setObjectName(QStringLiteral("actnFileRecent%1").arg(I + 1));
        Action->setVisible(false);
        connect(Action, &QAction::triggered, this,
                [this, Action] { OpenRecentList(Action->data().toString()); });
        File->insertAction(ui->actnFileExit, Action);
        FRecentActions.append(Action);
    }
    FRecentSeparator = File->insertSeparator(ui->actnFileExit);
    const QStringList Stored = WindowState()->value(RecentListsKey()).toStringList();
    for (const QString &Name : Stored)
        if (!Name.isEmpty() && !FRecentLists.contains(Name) && FRecentLists.size() < MaxRecentLists)
            FRecentLists.append(Name);
    UpdateRecentMenu();

    TSourcesTreeView *Sources = ui->vstSources;
    Sources->AcceptsOuterDrops = [this] { return Work->IsIdle(); };
    connect(Sources, &TSourcesTreeView::OuterDrop, this, &TMainForm::vstSourcesOuterDrop);
    Sources->SetEmptyHint(EmptyTreeHint());

    connect(&Work->Sources, &TSources::ListChanged, this, &TMainForm::UpdateTitle);
    UpdateTitle();
}

QString TMainForm::EmptyTreeHint() const
{
    return tr("No sources yet.\n\n"
              "Add a web address: Sources, Add url (%1)\n"
              "Add a file: Sources, Add file (%2)\n"
              "Open a list: File, Open (%3)\n\n"
              "Files and web addresses can also be dropped here.")
        .arg(KeyText(ui->actnSourcesAddUrl), KeyText(ui->actnSourcesAddFile),
             KeyText(ui->actnFileOpen));
}

// ---------------------------------------------------------------- title

void TMainForm::UpdateTitle()
{
    // The program's part stays last: the desktop adds it to a title that
    // does not end with it.
    QString Title = tr("Vexlune %1").arg(ProgramVersion());
    const QString &FileName = Work->Sources.ListFileName();
    const bool Modified = Work->Sources.Modified();
    // An unnamed, unchanged list shows the program's part alone. A changed one gets the [*] mark
    // even without a name, as setWindowModified needs it to show the change. A paused scan with
    // a.vxs open reads "Paused - a.vxs[*] - Vexlune" and the version.
    if (!FileName.isEmpty() || Modified)
        Title =
            tr("%1[*] - %2")
                .arg(FileName.isEmpty() ? tr("Untitled") : QFileInfo(FileName).fileName(), Title);
    if (FTitlePaused)
        Title = tr("Paused - %1").arg(Title);
    setWindowTitle(Title);
    setWindowModified(Modified);
}

void TMainForm::ShowPausedInTitle(bool Paused)
{
    // Without a change of state there is no need to build the title again.
    if (Paused == FTitlePaused)
        return;
    FTitlePaused = Paused;
    UpdateTitle();
}

// ---------------------------------------------------------------- saving

bool TMainForm::QuerySaveList()
{
    // True means that the caller may go on and drop the tree's contents.
    if (!Work->Sources.Modified())
        return true;
    const QString &FileName = Work->Sources.ListFileName();
    const QString Text =
        FileName.isEmpty() ? tr("The sources list has changes that are not saved.\n\nSave them?")
                           : tr("The sources list %1 has changes that are not saved.\n\nSave them?")
                                 .arg(Native(FileName));
    const auto Answer = Prompts::Ask(this, QMessageBox::Question, tr("Unsaved changes"), Text,
                                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                     QMessageBox::Save);
    if (Answer == QMessageBox::Discard)
        return true;
    // Cancel, and whatever else is not Save, counts as a refusal.
    if (Answer != QMessageBox::Save)
        return false;
    return SaveList(false);
}

bool TMainForm::QuerySaveProxies()
{
    const TProxies &Proxies = Work->Proxies;
    if (!Proxies.Unsaved() || Proxies.Count() == 0)
        return true;
    qsizetype Checked = 0;
    for (const TProxyData *P : Proxies.Proxies())
        Checked += Proxies.Verdict(P) != nullptr;
    const QString Count = tr("%n proxies", nullptr, int(Proxies.Count()));
    const QString Text =
        Checked > 0 ? tr("The list holds %1, %2 of them checked, that are not saved.\n\nSave them?")
                          .arg(Count, QString::number(Checked))
                    : tr("The list holds %1 that are not saved.\n\nSave them?").arg(Count);
    const auto Answer = Prompts::Ask(this, QMessageBox::Question, tr("Unsaved proxies"), Text,
                                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                     QMessageBox::Save);
    if (Answer == QMessageBox::Discard)
        return true;
    if (Answer != QMessageBox::Save)
        return false;
    return ExportProxies(emShown);
}

bool TMainForm::SaveList(bool Choose)
{
    QString FileName = Work->Sources.ListFileName();
    if (Choose || FileName.isEmpty()) {
        if (!FileName.isEmpty())
            FSaveDialog->selectFile(FileName);
        FileName = Prompts::ChooseFile(FSaveDialog);
        // The dialog was cancelled: nothing is written and the caller learns that nothing was
        // saved.
        if (FileName.isEmpty())
            return false;
    }
    QString Error;
    if (!Work->Sources.SaveList(FileName, &Error)) {
        Prompts::ShowError(
            this, Error.isEmpty()
                      ? tr("The sources list could not be saved to %1.").arg(Native(FileName))
                      : Error);
        return false;
    }
    // Only after a successful save, so a failed one leaves the recent lists as they were.
    RememberList(FileName);
    return true;
}

void TMainForm::actnFileNewExecute()
{
    // A new list starts afresh: without sources and without their proxies.
    if (!Work->IsIdle() || Core.Check.Running() || !QuerySaveList() || !QuerySaveProxies())
        return;
    Work->Sources.Clear();
    Work->Proxies.Remove(Work->Proxies.Proxies());
    Work->Proxies.SetUnsaved(false);
    UpdateActions();
}

// ---------------------------------------------------------------- opening

void TMainForm::actnFileOpenExecute()
{
    if (!Work->IsIdle() || !QuerySaveList())
        return;
    FOpenDialog->setWindowTitle(tr("Open list"));
    const QString FileName = Prompts::ChooseFile(FOpenDialog);
    if (!FileName.isEmpty())
        ReplaceList(FileName);
}

void TMainForm::actnFileAddListExecute()
{
    FOpenDialog->setWindowTitle(tr("Add list"));
    const QString FileName = Prompts::ChooseFile(FOpenDialog);
    if (!FileName.isEmpty())
        OpenList(FileName);
}

void TMainForm::actnFileSaveExecute()
{
    SaveList(false);
}

void TMainForm::actnFileSaveAsExecute()
{
    SaveList(true);
}

void TMainForm::actnFileImportExecute()
{
    const QString FileName = Prompts::ChooseFile(FImportDialog);
    if (FileName.isEmpty())
        return;
    // A list of proxies taken for a list of sources would have a scan
    // contact every proxy in it.
    if (TSources::IsProxyListFile(FileName) &&
        Prompts::Ask(this, QMessageBox::Question, tr("Import confirmation"),
                     tr("Every line of %1 is a bare host:port: it lists proxies, not sources. "
                        "A scan would contact each of these proxies as a web page.\n\n"
                        "Import it as a sources list anyway?")
                         .arg(FileName),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Into the section the user is in: the focused one, or the focused item's.
    TSourceSection *Target = Work->Sources.Root();
    if (TSourceData *Item = ItemOfNode(ui->vstSources->currentIndex()); Item && Item->HasNode())
        Target = Item->IsSection() ? static_cast<TSourceSection *>(Item) : Item->Parent();
    QString Error;
    TImportReport Report;
    const bool Imported = Work->Sources.ImportFromFile(FileName, &Error, {}, &Report, Target, true);
    ReportFailure(Imported, Error);
    if (!Imported)
        return;
    if (Target != Work->Sources.Root())
        ui->vstSources->expand(FSourcesModel->IndexOf(Target));
    if (Report.DuplicateCount > 0)
        Log(tr("%n line(s) of '%1' skipped, being sources the tree holds already", nullptr,
               int(Report.DuplicateCount))
                .arg(FileName));
    LogImportReport(FileName, Report);
}

void TMainForm::LogImportReport(const QString &FileName, const TImportReport &Report)
{
    if (Report.SkippedCount == 0)
        return;
    const QString Count = QString::number(Report.SkippedCount);
    Log(Report.SkippedCount > TImportReport::MaxListed
            ? tr("Lines of '%1' skipped, being neither web addresses nor existing files: %2; "
                 "the first %3 follow")
                  .arg(FileName, Count, QString::number(TImportReport::MaxListed))
            : tr("Lines of '%1' skipped, being neither web addresses nor existing files: %2")
                  .arg(FileName, Count));
    for (const TImportReport::TSkipped &Skipped : Report.Skipped) {
        // A line of a binary file could fill the log window on its own.
        constexpr qsizetype Longest = 120;
        QString Shown = Skipped.Text.size() > Longest ? Skipped.Text.first(Longest) + QChar(0x2026)
                                                      : Skipped.Text;
        for (QChar &C : Shown)
            if (C.category() == QChar::Other_Control)
                C = QChar::ReplacementCharacter;
        Log(tr("Line %1 skipped, \"%2\": %3").arg(Skipped.Line).arg(Shown, Skipped.Reason));
    }
}

void TMainForm::actnFileExportExecute()
{
    const QString FileName = Prompts::ChooseFile(FExportDialog);
    if (FileName.isEmpty())
        return;
    QString Error;
    ReportFailure(Work->Sources.ExportToFile(FileName, &Error), Error);
}

void TMainForm::OpenList(const QString &FileName)
{
    QString Error;
    const bool Loaded = Work->Sources.LoadFromFile(FileName, &Error);
    // A file that cannot be read or is no XML at all is a failure to show; a
    // well-formed file that is no sources list only goes to the log.
    if (!Error.isEmpty()) {
        Prompts::ShowError(this, Error);
        return;
    }
    Work->Log(Loaded ? tr("File '%1' added to the sources-list").arg(FileName)
                     : tr("File '%1' is not valid sources-list").arg(FileName));
    if (Loaded)
        RememberList(FileName);
}

void TMainForm::OpenFromOutside(const QStringList &Files)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    bool First = true;
    for (const QString &FileName : Files) {
        if (!QFileInfo(FileName).isFile() || !TSources::IsSourcesListFile(FileName)) {
            Work->Log(tr("'%1' is no sources list; it was not opened").arg(FileName));
            continue;
        }
        if (!Work->IsIdle()) {
            Work->Log(tr("'%1' was not opened: a scan is running").arg(FileName));
            continue;
        }
        if (!First) {
            OpenList(FileName);
            continue;
        }
        if (!QuerySaveList())
            return;
        ReplaceList(FileName);
        First = false;
    }
}

void TMainForm::ReplaceList(const QString &FileName)
{
    // The changes were saved or given up by now (QuerySaveList).
    QString Error;
    const bool Loaded = Work->Sources.ReplaceFromFile(FileName, &Error);
    if (!Error.isEmpty()) {
        Prompts::ShowError(this, Error);
        return;
    }
    Work->Log(Loaded ? tr("File '%1' opened as the sources-list").arg(FileName)
                     : tr("File '%1' is not valid sources-list").arg(FileName));
    if (Loaded)
        RememberList(FileName);
    UpdateActions();
}

void TMainForm::RememberList(const QString &FileName)
{
    // An absolute path makes one entry of a file that is named once relatively and once in full.
    const QString Path = QFileInfo(FileName).absoluteFilePath();
    // Removing before prepending moves a known list to the front instead of repeating it: a, b, c
    // becomes c, a, b when c is opened. A ninth list pushes out the oldest.
    FRecentLists.removeAll(Path);
    FRecentLists.prepend(Path);
    while (FRecentLists.size() > MaxRecentLists)
        FRecentLists.removeLast();
    WindowState()->setValue(RecentListsKey(), FRecentLists);
    UpdateRecentMenu();
}

void TMainForm::ForgetList(const QString &FileName)
{
    // FileName must be spelled as it is stored, since it is not made absolute here; the callers
    // pass an entry taken from the list itself.
    FRecentLists.removeAll(FileName);
    WindowState()->setValue(RecentListsKey(), FRecentLists);
    UpdateRecentMenu();
}

void TMainForm::UpdateRecentMenu()
{
    const int Room = fontMetrics().averageCharWidth() * 60;
    for (int I = 0; I < FRecentActions.size(); ++I) {
        QAction *Action = FRecentActions[I];
        const bool Used = I < FRecentLists.size();
        Action->setVisible(Used);
        if (!Used)
            continue;
        const QString Path = Native(FRecentLists[I]);
        const QString Shown = fontMetrics().elidedText(Path, Qt::ElideMiddle, Room);
        Action->setText(QStringLiteral("&%1 %2").arg(
            QString::number(I + 1), QString(Shown).replace(u'&', QStringLiteral("&&"))));
        Action->setToolTip(Path);
        Action->setStatusTip(Path);
        Action->setData(FRecentLists[I]);
    }
    FRecentSeparator->setVisible(!FRecentLists.isEmpty());
    UpdateActions();
}

void TMainForm::OpenRecentList(const QString &FileName)
{
    if (!Work->IsIdle() || FileName.isEmpty())
        return;
    if (!QFileInfo(FileName).isFile()) {
        ForgetList(FileName);
        Prompts::ShowWarning(this, tr("Vexlune"),
                             tr("The sources list %1 no longer exists. It was removed from the "
                                "recent lists.")
                                 .arg(Native(FileName)));
        return;
    }
    if (QuerySaveList())
        ReplaceList(FileName);
}

void TMainForm::ReopenLastList()
{
    if (!Settings->ViewReopenList || FRecentLists.isEmpty())
        return;
    // A copy, because ForgetList and RememberList change the list this entry sits in while the
    // name is still in use.
    const QString FileName = FRecentLists.constFirst();
    if (!QFileInfo(FileName).isFile()) {
        Work->Log(tr("The last sources list %1 no longer exists. It was removed from the recent "
                     "lists.")
                      .arg(Native(FileName)));
        ForgetList(FileName);
        return;
    }
    OpenList(FileName);
}

// ---------------------------------------------------------------- drops

void TMainForm::vstSourcesOuterDrop(const QList<QUrl> &Urls, const QModelIndex &Node)
{
    // A scan may have started between the drop and now.
    if (!Work->IsIdle())
        return;
    TSourceSection *Section = Work->Sources.Root();
    if (TSourceData *Item = ItemOfNode(Node); Item && Item->HasNode())
        Section = Item->IsSection() ? static_cast<TSourceSection *>(Item) : Item->Parent();
    QStringList Skipped;
    bool Added = false;
    for (const QUrl &Url : Urls) {
        if (Url.isLocalFile()) {
            const QString FileName = Url.toLocalFile();
            // A sources list joins the tree as Open adds it.
            if (FileName.endsWith(QLatin1String(".vxs"), Qt::CaseInsensitive)) {
                OpenList(FileName);
                continue;
            }
            const QFileInfo Info(FileName);
            if (!Info.isFile()) {
                Skipped << Native(FileName);
                continue;
            }
            Section->AddFile(Info.fileName(), FileName, true);
            Added = true;
            continue;
        }
        const QString Text = Url.toString();
        if (!IsValidUrl(Text)) {
            Skipped << Text;
            continue;
        }
        const QString Source = UrlToSource(Text);
        Section->AddUrl(Source, Source, true);
        Added = true;
    }
    if (!Skipped.isEmpty())
        Work->Log(tr("Not added from the drop, neither an existing file nor a web address "
                     "by the address rule: %1")
                      .arg(Skipped.join(QStringLiteral(", "))));
    if (Added && Section != Work->Sources.Root())
        ui->vstSources->expand(FSourcesModel->IndexOf(Section));
    UpdateActions();
}
