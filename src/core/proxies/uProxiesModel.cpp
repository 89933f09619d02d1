#include "core/proxies/uProxiesModel.h"

#include <QRegularExpression>

#include "platform/Text.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Working proxies first, by level: elite, anonymous, transparent, unknown.
quint64 AnonymityRank(TAnonymity A)
{
    switch (A) {
    case anElite:
        return 0;
    case anAnonymous:
        return 1;
    case anTransparent:
        return 2;
    case anUnknown:
        break;
    }
    return 3;
}

// Ranks of the failure texts and of the protocol sets' texts in the order of
// the user's locale, made once per sort.
std::vector<quint32> FailureRanks()
{
    std::vector<QString> Texts;
    for (int F = 0; F <= int(LastCheckFailure); ++F)
        Texts.push_back(CheckFailureDisplayText(TCheckFailure(F)));
    return RankTexts(Texts);
}

std::vector<quint32> TypesRanks()
{
    std::vector<QString> Texts;
    for (int T = 0; T <= int(AllCheckTypes); ++T)
        Texts.push_back(CheckTypesText(TCheckTypes(T)));
    return RankTexts(Texts);
}

// Whether the decimal text of Value holds Needle.
bool NumberHolds(quint32 Value, const QByteArray &Needle)
{
    char Text[12];
    const int Length = std::snprintf(Text, sizeof Text, "%u", Value);
    return QByteArrayView(Text, Length).contains(Needle);
}

bool NumberStartsWith(quint32 Value, const QByteArray &Needle)
{
    char Text[12];
    const int Length = std::snprintf(Text, sizeof Text, "%u", Value);
    return QByteArrayView(Text, Length).startsWith(Needle);
}

} // namespace

TProxyData *ProxyOfNode(const QModelIndex &Node)
{
    if (!Node.isValid() || !qobject_cast<const TProxiesModel *>(Node.model()))
        return nullptr;
    return static_cast<TProxyData *>(Node.internalPointer());
}

TProxiesModel::TProxiesModel(TProxies *Proxies, QObject *Parent)
    : QAbstractTableModel(Parent), FProxies(Proxies),
      FSelection(new QItemSelectionModel(this, this)), FMergeTimer(new QTimer(this))
{
    // Every merge costs the views work over all their rows (positions,
    // persistent indexes): a few merges a second, each of what came meanwhile.
    FMergeTimer->setInterval(MergeIntervalMs);
    connect(FMergeTimer, &QTimer::timeout, this, &TProxiesModel::MergeStep);
    RebuildShown();
    FProxies->SetView(this);
}

TProxiesModel::~TProxiesModel()
{
    if (FProxies->View() == this)
        FProxies->SetView(nullptr);
}

QModelIndex TProxiesModel::IndexOf(const TProxyData *Proxy, int Column) const
{
    if (!Proxy || !Proxy->HasNode())
        return QModelIndex();
    for (int Row = 0, N = RowTotal(); Row < N; ++Row)
        if (RowProxy(Row) == Proxy)
            return index(Row, Column);
    return QModelIndex();
}

bool TProxiesModel::HasSelection() const
{
    return FSelection->hasSelection();
}

// ---------------------------------------------------------------- cells

QString TProxiesModel::TextOf(const TProxyData *Proxy, int Column, const TProxies *Store)
{
    if (ExitNetworkColumn(Column)) {
        const TCheckVerdict *V = Store ? Store->Verdict(Proxy) : nullptr;
        if (!V || !V->Works() || !V->Exit)
            return QString();
        const quint16 Id = Store->ExitNetworkId(Proxy);
        return Column == colExitAsn ? TProxyData::NetworkAsn(Id) : TProxyData::NetworkOrganisation(Id);
    }
    if (Column == colAsn)
        return Proxy->Asn();
    if (Column == colNetwork)
        return Proxy->Organisation();
    if (VerdictColumn(Column)) {
        const TCheckVerdict *V = Store ? Store->Verdict(Proxy) : nullptr;
        if (!V)
            return QString();
        switch (Column) {
        case colStatus:
            return V->Works() ? WorkingDisplayText() : CheckFailureDisplayText(V->Failure);
        case colProtocols:
            return CheckTypesText(V->Types);
        case colLatency:
            return V->Works() ? QString::number(V->LatencyMs) : QString();
        case colAnonymity:
            return SummaryAnonymityDisplayText(*V);
        case colExit:
            return SummaryExitDisplayText(*V);
        case colExitCountry:
            return Store->ExitCountry(Proxy);
        }
        return QString();
    }
    switch (Column) {
    case colHost:
        return Proxy->Host();
    case colPort:
        return QString::number(Proxy->Port());
    case colCountry:
        return Proxy->Country();
    case colFrom:
        return Proxy->From();
    default:
        return QString();
    }
}

int TProxiesModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : RowTotal();
}

int TProxiesModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QModelIndex TProxiesModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    if (Parent.isValid() || Row < 0 || Row >= RowTotal() || Column < 0 || Column >= ColumnCount)
        return QModelIndex();
    return createIndex(Row, Column, RowProxy(Row));
}

