#include "core/filters/GeoIP.h"

#include "platform/Files.h"

#include <QCoreApplication>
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
// regions, 244 to 246 are the special codes. The names are translated where
// the window shows them; files and the command line keep them in English.
constexpr std::array<TCountryEntry, TGeoIP::CountryCount> Countries = {{
    {"--", QT_TRANSLATE_NOOP("TGeoIP", "N/A")},
    {"AP", QT_TRANSLATE_NOOP("TGeoIP", "Asia/Pacific Region")},
    {"EU", QT_TRANSLATE_NOOP("TGeoIP", "Europe")},
    {"AD", QT_TRANSLATE_NOOP("TGeoIP", "Andorra")},
    {"AE", QT_TRANSLATE_NOOP("TGeoIP", "United Arab Emirates")},
    {"AF", QT_TRANSLATE_NOOP("TGeoIP", "Afghanistan")},
    {"AG", QT_TRANSLATE_NOOP("TGeoIP", "Antigua and Barbuda")},
    {"AI", QT_TRANSLATE_NOOP("TGeoIP", "Anguilla")},
    {"AL", QT_TRANSLATE_NOOP("TGeoIP", "Albania")},
    {"AM", QT_TRANSLATE_NOOP("TGeoIP", "Armenia")},
    {"AN", QT_TRANSLATE_NOOP("TGeoIP", "Netherlands Antilles")},
    {"AO", QT_TRANSLATE_NOOP("TGeoIP", "Angola")},
    {"AQ", QT_TRANSLATE_NOOP("TGeoIP", "Antarctica")},
    {"AR", QT_TRANSLATE_NOOP("TGeoIP", "Argentina")},
    {"AS", QT_TRANSLATE_NOOP("TGeoIP", "American Samoa")},
    {"AT", QT_TRANSLATE_NOOP("TGeoIP", "Austria")},
    {"AU", QT_TRANSLATE_NOOP("TGeoIP", "Australia")},
    {"AW", QT_TRANSLATE_NOOP("TGeoIP", "Aruba")},
    {"AZ", QT_TRANSLATE_NOOP("TGeoIP", "Azerbaijan")},
    {"BA", QT_TRANSLATE_NOOP("TGeoIP", "Bosnia and Herzegovina")},
    {"BB", QT_TRANSLATE_NOOP("TGeoIP", "Barbados")},
    {"BD", QT_TRANSLATE_NOOP("TGeoIP", "Bangladesh")},
    {"BE", QT_TRANSLATE_NOOP("TGeoIP", "Belgium")},
    {"BF", QT_TRANSLATE_NOOP("TGeoIP", "Burkina Faso")},
    {"BG", QT_TRANSLATE_NOOP("TGeoIP", "Bulgaria")},
    {"BH", QT_TRANSLATE_NOOP("TGeoIP", "Bahrain")},
    {"BI", QT_TRANSLATE_NOOP("TGeoIP", "Burundi")},
    {"BJ", QT_TRANSLATE_NOOP("TGeoIP", "Benin")},
    {"BM", QT_TRANSLATE_NOOP("TGeoIP", "Bermuda")},
    {"BN", QT_TRANSLATE_NOOP("TGeoIP", "Brunei Darussalam")},
    {"BO", QT_TRANSLATE_NOOP("TGeoIP", "Bolivia")},
    {"BR", QT_TRANSLATE_NOOP("TGeoIP", "Brazil")},
    {"BS", QT_TRANSLATE_NOOP("TGeoIP", "Bahamas")},
    {"BT", QT_TRANSLATE_NOOP("TGeoIP", "Bhutan")},
    {"BV", QT_TRANSLATE_NOOP("TGeoIP", "Bouvet Island")},
    {"BW", QT_TRANSLATE_NOOP("TGeoIP", "Botswana")},
    {"BY", QT_TRANSLATE_NOOP("TGeoIP", "Belarus")},
    {"BZ", QT_TRANSLATE_NOOP("TGeoIP", "Belize")},
    {"CA", QT_TRANSLATE_NOOP("TGeoIP", "Canada")},
    {"CC", QT_TRANSLATE_NOOP("TGeoIP", "Cocos (Keeling) Islands")},
    {"CD", QT_TRANSLATE_NOOP("TGeoIP", "Congo, The Democratic Republic of the")},
    {"CF", QT_TRANSLATE_NOOP("TGeoIP", "Central African Republic")},
    {"CG", QT_TRANSLATE_NOOP("TGeoIP", "Congo")},
    {"CH", QT_TRANSLATE_NOOP("TGeoIP", "Switzerland")},
    {"CI", QT_TRANSLATE_NOOP("TGeoIP", "Cote d'Ivoire")},
    {"CK", QT_TRANSLATE_NOOP("TGeoIP", "Cook Islands")},
    {"CL", QT_TRANSLATE_NOOP("TGeoIP", "Chile")},
    {"CM", QT_TRANSLATE_NOOP("TGeoIP", "Cameroon")},
    {"CN", QT_TRANSLATE_NOOP("TGeoIP", "China")},
    {"CO", QT_TRANSLATE_NOOP("TGeoIP", "Colombia")},
    {"CR", QT_TRANSLATE_NOOP("TGeoIP", "Costa Rica")},
    {"CU", QT_TRANSLATE_NOOP("TGeoIP", "Cuba")},
    {"CV", QT_TRANSLATE_NOOP("TGeoIP", "Cape Verde")},
    {"CX", QT_TRANSLATE_NOOP("TGeoIP", "Christmas Island")},
    {"CY", QT_TRANSLATE_NOOP("TGeoIP", "Cyprus")},
    {"CZ", QT_TRANSLATE_NOOP("TGeoIP", "Czech Republic")},
    {"DE", QT_TRANSLATE_NOOP("TGeoIP", "Germany")},
    {"DJ", QT_TRANSLATE_NOOP("TGeoIP", "Djibouti")},
    {"DK", QT_TRANSLATE_NOOP("TGeoIP", "Denmark")},
    {"DM", QT_TRANSLATE_NOOP("TGeoIP", "Dominica")},
    {"DO", QT_TRANSLATE_NOOP("TGeoIP", "Dominican Republic")},
    {"DZ", QT_TRANSLATE_NOOP("TGeoIP", "Algeria")},
    {"EC", QT_TRANSLATE_NOOP("TGeoIP", "Ecuador")},
    {"EE", QT_TRANSLATE_NOOP("TGeoIP", "Estonia")},
    {"EG", QT_TRANSLATE_NOOP("TGeoIP", "Egypt")},
    {"EH", QT_TRANSLATE_NOOP("TGeoIP", "Western Sahara")},
    {"ER", QT_TRANSLATE_NOOP("TGeoIP", "Eritrea")},
    {"ES", QT_TRANSLATE_NOOP("TGeoIP", "Spain")},
    {"ET", QT_TRANSLATE_NOOP("TGeoIP", "Ethiopia")},
    {"FI", QT_TRANSLATE_NOOP("TGeoIP", "Finland")},
    {"FJ", QT_TRANSLATE_NOOP("TGeoIP", "Fiji")},
    {"FK", QT_TRANSLATE_NOOP("TGeoIP", "Falkland Islands (Malvinas)")},
    {"FM", QT_TRANSLATE_NOOP("TGeoIP", "Micronesia, Federated States of")},
    {"FO", QT_TRANSLATE_NOOP("TGeoIP", "Faroe Islands")},
    {"FR", QT_TRANSLATE_NOOP("TGeoIP", "France")},
    {"FX", QT_TRANSLATE_NOOP("TGeoIP", "France, Metropolitan")},
    {"GA", QT_TRANSLATE_NOOP("TGeoIP", "Gabon")},
    {"GB", QT_TRANSLATE_NOOP("TGeoIP", "United Kingdom")},
    {"GD", QT_TRANSLATE_NOOP("TGeoIP", "Grenada")},
    {"GE", QT_TRANSLATE_NOOP("TGeoIP", "Georgia")},
    {"GF", QT_TRANSLATE_NOOP("TGeoIP", "French Guiana")},
    {"GH", QT_TRANSLATE_NOOP("TGeoIP", "Ghana")},
    {"GI", QT_TRANSLATE_NOOP("TGeoIP", "Gibraltar")},
    {"GL", QT_TRANSLATE_NOOP("TGeoIP", "Greenland")},
    {"GM", QT_TRANSLATE_NOOP("TGeoIP", "Gambia")},
    {"GN", QT_TRANSLATE_NOOP("TGeoIP", "Guinea")},
    {"GP", QT_TRANSLATE_NOOP("TGeoIP", "Guadeloupe")},
    {"GQ", QT_TRANSLATE_NOOP("TGeoIP", "Equatorial Guinea")},
    {"GR", QT_TRANSLATE_NOOP("TGeoIP", "Greece")},
    {"GS", QT_TRANSLATE_NOOP("TGeoIP", "South Georgia and the South Sandwich Islands")},
    {"GT", QT_TRANSLATE_NOOP("TGeoIP", "Guatemala")},
    {"GU", QT_TRANSLATE_NOOP("TGeoIP", "Guam")},
    {"GW", QT_TRANSLATE_NOOP("TGeoIP", "Guinea-Bissau")},
    {"GY", QT_TRANSLATE_NOOP("TGeoIP", "Guyana")},
    {"HK", QT_TRANSLATE_NOOP("TGeoIP", "Hong Kong")},
    {"HM", QT_TRANSLATE_NOOP("TGeoIP", "Heard Island and McDonald Islands")},
    {"HN", QT_TRANSLATE_NOOP("TGeoIP", "Honduras")},
    {"HR", QT_TRANSLATE_NOOP("TGeoIP", "Croatia")},
    {"HT", QT_TRANSLATE_NOOP("TGeoIP", "Haiti")},
    {"HU", QT_TRANSLATE_NOOP("TGeoIP", "Hungary")},
    {"ID", QT_TRANSLATE_NOOP("TGeoIP", "Indonesia")},
    {"IE", QT_TRANSLATE_NOOP("TGeoIP", "Ireland")},
    {"IL", QT_TRANSLATE_NOOP("TGeoIP", "Israel")},
    {"IN", QT_TRANSLATE_NOOP("TGeoIP", "India")},
    {"IO", QT_TRANSLATE_NOOP("TGeoIP", "British Indian Ocean Territory")},
    {"IQ", QT_TRANSLATE_NOOP("TGeoIP", "Iraq")},
    {"IR", QT_TRANSLATE_NOOP("TGeoIP", "Iran, Islamic Republic of")},
    {"IS", QT_TRANSLATE_NOOP("TGeoIP", "Iceland")},
    {"IT", QT_TRANSLATE_NOOP("TGeoIP", "Italy")},
    {"JM", QT_TRANSLATE_NOOP("TGeoIP", "Jamaica")},
    {"JO", QT_TRANSLATE_NOOP("TGeoIP", "Jordan")},
    {"JP", QT_TRANSLATE_NOOP("TGeoIP", "Japan")},
    {"KE", QT_TRANSLATE_NOOP("TGeoIP", "Kenya")},
    {"KG", QT_TRANSLATE_NOOP("TGeoIP", "Kyrgyzstan")},
    {"KH", QT_TRANSLATE_NOOP("TGeoIP", "Cambodia")},
    {"KI", QT_TRANSLATE_NOOP("TGeoIP", "Kiribati")},
    {"KM", QT_TRANSLATE_NOOP("TGeoIP", "Comoros")},
    {"KN", QT_TRANSLATE_NOOP("TGeoIP", "Saint Kitts and Nevis")},
    {"KP", QT_TRANSLATE_NOOP("TGeoIP", "Korea, Democratic People's Republic of")},
    {"KR", QT_TRANSLATE_NOOP("TGeoIP", "Korea, Republic of")},
    {"KW", QT_TRANSLATE_NOOP("TGeoIP", "Kuwait")},
    {"KY", QT_TRANSLATE_NOOP("TGeoIP", "Cayman Islands")},
    {"KZ", QT_TRANSLATE_NOOP("TGeoIP", "Kazakhstan")},
    {"LA", QT_TRANSLATE_NOOP("TGeoIP", "Lao People's Democratic Republic")},
    {"LB", QT_TRANSLATE_NOOP("TGeoIP", "Lebanon")},
    {"LC", QT_TRANSLATE_NOOP("TGeoIP", "Saint Lucia")},
    {"LI", QT_TRANSLATE_NOOP("TGeoIP", "Liechtenstein")},
    {"LK", QT_TRANSLATE_NOOP("TGeoIP", "Sri Lanka")},
    {"LR", QT_TRANSLATE_NOOP("TGeoIP", "Liberia")},
    {"LS", QT_TRANSLATE_NOOP("TGeoIP", "Lesotho")},
    {"LT", QT_TRANSLATE_NOOP("TGeoIP", "Lithuania")},
    {"LU", QT_TRANSLATE_NOOP("TGeoIP", "Luxembourg")},
    {"LV", QT_TRANSLATE_NOOP("TGeoIP", "Latvia")},
    {"LY", QT_TRANSLATE_NOOP("TGeoIP", "Libyan Arab Jamahiriya")},
    {"MA", QT_TRANSLATE_NOOP("TGeoIP", "Morocco")},
    {"MC", QT_TRANSLATE_NOOP("TGeoIP", "Monaco")},
    {"MD", QT_TRANSLATE_NOOP("TGeoIP", "Moldova, Republic of")},
    {"MG", QT_TRANSLATE_NOOP("TGeoIP", "Madagascar")},
    {"MH", QT_TRANSLATE_NOOP("TGeoIP", "Marshall Islands")},
    {"MK", QT_TRANSLATE_NOOP("TGeoIP", "Macedonia")},
    {"ML", QT_TRANSLATE_NOOP("TGeoIP", "Mali")},
    {"MM", QT_TRANSLATE_NOOP("TGeoIP", "Myanmar")},
    {"MN", QT_TRANSLATE_NOOP("TGeoIP", "Mongolia")},
    {"MO", QT_TRANSLATE_NOOP("TGeoIP", "Macao")},
    {"MP", QT_TRANSLATE_NOOP("TGeoIP", "Northern Mariana Islands")},
    {"MQ", QT_TRANSLATE_NOOP("TGeoIP", "Martinique")},
    {"MR", QT_TRANSLATE_NOOP("TGeoIP", "Mauritania")},
    {"MS", QT_TRANSLATE_NOOP("TGeoIP", "Montserrat")},
    {"MT", QT_TRANSLATE_NOOP("TGeoIP", "Malta")},
    {"MU", QT_TRANSLATE_NOOP("TGeoIP", "Mauritius")},
    {"MV", QT_TRANSLATE_NOOP("TGeoIP", "Maldives")},
    {"MW", QT_TRANSLATE_NOOP("TGeoIP", "Malawi")},
    {"MX", QT_TRANSLATE_NOOP("TGeoIP", "Mexico")},
    {"MY", QT_TRANSLATE_NOOP("TGeoIP", "Malaysia")},
    {"MZ", QT_TRANSLATE_NOOP("TGeoIP", "Mozambique")},
    {"NA", QT_TRANSLATE_NOOP("TGeoIP", "Namibia")},
    {"NC", QT_TRANSLATE_NOOP("TGeoIP", "New Caledonia")},
    {"NE", QT_TRANSLATE_NOOP("TGeoIP", "Niger")},
    {"NF", QT_TRANSLATE_NOOP("TGeoIP", "Norfolk Island")},
    {"NG", QT_TRANSLATE_NOOP("TGeoIP", "Nigeria")},
    {"NI", QT_TRANSLATE_NOOP("TGeoIP", "Nicaragua")},
    {"NL", QT_TRANSLATE_NOOP("TGeoIP", "Netherlands")},
    {"NO", QT_TRANSLATE_NOOP("TGeoIP", "Norway")},
    {"NP", QT_TRANSLATE_NOOP("TGeoIP", "Nepal")},
    {"NR", QT_TRANSLATE_NOOP("TGeoIP", "Nauru")},
    {"NU", QT_TRANSLATE_NOOP("TGeoIP", "Niue")},
    {"NZ", QT_TRANSLATE_NOOP("TGeoIP", "New Zealand")},
    {"OM", QT_TRANSLATE_NOOP("TGeoIP", "Oman")},
    {"PA", QT_TRANSLATE_NOOP("TGeoIP", "Panama")},
    {"PE", QT_TRANSLATE_NOOP("TGeoIP", "Peru")},
    {"PF", QT_TRANSLATE_NOOP("TGeoIP", "French Polynesia")},
    {"PG", QT_TRANSLATE_NOOP("TGeoIP", "Papua New Guinea")},
    {"PH", QT_TRANSLATE_NOOP("TGeoIP", "Philippines")},
    {"PK", QT_TRANSLATE_NOOP("TGeoIP", "Pakistan")},
    {"PL", QT_TRANSLATE_NOOP("TGeoIP", "Poland")},
    {"PM", QT_TRANSLATE_NOOP("TGeoIP", "Saint Pierre and Miquelon")},
    {"PN", QT_TRANSLATE_NOOP("TGeoIP", "Pitcairn")},
    {"PR", QT_TRANSLATE_NOOP("TGeoIP", "Puerto Rico")},
    {"PS", QT_TRANSLATE_NOOP("TGeoIP", "Palestinian Territory, Occupied")},
    {"PT", QT_TRANSLATE_NOOP("TGeoIP", "Portugal")},
    {"PW", QT_TRANSLATE_NOOP("TGeoIP", "Palau")},
    {"PY", QT_TRANSLATE_NOOP("TGeoIP", "Paraguay")},
    {"QA", QT_TRANSLATE_NOOP("TGeoIP", "Qatar")},
    {"RE", QT_TRANSLATE_NOOP("TGeoIP", "Reunion")},
    {"RO", QT_TRANSLATE_NOOP("TGeoIP", "Romania")},
    {"RU", QT_TRANSLATE_NOOP("TGeoIP", "Russian Federation")},
    {"RW", QT_TRANSLATE_NOOP("TGeoIP", "Rwanda")},
    {"SA", QT_TRANSLATE_NOOP("TGeoIP", "Saudi Arabia")},
    {"SB", QT_TRANSLATE_NOOP("TGeoIP", "Solomon Islands")},
    {"SC", QT_TRANSLATE_NOOP("TGeoIP", "Seychelles")},
    {"SD", QT_TRANSLATE_NOOP("TGeoIP", "Sudan")},
    {"SE", QT_TRANSLATE_NOOP("TGeoIP", "Sweden")},
    {"SG", QT_TRANSLATE_NOOP("TGeoIP", "Singapore")},
    {"SH", QT_TRANSLATE_NOOP("TGeoIP", "Saint Helena")},
    {"SI", QT_TRANSLATE_NOOP("TGeoIP", "Slovenia")},
    {"SJ", QT_TRANSLATE_NOOP("TGeoIP", "Svalbard and Jan Mayen")},
    {"SK", QT_TRANSLATE_NOOP("TGeoIP", "Slovakia")},
    {"SL", QT_TRANSLATE_NOOP("TGeoIP", "Sierra Leone")},
    {"SM", QT_TRANSLATE_NOOP("TGeoIP", "San Marino")},
    {"SN", QT_TRANSLATE_NOOP("TGeoIP", "Senegal")},
    {"SO", QT_TRANSLATE_NOOP("TGeoIP", "Somalia")},
    {"SR", QT_TRANSLATE_NOOP("TGeoIP", "Suriname")},
    {"ST", QT_TRANSLATE_NOOP("TGeoIP", "Sao Tome and Principe")},
    {"SV", QT_TRANSLATE_NOOP("TGeoIP", "El Salvador")},
    {"SY", QT_TRANSLATE_NOOP("TGeoIP", "Syrian Arab Republic")},
    {"SZ", QT_TRANSLATE_NOOP("TGeoIP", "Swaziland")},
    {"TC", QT_TRANSLATE_NOOP("TGeoIP", "Turks and Caicos Islands")},
    {"TD", QT_TRANSLATE_NOOP("TGeoIP", "Chad")},
    {"TF", QT_TRANSLATE_NOOP("TGeoIP", "French Southern Territories")},
    {"TG", QT_TRANSLATE_NOOP("TGeoIP", "Togo")},
    {"TH", QT_TRANSLATE_NOOP("TGeoIP", "Thailand")},
    {"TJ", QT_TRANSLATE_NOOP("TGeoIP", "Tajikistan")},
    {"TK", QT_TRANSLATE_NOOP("TGeoIP", "Tokelau")},
    {"TM", QT_TRANSLATE_NOOP("TGeoIP", "Turkmenistan")},
    {"TN", QT_TRANSLATE_NOOP("TGeoIP", "Tunisia")},
    {"TO", QT_TRANSLATE_NOOP("TGeoIP", "Tonga")},
    {"TP", QT_TRANSLATE_NOOP("TGeoIP", "East Timor")},
    {"TR", QT_TRANSLATE_NOOP("TGeoIP", "Turkey")},
    {"TT", QT_TRANSLATE_NOOP("TGeoIP", "Trinidad and Tobago")},
    {"TV", QT_TRANSLATE_NOOP("TGeoIP", "Tuvalu")},
    {"TW", QT_TRANSLATE_NOOP("TGeoIP", "Taiwan")},
    {"TZ", QT_TRANSLATE_NOOP("TGeoIP", "Tanzania, United Republic of")},
    {"UA", QT_TRANSLATE_NOOP("TGeoIP", "Ukraine")},
    {"UG", QT_TRANSLATE_NOOP("TGeoIP", "Uganda")},
    {"UM", QT_TRANSLATE_NOOP("TGeoIP", "United States Minor Outlying Islands")},
    {"US", QT_TRANSLATE_NOOP("TGeoIP", "United States")},
    {"UY", QT_TRANSLATE_NOOP("TGeoIP", "Uruguay")},
    {"UZ", QT_TRANSLATE_NOOP("TGeoIP", "Uzbekistan")},
    {"VA", QT_TRANSLATE_NOOP("TGeoIP", "Holy See (Vatican City State)")},
    {"VC", QT_TRANSLATE_NOOP("TGeoIP", "Saint Vincent and the Grenadines")},
    {"VE", QT_TRANSLATE_NOOP("TGeoIP", "Venezuela")},
    {"VG", QT_TRANSLATE_NOOP("TGeoIP", "Virgin Islands, British")},
    {"VI", QT_TRANSLATE_NOOP("TGeoIP", "Virgin Islands, U.S.")},
    {"VN", QT_TRANSLATE_NOOP("TGeoIP", "Vietnam")},
    {"VU", QT_TRANSLATE_NOOP("TGeoIP", "Vanuatu")},
    {"WF", QT_TRANSLATE_NOOP("TGeoIP", "Wallis and Futuna")},
    {"WS", QT_TRANSLATE_NOOP("TGeoIP", "Samoa")},
    {"YE", QT_TRANSLATE_NOOP("TGeoIP", "Yemen")},
    {"YT", QT_TRANSLATE_NOOP("TGeoIP", "Mayotte")},
    {"YU", QT_TRANSLATE_NOOP("TGeoIP", "Yugoslavia")},
    {"ZA", QT_TRANSLATE_NOOP("TGeoIP", "South Africa")},
    {"ZM", QT_TRANSLATE_NOOP("TGeoIP", "Zambia")},
    {"ZR", QT_TRANSLATE_NOOP("TGeoIP", "Zaire")},
    {"ZW", QT_TRANSLATE_NOOP("TGeoIP", "Zimbabwe")},
    {"A1", QT_TRANSLATE_NOOP("TGeoIP", "Anonymous Proxy")},
    {"A2", QT_TRANSLATE_NOOP("TGeoIP", "Satellite Provider")},
    {"O1", QT_TRANSLATE_NOOP("TGeoIP", "Other")},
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
