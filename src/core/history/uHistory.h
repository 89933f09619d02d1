#pragma once

#include "core/history/uHistoryDb.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The history file: a memory of scans, sources and proxies across runs.
//
// Made and called on the user-interface thread. Recording calls only queue
// their data: one writer thread of its own opens the file on first use and
// writes what has gathered in one transaction at a time. A scan's sources
// gather on that thread while the scan runs and reach the file in one
// transaction at its end, so that the file holds a scan whole or not at all. Another instance's
// lock on the file is waited out for minutes, the records kept meanwhile;
// only a Flush (closing, the command line's end) waits the busy time alone.
// When the file cannot serve (locked elsewhere for that long, damaged, a
// directory, on a read-only disk) the history gives up: the log says so once,
// what was committed stays, and the program goes on without it. Questions go
// to a reading thread with a connection of its own, so that a lock held by
// another instance holds up that thread at most, never the one that asks.
class THistory : public QObject
{
    Q_OBJECT

public:
    // FileName is not touched until something is recorded or asked.
    explicit THistory(const QString &FileName, QObject *Parent = nullptr);
    // Writes what is still queued, then closes.
    ~THistory() override;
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
    void RecordUse(std::vector<THistoryUse> Use);
    // Waits until everything queued so far has been written or dropped, and
    // logs a failure not logged yet. For the command line, tests and closing:
    // while it waits, a lock held elsewhere is waited for BusyTimeoutMs only.
    void Flush();
    // The history gave up (the log said why).
    bool Failed() const;

    // NewProxies is told only while this is set: the keys cost the writer
    // time that a front end without the filter "new in this scan" saves.
    void SetReportNew(bool Report) { FReportNew.store(Report, std::memory_order_relaxed); }

    // Questions, waited for: for the command line and tests. A history that
    // has no file yet answers with nothing; one that cannot be read gives
    // false with the reason.
    bool SourcesHealth(std::vector<TSourceHealth> &Out, QString *Error);
    bool Proxies(THistoryProxyQuery Query, qint64 Since, std::vector<THistoryProxy> &Out,
                 QString *Error);
    bool ProxyInfo(const QList<QByteArray> &Keys, std::vector<THistoryProxy> &Out, QString *Error);

    // The same questions, answered by the signals below; for a window, whose
    // thread must not wait. Each gives a ticket, and its answer carries it:
    // tickets grow, and an answer with a ticket at or above the one a
    // question got was read after that question was asked. A question of
    // the sources' health or of proxies by key, asked while another of its
    // kind still waits its turn, joins it (the keys become the new ones).
    quint64 AskSourcesHealth();
    quint64 AskProxies(THistoryProxyQuery Query, qint64 Since);
    quint64 AskProxyInfo(QList<QByteArray> Keys);
    // What each source gave over the last Scans scans.
    quint64 AskSourceTrends(int Scans);

    // How long a lock held by another instance is waited for by questions,
    // on the reading thread, and by the writer while a Flush waits for it.
    // Otherwise the writer waits up to PatientBusyMs.
    int BusyTimeoutMs() const { return FBusyMs.load(std::memory_order_relaxed); }
    void SetBusyTimeoutMs(int Ms) { FBusyMs.store(Ms, std::memory_order_relaxed); }
    // A lock held that long means the other instance keeps the file for itself.
    static constexpr int PatientBusyMs = 5 * 60 * 1000;

signals:
    // On this object's thread, from its event loop:
    // a scan's end is committed;
    void ScanRecorded();
    // a transaction with verdicts in it is committed;
    void VerdictsRecorded();
    // the proxies no earlier scan saw, "host:port" lines, each once, as the
    // scan's parts are committed (only while SetReportNew is on);
    void NewProxies(const QByteArray &Keys);
    // the answers; Error is empty when the history could be read.
    void SourcesHealthAnswered(quint64 Ticket, const std::vector<TSourceHealth> &Health,
                               const QString &Error);
    void ProxiesAnswered(quint64 Ticket, const std::vector<THistoryProxy> &Proxies,
                         const QString &Error);
    void ProxyInfoAnswered(quint64 Ticket, const std::vector<THistoryProxy> &Proxies,
                           const QString &Error);
    void SourceTrendsAnswered(quint64 Ticket, const TSourceTrends &Trends, const QString &Error);

private:
    using TJob = std::function<bool(THistoryDb &Db, QString *Error)>;
    // A job that gathers runs outside a transaction.
    enum TJobKind : quint8 { jkRecord, jkVerdicts, jkEndScan, jkGather };
    void Post(TJob Job, TJobKind Kind = jkRecord, qsizetype Weight = 1);
    void WriterLoop();
    // Step again while it fails on a lock held elsewhere, up to the patient
    // bound, or the busy time once a Flush waits. Step gets how long it may
    // wait for the lock.
    bool Retried(const std::function<bool(int WaitMs)> &Step);
    // On the writer thread: gives up, telling the user-interface thread.
    void GiveUp(const QString &Why);
    void LogFailure();

    struct TAnswer
    {
        bool Ok = true;
        QString Error;
        std::vector<TSourceHealth> Health;
        std::vector<THistoryProxy> Proxies;
        TSourceTrends Trends;
    };
    enum TQuestionKind : quint8 { qkHealth, qkProxies, qkInfo, qkTrends };
    struct TQuestion
    {
        TQuestionKind Kind = qkHealth;
        quint64 Ticket = 0;
        THistoryProxyQuery Query = hqAll;
        qint64 Since = 0;
        QList<QByteArray> Keys;
        int Scans = 0;
        // A question waited for: its answer goes here, and the asker is woken.
        TAnswer *Answer = nullptr;
        bool *Answered = nullptr;
    };
    // Queues Question; a question no one waits for may join one waiting.
    quint64 Ask(TQuestion Question);
    // Asks and waits for the answer.
    TAnswer AskAndWait(TQuestion Question);
    void ReaderLoop();
    // On the reading thread.
    TAnswer Read(const TQuestion &Question);
    bool OpenReader(QString *Error, bool *Missing);

    const QString FFileName;
    std::atomic<int> FBusyMs;
    std::thread FWriter;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    struct TQueued
    {
        TJob Job;
        TJobKind Kind;
        qsizetype Weight; // records it writes
    };
    std::deque<TQueued> FQueue;
    bool FBusy = false;
    std::atomic<bool> FReportNew{false};
    bool FQuit = false;
    // Flush calls waiting, and since when the first waits.
    int FHurried = 0;
    std::chrono::steady_clock::time_point FHurriedSince;
    bool FFailed = false;
    QString FFailure;
    bool FFailureLogged = false;
    // Writer thread only.
    THistoryDb FDb;
    // Set by a scan's end: scans that began before it are pruned; 0: none.
    qint64 FPruneBefore = 0;

    // The questions, under FMutex; the reading thread takes them in turn.
    std::thread FReaderThread;
    std::condition_variable FAsked;
    std::condition_variable FAnswered;
    std::deque<TQuestion> FQuestions;
    quint64 FLastTicket = 0;
    // Reading thread only.
    THistoryDb FReader;
};
