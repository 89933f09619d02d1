#pragma once

#include <QFile>
#include <QString>

#include <memory>

struct TGeoIPCountry
{
    QString Code;
    QString Name;
};

// Result codes of a lookup; the proxy store shows "--" for anything but grFound.
enum TGeoIPResult : int {
    grFound = 0,              // Code and Name set
    grNoCountry = 1,          // no country for the address, or the walk found no leaf
    grNotAddress = 2,         // the text is not an IPv4 address
    grNotCountryDatabase = 3, // the database is of another edition
};

// What the scan, the proxy store and the commands ask of a country database,
// whichever format it is kept in (legacy GeoIP here, MaxMind DB in MaxMindDB.h).
class TCountryDatabase
{
public:
    virtual ~TCountryDatabase() = default;
    // The text may be an IPv4 address in the forms AddressToNumber reads;
    // readers of IPv6 data also take IPv6 addresses.
    virtual TGeoIPResult GetCountryCode(const QString &Text, TGeoIPCountry &Country) = 0;
    // Number is an IPv4 address in host order.
    virtual TGeoIPResult GetCountryByNumber(quint32 Number, TGeoIPCountry &Country) = 0;
    virtual bool IsOpen() const = 0;
    virtual QString FileName() const = 0;
    // The date the data was built, "yyyy-MM-dd", when the format records one.
    virtual QString BuildDate() const { return QString(); }
};

// How lookups reach the file. Both read the tree from the file at every
// lookup; mapping lets the page cache answer without a system call per node.
enum TGeoIPReadMode : int {
    grmMapped,
    grmPositioned,
};

// Reader of a legacy GeoIP country database. The file stays open while the
// reader lives; nothing of it is held in memory but the three numbers found
// by ReadDatabaseInfo. Any file, however damaged, gives a result code for
// every lookup: reads never go past the end of the file and a walk takes at
// most 32 steps. Not for use from several threads at once.
class TGeoIP : public TCountryDatabase
{
public:
    static constexpr int CountryCount = 247;
    // The leaf value of country index 0.
    static constexpr quint32 CountryBegin = 16776960;

    // The code and name tables; empty text for an index outside 0..246.
    static QString CountryCode(int Index);
    static QString CountryName(int Index);

    // Debian's geoip-database installs the same legacy format here.
    static QString SystemFile();
    // For tests: another place for the system's database (empty: the default).
    static void SetSystemFile(const QString &FileName);
    // The database used when none is named: geoip.dat in Dir (the program
    // directory, with its trailing separator), else the system's one; empty
    // when neither exists.
    static QString FindFile(const QString &Dir);

    TGeoIP() = default;
    ~TGeoIP() override;
    TGeoIP(const TGeoIP &) = delete;
    TGeoIP &operator=(const TGeoIP &) = delete;

    // Opens FileName and reads its database type. On failure Error names the
    // file and gives the reason, and the reader stays closed.
    bool Open(const QString &FileName, QString *Error, TGeoIPReadMode Mode = grmMapped);
    // Opened reader, or none with Error set.
    static std::unique_ptr<TGeoIP> Create(const QString &FileName, QString *Error,
                                          TGeoIPReadMode Mode = grmMapped);
    void Close();
    bool IsOpen() const override { return Stream.isOpen(); }
    QString FileName() const override { return Stream.fileName(); }

    TGeoIPResult GetCountryCode(const QString &Text, TGeoIPCountry &Country) override;
    // The address in host order, or 0 when Text is not one. Reads the classic
    // inet_addr forms: one to four parts, each decimal, octal with a leading 0
    // or hexadecimal with 0x; the last part fills the remaining bytes; an ASCII
    // blank ends the address. 255.255.255.255 cannot be told from a failure.
    static quint32 AddressToNumber(QStringView Text);
    static quint32 AddressToNumber(QLatin1StringView Text);
    TGeoIPResult GetCountryByNumber(quint32 Number, TGeoIPCountry &Country) override;
    // The leaf value the walk for Number ends at, or 0 when it ends without
    // one (a branch outside the file, or 32 steps taken).
    quint32 SeekRecord(quint32 Number);

    quint8 DatabaseType() const { return FDatabaseType; }
    quint32 SegmentStart() const { return FSegmentStart; }
    qint32 RecordLength() const { return FRecordLength; }

private:
    void ReadDatabaseInfo();
    // Copies Length bytes at Offset; false when they do not all lie in the file.
    bool ReadAt(quint64 Offset, uchar *Buffer, qint64 Length);

    QFile Stream;
    const uchar *Map = nullptr;
    quint64 MapSize = 0;
    quint8 FDatabaseType = 1;
    quint32 FSegmentStart = CountryBegin;
    qint32 FRecordLength = 3;
};
