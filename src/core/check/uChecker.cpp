#include "core/check/uChecker.h"

#include "core/check/uCheckTunnel.h"
#include "core/check/uJudge.h"
#include "core/check/uVerdictBuilder.h"
#include "platform/Http.h"
#include "platform/Thread.h"

#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QUrl>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace {

using TClock = std::chrono::steady_clock;

// How often verdicts are handed over: often enough for a live view, seldom
// enough that the receiving thread is not flooded.
constexpr int DeliveryIntervalMs = 100;
// A judge's echo is a page of text; anything larger is not one.
constexpr qsizetype MaxAnswer = 64 * 1024;
// A target's page is searched as it comes, never kept; past this size the
// text was not in it.
constexpr qint64 MaxTargetPage = 16 * 1024 * 1024;
// Files kept free for everything but the checks' sockets.
constexpr qint64 ReservedFiles = 64;
// Transfers per libcurl multi handle. Several of libcurl's steps walk every
// transfer or connection of a multi handle, so thousands of transfers are
// spread over many small ones that share the one event loop.
constexpr qint64 TransfersPerMulti = 256;
constexpr int StartsPerTurn = 500;
// A judge in doubt is asked directly at most this often: each question
// settles every failure met before it, and a far judge is not flooded.
constexpr qint64 MinProbeGapMs = 100;
// Direct failures in a row that take a judge out.
constexpr int FailuresToTakeOut = 2;
// A check that met a judge's error status asks again after this pause.
constexpr qint64 RetryPauseMs = 200;

// The wake-up descriptor's tag in the event loop; sockets carry their
// multi handle's index and their descriptor, tunnels being set up this mark
// and theirs.
constexpr quint64 WakeTag = ~quint64(0);
constexpr quint32 TunnelMark = 0xFFFFFFFEu;

constexpr char UserAgent[] = "Mozilla/5.0 (compatible; Vexlune)";

qint64 MicrosecondsSince(TClock::time_point Start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - Start).count();
}

// Milliseconds until Due, rounded up: a deadline under a millisecond away
// would otherwise turn the wait into a spin until it is due.
qint64 MillisecondsUntil(TClock::time_point Due, TClock::time_point Now)
{
    return (std::chrono::duration_cast<std::chrono::microseconds>(Due - Now).count() + 999) / 1000;
}

QByteArray NewToken()
{
    static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray Token(20, Qt::Uninitialized);
    QRandomGenerator *R = QRandomGenerator::global();
    for (char &C : Token)
        C = Alphabet[R->bounded(36)];
    return Token;
}

bool StartsWithNoCase(QByteArrayView Text, QByteArrayView Prefix)
{
    return Text.size() >= Prefix.size() &&
           Text.first(Prefix.size()).compare(Prefix, Qt::CaseInsensitive) == 0;
}

// A proxy's address for a socket of our own; false for a host name.
bool LiteralAddress(QByteArray Host, quint16 Port, sockaddr_storage &Address, socklen_t &Length)
{
    if (Host.startsWith('[') && Host.endsWith(']'))
        Host = Host.mid(1, Host.size() - 2);
    Address = {};
    auto *V4 = reinterpret_cast<sockaddr_in *>(&Address);
    auto *V6 = reinterpret_cast<sockaddr_in6 *>(&Address);
    if (inet_pton(AF_INET, Host.constData(), &V4->sin_addr) == 1) {
        V4->sin_family = AF_INET;
        V4->sin_port = htons(Port);
        Length = sizeof *V4;
        return true;
    }
    if (inet_pton(AF_INET6, Host.constData(), &V6->sin6_addr) == 1) {
        V6->sin6_family = AF_INET6;
        V6->sin6_port = htons(Port);
        Length = sizeof *V6;
        return true;
    }
    return false;
}

} // namespace

QByteArray CheckTargetText(const TCheckTarget &Target)
{
    const QByteArray Address = Target.Host + ':' + QByteArray::number(Target.Port);
    if (Target.User.isEmpty())
        return Address;
    const QByteArray Credentials = Target.Password.isEmpty() && !Target.CredentialsAfter
                                       ? Target.User
                                       : Target.User + ':' + Target.Password;
    return Target.CredentialsAfter ? Address + ':' + Credentials : Credentials + '@' + Address;
}

qint64 RaiseOpenFileLimit(qint64 Wanted)
{
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0)
        return 1024;
    if (rlim_t(Wanted) > Limit.rlim_cur) {
        rlimit Raised = Limit;
        Raised.rlim_cur = Limit.rlim_max == RLIM_INFINITY
                              ? rlim_t(Wanted)
                              : std::min(rlim_t(Wanted), Limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
            Limit = Raised;
    }
    return Limit.rlim_cur == RLIM_INFINITY ? Wanted : qint64(Limit.rlim_cur);
}

