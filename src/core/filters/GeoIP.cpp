#include "core/filters/GeoIP.h"

#include "platform/Files.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

struct TCountryEntry
{
    const char *Code;
    const char *Name;
};

// Indexed by the country index of the database: 0 is no country, 1 and 2 are
// regions, 244 to 246 are the special codes.
constexpr std::array<TCountryEntry, TGeoIP::CountryCount> Countries = {{
    {"--", "N/A"},
    {"AP", "Asia/Pacific Region"},
    {"EU", "Europe"},
    {"AD", "Andorra"},
    {"AE", "United Arab Emirates"},
    {"AF", "Afghanistan"},
    {"AG", "Antigua and Barbuda"},
    {"AI", "Anguilla"},
    {"AL", "Albania"},
    {"AM", "Armenia"},
    {"AN", "Netherlands Antilles"},
    {"AO", "Angola"},
    {"AQ", "Antarctica"},
    {"AR", "Argentina"},
    {"AS", "American Samoa"},
    {"AT", "Austria"},
    {"AU", "Australia"},
    {"AW", "Aruba"},
    {"AZ", "Azerbaijan"},
    {"BA", "Bosnia and Herzegovina"},
    {"BB", "Barbados"},
    {"BD", "Bangladesh"},
    {"BE", "Belgium"},
    {"BF", "Burkina Faso"},
    {"BG", "Bulgaria"},
    {"BH", "Bahrain"},
    {"BI", "Burundi"},
    {"BJ", "Benin"},
    {"BM", "Bermuda"},
    {"BN", "Brunei Darussalam"},
    {"BO", "Bolivia"},
    {"BR", "Brazil"},
    {"BS", "Bahamas"},
    {"BT", "Bhutan"},
    {"BV", "Bouvet Island"},
    {"BW", "Botswana"},
    {"BY", "Belarus"},
    {"BZ", "Belize"},
    {"CA", "Canada"},
    {"CC", "Cocos (Keeling) Islands"},
    {"CD", "Congo, The Democratic Republic of the"},
    {"CF", "Central African Republic"},
    {"CG", "Congo"},
    {"CH", "Switzerland"},
    {"CI", "Cote d'Ivoire"},
    {"CK", "Cook Islands"},
    {"CL", "Chile"},
    {"CM", "Cameroon"},
    {"CN", "China"},
    {"CO", "Colombia"},
    {"CR", "Costa Rica"},
    {"CU", "Cuba"},
    {"CV", "Cape Verde"},
    {"CX", "Christmas Island"},
    {"CY", "Cyprus"},
    {"CZ", "Czech Republic"},
    {"DE", "Germany"},
    {"DJ", "Djibouti"},
    {"DK", "Denmark"},
    {"DM", "Dominica"},
    {"DO", "Dominican Republic"},
    {"DZ", "Algeria"},
    {"EC", "Ecuador"},
    {"EE", "Estonia"},
    {"EG", "Egypt"},
    {"EH", "Western Sahara"},
    {"ER", "Eritrea"},
    {"ES", "Spain"},
    {"ET", "Ethiopia"},
    {"FI", "Finland"},
    {"FJ", "Fiji"},
    {"FK", "Falkland Islands (Malvinas)"},
    {"FM", "Micronesia, Federated States of"},
    {"FO", "Faroe Islands"},
    {"FR", "France"},
    {"FX", "France, Metropolitan"},
    {"GA", "Gabon"},
    {"GB", "United Kingdom"},
    {"GD", "Grenada"},
    {"GE", "Georgia"},
    {"GF", "French Guiana"},
    {"GH", "Ghana"},
    {"GI", "Gibraltar"},
    {"GL", "Greenland"},
    {"GM", "Gambia"},
    {"GN", "Guinea"},
    {"GP", "Guadeloupe"},
    {"GQ", "Equatorial Guinea"},
    {"GR", "Greece"},
    {"GS", "South Georgia and the South Sandwich Islands"},
    {"GT", "Guatemala"},
    {"GU", "Guam"},
    {"GW", "Guinea-Bissau"},
    {"GY", "Guyana"},
    {"HK", "Hong Kong"},
    {"HM", "Heard Island and McDonald Islands"},
    {"HN", "Honduras"},
    {"HR", "Croatia"},
    {"HT", "Haiti"},
    {"HU", "Hungary"},
    {"ID", "Indonesia"},
    {"IE", "Ireland"},
    {"IL", "Israel"},
    {"IN", "India"},
    {"IO", "British Indian Ocean Territory"},
    {"IQ", "Iraq"},
    {"IR", "Iran, Islamic Republic of"},
    {"IS", "Iceland"},
    {"IT", "Italy"},
    {"JM", "Jamaica"},
    {"JO", "Jordan"},
    {"JP", "Japan"},
    {"KE", "Kenya"},
    {"KG", "Kyrgyzstan"},
    {"KH", "Cambodia"},
    {"KI", "Kiribati"},
    {"KM", "Comoros"},
    {"KN", "Saint Kitts and Nevis"},
    {"KP", "Korea, Democratic People's Republic of"},
    {"KR", "Korea, Republic of"},
    {"KW", "Kuwait"},
    {"KY", "Cayman Islands"},
    {"KZ", "Kazakhstan"},
    {"LA", "Lao People's Democratic Republic"},
    {"LB", "Lebanon"},
    {"LC", "Saint Lucia"},
    {"LI", "Liechtenstein"},
    {"LK", "Sri Lanka"},
    {"LR", "Liberia"},
    {"LS", "Lesotho"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"LV", "Latvia"},
    {"LY", "Libyan Arab Jamahiriya"},
    {"MA", "Morocco"},
    {"MC", "Monaco"},
    {"MD", "Moldova, Republic of"},
    {"MG", "Madagascar"},
    {"MH", "Marshall Islands"},
    {"MK", "Macedonia"},
    {"ML", "Mali"},
    {"MM", "Myanmar"},
    {"MN", "Mongolia"},
    {"MO", "Macao"},
    {"MP", "Northern Mariana Islands"},
    {"MQ", "Martinique"},
    {"MR", "Mauritania"},
    {"MS", "Montserrat"},
    {"MT", "Malta"},
    {"MU", "Mauritius"},
    {"MV", "Maldives"},
    {"MW", "Malawi"},
    {"MX", "Mexico"},
    {"MY", "Malaysia"},
    {"MZ", "Mozambique"},
    {"NA", "Namibia"},
    {"NC", "New Caledonia"},
    {"NE", "Niger"},
    {"NF", "Norfolk Island"},
    {"NG", "Nigeria"},
    {"NI", "Nicaragua"},
    {"NL", "Netherlands"},
    {"NO", "Norway"},
    {"NP", "Nepal"},
    {"NR", "Nauru"},
    {"NU", "Niue"},
    {"NZ", "New Zealand"},
    {"OM", "Oman"},
    {"PA", "Panama"},
    {"PE", "Peru"},
    {"PF", "French Polynesia"},
    {"PG", "Papua New Guinea"},
    {"PH", "Philippines"},
    {"PK", "Pakistan"},
    {"PL", "Poland"},
    {"PM", "Saint Pierre and Miquelon"},
    {"PN", "Pitcairn"},
    {"PR", "Puerto Rico"},
    {"PS", "Palestinian Territory, Occupied"},
    {"PT", "Portugal"},
    {"PW", "Palau"},
    {"PY", "Paraguay"},
    {"QA", "Qatar"},
    {"RE", "Reunion"},
    {"RO", "Romania"},
    {"RU", "Russian Federation"},
    {"RW", "Rwanda"},
    {"SA", "Saudi Arabia"},
    {"SB", "Solomon Islands"},
    {"SC", "Seychelles"},
    {"SD", "Sudan"},
    {"SE", "Sweden"},
    {"SG", "Singapore"},
    {"SH", "Saint Helena"},
    {"SI", "Slovenia"},
    {"SJ", "Svalbard and Jan Mayen"},
    {"SK", "Slovakia"},
    {"SL", "Sierra Leone"},
    {"SM", "San Marino"},
    {"SN", "Senegal"},
    {"SO", "Somalia"},
    {"SR", "Suriname"},
    {"ST", "Sao Tome and Principe"},
    {"SV", "El Salvador"},
    {"SY", "Syrian Arab Republic"},
    {"SZ", "Swaziland"},
    {"TC", "Turks and Caicos Islands"},
    {"TD", "Chad"},
    {"TF", "French Southern Territories"},
    {"TG", "Togo"},
    {"TH", "Thailand"},
    {"TJ", "Tajikistan"},
    {"TK", "Tokelau"},
    {"TM", "Turkmenistan"},
    {"TN", "Tunisia"},
    {"TO", "Tonga"},
    {"TP", "East Timor"},
    {"TR", "Turkey"},
    {"TT", "Trinidad and Tobago"},
    {"TV", "Tuvalu"},
    {"TW", "Taiwan"},
    {"TZ", "Tanzania, United Republic of"},
    {"UA", "Ukraine"},
    {"UG", "Uganda"},
    {"UM", "United States Minor Outlying Islands"},
    {"US", "United States"},
    {"UY", "Uruguay"},
    {"UZ", "Uzbekistan"},
    {"VA", "Holy See (Vatican City State)"},
    {"VC", "Saint Vincent and the Grenadines"},
    {"VE", "Venezuela"},
    {"VG", "Virgin Islands, British"},
    {"VI", "Virgin Islands, U.S."},
    {"VN", "Vietnam"},
    {"VU", "Vanuatu"},
    {"WF", "Wallis and Futuna"},
    {"WS", "Samoa"},
    {"YE", "Yemen"},
    {"YT", "Mayotte"},
    {"YU", "Yugoslavia"},
    {"ZA", "South Africa"},
    {"ZM", "Zambia"},
    {"ZR", "Zaire"},
    {"ZW", "Zimbabwe"},
    {"A1", "Anonymous Proxy"},
    {"A2", "Satellite Provider"},
    {"O1", "Other"},
}};

