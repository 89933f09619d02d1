#pragma once

#include "core/check/uCheckVerdict.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// What one source gave in one scan, as the history keeps it.
struct THistorySource
{
    QString Source;
    qint32 Status = 0;
    QString StatusText;
    // The tree's counters: proxies it added to the store, and of those shown.
    qint32 Found = 0;
    qint32 Allowed = 0;
    // It ended in an error.
    bool Failed = false;
    // A stop cut it short: it says nothing about the source's health.
    bool Stopped = false;
    // "host:port" of every proxy it served, one a line; repeats are counted once.
    QByteArray Proxies;
};

// A check verdict for the history, the proxy named "host:port".
struct THistoryVerdict
{
    QByteArray Proxy;
    TCheckVerdict Verdict;
    qint64 Time = 0; // ms since the epoch
};

// What the rotating proxy did with a proxy since the last such record.
struct THistoryUse
{
    QByteArray Proxy; // "host:port"
    qint64 Served = 0;
    qint64 Failures = 0;
    qint64 Time = 0; // ms since the epoch
};

// A source's health from its last scan and the scans before it.
struct TSourceHealth
{
    QString Source;
    qint64 LastScan = 0; // start of its last scan, ms since the epoch
    qint32 Status = 0;
    QString StatusText;
    qint32 Found = 0;
    qint32 Allowed = 0;
    qint32 Proxies = 0;    // distinct proxies it served
    qint32 New = 0;        // of those, never seen in an earlier scan
    qint32 Unique = -1;    // served by no other source of that scan; -1: the scan never ended
    qint32 Checked = 0;    // of its proxies, checked since that scan
    qint32 Worked = 0;     // and of those, working at their last check
    qint32 FailingRun = 0; // its scans in a row that failed or served nothing
    qint32 DryRun = 0;     // its scans in a row that gave nothing new
    qint64 LastNew = 0;    // start of the last scan that gave something new; 0: never

    // Worked of Checked, 0 to 1; -1 when none was checked.
    double WorkedShare() const { return Checked > 0 ? double(Worked) / Checked : -1.0; }
    // Nothing new in its last N scans, or failing N in a row.
    bool Weak(qint32 N) const { return N > 0 && (FailingRun >= N || DryRun >= N); }
};

// What each source gave over the last scans that ended, for a picture of
// the sources side by side.
struct TSourceTrends
{
    // One scan's figures of one source.
    struct TPoint
    {
        bool Scanned = false; // the scan took the source
        qint32 Found = 0;     // distinct proxies it served
        qint32 New = 0;       // of those, never seen in an earlier scan
        qint32 Worked = 0;    // of those, working at their last check
    };
    struct TSource
    {
        QString Source;
        // One per scan of Scans, in that order.
        std::vector<TPoint> Points;
        qint32 FailingRun = 0;
        qint32 DryRun = 0;
        bool Weak(qint32 N) const { return N > 0 && (FailingRun >= N || DryRun >= N); }
    };
    // The scans' starts, ms since the epoch, oldest first.
    std::vector<qint64> Scans;
    // The sources any of them scanned, by name.
    std::vector<TSource> Sources;
};

// The history names a proxy "host:port", the port in decimal: in the proxies
// of a scanned source (one a line), in verdicts and in queries.
QByteArray HistoryKey(QByteArrayView Host, quint16 Port);
inline QByteArray HistoryKey(QLatin1StringView Host, quint16 Port)
{
    return HistoryKey(QByteArrayView(Host.data(), Host.size()), Port);
}
// Host and port of a key; false when it is no "host:port" with a port from 1
// to 65535. Host points into Key.
bool SplitHistoryKey(QByteArrayView Key, QByteArrayView &Host, quint16 &Port);
// Takes the first well-formed key off Lines, keys one a line, passing over
// lines that are none; false once Lines is used up.
bool NextHistoryKey(QByteArrayView &Lines, QByteArrayView &Host, quint16 &Port);

// One proxy as the history knows it.
struct THistoryProxy
{
    QByteArray Host;
    quint16 Port = 0;
    qint64 FirstSeen = 0;
    qint64 LastSeen = 0;
    qint32 TimesSeen = 0; // scans that saw it
    qint32 Sources = 0;   // sources that gave it in the last scan that saw it
    bool New = false;     // first seen in the last scan
    qint64 Checked = 0;   // time of its last check; 0: never
    TCheckVerdict Verdict;
    qint64 LastWorked = 0; // 0: never
    // Requests and tunnels the rotating proxy sent through it, and the
    // attempts that failed.
    qint64 Served = 0;
    qint64 UseFailures = 0;

    QByteArray Key() const { return HistoryKey(Host, Port); }
};

enum THistoryProxyQuery : quint8 {
    hqAll = 0,         // every proxy kept
    hqNew = 1,         // first seen in the last scan
    hqWorkedSince = 2, // worked at or after a time
    hqLastScan = 3     // seen by the last scan
};

// One connection to a history file. Not shared between threads: the writer
// thread has one, and each thread that asks has its own.
class THistoryDb
{
public:
    static constexpr int SchemaVersion = 4;

    THistoryDb();
    ~THistoryDb();
    THistoryDb(const THistoryDb &) = delete;
    THistoryDb &operator=(const THistoryDb &) = delete;

    // Opens FileName, creating it when Create, brings its schema up to date
    // and turns write-ahead logging on. A lock held elsewhere is waited for
    // up to BusyMs. False with the reason when the file cannot serve.
    bool Open(const QString &FileName, bool Create, int BusyMs, QString *Error);
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    // For the writer: a page cache that holds a large scan's merge.
    void SizeCacheForScans();
    // How long the next steps wait for a lock held elsewhere; open only.
    void SetBusyTimeoutMs(int BusyMs);
    // The last failure was a lock held elsewhere: worth another try.
    bool WasBusy() const { return FWasBusy; }

