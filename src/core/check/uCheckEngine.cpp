#include "core/check/uCheckEngine.h"

#include "platform/Http.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace {

using TClock = std::chrono::steady_clock;

// How often verdicts are handed over: often enough for a live view, seldom
// enough that the receiving thread is not flooded.
constexpr int DeliveryIntervalMs = 100;
constexpr int StartsPerTurn = 500;
// A check that met a judge's error status asks again after this pause.
constexpr qint64 RetryPauseMs = 200;
// Refusals one check takes from a judge that lets others through before the
// refusal is its verdict.
constexpr int RefusalsForVerdict = 3;

// The tunnels' sockets carry this mark on the loop's epoll set.
constexpr quint32 TunnelMark = 0xFFFFFFFEu;

constexpr char UserAgent[] = "Mozilla/5.0 (compatible; Vexlune)";

qint64 MicrosecondsSince(TClock::time_point Start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - Start).count();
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

// A failure after the request went out that a judge closing on proxied
// requests would also cause.
bool JudgeMayHaveClosed(const TAttemptVerdict &V)
{
    return V.Doubt == dbJudgeError ||
           (V.Doubt == dbJudge &&
            (V.Verdict.Failure == cfClosed || V.Verdict.Failure == cfReset));
}

} // namespace

TCheckThread::TCheckThread(QObject *Context, std::function<void()> Deliver,
                           std::vector<TCheckTarget> Targets, const TCheckOptions &Options,
                           const TConfig &Config)
    : FContext(Context), FDeliver(std::move(Deliver)), FTargets(std::move(Targets)),
      FOptions(Options), FConfig(Config),
      // The rate limit spreads the checks over several judges; one judge
      // alone is asked as fast as it answers.
      FPool(Options.Judges.size() > 1 && Options.JudgeRate > 0 ? 1000 / Options.JudgeRate : 0)
{
}

TCheckThread::~TCheckThread() = default;

void TCheckThread::RequestStop()
{
    Terminate();
    FLoop.Wake();
}

void TCheckThread::Execute()
{
    QString Problem;
    // What runs when the loop fails is dropped as after a stop, and the run
    // ends with the reason.
    try {
        if (!PrepareEndpoints())
            ;
        else if (!Setup())
            Problem = QStringLiteral("The checks cannot run: no event loop could be set up.");
        else if (AskJudgesDirectly())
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
    if (!FLoop.Setup(FConfig.MaxTransfers, FResolve, THttpClient::TrustedCaFile().toLocal8Bit()))
        return false;
    FTunnels = std::make_unique<TTunnels>(FLoop.Epoll(), TunnelMark, *this);
    FLoop.SetForeign(TunnelMark, FTunnels.get());
    FLastFlush = TClock::now();
    return true;
}

void TCheckThread::Teardown()
{
    // Whatever still runs after a stop is dropped without a verdict.
    for (TCheckAttempt *A : FAttempts) {
        if (A->Transfer)
            FLoop.Drop(A->Transfer);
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
                    E.Unresolved = true;
                    if (!E.Judge) {
                        Fail(E.Problem);
                        return false;
                    }
                    FEndpoints.push_back(std::move(E));
                    continue;
                }
                const QByteArray Address = E.IPv4 ? QByteArray(Text) : '[' + QByteArray(Text) + ']';
                FResolve.append(Host + ':' + QByteArray::number(Port) + ':' + Address);
            }
        }
        FEndpoints.push_back(std::move(E));
    }
    FTypes = FOptions.Types;
    return true;
}

