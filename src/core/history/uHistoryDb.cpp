#include "core/history/uHistoryDb.h"

#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>

namespace {

// Ids at or above this belong to host names; below it an id is an IPv4
// address and port.
constexpr qint64 FirstNameId = qint64(1) << 48;

// The schema, version by version: a file of version N gets the steps after N.
const char *const SchemaSteps[] = {
    // 1
    "CREATE TABLE scans(id INTEGER PRIMARY KEY, started INTEGER NOT NULL, ended INTEGER);"
    "CREATE TABLE sources(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, last_scan INTEGER,"
    " fail_run INTEGER NOT NULL DEFAULT 0, dry_run INTEGER NOT NULL DEFAULT 0, last_new INTEGER);"
    "CREATE TABLE scan_sources(scan INTEGER NOT NULL, source INTEGER NOT NULL,"
    " status INTEGER NOT NULL, status_text TEXT NOT NULL, found INTEGER NOT NULL,"
    " allowed INTEGER NOT NULL, proxies INTEGER NOT NULL, new INTEGER NOT NULL,"
    " unique_count INTEGER, PRIMARY KEY(scan, source)) WITHOUT ROWID;"
    "CREATE TABLE proxies(id INTEGER PRIMARY KEY, host TEXT NOT NULL, port INTEGER NOT NULL,"
    " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, first_scan INTEGER NOT NULL,"
    " last_scan INTEGER NOT NULL, times_seen INTEGER NOT NULL, sources INTEGER NOT NULL,"
    " checked INTEGER, works INTEGER, verdict BLOB);"
    "CREATE UNIQUE INDEX proxies_by_name ON proxies(host, port) WHERE id >= 281474976710656;"
    "CREATE INDEX proxies_by_first_scan ON proxies(first_scan);"
    "CREATE INDEX proxies_by_last_scan ON proxies(last_scan);"
    "CREATE TABLE source_proxies(source INTEGER NOT NULL, proxy INTEGER NOT NULL,"
    " PRIMARY KEY(source, proxy)) WITHOUT ROWID;"
    "CREATE INDEX source_proxies_by_proxy ON source_proxies(proxy);",
    // 2: the time each proxy last worked, and the checked share of each
    // source's scan; a proxy whose last check worked last worked then.
    "ALTER TABLE proxies ADD COLUMN last_worked INTEGER;"
    "UPDATE proxies SET last_worked = checked WHERE works = 1;"
    "CREATE INDEX proxies_by_last_worked ON proxies(last_worked) WHERE last_worked IS NOT NULL;"
    "ALTER TABLE scan_sources ADD COLUMN checked INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE scan_sources ADD COLUMN worked INTEGER NOT NULL DEFAULT 0;",
    // 3: the rotating proxy's use of each proxy.
    "ALTER TABLE proxies ADD COLUMN served INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE proxies ADD COLUMN use_failures INTEGER NOT NULL DEFAULT 0;",
};
static_assert(std::size(SchemaSteps) == THistoryDb::SchemaVersion);

bool IsBusyCode(int Code)
{
    return (Code & 0xff) == SQLITE_BUSY || (Code & 0xff) == SQLITE_LOCKED;
}

QString SqliteError(sqlite3 *Db)
{
    return Db ? QString::fromUtf8(sqlite3_errmsg(Db)) : QStringLiteral("out of memory");
}

} // namespace