// The loop on its own thread. It owns every libcurl handle; the starting
// thread only reads what Deliver hands over under the lock.
class TCheckThread : public TThread, public TTunnels::TListener
{
public:
    TCheckThread(TChecker *Owner, std::vector<TCheckTarget> Targets, const TCheckOptions &Options,
                 int Concurrency, qint64 MaxTransfers)
        : FOwner(Owner), FTargets(std::move(Targets)), FOptions(Options), FConcurrency(Concurrency),
          FMaxTransfers(MaxTransfers), FLoopThrows(Owner->Faults.LoopThrows)
    {
        FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~TCheckThread() override
    {
        if (FWake >= 0)
            close(FWake);
    }

    void RequestStop()
    {
        Terminate();
        const quint64 One = 1;
        [[maybe_unused]] const ssize_t Written = write(FWake, &One, sizeof One);
    }

    // What goes to the starting thread before the verdicts: judges ready
    // (Text empty) and notices.
    struct TEvent
    {
        QString Judge;
        quint32 Own = 0;
        QString Text;
    };

    // Shared with the starting thread.
    std::mutex Lock;
    std::vector<TCheckResult> Ready;
    std::vector<TEvent> Events;
    bool DeliveryPosted = false;
    QString Error;

private:
    struct TCheck;

    // One multi handle and its timer.
    struct TShard
    {
        TCheckThread *Thread = nullptr;
        quint32 Index = 0;
        CURLM *Multi = nullptr;
        bool TimerSet = false;
        TClock::time_point TimerDue;
        // Acted on in this round: only such a one can have finished transfers.
        bool Touched = false;
        qint64 Transfers = 0;
    };

    // One protocol tried on one proxy against a judge or the target, or a
    // judge asked directly: one libcurl transfer, perhaps over a tunnel of
    // our own, perhaps again after a pause.
    struct TAttempt
    {
        CURL *Easy = nullptr;
        TShard *Shard = nullptr;
        TCheck *Check = nullptr; // none for a judge asked directly
        TCheckType Type = ctHttp;
        int Endpoint = 0;
        bool ForTarget = false;
        const QByteArray *Expect = nullptr; // a target's text
        // The time-outs count from the first launch; a fresh judge starts them anew.
        TClock::time_point Began;
        bool Launched = false;
        QByteArray Token;
        QByteArray Url;
        QByteArray Body;
        QByteArray Tail; // a target's page: the end of what came, for a match across pieces
        qint64 Read = 0;
        bool TooLarge = false;
        bool Found = false;
        bool AuthAsked = false;
        curl_slist *Headers = nullptr;
        char ErrorText[CURL_ERROR_SIZE] = {};

        // An HTTPS attempt on a proxy given by its address sets up the
        // CONNECT tunnel itself and hands libcurl the socket.
        bool OwnTunnel = false;
        int TunnelFd = -1; // the standing tunnel, ours until libcurl takes it
        bool Tunneled = false;
        TClock::time_point TunnelStart;
        qint64 TcpUs = 0;
        qint64 TunnelUs = 0;

        // A failure that waits for the judge's direct answer.
        TAttemptVerdict Held;
        TClock::time_point FailedAt;
    };

    struct TCheck
    {
        quint32 Index = 0;
        QByteArray Proxy; // "host:port"
        int Judge = -1;
        int Pending = 0;
        TCheckVerdict Verdict;
        TProtocolVerdict JudgePart[CheckTypeCount];
        TProtocolVerdict TargetPart[CheckTypeCount];
    };

    // A judge, or the user's target, as the checks reach it.
    struct TEndpoint
    {
        QString Url;
        QByteArray Base;      // the address asked, the token added for a judge
        QByteArray Authority; // host:port for CONNECT, IPv6 in brackets
        bool IPv4 = true;     // SOCKS4 reaches IPv4 addresses only
        bool Judge = true;
        bool Working = false;
        TJudgeEcho Direct;
        quint32 Own = 0;
        int Failures = 0;
        TAttempt *Probe = nullptr;
        TClock::time_point ProbeStarted;
        bool Probed = false;
        bool ProbeDue = false; // a later question is planned
        std::vector<TAttempt *> Held;
        QString Problem;
    };

    // Something to do later: an attempt to launch again, or a judge to ask.
    struct TLater
    {
        TAttempt *Attempt = nullptr;
        int Judge = -1;
    };

    void Execute() override;
    bool Setup();
    void Teardown();
    bool PrepareEndpoints();
    bool AskJudgesDirectly();
    void RunChecks();
    // One round of waiting and handling; false when a stop was asked for.
    bool Turn(int MaxWaitMs);
    void StartCheck(quint32 Index);
    int NextJudge(bool IPv4Only, int Not = -1);
    void StartAttempt(TCheck *Check, TCheckType Type, int Endpoint, bool ForTarget);
    void Launch(TAttempt *A);
    CURL *NewHandle() const;
    bool LaunchTransfer(TAttempt *A);
    bool StartTunnel(TAttempt *A);
    void TunnelEnded(void *Owner, const TTunnels::TEnd &End) override;
    void Collect();
    void Touch(TShard *Shard)
    {
        if (!Shard->Touched) {
            Shard->Touched = true;
            FTouched.push_back(Shard);
        }
    }
    void TransferDone(TAttempt *A, CURLcode Code);
    void AttemptEnded(TAttempt *A, const TAttemptVerdict &V);
    void Hold(TAttempt *A, const TAttemptVerdict &V);
    void AskJudge(int Judge);
    void ProbeEnded(TAttempt *A, CURLcode Code);
    QString ProbeProblem(TAttempt *A, CURLcode Code, TJudgeEcho &Echo) const;
    void TakeOut(int Judge, const QString &Why);
    void OnAnotherJudge(TAttempt *A);
    void RetryLater(TAttempt *A);
    void Resolve(TAttempt *A, const TAttemptVerdict &V);
    void CheckDone(TCheck *Check);
    void ReleaseTransfer(TAttempt *A);
    void FreeAttempt(TAttempt *A);
    void Notice(const QString &Text);
    void Fail(const QString &Text);
    void Flush(bool Force);

    static int OnSocket(CURL *, curl_socket_t Socket, int What, void *User, void *SocketData);
    static int OnTimer(CURLM *, long TimeoutMs, void *User);
    static size_t OnBody(char *Data, size_t Size, size_t Count, void *User);
    static size_t OnHeader(char *Data, size_t Size, size_t Count, void *User);
    static int OnSocketOptions(void *User, curl_socket_t Socket, curlsocktype Purpose);
    static curl_socket_t OnOpenSocket(void *User, curlsocktype, curl_sockaddr *);

    TChecker *FOwner;
    std::vector<TCheckTarget> FTargets;
    TCheckOptions FOptions;
    int FConcurrency;
    qint64 FMaxTransfers;
    bool FLoopThrows;

    int FWake = -1;
    int FEpoll = -1;
    std::vector<std::unique_ptr<TShard>> FShards;
    std::vector<TShard *> FTouched;
    std::unique_ptr<TTunnels> FTunnels;
    curl_slist *FResolve = nullptr;
    QByteArray FCaFile = THttpClient::TrustedCaFile().toLocal8Bit();

    std::vector<TEndpoint> FEndpoints; // the judges, then the target
    int FTarget = -1;
    bool FUseJudges = false;
    int FNextJudge = 0;
    TCheckTypes FTypes = 0;
    quint32 FAnyOwn = 0; // for judges that see this computer by its IPv6 address
    QString FProblem;    // ends the run

    quint32 FNext = 0;
    int FChecksInFlight = 0;
    int FPerCheck = 1;
    qint64 FTransfers = 0;
    std::deque<TAttempt *> FWaiting; // attempts held back by the file limit
    std::unordered_set<TAttempt *> FAttempts;
    std::unordered_set<TCheck *> FChecks;
    std::multimap<TClock::time_point, TLater> FLater;
    std::vector<CURL *> FIdleHandles;
    int FProbesLeft = 0; // judges still asked before the run

    std::vector<TCheckResult> FBatch;
    bool FEventsPending = false;
    TClock::time_point FLastFlush;
};

void TCheckThread::Execute()
{
    QString Problem;
    // What runs when the loop fails is dropped as after a stop, and the run
    // ends with the reason.
    try {
        if (!Setup())
            Problem = QStringLiteral("The checks cannot run: no event loop could be set up.");
        else if (PrepareEndpoints() && AskJudgesDirectly())
            RunChecks();
        if (Problem.isEmpty())
            Problem = FProblem;
    } catch (const std::exception &E) {
        Problem = QStringLiteral("The checks failed: %1").arg(QString::fromLocal8Bit(E.what()));
    } catch (...) {
        Problem = QStringLiteral("The checks failed on an unknown error.");
    }
    Teardown();
    Flush(true);
    if (!Problem.isEmpty()) {
        const std::lock_guard<std::mutex> Guard(Lock);
        Error = Problem;
    }
}

bool TCheckThread::Setup()
{
    InitCurlGlobal();
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0 || FWake < 0)
        return false;
    const qint64 Count =
        std::max<qint64>(1, (FMaxTransfers + TransfersPerMulti - 1) / TransfersPerMulti);
    for (qint64 I = 0; I < Count; ++I) {
        auto Shard = std::make_unique<TShard>();
        Shard->Thread = this;
        Shard->Index = quint32(I);
        Shard->Multi = curl_multi_init();
        if (!Shard->Multi)
            return false;
        CURLM *M = Shard->Multi;
        curl_multi_setopt(M, CURLMOPT_SOCKETFUNCTION, &TCheckThread::OnSocket);
        curl_multi_setopt(M, CURLMOPT_SOCKETDATA, Shard.get());
        curl_multi_setopt(M, CURLMOPT_TIMERFUNCTION, &TCheckThread::OnTimer);
        curl_multi_setopt(M, CURLMOPT_TIMERDATA, Shard.get());
        // Every proxy is another host: nothing is worth keeping open.
        curl_multi_setopt(M, CURLMOPT_MAXCONNECTS, 1L);
        FShards.push_back(std::move(Shard));
    }
    FTunnels = std::make_unique<TTunnels>(FEpoll, TunnelMark, *this);
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.u64 = WakeTag;
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &Event);
    FLastFlush = TClock::now();
    return true;
}

