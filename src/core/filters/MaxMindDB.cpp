#include "core/filters/MaxMindDB.h"

#include "platform/Files.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <maxminddb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Codes are two characters of [0-9A-Za-z]; each gets a table index so that a
// lookup hands out a shared string and the cache holds a number.
constexpr int CodeAlphabet = 62;

int CharIndex(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'Z')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'z')
        return C - 'a' + 36;
    return -1;
}

char IndexChar(int I)
{
    return I < 10 ? char('0' + I) : I < 36 ? char('A' + I - 10) : char('a' + I - 36);
}

// 0 is "no code".
int CodeIndex(const char *Code, size_t Size)
{
    if (Size != 2)
        return 0;
    const int A = CharIndex(Code[0]);
    const int B = CharIndex(Code[1]);
    if (A < 0 || B < 0)
        return 0;
    return 1 + A * CodeAlphabet + B;
}

struct TCodeTexts
{
    std::vector<QString> Codes;
    std::vector<QString> Names;

    TCodeTexts()
        : Codes(1 + CodeAlphabet * CodeAlphabet), Names(Codes.size())
    {
        // The legacy table's English names, for the codes it knows.
        QHash<QString, QString> Known;
        for (int I = 1; I < TGeoIP::CountryCount; ++I)
            Known.insert(TGeoIP::CountryCode(I), TGeoIP::CountryName(I));
        for (int A = 0; A < CodeAlphabet; ++A)
            for (int B = 0; B < CodeAlphabet; ++B) {
                const int I = 1 + A * CodeAlphabet + B;
                const char Code[2] = {IndexChar(A), IndexChar(B)};
                Codes[size_t(I)] = QString::fromLatin1(Code, 2);
                Names[size_t(I)] = Known.value(Codes[size_t(I)].toUpper());
            }
    }
};

const TCodeTexts &CodeTexts()
{
    static const TCodeTexts Texts;
    return Texts;
}

QString OpenError(const QString &FileName, const QString &Why)
{
    return QStringLiteral("Cannot open the country database %1: %2").arg(FileName, Why);
}

bool IsBlank(QChar C)
{
    const char16_t U = C.unicode();
    return U == u' ' || U == u'\t' || U == u'\n' || U == u'\v' || U == u'\f' || U == u'\r';
}

} // namespace

TMaxMindDB::TMaxMindDB() = default;

TMaxMindDB::~TMaxMindDB()
{
    Close();
}

void TMaxMindDB::Close()
{
    if (FOpen)
        MMDB_close(Db.get());
    Db.reset();
    Cache.reset();
    FOpen = false;
    FFileName.clear();
    FDatabaseType.clear();
}

std::unique_ptr<TMaxMindDB> TMaxMindDB::Create(const QString &FileName, QString *Error)
{
    auto Reader = std::make_unique<TMaxMindDB>();
    if (!Reader->Open(FileName, Error))
        return nullptr;
    return Reader;
}

bool TMaxMindDB::Open(const QString &FileName, QString *Error)
{
    Close();
    const auto Fail = [&](const QString &Why) {
        if (Error)
            *Error = OpenError(FileName, Why);
        Close();
        return false;
    };
    if (QFileInfo(FileName).isDir())
        return Fail(QStringLiteral("it is a directory"));
    if (QString Why; !CheckRegularFile(FileName, &Why))
        return Fail(Why);

    Db = std::make_unique<MMDB_s>();
    std::memset(Db.get(), 0, sizeof(MMDB_s));
    errno = 0;
    const int Status = MMDB_open(QFile::encodeName(FileName).constData(), MMDB_MODE_MMAP, Db.get());
    if (Status != MMDB_SUCCESS) {
        QString Why = QString::fromUtf8(MMDB_strerror(Status));
        if (Status == MMDB_IO_ERROR && errno != 0)
            Why += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // The library reads the metadata's fields by path: a missing one
        // (database_type first) is a "lookup path" that does not match.
        if (Status == MMDB_LOOKUP_PATH_DOES_NOT_MATCH_DATA_ERROR)
            Why = QStringLiteral("it is not a country database: its metadata lacks the fields "
                                 "of one (database_type)");
        Db.reset();
        return Fail(Why);
    }
    FOpen = true;
    FFileName = FileName;
    const char *Type = Db->metadata.database_type;
    FDatabaseType = Type ? QString::fromUtf8(Type) : QString();
    if (!FDatabaseType.contains(QLatin1String("country"), Qt::CaseInsensitive))
        return Fail(FDatabaseType.isEmpty()
                        ? QStringLiteral("its metadata names no database type")
                        : QStringLiteral("it is a \"%1\" database, not a country database")
                              .arg(FDatabaseType.left(80)));
    MMDB_entry_s Entry;
    if (!FirstRecord(Entry))
        return Fail(QStringLiteral("it holds no networks"));
    if (RecordCode(Entry).isEmpty())
        return Fail(QStringLiteral("its records hold no two-letter country code"));
    Cache = std::make_unique<std::array<std::atomic<quint64>, CacheSize>>();
    for (auto &Slot : *Cache)
        Slot.store(0, std::memory_order_relaxed);
    return true;
}