// A prepared statement, kept for the connection's life and reset after use.
class THistoryDb::TStatement
{
public:
    TStatement(sqlite3 *Db, const char *Sql)
    {
        if (sqlite3_prepare_v3(Db, Sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr) !=
            SQLITE_OK)
            FStmt = nullptr;
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    bool Ok() const { return FStmt != nullptr; }
    TStatement &Bind(int I, qint64 V)
    {
        sqlite3_bind_int64(FStmt, I, V);
        return *this;
    }
    TStatement &BindNull(int I)
    {
        sqlite3_bind_null(FStmt, I);
        return *this;
    }
    TStatement &Bind(int I, QByteArrayView V)
    {
        sqlite3_bind_text(FStmt, I, V.data(), int(V.size()), SQLITE_TRANSIENT);
        return *this;
    }
    TStatement &Bind(int I, const QString &V) { return Bind(I, QByteArrayView(V.toUtf8())); }
    TStatement &BindBlob(int I, const QByteArray &V)
    {
        sqlite3_bind_blob(FStmt, I, V.constData(), int(V.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return sqlite3_step(FStmt); }
    void Reset()
    {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
    }
    qint64 Int(int C) const { return sqlite3_column_int64(FStmt, C); }
    bool Null(int C) const { return sqlite3_column_type(FStmt, C) == SQLITE_NULL; }
    QByteArray Bytes(int C) const
    {
        const void *P = sqlite3_column_blob(FStmt, C);
        return QByteArray(static_cast<const char *>(P), sqlite3_column_bytes(FStmt, C));
    }
    QString Text(int C) const { return QString::fromUtf8(Bytes(C)); }

private:
    sqlite3_stmt *FStmt = nullptr;
};

THistoryDb::THistoryDb() = default;

THistoryDb::~THistoryDb()
{
    Close();
}

void THistoryDb::Close()
{
    FStatements.clear();
    if (FDb)
        sqlite3_close_v2(FDb);
    FDb = nullptr;
    FOwners.clear();
    FOwnersScan = 0;
}

void THistoryDb::SetBusyTimeoutMs(int BusyMs)
{
    sqlite3_busy_timeout(FDb, BusyMs);
}

QString THistoryDb::LastError() const
{
    return SqliteError(FDb);
}

bool THistoryDb::Exec(const char *Sql, QString *Error)
{
    char *Message = nullptr;
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &Message) == SQLITE_OK)
        return true;
    if (Error)
        *Error = Message ? QString::fromUtf8(Message) : LastError();
    sqlite3_free(Message);
    return false;
}

THistoryDb::TStatement &THistoryDb::Statement(const char *Sql)
{
    auto &Slot = FStatements[Sql];
    if (!Slot)
        Slot = std::make_unique<TStatement>(FDb, Sql);
    return *Slot;
}

bool THistoryDb::CreateSchema(sqlite3 *Db, int Version, QString *Error)
{
    for (int Step = 0; Step < Version; ++Step) {
        char *Message = nullptr;
        if (sqlite3_exec(Db, SchemaSteps[Step], nullptr, nullptr, &Message) != SQLITE_OK) {
            if (Error)
                *Error = Message ? QString::fromUtf8(Message) : SqliteError(Db);
            sqlite3_free(Message);
            return false;
        }
    }
    const QByteArray Set = "PRAGMA user_version = " + QByteArray::number(Version);
    return sqlite3_exec(Db, Set.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool THistoryDb::Open(const QString &FileName, bool Create, int BusyMs, QString *Error)
{
    Close();
    const auto Fail = [&](const QString &Why) {
        if (Error)
            *Error = Why;
        const bool Busy = FDb && IsBusyCode(sqlite3_errcode(FDb));
        Close();
        FWasBusy = Busy;
        return false;
    };
    FWasBusy = false;
    const QFileInfo Info(FileName);
    if (Info.isDir())
        return Fail(QStringLiteral("it is a directory"));
    if (!Create && !Info.exists())
        return Fail(QStringLiteral("it does not exist"));
    const int Flags =
        SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(FileName).constData(), &FDb, Flags, nullptr) != SQLITE_OK)
        return Fail(LastError());
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, BusyMs);
    QString Why;
    // The first read tells a file that is no database. A fresh file gets
    // incremental vacuum before its first table, so that pruning can give
    // pages back without rewriting the whole file.
    TStatement Version(FDb, "PRAGMA user_version");
    if (!Version.Ok() || Version.Step() != SQLITE_ROW)
        return Fail(LastError());
    const int Found = int(Version.Int(0));
    Version.Reset();
    if (Found > SchemaVersion)
        return Fail(QStringLiteral("it was written by a newer version of the program "
                                   "(schema %1, this one knows %2)")
                        .arg(Found)
                        .arg(SchemaVersion));
    if (!Exec("PRAGMA journal_mode = WAL", &Why) || !Exec("PRAGMA synchronous = NORMAL", &Why) ||
        !Exec("PRAGMA foreign_keys = OFF", &Why))
        return Fail(Why);
    if (Found < SchemaVersion) {
        if (!Exec("BEGIN IMMEDIATE", &Why))
            return Fail(Why);
        // Another instance may have done it meanwhile.
        TStatement Again(FDb, "PRAGMA user_version");
        const int Now = Again.Ok() && Again.Step() == SQLITE_ROW ? int(Again.Int(0)) : -1;
        Again.Reset();
        if (Now < 0) {
            Why = LastError();
            Exec("ROLLBACK", nullptr);
            return Fail(Why);
        }
        if (Now == 0)
            Exec("PRAGMA auto_vacuum = INCREMENTAL", nullptr);
        for (int Step = Now; Step < SchemaVersion; ++Step)
            if (!Exec(SchemaSteps[Step], &Why)) {
                Exec("ROLLBACK", nullptr);
                return Fail(Why);
            }
        const QByteArray Set = "PRAGMA user_version = " + QByteArray::number(SchemaVersion);
        if (!Exec(Set.constData(), &Why) || !Exec("COMMIT", &Why)) {
            Exec("ROLLBACK", nullptr);
            return Fail(Why);
        }
    }
    return true;
}

