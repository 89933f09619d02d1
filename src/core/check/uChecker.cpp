#include "core/check/uChecker.h"

#include "core/check/uJudge.h"
#include "core/check/uTunnelAnswer.h"
#include "platform/Http.h"
#include "platform/Thread.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <unordered_set>

namespace {

using TClock = std::chrono::steady_clock;

// How often verdicts are handed over: often enough for a live view, seldom
// enough that the receiving thread is not flooded.
constexpr int DeliveryIntervalMs = 100;
// A judge's echo is a page of text; anything larger is not one.
constexpr qsizetype MaxAnswer = 64 * 1024;
// Files kept free for everything but the checks' sockets.
constexpr qint64 ReservedFiles = 64;
// A proxy that answered HTTP gets what its HTTP answer took, one more round
// trip to it, and this much for the jitter, to finish a SOCKS handshake: an
// HTTP server waits silently for the end of a line that a SOCKS greeting
// never sends, while a server that speaks both goes over part of the same
// path. The handshake (libcurl's connect phase) reaches the judge as the
// HTTP request did, without asking it anything, and SOCKS5 adds one
// exchange with the proxy.
constexpr qint64 SocksOnHttpMarginMs = 250;
// Transfers per libcurl multi handle. Several of libcurl's steps walk every
// transfer or connection of a multi handle, so thousands of transfers are
// spread over many small ones that share the one event loop.
constexpr qint64 TransfersPerMulti = 256;
constexpr int StartsPerTurn = 500;

// The wake-up descriptor's tag in the event loop; sockets carry their
// multi handle's index and their descriptor, tunnels being set up this mark
// and theirs.
constexpr quint64 WakeTag = ~quint64(0);
constexpr quint32 TunnelMark = 0xFFFFFFFEu;

constexpr TCheckType TypeOrder[] = {ctHttp, ctHttps, ctSocks4, ctSocks5};

constexpr char UserAgent[] = "Mozilla/5.0 (compatible; Vexlune)";

// A check's connection is dropped with a reset when it ends: a proxy that
// never answered forgets it at once, and neither side keeps it in its
// closing states.
void ResetOnClose(int Socket)
{
    const linger Abort{1, 0};
    setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
}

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

int FailureRank(TCheckFailure F)
{
    // The more telling reason wins when the protocols failed differently.
    switch (F) {
    case cfNone:
        return 0;
    case cfRefused:
        return 1;
    case cfTimedOut:
        return 2;
    case cfReset:
        return 3;
    case cfBadReply:
        return 4;
    case cfWrongAnswer:
        return 5;
    }
    return 0;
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

} // namespace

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
class TCheckThread : public TThread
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

    // Shared with the starting thread.
    std::mutex Lock;
    std::vector<TCheckResult> Ready;
    bool DeliveryPosted = false;
    quint32 Own = 0;
    bool OwnKnown = false;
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

    // One protocol tried on one proxy: one libcurl transfer.
    struct TAttempt
    {
        CURL *Easy = nullptr;
        TShard *Shard = nullptr;
        TCheck *Check = nullptr; // none for the direct question to the judge
        TCheckType Type = ctHttp;
        qint64 TimeoutMs = 0;
        qint64 ConnectTimeoutMs = 0;
        QByteArray Token;
        QByteArray Url;
        QByteArray Body;
        bool TooLarge = false;
        curl_slist *Headers = nullptr;
        char ErrorText[CURL_ERROR_SIZE] = {};

        // An HTTPS attempt on a proxy given by its address sets up the
        // CONNECT tunnel itself and hands libcurl the socket: libcurl reads a
        // CONNECT answer one byte per system call.
        int TunnelFd = -1; // ours until libcurl takes it
        bool OwnTunnel = false;
        bool Connected = false;
        bool Tunneled = false;
        quint64 Serial = 0;
        TClock::time_point Launched;
        qint64 TcpUs = 0;    // until the proxy took the connection
        qint64 TunnelUs = 0; // until the tunnel stood
        QByteArray Head;     // the CONNECT answer so far
        TCheckFailure TunnelFailure = cfNone;
        bool TunnelSpoke = false;
    };

    struct TCheck
    {
        quint32 Index = 0;
        QByteArray Proxy; // "host:port"
        int Pending = 0;
        TCheckVerdict Verdict;
        TCheckFailure Failure = cfNone;
        bool FirstDone = false;
    };

