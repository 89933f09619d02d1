#include "platform/AppDir.h"
#include "platform/Log.h"
#include "core/scan/uWork.h"
#include "core/filters/GeoIP.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/TinyProxy.h"
#include "core/settings/uSettings.h"

#include "helper_StatusLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Counts how many requests of /slow are in progress at once.
std::atomic<int> InFlight{0};
std::atomic<int> MostInFlight{0};
// /hold: clients that hung up while it held their answer back.
std::atomic<int> HungUp{0};
// /gate answers once the test opens it.
std::atomic<bool> GateOpen{false};
std::atomic<int> AtGate{0};
// /counted: pages whose whole body went out.
std::atomic<int> Served{0};

// Spies on a controller's state signals. Each signal also checks on arrival
// that it comes where a scan's life allows it: the start first, pause and
// resume in turn and stop once while the scan runs, Idle and then the end
// last, and a failed probe only outside a scan.
class TWorkSpies
{
public:
    explicit TWorkSpies(TWork &W)
        : ScanStart(&W, &TWork::ScanStart), Pause(&W, &TWork::Pause), Resume(&W, &TWork::Resume),
          Stop(&W, &TWork::Stop), Idle(&W, &TWork::Idle), ScanEnd(&W, &TWork::ScanEnd),
          ProbeFailed(&W, &TWork::ProbeFailed)
    {
        // Connected after the spies: a check sees its own signal counted.
        const auto Check = [&W, this](auto Signal, const char *Name, auto Step) {
            QObject::connect(&W, Signal, &FContext, [this, Name, Step] {
                if (!Step())
                    FFaults << QString::fromLatin1(Name);
            });
        };
        Check(&TWork::ScanStart, "start", [this] {
            const bool Ok = !FInScan && !FEndDue;
            FInScan = true;
            FPaused = FStopped = false;
            return Ok;
        });
        Check(&TWork::Pause, "pause", [this] { return FInScan && !std::exchange(FPaused, true); });
        Check(&TWork::Resume, "resume", [this] { return FInScan && std::exchange(FPaused, false); });
        Check(&TWork::Stop, "stop", [this] { return FInScan && !std::exchange(FStopped, true); });
        Check(&TWork::Idle, "idle", [this] {
            FEndDue = true;
            return std::exchange(FInScan, false);
        });
        Check(&TWork::ScanEnd, "end", [this] { return std::exchange(FEndDue, false); });
        Check(&TWork::ProbeFailed, "probe failed", [this] { return !FInScan && !FEndDue; });
    }

    // How often each signal came, in a scan's order, leaving out those that
    // did not; then the signals that came out of order.
    QString Counts() const
    {
        QStringList Parts;
        const std::pair<const char *, const QSignalSpy *> All[] = {
            {"start", &ScanStart}, {"pause", &Pause}, {"resume", &Resume}, {"stop", &Stop},
            {"idle", &Idle},       {"end", &ScanEnd}, {"probe failed", &ProbeFailed}};
        for (const auto &[Name, Spy] : All)
            if (Spy->count() > 0)
                Parts << QString::fromLatin1(Name) + u' ' + QString::number(Spy->count());
        QString Text = Parts.join(u", "_s);
        if (!FFaults.isEmpty())
            Text += u"; out of order: "_s + FFaults.join(u", "_s);
        return Text;
    }

    QSignalSpy ScanStart, Pause, Resume, Stop, Idle, ScanEnd, ProbeFailed;

private:
    QObject FContext;
    bool FInScan = false;
    bool FPaused = false;
    bool FStopped = false;
    bool FEndDue = false;
    QStringList FFaults;
};

// A worker whose body fails as no real one should.
class TThrowingWorker : public TSourceThread
{
public:
    using TSourceThread::TSourceThread;

protected:
    void Execute() override { throw std::runtime_error("the worker broke down"); }
};

} // namespace

class TestWork : public QObject
{
    Q_OBJECT

    THttpTestServer Server;
    QTemporaryDir Dir;
    std::unique_ptr<TSettings> OwnSettings;
    // What the controllers of the tests read.
    TSettings *Settings = nullptr;
    QStringList LogLines;

    QList<TSourceContent *> AddUrls(TWork &W, const QString &Path, int Count)
    {
        QList<TSourceContent *> Items;
        TSourceSection *Section = W.Sources.Root()->AddSection(u"Lists"_s);
        for (int I = 0; I < Count; ++I) {
            const QString A = Server.Address(Path + (Path.contains(u'?') ? u'&' : u'?') + u"i="_s +
                                             QString::number(I));
            Items << Section->AddUrl(A, A, true);
        }
        return Items;
    }