QVariant TProxiesModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.model() != this)
        return QVariant();
    const TProxyData *P = static_cast<const TProxyData *>(Index.internalPointer());
    switch (Role) {
    case Qt::DisplayRole:
        if (HistoryColumn(Index.column())) {
            const TProxies::THistoryFields *H = FProxies->HistoryFields(P);
            if (!H)
                return QVariant();
            const auto Time = [](qint64 Ms) {
                return Ms <= 0 ? QString()
                               : QDateTime::fromMSecsSinceEpoch(Ms).toString(
                                     QStringLiteral("yyyy-MM-dd hh:mm"));
            };
            switch (Index.column()) {
            case colFirstSeen:
                return Time(H->FirstSeen);
            case colLastSeen:
                return Time(H->LastSeen);
            default:
                return QString::number(H->TimesSeen);
            }
        }
        if (UseColumn(Index.column())) {
            const auto It = FUse.constFind(P);
            if (It == FUse.cend())
                return QVariant();
            return QString::number(Index.column() == colServed ? It->Served : It->Failures);
        }
        return TextOf(P, Index.column(), FProxies);
    case Qt::TextAlignmentRole:
        // Numbers line up on the right.
        if (Index.column() == colLatency || Index.column() == colTimesSeen ||
            UseColumn(Index.column()))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case ImageIndexRole:
        if (Index.column() != colHost)
            return QVariant();
        return int(FProxies->HasCredentials(P) ? imgProxyCredentials : imgProxy);
    case Qt::ToolTipRole:
        // Each protocol's own truth behind the summary.
        if (VerdictColumn(Index.column()) && Index.column() != colExitCountry)
            if (const TCheckVerdict *V = FProxies->Verdict(P))
                return ProtocolsDisplayText(*V);
        [[fallthrough]];
    case Qt::AccessibleDescriptionRole:
        // That it has credentials and whose, never the password.
        if (Index.column() == colHost && FProxies->HasCredentials(P))
            if (const TProxyCredentials *C = FProxies->Credentials(P))
                return tr("With credentials for user %1").arg(QString::fromLatin1(C->User));
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags TProxiesModel::flags(const QModelIndex &Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant TProxiesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Role == Qt::ToolTipRole && Section == colLatency)
        return tr("From the moment the connection to the proxy stands to the first byte of the "
                  "answer, for the fastest working protocol");
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QVariant();
    switch (Section) {
    case colHost:
        return tr("Host");
    case colPort:
        return tr("Port");
    case colCountry:
        return tr("Country");
    case colFrom:
        return tr("From");
    case colStatus:
        return tr("Status");
    case colProtocols:
        return tr("Protocols");
    case colLatency:
        return tr("Latency, ms");
    case colAnonymity:
        return tr("Anonymity");
    case colExit:
        return tr("Exit");
    case colExitCountry:
        return tr("Exit country");
    case colFirstSeen:
        return tr("First seen");
    case colLastSeen:
        return tr("Last seen");
    case colTimesSeen:
        return tr("Times seen");
    case colServed:
        return tr("Served");
    case colUseFailures:
        return tr("Failures");
    case colAsn:
        return tr("ASN");
    case colNetwork:
        return tr("Network");
    case colExitAsn:
        return tr("Exit ASN");
    case colExitNetwork:
        return tr("Exit network");
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------- sorting

namespace {

// A network's place in the ASN column: by number, the failed lookups after
// every number, the proxies without a lookup last.
quint64 AsnKey(quint16 Id)
{
    if (Id == 0)
        return quint64(1) << 33;
    if (Id == TProxyData::NetworkFailedId)
        return quint64(1) << 32;
    return TProxyData::NetworkNumber(Id);
}

// The same in the Network column: the organisations by the user's locale,
// the empty ones last.
int CompareOrganisation(quint16 A, quint16 B)
{
    if (A == B)
        return 0;
    const QString TA = TProxyData::NetworkOrganisation(A);
    const QString TB = TProxyData::NetworkOrganisation(B);
    if (TA.isEmpty() || TB.isEmpty())
        return TA.isEmpty() == TB.isEmpty() ? 0 : (TA.isEmpty() ? 1 : -1);
    return CompareTextLocale(TA, TB);
}

int CompareNetworks(quint16 A, quint16 B, bool ByNumber)
{
    if (!ByNumber)
        return CompareOrganisation(A, B);
    const quint64 KA = AsnKey(A), KB = AsnKey(B);
    return KA < KB ? -1 : KA > KB;
}

} // namespace

int TProxiesModel::CompareNodes(const TProxyData *A, const TProxyData *B, int Column,
                                const TProxies *Store)
{
    if (Column == colAsn || Column == colNetwork)
        return CompareNetworks(A->NetworkId(), B->NetworkId(), Column == colAsn);
    if (ExitNetworkColumn(Column)) {
        const TCheckVerdict *VA = Store ? Store->Verdict(A) : nullptr;
        const TCheckVerdict *VB = Store ? Store->Verdict(B) : nullptr;
        if (!VA || !VB)
            return VA ? -1 : VB ? 1 : 0;
        const bool EA = VA->Works() && VA->Exit, EB = VB->Works() && VB->Exit;
        if (!EA || !EB)
            return EA ? -1 : EB ? 1 : 0;
        return CompareNetworks(Store->ExitNetworkId(A), Store->ExitNetworkId(B), Column == colExitAsn);
    }
    if (VerdictColumn(Column)) {
        const TCheckVerdict *VA = Store ? Store->Verdict(A) : nullptr;
        const TCheckVerdict *VB = Store ? Store->Verdict(B) : nullptr;
        if (!VA || !VB)
            return VA ? -1 : VB ? 1 : 0;
        // Working proxies before failed ones in every verdict column.
        if (VA->Works() != VB->Works())
            return VA->Works() ? -1 : 1;
        const bool Works = VA->Works();
        switch (Column) {
        case colStatus:
            return Works ? 0
                         : CompareTextLocale(CheckFailureDisplayText(VA->Failure),
                                             CheckFailureDisplayText(VB->Failure));
        case colProtocols:
            return Works ? CompareTextLocale(CheckTypesText(VA->Types), CheckTypesText(VB->Types))
                         : 0;
        case colLatency:
            return Works ? (VA->LatencyMs < VB->LatencyMs ? -1 : VA->LatencyMs > VB->LatencyMs)
                         : 0;
        case colAnonymity: {
            const quint64 RA = Works ? AnonymityRank(VA->Anonymity) : 0;
            const quint64 RB = Works ? AnonymityRank(VB->Anonymity) : 0;
            return RA < RB ? -1 : RA > RB;
        }
        case colExit: {
            // No exit after every exit.
            const quint64 EA = VA->Exit ? VA->Exit : quint64(1) << 32;
            const quint64 EB = VB->Exit ? VB->Exit : quint64(1) << 32;
            return Works ? (EA < EB ? -1 : EA > EB) : 0;
        }
        case colExitCountry:
            return Works ? TProxies::CompareCountryText(Store->ExitCountry(A), Store->ExitCountry(B))
                         : 0;
        }
        return 0;
    }
    switch (Column) {
    case colHost:
        return TProxies::CompareAddress(A, B);
    case colPort:
        return CompareInt(A->Port(), B->Port());
    case colCountry:
        return TProxies::CompareCountry(A, B);
    case colFrom:
        // Rows of one source share their text, which may be long.
        if (A->From().constData() == B->From().constData())
            return 0;
        return CompareTextLocale(A->From(), B->From());
    default:
        return 0;
    }
}

void TProxiesModel::ClickHeader(int Column)
{
    const Qt::SortOrder Order = Column == FSortColumn && FSortOrder == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    sort(Column, Order);
}

void TProxiesModel::sort(int Column, Qt::SortOrder Order)
{
    // The history's columns are known for the rows in sight only.
    if (Column < 0 || Column >= ColumnCount || HistoryColumn(Column))
        return;
    // Waiting proxies go in by the old order first: the sort below then
    // sees every proxy with its row.
    Settle();
    FSortColumn = Column;
    FSortOrder = Order;
    if (FProxies->Count() == 0)
        return;
    const QList<TProxyData *> Selected = MarkSelection();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    SortRange(FProxies->ViewOrder(), 0, FProxies->ViewOrder().size(), &FKeys);
    Relayout();
    RestoreSelection(Selected);
}

QList<TProxyData *> TProxiesModel::MarkSelection()
{
    // Through a layout change the selection would follow its rows as one
    // persistent index per row, which costs seconds after Ctrl+A on a
    // million rows: the selected proxies are marked instead and selected
    // again in their new rows.
    const QList<TProxyData *> Selected = SelectedProxies();
    for (TProxyData *P : Selected)
        P->SetMarked(true);
    if (!Selected.isEmpty())
        FSelection->clearSelection();
    return Selected;
}

void TProxiesModel::RestoreSelection(const QList<TProxyData *> &Selected)
{
    if (Selected.isEmpty())
        return;
    QItemSelection Selection;
    int Top = -1;
    for (int Row = 0, N = int(FShown.size()); Row <= N; ++Row) {
        const bool Marked = Row < N && FShown[size_t(Row)]->Marked();
        if (Marked && Top < 0)
            Top = Row;
        if (!Marked && Top >= 0) {
            Selection.select(index(Top, 0), index(Row - 1, ColumnCount - 1));
            Top = -1;
        }
    }
    for (TProxyData *P : Selected)
        P->SetMarked(false);
    FSelection->select(Selection, QItemSelectionModel::Select);
}

void TProxiesModel::SortRange(std::vector<TProxyData *> &Order, size_t First, size_t Last,
                              std::vector<quint64> *SortedKeys) const
{
    const size_t N = Last - First;
    if (SortedKeys)
        SortedKeys->clear();
    if (N < 1)
        return;
    // One key per proxy, made once: texts become ranks, so the sort itself
    // compares numbers only.
    std::vector<std::pair<quint64, TProxyData *>> Keys(N);
    for (size_t I = 0; I < N; ++I)
        Keys[I].second = Order[First + I];
    switch (FSortColumn) {
    case colHost: {
        std::vector<QString> Domains;
        std::vector<size_t> DomainAt;
        for (size_t I = 0; I < N; ++I) {
            const TProxyData *P = Keys[I].second;
            if (P->HasIP()) {
                Keys[I].first = P->Address();
            } else {
                DomainAt.push_back(I);
                Domains.push_back(P->Host());
            }
        }
        // Domains after every address.
        const std::vector<quint32> Ranks = RankTexts(Domains);
        for (size_t J = 0; J < DomainAt.size(); ++J)
            Keys[DomainAt[J]].first = quint64(1) << 32 | Ranks[J];
        break;
    }
    case colPort:
        for (auto &K : Keys)
            K.first = K.second->Port();
        break;
    case colCountry: {
        std::vector<quint16> Ids;
        std::vector<bool> Seen(0x10000, false);
        for (const auto &K : Keys)
            if (!Seen[K.second->CountryId()]) {
                Seen[K.second->CountryId()] = true;
                Ids.push_back(K.second->CountryId());
            }
        std::sort(Ids.begin(), Ids.end(), [](quint16 A, quint16 B) {
            return TProxies::CompareCountryText(TProxyData::CountryText(A),
                                                TProxyData::CountryText(B)) < 0;
        });
        std::vector<quint32> RankOf(0x10000, 0);
        quint32 Rank = 0;
        for (size_t I = 0; I < Ids.size(); ++I) {
            if (I > 0 && TProxies::CompareCountryText(TProxyData::CountryText(Ids[I - 1]),
                                                      TProxyData::CountryText(Ids[I])) != 0)
                ++Rank;
            RankOf[Ids[I]] = Rank;
        }
        for (auto &K : Keys)
            K.first = RankOf[K.second->CountryId()];
        break;
    }
    case colFrom: {
        // A batch shares one From text: most proxies hit the last one seen.
        std::vector<QString> Texts;
        QHash<QString, quint32> TextIndex;
        std::vector<quint32> IndexOfKey(N);
        const QChar *LastData = nullptr;
        quint32 LastIndex = 0;
        for (size_t I = 0; I < N; ++I) {
            const QString &From = Keys[I].second->From();
            if (!LastData || From.constData() != LastData) {
                const auto It = TextIndex.constFind(From);
                if (It != TextIndex.cend()) {
                    LastIndex = *It;
                } else {
                    LastIndex = quint32(Texts.size());
                    TextIndex.insert(From, LastIndex);
                    Texts.push_back(From);
                }
                LastData = From.constData();
            }
            IndexOfKey[I] = LastIndex;
        }
        const std::vector<quint32> Ranks = RankTexts(Texts);
        for (size_t I = 0; I < N; ++I)
            Keys[I].first = Ranks[IndexOfKey[I]];
        break;
    }
    case colExitCountry: {
        // Ranks of the country texts, as for the proxies' own countries.
        std::vector<quint16> Ids;
        std::vector<bool> Seen(0x10000, false);
        for (const auto &K : Keys)
            if (FProxies->Verdict(K.second)) {
                const quint16 Id = FProxies->ExitCountryId(K.second);
                if (!Seen[Id]) {
                    Seen[Id] = true;
                    Ids.push_back(Id);
                }
            }
        std::vector<QString> Texts;
        for (quint16 Id : Ids)
            Texts.push_back(TProxyData::CountryText(Id));
        std::vector<quint32> Ranks(Ids.size());
        {
            std::vector<size_t> Order(Ids.size());
            for (size_t I = 0; I < Order.size(); ++I)
                Order[I] = I;
            std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) {
                return TProxies::CompareCountryText(Texts[A], Texts[B]) < 0;
            });
            quint32 Rank = 0;
            for (size_t I = 0; I < Order.size(); ++I) {
                if (I > 0 && TProxies::CompareCountryText(Texts[Order[I - 1]], Texts[Order[I]]) != 0)
                    ++Rank;
                Ranks[Order[I]] = Rank;
            }
        }
        std::vector<quint32> RankOf(0x10000, 0);
        for (size_t I = 0; I < Ids.size(); ++I)
            RankOf[Ids[I]] = Ranks[I];
        for (auto &K : Keys) {
            const TCheckVerdict *V = FProxies->Verdict(K.second);
            K.first = !V ? NeverChecked
                      : V->Works() ? RankOf[FProxies->ExitCountryId(K.second)]
                                   : quint64(1) << 32;
        }
        break;
    }
    case colStatus:
    case colProtocols: {
        const std::vector<quint32> Ranks =
            FSortColumn == colStatus ? FailureRanks() : TypesRanks();
        for (auto &K : Keys) {
            const TCheckVerdict *V = FProxies->Verdict(K.second);
            if (!V)
                K.first = NeverChecked;
            else if (FSortColumn == colStatus)
                K.first = V->Works() ? 0 : 1 + quint64(Ranks[V->Failure]);
            else
                K.first = V->Works() ? Ranks[V->Types] : quint64(1) << 32;
        }
        break;
    }
    case colLatency:
    case colAnonymity:
    case colExit:
        for (auto &K : Keys)
            K.first = VerdictKey(K.second, FSortColumn);
        break;
    case colServed:
    case colUseFailures:
        for (auto &K : Keys)
            K.first = UseKey(K.second, FSortColumn);
        break;
    case colAsn:
    case colNetwork:
    case colExitAsn:
    case colExitNetwork: {
        // Ranks of the networks in the column's order, made once per sort.
        const bool ByNumber = FSortColumn == colAsn || FSortColumn == colExitAsn;
        std::vector<quint16> Ids(TProxyData::NetworkCount());
        for (size_t I = 0; I < Ids.size(); ++I)
            Ids[I] = quint16(I);
        std::stable_sort(Ids.begin(), Ids.end(),
                         [ByNumber](quint16 A, quint16 B) { return CompareNetworks(A, B, ByNumber) < 0; });
        std::vector<quint32> RankOf(Ids.size(), 0);
        quint32 Rank = 0;
        for (size_t I = 0; I < Ids.size(); ++I) {
            if (I > 0 && CompareNetworks(Ids[I - 1], Ids[I], ByNumber) != 0)
                ++Rank;
            RankOf[Ids[I]] = Rank;
        }
        const bool Exit = ExitNetworkColumn(FSortColumn);
        for (auto &K : Keys) {
            if (!Exit) {
                K.first = RankOf[K.second->NetworkId()];
                continue;
            }
            const TCheckVerdict *V = FProxies->Verdict(K.second);
            K.first = !V                        ? NeverChecked
                      : !V->Works() || !V->Exit ? quint64(1) << 32
                                                : RankOf[FProxies->ExitNetworkId(K.second)];
        }
        break;
    }
    default:
        return;
    }
    // Descending reverses the comparison, so equal rows keep their order;
    // proxies never checked stay last either way.
    if (FSortOrder == Qt::AscendingOrder)
        std::stable_sort(Keys.begin(), Keys.end(),
                         [](const auto &A, const auto &B) { return A.first < B.first; });
    else
        std::stable_sort(Keys.begin(), Keys.end(), [](const auto &A, const auto &B) {
            if (A.first == NeverChecked || B.first == NeverChecked)
                return A.first != NeverChecked && B.first == NeverChecked;
            return A.first > B.first;
        });
    for (size_t I = 0; I < N; ++I)
        Order[First + I] = Keys[I].second;
    // The sort keys are the keys of a keyed column, but for the ranks of
    // domains, which all share one key there.
    if (SortedKeys && KeyedColumn(FSortColumn)) {
        SortedKeys->resize(N);
        for (size_t I = 0; I < N; ++I)
            (*SortedKeys)[I] = std::min(Keys[I].first, DomainKey);
    }
}