bool THistoryDb::Begin(QString *Error)
{
    FNextNameId = 0;
    const bool Ok = Exec("BEGIN IMMEDIATE", Error);
    FWasBusy = !Ok && IsBusyCode(sqlite3_errcode(FDb));
    return Ok;
}

bool THistoryDb::Commit(QString *Error)
{
    if (Exec("COMMIT", Error))
        return true;
    Rollback();
    return false;
}

void THistoryDb::Rollback()
{
    if (FDb && !sqlite3_get_autocommit(FDb))
        Exec("ROLLBACK", nullptr);
}

qint64 THistoryDb::AddressId(QByteArrayView Host, quint16 Port)
{
    quint32 Address = 0;
    int Parts = 0;
    qsizetype I = 0;
    while (I <= Host.size()) {
        quint32 Part = 0;
        qsizetype Digits = 0;
        while (I < Host.size() && Host[I] >= '0' && Host[I] <= '9' && Digits < 4) {
            Part = Part * 10 + quint32(Host[I] - '0');
            ++I;
            ++Digits;
        }
        if (Digits == 0 || Digits > 3 || Part > 255)
            return 0;
        Address = Address << 8 | Part;
        ++Parts;
        if (I == Host.size())
            break;
        if (Host[I] != '.' || Parts == 4)
            return 0;
        ++I;
    }
    return Parts == 4 ? qint64(Address) << 16 | Port : 0;
}

QByteArray HistoryKey(QByteArrayView Host, quint16 Port)
{
    QByteArray Key;
    Key.reserve(Host.size() + 6);
    return Key.append(Host).append(':').append(QByteArray::number(Port));
}

bool SplitHistoryKey(QByteArrayView Key, QByteArrayView &Host, quint16 &Port)
{
    const qsizetype Colon = Key.lastIndexOf(':');
    if (Colon <= 0)
        return false;
    const quint16 Number = PortFromText(Key.sliced(Colon + 1));
    if (Number == 0)
        return false;
    Host = Key.first(Colon);
    Port = Number;
    return true;
}

bool NextHistoryKey(QByteArrayView &Lines, QByteArrayView &Host, quint16 &Port)
{
    while (!Lines.isEmpty()) {
        qsizetype End = Lines.indexOf('\n');
        if (End < 0)
            End = Lines.size();
        const QByteArrayView Line = Lines.first(End);
        Lines = Lines.sliced(std::min(End + 1, Lines.size()));
        if (SplitHistoryKey(Line, Host, Port))
            return true;
    }
    return false;
}

qint64 THistoryDb::StoredProxyId(QByteArrayView Key, QString *Error)
{
    QByteArrayView Host;
    quint16 Port = 0;
    return SplitHistoryKey(Key, Host, Port) ? ProxyId(Host, Port, false, Error) : 0;
}

qint64 THistoryDb::ProxyId(QByteArrayView Host, quint16 Port, bool Add, QString *Error)
{
    if (const qint64 Id = AddressId(Host, Port))
        return Id;
    TStatement &Find = Statement("SELECT id FROM proxies WHERE host = ?1 AND port = ?2 AND "
                                 "id >= 281474976710656");
    Find.Bind(1, Host).Bind(2, Port);
    const int Rc = Find.Step();
    const qint64 Found = Rc == SQLITE_ROW ? Find.Int(0) : 0;
    Find.Reset();
    if (Rc != SQLITE_ROW && Rc != SQLITE_DONE) {
        if (Error)
            *Error = LastError();
        return -1;
    }
    if (Found || !Add)
        return Found;
    if (FNextNameId == 0) {
        TStatement &Max = Statement("SELECT max(id) FROM proxies");
        if (Max.Step() != SQLITE_ROW) {
            Max.Reset();
            if (Error)
                *Error = LastError();
            return -1;
        }
        FNextNameId = std::max(FirstNameId, Max.Int(0) + 1);
        Max.Reset();
    }
    return FNextNameId++;
}