    void Execute() override;
    bool Setup();
    void Teardown();
    bool AskJudgeDirectly();
    void RunChecks();
    // One round of waiting and handling; false when a stop was asked for.
    bool Turn(int MaxWaitMs);
    void StartCheck(quint32 Index);
    void StartAttempt(TCheck *Check, TCheckType Type, qint64 TimeoutMs, qint64 ConnectTimeoutMs);
    CURL *NewHandle() const;
    bool LaunchAttempt(TAttempt *A);
    bool LaunchTransfer(TAttempt *A);
    bool StartTunnel(TAttempt *A);
    void TunnelEvent(int Fd, quint32 Events);
    void TunnelRead(TAttempt *A);
    void TunnelEnded(TAttempt *A, TCheckFailure Failure, bool Spoke);
    void TunnelTimeouts(TClock::time_point Now);
    struct TTunnelDue;
    TAttempt *LiveTunnel(const TTunnelDue &Due) const;
    void Collect();
    void Touch(TShard *Shard)
    {
        if (!Shard->Touched) {
            Shard->Touched = true;
            FTouched.push_back(Shard);
        }
    }
    void AttemptDone(TAttempt *A, CURLcode Code);
    void CheckDone(TCheck *Check);
    void FreeAttempt(TAttempt *A);
    TCheckFailure FailureOf(TAttempt *A, CURLcode Code, bool *SpokeHttp) const;
    void Flush(bool Force);

    static int OnSocket(CURL *, curl_socket_t Socket, int What, void *User, void *SocketData);
    static int OnTimer(CURLM *, long TimeoutMs, void *User);
    static size_t OnBody(char *Data, size_t Size, size_t Count, void *User);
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
    curl_slist *FResolve = nullptr;
    QByteArray FJudgeBase;
    QByteArray FConnectRequest;

    // Tunnels being set up, by descriptor, and when each must stand.
    struct TTunnelDue
    {
        TClock::time_point Due;
        int Fd;
        quint64 Serial;
        bool operator>(const TTunnelDue &Other) const { return Due > Other.Due; }
    };
    std::vector<TAttempt *> FTunnels;
    std::priority_queue<TTunnelDue, std::vector<TTunnelDue>, std::greater<>> FTunnelDues;
    quint64 FSerial = 0;

    quint32 FNext = 0;
    int FChecksInFlight = 0;
    qint64 FTransfers = 0;
    std::deque<TAttempt *> FWaiting; // attempts held back by the file limit
    std::unordered_set<TAttempt *> FRunning;
    std::vector<CURL *> FIdleHandles;
    TAttempt *FDirect = nullptr;
    CURLcode FDirectCode = CURLE_OK;
    bool FDirectDone = false;

    std::vector<TCheckResult> FBatch;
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
        else if (AskJudgeDirectly())
            RunChecks();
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
    std::unordered_set<TCheck *> Checks;
    const auto Drop = [&](TAttempt *A) {
        if (A->Check)
            Checks.insert(A->Check);
        FreeAttempt(A);
    };
    for (TAttempt *A : FWaiting)
        Drop(A);
    FWaiting.clear();
    for (TAttempt *A : std::vector<TAttempt *>(FRunning.begin(), FRunning.end())) {
        curl_multi_remove_handle(A->Shard->Multi, A->Easy);
        Drop(A);
    }
    FRunning.clear();
    for (TAttempt *&A : FTunnels)
        if (A) {
            Drop(A); // closes its socket
            A = nullptr;
        }
    for (TCheck *C : Checks)
        delete C;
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

bool TCheckThread::AskJudgeDirectly()
{
    const QUrl Judge(FOptions.JudgeUrl);
    const QByteArray Host = Judge.host(QUrl::FullyEncoded).toLatin1();
    const int Port = Judge.port(80);
    FJudgeBase = Judge.toEncoded(QUrl::RemoveFragment);
    if (Judge.path().isEmpty())
        FJudgeBase = Judge.resolved(QUrl(QStringLiteral("/"))).toEncoded(QUrl::RemoveFragment);
    const QByteArray Authority = (Host.contains(':') && !Host.startsWith('[') ? '[' + Host + ']'
                                                                              : Host) +
                                 ':' + QByteArray::number(Port);
    FConnectRequest = "CONNECT " + Authority + " HTTP/1.1\r\nHost: " + Authority +
                      "\r\nUser-Agent: " + UserAgent + "\r\n\r\n";
    in_addr V4;
    if (inet_pton(AF_INET, Host.constData(), &V4) != 1 && !Host.startsWith('[')) {
        // Resolved once here: SOCKS4 needs an address, and thousands of
        // lookups of one name would each take a resolver thread.
        addrinfo Hints{};
        Hints.ai_family = AF_INET;
        Hints.ai_socktype = SOCK_STREAM;
        addrinfo *Found = nullptr;
        if (getaddrinfo(Host.constData(), nullptr, &Hints, &Found) != 0 || !Found) {
            const std::lock_guard<std::mutex> Guard(Lock);
            Error = QStringLiteral("The judge's host %1 cannot be resolved.")
                        .arg(QString::fromLatin1(Host));
            return false;
        }
        char Text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(Found->ai_addr)->sin_addr, Text,
                  sizeof Text);
        freeaddrinfo(Found);
        FResolve = curl_slist_append(
            nullptr, QByteArray(Host + ':' + QByteArray::number(Port) + ':' + Text).constData());
    }