quint64 TProxiesModel::VerdictKey(const TProxyData *P, int Column) const
{
    const TCheckVerdict *V = FProxies->Verdict(P);
    if (!V)
        return NeverChecked;
    const quint64 Failed = quint64(1) << 33;
    if (!V->Works())
        return Failed;
    switch (Column) {
    case colLatency:
        return V->LatencyMs;
    case colAnonymity:
        return AnonymityRank(V->Anonymity);
    case colExit:
        return V->Exit ? V->Exit : quint64(1) << 32;
    default:
        return 0;
    }
}

quint64 TProxiesModel::UseKey(const TProxyData *P, int Column) const
{
    const auto It = FUse.constFind(P);
    if (It == FUse.cend())
        return NeverChecked;
    return quint64(Column == colServed ? It->Served : It->Failures);
}

bool TProxiesModel::Before(const TProxyData *A, const TProxyData *B) const
{
    if (UseColumn(FSortColumn)) {
        const quint64 KA = UseKey(A, FSortColumn);
        const quint64 KB = UseKey(B, FSortColumn);
        if (KA == NeverChecked || KB == NeverChecked)
            return KA != NeverChecked && KB == NeverChecked;
        return FSortOrder == Qt::AscendingOrder ? KA < KB : KA > KB;
    }
    if (VerdictColumn(FSortColumn) || ExitNetworkColumn(FSortColumn)) {
        const bool CheckedA = FProxies->Verdict(A);
        const bool CheckedB = FProxies->Verdict(B);
        if (!CheckedA || !CheckedB)
            return CheckedA && !CheckedB;
    }
    const int R = CompareNodes(A, B, FSortColumn, FProxies);
    return FSortOrder == Qt::AscendingOrder ? R < 0 : R > 0;
}