qint64 THistoryDb::StartScan(qint64 Time, QString *Error)
{
    TStatement &S = Statement("INSERT INTO scans(started) VALUES(?1)");
    S.Bind(1, Time);
    const int Rc = S.Step();
    S.Reset();
    if (Rc != SQLITE_DONE) {
        if (Error)
            *Error = LastError();
        return 0;
    }
    FOwnersScan = sqlite3_last_insert_rowid(FDb);
    FOwners.clear();
    return FOwnersScan;
}

bool THistoryDb::AddSource(qint64 Scan, qint64 ScanTime, const THistorySource &Source,
                           QString *Error, QByteArray *NewKeys)
{
    const auto Fail = [&] {
        if (Error)
            *Error = LastError();
        return false;
    };
    const auto Run = [&](TStatement &S) {
        const int Rc = S.Step();
        S.Reset();
        return Rc == SQLITE_DONE || Rc == SQLITE_ROW;
    };
    // The source, and where it stood before this scan.
    TStatement &Upsert = Statement(
        "INSERT INTO sources(name) VALUES(?1) ON CONFLICT(name) DO UPDATE SET name = name "
        "RETURNING id, last_scan");
    Upsert.Bind(1, Source.Source);
    if (Upsert.Step() != SQLITE_ROW) {
        Upsert.Reset();
        return Fail();
    }
    const qint64 SourceId = Upsert.Int(0);
    const qint64 PreviousScan = Upsert.Null(1) ? 0 : Upsert.Int(1);
    Upsert.Reset();
    // Listed twice in one tree: the second adds its proxies to the first.
    const bool Again = PreviousScan == Scan;
    if (!Again) {
        TStatement &Clear = Statement("DELETE FROM source_proxies WHERE source = ?1");
        Clear.Bind(1, SourceId);
        if (!Run(Clear))
            return Fail();
    }

    TStatement &Proxy = Statement(
        "INSERT INTO proxies(id, host, port, first_seen, last_seen, first_scan, last_scan, "
        "times_seen, sources) VALUES(?1, ?2, ?3, ?4, ?4, ?5, ?5, 1, 1) "
        "ON CONFLICT(id) DO UPDATE SET last_seen = excluded.last_seen, "
        "times_seen = times_seen + (last_scan <> excluded.last_scan), "
        "sources = CASE WHEN last_scan = excluded.last_scan THEN sources + 1 ELSE 1 END, "
        "last_scan = excluded.last_scan RETURNING first_scan");
    TStatement &Member =
        Statement("INSERT OR IGNORE INTO source_proxies(source, proxy) VALUES(?1, ?2)");
    if (FOwnersScan != Scan) {
        FOwnersScan = Scan;
        FOwners.clear();
    }
    qint32 Count = 0;
    qint32 New = 0;
    QByteArrayView Rest(Source.Proxies);
    QByteArrayView Host;
    quint16 Port = 0;
    while (NextHistoryKey(Rest, Host, Port)) {
        const qint64 Id = ProxyId(Host, Port, true, Error);
        if (Id < 0)
            return false;
        // A repeat within the source counts once.
        Member.Bind(1, SourceId).Bind(2, Id);
        if (!Run(Member))
            return Fail();
        if (sqlite3_changes(FDb) == 0)
            continue;
        ++Count;
        Proxy.Bind(1, Id).Bind(2, Host).Bind(3, Port).Bind(4, ScanTime).Bind(5, Scan);
        if (Proxy.Step() != SQLITE_ROW) {
            Proxy.Reset();
            return Fail();
        }
        const bool IsNew = Proxy.Int(0) == Scan;
        New += IsNew;
        Proxy.Reset();
        auto Owner = FOwners.find(Id);
        if (Owner == FOwners.end()) {
            FOwners.insert(Id, SourceId);
            if (NewKeys && IsNew)
                NewKeys->append(HistoryKey(Host, Port)).append('\n');
        } else if (*Owner != SourceId)
            *Owner = -1;
    }

    TStatement &Row = Statement(
        "INSERT INTO scan_sources(scan, source, status, status_text, found, allowed, proxies, "
        "new) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(scan, source) DO UPDATE SET "
        "status = excluded.status, status_text = excluded.status_text, "
        "found = found + excluded.found, allowed = allowed + excluded.allowed, "
        "proxies = proxies + excluded.proxies, new = new + excluded.new");
    Row.Bind(1, Scan).Bind(2, SourceId).Bind(3, Source.Status).Bind(4, Source.StatusText);
    Row.Bind(5, Source.Found).Bind(6, Source.Allowed).Bind(7, Count).Bind(8, New);
    if (!Run(Row))
        return Fail();

    // The runs move once per scan; a source cut short by a stop leaves them.
    TStatement &Runs =
        Statement("UPDATE sources SET last_scan = ?2, "
                  "fail_run = CASE WHEN ?3 THEN fail_run WHEN ?4 THEN fail_run + 1 ELSE 0 END, "
                  "dry_run = CASE WHEN ?3 THEN dry_run WHEN ?5 > 0 THEN 0 ELSE dry_run + 1 END, "
                  "last_new = CASE WHEN ?5 > 0 THEN ?6 ELSE last_new END WHERE id = ?1");
    const bool Empty = Count == 0;
    Runs.Bind(1, SourceId).Bind(2, Scan).Bind(3, qint64(Source.Stopped || Again));
    Runs.Bind(4, qint64(Source.Failed || Empty)).Bind(5, New).Bind(6, ScanTime);
    if (!Run(Runs))
        return Fail();
    if (Again && New > 0) {
        TStatement &Fix = Statement("UPDATE sources SET dry_run = 0, last_new = ?2 WHERE id = ?1");
        Fix.Bind(1, SourceId).Bind(2, ScanTime);
        if (!Run(Fix))
            return Fail();
    }
    return true;
}

