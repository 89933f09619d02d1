#include "gui/fMain.h"

#include "core/AppCore.h"
#include "core/CheckWork.h"
#include "core/filters/uFilters.h"
#include "core/proxies/uProxiesExport.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "gui/Icons.h"
#include "gui/Metrics.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/WindowKit.h"
#include "gui/fAbout.h"
#include "gui/fFilters.h"
#include "gui/fLog.h"
#include "gui/fMainColumns.h"
#include "gui/fMainFilterBar.h"
#include "gui/fMainPlacement.h"
#include "gui/fMainStatusBar.h"
#include "gui/fMainWidths.h"
#include "gui/fSettings.h"
#include "gui/fStatistics.h"
#include "platform/AppDir.h"
#include "platform/Version.h"
#include "ui_fMain.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

QFileDialog *NewFileDialog(QWidget *Parent, QFileDialog::AcceptMode Mode, const QString &Title,
                           const QStringList &Filters, const QString &Suffix)
{
    auto *Dialog = new QFileDialog(Parent, Title);
    SetDialogFrame(Dialog);
    Dialog->setAcceptMode(Mode);
    Dialog->setFileMode(Mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    Dialog->setNameFilters(Filters);
    Dialog->setDefaultSuffix(Suffix);
    Dialog->setOption(QFileDialog::ReadOnly, false);
    Dialog->setSizeGripEnabled(true);
    // The completion list of the file name box fills in from a folder read
    // in the background, and may pop up (taking the keyboard) after a typed
    // name has already been accepted: a typed path is taken as typed.
    for (QLineEdit *Edit : Dialog->findChildren<QLineEdit *>())
        Edit->setCompleter(nullptr);
    return Dialog;
}

} // namespace

TMainForm::TMainForm(TAppCore &Core, QWidget *Parent)
    : QMainWindow(Parent), Core(Core), Settings(&Core.Settings), Filters(&Core.Filters),
      Work(&Core.Work), ui(new Ui::TMainForm)
{
    ui->setupUi(this);
    FormCreate();
    FSettingsForm = std::make_unique<TSettingsForm>(Settings, this);
    connect(FSettingsForm.get(), &TSettingsForm::CountryDatabaseUpdated, this,
            &TMainForm::RefreshCountries);
    connect(&Core.Countries, &TCountryRefresh::Finished, this,
            [this](qsizetype Changed, const QString &Error) {
                Work->Log(Error.isEmpty() ? tr("Countries looked up again: %n proxies changed",
                                               nullptr, int(Changed))
                                          : Error);
                UpdateShownCount();
            });
    FAboutForm = std::make_unique<TAboutForm>(this);
    FLogForm = std::make_unique<TLogForm>(Settings, this);
    FPlacement = new TWindowPlacement(this, FLogForm.get());
    // The close box hides the log as the Log command does, which then shows
    // it again with one press.
    connect(FLogForm.get(), &TLogForm::Closed, this, [this] {
        if (ui->actnSettingsLog->isChecked())
            ui->actnSettingsLog->trigger();
    });
    // Reads filters.xml; a file it cannot read leaves the lists empty.
    FFiltersForm = std::make_unique<TFiltersForm>(Filters, &Work->Proxies, this, Settings);
    UpdateActiveFilters();
    ReopenLastList();
    // The last run's proxies come back, unless the user starts empty.
    connect(&Core.Actions, &TActions::LastScanRestored, this, [this](qsizetype Count) {
        if (Count == 0)
            return;
        Work->Log(
            tr("%n proxies of the last scan brought back from the history", nullptr, int(Count)));
        // Their verdicts show as a check's would.
        UpdateColumns();
        UpdateActions();
    });
    if (Settings->ViewRestoreProxies)
        Core.Actions.RestoreLastScan();
    PlaceWindows();
}

TMainForm::~TMainForm()
{
    FStatisticsForm.reset();
    FFiltersForm.reset();
    FLogForm.reset();
    FAboutForm.reset();
    FSettingsForm.reset();
    // The controller and the store outlive the window: nothing may call back.
    Core.History.SetReportNew(false);
    Core.Actions.SetModels(nullptr, nullptr);
    if (Work->Sources.View() == FSourcesModel.get())
        Work->Sources.SetView(nullptr);
    ui->vstSources->setModel(nullptr);
    ui->vstProxies->setModel(nullptr);
}

// ---------------------------------------------------------------- start-up

