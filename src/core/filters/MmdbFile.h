#pragma once

#include "core/filters/GeoIP.h"
#include "core/filters/MmdbData.h"

#include <QString>

#include <memory>

struct MMDB_s;

// One MaxMind DB file opened through libmaxminddb, which walks its search
// tree; the records it finds are read with TMmdbData. Shared by the country
// and the network readers. Lookups are safe from several threads at once:
// the file is mapped read-only and nothing changes after Open.
class TMmdbFile
{
public:
    TMmdbFile();
    ~TMmdbFile();
    TMmdbFile(const TMmdbFile &) = delete;
    TMmdbFile &operator=(const TMmdbFile &) = delete;

    // On failure Why gives the reason alone (the caller names the file).
    bool Open(const QString &FileName, QString *Why);
    void Close();
    bool IsOpen() const { return FOpen; }

    // The metadata's database_type ("GeoLite2-Country").
    QString DatabaseType() const { return FDatabaseType; }
    // The last Open failed for want of a field every database's metadata
    // has (database_type first): the file is no database of the kind asked for.
    bool LacksMetadata() const { return FLacksMetadata; }
    // 4 or 6; 0 when closed.
    int IPVersion() const;
    // "yyyy-MM-dd", empty when the metadata gives none, "unknown" for a date
    // that cannot be (later than today).
    QString BuildDate() const;

    // The record of an address: its offset in the data section. grFound,
    // grNoCountry when the address has no record, grNotAddress when the
    // text is none.
    TGeoIPResult FindNumber(quint32 Number, quint32 &Offset) const;
    // Bytes holds 16 bytes in network order.
    TGeoIPResult FindIPv6(const quint8 *Bytes, quint32 &Offset) const;
    // IPv4 in the forms of TGeoIP::AddressToNumber, or IPv6 in the usual text
    // forms; a blank ends the address.
    TGeoIPResult FindText(const QString &Text, quint32 &Offset) const;
    // A first record, found by a walk of the tree; false when there is none.
    bool FirstRecord(quint32 &Offset) const;

    // The data section; valid while the file is open.
    TMmdbData Data() const;

private:
    TGeoIPResult FindSockaddr(const void *Address, quint32 &Offset) const;

    std::unique_ptr<MMDB_s> Db;
    bool FOpen = false;
    QString FDatabaseType;
    bool FLacksMetadata = false;
};

// The address text of a lookup, up to its first blank, as Latin-1 in Out
// (46 bytes); false when it is empty, too long or not ASCII.
bool LookupAddressText(const QString &Text, char *Out);