bool THistoryDb::EndScan(qint64 Scan, qint64 Time, QString *Error)
{
    QHash<qint64, qint32> Unique;
    if (FOwnersScan == Scan)
        for (auto It = FOwners.cbegin(); It != FOwners.cend(); ++It)
            if (*It >= 0)
                ++Unique[*It];
    FOwners.clear();
    FOwnersScan = 0;
    TStatement &All = Statement("UPDATE scan_sources SET unique_count = 0 WHERE scan = ?1");
    All.Bind(1, Scan);
    int Rc = All.Step();
    All.Reset();
    TStatement &One =
        Statement("UPDATE scan_sources SET unique_count = ?3 WHERE scan = ?1 AND source = ?2");
    for (auto It = Unique.cbegin(); Rc == SQLITE_DONE && It != Unique.cend(); ++It) {
        One.Bind(1, Scan).Bind(2, It.key()).Bind(3, *It);
        Rc = One.Step();
        One.Reset();
    }
    if (Rc == SQLITE_DONE) {
        TStatement &End = Statement("UPDATE scans SET ended = ?2 WHERE id = ?1");
        End.Bind(1, Scan).Bind(2, Time);
        Rc = End.Step();
        End.Reset();
    }
    if (Rc != SQLITE_DONE && Error)
        *Error = LastError();
    return Rc == SQLITE_DONE;
}

QByteArray THistoryDb::VerdictBytes(const TCheckVerdict &V)
{
    // Version 1: the summary, then each protocol; numbers little-endian.
    QByteArray B;
    B.reserve(12 + CheckTypeCount * 11);
    const auto Put32 = [&B](quint32 X) {
        for (int I = 0; I < 4; ++I)
            B.append(char((X >> (8 * I)) & 0xff));
    };
    B.append(char(1));
    Put32(V.Exit);
    Put32(V.LatencyMs);
    B.append(char(V.Types)).append(char(V.Anonymity)).append(char(V.Failure));
    for (const TProtocolVerdict &P : V.Protocols) {
        Put32(P.Exit);
        Put32(P.LatencyMs);
        B.append(char(P.Anonymity)).append(char(P.Failure)).append(char(P.Tried));
    }
    return B;
}

