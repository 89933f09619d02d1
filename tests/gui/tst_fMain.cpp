#include "core/filters/uFilters.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/MmdbWriter.h"
#include "fixtures/helper_Proxies.h"
#include "gui/Application.h"
#include "gui/Icons.h"
#include "gui/Metrics.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fAbout.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "helper_MainForm.h"
#include "helper_Program.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadFile(const QString &FileName)
{
    QFile F(FileName);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

void WriteFile(const QString &FileName, const QByteArray &Data)
{
    QFile F(FileName);
    QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Data);
}

QString Caption(const QAction *Action)
{
    return QString(Action->text()).remove(u'&');
}

// The captions of a menu's items, "-" for a separator.
QStringList MenuItems(const QMenu *Menu)
{
    QStringList Items;
    for (const QAction *A : Menu->actions())
        Items << (A->isSeparator() ? u"-"_s : Caption(A));
    return Items;
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    THttpTestServer FServer;

    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }

    // The names of the enabled actions.
    QStringList Enabled() const
    {
        QStringList Names;
        for (const QAction *A : MainActions(Form()))
            if (A->isEnabled())
                Names << A->objectName();
        return Names;
    }

    QString PanelText(int Index) const { return StatusPanel(Form(), Index)->text(); }

    // A web-address source whose page takes Ms milliseconds to answer.
    TSourceContent *AddSlowUrl(TSourceSection *Section, int Ms, int Id)
    {
        const QString A = FServer.Address(u"/stall-headers?ms=%1&i=%2"_s.arg(Ms).arg(Id));
        return Section->AddUrl(A, A, true);
    }

    TSourceContent *AddFileSource(TSourceSection *Section, const QString &Name,
                                  const QByteArray &Body)
    {
        const QString FileName = FDir.filePath(Name);
        WriteFile(FileName, Body);
        return Section->AddFile(Name, FileName, true);
    }

    void Select(TSourceData *Item)
    {
        const QModelIndex Node = SourcesModel(Form())->IndexOf(Item);
        Find<TSourcesTreeView>(Form(), "vstSources")
            ->selectionModel()
            ->setCurrentIndex(Node, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void WaitForIdle(int Ms = 20000) { QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), Ms); }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("VEXLUNE_TEST_PROBE_URL");
        // The window's remembered state stays with this run.
        qputenv("XDG_CONFIG_HOME", FDir.filePath(u"config"_s).toLocal8Bit());
        SetSecretKeyDir(FDir.filePath(u"keys"_s));
        SetAppDir(FDir.filePath(u"app"_s));
        QString Error;
        QVERIFY2(FServer.Start(&Error), qPrintable(Error));
        TAboutForm::OpenUrl = [](const QUrl &Url) { Prompts::Shown() << Url.toString(); };
        Icons::InitTheme();
    }

    void init()
    {
        Prompts::ResetSeam();
        QFile::remove(AppDir() + u"settings.xml"_s);
        ForgetHistory();
        Program.Create();
        Form()->Settings->InetCheckConnection = false;
        Form()->Settings->ThreadsMaxCount = 1;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup()
    {
        if (Form() && !Form()->Work->IsIdle())
            Form()->Work->StopScan();
        Program.Destroy();
    }

    void startUpMakesSettingsAndTheFirstEnabling()
    {
        QVERIFY(QFile::exists(AppDir() + u"settings.xml"_s));
        QVERIFY(!QFile::exists(AppDir() + u"filters.xml"_s));
        QCOMPARE(Form()->windowTitle(), u"Vexlune v0.6"_s);
        QVERIFY(Find<QAction>(Form(), "actnSettingsLog")->isChecked());
        QVERIFY(Form()->LogForm() && Form()->LogForm()->isVisible());
        QCOMPARE(
            Enabled(),
            QStringList({u"actnSettingsLog"_s, u"actnSourcesAddSection"_s, u"actnSourcesAddUrl"_s,
                         u"actnSourcesAddUrls"_s, u"actnSourcesAddFile"_s, u"actnSourcesAddFiles"_s,
                         u"actnFileNew"_s, u"actnFileOpen"_s, u"actnFileImport"_s,
                         u"actnSettingsPreferences"_s,
                         u"actnHelpAbout"_s, u"actnFileExit"_s, u"actnProxiesFilters"_s}));
        for (int Panel : {2, 4, 6, 10, 12, 14, 18, 20})
            QCOMPARE(PanelText(Panel), u"0"_s);
        QCOMPARE(PanelText(0), u" Sources ::"_s);
        QCOMPARE(PanelText(13), u"CS:"_s);
        QCOMPARE(PanelText(21), QString());
        QCOMPARE(Find<QProgressBar>(Form(), "prgrssbrProgress")->value(), 0);
    }

    void menusHoldTheirCommandsInOrder()
    {
        QCOMPARE(MenuItems(Find<QMenu>(Form(), "ppmnSources")),
                 QStringList({u"Scan selected"_s, u"Scan checked"_s, u"-"_s, u"Pause"_s, u"Stop"_s,
                              u"-"_s, u"Edit..."_s, u"Delete"_s, u"-"_s, u"Add section..."_s,
                              u"Add url..."_s, u"Add urls..."_s, u"Add file..."_s,
                              u"Add files..."_s, u"-"_s, u"Select weak sources"_s}));
        QCOMPARE(MenuItems(Find<QMenu>(Form(), "ppmnProxies")),
                 QStringList({u"Save..."_s, u"Save selected..."_s, u"Copy to clipboard"_s,
                              u"Delete"_s, u"-"_s, u"Filters..."_s, u"-"_s, u"Check all"_s,
                              u"Check selected"_s, u"Stop checking"_s, u"Check after scan"_s,
                              u"Check again the proxies that worked before"_s}));
        QCOMPARE(Find<QAction>(Form(), "actnScanSelected")->shortcuts().value(0),
                 QKeySequence(Qt::Key_Return));
        QCOMPARE(Find<QAction>(Form(), "actnProxiesSave")->shortcut(),
                 QKeySequence(u"Shift+Ctrl+S"_s));
        QCOMPARE(Find<QAction>(Form(), "actnSourcesDel")->toolTip(), u"Delete source(s)"_s);
        QCOMPARE(Find<QAction>(Form(), "actnSourcesDel")->statusTip(), u"Delete source(s)"_s);
        for (const QAction *A :
             MainActions(Form()) + QList{Find<QAction>(Form(), "actnSourcesSelectWeak"),
                                         Find<QAction>(Form(), "actnCheckWorkedBefore")})
            QVERIFY2(!A->icon().isNull(), qPrintable(A->objectName()));
    }

    void everyImageIsInTheInstalledTheme()
    {
        QIcon::setThemeName(QString::fromLatin1(Icons::FallbackThemeName));
        QStringList Missing;
        const auto Check = [&Missing](const char *Name) {
            if (!QIcon::hasThemeIcon(QString::fromLatin1(Name)))
                Missing << QString::fromLatin1(Name);
        };
        for (int I = 0; I < Icons::ToolbarImageCount; ++I)
            Check(Icons::ToolbarImageName(I));
        for (int I = 0; I < Icons::SourcesImageCount; ++I)
            Check(Icons::SourcesImageName(I));
        Check(Icons::ProxyImageName());
        QCOMPARE(Missing, QStringList());
        for (int I = 0; I < Icons::ButtonImageCount; ++I)
            QVERIFY(!Icons::ButtonImage(I).pixmap(16).isNull());
        QVERIFY(!Icons::ProgramImage().pixmap(32).isNull());
    }

    void addingCheckingAndSelectingFollowTheCounters()
    {
        TSourceContent *Url = Form()->Work->Sources.Root()->AddUrl(u"a"_s, u"example.org/a"_s, true);
        QVERIFY(Find<QAction>(Form(), "actnFileSave")->isEnabled());
        QVERIFY(Find<QAction>(Form(), "actnFileExport")->isEnabled());
        QVERIFY(Find<QAction>(Form(), "actnScanChecked")->isEnabled());
        QVERIFY(!Find<QAction>(Form(), "actnScanSelected")->isEnabled());
        QCOMPARE(PanelText(2), u"1"_s);
        QCOMPARE(PanelText(4), u"1"_s);

        Select(Url);
        QVERIFY(Find<QAction>(Form(), "actnScanSelected")->isEnabled());
        QVERIFY(Find<QAction>(Form(), "actnSourcesDel")->isEnabled());
        QVERIFY(Find<QAction>(Form(), "actnSourcesEdit")->isEnabled());
        QCOMPARE(PanelText(6), u"1"_s);

        const QModelIndex Node = SourcesModel(Form())->IndexOf(Url);
        QVERIFY(SourcesModel(Form())->setData(Node, int(Qt::Unchecked), Qt::CheckStateRole));
        QVERIFY(!Find<QAction>(Form(), "actnScanChecked")->isEnabled());
        QCOMPARE(PanelText(4), u"0"_s);

        // A press on empty space leaves no focused row.
        QTest::mouseClick(
            Find<TSourcesTreeView>(Form(), "vstSources")->viewport(), Qt::LeftButton, {},
            QPoint(5, Find<TSourcesTreeView>(Form(), "vstSources")->viewport()->height() - 5));
        QVERIFY(!Find<TSourcesTreeView>(Form(), "vstSources")->currentIndex().isValid());
        QVERIFY(!Find<QAction>(Form(), "actnSourcesEdit")->isEnabled());
    }

    void deleteAsksAndNoKeepsTheSources()
    {
        TSourceContent *Url = Form()->Work->Sources.Root()->AddUrl(u"a"_s, u"example.org/a"_s, true);
        Select(Url);
        Prompts::SetNextAnswer(QMessageBox::No);
        Find<QAction>(Form(), "actnSourcesDel")->trigger();
        QCOMPARE(Prompts::Shown(), QStringList({u"Do you really delete this source(s)?"_s}));
        QCOMPARE(Form()->Work->Sources.Root()->Counters()->Total(), 1);
        Prompts::SetNextAnswer(QMessageBox::Yes);
        Find<QAction>(Form(), "actnSourcesDel")->trigger();
        QCOMPARE(Form()->Work->Sources.Root()->Counters()->Total(), 0);
        QVERIFY(!Find<QAction>(Form(), "actnSourcesDel")->isEnabled());
        QVERIFY(!Find<QAction>(Form(), "actnFileSave")->isEnabled());
        QCOMPARE(PanelText(2), u"0"_s);
    }

    void duringAScanTheTreeCannotChange()
    {
        TSourceSection *Lists = Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        AddSlowUrl(Lists, 20000, 1);
        TSourceContent *Other = Form()->Work->Sources.Root()->AddUrl(u"b"_s, u"example.org/b"_s, false);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QVERIFY(Form()->Work->InState(wsScanning));
        QCOMPARE(Enabled(),
                 QStringList({u"actnSettingsLog"_s, u"actnFileSave"_s, u"actnFileExport"_s,
                              u"actnScanPause"_s, u"actnScanStop"_s, u"actnSettingsPreferences"_s,
                              u"actnHelpAbout"_s, u"actnFileExit"_s}));

        Select(Other);
        QCOMPARE(PanelText(6), u"1"_s);
        QVERIFY(!Find<QAction>(Form(), "actnScanSelected")->isEnabled());
        QVERIFY(!Find<QAction>(Form(), "actnScanChecked")->isEnabled());
        QVERIFY(!Find<QAction>(Form(), "actnSourcesDel")->isEnabled());
        QVERIFY(Find<QAction>(Form(), "actnSourcesEdit")->isEnabled());

        // Check boxes keep their state and nothing can be dropped.
        const QModelIndex Node = SourcesModel(Form())->IndexOf(Other);
        QVERIFY(!SourcesModel(Form())->setData(Node, int(Qt::Checked), Qt::CheckStateRole));
        QVERIFY(!Other->Checked());
        std::unique_ptr<QMimeData> Data(SourcesModel(Form())->mimeData({Node}));
        QVERIFY(!SourcesModel(Form())->canDropMimeData(Data.get(), Qt::MoveAction, -1, 0,
                                                       SourcesModel(Form())->IndexOf(Lists)));

        Find<QAction>(Form(), "actnScanStop")->trigger();
        WaitForIdle();
        QVERIFY(Find<QAction>(Form(), "actnSourcesAddUrl")->isEnabled());
        QVERIFY(Find<QAction>(Form(), "actnScanSelected")->isEnabled());
        QVERIFY(SourcesModel(Form())->canDropMimeData(Data.get(), Qt::MoveAction, -1, 0,
                                                      SourcesModel(Form())->IndexOf(Lists)));
    }

    void enterScansTheSelectionOnlyWhenEnabled()
    {
        QTest::keyClick(Find<TSourcesTreeView>(Form(), "vstSources"), Qt::Key_Return);
        QVERIFY(Form()->Work->IsIdle());
        TSourceContent *Url = AddSlowUrl(Form()->Work->Sources.Root(), 20000, 2);
        Select(Url);
        QTest::keyClick(Find<TSourcesTreeView>(Form(), "vstSources"), Qt::Key_Return);
        QVERIFY(Form()->Work->InState(wsScanning));
        QCOMPARE(Form()->Work->ScanMode, smSelected);
    }

    // Enter is the scan's key in the sources tree only: elsewhere it chooses,
    // searches or presses, and must not fetch the selection again.
    void enterScansOnlyFromTheSourcesTree()
    {
        Form()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form()));
        Select(AddSlowUrl(Form()->Work->Sources.Root(), 20000, 4));
        QVERIFY(Find<QAction>(Form(), "actnScanSelected")->isEnabled());
        auto *State = Find<QComboBox>(Form(), "cmbFilterState");
        for (QWidget *Control :
             {static_cast<QWidget *>(State), Find<QWidget>(Form(), "cmbFilterProtocol"),
              Find<QWidget>(Form(), "edtFilterSearch"), Find<QWidget>(Form(), "chkbxFilterNew"),
              Find<QWidget>(Form(), "vstProxies")}) {
            Control->setFocus();
            QTest::keyClick(Control, Qt::Key_Down);
            QTest::keyClick(Control, Qt::Key_Return);
            QTest::keyClick(Control, Qt::Key_Enter);
            QVERIFY2(Form()->Work->IsIdle(), qPrintable(Control->objectName()));
        }
        QCOMPARE(State->currentIndex(), 1);
        auto *Sources = Find<TSourcesTreeView>(Form(), "vstSources");
        Sources->setFocus();
        QTest::keyClick(Sources, Qt::Key_Enter);
        QVERIFY(Form()->Work->InState(wsScanning));

        // Ctrl+Break stops it, from any control.
        State->setFocus();
        QTest::keyClick(State, Qt::Key_Pause, Qt::ControlModifier);
        QVERIFY(Form()->Work->InState(wsStopping) || Form()->Work->IsIdle());
        WaitForIdle();
    }

    // Alt with a letter reaches one control or menu of the window, never two.
    void mnemonicsOfTheWindowDiffer()
    {
        QStringList Texts;
        for (const QAction *Menu : Form()->menuBar()->actions())
            Texts << Menu->text();
        for (const QLabel *Label : Find<QWidget>(Form(), "pnlFilter")->findChildren<QLabel *>())
            Texts << Label->text();
        for (const char *Bar : {"pnlFilter", "pnlActiveFilters"})
            for (const QAbstractButton *Button :
                 Find<QWidget>(Form(), Bar)->findChildren<QAbstractButton *>())
                Texts << Button->text();
        QMap<QChar, QString> Owners;
        for (const QString &Text : std::as_const(Texts)) {
            const qsizetype At = Text.indexOf(u'&');
            if (At < 0 || At + 1 >= Text.size())
                continue;
            const QChar Key = Text.at(At + 1).toLower();
            QVERIFY2(!Owners.contains(Key),
                     qPrintable(u"%1 and %2"_s.arg(Owners.value(Key), Text)));
            Owners.insert(Key, Text);
        }
        QVERIFY(Owners.size() >= 10);
    }

    // A line over the list says which filters are on and what the list
    // shows of what was found; its button clears the view filter.
    void activeFiltersAreSaid()
    {
        TProxyRecList Records =
            ::Records({u"10.0.0.1:80"_s, u"10.0.0.2:3128"_s, u"10.0.0.3:8080"_s});
        qint32 Found = 0, Allowed = 0;
        Form()->Work->Proxies.AddFound(Records, nullptr, Found, Allowed);
        QWidget *Line = Find<QWidget>(Form(), "pnlActiveFilters");
        auto *Text = Find<QLabel>(Form(), "lblActiveFilters");
        auto *Clear = Find<QAbstractButton>(Form(), "btnClearViewFilter");
        auto *File = Find<QAbstractButton>(Form(), "btnActiveFiltersFile");
        QVERIFY(!Line->isVisible());

        auto *Search = Find<QLineEdit>(Form(), "edtFilterSearch");
        Search->setText(u"3128"_s);
        QTest::keyClick(Search, Qt::Key_Return);
        QVERIFY(Line->isVisible());
        QCOMPARE(Text->text(), u"Filters on: view filter: search \"3128\". The list shows 1 of 3 "
                               "proxies found."_s);
        QVERIFY(Clear->isVisible() && !File->isVisible());

        // The filters file's lists too, and the view filter cleared from the keyboard.
        Form()->Filters->Ports.Assign(faDeny, {u"80"_s});
        Form()->Work->Proxies.ReapplyFilters();
        QCOMPARE(Text->text(), u"Filters on: view filter: search \"3128\"; filters file: deny 1 "
                               "port(s). The list shows 1 of 3 proxies found."_s);
        QVERIFY(Clear->isVisible() && File->isVisible());
        Clear->setFocus();
        QTest::keyClick(Clear, Qt::Key_Space);
        QCOMPARE(Search->text(), QString());
        QCOMPARE(ProxiesModel(Form())->rowCount(), 2);
        QCOMPARE(Text->text(), u"Filters on: filters file: deny 1 port(s). The list shows 2 of 3 "
                               "proxies found."_s);
        QVERIFY(!Clear->isVisible() && File->isVisible());
        Form()->Filters->Ports.Assign(faNone, {});
        Form()->Work->Proxies.ReapplyFilters();
        QVERIFY(!Line->isVisible());
    }

    void logCloseBoxTurnsTheLogToggleOff()
    {
        const QString FileName = AppDir() + u"settings.xml"_s;
        QAction *Toggle = Find<QAction>(Form(), "actnSettingsLog");
        QVERIFY(Toggle->isChecked() && Form()->LogForm()->isVisible());
        QVERIFY(Form()->LogForm()->close());
        QVERIFY(!Toggle->isChecked());
        QVERIFY(!TSettings(FileName).ViewLogShow);
        // One press brings it back.
        Toggle->trigger();
        QVERIFY(Toggle->isChecked());
        QVERIFY(Form()->LogForm()->isVisible());
        QVERIFY(TSettings(FileName).ViewLogShow);
    }

    void pauseShowsItsTwoLooks()
    {
        AddSlowUrl(Form()->Work->Sources.Root(), 20000, 3);
        QAction *Pause = Find<QAction>(Form(), "actnScanPause");
        QCOMPARE(Caption(Pause), u"Pause"_s);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        Pause->trigger();
        QCOMPARE(Caption(Pause), u"Resume scan"_s);
        QCOMPARE(Pause->toolTip(), u"Resume scan"_s);
        Pause->trigger();
        QCOMPARE(Caption(Pause), u"Pause scan"_s);
        QCOMPARE(Pause->toolTip(), u"Pause scan"_s);
        QVERIFY(Form()->Work->InState(wsScanning) && !Form()->Work->InState(wsPaused));

        // Stopped while paused: both off at once, the pause look back at the end.
        Pause->trigger();
        QSignalSpy Changes(Find<QAction>(Form(), "actnScanStop"), &QAction::enabledChanged);
        Find<QAction>(Form(), "actnScanStop")->trigger();
        QVERIFY(!Changes.isEmpty());
        QCOMPARE(Changes.first().first().toBool(), false);
        WaitForIdle();
        QVERIFY(!Pause->isEnabled());
        QCOMPARE(Caption(Pause), u"Pause scan"_s);
        QVERIFY(Find<QAction>(Form(), "actnSourcesAddUrl")->isEnabled());
    }

    void progressFollowsEachScan()
    {
        QList<TSourceContent *> Sources;
        for (int I = 0; I < 4; ++I)
            Sources << AddFileSource(Form()->Work->Sources.Root(), u"list%1.txt"_s.arg(I),
                                     "10.0.0." + QByteArray::number(I) + ":8080\r\n");
        QSignalSpy Progress(Find<QProgressBar>(Form(), "prgrssbrProgress"),
                            &QProgressBar::valueChanged);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        WaitForIdle();
        QList<int> Seen;
        for (const QList<QVariant> &Args : Progress)
            Seen << Args.first().toInt();
        QCOMPARE(Seen, QList<int>({25, 50, 75, 100}));
        QCOMPARE(PanelText(14), u"4"_s);
        QCOMPARE(PanelText(18), u"4"_s);
        QCOMPARE(PanelText(20), u"4"_s);
        QVERIFY(Find<QAction>(Form(), "actnProxiesSave")->isEnabled());

        // Three of them again: back to 0 first.
        const QModelIndex Last = SourcesModel(Form())->IndexOf(Sources[3]);
        QVERIFY(SourcesModel(Form())->setData(Last, int(Qt::Unchecked), Qt::CheckStateRole));
        Progress.clear();
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        WaitForIdle();
        Seen.clear();
        for (const QList<QVariant> &Args : Progress)
            Seen << Args.first().toInt();
        QCOMPARE(Seen, QList<int>({0, 33, 66, 100}));
    }

    void exitAsksOnlyWhileAScanRuns()
    {
        // Idle: no question.
        QVERIFY(Form()->close());
        QVERIFY(Prompts::Shown().isEmpty());
        Form()->show();

        AddSlowUrl(Form()->Work->Sources.Root(), 20000, 4);
        Form()->Work->Sources.SetModified(false);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        QVERIFY(!Form()->close());
        QCOMPARE(Prompts::Shown(), QStringList({u"Do you realy want to exit and stoping scan?"_s}));
        QVERIFY(Form()->Work->InState(wsScanning));
        QVERIFY(!Form()->Closing);

        // A paused scan is asked about too; OK stops it, and the window goes
        // once the scan is over.
        Find<QAction>(Form(), "actnScanPause")->trigger();
        Prompts::SetNextAnswer(QMessageBox::Ok);
        Form()->close();
        QCOMPARE(Prompts::Shown().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->isVisible(), 20000);
        QVERIFY(Form()->Work->IsIdle());
    }

    void closeDuringAScanWaitsForItsEnd()
    {
        AddSlowUrl(Form()->Work->Sources.Root(), 60000, 8);
        Form()->Work->Sources.SetModified(false);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        bool VisibleAtEnd = false;
        // A second listener beside the window's own.
        QObject Listening;
        QObject::connect(Form()->Work, &TWork::ScanEnd, &Listening,
                         [&] { VisibleAtEnd = Form()->isVisible(); });
        Prompts::SetNextAnswer(QMessageBox::Ok);
        // The close returns at once, refused for now, while the worker still runs.
        QVERIFY(!Form()->close());
        QCOMPARE(Prompts::Shown(), QStringList({u"Do you realy want to exit and stoping scan?"_s}));
        QVERIFY(Form()->Work->InState(wsScanning) && Form()->Work->InState(wsStopping));
        QCOMPARE(Form()->Work->ThreadCount, 1);
        QVERIFY(Form()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->isVisible(), 20000);
        QVERIFY(Form()->Work->IsIdle());
        QVERIFY(VisibleAtEnd);
        QCOMPARE(Prompts::Shown().size(), 1);
    }

    void closingWhileStoppingAsksNothing()
    {
        AddSlowUrl(Form()->Work->Sources.Root(), 60000, 5);
        Form()->Work->Sources.SetModified(false);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        Find<QAction>(Form(), "actnScanStop")->trigger();
        QVERIFY(Form()->Work->InState(wsStopping));
        QVERIFY(!Form()->close());
        QVERIFY(Prompts::Shown().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->isVisible(), 20000);
        QVERIFY(Form()->Work->IsIdle());
    }

    void openWritesItsLogLine()
    {
        const QString List = FDir.filePath(u"list.vxs"_s);
        WriteFile(List, "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-sources>\r\n"
                        "\t<url caption=\"a\" source=\"example.org/a\" checked=\"1\"/>\r\n"
                        "</vexlune-sources>");
        const QString Other = FDir.filePath(u"other.xml"_s);
        WriteFile(Other, "<?xml version=\"1.0\"?>\r\n<other/>");
        Prompts::SetNextFile(List);
        Find<QAction>(Form(), "actnFileOpen")->trigger();
        Prompts::SetNextFile(Other);
        Find<QAction>(Form(), "actnFileOpen")->trigger();
        const QStringList Lines = Form()->LogForm()->Text().split(u'\n');
        QVERIFY2(Lines.last().endsWith(u"     File '"_s + Other + u"' is not valid sources-list"_s),
                 qPrintable(Lines.last()));
        QVERIFY2(Lines[Lines.size() - 2].endsWith(u"     File '"_s + List +
                                                  u"' opened as the sources-list"_s),
                 qPrintable(Form()->LogForm()->Text()));
        QVERIFY(!Form()->LogForm()->Text().endsWith(u'\n'));
        QCOMPARE(Form()->Work->Sources.Root()->Counters()->Total(), 1);
        // A cancelled dialog does nothing.
        Prompts::SetNextFile(QString());
        Find<QAction>(Form(), "actnFileOpen")->trigger();
        QCOMPARE(Form()->LogForm()->Text().split(u'\n').size(), Lines.size());
    }

    void logToggleRewritesTheSettings()
    {
        const QString FileName = AppDir() + u"settings.xml"_s;
        Find<QAction>(Form(), "actnSettingsLog")->trigger();
        QVERIFY(!Find<QAction>(Form(), "actnSettingsLog")->isChecked());
        QVERIFY(!Form()->LogForm()->isVisible());
        QVERIFY(!TSettings(FileName).ViewLogShow);
        Find<QAction>(Form(), "actnSettingsLog")->trigger();
        QVERIFY(Form()->LogForm()->isVisible());
        QVERIFY(TSettings(FileName).ViewLogShow);
    }

    void logWindowHangsUnderTheMainWindow()
    {
        Form()->move(40, 30);
        Form()->resize(700, 300);
        QTRY_COMPARE(Form()->LogForm()->frameGeometry().top(),
                     Form()->frameGeometry().top() + Form()->frameGeometry().height());
        QCOMPARE(Form()->LogForm()->frameGeometry().left(), Form()->frameGeometry().left());
        QCOMPARE(Form()->LogForm()->frameGeometry().width(), Form()->frameGeometry().width());
        const int Height = Form()->LogForm()->height();
        Form()->resize(760, 320);
        QTRY_COMPARE(Form()->LogForm()->frameGeometry().width(), Form()->frameGeometry().width());
        QCOMPARE(Form()->LogForm()->height(), Height);

        // While a close is asked about the log stays; after Cancel it follows again.
        AddSlowUrl(Form()->Work->Sources.Root(), 20000, 6);
        Form()->Work->Sources.SetModified(false);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        QVERIFY(!Form()->close());
        Form()->move(80, 60);
        QTRY_COMPARE(Form()->LogForm()->frameGeometry().left(), Form()->frameGeometry().left());
    }

    void columnsShareTheWidth()
    {
        // The designed example, in this desktop's font: a client width of
        // 792 design pixels.
        const int Client = Px(792);
        Form()->resize(Client, 400);
        QTRY_COMPARE(Form()->width(), Client);
        const int Sources = RoundHalfEven(Client * 0.6);
        QCOMPARE(Find<QSplitter>(Form(), "splttrSourcesProxies")->sizes().value(0), Sources);
        const int W = Sources - 22;
        const int F = RoundHalfEven(0.12 * W);
        const int S = RoundHalfEven(0.65 * (W - 2 * F));
        if (UiScale() == 1.0)
            QCOMPARE(QList<int>({Sources, F, S, W - 2 * F - S}), QList<int>({475, 54, 224, 121}));
        const QHeaderView *H = Find<TSourcesTreeView>(Form(), "vstSources")->header();
        QCOMPARE(H->sectionSize(TSourcesModel::colFound), F);
        QCOMPARE(H->sectionSize(TSourcesModel::colAllowed), F);
        QCOMPARE(H->sectionSize(TSourcesModel::colSource), S);
        QCOMPARE(H->sectionSize(TSourcesModel::colStatus), W - 2 * F - S);
        // Proxies: the rest beside the splitter, less 22, shared 45/25/30 %
        // where that leaves each column its texts (a wider window shows the
        // exact shares).
        const int V = Find<QSplitter>(Form(), "splttrSourcesProxies")->sizes().value(1) - 22;
        const QHeaderView *P = Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        int Sum = 0;
        for (int C = 0; C < TProxiesModel::ColumnCount; ++C)
            Sum += P->sectionSize(C);
        QCOMPARE(Sum, V);
    }

    void staticTextsAreDrawnInTheirColour()
    {
        QCOMPARE(TTreeDelegate::StaticTextColor(false, QPalette()), QColor(0, 0, 255));
        QPalette Dark;
        Dark.setColor(QPalette::Active, QPalette::Highlight, QColor(0x30, 0x60, 0xC0));
        QCOMPARE(TTreeDelegate::StaticTextColor(true, Dark), QColor(255, 255, 0));
        QPalette Light;
        Light.setColor(QPalette::Active, QPalette::Highlight, QColor(0xE0, 0xE0, 0xE0));
        QCOMPARE(TTreeDelegate::StaticTextColor(true, Light), QColor(0, 0, 0));

        // A section's counts appear in pure blue beside its caption.
        Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        Form()->resize(792, 400);
        QApplication::processEvents();
        const QImage Image =
            Find<TSourcesTreeView>(Form(), "vstSources")->viewport()->grab().toImage();
        bool Blue = false;
        for (int Y = 0; Y < qMin(Image.height(), 40) && !Blue; ++Y)
            for (int X = 0; X < Image.width() && !Blue; ++X)
                Blue = Image.pixelColor(X, Y) == QColor(0, 0, 255);
        QVERIFY(Blue);
    }

    void headerClicksSortAndFlip()
    {
        TSourceSection *Root = Form()->Work->Sources.Root();
        Root->AddUrl(u"b"_s, u"example.org/b"_s, true);
        Root->AddUrl(u"a"_s, u"example.org/a"_s, true);
        QHeaderView *H = Find<TSourcesTreeView>(Form(), "vstSources")->header();
        const QPoint Middle(H->sectionViewportPosition(0) + 10, H->height() / 2);
        QTest::mouseClick(H->viewport(), Qt::LeftButton, {}, Middle);
        QCOMPARE(Root->Children().first()->Caption(), u"a"_s);
        QCOMPARE(H->sortIndicatorSection(), 0);
        QTest::mouseClick(H->viewport(), Qt::RightButton, {}, Middle);
        QCOMPARE(Root->Children().first()->Caption(), u"a"_s);
        QTest::mouseClick(H->viewport(), Qt::LeftButton, {}, Middle);
        QCOMPARE(Root->Children().first()->Caption(), u"b"_s);
        QCOMPARE(H->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void ctrlCCopiesOnlyASelection()
    {
        AddFileSource(Form()->Work->Sources.Root(), u"two.txt"_s, "10.0.0.1:80\r\n10.0.0.2:3128\r\n");
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        WaitForIdle();
        QCOMPARE(ProxiesModel(Form())->rowCount(), 2);
        QGuiApplication::clipboard()->setText(u"unchanged"_s);
        TProxiesListView *View = Find<TProxiesListView>(Form(), "vstProxies");
        View->setCurrentIndex(ProxiesModel(Form())->index(0, 0));
        View->selectionModel()->clearSelection();
        QVERIFY(!Find<QAction>(Form(), "actnProxiesCopyToClipboard")->isEnabled());
        QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"unchanged"_s);
        QTest::keyClick(View, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(Find<QAction>(Form(), "actnProxiesSaveSelected")->isEnabled());
        QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"10.0.0.1:80\r\n10.0.0.2:3128\r\n"_s);
    }

    void proxiesListWalksByKeysLikeTheTree()
    {
        AddFileSource(Form()->Work->Sources.Root(), u"three.txt"_s,
                      "10.0.0.1:80\r\n10.0.0.2:81\r\n10.0.0.3:82\r\n");
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        WaitForIdle();
        TProxiesListView *View = Find<TProxiesListView>(Form(), "vstProxies");
        QCOMPARE(View->model()->rowCount(), 3);
        // Rows as tall as the sources tree's, so both views read alike.
        Form()->Work->Sources.Root()->AddSection(u"Lists"_s);
        QApplication::processEvents();
        QCOMPARE(
            View->rowHeight(0),
            Find<TSourcesTreeView>(Form(), "vstSources")
                ->visualRect(Find<TSourcesTreeView>(Form(), "vstSources")->model()->index(0, 0))
                .height());
        View->setFocus();
        View->setCurrentIndex(View->model()->index(1, 1));
        QTest::keyClick(View, Qt::Key_End);
        QCOMPARE(View->currentIndex().row(), 2);
        QTest::keyClick(View, Qt::Key_Home);
        QCOMPARE(View->currentIndex().row(), 0);
        // Sideways keys scroll; they move neither the row nor the selection.
        QTest::keyClick(View, Qt::Key_Right);
        QTest::keyClick(View, Qt::Key_Left);
        QCOMPARE(View->currentIndex().row(), 0);
        QCOMPARE(View->selectionModel()->selectedRows().size(), 1);
        // Tab leaves the list instead of walking its cells.
        QTest::keyClick(View, Qt::Key_Tab);
        QVERIFY(!View->hasFocus());
    }

    void aboutBoxClosesByKeysAndOpensItsLinks()
    {
        for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
            QTimer::singleShot(0, Form()->AboutForm(), [this, Key] { QTest::keyClick(Form()->AboutForm(), Key); });
            Find<QAction>(Form(), "actnHelpAbout")->trigger();
            QVERIFY(!Form()->AboutForm()->isVisible());
        }
        QCOMPARE(Form()->AboutForm()->lblVexlune()->text(), u"Vexlune v0.6"_s);
        QTest::mouseClick(Form()->AboutForm()->lblMail(), Qt::LeftButton);
        QVERIFY(Prompts::Shown().value(0).startsWith(u"mailto:"_s));
        // No README beside the test program: the link goes where one opens.
        Prompts::Shown().clear();
        QTest::mouseClick(Form()->AboutForm()->lblHome(), Qt::LeftButton);
        const QUrl Home(Prompts::Shown().value(0));
        QVERIFY2(Home.scheme() == u"https"_s || QFileInfo::exists(Home.toLocalFile()),
                 qPrintable(Home.toString()));
    }

    // The credit names the country database a scan would use, as its
    // metadata names itself; without one it says none is found.
    void aboutBoxNamesTheCountryDataInUse()
    {
        auto *Credit = Form()->AboutForm()->findChild<QLabel *>(u"lblCountryData"_s);
        QVERIFY(Credit);
        const auto ShowAbout = [this] {
            QTimer::singleShot(0, Form()->AboutForm(),
                               [this] { QTest::keyClick(Form()->AboutForm(), Qt::Key_Escape); });
            Find<QAction>(Form(), "actnHelpAbout")->trigger();
        };
        const QString Missing = FDir.filePath(u"no-such.mmdb"_s);
        Form()->Settings->CountryFile = Missing;
        TMmdbWriter Writer;
        Writer.DatabaseType = "Acme-Country-Lite";
        Writer.Insert(u"10.0.0.0/8"_s, TMmdbWriter::CountryRecord("DE"));
        const QString Mmdb = FDir.filePath(u"acme.mmdb"_s);
        QFile File(Mmdb);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(Writer.Build());
        File.close();
        Form()->Settings->CountryFile = Mmdb;
        ShowAbout();
        QCOMPARE(Credit->text(), u"Country data: Acme-Country-Lite"_s);
        QVERIFY2(Credit->toolTip().contains(QDir::toNativeSeparators(Mmdb)) &&
                     Credit->toolTip().contains(u"2023-11-14"_s),
                 qPrintable(Credit->toolTip()));
        QFile::remove(Mmdb);
        Form()->Settings->CountryFile = Missing;
        ShowAbout();
        // Unless the machine has one of its own.
        QVERIFY2(Credit->text() == u"Country data: none found"_s ||
                     !Credit->text().contains(u"Acme"_s),
                 qPrintable(Credit->text()));
        Form()->Settings->CountryFile.clear();
    }

    // The whole road: a list of loopback pages, a checked scan, the panels and
    // the proxies view filling, the saved list; then a close during a scan.
    void endToEnd()
    {
        QStringList Lines;
        QByteArray List =
            "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<vexlune-sources>\r\n"
            "\t<section caption=\"Loopback\">\r\n";
        for (int I = 0; I < 6; ++I) {
            const QByteArray Path = "/gen?n=50&seed=" + QByteArray::number(I + 1);
            List += "\t\t<url caption=\"page " + QByteArray::number(I) + "\" source=\"" +
                    FServer.Address(QString::fromLatin1(Path)).toLatin1().replace("&", "&amp;") +
                    "\" checked=\"1\"/>\r\n";
        }
        List += "\t</section>\r\n</vexlune-sources>";
        const QString ListFile = FDir.filePath(u"loopback.vxs"_s);
        WriteFile(ListFile, List);
        Form()->Settings->ThreadsMaxCount = 3;

        Prompts::SetNextFile(ListFile);
        QTest::keyClick(Form(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(PanelText(2), u"6"_s);
        QCOMPARE(PanelText(4), u"6"_s);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QVERIFY(Form()->Work->InState(wsScanning));
        WaitForIdle();
        QCOMPARE(PanelText(10), u"6"_s);
        QCOMPARE(PanelText(12), u"6"_s);
        QCOMPARE(PanelText(14), u"6"_s);
        QCOMPARE(Find<QProgressBar>(Form(), "prgrssbrProgress")->value(), 100);
        const int Rows = ProxiesModel(Form())->rowCount();
        QVERIFY(Rows > 250);
        QCOMPARE(PanelText(18), QString::number(Form()->Work->Proxies.FoundCount));
        QCOMPARE(PanelText(20), QString::number(Rows));

        const QString Saved = FDir.filePath(u"proxies.txt"_s);
        Prompts::SetNextFile(Saved);
        QTest::keyClick(Form(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        const QByteArray Text = ReadFile(Saved);
        QCOMPARE(Text.count("\r\n"), Rows);
        QVERIFY(Text.startsWith(ProxiesModel(Form())->index(0, 0).data().toString().toLatin1()));

        // Close during a scan: Cancel keeps it going, OK stops it and closes.
        AddSlowUrl(Form()->Work->Sources.Root(), 20000, 7);
        Form()->Work->Sources.SetModified(false);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QVERIFY(Form()->Work->InState(wsScanning));
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        QVERIFY(!Form()->close());
        QVERIFY(Form()->Work->InState(wsScanning));
        Prompts::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!Form()->close());
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->isVisible(), 20000);
        QVERIFY(Form()->Work->IsIdle());
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_fMain.moc"
