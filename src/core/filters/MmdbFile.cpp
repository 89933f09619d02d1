#include "core/filters/MmdbFile.h"

#include "platform/Files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <maxminddb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

bool IsBlank(QChar C)
{
    const char16_t U = C.unicode();
    return U == u' ' || U == u'\t' || U == u'\n' || U == u'\v' || U == u'\f' || U == u'\r';
}

} // namespace

bool LookupAddressText(const QString &Text, char *Out)
{
    qsizetype End = 0;
    while (End < Text.size() && !IsBlank(Text.at(End)))
        ++End;
    if (End == 0 || End > 45)
        return false;
    for (qsizetype I = 0; I < End; ++I) {
        const char16_t U = Text.at(I).unicode();
        if (U == 0 || U > 0x7F)
            return false;
        Out[I] = char(U);
    }
    Out[End] = '\0';
    return true;
}

TMmdbFile::TMmdbFile() = default;

TMmdbFile::~TMmdbFile()
{
    Close();
}

void TMmdbFile::Close()
{
    if (FOpen)
        MMDB_close(Db.get());
    Db.reset();
    FOpen = false;
    FDatabaseType.clear();
}

bool TMmdbFile::Open(const QString &FileName, QString *Why)
{
    Close();
    FLacksMetadata = false;
    const auto Fail = [&](const QString &Reason) {
        if (Why)
            *Why = Reason;
        Close();
        return false;
    };
    if (QFileInfo(FileName).isDir())
        return Fail(QStringLiteral("it is a directory"));
    if (QString Reason; !CheckRegularFile(FileName, &Reason))
        return Fail(Reason);
    // libmaxminddb reads the metadata by recursion; a hostile nesting would
    // take the stack before it could say no.
    if (QString Reason; !MmdbMetadataIsBounded(FileName, &Reason))
        return Fail(Reason);

    Db = std::make_unique<MMDB_s>();
    std::memset(Db.get(), 0, sizeof(MMDB_s));
    errno = 0;
    const int Status = MMDB_open(QFile::encodeName(FileName).constData(), MMDB_MODE_MMAP, Db.get());
    if (Status != MMDB_SUCCESS) {
        QString Reason = QString::fromUtf8(MMDB_strerror(Status));
        if (Status == MMDB_IO_ERROR && errno != 0)
            Reason += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // The library reads the metadata's fields by path: a missing one
        // is a "lookup path" that does not match.
        if (Status == MMDB_LOOKUP_PATH_DOES_NOT_MATCH_DATA_ERROR) {
            FLacksMetadata = true;
            Reason = QStringLiteral("its metadata lacks the fields of one (database_type)");
        }
        Db.reset();
        return Fail(Reason);
    }
    FOpen = true;
    const char *Type = Db->metadata.database_type;
    FDatabaseType = Type ? QString::fromUtf8(Type) : QString();
    return true;
}

int TMmdbFile::IPVersion() const
{
    return FOpen ? int(Db->metadata.ip_version) : 0;
}

QString TMmdbFile::BuildDate() const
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

TMmdbData TMmdbFile::Data() const
{
    if (!FOpen)
        return TMmdbData(nullptr, 0);
    return TMmdbData(Db->data_section, Db->data_section_size);
}

bool TMmdbFile::FirstRecord(quint32 &Offset) const
{
    if (!FOpen)
        return false;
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
                Offset = Entries[Side].offset;
                return true;
            }
        for (int Side = 1; Side >= 0; --Side)
            if (Types[Side] == MMDB_RECORD_TYPE_SEARCH_NODE && Stack.size() < 4096)
                Stack.push_back(uint32_t(Records[Side]));
    }
    return false;
}

TGeoIPResult TMmdbFile::FindSockaddr(const void *Address, quint32 &Offset) const
{
    if (!FOpen)
        return grNoCountry;
    int Error = MMDB_SUCCESS;
    const MMDB_lookup_result_s Result =
        MMDB_lookup_sockaddr(Db.get(), static_cast<const sockaddr *>(Address), &Error);
    if (Error != MMDB_SUCCESS || !Result.found_entry)
        return grNoCountry;
    Offset = Result.entry.offset;
    return grFound;
}

TGeoIPResult TMmdbFile::FindNumber(quint32 Number, quint32 &Offset) const
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(Number);
    return FindSockaddr(&Address, Offset);
}

TGeoIPResult TMmdbFile::FindIPv6(const quint8 *Bytes, quint32 &Offset) const
{
    sockaddr_in6 Address{};
    Address.sin6_family = AF_INET6;
    std::memcpy(&Address.sin6_addr, Bytes, 16);
    return FindSockaddr(&Address, Offset);
}

TGeoIPResult TMmdbFile::FindText(const QString &Text, quint32 &Offset) const
{
    if (const quint32 Number = TGeoIP::AddressToNumber(Text))
        return FindNumber(Number, Offset);
    char Latin[46];
    if (!LookupAddressText(Text, Latin))
        return grNotAddress;
    if (std::strchr(Latin, ':')) {
        quint8 Bytes[16];
        if (inet_pton(AF_INET6, Latin, Bytes) != 1)
            return grNotAddress;
        return FindIPv6(Bytes, Offset);
    }
    // 0.0.0.0 and 255.255.255.255 are addresses here, unlike for the legacy
    // reader, whose number 0 means none: a network may start or end there.
    in_addr V4;
    if (inet_aton(Latin, &V4) == 0)
        return grNotAddress;
    return FindNumber(ntohl(V4.s_addr), Offset);
}