void TCheckThread::Teardown()
{
    // Whatever still runs after a stop is dropped without a verdict.
    for (TAttempt *A : FAttempts) {
        if (A->Easy) {
            if (A->Shard)
                curl_multi_remove_handle(A->Shard->Multi, A->Easy);
            curl_easy_cleanup(A->Easy);
            A->Easy = nullptr;
        }
        curl_slist_free_all(A->Headers);
        if (A->TunnelFd >= 0)
            close(A->TunnelFd);
        delete A;
    }
    FAttempts.clear();
    FWaiting.clear();
    FLater.clear();
    for (TCheck *C : FChecks)
        delete C;
    FChecks.clear();
    // Closes the sockets of tunnels still being set up.
    FTunnels.reset();
    for (CURL *Easy : FIdleHandles)
        curl_easy_cleanup(Easy);
    FIdleHandles.clear();
    for (const auto &Shard : FShards)
        if (Shard->Multi)
            curl_multi_cleanup(Shard->Multi);
    FShards.clear();
    if (FEpoll >= 0)
        close(FEpoll);
    FEpoll = -1;
    curl_slist_free_all(FResolve);
    FResolve = nullptr;
}

void TCheckThread::Notice(const QString &Text)
{
    const std::lock_guard<std::mutex> Guard(Lock);
    Events.push_back({QString(), 0, Text});
    FEventsPending = true;
}

void TCheckThread::Fail(const QString &Text)
{
    if (FProblem.isEmpty())
        FProblem = Text;
}

bool TCheckThread::PrepareEndpoints()
{
    QStringList Urls = FOptions.Judges;
    FUseJudges = !Urls.isEmpty();
    if (!FOptions.TargetUrl.isEmpty()) {
        FTarget = int(Urls.size());
        Urls.append(FOptions.TargetUrl);
    }
    QStringList Dropped;
    for (qsizetype I = 0; I < Urls.size(); ++I) {
        TEndpoint E;
        E.Url = Urls[I];
        E.Judge = I != FTarget;
        const QUrl Url(E.Url);
        QByteArray Host = Url.host(QUrl::FullyEncoded).toLatin1();
        const bool Https = Url.scheme() == QLatin1String("https");
        const int Port = Url.port(Https ? 443 : 80);
        E.Base = Url.toEncoded(QUrl::RemoveFragment);
        if (Url.path().isEmpty())
            E.Base = Url.resolved(QUrl(QStringLiteral("/"))).toEncoded(QUrl::RemoveFragment);
        in_addr V4;
        in6_addr V6;
        if (inet_pton(AF_INET6, Host.constData(), &V6) == 1) {
            E.IPv4 = false;
            E.Authority = '[' + Host + "]:" + QByteArray::number(Port);
        } else {
            E.Authority = Host + ':' + QByteArray::number(Port);
            if (inet_pton(AF_INET, Host.constData(), &V4) != 1) {
                // Resolved once here: SOCKS4 needs an address, and
                // thousands of lookups of one name would each take a
                // resolver thread.
                addrinfo Hints{};
                Hints.ai_socktype = SOCK_STREAM;
                addrinfo *Found = nullptr;
                char Text[INET6_ADDRSTRLEN] = {};
                for (const int Family : {AF_INET, AF_INET6}) {
                    Hints.ai_family = Family;
                    if (getaddrinfo(Host.constData(), nullptr, &Hints, &Found) == 0 && Found) {
                        const void *Raw =
                            Family == AF_INET
                                ? static_cast<const void *>(
                                      &reinterpret_cast<sockaddr_in *>(Found->ai_addr)->sin_addr)
                                : static_cast<const void *>(
                                      &reinterpret_cast<sockaddr_in6 *>(Found->ai_addr)->sin6_addr);
                        inet_ntop(Family, Raw, Text, sizeof Text);
                        freeaddrinfo(Found);
                        E.IPv4 = Family == AF_INET;
                        break;
                    }
                    Found = nullptr;
                }
                if (!Text[0]) {
                    const QString What =
                        E.Judge ? QStringLiteral("The judge's host %1 cannot be resolved.")
                                : QStringLiteral("The target's host %1 cannot be resolved.");
                    E.Problem = What.arg(QString::fromLatin1(Host));
                    if (!E.Judge) {
                        Fail(E.Problem);
                        return false;
                    }
                    Dropped.append(E.Problem);
                    FEndpoints.push_back(std::move(E));
                    continue;
                }
                const QByteArray Address = E.IPv4 ? QByteArray(Text) : '[' + QByteArray(Text) + ']';
                FResolve = curl_slist_append(
                    FResolve,
                    QByteArray(Host + ':' + QByteArray::number(Port) + ':' + Address).constData());
            }
        }
        E.Working = !E.Judge;
        FEndpoints.push_back(std::move(E));
    }
    FTypes = FOptions.Types;
    return true;
}

bool TCheckThread::AskJudgesDirectly()
{
    for (int J = 0; J < int(FEndpoints.size()); ++J)
        if (FEndpoints[size_t(J)].Judge && FEndpoints[size_t(J)].Problem.isEmpty()) {
            ++FProbesLeft;
            AskJudge(J);
        }
    while (FProbesLeft > 0 && Turn(DeliveryIntervalMs)) {
    }
    if (Terminated())
        return false;
    int Judges = 0;
    QStringList Problems;
    bool AnyIPv4 = false;
    for (const TEndpoint &E : FEndpoints) {
        if (!E.Judge)
            continue;
        ++Judges;
        if (E.Working) {
            const std::lock_guard<std::mutex> Guard(Lock);
            Events.push_back({E.Url, E.Own, QString()});
            AnyIPv4 = AnyIPv4 || E.IPv4;
        } else {
            Problems.append(E.Problem);
        }
    }
    if (FUseJudges && Problems.size() == Judges) {
        // One judge: its problem is the run's; several: each is told.
        if (Judges == 1) {
            Fail(Problems.front());
        } else {
            for (const QString &P : Problems)
                Notice(P);
            Fail(QStringLiteral("None of the %1 judges can be used.").arg(Judges));
        }
        return false;
    }
    for (const QString &P : Problems)
        Notice(QStringLiteral("Left out: %1").arg(P));
    for (const TEndpoint &E : FEndpoints)
        if (E.Working && E.Own != 0 && FAnyOwn == 0)
            FAnyOwn = E.Own;
    if (FTarget >= 0)
        AnyIPv4 = FEndpoints[size_t(FTarget)].IPv4 && (AnyIPv4 || !FUseJudges);
    if ((FTypes & ctSocks4) && !AnyIPv4) {
        FTypes &= TCheckTypes(~ctSocks4);
        Notice(QStringLiteral("socks4 is not checked: it reaches IPv4 addresses only."));
        if (FTypes == 0) {
            Fail(QStringLiteral("No protocol to check."));
            return false;
        }
    }
    FPerCheck = qPopulationCount(quint32(FTypes)) * ((FUseJudges ? 1 : 0) + (FTarget >= 0 ? 1 : 0));
    Flush(true);
    return !Terminated();
}

