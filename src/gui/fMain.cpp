#include "gui/fMain.h"

#include "core/AppCore.h"
#include "core/CheckWork.h"
#include "core/filters/uFilters.h"
#include "core/proxies/uProxiesExport.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uHistoryFeed.h"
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
#include "gui/fSettings.h"
#include "gui/fSource.h"
#include "platform/AppDir.h"
#include "platform/Log.h"
#include "platform/Version.h"
#include "ui_fMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

namespace {

// Runs Changed after each resize of the widget it watches.
class TResizeWatch : public QObject
{
public:
    TResizeWatch(std::function<void()> Changed, QObject *Parent)
        : QObject(Parent), FChanged(std::move(Changed))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Resize)
            FChanged();
        return false;
    }

private:
    std::function<void()> FChanged;
};

// Lays the status bar's panels out at their least widths at least: a strip
// narrower than that cuts the last ones off, as the window's edge does,
// instead of squeezing them over each other.
class TPanelRow : public QHBoxLayout
{
public:
    using QHBoxLayout::QHBoxLayout;

    void setGeometry(const QRect &Rect) override
    {
        QRect Wide = Rect;
        Wide.setWidth(qMax(Rect.width(), minimumSize().width()));
        QHBoxLayout::setGeometry(Wide);
    }
};

// The status bar's panels: label panels have no bevel, value panels are
// sunken and show a number.
struct TPanel
{
    const char *Text;
    int Width;
    Qt::Alignment Alignment;
    bool Bevel;
};

constexpr Qt::Alignment Left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment Right = Qt::AlignRight | Qt::AlignVCenter;

const TPanel Panels[TMainForm::PanelCount] = {
    {QT_TRANSLATE_NOOP("TMainForm", " Sources ::"), 55, Left, false},
    {QT_TRANSLATE_NOOP("TMainForm", "T:"), 20, Right, false},
    {"0", 30, Right, true}, // root Total
    {QT_TRANSLATE_NOOP("TMainForm", "C:"), 20, Right, false},
    {"0", 30, Right, true}, // root Checked
    {QT_TRANSLATE_NOOP("TMainForm", "S:"), 20, Right, false},
    {"0", 30, Right, true}, // root Selected
    {" ", 30, Left, false},
    {QT_TRANSLATE_NOOP("TMainForm", " Scan ::"), 43, Left, false},
    {QT_TRANSLATE_NOOP("TMainForm", "TS:"), 25, Right, false},
    {"0", 30, Right, true}, // root TotalScanned
    {QT_TRANSLATE_NOOP("TMainForm", "FS:"), 25, Right, false},
    {"0", 30, Right, true}, // root ForScan
    {QT_TRANSLATE_NOOP("TMainForm", "CS:"), 25, Left, false},
    {"0", 30, Right, true}, // root Scanned
    {" ", 30, Left, false},
    {QT_TRANSLATE_NOOP("TMainForm", " Proxies ::"), 55, Left, false},
    {QT_TRANSLATE_NOOP("TMainForm", "F:"), 20, Right, false},
    {"0", 40, Right, true}, // found proxies
    {QT_TRANSLATE_NOOP("TMainForm", "A:"), 20, Right, false},
    {"0", 40, Right, true}, // allowed proxies
    {"", 50, Left, false},
};

// Panels that show the root counters, by TSectionCounter; -1 for none.
constexpr int CounterPanels[SectionCounterCount] = {2, 4, 6, 10, 12, 14, -1};
constexpr int FoundPanel = 18;
constexpr int AllowedPanel = 20;

// The views share out their width less this many pixels among their columns.
constexpr int ColumnsReserve = 22;

bool WindowsCanBePlaced()
{
    // Wayland leaves the placing of windows to the compositor.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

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
    FAboutForm = std::make_unique<TAboutForm>(this);
    FLogForm = std::make_unique<TLogForm>(Settings, this);
    // Reads filters.xml; a file it cannot read leaves the lists empty.
    FFiltersForm = std::make_unique<TFiltersForm>(Filters, &Work->Proxies, this, Settings);
    ReopenLastList();
    PlaceWindows();
    new TFrameWatch(this, [this] { FitWindowsOnScreen(); });
    connect(FLogForm.get(), &TLogForm::FrameChanged, this, &TMainForm::FitWindowsOnScreen);
}

TMainForm::~TMainForm()
{
    FFiltersForm.reset();
    FLogForm.reset();
    FAboutForm.reset();
    FSettingsForm.reset();
    // The controller and the store outlive the window: nothing may call back.
    Work->OnIdle = Work->OnScanStart = Work->OnPause = Work->OnResume = Work->OnStop =
        Work->OnScanEnd = nullptr;
    Work->Sources.Root()->Counters()->OnCounterChanged = nullptr;
    Work->Proxies.OnFoundChanged = Work->Proxies.OnAllowedChanged = nullptr;
    Work->Sources.OnListChanged = nullptr;
    Core.Check.OnVerdicts = nullptr;
    Core.Check.OnFinished = nullptr;
    Core.History.OnScanRecorded = nullptr;
    Core.History.OnNewProxies = nullptr;
    Core.History.SetReportNew(false);
    if (Work->Sources.View() == FSourcesModel.get())
        Work->Sources.SetView(nullptr);
    ui->vstSources->setModel(nullptr);
    ui->vstProxies->setModel(nullptr);
}

// ---------------------------------------------------------------- parts

QAction *TMainForm::actnSettingsLog() const
{
    return ui->actnSettingsLog;
}
QAction *TMainForm::actnSourcesAddSection() const
{
    return ui->actnSourcesAddSection;
}
QAction *TMainForm::actnSourcesAddUrl() const
{
    return ui->actnSourcesAddUrl;
}
QAction *TMainForm::actnSourcesAddUrls() const
{
    return ui->actnSourcesAddUrls;
}
QAction *TMainForm::actnSourcesAddFile() const
{
    return ui->actnSourcesAddFile;
}
QAction *TMainForm::actnSourcesAddFiles() const
{
    return ui->actnSourcesAddFiles;
}
QAction *TMainForm::actnSourcesEdit() const
{
    return ui->actnSourcesEdit;
}
QAction *TMainForm::actnSourcesDel() const
{
    return ui->actnSourcesDel;
}
QAction *TMainForm::actnFileNew() const
{
    return ui->actnFileNew;
}
QAction *TMainForm::actnFileOpen() const
{
    return ui->actnFileOpen;
}
QAction *TMainForm::actnFileSave() const
{
    return ui->actnFileSave;
}
QAction *TMainForm::actnFileImport() const
{
    return ui->actnFileImport;
}
QAction *TMainForm::actnFileExport() const
{
    return ui->actnFileExport;
}
QAction *TMainForm::actnScanChecked() const
{
    return ui->actnScanChecked;
}
QAction *TMainForm::actnScanSelected() const
{
    return ui->actnScanSelected;
}
QAction *TMainForm::actnScanPause() const
{
    return ui->actnScanPause;
}
QAction *TMainForm::actnScanStop() const
{
    return ui->actnScanStop;
}
QAction *TMainForm::actnSettingsPreferences() const
{
    return ui->actnSettingsPreferences;
}
QAction *TMainForm::actnHelpAbout() const
{
    return ui->actnHelpAbout;
}
QAction *TMainForm::actnFileExit() const
{
    return ui->actnFileExit;
}
QAction *TMainForm::actnProxiesSave() const
{
    return ui->actnProxiesSave;
}
QAction *TMainForm::actnProxiesSaveSelected() const
{
    return ui->actnProxiesSaveSelected;
}
QAction *TMainForm::actnProxiesCopyToClipboard() const
{
    return ui->actnProxiesCopyToClipboard;
}
QAction *TMainForm::actnProxiesFilters() const
{
    return ui->actnProxiesFilters;
}

QList<QAction *> TMainForm::Actions() const
{
    return {ui->actnSettingsLog,
            ui->actnSourcesAddSection,
            ui->actnSourcesAddUrl,
            ui->actnSourcesAddUrls,
            ui->actnSourcesAddFile,
            ui->actnSourcesAddFiles,
            ui->actnSourcesEdit,
            ui->actnSourcesDel,
            ui->actnFileNew,
            ui->actnFileOpen,
            ui->actnFileSave,
            ui->actnFileImport,
            ui->actnFileExport,
            ui->actnScanChecked,
            ui->actnScanSelected,
            ui->actnScanPause,
            ui->actnScanStop,
            ui->actnSettingsPreferences,
            ui->actnHelpAbout,
            ui->actnFileExit,
            ui->actnProxiesSave,
            ui->actnProxiesSaveSelected,
            ui->actnProxiesCopyToClipboard,
            ui->actnProxiesFilters};
}

QAction *TMainForm::actnCheckAll() const
{
    return ui->actnCheckAll;
}
QAction *TMainForm::actnCheckSelected() const
{
    return ui->actnCheckSelected;
}
QAction *TMainForm::actnCheckStop() const
{
    return ui->actnCheckStop;
}
QAction *TMainForm::actnCheckAfterScan() const
{
    return ui->actnCheckAfterScan;
}
QAction *TMainForm::actnSourcesSelectWeak() const
{
    return ui->actnSourcesSelectWeak;
}

