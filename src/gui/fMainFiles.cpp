// The main window's handling of the sources list as a file: New list, the
// unsaved-changes question, the title, recent lists, drops from other
// programs, the empty tree's hint and the extra scan shortcuts.

#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/WindowKit.h"
#include "gui/fMain.h"
#include "platform/Text.h"
#include "platform/Version.h"
#include "ui_fMain.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QUrl>

namespace {

QString RecentListsKey()
{
    return QStringLiteral("Files/RecentLists");
}

QString Native(const QString &FileName)
{
    return QDir::toNativeSeparators(FileName);
}

QString KeyText(const QAction *Action)
{
    return Action->shortcut().toString(QKeySequence::NativeText);
}

// Esc in the search field clears the search; in an empty field it stops
// the scan as it does everywhere else in the window.
class TEscClearsSearch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        auto *Edit = qobject_cast<QLineEdit *>(Watched);
        if (!Edit ||
            (Event->type() != QEvent::ShortcutOverride && Event->type() != QEvent::KeyPress))
            return false;
        auto *Key = static_cast<QKeyEvent *>(Event);
        if (Key->key() != Qt::Key_Escape || Key->modifiers() != Qt::NoModifier ||
            Edit->text().isEmpty())
            return false;
        if (Event->type() == QEvent::KeyPress)
            Edit->clear();
        Event->accept();
        return true;
    }
};

} // namespace

void TMainForm::SetupFiles()
{
    ui->actnFileNew->setIcon(Icons::NewListImage());
    connect(ui->actnFileNew, &QAction::triggered, this, &TMainForm::actnFileNewExecute);

    // Desktop habits beside the given shortcuts.
    ui->actnScanChecked->setShortcuts(ui->actnScanChecked->shortcuts() << QKeySequence(Qt::Key_F5));
    ui->actnScanStop->setShortcuts(ui->actnScanStop->shortcuts() << QKeySequence(Qt::Key_Escape));
    ui->edtFilterSearch->installEventFilter(new TEscClearsSearch(this));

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
    if (Paused == FTitlePaused)
        return;
    FTitlePaused = Paused;
    UpdateTitle();
}

// ---------------------------------------------------------------- saving

bool TMainForm::QuerySaveList()
{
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
    if (Answer != QMessageBox::Save)
        return false;
    return SaveList(false);
}

bool TMainForm::SaveList(bool Choose)
{
    QString FileName = Work->Sources.ListFileName();
    if (Choose || FileName.isEmpty()) {
        if (!FileName.isEmpty())
            FSaveDialog->selectFile(FileName);
        FileName = Prompts::ChooseFile(FSaveDialog);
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
    RememberList(FileName);
    return true;
}

void TMainForm::actnFileNewExecute()
{
    if (!Work->IsIdle() || !QuerySaveList())
        return;
    Work->Sources.Clear();
    UpdateSourceActions();
}

// ---------------------------------------------------------------- opening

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

void TMainForm::RememberList(const QString &FileName)
{
    const QString Path = QFileInfo(FileName).absoluteFilePath();
    FRecentLists.removeAll(Path);
    FRecentLists.prepend(Path);
    while (FRecentLists.size() > MaxRecentLists)
        FRecentLists.removeLast();
    WindowState()->setValue(RecentListsKey(), FRecentLists);
    UpdateRecentMenu();
}

void TMainForm::ForgetList(const QString &FileName)
{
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
        Action->setEnabled(ui->actnFileOpen->isEnabled());
    }
    FRecentSeparator->setVisible(!FRecentLists.isEmpty());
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
    OpenList(FileName);
}

void TMainForm::ReopenLastList()
{
    if (!Settings->ViewReopenList || FRecentLists.isEmpty())
        return;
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
        const QString Source = StripUrl(Text);
        Section->AddUrl(Source, Source, true);
        Added = true;
    }
    if (!Skipped.isEmpty())
        Work->Log(tr("Not added from the drop, neither an existing file nor a web address "
                     "by the address rule: %1")
                      .arg(Skipped.join(QStringLiteral(", "))));
    if (Added && Section != Work->Sources.Root())
        ui->vstSources->expand(SourcesModel()->IndexOf(Section));
    UpdateSourceActions();
}