    FDirect = new TAttempt;
    FDirect->TimeoutMs = FOptions.TimeoutMs;
    FDirect->ConnectTimeoutMs = FOptions.ConnectTimeoutMs;
    if (!LaunchAttempt(FDirect))
        FDirectDone = true;
    while (!FDirectDone && Turn(DeliveryIntervalMs)) {
    }
    QString Problem;
    if (!FDirectDone) {
        // Stopped while asking.
    } else if (FDirectCode != CURLE_OK) {
        Problem =
            QStringLiteral("The judge %1 cannot be reached: %2")
                .arg(FOptions.JudgeUrl,
                     QString::fromUtf8(FDirect->ErrorText[0] ? FDirect->ErrorText
                                                             : curl_easy_strerror(FDirectCode)));
    } else {
        long Status = 0;
        curl_easy_getinfo(FDirect->Easy, CURLINFO_RESPONSE_CODE, &Status);
        const TJudgeEcho Echo = ReadJudgeEcho(FDirect->Body, FDirect->Token, 0);
        if (Status != 200)
            Problem = QStringLiteral("The judge %1 answered with status %2, not with an echo.")
                          .arg(FOptions.JudgeUrl, QString::number(Status));
        else if (!Echo.HasToken)
            Problem =
                QStringLiteral("The judge %1 does not echo the request.").arg(FOptions.JudgeUrl);
        else if (Echo.Exit == 0)
            Problem = QStringLiteral("The judge %1 does not show the address it sees "
                                     "(no REMOTE_ADDR in its answer).")
                          .arg(FOptions.JudgeUrl);
        else {
            const std::lock_guard<std::mutex> Guard(Lock);
            Own = Echo.Exit;
            OwnKnown = true;
        }
    }
    if (FRunning.count(FDirect)) {
        curl_multi_remove_handle(FDirect->Shard->Multi, FDirect->Easy);
        --FDirect->Shard->Transfers;
        FRunning.erase(FDirect);
        --FTransfers;
    }
    FreeAttempt(FDirect);
    FDirect = nullptr;
    if (!Problem.isEmpty()) {
        const std::lock_guard<std::mutex> Guard(Lock);
        Error = Problem;
        return false;
    }
    Flush(true);
    return FDirectDone && !Terminated();
}

