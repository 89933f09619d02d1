#include "core/serve/uServePool.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

QByteArray UpstreamKey(const TUpstream &U)
{
    return U.Host.toLower() + ':' + QByteArray::number(U.Port) + ' ' + U.User + ':' + U.Password;
}

// Observed latency moves a quarter of the way to each new sample: quick to
// follow a slowing exit, calm over one slow answer.
constexpr double LatencyWeight = 0.25;

} // namespace

bool ParseServeStrategy(const QString &Text, TServeStrategy &Strategy)
{
    static const struct
    {
        const char16_t *Name;
        TServeStrategy Value;
    } Names[] = {{u"round-robin", TServeStrategy::RoundRobin},
                 {u"random", TServeStrategy::Random},
                 {u"fastest", TServeStrategy::Fastest},
                 {u"sticky-host", TServeStrategy::StickyHost},
                 {u"every", TServeStrategy::EveryN}};
    for (const auto &N : Names)
        if (Text == QStringView(N.Name)) {
            Strategy = N.Value;
            return true;
        }
    return false;
}

QString ServeStrategyName(TServeStrategy Strategy)
{
    switch (Strategy) {
    case TServeStrategy::RoundRobin:
        return QStringLiteral("round-robin");
    case TServeStrategy::Random:
        return QStringLiteral("random");
    case TServeStrategy::Fastest:
        return QStringLiteral("fastest");
    case TServeStrategy::StickyHost:
        return QStringLiteral("sticky-host");
    case TServeStrategy::EveryN:
        return QStringLiteral("every");
    }
    return QString();
}

bool ParseUpstreamLine(QByteArrayView Line, TUpstream &Upstream)
{
    Line = Line.trimmed();
    qsizetype Blank = 0;
    while (Blank < Line.size() && Line[Blank] != ' ' && Line[Blank] != '\t')
        ++Blank;
    QByteArrayView Word = Line.first(Blank);
    QByteArrayView Rest = Line.sliced(Blank).trimmed();
    const qsizetype TypesEnd = [&] {
        for (qsizetype I = 0; I < Rest.size(); ++I)
            if (Rest[I] == ' ' || Rest[I] == '\t')
                return I;
        return Rest.size();
    }();
    TCheckTypes Types = 0;
    if (!ParseCheckTypes(QString::fromLatin1(Rest.first(TypesEnd)), Types))
        return false;
    if (const qsizetype Scheme = Word.indexOf("://"); Scheme >= 0)
        Word = Word.sliced(Scheme + 3);
    QByteArrayView User;
    QByteArrayView Password;
    if (const qsizetype At = Word.lastIndexOf('@'); At >= 0) {
        const QByteArrayView Credentials = Word.first(At);
        const qsizetype Colon = Credentials.indexOf(':');
        User = Colon < 0 ? Credentials : Credentials.first(Colon);
        Password = Colon < 0 ? QByteArrayView() : Credentials.sliced(Colon + 1);
        Word = Word.sliced(At + 1);
    }
    QByteArrayView Host;
    QByteArrayView PortText;
    if (Word.startsWith('[')) {
        const qsizetype Close = Word.indexOf(']');
        if (Close < 0 || Close + 1 >= Word.size() || Word[Close + 1] != ':')
            return false;
        Host = Word.sliced(1, Close - 1);
        PortText = Word.sliced(Close + 2);
    } else {
        const qsizetype Colon = Word.indexOf(':');
        if (Colon <= 0)
            return false;
        Host = Word.first(Colon);
        PortText = Word.sliced(Colon + 1);
    }
    if (const qsizetype Colon = PortText.indexOf(':'); Colon >= 0) {
        const QByteArrayView Credentials = PortText.sliced(Colon + 1);
        const qsizetype Split = Credentials.indexOf(':');
        if (!User.isEmpty() || Split <= 0)
            return false;
        User = Credentials.first(Split);
        Password = Credentials.sliced(Split + 1);
        PortText = PortText.first(Colon);
    }
    const quint16 Port = PortFromText(PortText);
    if (Port == 0 || Host.isEmpty() || User.size() > 255 || Password.size() > 255)
        return false;
    Upstream.Host = Host.toByteArray();
    Upstream.Port = Port;
    Upstream.User = User.toByteArray();
    Upstream.Password = Password.toByteArray();
    Upstream.Types = Types;
    Upstream.LatencyMs = 0;
    const QByteArrayView After = Rest.sliced(TypesEnd).trimmed();
    if (After.endsWith("ms") || After.contains("ms ")) {
        const qsizetype Ms = After.indexOf("ms");
        bool Ok = false;
        const uint Latency = After.first(Ms).toByteArray().toUInt(&Ok);
        if (Ok)
            Upstream.LatencyMs = Latency;
    }
    return true;
}