// The tables as shared strings, so that a lookup copies no text.
struct TCountryTexts
{
    std::array<QString, TGeoIP::CountryCount> Codes;
    std::array<QString, TGeoIP::CountryCount> Names;

    TCountryTexts()
    {
        for (int I = 0; I < TGeoIP::CountryCount; ++I) {
            Codes[I] = QString::fromLatin1(Countries[I].Code);
            Names[I] = QString::fromLatin1(Countries[I].Name);
        }
    }
};

const TCountryTexts &CountryTexts()
{
    static const TCountryTexts Texts;
    return Texts;
}

bool IsAsciiSpace(QChar C)
{
    const char16_t U = C.unicode();
    return U == u' ' || U == u'\t' || U == u'\n' || U == u'\v' || U == u'\f' || U == u'\r';
}

int DigitValue(QChar C, int Base)
{
    const char16_t U = C.unicode();
    int Value = -1;
    if (U >= u'0' && U <= u'9')
        Value = U - u'0';
    else if (U >= u'a' && U <= u'f')
        Value = U - u'a' + 10;
    else if (U >= u'A' && U <= u'F')
        Value = U - u'A' + 10;
    return Value < Base ? Value : -1;
}

} // namespace

QString TGeoIP::CountryCode(int Index)
{
    if (Index < 0 || Index >= CountryCount)
        return QString();
    return CountryTexts().Codes[Index];
}