QAction *TMainForm::actnCheckWorkedBefore() const
{
    return ui->actnCheckWorkedBefore;
}

QList<QAction *> TMainForm::CheckActions() const
{
    return {ui->actnCheckAll, ui->actnCheckSelected, ui->actnCheckStop, ui->actnCheckAfterScan};
}
QComboBox *TMainForm::cmbFilterState() const
{
    return ui->cmbFilterState;
}
QComboBox *TMainForm::cmbFilterProtocol() const
{
    return ui->cmbFilterProtocol;
}
QComboBox *TMainForm::cmbFilterAnonymity() const
{
    return ui->cmbFilterAnonymity;
}
QLineEdit *TMainForm::edtFilterSearch() const
{
    return ui->edtFilterSearch;
}

QCheckBox *TMainForm::chkbxFilterNew() const
{
    return ui->chkbxFilterNew;
}

TSourcesTreeView *TMainForm::vstSources() const
{
    return ui->vstSources;
}
TProxiesListView *TMainForm::vstProxies() const
{
    return ui->vstProxies;
}
QSplitter *TMainForm::splttrSourcesProxies() const
{
    return ui->splttrSourcesProxies;
}
QProgressBar *TMainForm::prgrssbrProgress() const
{
    return ui->prgrssbrProgress;
}
QStatusBar *TMainForm::sttsbrSources() const
{
    return ui->sttsbrSources;
}
QToolBar *TMainForm::tlbrMain() const
{
    return ui->tlbrMain;
}
QMenu *TMainForm::ppmnSources() const
{
    return ui->ppmnSources;
}
QMenu *TMainForm::ppmnProxies() const
{
    return ui->ppmnProxies;
}

QLabel *TMainForm::Panel(int Index) const
{
    return FPanels.value(Index);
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
    SetupSourceColumns();

    Work->Sources.Root()->Counters()->OnCounterChanged =
        [this](TSectionCounters *, TSectionCounter Counter, qint32 Value) {
            RootCounterChanged(Counter, Value);
        };
    Work->OnIdle = [this](TWork *) { WorkIdle(); };
    Work->OnScanStart = [this](TWork *) { WorkScanStart(); };
    Work->OnPause = [this](TWork *) { WorkPause(); };
    Work->OnResume = [this](TWork *) { WorkResume(); };
    Work->OnStop = [this](TWork *) { WorkStop(); };
    Work->OnScanEnd = [this](TWork *) { WorkScanEnd(); };
    Work->OnProbeFailed = [this](TWork *) { WorkProbeFailed(); };
    Work->SetState(wsIdle);
    Work->Proxies.OnFoundChanged = [this](TProxies *, qint32 Value) { ProxiesFoundChanged(Value); };
    Work->Proxies.OnAllowedChanged = [this](TProxies *, qint32 Value) {
        ProxiesAllowedChanged(Value);
    };

    ui->actnSettingsLog->setChecked(Settings->ViewLogShow);
    Closing = false;
    SetupFileDialogs();
    SetupFiles();

    // Designed at 800 by 400 for a small font; placed once the log window
    // exists (PlaceWindows).
    setMinimumSize(MinimumSize());
    resize(Px(800), Px(400));
    ui->vstSources->setFocus();
}

void TMainForm::SetupActions()
{
    const int IconSide = Px(16);
    ui->tlbrMain->setIconSize(QSize(IconSide, IconSide));
    for (QAction *Action :
         Actions() + CheckActions() + QList{ui->actnSourcesSelectWeak, ui->actnCheckWorkedBefore}) {
        Action->setIcon(Icons::ToolbarImage(Action->property("imageIndex").toInt()));
        // Shortcuts work wherever the focus is in the window.
        Action->setShortcutContext(Qt::WindowShortcut);
        addAction(Action);
    }
    // Enter on the keypad scans the selection too.
    ui->actnScanSelected->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Keyboards with media keys pause and stop a scan with them.
    ui->actnScanPause->setShortcuts(
        {QKeySequence(Qt::Key_Pause), QKeySequence(Qt::Key_MediaTogglePlayPause)});
    ui->actnScanStop->setShortcuts({QKeySequence(Qt::Key_MediaStop)});

    connect(ui->actnSettingsLog, &QAction::triggered, this, &TMainForm::actnSettingsLogExecute);
    connect(ui->actnSourcesAddSection, &QAction::triggered, this,
            &TMainForm::actnSourcesAddSectionExecute);
    connect(ui->actnSourcesAddUrl, &QAction::triggered, this, &TMainForm::actnSourcesAddUrlExecute);
    connect(ui->actnSourcesAddUrls, &QAction::triggered, this,
            &TMainForm::actnSourcesAddUrlsExecute);
    connect(ui->actnSourcesAddFile, &QAction::triggered, this,
            &TMainForm::actnSourcesAddFileExecute);
    connect(ui->actnSourcesAddFiles, &QAction::triggered, this,
            &TMainForm::actnSourcesAddFilesExecute);
    connect(ui->actnSourcesEdit, &QAction::triggered, this, &TMainForm::actnSourcesEditExecute);
    connect(ui->actnSourcesDel, &QAction::triggered, this, &TMainForm::actnSourcesDelExecute);
    connect(ui->actnFileOpen, &QAction::triggered, this, &TMainForm::actnFileOpenExecute);
    connect(ui->actnFileSave, &QAction::triggered, this, &TMainForm::actnFileSaveExecute);
    connect(ui->actnFileImport, &QAction::triggered, this, &TMainForm::actnFileImportExecute);
    connect(ui->actnFileExport, &QAction::triggered, this, &TMainForm::actnFileExportExecute);
    connect(ui->actnScanChecked, &QAction::triggered, this, &TMainForm::actnScanCheckedExecute);
    connect(ui->actnScanSelected, &QAction::triggered, this, &TMainForm::actnScanSelectedExecute);
    connect(ui->actnScanPause, &QAction::triggered, this, &TMainForm::actnScanPauseExecute);
    connect(ui->actnScanStop, &QAction::triggered, this, &TMainForm::actnScanStopExecute);
    connect(ui->actnSettingsPreferences, &QAction::triggered, this,
            &TMainForm::actnSettingsPreferencesExecute);
    connect(ui->actnHelpAbout, &QAction::triggered, this, &TMainForm::actnHelpAboutExecute);
    connect(ui->actnFileExit, &QAction::triggered, this, &TMainForm::actnFileExitExecute);
    connect(ui->actnProxiesSave, &QAction::triggered, this, &TMainForm::actnProxiesSaveExecute);
    connect(ui->actnProxiesSaveSelected, &QAction::triggered, this,
            &TMainForm::actnProxiesSaveSelectedExecute);
    connect(ui->actnProxiesCopyToClipboard, &QAction::triggered, this,
            &TMainForm::actnProxiesCopyToClipboardExecute);
    connect(ui->actnProxiesFilters, &QAction::triggered, this,
            &TMainForm::actnProxiesFiltersExecute);
    connect(ui->actnCheckAll, &QAction::triggered, this, &TMainForm::actnCheckAllExecute);
    connect(ui->actnCheckSelected, &QAction::triggered, this,
            &TMainForm::actnCheckSelectedExecute);
    connect(ui->actnCheckStop, &QAction::triggered, this, &TMainForm::actnCheckStopExecute);
    connect(ui->actnCheckAfterScan, &QAction::triggered, this,
            &TMainForm::actnCheckAfterScanExecute);
    connect(ui->actnSourcesSelectWeak, &QAction::triggered, this,
            &TMainForm::actnSourcesSelectWeakExecute);
    connect(ui->actnCheckWorkedBefore, &QAction::triggered, this,
            &TMainForm::actnCheckWorkedBeforeExecute);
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
    FSourcesModel->OnChecking = [this](TSourceData *, TCheckState) { return Work->IsIdle(); };
    FSourcesModel->IsIdle = [this] { return Work->IsIdle(); };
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
            &TMainForm::UpdateSourceActions);

    FProxiesModel = std::make_unique<TProxiesModel>(&Work->Proxies);
    // Batches from many workers into a sorted view of a million rows: merged
    // together a few times a second, so the window keeps answering.
    FProxiesModel->SetDeferredMerge(true);
    TProxiesListView *Proxies = ui->vstProxies;
    Old = Proxies->selectionModel();
    Proxies->setModel(FProxiesModel.get());
    Proxies->setSelectionModel(FProxiesModel->SelectionModel());
    delete Old;
    auto *ProxiesDelegate = new TTreeDelegate({Icons::ProxyImage()}, false, Proxies);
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

    connect(ui->splttrSourcesProxies, &QSplitter::splitterMoved, this,
            &TMainForm::splttrSourcesProxiesMoved);
    ui->splttrSourcesProxies->installEventFilter(this);
    ui->prgrssbrProgress->setFixedHeight(Px(8));
    // It shows no text of its own: a screen reader needs a name for it.
    ui->prgrssbrProgress->setAccessibleName(tr("Progress"));
}