bool THistoryDb::VerdictFromBytes(QByteArrayView B, TCheckVerdict &V)
{
    if (B.size() != 12 + CheckTypeCount * 11 || B[0] != 1)
        return false;
    qsizetype At = 1;
    const auto Get32 = [&] {
        quint32 X = 0;
        for (int I = 0; I < 4; ++I)
            X |= quint32(quint8(B[At + I])) << (8 * I);
        At += 4;
        return X;
    };
    const auto Get8 = [&] { return quint8(B[At++]); };
    V.Exit = Get32();
    V.LatencyMs = Get32();
    V.Types = TCheckTypes(Get8() & AllCheckTypes);
    V.Anonymity = TAnonymity(std::min<quint8>(Get8(), anElite));
    V.Failure = TCheckFailure(std::min<quint8>(Get8(), LastCheckFailure));
    for (TProtocolVerdict &P : V.Protocols) {
        P.Exit = Get32();
        P.LatencyMs = Get32();
        P.Anonymity = TAnonymity(std::min<quint8>(Get8(), anElite));
        P.Failure = TCheckFailure(std::min<quint8>(Get8(), LastCheckFailure));
        P.Tried = Get8() != 0;
    }
    return true;
}

bool THistoryDb::AddUse(const std::vector<THistoryUse> &Use, QString *Error)
{
    TStatement &Set =
        Statement("UPDATE proxies SET served = served + ?2, use_failures = use_failures + ?3, "
                  "last_worked = CASE WHEN ?2 > 0 THEN max(coalesce(last_worked, 0), ?4) "
                  "ELSE last_worked END WHERE id = ?1");
    for (const THistoryUse &U : Use) {
        const qint64 Id = StoredProxyId(U.Proxy, Error);
        if (Id < 0)
            return false;
        if (Id == 0)
            continue;
        Set.Bind(1, Id).Bind(2, U.Served).Bind(3, U.Failures).Bind(4, U.Time);
        if (Set.Step() != SQLITE_DONE) {
            Set.Reset();
            if (Error)
                *Error = LastError();
            return false;
        }
        Set.Reset();
    }
    return true;
}

bool THistoryDb::AddVerdicts(const std::vector<THistoryVerdict> &Verdicts, QString *Error)
{
    TStatement &Before = Statement("SELECT checked, works FROM proxies WHERE id = ?1");
    TStatement &Set =
        Statement("UPDATE proxies SET checked = ?2, works = ?3, verdict = ?4, "
                  "last_worked = CASE WHEN ?3 THEN ?2 ELSE last_worked END WHERE id = ?1");
    // The sources whose last scan served the proxy, and when that scan began.
    TStatement &Sources =
        Statement("SELECT s.id, s.last_scan, sc.started FROM source_proxies sp "
                  "JOIN sources s ON s.id = sp.source JOIN scans sc ON sc.id = s.last_scan "
                  "WHERE sp.proxy = ?1");
    TStatement &Count =
        Statement("UPDATE scan_sources SET checked = checked + ?3, worked = worked + ?4 "
                  "WHERE scan = ?1 AND source = ?2");
    const auto Fail = [&] {
        if (Error)
            *Error = LastError();
        return false;
    };
    for (const THistoryVerdict &V : Verdicts) {
        const qint64 Id = StoredProxyId(V.Proxy, Error);
        if (Id < 0)
            return false;
        if (Id == 0)
            continue;
        Before.Bind(1, Id);
        const int Rc = Before.Step();
        if (Rc != SQLITE_ROW) {
            Before.Reset();
            if (Rc == SQLITE_DONE)
                continue; // never recorded by a scan
            return Fail();
        }
        const qint64 WasChecked = Before.Null(0) ? 0 : Before.Int(0);
        const bool WasWorking = !Before.Null(1) && Before.Int(1) != 0;
        Before.Reset();
        const bool Works = V.Verdict.Works();
        Set.Bind(1, Id).Bind(2, V.Time).Bind(3, qint64(Works)).BindBlob(4, VerdictBytes(V.Verdict));
        if (Set.Step() != SQLITE_DONE) {
            Set.Reset();
            return Fail();
        }
        Set.Reset();
        // Each source's share counts a proxy once, by its latest verdict.
        struct TRow
        {
            qint64 Source, Scan, Started;
        };
        std::vector<TRow> Rows;
        Sources.Bind(1, Id);
        int S;
        while ((S = Sources.Step()) == SQLITE_ROW)
            Rows.push_back({Sources.Int(0), Sources.Int(1), Sources.Int(2)});
        Sources.Reset();
        if (S != SQLITE_DONE)
            return Fail();
        for (const TRow &R : Rows) {
            const bool First = WasChecked < R.Started;
            const qint64 Checked = First ? 1 : 0;
            const qint64 Worked = First ? qint64(Works) : qint64(Works) - qint64(WasWorking);
            if (Checked == 0 && Worked == 0)
                continue;
            Count.Bind(1, R.Scan).Bind(2, R.Source).Bind(3, Checked).Bind(4, Worked);
            if (Count.Step() != SQLITE_DONE) {
                Count.Reset();
                return Fail();
            }
            Count.Reset();
        }
    }
    return true;
}

