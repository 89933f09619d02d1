#pragma once

#include "core/proxies/uProxies.h"
#include "core/scan/uSourceThread.h"
#include "core/sources/uSources.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TFilters;
class THistory;
class THttpClient;
class TSettings;
class TProbeThread;

// What the last scan did, counted as its sources end.
struct TScanSummary
{
    qint32 Scanned = 0; // sources whose worker ended, whatever the outcome
    qint32 Failed = 0;  // of those, ended in ssError
    qint32 Stopped = 0; // of those, ended in ssStopped
    qint32 Found = 0;   // proxies new to the store
    qint32 Allowed = 0; // of those, passed by the filters (shown)
    qint64 Seen = 0;    // proxies the sources gave, new or held, each once
};

enum TWorkState : quint8 { wsIdle = 0, wsScanning = 1, wsPaused = 2, wsStopping = 3 };
// A set of TWorkState: bit n for state n.
using TWorkStates = quint8;
constexpr TWorkStates WorkStateBit(TWorkState S)
{
    return TWorkStates(1u << S);
}

// Runs scans: keeps a pool of workers filled from the scan queue, collects
// each worker's outcome on the user-interface thread, and tells whoever
// listens about its state through its signals. Born idle. Everything here
// runs on the user-interface thread.
class TWork : public QObject
{
    Q_OBJECT

public:
    // Settings is read at every start and by every new worker; Filters
    // judges the proxies found. Either may be null (defaults, nothing denied).
    explicit TWork(TSettings *Settings = nullptr, TFilters *Filters = nullptr);
    // A probe or a scan still running is stopped first and waited for here,
    // without signals of its own and without an event loop, so no worker
    // outlives the controller it reports to.
    ~TWork() override;

    TSettings *Settings;
    TSources Sources;
    TProxies Proxies;
    qint32 ThreadCount = 0;
    QList<TSourceThread *> Threads;
    bool QueueExhausted = false;
    // Changed through SetState, IncludeState and ExcludeState, which also
    // lock the sources while it is not exactly {wsIdle}.
    TWorkStates State = WorkStateBit(wsIdle);
    TScanMode ScanMode = smChecked;
    TScanActions ScanActions = saFetch | saParse;

    // Whether the last ProbeFailed came from a stop rather than a failure.
    bool ProbeStopped() const { return FProbeStopped; }
    // Of the scan running or the last one.
    const TScanSummary &LastScan() const { return FLastScan; }
    // Makes the worker of a source, suspended; unset: a TSourceThread. Tests
    // put workers here that fail as a real one rarely does.
    std::function<TSourceThread *(TSourceContent *Content, TScanActions Actions)> CreateWorker;
    // The country database to open; empty: AppDir + "geoip.dat", else the
    // system's database.
    QString GeoIPFileName;
    // The network database to open; empty: the settings' choice, else
    // asn.mmdb beside them. Opened whenever one is found.
    QString AsnFileName;
    // Where scans are recorded (start, each source's outcome, end); none:
    // nowhere. It must outlive the controller.
    THistory *History = nullptr;

    // False when refused: a scan runs or a probe is under way. Otherwise the
    // scan has started, or, with InetCheckConnection, the connection probe:
    // it runs on a thread of its own while the caller goes on (Probing), and
    // its outcome comes from the event loop, as the scan's start (ScanStart)
    // or as ProbeFailed.
    bool StartScan(TScanMode Mode, TScanActions Actions);
    bool Probing() const { return FProbe != nullptr; }
    void PauseScan();
    void ResumeScan();
    // Asks the workers to end and returns; the scan ends once the last one
    // has been collected (Idle, then ScanEnd), from the event loop.
    // During a probe it cancels the probe. Without an application object
    // it waits for the workers and the scan has ended when it returns.
    void StopScan();
    void Log(const QString &Message);

    void SetState(TWorkState S);
    void IncludeState(TWorkState S);
    void ExcludeState(TWorkState S);
    bool InState(TWorkState S) const { return State & WorkStateBit(S); }
    bool IsIdle() const { return State == WorkStateBit(wsIdle); }

    // The address the connection probe asks for: the setting's, or the
    // built-in one. Tests point it at a local server (also through the
    // environment variable VEXLUNE_TEST_PROBE_URL, for the command line, in
    // builds made with the tests only); empty gives the setting back.
    QString ProbeUrl() const;
    static void SetProbeUrl(const QString &Url);
    static const char *const DefaultProbeUrl;

    // The pool limit in force: ThreadsMaxCount brought within the settings
    // dialog's range.
    qint32 MaxThreads() const;
    // What a new worker copies of the settings.
    TWorkerSettings WorkerSettings() const;

signals:
    // The state became exactly {wsIdle}: a scan ended (before ScanEnd).
    void Idle();
    // The state became {wsScanning}; the queue is made right after.
    void ScanStart();
    void Pause();
    void Resume();
    // A stop was asked for; the end follows once the workers are collected.
    void Stop();
    // After Idle, once the scan's resources are freed.
    void ScanEnd();
    // After a source's outcome has been taken in (for progress reports).
    void SourceScanned(TSourceContent *Content);
    // The connection probe failed, or a stop came while it ran: no scan
    // starts (nothing else is signalled). ProbeStopped tells the two apart.
    void ProbeFailed();

private:
    // Sources are locked whenever the state is not exactly {wsIdle}.
    void LockSources();
    void SetThreadCount(qint32 N);
    void IncThreadCount() { SetThreadCount(ThreadCount + 1); }
    // Starts a replacement or ends the scan, as the count and the queue say.
    void ThreadCountChanged();
    bool StartNextThread();
    void SourceThreadTerminated(TSourceThread *Worker);
    // Takes a finished (or never started) worker's outcome into the store and
    // the tree; the item, the counters and the store tell of it.
    void TakeOutcome(TSourceThread *Worker);
    void FinishScan();
    // Starts workers until the pool is full or the queue is used up.
    void FillPool();
    void ScheduleFill();
    void StartProbe(TScanMode Mode, TScanActions Actions, const TWorkerSettings &Config);
    void ProbeEnded(TProbeThread *Probe);
    // "Connection is failed" and ProbeFailed.
    void FailProbe();
    // Waits for every stopped worker and takes its outcome, without the event
    // loop, then ends the scan.
    void CollectWorkers();
    // StartScan from the probe on: the country database, the queue, the pool.
    void BeginScan(TScanMode Mode, TScanActions Actions);

    // Receives the queued pool fills; gone with the controller, so a pending
    // fill never reaches a destroyed one.
    std::unique_ptr<QObject> FContext;
    bool FFillPending = false;
    // The connection probe under way; it deletes itself after its end hook.
    TProbeThread *FProbe = nullptr;
    // Clients of finished workers whose connections stay open for the next
    // workers of this scan: many sources live on the same servers.
    std::vector<std::unique_ptr<THttpClient>> FClients;
    // The web sources of this scan whose page copies need a name of their
    // own (SourcesNeedingDistinctCopies).
    QSet<QString> FDistinctCopies;
    bool FProbeStopped = false;
    TScanSummary FLastScan;
};
