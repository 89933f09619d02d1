#include "core/filters/MaxMindDB.h"

#include <QHash>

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

} // namespace

TMaxMindDB::TMaxMindDB() = default;

TMaxMindDB::~TMaxMindDB()
{
    Close();
}

void TMaxMindDB::Close()
{
    File.Close();
    Cache.reset();
    FFileName.clear();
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
    if (QString Why; !File.Open(FileName, &Why))
        return Fail(File.LacksMetadata() ? QStringLiteral("it is not a country database: ") + Why
                                         : Why);
    FFileName = FileName;
    const QString Type = File.DatabaseType();
    if (!Type.contains(QLatin1String("country"), Qt::CaseInsensitive)) {
        if (Type.isEmpty())
            return Fail(QStringLiteral("its metadata names no database type"));
        if (Type.contains(QLatin1String("asn"), Qt::CaseInsensitive))
            return Fail(QStringLiteral("it is a \"%1\" database, not a country database (it holds "
                                       "network data: choose it as the network database)")
                            .arg(Type.left(80)));
        return Fail(QStringLiteral("it is a \"%1\" database, not a country database").arg(Type.left(80)));
    }
    quint32 First = 0;
    if (!File.FirstRecord(First))
        return Fail(QStringLiteral("it holds no networks"));
    if (RecordCode(File.Data(), First).isEmpty())
        return Fail(QStringLiteral("its records hold no two-letter country code"));
    Cache = std::make_unique<std::array<std::atomic<quint64>, CacheSize>>();
    for (auto &Slot : *Cache)
        Slot.store(0, std::memory_order_relaxed);
    return true;
}

QByteArray TMaxMindDB::RecordCode(const TMmdbData &Data, quint32 Offset)
{
    static const char *const Nested[] = {"country", "iso_code", nullptr};
    static const char *const Flat[] = {"country_code", nullptr};
    TMmdbData::TValue Value;
    if (!Data.FindPath(Offset, Nested, Value) && !Data.FindPath(Offset, Flat, Value))
        return QByteArray();
    const char *Text = nullptr;
    quint32 Size = 0;
    if (!Data.Text(Value, Text, Size) || CodeIndex(Text, Size) == 0)
        return QByteArray();
    return QByteArray(Text, 2);
}

TMmdbData::TBound TMaxMindDB::RecordBound(const QString &Text) const
{
    quint32 Offset = 0;
    if (File.FindText(Text, Offset) != grFound)
        return TMmdbData::mbWithin;
    return File.Data().Bound(Offset);
}

QString TMaxMindDB::BuildDate() const
{
    return File.BuildDate();
}

int TMaxMindDB::IPVersion() const
{
    return File.IPVersion();
}

TGeoIPResult TMaxMindDB::CountryOfRecord(TGeoIPResult Found, quint32 Offset, TGeoIPCountry &Country)
{
    if (Found != grFound)
        return Found;
    // Many networks share one record: the code of each record is decoded
    // once and then read from the cache.
    const quint64 Key = quint64(Offset) + 1;
    std::atomic<quint64> &Slot = (*Cache)[size_t(Offset % CacheSize)];
    const quint64 Held = Slot.load(std::memory_order_relaxed);
    int Index;
    if (Held >> 32 == Key) {
        Index = int(Held & 0xFFFFFFFFu);
    } else {
        const QByteArray Code = RecordCode(File.Data(), Offset);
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

TGeoIPResult TMaxMindDB::GetCountryByNumber(quint32 Number, TGeoIPCountry &Country)
{
    quint32 Offset = 0;
    const TGeoIPResult Found = File.FindNumber(Number, Offset);
    return CountryOfRecord(Found, Offset, Country);
}

TGeoIPResult TMaxMindDB::GetCountryByIPv6(const quint8 *Bytes, TGeoIPCountry &Country)
{
    quint32 Offset = 0;
    const TGeoIPResult Found = File.FindIPv6(Bytes, Offset);
    return CountryOfRecord(Found, Offset, Country);
}

TGeoIPResult TMaxMindDB::GetCountryCode(const QString &Text, TGeoIPCountry &Country)
{
    quint32 Offset = 0;
    const TGeoIPResult Found = File.FindText(Text, Offset);
    if (Found == grNotAddress)
        return grNotAddress;
    return CountryOfRecord(Found, Offset, Country);
}
