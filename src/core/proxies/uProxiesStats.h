#pragma once

#include "core/check/uCheckVerdict.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

class QTimer;
class TProxies;
class TProxyData;
class TProxiesModel;

// What the pictures of a proxies list show: its working proxies by protocol
// and anonymity, their latencies, countries and networks.
struct TProxiesStats
{
    // Upper bounds of the latency classes in ms; the last class is open.
    static constexpr std::array<quint32, 7> LatencyBounds = {100,  250,  500,  1000,
                                                             2000, 5000, 10000};
    static constexpr int LatencyClassCount = int(LatencyBounds.size()) + 1;
    static constexpr int AnonymityCount = 4; // anUnknown to anElite

    qint64 Rows = 0;
    qint64 Checked = 0;
    qint64 Working = 0;
    // Working over each protocol (CheckTypeOrder), by that protocol's anonymity.
    std::array<std::array<qint64, AnonymityCount>, CheckTypeCount> Protocols{};
    // Working proxies by their latency class.
    std::array<qint64, LatencyClassCount> Latency{};
    // Working proxies by TProxyData::CountryId, and by network (NetworkOf).
    QHash<quint16, qint64> Countries;
    QHash<quint32, qint64> Networks;

    static int LatencyClass(quint32 LatencyMs);
    qint64 ProtocolTotal(TCheckType Type) const;
    // Adds what P counts for, given its last verdict (none: never checked).
    void Add(const TProxyData *P, const TCheckVerdict *Verdict, const TProxies &Store);

    // The network of a proxy, 0 for none. The store keeps no network data
    // yet: once it does, this reads it and the networks picture fills in.
    static quint32 NetworkOf(const TProxies &Store, const TProxyData *P);

    // The keys with the most working proxies, most first (a tie by key), at
    // most Limit of them.
    template <typename Key>
    static std::vector<std::pair<Key, qint64>> Top(const QHash<Key, qint64> &Counts, int Limit);

    bool operator==(const TProxiesStats &) const = default;
};

template <typename Key>
std::vector<std::pair<Key, qint64>> TProxiesStats::Top(const QHash<Key, qint64> &Counts, int Limit)
{
    std::vector<std::pair<Key, qint64>> Out;
    Out.reserve(size_t(Counts.size()));
    for (auto It = Counts.cbegin(); It != Counts.cend(); ++It)
        Out.emplace_back(It.key(), It.value());
    const auto More = [](const auto &A, const auto &B) {
        return A.second != B.second ? A.second > B.second : A.first < B.first;
    };
    const size_t Kept = std::min(Out.size(), size_t(std::max(Limit, 0)));
    std::partial_sort(Out.begin(), Out.begin() + qsizetype(Kept), Out.end(), More);
    Out.resize(Kept);
    return Out;
}

// Counts the rows of a proxies model, again after the rows or their verdicts
// changed. The changes of a scan or a check come in a stream: they are
// gathered for CoalesceMs, and a count walks the rows a slice at a time, so
// the event loop runs between slices even at a million rows. The rows are
// taken when a count starts; a change during it starts another after it.
class TProxiesCounter : public QObject
{
    Q_OBJECT

public:
    explicit TProxiesCounter(TProxiesModel *Model, QObject *Parent = nullptr);
    ~TProxiesCounter() override;

    // The last finished count.
    const TProxiesStats &Stats() const { return FStats; }
    // A count runs or waits to run.
    bool Busy() const;
    // A count walks the rows (between its slices, the event loop runs).
    bool Counting() const { return FRunning; }
    // Counts only while active (its window is shown); activating counts
    // when anything changed meanwhile.
    void SetActive(bool Active);
    // Counts soon.
    void Invalidate();

    static constexpr int CoalesceMs = 250;
    static constexpr qsizetype SliceRows = 32768;

signals:
    // A count finished and its figures differ from the one before.
    void Counted();
    // A count finished (whatever it gave): for tests and benchmarks.
    void Settled();

private:
    void Start();
    void Step();

    TProxiesModel *FModel;
    QTimer *FDelay;
    QTimer *FSlice;
    bool FActive = false;
    bool FDirty = true;
    bool FRunning = false;
    std::vector<const TProxyData *> FRows;
    size_t FNext = 0;
    TProxiesStats FCounting;
    TProxiesStats FStats;
};