std::vector<size_t> TProxiesModel::PlacesOf(const std::vector<TProxyData *> &New,
                                            const std::vector<TProxyData *> &Sorted,
                                            size_t End, const quint64 *SortedKeys,
                                            const quint64 *NewKeys) const
{
    // Every comparison with an old row reaches into a proxy far away in
    // memory, so there are as few as can be: equal new proxies share one
    // search, and each search narrows the range of the ones after it. With
    // keys, a comparison reads the key array instead of the proxy.
    const auto Equal = [&](size_t J) {
        if (NewKeys && (NewKeys[J - 1] != NewKeys[J] || NewKeys[J] != DomainKey))
            return NewKeys[J - 1] == NewKeys[J];
        return CompareNodes(New[J - 1], New[J], FSortColumn, FProxies) == 0;
    };
    std::vector<size_t> Distinct;
    for (size_t J = 0; J < New.size(); ++J)
        if (J == 0 || !Equal(J))
            Distinct.push_back(J);
    const bool Ascending = FSortOrder == Qt::AscendingOrder;
    // Whether New[J] goes before Sorted[I].
    const auto Above = [&](size_t J, size_t I) {
        if (SortedKeys && NewKeys) {
            const quint64 A = NewKeys[J];
            const quint64 B = SortedKeys[I];
            if (A != B)
                return Ascending ? A < B : A > B;
            if (A != DomainKey)
                return false;
        }
        return Before(New[J], Sorted[I]);
    };
    std::vector<size_t> Places(New.size());
    const auto Place = [&](auto &&Self, size_t Low, size_t High, size_t From, size_t To) -> void {
        if (Low >= High)
            return;
        const size_t Mid = Low + (High - Low) / 2;
        const size_t J = Distinct[Mid];
        // After the equal ones: the first old proxy that New[J] goes before.
        size_t Lo = From;
        size_t Hi = To;
        while (Lo < Hi) {
            const size_t I = Lo + (Hi - Lo) / 2;
            if (Above(J, I))
                Hi = I;
            else
                Lo = I + 1;
        }
        Places[J] = Lo;
        Self(Self, Low, Mid, From, Lo);
        Self(Self, Mid + 1, High, Lo, To);
    };
    Place(Place, 0, Distinct.size(), 0, End);
    for (size_t J = 1; J < New.size(); ++J)
        if (!std::binary_search(Distinct.begin(), Distinct.end(), J))
            Places[J] = Places[J - 1];
    return Places;
}