bool TCheckThread::AskJudgesDirectly()
{
    const TClock::time_point Now = TClock::now();
    FProbes.assign(FEndpoints.size(), nullptr);
    for (int J = 0; J < int(FEndpoints.size()); ++J) {
        if (!FEndpoints[size_t(J)].Judge)
            continue;
        FPool.Add(FEndpoints[size_t(J)].IPv4, Now);
        // A judge whose name cannot be resolved is never asked.
        if (FEndpoints[size_t(J)].Unresolved)
            FPool.ProbeEnded(J, TJudgePool::poFailed, 0, Now);
    }
    // The target is fetched once directly: a site that cannot be reached or
    // whose certificate is not trusted would make every proxy look broken.
    if (FTarget >= 0) {
        auto *T = NewAttempt();
        T->Endpoint = FTarget;
        T->ForTarget = true;
        T->Expect = &FOptions.Expect;
        FTargetProbing = true;
        Launch(T);
    }
    Act();
    while ((FPool.Starting() || FTargetProbing) && Turn(DeliveryIntervalMs)) {
    }
    if (Terminated() || !FProblem.isEmpty())
        return false;
    int Judges = 0;
    QStringList Problems;
    bool AnyIPv4 = false;
    for (int J = 0; J < FPool.Count(); ++J) {
        const TEndpoint &E = FEndpoints[size_t(J)];
        ++Judges;
        if (FPool.Working(J)) {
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
    for (int J = 0; J < FPool.Count(); ++J)
        if (FPool.Working(J) && FEndpoints[size_t(J)].Own != 0 && FAnyOwn == 0)
            FAnyOwn = FEndpoints[size_t(J)].Own;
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
        while (!FWaiting.empty() && FTransfers < FConfig.MaxTransfers) {
            TCheckAttempt *A = FWaiting.front();
            FWaiting.pop_front();
            Launch(A);
        }
        // New checks come in a few hundred at a time between rounds of
        // waiting: thousands started at once would keep the loop from the
        // answers of those already running, and would all time out together.
        // None start while checks wait for a judge that can take them.
        int Started = 0;
        while (FProblem.isEmpty() && FChecksInFlight < FConfig.Concurrency && FNext < Count &&
               FTransfers + FPerCheck <= std::max<qint64>(FConfig.MaxTransfers, FPerCheck) &&
               Started < StartsPerTurn && FPool.Parked() == 0) {
            StartCheck(FNext++);
            ++Started;
        }
        if (!FProblem.isEmpty() || (FChecksInFlight == 0 && FNext >= Count))
            break;
        if (FConfig.LoopThrows)
            throw std::runtime_error("a fault made for a test");
        if (!Turn(Started == StartsPerTurn ? 0 : DeliveryIntervalMs))
            break;
        Flush(false);
    }
}

bool TCheckThread::Turn(int MaxWaitMs)
{
    std::optional<TClock::time_point> Due = FPool.NextDue();
    const auto Take = [&Due](std::optional<TClock::time_point> T) {
        if (T && (!Due || *T < *Due))
            Due = T;
    };
    Take(FTunnels->NextDue());
    if (!FLater.empty())
        Take(FLater.begin()->first);
    FLoop.Turn(MaxWaitMs, Due);
    const TClock::time_point After = TClock::now();
    FTunnels->Expire(After);
    while (!FLater.empty() && FLater.begin()->first <= After) {
        TCheckAttempt *A = FLater.begin()->second;
        FLater.erase(FLater.begin());
        Launch(A);
    }
    FPool.Advance(After);
    Act();
    return !Terminated();
}

void TCheckThread::Act()
{
    // The pool's actions may lead to more; one pass takes them all.
    if (FActing)
        return;
    FActing = true;
    for (auto Actions = FPool.TakeActions(); !Actions.empty(); Actions = FPool.TakeActions()) {
        for (const TJudgePool::TAction &Do : Actions) {
            auto *A = reinterpret_cast<TCheckAttempt *>(Do.Ticket);
            switch (Do.Kind) {
            case TJudgePool::jaProbe: {
                TEndpoint &E = FEndpoints[size_t(Do.Judge)];
                if (E.Unresolved)
                    break; // nothing to ask
                auto *P = NewAttempt();
                P->Endpoint = Do.Judge;
                FProbes[size_t(Do.Judge)] = P;
                // A judge is asked directly whatever the file limit: there are few.
                Launch(P);
                break;
            }
            case TJudgePool::jaSettle:
                // A judge that lets nothing through of late may be the one
                // that closed: no verdict from it, and it is left alone a while.
                if (JudgeMayHaveClosed(A->Held) && !FPool.Trusted(Do.Judge, TClock::now())) {
                    A->Launched = false;
                    FPool.Refused(Do.Judge, Do.Ticket, A->Type == ctSocks4, 0, TClock::now());
                } else if (A->Held.Doubt == dbJudgeError && TimeLeftForRetry(A))
                    RetryLater(A);
                else
                    Resolve(A, A->Held);
                break;
            case TJudgePool::jaRetry: {
                // Another judge than the one that refused it, when one can take it.
                const int J = FPool.Pick(TClock::now(), A->Type == ctSocks4, A->Endpoint);
                if (J < 0)
                    FPool.Park(reinterpret_cast<TJudgePool::TTicket>(A), A->Type == ctSocks4);
                else
                    Relaunch(A, J);
                break;
            }
            case TJudgePool::jaMove:
                OnAnotherJudge(A);
                break;
            case TJudgePool::jaTakenOut:
                Notice(QStringLiteral("Taken out of the run: %1")
                           .arg(FEndpoints[size_t(Do.Judge)].Problem));
                break;
            case TJudgePool::jaRefusing: {
                const QString Text =
                    QStringLiteral("the judge refuses requests that come through proxies: %1")
                        .arg(FEndpoints[size_t(Do.Judge)].Url);
                // Said once: as the run's end when no judge is left.
                if (FPool.Any(false))
                    Notice(Text);
                else
                    Fail(Text);
                break;
            }
            case TJudgePool::jaReady:
            case TJudgePool::jaDropped:
                break;
            }
        }
    }
    FActing = false;
}

void TCheckThread::StartCheck(quint32 Index)
{
    const TCheckTarget &T = FTargets[Index];
    auto *C = new TCheck;
    FChecks.insert(C);
    C->Index = Index;
    C->Proxy = T.Host + ':' + QByteArray::number(T.Port);
    ++FChecksInFlight;
    const TClock::time_point Now = TClock::now();
    if (FUseJudges)
        C->Judge = FPool.Pick(Now, false);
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
                Judge = FPool.Pick(Now, true);
            if (Judge < 0 && !FPool.Any(Type == ctSocks4)) {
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

TCheckAttempt *TCheckThread::NewAttempt()
{
    auto *A = new TCheckAttempt(*this);
    FAttempts.insert(A);
    return A;
}

void TCheckThread::StartAttempt(TCheck *Check, TCheckType Type, int Endpoint, bool ForTarget)
{
    TCheckAttempt *A = NewAttempt();
    A->Check = Check;
    A->Type = Type;
    A->Endpoint = Endpoint;
    A->ForTarget = ForTarget;
    A->Credentials = !FTargets[Check->Index].User.isEmpty();
    if (ForTarget)
        A->Expect = &FOptions.Expect;
    ++Check->Pending;
    if (Endpoint < 0) {
        // No judge can take it now: it waits for one.
        FPool.Park(reinterpret_cast<TJudgePool::TTicket>(A), Type == ctSocks4);
        return;
    }
    LaunchOrWait(A);
}

void TCheckThread::LaunchOrWait(TCheckAttempt *A)
{
    if (FTransfers >= FConfig.MaxTransfers) {
        // Held back until a socket is free; the time-outs count from the launch.
        FWaiting.push_back(A);
        return;
    }
    Launch(A);
}

void TCheckThread::Launch(TCheckAttempt *A)
{
    if (!A->Launched) {
        A->Launched = true;
        A->Began = TClock::now();
    }
    A->Token = NewToken();
    A->Reset();
    if (A->Check && A->Type == ctHttps && StartTunnel(A))
        return;
    if (!LaunchTransfer(A))
        NoTransfer(A);
}

void TCheckThread::NoTransfer(TCheckAttempt *A)
{
    TTransferEnd End;
    End.Error = teNoResources;
    End.Text = "out of memory";
    TransferEnded(A, End);
}

bool TCheckThread::LaunchTransfer(TCheckAttempt *A)
{
    const TEndpoint &E = FEndpoints[size_t(A->Endpoint)];
    TTransferJob Job;
    if (A->ForTarget) {
        Job.Url = E.Base;
    } else {
        Job.Url = E.Base + (E.Base.contains('?') ? "&" : "?") + "vexlune=" + A->Token;
        Job.Headers.append("X-Vexlune-Check: " + A->Token);
    }
    // The client's own hop header must not look like one the proxy added.
    Job.Headers.append("Proxy-Connection:");
    // What is left of the attempt's time.
    Job.TimeoutMs = std::max<qint64>(1, FOptions.TimeoutMs - MicrosecondsSince(A->Began) / 1000);
    Job.ConnectTimeoutMs = std::min<qint64>(FOptions.ConnectTimeoutMs, Job.TimeoutMs);
    if (A->Tunneled) {
        Job.Socket = std::exchange(A->TunnelFd, -1);
    } else if (const TCheck *C = CheckOf(A)) {
        const TCheckTarget &T = FTargets[C->Index];
        Job.Proxy = A->Type == ctSocks4 ? pkSocks4 : A->Type == ctSocks5 ? pkSocks5 : pkHttp;
        Job.ProxyAddress = C->Proxy;
        Job.Tunnel = A->Type == ctHttps;
        Job.User = T.User;
        Job.Password = T.Password;
    }
    A->Transfer = FLoop.Start(Job, A);
    if (!A->Transfer)
        return false;
    ++FTransfers;
    return true;
}

bool TCheckThread::StartTunnel(TCheckAttempt *A)
{
    const TCheckTarget &T = FTargets[CheckOf(A)->Index];
    sockaddr_storage Address{};
    socklen_t Length = 0;
    if (!LiteralAddress(T.Host, T.Port, Address, Length))
        return false; // a name: the transfer looks it up and sets up the tunnel
    const QByteArray &Authority = FEndpoints[size_t(A->Endpoint)].Authority;
    QByteArray Request = "CONNECT " + Authority + " HTTP/1.1\r\nHost: " + Authority +
                         "\r\nUser-Agent: " + UserAgent + "\r\n";
    if (!T.User.isEmpty())
        Request += "Proxy-Authorization: Basic " +
                   QByteArray(T.User + ':' + T.Password).toBase64() + "\r\n";
    Request += "\r\n";
    A->OwnTunnel = true;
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
    auto *A = static_cast<TCheckAttempt *>(Owner);
    --FTransfers;
    A->TcpUs = End.TcpUs;
    if (End.Answer.Failure == cfNone) {
        A->TunnelFd = End.Fd;
        A->TunnelUs = End.ReadyUs;
        A->Tunneled = true;
        if (!LaunchTransfer(A))
            NoTransfer(A);
        return;
    }
    TFailureFacts Failure{End.Answer.Failure, dbNone};
    if (End.Answer.Status >= 300)
        Failure = StatusFailure(End.Answer.Status, End.Answer.AuthAsked, A->Credentials);
    // Silent after the request: the proxy may still wait for the judge.
    else if (End.Connected && (Failure.Failure == cfTimedOut || Failure.Failure == cfBadReply ||
                               Failure.Failure == cfReset || Failure.Failure == cfClosed))
        Failure.Doubt = dbJudge;
    AttemptEnded(A, FailedAttemptVerdict(A->Type, Failure));
}

void TCheckThread::AttemptTransferDone(TCheckAttempt *A, const TTransferEnd &End)
{
    --FTransfers;
    TransferEnded(A, End);
}

void TCheckThread::TransferEnded(TCheckAttempt *A, const TTransferEnd &End)
{
    if (!A->Check && A->ForTarget) {
        TargetFetched(A, End);
        return;
    }
    if (!A->Check) {
        ProbeEnded(A, End);
        return;
    }
    TAttemptVerdict V;
    if (A->Whole(End)) {
        TAnswerFacts Answer;
        Answer.Type = A->Type;
        Answer.Status = End.Status;
        Answer.AuthAsked = A->AuthAsked;
        Answer.Credentials = A->Credentials;
        Answer.LatencyMs = A->LatencyMs(End);
        if (A->ForTarget) {
            V = TargetAnswerVerdict(Answer, A->Found || FOptions.Expect.isEmpty());
        } else {
            Answer.Body = std::move(A->Body);
            const TEndpoint &E = FEndpoints[size_t(A->Endpoint)];
            V = JudgeAnswerVerdict(Answer, {&E.Direct, A->Token, E.Own ? E.Own : FAnyOwn});
        }
    } else {
        V = FailedAttemptVerdict(A->Type, TransferFailure(A->Facts(End)));
    }
    AttemptEnded(A, V);
}

bool TCheckThread::TimeLeftForRetry(const TCheckAttempt *A) const
{
    return MicrosecondsSince(A->Began) / 1000 + RetryPauseMs < FOptions.TimeoutMs;
}

void TCheckThread::AttemptEnded(TCheckAttempt *A, const TAttemptVerdict &V)
{
    ReleaseTransfer(A);
    const TClock::time_point Now = TClock::now();
    const auto Ticket = reinterpret_cast<TJudgePool::TTicket>(A);
    if (!A->ForTarget && V.Verdict.Works())
        FPool.Answered(A->Endpoint, Now);
    if (V.Verdict.Works() || V.Doubt == dbNone) {
        Resolve(A, V);
        return;
    }
    A->Held = V;
    if (A->ForTarget) {
        // No judge to ask: only the site's error status is asked again.
        if ((V.Doubt == dbJudgeError || V.Doubt == dbRefused) && TimeLeftForRetry(A))
            RetryLater(A);
        else
            Resolve(A, V);
        return;
    }
    if (!FPool.Working(A->Endpoint)) {
        OnAnotherJudge(A);
    } else if (V.Doubt == dbRefused) {
        // The judge's own refusal says nothing of the proxy, unless the judge
        // lets others through and keeps refusing this one.
        if (++A->Refusals >= RefusalsForVerdict && FPool.Trusted(A->Endpoint, Now)) {
            Resolve(A, V);
        } else {
            A->Launched = false;
            FPool.Refused(A->Endpoint, Ticket, A->Type == ctSocks4, A->RetryAfterMs, Now);
        }
    } else {
        FPool.Hold(A->Endpoint, Ticket, Now);
    }
    Act();
}

QString TCheckThread::ProbeProblem(TCheckAttempt *A, const TTransferEnd &End,
                                   TJudgeEcho &Echo) const
{
    const QString &Url = FEndpoints[size_t(A->Endpoint)].Url;
    if (A->TooLarge)
        return QStringLiteral("The judge %1 answered with more than %2 KiB: too large for an echo.")
            .arg(Url, QString::number(TCheckAttempt::MaxAnswer / 1024));
    if (End.Error != teNone)
        return QStringLiteral("The judge %1 cannot be reached: %2")
            .arg(Url, QString::fromUtf8(End.Text ? End.Text : "no connection"));
    if (End.Status != 200)
        return QStringLiteral("The judge %1 answered with status %2, not with an echo.")
            .arg(Url, QString::number(End.Status));
    Echo = ReadJudgeEcho(A->Body, A->Token, 0);
    if (!Echo.HasToken)
        return QStringLiteral("The judge %1 does not echo the request.").arg(Url);
    if (!Echo.HasAddress)
        return QStringLiteral("The judge %1 %2").arg(Url, JudgeAnswerProblem(Echo));
    return QString();
}

void TCheckThread::TargetFetched(TCheckAttempt *A, const TTransferEnd &End)
{
    FTargetProbing = false;
    const QString &Url = FEndpoints[size_t(FTarget)].Url;
    const QString Why = QString::fromUtf8(End.Text ? End.Text : "no connection");
    if (End.Error == teCertificate)
        Fail(QStringLiteral("The target %1 is not trusted even without a proxy: %2").arg(Url, Why));
    else if (End.Error != teNone && !A->Whole(End))
        Fail(QStringLiteral("The target %1 cannot be reached even without a proxy: %2")
                 .arg(Url, Why));
    FreeAttempt(A);
}

void TCheckThread::ProbeEnded(TCheckAttempt *A, const TTransferEnd &End)
{
    const int Judge = A->Endpoint;
    TEndpoint &E = FEndpoints[size_t(Judge)];
    TJudgeEcho Echo;
    const QString Problem = ProbeProblem(A, End, Echo);
    const bool Throttled = End.Error == teNone && (End.Status == 429 || End.Status == 503);
    const qint64 RetryAfter = A->RetryAfterMs;
    FProbes[size_t(Judge)] = nullptr;
    FreeAttempt(A);
    if (Problem.isEmpty() && !E.Answered) {
        E.Answered = true;
        E.Direct = Echo;
        E.Own = Echo.Exit;
    }
    if (!Problem.isEmpty())
        E.Problem = Problem;
    FPool.ProbeEnded(Judge,
                     Problem.isEmpty() ? TJudgePool::poAnswered
                     : Throttled       ? TJudgePool::poThrottled
                                       : TJudgePool::poFailed,
                     RetryAfter, TClock::now());
    Act();
}

void TCheckThread::OnAnotherJudge(TCheckAttempt *A)
{
    const bool IPv4Only = A->Type == ctSocks4;
    const int Judge = FPool.Pick(TClock::now(), IPv4Only, A->Endpoint);
    if (A->Cross && (Judge < 0 || Judge == A->Endpoint)) {
        // Only a second opinion: without another judge there is none.
        TAttemptVerdict None;
        None.Verdict.Tried = true;
        None.Verdict.Failure = cfWrongAnswer;
        Resolve(A, None);
        return;
    }
    if (Judge < 0 || Judge == A->Endpoint) {
        if (FPool.Any(IPv4Only)) {
            FPool.Park(reinterpret_cast<TJudgePool::TTicket>(A), IPv4Only);
            return;
        }
        // The failure cannot be told from the judge's; no verdict is made up.
        Fail(QStringLiteral("No judge can serve the checks any more."));
        FreeAttempt(A);
        return;
    }
    Relaunch(A, Judge);
}

void TCheckThread::Relaunch(TCheckAttempt *A, int Judge)
{
    // A new judge, or the judge again after its refusal: the whole time-outs anew.
    A->Endpoint = Judge;
    A->Launched = false;
    LaunchOrWait(A);
}

void TCheckThread::RetryLater(TCheckAttempt *A)
{
    if (!A->ForTarget) {
        const int Judge = FPool.Pick(TClock::now(), A->Type == ctSocks4, A->Endpoint);
        if (Judge >= 0)
            A->Endpoint = Judge;
    }
    FLater.emplace(TClock::now() + std::chrono::milliseconds(RetryPauseMs), A);
}

void TCheckThread::Resolve(TCheckAttempt *A, const TAttemptVerdict &V)
{
    TCheck *C = CheckOf(A);
    const int I = CheckTypeIndex(A->Type);
    if (A->Cross)
        C->Cross = V.Verdict;
    else
        (A->ForTarget ? C->TargetPart : C->JudgePart)[I] = V.Verdict;
    // With several judges, the first protocol that works through one is
    // asked of another: a proxy that makes up its exit cannot agree with both.
    if (!A->Cross && !A->ForTarget && !C->Crossed && V.Verdict.Works() && V.Verdict.Exit != 0) {
        const int Other = FPool.Other(TClock::now(), A->Type == ctSocks4, A->Endpoint);
        if (Other >= 0) {
            C->Crossed = true;
            C->CrossType = A->Type;
            TCheckAttempt *X = NewAttempt();
            X->Check = C;
            X->Type = A->Type;
            X->Endpoint = Other;
            X->Cross = true;
            X->Credentials = A->Credentials;
            ++C->Pending;
            LaunchOrWait(X);
        }
    }
    FreeAttempt(A);
    if (--C->Pending == 0)
        CheckDone(C);
}

void TCheckThread::CheckDone(TCheck *Check)
{
    if (Check->Crossed) {
        TProtocolVerdict &P = Check->JudgePart[CheckTypeIndex(Check->CrossType)];
        if (P.Works() && Check->Cross.Works() && Check->Cross.Exit != 0 &&
            Check->Cross.Exit != P.Exit) {
            P = TProtocolVerdict();
            P.Tried = true;
            P.Failure = cfTampered;
            P.Tamper = tmExitDiffers;
        }
    }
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

void TCheckThread::ReleaseTransfer(TCheckAttempt *A)
{
    if (A->Transfer) {
        FLoop.Drop(A->Transfer);
        A->Transfer = nullptr;
        --FTransfers;
    }
    if (A->TunnelFd >= 0)
        close(A->TunnelFd); // the transfer never took it
    A->TunnelFd = -1;
    A->Body = QByteArray();
}

void TCheckThread::FreeAttempt(TCheckAttempt *A)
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
        QMetaObject::invokeMethod(FContext, FDeliver, Qt::QueuedConnection);
}
