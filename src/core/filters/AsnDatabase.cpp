#include "core/filters/AsnDatabase.h"

#include <QFileInfo>

namespace {

QString OpenError(const QString &FileName, const QString &Why)
{
    return QStringLiteral("Cannot open the network database %1: %2").arg(FileName, Why);
}

} // namespace

QString TAsnInfo::NumberText() const
{
    return Number ? QStringLiteral("AS%1").arg(Number) : QString();
}

std::unique_ptr<TAsnDatabase> TAsnDatabase::Create(const QString &FileName, QString *Error)
{
    auto Reader = std::make_unique<TAsnDatabase>();
    if (!Reader->Open(FileName, Error))
        return nullptr;
    return Reader;
}

void TAsnDatabase::Close()
{
    File.Close();
    FFileName.clear();
}

bool TAsnDatabase::Open(const QString &FileName, QString *Error)
{
    Close();
    const auto Fail = [&](const QString &Why) {
        if (Error)
            *Error = OpenError(FileName, Why);
        Close();
        return false;
    };
    if (QString Why; !File.Open(FileName, &Why))
        return Fail(Why);
    FFileName = FileName;
    const QString Type = File.DatabaseType();
    if (Type.isEmpty())
        return Fail(QStringLiteral("its metadata names no database type"));
    // "GeoLite2-ASN", "DBIP-ASN-Lite", "asn ipv4"; a country database built
    // from ASN data ("...-asn-country") is still a country database.
    if (Type.contains(QLatin1String("country"), Qt::CaseInsensitive))
        return Fail(QStringLiteral("it is a \"%1\" database, not a network (ASN) database (it holds "
                                   "country data: choose it as the country database)")
                        .arg(Type.left(80)));
    if (!Type.contains(QLatin1String("asn"), Qt::CaseInsensitive))
        return Fail(QStringLiteral("it is a \"%1\" database, not a network (ASN) database").arg(Type.left(80)));
    quint32 First = 0;
    if (!File.FirstRecord(First))
        return Fail(QStringLiteral("it holds no networks"));
    TAsnInfo Info;
    if (!ReadRecord(File.Data(), First, Info))
        return Fail(QStringLiteral("its records hold no autonomous system number"));
    return true;
}

bool TAsnDatabase::ReadRecord(const TMmdbData &Data, quint32 Offset, TAsnInfo &Info)
{
    TMmdbData::TValue Map;
    if (!Data.Decode(Offset, Map) || Map.Type != TMmdbData::mtMap)
        return false;
    TMmdbData::TValue Value;
    quint64 Number = 0;
    if (!Data.FindIn(Map, "autonomous_system_number", Value) || !Data.UnsignedInt(Value, Number) ||
        Number == 0 || Number > 0xFFFFFFFFu)
        return false;
    Info.Number = quint32(Number);
    Info.Organisation.clear();
    const char *Text = nullptr;
    quint32 Size = 0;
    if (Data.FindIn(Map, "autonomous_system_organization", Value) && Data.Text(Value, Text, Size))
        Info.Organisation = QString::fromUtf8(Text, qsizetype(Size));
    return true;
}

TGeoIPResult TAsnDatabase::InfoOf(TGeoIPResult Found, quint32 Offset, TAsnInfo &Info) const
{
    if (Found != grFound)
        return Found;
    return ReadRecord(File.Data(), Offset, Info) ? grFound : grNoCountry;
}

TGeoIPResult TAsnDatabase::Lookup(const QString &Text, TAsnInfo &Info) const
{
    quint32 Offset = 0;
    const TGeoIPResult Found = File.FindText(Text, Offset);
    return InfoOf(Found, Offset, Info);
}

TGeoIPResult TAsnDatabase::LookupNumber(quint32 Number, TAsnInfo &Info) const
{
    quint32 Offset = 0;
    const TGeoIPResult Found = File.FindNumber(Number, Offset);
    return InfoOf(Found, Offset, Info);
}

TGeoIPResult TAsnDatabase::LookupIPv6(const quint8 *Bytes, TAsnInfo &Info) const
{
    quint32 Offset = 0;
    const TGeoIPResult Found = File.FindIPv6(Bytes, Offset);
    return InfoOf(Found, Offset, Info);
}

TMmdbData::TBound TAsnDatabase::RecordBound(const QString &Text) const
{
    quint32 Offset = 0;
    if (File.FindText(Text, Offset) != grFound)
        return TMmdbData::mbWithin;
    return File.Data().Bound(Offset);
}

TAsnDatabaseFound FindAsnDatabase(const QString &Chosen, const QString &Dir)
{
    TAsnDatabaseFound Found;
    QStringList Candidates;
    if (!Chosen.isEmpty())
        Candidates << Chosen;
    Candidates << Dir + QLatin1String("asn.mmdb");
    for (const QString &FileName : std::as_const(Candidates)) {
        if (!QFileInfo::exists(FileName)) {
            if (FileName == Chosen)
                Found.Refused << OpenError(FileName, QStringLiteral("it does not exist"));
            continue;
        }
        QString Error;
        Found.Database = TAsnDatabase::Create(FileName, &Error);
        if (Found.Database) {
            const QString Date = Found.Database->BuildDate();
            Found.Message = Date.isEmpty()
                                ? QStringLiteral("Network database: %1").arg(FileName)
                                : QStringLiteral("Network database: %1 (built %2)").arg(FileName, Date);
            return Found;
        }
        Found.Refused << Error;
    }
    Found.Message = QStringLiteral("No network database found (tried %1)").arg(Candidates.join(QLatin1String(", ")));
    return Found;
}