void TCheckThread::RunChecks()
{
    const quint32 Count = quint32(FTargets.size());
    for (;;) {
        while (!FWaiting.empty() && FTransfers < FMaxTransfers) {
            TAttempt *A = FWaiting.front();
            FWaiting.pop_front();
            Launch(A);
        }
        // New checks come in a few hundred at a time between rounds of
        // waiting: thousands started at once would keep the loop from the
        // answers of those already running, and would all time out together.
        int Started = 0;
        while (FProblem.isEmpty() && FChecksInFlight < FConcurrency && FNext < Count &&
               FTransfers + FPerCheck <= std::max<qint64>(FMaxTransfers, FPerCheck) &&
               Started < StartsPerTurn) {
            StartCheck(FNext++);
            ++Started;
        }
        if (!FProblem.isEmpty() || (FChecksInFlight == 0 && FNext >= Count))
            break;
        if (FLoopThrows)
            throw std::runtime_error("a fault made for a test");
        if (!Turn(Started == StartsPerTurn ? 0 : DeliveryIntervalMs))
            break;
        Flush(false);
    }
}

bool TCheckThread::Turn(int MaxWaitMs)
{
    int Wait = MaxWaitMs;
    const TClock::time_point Now = TClock::now();
    for (const auto &Shard : FShards)
        if (Shard->TimerSet)
            Wait = int(std::clamp<qint64>(MillisecondsUntil(Shard->TimerDue, Now), 0, Wait));
    if (const auto Due = FTunnels->NextDue())
        Wait = int(std::clamp<qint64>(MillisecondsUntil(*Due, Now), 0, Wait));
    if (!FLater.empty())
        Wait = int(std::clamp<qint64>(MillisecondsUntil(FLater.begin()->first, Now), 0, Wait));
    epoll_event Events[512];
    const int N = epoll_wait(FEpoll, Events, 512, Wait);
    int Running = 0;
    for (int I = 0; I < N; ++I) {
        const quint64 Tag = Events[I].data.u64;
        if (Tag == WakeTag) {
            quint64 Value = 0;
            [[maybe_unused]] const ssize_t Got = read(FWake, &Value, sizeof Value);
            continue;
        }
        const quint32 ShardIndex = quint32(Tag >> 32);
        if (ShardIndex == TunnelMark) {
            FTunnels->Event(int(Tag & 0xFFFFFFFF), Events[I].events);
            continue;
        }
        if (ShardIndex >= FShards.size())
            continue;
        int Flags = 0;
        if (Events[I].events & EPOLLIN)
            Flags |= CURL_CSELECT_IN;
        if (Events[I].events & EPOLLOUT)
            Flags |= CURL_CSELECT_OUT;
        if (Events[I].events & (EPOLLERR | EPOLLHUP))
            Flags |= CURL_CSELECT_ERR;
        Touch(FShards[ShardIndex].get());
        curl_multi_socket_action(FShards[ShardIndex]->Multi, curl_socket_t(Tag & 0xFFFFFFFF), Flags,
                                 &Running);
    }
    const TClock::time_point After = TClock::now();
    for (const auto &Shard : FShards)
        if (Shard->TimerSet && After >= Shard->TimerDue) {
            Shard->TimerSet = false;
            Touch(Shard.get());
            curl_multi_socket_action(Shard->Multi, CURL_SOCKET_TIMEOUT, 0, &Running);
        }
    FTunnels->Expire(After);
    Collect();
    while (!FLater.empty() && FLater.begin()->first <= After) {
        const TLater Later = FLater.begin()->second;
        FLater.erase(FLater.begin());
        if (Later.Attempt) {
            Launch(Later.Attempt);
        } else {
            FEndpoints[size_t(Later.Judge)].ProbeDue = false;
            AskJudge(Later.Judge);
        }
    }
    return !Terminated();
}

int TCheckThread::NextJudge(bool IPv4Only, int Not)
{
    const int Count = FTarget >= 0 ? FTarget : int(FEndpoints.size());
    int Fallback = -1;
    for (int Step = 0; Step < Count; ++Step) {
        const int J = (FNextJudge + Step) % Count;
        const TEndpoint &E = FEndpoints[size_t(J)];
        if (!E.Working || (IPv4Only && !E.IPv4))
            continue;
        if (J == Not) {
            Fallback = J;
            continue;
        }
        FNextJudge = (J + 1) % Count;
        return J;
    }
    return Fallback;
}

void TCheckThread::StartCheck(quint32 Index)
{
    const TCheckTarget &T = FTargets[Index];
    auto *C = new TCheck;
    FChecks.insert(C);
    C->Index = Index;
    C->Proxy = T.Host + ':' + QByteArray::number(T.Port);
    ++FChecksInFlight;
    if (FUseJudges)
        C->Judge = NextJudge(false);
    // Held while the attempts start: one of them may end at once, and must
    // not end the check under this loop.
    ++C->Pending;
    for (const TCheckType Type : CheckTypeOrder) {
        if (!(FTypes & Type))
            continue;
        C->Verdict.Of(Type).Tried = true;
        if (FUseJudges) {
            int Judge = C->Judge;
            if (Type == ctSocks4 && Judge >= 0 && !FEndpoints[size_t(Judge)].IPv4)
                Judge = NextJudge(true);
            if (Judge < 0) {
                Fail(QStringLiteral("No judge can serve the checks any more."));
                break;
            }
            StartAttempt(C, Type, Judge, false);
        }
        if (FTarget >= 0)
            StartAttempt(C, Type, FTarget, true);
    }
    if (--C->Pending == 0)
        CheckDone(C);
}

void TCheckThread::StartAttempt(TCheck *Check, TCheckType Type, int Endpoint, bool ForTarget)
{
    auto *A = new TAttempt;
    FAttempts.insert(A);
    A->Check = Check;
    A->Type = Type;
    A->Endpoint = Endpoint;
    A->ForTarget = ForTarget;
    if (ForTarget)
        A->Expect = &FOptions.Expect;
    ++Check->Pending;
    if (FTransfers >= FMaxTransfers) {
        // Held back until a socket is free; the time-outs count from the launch.
        FWaiting.push_back(A);
        return;
    }
    Launch(A);
}

void TCheckThread::Launch(TAttempt *A)
{
    if (!A->Launched) {
        A->Launched = true;
        A->Began = TClock::now();
    }
    A->Token = NewToken();
    A->Body.clear();
    A->Tail.clear();
    A->Read = 0;
    A->TooLarge = false;
    A->Found = false;
    A->AuthAsked = false;
    A->Tunneled = false;
    A->OwnTunnel = false;
    A->TcpUs = 0;
    A->TunnelUs = 0;
    if (A->Check && A->Type == ctHttps && StartTunnel(A))
        return;
    if (!LaunchTransfer(A))
        TransferDone(A, CURLE_OUT_OF_MEMORY);
}

