#include "core/proxies/uProxies.h"

#include "core/proxies/uProxiesExport.h"

#include "platform/Text.h"
#include "core/filters/uFilters.h"
#include "platform/Xml.h"
#include "core/sources/uSources.h"

#include <QCollator>
#include <QHash>
#include <QHashFunctions>
#include <QLocale>
#include <QRandomGenerator>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// Country texts by id: 0 empty, 1 "--", then each code as first met. Kept
// for the program's life; a lookup finds its id by one hash probe.
struct TCountryTable
{
    QList<QString> Texts;
    QHash<QString, quint16> Ids;

    TCountryTable()
    {
        Add(QString());
        Add(QStringLiteral("--"));
    }
    quint16 Add(const QString &Text)
    {
        const auto It = Ids.constFind(Text);
        if (It != Ids.cend())
            return *It;
        // A table of codes cannot outgrow 16 bits; should it, the rest read "--".
        if (Texts.size() >= 0xFFFF)
            return FailedId;
        const quint16 Id = quint16(Texts.size());
        Texts.append(Text);
        Ids.insert(Text, Id);
        return Id;
    }
    static constexpr quint16 FailedId = 1;
};

TCountryTable &Countries()
{
    static TCountryTable Table;
    return Table;
}

// Networks kept once for all proxies, like the country texts.
struct TNetworkTable
{
    QList<TAsnInfo> Infos{TAsnInfo(), TAsnInfo()};
    QHash<QPair<quint32, QString>, quint16> Ids;

    quint16 Add(const TAsnInfo &Info)
    {
        const QPair<quint32, QString> Key(Info.Number, Info.Organisation);
        const auto It = Ids.constFind(Key);
        if (It != Ids.cend())
            return *It;
        if (Infos.size() >= 0xFFFF)
            return TProxyData::NetworkFailedId;
        const quint16 Id = quint16(Infos.size());
        Infos.append(Info);
        Ids.insert(Key, Id);
        return Id;
    }
};

TNetworkTable &Networks()
{
    static TNetworkTable Table;
    return Table;
}

// The store's big arrays come zeroed and, on Linux, in huge pages where the
// system allows: filling a million proxies then costs a page fault per 2 MiB
// instead of one per 4 KiB.
constexpr size_t HugePage = size_t(2) << 20;

void *AllocLarge(size_t Size)
{
#ifdef Q_OS_LINUX
    if (Size >= HugePage) {
        // Mapped with room to put the start on a huge-page boundary.
        const size_t Mapped = Size + HugePage;
        void *P = mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (P == MAP_FAILED)
            throw std::bad_alloc();
        const auto Base = reinterpret_cast<quintptr>(P);
        const quintptr Start = (Base + HugePage - 1) & ~quintptr(HugePage - 1);
        if (Start > Base)
            munmap(P, Start - Base);
        const quintptr End = Start + Size;
        if (Base + Mapped > End)
            munmap(reinterpret_cast<void *>(End), Base + Mapped - End);
        madvise(reinterpret_cast<void *>(Start), Size, MADV_HUGEPAGE);
        return reinterpret_cast<void *>(Start);
    }
#endif
    void *P = std::calloc(1, Size);
    if (!P)
        throw std::bad_alloc();
    return P;
}

void FreeLarge(void *P, size_t Size)
{
    if (!P)
        return;
#ifdef Q_OS_LINUX
    if (Size >= HugePage) {
        munmap(P, Size);
        return;
    }
#endif
    std::free(P);
}

} // namespace

// ---------------------------------------------------------------- TProxyData

TProxyData::TProxyData(const QString &IP, const QString &Domain, quint16 Port,
                       const QString &Country, const QString &From, TSourceContent *Content)
    : FHost(nullptr), FContent(Content), FFrom(new QString(From)), FHostLength(0), FPort(Port),
      FCountry(CountryIdOf(Country)), FFlags(fOwns)
{
    const QByteArray Host = (IP.isEmpty() ? Domain : IP).toLatin1();
    char *Copy = new char[size_t(Host.size()) + 1];
    std::memcpy(Copy, Host.constData(), size_t(Host.size()) + 1);
    FHost = Copy;
    FHostLength = quint16(qMin<qsizetype>(Host.size(), 0xFFFF));
    if (!IP.isEmpty()) {
        FFlags |= fIsIP;
        if (!IP.startsWith(u'['))
            ReadOctets(HostView(), FOctets);
    }
}