QString TGeoIP::CountryName(int Index)
{
    if (Index < 0 || Index >= CountryCount)
        return QString();
    return CountryTexts().Names[Index];
}

TGeoIP::~TGeoIP()
{
    Close();
}

bool TGeoIP::Open(const QString &FileName, QString *Error, TGeoIPReadMode Mode)
{
    Close();
    Stream.setFileName(FileName);
    // A directory opens on some systems; it is no database.
    if (QFileInfo(FileName).isDir()) {
        if (Error)
            *Error = QStringLiteral("Cannot open the country database %1: it is a directory")
                         .arg(FileName);
        return false;
    }
    // A pipe would hold the open until a writer came.
    if (QString Why; !CheckRegularFile(FileName, &Why)) {
        if (Error)
            *Error = QStringLiteral("Cannot open the country database %1: %2")
                         .arg(FileName, Why);
        Stream.setFileName(QString());
        return false;
    }
    // Unbuffered: a buffer would read ahead and keep parts of the tree.
    if (!Stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (Error)
            *Error = QStringLiteral("Cannot open the country database %1: %2")
                         .arg(FileName, Stream.errorString());
        Stream.setFileName(QString());
        return false;
    }
    if (Mode == grmMapped) {
        const qint64 Size = Stream.size();
        // An empty file cannot be mapped; a file that cannot be mapped is
        // read with positioned reads instead.
        if (Size > 0) {
            Map = Stream.map(0, Size);
            if (Map)
                MapSize = quint64(Size);
        }
    }
    ReadDatabaseInfo();
    return true;
}

