#include "core/filters/uFilters.h"

#include "platform/AppDir.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "core/filters/GeoIP.h"

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>

QString DefaultFiltersFileName()
{
    return AppDir() + QLatin1String("filters.xml");
}

TSortedStringList::TSortedStringList()
{
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
}

qsizetype TSortedStringList::LowerBound(QStringView Value) const
{
    const auto It = std::lower_bound(Items.cbegin(), Items.cend(), Value,
                                     [this](const QString &Item, QStringView V) {
                                         return Collator.compare(Item, V) < 0;
                                     });
    return It - Items.cbegin();
}

bool TSortedStringList::Add(const QString &Value)
{
    const qsizetype Index = LowerBound(Value);
    if (Index < Items.size() && Collator.compare(Items.at(Index), Value) == 0)
        return false;
    Items.insert(Index, Value);
    return true;
}

void TSortedStringList::AddMany(const QStringList &NewValues)
{
    if (NewValues.isEmpty())
        return;
    // Present values come first, so a stable sort keeps them ahead of equal
    // new ones; inserting one by one would cost a move per value.
    QStringList All = Items + NewValues;
    const auto Less = [this](const QString &A, const QString &B) {
        return Collator.compare(A, B) < 0;
    };
    std::stable_sort(All.begin(), All.end(), Less);
    const auto Equal = [this](const QString &A, const QString &B) {
        return Collator.compare(A, B) == 0;
    };
    All.erase(std::unique(All.begin(), All.end(), Equal), All.end());
    Items = std::move(All);
}

void TSortedStringList::Clear()
{
    Items.clear();
}

qsizetype TSortedStringList::IndexOf(QStringView Value) const
{
    const qsizetype Index = LowerBound(Value);
    if (Index < Items.size() && Collator.compare(Items.at(Index), Value) == 0)
        return Index;
    return -1;
}

namespace {

QString GroupNameOf(TFilterKind Kind)
{
    switch (Kind) {
    case fkPort: return QStringLiteral("ports");
    case fkCountry: return QStringLiteral("countries");
    case fkDomain: return QStringLiteral("domains");
    case fkIP: return QStringLiteral("ips");
    }
    return QString();
}

QString ItemNameOf(TFilterKind Kind)
{
    switch (Kind) {
    case fkPort: return QStringLiteral("port");
    case fkCountry: return QStringLiteral("country");
    case fkDomain: return QStringLiteral("domain");
    case fkIP: return QStringLiteral("ip");
    }
    return QString();
}

const QString ActionAttribute = QStringLiteral("action");
const QString ValueAttribute = QStringLiteral("value");

} // namespace

QString FilterActionName(TFilterAction Action)
{
    switch (Action) {
    case faAllow: return QStringLiteral("allow");
    case faDeny: return QStringLiteral("deny");
    case faNone: break;
    }
    return QStringLiteral("none");
}

namespace {

// The messages reach the window: lupdate finds them through tr() calls.
struct TFiltersText
{
    Q_DECLARE_TR_FUNCTIONS(TFilters)
};

// A character as a message shows it: blanks and control characters by name.
QString ShownChar(QChar C)
{
    if (C == u' ')
        return TFiltersText::tr("a blank");
    if (C.category() == QChar::Other_Control || C.isSpace())
        return QStringLiteral("U+%1").arg(uint(C.unicode()), 4, 16, QLatin1Char('0')).toUpper();
    return u'"' + QString(C) + u'"';
}

} // namespace