TProxyData::TProxyData(const char *Host, quint32 HostLength, bool IsIP, quint16 Port,
                       quint16 Country, const QString *From, TSourceContent *Content)
    : FHost(Host), FContent(Content), FFrom(From), FHostLength(quint16(HostLength)), FPort(Port),
      FCountry(Country), FFlags(IsIP ? fIsIP : 0)
{
    // An IPv6 address ("[2001:db8::1]") has no four parts.
    if (IsIP && HostLength > 0 && Host[0] != '[')
        ReadOctets(HostView(), FOctets);
}

TProxyData::~TProxyData()
{
    if (FFlags & fOwns) {
        delete[] FHost;
        delete FFrom;
    }
}

QString TProxyData::Country() const
{
    return CountryText(FCountry);
}

quint16 TProxyData::CountryIdOf(const QString &Country)
{
    return Countries().Add(Country);
}

QString TProxyData::CountryText(quint16 Id)
{
    const TCountryTable &Table = Countries();
    return Id < Table.Texts.size() ? Table.Texts.at(Id) : QString();
}

quint16 TProxyData::NetworkIdOf(const TAsnInfo &Info)
{
    return Networks().Add(Info);
}

QString TProxyData::NetworkAsn(quint16 Id)
{
    if (Id == NetworkFailedId)
        return QStringLiteral("--");
    const TNetworkTable &Table = Networks();
    return Id < Table.Infos.size() ? Table.Infos.at(Id).NumberText() : QString();
}

QString TProxyData::NetworkOrganisation(quint16 Id)
{
    const TNetworkTable &Table = Networks();
    return Id < Table.Infos.size() ? Table.Infos.at(Id).Organisation : QString();
}

quint16 TProxyData::NetworkCount()
{
    return quint16(Networks().Infos.size());
}

quint32 TProxyData::NetworkNumber(quint16 Id)
{
    const TNetworkTable &Table = Networks();
    return Id < Table.Infos.size() ? Table.Infos.at(Id).Number : 0;
}

void TProxyData::ReadOctets(QLatin1StringView IP, quint8 *Octets)
{
    // Each part is decimal kept to its low 8 bits: '300' gives 44.
    int Part = 0;
    quint32 Value = 0;
    for (const char C : QByteArrayView(IP.data(), IP.size())) {
        if (C == '.') {
            if (Part < 4)
                Octets[Part] = quint8(Value);
            ++Part;
            Value = 0;
        } else if (C >= '0' && C <= '9') {
            Value = (Value * 10 + quint32(C - '0')) & 0xFF;
        }
    }
    if (Part < 4)
        Octets[Part] = quint8(Value);
}

// ---------------------------------------------------------------- TProxies

TProxies::TProxies() : FSeed(QRandomGenerator::system()->generate64())
{
    FIndexSize = 2 * size_t(ExpectedCount);
    FIndex = static_cast<TSlot *>(AllocLarge(FIndexSize * sizeof(TSlot)));
    FOrder.reserve(size_t(ExpectedCount));
}

TProxies::~TProxies()
{
    for (quint32 I = 0; I < FCreated; ++I)
        ProxyAt(I)->~TProxyData();
    for (TProxyData *Block : FBlocks)
        FreeLarge(Block, BlockBytes);
    FreeLarge(FIndex, FIndexSize * sizeof(TSlot));
}

quint32 TProxies::HashOf(const char *Host, qsizetype Length, bool IsIP, quint16 Port) const
{
    // Hosts come from downloaded pages: a seeded hash keeps crafted pages
    // from piling their proxies onto one slot.
    const size_t H = qHashBits(Host, size_t(Length), size_t(FSeed ^ (quint64(Port) << 1 | IsIP)));
    return quint32(quint64(H) ^ (quint64(H) >> 32));
}

qint64 TProxies::Find(const char *Host, qsizetype Length, bool IsIP, quint16 Port,
                      quint32 Hash) const
{
    const size_t Mask = FIndexSize - 1;
    for (size_t I = Hash & Mask;; I = (I + 1) & Mask) {
        const TSlot &S = FIndex[I];
        if (S.Index == 0)
            return -1;
        if (S.Hash != Hash)
            continue;
        const TProxyData *P = ProxyAt(S.Index - 1);
        if (P->FPort == Port && P->HasIP() == IsIP && P->FHostLength == Length &&
            std::memcmp(P->FHost, Host, size_t(Length)) == 0)
            return S.Index - 1;
    }
}