void TCheckThread::RunChecks()
{
    const quint32 Count = quint32(FTargets.size());
    for (;;) {
        while (!FWaiting.empty() && FTransfers < FMaxTransfers) {
            TAttempt *A = FWaiting.front();
            FWaiting.pop_front();
            if (!LaunchAttempt(A))
                AttemptDone(A, CURLE_OUT_OF_MEMORY);
        }
        // New checks come in a few hundred at a time between rounds of
        // waiting: thousands started at once would keep the loop from the
        // answers of those already running, and would all time out together.
        int Started = 0;
        while (FChecksInFlight < FConcurrency && FNext < Count && FTransfers < FMaxTransfers &&
               Started < StartsPerTurn) {
            StartCheck(FNext++);
            ++Started;
        }
        if (FChecksInFlight == 0 && FNext >= Count)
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
    while (!FTunnelDues.empty() && !LiveTunnel(FTunnelDues.top()))
        FTunnelDues.pop();
    if (!FTunnelDues.empty())
        Wait = int(std::clamp<qint64>(MillisecondsUntil(FTunnelDues.top().Due, Now), 0, Wait));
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
            TunnelEvent(int(Tag & 0xFFFFFFFF), Events[I].events);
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
    TunnelTimeouts(After);
    Collect();
    return !Terminated();
}

void TCheckThread::StartCheck(quint32 Index)
{
    const TCheckTarget &T = FTargets[Index];
    auto *C = new TCheck;
    C->Index = Index;
    C->Proxy = T.Host + ':' + QByteArray::number(T.Port);
    ++FChecksInFlight;
    for (TCheckType Type : TypeOrder)
        if (FOptions.Types & Type) {
            StartAttempt(C, Type, FOptions.TimeoutMs, FOptions.ConnectTimeoutMs);
            break;
        }
}

void TCheckThread::StartAttempt(TCheck *Check, TCheckType Type, qint64 TimeoutMs,
                                qint64 ConnectTimeoutMs)
{
    auto *A = new TAttempt;
    A->Check = Check;
    A->Type = Type;
    A->TimeoutMs = TimeoutMs;
    A->ConnectTimeoutMs = std::min(ConnectTimeoutMs, TimeoutMs);
    ++Check->Pending;
    if (FTransfers >= FMaxTransfers) {
        // Held back until a socket is free; the time-outs count from the launch.
        FWaiting.push_back(A);
        return;
    }
    if (!LaunchAttempt(A))
        AttemptDone(A, CURLE_OUT_OF_MEMORY);
}

CURL *TCheckThread::NewHandle() const
{
    CURL *Easy = curl_easy_init();
    if (!Easy)
        return nullptr;
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(Easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(Easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Answers are small; a small buffer keeps ten thousand transfers light.
    curl_easy_setopt(Easy, CURLOPT_BUFFERSIZE, 4096L);
    // Each request goes out in one piece: nothing for Nagle to hold back,
    // and one system call less per socket.
    curl_easy_setopt(Easy, CURLOPT_TCP_NODELAY, 0L);
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TCheckThread::OnBody);
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTFUNCTION, &TCheckThread::OnSocketOptions);
    curl_easy_setopt(Easy, CURLOPT_USERAGENT, UserAgent);
    if (FResolve)
        curl_easy_setopt(Easy, CURLOPT_RESOLVE, FResolve);
    // Each proxy is asked once: a name cache would only grow, and libcurl
    // walks all of it at every lookup. The judge's entry above stays.
    curl_easy_setopt(Easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // The environment's proxy settings and exceptions must not change which
    // proxy is checked.
    curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
    return Easy;
}

bool TCheckThread::LaunchAttempt(TAttempt *A)
{
    if (A->Check && A->Type == ctHttps && !A->OwnTunnel && StartTunnel(A))
        return true;
    return LaunchTransfer(A);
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
    A->Token = NewToken();
    A->Url = FJudgeBase + (FJudgeBase.contains('?') ? "&" : "?") + "vexlune=" + A->Token;
    A->Body.clear();
    A->TooLarge = false;
    A->ErrorText[0] = 0;
    A->Headers = curl_slist_append(nullptr, QByteArray("X-Vexlune-Check: " + A->Token).constData());
    // The client's own hop header must not look like one the proxy added.
    A->Headers = curl_slist_append(A->Headers, "Proxy-Connection:");

    curl_easy_setopt(Easy, CURLOPT_URL, A->Url.constData());
    curl_easy_setopt(Easy, CURLOPT_PRIVATE, A);
    // Over a tunnel of ours, what is left of the attempt's time.
    const qint64 Timeout =
        A->Tunneled ? std::max<qint64>(1, A->TimeoutMs - MicrosecondsSince(A->Launched) / 1000)
                    : A->TimeoutMs;
    curl_easy_setopt(Easy, CURLOPT_TIMEOUT_MS, long(Timeout));
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, long(A->ConnectTimeoutMs));
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, A);
    curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, A->ErrorText);
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, A->Headers);
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETFUNCTION,
                     A->Tunneled ? &TCheckThread::OnOpenSocket
                                 : static_cast<curl_opensocket_callback>(nullptr));
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETDATA, A);
    curl_easy_setopt(Easy, CURLOPT_SOCKOPTDATA, A);
    long Kind = CURLPROXY_HTTP;
    if (A->Check && !A->Tunneled) {
        curl_easy_setopt(Easy, CURLOPT_PROXY, A->Check->Proxy.constData());
        if (A->Type == ctSocks4)
            Kind = CURLPROXY_SOCKS4;
        else if (A->Type == ctSocks5)
            Kind = CURLPROXY_SOCKS5;
    } else {
        curl_easy_setopt(Easy, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(Easy, CURLOPT_PROXYTYPE, Kind);
    const long Tunnel = A->Check && A->Type == ctHttps && !A->Tunneled ? 1L : 0L;
    curl_easy_setopt(Easy, CURLOPT_HTTPPROXYTUNNEL, Tunnel);
    curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, Tunnel);
    // The multi handle with the fewest transfers takes it.
    TShard *Shard = FShards.front().get();
    for (const auto &S : FShards)
        if (S->Transfers < Shard->Transfers)
            Shard = S.get();
    if (curl_multi_add_handle(Shard->Multi, Easy) != CURLM_OK)
        return false;
    A->Shard = Shard;
    ++Shard->Transfers;
    FRunning.insert(A);
    ++FTransfers;
    return true;
}