std::vector<TProxyData *> TProxiesModel::MergeAppended(size_t First, size_t Last,
                                                       std::vector<size_t> &Places)
{
    std::vector<TProxyData *> &Order = FProxies->ViewOrder();
    std::vector<quint64> NewKeys;
    SortRange(Order, First, Last, &NewKeys);
    std::vector<TProxyData *> New(Order.begin() + qsizetype(First),
                                  Order.begin() + qsizetype(Last));
    // The keys follow the sorted part of the store, or there are none.
    const bool Keyed = !NewKeys.empty() && FKeys.size() == First;
    if (!Keyed)
        FKeys.clear();
    if (First == 0) {
        FKeys.assign(NewKeys.begin(), NewKeys.end());
        return New;
    }
    // A batch is small beside the store: each new proxy finds its place by a
    // binary search, then the old ones move up from the back, in place.
    Places = PlacesOf(New, Order, First, Keyed ? FKeys.data() : nullptr,
                      Keyed ? NewKeys.data() : nullptr);
    if (Keyed)
        FKeys.resize(Last);
    size_t Write = Last;
    size_t OldTop = First;
    for (size_t J = New.size(); J-- > 0;) {
        std::move_backward(Order.begin() + qsizetype(Places[J]), Order.begin() + qsizetype(OldTop),
                           Order.begin() + qsizetype(Write));
        if (Keyed)
            std::move_backward(FKeys.begin() + qsizetype(Places[J]),
                               FKeys.begin() + qsizetype(OldTop), FKeys.begin() + qsizetype(Write));
        Write -= OldTop - Places[J];
        OldTop = Places[J];
        Order[--Write] = New[J];
        if (Keyed)
            FKeys[Write] = NewKeys[J];
    }
    return New;
}

void TProxiesModel::InsertSorted(const std::vector<TProxyData *> &New, std::vector<size_t> Places)
{
    // New is sorted; each run of new rows that share a place is one insertion.
    if (Places.empty())
        Places = PlacesOf(New, FShown, FShown.size(), nullptr, nullptr);
    qsizetype Runs = 0;
    for (size_t J = 0; J < New.size(); ++J)
        Runs += J == 0 || Places[J] != Places[J - 1];
    if (Runs > MaxRowRuns && !FSelection->hasSelection()) {
        SpliceByLayout(New, Places);
        return;
    }
    // Each insertion costs the views about one step per persistent index
    // (current row, selection ranges); a layout change costs every row, the
    // view's own relayout included. A batch into a long list goes in by runs.
    if (Runs > MaxRowRuns && Runs * (persistentIndexList().size() + 1) > qsizetype(FShown.size())) {
        // Too many places: in at the end, then into place by one layout change.
        const int Row = int(FShown.size());
        beginInsertRows(QModelIndex(), Row, Row + int(New.size()) - 1);
        for (TProxyData *P : New) {
            P->SetHasNode(true);
            FShown.push_back(P);
        }
        endInsertRows();
        const QList<TProxyData *> Selected = MarkSelection();
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        Relayout();
        RestoreSelection(Selected);
        return;
    }
    BeginSplice();
    for (size_t J = 0; J < New.size();) {
        size_t End = J + 1;
        while (End < New.size() && Places[End] == Places[J])
            ++End;
        FShown.insert(FShown.end(), FOld.begin() + qsizetype(FOldPos),
                      FOld.begin() + qsizetype(Places[J]));
        FOldPos = Places[J];
        const int Row = int(FShown.size());
        beginInsertRows(QModelIndex(), Row, Row + int(End - J) - 1);
        for (; J < End; ++J) {
            New[J]->SetHasNode(true);
            FShown.push_back(New[J]);
        }
        endInsertRows();
    }
    EndSplice();
}

