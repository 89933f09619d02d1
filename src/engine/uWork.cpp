/*
 * Runs a scan of the sources with one worker thread per source and a cap on how many run at once.
 * StartScan does the checks, sets the state and calls FillPool, which starts workers until the cap
 * or the end of the queue. When a worker ends, SourceThreadTerminated merges its results and
 * lowers the count, which either queues another FillPool or ends the scan in FinishScan. The state
 * bits, QueueExhausted and ThreadCount together decide which of the two happens.
 */
#include "engine/uWork.h"

#include "engine/uGlobal.h"
#include "platform/Http.h"
#include "settings/uSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <thread>

TWork *Work = nullptr;

const char *const TWork::DefaultProbeUrl = "http://www.example.com/";

namespace {

QString &ProbeOverride()
{
    static QString Url;
    return Url;
}

bool ProxyPortBroken()
{
    THttpProxy Proxy;
    return !TWorkerSettings::FromSettings(Settings).UpstreamProxy(Proxy);
}

} // namespace

// FContext is the receiver of queued FillPool calls; when it is destroyed with this object, Qt
// drops calls still waiting.
TWork::TWork() : FContext(std::make_unique<QObject>()) {}

TWork::~TWork()
{
    // The hooks are cleared first, because StopScan would otherwise call them while this object is
    // being destroyed.
    if (InState(wsScanning)) {
        OnIdle = OnScanStart = OnPause = OnResume = OnStop = OnScanEnd = nullptr;
        OnSourceScanned = nullptr;
        StopScan();
    }
}

QString TWork::ProbeUrl()
{
    // An override comes before the environment variable, and that before the default. An empty
    // value counts as not set, so SetProbeUrl with an empty string takes the override away.
    if (!ProbeOverride().isEmpty())
        return ProbeOverride();
    const QString Env = qEnvironmentVariable("VEXLUNE_TEST_PROBE_URL");
    if (!Env.isEmpty())
        return Env;
    return QString::fromLatin1(DefaultProbeUrl);
}

void TWork::SetProbeUrl(const QString &Url)
{
    ProbeOverride() = Url;
}

qint32 TWork::MaxThreads()
{
    // A hand-edited limit below 1 would start one worker and never a second.
    return Settings ? qMax<qint32>(1, Settings->ThreadsMaxCount) : SettingDefaults::ThreadsMaxCount;
}

void TWork::Log(const QString &Message)
{
    ::Log(Message);
}

void TWork::SetState(TWorkState S)
{
    if (InState(S))
        return;
    // Assigns the whole set, so entering idle or scanning also drops paused and stopping;
    // IncludeState and ExcludeState change one bit and keep the rest.
    State = WorkStateBit(S);
    if (S == wsIdle && OnIdle)
        OnIdle(this);
    if (S == wsScanning && OnScanStart)
        OnScanStart(this);
}

void TWork::IncludeState(TWorkState S)
{
    if (InState(S))
        return;
    State |= WorkStateBit(S);
    if (S == wsStopping) {
        // Set before the hook runs, so that no freed slot is filled again once a stop is asked
        // for.
        QueueExhausted = true;
        if (OnStop)
            OnStop(this);
    }
    if (S == wsPaused && OnPause)
        OnPause(this);
}

void TWork::ExcludeState(TWorkState S)
{
    if (!InState(S))
        return;
    State &= TWorkStates(~WorkStateBit(S));
    if (S == wsPaused && OnResume)
        OnResume(this);
}

bool TWork::ProbeConnection()
{
    THttpProxy Proxy;
    if (!TWorkerSettings::FromSettings(Settings).UpstreamProxy(Proxy)) {
        Log(QStringLiteral("Connection is failed"));
        return false;
    }
    const QString Url = ProbeUrl();
    // The request runs beside the event loop, so windows still repaint while
    // it waits; user input waits until it is done.
    bool Ok = false;
    QEventLoop Loop;
    std::thread Probe([&Ok, &Loop, Proxy, Url] {
        THttpClient Http;
        Http.SetReadTimeout(5000);
        Http.SetConnectTimeout(5000);
        Http.SetFollowRedirects(false);
        Http.SetProxy(Proxy);
        const THttpResult Result = Http.Head(Url);
        // Redirects are not followed, so a 302 answer counts as no connection.
        Ok = Result == hrOk && Http.ResponseCode() >= 200 && Http.ResponseCode() <= 299;
        // Queued, because a direct quit before exec has begun would be lost; the posted one waits
        // until the loop runs.
        QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection);
    });
    Loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joining before Ok is read makes the thread's write visible, and the thread is gone before
    // the locals it refers to.
    Probe.join();
    Log(Ok ? QStringLiteral("Connection is established") : QStringLiteral("Connection is failed"));
    return Ok;
}

