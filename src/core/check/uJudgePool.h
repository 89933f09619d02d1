#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

// Which judge a check asks, and when a failure through a proxy stands: a
// state machine without sockets or a clock of its own. The engine tells it
// what happened, with the time, and carries out the actions it takes back.
//
// A failure through a proxy that may be the judge's is held (a ticket)
// until the judge answered a direct question asked after it: then it is the
// proxy's. A judge that fails direct questions twice in a row is taken out
// and its held tickets move to another. A judge that answers 429 or 503 is
// left alone for the time its Retry-After asks (or a back-off that doubles),
// its checks going to the others; one that keeps refusing what comes through
// proxies while it answers direct questions is taken out of proxied use,
// as what it refuses says nothing about the proxies.
class TJudgePool
{
public:
    using TClock = std::chrono::steady_clock;
    using TTime = TClock::time_point;
    using TTicket = quintptr;

    // How long a judge may refuse what comes through proxies, while it
    // answers direct questions, before it is taken out for it; and how many
    // refusals at least.
    static constexpr qint64 RefusingAfterMs = 10000;
    static constexpr int RefusingCount = 5;
    // A judge that answers every direct question with 429 or 503 this long is
    // taken out.
    static constexpr qint64 ThrottledGiveUpMs = 60000;
    // The back-off after a 429 or 503 without Retry-After, doubling up to the
    // last.
    static constexpr qint64 FirstBackoffMs = 1000;
    static constexpr qint64 LongestBackoffMs = 30000;
    // A judge in doubt is asked directly at most this often: each question
    // settles every failure met before it, and a far judge is not flooded.
    static constexpr qint64 MinProbeGapMs = 100;
    static constexpr int FailuresToTakeOut = 2;

    enum TKind : quint8 {
        jaProbe,     // ask Judge directly now
        jaSettle,    // the ticket's failure stands: it is the proxy's
        jaRetry,     // launch the ticket again, on the judge Pick gives
        jaMove,      // Judge was taken out (or none is left): the ticket goes to another
        jaTakenOut,  // Judge is out of the run
        jaRefusing,  // Judge is out: it refuses what comes through proxies
        jaReady,     // Judge answered its first direct question
        jaDropped    // Judge's first direct questions failed: it is not used
    };
    struct TAction
    {
        TKind Kind;
        int Judge = -1;
        TTicket Ticket = 0;
        bool operator==(const TAction &) const = default;
    };

    enum TProbeOutcome : quint8 {
        poAnswered, // the echo came
        poThrottled, // 429 or 503
        poFailed     // anything else
    };

    // IntervalMs: the least time between two checks sent to one judge; 0:
    // no limit.
    explicit TJudgePool(qint64 IntervalMs = 0) : FIntervalMs(IntervalMs) {}

    // A judge, asked directly before the run (jaProbe comes at once).
    int Add(bool IPv4, TTime Now);
    int Count() const { return int(FJudges.size()); }
    bool Working(int Judge) const { return FJudges[size_t(Judge)].State == jsWorking; }
    // Judges whose first question is still open.
    bool Starting() const;
    // A judge for a check now, in turn, passing over Not when another can
    // take it; -1 when none can now.
    int Pick(TTime Now, bool IPv4Only, int Not = -1);
    // A judge other than Not that takes checks now, whatever the rate: for
    // a second opinion. -1: none.
    int Other(TTime Now, bool IPv4Only, int Not) const;
    // Whether any judge may take a check, now or later.
    bool Any(bool IPv4Only) const;

    void ProbeEnded(int Judge, TProbeOutcome Outcome, qint64 RetryAfterMs, TTime Now);
    // A failure through a proxy that may be the judge's.
    void Hold(int Judge, TTicket Ticket, TTime Now);
    // The judge answered a check through a proxy.
    void Answered(int Judge, TTime Now);
    // The judge refused a check that came through a proxy (429, 503, or a
    // close after the request): the ticket is held, and launched again once
    // a judge can take it. RetryAfterMs < 0: the judge is not left alone
    // for it (a close, not a status).
    void Refused(int Judge, TTicket Ticket, bool IPv4Only, qint64 RetryAfterMs, TTime Now);
    // Whether the judge let a check through a proxy lately.
    bool Trusted(int Judge, TTime Now) const;
    size_t Parked() const { return FParked.size(); }
    // A ticket waits for a judge that can take it (none could at Pick).
    void Park(TTicket Ticket, bool IPv4Only);
    // Forgets a ticket wherever it waits.
    void Forget(TTicket Ticket);

    // Runs what is due; the actions since the last call.
    void Advance(TTime Now);
    std::vector<TAction> TakeActions() { return std::exchange(FActions, {}); }
    std::optional<TTime> NextDue() const;

private:
    enum TState : quint8 { jsStarting, jsWorking, jsOut };
    struct THeld
    {
        TTicket Ticket;
        TTime At;
    };
    struct TJudge
    {
        bool IPv4 = true;
        TState State = jsStarting;
        int Failures = 0;
        bool Probing = false;
        TTime ProbeStarted;
        bool Probed = false;
        std::optional<TTime> ProbeDue;
        std::vector<THeld> Held;
        // Back-off after 429 and 503.
        std::optional<TTime> Until;
        qint64 Backoff = 0;
        std::optional<TTime> ThrottledSince;
        // Refusals of proxied checks since one last came through.
        int Refusals = 0;
        std::optional<TTime> RefusingSince;
        std::optional<TTime> LastAnswered;
        TTime NextFree;
    };
    struct TParked
    {
        TTicket Ticket;
        bool IPv4Only;
    };

    void AskSoon(int Judge, TTime Now);
    void Probe(int Judge, TTime Now);
    void BackOff(TJudge &J, qint64 RetryAfterMs, TTime Now);
    void TakeOut(int Judge, TKind Why);
    bool Free(const TJudge &J, TTime Now) const;

    qint64 FIntervalMs;
    std::vector<TJudge> FJudges;
    std::vector<TParked> FParked;
    std::vector<TAction> FActions;
    int FNext = 0;
};