void TProxies::AddToIndex(quint32 Hash, quint32 Index)
{
    // Kept at most half full, so probes for new proxies stay short.
    if ((quint64(FCreated) + 1) * 2 > quint64(FIndexSize))
        GrowIndex();
    const size_t Mask = FIndexSize - 1;
    size_t I = Hash & Mask;
    while (FIndex[I].Index != 0)
        I = (I + 1) & Mask;
    FIndex[I] = {Hash, Index + 1};
}

void TProxies::GrowIndex()
{
    const TSlot *const Old = FIndex;
    const size_t OldSize = FIndexSize;
    FIndexSize = OldSize * 2;
    FIndex = static_cast<TSlot *>(AllocLarge(FIndexSize * sizeof(TSlot)));
    const size_t Mask = FIndexSize - 1;
    // Old slot I goes to I or I + OldSize, or a little after: the writes
    // sweep the new table in order.
    for (size_t J = 0; J < OldSize; ++J) {
        const TSlot &S = Old[J];
        if (S.Index == 0)
            continue;
        size_t I = S.Hash & Mask;
        while (FIndex[I].Index != 0)
            I = (I + 1) & Mask;
        FIndex[I] = S;
    }
    FreeLarge(const_cast<TSlot *>(Old), OldSize * sizeof(TSlot));
}

bool TProxies::IsDuplicate(QLatin1StringView IP, QLatin1StringView Domain, quint16 Port) const
{
    // Only a stored address can equal an address and only a stored domain a
    // domain: empty texts match nothing.
    if (!IP.isEmpty() &&
        Find(IP.data(), IP.size(), true, Port, HashOf(IP.data(), IP.size(), true, Port)) >= 0)
        return true;
    return !Domain.isEmpty() && Find(Domain.data(), Domain.size(), false, Port,
                                     HashOf(Domain.data(), Domain.size(), false, Port)) >= 0;
}

bool TProxies::IsDuplicate(const QString &IP, const QString &Domain, quint16 Port) const
{
    const QByteArray IPBytes = IP.toLatin1();
    const QByteArray DomainBytes = Domain.toLatin1();
    return IsDuplicate(QLatin1StringView(IPBytes), QLatin1StringView(DomainBytes), Port);
}

const char *TProxies::KeepHost(const char *Host, qsizetype Length)
{
    if (Length > FTextLeft) {
        // A long host gets a block of its own; the open block stays open.
        if (Length > TextBlockSize / 8) {
            FTexts.push_back(std::make_unique_for_overwrite<char[]>(size_t(Length)));
            std::memcpy(FTexts.back().get(), Host, size_t(Length));
            return FTexts.back().get();
        }
        // Blocks grow with the store, up to a size the allocator maps
        // lazily; they are not zeroed, as every byte is written before use.
        const qsizetype Size =
            std::min(TextBlockSize << std::min<size_t>(FTexts.size() / 4, 5), MaxTextBlockSize);
        FTexts.push_back(std::make_unique_for_overwrite<char[]>(size_t(Size)));
        FTextFree = FTexts.back().get();
        FTextLeft = Size;
    }
    char *Kept = FTextFree;
    std::memcpy(Kept, Host, size_t(Length));
    FTextFree += Length;
    FTextLeft -= Length;
    return Kept;
}

TProxyData *TProxies::NewProxy(const char *Host, quint32 Length, bool IsIP, quint16 Port,
                               quint16 Country, const QString *From, TSourceContent *Content)
{
    if (FCreated % BlockSize == 0)
        FBlocks.push_back(static_cast<TProxyData *>(AllocLarge(BlockBytes)));
    TProxyData *P = FBlocks.back() + FCreated % BlockSize;
    new (P) TProxyData(Host, Length, IsIP, Port, Country, From, Content);
    ++FCreated;
    return P;
}

quint16 TProxies::LookupCountry(QLatin1StringView IP)
{
    // GetCountryCode without making a QString of every address.
    if (IP.size() > 2 && IP.startsWith(u'[')) {
        // Readers of IPv6 data take the text; the legacy one finds no country.
        if (GeoIP->GetCountryCode(IP.sliced(1, IP.size() - 2).toString(), LookupResult) != grFound)
            return TCountryTable::FailedId;
        return TProxyData::CountryIdOf(LookupResult.Code);
    }
    const quint32 Number = TGeoIP::AddressToNumber(IP);
    if (Number == 0 || GeoIP->GetCountryByNumber(Number, LookupResult) != grFound)
        return TCountryTable::FailedId;
    return TProxyData::CountryIdOf(LookupResult.Code);
}

