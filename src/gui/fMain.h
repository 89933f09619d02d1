#pragma once

#include "core/proxies/uProxies.h"
#include "core/sources/uSources.h"

#include <QKeySequence>
#include <QMainWindow>

#include <memory>

namespace Ui {
class TMainForm;
}
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;
class QFileDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTableView;
class QHeaderView;
class QTreeView;
class TAppCore;
class TAboutForm;
class TFilters;
class TFiltersForm;
class TLogForm;
class TSettings;
class TSettingsForm;
class TWork;
class TProxies;
class TSourcesModel;
class TProxiesModel;
class TSourcesTreeView;
class TProxiesListView;
class QUrl;

// The main window: every command of the program is one of its actions, and it
// follows the scan controller, the root section's counters and the proxy
// store's counts.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // Works on Core, which outlives the window, and makes the program's
    // other windows: the settings dialog, the about box, the log window and
    // the filters dialog, which reads the filters file.
    explicit TMainForm(TAppCore &Core, QWidget *Parent = nullptr);
    ~TMainForm() override;

    // The program's state, under the names the windows know it by.
    TAppCore &Core;
    TSettings *const Settings;
    TFilters *const Filters;
    TWork *const Work;

    // The windows this one made, freed with it in the reverse order.
    TSettingsForm *SettingsForm() const { return FSettingsForm.get(); }
    TAboutForm *AboutForm() const { return FAboutForm.get(); }
    TLogForm *LogForm() const { return FLogForm.get(); }
    TFiltersForm *FiltersForm() const { return FFiltersForm.get(); }

    // Set while a close of the window is under way; the log window stops
    // following the main window meanwhile.
    bool Closing = false;

    // Actions, in the order of the action list.
    QAction *actnSettingsLog() const;
    QAction *actnSourcesAddSection() const;
    QAction *actnSourcesAddUrl() const;
    QAction *actnSourcesAddUrls() const;
    QAction *actnSourcesAddFile() const;
    QAction *actnSourcesAddFiles() const;
    QAction *actnSourcesEdit() const;
    QAction *actnSourcesDel() const;
    QAction *actnFileOpen() const;
    QAction *actnFileSave() const;
    QAction *actnFileImport() const;
    QAction *actnFileExport() const;
    QAction *actnScanChecked() const;
    QAction *actnScanSelected() const;
    QAction *actnScanPause() const;
    QAction *actnScanStop() const;
    QAction *actnSettingsPreferences() const;
    QAction *actnHelpAbout() const;
    QAction *actnFileExit() const;
    QAction *actnProxiesSave() const;
    QAction *actnProxiesSaveSelected() const;
    QAction *actnProxiesCopyToClipboard() const;
    QAction *actnProxiesFilters() const;
    // Clears the tree, asking first about unsaved changes.
    QAction *actnFileNew() const;
    // Every action, in the order of the action list.
    QList<QAction *> Actions() const;
    // The recent sources lists, most recent first, and their File menu
    // commands; kept in the per-user window state.
    static constexpr int MaxRecentLists = 8;
    const QStringList &RecentLists() const { return FRecentLists; }
    const QList<QAction *> &RecentListActions() const { return FRecentActions; }
    // The checker's actions, beside the list above.
    QAction *actnCheckAll() const;
    QAction *actnCheckSelected() const;
    QAction *actnCheckStop() const;
    QAction *actnCheckAfterScan() const;
    QList<QAction *> CheckActions() const;
    // The history's actions.
    QAction *actnSourcesSelectWeak() const;
    QAction *actnCheckWorkedBefore() const;

    // The filter bar over the proxies list.
    QComboBox *cmbFilterState() const;
    QComboBox *cmbFilterProtocol() const;
    QComboBox *cmbFilterAnonymity() const;
    QLineEdit *edtFilterSearch() const;
    QCheckBox *chkbxFilterNew() const;
    // Applies the filter bar now rather than after the pause in typing.
    void ApplyViewFilter();
    static constexpr int SearchPauseMs = 150;
    // The search field's shortcut (Ctrl+F opens the filters dialog).
    static QKeySequence SearchShortcut();

    // The check's panels: checked, working, in flight; and the rows shown.
    QLabel *CheckedPanel() const { return FCheckPanels.value(0); }
    QLabel *WorkingPanel() const { return FCheckPanels.value(1); }
    QLabel *InFlightPanel() const { return FCheckPanels.value(2); }
    QLabel *ShownPanel() const { return FCheckPanels.value(3); }
    // The proxies header's menu of columns to show or hide.
    QMenu *ColumnsMenu() const { return FColumnsMenu; }
    // The sources header's menu: the base columns and the health ones.
    QMenu *SourceColumnsMenu() const { return FSourceColumnsMenu; }
    // Asks the history for the sources' health again, when a health column
    // is shown.
    void RefreshHealth();
    // Asks the history about the proxies in sight, when one of its columns
    // is shown.
    void RefreshProxiesHistory();

    TSourcesTreeView *vstSources() const;
    TProxiesListView *vstProxies() const;
    QSplitter *splttrSourcesProxies() const;
    QProgressBar *prgrssbrProgress() const;
    QStatusBar *sttsbrSources() const;
    QToolBar *tlbrMain() const;
    QMenu *ppmnSources() const;
    QMenu *ppmnProxies() const;
    // A panel of the status bar, 0 to 21.
    QLabel *Panel(int Index) const;
    static constexpr int PanelCount = 22;

    TSourcesModel *SourcesModel() const { return FSourcesModel.get(); }
    TProxiesModel *ProxiesModel() const { return FProxiesModel.get(); }

    // The file dialogs, set up once.
    QFileDialog *opndlgSourcesAdd() const { return FOpenDialog; }
    QFileDialog *svdlgSourcesSave() const { return FSaveDialog; }
    QFileDialog *opndlgSourcesImport() const { return FImportDialog; }
    QFileDialog *svdlgSourcesExport() const { return FExportDialog; }
    QFileDialog *svdlgProxiesSave() const { return FProxiesSaveDialog; }

    // Turns the eight actions that change the sources tree on or off.
    void EnableSourceEditing(bool Value);
    // Scan checked, Scan selected, Delete, Edit, Save and Export from the root
    // counters and the sources view.
    void UpdateSourceActions();

    // Width shares of the views and their columns; public for checks.
    void FormResize();
    void splttrSourcesProxiesMoved();
    // Puts the log window under the main window.
    void DockLogWindow(bool Move, bool Size);
    // The main window's least size: both views stay usable.
    static QSize MinimumSize();
    // The window's place and size, the splitter, the column widths and the
    // log window's place go to the per-user configuration on close and come
    // back at start; settings.xml has a fixed form.
    void SaveWindowState() const;
    // Where the log window goes under the main window, on the screen.
    QRect DockedLogFrame() const;