void TMainForm::FormCreate()
{
    const QString Title = tr("Vexlune %1").arg(ProgramVersion());
    setWindowTitle(Title);
    QGuiApplication::setApplicationDisplayName(Title);
    setWindowIcon(Icons::ProgramImage());

    // A settings file that cannot be read is left as it is: the user may want
    // to mend it by hand, and it is replaced only when the user saves settings.
    const QString &Error = Core.SettingsError;
    const QString &Notice = Core.SettingsNotice;
    if (!Error.isEmpty()) {
        const bool Exists = QFileInfo::exists(Settings->FileName);
        Prompts::ShowWarning(
            this, tr("Vexlune"),
            Exists ? tr("%1\n\nVexlune starts with the default settings and leaves the file as "
                        "it is until you save the settings.")
                         .arg(Error)
                   : tr("%1\n\nVexlune starts with the default settings.").arg(Error));
    }
    if (!Notice.isEmpty())
        Prompts::ShowWarning(this, tr("Vexlune"), Notice);

    SetupActions();
    SetupViews();
    SetupStatusBar();
    SetupFilterBar();
    SetupCheck();
    SetupServe();
    SetupStatistics();
    SetupSourceColumns();

    // The controller and the store outlive the window; these drop with it.
    connect(Work->Sources.Root()->Counters(), &TSectionCounters::CounterChanged, this,
            &TMainForm::RootCounterChanged);
    connect(Work, &TWork::Idle, this, &TMainForm::WorkIdle);
    connect(Work, &TWork::ScanStart, this, &TMainForm::WorkScanStart);
    connect(Work, &TWork::Pause, this, &TMainForm::WorkPause);
    connect(Work, &TWork::Resume, this, &TMainForm::WorkResume);
    connect(Work, &TWork::Stop, this, &TMainForm::WorkStop);
    connect(Work, &TWork::ScanEnd, this, &TMainForm::WorkScanEnd);
    connect(Work, &TWork::ProbeFailed, this, &TMainForm::WorkProbeFailed);
    connect(&Work->Proxies, &TProxies::FoundChanged, this, &TMainForm::ProxiesFoundChanged);
    connect(&Work->Proxies, &TProxies::AllowedChanged, this, &TMainForm::ProxiesAllowedChanged);
    // The controller is born idle: the first enabling of the actions.
    WorkIdle();

    ui->actnSettingsLog->setChecked(Settings->ViewLogShow);
    Closing = false;
    SetupFileDialogs();
    SetupFiles();

    // Designed at 800 by 400 for a small font; placed once the log window
    // exists (PlaceWindows).
    setMinimumSize(TWindowPlacement::MinimumSize());
    resize(Px(800), Px(400));
    ui->vstSources->setFocus();
    UpdateActions();
}