namespace {
QString &SystemFileOverride()
{
    static QString FileName;
    return FileName;
}
} // namespace

QString TGeoIP::SystemFile()
{
    const QString &Override = SystemFileOverride();
    return Override.isEmpty() ? QStringLiteral("/usr/share/GeoIP/GeoIP.dat") : Override;
}

void TGeoIP::SetSystemFile(const QString &FileName)
{
    SystemFileOverride() = FileName;
}

QString TGeoIP::FindFile(const QString &Dir)
{
    const QString Own = Dir + QLatin1String("geoip.dat");
    if (QFileInfo::exists(Own))
        return Own;
    const QString System = SystemFile();
    return QFileInfo::exists(System) ? System : QString();
}

std::unique_ptr<TGeoIP> TGeoIP::Create(const QString &FileName, QString *Error,
                                       TGeoIPReadMode Mode)
{
    auto Reader = std::make_unique<TGeoIP>();
    if (!Reader->Open(FileName, Error, Mode))
        return nullptr;
    return Reader;
}

void TGeoIP::Close()
{
    if (Map)
        Stream.unmap(const_cast<uchar *>(Map));
    Map = nullptr;
    MapSize = 0;
    Stream.close();
    FDatabaseType = 1;
    FSegmentStart = CountryBegin;
    FRecordLength = 3;
}

bool TGeoIP::ReadAt(quint64 Offset, uchar *Buffer, qint64 Length)
{
    if (Map) {
        if (Offset > MapSize || MapSize - Offset < quint64(Length))
            return false;
        std::memcpy(Buffer, Map + Offset, size_t(Length));
        return true;
    }
    if (!Stream.isOpen() || Offset > quint64(std::numeric_limits<off_t>::max()))
        return false;
    // One positioned read leaves the file position alone. A file that shrank
    // since it was opened gives a short read here.
    ssize_t Read;
    do
        Read = ::pread(Stream.handle(), Buffer, size_t(Length), off_t(Offset));
    while (Read < 0 && errno == EINTR);
    return Read == Length;
}

void TGeoIP::ReadDatabaseInfo()
{
    FDatabaseType = 1;
    FRecordLength = 3;
    FSegmentStart = 0;
    // The structure-info marker (three 0xFF bytes, then the type) stands
    // within the last bytes of the file; look for it from the end backwards.
    qint64 Position = qint64(Map ? MapSize : quint64(Stream.size())) - 3;
    for (int Try = 0; Try < 20; ++Try, --Position) {
        uchar Marker[3];
        if (Position < 0 || !ReadAt(quint64(Position), Marker, 3) || Marker[0] != 0xFF ||
            Marker[1] != 0xFF || Marker[2] != 0xFF)
            continue;
        uchar Type = FDatabaseType;
        ReadAt(quint64(Position) + 3, &Type, 1);
        // Databases of April 2003 and earlier wrote the type plus 105.
        if (Type >= 106)
            Type -= 105;
        FDatabaseType = Type;
        switch (Type) {
        case 7:
            FSegmentStart = 16700000;
            break;
        case 3:
            FSegmentStart = 16000000;
            break;
        case 2:
        case 4:
        case 5:
        case 6:
        case 9: {
            uchar Bytes[3];
            if (ReadAt(quint64(Position) + 4, Bytes, 3))
                FSegmentStart = quint32(Bytes[0]) | quint32(Bytes[1]) << 8 | quint32(Bytes[2]) << 16;
            if (Type == 4 || Type == 5)
                FRecordLength = 4;
            break;
        }
        default:
            break;
        }
        break;
    }
    if (FDatabaseType == 1 || FDatabaseType == 8)
        FSegmentStart = CountryBegin;
}