void TProxiesModel::SpliceByLayout(const std::vector<TProxyData *> &New,
                                   const std::vector<size_t> &Places)
{
    // Thousands of insertions would each be announced to every listener;
    // with no selection to carry, one layout change does: the rows are
    // spliced and the few persistent indexes (current row, hover) move down
    // by the new rows placed before them.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    FOld.clear();
    // Room to grow: a fresh buffer of a million rows per batch would be
    // paid again in page faults each time.
    const size_t Need = FShown.size() + New.size();
    if (FOld.capacity() < Need)
        FOld.reserve(Need + Need / 2);
    size_t From = 0;
    for (size_t J = 0; J < New.size(); ++J) {
        FOld.insert(FOld.end(), FShown.begin() + qsizetype(From),
                    FShown.begin() + qsizetype(Places[J]));
        From = Places[J];
        New[J]->SetHasNode(true);
        FOld.push_back(New[J]);
    }
    FOld.insert(FOld.end(), FShown.begin() + qsizetype(From), FShown.end());
    FShown.swap(FOld);
    FOld.clear();
    const QModelIndexList Old = persistentIndexList();
    QModelIndexList Moved;
    Moved.reserve(Old.size());
    for (const QModelIndex &I : Old) {
        const size_t Before = size_t(std::upper_bound(Places.begin(), Places.end(), size_t(I.row())) -
                                     Places.begin());
        Moved.append(createIndex(I.row() + int(Before), I.column(), I.internalPointer()));
    }
    changePersistentIndexList(Old, Moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TProxiesModel::Relayout()
{
    // The caller has announced the layout change and reordered the store.
    const QModelIndexList Old = persistentIndexList();
    // The same rows in the new order: a layout change keeps the row count,
    // even where a verdict came in since the view filter was applied.
    FShown.clear();
    for (TProxyData *P : FProxies->Proxies())
        if (P->HasNode())
            FShown.push_back(P);
    // Rows of the proxies that persistent indexes point at, in one walk.
    QHash<const TProxyData *, int> Rows;
    Rows.reserve(Old.size());
    for (const QModelIndex &I : Old)
        Rows.insert(static_cast<const TProxyData *>(I.internalPointer()), -1);
    if (!Rows.isEmpty())
        for (size_t Row = 0; Row < FShown.size(); ++Row) {
            const auto It = Rows.find(FShown[Row]);
            if (It != Rows.end())
                *It = int(Row);
        }
    QModelIndexList New;
    New.reserve(Old.size());
    for (const QModelIndex &I : Old) {
        TProxyData *P = static_cast<TProxyData *>(I.internalPointer());
        const int Row = Rows.value(P, -1);
        New.append(Row >= 0 ? createIndex(Row, I.column(), P) : QModelIndex());
    }
    changePersistentIndexList(Old, New);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TProxiesModel::RebuildShown()
{
    FShown.clear();
    // Proxies still waiting for the deferred merge get no row yet.
    const std::vector<TProxyData *> &Order = FProxies->Proxies();
    const size_t End = FPendingFirst >= 0 ? size_t(FPendingFirst) : Order.size();
    for (size_t I = 0; I < End; ++I) {
        TProxyData *P = Order[I];
        const bool Shown = Visible(P);
        P->SetHasNode(Shown);
        if (Shown)
            FShown.push_back(P);
    }
}

void TProxiesModel::BeginSplice()
{
    // The buffers swap roles, so neither is allocated again.
    FOld.swap(FShown);
    FShown.clear();
    FShown.reserve(FOld.size());
    FOldPos = 0;
    FSplicing = true;
}

void TProxiesModel::EndSplice()
{
    FShown.insert(FShown.end(), FOld.begin() + qsizetype(FOldPos), FOld.end());
    FSplicing = false;
    FOld.clear();
}

// ---------------------------------------------------------------- store changes

void TProxiesModel::ProxiesAdded(qsizetype First)
{
    if (FSortColumn >= 0) {
        // Once a sort column is chosen, added rows take their place: at
        // once, or deferred behind the batches already waiting.
        if (!FDeferred) {
            MergeRange(size_t(First), FProxies->ViewOrder().size());
        } else {
            if (FPendingFirst < 0)
                FPendingFirst = First;
            if (!FMergeTimer->isActive())
                FMergeTimer->start();
        }
        return;
    }
    const std::vector<TProxyData *> &Order = FProxies->Proxies();
    qsizetype NewShown = 0;
    for (auto It = Order.begin() + First; It != Order.end(); ++It)
        NewShown += Visible(*It);
    if (NewShown == 0)
        return;
    const int Row = int(FShown.size());
    beginInsertRows(QModelIndex(), Row, Row + int(NewShown) - 1);
    for (auto It = Order.begin() + First; It != Order.end(); ++It)
        if (Visible(*It)) {
            (*It)->SetHasNode(true);
            FShown.push_back(*It);
        }
    endInsertRows();
}

void TProxiesModel::MergeRange(size_t First, size_t Last)
{
    // When every old proxy has a row, the rows are the old store order and
    // the places found there are the rows' places: each search into a long
    // list is a string of cache misses, made once, not twice.
    const bool AllRows = FShown.size() == First;
    std::vector<size_t> Places;
    const std::vector<TProxyData *> Merged = MergeAppended(First, Last, Places);
    std::vector<TProxyData *> New;
    std::vector<size_t> RowPlaces;
    for (size_t J = 0; J < Merged.size(); ++J)
        if (Visible(Merged[J])) {
            New.push_back(Merged[J]);
            if (AllRows && !Places.empty())
                RowPlaces.push_back(Places[J]);
        }
    if (!New.empty())
        InsertSorted(New, std::move(RowPlaces));
}

void TProxiesModel::MergeStep()
{
    if (FPendingFirst < 0) {
        FMergeTimer->stop();
        return;
    }
    const size_t First = size_t(FPendingFirst);
    const size_t End = FProxies->ViewOrder().size();
    const size_t Last = std::min(End, First + size_t(MaxMergeStep));
    FPendingFirst = Last < End ? qsizetype(Last) : -1;
    if (FPendingFirst < 0)
        FMergeTimer->stop();
    MergeRange(First, Last);
}

void TProxiesModel::Settle()
{
    if (FPendingFirst < 0)
        return;
    const size_t First = size_t(FPendingFirst);
    FPendingFirst = -1;
    FMergeTimer->stop();
    MergeRange(First, FProxies->ViewOrder().size());
}

void TProxiesModel::CountriesChanged()
{
    // The search matches countries too.
    if (FFiltering)
        PrepareFilter();
    if (FSortColumn == colCountry || FSortColumn == colExitCountry) {
        sort(FSortColumn, FSortOrder);
        return;
    }
    const int Rows = RowTotal();
    if (Rows > 0) {
        emit dataChanged(index(0, colCountry), index(Rows - 1, colCountry), {Qt::DisplayRole});
        emit dataChanged(index(0, colExitCountry), index(Rows - 1, colExitCountry),
                         {Qt::DisplayRole});
    }
}

void TProxiesModel::ProxiesRemoving()
{
    Settle();
    // The keys follow the store's order, which loses the marked proxies next.
    const std::vector<TProxyData *> &Order = FProxies->Proxies();
    if (!FKeys.empty() && FKeys.size() == Order.size()) {
        size_t Write = 0;
        for (size_t I = 0; I < Order.size(); ++I)
            if (!Order[I]->Marked())
                FKeys[Write++] = FKeys[I];
        FKeys.resize(Write);
    } else {
        FKeys.clear();
    }
    qsizetype Runs = 0;
    bool InRun = false;
    for (const TProxyData *P : FShown) {
        if (P->Marked() && !InRun)
            ++Runs;
        InRun = P->Marked();
    }
    if (Runs == 0)
        return;
    if (Runs > MaxRowRuns) {
        beginResetModel();
        std::erase_if(FShown, [](TProxyData *P) {
            if (!P->Marked())
                return false;
            P->SetHasNode(false);
            return true;
        });
        endResetModel();
        return;
    }
    // Runs from the bottom up, so that the rows above keep their numbers.
    size_t End = FShown.size();
    while (End > 0) {
        if (!FShown[End - 1]->Marked()) {
            --End;
            continue;
        }
        size_t Begin = End - 1;
        while (Begin > 0 && FShown[Begin - 1]->Marked())
            --Begin;
        beginRemoveRows(QModelIndex(), int(Begin), int(End) - 1);
        for (size_t I = Begin; I < End; ++I)
            FShown[I]->SetHasNode(false);
        FShown.erase(FShown.begin() + qsizetype(Begin), FShown.begin() + qsizetype(End));
        endRemoveRows();
        End = Begin;
    }
}

void TProxiesModel::SetDeferredMerge(bool Value)
{
    if (!Value)
        Settle();
    FDeferred = Value;
    if (Value) {
        // The window's list: its rows grow by batches while the user works.
        FShown.reserve(size_t(TProxies::ExpectedCount));
        FOld.reserve(size_t(TProxies::ExpectedCount));
        FKeys.reserve(size_t(TProxies::ExpectedCount));
    }
}

void TProxiesModel::ProxiesShownChanged()
{
    Settle();
    // Rows are kept, removed or inserted; each run of removals or insertions
    // is one change for the views, unless there are too many runs.
    enum TKind { kNone, kKept, kRemoved, kInserted };
    const auto KindOf = [this](const TProxyData *P) {
        const bool Was = P->HasNode();
        const bool Now = Visible(P);
        return Was ? (Now ? kKept : kRemoved) : (Now ? kInserted : kNone);
    };
    qsizetype Runs = 0;
    TKind Previous = kNone;
    for (const TProxyData *P : FProxies->Proxies()) {
        const TKind Kind = KindOf(P);
        if (Kind == kNone)
            continue;
        if (Kind != kKept && Kind != Previous)
            ++Runs;
        Previous = Kind;
    }
    if (Runs == 0)
        return;
    if (Runs > MaxRowRuns) {
        ResetShown();
        return;
    }

    BeginSplice();
    std::vector<TProxyData *> Inserted;
    size_t Removed = 0;
    const auto Flush = [&] {
        const int Row = int(FShown.size());
        if (Removed > 0) {
            beginRemoveRows(QModelIndex(), Row, Row + int(Removed) - 1);
            FOldPos += Removed;
            Removed = 0;
            endRemoveRows();
        } else if (!Inserted.empty()) {
            beginInsertRows(QModelIndex(), Row, Row + int(Inserted.size()) - 1);
            for (TProxyData *P : Inserted)
                P->SetHasNode(true);
            FShown.insert(FShown.end(), Inserted.begin(), Inserted.end());
            Inserted.clear();
            endInsertRows();
        }
    };
    for (TProxyData *P : FProxies->Proxies()) {
        switch (KindOf(P)) {
        case kNone:
            break;
        case kKept:
            Flush();
            FShown.push_back(P);
            ++FOldPos;
            break;
        case kRemoved:
            if (!Inserted.empty())
                Flush();
            P->SetHasNode(false);
            ++Removed;
            break;
        case kInserted:
            if (Removed > 0)
                Flush();
            Inserted.push_back(P);
            break;
        }
    }
    Flush();
    EndSplice();
}

void TProxiesModel::ResetShown()
{
    // A reset clears the selection; the rows still shown keep theirs.
    const QList<TProxyData *> Selected = SelectedProxies();
    beginResetModel();
    RebuildShown();
    endResetModel();
    // Both lists follow the store's order: one walk finds the rows.
    QItemSelection Selection;
    size_t Row = 0;
    int Top = -1;
    int Bottom = -2;
    for (const TProxyData *P : Selected) {
        if (!P->HasNode())
            continue;
        while (Row < FShown.size() && FShown[Row] != P)
            ++Row;
        if (Row == FShown.size())
            break;
        if (int(Row) != Bottom + 1) {
            if (Top >= 0)
                Selection.select(index(Top, 0), index(Bottom, ColumnCount - 1));
            Top = int(Row);
        }
        Bottom = int(Row);
    }
    if (Top >= 0)
        Selection.select(index(Top, 0), index(Bottom, ColumnCount - 1));
    if (!Selection.isEmpty())
        FSelection->select(Selection, QItemSelectionModel::Select);
}

QList<TProxyData *> TProxiesModel::SelectedProxies() const
{
    // Ranges may overlap and come in any order; rows are the store's order.
    std::vector<std::pair<int, int>> Ranges;
    for (const QItemSelectionRange &R : FSelection->selection())
        if (R.isValid() && R.model() == this)
            Ranges.emplace_back(R.top(), R.bottom());
    std::sort(Ranges.begin(), Ranges.end());
    QList<TProxyData *> Result;
    int Next = 0; // the first row not yet taken
    for (const auto &[Top, Bottom] : Ranges) {
        for (int Row = std::max(Top, Next); Row <= Bottom; ++Row)
            Result.append(RowProxy(Row));
        Next = std::max(Next, Bottom + 1);
    }
    return Result;
}

// ---------------------------------------------------------------- view filter

static bool NetworkFilterMatches(const QString &Filter, quint16 Id)
{
    if (Id < 2)
        return false;
    // "AS" and digits only: the number, exactly.
    static const QRegularExpression Number(QStringLiteral("^[Aa][Ss]\\s*(\\d{1,10})$"));
    const QRegularExpressionMatch Match = Number.match(Filter);
    if (Match.hasMatch())
        return TProxyData::NetworkNumber(Id) == Match.captured(1).toULongLong();
    return TProxyData::NetworkOrganisation(Id).contains(Filter, Qt::CaseInsensitive);
}

void TProxiesModel::PrepareFilter()
{
    const QString Search = FFilter.Search.trimmed().toLower();
    FSearch = Search.toLatin1();
    FSearchPair = false;
    // "host:port", or a part of it around the colon.
    const qsizetype Colon = FSearch.lastIndexOf(':');
    if (Colon >= 0) {
        FSearchPair = true;
        FSearchHost = FSearch.left(Colon);
        FSearchPort = FSearch.mid(Colon + 1);
    }
    // Without letters, case plays no part: a plain byte search is many
    // times faster over a million hosts.
    FSearchCased = std::any_of(FSearch.cbegin(), FSearch.cend(),
                               [](char C) { return C >= 'a' && C <= 'z'; });
    FCountryMatches.assign(0x10000, false);
    if (!FSearch.isEmpty() && !FSearchPair)
        for (int Id = 1; Id < 0x10000; ++Id) {
            const QString Text = TProxyData::CountryText(quint16(Id));
            if (Text.isEmpty())
                break;
            FCountryMatches[size_t(Id)] = Text.toLower().contains(Search);
        }
    FNetworkFilter.clear();
    if (const QString Network = FFilter.Network.trimmed(); !Network.isEmpty()) {
        FNetworkFilter.assign(0x10000, false);
        for (int Id = 2, N = TProxyData::NetworkCount(); Id < N; ++Id)
            FNetworkFilter[size_t(Id)] = NetworkFilterMatches(Network, quint16(Id));
    }
    // "as15169", a part of the number, or of the organisation.
    FNetworkMatches.assign(0x10000, false);
    if (!FSearch.isEmpty() && !FSearchPair)
        for (int Id = 2, N = TProxyData::NetworkCount(); Id < N; ++Id)
            FNetworkMatches[size_t(Id)] =
                TProxyData::NetworkAsn(quint16(Id)).toLower().contains(Search) ||
                TProxyData::NetworkOrganisation(quint16(Id)).toLower().contains(Search);
}

bool TProxiesModel::AnyNetwork() const
{
    return FProxies->HasNetworks();
}

bool TProxiesModel::Matches(const TProxyData *P) const
{
    if (FFilter.NewOnly && !P->New())
        return false;
    const TCheckVerdict *V = FProxies->Verdict(P);
    switch (FFilter.State) {
    case sfAll:
        break;
    case sfWorking:
        if (!V || !V->Works())
            return false;
        break;
    case sfNotWorking:
        if (!V || V->Works())
            return false;
        break;
    case sfNotChecked:
        if (V)
            return false;
        break;
    }
    if (FFilter.Protocol != 0 && !(V && (V->Types & FFilter.Protocol)))
        return false;
    if (FFilter.Anonymity >= 0 && !(V && V->Works() && int(V->Anonymity) == FFilter.Anonymity))
        return false;
    if (!FNetworkFilter.empty() && !FNetworkFilter[P->NetworkId()])
        return false;
    if (FSearch.isEmpty())
        return true;
    const QLatin1StringView Host = P->HostView();
    if (FSearchPair)
        return Host.endsWith(QLatin1StringView(FSearchHost), Qt::CaseInsensitive) &&
               NumberStartsWith(P->Port(), FSearchPort);
    const bool HostHolds = FSearchCased
                               ? Host.contains(QLatin1StringView(FSearch), Qt::CaseInsensitive)
                               : QByteArrayView(Host.data(), Host.size()).contains(FSearch);
    if (HostHolds ||
        NumberHolds(P->Port(), FSearch) || FCountryMatches[P->CountryId()] ||
        FNetworkMatches[P->NetworkId()])
        return true;
    if (!V)
        return false;
    if (V->Exit != 0) {
        char Text[16];
        const int Length =
            std::snprintf(Text, sizeof Text, "%u.%u.%u.%u", V->Exit >> 24, (V->Exit >> 16) & 0xFF,
                          (V->Exit >> 8) & 0xFF, V->Exit & 0xFF);
        if (QByteArrayView(Text, Length).contains(FSearch))
            return true;
    }
    return FCountryMatches[FProxies->ExitCountryId(P)] || FNetworkMatches[FProxies->ExitNetworkId(P)];
}

void TProxiesModel::SetViewFilter(const TViewFilter &Filter)
{
    if (Filter == FFilter)
        return;
    FFilter = Filter;
    FFiltering = Filter.Active();
    PrepareFilter();
    ProxiesShownChanged();
}

void TProxiesModel::HistoryChanged()
{
    const int Rows = RowTotal();
    if (Rows > 0)
        emit dataChanged(index(0, colFirstSeen), index(Rows - 1, colTimesSeen), {Qt::DisplayRole});
}

void TProxiesModel::Refilter()
{
    if (FFiltering)
        ProxiesShownChanged();
}

const std::vector<TProxyData *> &TProxiesModel::ShownProxies()
{
    Settle();
    return FShown;
}

void TProxiesModel::VerdictsChanged(const std::vector<TProxyData *> &Checked)
{
    if (Checked.empty())
        return;
    FAnyVerdict = true;
    // The view repaints what it shows: one change over every row's verdict
    // cells costs no more than one over a few.
    const int Rows = RowTotal();
    if (Rows > 0)
        emit dataChanged(index(0, colStatus), index(Rows - 1, colExitCountry), {Qt::DisplayRole});
}

void TProxiesModel::SetUse(QHash<const TProxyData *, TUse> Use)
{
    FUse = std::move(Use);
    const int Rows = RowTotal();
    if (Rows > 0)
        emit dataChanged(index(0, colServed), index(Rows - 1, colUseFailures), {Qt::DisplayRole});
}

void TProxiesModel::VerdictsSettled()
{
    Settle();
    if (FFiltering)
        ProxiesShownChanged();
    if (VerdictColumn(FSortColumn))
        sort(FSortColumn, FSortOrder);
}