bool TCheckThread::StartTunnel(TAttempt *A)
{
    const TCheckTarget &T = FTargets[A->Check->Index];
    QByteArray Host = T.Host;
    if (Host.startsWith('[') && Host.endsWith(']'))
        Host = Host.mid(1, Host.size() - 2);
    sockaddr_storage Address{};
    socklen_t Length = 0;
    auto *V4 = reinterpret_cast<sockaddr_in *>(&Address);
    auto *V6 = reinterpret_cast<sockaddr_in6 *>(&Address);
    if (inet_pton(AF_INET, Host.constData(), &V4->sin_addr) == 1) {
        V4->sin_family = AF_INET;
        V4->sin_port = htons(T.Port);
        Length = sizeof *V4;
    } else if (inet_pton(AF_INET6, Host.constData(), &V6->sin6_addr) == 1) {
        V6->sin6_family = AF_INET6;
        V6->sin6_port = htons(T.Port);
        Length = sizeof *V6;
    } else {
        return false; // a name: libcurl looks it up and sets up the tunnel
    }
    const int Fd = socket(Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return false;
    ResetOnClose(Fd);
    if (size_t(Fd) >= FTunnels.size())
        FTunnels.resize(size_t(Fd) + 1, nullptr);
    FTunnels[size_t(Fd)] = A;
    A->OwnTunnel = true;
    A->TunnelFd = Fd;
    A->Serial = ++FSerial;
    A->Launched = TClock::now();
    ++FTransfers;
    FTunnelDues.push({A->Launched + std::chrono::milliseconds(A->ConnectTimeoutMs), Fd, A->Serial});
    if (::connect(Fd, reinterpret_cast<const sockaddr *>(&Address), Length) != 0 &&
        errno != EINPROGRESS) {
        const int Error = errno;
        TunnelEnded(A, Error == ECONNRESET || Error == EPIPE ? cfReset : cfRefused, false);
        return true;
    }
    // Writable once connected, whether that took a round trip or not.
    epoll_event Event{};
    Event.events = EPOLLOUT;
    Event.data.u64 = quint64(TunnelMark) << 32 | quint32(Fd);
    if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, Fd, &Event) != 0)
        TunnelEnded(A, cfRefused, false);
    return true;
}

void TCheckThread::TunnelEvent(int Fd, quint32 Events)
{
    if (Fd < 0 || size_t(Fd) >= FTunnels.size() || !FTunnels[size_t(Fd)])
        return;
    TAttempt *A = FTunnels[size_t(Fd)];
    if (A->Connected) {
        TunnelRead(A);
        return;
    }
    int Error = 0;
    socklen_t Size = sizeof Error;
    if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0)
        Error = errno;
    if (Error != 0 || !(Events & EPOLLOUT)) {
        TunnelEnded(A, Error == ECONNRESET || Error == EPIPE ? cfReset : cfRefused, false);
        return;
    }
    A->Connected = true;
    A->TcpUs = MicrosecondsSince(A->Launched);
    // A few dozen bytes into an empty send buffer go out whole.
    const ssize_t Sent =
        send(Fd, FConnectRequest.constData(), size_t(FConnectRequest.size()), MSG_NOSIGNAL);
    if (Sent != ssize_t(FConnectRequest.size())) {
        TunnelEnded(A, cfReset, false);
        return;
    }
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.u64 = quint64(TunnelMark) << 32 | quint32(Fd);
    epoll_ctl(FEpoll, EPOLL_CTL_MOD, Fd, &Event);
}

