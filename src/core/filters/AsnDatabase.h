#pragma once

#include "core/filters/GeoIP.h"
#include "core/filters/MmdbFile.h"

#include <QString>
#include <QStringList>

#include <memory>

// The network an address belongs to: its autonomous system's number and
// the organisation that holds it.
struct TAsnInfo
{
    quint32 Number = 0; // 0: none known
    QString Organisation;

    // "AS15169"; empty when no number is known.
    QString NumberText() const;
};

// Reader of a MaxMind DB network database (asn.mmdb: GeoLite2-ASN, DB-IP's
// or ip-location-db's ASN files), records with autonomous_system_number and
// autonomous_system_organization. Open refuses a damaged file, one whose
// metadata does not call it an ASN database (a country database is named as
// one), or whose records hold no number. Safe from several threads at once.
class TAsnDatabase
{
public:
    // On failure Error names the file and gives the reason.
    bool Open(const QString &FileName, QString *Error);
    static std::unique_ptr<TAsnDatabase> Create(const QString &FileName, QString *Error);
    void Close();

    bool IsOpen() const { return File.IsOpen(); }
    QString FileName() const { return FFileName; }
    QString DatabaseType() const { return File.DatabaseType(); }
    QString BuildDate() const { return File.BuildDate(); }
    int IPVersion() const { return File.IPVersion(); }

    // grFound with Info set; grNoCountry when the address has no record (or
    // one without a number), grNotAddress when the text is no address (the
    // forms of TMmdbFile::FindText).
    TGeoIPResult Lookup(const QString &Text, TAsnInfo &Info) const;
    TGeoIPResult LookupNumber(quint32 Number, TAsnInfo &Info) const;
    // Bytes holds 16 bytes in network order.
    TGeoIPResult LookupIPv6(const quint8 *Bytes, TAsnInfo &Info) const;

    // As TMaxMindDB::RecordBound.
    TMmdbData::TBound RecordBound(const QString &Text) const;

    // The record at Offset; false when it holds no number.
    static bool ReadRecord(const TMmdbData &Data, quint32 Offset, TAsnInfo &Info);

private:
    TGeoIPResult InfoOf(TGeoIPResult Found, quint32 Offset, TAsnInfo &Info) const;

    TMmdbFile File;
    QString FFileName;
};

// The network database for the scan, the commands and the checker: the file
// the user chose (settings or --asn), else asn.mmdb in Dir (beside
// settings.xml). No system search: the system's folders hold no free ASN
// data by default.
struct TAsnDatabaseFound
{
    std::unique_ptr<TAsnDatabase> Database; // none when nothing opened
    // One line for the log: the file and its build date, or that none was found.
    QString Message;
    // A line per candidate that exists but was refused: the file and why.
    QStringList Refused;
};

TAsnDatabaseFound FindAsnDatabase(const QString &Chosen, const QString &Dir);