void TMainForm::SetupStatusBar()
{
    // The panels sit side by side in a strip of their own: the status bar's
    // own gaps between widgets would take the room of two panels.
    auto *Strip = new QWidget(this);
    Strip->setObjectName(QStringLiteral("pnlPanels"));
    auto *Row = new TPanelRow(Strip);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->setSpacing(0);
    for (int I = 0; I < PanelCount; ++I) {
        const TPanel &P = Panels[I];
        auto *Label = new QLabel(P.Bevel ? QString::fromLatin1(P.Text) : tr(P.Text), Strip);
        Label->setObjectName(QStringLiteral("pnlStatus%1").arg(I));
        Label->setMinimumWidth(PanelWidth(Label, P.Width, P.Bevel));
        Label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        if (P.Bevel)
            Label->setMargin(Px(1));
        Label->setAlignment(P.Alignment);
        if (P.Bevel)
            Label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Row->addWidget(Label);
        FPanels.append(Label);
    }
    // The check's counts and the rows shown, in the same look.
    const struct
    {
        const char *Text;
        const char *Tip;
        int Width;
        bool Bevel;
        const char *Name;
    } CheckPanels[] = {
        {QT_TRANSLATE_NOOP("TMainForm", " Check ::"), nullptr, 50, false, nullptr},
        {QT_TRANSLATE_NOOP("TMainForm", "C:"), nullptr, 20, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainForm", "Checked"), 40, true, "pnlChecked"},
        {QT_TRANSLATE_NOOP("TMainForm", "W:"), nullptr, 22, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainForm", "Working"), 40, true, "pnlWorking"},
        {QT_TRANSLATE_NOOP("TMainForm", "IF:"), nullptr, 22, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainForm", "In flight"), 40, true, "pnlInFlight"},
        {QT_TRANSLATE_NOOP("TMainForm", " Shown:"), nullptr, 45, false, nullptr},
        {"0", QT_TRANSLATE_NOOP("TMainForm", "Rows shown"), 50, true, "pnlShown"},
    };
    for (const auto &P : CheckPanels) {
        auto *Label = new QLabel(P.Bevel ? QString::fromLatin1(P.Text) : tr(P.Text), Strip);
        Label->setMinimumWidth(PanelWidth(Label, P.Width, P.Bevel));
        Label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        Label->setAlignment(P.Bevel ? Right : Left);
        if (P.Bevel) {
            Label->setMargin(Px(1));
            Label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            Label->setToolTip(tr(P.Tip));
            Label->setAccessibleName(tr(P.Tip));
            Label->setObjectName(QString::fromLatin1(P.Name));
            FCheckPanels.append(Label);
        }
        Row->addWidget(Label);
    }
    Row->addStretch(1);
    // Permanent, so that a message (a paused scan, a scan's summary, a
    // command's hint) takes the room beside the panels instead of hiding them.
    Strip->setMinimumWidth(0);
    ui->sttsbrSources->addPermanentWidget(Strip);
    // After the bar has laid itself out at its new width.
    ui->sttsbrSources->installEventFilter(new TResizeWatch(
        [this] {
            QMetaObject::invokeMethod(this, [this] { FitScanMessage(); }, Qt::QueuedConnection);
        },
        this));
    connect(ui->sttsbrSources, &QStatusBar::messageChanged, this, [this](const QString &Text) {
        if (Text.isEmpty() && !FScanMessage.isEmpty())
            ui->sttsbrSources->showMessage(FittingScanMessage());
    });
}

int TMainForm::PanelWidth(const QLabel *Label, int Design, bool Bevel)
{
    // The design widths were room for a narrow font; in the desktop's font
    // all the panels would run past the window's edge. A label is as wide
    // as its text, a spacer is a small gap, and a value panel holds two
    // digits and grows when its count needs the room.
    if (Bevel)
        return Label->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 4 * Px(1) + 2;
    if (Label->text().trimmed().isEmpty())
        return Px(qMin(Design, 4));
    return Label->fontMetrics().horizontalAdvance(Label->text()) + Px(2);
}

void TMainForm::SetupFilterBar()
{
    QComboBox *State = ui->cmbFilterState;
    State->addItem(tr("All"), int(TProxiesModel::sfAll));
    State->addItem(tr("Working"), int(TProxiesModel::sfWorking));
    State->addItem(tr("Not working"), int(TProxiesModel::sfNotWorking));
    State->addItem(tr("Not checked"), int(TProxiesModel::sfNotChecked));
    QComboBox *Protocol = ui->cmbFilterProtocol;
    Protocol->addItem(tr("Any"), 0);
    for (const TCheckType Type : CheckTypeOrder)
        Protocol->addItem(CheckTypeName(Type), int(Type));
    QComboBox *Anonymity = ui->cmbFilterAnonymity;
    Anonymity->addItem(tr("Any"), -1);
    for (const TAnonymity A : {anElite, anAnonymous, anTransparent, anUnknown})
        Anonymity->addItem(AnonymityText(A), int(A));
    for (QComboBox *Box : {State, Protocol, Anonymity})
        connect(Box, &QComboBox::currentIndexChanged, this, &TMainForm::ApplyViewFilter);
    connect(ui->chkbxFilterNew, &QCheckBox::toggled, this, &TMainForm::ApplyViewFilter);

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
    Core.History.OnNewProxies = [this](const QByteArray &Keys) {
        FProxiesModel->MarkNew(Keys);
        if (FProxiesModel->ViewFilter().NewOnly && !FNewTimer->isActive())
            FNewTimer->start();
    };

    // The list follows the search text once typing pauses.
    FFilterTimer = new QTimer(this);
    FFilterTimer->setSingleShot(true);
    FFilterTimer->setInterval(SearchPauseMs);
    connect(FFilterTimer, &QTimer::timeout, this, &TMainForm::ApplyViewFilter);
    connect(ui->edtFilterSearch, &QLineEdit::textChanged, FFilterTimer,
            qOverload<>(&QTimer::start));
    connect(ui->edtFilterSearch, &QLineEdit::returnPressed, this, &TMainForm::ApplyViewFilter);
    ui->edtFilterSearch->installEventFilter(this);
    const QString Tip = tr("Search the list (%1)").arg(SearchShortcut().toString(QKeySequence::NativeText));
    ui->edtFilterSearch->setToolTip(Tip);
    auto *Search = new QShortcut(SearchShortcut(), this);
    connect(Search, &QShortcut::activated, this, [this] {
        ui->edtFilterSearch->setFocus(Qt::ShortcutFocusReason);
        ui->edtFilterSearch->selectAll();
    });
}

QKeySequence TMainForm::SearchShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
}

void TMainForm::ApplyViewFilter()
{
    FFilterTimer->stop();
    TProxiesModel::TViewFilter Filter;
    Filter.State = TProxiesModel::TStateFilter(ui->cmbFilterState->currentData().toInt());
    Filter.Protocol = TCheckTypes(ui->cmbFilterProtocol->currentData().toInt());
    Filter.Anonymity = ui->cmbFilterAnonymity->currentData().toInt();
    Filter.Search = ui->edtFilterSearch->text();
    Filter.NewOnly = ui->chkbxFilterNew->isChecked();
    FProxiesModel->SetViewFilter(Filter);
    UpdateShownCount();
}

void TMainForm::UpdateShownCount()
{
    if (FCheckPanels.size() < 4)
        return;
    const int Rows = FProxiesModel->rowCount();
    ShownPanel()->setText(QString::number(Rows));
    ui->actnCheckAll->setEnabled(Rows > 0 && !Core.Check.Running());
    ui->actnCheckWorkedBefore->setEnabled(Work->Proxies.Count() > 0 && !Core.Check.Running());
}

void TMainForm::SetupCheck()
{
    TProxiesListView *View = ui->vstProxies;
    TProxiesModel *Model = FProxiesModel.get();
    for (const auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(Model, Signal, this, &TMainForm::UpdateShownCount);
    connect(Model, &QAbstractItemModel::modelReset, this, &TMainForm::UpdateShownCount);
    connect(Model, &QAbstractItemModel::layoutChanged, this, &TMainForm::UpdateShownCount);

    // The header's menu shows or hides each column.
    QHeaderView *Header = View->horizontalHeader();
    Header->setContextMenuPolicy(Qt::CustomContextMenu);
    FColumnsMenu = new QMenu(tr("Columns"), this);
    FColumnsMenu->setObjectName(QStringLiteral("ppmnProxiesColumns"));
    for (int Column = 0; Column < TProxiesModel::ColumnCount; ++Column) {
        const QString Caption = Model->headerData(Column, Qt::Horizontal).toString();
        QAction *Action = FColumnsMenu->addAction(Caption);
        Action->setCheckable(true);
        Action->setData(Column);
        connect(Action, &QAction::triggered, this,
                [this, Column](bool Checked) { ChooseColumn(Column, Checked); });
    }
    connect(Header, &QWidget::customContextMenuRequested, this, [this, Header](const QPoint &Pos) {
        FColumnsMenu->popup(Header->viewport()->mapToGlobal(Pos));
    });
    LoadColumnChoices();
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
    Core.Check.OnVerdicts = [this](const std::vector<TProxyData *> &Checked) {
        CheckVerdicts(Checked);
    };
    Core.Check.OnFinished = [this](const QString &Error) { CheckFinished(Error); };
    UpdateCheckActions();
    UpdateShownCount();
}

// ---------------------------------------------------------------- columns

namespace {

QString ColumnsKey()
{
    return QStringLiteral("ProxiesView/Columns");
}

QString SourceColumnsKey()
{
    return QStringLiteral("SourcesView/Columns");
}

// "column=0|1" pairs: the choices made in a header's menu; -1 where none.
QList<int> LoadChoices(const QString &Key, int Count)
{
    QList<int> Choices(Count, -1);
    const QStringList Pairs = WindowState()->value(Key).toStringList();
    for (const QString &Pair : Pairs) {
        const QStringList Parts = Pair.split(u'=');
        bool OkColumn = false, OkShown = false;
        const int Column = Parts.value(0).toInt(&OkColumn);
        const int Shown = Parts.value(1).toInt(&OkShown);
        if (Parts.size() == 2 && OkColumn && OkShown && Column >= 0 && Column < Count &&
            (Shown == 0 || Shown == 1))
            Choices[Column] = Shown;
    }
    return Choices;
}

void SaveChoices(const QString &Key, const QList<int> &Choices)
{
    QStringList Pairs;
    for (int Column = 0; Column < Choices.size(); ++Column)
        if (Choices[Column] >= 0)
            Pairs << QStringLiteral("%1=%2").arg(Column).arg(Choices[Column]);
    auto State = WindowState();
    State->setValue(Key, Pairs);
    State->sync();
}

} // namespace

void TMainForm::LoadColumnChoices()
{
    FColumnChoices = LoadChoices(ColumnsKey(), TProxiesModel::ColumnCount);
}

void TMainForm::SaveColumnChoices() const
{
    SaveChoices(ColumnsKey(), FColumnChoices);
}

void TMainForm::SetupSourceColumns()
{
    QHeaderView *Header = ui->vstSources->header();
    Header->setContextMenuPolicy(Qt::CustomContextMenu);
    FSourceColumnsMenu = new QMenu(tr("Columns"), this);
    FSourceColumnsMenu->setObjectName(QStringLiteral("ppmnSourcesColumns"));
    for (int Column = 0; Column < TSourcesModel::ColumnCount; ++Column) {
        QAction *Action = FSourceColumnsMenu->addAction(
            FSourcesModel->headerData(Column, Qt::Horizontal).toString());
        Action->setCheckable(true);
        Action->setData(Column);
        connect(Action, &QAction::triggered, this,
                [this, Column](bool Checked) { ChooseSourceColumn(Column, Checked); });
    }
    connect(Header, &QWidget::customContextMenuRequested, this, [this, Header](const QPoint &Pos) {
        FSourceColumnsMenu->popup(Header->viewport()->mapToGlobal(Pos));
    });
    // The health columns at the width of their texts.
    for (int Column = TSourcesModel::colNew; Column <= TSourcesModel::colLastNew; ++Column)
        Header->resizeSection(Column, Px(Column == TSourcesModel::colLastNew ? 125 : 55));
    FSourceColumnChoices = LoadChoices(SourceColumnsKey(), TSourcesModel::ColumnCount);
    UpdateSourceColumns();
    Core.History.OnScanRecorded = [this] {
        RefreshHealth();
        FProxiesHistoryTimer->start();
    };
    RefreshHealth();
}

void TMainForm::UpdateSourceColumns()
{
    QHeaderView *Header = ui->vstSources->header();
    for (int Column = 0; Column < TSourcesModel::ColumnCount; ++Column) {
        bool Shown = !TSourcesModel::HealthColumn(Column);
        if (FSourceColumnChoices.value(Column, -1) >= 0)
            Shown = FSourceColumnChoices[Column] == 1;
        if (Header->isSectionHidden(Column) == Shown) {
            Header->setSectionHidden(Column, !Shown);
            if (Shown && Header->sectionSize(Column) < Px(20))
                Header->resizeSection(Column, Px(Column == TSourcesModel::colLastNew   ? 125
                                                 : TSourcesModel::HealthColumn(Column) ? 55
                                                                                       : 80));
        }
    }
    for (QAction *Action : FSourceColumnsMenu->actions())
        Action->setChecked(!Header->isSectionHidden(Action->data().toInt()));
}

void TMainForm::ChooseSourceColumn(int Column, bool Shown)
{
    QHeaderView *Header = ui->vstSources->header();
    if (!Shown && Header->count() - Header->hiddenSectionCount() <= 1) {
        UpdateSourceColumns();
        return;
    }
    FSourceColumnChoices[Column] = Shown ? 1 : 0;
    SaveChoices(SourceColumnsKey(), FSourceColumnChoices);
    UpdateSourceColumns();
    splttrSourcesProxiesMoved();
    if (Shown && TSourcesModel::HealthColumn(Column))
        RefreshHealth();
}

void TMainForm::RefreshHealth()
{
    QHeaderView *Header = ui->vstSources->header();
    bool Any = false;
    for (int Column = TSourcesModel::colNew; Column <= TSourcesModel::colLastNew; ++Column)
        Any = Any || !Header->isSectionHidden(Column);
    if (!Any)
        return;
    // A history that cannot be read has said so in the log; the columns stay empty.
    std::vector<TSourceHealth> Health;
    QHash<QString, TSourceHealthCells> Cells;
    if (Core.History.SourcesHealth(Health, nullptr))
        for (const TSourceHealth &H : Health)
            Cells.insert(H.Source, {H.New, H.Unique, H.WorkedShare(), H.FailingRun, H.LastNew});
    FSourcesModel->SetHealth(std::move(Cells));
}

void TMainForm::actnSourcesSelectWeakExecute()
{
    std::vector<TSourceHealth> Health;
    QString Error;
    if (!Core.History.SourcesHealth(Health, &Error)) {
        Prompts::ShowError(this, tr("The history cannot be read: %1").arg(Error));
        return;
    }
    QSet<QString> Weak;
    for (const TSourceHealth &H : Health)
        if (H.Weak(Settings->HistoryWeakScans))
            Weak.insert(H.Source);
    QItemSelection Selection;
    TSourcesTreeView *View = ui->vstSources;
    ForEachBelow(Work->Sources.Root(), [&](TSourceData *Item) {
        if (!Item->IsSection() && Weak.contains(static_cast<TSourceContent *>(Item)->Source())) {
            const QModelIndex Index = FSourcesModel->IndexOf(Item);
            Selection.select(Index, Index);
            for (QModelIndex Up = Index.parent(); Up.isValid(); Up = Up.parent())
                View->expand(Up);
        }
        return true;
    });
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
    if (Core.Check.Running())
        return;
    // The proxies that worked within the kept period: older ones are gone
    // from the history anyway.
    const qint32 Days = Settings->HistoryKeptDays > 0 ? Settings->HistoryKeptDays : 36500;
    const qint64 Since = QDateTime::currentMSecsSinceEpoch() - qint64(Days) * 24 * 3600 * 1000;
    std::vector<THistoryProxy> Worked;
    QString Error;
    if (!Core.History.Proxies(hqWorkedSince, Since, Worked, &Error)) {
        Prompts::ShowError(this, tr("The history cannot be read: %1").arg(Error));
        return;
    }
    QSet<QByteArray> Keys;
    Keys.reserve(qsizetype(Worked.size()));
    for (const THistoryProxy &P : Worked)
        Keys.insert(P.Key());
    std::vector<TProxyData *> Proxies;
    if (!Keys.isEmpty())
        for (TProxyData *P : Work->Proxies.Proxies())
            if (Keys.contains(HistoryKey(P)))
                Proxies.push_back(P);
    if (Proxies.empty()) {
        Prompts::Ask(
            this, QMessageBox::Information, tr("Vexlune"),
            tr("None of the proxies in the list worked in the last %n day(s).", nullptr, int(Days)),
            QMessageBox::Ok);
        return;
    }
    StartCheck(Proxies);
}

void TMainForm::UpdateColumns()
{
    QHeaderView *Header = ui->vstProxies->horizontalHeader();
    const bool Verdicts = FProxiesModel->AnyVerdict();
    for (int Column = 0; Column < TProxiesModel::ColumnCount; ++Column) {
        bool Shown = !TProxiesModel::HistoryColumn(Column);
        if (TProxiesModel::VerdictColumn(Column))
            Shown = Verdicts &&
                    (Column != TProxiesModel::colExitCountry || Settings->ProxiesCountriesGet);
        if (FColumnChoices.value(Column, -1) >= 0)
            Shown = FColumnChoices[Column] == 1;
        if (Header->isSectionHidden(Column) == Shown) {
            Header->setSectionHidden(Column, !Shown);
            if (Shown && Header->sectionSize(Column) < Px(20))
                Header->resizeSection(Column, Px(qMax(40, TProxiesModel::ColumnWidths[Column])));
        }
    }
    for (QAction *Action : FColumnsMenu->actions())
        Action->setChecked(!Header->isSectionHidden(Action->data().toInt()));
    splttrSourcesProxiesMoved();
}

void TMainForm::ChooseColumn(int Column, bool Shown)
{
    QHeaderView *Header = ui->vstProxies->horizontalHeader();
    // The last column shown stays.
    if (!Shown && Header->count() - Header->hiddenSectionCount() <= 1) {
        UpdateColumns();
        return;
    }
    FColumnChoices[Column] = Shown ? 1 : 0;
    SaveColumnChoices();
    UpdateColumns();
    if (TProxiesModel::HistoryColumn(Column))
        splttrSourcesProxiesMoved();
    if (Shown && TProxiesModel::HistoryColumn(Column))
        RefreshProxiesHistory();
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
    QList<QByteArray> Keys;
    QHash<QByteArray, const TProxyData *> ByKey;
    for (int Row = First; Row <= Last; ++Row) {
        const TProxyData *P = FProxiesModel->ProxyAt(Row);
        const QByteArray Key = HistoryKey(P);
        Keys.append(Key);
        ByKey.insert(Key, P);
    }
    std::vector<THistoryProxy> Known;
    QHash<const TProxyData *, TProxiesModel::THistoryCells> Cells;
    if (Core.History.ProxyInfo(Keys, Known, nullptr))
        for (const THistoryProxy &H : Known)
            if (const TProxyData *P = ByKey.value(H.Key()))
                Cells.insert(P, {H.FirstSeen, H.LastSeen, H.TimesSeen});
    FProxiesModel->SetHistory(std::move(Cells));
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
    FProxiesSaveDialog = NewFileDialog(
        this, QFileDialog::AcceptSave, tr("Save proxies"),
        {tr("Text files (*.txt)"), tr("CSV files (*.csv)"), tr("JSON files (*.json)"),
         tr("One file per protocol (http.txt https.txt socks4.txt socks5.txt)"), All},
        QStringLiteral("txt"));
    // One file per protocol goes into a folder: the dialog then chooses one.
    connect(FProxiesSaveDialog, &QFileDialog::filterSelected, this, [this](const QString &Filter) {
        const QStringList Filters = FProxiesSaveDialog->nameFilters();
        const qsizetype Index = Filters.indexOf(Filter);
        const bool Folder = Index == 3;
        FProxiesSaveDialog->setFileMode(Folder ? QFileDialog::Directory : QFileDialog::AnyFile);
        FProxiesSaveDialog->setOption(QFileDialog::ShowDirsOnly, Folder);
        static const char *const Suffixes[] = {"txt", "csv", "json", "", ""};
        FProxiesSaveDialog->setDefaultSuffix(
            QString::fromLatin1(Suffixes[qBound(qsizetype(0), Index, qsizetype(4))]));
    });
    FOpenDialog->setObjectName(QStringLiteral("opndlgSourcesAdd"));
    FSaveDialog->setObjectName(QStringLiteral("svdlgSourcesSave"));
    FImportDialog->setObjectName(QStringLiteral("opndlgSourcesImport"));
    FExportDialog->setObjectName(QStringLiteral("svdlgSourcesExport"));
    FProxiesSaveDialog->setObjectName(QStringLiteral("svdlgProxiesSave"));
    FOpenDialog->setDirectory(AppDir());
    FSaveDialog->setDirectory(AppDir());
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
    if (!FUnsavedAnswered && !QuerySaveList()) {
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
    DockLogWindow(true, true);
    activateWindow();
}

void TMainForm::ShowSourceForm(TSourceKind Kind, bool Many, bool Edit)
{
    // Edit works on the focused item; adding offers the focused item's section.
    const QModelIndex Node = ui->vstSources->currentIndex();
    if (Edit && !Node.isValid())
        return;
    TSourceFormMode Mode = Many ? sfmAddMany : sfmAdd;
    if (Edit)
        Mode = Work->IsIdle() ? sfmEdit : sfmView;
    // The dialog frees itself when it closes.
    auto *Form = new TSourceForm(&Work->Sources, Mode, Kind, ItemOfNode(Node), this);
    connect(Form, &TSourceForm::NodeExpand, this, [this](TSourceSection *Section) {
        ui->vstSources->expand(FSourcesModel->IndexOf(Section));
    });
    Form->exec();
    activateWindow();
    UpdateSourceActions();
}

void TMainForm::actnSourcesAddSectionExecute()
{
    ShowSourceForm(skSection, false, false);
}

void TMainForm::actnSourcesAddUrlExecute()
{
    ShowSourceForm(skUrl, false, false);
}

void TMainForm::actnSourcesAddUrlsExecute()
{
    ShowSourceForm(skUrl, true, false);
}

void TMainForm::actnSourcesAddFileExecute()
{
    ShowSourceForm(skFile, false, false);
}

void TMainForm::actnSourcesAddFilesExecute()
{
    ShowSourceForm(skFile, true, false);
}

void TMainForm::actnSourcesEditExecute()
{
    // The dialog takes the kind from the node's item.
    ShowSourceForm(skSection, false, true);
}

void TMainForm::actnSourcesDelExecute()
{
    const auto Answer = Prompts::Ask(this, QMessageBox::Question, tr("Delete confirmation"),
                                     tr("Do you really delete this source(s)?"),
                                     QMessageBox::Yes | QMessageBox::No);
    if (Answer == QMessageBox::Yes)
        Work->Sources.DeleteSelected();
    UpdateSourceActions();
}

void TMainForm::ReportFailure(bool Ok, const QString &Error)
{
    if (!Ok && !Error.isEmpty())
        Prompts::ShowError(this, Error);
}

void TMainForm::actnFileOpenExecute()
{
    const QString FileName = Prompts::ChooseFile(FOpenDialog);
    if (!FileName.isEmpty())
        OpenList(FileName);
}

void TMainForm::actnFileSaveExecute()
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
    QString Error;
    TImportReport Report;
    ReportFailure(Work->Sources.ImportFromFile(FileName, &Error, {}, &Report), Error);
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

void TMainForm::actnSettingsPreferencesExecute()
{
    if (!FSettingsForm)
        return;
    const bool Confirmed = FSettingsForm->exec() == QDialog::Accepted;
    Prompts::GiveBackFocus(FSettingsForm.get());
    // The Log command shows what the settings hold.
    if (Confirmed && ui->actnSettingsLog->isChecked() != Settings->ViewLogShow)
        ui->actnSettingsLog->trigger();
    ui->actnCheckAfterScan->setChecked(Settings->CheckAfterScan);
    UpdateColumns();
}

void TMainForm::actnHelpAboutExecute()
{
    if (!FAboutForm)
        return;
    FAboutForm->exec();
    Prompts::GiveBackFocus(FAboutForm.get());
}

void TMainForm::actnFileExitExecute()
{
    close();
}

void TMainForm::ExportProxies(TExportMode Mode)
{
    // Under a view filter, Save writes the rows it lets through.
    const bool Filtered = Mode == emShown && FProxiesModel->ViewFilter().Active();
    std::vector<TProxyData *> Rows;
    if (Mode == emSelected) {
        const QList<TProxyData *> Selected = FProxiesModel->SelectedProxies();
        Rows.assign(Selected.begin(), Selected.end());
    } else {
        Rows = FProxiesModel->ShownProxies();
    }
    QFileDialog *Dialog = FProxiesSaveDialog;
    Dialog->setWindowTitle(
        Filtered ? tr("Save proxies: the %n row(s) the filter shows", nullptr, int(Rows.size()))
                 : tr("Save proxies"));
    const QString FileName = Prompts::ChooseFile(Dialog);
    if (FileName.isEmpty())
        return;
    QString Error;
    // A folder, or the folder filter: one file per protocol. Otherwise the
    // name's ending decides, then the filter chosen.
    const QStringList Filters = Dialog->nameFilters();
    const qsizetype Chosen = Filters.indexOf(Dialog->selectedNameFilter());
    if (QFileInfo(FileName).isDir() || Chosen == 3) {
        ReportFailure(SaveByProtocol(FileName, Rows, Work->Proxies, &Error), Error);
        return;
    }
    TListFormat Format = TListFormat::Text;
    const QString Suffix = QFileInfo(FileName).suffix().toLower();
    if (Suffix == u"csv" || (Suffix != u"txt" && Suffix != u"json" && Chosen == 1))
        Format = TListFormat::Csv;
    else if (Suffix == u"json" || (Suffix != u"txt" && Chosen == 2))
        Format = TListFormat::Json;
    // Plain lists of the whole store stay exactly as they always were.
    if (Format == TListFormat::Text && !Filtered)
        ReportFailure(Work->Proxies.ExportList(FileName, Mode, &Error), Error);
    else
        ReportFailure(SaveRows(FileName, Format, Rows, Work->Proxies, &Error), Error);
}

void TMainForm::actnProxiesSaveExecute()
{
    ExportProxies(emShown);
}

void TMainForm::actnProxiesSaveSelectedExecute()
{
    ExportProxies(emSelected);
}

void TMainForm::actnProxiesCopyToClipboardExecute()
{
    QString Error;
    QString Text;
    if (Work->Proxies.ExportList(QString(), emClipboard, &Error, &Text))
        QGuiApplication::clipboard()->setText(Text);
    else
        ReportFailure(false, Error);
}

void TMainForm::actnProxiesFiltersExecute()
{
    // OK re-applies the filters to every stored proxy.
    if (FFiltersForm) {
        FFiltersForm->exec();
        Prompts::GiveBackFocus(FFiltersForm.get());
    }
}

// ---------------------------------------------------------------- checking

void TMainForm::StartCheck(const std::vector<TProxyData *> &Proxies)
{
    if (Proxies.empty() || Core.Check.Running())
        return;
    QString Error;
    if (!Core.Check.Start(Proxies, &Error)) {
        Prompts::ShowError(this, Error);
        return;
    }
    UpdateCheckActions();
    UpdateCheckStatus();
    FCheckTimer->start();
}

void TMainForm::actnCheckAllExecute()
{
    // The rows shown: under a filter, the rows it lets through.
    StartCheck(FProxiesModel->ShownProxies());
}

void TMainForm::actnCheckSelectedExecute()
{
    const QList<TProxyData *> Selected = FProxiesModel->SelectedProxies();
    StartCheck(std::vector<TProxyData *>(Selected.begin(), Selected.end()));
}

void TMainForm::actnCheckStopExecute()
{
    // The verdicts received stay; the end comes as OnFinished.
    Core.Check.Stop();
    ui->actnCheckStop->setEnabled(false);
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
    // The last verdicts reach the history on its own thread: the worked
    // shares are asked for once they are likely written.
    QTimer::singleShot(1000, this, &TMainForm::RefreshHealth);
    FProxiesModel->VerdictsSettled();
    UpdateColumns();
    ui->vstProxies->horizontalHeader()->setSortIndicator(FProxiesModel->SortColumn(),
                                                         FProxiesModel->SortOrder());
    UpdateCheckStatus();
    UpdateCheckActions();
    UpdateShownCount();
    if (!Error.isEmpty())
        Prompts::ShowError(this, Error);
}

void TMainForm::UpdateCheckActions()
{
    const bool Running = Core.Check.Running();
    ui->actnCheckAll->setEnabled(!Running && FProxiesModel->rowCount() > 0);
    ui->actnCheckSelected->setEnabled(!Running && FProxiesModel->HasSelection());
    ui->actnCheckStop->setEnabled(Running);
    ui->actnCheckWorkedBefore->setEnabled(!Running && Work->Proxies.Count() > 0);
}

void TMainForm::UpdateCheckStatus()
{
    const TCheckWork::TProgress P = Core.Check.Progress();
    CheckedPanel()->setText(QString::number(P.Checked));
    WorkingPanel()->setText(QString::number(P.Working));
    InFlightPanel()->setText(QString::number(Core.Check.Running() ? P.InFlight : 0));
    // The bar is the scan's while one runs.
    if (Work->IsIdle() && P.Total > 0) {
        QProgressBar *Bar = ui->prgrssbrProgress;
        Bar->setUpdatesEnabled(false);
        Bar->setValue(qBound(0, int(double(P.Checked) / double(P.Total) * 100), 100));
        Bar->setUpdatesEnabled(true);
    }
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
    WidenToHeaders(Header, Column, Column);
}

void TMainForm::vstSourcesMouseDown(const QPoint &Pos)
{
    // A press on empty space leaves no focused row: new items go to the root.
    if (!ui->vstSources->indexAt(Pos).isValid())
        FSourcesModel->SelectionModel()->setCurrentIndex(QModelIndex(),
                                                         QItemSelectionModel::NoUpdate);
}

void TMainForm::vstSourcesDblClick()
{
    ui->actnSourcesEdit->trigger();
}

void TMainForm::vstSourcesNodeSelectionChange()
{
    UpdateSourceActions();
}

void TMainForm::vstProxiesNodeSelectionChange()
{
    const bool Any = FProxiesModel->HasSelection();
    ui->actnProxiesSaveSelected->setEnabled(Any);
    ui->actnProxiesCopyToClipboard->setEnabled(Any);
    ui->actnCheckSelected->setEnabled(Any && !Core.Check.Running());
}

bool TMainForm::HasSourceSelection() const
{
    return FSourcesModel && FSourcesModel->SelectionModel()->hasSelection();
}

bool TMainForm::HasFocusedSource() const
{
    return FSourcesModel && FSourcesModel->SelectionModel()->currentIndex().isValid();
}

// ---------------------------------------------------------------- scan state

void TMainForm::EnableSourceEditing(bool Value)
{
    for (QAction *Action : {ui->actnSourcesAddSection, ui->actnSourcesAddUrl,
                            ui->actnSourcesAddFile, ui->actnSourcesAddUrls, ui->actnSourcesAddFiles,
                            ui->actnSourcesDel, ui->actnFileOpen, ui->actnFileImport,
                            ui->actnFileNew})
        Action->setEnabled(Value);
    for (QAction *Action : std::as_const(FRecentActions))
        Action->setEnabled(Value);
}

void TMainForm::UpdateSourceActions()
{
    const bool Idle = Work->IsIdle();
    const TSectionCounters *Root = Work->Sources.Root()->Counters();
    ui->actnScanChecked->setEnabled(Idle && Root->Checked() > 0);
    ui->actnScanSelected->setEnabled(Idle && Root->Selected() > 0);
    ui->actnSourcesDel->setEnabled(Idle && HasSourceSelection());
    ui->actnSourcesEdit->setEnabled(HasFocusedSource());
    ui->actnFileSave->setEnabled(Root->Total() > 0);
    ui->actnFileExport->setEnabled(Root->Total() > 0);
}

void TMainForm::RootCounterChanged(TSectionCounter Counter, qint32 Value)
{
    if (CounterPanels[Counter] >= 0)
        FPanels[CounterPanels[Counter]]->setText(QString::number(Value));
    const bool Idle = Work->IsIdle();
    switch (Counter) {
    case cTotal:
        UpdateSourceActions();
        break;
    case cChecked:
        ui->actnScanChecked->setEnabled(Idle && Value > 0);
        break;
    case cSelected:
        ui->actnScanSelected->setEnabled(Idle && Value > 0);
        ui->actnSourcesDel->setEnabled(Idle && HasSourceSelection());
        ui->actnSourcesEdit->setEnabled(HasFocusedSource());
        break;
    case cScanned: {
        const qint32 ForScan = Work->Sources.Root()->Counters()->ForScan();
        // Before anything is queued there is nothing to show.
        const int Position = ForScan > 0 ? int(double(Value) / ForScan * 100) : 0;
        // A progress bar paints at once when its value moves, and with it
        // whatever else of the window waits to be painted: once per source
        // in a scan. Its update waits for the event loop like any other.
        QProgressBar *Bar = ui->prgrssbrProgress;
        Bar->setUpdatesEnabled(false);
        Bar->setValue(qBound(0, Position, 100));
        Bar->setUpdatesEnabled(true);
        break;
    }
    default:
        break;
    }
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
    UpdateSourceActions();
    ui->actnScanPause->setEnabled(false);
    ui->actnScanStop->setEnabled(false);
    if (FCloseWhenIdle) {
        FCloseWhenIdle = false;
        // From the event loop, after the scan's end event.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void TMainForm::WorkScanStart()
{
    ui->actnScanChecked->setEnabled(false);
    ui->actnScanSelected->setEnabled(false);
    ui->actnScanPause->setEnabled(true);
    ui->actnScanStop->setEnabled(true);
    ui->actnProxiesFilters->setEnabled(false);
    EnableSourceEditing(false);
    ShowScanMessage(QString());
    // "New in this scan" starts over.
    FProxiesModel->ClearNew();
    FProxiesModel->Refilter();
}

void TMainForm::WorkPause()
{
    SetPauseLook(true);
    ShowScanMessage(tr("Paused"), true);
}

void TMainForm::WorkResume()
{
    SetPauseLook(false);
    ShowScanMessage(QString());
}

void TMainForm::WorkStop()
{
    ui->actnScanPause->setEnabled(false);
    ui->actnScanStop->setEnabled(false);
    ShowScanMessage(QString());
}

void TMainForm::WorkScanEnd()
{
    SetPauseLook(false);
    // Also in the log: the message area may be too narrow to show it whole.
    ShowScanMessage(ScanSummary(), false, ShortScanSummaries());
    Log(FScanMessage);
    ui->actnProxiesFilters->setEnabled(true);
    EnableSourceEditing(true);
    UpdateSourceActions();
    // The rows shown that have no verdict yet: what the scan brought.
    if (Settings->CheckAfterScan && !Core.Check.Running()) {
        std::vector<TProxyData *> New;
        for (TProxyData *P : FProxiesModel->ShownProxies())
            if (!Work->Proxies.Verdict(P))
                New.push_back(P);
        StartCheck(New);
    }
}

void TMainForm::ShowScanMessage(const QString &Text, bool Reserve, const QStringList &Shorter)
{
    FScanMessage = Text;
    FScanShorter = Shorter;
    FReserveScanMessage = Reserve && !Text.isEmpty();
    FitScanMessage();
    // The whole text where the panels leave the message too little room.
    ui->sttsbrSources->setToolTip(Text);
    if (Text.isEmpty())
        ui->sttsbrSources->clearMessage();
    else
        ui->sttsbrSources->showMessage(FittingScanMessage());
}

QString TMainForm::FittingScanMessage() const
{
    if (FScanShorter.isEmpty())
        return FScanMessage;
    const QStatusBar *Bar = ui->sttsbrSources;
    const auto *Strip = Bar->findChild<QWidget *>(QStringLiteral("pnlPanels"));
    const int Room = (Strip && Strip->isVisible() ? Strip->x() : Bar->width()) - Px(16);
    for (const QString &Text : QStringList{FScanMessage} + FScanShorter)
        if (Bar->fontMetrics().horizontalAdvance(Text) <= Room)
            return Text;
    return FScanShorter.last();
}

void TMainForm::FitScanMessage()
{
    // Another width may hold another wording.
    const QString Shown = ui->sttsbrSources->currentMessage();
    if (!FScanShorter.isEmpty() && !Shown.isEmpty() && Shown != FittingScanMessage())
        ui->sttsbrSources->showMessage(FittingScanMessage());
    // The message has the room the panels leave. A short one that must be
    // seen takes it from the panels' right end when they fill the bar.
    auto *Strip = ui->sttsbrSources->findChild<QWidget *>(QStringLiteral("pnlPanels"));
    if (!Strip)
        return;
    if (!FReserveScanMessage) {
        Strip->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    // The strip ends before the size grip; what lies left of it is the message's.
    const int Right = Strip->isVisible() ? Strip->geometry().right() + 1
                                         : ui->sttsbrSources->width() - Px(20);
    const int Need = ui->sttsbrSources->fontMetrics().horizontalAdvance(FScanMessage) + Px(16);
    Strip->setMaximumWidth(qMax(0, Right - Need));
}

QString TMainForm::ScanSummary() const
{
    const TScanSummary &S = Work->LastScan();
    // Sources still in the queue never started: the scan was stopped.
    const bool Stopped = S.Stopped > 0 || S.Scanned < Work->Sources.QueueCount();
    return (Stopped ? tr("Scan stopped.") : tr("Scan complete.")) + u' ' +
           tr("Sources scanned: %1, failed: %2. Proxies found: %3, shown: %4.")
               .arg(S.Scanned)
               .arg(S.Failed)
               .arg(S.Found)
               .arg(S.Allowed);
}

QStringList TMainForm::ShortScanSummaries() const
{
    // The proxies' counts stand in the panels beside; the failures do not.
    const TScanSummary &S = Work->LastScan();
    const bool Stopped = S.Stopped > 0 || S.Scanned < Work->Sources.QueueCount();
    return {(Stopped ? tr("Scan stopped: %1 of %2 sources failed.")
                     : tr("Scan complete: %1 of %2 sources failed."))
                .arg(S.Failed)
                .arg(S.Scanned),
            (Stopped ? tr("Stopped, %1 failed") : tr("Done, %1 failed")).arg(S.Failed)};
}

void TMainForm::WorkProbeFailed()
{
    // A stop during the probe is the user's own doing.
    if (Work->ProbeStopped())
        return;
    // From the event loop: the probe's end hook is still on the stack here.
    const QString Url = TWork::ProbeUrl();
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
    FPanels[FoundPanel]->setText(QString::number(Value));
}

void TMainForm::ProxiesAllowedChanged(qint32 Value)
{
    FPanels[AllowedPanel]->setText(QString::number(Value));
    ui->actnProxiesSave->setEnabled(Value > 0);
}

// ---------------------------------------------------------------- layout

void TMainForm::resizeEvent(QResizeEvent *Event)
{
    QMainWindow::resizeEvent(Event);
    DockLogWindow(false, true);
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // Enter in the search field applies the filter; it does not start the
    // scan that Enter starts elsewhere in the window.
    if (Watched == ui->edtFilterSearch && Event->type() == QEvent::ShortcutOverride) {
        const int Key = static_cast<QKeyEvent *>(Event)->key();
        if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
            Event->accept();
            return true;
        }
    }
    // The views are shared out once the window's layout has given the
    // splitter its new width.
    if (Watched == ui->splttrSourcesProxies && Event->type() == QEvent::Resize)
        FormResize();
    return QMainWindow::eventFilter(Watched, Event);
}

void TMainForm::moveEvent(QMoveEvent *Event)
{
    QMainWindow::moveEvent(Event);
    DockLogWindow(true, false);
}

void TMainForm::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    // A remembered place may lie on a screen that is gone or smaller now.
    if (!Event->spontaneous() && WindowsCanBePlaced())
        KeepOnScreen(this);
    DockLogWindow(true, true);
}

void TMainForm::FormResize()
{
    if (ApplyRestoredLayout())
        return;
    QSplitter *Splitter = ui->splttrSourcesProxies;
    const int Client = width();
    const int SourcesWidth = RoundHalfEven(Client * 0.6);
    const int Rest = qMax(0, Splitter->width() - SourcesWidth - Splitter->handleWidth());
    Splitter->setSizes({SourcesWidth, Rest});
    splttrSourcesProxiesMoved();
}

void TMainForm::splttrSourcesProxiesMoved()
{
    const QList<int> Sizes = ui->splttrSourcesProxies->sizes();
    if (Sizes.size() != 2)
        return;
    // Columns the user chose to add keep their widths; the shares take the
    // rest, but never less than half the pane: past that the view scrolls
    // sideways.
    const auto Extra = [](const QHeaderView *Header, int First, int Last) {
        int Width = 0;
        for (int Column = First; Column <= Last; ++Column)
            if (!Header->isSectionHidden(Column))
                Width += Header->sectionSize(Column);
        return Width;
    };
    const auto Share = [](int Pane, int Added) {
        return qMax(0, qMax((Pane - ColumnsReserve) / 2, Pane - ColumnsReserve - Added));
    };
    QHeaderView *Sources = ui->vstSources->header();
    WidenToHeaders(Sources, TSourcesModel::colNew, TSourcesModel::colLastNew);
    const int W = Share(Sizes[0], Extra(Sources, TSourcesModel::colNew, TSourcesModel::colLastNew));
    const int F = RoundHalfEven(0.12 * W);
    const int S = RoundHalfEven(0.65 * (W - 2 * F));
    // A share too narrow for its header or a usual value takes that width
    // from the others; the order is Found, Allowed, Source, Status.
    const QList<int> SourceWidths = FitColumns({F, F, S, W - 2 * F - S}, SourceFloors());
    Sources->resizeSection(TSourcesModel::colFound, SourceWidths[0]);
    Sources->resizeSection(TSourcesModel::colAllowed, SourceWidths[1]);
    Sources->resizeSection(TSourcesModel::colSource, SourceWidths[2]);
    Sources->resizeSection(TSourcesModel::colStatus, SourceWidths[3]);

    QHeaderView *Proxies = ui->vstProxies->horizontalHeader();
    // The verdict and history columns shown keep their widths; the four
    // first columns share the rest, and at least half of the view.
    WidenToHeaders(Proxies, TProxiesModel::BaseColumnCount, TProxiesModel::ColumnCount - 1);
    const int V = Share(Sizes[1], Extra(Proxies, TProxiesModel::BaseColumnCount,
                                        TProxiesModel::ColumnCount - 1));
    const int H = RoundHalfEven(0.45 * V);
    const int P = RoundHalfEven(0.25 * (V - H));
    const int C = RoundHalfEven(0.3 * (V - H - P));
    const QList<int> ProxyWidths = FitColumns({H, P, C, V - H - P - C}, ProxyFloors());
    Proxies->resizeSection(TProxiesModel::colHost, ProxyWidths[0]);
    Proxies->resizeSection(TProxiesModel::colPort, ProxyWidths[1]);
    Proxies->resizeSection(TProxiesModel::colCountry, ProxyWidths[2]);
    Proxies->resizeSection(TProxiesModel::colFrom, ProxyWidths[3]);
}

QList<int> TMainForm::SourceFloors() const
{
    const TSourcesTreeView *View = ui->vstSources;
    const QHeaderView *Header = View->header();
    const auto Title = [this, Header](int Column) {
        return HeaderTextWidth(Header, FSourcesModel->headerData(Column, Qt::Horizontal).toString(),
                               Header->sortIndicatorSection() == Column);
    };
    // Counts of a few thousand proxies a source, and the longest usual
    // status: ours, or the most common answer of a server that failed.
    const int Count = CellTextWidth(View, QStringLiteral("99999"), false);
    const int Status = qMax(CellTextWidth(View, tr("Downloading"), true),
                            CellTextWidth(View, QStringLiteral("404 Not Found"), true));
    return {qMax(Title(TSourcesModel::colFound), Count),
            qMax(Title(TSourcesModel::colAllowed), Count), Title(TSourcesModel::colSource),
            qMax(Title(TSourcesModel::colStatus), Status)};
}

QList<int> TMainForm::ProxyFloors() const
{
    const TProxiesListView *View = ui->vstProxies;
    const QHeaderView *Header = View->horizontalHeader();
    const auto Title = [this, Header](int Column) {
        return HeaderTextWidth(Header, FProxiesModel->headerData(Column, Qt::Horizontal).toString(),
                               Header->sortIndicatorSection() == Column);
    };
    return {
        qMax(Title(TProxiesModel::colHost),
             CellTextWidth(View, QStringLiteral("255.255.255.255"), true)),
        qMax(Title(TProxiesModel::colPort), CellTextWidth(View, QStringLiteral("65535"), false)),
        qMax(Title(TProxiesModel::colCountry), CellTextWidth(View, QStringLiteral("WW"), false)),
        Title(TProxiesModel::colFrom)};
}

void TMainForm::WidenToHeaders(QHeaderView *Header, int First, int Last)
{
    const QAbstractItemModel *Model = Header->model();
    if (!Model)
        return;
    for (int Column = First; Column <= Last; ++Column) {
        if (Header->isSectionHidden(Column))
            continue;
        const int Least =
            HeaderTextWidth(Header, Model->headerData(Column, Qt::Horizontal).toString(),
                            Header->sortIndicatorSection() == Column);
        if (Header->sectionSize(Column) < Least)
            Header->resizeSection(Column, Least);
    }
}

void TMainForm::DockLogWindow(bool Move, bool Size)
{
    if (!FLogForm || Closing || (!Move && !Size))
        return;
    // Left where the user put it in the last run, until the main window
    // moves or changes size.
    if (!FLogUndockedFrom.isNull()) {
        if (geometry() == FLogUndockedFrom)
            return;
        FLogUndockedFrom = QRect();
    }
    // Under a main window that reaches the foot of the screen the log would
    // be out of sight: it comes over the main window's lower edge, and goes
    // back under it once there is room. A resize aligns the left edges too.
    const QRect Docked = DockedLogFrame();
    const int FrameExtra = FLogForm->frameGeometry().width() - FLogForm->width();
    if (FLogForm->frameGeometry().width() != Docked.width())
        FLogForm->resize(qMax(FLogForm->minimumWidth(), Docked.width() - FrameExtra),
                         FLogForm->height());
    // Wayland leaves the place to the compositor; the width still follows.
    if (WindowsCanBePlaced() && FLogForm->frameGeometry().topLeft() != Docked.topLeft())
        FLogForm->move(Docked.topLeft());
}

// ---------------------------------------------------------------- window state

namespace {

QVariant IntsValue(const QList<int> &Values)
{
    QStringList Texts;
    for (const int Value : Values)
        Texts << QString::number(Value);
    return Texts;
}

// Whole numbers, as many as Count (any when Count is -1); empty when the
// value is not that.
QList<int> IntsOf(const QVariant &Value, int Count)
{
    QList<int> Values;
    for (const QString &Text : Value.toStringList()) {
        bool Ok = false;
        const int Number = Text.toInt(&Ok);
        if (!Ok || Number < 0 || Number > 100000)
            return {};
        Values << Number;
    }
    if (Count >= 0 && Values.size() != Count)
        return {};
    return Values;
}

QList<int> SectionSizes(const QHeaderView *Header)
{
    QList<int> Sizes;
    for (int Column = 0; Column < Header->count(); ++Column)
        Sizes << Header->sectionSize(Column);
    return Sizes;
}

void SetSectionSizes(QHeaderView *Header, const QList<int> &Sizes)
{
    for (int Column = 0; Column < Sizes.size() && Column < Header->count(); ++Column)
        if (Sizes[Column] > 0)
            Header->resizeSection(Column, Sizes[Column]);
}

} // namespace

QSize TMainForm::MinimumSize()
{
    // Both views keep their first columns in sight, and the tool bar and the
    // status bar their counts.
    return QSize(Px(500), Px(300));
}

QRect TMainForm::DockedLogFrame() const
{
    // Flush under the main window and as wide; lifted over its lower edge
    // where the screen ends first. Sideways it follows the main window, which
    // starts on the screen.
    const QRect Frame = frameGeometry();
    const QRect Area = AvailableArea(this);
    const int Height = FLogForm->frameGeometry().height();
    int Top = Frame.top() + Frame.height();
    if (!Area.isEmpty() && Top + Height - 1 > Area.bottom())
        Top = qMax(Area.top(), Area.bottom() + 1 - Height);
    return QRect(Frame.left(), Top, Frame.width(), Height);
}

void TMainForm::PlaceWindows()
{
    const auto State = WindowState();
    const QByteArray Geometry = State->value(QStringLiteral("MainWindow/Geometry")).toByteArray();
    if (FLogForm) {
        const QByteArray Log = State->value(QStringLiteral("LogWindow/Geometry")).toByteArray();
        if (!Log.isEmpty())
            FLogForm->restoreGeometry(Log);
    }
    if (!Geometry.isEmpty() && restoreGeometry(Geometry)) {
        const QRect From = State->value(QStringLiteral("LogWindow/UndockedFrom")).toRect();
        if (FLogForm && From.isValid() && From == geometry())
            FLogUndockedFrom = From;
        const QList<int> Splitter = IntsOf(State->value(QStringLiteral("MainWindow/Splitter")), 2);
        if (!Splitter.isEmpty()) {
            FRestored.Splitter = Splitter;
            FRestored.SplitterWidth =
                Splitter[0] + Splitter[1] + ui->splttrSourcesProxies->handleWidth();
            FRestored.Sources = IntsOf(State->value(QStringLiteral("SourcesView/Widths")),
                                       TSourcesModel::ColumnCount);
            FRestored.Proxies = IntsOf(State->value(QStringLiteral("ProxiesView/Widths")),
                                       TProxiesModel::ColumnCount);
        }
        return;
    }
    if (!WindowsCanBePlaced())
        return;
    // The first start: the design size, on the screen together with the log
    // window under it, the two centred.
    const QRect Area = AvailableArea(this);
    const int Log = FLogForm && Settings->ViewLogShow ? FLogForm->frameGeometry().height() : 0;
    const QSize Edges = frameGeometry().size() - size();
    const QSize Size = QSize(Px(800), Px(400))
                           .boundedTo(Area.size() - Edges - QSize(0, Log))
                           .expandedTo(minimumSize());
    resize(Size);
    const int Height = Size.height() + Edges.height() + Log;
    move(Area.left() + qMax(0, (Area.width() - Size.width() - Edges.width()) / 2),
         Area.top() + qMax(0, (Area.height() - Height) / 2));
}

void TMainForm::SaveWindowState() const
{
    const auto State = WindowState();
    State->setValue(QStringLiteral("MainWindow/Geometry"), saveGeometry());
    State->setValue(QStringLiteral("MainWindow/Splitter"),
                    IntsValue(ui->splttrSourcesProxies->sizes()));
    State->setValue(QStringLiteral("SourcesView/Widths"),
                    IntsValue(SectionSizes(ui->vstSources->header())));
    State->setValue(QStringLiteral("ProxiesView/Widths"),
                    IntsValue(SectionSizes(ui->vstProxies->horizontalHeader())));
    if (FLogForm) {
        State->setValue(QStringLiteral("LogWindow/Geometry"), FLogForm->saveGeometry());
        // A log window the user moved away stays there at the next start.
        const bool Docked =
            FLogUndockedFrom.isNull() && FLogForm->frameGeometry() == DockedLogFrame();
        if (Docked || !WindowsCanBePlaced())
            State->remove(QStringLiteral("LogWindow/UndockedFrom"));
        else
            State->setValue(QStringLiteral("LogWindow/UndockedFrom"), geometry());
    }
    State->sync();
}

bool TMainForm::ApplyRestoredLayout()
{
    if (FRestored.Splitter.isEmpty())
        return false;
    QSplitter *Splitter = ui->splttrSourcesProxies;
    if (Splitter->width() != FRestored.SplitterWidth) {
        // Once the user changes the window's size, the shares rule again.
        if (FRestored.Applied)
            FRestored = {};
        return false;
    }
    Splitter->setSizes(FRestored.Splitter);
    SetSectionSizes(ui->vstSources->header(), FRestored.Sources);
    SetSectionSizes(ui->vstProxies->horizontalHeader(), FRestored.Proxies);
    FRestored.Applied = true;
    return true;
}

void TMainForm::FitWindowsOnScreen()
{
    // A window manager frames the windows after they were placed: the frames
    // may then reach past the screen.
    if (!isVisible() || Closing || !WindowsCanBePlaced())
        return;
    KeepOnScreen(this);
    if (FLogForm && FLogForm->isVisible() && FLogUndockedFrom.isNull()) {
        // Room for the log window under the main window, as at the first start.
        const QRect Area = AvailableArea(this);
        const int Excess =
            frameGeometry().height() + FLogForm->frameGeometry().height() - Area.height();
        if (Excess > 0 && height() - Excess >= minimumHeight()) {
            resize(width(), height() - Excess);
            KeepOnScreen(this);
        }
    }
    DockLogWindow(true, true);
}