void TCheckThread::TunnelRead(TAttempt *A)
{
    char Buffer[4096];
    bool Closed = false;
    for (;;) {
        const ssize_t Got = recv(A->TunnelFd, Buffer, sizeof Buffer, 0);
        if (Got > 0) {
            A->Head.append(Buffer, qsizetype(Got));
            // A short read emptied the socket; an end of stream still shows
            // as readable on the next round.
            if (size_t(Got) < sizeof Buffer || A->Head.size() > MaxTunnelHead)
                break;
            continue;
        }
        if (Got == 0) {
            Closed = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        TunnelEnded(A, cfReset, A->Head.startsWith("HTTP/"));
        return;
    }
    const TTunnelAnswer Answer = ReadTunnelAnswer(A->Head, Closed);
    if (Answer.Done)
        TunnelEnded(A, Answer.Failure, Answer.Spoke);
}

void TCheckThread::TunnelEnded(TAttempt *A, TCheckFailure Failure, bool Spoke)
{
    const int Fd = A->TunnelFd;
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, Fd, nullptr);
    FTunnels[size_t(Fd)] = nullptr;
    --FTransfers;
    if (Failure == cfNone) {
        A->TunnelUs = MicrosecondsSince(A->Launched);
        A->Tunneled = true;
        if (!LaunchTransfer(A))
            AttemptDone(A, CURLE_OUT_OF_MEMORY);
        return;
    }
    close(Fd);
    A->TunnelFd = -1;
    A->TunnelFailure = Failure;
    A->TunnelSpoke = Spoke;
    AttemptDone(A, CURLE_OK);
}

TCheckThread::TAttempt *TCheckThread::LiveTunnel(const TTunnelDue &Due) const
{
    if (size_t(Due.Fd) >= FTunnels.size())
        return nullptr;
    TAttempt *A = FTunnels[size_t(Due.Fd)];
    return A && A->Serial == Due.Serial ? A : nullptr;
}

void TCheckThread::TunnelTimeouts(TClock::time_point Now)
{
    while (!FTunnelDues.empty() && FTunnelDues.top().Due <= Now) {
        const TTunnelDue Due = FTunnelDues.top();
        FTunnelDues.pop();
        if (TAttempt *A = LiveTunnel(Due))
            TunnelEnded(A, cfTimedOut, false);
    }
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
            FRunning.erase(A);
            --FTransfers;
            AttemptDone(A, Code);
        }
    }
    Touched.clear();
    if (FTouched.empty())
        FTouched.swap(Touched);
}

TCheckFailure TCheckThread::FailureOf(TAttempt *A, CURLcode Code, bool *SpokeHttp) const
{
    long Status = 0;
    long ConnectCode = 0;
    long OsError = 0;
    long ProxyError = 0;
    if (A->Easy) {
        curl_easy_getinfo(A->Easy, CURLINFO_RESPONSE_CODE, &Status);
        curl_easy_getinfo(A->Easy, CURLINFO_HTTP_CONNECTCODE, &ConnectCode);
        curl_easy_getinfo(A->Easy, CURLINFO_OS_ERRNO, &OsError);
        curl_easy_getinfo(A->Easy, CURLINFO_PROXY_ERROR, &ProxyError);
    }
    *SpokeHttp = Status > 0 || ConnectCode > 0;
    // The proxy refused the tunnel in words (405, 403, 407...).
    if (ConnectCode >= 300 && Code != CURLE_OPERATION_TIMEDOUT)
        return cfWrongAnswer;
    switch (Code) {
    case CURLE_OK:
    case CURLE_WRITE_ERROR:
        return cfWrongAnswer;
    case CURLE_OPERATION_TIMEDOUT:
        return cfTimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
        if (OsError == ECONNRESET || OsError == EPIPE)
            return cfReset;
        return cfRefused;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return cfReset;
    case CURLE_PROXY:
        switch (ProxyError) {
        case CURLPX_CLOSED:
        case CURLPX_RECV_ADDRESS:
        case CURLPX_RECV_AUTH:
        case CURLPX_RECV_CONNECT:
        case CURLPX_RECV_REQACK:
        case CURLPX_SEND_AUTH:
        case CURLPX_SEND_CONNECT:
        case CURLPX_SEND_REQUEST:
            return cfReset;
        case CURLPX_NO_AUTH:
        case CURLPX_REQUEST_FAILED:
        case CURLPX_USER_REJECTED:
        case CURLPX_REPLY_CONNECTION_REFUSED:
        case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
        case CURLPX_REPLY_HOST_UNREACHABLE:
        case CURLPX_REPLY_NETWORK_UNREACHABLE:
        case CURLPX_REPLY_NOT_ALLOWED:
        case CURLPX_REPLY_TTL_EXPIRED:
        case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
        case CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED:
            return cfWrongAnswer; // a proper refusal
        default:
            return cfBadReply;
        }
    default:
        return cfBadReply;
    }
}

