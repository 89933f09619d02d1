#include "core/history/uHistoryDb.h"

#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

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
    // 4: no index of the proxies' last scan (only pruning asked it, and a
    // scan moved every proxy it saw in it: pruning reads the table instead);
    // a source's proxies keyed by the proxy, so that a scan merges them in
    // the proxies' order and a verdict finds its sources without an index.
    "DROP INDEX IF EXISTS proxies_by_last_scan;"
    // Columns in the key's order: SQLite's quick_check misreads a table
    // without rowid whose key runs against its columns.
    "CREATE TABLE source_proxies_4(proxy INTEGER NOT NULL, source INTEGER NOT NULL,"
    " PRIMARY KEY(proxy, source)) WITHOUT ROWID;"
    "INSERT INTO source_proxies_4(proxy, source) SELECT proxy, source FROM source_proxies"
    " ORDER BY proxy, source;"
    "DROP TABLE source_proxies;"
    "ALTER TABLE source_proxies_4 RENAME TO source_proxies;",
};
static_assert(std::size(SchemaSteps) == THistoryDb::SchemaVersion);

// Marks a file as this program's history ("VxHs").
constexpr int ApplicationId = 0x56784873;

// Every table and column the statements use, at the current schema: a file
// that lacks one is not used at all, rather than failing halfway.
const char *const SchemaProbes[] = {
    "SELECT id, started, ended FROM scans LIMIT 0",
    "SELECT id, name, last_scan, fail_run, dry_run, last_new FROM sources LIMIT 0",
    "SELECT scan, source, status, status_text, found, allowed, proxies, new, unique_count,"
    " checked, worked FROM scan_sources LIMIT 0",
    "SELECT id, host, port, first_seen, last_seen, first_scan, last_scan, times_seen, sources,"
    " checked, works, verdict, last_worked, served, use_failures FROM proxies LIMIT 0",
    "SELECT source, proxy FROM source_proxies LIMIT 0",
};

// The tables every schema has.
const char *const SchemaTables[] = {"scans", "sources", "scan_sources", "proxies",
                                    "source_proxies"};

// What sits at Name when it is no regular file, or empty.
QString NotAFile(const QString &Name)
{
    struct stat St {};
    if (::stat(QFile::encodeName(Name).constData(), &St) != 0 || S_ISREG(St.st_mode))
        return {};
    if (S_ISDIR(St.st_mode))
        return QStringLiteral("it is a directory");
    if (S_ISFIFO(St.st_mode))
        return QStringLiteral("it is a named pipe (FIFO), not a file");
    if (S_ISCHR(St.st_mode))
        return QStringLiteral("it is a character device, not a file");
    if (S_ISBLK(St.st_mode))
        return QStringLiteral("it is a block device, not a file");
    if (S_ISSOCK(St.st_mode))
        return QStringLiteral("it is a socket, not a file");
    return QStringLiteral("it is not a regular file");
}

// Why a link at Name is not followed, or empty: only a link to a file in
// the same folder is.
QString RefusedLink(const QString &Name)
{
    const QFileInfo Info(Name);
    if (!Info.isSymLink())
        return {};
    const QString Target = Info.canonicalFilePath();
    if (Target.isEmpty())
        return QStringLiteral("it is a link to %1, which does not exist").arg(Info.symLinkTarget());
    if (QFileInfo(Target).canonicalPath() != QFileInfo(Info.absolutePath()).canonicalFilePath())
        return QStringLiteral("it is a link to %1, outside the program's folder").arg(Target);
    return {};
}

// SQLite's memory statistics take a global mutex on every allocation, even
// on a connection without its own mutex; nothing here reads them. Only a
// setting made before SQLite starts counts.
void InitSqlite()
{
    static const bool Done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)Done;
}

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
        // A statement that failed to prepare has nothing to reset.
        if (!FStmt)
            return;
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
    DropScan();
}

void THistoryDb::SizeCacheForScans()
{
    // A scan's merge touches every page of its proxies once, in key order;
    // the cache holds them until the commit writes each once.
    Exec("PRAGMA cache_size = -131072", nullptr);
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
    if (Create)
        return OpenAs(FileName, true, false, BusyMs, Error, nullptr);
    bool Older = false;
    if (OpenAs(FileName, false, true, BusyMs, Error, &Older))
        return true;
    // An older history is brought up to date where it can be written.
    const QFileInfo Info(FileName);
    if (!Older || !Info.isWritable() || !QFileInfo(Info.absolutePath()).isWritable())
        return false;
    return OpenAs(FileName, false, false, BusyMs, Error, nullptr);
}

