#pragma once

#include "core/filters/GeoIP.h"
#include "core/filters/MmdbFile.h"

#include <QString>

#include <array>
#include <atomic>
#include <memory>

// Reader of a MaxMind DB country database (.mmdb), through libmaxminddb.
// Answers with the same codes as the legacy reader: the record's
// country.iso_code, or the top-level country_code some free databases use;
// "--" (grNoCountry) when the address has no record.
//
// Open refuses a file that is damaged (libmaxminddb's reason), that its
// metadata does not call a country database (a network database is named as
// one), or whose records hold no country code. Lookups are safe from several threads at once: the file is
// mapped read-only and the cache of decoded records is lock-free.
class TMaxMindDB : public TCountryDatabase
{
public:
    TMaxMindDB();
    ~TMaxMindDB() override;
    TMaxMindDB(const TMaxMindDB &) = delete;
    TMaxMindDB &operator=(const TMaxMindDB &) = delete;

    // On failure Error names the file and gives the reason.
    bool Open(const QString &FileName, QString *Error);
    static std::unique_ptr<TMaxMindDB> Create(const QString &FileName, QString *Error);
    void Close();

    bool IsOpen() const override { return File.IsOpen(); }
    QString FileName() const override { return FFileName; }
    QString BuildDate() const override;
    // The metadata's database_type ("GeoLite2-Country").
    QString DatabaseType() const { return File.DatabaseType(); }
    // 4 or 6.
    int IPVersion() const;

    // IPv4 in the forms of TGeoIP::AddressToNumber, or IPv6 in the usual text
    // forms; a blank ends the address as it does for IPv4.
    TGeoIPResult GetCountryCode(const QString &Text, TGeoIPCountry &Country) override;
    TGeoIPResult GetCountryByNumber(quint32 Number, TGeoIPCountry &Country) override;
    // Bytes holds 16 bytes in network order.
    TGeoIPResult GetCountryByIPv6(const quint8 *Bytes, TGeoIPCountry &Country);

    // The two-letter code of the record at Offset; empty when it has none.
    static QByteArray RecordCode(const TMmdbData &Data, quint32 Offset);

    // Whether the record an address has nests within the bounds any real
    // database keeps (checked before a downloaded file is put in use);
    // mbWithin also when the address has no record.
    TMmdbData::TBound RecordBound(const QString &Text) const;

private:
    TGeoIPResult CountryOfRecord(TGeoIPResult Found, quint32 Offset, TGeoIPCountry &Country);

    TMmdbFile File;
    QString FFileName;

    // Record offset + 1 in the high 32 bits, the code's table index in the
    // low ones (0: the record holds no code). One word per slot, so a reader
    // sees a whole entry or none.
    static constexpr int CacheSize = 4096;
    std::unique_ptr<std::array<std::atomic<quint64>, CacheSize>> Cache;
};