CURL *TCheckThread::NewHandle() const
{
    CURL *Easy = curl_easy_init();
    if (!Easy)
        return nullptr;
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(Easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(Easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Answers are small, and most checks never get one: the smallest buffer
    // keeps forty thousand transfers light.
    curl_easy_setopt(Easy, CURLOPT_BUFFERSIZE, 1024L);
    // Each request goes out in one piece: nothing for Nagle to hold back,
    // and one system call less per socket.
    curl_easy_setopt(Easy, CURLOPT_TCP_NODELAY, 0L);
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TCheckThread::OnBody);
    curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &TCheckThread::OnHeader);
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTFUNCTION, &TCheckThread::OnSocketOptions);
    curl_easy_setopt(Easy, CURLOPT_USERAGENT, UserAgent);
    // A refused CONNECT's head tells whether credentials are wanted.
    curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L);
    curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    if (FResolve)
        curl_easy_setopt(Easy, CURLOPT_RESOLVE, FResolve);
    // A target's certificate is checked against the system's store (tests
    // name their own).
    if (!FCaFile.isEmpty())
        curl_easy_setopt(Easy, CURLOPT_CAINFO, FCaFile.constData());
    // Each proxy is asked once: a name cache would only grow, and libcurl
    // walks all of it at every lookup. The judges' entries above stay.
    curl_easy_setopt(Easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // The environment's proxy settings and exceptions must not change which
    // proxy is checked.
    curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
    return Easy;
}

bool TCheckThread::LaunchTransfer(TAttempt *A)
{
    // A handle keeps its options from one attempt to the next; only what
    // differs between attempts is set each time.
    CURL *Easy = nullptr;
    if (!FIdleHandles.empty()) {
        Easy = FIdleHandles.back();
        FIdleHandles.pop_back();
    } else {
        Easy = NewHandle();
    }
    if (!Easy)
        return false;
    A->Easy = Easy;
    const TEndpoint &E = FEndpoints[size_t(A->Endpoint)];
    if (A->ForTarget) {
        A->Url = E.Base;
    } else {
        A->Url = E.Base + (E.Base.contains('?') ? "&" : "?") + "vexlune=" + A->Token;
        A->Headers =
            curl_slist_append(nullptr, QByteArray("X-Vexlune-Check: " + A->Token).constData());
    }
    // The client's own hop header must not look like one the proxy added.
    A->Headers = curl_slist_append(A->Headers, "Proxy-Connection:");
    A->ErrorText[0] = 0;

    curl_easy_setopt(Easy, CURLOPT_URL, A->Url.constData());
    curl_easy_setopt(Easy, CURLOPT_PRIVATE, A);
    // What is left of the attempt's time.
    const qint64 Timeout =
        std::max<qint64>(1, FOptions.TimeoutMs - MicrosecondsSince(A->Began) / 1000);
    curl_easy_setopt(Easy, CURLOPT_TIMEOUT_MS, long(Timeout));
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS,
                     long(std::min<qint64>(FOptions.ConnectTimeoutMs, Timeout)));
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, A);
    curl_easy_setopt(Easy, CURLOPT_HEADERDATA, A);
    curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, A->ErrorText);
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, A->Headers);
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETFUNCTION,
                     A->Tunneled ? &TCheckThread::OnOpenSocket
                                 : static_cast<curl_opensocket_callback>(nullptr));
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETDATA, A);
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTDATA, A);
    long Kind = CURLPROXY_HTTP;
    const TCheckTarget *T = A->Check ? &FTargets[A->Check->Index] : nullptr;
    const bool Credentials = T && !A->Tunneled && !T->User.isEmpty();
    if (T && !A->Tunneled) {
        curl_easy_setopt(Easy, CURLOPT_PROXY, A->Check->Proxy.constData());
        if (A->Type == ctSocks4)
            Kind = CURLPROXY_SOCKS4;
        else if (A->Type == ctSocks5)
            Kind = CURLPROXY_SOCKS5;
    } else {
        curl_easy_setopt(Easy, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, Credentials ? T->User.constData() : nullptr);
    // SOCKS4 sends the user id alone.
    curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD,
                     Credentials && A->Type != ctSocks4 ? T->Password.constData() : nullptr);
    curl_easy_setopt(Easy, CURLOPT_PROXYTYPE, Kind);
    curl_easy_setopt(Easy, CURLOPT_HTTPPROXYTUNNEL,
                     T && A->Type == ctHttps && !A->Tunneled ? 1L : 0L);
    // The multi handle with the fewest transfers takes it.
    TShard *Shard = FShards.front().get();
    for (const auto &S : FShards)
        if (S->Transfers < Shard->Transfers)
            Shard = S.get();
    if (curl_multi_add_handle(Shard->Multi, Easy) != CURLM_OK) {
        ReleaseTransfer(A);
        return false;
    }
    A->Shard = Shard;
    ++Shard->Transfers;
    ++FTransfers;
    return true;
}

bool TCheckThread::StartTunnel(TAttempt *A)
{
    const TCheckTarget &T = FTargets[A->Check->Index];
    sockaddr_storage Address{};
    socklen_t Length = 0;
    if (!LiteralAddress(T.Host, T.Port, Address, Length))
        return false; // a name: libcurl looks it up and sets up the tunnel
    const QByteArray &Authority = FEndpoints[size_t(A->Endpoint)].Authority;
    QByteArray Request = "CONNECT " + Authority + " HTTP/1.1\r\nHost: " + Authority +
                         "\r\nUser-Agent: " + UserAgent + "\r\n";
    if (!T.User.isEmpty())
        Request += "Proxy-Authorization: Basic " +
                   QByteArray(T.User + ':' + T.Password).toBase64() + "\r\n";
    Request += "\r\n";
    A->OwnTunnel = true;
    A->TunnelStart = TClock::now();
    ++FTransfers;
    const qint64 Left =
        std::max<qint64>(1, FOptions.TimeoutMs - MicrosecondsSince(A->Began) / 1000);
    if (!FTunnels->Start(Address, Length, std::move(Request),
                         std::min<qint64>(FOptions.ConnectTimeoutMs, Left), A)) {
        --FTransfers;
        A->OwnTunnel = false;
        return false;
    }
    return true;
}

void TCheckThread::TunnelEnded(void *Owner, const TTunnels::TEnd &End)
{
    TAttempt *A = static_cast<TAttempt *>(Owner);
    --FTransfers;
    A->TcpUs = End.TcpUs;
    if (End.Answer.Failure == cfNone) {
        A->TunnelFd = End.Fd;
        A->TunnelUs = End.ReadyUs;
        A->Tunneled = true;
        if (!LaunchTransfer(A))
            TransferDone(A, CURLE_OUT_OF_MEMORY);
        return;
    }
    TFailureFacts Failure{End.Answer.Failure, dbNone};
    if (End.Answer.Status >= 300)
        Failure = StatusFailure(End.Answer.Status, End.Answer.AuthAsked);
    // Silent after the request: the proxy may still wait for the judge.
    else if (End.Connected && (Failure.Failure == cfTimedOut || Failure.Failure == cfBadReply ||
                               Failure.Failure == cfReset))
        Failure.Doubt = dbJudge;
    AttemptEnded(A, FailedAttemptVerdict(A->Type, Failure));
}