quint16 TProxies::LookupNetwork(QLatin1StringView IP) const
{
    TAsnInfo Info;
    if (IP.size() > 2 && IP.startsWith(u'[')) {
        if (Networks->Lookup(IP.sliced(1, IP.size() - 2).toString(), Info) != grFound)
            return TProxyData::NetworkFailedId;
        return TProxyData::NetworkIdOf(Info);
    }
    const quint32 Number = TGeoIP::AddressToNumber(IP);
    if (Number == 0 || Networks->LookupNumber(Number, Info) != grFound)
        return TProxyData::NetworkFailedId;
    return TProxyData::NetworkIdOf(Info);
}

namespace {

bool IsDeniedProxy(const TFilters *Filters, const TProxyData *P)
{
    if (!Filters)
        return false;
    // The filters read UTF-16; hosts are ASCII, widened on the stack.
    const QLatin1StringView Host = P->HostView();
    QVarLengthArray<char16_t, 256> Wide(Host.size());
    for (qsizetype I = 0; I < Host.size(); ++I)
        Wide[I] = char16_t(uchar(Host.data()[I]));
    const QStringView HostText(Wide.constData(), Wide.size());
    const QString Country = TProxyData::CountryText(P->CountryId());
    return P->HasIP() ? Filters->IsDenied(P->Port(), Country, QStringView(), HostText)
                      : Filters->IsDenied(P->Port(), Country, HostText, QStringView());
}

} // namespace

void TProxies::AddFound(TProxyRecList &Records, TSourceContent *Content, qint32 &Found,
                        qint32 &Allowed)
{
    Found = 0;
    Allowed = 0;
    const qsizetype First = Count();
    const QString From = Content ? Content->Path() : QString();
    // Every proxy of a source refers to one copy of its origin, over all
    // the batches and scans of that source while its path stays the same.
    const QString *KeptFrom = FFromOf.value(Content);
    if (!KeptFrom || *KeptFrom != From) {
        if (FFroms.empty() || *FFroms.back() != From)
            FFroms.push_back(std::make_unique<QString>(From));
        KeptFrom = FFroms.back().get();
        FFromOf.insert(Content, KeptFrom);
    }
    const bool Lookup = GeoIP && GeoIP->IsOpen();
    const bool LookupNetworks = Networks && Networks->IsOpen();
    const qsizetype N = Records.size();
    // Hashes first, so that each record's slot can be fetched ahead of it.
    std::vector<std::pair<quint32, quint16>> Keys(static_cast<size_t>(N));
    for (qsizetype I = 0; I < N; ++I) {
        const QLatin1StringView Host = Records.Host(I);
        const quint16 Port = PortFromText(Records.Port(I));
        Keys[size_t(I)] = {HashOf(Host.data(), Host.size(), Records.IsIP(I), Port), Port};
    }
    constexpr qsizetype Ahead = 8;
    for (qsizetype I = 0; I < N; ++I) {
        if (I + Ahead < N)
            __builtin_prefetch(&FIndex[Keys[size_t(I + Ahead)].first & (FIndexSize - 1)]);
        const QLatin1StringView Host = Records.Host(I);
        const bool IsIP = Records.IsIP(I);
        const auto [Hash, Port] = Keys[size_t(I)];
        // Each new proxy enters the index at once, so a batch that holds one
        // twice stores it once.
        if (Host.isEmpty() || Host.size() > 0xFFFF || Port == 0)
            continue;
        if (const qint64 At = Find(Host.data(), Host.size(), IsIP, Port, Hash); At >= 0) {
            TProxyData *Held = ProxyAt(quint32(At));
            if (!(Held->FFlags & TProxyData::fSeen)) {
                Held->FFlags |= TProxyData::fSeen;
                ++FSeenCount;
            }
            continue;
        }
        const quint16 Country = Lookup && IsIP ? LookupCountry(Host) : 0;
        TProxyData *P = NewProxy(KeepHost(Host.data(), Host.size()), quint32(Host.size()), IsIP,
                                 Port, Country, KeptFrom, Content);
        if (LookupNetworks && IsIP) {
            P->FNetwork = LookupNetwork(Host);
            FHasNetworks = true;
        }
        AddToIndex(Hash, FCreated - 1);
        P->FFlags |= TProxyData::fSeen;
        ++FSeenCount;
        FOrder.push_back(P);
        if (Content)
            Content->Proxies().append(P);
        if (!IsDeniedProxy(Filters, P)) {
            P->FFlags |= TProxyData::fShown;
            ++Allowed;
        }
        ++Found;
    }
    Records.clear();
    if (Found > 0 && FView)
        FView->ProxiesAdded(First);
    SetFoundCount(FoundCount + Found);
    SetAllowedCount(AllowedCount + Allowed);
}