void TMainForm::SetupActions()
{
    const int IconSide = Px(16);
    ui->tlbrMain->setIconSize(QSize(IconSide, IconSide));
    // Every action and its handler, in the order of the action list, the
    // checker's and the history's after it.
    using THandler = void (TMainForm::*)();
    const std::pair<QAction *, THandler> Handlers[] = {
        {ui->actnSettingsLog, &TMainForm::actnSettingsLogExecute},
        {ui->actnSourcesAddSection, &TMainForm::actnSourcesAddSectionExecute},
        {ui->actnSourcesAddUrl, &TMainForm::actnSourcesAddUrlExecute},
        {ui->actnSourcesAddUrls, &TMainForm::actnSourcesAddUrlsExecute},
        {ui->actnSourcesAddFile, &TMainForm::actnSourcesAddFileExecute},
        {ui->actnSourcesAddFiles, &TMainForm::actnSourcesAddFilesExecute},
        {ui->actnSourcesEdit, &TMainForm::actnSourcesEditExecute},
        {ui->actnSourcesDel, &TMainForm::actnSourcesDelExecute},
        {ui->actnFileNew, &TMainForm::actnFileNewExecute},
        {ui->actnFileOpen, &TMainForm::actnFileOpenExecute},
        {ui->actnFileAddList, &TMainForm::actnFileAddListExecute},
        {ui->actnFileSave, &TMainForm::actnFileSaveExecute},
        {ui->actnFileSaveAs, &TMainForm::actnFileSaveAsExecute},
        {ui->actnFileImport, &TMainForm::actnFileImportExecute},
        {ui->actnFileExport, &TMainForm::actnFileExportExecute},
        {ui->actnScanChecked, &TMainForm::actnScanCheckedExecute},
        {ui->actnScanSelected, &TMainForm::actnScanSelectedExecute},
        {ui->actnScanPause, &TMainForm::actnScanPauseExecute},
        {ui->actnScanStop, &TMainForm::actnScanStopExecute},
        {ui->actnSettingsPreferences, &TMainForm::actnSettingsPreferencesExecute},
        {ui->actnHelpAbout, &TMainForm::actnHelpAboutExecute},
        {ui->actnFileExit, &TMainForm::actnFileExitExecute},
        {ui->actnProxiesSave, &TMainForm::actnProxiesSaveExecute},
        {ui->actnProxiesSaveSelected, &TMainForm::actnProxiesSaveSelectedExecute},
        {ui->actnProxiesCopyToClipboard, &TMainForm::actnProxiesCopyToClipboardExecute},
        {ui->actnProxiesFilters, &TMainForm::actnProxiesFiltersExecute},
        {ui->actnCheckAll, &TMainForm::actnCheckAllExecute},
        {ui->actnCheckSelected, &TMainForm::actnCheckSelectedExecute},
        {ui->actnCheckStop, &TMainForm::actnCheckStopExecute},
        {ui->actnCheckAfterScan, &TMainForm::actnCheckAfterScanExecute},
        {ui->actnSourcesSelectWeak, &TMainForm::actnSourcesSelectWeakExecute},
        {ui->actnCheckWorkedBefore, &TMainForm::actnCheckWorkedBeforeExecute},
        {ui->actnProxiesServe, &TMainForm::actnProxiesServeExecute},
        {ui->actnProxiesDelete, &TMainForm::actnProxiesDeleteExecute},
        {ui->actnProxiesRemoveNotWorking, &TMainForm::actnProxiesRemoveNotWorkingExecute},
        {ui->actnProxiesClear, &TMainForm::actnProxiesClearExecute},
    };
    for (const auto &[Action, Handler] : Handlers) {
        Action->setIcon(Icons::ToolbarImage(Action->property("imageIndex").toInt()));
        // Shortcuts work wherever the focus is in the window.
        Action->setShortcutContext(Qt::WindowShortcut);
        addAction(Action);
        connect(Action, &QAction::triggered, this, Handler);
    }
    // Enter on the keypad scans the selection too. Enter scans only from the
    // sources tree: a drop-down, the search field or a button keeps its own.
    ui->actnScanSelected->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    ui->actnScanSelected->setShortcutContext(Qt::WidgetShortcut);
    ui->vstSources->addAction(ui->actnScanSelected);
    // Del deletes what the focused list holds: sources in the tree, proxies
    // in the proxies list.
    ui->actnSourcesDel->setShortcutContext(Qt::WidgetShortcut);
    ui->vstSources->addAction(ui->actnSourcesDel);
    ui->actnProxiesDelete->setShortcutContext(Qt::WidgetShortcut);
    ui->vstProxies->addAction(ui->actnProxiesDelete);
    // Keyboards with media keys pause and stop a scan with them; Ctrl+Break
    // stops it on any keyboard (it comes as Ctrl+Pause, or Ctrl+Cancel on Windows).
    ui->actnScanPause->setShortcuts(
        {QKeySequence(Qt::Key_Pause), QKeySequence(Qt::Key_MediaTogglePlayPause)});
    ui->actnScanStop->setShortcuts({QKeySequence(Qt::Key_MediaStop),
                                    QKeySequence(Qt::CTRL | Qt::Key_Pause),
                                    QKeySequence(Qt::CTRL | Qt::Key_Cancel)});
    // A narrow window folds the tool bar's last buttons behind Qt's own
    // button, which has no name of its own.
    if (auto *More =
            ui->tlbrMain->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        More->setAccessibleName(tr("More tool bar commands"));
}

void TMainForm::SetupViews()
{
    const auto SetupHeader = [this](QAbstractItemView *Tree, QHeaderView *Header) {
        Header->setSectionsClickable(true);
        Header->setSectionsMovable(true);
        Header->setSortIndicatorShown(true);
        Header->setSortIndicator(-1, Qt::AscendingOrder);
        Header->setStretchLastSection(false);
        Header->setSectionResizeMode(QHeaderView::Interactive);
        connect(Header, &QHeaderView::sectionClicked, this,
                [this, Header](int Column) { vstTreesHeaderClick(Header, Column); });
        Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        Tree->setIconSize(QSize(Px(16), Px(16)));
    };

    FSourcesModel = std::make_unique<TSourcesModel>(&Work->Sources);
    TSourcesTreeView *Sources = ui->vstSources;
    QItemSelectionModel *Old = Sources->selectionModel();
    Sources->setModel(FSourcesModel.get());
    Sources->setSelectionModel(FSourcesModel->SelectionModel());
    delete Old;
    std::vector<QIcon> SourceImages;
    for (int I = 0; I < Icons::SourcesImageCount; ++I)
        SourceImages.push_back(Icons::SourcesImage(I));
    Sources->setItemDelegate(new TTreeDelegate(std::move(SourceImages), true, Sources));
    SetupHeader(Sources, Sources->header());
    Sources->header()->resizeSection(TSourcesModel::colSource, Px(250));
    Sources->header()->resizeSection(TSourcesModel::colStatus, Px(100));
    Sources->setDropIndicatorShown(true);
    Sources->setAutoScroll(true);
    connect(Sources, &TSourcesTreeView::MouseDown, this, &TMainForm::vstSourcesMouseDown);
    connect(Sources, &TSourcesTreeView::DblClick, this, &TMainForm::vstSourcesDblClick);
    connect(Sources, &QWidget::customContextMenuRequested, this, [this](const QPoint &Pos) {
        ui->ppmnSources->popup(ui->vstSources->viewport()->mapToGlobal(Pos));
    });
    connect(FSourcesModel->SelectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::vstSourcesNodeSelectionChange);
    connect(FSourcesModel->SelectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMainForm::UpdateActions);

    FProxiesModel = std::make_unique<TProxiesModel>(&Work->Proxies);
    // Batches from many workers into a sorted view of a million rows: merged
    // together a few times a second, so the window keeps answering.
    FProxiesModel->SetDeferredMerge(true);
    TProxiesListView *Proxies = ui->vstProxies;
    Old = Proxies->selectionModel();
    Proxies->setModel(FProxiesModel.get());
    Proxies->setSelectionModel(FProxiesModel->SelectionModel());
    delete Old;
    auto *ProxiesDelegate =
        new TTreeDelegate({Icons::ProxyImage(), Icons::ProxyCredentialsImage()}, false, Proxies);
    // The list frames the whole current row itself.
    ProxiesDelegate->SetCellFocus(false);
    Proxies->setItemDelegate(ProxiesDelegate);
    SetupHeader(Proxies, Proxies->horizontalHeader());
    for (int Column = 0; Column < TProxiesModel::ColumnCount; ++Column)
        if (TProxiesModel::ColumnWidths[Column] > 0)
            Proxies->horizontalHeader()->resizeSection(Column,
                                                       Px(TProxiesModel::ColumnWidths[Column]));
    connect(Proxies, &TProxiesListView::CopyRequested, ui->actnProxiesCopyToClipboard,
            &QAction::trigger);
    connect(Proxies, &QWidget::customContextMenuRequested, this, [this](const QPoint &Pos) {
        ui->ppmnProxies->popup(ui->vstProxies->viewport()->mapToGlobal(Pos));
    });
    connect(FProxiesModel->SelectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::vstProxiesNodeSelectionChange);

    FWidths = new TViewWidths(this, ui->splttrSourcesProxies, ui->vstSources, ui->vstProxies);
    ui->prgrssbrProgress->setFixedHeight(Px(8));
    // It shows no text of its own: a screen reader needs a name for it.
    ui->prgrssbrProgress->setAccessibleName(tr("Progress"));
}

void TMainForm::SetupStatusBar()
{
    FStatusBar = new TMainStatusBar(ui->sttsbrSources);
}

void TMainForm::SetupFilterBar()
{
    FFilterBar = new TFilterBar(*ui, this);
    connect(FFilterBar, &TFilterBar::FilterChanged, this, &TMainForm::ApplyViewFilter);
    connect(ui->btnClearViewFilter, &QPushButton::clicked, FFilterBar, &TFilterBar::Clear);
    connect(ui->btnActiveFiltersFile, &QPushButton::clicked, ui->actnProxiesFilters,
            &QAction::trigger);

    // The history names the new proxies as it writes each source's part,
    // on its own thread; the filter follows a few times a second.
    FNewTimer = new QTimer(this);
    FNewTimer->setSingleShot(true);
    FNewTimer->setInterval(500);
    connect(FNewTimer, &QTimer::timeout, this, [this] {
        FProxiesModel->Refilter();
        UpdateShownCount();
    });
    Core.History.SetReportNew(true);
    connect(&Core.Actions, &TActions::NewProxiesMarked, this, [this] {
        if (FProxiesModel->ViewFilter().NewOnly && !FNewTimer->isActive())
            FNewTimer->start();
    });
}

void TMainForm::ApplyViewFilter(const TProxiesModel::TViewFilter &Filter)
{
    FProxiesModel->SetViewFilter(Filter);
    UpdateShownCount();
}

void TMainForm::UpdateShownCount()
{
    FStatusBar->ShowShown(FProxiesModel->rowCount());
    UpdateActiveFilters();
    UpdateActions();
}

QString TMainForm::FileFiltersWords() const
{
    if (!Filters)
        return QString();
    QStringList Parts;
    const struct
    {
        const TFiltersList &List;
        const char *Allow;
        const char *Deny;
    } Lists[] = {
        {Filters->Ports, QT_TR_N_NOOP("allow %n port(s)"), QT_TR_N_NOOP("deny %n port(s)")},
        {Filters->Countries, QT_TR_N_NOOP("allow %n country(ies)"),
         QT_TR_N_NOOP("deny %n country(ies)")},
        {Filters->Domains, QT_TR_N_NOOP("allow %n domain pattern(s)"),
         QT_TR_N_NOOP("deny %n domain pattern(s)")},
        {Filters->IPs, QT_TR_N_NOOP("allow %n IP pattern(s)"),
         QT_TR_N_NOOP("deny %n IP pattern(s)")},
    };
    for (const auto &L : Lists)
        if (L.List.Action != faNone && !L.List.Values.IsEmpty())
            Parts << tr(L.List.Action == faAllow ? L.Allow : L.Deny, nullptr,
                        int(L.List.Values.Count()));
    return Parts.join(QStringLiteral(", "));
}

void TMainForm::UpdateActiveFilters()
{
    // "Found 99955, allowed 85286" explains itself only with the filters
    // that make the difference in sight.
    const QString View = FFilterBar ? FFilterBar->Words() : QString();
    const QString File = FileFiltersWords();
    ui->btnClearViewFilter->setVisible(!View.isEmpty());
    ui->btnActiveFiltersFile->setVisible(!File.isEmpty());
    if (View.isEmpty() && File.isEmpty()) {
        ui->pnlActiveFilters->hide();
        return;
    }
    QStringList On;
    if (!View.isEmpty())
        On << tr("view filter: %1").arg(View);
    if (!File.isEmpty())
        On << tr("filters file: %1").arg(File);
    const QString Text = tr("Filters on: %1. The list shows %2 of %3 proxies found.")
                             .arg(On.join(QStringLiteral("; ")))
                             .arg(FProxiesModel->rowCount())
                             .arg(Work->Proxies.FoundCount);
    ui->lblActiveFilters->setText(Text);
    ui->lblActiveFilters->setToolTip(Text);
    ui->pnlActiveFilters->setAccessibleDescription(Text);
    ui->pnlActiveFilters->show();
}

void TMainForm::SetupCheck()
{
    TProxiesListView *View = ui->vstProxies;
    TProxiesModel *Model = FProxiesModel.get();
    for (const auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(Model, Signal, this, &TMainForm::UpdateShownCount);
    connect(Model, &QAbstractItemModel::modelReset, this, &TMainForm::UpdateShownCount);
    connect(Model, &QAbstractItemModel::layoutChanged, this, &TMainForm::UpdateShownCount);

    SetupProxyColumns();
    UpdateColumns();
    FProxiesHistoryTimer = new QTimer(this);
    FProxiesHistoryTimer->setSingleShot(true);
    FProxiesHistoryTimer->setInterval(100);
    connect(FProxiesHistoryTimer, &QTimer::timeout, this, &TMainForm::RefreshProxiesHistory);
    const auto Later = [this] { FProxiesHistoryTimer->start(); };
    connect(View->verticalScrollBar(), &QScrollBar::valueChanged, this, Later);
    for (const auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(Model, Signal, this, Later);
    connect(Model, &QAbstractItemModel::modelReset, this, Later);
    connect(Model, &QAbstractItemModel::layoutChanged, this, Later);

    ui->actnCheckAfterScan->setChecked(Settings->CheckAfterScan);
    FCheckTimer = new QTimer(this);
    FCheckTimer->setInterval(250);
    connect(FCheckTimer, &QTimer::timeout, this, &TMainForm::UpdateCheckStatus);
    // The core decides what is checked and tells; the window follows.
    Core.Actions.SetModels(FSourcesModel.get(), Model);
    connect(&Core.Check, &TCheckWork::Started, this, [this] {
        UpdateActions();
        UpdateCheckStatus();
        FCheckTimer->start();
    });
    connect(&Core.Check, &TCheckWork::VerdictsReady, this, &TMainForm::CheckVerdicts);
    connect(&Core.Check, &TCheckWork::Finished, this, &TMainForm::CheckFinished);
    connect(&Core.Actions, &TActions::CheckRefused, this,
            [this](const QString &Error) { Prompts::ShowError(this, Error); });
    connect(&Core.Actions, &TActions::HistoryUnreadable, this, [this](const QString &Error) {
        Prompts::ShowError(this, tr("The history cannot be read: %1").arg(Error));
    });
    connect(&Core.Actions, &TActions::WeakSourcesFound, this, &TMainForm::SelectWeakSources);
    connect(&Core.Actions, &TActions::NothingWorkedBefore, this, [this](qint32 Days) {
        Prompts::Ask(
            this, QMessageBox::Information, tr("Vexlune"),
            tr("None of the proxies in the list worked in the last %n day(s).", nullptr, int(Days)),
            QMessageBox::Ok);
    });
    UpdateActions();
    UpdateShownCount();
}

// ---------------------------------------------------------------- columns

void TMainForm::SetupProxyColumns()
{
    // The verdict columns once a verdict exists, the exit's country with
    // countries on; the server's use once it serves; the history's when
    // chosen.
    const auto Shown = [this](int Column) {
        // The networks once the network database gave any, the exit's with a verdict.
        if (TProxiesModel::NetworkColumn(Column))
            return FProxiesModel->AnyNetwork() &&
                   (!TProxiesModel::ExitNetworkColumn(Column) || FProxiesModel->AnyVerdict());
        if (TProxiesModel::VerdictColumn(Column))
            return FProxiesModel->AnyVerdict() &&
                   (Column != TProxiesModel::colExitCountry || Settings->ProxiesCountriesGet);
        if (TProxiesModel::UseColumn(Column))
            return FProxiesModel->AnyUse();
        return !TProxiesModel::HistoryColumn(Column);
    };
    const auto Width = [](int Column) { return Px(qMax(40, TProxiesModel::ColumnWidths[Column])); };
    FProxyColumns = new TColumnChooser(ui->vstProxies->horizontalHeader(),
                                       QStringLiteral("ProxiesView/Columns"), Shown, Width,
                                       QStringLiteral("ppmnProxiesColumns"), this);
    connect(FProxyColumns, &TColumnChooser::Chosen, this, [this](int Column, bool Shown) {
        FWidths->Share();
        if (Shown && TProxiesModel::HistoryColumn(Column))
            RefreshProxiesHistory();
    });
}

void TMainForm::SetupSourceColumns()
{
    QHeaderView *Header = ui->vstSources->header();
    const auto Width = [](int Column) {
        return Px(Column == TSourcesModel::colLastNew   ? 125
                  : TSourcesModel::HealthColumn(Column) ? 55
                                                        : 80);
    };
    FSourceColumns = new TColumnChooser(
        Header, QStringLiteral("SourcesView/Columns"),
        [](int Column) { return !TSourcesModel::HealthColumn(Column); }, Width,
        QStringLiteral("ppmnSourcesColumns"), this);
    connect(FSourceColumns, &TColumnChooser::Chosen, this, [this](int Column, bool Shown) {
        FWidths->Share();
        if (Shown && TSourcesModel::HealthColumn(Column))
            RefreshHealth();
    });
    // The health columns at the width of their texts.
    for (int Column = TSourcesModel::colNew; Column <= TSourcesModel::colLastNew; ++Column)
        Header->resizeSection(Column, Width(Column));
    FSourceColumns->Update();
    connect(&Core.History, &THistory::ScanRecorded, this, [this] {
        RefreshHealth();
        FProxiesHistoryTimer->start();
    });
    // The worked shares follow each batch of verdicts once it is written.
    connect(&Core.History, &THistory::VerdictsRecorded, this, &TMainForm::RefreshHealth);
    RefreshHealth();
}

void TMainForm::RefreshHealth()
{
    QHeaderView *Header = ui->vstSources->header();
    bool Any = false;
    for (int Column = TSourcesModel::colNew; Column <= TSourcesModel::colLastNew; ++Column)
        Any = Any || !Header->isSectionHidden(Column);
    if (Any)
        Core.Actions.RefreshHealth();
}

void TMainForm::actnSourcesSelectWeakExecute()
{
    // The selection follows once the history answers.
    Core.Actions.FindWeakSources();
}

void TMainForm::SelectWeakSources(const QList<TSourceContent *> &Items)
{
    QItemSelection Selection;
    TSourcesTreeView *View = ui->vstSources;
    for (const TSourceContent *Item : Items) {
        const QModelIndex Index = FSourcesModel->IndexOf(Item);
        if (!Index.isValid())
            continue;
        Selection.select(Index, Index);
        for (QModelIndex Up = Index.parent(); Up.isValid(); Up = Up.parent())
            View->expand(Up);
    }
    QItemSelectionModel *Model = FSourcesModel->SelectionModel();
    Model->select(Selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!Selection.isEmpty()) {
        Model->setCurrentIndex(Selection.first().topLeft(), QItemSelectionModel::NoUpdate);
        View->scrollTo(Selection.first().topLeft());
        return;
    }
    Prompts::Ask(this, QMessageBox::Information, tr("Vexlune"),
                 tr("No source is weak: each found something new in its last %n scan(s), and "
                    "none failed that many times in a row.",
                    nullptr, int(Settings->HistoryWeakScans)),
                 QMessageBox::Ok);
}

void TMainForm::actnCheckWorkedBeforeExecute()
{
    // The check starts once the history names what worked.
    Core.Actions.CheckWorkedBefore();
}

void TMainForm::UpdateColumns()
{
    FProxyColumns->Update();
    FWidths->Share();
    // The network field takes room from the search field: only with network
    // data, or while it still filters.
    const bool Networks = FProxiesModel->AnyNetwork() || !ui->edtFilterNetwork->text().isEmpty();
    ui->lblFilterNetwork->setVisible(Networks);
    ui->edtFilterNetwork->setVisible(Networks);
}

void TMainForm::RefreshProxiesHistory()
{
    FProxiesHistoryTimer->stop();
    QHeaderView *Header = ui->vstProxies->horizontalHeader();
    bool Any = false;
    for (int Column = TProxiesModel::colFirstSeen; Column <= TProxiesModel::colTimesSeen; ++Column)
        Any = Any || !Header->isSectionHidden(Column);
    const int Rows = FProxiesModel->rowCount();
    if (!Any || Rows == 0)
        return;
    // Only the rows in sight: a question of a few dozen keys stays fast at
    // any size of list.
    QTableView *View = ui->vstProxies;
    int First = View->rowAt(0);
    int Last = View->rowAt(View->viewport()->height() - 1);
    if (First < 0)
        First = 0;
    if (Last < 0)
        Last = Rows - 1;
    Last = qMin(Last, First + 500);
    std::vector<const TProxyData *> InSight;
    InSight.reserve(size_t(Last - First + 1));
    for (int Row = First; Row <= Last; ++Row)
        InSight.push_back(FProxiesModel->ProxyAt(Row));
    // The cells fill as the answer comes.
    Core.Actions.RefreshHistoryFields(InSight);
}

void TMainForm::SetupFileDialogs()
{
    const QString Vxs = tr("Sources list (*.vxs)");
    const QString Txt = tr("Sources list (*.txt)");
    const QString All = tr("All files (*)");
    FOpenDialog = NewFileDialog(this, QFileDialog::AcceptOpen, tr("Add list"), {Vxs, All},
                                QStringLiteral("vxs"));
    FSaveDialog = NewFileDialog(this, QFileDialog::AcceptSave, tr("Save list"), {Vxs, All},
                                QStringLiteral("vxs"));
    FImportDialog = NewFileDialog(this, QFileDialog::AcceptOpen, tr("Import list"), {Txt, All},
                                  QStringLiteral("txt"));
    FExportDialog = NewFileDialog(this, QFileDialog::AcceptSave, tr("Export list"), {Txt, All},
                                  QStringLiteral("txt"));
    QStringList SaveFilters(SaveFilterCount);
    SaveFilters[sfTextFiles] = tr("Text files (*.txt)");
    SaveFilters[sfCsvFiles] = tr("CSV files (*.csv)");
    SaveFilters[sfJsonFiles] = tr("JSON files (*.json)");
    SaveFilters[sfPerProtocol] =
        tr("One file per protocol (http.txt https.txt socks4.txt socks5.txt)");
    SaveFilters[sfUrlFiles] = tr("URL lines, scheme://host:port (*.txt)");
    SaveFilters[sfProxychainsFiles] = tr("proxychains lists (*.conf)");
    SaveFilters[sfPacFiles] = tr("PAC files (*.pac)");
    SaveFilters[sfPacDirectFiles] = tr("PAC files, DIRECT when no proxy answers (*.pac)");
    SaveFilters[sfAllFiles] = All;
    FProxiesSaveFilters = SaveFilters;
    FProxiesSaveFilter = sfTextFiles;
    FProxiesSaveDialog = NewFileDialog(this, QFileDialog::AcceptSave, tr("Save proxies"),
                                       SaveFilters, QStringLiteral("txt"));
    // One file per protocol goes into a folder: the dialog then chooses one.
    connect(FProxiesSaveDialog, &QFileDialog::filterSelected, this, [this](const QString &Filter) {
        const int Index = int(FProxiesSaveDialog->nameFilters().indexOf(Filter));
        const bool Folder = SaveFilterIsFolder(Index);
        FProxiesSaveDialog->setFileMode(Folder ? QFileDialog::Directory : QFileDialog::AnyFile);
        FProxiesSaveDialog->setOption(QFileDialog::ShowDirsOnly, Folder);
        FProxiesSaveDialog->setDefaultSuffix(SaveFilterSuffix(Index));
    });
    FOpenDialog->setDirectory(AppDir());
    FSaveDialog->setDirectory(AppDir());
    FOpenDialog->setObjectName(QStringLiteral("opndlgSourcesAdd"));
    FSaveDialog->setObjectName(QStringLiteral("svdlgSourcesSave"));
    FImportDialog->setObjectName(QStringLiteral("opndlgSourcesImport"));
    FExportDialog->setObjectName(QStringLiteral("svdlgSourcesExport"));
    FProxiesSaveDialog->setObjectName(QStringLiteral("svdlgProxiesSave"));
}

// ---------------------------------------------------------------- closing

void TMainForm::closeEvent(QCloseEvent *Event)
{
    if (FormCloseQuery()) {
        SaveWindowState();
        Event->accept();
    } else
        Event->ignore();
}

bool TMainForm::FormCloseQuery()
{
    Closing = true;
    // Unsaved changes are asked about before the scan: nothing is stopped
    // until every answer is in.
    if (!FUnsavedAnswered && (!QuerySaveList() || !QuerySaveProxies())) {
        Closing = false;
        return false;
    }
    FUnsavedAnswered = true;
    if (Work->InState(wsScanning) && !Work->InState(wsStopping)) {
        const auto Answer = Prompts::Ask(this, QMessageBox::Question, tr("Exit confirmation"),
                                         tr("Do you realy want to exit and stoping scan?"),
                                         QMessageBox::Ok | QMessageBox::Cancel);
        if (Answer != QMessageBox::Ok) {
            Closing = false;
            FUnsavedAnswered = false;
            return false;
        }
        ui->actnScanStop->trigger();
    }
    // The workers are ending: the window stays until the scan is over (WorkIdle).
    if (Work->InState(wsScanning)) {
        FCloseWhenIdle = true;
        return false;
    }
    FUnsavedAnswered = false;
    return true;
}

// ---------------------------------------------------------------- actions

void TMainForm::ReportFailure(bool Ok, const QString &Error)
{
    if (!Ok && !Error.isEmpty())
        Prompts::ShowError(this, Error);
}

void TMainForm::actnFileExitExecute()
{
    close();
}

// ---------------------------------------------------------------- views

void TMainForm::vstTreesHeaderClick(QHeaderView *Header, int Column)
{
    if (Header == ui->vstSources->header()) {
        FSourcesModel->ClickHeader(Column);
        Header->setSortIndicator(FSourcesModel->SortColumn(), FSourcesModel->SortOrder());
    } else {
        FProxiesModel->ClickHeader(Column);
        Header->setSortIndicator(FProxiesModel->SortColumn(), FProxiesModel->SortOrder());
    }
    // The sort glyph must not cut the column's title.
    TViewWidths::WidenToHeaders(Header, Column, Column);
}

void TMainForm::vstSourcesNodeSelectionChange()
{
    UpdateActions();
}

void TMainForm::vstProxiesNodeSelectionChange()
{
    UpdateActions();
}

// ---------------------------------------------------------------- enabling

void TMainForm::UpdateActions()
{
    const bool Idle = Work->IsIdle();
    const bool Scanning = Work->InState(wsScanning);
    const TSectionCounters *Root = Work->Sources.Root()->Counters();
    const QItemSelectionModel *Sources = FSourcesModel->SelectionModel();
    // The tree and its files change between scans only; Edit shows a
    // source during a scan.
    for (QAction *Action :
         {ui->actnSourcesAddSection, ui->actnSourcesAddUrl, ui->actnSourcesAddUrls,
          ui->actnSourcesAddFile, ui->actnSourcesAddFiles, ui->actnFileNew, ui->actnFileOpen,
          ui->actnFileAddList, ui->actnFileImport})
        Action->setEnabled(!Scanning);
    for (QAction *Action : std::as_const(FRecentActions))
        Action->setEnabled(!Scanning);
    ui->actnSourcesDel->setEnabled(Idle && Sources->hasSelection());
    ui->actnSourcesEdit->setEnabled(Sources->currentIndex().isValid());
    ui->actnFileSave->setEnabled(Root->Total() > 0);
    ui->actnFileSaveAs->setEnabled(Root->Total() > 0);
    ui->actnFileExport->setEnabled(Root->Total() > 0);
    ui->actnScanChecked->setEnabled(Idle && Root->Checked() > 0);
    ui->actnScanSelected->setEnabled(Idle && Root->Selected() > 0);
    // A scan that is stopping only ends.
    const bool Stoppable = Scanning && !Work->InState(wsStopping);
    ui->actnScanPause->setEnabled(Stoppable);
    ui->actnScanStop->setEnabled(Stoppable);
    // The filters are applied to the whole store: not while a scan adds to it.
    ui->actnProxiesFilters->setEnabled(!Scanning);
    ui->actnProxiesSave->setEnabled(Work->Proxies.AllowedCount > 0);
    const bool Selected = FProxiesModel->HasSelection();
    ui->actnProxiesSaveSelected->setEnabled(Selected);
    ui->actnProxiesCopyToClipboard->setEnabled(Selected);
    // One check at a time; a stop asked of it is done once the run is over.
    const bool Checking = Core.Check.Running();
    ui->actnCheckAll->setEnabled(!Checking && FProxiesModel->rowCount() > 0);
    ShowCheckAllText();
    ui->actnCheckSelected->setEnabled(!Checking && Selected);
    ui->actnCheckStop->setEnabled(Checking && !Core.Check.Stopping());
    ui->actnCheckWorkedBefore->setEnabled(!Checking && Work->Proxies.Count() > 0);
    // A check hands its verdicts to the proxies it was given: none leaves
    // meanwhile.
    ui->actnProxiesDelete->setEnabled(!Checking && Selected);
    ui->actnProxiesRemoveNotWorking->setEnabled(!Checking && FProxiesModel->AnyVerdict());
    ui->actnProxiesClear->setEnabled(!Checking && Work->Proxies.Count() > 0);
    // Serving starts once a check has given verdicts (the toggle tells when
    // none of them works) and can always be ended.
    const bool Serving = Core.Serve.Running();
    ui->actnProxiesServe->setEnabled(Serving || FProxiesModel->AnyVerdict());
    ui->actnProxiesServe->setChecked(Serving);
}

// ---------------------------------------------------------------- layout

void TMainForm::resizeEvent(QResizeEvent *Event)
{
    QMainWindow::resizeEvent(Event);
    if (FPlacement)
        FPlacement->DockLogWindow(false, true);
}

void TMainForm::moveEvent(QMoveEvent *Event)
{
    QMainWindow::moveEvent(Event);
    if (FPlacement)
        FPlacement->DockLogWindow(true, false);
}

void TMainForm::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    if (FPlacement)
        FPlacement->Shown(Event->spontaneous());
}

void TMainForm::PlaceWindows()
{
    const auto State = WindowState();
    if (FPlacement->Place(*State))
        FWidths->Restore(*State);
}

void TMainForm::SaveWindowState() const
{
    const auto State = WindowState();
    FPlacement->Save(*State);
    FWidths->Save(*State);
    State->sync();
}
