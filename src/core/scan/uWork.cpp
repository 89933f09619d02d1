#include "core/scan/uWork.h"

#include "core/filters/AsnDatabase.h"

#include "platform/AppDir.h"
#include "platform/Log.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "core/settings/uSettings.h"
#include "core/filters/CountryDatabase.h"
#include "core/filters/uFilters.h"
#include "core/history/uHistory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

const char *const TWork::DefaultProbeUrl = "http://www.example.com/";

namespace {

QString &ProbeOverride()
{
    static QString Url;
    return Url;
}

// The history's key of every record, one a line; the port as a number, as
// the store reads it.
QByteArray HistoryKeys(const TProxyRecList &Records)
{
    QByteArray Keys;
    Keys.reserve(Records.size() * 22);
    for (qsizetype I = 0; I < Records.size(); ++I) {
        const QLatin1StringView Host = Records.Host(I);
        const quint16 Port = PortFromText(Records.Port(I));
        if (Host.isEmpty() || Port == 0)
            continue;
        Keys.append(HistoryKey(Host, Port)).append('\n');
    }
    return Keys;
}

} // namespace

// Sends the connection probe's HEAD request beside the event loop. A stop
// request aborts it.
class TProbeThread : public TThread
{
public:
    TProbeThread(TScanMode Mode, TScanActions Actions, const TWorkerSettings &Config,
                 const QString &Url)
        : Mode(Mode), Actions(Actions), FUrl(Url)
    {
        FProxyValid = Config.UpstreamProxy(FProxy);
    }

    const TScanMode Mode;
    const TScanActions Actions;
    // Read on the user-interface thread after the end.
    bool Connected = false;

protected:
    void Execute() override
    {
        if (!FProxyValid)
            return;
        THttpClient Http;
        Http.SetReadTimeout(5000);
        Http.SetConnectTimeout(5000);
        Http.SetFollowRedirects(false);
        Http.SetProxy(FProxy);
        Http.OnWork = [this](qint64, qint64) { return !Terminated(); };
        const THttpResult Result = Http.Head(FUrl);
        Connected = Result == hrOk && Http.ResponseCode() >= 200 && Http.ResponseCode() <= 299;
    }

private:
    const QString FUrl;
    THttpProxy FProxy;
    bool FProxyValid = false;
};


TWork::TWork(TSettings *Settings, TFilters *Filters)
    : Settings(Settings), FContext(std::make_unique<QObject>())
{
    Proxies.Filters = Filters;
}

TWork::~TWork()
{
    // Listeners hear nothing of a controller that is going.
    blockSignals(true);
    if (FProbe) {
        FProbe->OnTerminate = nullptr;
        FProbe->Terminate();
        FProbe->WaitAndEnd();
        FProbe = nullptr;
    }
    if (InState(wsScanning)) {
        IncludeState(wsStopping);
        for (TSourceThread *W : std::as_const(Threads))
            W->Terminate();
        // Their posted status changes and end hooks go with them, and
        // pending fills with FContext.
        CollectWorkers();
    }
}