bool TWork::StartScan(TScanMode Mode, TScanActions Actions)
{
    // The probe lets events through while it waits: a second start asked for
    // meanwhile is refused.
    if (InState(wsScanning) || FInProbe)
        return false;
    // A bad port is only logged here; sources that are not on the web can still be scanned. With
    // the connection check on, the probe fails on the same port and the scan does not start.
    if (ProxyPortBroken())
        Log(QStringLiteral("The upstream proxy port \"%1\" is not a number from 1 to 65535: "
                           "web sources cannot be downloaded")
                .arg(Settings->InetProxyPort));
    if (Settings && Settings->InetCheckConnection) {
        FInProbe = true;
        const bool Connected = ProbeConnection();
        FInProbe = false;
        if (!Connected)
            return false;
    }

    if (Settings && Settings->ProxiesCountriesGet) {
        const QString FileName =
            GeoIPFileName.isEmpty() ? TGeoIP::FindFile(AppDir()) : GeoIPFileName;
        if (FileName.isEmpty()) {
            Log(QStringLiteral("No country database found (neither %1 nor %2)")
                    .arg(AppDir() + QLatin1String("geoip.dat"), TGeoIP::SystemFile()));
        } else if (QFileInfo::exists(FileName)) {
            // The database is optional: if it cannot be opened, the error is logged and the scan
            // goes on without it.
            QString Error;
            Proxies.GeoIP = TGeoIP::Create(FileName, &Error);
            Log(Proxies.GeoIP ? QStringLiteral("Country database: %1").arg(FileName) : Error);
        }
    }
    ScanMode = Mode;
    ScanActions = Actions;
    SetState(wsScanning);
    QueueExhausted = false;
    Sources.PrepareScan(ScanMode);
    // With nothing to scan, FillPool calls FinishScan at once, so the scan can be over before this
    // returns true.
    FillPool();
    return true;
}

void TWork::PauseScan()
{
    if (!InState(wsScanning))
        return;
    // The state changes before the workers are held, so StartNextThread also holds those started
    // during the pause.
    IncludeState(wsPaused);
    for (TSourceThread *W : std::as_const(Threads))
        W->Hold();
}

void TWork::ResumeScan()
{
    if (!InState(wsPaused))
        return;
    ExcludeState(wsPaused);
    for (TSourceThread *W : std::as_const(Threads))
        W->Release();
}

