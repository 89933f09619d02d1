#include "core/filters/CountryDatabase.h"

#include "core/filters/MaxMindDB.h"
#include "platform/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QStringList &SystemDirsOverride()
{
    static QStringList Dirs;
    return Dirs;
}

// The metadata marker of the MaxMind DB format; the metadata follows it
// within the last 128 KiB of the file.
constexpr QByteArrayView MetadataMarker("\xAB\xCD\xEFMaxMind.com");
constexpr qint64 MetadataMaxSize = 128 * 1024;

// The legacy format keeps an info text ("GEO-106FREE 20191217 Build 1 ...")
// after three zero bytes near its end.
QString LegacyBuildDate(const QString &FileName)
{
    QFile File(FileName);
    if (QString Why; !CheckRegularFile(FileName, &Why) || !File.open(QIODevice::ReadOnly))
        return QString();
    const qint64 Size = File.size();
    const qint64 Tail = qMin<qint64>(Size, 200);
    if (!File.seek(Size - Tail))
        return QString();
    const QByteArray End = File.read(Tail);
    const qsizetype Zeros = End.lastIndexOf(QByteArrayView("\0\0\0", 3));
    if (Zeros < 0)
        return QString();
    static const QRegularExpression Date(QStringLiteral("\\b(\\d{4})(\\d{2})(\\d{2})\\b"));
    const QRegularExpressionMatch Match = Date.match(QString::fromLatin1(End.mid(Zeros + 3)));
    if (!Match.hasMatch())
        return QString();
    return Match.captured(1) + u'-' + Match.captured(2) + u'-' + Match.captured(3);
}

} // namespace

QStringList SystemCountryDirs()
{
    const QStringList &Override = SystemDirsOverride();
    if (!Override.isEmpty())
        return Override;
    // Debian's packages and the usual updaters put them here.
    return {QStringLiteral("/var/lib/GeoIP"), QStringLiteral("/usr/share/GeoIP"),
            QStringLiteral("/usr/local/share/GeoIP")};
}

void SetSystemCountryDirs(const QStringList &Dirs)
{
    SystemDirsOverride() = Dirs;
}

QStringList CountryDatabaseCandidates(const QString &Chosen, const QString &Dir)
{
    QStringList Files;
    if (!Chosen.isEmpty())
        Files << Chosen;
    Files << Dir + QLatin1String("country.mmdb") << Dir + QLatin1String("geoip.dat");
    for (const QString &System : SystemCountryDirs()) {
        // Country databases by name first, so that a folder that also holds
        // city or ASN files offers its country one before them.
        QStringList Names = QDir(System).entryList({QStringLiteral("*.mmdb")}, QDir::Files | QDir::Readable,
                                                   QDir::Name);
        std::stable_partition(Names.begin(), Names.end(), [](const QString &Name) {
            return Name.contains(QLatin1String("country"), Qt::CaseInsensitive);
        });
        for (const QString &Name : std::as_const(Names))
            Files << QDir(System).filePath(Name);
    }
    Files << TGeoIP::SystemFile();
    return Files;
}

bool IsMaxMindDBFile(const QString &FileName)
{
    if (FileName.endsWith(QLatin1String(".mmdb"), Qt::CaseInsensitive))
        return true;
    QString Why;
    if (!CheckRegularFile(FileName, &Why))
        return false;
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return false;
    const qint64 Tail = qMin(File.size(), MetadataMaxSize);
    if (!File.seek(File.size() - Tail))
        return false;
    return File.read(Tail).contains(MetadataMarker);
}

std::unique_ptr<TCountryDatabase> OpenCountryDatabase(const QString &FileName, QString *Error)
{
    if (IsMaxMindDBFile(FileName))
        return TMaxMindDB::Create(FileName, Error);
    std::unique_ptr<TGeoIP> Legacy = TGeoIP::Create(FileName, Error);
    if (Legacy && Legacy->DatabaseType() != 1 && Legacy->DatabaseType() != 8) {
        if (Error)
            *Error = QStringLiteral("Cannot open the country database %1: it is a legacy "
                                    "database of edition %2, not a country database")
                         .arg(FileName)
                         .arg(Legacy->DatabaseType());
        return nullptr;
    }
    return Legacy;
}

QString CountryDatabaseBuildDate(const TCountryDatabase &Database)
{
    QString Date = Database.BuildDate();
    if (Date.isEmpty())
        Date = LegacyBuildDate(Database.FileName());
    if (Date.isEmpty()) {
        const QDateTime Modified = QFileInfo(Database.FileName()).lastModified().toUTC();
        if (Modified.isValid())
            Date = Modified.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return Date;
}

QString CountryDatabaseName(const TCountryDatabase &Database)
{
    // The name the data gives itself, so that a credit names what is in use.
    if (const auto *Mmdb = dynamic_cast<const TMaxMindDB *>(&Database);
        Mmdb && !Mmdb->DatabaseType().isEmpty())
        return Mmdb->DatabaseType();
    if (dynamic_cast<const TGeoIP *>(&Database))
        return QStringLiteral("GeoIP legacy country");
    return QFileInfo(Database.FileName()).fileName();
}

TCountryDatabaseFound FindCountryDatabase(const QString &Chosen, const QString &Dir)
{
    TCountryDatabaseFound Found;
    const QStringList Candidates = CountryDatabaseCandidates(Chosen, Dir);
    for (const QString &FileName : Candidates) {
        if (!QFileInfo::exists(FileName)) {
            if (FileName == Chosen)
                Found.Refused << QStringLiteral("Cannot open the country database %1: it does not exist")
                                     .arg(FileName);
            continue;
        }
        QString Error;
        Found.Database = OpenCountryDatabase(FileName, &Error);
        if (Found.Database) {
            const QString Date = CountryDatabaseBuildDate(*Found.Database);
            Found.Message = Date.isEmpty()
                                ? QStringLiteral("Country database: %1").arg(FileName)
                                : QStringLiteral("Country database: %1 (built %2)").arg(FileName, Date);
            return Found;
        }
        Found.Refused << Error;
    }
    Found.Message = QStringLiteral("No country database found (tried %1)")
                        .arg(QStringList(Candidates.begin(), Candidates.end()).join(QLatin1String(", ")));
    return Found;
}