bool TMaxMindDB::FirstRecord(MMDB_entry_s &Entry) const
{
    // Depth first from the root, 0 branches before 1 branches. A damaged tree
    // may point back up; the walk gives up after a bounded number of nodes.
    std::vector<uint32_t> Stack{0};
    for (int Visited = 0; !Stack.empty() && Visited < 100000; ++Visited) {
        const uint32_t Node = Stack.back();
        Stack.pop_back();
        MMDB_search_node_s Search;
        if (MMDB_read_node(Db.get(), Node, &Search) != MMDB_SUCCESS)
            continue;
        const uint8_t Types[2] = {Search.left_record_type, Search.right_record_type};
        const uint64_t Records[2] = {Search.left_record, Search.right_record};
        const MMDB_entry_s Entries[2] = {Search.left_record_entry, Search.right_record_entry};
        for (int Side = 0; Side < 2; ++Side)
            if (Types[Side] == MMDB_RECORD_TYPE_DATA) {
                Entry = Entries[Side];
                return true;
            }
        for (int Side = 1; Side >= 0; --Side)
            if (Types[Side] == MMDB_RECORD_TYPE_SEARCH_NODE && Stack.size() < 4096)
                Stack.push_back(uint32_t(Records[Side]));
    }
    return false;
}

QByteArray TMaxMindDB::RecordCode(MMDB_entry_s &Entry)
{
    MMDB_entry_data_s Data;
    int Status = MMDB_get_value(&Entry, &Data, "country", "iso_code", nullptr);
    if (Status != MMDB_SUCCESS || !Data.has_data)
        Status = MMDB_get_value(&Entry, &Data, "country_code", nullptr);
    if (Status != MMDB_SUCCESS || !Data.has_data || Data.type != MMDB_DATA_TYPE_UTF8_STRING ||
        CodeIndex(Data.utf8_string, Data.data_size) == 0)
        return QByteArray();
    return QByteArray(Data.utf8_string, 2);
}

QString TMaxMindDB::BuildDate() const
{
    if (!FOpen || Db->metadata.build_epoch == 0)
        return QString();
    // A file cannot have been built after today (a day's slack for clocks):
    // a later date, up to 2^64 - 1, says nothing of when it was.
    const quint64 Latest = quint64(QDateTime::currentSecsSinceEpoch()) + 86400;
    if (Db->metadata.build_epoch > Latest)
        return QStringLiteral("unknown");
    return QDateTime::fromSecsSinceEpoch(qint64(Db->metadata.build_epoch), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd"));
}

int TMaxMindDB::IPVersion() const
{
    return FOpen ? int(Db->metadata.ip_version) : 0;
}

TGeoIPResult TMaxMindDB::CountryOfEntry(MMDB_entry_s &Entry, TGeoIPCountry &Country)
{
    // Many networks share one record: the code of each record is decoded
    // once and then read from the cache.
    const quint64 Key = quint64(Entry.offset) + 1;
    std::atomic<quint64> &Slot = (*Cache)[size_t(Entry.offset % CacheSize)];
    const quint64 Held = Slot.load(std::memory_order_relaxed);
    int Index;
    if (Held >> 32 == Key) {
        Index = int(Held & 0xFFFFFFFFu);
    } else {
        const QByteArray Code = RecordCode(Entry);
        Index = CodeIndex(Code.constData(), size_t(Code.size()));
        if (Key <= 0xFFFFFFFFu)
            Slot.store(Key << 32 | quint64(Index), std::memory_order_relaxed);
    }
    if (Index == 0)
        return grNoCountry;
    const TCodeTexts &Texts = CodeTexts();
    Country.Code = Texts.Codes[size_t(Index)];
    Country.Name = Texts.Names[size_t(Index)];
    return grFound;
}

TGeoIPResult TMaxMindDB::CountryOfSockaddr(const void *Address, TGeoIPCountry &Country)
{
    if (!FOpen)
        return grNoCountry;
    int Error = MMDB_SUCCESS;
    MMDB_lookup_result_s Result =
        MMDB_lookup_sockaddr(Db.get(), static_cast<const sockaddr *>(Address), &Error);
    if (Error != MMDB_SUCCESS || !Result.found_entry)
        return grNoCountry;
    return CountryOfEntry(Result.entry, Country);
}

TGeoIPResult TMaxMindDB::GetCountryByNumber(quint32 Number, TGeoIPCountry &Country)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(Number);
    return CountryOfSockaddr(&Address, Country);
}

TGeoIPResult TMaxMindDB::GetCountryByIPv6(const quint8 *Bytes, TGeoIPCountry &Country)
{
    sockaddr_in6 Address{};
    Address.sin6_family = AF_INET6;
    std::memcpy(&Address.sin6_addr, Bytes, 16);
    return CountryOfSockaddr(&Address, Country);
}

TGeoIPResult TMaxMindDB::GetCountryCode(const QString &Text, TGeoIPCountry &Country)
{
    if (const quint32 Number = TGeoIP::AddressToNumber(Text))
        return GetCountryByNumber(Number, Country);
    // The text up to the first blank, at most as long as the longest IPv6 form.
    qsizetype End = 0;
    while (End < Text.size() && !IsBlank(Text.at(End)))
        ++End;
    if (End == 0 || End > 45)
        return grNotAddress;
    char Latin[46];
    for (qsizetype I = 0; I < End; ++I) {
        const char16_t U = Text.at(I).unicode();
        if (U == 0 || U > 0x7F)
            return grNotAddress;
        Latin[I] = char(U);
    }
    Latin[End] = '\0';
    if (std::memchr(Latin, ':', size_t(End))) {
        quint8 Bytes[16];
        if (inet_pton(AF_INET6, Latin, Bytes) != 1)
            return grNotAddress;
        return GetCountryByIPv6(Bytes, Country);
    }
    // 0.0.0.0 and 255.255.255.255 are addresses here, unlike for the legacy
    // reader, whose number 0 means none: a network may start or end there.
    in_addr V4;
    if (inet_aton(Latin, &V4) == 0)
        return grNotAddress;
    return GetCountryByNumber(ntohl(V4.s_addr), Country);
}