TUpstreamMode UpstreamModeFor(TCheckTypes Types, TServeNeed Need)
{
    if (Need == TServeNeed::Plain && (Types & ctHttp))
        return TUpstreamMode::HttpForward;
    if (Need == TServeNeed::Tunnel && (Types & ctHttps))
        return TUpstreamMode::HttpConnect;
    if (Types & ctSocks5)
        return TUpstreamMode::Socks5;
    if (Types & ctSocks4)
        return TUpstreamMode::Socks4;
    return TUpstreamMode::None;
}

void TServePool::Configure(TServeStrategy Strategy, int RotateEvery, int MaxFails)
{
    const std::lock_guard Lock(FLock);
    FStrategy = Strategy;
    FRotateEvery = std::max(1, RotateEvery);
    FMaxFails = std::max(1, MaxFails);
}

void TServePool::Add(const std::vector<TUpstream> &Upstreams)
{
    const std::lock_guard Lock(FLock);
    for (const TUpstream &U : Upstreams) {
        const QByteArray Key = UpstreamKey(U);
        if (const auto It = FIndex.constFind(Key); It != FIndex.cend()) {
            FUpstreams[*It].Types = U.Types;
            TUse &Use = FUse[*It];
            if (Use.Evicted)
                ++FStats.Size;
            Use.Evicted = false;
            Use.FailingRun = 0;
            continue;
        }
        FIndex.insert(Key, int(FUpstreams.size()));
        FUpstreams.push_back(U);
        TUse Use;
        Use.LatencyMs = U.LatencyMs;
        FUse.push_back(Use);
        ++FStats.Size;
    }
}

void TServePool::Refresh(const std::vector<TUpstream> &Working)
{
    QHash<QByteArray, bool> Works;
    for (const TUpstream &U : Working)
        Works.insert(UpstreamKey(U), true);
    {
        const std::lock_guard Lock(FLock);
        for (size_t I = 0; I < FUpstreams.size(); ++I)
            if (!Works.contains(UpstreamKey(FUpstreams[I])) && !FUse[I].Evicted) {
                FUse[I].Evicted = true;
                --FStats.Size;
            }
    }
    Add(Working);
}

bool TServePool::Usable(int Index, TServeNeed Need) const
{
    return !FUse[Index].Evicted &&
           UpstreamModeFor(FUpstreams[Index].Types, Need) != TUpstreamMode::None;
}

int TServePool::Eligible(TServeNeed Need, const std::vector<int> &Tried,
                         std::vector<int> &Out) const
{
    Out.clear();
    for (int I = 0; I < int(FUpstreams.size()); ++I)
        if (Usable(I, Need) && std::find(Tried.begin(), Tried.end(), I) == Tried.end())
            Out.push_back(I);
    return int(Out.size());
}

bool TServePool::WorkedSince(TServeNeed Need, const std::vector<int> &Tried,
                             std::chrono::steady_clock::time_point FailedAt) const
{
    const std::lock_guard Lock(FLock);
    for (int I = 0; I < int(FUpstreams.size()); ++I)
        if (FUse[I].FailingRun == 0 && FUse[I].LastWorked >= FailedAt && Usable(I, Need) &&
            std::find(Tried.begin(), Tried.end(), I) == Tried.end())
            return true;
    return false;
}