void TProxies::ReapplyFilters()
{
    if (FView)
        FView->Settle();
    qint32 Shown = 0;
    bool Changed = false;
    // The sources tree hears of each item's change once, not once per proxy.
    QHash<TSourceContent *, qint32> Deltas;
    TSourceContent *Last = nullptr;
    qint32 LastDelta = 0;
    const auto Count = [&](TSourceContent *Content, qint32 Delta) {
        Changed = true;
        if (!Content)
            return;
        if (Content != Last) {
            if (Last && LastDelta != 0)
                Deltas[Last] += LastDelta;
            Last = Content;
            LastDelta = 0;
        }
        LastDelta += Delta;
    };
    for (TProxyData *P : FOrder) {
        if (IsDeniedProxy(Filters, P)) {
            if (P->Shown()) {
                Count(P->Content(), -1);
                P->FFlags &= quint8(~TProxyData::fShown);
            }
        } else {
            if (!P->Shown()) {
                Count(P->Content(), +1);
                P->FFlags |= TProxyData::fShown;
            }
            ++Shown;
        }
    }
    if (Last && LastDelta != 0)
        Deltas[Last] += LastDelta;
    if (Changed && FView)
        FView->ProxiesShownChanged();
    for (auto It = Deltas.cbegin(); It != Deltas.cend(); ++It)
        It.key()->AddProxiesAllowed(It.value());
    SetAllowedCount(Shown);
}

QByteArray TProxies::ExportData(TExportMode Mode) const
{
    if (FView && Mode == emShown)
        FView->Settle();
    std::vector<TProxyData *> Rows;
    if (Mode == emShown) {
        Rows.reserve(size_t(AllowedCount > 0 ? AllowedCount : 0));
        for (TProxyData *P : FOrder)
            if (P->Shown())
                Rows.push_back(P);
    } else if (FView) {
        const QList<TProxyData *> Selected = FView->SelectedProxies();
        Rows.assign(Selected.cbegin(), Selected.cend());
    }
    return ExportText(Rows);
}

bool TProxies::ExportList(const QString &FileName, TExportMode Mode, QString *Error,
                          QString *ClipboardText)
{
    const QByteArray Data = ExportData(Mode);
    if (Mode == emClipboard) {
        if (ClipboardText)
            *ClipboardText = QString::fromLatin1(Data);
        return true;
    }
    return SaveFile(FileName, Data, Error);
}

void TProxies::SetFoundCount(qint32 Value)
{
    if (Value == FoundCount)
        return;
    FoundCount = Value;
    emit FoundChanged(Value);
}

void TProxies::SetAllowedCount(qint32 Value)
{
    if (Value == AllowedCount)
        return;
    AllowedCount = Value;
    emit AllowedChanged(Value);
}

// ---------------------------------------------------------------- orderings

int TProxies::CompareAddress(const TProxyData *A, const TProxyData *B)
{
    if (A->HasIP() && B->HasIP()) {
        for (int I = 0; I < 4; ++I)
            if (const int R = CompareInt(A->Octet(I), B->Octet(I)))
                return R;
        return 0;
    }
    if (A->HasIP())
        return -1; // addresses before domains
    if (B->HasIP())
        return 1;
    // Host names are ASCII: without a collation they compare as they are.
    if (PlainCollation())
        return CompareInt(A->HostView().compare(B->HostView(), Qt::CaseInsensitive), 0);
    return CompareTextLocale(A->Host(), B->Host());
}

int TProxies::CompareCountry(const TProxyData *A, const TProxyData *B)
{
    return A->CountryId() == B->CountryId() ? 0 : CompareCountryText(A->Country(), B->Country());
}