void TCheckThread::Collect()
{
    int Left = 0;
    // A finished attempt may start others, on any multi handle: those are
    // acted on in a later round.
    std::vector<TShard *> Touched;
    Touched.swap(FTouched);
    for (TShard *Shard : Touched) {
        Shard->Touched = false;
        while (CURLMsg *Message = curl_multi_info_read(Shard->Multi, &Left)) {
            if (Message->msg != CURLMSG_DONE)
                continue;
            TAttempt *A = nullptr;
            curl_easy_getinfo(Message->easy_handle, CURLINFO_PRIVATE, &A);
            const CURLcode Code = Message->data.result;
            curl_multi_remove_handle(Shard->Multi, Message->easy_handle);
            --Shard->Transfers;
            --FTransfers;
            A->Shard = nullptr;
            TransferDone(A, Code);
        }
    }
    Touched.clear();
    if (FTouched.empty())
        FTouched.swap(Touched);
}

void TCheckThread::TransferDone(TAttempt *A, CURLcode Code)
{
    if (!A->Check) {
        ProbeEnded(A, Code);
        return;
    }
    TTransferFacts Facts;
    Facts.Code = Code;
    Facts.TooLarge = A->TooLarge;
    Facts.AuthAsked = A->AuthAsked;
    long Status = 0;
    curl_off_t FirstByte = 0;
    curl_off_t Ready = 0;
    if (A->Easy) {
        curl_easy_getinfo(A->Easy, CURLINFO_RESPONSE_CODE, &Status);
        curl_easy_getinfo(A->Easy, CURLINFO_HTTP_CONNECTCODE, &Facts.ConnectCode);
        curl_easy_getinfo(A->Easy, CURLINFO_OS_ERRNO, &Facts.OsError);
        curl_easy_getinfo(A->Easy, CURLINFO_PROXY_ERROR, &Facts.ProxyError);
        curl_easy_getinfo(A->Easy, CURLINFO_STARTTRANSFER_TIME_T, &FirstByte);
        curl_easy_getinfo(A->Easy, CURLINFO_PRETRANSFER_TIME_T, &Ready);
    }
    Facts.Ready = Ready > 0 || A->Tunneled;
    // libcurl's times count from the handover of our tunnel.
    if (A->Tunneled && FirstByte > 0)
        FirstByte += A->TunnelUs;
    // A whole answer, or as much of a target's page as showed the text.
    const bool Whole = (Code == CURLE_OK && !A->TooLarge) ||
                       (A->ForTarget && A->Found && Code == CURLE_WRITE_ERROR);
    TAttemptVerdict V;
    if (Whole) {
        TAnswerFacts Answer;
        Answer.Type = A->Type;
        Answer.Status = Status;
        Answer.AuthAsked = A->AuthAsked;
        Answer.LatencyMs = quint32(std::max<curl_off_t>(FirstByte, 0) / 1000);
        if (A->ForTarget) {
            V = TargetAnswerVerdict(Answer, A->Found || FOptions.Expect.isEmpty());
        } else {
            Answer.Body = std::move(A->Body);
            const TEndpoint &E = FEndpoints[size_t(A->Endpoint)];
            V = JudgeAnswerVerdict(Answer, {&E.Direct, A->Token, E.Own ? E.Own : FAnyOwn});
        }
    } else {
        V = FailedAttemptVerdict(A->Type, TransferFailure(Facts));
    }
    AttemptEnded(A, V);
}

void TCheckThread::AttemptEnded(TAttempt *A, const TAttemptVerdict &V)
{
    ReleaseTransfer(A);
    if (V.Verdict.Works() || V.Doubt == dbNone) {
        Resolve(A, V);
        return;
    }
    if (A->ForTarget) {
        // No judge to ask: only the site's error status is asked again.
        if (V.Doubt == dbJudgeError &&
            MicrosecondsSince(A->Began) / 1000 + RetryPauseMs < FOptions.TimeoutMs) {
            A->Held = V;
            RetryLater(A);
        } else {
            Resolve(A, V);
        }
        return;
    }
    A->Held = V;
    if (!FEndpoints[size_t(A->Endpoint)].Working)
        OnAnotherJudge(A);
    else
        Hold(A, V);
}

void TCheckThread::Hold(TAttempt *A, const TAttemptVerdict &V)
{
    A->Held = V;
    A->FailedAt = TClock::now();
    TEndpoint &E = FEndpoints[size_t(A->Endpoint)];
    E.Held.push_back(A);
    if (!E.Probe && !E.ProbeDue) {
        const TClock::time_point Next = E.ProbeStarted + std::chrono::milliseconds(MinProbeGapMs);
        if (!E.Probed || Next <= A->FailedAt) {
            AskJudge(A->Endpoint);
        } else {
            E.ProbeDue = true;
            FLater.emplace(Next, TLater{nullptr, A->Endpoint});
        }
    }
}

void TCheckThread::AskJudge(int Judge)
{
    TEndpoint &E = FEndpoints[size_t(Judge)];
    if (E.Probe || (!E.Working && FProbesLeft == 0))
        return;
    auto *A = new TAttempt;
    FAttempts.insert(A);
    A->Endpoint = Judge;
    E.Probe = A;
    E.Probed = true;
    E.ProbeStarted = TClock::now();
    // A judge is asked directly whatever the file limit: there are few.
    Launch(A);
}

QString TCheckThread::ProbeProblem(TAttempt *A, CURLcode Code, TJudgeEcho &Echo) const
{
    const QString &Url = FEndpoints[size_t(A->Endpoint)].Url;
    if (A->TooLarge)
        return QStringLiteral("The judge %1 answered with more than %2 KiB: too large for an echo.")
            .arg(Url, QString::number(MaxAnswer / 1024));
    if (Code != CURLE_OK)
        return QStringLiteral("The judge %1 cannot be reached: %2")
            .arg(Url, QString::fromUtf8(A->ErrorText[0] ? A->ErrorText : curl_easy_strerror(Code)));
    long Status = 0;
    curl_easy_getinfo(A->Easy, CURLINFO_RESPONSE_CODE, &Status);
    if (Status != 200)
        return QStringLiteral("The judge %1 answered with status %2, not with an echo.")
            .arg(Url, QString::number(Status));
    Echo = ReadJudgeEcho(A->Body, A->Token, 0);
    if (!Echo.HasToken)
        return QStringLiteral("The judge %1 does not echo the request.").arg(Url);
    if (!Echo.HasAddress)
        return QStringLiteral("The judge %1 %2").arg(Url, JudgeAnswerProblem(Echo));
    return QString();
}