protected:
    void closeEvent(QCloseEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void moveEvent(QMoveEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FormCreate();
    // The remembered places of both windows, or the first start's.
    void PlaceWindows();
    // Both windows on the screen, the log window docked under the main one
    // where there is room; again whenever a frame changes.
    void FitWindowsOnScreen();
    // The remembered splitter and column widths, once the window has the
    // size they were saved at; false when the shares apply.
    bool ApplyRestoredLayout();
    // Least widths of each view's four shared columns, in the order their
    // shares are computed: room for the title and a usual value.
    QList<int> SourceFloors() const;
    QList<int> ProxyFloors() const;
    // Widens the shown columns First to Last that are narrower than their titles.
    static void WidenToHeaders(QHeaderView *Header, int First, int Last);
    void SetupActions();
    void SetupViews();
    void SetupStatusBar();
    // A status panel's least width; Design is its width in design pixels.
    static int PanelWidth(const QLabel *Label, int Design, bool Bevel);
    void SetupFileDialogs();
    // The close question; false refuses the close.
    bool FormCloseQuery();

    // The sources list as a file: New list, the title, saving when asked,
    // recent lists, drops from other programs.
    void SetupFiles();
    void actnFileNewExecute();
    // Save, discard or cancel when the tree has unsaved changes: false
    // when the user cancelled or the save failed.
    bool QuerySaveList();
    // Saves to the list's own file, or to the one the save dialog gives
    // when Choose or when the list has none. False when nothing was saved.
    bool SaveList(bool Choose);
    void UpdateTitle();
    void ShowPausedInTitle(bool Paused);
    // Adds a sources list to the tree as Open does, with its log line.
    void OpenList(const QString &FileName);
    void RememberList(const QString &FileName);
    void ForgetList(const QString &FileName);
    void UpdateRecentMenu();
    void OpenRecentList(const QString &FileName);
    void ReopenLastList();
    void vstSourcesOuterDrop(const QList<QUrl> &Urls, const QModelIndex &Node);
    QString EmptyTreeHint() const;

    // Action handlers.
    void actnSettingsLogExecute();
    void actnSourcesAddSectionExecute();
    void actnSourcesAddUrlExecute();
    void actnSourcesAddUrlsExecute();
    void actnSourcesAddFileExecute();
    void actnSourcesAddFilesExecute();
    void actnSourcesEditExecute();
    void actnSourcesDelExecute();
    void actnFileOpenExecute();
    void actnFileSaveExecute();
    void actnFileImportExecute();
    // Tells in the log which lines an import skipped, and why.
    void LogImportReport(const QString &FileName, const TImportReport &Report);
    void actnFileExportExecute();
    void actnScanCheckedExecute();
    void actnScanSelectedExecute();
    void actnScanPauseExecute();
    void actnScanStopExecute();
    void actnSettingsPreferencesExecute();
    void actnHelpAboutExecute();
    void actnFileExitExecute();
    void actnProxiesSaveExecute();
    void actnProxiesSaveSelectedExecute();
    void actnProxiesCopyToClipboardExecute();
    void actnProxiesFiltersExecute();
    void actnCheckAllExecute();
    void actnCheckSelectedExecute();
    void actnCheckStopExecute();
    void actnCheckAfterScanExecute();
    void CheckVerdicts(const std::vector<TProxyData *> &Checked);
    void CheckFinished(const QString &Error);
    void UpdateCheckActions();
    void UpdateCheckStatus();
    void UpdateShownCount();
    void SetupCheck();
    void SetupFilterBar();

    // Proxies columns: the base ones show from the start, the verdict ones
    // once a verdict exists; a choice made in the header's menu overrides
    // both and is kept in the per-user configuration.
    void UpdateColumns();
    void ChooseColumn(int Column, bool Shown);
    void LoadColumnChoices();
    void SaveColumnChoices() const;
    // The sources tree's columns: the health ones hidden until chosen.
    void SetupSourceColumns();
    void UpdateSourceColumns();
    void ChooseSourceColumn(int Column, bool Shown);
    void actnSourcesSelectWeakExecute();
    // The history's answer to the command above.
    void SelectWeakSources(const QList<TSourceContent *> &Items);
    void actnCheckWorkedBeforeExecute();
    // The six source-dialog commands end here: Kind is the kind of item to
    // add, Many for a range of URLs or a group of files, Edit for the focused
    // item.
    void ShowSourceForm(TSourceKind Kind, bool Many, bool Edit);

    // View handlers.
    void vstTreesHeaderClick(QHeaderView *Header, int Column);
    void vstSourcesMouseDown(const QPoint &Pos);
    void vstSourcesDblClick();
    void vstSourcesNodeSelectionChange();
    void vstProxiesNodeSelectionChange();

    // Scan state handlers.
    void RootCounterChanged(TSectionCounter Counter, qint32 Value);
    void WorkIdle();
    void WorkScanStart();
    void WorkPause();
    void WorkResume();
    void WorkStop();
    void WorkScanEnd();
    // The connection probe failed: says what was probed and offers Settings.
    void WorkProbeFailed();
    void ShowProbeFailure(const QString &Url);
    // The status bar's message about the scan ("Paused", the summary);
    // empty clears it. It comes back after a command's hint replaced it.
    // Reserve: the panels make room for it when they fill the bar.
    // Shorter: other wordings, shortest last, for a message area too narrow
    // for Text.
    void ShowScanMessage(const QString &Text, bool Reserve = false,
                         const QStringList &Shorter = {});
    void FitScanMessage();
    // The longest wording of the scan's message that the message area holds.
    QString FittingScanMessage() const;
    QString ScanSummary() const;
    QStringList ShortScanSummaries() const;
    void ProxiesFoundChanged(qint32 Value);
    void ProxiesAllowedChanged(qint32 Value);
    void SetPauseLook(bool Paused);

    bool HasSourceSelection() const;
    bool HasFocusedSource() const;
    void ExportProxies(TExportMode Mode);
    void ReportFailure(bool Ok, const QString &Error);

    std::unique_ptr<Ui::TMainForm> ui;
    std::unique_ptr<TSourcesModel> FSourcesModel;
    std::unique_ptr<TProxiesModel> FProxiesModel;
    QList<QLabel *> FPanels;
    QList<QLabel *> FCheckPanels;
    QMenu *FColumnsMenu = nullptr;
    QTimer *FCheckTimer = nullptr;
    QTimer *FFilterTimer = nullptr;
    // Gathers scrolling and new rows into one question to the history.
    QTimer *FProxiesHistoryTimer = nullptr;
    // New proxies came while the filter on them is on: applied again shortly.
    QTimer *FNewTimer = nullptr;
    // By column: -1 no choice made, 0 hidden, 1 shown.
    QList<int> FColumnChoices;
    QMenu *FSourceColumnsMenu = nullptr;
    QList<int> FSourceColumnChoices;
    QFileDialog *FOpenDialog = nullptr;
    QFileDialog *FSaveDialog = nullptr;
    QFileDialog *FImportDialog = nullptr;
    QFileDialog *FExportDialog = nullptr;
    QFileDialog *FProxiesSaveDialog = nullptr;
    std::unique_ptr<TSettingsForm> FSettingsForm;
    std::unique_ptr<TAboutForm> FAboutForm;
    std::unique_ptr<TLogForm> FLogForm;
    std::unique_ptr<TFiltersForm> FFiltersForm;
    // A close waits for the stopped scan's workers: the window closes when
    // the controller is idle again.
    bool FCloseWhenIdle = false;
    // Whether the user was told that the log's visibility is not saved.
    bool FLogStateNotSavedSaid = false;
    // The answer about unsaved changes holds for the whole of one close,
    // which may wait for a scan's end.
    bool FUnsavedAnswered = false;
    bool FTitlePaused = false;
    QStringList FRecentLists;
    QList<QAction *> FRecentActions;
    QAction *FRecentSeparator = nullptr;
    struct TRestoredLayout
    {
        int SplitterWidth = -1;
        QList<int> Splitter;
        QList<int> Sources;
        QList<int> Proxies;
        bool Applied = false;
    };
    TRestoredLayout FRestored;
    // The main window's place when the log window was last left undocked.
    QRect FLogUndockedFrom;
    QString FScanMessage;
    QStringList FScanShorter;
    bool FReserveScanMessage = false;
};