QString TWork::ProbeUrl() const
{
    if (!ProbeOverride().isEmpty())
        return ProbeOverride();
#ifdef VEXLUNE_TEST_HOOKS
    const QString Env = qEnvironmentVariable("VEXLUNE_TEST_PROBE_URL");
    if (!Env.isEmpty())
        return Env;
#endif
    if (Settings && !Settings->InetCheckUrl.trimmed().isEmpty())
        return Settings->InetCheckUrl.trimmed();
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

void TWork::LockSources()
{
    // The queue and the counters of a scan follow the tree as it was when the
    // scan began; the lock is in place before any listener hears of the state.
    Sources.SetLocked(!IsIdle());
}

void TWork::SetState(TWorkState S)
{
    if (InState(S))
        return;
    State = WorkStateBit(S);
    LockSources();
    if (S == wsIdle)
        emit Idle();
    if (S == wsScanning)
        emit ScanStart();
}

void TWork::IncludeState(TWorkState S)
{
    if (InState(S))
        return;
    State |= WorkStateBit(S);
    LockSources();
    if (S == wsStopping) {
        QueueExhausted = true;
        emit Stop();
    }
    if (S == wsPaused)
        emit Pause();
}

void TWork::ExcludeState(TWorkState S)
{
    if (!InState(S))
        return;
    State &= TWorkStates(~WorkStateBit(S));
    LockSources();
    if (S == wsPaused)
        emit Resume();
}

bool TWork::StartScan(TScanMode Mode, TScanActions Actions)
{
    if (InState(wsScanning) || FProbe)
        return false;
    const TWorkerSettings Config = WorkerSettings();
    THttpProxy Proxy;
    if (!Config.UpstreamProxy(Proxy))
        Log(QStringLiteral("The upstream proxy port \"%1\" is not a number from 1 to 65535: "
                           "web sources cannot be downloaded")
                .arg(Settings->InetProxyPort));
    if (Settings && Settings->InetCheckConnection)
        StartProbe(Mode, Actions, Config);
    else
        BeginScan(Mode, Actions);
    return true;
}

void TWork::StartProbe(TScanMode Mode, TScanActions Actions, const TWorkerSettings &Config)
{
    auto *Probe = new TProbeThread(Mode, Actions, Config, ProbeUrl());
    Probe->FreeOnTerminate = true;
    Probe->OnTerminate = [this](TThread *Sender) { ProbeEnded(static_cast<TProbeThread *>(Sender)); };
    FProbe = Probe;
    if (!Probe->Resume()) {
        // No thread to spare: the probe fails at once, from the event loop
        // like any outcome.
        FProbe = nullptr;
        delete Probe;
        QMetaObject::invokeMethod(FContext.get(), [this] { FailProbe(); }, Qt::QueuedConnection);
        return;
    }
    // Without an application no end hook is posted: the probe is waited for.
    if (!QCoreApplication::instance())
        Probe->WaitAndEnd();
}

void TWork::ProbeEnded(TProbeThread *Probe)
{
    FProbe = nullptr;
    FProbeStopped = Probe->Terminated();
    // A stop during the probe: no scan, and no verdict on the connection.
    if (FProbeStopped) {
        emit ProbeFailed();
        return;
    }
    if (!Probe->Connected) {
        FailProbe();
        return;
    }
    Log(QStringLiteral("Connection is established"));
    BeginScan(Probe->Mode, Probe->Actions);
}

void TWork::FailProbe()
{
    FProbeStopped = false;
    Log(QStringLiteral("Connection is failed"));
    emit ProbeFailed();
}

void TWork::BeginScan(TScanMode Mode, TScanActions Actions)
{
    if (Settings && Settings->ProxiesCountriesGet) {
        TCountryDatabaseFound Found = FindCountryDatabase(
            GeoIPFileName.isEmpty() ? Settings->CountryFile : GeoIPFileName, AppDir());
        for (const QString &Refused : std::as_const(Found.Refused))
            Log(Refused);
        Log(Found.Message);
        Proxies.GeoIP = std::move(Found.Database);
    } else if (Proxies.Filters) {
        // No proxy of this scan gets a country for the country list to judge.
        if (const QString Note = CountryFilterNote(Proxies.Filters->Countries.Action, false);
            !Note.isEmpty())
            Log(Note);
    }
    {
        TAsnDatabaseFound Found =
            FindAsnDatabase(AsnFileName.isEmpty() && Settings ? Settings->AsnFile : AsnFileName, AppDir());
        for (const QString &Refused : std::as_const(Found.Refused))
            Log(Refused);
        // Quiet when there is none: network data is an addition few have.
        if (Found.Database)
            Log(Found.Message);
        Proxies.Networks = std::move(Found.Database);
    }
    ScanMode = Mode;
    ScanActions = Actions;
    FDistinctCopies.clear();
    if (Settings && Settings->OtherSaveUrlToFile) {
        QStringList Addresses;
        ForEachBelow(Sources.Root(), [&Addresses](TSourceData *Item) {
            if (Item->IsContent() && static_cast<TSourceContent *>(Item)->Kind() == skUrl)
                Addresses << static_cast<TSourceContent *>(Item)->Source();
            return true;
        });
        FDistinctCopies = SourcesNeedingDistinctCopies(Addresses);
    }
    // Cleared before ScanStart, so that a stop from its handler holds.
    QueueExhausted = false;
    FLastScan = TScanSummary();
    Proxies.ClearSeen();
    if (History)
        History->BeginScan();
    SetState(wsScanning);
    Sources.PrepareScan(ScanMode);
    FillPool();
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
    if (FProbe) {
        FProbe->Terminate();
        return;
    }
    if (!InState(wsScanning))
        return;
    IncludeState(wsStopping);
    // A stop request also lets a held worker go.
    for (qsizetype I = Threads.size() - 1; I >= 0; --I)
        Threads[I]->Terminate();
    if (QCoreApplication::instance()) {
        // The workers' end hooks come from the event loop; the last one ends
        // the scan. With none running (a replacement was still due) the
        // pending fill ends it, likewise from the event loop.
        if (ThreadCount == 0)
            ScheduleFill();
        return;
    }
    // Without an application no hook is posted: each worker is waited for
    // and collected here, so none outlives the items it reads or is lost.
    CollectWorkers();
}

void TWork::CollectWorkers()
{
    const QList<TSourceThread *> Running = Threads;
    for (TSourceThread *W : Running)
        W->WaitAndEnd();
    // No worker was running (a replacement was still due): ended here.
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
    Worker->DistinctCopyName = FDistinctCopies.contains(Content->Source());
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
        Worker->ErrorDetail =
            QCoreApplication::translate("TSourceThread", "no thread could be started for it");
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
    // Retired before any signal goes out: a listener that stops the scan waits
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
    THistorySource Recorded;
    // A history that gave up is not fed: the keys cost this thread time.
    const bool Record = History && !History->Failed();
    if (Record)
        Recorded.Proxies = HistoryKeys(Worker->Records);
    if (!Worker->Records.isEmpty()) {
        qint32 Found = 0;
        qint32 Allowed = 0;
        Proxies.AddFound(Worker->Records, Content, Found, Allowed);
        Content->AddProxiesFound(Found);
        Content->AddProxiesAllowed(Allowed);
        FLastScan.Found += Found;
        FLastScan.Allowed += Allowed;
        FLastScan.Seen = Proxies.SeenCount();
        Recorded.Found = Found;
        Recorded.Allowed = Allowed;
    }
    ++FLastScan.Scanned;
    TSourceStatus Status = Worker->Status;
    QString StatusText = Worker->StatusText;
    QString Detail = Worker->ErrorDetail;
    // Whatever escaped the worker's body is the source's failure.
    if (!Worker->FatalError().isEmpty() && Status != ssStopped && Status != ssError) {
        Status = ssError;
        StatusText = QStringLiteral("Error");
        Detail = Worker->FatalError();
    }
    if (Status == ssError) {
        // Every failure says why, also where the status text is the reason.
        if (Detail.isEmpty())
            Detail = StatusText;
        if (!Worker->ErrorDetailLoggedOnce)
            Log(QStringLiteral("%1: %2").arg(Worker->Source(), Detail));
        ++FLastScan.Failed;
    }
    if (Status == ssStopped)
        ++FLastScan.Stopped;
    Content->SetStatus(Status, StatusText, Detail);
    if (Record) {
        Recorded.Source = Content->Source();
        Recorded.Status = Status;
        Recorded.StatusText = Content->StatusText();
        Recorded.Failed = Status == ssError;
        Recorded.Stopped = Status == ssStopped;
        History->SourceScanned(std::move(Recorded));
    }
    for (const QString &Note : std::as_const(Worker->Notes))
        Log(Content->Source() + QLatin1String(": ") + Note);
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
    emit SourceScanned(Content);
}

void TWork::FinishScan()
{
    if (!InState(wsScanning))
        return;
    SetState(wsIdle);
    FClients.clear();
    Proxies.GeoIP.reset();
    Proxies.Networks.reset();
    if (History) {
        if (Settings)
            History->KeptDays = Settings->HistoryKeptDays;
        History->EndScan();
    }
    emit ScanEnd();
}