    static void WaitForEnd(const TWork &W, int Ms = 20000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(W.IsIdle(), Ms);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        SetAppDir(Dir.path());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("VEXLUNE_TEST_PROBE_URL");
        OwnSettings = std::make_unique<TSettings>(AppDir() + u"settings.xml"_s);
        Settings = OwnSettings.get();
        QString Error;
        QVERIFY2(Server.Start(&Error), qPrintable(Error));
        Server.AddRoute("/slow", [](const TTestRequest &Request, TTestReply &Reply) {
            const int Now = ++InFlight;
            int Most = MostInFlight.load();
            while (Now > Most && !MostInFlight.compare_exchange_weak(Most, Now)) {
            }
            Reply.Sleep(Request.IntParam("ms", 150));
            --InFlight;
            Reply.Respond(200, "OK", THttpTestServer::ListBody());
        });
        // Half the page, then nothing for a minute: only a stop ends it in time.
        Server.AddRoute("/hold", [](const TTestRequest &, TTestReply &Reply) {
            const QByteArray Body = THttpTestServer::ListBody();
            Reply.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Body.size()) +
                       "\r\n\r\n" + Body.left(Body.size() / 2));
            if (!Reply.Sleep(60000))
                ++HungUp;
            else
                Reply.Send(Body.mid(Body.size() / 2));
        });
        Server.AddRoute("/gate", [](const TTestRequest &, TTestReply &Reply) {
            ++AtGate;
            while (!GateOpen)
                if (!Reply.Sleep(10)) {
                    ++HungUp;
                    return;
                }
            Reply.Respond(200, "OK", QByteArray());
        });
        Server.AddRoute("/counted", [](const TTestRequest &, TTestReply &Reply) {
            if (Reply.Respond(200, "OK", THttpTestServer::ListBody()))
                ++Served;
        });
        SetLogSink([this](const QString &Line) { LogLines << Line; });
    }

    void init()
    {
        Settings->SetDefaults();
        Settings->InetTimeout = 1;
        Settings->InetRetries = 0;
        Settings->InetCheckConnection = false;
        LogLines.clear();
        Server.ResetCounts();
        MostInFlight = 0;
        HungUp = 0;
        GateOpen = false;
        AtGate = 0;
        Served = 0;
        TWork::SetProbeUrl(QString());
    }

    void cleanupTestCase()
    {
        SetLogSink(nullptr);
        Settings = nullptr;
    }

    void emptyQueueEndsAtOnce()
    {
        TWork W(Settings);
        TWorkSpies Spies(W);
        // Born idle, with nothing to tell and the tree open to edits.
        QCOMPARE(W.State, WorkStateBit(wsIdle));
        QVERIFY(!W.Sources.Locked());
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QCOMPARE(Spies.Counts(), u"start 1, idle 1, end 1"_s);
        QVERIFY(W.IsIdle());
        QVERIFY(!W.Sources.Locked());
        QCOMPARE(W.ThreadCount, 0);
    }

    void signalsWithArgumentsCanBeQueued()
    {
        // A listener on another thread gets them queued, which needs every
        // argument's type known to the meta-type system.
        const QString Name = Dir.filePath(u"one.txt"_s);
        QFile File(Name);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("1.2.3.4:80\n");
        File.close();
        TWork W(Settings);
        TSourceContent *Item = W.Sources.Root()->AddFile(Name, Name, true);
        QList<TSourceContent *> Scanned;
        QList<TSectionCounter> Counters;
        QList<qint32> Found;
        QObject Listening;
        QObject::connect(
            &W, &TWork::SourceScanned, &Listening, [&](TSourceContent *C) { Scanned << C; },
            Qt::QueuedConnection);
        QObject::connect(
            W.Sources.Root()->Counters(), &TSectionCounters::CounterChanged, &Listening,
            [&](TSectionCounter C, qint32) { Counters << C; }, Qt::QueuedConnection);
        QObject::connect(
            &W.Proxies, &TProxies::FoundChanged, &Listening, [&](qint32 V) { Found << V; },
            Qt::QueuedConnection);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        QTRY_COMPARE(Scanned, QList<TSourceContent *>{Item});
        QVERIFY(Counters.contains(cScanned));
        QCOMPARE(Found, QList<qint32>{1});
    }

    void poolIsFilledUpToTheLimit_data()
    {
        QTest::addColumn<int>("MaxCount");
        QTest::addColumn<int>("Sources");
        QTest::addColumn<int>("Expected");
        QTest::newRow("one at a time") << 1 << 4 << 1;
        QTest::newRow("three of ten") << 3 << 10 << 3;
        QTest::newRow("three, two queued") << 3 << 2 << 2;
        QTest::newRow("ten of ten") << 10 << 10 << 10;
        QTest::newRow("below one counts as one") << 0 << 3 << 1;
        QTest::newRow("above ten counts as ten") << 99999 << 12 << 10;
    }
    void poolIsFilledUpToTheLimit()
    {
        QFETCH(int, MaxCount);
        QFETCH(int, Sources);
        QFETCH(int, Expected);
        Settings->ThreadsMaxCount = MaxCount;
        TWork W(Settings);
        TWorkSpies Spies(W);
        const QList<TSourceContent *> Items = AddUrls(W, u"/slow?ms=500"_s, Sources);
        int Collected = 0;
        int MostThreads = 0;
        QObject Listening;
        QObject::connect(&W, &TWork::SourceScanned, &Listening, [&] {
            ++Collected;
            MostThreads = qMax(MostThreads, W.ThreadCount);
        });
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QCOMPARE(W.ThreadCount, Expected);
        WaitForEnd(W);
        QCOMPARE(Collected, Sources);
        QCOMPARE(MostInFlight.load(), Expected);
        QCOMPARE(Spies.Counts(), u"start 1, idle 1, end 1"_s);
        QCOMPARE(W.Threads.size(), 0);
        for (TSourceContent *Item : Items)
            QCOMPARE(Item->Status(), ssComplete);
        QCOMPARE(W.Sources.Root()->Counters()->Scanned(), Sources);
        QCOMPARE(W.Sources.Root()->Children().first()->Status(), ssComplete);
        if (MaxCount <= 1) {
            // One after the other, in queue order.
            const QList<TTestRequest> Requests = Server.Requests();
            QCOMPARE(Requests.size(), Sources);
            for (int I = 0; I < Sources; ++I)
                QCOMPARE(Requests[I].Param("i"), QByteArray::number(I));
        }
    }

    void workersOfOneScanShareConnections()
    {
        Settings->ThreadsMaxCount = 2;
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/list"_s, 8);
        W.Sources.Root()->AddUrl(u"missing"_s, Server.Address(u"/missing"_s), true);
        const int Before = Server.ConnectionCount();
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        for (TSourceContent *Item : Items)
            QCOMPARE(Item->Status(), ssComplete);
        QVERIFY2(Server.ConnectionCount() - Before <= 3,
                 qPrintable(QString::number(Server.ConnectionCount() - Before)));
    }

    void manyQuickSourcesDoNotNest()
    {
        // Sources that end at once must not pile up end hooks inside each other.
        Settings->ThreadsMaxCount = 3;
        TWork W(Settings);
        const QString Missing = Dir.filePath(u"none.txt"_s);
        for (int I = 0; I < 400; ++I)
            W.Sources.Root()->AddFile(Missing, Missing, true);
        QSignalSpy Ends(&W, &TWork::ScanEnd);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        QCOMPARE(Ends.count(), 1);
        QCOMPARE(W.Sources.Root()->Counters()->Scanned(), 400);
    }

    void probe_data()
    {
        QTest::addColumn<QString>("Url");
        QTest::addColumn<bool>("Started");
        QTest::addColumn<QString>("Line");
        QTest::newRow("reachable")
            << Server.Url(u"/list"_s) << true << u"Connection is established"_s;
        QTest::newRow("refused") << u"http://127.0.0.1:%1/"_s.arg(UnusedLoopbackPort()) << false
                                 << u"Connection is failed"_s;
        QTest::newRow("error status")
            << Server.Url(u"/missing"_s) << false << u"Connection is failed"_s;
        QTest::newRow("redirect is not followed")
            << Server.Url(u"/redirect?n=1"_s) << false << u"Connection is failed"_s;
        // The settings' address, when no test points the probe elsewhere.
        QTest::newRow("setting: reachable")
            << u"setting "_s + Server.Url(u"/list"_s) << true << u"Connection is established"_s;
        QTest::newRow("setting: refused")
            << u"setting http://127.0.0.1:%1/"_s.arg(UnusedLoopbackPort()) << false
            << u"Connection is failed"_s;
    }
    void probe()
    {
        QFETCH(QString, Url);
        QFETCH(bool, Started);
        QFETCH(QString, Line);
        Settings->InetCheckConnection = true;
        const bool ViaSetting = Url.startsWith(u"setting "_s);
        TWork::SetProbeUrl(ViaSetting ? QString() : Url);
        Settings->InetCheckUrl = ViaSetting ? Url.mid(8) : QString(SettingDefaults::InetCheckUrl);
        const auto Reset = qScopeGuard(
            [this] { Settings->InetCheckUrl = QString(SettingDefaults::InetCheckUrl); });
        TWork W(Settings);
        TWorkSpies Spies(W);
        const QList<TSourceContent *> Items = AddUrls(W, u"/list"_s, 1);
        // The probe runs beside the caller: its outcome comes from the loop.
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QVERIFY(W.Probing());
        QVERIFY(LogLines.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!W.Probing(), 20000);
        QCOMPARE(LogLines.size(), 1);
        QVERIFY2(LogLines.first().endsWith(u"     "_s + Line), qPrintable(LogLines.first()));
        if (Started) {
            WaitForEnd(W);
            QCOMPARE(Spies.Counts(), u"start 1, idle 1, end 1"_s);
            QCOMPARE(Items.first()->Status(), ssComplete);
            QCOMPARE(Server.Requests().first().Method, QByteArray("HEAD"));
            QCOMPARE(W.ProbeUrl(), ViaSetting ? Url.mid(8) : Url);
        } else {
            QCOMPARE(Spies.Counts(), u"probe failed 1"_s);
            QVERIFY(!W.ProbeStopped());
            QCOMPARE(Items.first()->Status(), ssNone);
            QCOMPARE(W.Sources.QueueCount(), 0);
        }
    }

    void slowProbeLeavesTheCallerFree_data()
    {
        QTest::addColumn<QString>("Then");
        QTest::newRow("answered") << u"open"_s;
        QTest::newRow("stopped") << u"stop"_s;
        QTest::newRow("controller destroyed") << u"destroy"_s;
    }
    void slowProbeLeavesTheCallerFree()
    {
        QFETCH(QString, Then);
        Settings->InetCheckConnection = true;
        TWork::SetProbeUrl(Server.Url(u"/gate"_s));
        auto W = std::make_unique<TWork>(Settings);
        TWorkSpies Spies(*W);
        const QList<TSourceContent *> Items = AddUrls(*W, u"/list"_s, 1);
        QVERIFY(W->StartScan(smChecked, saFetch | saParse));
        // Back while the probe's answer is held at the server; events still run.
        QTRY_COMPARE(AtGate.load(), 1);
        QVERIFY(W->Probing());
        bool Ticked = false;
        QTimer::singleShot(0, [&Ticked] { Ticked = true; });
        QTRY_VERIFY(Ticked);
        // One probe at a time.
        QVERIFY(!W->StartScan(smSelected, saFetch | saParse));
        QCOMPARE(Spies.Counts(), QString());
        if (Then == u"open"_s) {
            GateOpen = true;
            QTRY_VERIFY_WITH_TIMEOUT(!W->Probing(), 20000);
            WaitForEnd(*W);
            QCOMPARE(LogLines.size(), 1);
            QVERIFY(LogLines.first().endsWith(u"Connection is established"_s));
            QCOMPARE(Spies.Counts(), u"start 1, idle 1, end 1"_s);
            QCOMPARE(W->ScanMode, smChecked);
            QCOMPARE(Items.first()->Status(), ssComplete);
        } else if (Then == u"stop"_s) {
            // The stop cancels the probe: no scan, and no verdict on the line.
            W->StopScan();
            QTRY_COMPARE(Spies.ProbeFailed.count(), 1);
            QVERIFY(W->ProbeStopped());
            QVERIFY(!W->Probing());
            QTRY_COMPARE(HungUp.load(), 1);
            QVERIFY(LogLines.isEmpty());
            QCOMPARE(Spies.Counts(), u"probe failed 1"_s);
            QCOMPARE(Items.first()->Status(), ssNone);
        } else {
            W.reset();
            QTRY_COMPARE(HungUp.load(), 1);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(Spies.Counts(), QString());
            QVERIFY(LogLines.isEmpty());
        }
        QCOMPARE(Server.RequestCount("/list"), Then == u"open"_s ? 1 : 0);
    }

    void busyUserInterfaceThreadDoesNotSlowTheWorkers()
    {
        // Workers that waited for the user-interface thread at each status
        // change would fetch nothing while it is busy.
        constexpr int Count = 4;
        Settings->ThreadsMaxCount = Count;
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/counted"_s, Count);
        TStatusLog Statuses(W.Sources);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QCOMPARE(W.ThreadCount, Count);
        // Busy, taking no event, until every worker's body is over.
        const QList<TSourceThread *> Workers = W.Threads;
        for (TSourceThread *Worker : Workers)
            QVERIFY(Worker->wait(QDeadlineTimer(20000)));
        // The server counts a page once its last byte is sent, which may be a
        // moment after the worker read it; still no event is taken.
        const QDeadlineTimer Guard(20000);
        while (Served.load() < Count && !Guard.hasExpired())
            QThread::yieldCurrentThread();
        QCOMPARE(Served.load(), Count);
        for (TSourceContent *Item : Items)
            QCOMPARE(Item->Status(), ssQueued);
        WaitForEnd(W);
        // Each source's statuses came in order, the final one last.
        for (TSourceContent *Item : Items) {
            QCOMPARE(Item->Status(), ssComplete);
            QCOMPARE(Statuses.Of(Item),
                     (QList<TSourceStatus>{ssQueued, ssDownloading, ssParsing, ssComplete}));
        }
    }

    void pauseHoldsAndResumeReleases()
    {
        Settings->ThreadsMaxCount = 2;
        Settings->InetTimeout = 1;
        TWork W(Settings);
        TWorkSpies Spies(W);
        const QList<TSourceContent *> Items = AddUrls(W, u"/trickle?chunks=3&ms=200"_s, 4);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QTRY_COMPARE(Server.TotalRequests(), 2);
        W.PauseScan();
        W.PauseScan();
        QCOMPARE(W.State, TWorkStates(WorkStateBit(wsScanning) | WorkStateBit(wsPaused)));
        // Held well past the read time-out (the hold is what is tested): no
        // source may time out, and no new source may start.
        QTest::qWait(1800);
        QCOMPARE(Server.TotalRequests(), 2);
        QVERIFY(!W.IsIdle());
        W.ResumeScan();
        WaitForEnd(W);
        QCOMPARE(Spies.Counts(), u"start 1, pause 1, resume 1, idle 1, end 1"_s);
        for (TSourceContent *Item : Items)
            QCOMPARE(Item->Status(), ssComplete);
    }

    void pageCopiesOfCollidingSourcesAreKeptApartAndNotesLogged()
    {
        Settings->OtherSaveUrlToFile = true;
        const QString Urls = AppDir() + u"urls"_s;
        QDir().mkpath(Urls);
        TWork W(Settings);
        TSourceSection *Section = W.Sources.Root()->AddSection(u"Lists"_s);
        // The first two map to the same plain file name.
        for (const QString &Path : {u"/list?x=a:b"_s, u"/list?x=a;b"_s, u"/nul"_s}) {
            const QString A = Server.Address(Path);
            Section->AddUrl(A, A, true);
        }
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        QCOMPARE(QDir(Urls).entryList(QDir::Files).size(), 3);
        QVERIFY(QFile::exists(Urls + u'/' + PageCopyName(Server.Address(u"/list?x=a:b"_s), true)));
        QVERIFY(QFile::exists(Urls + u'/' + PageCopyName(Server.Address(u"/list?x=a;b"_s), true)));
        QVERIFY(QFile::exists(Urls + u'/' + PageCopyName(Server.Address(u"/nul"_s), false)));
        QCOMPARE(LogLines.size(), 1);
        QVERIFY2(LogLines.first().endsWith(
                     Server.Address(u"/nul"_s) +
                     u": a NUL at byte 15 ends the text; what follows it is not read"_s),
                 qPrintable(LogLines.first()));
        QDir(Urls).removeRecursively();
    }

    void stop_data()
    {
        QTest::addColumn<bool>("Paused");
        QTest::newRow("while running") << false;
        QTest::newRow("while paused") << true;
    }
    void stop()
    {
        QFETCH(bool, Paused);
        Settings->ThreadsMaxCount = 2;
        Settings->InetTimeout = 10;
        Settings->OtherSaveUrlToFile = true;
        QDir(AppDir()).mkpath(u"urls"_s);
        TWork W(Settings);
        TWorkSpies Spies(W);
        const QList<TSourceContent *> Items = AddUrls(W, u"/hold"_s, 4);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QTRY_COMPARE(Items[0]->Status(), ssDownloading);
        QTRY_COMPARE(Items[1]->Status(), ssDownloading);
        if (Paused)
            W.PauseScan();
        W.StopScan();
        // The stop only asks: both workers still run, and the end is to come.
        TWorkStates Stopping = WorkStateBit(wsScanning) | WorkStateBit(wsStopping);
        if (Paused)
            Stopping |= WorkStateBit(wsPaused);
        QCOMPARE(W.State, Stopping);
        QCOMPARE(W.ThreadCount, 2);
        const QString Asked = Paused ? u"start 1, pause 1, stop 1"_s : u"start 1, stop 1"_s;
        QCOMPARE(Spies.Counts(), Asked);
        // The pages hold back their second half for a minute: the workers
        // hang up long before.
        WaitForEnd(W);
        QCOMPARE(HungUp.load(), 2);
        const QString Ended = Asked + u", idle 1, end 1"_s;
        QCOMPARE(Spies.Counts(), Ended);
        QCOMPARE(Items[0]->Status(), ssStopped);
        QCOMPARE(Items[1]->Status(), ssStopped);
        QCOMPARE(Items[2]->Status(), ssQueued);
        QCOMPARE(Items[3]->Status(), ssQueued);
        QCOMPARE(QDir(AppDir() + u"urls"_s).entryList(QDir::Files), QStringList());
        QDir(AppDir() + u"urls"_s).removeRecursively();
        // Stopping again, or when idle, changes nothing.
        W.StopScan();
        QCOMPARE(Spies.Counts(), Ended);
    }

    void stopFromAnEventHandlerReturns_data()
    {
        QTest::addColumn<QString>("Event");
        QTest::addColumn<bool>("Nested");
        for (const QString &Event : {u"source scanned"_s, u"found changed"_s, u"allowed changed"_s,
                                     u"root counter changed"_s}) {
            QTest::newRow(qPrintable(Event)) << Event << false;
            QTest::newRow(qPrintable(Event + u", from a nested loop"_s)) << Event << true;
        }
    }
    void stopFromAnEventHandlerReturns()
    {
        // The window stops the scan (Stop, or the question before closing)
        // while the events of a finished source are being delivered.
        QFETCH(QString, Event);
        QFETCH(bool, Nested);
        Settings->ThreadsMaxCount = 2;
        Settings->InetTimeout = 10;
        TWork W(Settings);
        TWorkSpies Spies(W);
        TSourceSection *Section = W.Sources.Root()->AddSection(u"Lists"_s);
        const QString Quick = Server.Address(u"/list"_s);
        QList<TSourceContent *> Items{Section->AddUrl(Quick, Quick, true)};
        for (int I = 0; I < 3; ++I) {
            const QString A = Server.Address(u"/hold?i="_s + QString::number(I));
            Items << Section->AddUrl(A, A, true);
        }
        bool Asked = false;
        bool Returned = false;
        const auto Stop = [&] {
            if (Asked)
                return;
            Asked = true;
            if (!Nested) {
                W.StopScan();
                Returned = true;
                return;
            }
            // As a message box does: a loop of its own, from which the stop comes.
            QEventLoop Loop;
            QTimer::singleShot(0, &Loop, [&] {
                W.StopScan();
                Returned = true;
                Loop.quit();
            });
            Loop.exec();
        };
        QObject Listening;
        if (Event == u"source scanned"_s)
            QObject::connect(&W, &TWork::SourceScanned, &Listening, Stop);
        else if (Event == u"found changed"_s)
            QObject::connect(&W.Proxies, &TProxies::FoundChanged, &Listening, Stop);
        else if (Event == u"allowed changed"_s)
            QObject::connect(&W.Proxies, &TProxies::AllowedChanged, &Listening, Stop);
        else
            QObject::connect(W.Sources.Root()->Counters(), &TSectionCounters::CounterChanged,
                             &Listening, [&](TSectionCounter Counter) {
                                 if (Counter == cScanned)
                                     Stop();
                             });
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QTRY_VERIFY_WITH_TIMEOUT(Returned, 10000);
        WaitForEnd(W);
        QCOMPARE(W.ThreadCount, 0);
        QCOMPARE(Spies.Counts(), u"start 1, stop 1, idle 1, end 1"_s);
        QCOMPARE(Items[0]->Status(), ssComplete);
        QCOMPARE(Items[1]->Status(), ssStopped);
        // The slot the quick source freed may start the next one before a
        // stop from a nested loop lands; that one is then stopped too.
        const bool NextStarted = Items[2]->Status() == ssStopped;
        if (!NextStarted)
            QCOMPARE(Items[2]->Status(), ssQueued);
        QCOMPARE(Items[3]->Status(), ssQueued);
        QCOMPARE(W.Sources.Root()->Counters()->Scanned(), NextStarted ? 3 : 2);
    }

    void treeEditsWaitForTheScan()
    {
        Settings->ThreadsMaxCount = 1;
        TWork W(Settings);
        TSources &S = W.Sources;
        TSourceSection *Running = S.Root()->AddSection(u"Running"_s);
        TSourceSection *Queued = S.Root()->AddSection(u"Queued"_s);
        const QString Slow = Server.Address(u"/slow?ms=600"_s);
        Running->AddUrl(Slow, Slow, true);
        QList<TSourceContent *> Later;
        for (int I = 0; I < 2; ++I) {
            const QString A = Server.Address(u"/list?q="_s + QString::number(I));
            Later << Queued->AddUrl(A, A, true);
        }
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QVERIFY(S.Locked());
        // Deleting the queued section, moving or re-parenting one of its
        // sources: all refused while the scan runs.
        S.NodeSelectionChanged(Queued, true);
        S.DeleteSelected();
        S.MoveNode(Later[0], Running, 0);
        Later[1]->Edit(u"moved"_s, Later[1]->Source(), Running);
        QVERIFY(Queued->HasNode());
        QCOMPARE(Later[0]->Parent(), Queued);
        QCOMPARE(Later[1]->Parent(), Queued);
        WaitForEnd(W);
        QVERIFY(!S.Locked());
        TSectionCounters *Root = S.Root()->Counters();
        QCOMPARE(Root->Total(), 3);
        QCOMPARE(Root->TotalScanned(), 3);
        QCOMPARE(Root->Scanned(), 3);
        QCOMPARE(Root->ForScan(), 3);
        QCOMPARE(Queued->Status(), ssComplete);
        // Once idle the same delete goes through and the counters follow.
        S.DeleteSelected();
        QVERIFY(!Queued->HasNode());
        QCOMPARE(Root->Total(), 1);
        QCOMPARE(Root->TotalScanned(), 1);
    }

    void workerThatCannotStartFailsOnlyItsSource()
    {
        Settings->ThreadsMaxCount = 3;
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/list"_s, 6);
        int Made = 0;
        W.CreateWorker = [this, &Made](TSourceContent *Content, TScanActions Actions) {
            auto *Worker = new TSourceThread(true, Content, Actions, TWorkerSettings::FromSettings(Settings));
            // A stack the system cannot give: the thread is never created.
            if (Made++ % 2 == 1)
                Worker->setStackSize(1);
            return Worker;
        };
        for (int I = 0; I < 3; ++I)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"Thread stack size error"_s));
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        for (int I = 0; I < Items.size(); ++I) {
            QCOMPARE(Items[I]->Status(), I % 2 ? ssError : ssComplete);
            if (I % 2)
                QCOMPARE(Items[I]->StatusText(), u"Error"_s);
        }
        QCOMPARE(W.Sources.Root()->Counters()->Scanned(), 6);
        QCOMPARE(W.Sources.Root()->Counters()->TotalScanned(), 6);
        QCOMPARE(LogLines.filter(u"no thread could be started"_s).size(), 3);
    }

    void workerExceptionBecomesItsSourceError()
    {
        Settings->ThreadsMaxCount = 2;
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/list"_s, 3);
        W.CreateWorker = [this, &Items](TSourceContent *Content,
                                  TScanActions Actions) -> TSourceThread * {
            if (Content == Items[1])
                return new TThrowingWorker(true, Content, Actions, TWorkerSettings::FromSettings(Settings));
            return new TSourceThread(true, Content, Actions, TWorkerSettings::FromSettings(Settings));
        };
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        QCOMPARE(Items[0]->Status(), ssComplete);
        QCOMPARE(Items[1]->Status(), ssError);
        QCOMPARE(Items[1]->StatusText(), u"Error"_s);
        QCOMPARE(Items[2]->Status(), ssComplete);
        QCOMPARE(W.Sources.Root()->Counters()->Scanned(), 3);
        const QStringList Lines = LogLines.filter(u"the worker broke down"_s);
        QCOMPARE(Lines.size(), 1);
        QVERIFY(Lines.first().contains(Items[1]->Source()));
    }

    void pageOverTheLimitIsLoggedWithTheLimit()
    {
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/bomb"_s, 1);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        QCOMPARE(Items[0]->Status(), ssError);
        QCOMPARE(W.Proxies.FoundCount, 0);
        QCOMPARE(LogLines.size(), 1);
        QVERIFY2(LogLines.first().contains(Items[0]->Source() + u": larger than 16 MiB"_s),
                 qPrintable(LogLines.first()));
    }

    void destroyingTheControllerMidScanFreesItsWorkers()
    {
        Settings->ThreadsMaxCount = 2;
        Settings->InetTimeout = 10;
        auto W = std::make_unique<TWork>(Settings);
        const QList<TSourceContent *> Items = AddUrls(*W, u"/hold"_s, 4);
        QObject Context;
        int Freed = 0;
        W->CreateWorker = [&](TSourceContent *Content, TScanActions Actions) {
            auto *Worker = new TSourceThread(true, Content, Actions, TWorkerSettings::FromSettings(Settings));
            QObject::connect(Worker, &QObject::destroyed, &Context, [&Freed] { ++Freed; });
            return Worker;
        };
        QVERIFY(W->StartScan(smChecked, saFetch | saParse));
        QTRY_COMPARE(Items[0]->Status(), ssDownloading);
        QTRY_COMPARE(Items[1]->Status(), ssDownloading);
        // Gone at once, and no event of theirs comes after.
        W.reset();
        QCOMPARE(Freed, 2);
        QTRY_COMPARE(HungUp.load(), 2);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void countersAndDuplicatesOverTwoScans()
    {
        Settings->ThreadsMaxCount = 1;
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/list"_s, 2);
        const int Unique = int(THttpTestServer::ListProxies().size());
        for (int Scan = 0; Scan < 2; ++Scan) {
            QVERIFY(W.StartScan(smChecked, saFetch | saParse));
            WaitForEnd(W);
            TSectionCounters *Root = W.Sources.Root()->Counters();
            QCOMPARE(Root->TotalScanned(), 2);
            QCOMPARE(Root->Scanned(), 2);
        }
        // The second source and the second scan found only proxies already held.
        QCOMPARE(Items[0]->ProxiesFound(), Unique);
        QCOMPARE(Items[1]->ProxiesFound(), 0);
        QCOMPARE(W.Proxies.FoundCount, Unique);
        QCOMPARE(W.Sources.Root()->ProxiesFound(), Unique);
    }

    void proxyPortThatIsNoNumberFailsEverySourceAndLogsOnce()
    {
        Settings->InetProxyUse = true;
        Settings->InetProxyServer = u"127.0.0.1"_s;
        Settings->InetProxyPort = u"31.28"_s;
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/list"_s, 3);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        WaitForEnd(W);
        QCOMPARE(LogLines.size(), 1);
        QVERIFY(LogLines.first().contains(u"31.28"_s));
        for (TSourceContent *Item : Items) {
            QCOMPARE(Item->Status(), ssError);
            QCOMPARE(Item->StatusText(), u"Error"_s);
        }
        QCOMPARE(Server.TotalRequests(), 0);
    }

    void probeAndSourcesGoThroughTheUpstreamProxy_data()
    {
        QTest::addColumn<QString>("Password");
        QTest::addColumn<bool>("Started");
        QTest::newRow("right credentials") << u"pass"_s << true;
        QTest::newRow("wrong credentials") << u"wrong"_s << false;
    }
    void probeAndSourcesGoThroughTheUpstreamProxy()
    {
        QFETCH(QString, Password);
        QFETCH(bool, Started);
        if (!TTinyProxy::Available())
            QSKIP("tinyproxy is not installed");
        TTinyProxy Proxy;
        QString Error;
        QVERIFY2(Proxy.Start(u"user"_s, u"pass"_s, &Error), qPrintable(Error));
        Settings->InetCheckConnection = true;
        Settings->InetProxyUse = true;
        Settings->InetProxyServer = Proxy.Host();
        Settings->InetProxyPort = QString::number(Proxy.Port());
        Settings->InetProxyUsername = u"user"_s;
        Settings->InetProxyPassword = Password;
        TWork::SetProbeUrl(Server.Url(u"/echo"_s));
        TWork W(Settings);
        const QList<TSourceContent *> Items = AddUrls(W, u"/list"_s, 2);
        QSignalSpy ScanStart(&W, &TWork::ScanStart);
        QVERIFY(W.StartScan(smChecked, saFetch | saParse));
        QTRY_VERIFY_WITH_TIMEOUT(!W.Probing(), 20000);
        QCOMPARE(ScanStart.count(), Started ? 1 : 0);
        if (!Started) {
            QCOMPARE(Server.TotalRequests(), 0);
            return;
        }
        WaitForEnd(W);
        for (TSourceContent *Item : Items)
            QCOMPARE(Item->Status(), ssComplete);
        // The proxy marks what it forwards.
        for (const TTestRequest &R : Server.Requests())
            QVERIFY2(!R.Header("Via").isEmpty(), R.Target.constData());
        QCOMPARE(Server.TotalRequests(), 3);
    }

    void countryDatabaseIsOpenOnlyDuringTheScan()
    {
        const QString System = u"/usr/share/GeoIP/GeoIP.dat"_s;
        if (!QFile::exists(System))
            QSKIP("no country database installed");
        QFile::remove(AppDir() + u"geoip.dat"_s);
        QVERIFY(QFile::copy(System, AppDir() + u"geoip.dat"_s));
        Settings->ProxiesCountriesGet = true;
        TWork W(Settings);
        AddUrls(W, u"/list"_s, 1);
        bool OpenAtStart = false;
        QObject Listening;
        QObject::connect(&W, &TWork::ScanStart, &Listening,
                         [&] { OpenAtStart = W.Proxies.GeoIP != nullptr; });
        for (int Scan = 0; Scan < 2; ++Scan) {
            OpenAtStart = false;
            QVERIFY(W.StartScan(smChecked, saFetch | saParse));
            QVERIFY(OpenAtStart);
            WaitForEnd(W);
            QVERIFY(!W.Proxies.GeoIP);
        }
        for (const TProxyData *P : W.Proxies.Proxies())
            QCOMPARE(P->Country().isEmpty(), !P->HasIP());
        QFile::remove(AppDir() + u"geoip.dat"_s);
    }

    void countryDatabaseFallsBackToTheSystemsAndTheLogSaysWhich()
    {
        const QString Real = u"/usr/share/GeoIP/GeoIP.dat"_s;
        if (!QFile::exists(Real))
            QSKIP("no country database installed");
        QFile::remove(AppDir() + u"geoip.dat"_s);
        Settings->ProxiesCountriesGet = true;
        TWork W(Settings);
        AddUrls(W, u"/list"_s, 1);
        bool Open = false;
        QObject Listening;
        QObject::connect(&W, &TWork::ScanStart, &Listening,
                         [&] { Open = W.Proxies.GeoIP != nullptr; });
        const auto ScanAndTellOpen = [&W, &Open] {
            Open = false;
            if (!W.StartScan(smChecked, saFetch | saParse))
                return false;
            WaitForEnd(W);
            return Open;
        };

        TGeoIP::SetSystemFile(Real);
        QVERIFY(ScanAndTellOpen());
        QVERIFY2(LogLines.filter(u"Country database: "_s + Real).size() == 1,
                 qPrintable(LogLines.join(u'\n')));
        for (const TProxyData *P : W.Proxies.Proxies())
            QCOMPARE(P->Country().isEmpty(), !P->HasIP());

        LogLines.clear();
        TGeoIP::SetSystemFile(Dir.filePath(u"not-installed.dat"_s));
        QVERIFY(!ScanAndTellOpen());
        QVERIFY2(LogLines.filter(u"No country database found"_s).size() == 1,
                 qPrintable(LogLines.join(u'\n')));
        TGeoIP::SetSystemFile(QString());
    }
};

QTEST_GUILESS_MAIN(TestWork)
#include "tst_uWork.moc"