void TCheckThread::AttemptDone(TAttempt *A, CURLcode Code)
{
    if (A == FDirect) {
        FDirectCode = Code;
        FDirectDone = true;
        return;
    }
    TCheck *C = A->Check;
    --C->Pending;
    long Status = 0;
    if (A->Easy)
        curl_easy_getinfo(A->Easy, CURLINFO_RESPONSE_CODE, &Status);
    curl_off_t FirstByte = 0;
    curl_off_t Total = 0;
    curl_off_t Connect = 0;
    if (A->Easy) {
        curl_easy_getinfo(A->Easy, CURLINFO_STARTTRANSFER_TIME_T, &FirstByte);
        curl_easy_getinfo(A->Easy, CURLINFO_TOTAL_TIME_T, &Total);
        curl_easy_getinfo(A->Easy, CURLINFO_CONNECT_TIME_T, &Connect);
    }
    if (A->OwnTunnel) {
        // libcurl's times count from the handover of the tunnel.
        const qint64 Before = A->Tunneled ? A->TunnelUs : MicrosecondsSince(A->Launched);
        if (FirstByte > 0)
            FirstByte += Before;
        Total += Before;
        Connect = A->TcpUs;
    }
    const bool TunnelFailed = A->TunnelFailure != cfNone;
    bool SpokeHttp = false;
    bool Worked = false;
    if (!TunnelFailed && Code == CURLE_OK && Status == 200 && !A->TooLarge) {
        SpokeHttp = true;
        const TJudgeEcho Echo = ReadJudgeEcho(A->Body, A->Token, Own);
        if (Echo.HasToken) {
            Worked = true;
            TCheckVerdict &V = C->Verdict;
            const quint32 Latency = quint32(std::max<curl_off_t>(FirstByte, 0) / 1000);
            V.LatencyMs = V.Types == 0 ? Latency : std::min(V.LatencyMs, Latency);
            V.Types |= A->Type;
            if (V.Exit == 0)
                V.Exit = Echo.Exit;
            const TAnonymity Level = Echo.ShowsOwn       ? anTransparent
                                     : Echo.ProxyHeaders ? anAnonymous
                                                         : anElite;
            // The weakest protocol decides what the proxy gives away.
            V.Anonymity = V.Anonymity == anUnknown ? Level : std::min(V.Anonymity, Level);
        }
    }
    TCheckFailure Failure = cfNone;
    if (!Worked) {
        bool Spoke = false;
        if (TunnelFailed) {
            Failure = A->TunnelFailure;
            Spoke = A->TunnelSpoke;
        } else {
            Failure = Code == CURLE_OK && Status == 200 && !A->TooLarge
                          ? cfWrongAnswer
                          : FailureOf(A, Code, &Spoke);
        }
        SpokeHttp = SpokeHttp || Spoke;
        if (FailureRank(Failure) > FailureRank(C->Failure))
            C->Failure = Failure;
    }
    if (!C->FirstDone) {
        C->FirstDone = true;
        // Refused or silent: the other protocols would meet the same.
        if (Worked || (Failure != cfRefused && Failure != cfTimedOut)) {
            const qint64 Took = (FirstByte > 0 ? FirstByte : Total) / 1000;
            const qint64 RoundTrip = qint64(std::max<curl_off_t>(Connect, 0) / 1000);
            // Held while the others start: one of them may end at once, and
            // must not end the check under this loop.
            ++C->Pending;
            for (TCheckType Type : TypeOrder) {
                if (!(FOptions.Types & Type) || Type == A->Type)
                    continue;
                qint64 ConnectTimeout = FOptions.ConnectTimeoutMs;
                if (SpokeHttp && (Type == ctSocks4 || Type == ctSocks5))
                    ConnectTimeout =
                        std::min(ConnectTimeout, Took + RoundTrip + SocksOnHttpMarginMs);
                StartAttempt(C, Type, FOptions.TimeoutMs, ConnectTimeout);
            }
            --C->Pending;
        }
    }
    FreeAttempt(A);
    if (C->Pending == 0)
        CheckDone(C);
}

