#pragma once

#include "core/history/uHistoryDb.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

// The history file: a memory of scans, sources and proxies across runs.
//
// Made and called on the user-interface thread. Recording calls only queue
// their data: one writer thread of its own opens the file on first use and
// writes what has gathered in one transaction at a time. When the file cannot
// serve (locked elsewhere, damaged, a directory, on a read-only disk) the
// history gives up: the log says so once, what was committed stays, and the
// program goes on without it. Queries use a connection of the calling thread.
class THistory
{
public:
    // FileName is not touched until something is recorded or asked.
    explicit THistory(const QString &FileName);
    // Writes what is still queued, then closes.
    ~THistory();
    THistory(const THistory &) = delete;
    THistory &operator=(const THistory &) = delete;

    // "history.db" in the folder of SettingsFile.
    static QString FileNameBeside(const QString &SettingsFile);
    const QString &FileName() const { return FFileName; }

    // Scans older than this many days are pruned when a scan ends, with the
    // proxies no kept scan saw; 0 or less keeps everything. Read by EndScan.
    qint32 KeptDays = 90;

    // The recording calls. Source and verdict records between BeginScan and
    // EndScan belong to that scan; verdicts may come at any time.
    void BeginScan();
    void SourceScanned(THistorySource Source);
    void EndScan();
    void RecordVerdicts(std::vector<THistoryVerdict> Verdicts);
    // Waits until everything queued so far has been written or dropped, and
    // logs a failure not logged yet. For the command line, tests and closing.
    void Flush();
    // The history gave up (the log said why).
    bool Failed() const;

    // On this thread, from its event loop, once a scan's end is committed.
    std::function<void()> OnScanRecorded;
    // On this thread, from its event loop, as the scan's parts are committed:
    // the proxies no earlier scan saw, "host:port" lines, each once. Only
    // while set (SetReportNew): the window's filter "new in this scan".
    std::function<void(const QByteArray &Keys)> OnNewProxies;
    void SetReportNew(bool Report) { FReportNew.store(Report, std::memory_order_relaxed); }

    // Queries, on this thread. A history that has no file yet answers with
    // nothing; one that cannot be read gives false with the reason.
    bool SourcesHealth(std::vector<TSourceHealth> &Out, QString *Error);
    bool Proxies(THistoryProxyQuery Query, qint64 Since, std::vector<THistoryProxy> &Out,
                 QString *Error);
    bool ProxyInfo(const QList<QByteArray> &Keys, std::vector<THistoryProxy> &Out, QString *Error);

    // How long a lock held by another instance is waited for, on the writer
    // thread (and for queries).
    int BusyTimeoutMs() const { return FBusyMs; }
    void SetBusyTimeoutMs(int Ms) { FBusyMs = Ms; }

private:
    using TJob = std::function<bool(THistoryDb &Db, QString *Error)>;
    void Post(TJob Job, bool EndsScan = false, qsizetype Weight = 1);
    void WriterLoop();
    // Step again while it fails on a lock held elsewhere, up to the busy time.
    bool Retried(const std::function<bool()> &Step);
    // On the writer thread: gives up, telling the user-interface thread.
    void GiveUp(const QString &Why);
    void LogFailure();
    bool OpenReader(QString *Error, bool *Missing);

    const QString FFileName;
    int FBusyMs;
    std::unique_ptr<QObject> FContext;
    std::thread FWriter;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    struct TQueued
    {
        TJob Job;
        bool EndsScan;
        qsizetype Weight; // records it writes
    };
    std::deque<TQueued> FQueue;
    bool FBusy = false;
    std::atomic<bool> FReportNew{false};
    bool FQuit = false;
    bool FFailed = false;
    QString FFailure;
    bool FFailureLogged = false;
    // Writer thread only.
    THistoryDb FDb;
    qint64 FScan = 0;
    qint64 FScanTime = 0;
    // Set by a scan's end: scans that began before it are pruned; 0: none.
    qint64 FPruneBefore = 0;
    // The reading connection of the user-interface thread.
    THistoryDb FReader;
};