    // A write transaction, taken at once so that another instance's writes
    // wait for it (or it for them) instead of failing halfway.
    bool Begin(QString *Error);
    bool Commit(QString *Error);
    void Rollback();

    // The recording of a scan. Its sources gather in memory and reach the
    // file in one step at its end, inside a transaction, so that the file
    // holds a scan whole or not at all and another instance is held up only
    // while that step runs.
    void StartScan(qint64 Time);
    bool Scanning() const { return FScanning; }
    // NewKeys, when given, gets the source's proxies never seen in an earlier
    // scan that no other source of this scan gave before ("host:port" lines);
    // finding them reads the file. Without it nothing is read.
    bool AddSource(const THistorySource &Source, QString *Error, QByteArray *NewKeys = nullptr);
    // Inside a transaction: writes the scan gathered since StartScan, its
    // unique counts and its end. The scan's id; 0 on an error.
    qint64 EndScan(qint64 Time, QString *Error);
    // Forgets the scan gathered (after a failed EndScan, or on giving up).
    void DropScan();
    bool AddVerdicts(const std::vector<THistoryVerdict> &Verdicts, QString *Error);
    // Adds to the proxies' counts of use; one that served worked then.
    // Proxies no scan recorded are left out, as for verdicts.
    bool AddUse(const std::vector<THistoryUse> &Use, QString *Error);
    // Drops the scans started before Before, the proxies no kept scan saw,
    // and the sources no kept scan scanned.
    bool Prune(qint64 Before, QString *Error);
    // Outside a transaction: gives free pages back when many are free. A
    // lock held elsewhere makes it fail with WasBusy.
    bool Compact(QString *Error);
    // Outside a transaction: folds the log into the file.
    void Checkpoint();

    // Queries; any thread with its own connection.
    bool SourcesHealth(std::vector<TSourceHealth> &Out, QString *Error);
    // The last Scans scans that ended.
    bool SourceTrends(int Scans, TSourceTrends &Out, QString *Error);
    bool Proxies(THistoryProxyQuery Query, qint64 Since, std::vector<THistoryProxy> &Out,
                 QString *Error);
    // The proxies of Keys ("host:port") that the history knows, in that order.
    bool ProxyInfo(const QList<QByteArray> &Keys, std::vector<THistoryProxy> &Out, QString *Error);
    // The id of the last scan that ended; 0 when none.
    qint64 LastScan(QString *Error);
    // "ok" when the file is sound, else the problems found.
    QString IntegrityCheck();

    // The schema of Version on an empty database (tests make older files).
    static bool CreateSchema(sqlite3 *Db, int Version, QString *Error);
    sqlite3 *Handle() const { return FDb; }

    // A proxy's key as the history stores it: an IPv4 address and port give
    // the number address << 16 | port; a host name gives 0 (its id is taken
    // from the table).
    static qint64 AddressId(QByteArrayView Host, quint16 Port);

    // The verdict as kept in the file, and back.
    static QByteArray VerdictBytes(const TCheckVerdict &Verdict);
    static bool VerdictFromBytes(QByteArrayView Bytes, TCheckVerdict &Verdict);

private:
    class TStatement;
    TStatement &Statement(const char *Sql);
    bool Exec(const char *Sql, QString *Error);
    // Open's work; a reader that finds an older schema sets *Older.
    bool OpenAs(const QString &FileName, bool Create, bool ReadOnly, int BusyMs, QString *Error,
                bool *Older);
    QString LastError() const;
    // The id of a proxy; with Add, one is made for a host name not stored yet
    // (the row itself is the caller's). 0 when none.
    qint64 ProxyId(QByteArrayView Host, quint16 Port, bool Add, QString *Error);
    // The id of the stored proxy a key names; 0 when the key is none or names
    // no stored proxy, -1 on an error.
    qint64 StoredProxyId(QByteArrayView Key, QString *Error);
    bool ReadProxies(TStatement &S, qint64 LastScan, std::vector<THistoryProxy> &Out,
                     QString *Error);

    sqlite3 *FDb = nullptr;
    bool FWasBusy = false;
    std::unordered_map<const char *, std::unique_ptr<TStatement>> FStatements;
    // Host-name proxies take ids above every address id; the next one is
    // read once per transaction, as another instance may have added some.
    qint64 FNextNameId = 0;
    // The scan being gathered: its sources by name, and one pair for each
    // proxy a source served. A host name's proxy has the id -1 - N until the
    // end, N its place in FScanNames.
    struct TScanSource
    {
        QString Name;
        qint32 Status = 0;
        QString StatusText;
        qint32 Found = 0;
        qint32 Allowed = 0;
        // Of its first record: a tree may list a source twice, and only the
        // first moves its runs.
        bool Failed = false;
        bool Stopped = false;
    };
    struct TServed
    {
        qint64 Proxy;
        quint32 Source;
        quint32 Later; // 0: from the source's first record
    };
    qint64 ScanProxyId(QByteArrayView Host, quint16 Port);
    // Is the proxy of a gathered id in the file? -1 on an error.
    int KnownProxy(qint64 Id, QString *Error);
    bool FScanning = false;
    qint64 FScanTime = 0;
    std::vector<TScanSource> FScanSources;
    QHash<QString, quint32> FScanSourceIndex;
    std::vector<TServed> FScanServed;
    std::vector<std::pair<QByteArray, quint16>> FScanNames;
    QHash<QByteArray, qint64> FScanNameIndex; // "host:port" -> id
    // Only while new keys are asked for: the proxies this scan has told.
    QSet<qint64> FScanTold;
};