bool THistoryDb::OpenAs(const QString &FileName, bool Create, bool ReadOnly, int BusyMs,
                        QString *Error, bool *Older)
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
    if (const QString Why = RefusedLink(FileName); !Why.isEmpty())
        return Fail(Why);
    const QFileInfo Info(FileName);
    if (!Create && !Info.exists())
        return Fail(QStringLiteral("it does not exist"));
    // SQLite would block on a pipe, or leave a journal beside a device.
    if (const QString Why = NotAFile(FileName); !Why.isEmpty())
        return Fail(Why);
    InitSqlite();
    // A reader never writes: no log switch, no upgrade, so that a history in
    // a place it cannot write in can still be read.
    const QByteArray Encoded = QFile::encodeName(FileName);
    const int Flags = (ReadOnly ? SQLITE_OPEN_READONLY
                                : SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0)) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(Encoded.constData(), &FDb, Flags, nullptr) != SQLITE_OK)
        return Fail(LastError());
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, BusyMs);
    QString Why;
    const auto ReadInt = [&](const char *Sql, int *Value) {
        TStatement S(FDb, Sql);
        const bool Ok = S.Ok() && S.Step() == SQLITE_ROW;
        if (Ok)
            *Value = int(S.Int(0));
        S.Reset();
        return Ok;
    };
    // The first read tells a file that is no database.
    int Found = 0;
    if (!ReadInt("PRAGMA user_version", &Found)) {
        // A logged file in a folder the reader cannot write in has no place
        // for its shared memory; nobody can write it there either.
        const int Code = sqlite3_extended_errcode(FDb) & 0xff;
        if (!ReadOnly || (Code != SQLITE_CANTOPEN && Code != SQLITE_READONLY))
            return Fail(LastError());
        Close();
        const QByteArray Uri = "file:" + QUrl::toPercentEncoding(QString::fromLocal8Bit(Encoded), "/") +
                               "?immutable=1";
        if (sqlite3_open_v2(Uri.constData(), &FDb, Flags | SQLITE_OPEN_URI, nullptr) !=
                SQLITE_OK ||
            !ReadInt("PRAGMA user_version", &Found))
            return Fail(LastError());
        sqlite3_extended_result_codes(FDb, 1);
    }
    if (Found < 0)
        return Fail(QStringLiteral("it is not a history of this program (its schema number is %1)")
                        .arg(Found));
    if (Found > SchemaVersion)
        return Fail(QStringLiteral("it was written by a newer version of the program "
                                   "(schema %1, this one knows %2)")
                        .arg(Found)
                        .arg(SchemaVersion));
    int AppId = 0;
    int Objects = 0;
    if (!ReadInt("PRAGMA application_id", &AppId) ||
        !ReadInt("SELECT count(*) FROM sqlite_schema", &Objects))
        return Fail(LastError());
    // Histories made before the mark have a schema number and the tables.
    if ((AppId != 0 && AppId != ApplicationId) || (Found == 0 && Objects > 0))
        return Fail(QStringLiteral("it is a database of another program, not a history"));
    if (Found > 0) {
        for (const char *Table : SchemaTables) {
            TStatement S(FDb, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?");
            const bool Has = S.Ok() && S.Bind(1, QByteArrayView(Table)).Step() == SQLITE_ROW;
            S.Reset();
            if (!Has)
                return Fail(QStringLiteral("it lacks the table %1 of a history").arg(
                    QString::fromLatin1(Table)));
        }
        if (Found == SchemaVersion)
            for (const char *Probe : SchemaProbes)
                if (!TStatement(FDb, Probe).Ok())
                    return Fail(QStringLiteral("its tables do not match a history: %1")
                                    .arg(LastError()));
    }
    if (ReadOnly) {
        if (Found < SchemaVersion && Older)
            *Older = true;
        if (Found < SchemaVersion)
            return Fail(QStringLiteral("it is of an older schema (%1) that the next scan "
                                       "brings up to date")
                            .arg(Found));
        return Exec("PRAGMA temp_store = MEMORY", &Why) ? true : Fail(Why);
    }
    // A damaged file is left exactly as it is: checked before the first write.
    if (Found > 0) {
        // Only damage to the file's structure counts: the check also names
        // rows that break a CHECK constraint, which older data may hold.
        TStatement Check(FDb, "PRAGMA quick_check(20)");
        QString Damage;
        int Rc = Check.Ok() ? Check.Step() : SQLITE_ERROR;
        for (; Rc == SQLITE_ROW && Damage.isEmpty(); Rc = Check.Step()) {
            const QString Row = Check.Text(0);
            if (Row != u"ok" && !Row.startsWith(u"CHECK constraint failed"))
                Damage = Row;
        }
        if (Damage.isEmpty() && Rc != SQLITE_DONE && Rc != SQLITE_ROW)
            Damage = LastError();
        Check.Reset();
        if (!Damage.isEmpty())
            return Fail(QStringLiteral("it is damaged (%1)").arg(Damage));
    }
    if (!Exec("PRAGMA journal_mode = WAL", &Why) || !Exec("PRAGMA synchronous = NORMAL", &Why) ||
        !Exec("PRAGMA foreign_keys = OFF", &Why) || !Exec("PRAGMA temp_store = MEMORY", &Why) ||
        // The writer folds the log in between scans (Checkpoint), never as
        // part of a scan's commit.
        !Exec("PRAGMA wal_autocheckpoint = 0", &Why))
        return Fail(Why);
    if (Found < SchemaVersion) {
        if (!Exec("BEGIN IMMEDIATE", &Why))
            return Fail(Why);
        // Another instance may have done it meanwhile.
        int Now = -1;
        if (!ReadInt("PRAGMA user_version", &Now) || Now < 0) {
            Why = LastError();
            Exec("ROLLBACK", nullptr);
            return Fail(Why);
        }
        // A fresh file gets incremental vacuum before its first table, so
        // that pruning can give pages back without rewriting the whole file.
        if (Now == 0)
            Exec("PRAGMA auto_vacuum = INCREMENTAL", nullptr);
        for (int Step = Now; Step < SchemaVersion; ++Step)
            if (!Exec(SchemaSteps[Step], &Why)) {
                Exec("ROLLBACK", nullptr);
                return Fail(Why);
            }
        for (const char *Probe : SchemaProbes)
            if (!TStatement(FDb, Probe).Ok()) {
                Why = QStringLiteral("its tables do not match a history: %1").arg(LastError());
                Exec("ROLLBACK", nullptr);
                return Fail(Why);
            }
        const QByteArray Set = "PRAGMA user_version = " + QByteArray::number(SchemaVersion) +
                               "; PRAGMA application_id = " + QByteArray::number(ApplicationId);
        if (!Exec(Set.constData(), &Why) || !Exec("COMMIT", &Why)) {
            Exec("ROLLBACK", nullptr);
            return Fail(Why);
        }
    } else if (AppId == 0) {
        Exec(QByteArray("PRAGMA application_id = " + QByteArray::number(ApplicationId)).constData(),
             nullptr);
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

void THistoryDb::StartScan(qint64 Time)
{
    DropScan();
    FScanning = true;
    FScanTime = Time;
}

void THistoryDb::DropScan()
{
    FScanning = false;
    FScanTime = 0;
    FScanSources.clear();
    FScanSourceIndex.clear();
    std::vector<TServed>().swap(FScanServed);
    FScanNames.clear();
    FScanNameIndex.clear();
    FScanTold.clear();
}

qint64 THistoryDb::ScanProxyId(QByteArrayView Host, quint16 Port)
{
    if (const qint64 Id = AddressId(Host, Port))
        return Id;
    const QByteArray Key = HistoryKey(Host, Port);
    auto It = FScanNameIndex.constFind(Key);
    if (It != FScanNameIndex.cend())
        return *It;
    const qint64 Id = -1 - qint64(FScanNames.size());
    FScanNames.emplace_back(Host.toByteArray(), Port);
    FScanNameIndex.insert(Key, Id);
    return Id;
}

int THistoryDb::KnownProxy(qint64 Id, QString *Error)
{
    if (Id < 0) {
        const auto &[Host, Port] = FScanNames[size_t(-1 - Id)];
        const qint64 Stored = ProxyId(Host, Port, false, Error);
        return Stored < 0 ? -1 : Stored > 0;
    }
    TStatement &Find = Statement("SELECT 1 FROM proxies WHERE id = ?1");
    Find.Bind(1, Id);
    const int Rc = Find.Step();
    Find.Reset();
    if (Rc == SQLITE_ROW || Rc == SQLITE_DONE)
        return Rc == SQLITE_ROW;
    if (Error)
        *Error = LastError();
    return -1;
}

bool THistoryDb::AddSource(const THistorySource &Source, QString *Error, QByteArray *NewKeys)
{
    if (!FScanning)
        return true;
    const auto Slot = FScanSourceIndex.constFind(Source.Source);
    const bool Added = Slot == FScanSourceIndex.cend();
    const quint32 Index = Added ? quint32(FScanSources.size()) : *Slot;
    if (Added)
        FScanSourceIndex.insert(Source.Source, Index);
    if (Added) {
        FScanSources.push_back({Source.Source, Source.Status, Source.StatusText, Source.Found,
                                Source.Allowed, Source.Failed, Source.Stopped});
    } else {
        // Listed twice in one tree: the second adds its proxies to the first.
        TScanSource &S = FScanSources[Index];
        S.Status = Source.Status;
        S.StatusText = Source.StatusText;
        S.Found += Source.Found;
        S.Allowed += Source.Allowed;
    }
    const quint32 Later = Added ? 0 : 1;
    QByteArrayView Rest(Source.Proxies);
    QByteArrayView Host;
    quint16 Port = 0;
    if (!NewKeys) {
        // Nothing is read now: the end learns which proxies the file knew
        // from the merge itself, in key order.
        while (NextHistoryKey(Rest, Host, Port))
            FScanServed.push_back({ScanProxyId(Host, Port), Index, Later});
        return true;
    }
    // Each proxy is looked up once, in one read transaction for the whole
    // list, which another instance's writes never wait for.
    bool Reading = false;
    while (NextHistoryKey(Rest, Host, Port)) {
        const qint64 Id = ScanProxyId(Host, Port);
        FScanServed.push_back({Id, Index, Later});
        if (FScanTold.contains(Id))
            continue;
        FScanTold.insert(Id);
        if (!Reading && !Exec("BEGIN", Error))
            return false;
        Reading = true;
        const int Stored = KnownProxy(Id, Error);
        if (Stored < 0) {
            Exec("ROLLBACK", nullptr);
            return false;
        }
        if (!Stored)
            NewKeys->append(HistoryKey(Host, Port)).append('\n');
    }
    return !Reading || Exec("COMMIT", Error);
}

namespace {

// Rows go to the file a block at a time: a statement of many rows costs far
// less than as many statements of one.
constexpr int BlockRows = 64;

// Head, then Rows copies of Row joined by commas, then Tail; each '#' in Row
// becomes the next parameter after the Shared ones (?1 to ?Shared).
struct TBlockSql
{
    TBlockSql(const char *Head, const char *Row, const char *Tail, int Shared,
              const char *Between = ", ")
        : Block(Make(Head, Row, Tail, Shared, BlockRows, Between)),
          One(Make(Head, Row, Tail, Shared, 1, Between))
    {
        for (const char *C = Row; *C; ++C)
            PerRow += *C == '#';
    }
    static std::string Make(const char *Head, const char *Row, const char *Tail, int Shared,
                            int Rows, const char *Between)
    {
        std::string Sql = Head;
        int Next = Shared + 1;
        for (int R = 0; R < Rows; ++R) {
            if (R > 0)
                Sql += Between;
            for (const char *C = Row; *C; ++C)
                if (*C == '#')
                    Sql += '?' + std::to_string(Next++);
                else
                    Sql += *C;
        }
        return Sql + Tail;
    }
    const std::string Block;
    const std::string One;
    int PerRow = 0;
};

// The dotted address of an address id, into Out; its length.
int AddressText(qint64 Id, char *Out)
{
    const quint32 Address = quint32(Id >> 16);
    char *P = Out;
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        quint32 Part = (Address >> Shift) & 255;
        if (Part >= 100) {
            *P++ = char('0' + Part / 100);
            Part %= 100;
            *P++ = char('0' + Part / 10);
        } else if (Part >= 10) {
            *P++ = char('0' + Part / 10);
        }
        *P++ = char('0' + Part % 10);
        if (Shift > 0)
            *P++ = '.';
    }
    return int(P - Out);
}

} // namespace

qint64 THistoryDb::EndScan(qint64 Time, QString *Error)
{
    const auto Fail = [&] {
        if (Error)
            *Error = LastError();
        return qint64(0);
    };
    const auto Run = [&](TStatement &S) {
        const int Rc = S.Step();
        S.Reset();
        return Rc == SQLITE_DONE || Rc == SQLITE_ROW;
    };
    if (!FScanning)
        return 0;
    TStatement &Start = Statement("INSERT INTO scans(started, ended) VALUES(?1, ?2)");
    Start.Bind(1, FScanTime).Bind(2, Time);
    if (!Run(Start))
        return Fail();
    const qint64 Scan = sqlite3_last_insert_rowid(FDb);

    // Host names get their stored ids, or new ones above every id.
    std::vector<qint64> NameIds(FScanNames.size());
    for (size_t I = 0; I < FScanNames.size(); ++I) {
        NameIds[I] = ProxyId(FScanNames[I].first, FScanNames[I].second, true, Error);
        if (NameIds[I] < 0)
            return 0;
    }
    for (TServed &S : FScanServed)
        if (S.Proxy < 0)
            S.Proxy = NameIds[size_t(-1 - S.Proxy)];
    // One sorted batch: the proxies' rows are merged in key order, each
    // proxy once with the sources that gave it; a source's repeats and a
    // second listing's overlap count once, as from its first record.
    std::sort(FScanServed.begin(), FScanServed.end(), [](const TServed &A, const TServed &B) {
        return A.Proxy != B.Proxy     ? A.Proxy < B.Proxy
               : A.Source != B.Source ? A.Source < B.Source
                                      : A.Later < B.Later;
    });

    struct TCounts
    {
        qint32 Count = 0;      // distinct proxies
        qint32 FirstCount = 0; // of those, from its first record
        qint32 New = 0;
        qint32 FirstNew = 0;
        qint32 Unique = 0;
    };
    std::vector<TCounts> Counts(FScanSources.size());

    // The sources, with their ids.
    TStatement &Upsert = Statement(
        "INSERT INTO sources(name) VALUES(?1) ON CONFLICT(name) DO UPDATE SET name = name "
        "RETURNING id");
    std::vector<qint64> SourceIds(FScanSources.size());
    for (size_t I = 0; I < FScanSources.size(); ++I) {
        Upsert.Bind(1, FScanSources[I].Name);
        if (Upsert.Step() != SQLITE_ROW) {
            Upsert.Reset();
            return Fail();
        }
        SourceIds[I] = Upsert.Int(0);
        Upsert.Reset();
    }

    QHash<qint64, size_t> NameOf;
    for (size_t I = 0; I < NameIds.size(); ++I)
        NameOf.insert(NameIds[I], I);
    // The scan's proxies in key order, each with the number of its sources.
    std::vector<std::pair<qint64, qint64>> Scanned;
    for (size_t At = 0; At < FScanServed.size(); ++At) {
        const TServed &P = FScanServed[At];
        const bool First = At == 0 || P.Proxy != FScanServed[At - 1].Proxy;
        if (First)
            Scanned.emplace_back(P.Proxy, 0);
        if (First || P.Source != FScanServed[At - 1].Source) {
            ++Scanned.back().second;
            Counts[P.Source].FirstCount += P.Later == 0;
        }
    }

    // Writes Rows a block at a time; Bind binds row R from parameter P on.
    // Each row a step gives goes to Row; the rows changed are added to Changed.
    const auto WriteRows = [&](const TBlockSql &Sql, size_t Rows, const auto &Shared,
                               const auto &Bind, const auto &Row, qint64 *Changed) {
        TStatement &Block = Statement(Sql.Block.c_str());
        TStatement &One = Statement(Sql.One.c_str());
        size_t R = 0;
        while (R < Rows) {
            const bool Whole = Rows - R >= size_t(BlockRows);
            TStatement &S = Whole ? Block : One;
            Shared(S);
            const size_t End = R + (Whole ? BlockRows : 1);
            for (int P = 0; R < End; ++R, P += Sql.PerRow)
                Bind(S, P, R);
            int Rc;
            while ((Rc = S.Step()) == SQLITE_ROW)
                Row(S);
            S.Reset();
            if (Rc != SQLITE_DONE)
                return false;
            if (Changed)
                *Changed += sqlite3_changes(FDb);
        }
        return true;
    };
    const auto NoRow = [](TStatement &) {};
    const auto TimeAndScan = [&](TStatement &S) { S.Bind(1, FScanTime).Bind(2, Scan); };

    // A proxy the file knew is moved on, and tells so; the others are new.
    // Proxies given by as many sources go together, by key: most by one.
    static const TBlockSql Move(
        "UPDATE proxies SET last_seen = ?1, times_seen = times_seen + 1, sources = ?3, "
        "last_scan = ?2 WHERE id IN (",
        "#", ") RETURNING id", 3);
    std::vector<qint64> Known;
    {
        std::vector<std::pair<qint64, qint64>> ByGivers(Scanned);
        std::stable_sort(ByGivers.begin(), ByGivers.end(),
                         [](const auto &A, const auto &B) { return A.second < B.second; });
        for (size_t From = 0; From < ByGivers.size();) {
            const qint64 Givers = ByGivers[From].second;
            size_t To = From;
            while (To < ByGivers.size() && ByGivers[To].second == Givers)
                ++To;
            if (!WriteRows(
                    Move, To - From,
                    [&](TStatement &S) { S.Bind(1, FScanTime).Bind(2, Scan).Bind(3, Givers); },
                    [&](TStatement &S, int P, size_t R) {
                        S.Bind(4 + P, ByGivers[From + R].first);
                    },
                    [&](TStatement &S) { Known.push_back(S.Int(0)); }, nullptr))
                return Fail();
            From = To;
        }
    }
    std::sort(Known.begin(), Known.end());
    // Both in key order: the new ones are the scan's proxies not known.
    std::vector<std::pair<qint64, qint64>> Fresh;
    for (size_t I = 0, K = 0; I < Scanned.size(); ++I) {
        while (K < Known.size() && Known[K] < Scanned[I].first)
            ++K;
        if (K == Known.size() || Known[K] != Scanned[I].first)
            Fresh.push_back(Scanned[I]);
    }
    static const TBlockSql Insert(
        "INSERT INTO proxies(id, host, port, first_seen, last_seen, first_scan, "
        "last_scan, times_seen, sources) VALUES ",
        "(#, #, #, ?1, ?1, ?2, ?2, 1, #)", "", 2);
    char Text[16];
    if (!WriteRows(
            Insert, Fresh.size(), TimeAndScan,
            [&](TStatement &S, int P, size_t R) {
                const qint64 Id = Fresh[R].first;
                if (Id < FirstNameId) {
                    const int Length = AddressText(Id, Text);
                    S.Bind(4 + P, QByteArrayView(Text, Length)).Bind(5 + P, Id & 0xffff);
                } else {
                    const auto &Name = FScanNames[NameOf.value(Id)];
                    S.Bind(4 + P, QByteArrayView(Name.first)).Bind(5 + P, Name.second);
                }
                S.Bind(3 + P, Id).Bind(6 + P, Fresh[R].second);
            },
            NoRow, nullptr))
        return Fail();
    std::vector<std::pair<qint64, qint64>>().swap(Fresh);

    // The counts, and what the sources served as (proxy, source) in key order.
    std::vector<std::pair<qint64, qint64>> Served;
    Served.reserve(FScanServed.size());
    for (size_t At = 0, N = 0, K = 0; At < FScanServed.size(); ++At) {
        const TServed &P = FScanServed[At];
        const bool First = At == 0 || P.Proxy != FScanServed[At - 1].Proxy;
        if (At > 0 && First)
            ++N;
        if (!First && P.Source == FScanServed[At - 1].Source)
            continue;
        while (K < Known.size() && Known[K] < P.Proxy)
            ++K;
        const bool IsNew = K == Known.size() || Known[K] != P.Proxy;
        TCounts &C = Counts[P.Source];
        ++C.Count;
        C.New += IsNew;
        C.FirstNew += IsNew && P.Later == 0;
        C.Unique += Scanned[N].second == 1;
        Served.emplace_back(P.Proxy, SourceIds[P.Source]);
    }
    std::vector<TServed>().swap(FScanServed);
    std::vector<qint64>().swap(Known);
#ifdef VEXLUNE_TEST_HOOKS
    // A test kills the program here, halfway through a scan's recording.
    if (const QString Stall = qEnvironmentVariable("VEXLUNE_TEST_HISTORY_STALL");
        !Stall.isEmpty()) {
        QFile(Stall).open(QIODevice::WriteOnly);
        std::this_thread::sleep_for(std::chrono::seconds(60));
    }
#endif
    std::sort(Served.begin(), Served.end());

    // What each source served is kept as the change from its last scan, in
    // one pass in key order: a list that stays the same costs a read.
    {
        const QSet<qint64> Scanned(SourceIds.cbegin(), SourceIds.cend());
        std::vector<std::pair<qint64, qint64>> Before;
        TStatement &Old =
            Statement("SELECT proxy, source FROM source_proxies ORDER BY proxy, source");
        int Rc;
        while ((Rc = Old.Step()) == SQLITE_ROW)
            if (Scanned.contains(Old.Int(1)))
                Before.emplace_back(Old.Int(0), Old.Int(1));
        Old.Reset();
        if (Rc != SQLITE_DONE)
            return Fail();
        std::vector<std::pair<qint64, qint64>> Added, Dropped;
        size_t B = 0, N = 0;
        while (B < Before.size() || N < Served.size()) {
            if (N == Served.size() || (B < Before.size() && Before[B] < Served[N]))
                Dropped.push_back(Before[B++]);
            else if (B == Before.size() || Served[N] < Before[B])
                Added.push_back(Served[N++]);
            else {
                ++B;
                ++N;
            }
        }
        std::vector<std::pair<qint64, qint64>>().swap(Before);
        // Each term is a search by the key.
        static const TBlockSql Drop("DELETE FROM source_proxies WHERE ",
                                    "(proxy = # AND source = #)", "", 0, " OR ");
        if (!WriteRows(
                Drop, Dropped.size(), [](TStatement &) {},
                [&](TStatement &S, int P, size_t R) {
                    S.Bind(1 + P, Dropped[R].first).Bind(2 + P, Dropped[R].second);
                },
                NoRow, nullptr))
            return Fail();
        static const TBlockSql Keep("INSERT INTO source_proxies(proxy, source) VALUES ", "(#, #)",
                                    "", 0);
        if (!WriteRows(
                Keep, Added.size(), [](TStatement &) {},
                [&](TStatement &S, int P, size_t R) {
                    S.Bind(1 + P, Added[R].first).Bind(2 + P, Added[R].second);
                },
                NoRow, nullptr))
            return Fail();
    }

    TStatement &Row = Statement(
        "INSERT INTO scan_sources(scan, source, status, status_text, found, allowed, proxies, "
        "new, unique_count) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    // The runs move once per scan, by the source's first record; a source cut
    // short by a stop leaves them, unless a second listing gave something new.
    TStatement &Runs = Statement(
        "UPDATE sources SET last_scan = ?2, "
        "fail_run = CASE WHEN ?3 THEN fail_run WHEN ?4 THEN fail_run + 1 ELSE 0 END, "
        "dry_run = CASE WHEN ?7 > 0 THEN 0 WHEN ?3 THEN dry_run WHEN ?5 > 0 THEN 0 "
        "ELSE dry_run + 1 END, last_new = CASE WHEN ?5 + ?7 > 0 THEN ?6 ELSE last_new END "
        "WHERE id = ?1");
    for (size_t I = 0; I < FScanSources.size(); ++I) {
        const TScanSource &S = FScanSources[I];
        const TCounts &C = Counts[I];
        Row.Bind(1, Scan).Bind(2, SourceIds[I]).Bind(3, S.Status).Bind(4, S.StatusText);
        Row.Bind(5, S.Found).Bind(6, S.Allowed).Bind(7, C.Count).Bind(8, C.New);
        Row.Bind(9, C.Unique);
        if (!Run(Row))
            return Fail();
        Runs.Bind(1, SourceIds[I]).Bind(2, Scan).Bind(3, qint64(S.Stopped));
        Runs.Bind(4, qint64(S.Failed || C.FirstCount == 0)).Bind(5, C.FirstNew);
        Runs.Bind(6, FScanTime).Bind(7, C.New - C.FirstNew);
        if (!Run(Runs))
            return Fail();
    }
    DropScan();
    return Scan;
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
    const qint64 From = Kept;
    // Every proxy's last scan is a kept scan: with none to prune, there is
    // no proxy to prune either, and the proxies' table is not read through.
    TStatement &Older = Statement("SELECT count(*) FROM scans WHERE id < ?1");
    Older.Bind(1, From);
    const bool Any = Older.Step() == SQLITE_ROW && Older.Int(0) > 0;
    Older.Reset();
    if (!Any)
        return true;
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

bool THistoryDb::SourceTrends(int Scans, TSourceTrends &Out, QString *Error)
{
    Out = TSourceTrends();
    const auto Fail = [&] {
        if (Error)
            *Error = LastError();
        return false;
    };
    TStatement &Last = Statement(
        "SELECT id, started FROM scans WHERE ended IS NOT NULL ORDER BY id DESC LIMIT ?1");
    if (!Last.Ok())
        return Fail();
    Last.Bind(1, qint64(qMax(Scans, 0)));
    QHash<qint64, size_t> Place;
    std::vector<std::pair<qint64, qint64>> Found;
    int Rc;
    while ((Rc = Last.Step()) == SQLITE_ROW)
        Found.emplace_back(Last.Int(0), Last.Int(1));
    Last.Reset();
    if (Rc != SQLITE_DONE)
        return Fail();
    if (Found.empty())
        return true;
    std::reverse(Found.begin(), Found.end());
    for (const auto &[Id, Started] : Found) {
        Place.insert(Id, Out.Scans.size());
        Out.Scans.push_back(Started);
    }

    TStatement &S =
        Statement("SELECT s.name, ss.scan, ss.proxies, ss.new, ss.worked, s.fail_run, s.dry_run "
                  "FROM scan_sources ss JOIN sources s ON s.id = ss.source "
                  "WHERE ss.scan >= ?1 ORDER BY s.name, ss.scan");
    if (!S.Ok())
        return Fail();
    S.Bind(1, Found.front().first);
    while ((Rc = S.Step()) == SQLITE_ROW) {
        const auto It = Place.constFind(S.Int(1));
        // A scan still being recorded.
        if (It == Place.cend())
            continue;
        const QString Name = S.Text(0);
        if (Out.Sources.empty() || Out.Sources.back().Source != Name) {
            TSourceTrends::TSource Source;
            Source.Source = Name;
            Source.Points.resize(Out.Scans.size());
            Source.FailingRun = qint32(S.Int(5));
            Source.DryRun = qint32(S.Int(6));
            Out.Sources.push_back(std::move(Source));
        }
        TSourceTrends::TPoint &P = Out.Sources.back().Points[*It];
        P.Scanned = true;
        P.Found = qint32(S.Int(2));
        P.New = qint32(S.Int(3));
        P.Worked = qint32(S.Int(4));
    }
    S.Reset();
    if (Rc != SQLITE_DONE)
        return Fail();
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
        : Query == hqLastScan    ? "SELECT " PROXY_COLUMNS
                                " FROM proxies WHERE last_scan = ?1 ORDER BY id"
                              : "SELECT " PROXY_COLUMNS " FROM proxies ORDER BY id";
    TStatement &S = Statement(Sql);
    if (!S.Ok()) {
        if (Error)
            *Error = LastError();
        return false;
    }
    if (Query == hqNew || Query == hqLastScan)
        S.Bind(1, Last);
    if (Query == hqWorkedSince)
        S.Bind(2, Since);
    // Counted first on the index alone: the answer is built in place, not
    // moved through every size on its way to hundreds of thousands.
    if (Query != hqAll) {
        TStatement &Count =
            Statement(Query == hqNew ? "SELECT count(*) FROM proxies WHERE first_scan = ?1"
                                     : "SELECT count(*) FROM proxies WHERE last_worked >= ?1");
        Count.Bind(1, Query == hqNew ? Last : Since);
        if (Count.Step() == SQLITE_ROW)
            Out.reserve(size_t(Count.Int(0)));
        Count.Reset();
    }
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