void TCheckThread::ProbeEnded(TAttempt *A, CURLcode Code)
{
    const int Judge = A->Endpoint;
    TEndpoint &E = FEndpoints[size_t(Judge)];
    TJudgeEcho Echo;
    const QString Problem = ProbeProblem(A, Code, Echo);
    E.Probe = nullptr;
    ReleaseTransfer(A);
    FreeAttempt(A);
    if (FProbesLeft > 0) {
        // Before the run: one question decides.
        --FProbesLeft;
        E.Working = Problem.isEmpty();
        E.Problem = Problem;
        if (E.Working) {
            E.Direct = Echo;
            E.Own = Echo.Exit;
        }
        return;
    }
    if (!E.Working)
        return;
    if (Problem.isEmpty()) {
        E.Failures = 0;
        // Failures met before this question are the proxies' own.
        std::vector<TAttempt *> Still;
        std::vector<TAttempt *> Settled;
        for (TAttempt *H : E.Held)
            (H->FailedAt <= E.ProbeStarted ? Settled : Still).push_back(H);
        E.Held.swap(Still);
        for (TAttempt *H : Settled) {
            if (H->Held.Doubt == dbJudgeError &&
                MicrosecondsSince(H->Began) / 1000 + RetryPauseMs < FOptions.TimeoutMs)
                RetryLater(H);
            else
                Resolve(H, H->Held);
        }
        if (!E.Held.empty() && !E.ProbeDue) {
            E.ProbeDue = true;
            FLater.emplace(E.ProbeStarted + std::chrono::milliseconds(MinProbeGapMs),
                           TLater{nullptr, Judge});
        }
        return;
    }
    if (++E.Failures < FailuresToTakeOut) {
        if (!E.ProbeDue) {
            E.ProbeDue = true;
            FLater.emplace(E.ProbeStarted + std::chrono::milliseconds(MinProbeGapMs),
                           TLater{nullptr, Judge});
        }
        return;
    }
    TakeOut(Judge, Problem);
}

void TCheckThread::TakeOut(int Judge, const QString &Why)
{
    TEndpoint &E = FEndpoints[size_t(Judge)];
    E.Working = false;
    Notice(QStringLiteral("Taken out of the run: %1").arg(Why));
    std::vector<TAttempt *> Held;
    Held.swap(E.Held);
    for (TAttempt *A : Held)
        OnAnotherJudge(A);
}

void TCheckThread::OnAnotherJudge(TAttempt *A)
{
    const int Judge = NextJudge(A->Type == ctSocks4, A->Endpoint);
    if (Judge < 0 || Judge == A->Endpoint) {
        // The failure cannot be told from the judge's; no verdict is made up.
        Fail(QStringLiteral("No judge can serve the checks any more."));
        FreeAttempt(A);
        return;
    }
    // A new judge, the whole time-outs anew.
    A->Endpoint = Judge;
    A->Launched = false;
    if (FTransfers >= FMaxTransfers)
        FWaiting.push_back(A);
    else
        Launch(A);
}

void TCheckThread::RetryLater(TAttempt *A)
{
    if (!A->ForTarget) {
        const int Judge = NextJudge(A->Type == ctSocks4, A->Endpoint);
        if (Judge >= 0)
            A->Endpoint = Judge;
    }
    FLater.emplace(TClock::now() + std::chrono::milliseconds(RetryPauseMs), TLater{A, -1});
}

void TCheckThread::Resolve(TAttempt *A, const TAttemptVerdict &V)
{
    TCheck *C = A->Check;
    const int I = CheckTypeIndex(A->Type);
    (A->ForTarget ? C->TargetPart : C->JudgePart)[I] = V.Verdict;
    FreeAttempt(A);
    if (--C->Pending == 0)
        CheckDone(C);
}

void TCheckThread::CheckDone(TCheck *Check)
{
    for (const TCheckType Type : CheckTypeOrder) {
        TProtocolVerdict &P = Check->Verdict.Of(Type);
        if (!P.Tried)
            continue;
        const int I = CheckTypeIndex(Type);
        if (FTarget >= 0 && FUseJudges)
            P = JoinTargetAndJudge(Check->TargetPart[I], Check->JudgePart[I]);
        else
            P = FTarget >= 0 ? Check->TargetPart[I] : Check->JudgePart[I];
        P.Tried = true;
    }
    Summarize(Check->Verdict);
    FBatch.push_back({Check->Index, Check->Verdict});
    FChecks.erase(Check);
    delete Check;
    --FChecksInFlight;
}

void TCheckThread::ReleaseTransfer(TAttempt *A)
{
    if (A->Easy) {
        curl_easy_setopt(A->Easy, CURLOPT_HTTPHEADER, nullptr);
        FIdleHandles.push_back(A->Easy);
        A->Easy = nullptr;
    }
    curl_slist_free_all(A->Headers);
    A->Headers = nullptr;
    if (A->TunnelFd >= 0)
        close(A->TunnelFd); // libcurl never took it
    A->TunnelFd = -1;
    A->Body = QByteArray();
}

void TCheckThread::FreeAttempt(TAttempt *A)
{
    ReleaseTransfer(A);
    FAttempts.erase(A);
    delete A;
}

void TCheckThread::Flush(bool Force)
{
    const TClock::time_point Now = TClock::now();
    if (!Force && ((FBatch.empty() && !FEventsPending) ||
                   Now - FLastFlush < std::chrono::milliseconds(DeliveryIntervalMs)))
        return;
    FLastFlush = Now;
    FEventsPending = false;
    bool Post = false;
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        if (Ready.empty())
            Ready.swap(FBatch);
        else
            Ready.insert(Ready.end(), FBatch.begin(), FBatch.end());
        FBatch.clear();
        Post = !DeliveryPosted && (!Ready.empty() || !Events.empty());
        DeliveryPosted = DeliveryPosted || Post;
    }
    if (Post)
        QMetaObject::invokeMethod(
            FOwner->FContext.get(), [Owner = FOwner] { Owner->Deliver(); }, Qt::QueuedConnection);
}

int TCheckThread::OnSocket(CURL *, curl_socket_t Socket, int What, void *User, void *SocketData)
{
    auto *Shard = static_cast<TShard *>(User);
    const int Epoll = Shard->Thread->FEpoll;
    if (What == CURL_POLL_REMOVE) {
        epoll_ctl(Epoll, EPOLL_CTL_DEL, Socket, nullptr);
        return 0;
    }
    epoll_event Event{};
    Event.events = (What & CURL_POLL_IN ? EPOLLIN : 0u) | (What & CURL_POLL_OUT ? EPOLLOUT : 0u);
    Event.data.u64 = quint64(Shard->Index) << 32 | quint32(Socket);
    // A socket libcurl tells of the first time carries no data of ours yet:
    // one call adds it instead of a failed change and an add.
    const int Op = SocketData ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(Epoll, Op, Socket, &Event) != 0) {
        if (errno == ENOENT)
            epoll_ctl(Epoll, EPOLL_CTL_ADD, Socket, &Event);
        else if (errno == EEXIST)
            epoll_ctl(Epoll, EPOLL_CTL_MOD, Socket, &Event);
    }
    if (!SocketData)
        curl_multi_assign(Shard->Multi, Socket, Shard);
    return 0;
}

int TCheckThread::OnTimer(CURLM *, long TimeoutMs, void *User)
{
    auto *Shard = static_cast<TShard *>(User);
    Shard->TimerSet = TimeoutMs >= 0;
    if (Shard->TimerSet)
        Shard->TimerDue = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    return 0;
}

curl_socket_t TCheckThread::OnOpenSocket(void *User, curlsocktype, curl_sockaddr *)
{
    // The judge is reached over the tunnel set up on this socket.
    auto *A = static_cast<TAttempt *>(User);
    if (!A || A->TunnelFd < 0)
        return CURL_SOCKET_BAD;
    const int Fd = A->TunnelFd;
    A->TunnelFd = -1;
    return Fd;
}

