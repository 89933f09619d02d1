#include "core/proxies/uProxiesStats.h"

#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesModel.h"

#include <QTimer>

int TProxiesStats::LatencyClass(quint32 LatencyMs)
{
    const auto *It = std::upper_bound(LatencyBounds.begin(), LatencyBounds.end(), LatencyMs);
    // A bound belongs to the class above it: "100 to 250 ms" holds 100.
    return int(It - LatencyBounds.begin());
}

qint64 TProxiesStats::ProtocolTotal(TCheckType Type) const
{
    qint64 Total = 0;
    for (qint64 N : Protocols[size_t(CheckTypeIndex(Type))])
        Total += N;
    return Total;
}

quint32 TProxiesStats::NetworkOf(const TProxies &Store, const TProxyData *P)
{
    Q_UNUSED(Store);
    // 0 for no lookup and for a failed one alike: neither is a network.
    return TProxyData::NetworkNumber(P->NetworkId());
}

void TProxiesStats::Add(const TProxyData *P, const TCheckVerdict *Verdict, const TProxies &Store)
{
    ++Rows;
    if (!Verdict)
        return;
    ++Checked;
    if (!Verdict->Works())
        return;
    ++Working;
    for (int I = 0; I < CheckTypeCount; ++I) {
        const TProtocolVerdict &V = Verdict->Protocols[I];
        if (V.Works())
            ++Protocols[size_t(I)][qMin(size_t(V.Anonymity), size_t(AnonymityCount - 1))];
    }
    ++Latency[size_t(LatencyClass(Verdict->LatencyMs))];
    ++Countries[P->CountryId()];
    if (const quint32 Network = NetworkOf(Store, P))
        ++Networks[Network];
}

TProxiesCounter::TProxiesCounter(TProxiesModel *Model, QObject *Parent)
    : QObject(Parent), FModel(Model), FDelay(new QTimer(this)), FSlice(new QTimer(this))
{
    FDelay->setSingleShot(true);
    FDelay->setInterval(CoalesceMs);
    connect(FDelay, &QTimer::timeout, this, &TProxiesCounter::Start);
    // A zero timer fires once the events waiting have been handled.
    FSlice->setInterval(0);
    connect(FSlice, &QTimer::timeout, this, &TProxiesCounter::Step);

    // Rows coming and going, laid out anew, or their verdicts changed.
    connect(Model, &QAbstractItemModel::rowsInserted, this, &TProxiesCounter::Invalidate);
    connect(Model, &QAbstractItemModel::rowsRemoved, this, &TProxiesCounter::Invalidate);
    connect(Model, &QAbstractItemModel::modelReset, this, &TProxiesCounter::Invalidate);
    connect(Model, &QAbstractItemModel::layoutChanged, this, &TProxiesCounter::Invalidate);
    // Of the cells, only the verdicts' count: the history's columns change
    // as the user scrolls.
    connect(Model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &TopLeft, const QModelIndex &BottomRight) {
                if (TopLeft.column() <= TProxiesModel::colExitCountry &&
                    BottomRight.column() >= TProxiesModel::colStatus)
                    Invalidate();
            });
}

TProxiesCounter::~TProxiesCounter() = default;

bool TProxiesCounter::Busy() const
{
    return FRunning || FDelay->isActive() || (FActive && FDirty);
}

void TProxiesCounter::SetActive(bool Active)
{
    FActive = Active;
    if (!Active) {
        FDelay->stop();
        return;
    }
    if (FDirty && !FRunning)
        Start();
}

void TProxiesCounter::Invalidate()
{
    FDirty = true;
    // Not restarted by each change: a steady stream still gets a count
    // every CoalesceMs.
    if (FActive && !FRunning && !FDelay->isActive())
        FDelay->start();
}

void TProxiesCounter::Start()
{
    if (FRunning || !FActive)
        return;
    FDirty = false;
    FRunning = true;
    const int Rows = FModel->rowCount();
    FRows.resize(size_t(Rows));
    for (int Row = 0; Row < Rows; ++Row)
        FRows[size_t(Row)] = FModel->ProxyAt(Row);
    FNext = 0;
    FCounting = TProxiesStats();
    Step();
}

void TProxiesCounter::Step()
{
    const TProxies &Store = *FModel->Proxies();
    const size_t End = qMin(FRows.size(), FNext + size_t(SliceRows));
    for (; FNext < End; ++FNext)
        FCounting.Add(FRows[FNext], Store.Verdict(FRows[FNext]), Store);
    if (FNext < FRows.size()) {
        FSlice->start();
        return;
    }
    FSlice->stop();
    FRunning = false;
    FRows = {};
    const bool Changed = !(FCounting == FStats);
    FStats = std::move(FCounting);
    FCounting = TProxiesStats();
    if (Changed)
        emit Counted();
    emit Settled();
    if (FDirty && FActive)
        FDelay->start();
}