int TServePool::Pick(TServeNeed Need, const QByteArray &TargetHost, const std::vector<int> &Tried,
                     TUpstreamMode &Mode, std::chrono::steady_clock::time_point FailedAt)
{
    const std::lock_guard Lock(FLock);
    std::vector<int> Candidates;
    if (Eligible(Need, Tried, Candidates) == 0) {
        Mode = TUpstreamMode::None;
        return -1;
    }
    // A failover goes to the exits most likely to work: one that worked
    // after this request's first failure (when many upstreams die at once,
    // the ones proven before may be among the dead), else one proven in use
    // and not failing now, else at least one not failing. The first pick
    // follows the strategy alone, so a failing exit still meets its failures
    // and leaves.
    if (!Tried.empty()) {
        std::vector<int> Recent;
        std::vector<int> Proven;
        std::vector<int> Fresh;
        for (int I : Candidates)
            if (FUse[I].FailingRun == 0) {
                if (FUse[I].Served > 0 && FUse[I].LastWorked >= FailedAt)
                    Recent.push_back(I);
                (FUse[I].Served > 0 ? Proven : Fresh).push_back(I);
            }
        if (!Recent.empty())
            Candidates = std::move(Recent);
        else if (!Proven.empty())
            Candidates = std::move(Proven);
        else if (!Fresh.empty())
            Candidates = std::move(Fresh);
    }
    const auto Allowed = [&](int I) {
        return I >= 0 && std::find(Candidates.begin(), Candidates.end(), I) != Candidates.end();
    };
    int Chosen = -1;
    switch (FStrategy) {
    case TServeStrategy::RoundRobin:
        Chosen = Candidates[FNext++ % Candidates.size()];
        break;
    case TServeStrategy::Random:
        Chosen =
            Candidates[std::uniform_int_distribution<size_t>(0, Candidates.size() - 1)(FRandom)];
        break;
    case TServeStrategy::Fastest:
        // Unmeasured exits (0) go first, so each one gets measured.
        Chosen = *std::min_element(Candidates.begin(), Candidates.end(), [&](int A, int B) {
            return FUse[A].LatencyMs < FUse[B].LatencyMs;
        });
        break;
    case TServeStrategy::StickyHost: {
        const QByteArray Key = TargetHost.toLower();
        const int Kept = FSticky.value(Key, -1);
        Chosen = Allowed(Kept) ? Kept : Candidates[FNext++ % Candidates.size()];
        FSticky.insert(Key, Chosen);
        break;
    }
    case TServeStrategy::EveryN:
        if (FCurrentLeft <= 0 || !Allowed(FCurrent)) {
            // The next one after the exit in use, in the pool's order.
            const auto After = std::upper_bound(Candidates.begin(), Candidates.end(), FCurrent);
            FCurrent = After == Candidates.end() ? Candidates.front() : *After;
            FCurrentLeft = FRotateEvery;
        }
        --FCurrentLeft;
        Chosen = FCurrent;
        break;
    }
    Mode = UpstreamModeFor(FUpstreams[Chosen].Types, Need);
    return Chosen;
}

void TServePool::Succeeded(int Index, double LatencyMs, std::chrono::steady_clock::time_point Now)
{
    const std::lock_guard Lock(FLock);
    TUse &Use = FUse[Index];
    ++Use.Served;
    Use.FailingRun = 0;
    Use.LastWorked = std::max(Use.LastWorked, Now);
    Use.LatencyMs = Use.LatencyMs <= 0
                        ? LatencyMs
                        : Use.LatencyMs + LatencyWeight * (LatencyMs - Use.LatencyMs);
}

void TServePool::Failed(int Index)
{
    const std::lock_guard Lock(FLock);
    TUse &Use = FUse[Index];
    ++Use.Failures;
    ++FStats.Failures;
    if (++Use.FailingRun >= FMaxFails && !Use.Evicted) {
        Use.Evicted = true;
        --FStats.Size;
    }
}

void TServePool::RefusesSocks4a(int Index)
{
    const std::lock_guard Lock(FLock);
    FUse[Index].Socks4a = false;
}

void TServePool::CountRequest()
{
    const std::lock_guard Lock(FLock);
    ++FStats.Requests;
}

void TServePool::CountFailover()
{
    const std::lock_guard Lock(FLock);
    ++FStats.Failovers;
}

TUpstream TServePool::Upstream(int Index) const
{
    const std::lock_guard Lock(FLock);
    return FUpstreams[Index];
}

TServePool::TUse TServePool::Use(int Index) const
{
    const std::lock_guard Lock(FLock);
    return FUse[Index];
}

TServePool::TStats TServePool::Stats() const
{
    const std::lock_guard Lock(FLock);
    return FStats;
}

qsizetype TServePool::Count() const
{
    const std::lock_guard Lock(FLock);
    return qsizetype(FUpstreams.size());
}