int TCheckThread::OnSocketOptions(void *User, curl_socket_t Socket, curlsocktype Purpose)
{
    // A socket of ours comes connected, and set up as below.
    if (const auto *A = static_cast<const TAttempt *>(User); A && A->Tunneled)
        return CURL_SOCKOPT_ALREADY_CONNECTED;
    if (Purpose == CURLSOCKTYPE_IPCXN)
        ResetOnClose(Socket);
    return CURL_SOCKOPT_OK;
}

size_t TCheckThread::OnHeader(char *Data, size_t Size, size_t Count, void *User)
{
    auto *A = static_cast<TAttempt *>(User);
    const size_t Length = Size * Count;
    if (StartsWithNoCase(QByteArrayView(Data, qsizetype(Length)), "Proxy-Authenticate:"))
        A->AuthAsked = true;
    return Length;
}

size_t TCheckThread::OnBody(char *Data, size_t Size, size_t Count, void *User)
{
    auto *A = static_cast<TAttempt *>(User);
    const size_t Length = Size * Count;
    if (A->ForTarget) {
        // Searched as it comes: once the text shows, the rest is not needed.
        const QByteArray &Expect = *A->Expect;
        A->Read += qint64(Length);
        A->Tail.append(Data, qsizetype(Length));
        if (!Expect.isEmpty() && A->Tail.contains(Expect)) {
            A->Found = true;
            return 0;
        }
        if (Expect.size() > 1)
            A->Tail = A->Tail.right(Expect.size() - 1);
        else
            A->Tail.clear();
        if (A->Read > MaxTargetPage) {
            A->TooLarge = true;
            return 0;
        }
        return Length;
    }
    if (A->Body.size() + qsizetype(Length) > MaxAnswer) {
        A->TooLarge = true;
        return 0;
    }
    A->Body.append(Data, qsizetype(Length));
    return Length;
}

TChecker::TChecker(QObject *Parent) : QObject(Parent) {}

TChecker::~TChecker()
{
    if (FThread) {
        FThread->RequestStop();
        FThread->wait();
        delete FThread;
        FThread = nullptr;
    }
}

int TChecker::TransfersPerCheck(const TCheckOptions &Options)
{
    const int Types = qPopulationCount(quint32(Options.Types & AllCheckTypes));
    const int Parts = (Options.Judges.isEmpty() ? 0 : 1) + (Options.TargetUrl.isEmpty() ? 0 : 1);
    return std::max(1, Types * Parts);
}

bool TChecker::Start(std::vector<TCheckTarget> Targets, const TCheckOptions &Options,
                     QString *Error)
{
    const auto Fail = [Error](const QString &Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    if (FThread)
        return Fail(QStringLiteral("A check is running already."));
    if (Options.Judges.isEmpty() && Options.TargetUrl.isEmpty())
        return Fail(QStringLiteral("No judge and no target to check against."));
    for (const QString &J : Options.Judges) {
        const QUrl Judge(J, QUrl::StrictMode);
        if (!Judge.isValid() || Judge.scheme() != QLatin1String("http") || Judge.host().isEmpty())
            return Fail(QStringLiteral("The judge must be an http:// address, not \"%1\".").arg(J));
    }
    if (!Options.TargetUrl.isEmpty()) {
        const QUrl Target(Options.TargetUrl, QUrl::StrictMode);
        if (!Target.isValid() ||
            (Target.scheme() != QLatin1String("http") &&
             Target.scheme() != QLatin1String("https")) ||
            Target.host().isEmpty())
            return Fail(QStringLiteral("The target must be an http:// or https:// address, not "
                                       "\"%1\".")
                            .arg(Options.TargetUrl));
    }
    if (Options.Concurrency < 1)
        return Fail(QStringLiteral("The concurrency must be at least 1."));
    if (Options.TimeoutMs < 1 || Options.ConnectTimeoutMs < 1)
        return Fail(QStringLiteral("The time-outs must be positive."));
    if ((Options.Types & AllCheckTypes) == 0)
        return Fail(QStringLiteral("No protocol to check."));
    if (Targets.size() > size_t(std::numeric_limits<quint32>::max()))
        return Fail(QStringLiteral("Too many proxies for one check."));

    // One socket per protocol of each check in flight.
    const int PerCheck = TransfersPerCheck(Options);
    const qint64 Wanted = qint64(Options.Concurrency) * PerCheck + ReservedFiles;
    const qint64 Limit = RaiseOpenFileLimit(Wanted);
    const qint64 Budget = std::max<qint64>(1, Limit - ReservedFiles);
    FConcurrency = int(std::clamp<qint64>(Budget / PerCheck, 1, Options.Concurrency));
    FLimitNotice.clear();
    if (FConcurrency < Options.Concurrency)
        FLimitNotice = (FConcurrency == 1
                            ? QStringLiteral("The open-file limit (%1) allows %2 check at once, "
                                             "not %3.")
                            : QStringLiteral("The open-file limit (%1) allows %2 checks at once, "
                                             "not %3."))
                           .arg(Limit)
                           .arg(FConcurrency)
                           .arg(Options.Concurrency);
    const qint64 MaxTransfers = std::min<qint64>(Budget, qint64(FConcurrency) * PerCheck);

    FContext = std::make_unique<QObject>();
    FThread = new TCheckThread(this, std::move(Targets), Options, FConcurrency, MaxTransfers);
    FThread->FreeOnTerminate = false;
    FThread->OnTerminate = [this](TThread *) { ThreadEnded(); };
    if (Faults.NoThread)
        FThread->setStackSize(1);
    if (!FThread->Resume()) {
        // No end hook comes for a thread that never ran.
        delete FThread;
        FThread = nullptr;
        FContext.reset();
        return Fail(QStringLiteral("The checks cannot run: no thread could be started."));
    }
    return true;
}

void TChecker::Stop()
{
    if (FThread)
        FThread->RequestStop();
}

void TChecker::Deliver()
{
    if (!FThread)
        return;
    std::vector<TCheckResult> Batch;
    std::vector<TCheckThread::TEvent> Events;
    {
        const std::lock_guard<std::mutex> Guard(FThread->Lock);
        Batch.swap(FThread->Ready);
        Events.swap(FThread->Events);
        FThread->DeliveryPosted = false;
    }
    for (const TCheckThread::TEvent &E : Events) {
        if (E.Text.isEmpty())
            emit JudgeReady(E.Judge, E.Own);
        else
            emit Notice(E.Text);
    }
    if (!Batch.empty())
        emit ResultsReady(Batch);
}

void TChecker::ThreadEnded()
{
    Deliver();
    QString Error;
    {
        const std::lock_guard<std::mutex> Guard(FThread->Lock);
        Error = FThread->Error;
    }
    // What escaped the loop's own handling.
    if (Error.isEmpty() && !FThread->FatalError().isEmpty())
        Error = QStringLiteral("The checks failed: %1").arg(FThread->FatalError());
    // The thread facility still reads the object after this hook.
    FThread->deleteLater();
    FThread = nullptr;
    emit Finished(Error);
}