quint32 TGeoIP::AddressToNumber(QStringView Text)
{
    // The forms of inet_addr: a.b.c.d, a.b.c (c 16 bits), a.b (b 24 bits)
    // and a (32 bits); each part as in C, 0x hexadecimal, 0 octal, else decimal.
    const QChar *P = Text.constData();
    const QChar *const End = P + Text.size();
    quint32 Bytes[3] = {0, 0, 0};
    int ByteCount = 0;
    quint64 Value = 0;
    for (;;) {
        if (P == End || DigitValue(*P, 10) < 0)
            return 0;
        int Base = 10;
        if (*P == u'0') {
            Base = 8;
            if (End - P > 2 && (P[1] == u'x' || P[1] == u'X') && DigitValue(P[2], 16) >= 0) {
                Base = 16;
                P += 2;
            }
        }
        Value = 0;
        for (int Digit; P != End && (Digit = DigitValue(*P, Base)) >= 0; ++P)
            Value = std::min<quint64>(Value * quint64(Base) + quint64(Digit), quint64(1) << 32);
        if (Value > 0xFFFFFFFFu)
            return 0;
        if (P == End || *P != u'.')
            break;
        if (ByteCount > 2 || Value > 0xFF)
            return 0;
        Bytes[ByteCount++] = quint32(Value);
        ++P;
    }
    // An address may be followed by a blank and anything after it.
    if (P != End && !IsAsciiSpace(*P))
        return 0;
    static constexpr quint32 LastPartMax[4] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    if (Value > LastPartMax[ByteCount])
        return 0;
    quint32 Result = quint32(Value);
    for (int I = 0; I < ByteCount; ++I)
        Result |= Bytes[I] << (24 - 8 * I);
    // 255.255.255.255 is the failure value of inet_addr.
    return Result == 0xFFFFFFFFu ? 0 : Result;
}

quint32 TGeoIP::AddressToNumber(QLatin1StringView Text)
{
    // Addresses found on pages are short: widened on the stack, not in a QString.
    char16_t Wide[64];
    if (Text.size() > qsizetype(std::size(Wide)))
        return AddressToNumber(QString(Text));
    for (qsizetype I = 0; I < Text.size(); ++I)
        Wide[I] = char16_t(uchar(Text[I].toLatin1()));
    return AddressToNumber(QStringView(Wide, Text.size()));
}

TGeoIPResult TGeoIP::GetCountryCode(const QString &Text, TGeoIPCountry &Country)
{
    const quint32 Number = AddressToNumber(Text);
    if (Number == 0)
        return grNotAddress;
    return GetCountryByNumber(Number, Country);
}

TGeoIPResult TGeoIP::GetCountryByNumber(quint32 Number, TGeoIPCountry &Country)
{
    if (FDatabaseType != 1 && FDatabaseType != 8)
        return grNotCountryDatabase;
    const quint32 Leaf = SeekRecord(Number);
    // 0 from the walk, an index 0 and one beyond the tables all mean no country.
    if (Leaf <= CountryBegin || Leaf - CountryBegin >= quint32(CountryCount))
        return grNoCountry;
    const int Index = int(Leaf - CountryBegin);
    Country.Code = CountryCode(Index);
    Country.Name = CountryName(Index);
    return grFound;
}

quint32 TGeoIP::SeekRecord(quint32 Number)
{
    const qint64 NodeSize = 2 * qint64(FRecordLength);
    uchar Node[8];
    quint64 Offset = 0;
    for (int Depth = 31; Depth >= 0; --Depth) {
        // A branch outside the file ends the walk; a branch back to an earlier
        // node cannot loop, as the walk takes one step per bit.
        const quint64 Start = Offset * quint64(NodeSize);
        const uchar *Bytes = Node;
        if (Map) {
            // The mapped file is read in place: the hot path of every scan.
            if (Start > MapSize || MapSize - Start < quint64(NodeSize))
                return 0;
            Bytes = Map + Start;
        } else if (!ReadAt(Start, Node, NodeSize)) {
            return 0;
        }
        const uchar *Branch = Bytes + ((Number >> Depth) & 1u) * quint32(FRecordLength);
        quint32 Value = 0;
        for (int I = FRecordLength - 1; I >= 0; --I)
            Value = Value << 8 | Branch[I];
        if (Value >= FSegmentStart)
            return Value;
        Offset = Value;
    }
    return 0;
}
