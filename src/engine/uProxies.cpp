/*
 * Turns the parser's records into stored proxies, dropping repeats, and writes the shown ones out
 * as host:port lines. AddFound looks up an IP's country before it asks the filters, since their
 * verdict depends on it, and keeps the verdict in the entry, where ExportList reads it later.
 * Totals go through the two setters, so callbacks fire only on a real change.
 */
#include "engine/uProxies.h"

#include "filters/uFilters.h"
#include "platform/Xml.h"
#include "sources/uSources.h"

using namespace Qt::StringLiterals;

TFilters *Filters = nullptr;

TProxyData::TProxyData(const QString &IP, const QString &Domain, quint16 Port, const QString &Country,
                       const QString &From, TSourceContent *Content)
    : FIP(IP), FDomain(Domain), FPort(Port), FCountry(Country), FFrom(From), FContent(Content)
{
}

TProxies::TProxies() = default;
TProxies::~TProxies() = default;

void TProxies::AddFound(TProxyRecList &Records, TSourceContent *Content, qint32 &Found, qint32 &Allowed)
{
    Found = 0;
    Allowed = 0;
    for (const TProxyRec &R : Records.ToList()) {
        const quint16 Port = quint16(R.Port.toUInt());
        const QString Key = (R.IP.isEmpty() ? u"d"_s + R.Domain : u"i"_s + R.IP) + u':' + QString::number(Port);
        if (FKeys.contains(Key))
            continue;
        FKeys.insert(Key);
        QString Country;
        // Two dashes mark a failed lookup; domains, or a missing GeoIP, leave the country empty.
        if (GeoIP && !R.IP.isEmpty()) {
            TGeoIPCountry C;
            Country = GeoIP->GetCountryCode(R.IP, C) == grFound ? C.Code : u"--"_s;
        }
        auto P = std::make_unique<TProxyData>(R.IP, R.Domain, Port, Country, Content ? Content->Path() : QString(),
                                              Content);
        P->FShown = !(Filters && Filters->IsDenied(Port, Country, R.Domain, R.IP));
        if (P->FShown)
            ++Allowed;
        ++Found;
        // Moving the unique_ptr leaves the object in place, so this pointer stays valid.
        FOrder.push_back(P.get());
        FOwned.push_back(std::move(P));
    }
    Records.clear();
    // OnFoundChanged runs while AllowedCount still holds its old value.
    SetFoundCount(FoundCount + Found);
    SetAllowedCount(AllowedCount + Allowed);
}

bool TProxies::ExportList(const QString &FileName, TExportMode, QString *Error, QString *)
{
    QByteArray Out;
    for (const TProxyData *P : FOrder)
        if (P->Shown())
            Out += P->Host().toLatin1() + ':' + QByteArray::number(P->Port()) + "\r\n";
    return SaveFileAtomically(FileName, Out, Error);
}

void TProxies::SetFoundCount(qint32 Value)
{
    if (Value == FoundCount)
        return;
    FoundCount = Value;
    if (OnFoundChanged)
        OnFoundChanged(this, Value);
}

void TProxies::SetAllowedCount(qint32 Value)
{
    if (Value == AllowedCount)
        return;
    AllowedCount = Value;
    if (OnAllowedChanged)
        OnAllowedChanged(this, Value);
}
