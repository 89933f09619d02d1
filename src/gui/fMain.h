#pragma once

#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesModel.h"
#include "core/sources/uSources.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class TMainForm;
}
class QAction;
class QFileDialog;
class QHeaderView;
class QTimer;
class QUrl;
class TAppCore;
class TAboutForm;
class TColumnChooser;
class TFilterBar;
class TFilters;
class TFiltersForm;
class TLogForm;
class TMainStatusBar;
class TSettings;
class TSettingsForm;
class TSourcesModel;
class TStatisticsForm;
class TViewWidths;
class TWindowPlacement;
class TWork;

// The main window: every command of the program is one of its actions, and it
// follows the scan controller, the root section's counters and the proxy
// store's counts. The status bar, the filter bar, the column menus, the
// views' widths and the windows' places are parts of their own; the handlers
// live here and, by what they handle, in the other fMain*.cpp files.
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
    // None until the View menu first showed it.
    TStatisticsForm *StatisticsForm() const { return FStatisticsForm.get(); }

    // Set while a close of the window is under way; the log window stops
    // following the main window meanwhile.
    bool Closing = false;

    // How many recent sources lists the File menu offers.
    static constexpr int MaxRecentLists = 8;

    // Another start of the program, or this one's command line, named
    // Files: the window comes forward, the first sources list opens as Open
    // opens it and the others are added.
    void OpenFromOutside(const QStringList &Files);

    // Asks the history for the sources' health again, when a health column
    // is shown.
    void RefreshHealth();
    // Asks the history about the proxies in sight, when one of its columns
    // is shown.
    void RefreshProxiesHistory();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void moveEvent(QMoveEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void FormCreate();
    // The remembered places of both windows and the views' widths, or the
    // first start's.
    void PlaceWindows();
    // The window's place and size, the splitter, the column widths and the
    // log window's place go to the per-user configuration on close and come
    // back at start; settings.xml has a fixed form.
    void SaveWindowState() const;
    void SetupActions();
    void SetupViews();
    void SetupStatusBar();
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
    // The same for proxies found or checked since they were last saved.
    bool QuerySaveProxies();
    // Saves to the list's own file, or to the one the save dialog gives
    // when Choose or when the list has none. False when nothing was saved.
    bool SaveList(bool Choose);
    void UpdateTitle();
    void ShowPausedInTitle(bool Paused);
    // Adds a sources list to the tree as Add list does, with its log line.
    void OpenList(const QString &FileName);
    // Open and the recent lists: the list in place of the tree, once unsaved
    // changes were answered for.
    void ReplaceList(const QString &FileName);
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
    void actnFileAddListExecute();
    void actnFileSaveExecute();
    void actnFileSaveAsExecute();
    void actnFileImportExecute();
    // Tells in the log which lines an import skipped, and why.
    void LogImportReport(const QString &FileName, const TImportReport &Report);
    void actnFileExportExecute();
    void actnScanCheckedExecute();
    void actnScanSelectedExecute();
    void actnScanPauseExecute();
    void actnScanStopExecute();
    void actnSettingsPreferencesExecute();
    // Every row's country and exit country looked up again, when countries
    // are on: the country database changed.
    void RefreshCountries();
    void actnHelpAboutExecute();
    void actnFileExitExecute();
    void actnProxiesSaveExecute();
    void actnProxiesSaveSelectedExecute();
    void actnProxiesCopyToClipboardExecute();
    void actnProxiesFiltersExecute();
    void actnProxiesDeleteExecute();
    void actnProxiesRemoveNotWorkingExecute();
    void actnProxiesClearExecute();
    // Takes Proxies out of the list, with a line in the log.
    void RemoveProxies(const std::vector<TProxyData *> &Proxies);
    void actnCheckAllExecute();
    void ShowCheckAllText();
    // The line over the list that says which filters are on.
    void UpdateActiveFilters();
    QString FileFiltersWords() const;
    // A command's outcome in the log and, for a while, the status bar.
    void ShowDone(const QString &Text);
    static QString ProxiesCount(qsizetype Count);
    static constexpr int DoneMessageMs = 15000;
    void actnCheckSelectedExecute();
    void actnCheckStopExecute();
    void actnCheckAfterScanExecute();
    void CheckVerdicts(const std::vector<TProxyData *> &Checked);
    void CheckFinished(const QString &Error);
    void UpdateCheckStatus();
    // The rows shown, in their panel and in what the actions can do.
    void UpdateShownCount();
    void SetupCheck();
    void SetupFilterBar();
    void ApplyViewFilter(const TProxiesModel::TViewFilter &Filter);

    // Every action's enabling, from the state of the scan, the check, the
    // tree, the store and the two views: called after any of them changed.
    void UpdateActions();

    // Proxies columns: the base ones show from the start, the verdict ones
    // once a verdict exists; a choice made in the header's menu overrides
    // both.
    void SetupProxyColumns();
    void UpdateColumns();
    // The sources tree's columns: the health ones hidden until chosen.
    void SetupSourceColumns();
    void actnSourcesSelectWeakExecute();
    // The history's answer to the command above.
    void SelectWeakSources(const QList<TSourceContent *> &Items);
    void actnCheckWorkedBeforeExecute();
    // The rotating local proxy over the working rows: the toggle, its
    // panel, and the settings it starts with.
    void SetupServe();
    void actnProxiesServeExecute();
    void UpdateServeStatus();
    // The statistics window, made when first asked for.
    void SetupStatistics();
    void actnViewStatisticsExecute();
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
    void ProxiesFoundChanged(qint32 Value);
    void ProxiesAllowedChanged(qint32 Value);
    void SetPauseLook(bool Paused);
    // The progress bar at Percent, painted with the rest of the window.
    void ShowProgress(int Percent);

    // False when nothing was saved.
    bool ExportProxies(TExportMode Mode);
    void ReportFailure(bool Ok, const QString &Error);

    std::unique_ptr<Ui::TMainForm> ui;
    std::unique_ptr<TSourcesModel> FSourcesModel;
    std::unique_ptr<TProxiesModel> FProxiesModel;
    // The window's rooms, each a part of the window with a job of its own.
    TMainStatusBar *FStatusBar = nullptr;
    TFilterBar *FFilterBar = nullptr;
    TColumnChooser *FProxyColumns = nullptr;
    TColumnChooser *FSourceColumns = nullptr;
    TViewWidths *FWidths = nullptr;
    TWindowPlacement *FPlacement = nullptr;
    QTimer *FCheckTimer = nullptr;
    // Gathers scrolling and new rows into one question to the history.
    QTimer *FProxiesHistoryTimer = nullptr;
    // New proxies came while the filter on them is on: applied again shortly.
    QTimer *FNewTimer = nullptr;
    QFileDialog *FOpenDialog = nullptr;
    QFileDialog *FSaveDialog = nullptr;
    QFileDialog *FImportDialog = nullptr;
    QFileDialog *FExportDialog = nullptr;
    QFileDialog *FProxiesSaveDialog = nullptr;
    // The proxies dialog's name filters, and the last file format saved in.
    QStringList FProxiesSaveFilters;
    int FProxiesSaveFilter = 0;
    std::unique_ptr<TSettingsForm> FSettingsForm;
    std::unique_ptr<TAboutForm> FAboutForm;
    std::unique_ptr<TLogForm> FLogForm;
    std::unique_ptr<TFiltersForm> FFiltersForm;
    std::unique_ptr<TStatisticsForm> FStatisticsForm;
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
};
