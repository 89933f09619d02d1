#pragma once

#include "core/check/uCheckAttempt.h"
#include "core/check/uCheckTunnel.h"
#include "core/check/uChecker.h"
#include "core/check/uJudge.h"
#include "core/check/uJudgePool.h"
#include "platform/Thread.h"
#include "platform/TransferLoop.h"

#include <QString>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

// The checks on their own thread: the transfer loop, the judge pool and
// the attempts, glued together. Everything but the shared part below is the
// thread's own.
class TCheckThread : public TThread, public TTunnels::TListener, public TAttemptOwner
{
public:
    struct TConfig
    {
        int Concurrency = 1;
        qint64 MaxTransfers = 1;
        bool LoopThrows = false; // a fault for tests
    };

    TCheckThread(QObject *Context, std::function<void()> Deliver,
                 std::vector<TCheckTarget> Targets, const TCheckOptions &Options,
                 const TConfig &Config);
    ~TCheckThread() override;

    void RequestStop();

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
    using TClock = std::chrono::steady_clock;

    struct TCheck
    {
        quint32 Index = 0;
        QByteArray Proxy; // "host:port"
        int Judge = -1;
        int Pending = 0;
        TCheckVerdict Verdict;
        TProtocolVerdict JudgePart[CheckTypeCount];
        TProtocolVerdict TargetPart[CheckTypeCount];
        // The first working protocol asked again of another judge.
        bool Crossed = false;
        TCheckType CrossType = ctHttp;
        TProtocolVerdict Cross;
    };

    // A judge, or the user's target, as the checks reach it.
    struct TEndpoint
    {
        QString Url;
        QByteArray Base;      // the address asked, the token added for a judge
        QByteArray Authority; // host:port for CONNECT, IPv6 in brackets
        bool IPv4 = true;     // SOCKS4 reaches IPv4 addresses only
        bool Judge = true;
        TJudgeEcho Direct;
        bool Answered = false; // its first direct answer came
        bool Unresolved = false; // its name cannot be resolved: never asked
        quint32 Own = 0;
        QString Problem;
    };

    void Execute() override;
    bool Setup();
    void Teardown();
    bool PrepareEndpoints();
    bool AskJudgesDirectly();
    void RunChecks();
    bool Turn(int MaxWaitMs);
    void Act();
    void StartCheck(quint32 Index);
    TCheckAttempt *NewAttempt();
    void StartAttempt(TCheck *Check, TCheckType Type, int Endpoint, bool ForTarget);
    void Launch(TCheckAttempt *A);
    void LaunchOrWait(TCheckAttempt *A);
    bool LaunchTransfer(TCheckAttempt *A);
    bool StartTunnel(TCheckAttempt *A);
    void TunnelEnded(void *Owner, const TTunnels::TEnd &End) override;
    void AttemptTransferDone(TCheckAttempt *A, const TTransferEnd &End) override;
    void TransferEnded(TCheckAttempt *A, const TTransferEnd &End);
    void NoTransfer(TCheckAttempt *A);
    void AttemptEnded(TCheckAttempt *A, const TAttemptVerdict &V);
    void ProbeEnded(TCheckAttempt *A, const TTransferEnd &End);
    void TargetFetched(TCheckAttempt *A, const TTransferEnd &End);
    QString ProbeProblem(TCheckAttempt *A, const TTransferEnd &End, TJudgeEcho &Echo) const;
    void OnAnotherJudge(TCheckAttempt *A);
    void Relaunch(TCheckAttempt *A, int Judge);
    void RetryLater(TCheckAttempt *A);
    bool TimeLeftForRetry(const TCheckAttempt *A) const;
    void Resolve(TCheckAttempt *A, const TAttemptVerdict &V);
    void CheckDone(TCheck *Check);
    void ReleaseTransfer(TCheckAttempt *A);
    void FreeAttempt(TCheckAttempt *A);
    void Notice(const QString &Text);
    void Fail(const QString &Text);
    void Flush(bool Force);
    static TCheck *CheckOf(const TCheckAttempt *A) { return static_cast<TCheck *>(A->Check); }

    QObject *FContext;
    std::function<void()> FDeliver;
    std::vector<TCheckTarget> FTargets;
    TCheckOptions FOptions;
    TConfig FConfig;

    TTransferLoop FLoop;
    std::unique_ptr<TTunnels> FTunnels;
    QByteArrayList FResolve;
    TJudgePool FPool;

    std::vector<TEndpoint> FEndpoints; // the judges, then the target
    int FTarget = -1;
    bool FUseJudges = false;
    TCheckTypes FTypes = 0;
    quint32 FAnyOwn = 0; // for judges that see this computer by its IPv6 address
    QString FProblem;    // ends the run
    bool FActing = false;
    bool FTargetProbing = false;

    quint32 FNext = 0;
    int FChecksInFlight = 0;
    int FPerCheck = 1;
    qint64 FTransfers = 0;
    std::deque<TCheckAttempt *> FWaiting; // attempts held back by the file limit
    std::unordered_set<TCheckAttempt *> FAttempts;
    std::unordered_set<TCheck *> FChecks;
    std::multimap<TClock::time_point, TCheckAttempt *> FLater;
    std::vector<TCheckAttempt *> FProbes; // by judge: the direct question in flight

    std::vector<TCheckResult> FBatch;
    bool FEventsPending = false;
    TClock::time_point FLastFlush;
};