void TWork::StopScan()
{
    // A stop asked for again from inside the wait below adds nothing.
    if (!InState(wsScanning) || FInStop)
        return;
    FInStop = true;
    IncludeState(wsStopping);
    // A stop request also lets a held worker go.
    for (qsizetype I = Threads.size() - 1; I >= 0; --I)
        Threads[I]->Terminate();
    // The end hooks arrive as events; the last one ends the scan.
    while (ThreadCount > 0 && QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Without an application no hook can come: the workers are only waited
    // for, so none outlives the items it reads.
    if (!QCoreApplication::instance()) {
        // No end hook runs on this path, so the records of these workers are not merged.
        for (TSourceThread *W : std::as_const(Threads))
            W->wait();
        Threads.clear();
        ThreadCount = 0;
    }
    FInStop = false;
    // No worker was running (a replacement was still due): end it here.
    if (InState(wsScanning))
        FinishScan();
}

void TWork::SetThreadCount(qint32 N)
{
    if (N == ThreadCount)
        return;
    // Raising the count queues a fill too: going from 0 to 1 with a limit of 3 posts one, which
    // does nothing if the pool is full when it arrives.
    ThreadCount = N;
    // Replacements start from the event loop, not from inside the end hook
    // that lowered the count, so hooks never nest.
    if (N < MaxThreads() && !QueueExhausted)
        ScheduleFill();
    // A count of 0 alone does not end the scan, since a queued fill may still start more workers.
    if (QueueExhausted && ThreadCount == 0)
        FinishScan();
}

void TWork::ScheduleFill()
{
    // Several workers ending together share one queued call.
    if (FFillPending)
        return;
    FFillPending = true;
    QMetaObject::invokeMethod(
        FContext.get(), [this] { FillPool(); }, Qt::QueuedConnection);
}

void TWork::FillPool()
{
    // Cleared first, so that count changes made below can queue the next fill.
    FFillPending = false;
    // A queued call can arrive after the scan has ended.
    if (!InState(wsScanning))
        return;
    while (ThreadCount < MaxThreads() && !QueueExhausted)
        if (!StartNextThread())
            QueueExhausted = true;
    if (QueueExhausted && ThreadCount == 0)
        FinishScan();
}

bool TWork::StartNextThread()
{
    TSourceContent *Content = Sources.NextForScan();
    if (!Content)
        return false;
    Content->Parent()->SetSectionStatus(ssInProgress);
    auto *Worker = new TSourceThread(true, Content, ScanActions);
    // Web sources take over an idle client left by an earlier worker, if there is one.
    if (Content->Kind() == skUrl && !FClients.empty()) {
        Worker->Http = std::move(FClients.back());
        FClients.pop_back();
    }
    // Any other text leaves the worker's priority as it was created.
    const QString Priority = Settings ? Settings->ThreadsPriority : QString();
    if (Priority == QLatin1String("low"))
        Worker->SetPriority(tpLower);
    else if (Priority == QLatin1String("high"))
        Worker->SetPriority(tpHigher);
    Worker->FreeOnTerminate = true;
    Worker->OnTerminate = [this](TThread *Sender) {
        SourceThreadTerminated(static_cast<TSourceThread *>(Sender));
    };
    Threads.append(Worker);
    // A worker started while the scan is paused waits like the others.
    if (InState(wsPaused))
        Worker->Hold();
    // Client, priority, end hook and hold are all set by now; setting them later would race with
    // the running worker.
    Worker->Resume();
    IncThreadCount();
    return true;
}

void TWork::SourceThreadTerminated(TSourceThread *Worker)
{
    TSourceContent *Content = Worker->Content;
    if (!Worker->Records.isEmpty()) {
        qint32 Found = 0;
        qint32 Allowed = 0;
        Proxies.AddFound(Worker->Records, Content, Found, Allowed);
        Content->AddProxiesFound(Found);
        Content->AddProxiesAllowed(Allowed);
    }
    TSourceStatus Status = Worker->Status;
    QString StatusText = Worker->StatusText;
    // Whatever escaped the worker's body is the source's failure.
    if (!Worker->FatalError().isEmpty() && Status != ssStopped && Status != ssError) {
        Status = ssError;
        StatusText = QStringLiteral("Error");
    }
    Content->SetStatus(Status, StatusText);
    if (!Worker->LogText.isEmpty())
        Log(Content->Source() + QLatin1String(": ") + Worker->LogText);
    TSectionCounters *Counters = Content->Parent()->Counters();
    // The total counts a source once however often it is scanned, while cScanned below rises at
    // each ending.
    if (!Content->AlreadyScanned()) {
        Content->SetAlreadyScanned(true);
        Counters->IncCounter(cTotalScanned, +1);
    }
    Counters->IncCounter(cScanned, +1);
    // Only a client whose source completed is kept for reuse, and no more of them than there can
    // be workers.
    if (Worker->Http && Status == ssComplete && !InState(wsStopping) &&
        qint32(FClients.size()) < MaxThreads()) {
        // These callbacks were set for the worker that is ending and must not be called once the
        // client has moved on.
        Worker->Http->OnStatus = nullptr;
        Worker->Http->OnWork = nullptr;
        FClients.push_back(std::move(Worker->Http));
    }
    if (OnSourceScanned)
        OnSourceScanned(this, Content);
    Threads.removeOne(Worker);
    // Comes last because it may end the scan: OnSourceScanned has then run before OnScanEnd, and
    // the worker is out of Threads.
    DecThreadCount();
}

void TWork::FinishScan()
{
    if (!InState(wsScanning))
        return;
    // Going idle first makes a repeated call return at the check above; OnIdle therefore runs
    // before OnScanEnd, while the clients and the country database are still held.
    SetState(wsIdle);
    FClients.clear();
    Proxies.GeoIP.reset();
    if (OnScanEnd)
        OnScanEnd(this);
}