void TCheckThread::CheckDone(TCheck *Check)
{
    if (!Check->Verdict.Works()) {
        Check->Verdict.Failure = Check->Failure == cfNone ? cfBadReply : Check->Failure;
        Check->Verdict.Anonymity = anUnknown;
        Check->Verdict.Exit = 0;
        Check->Verdict.LatencyMs = 0;
    }
    FBatch.push_back({Check->Index, Check->Verdict});
    delete Check;
    --FChecksInFlight;
}

void TCheckThread::FreeAttempt(TAttempt *A)
{
    if (!A)
        return;
    if (A->Easy) {
        curl_easy_setopt(A->Easy, CURLOPT_HTTPHEADER, nullptr);
        FIdleHandles.push_back(A->Easy);
    }
    curl_slist_free_all(A->Headers);
    if (A->TunnelFd >= 0)
        close(A->TunnelFd); // libcurl never took it
    delete A;
}

void TCheckThread::Flush(bool Force)
{
    const TClock::time_point Now = TClock::now();
    if (!Force &&
        (FBatch.empty() || Now - FLastFlush < std::chrono::milliseconds(DeliveryIntervalMs)))
        return;
    FLastFlush = Now;
    bool Post = false;
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        if (Ready.empty())
            Ready.swap(FBatch);
        else
            Ready.insert(Ready.end(), FBatch.begin(), FBatch.end());
        FBatch.clear();
        Post = !DeliveryPosted && (!Ready.empty() || OwnKnown);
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

size_t TCheckThread::OnBody(char *Data, size_t Size, size_t Count, void *User)
{
    auto *A = static_cast<TAttempt *>(User);
    const size_t Length = Size * Count;
    if (A->Body.size() + qsizetype(Length) > MaxAnswer) {
        A->TooLarge = true;
        return 0;
    }
    A->Body.append(Data, qsizetype(Length));
    return Length;
}

TChecker::TChecker() = default;

TChecker::~TChecker()
{
    if (FThread) {
        FThread->RequestStop();
        FThread->wait();
        delete FThread;
        FThread = nullptr;
    }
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
    const QUrl Judge(Options.JudgeUrl, QUrl::StrictMode);
    if (!Judge.isValid() || Judge.scheme() != QLatin1String("http") || Judge.host().isEmpty())
        return Fail(QStringLiteral("The judge must be an http:// address, not \"%1\".")
                        .arg(Options.JudgeUrl));
    if (Options.Concurrency < 1)
        return Fail(QStringLiteral("The concurrency must be at least 1."));
    if (Options.TimeoutMs < 1 || Options.ConnectTimeoutMs < 1)
        return Fail(QStringLiteral("The time-outs must be positive."));
    if ((Options.Types & AllCheckTypes) == 0)
        return Fail(QStringLiteral("No protocol to check."));
    if (Targets.size() > size_t(std::numeric_limits<quint32>::max()))
        return Fail(QStringLiteral("Too many proxies for one check."));

    // One socket per check in flight, and more while a proxy is asked over
    // its other protocols at once.
    const int TypeCount = qPopulationCount(quint32(Options.Types & AllCheckTypes));
    const qint64 Wanted = qint64(Options.Concurrency) * TypeCount + ReservedFiles;
    const qint64 Limit = RaiseOpenFileLimit(Wanted);
    const qint64 Budget = std::max<qint64>(1, Limit - ReservedFiles);
    FConcurrency = int(std::min<qint64>(Options.Concurrency, Budget));
    FLimitNotice.clear();
    if (FConcurrency < Options.Concurrency)
        FLimitNotice = QStringLiteral("The open-file limit (%1) allows %2 checks at once, not %3.")
                           .arg(Limit)
                           .arg(FConcurrency)
                           .arg(Options.Concurrency);
    const qint64 MaxTransfers = std::min<qint64>(Budget, qint64(FConcurrency) * TypeCount);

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
    quint32 Own = 0;
    bool OwnNew = false;
    {
        const std::lock_guard<std::mutex> Guard(FThread->Lock);
        Batch.swap(FThread->Ready);
        FThread->DeliveryPosted = false;
        if (FThread->OwnKnown && !FOwnDelivered) {
            Own = FThread->Own;
            OwnNew = true;
            FOwnDelivered = true;
        }
    }
    if (OwnNew && OnOwnAddress)
        OnOwnAddress(Own);
    if (!Batch.empty() && OnResults)
        OnResults(Batch);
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
    FOwnDelivered = false;
    if (OnFinished)
        OnFinished(Error);
}