bool THistoryDb::Prune(qint64 Before, QString *Error)
{
    TStatement &First =
        Statement("SELECT coalesce((SELECT min(id) FROM scans WHERE started >= ?1), "
                  "(SELECT coalesce(max(id), 0) + 1 FROM scans))");
    First.Bind(1, Before);
    if (First.Step() != SQLITE_ROW) {
        First.Reset();
        if (Error)
            *Error = LastError();
        return false;
    }
    const qint64 Kept = First.Int(0);
    First.Reset();
    // The scan being recorded is never pruned.
    const qint64 From = FOwnersScan ? std::min(Kept, FOwnersScan) : Kept;
    static const char *const Steps[] = {
        "DELETE FROM source_proxies WHERE proxy IN (SELECT id FROM proxies WHERE last_scan < ?1)",
        "DELETE FROM proxies WHERE last_scan < ?1",
        "DELETE FROM source_proxies WHERE source IN "
        "(SELECT id FROM sources WHERE last_scan IS NULL OR last_scan < ?1)",
        "DELETE FROM sources WHERE last_scan IS NULL OR last_scan < ?1",
        "DELETE FROM scan_sources WHERE scan < ?1",
        "DELETE FROM scans WHERE id < ?1",
    };
    for (const char *Sql : Steps) {
        TStatement &S = Statement(Sql);
        S.Bind(1, From);
        const int Rc = S.Step();
        S.Reset();
        if (Rc != SQLITE_DONE) {
            if (Error)
                *Error = LastError();
            return false;
        }
    }
    return true;
}

bool THistoryDb::Compact(QString *Error)
{
    const auto Value = [this](const char *Sql) {
        TStatement S(FDb, Sql);
        const qint64 V = S.Ok() && S.Step() == SQLITE_ROW ? S.Int(0) : 0;
        return V;
    };
    const qint64 Free = Value("PRAGMA freelist_count");
    const qint64 Pages = Value("PRAGMA page_count");
    // A quarter free, and enough to be worth it.
    if (Free < 1024 || Free * 4 < Pages)
        return true;
    const bool Ok = Value("PRAGMA auto_vacuum") == 2 ? Exec("PRAGMA incremental_vacuum", Error)
                                                     : Exec("VACUUM", Error);
    FWasBusy = !Ok && IsBusyCode(sqlite3_errcode(FDb));
    return Ok;
}

