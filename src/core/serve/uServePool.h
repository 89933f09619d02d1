#pragma once

#include "core/check/uCheckVerdict.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>
#include <random>
#include <vector>

// How the server picks the exit of the next request or tunnel.
enum class TServeStrategy : quint8 { RoundRobin, Random, Fastest, StickyHost, EveryN };

// "round-robin", "random", "fastest", "sticky-host", "every"; false for others.
bool ParseServeStrategy(const QString &Text, TServeStrategy &Strategy);
QString ServeStrategyName(TServeStrategy Strategy);

// One working proxy the server may send traffic through, with what its check
// showed it carries.
struct TUpstream
{
    QByteArray Host;
    quint16 Port = 0;
    QByteArray User;
    QByteArray Password;
    TCheckTypes Types = 0;
    quint32 LatencyMs = 0; // the check's; 0: unknown

    QByteArray Address() const { return Host + ':' + QByteArray::number(Port); }
};

// A line of check's output: "host:port TYPES ..." with the credentials as
// "user:pass@host:port" or "host:port:user:pass"; TYPES is check's list
// ("http,https,socks5"). False for a line without working protocols.
bool ParseUpstreamLine(QByteArrayView Line, TUpstream &Upstream);

// What a request needs of its exit.
enum class TServeNeed : quint8 {
    Plain, // a plain HTTP request with an absolute address
    Tunnel // a byte stream to host:port (CONNECT, SOCKS)
};

// How a chosen upstream carries it.
enum class TUpstreamMode : quint8 { None, HttpForward, HttpConnect, Socks5, Socks4 };

// The protocol of Types that carries Need, the upstream's own kind first.
TUpstreamMode UpstreamModeFor(TCheckTypes Types, TServeNeed Need);

// The rotation: the upstreams, their health in use, and the strategy. Every
// call locks, so the server's thread picks while the owner's thread adds.
class TServePool
{
public:
    struct TStats
    {
        qint64 Requests = 0;  // requests and tunnels served through the pool
        qint64 Failures = 0;  // upstream attempts that failed
        qint64 Failovers = 0; // attempts moved to another upstream
        qint32 Size = 0;      // upstreams in rotation
    };

    struct TUse
    {
        qint64 Served = 0;
        qint64 Failures = 0;
        qint32 FailingRun = 0;
        bool Evicted = false;
        double LatencyMs = 0; // as observed in use; the check's until then
        std::chrono::steady_clock::time_point LastWorked{};
        // A SOCKS4 exit takes names (4a) until it refuses one.
        bool Socks4a = true;
    };

    void Configure(TServeStrategy Strategy, int RotateEvery, int MaxFails);
    // Adds the upstreams not there yet (by host, port and credentials), and
    // takes back into rotation the ones that were evicted.
    void Add(const std::vector<TUpstream> &Upstreams);
    // Leaves out of rotation every upstream not in Working (a re-check's
    // outcome); the ones in it come back.
    void Refresh(const std::vector<TUpstream> &Working);

    // The next exit for a request for TargetHost that is none of Tried;
    // -1 when none is left. Mode tells how it carries Need. A failover (Tried
    // not empty) goes first to an exit that has worked since the request's
    // first failure at FailedAt.
    int Pick(TServeNeed Need, const QByteArray &TargetHost, const std::vector<int> &Tried,
             TUpstreamMode &Mode, std::chrono::steady_clock::time_point FailedAt = {});
    // Whether an exit for Need other than Tried has worked since FailedAt.
    bool WorkedSince(TServeNeed Need, const std::vector<int> &Tried,
                     std::chrono::steady_clock::time_point FailedAt) const;
    // Worked, at Now (the latency's end).
    void Succeeded(int Index, double LatencyMs,
                   std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now());
    void Failed(int Index);
    void RefusesSocks4a(int Index);
    void CountRequest();
    void CountFailover();

    TUpstream Upstream(int Index) const;
    TUse Use(int Index) const;
    TStats Stats() const;
    qsizetype Count() const;

private:
    bool Usable(int Index, TServeNeed Need) const;
    int Eligible(TServeNeed Need, const std::vector<int> &Tried, std::vector<int> &Out) const;

    mutable std::mutex FLock;
    std::vector<TUpstream> FUpstreams;
    std::vector<TUse> FUse;
    QHash<QByteArray, int> FIndex;
    QHash<QByteArray, int> FSticky; // target host -> upstream
    TServeStrategy FStrategy = TServeStrategy::RoundRobin;
    int FRotateEvery = 1;
    int FMaxFails = 3;
    quint64 FNext = 0;
    int FCurrent = -1; // every N: the exit in use
    int FCurrentLeft = 0;
    std::mt19937 FRandom{std::random_device{}()};
    TStats FStats;
};
