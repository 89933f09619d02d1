#include "core/CheckWork.h"
#include "core/history/uHistory.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/ProxyFarm.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "gui/fSettings.h"
#include "helper_MainForm.h"
#include "helper_Program.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"
#include "ui_fSettings.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

// The window's use of the history file: the sources' health columns, the
// weak sources, and checking again what worked before, over scans of
// loopback pages whose lists change between scans.
QByteArray ReadFile(const QString &FileName)
{
    QFile F(FileName);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

class TestMainFormHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    THttpTestServer FServer;
    TProxyFarm Farm;
    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }
    TSourcesModel *Model() const { return SourcesModel(Form()); }

    // What each page serves in the next scan; an empty list answers 404.
    void Serve(const QByteArray &Path, const QList<QByteArray> &Proxies)
    {
        if (Proxies.isEmpty())
            FServer.AddStatic(Path, 404, "Not Found", "gone");
        else
            FServer.AddStatic(Path, 200, "OK", Proxies.join('\n') + '\n');
    }

    TSourceContent *AddPage(const QByteArray &Path)
    {
        const QString A = FServer.Address(QString::fromLatin1(Path));
        return Form()->Work->Sources.Root()->AddUrl(QString::fromLatin1(Path.mid(1)), A, true);
    }

    void Scan()
    {
        QVERIFY(Find<QAction>(Form(), "actnScanChecked")->isEnabled());
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), 30000);
        Form()->Core.History.Flush();
        // The end of the scan comes back through the event loop.
        QCoreApplication::processEvents();
    }

    QString Cell(const TSourceData *Item, int Column) const
    {
        return Model()->IndexOf(Item, Column).data().toString();
    }

    QStringList SelectedCaptions() const
    {
        QStringList Names;
        for (const QModelIndex &I :
             Find<TSourcesTreeView>(Form(), "vstSources")->selectionModel()->selectedRows())
            Names << I.data().toString();
        Names.sort();
        return Names;
    }

    QAction *ColumnAction(int Column) const
    {
        for (QAction *A : Find<QMenu>(Form(), "ppmnSourcesColumns")->actions())
            if (A->data().toInt() == Column)
                return A;
        return nullptr;
    }

    // Four pages: a and b overlap, c stays the same, d always fails.
    QList<TSourceContent *> ScanTwice()
    {
        QList<TSourceContent *> Items;
        for (const QByteArray P : {"/a", "/b", "/c", "/d"})
            Items << AddPage(P);
        Serve("/a", {"10.0.0.1:80", "10.0.0.2:80"});
        Serve("/b", {"10.0.0.2:80", "10.0.0.3:80"});
        Serve("/c", {"10.0.0.4:80"});
        Serve("/d", {});
        Scan();
        Serve("/a", {"10.0.0.1:80", "10.0.0.2:80", "10.0.0.5:80"});
        Scan();
        return Items;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("VEXLUNE_TEST_PROBE_URL");
        qputenv("XDG_CONFIG_HOME", FDir.filePath(u"config"_s).toLocal8Bit());
        SetSecretKeyDir(FDir.filePath(u"keys"_s));
        SetAppDir(FDir.filePath(u"app"_s));
        Icons::InitTheme();
        QString Error;
        QVERIFY2(FServer.Start(&Error), qPrintable(Error));
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
    }

    void init()
    {
        Prompts::ResetSeam();
        for (const QString &Name :
             {u"settings.xml"_s, u"history.db"_s, u"history.db-wal"_s, u"history.db-shm"_s})
            QFile::remove(AppDir() + Name);
        QFile::remove(FDir.filePath(u"config/Vexlune/window.ini"_s));
        Program.Create();
        TSettings *S = Form()->Settings;
        S->InetCheckConnection = false;
        S->ThreadsMaxCount = 2;
        S->CheckJudge = Farm.JudgeUrl();
        S->CheckTimeoutMs = 3000;
        S->CheckConnectTimeoutMs = 2000;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup() { Program.Destroy(); }

    void theLastScansProxiesComeBackAtStart()
    {
        // Two scans: only the last one's proxies come back, with their verdicts.
        AddPage("/last");
        Serve("/last", {"10.9.9.9:80"});
        Scan();
        Serve("/last", {Farm.Address(fkElite), Farm.Address(fkRefused)});
        Scan();
        Find<QAction>(Form(), "actnCheckAll")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->Core.Check.Running(), 30000);
        Form()->Core.History.Flush();
        QVERIFY(!ReadFile(AppDir() + u"settings.xml"_s).contains("restoreProxies"));

        Program.Destroy();
        Program.Create();
        TProxiesModel *Proxies = ProxiesModel(Form());
        QTRY_COMPARE_WITH_TIMEOUT(Proxies->rowCount(), 2, 10000);
        QMap<QString, QString> Status;
        for (int R = 0; R < Proxies->rowCount(); ++R)
            Status.insert(Proxies->index(R, 0).data().toString() + u':' +
                              Proxies->index(R, 1).data().toString(),
                          Proxies->index(R, TProxiesModel::colStatus).data().toString());
        QCOMPARE(Status.value(QString::fromLatin1(Farm.Address(fkElite))), u"working"_s);
        QCOMPARE(Status.value(QString::fromLatin1(Farm.Address(fkRefused))), u"refused"_s);
        QVERIFY(!Find<TProxiesListView>(Form(), "vstProxies")
                     ->horizontalHeader()
                     ->isSectionHidden(TProxiesModel::colStatus));
        QVERIFY(Form()->LogForm()->Text().contains(
            u"2 proxies of the last scan brought back from the history"_s));
        // What the history keeps is no unsaved work.
        QVERIFY(!Form()->Work->Proxies.Unsaved());

        // "Start empty": the setting off, in the dialog and the file.
        TSettingsForm *Dialog = Form()->SettingsForm();
        Dialog->show();
        QCheckBox *Box = Dialog->Controls()->chkbxViewRestoreProxies;
        QVERIFY(Box->isChecked());
        Box->setChecked(false);
        QTest::mouseClick(Dialog->Controls()->btnOK, Qt::LeftButton);
        QVERIFY(ReadFile(AppDir() + u"settings.xml"_s).contains("restoreProxies=\"0\""));
        Program.Destroy();
        Program.Create();
        QTest::qWait(300);
        QCOMPARE(ProxiesModel(Form())->rowCount(), 0);
    }

    void healthColumnsFollowTheScansAndAreRemembered()
    {
        QHeaderView *Header = Find<TSourcesTreeView>(Form(), "vstSources")->header();
        for (int C = TSourcesModel::colNew; C <= TSourcesModel::colLastNew; ++C) {
            QVERIFY(Header->isSectionHidden(C));
            QVERIFY(ColumnAction(C) && !ColumnAction(C)->isChecked());
        }
        // Shown before any scan: empty, and filled as each scan is recorded.
        for (int C = TSourcesModel::colNew; C <= TSourcesModel::colLastNew; ++C)
            ColumnAction(C)->trigger();
        const QList<TSourceContent *> Items = ScanTwice();

        // New: never seen before; Unique: served by no other page this scan.
        const struct
        {
            int Item;
            const char *New, *Unique, *Failing;
            bool EverNew;
        } Rows[] = {
            {0, "1", "2", "0", true},  // a: 10.0.0.5 is new; .1 and .5 only a's
            {1, "0", "1", "0", true},  // b: .3 only b's
            {2, "0", "1", "0", true},  // c
            {3, "0", "0", "2", false}, // d: failed twice in a row
        };
        for (const auto &R : Rows) {
            const TSourceContent *Item = Items[R.Item];
            QTRY_COMPARE(Cell(Item, TSourcesModel::colNew), QString::fromLatin1(R.New));
            QCOMPARE(Cell(Item, TSourcesModel::colUnique), QString::fromLatin1(R.Unique));
            QCOMPARE(Cell(Item, TSourcesModel::colFailing), QString::fromLatin1(R.Failing));
            // Nothing was checked yet.
            QCOMPARE(Cell(Item, TSourcesModel::colWorked), QString());
            QCOMPARE(Cell(Item, TSourcesModel::colLastNew) != u"never"_s, R.EverNew);
        }
        // Sorting by New puts a last in ascending order.
        Model()->sort(TSourcesModel::colNew, Qt::AscendingOrder);
        QCOMPARE(Model()->index(3, 0).data().toString(), u"a"_s);

        // The choice is the window's own state, not a setting.
        if (QFile::exists(AppDir() + u"settings.xml"_s)) {
            QFile F(AppDir() + u"settings.xml"_s);
            QVERIFY(F.open(QIODevice::ReadOnly));
            QVERIFY(!F.readAll().contains("colu"));
        }
        ColumnAction(TSourcesModel::colUnique)->trigger();
        Program.Destroy();
        Program.Create();
        Header = Find<TSourcesTreeView>(Form(), "vstSources")->header();
        QVERIFY(!Header->isSectionHidden(TSourcesModel::colNew));
        QVERIFY(Header->isSectionHidden(TSourcesModel::colUnique));
        QVERIFY(!Header->isSectionHidden(TSourcesModel::colLastNew));
    }

    void selectWeakSources_data()
    {
        QTest::addColumn<int>("Scans");
        QTest::addColumn<QStringList>("Weak");
        QTest::newRow("one scan") << 1 << QStringList{u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("two scans") << 2 << QStringList{u"d"_s};
        QTest::newRow("three scans") << 3 << QStringList();
    }

    void selectWeakSources()
    {
        QFETCH(int, Scans);
        QFETCH(QStringList, Weak);
        const QList<TSourceContent *> Items = ScanTwice();
        Form()->Settings->HistoryWeakScans = Scans;
        // An earlier selection is replaced.
        Find<TSourcesTreeView>(Form(), "vstSources")
            ->selectionModel()
            ->select(Model()->IndexOf(Items[0]),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(Find<QAction>(Form(), "actnSourcesSelectWeak")->isEnabled());
        Prompts::SetNextAnswer(QMessageBox::Ok);
        QTest::keyClick(Form(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        // The selection follows once the history answers.
        QTRY_COMPARE(SelectedCaptions(), Weak);
        // None weak: the user is told so, and nothing is selected.
        QTRY_COMPARE(Prompts::Shown().size(), Weak.isEmpty() ? 1 : 0);
        // Nothing was taken out of the tree.
        QCOMPARE(Form()->Work->Sources.Root()->Children().size(), 4);
    }

    void proxiesColumnsAndTheNewFilter()
    {
        QHeaderView *Header = Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        QAction *Times = nullptr;
        for (QAction *A : Find<QMenu>(Form(), "ppmnProxiesColumns")->actions()) {
            const int C = A->data().toInt();
            if (TProxiesModel::HistoryColumn(C))
                QVERIFY(Header->isSectionHidden(C));
            if (C == TProxiesModel::colTimesSeen)
                Times = A;
        }
        QVERIFY(Times);
        Times->trigger();
        Find<QCheckBox>(Form(), "chkbxFilterNew")->setChecked(true);
        ScanTwice();
        TProxiesModel *Proxies = ProxiesModel(Form());
        // Only 10.0.0.5 is new in the second scan.
        QTRY_COMPARE(Proxies->rowCount(), 1);
        QCOMPARE(Proxies->index(0, TProxiesModel::colHost).data().toString(), u"10.0.0.5"_s);
        QTRY_COMPARE(Proxies->index(0, TProxiesModel::colTimesSeen).data().toString(), u"1"_s);
        Find<QCheckBox>(Form(), "chkbxFilterNew")->setChecked(false);
        QCOMPARE(Proxies->rowCount(), 5);
        QMap<QString, QString> Seen;
        QTRY_VERIFY(!Proxies->index(0, TProxiesModel::colTimesSeen).data().toString().isEmpty());
        for (int R = 0; R < Proxies->rowCount(); ++R)
            Seen.insert(Proxies->index(R, 0).data().toString(),
                        Proxies->index(R, TProxiesModel::colTimesSeen).data().toString());
        QCOMPARE(Seen, (QMap<QString, QString>{{u"10.0.0.1"_s, u"2"_s},
                                               {u"10.0.0.2"_s, u"2"_s},
                                               {u"10.0.0.3"_s, u"2"_s},
                                               {u"10.0.0.4"_s, u"2"_s},
                                               {u"10.0.0.5"_s, u"1"_s}}));
    }

    void checkAgainTheProxiesThatWorkedBefore()
    {
        const QByteArray Elite = Farm.Address(fkElite);
        const QByteArray Refused = Farm.Address(fkRefused);
        TSourceContent *Page = AddPage("/farm");
        Serve("/farm", {Elite, Refused, "10.0.0.9:80"});
        Scan();
        QVERIFY(Find<QAction>(Form(), "actnCheckWorkedBefore")->isEnabled());
        // Nothing worked yet.
        Prompts::SetNextAnswer(QMessageBox::Ok);
        Find<QAction>(Form(), "actnCheckWorkedBefore")->trigger();
        QTRY_COMPARE(Prompts::Shown().size(), 1);
        QVERIFY(!Form()->Core.Check.Running());

        // The first check records that the elite proxy works.
        Find<TProxiesListView>(Form(), "vstProxies")->selectAll();
        Find<QAction>(Form(), "actnCheckSelected")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->Core.Check.Running(), 60000);
        QTRY_VERIFY(!Find<QAction>(Form(), "actnCheckStop")->isEnabled());
        Form()->Core.History.Flush();
        // The health column shows the share of the page's proxies that worked.
        ColumnAction(TSourcesModel::colWorked)->trigger();
        QTRY_COMPARE(Cell(Page, TSourcesModel::colWorked), u"33%"_s);

        // A later run: only that proxy is checked again.
        Find<QAction>(Form(), "actnCheckWorkedBefore")->trigger();
        // The run starts once the history answers.
        QTRY_COMPARE(Form()->Core.Check.Progress().Total, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->Core.Check.Running(), 60000);
        QCOMPARE(Form()->Core.Check.Progress().Working, 1);
        QCOMPARE(Prompts::Shown().size(), 1);
    }

    // Another instance holds a write transaction on the history while the
    // window scrolls, sorts, refreshes its history cells and checks: the
    // window's thread never waits on the file (a heartbeat on it keeps
    // beating), and the cells fill once the other instance lets go.
    void theWindowNeverWaitsOnTheHistory()
    {
        AddPage("/many");
        QList<QByteArray> Many{Farm.Address(fkElite), Farm.Address(fkRefused)};
        for (int I = 0; I < 3000; ++I)
            Many << "10.1." + QByteArray::number(I / 250) + '.' + QByteArray::number(I % 250) +
                        ":8080";
        Serve("/many", Many);
        Scan();
        for (int C = TSourcesModel::colNew; C <= TSourcesModel::colLastNew; ++C)
            ColumnAction(C)->trigger();
        for (QAction *A : Find<QMenu>(Form(), "ppmnProxiesColumns")->actions())
            if (A->data().toInt() == TProxiesModel::colTimesSeen)
                A->trigger();
        TProxiesModel *Proxies = ProxiesModel(Form());
        QTRY_COMPARE(Proxies->index(0, TProxiesModel::colTimesSeen).data().toString(), u"1"_s);

        std::atomic<bool> Holding{false};
        std::atomic<bool> Release{false};
        std::thread Other([&] {
            sqlite3 *Db = nullptr;
            sqlite3_open(QFile::encodeName(AppDir() + u"history.db"_s).constData(), &Db);
            sqlite3_busy_timeout(Db, 5000);
            if (sqlite3_exec(Db, "BEGIN IMMEDIATE; INSERT INTO scans(started) VALUES(1)", nullptr,
                             nullptr, nullptr) == SQLITE_OK)
                Holding = true;
            for (int Ms = 0; Ms < 3000 && !Release; Ms += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(Db);
        });
        const auto Join = qScopeGuard([&] {
            Release = true;
            Other.join();
        });
        QTRY_VERIFY(Holding);

        QElapsedTimer Beat;
        qint64 Longest = 0;
        QTimer Heart;
        Heart.setInterval(10);
        connect(&Heart, &QTimer::timeout, this, [&] { Longest = qMax(Longest, Beat.restart()); });
        Beat.start();
        Heart.start();
        QHeaderView *Header = Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        QScrollBar *Bar = Find<TProxiesListView>(Form(), "vstProxies")->verticalScrollBar();
        QItemSelectionModel *Selection = Proxies->SelectionModel();
        Selection->clearSelection();
        for (const QByteArray &Farmed : {Farm.Address(fkElite), Farm.Address(fkRefused)}) {
            const qsizetype Colon = Farmed.lastIndexOf(':');
            const TProxyData *P = Form()->Work->Proxies.FindProxy(
                QLatin1StringView(Farmed.first(Colon)), quint16(Farmed.mid(Colon + 1).toUInt()));
            Selection->select(Proxies->IndexOf(P),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QVERIFY(Find<QAction>(Form(), "actnCheckSelected")->isEnabled());
        Find<QAction>(Form(), "actnCheckSelected")->trigger();
        QElapsedTimer During;
        During.start();
        for (int Step = 0; During.elapsed() < 2000; ++Step) {
            Bar->setValue(Step * 97 % qMax(1, Bar->maximum()));
            if (Step % 8 == 0)
                Header->sectionClicked(Step % 16 == 0 ? TProxiesModel::colHost
                                                      : TProxiesModel::colPort);
            Form()->RefreshProxiesHistory();
            Form()->RefreshHealth();
            QTest::qWait(20);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->Core.Check.Running(), 30000);
        Heart.stop();
        QVERIFY2(Longest < 500, qPrintable(u"the window waited %1 ms"_s.arg(Longest)));

        // Once the other instance lets go, the verdicts are written and the
        // cells follow.
        Release = true;
        QTRY_COMPARE(Proxies->index(0, TProxiesModel::colTimesSeen).data().toString(), u"1"_s);
        std::vector<THistoryProxy> Known;
        QString Error;
        QTRY_VERIFY(Form()->Core.History.ProxyInfo({Farm.Address(fkElite)}, Known, &Error) &&
                    Known.size() == 1 && Known[0].Verdict.Works());
        QVERIFY(!Form()->Core.History.Failed());
    }
};

QTEST_MAIN(TestMainFormHistory)
#include "tst_fMainHistory.moc"