void THistoryDb::Checkpoint()
{
    // Passive: another instance's readers or writer are never waited for.
    sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

qint64 THistoryDb::LastScan(QString *Error)
{
    TStatement &S = Statement("SELECT coalesce(max(id), 0) FROM scans WHERE ended IS NOT NULL");
    const int Rc = S.Step();
    const qint64 Id = Rc == SQLITE_ROW ? S.Int(0) : -1;
    S.Reset();
    if (Id < 0 && Error)
        *Error = LastError();
    return Id;
}

bool THistoryDb::SourcesHealth(std::vector<TSourceHealth> &Out, QString *Error)
{
    Out.clear();
    TStatement &S = Statement(
        "SELECT s.name, sc.started, ss.status, ss.status_text, ss.found, ss.allowed, "
        "ss.proxies, ss.new, ss.unique_count, ss.checked, ss.worked, s.fail_run, s.dry_run, "
        "s.last_new FROM sources s LEFT JOIN scan_sources ss ON ss.scan = s.last_scan AND "
        "ss.source = s.id LEFT JOIN scans sc ON sc.id = s.last_scan ORDER BY s.name");
    if (!S.Ok()) {
        if (Error)
            *Error = LastError();
        return false;
    }
    int Rc;
    while ((Rc = S.Step()) == SQLITE_ROW) {
        TSourceHealth H;
        H.Source = S.Text(0);
        H.LastScan = S.Int(1);
        H.Status = qint32(S.Int(2));
        H.StatusText = S.Text(3);
        H.Found = qint32(S.Int(4));
        H.Allowed = qint32(S.Int(5));
        H.Proxies = qint32(S.Int(6));
        H.New = qint32(S.Int(7));
        H.Unique = S.Null(8) ? -1 : qint32(S.Int(8));
        H.Checked = qint32(S.Int(9));
        H.Worked = qint32(S.Int(10));
        H.FailingRun = qint32(S.Int(11));
        H.DryRun = qint32(S.Int(12));
        H.LastNew = S.Null(13) ? 0 : S.Int(13);
        Out.push_back(std::move(H));
    }
    S.Reset();
    if (Rc != SQLITE_DONE) {
        if (Error)
            *Error = LastError();
        return false;
    }
    return true;
}

bool THistoryDb::ReadProxies(TStatement &S, qint64 LastScan, std::vector<THistoryProxy> &Out,
                             QString *Error)
{
    int Rc;
    while ((Rc = S.Step()) == SQLITE_ROW) {
        THistoryProxy P;
        P.Host = S.Bytes(0);
        P.Port = quint16(S.Int(1));
        P.FirstSeen = S.Int(2);
        P.LastSeen = S.Int(3);
        P.TimesSeen = qint32(S.Int(4));
        P.Sources = qint32(S.Int(5));
        P.New = S.Int(6) == LastScan;
        P.Checked = S.Null(7) ? 0 : S.Int(7);
        if (P.Checked)
            VerdictFromBytes(S.Bytes(8), P.Verdict);
        P.LastWorked = S.Null(9) ? 0 : S.Int(9);
        P.Served = S.Int(10);
        P.UseFailures = S.Int(11);
        Out.push_back(std::move(P));
    }
    S.Reset();
    if (Rc != SQLITE_DONE) {
        if (Error)
            *Error = LastError();
        return false;
    }
    return true;
}

#define PROXY_COLUMNS                                                                              \
    "host, port, first_seen, last_seen, times_seen, sources, first_scan, checked, verdict, "       \
    "last_worked, served, use_failures"

bool THistoryDb::Proxies(THistoryProxyQuery Query, qint64 Since, std::vector<THistoryProxy> &Out,
                         QString *Error)
{
    Out.clear();
    const qint64 Last = LastScan(Error);
    if (Last < 0)
        return false;
    const char *Sql =
        Query == hqNew ? "SELECT " PROXY_COLUMNS " FROM proxies WHERE first_scan = ?1 ORDER BY id"
        : Query == hqWorkedSince ? "SELECT " PROXY_COLUMNS " FROM proxies WHERE last_worked >= ?2"
                                 : "SELECT " PROXY_COLUMNS " FROM proxies ORDER BY id";
    TStatement &S = Statement(Sql);
    if (!S.Ok()) {
        if (Error)
            *Error = LastError();
        return false;
    }
    if (Query == hqNew)
        S.Bind(1, Last);
    if (Query == hqWorkedSince)
        S.Bind(2, Since);
    return ReadProxies(S, Last, Out, Error);
}

bool THistoryDb::ProxyInfo(const QList<QByteArray> &Keys, std::vector<THistoryProxy> &Out,
                           QString *Error)
{
    Out.clear();
    const qint64 Last = LastScan(Error);
    if (Last < 0)
        return false;
    TStatement &S = Statement("SELECT " PROXY_COLUMNS " FROM proxies WHERE id = ?1");
    for (const QByteArray &Key : Keys) {
        const qint64 Id = StoredProxyId(Key, Error);
        if (Id < 0)
            return false;
        if (Id == 0)
            continue;
        S.Bind(1, Id);
        if (!ReadProxies(S, Last, Out, Error))
            return false;
    }
    return true;
}

QString THistoryDb::IntegrityCheck()
{
    TStatement S(FDb, "PRAGMA integrity_check");
    QStringList Lines;
    while (S.Ok() && S.Step() == SQLITE_ROW)
        Lines << S.Text(0);
    return Lines.isEmpty() ? LastError() : Lines.join(u'\n');
}