int TProxies::CompareCountryText(QStringView A, QStringView B)
{
    if (A.isEmpty() || B.isEmpty())
        return A.isEmpty() == B.isEmpty() ? 0 : (A.isEmpty() ? 1 : -1);
    // Only the letters a to z are folded (to capitals); the rest by code.
    const auto Fold = [](QChar C) {
        const char16_t U = C.unicode();
        return U >= u'a' && U <= u'z' ? char16_t(U - 32) : U;
    };
    const qsizetype N = std::min(A.size(), B.size());
    for (qsizetype I = 0; I < N; ++I) {
        const char16_t X = Fold(A[I]);
        const char16_t Y = Fold(B[I]);
        if (X != Y)
            return X < Y ? -1 : 1;
    }
    return CompareInt(qint32(A.size()), qint32(B.size()));
}

// The verdict index lives in what was padding: a stored proxy stays this small.
static_assert(sizeof(void *) != 8 || sizeof(TProxyData) == 40);

const TCheckVerdict *TProxies::Verdict(const TProxyData *P) const
{
    return P->FVerdict == 0 ? nullptr : &FVerdicts[P->FVerdict - 1].Verdict;
}

quint16 TProxies::ExitCountryId(const TProxyData *P) const
{
    return P->FVerdict == 0 ? 0 : FVerdicts[P->FVerdict - 1].ExitCountry;
}

quint16 TProxies::ExitNetworkId(const TProxyData *P) const
{
    return P->FVerdict == 0 ? 0 : FVerdicts[P->FVerdict - 1].ExitNetwork;
}

void TProxies::SetVerdict(TProxyData *P, const TCheckVerdict &Verdict, quint16 ExitCountry,
                          quint16 ExitNetwork)
{
    FHasNetworks = FHasNetworks || ExitNetwork != 0;
    if (P->FVerdict != 0) {
        FVerdicts[P->FVerdict - 1] = {Verdict, ExitCountry, ExitNetwork};
        return;
    }
    // Sixteen million checked proxies take more memory than any user has.
    if (FVerdicts.size() >= 0xFFFFFF)
        return;
    FVerdicts.push_back({Verdict, ExitCountry, ExitNetwork});
    P->FVerdict = quint32(FVerdicts.size()) & 0xFFFFFF;
}

const TProxies::THistoryFields *TProxies::HistoryFields(const TProxyData *P) const
{
    if (!(P->FFlags & TProxyData::fHistory))
        return nullptr;
    const auto Found = FHistoryFields.constFind(P);
    return Found == FHistoryFields.cend() ? nullptr : &*Found;
}

void TProxies::SetHistoryFields(TProxyData *P, const THistoryFields &Fields)
{
    FHistoryFields.insert(P, Fields);
    P->FFlags |= TProxyData::fHistory;
}

void TProxies::ForgetHistoryFields(TProxyData *P)
{
    if (!(P->FFlags & TProxyData::fHistory))
        return;
    FHistoryFields.remove(P);
    P->FFlags &= quint8(~TProxyData::fHistory);
}

void TProxies::ForgetAllHistoryFields()
{
    for (auto It = FHistoryFields.keyBegin(); It != FHistoryFields.keyEnd(); ++It)
        const_cast<TProxyData *>(*It)->FFlags &= quint8(~TProxyData::fHistory);
    FHistoryFields.clear();
}

void TProxies::SetNew(TProxyData *P)
{
    if (P->New())
        return;
    P->FFlags |= TProxyData::fNew;
    ++FNewCount;
}

void TProxies::ClearNew()
{
    if (FNewCount == 0)
        return;
    for (TProxyData *P : FOrder)
        P->FFlags &= quint8(~TProxyData::fNew);
    FNewCount = 0;
}

void TProxies::ClearSeen()
{
    if (FSeenCount == 0)
        return;
    for (TProxyData *P : FOrder)
        P->FFlags &= quint8(~TProxyData::fSeen);
    FSeenCount = 0;
}

TProxyData *TProxies::FindProxy(QLatin1StringView Host, quint16 Port) const
{
    // The parser decides whether a host is an address; the text alone tells
    // which kind of entry holds it only most of the time.
    for (const bool IsIP : {true, false}) {
        const qint64 At = Find(Host.data(), Host.size(), IsIP, Port,
                               HashOf(Host.data(), Host.size(), IsIP, Port));
        if (At >= 0)
            return ProxyAt(quint32(At));
    }
    return nullptr;
}
