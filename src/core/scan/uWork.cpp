#include "core/scan/uWork.h"

#include "platform/AppDir.h"
#include "platform/Log.h"
#include "platform/Http.h"
#include "core/settings/uSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <thread>

const char *const TWork::DefaultProbeUrl = "http://www.example.com/";

namespace {

QString &ProbeOverride()
{
    static QString Url;
    return Url;
}

} // namespace

TWork::TWork(TSettings *Settings, TFilters *Filters)
    : Settings(Settings), FContext(std::make_unique<QObject>())
{
    Proxies.Filters = Filters;
}

TWork::~TWork()
{
    if (InState(wsScanning)) {
        OnIdle = OnScanStart = OnPause = OnResume = OnStop = OnScanEnd = nullptr;
        OnSourceScanned = nullptr;
        StopScan();
    }
}

QString TWork::ProbeUrl()
{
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

qint32 TWork::MaxThreads() const
{
    // A hand-edited limit below 1 would start one worker and never a second;
    // thousands of threads would exhaust the system.
    const qint32 Value = Settings ? Settings->ThreadsMaxCount : SettingDefaults::ThreadsMaxCount;
    return qBound(SettingLimits::ThreadsMaxCountMin, Value, SettingLimits::ThreadsMaxCountMax);
}

TWorkerSettings TWork::WorkerSettings() const
{
    return TWorkerSettings::FromSettings(Settings);
}

void TWork::Log(const QString &Message)
{
    ::Log(Message);
}

void TWork::SetState(TWorkState S)
{
    if (InState(S))
        return;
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
    if (!WorkerSettings().UpstreamProxy(Proxy)) {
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
        Ok = Result == hrOk && Http.ResponseCode() >= 200 && Http.ResponseCode() <= 299;
        QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection);
    });
    Loop.exec(QEventLoop::ExcludeUserInputEvents);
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
    THttpProxy Proxy;
    if (!WorkerSettings().UpstreamProxy(Proxy))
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
            QString Error;
            Proxies.GeoIP = TGeoIP::Create(FileName, &Error);
            Log(Proxies.GeoIP ? QStringLiteral("Country database: %1").arg(FileName) : Error);
        }
    }
    ScanMode = Mode;
    ScanActions = Actions;
    // The queue and the counters follow the tree as it is now.
    Sources.LockEdits(true);
    SetState(wsScanning);
    QueueExhausted = false;
    Sources.PrepareScan(ScanMode);
    FillPool();
    return true;
}

void TWork::PauseScan()
{
    if (!InState(wsScanning))
        return;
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
    // The end hooks arrive as events; the last one ends the scan. Inside a
    // posted event (a worker's end hook) a nested wait does not see events
    // posted before that one was taken, such as a worker's blocking status
    // call: deliver them by hand, and let a timer wake the wait now and then.
    if (QCoreApplication::instance()) {
        QTimer Wake;
        Wake.start(10);
        while (ThreadCount > 0) {
            QCoreApplication::sendPostedEvents();
            if (ThreadCount > 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents |
                                                QEventLoop::WaitForMoreEvents);
        }
    }
    // Without an application no hook is posted: each worker is waited for
    // and collected here, so none outlives the items it reads or is lost.
    if (!QCoreApplication::instance()) {
        const QList<TSourceThread *> Running = Threads;
        for (TSourceThread *W : Running)
            W->WaitAndEnd();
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
    ThreadCount = N;
    ThreadCountChanged();
}

void TWork::ThreadCountChanged()
{
    // Replacements start from the event loop, not from inside the end hook
    // that lowered the count, so hooks never nest.
    if (ThreadCount < MaxThreads() && !QueueExhausted)
        ScheduleFill();
    if (QueueExhausted && ThreadCount == 0)
        FinishScan();
}

void TWork::ScheduleFill()
{
    if (FFillPending)
        return;
    FFillPending = true;
    QMetaObject::invokeMethod(
        FContext.get(), [this] { FillPool(); }, Qt::QueuedConnection);
}

void TWork::FillPool()
{
    FFillPending = false;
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
    TSourceThread *Worker = CreateWorker ? CreateWorker(Content, ScanActions)
                                         : new TSourceThread(true, Content, ScanActions, WorkerSettings());
    if (Content->Kind() == skUrl && !FClients.empty()) {
        Worker->Http = std::move(FClients.back());
        FClients.pop_back();
    }
    const QString Priority = Settings ? Settings->ThreadsPriority : QString();
    if (Priority == QLatin1String("low"))
        Worker->SetPriority(tpLower);
    else if (Priority == QLatin1String("high"))
        Worker->SetPriority(tpHigher);
    Worker->FreeOnTerminate = true;
    Worker->OnTerminate = [this](TThread *Sender) {
        SourceThreadTerminated(static_cast<TSourceThread *>(Sender));
    };
    // A worker started while the scan is paused waits like the others.
    if (InState(wsPaused))
        Worker->Hold();
    if (!Worker->Resume()) {
        // The system has no thread to spare: this source fails, the scan goes on.
        Worker->Status = ssError;
        Worker->StatusText = QStringLiteral("Error");
        Worker->ErrorDetail = QStringLiteral("no thread could be started for it");
        TakeOutcome(Worker);
        delete Worker;
        return true;
    }
    Threads.append(Worker);
    IncThreadCount();
    return true;
}

void TWork::SourceThreadTerminated(TSourceThread *Worker)
{
    // Retired before any event fires: a handler that stops the scan waits
    // only for the workers still running, not for this one.
    Threads.removeOne(Worker);
    --ThreadCount;
    TakeOutcome(Worker);
    // The pool reacts with the state the handlers left.
    ThreadCountChanged();
}

void TWork::TakeOutcome(TSourceThread *Worker)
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
    QString Detail = Worker->ErrorDetail;
    // Whatever escaped the worker's body is the source's failure.
    if (!Worker->FatalError().isEmpty() && Status != ssStopped && Status != ssError) {
        Status = ssError;
        StatusText = QStringLiteral("Error");
        Detail = Worker->FatalError();
    }
    if (!Detail.isEmpty() && Status == ssError)
        Log(QStringLiteral("%1: %2").arg(Worker->Source(), Detail));
    Content->SetStatus(Status, StatusText);
    if (!Worker->LogText.isEmpty())
        Log(Content->Source() + QLatin1String(": ") + Worker->LogText);
    TSectionCounters *Counters = Content->Parent()->Counters();
    if (!Content->AlreadyScanned()) {
        Content->SetAlreadyScanned(true);
        Counters->IncCounter(cTotalScanned, +1);
    }
    Counters->IncCounter(cScanned, +1);
    if (Worker->Http && Status == ssComplete && InState(wsScanning) && !InState(wsStopping) &&
        qint32(FClients.size()) < MaxThreads()) {
        Worker->Http->OnStatus = nullptr;
        Worker->Http->OnWork = nullptr;
        FClients.push_back(std::move(Worker->Http));
    }
    if (OnSourceScanned)
        OnSourceScanned(this, Content);
}

void TWork::FinishScan()
{
    if (!InState(wsScanning))
        return;
    Sources.LockEdits(false);
    SetState(wsIdle);
    FClients.clear();
    Proxies.GeoIP.reset();
    if (OnScanEnd)
        OnScanEnd(this);
}