QString FilterValueError(TFilterKind Kind, const QString &Value)
{
    switch (Kind) {
    case fkPort: {
        if (Value.isEmpty())
            return TFiltersText::tr("the port is empty");
        // Ports are compared as text, so 080 would never equal a port.
        const quint16 Port = PortFromText(Value);
        if (Port == 0 || QString::number(Port) != Value)
            return TFiltersText::tr(
                       "the port \"%1\" matches nothing: a port is a number from 1 to 65535")
                .arg(Value);
        return QString();
    }
    case fkCountry: {
        if (Value.isEmpty())
            return TFiltersText::tr("the country is empty");
        for (int Index = 0; Index < TGeoIP::CountryCount; ++Index)
            if (TGeoIP::CountryCode(Index).compare(Value, Qt::CaseInsensitive) == 0)
                return QString();
        return TFiltersText::tr("the country \"%1\" matches nothing: it is not a country code")
            .arg(Value);
    }
    case fkDomain: {
        if (Value.isEmpty())
            return TFiltersText::tr("the domain pattern is empty");
        // Host names are found as letters, digits, "." and "-" alone.
        const auto Bad = std::find_if(Value.cbegin(), Value.cend(), [](QChar C) {
            return !((C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') ||
                     (C >= u'0' && C <= u'9') || C == u'.' || C == u'-' || C == u'*' || C == u'?');
        });
        if (Bad != Value.cend())
            return TFiltersText::tr(
                       "the domain pattern \"%1\" matches nothing: host names hold only letters, "
                       "digits, \".\" and \"-\", not %2")
                .arg(Value, ShownChar(*Bad));
        return QString();
    }
    case fkIP: {
        if (Value.isEmpty())
            return TFiltersText::tr("the IP pattern is empty");
        const TIPMask Mask(Value);
        if (!Mask.IsValid())
            return TFiltersText::tr("the IP pattern \"%1\" matches nothing: %2")
                .arg(Value, Mask.ErrorText());
        return QString();
    }
    }
    return QString();
}

QString CountryFilterNote(TFilterAction Action, bool LookupOn)
{
    if (LookupOn || Action == faNone)
        return QString();
    return Action == faAllow
               ? TFiltersText::tr(
                     "Countries are not looked up (\"Get countries\" is off in the settings), so "
                     "no proxy has a country: the country allow list hides every proxy.")
               : TFiltersText::tr(
                     "Countries are not looked up (\"Get countries\" is off in the settings), so "
                     "no proxy has a country: the country deny list hides none.");
}

TFiltersList::TFiltersList(TFilterKind Kind)
    : Kind(Kind), GroupName(GroupNameOf(Kind)), ItemName(ItemNameOf(Kind))
{
}

bool TFiltersList::Denies(QStringView Text) const
{
    if (Action == faNone)
        return false;
    bool Listed = false;
    switch (Kind) {
    case fkPort:
    case fkCountry:
        Listed = Values.Contains(Text);
        break;
    case fkDomain:
        Listed = std::any_of(DomainMasks.cbegin(), DomainMasks.cend(),
                             [Text](const TDomainMask &M) { return M.Matches(Text); });
        break;
    case fkIP: {
        // The address is read once for all patterns.
        TIPAddressFields Fields;
        Listed = TIPMask::ParseAddress(Text, &Fields) &&
                 std::any_of(IPMasks.cbegin(), IPMasks.cend(),
                             [&Fields](const TIPMask &M) { return M.Matches(Fields); });
        break;
    }
    }
    return Action == faDeny ? Listed : !Listed;
}

void TFiltersList::LoadFromXml(const TXmlElement &Root)
{
    const TXmlElement *Group = Root.FirstChild(GroupName);
    if (!Group)
        return;
    // Exact words only: a hand-edited "Deny" means no action.
    const QString ActionText = Group->Attribute(ActionAttribute);
    if (ActionText == QLatin1String("deny"))
        Action = faDeny;
    else if (ActionText == QLatin1String("allow"))
        Action = faAllow;
    else
        Action = faNone;
    QStringList Read;
    Read.reserve(qsizetype(Group->Children.size()));
    for (const TXmlElement &Item : Group->Children)
        Read.append(Item.Attribute(ValueAttribute));
    Values.AddMany(Read);
    RebuildMasks();
}

void TFiltersList::SaveToXml(TXmlElement &Root)
{
    if (!Values.IsEmpty()) {
        TXmlElement &Group = Root.AddChild(GroupName);
        Group.SetAttribute(ActionAttribute, FilterActionName(Action));
        for (const QString &Value : Values)
            Group.AddChild(ItemName).SetAttribute(ValueAttribute, Value);
    }
    RebuildMasks();
}

void TFiltersList::RebuildMasks()
{
    DomainMasks.clear();
    IPMasks.clear();
    if (Kind == fkDomain) {
        DomainMasks.reserve(size_t(Values.Count()));
        for (const QString &Value : Values)
            DomainMasks.emplace_back(Value);
    } else if (Kind == fkIP) {
        IPMasks.reserve(size_t(Values.Count()));
        for (const QString &Value : Values)
            IPMasks.emplace_back(Value);
    }
}

void TFiltersList::Assign(TFilterAction NewAction, const QStringList &NewValues)
{
    Action = NewAction;
    Values.Clear();
    Values.AddMany(NewValues);
    RebuildMasks();
}


TFilters::TFilters(const QString &FileName)
    : FileName(FileName), Ports(fkPort), Countries(fkCountry), Domains(fkDomain), IPs(fkIP)
{
}

bool TFilters::IsDenied(quint16 Port, QStringView Country, QStringView Domain,
                        QStringView IP) const
{
    // The port is written out only for a list that looks at it, on the stack:
    // re-applying the filters asks this for every stored proxy.
    if (Ports.Action != faNone) {
        char16_t Digits[5];
        qsizetype First = 5;
        do {
            Digits[--First] = char16_t(u'0' + Port % 10);
            Port /= 10;
        } while (Port != 0);
        if (Ports.Denies(QStringView(Digits + First, 5 - First)))
            return true;
    }
    if (Countries.Denies(Country))
        return true;
    if (Domains.Denies(Domain))
        return true;
    return IPs.Denies(IP);
}

namespace {

// The lines on which the value elements of the first group named GroupName
// start, in document order; empty when the document cannot be walked again.
QList<qint64> ValueLines(const QByteArray &Data, const QString &GroupName)
{
    // Line breaks are single bytes in every 8-bit encoding, so reading the
    // bytes as Latin-1 keeps the lines whatever the declared encoding.
    QByteArray Bytes = Data;
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        Bytes.remove(0, 3);
    QXmlStreamReader Reader(QString::fromLatin1(Bytes));
    QList<qint64> Lines;
    int Depth = 0;
    bool InGroup = false;
    while (!Reader.atEnd()) {
        const QXmlStreamReader::TokenType Token = Reader.readNext();
        if (Token == QXmlStreamReader::StartElement) {
            ++Depth;
            if (Depth == 2 && !InGroup && Lines.isEmpty() &&
                Reader.qualifiedName() == GroupName)
                InGroup = true;
            else if (Depth == 3 && InGroup)
                Lines.append(Reader.lineNumber());
        } else if (Token == QXmlStreamReader::EndElement) {
            if (Depth == 2 && InGroup)
                return Lines;
            --Depth;
        }
    }
    return Reader.hasError() ? QList<qint64>() : Lines;
}

} // namespace

bool TFilters::LoadFromFile(QString *Error, QStringList *Warnings)
{
    if (!QFile::exists(FileName))
        return true;
    QByteArray Data;
    TXmlElement Root;
    if (!LoadXmlFile(FileName, &Root, Error, MaxXmlSettingsSize, &Data))
        return false;

    Ports.LoadFromXml(Root);
    Countries.LoadFromXml(Root);
    Domains.LoadFromXml(Root);
    IPs.LoadFromXml(Root);

    if (!Warnings)
        return true;
    for (const TFiltersList *List : {&Ports, &Countries, &Domains, &IPs}) {
        const TXmlElement *Group = Root.FirstChild(List->GroupName);
        if (!Group)
            continue;
        QList<qint64> Lines;
        qsizetype Index = 0;
        for (const TXmlElement &Item : Group->Children) {
            const QString Why = FilterValueError(List->Kind, Item.Attribute(ValueAttribute));
            if (!Why.isEmpty()) {
                // Walking the file a second time is worth it only for a message.
                if (Lines.isEmpty())
                    Lines = ValueLines(Data, List->GroupName);
                const QString Where = Lines.size() == qsizetype(Group->Children.size())
                                          ? QStringLiteral("%1, line %2")
                                                .arg(FileName, QString::number(Lines.at(Index)))
                                          : FileName;
                Warnings->append(QStringLiteral("%1: %2.").arg(Where, Why));
            }
            ++Index;
        }
    }
    return true;
}

bool TFilters::Commit(TFilters &Edited, QString *Error)
{
    Edited.FileName = FileName;
    if (!Edited.SaveToFile(Error))
        return false;
    AssignLists(Edited);
    return true;
}

void TFilters::AssignLists(const TFilters &Other)
{
    Ports.Assign(Other.Ports.Action, Other.Ports.Values.Strings());
    Countries.Assign(Other.Countries.Action, Other.Countries.Values.Strings());
    Domains.Assign(Other.Domains.Action, Other.Domains.Values.Strings());
    IPs.Assign(Other.IPs.Action, Other.IPs.Values.Strings());
}

bool TFilters::SaveToFile(QString *Error)
{
    TXmlElement Root(QStringLiteral("vexlune-filters"));
    Ports.SaveToXml(Root);
    Countries.SaveToXml(Root);
    Domains.SaveToXml(Root);
    IPs.SaveToXml(Root);
    return SaveOwnXmlFile(FileName, Root, Error);
}
